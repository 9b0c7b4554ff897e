// The transfer page's plain parts: the row records of both tables for every status, item kind and
// task type, time left, shortened failures, the status cell's case, the row buttons by status,
// the quality badge and the bulk-button titles.
#include "browser/AFBrowserFormatters.h"
#include "model/AFFileNode.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/AFTransferDrawnCells.h"
#include "transferpages/AFTransferRowIndex.h"
#include "transferpages/AFTransferRowRecords.h"

#include "platform/ui/colors.h"
#include "tests/support/qstring_printer.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

using namespace AFTransferRowRecords;
using AFTransferCellRules::RowButton;
using AFTransferCellRules::StatusCase;

// Folds direction and item kind into one value, because both decide the expected texts: direction
// picks the task factory and the record builder, and folder or file decides whether children are
// counted.
enum class Kind { DownloadFile, DownloadFolder, UploadFile, UploadFolder };

// Describes a task by plain numbers. The cases fill it by position, so the order of the fields is
// part of its use: a field put in the middle would shift the values of the cases below. The
// defaults give 250 of 1000 bytes, which is 25.0%, and four children of which one is completed and
// one failed.
struct TaskSpec {
    Kind kind = Kind::DownloadFile;
    // The numbers as the tables below read them for downloads: 0 waiting, 1 running, 2 verifying,
    // 3 paused, 4 completed, 5 failed, 6 cancelled, 7 partly completed. For uploads 2 is hashing.
    qint64 status = 0;
    qint64 total = 1000;
    qint64 done = 250;
    // Bytes per second, by the texts: 2048 is shown as 2.0 KB/s. With 0 a running file shows its
    // state instead of a speed.
    double speed = 0;
    // The three child counts are used for folders alone; makeTask ignores them for files.
    qint64 children = 4;
    qint64 completed = 1;
    qint64 failed = 1;
    // A fraction, not a percentage: 0.5 is shown as 50%.
    double verify = 0.5;
    // Empty means that makeTask sets no error at all, which is how the cases without an error are
    // made.
    QString error = QString();
};

// Builds a real task from the spec through the factory for its direction, then sets its state
// directly, so that any status can be had without a transfer being started.
AFTransferTaskPtr makeTask(const TaskSpec &spec)
{
    const bool upload = spec.kind == Kind::UploadFile || spec.kind == Kind::UploadFolder;
    const bool folder = spec.kind == Kind::DownloadFolder || spec.kind == Kind::UploadFolder;
    AFTransferTaskPtr task = upload ? AFTransferTask::uploadTaskWithName(QStringLiteral("photos"), QStringLiteral("/tmp/photos"),
                                                                         QStringLiteral("0"), folder ? 1 : 0)
                                    : AFTransferTask::downloadTaskWithName(QStringLiteral("photos"), QStringLiteral("http://127.0.0.1/x"),
                                                                           QStringLiteral("/tmp/photos"), folder ? 1 : 0);
    task->setStatus(spec.status);
    task->setTotalSize(spec.total);
    task->setTransferredSize(spec.done);
    task->setTransferSpeed(spec.speed);
    task->setVerifyProgress(spec.verify);
    if (!spec.error.isEmpty())
        task->setError(platform::Error(QStringLiteral("test"), 1, spec.error));
    // The counts are set beside the child list and not worked out from it, so a case can give any
    // mix, such as 8888 completed and 1111 failed of 9999.
    if (folder) {
        AFFileNodeList files;
        for (qint64 i = 0; i < spec.children; ++i)
            files << AFFileNode::create(QStringLiteral("f%1").arg(i), QStringLiteral("0"), QStringLiteral("f%1.txt").arg(i));
        task->setChildFiles(files);
        task->setCompletedChildCount(spec.completed);
        task->setFailedChildCount(spec.failed);
    }
    return task;
}

// Holds bare pointers for the expected texts, so a text built at run time has to outlive the
// table: cut and whole below are kept in named byte arrays for that reason.
struct RowCase {
    const char *what;
    TaskSpec spec;
    const char *progress;
    const char *statusText;
};

void expectRows(const QVariantMap &row, const RowCase &c)
{
    EXPECT_EQ(row.value(QStringLiteral("progress")).toString(), QString::fromUtf8(c.progress));
    EXPECT_EQ(row.value(QStringLiteral("statusText")).toString(), QString::fromUtf8(c.statusText));
    EXPECT_EQ(row.value(QStringLiteral("status")).toLongLong(), c.spec.status);
}

TEST(TransferRowRecords, DownloadTextsForEveryStatusAndKind)
{
    // The two lengths on either side of the limit: an error of 50 characters stays whole, one of
    // 51 becomes 47 characters and three dots, which is 50 again.
    const QString fifty(50, QLatin1Char('e'));
    const QString fiftyOne(51, QLatin1Char('e'));
    const QByteArray cut = (QString(47, QLatin1Char('e')) + QStringLiteral("...")).toUtf8();
    const QByteArray whole = fifty.toUtf8();
    // A download folder counts children that have ended, completed or failed: 1 + 1 of 4 reads
    // 2/4. A completed folder shows 4/4 from the same counts, as the number of children stands on
    // both sides. A total of 0 gives 0.0%, and an unknown status such as 9 reads as waiting.
    const RowCase cases[] = {
        {"waiting file", {Kind::DownloadFile, 0}, "等待下载", "等待下载"},
        {"waiting folder", {Kind::DownloadFolder, 0}, "等待下载", "等待下载 | 2/4 文件"},
        {"waiting folder, none ended", {Kind::DownloadFolder, 0, 1000, 0, 0, 4, 0, 0}, "等待下载", "等待下载 | 0/4 文件"},
        {"running file without speed", {Kind::DownloadFile, 1}, "25.0%", "下载中"},
        {"running file with speed", {Kind::DownloadFile, 1, 1000, 250, 1.2 * 1048576}, "25.0%", "1.2 MB/s"},
        {"running file, total 0", {Kind::DownloadFile, 1, 0, 0}, "0.0%", "下载中"},
        {"running folder with speed", {Kind::DownloadFolder, 1, 1000, 250, 2048}, "25.0%", "2.0 KB/s | 2/4 文件"},
        {"running folder without speed", {Kind::DownloadFolder, 1}, "25.0%", "下载中 | 2/4 文件"},
        {"verifying", {Kind::DownloadFile, 2}, "校验中...50%", "校验中"},
        {"paused file", {Kind::DownloadFile, 3}, "已暂停 25.0%", "已暂停"},
        {"paused folder", {Kind::DownloadFolder, 3}, "已暂停 25.0%", "已暂停 | 2/4 文件"},
        {"completed file", {Kind::DownloadFile, 4}, "100%", "已完成"},
        {"completed folder: children both sides", {Kind::DownloadFolder, 4}, "100%", "已完成 | 4/4 文件"},
        {"failed file without error", {Kind::DownloadFile, 5}, "失败", "下载失败"},
        {"failed file, 50 characters whole", {Kind::DownloadFile, 5, 1000, 250, 0, 4, 1, 1, 0.5, fifty}, "失败", whole.constData()},
        {"failed file, 51 characters cut", {Kind::DownloadFile, 5, 1000, 250, 0, 4, 1, 1, 0.5, fiftyOne}, "失败", cut.constData()},
        {"failed folder", {Kind::DownloadFolder, 5}, "失败", "下载失败 | 2/4 文件"},
        {"cancelled", {Kind::DownloadFile, 6}, "已取消", "已取消"},
        {"partial file", {Kind::DownloadFile, 7}, "25.0%", "部分完成"},
        {"partial folder", {Kind::DownloadFolder, 7}, "25.0%", "部分完成 | 2/4 文件"},
        {"status outside 0 to 7", {Kind::DownloadFile, 9}, "等待下载", "等待下载"},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.what);
        const AFTransferTaskPtr task = makeTask(c.spec);
        const QVariantMap row = downloadItemFromTask(task);
        expectRows(row, c);
        EXPECT_EQ(row.value(QStringLiteral("taskID")).toString(), task->taskID());
        EXPECT_EQ(row.value(QStringLiteral("task")).value<AFTransferTaskPtr>(), task) << "the task itself, not a copy";
        EXPECT_EQ(row.value(QStringLiteral("isDirectory")).toInt(), c.spec.kind == Kind::DownloadFolder ? 1 : 0);
        // The builder leaves the selected key out, so a row's check has to be added afterwards;
        // carryChecks, tested below, copies checks from earlier rows.
        EXPECT_FALSE(row.contains(QStringLiteral("selected")));
        EXPECT_FALSE(row.value(QStringLiteral("isSelected")).toBool());
    }
}

TEST(TransferRowRecords, UploadTextsForEveryStatusAndKind)
{
    const QString thirty(30, QLatin1Char('u'));
    const QString thirtyOne(31, QLatin1Char('u'));
    // The error text alone counts against the limit of 30, not the prefix before it: 31 characters
    // become 27 and three dots.
    const QByteArray folderWhole = (QStringLiteral("📁 文件夹上传失败: ") + thirty).toUtf8();
    const QByteArray folderCut = (QStringLiteral("📁 文件夹上传失败: ") + QString(27, QLatin1Char('u')) + QStringLiteral("...")).toUtf8();
    // Unlike a download folder, an upload folder counts completed children alone, so the same 1 +
    // 1 of 4 reads 1/4. The speed loses its fraction: 3000 / 1024 is 2.93 and is shown as 2 KB/s.
    // A running folder reads 0/0 here because its progress comes from the file tree, which these
    // tasks lack.
    const RowCase cases[] = {
        {"waiting file", {Kind::UploadFile, 0}, "等待上传", "等待上传"},
        {"waiting folder with children", {Kind::UploadFolder, 0}, "等待上传", "📁 等待文件夹上传 | 1/4文件"},
        {"waiting folder without children", {Kind::UploadFolder, 0, 1000, 0, 0, 0, 0, 0}, "等待上传", "📁 等待文件夹上传"},
        {"running file without speed", {Kind::UploadFile, 1}, "25.0%", "上传中"},
        {"running file with speed", {Kind::UploadFile, 1, 1000, 250, 3000}, "25.0%", "2 KB/s"},
        {"running folder with speed", {Kind::UploadFolder, 1, 1000, 250, 3000}, "0/0", "2 KB/s • 1/4 文件"},
        {"running folder without speed", {Kind::UploadFolder, 1}, "0/0", "1/4 文件"},
        {"running folder without children", {Kind::UploadFolder, 1, 1000, 250, 0, 0, 0, 0}, "0/0", "上传中"},
        {"hashing", {Kind::UploadFile, 2}, "计算SHA1...50%", "计算SHA1"},
        {"paused file", {Kind::UploadFile, 3}, "已暂停 25.0%", "已暂停"},
        {"paused folder", {Kind::UploadFolder, 3}, "已暂停 25.0%", "已暂停 | 1/4"},
        {"paused folder without children", {Kind::UploadFolder, 3, 1000, 250, 0, 0, 0, 0}, "已暂停 25.0%", "已暂停"},
        {"completed file", {Kind::UploadFile, 4}, "100%", "已完成"},
        {"completed folder", {Kind::UploadFolder, 4}, "0/0", "📁 文件夹上传成功 (0个文件)"},
        {"failed file without error", {Kind::UploadFile, 5}, "失败", "上传失败"},
        {"failed folder without error", {Kind::UploadFolder, 5}, "失败", "📁 文件夹上传失败"},
        {"failed folder, 30 characters whole", {Kind::UploadFolder, 5, 1000, 250, 0, 4, 1, 1, 0.5, thirty}, "失败", folderWhole.constData()},
        {"failed folder, 31 characters cut", {Kind::UploadFolder, 5, 1000, 250, 0, 4, 1, 1, 0.5, thirtyOne}, "失败", folderCut.constData()},
        {"cancelled", {Kind::UploadFile, 6}, "已取消", "已取消"},
        {"status 7", {Kind::UploadFile, 7}, "--", "未知状态"},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.what);
        expectRows(uploadItemFromTask(makeTask(c.spec)), c);
    }
    // The record keeps the plain name; the shown name has the folder mark and the count once each.
    const struct {
        const char *what;
        TaskSpec spec;
        const char *shown;
    } named[] = {
        {"upload folder with files", {Kind::UploadFolder, 0}, "📁 photos (4 个文件)"},
        {"upload folder without files", {Kind::UploadFolder, 0, 1, 0, 0, 0, 0, 0}, "📁 photos"},
        {"download folder with files", {Kind::DownloadFolder, 0}, "📁 photos (4 个文件)"},
    };
    for (const auto &c : named) {
        SCOPED_TRACE(c.what);
        const bool upload = c.spec.kind == Kind::UploadFolder;
        const QVariantMap record = upload ? uploadItemFromTask(makeTask(c.spec)) : downloadItemFromTask(makeTask(c.spec));
        EXPECT_EQ(record.value(QStringLiteral("fileName")).toString(), QStringLiteral("photos"));
        EXPECT_EQ(AFTransferCellRules::nameText(record), QString::fromUtf8(c.shown));
    }
}

// Gives a running upload folder a file tree and checks that the tree, not the task's status or
// counts, decides when it reads as succeeded.
TEST(TransferRowRecords, RunningUploadFolderWithAFinishedTreeReadsSucceeded)
{
    // With five finished files the row reads 5/5 and succeeded, though the task still has status 1
    // and counts of 1/4. An empty tree must not pass as finished because 0 equals 0; it falls back
    // to the counts.
    const struct {
        int files;
        const char *progress;
        const char *statusText;
    } cases[] = {{5, "5/5", "上传成功"}, {0, "0/0", "1/4 文件"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        const AFTransferTaskPtr task = makeTask({Kind::UploadFolder, 1});
        const AFFileNodePtr root = AFFileNode::create(QStringLiteral("r"), QStringLiteral("0"), QStringLiteral("photos"), true);
        root->setNodeType(1);
        for (int i = 0; i < c.files; ++i) {
            const AFFileNodePtr file = AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("r"), QStringLiteral("c%1.jpg").arg(i));
            file->setNodeType(0);
            // The upload status of a file has its own numbers: 3 is what lets the file count as
            // done here, while 3 on a task means paused.
            file->setUploadStatus(3);
            root->addChild(file);
        }
        task->setFileTree(root);
        const QVariantMap row = uploadItemFromTask(task);
        EXPECT_EQ(row.value(QStringLiteral("progress")).toString(), QString::fromUtf8(c.progress));
        EXPECT_EQ(row.value(QStringLiteral("statusText")).toString(), QString::fromUtf8(c.statusText));
    }
}

TEST(TransferRowRecords, TimeLeftSizesAndSpeed)
{
    // Time left is what remains divided by the speed, with the fraction dropped: (1000 - 406) / 10
    // is 59.4 and reads 59 seconds. Exactly 60 s moves to minutes and 3,600 s to hours. No speed,
    // nothing left, or more done than the total give two dashes instead of a division by zero or a
    // negative time.
    const struct {
        qint64 total, done;
        double speed;
        const char *text;
    } cases[] = {
        {1000, 406, 10, "59秒"},   // 59.4 s
        {1000, 400, 10, "1分钟"},  // 60 s
        {36000, 0, 10, "1小时"},   // 3,600 s
        {1000, 0, 0, "--"},        // no speed
        {1000, 1000, 10, "--"},    // nothing left
        {1000, 1200, 10, "--"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timeRemainingText(c.total, c.done, c.speed), QString::fromUtf8(c.text));
    }
    const QVariantMap idle = downloadItemFromTask(makeTask({Kind::DownloadFile, 1, 0, 0, 0}));
    EXPECT_EQ(idle.value(QStringLiteral("speed")).toString(), QStringLiteral("--"));
    EXPECT_EQ(idle.value(QStringLiteral("timeRemaining")).toString(), QStringLiteral("--"));
    EXPECT_EQ(idle.value(QStringLiteral("size")).toString(), QStringLiteral("0 B/0 B"));
    EXPECT_EQ(idle.value(QStringLiteral("progressPercent")).toDouble(), 0.0);
}

// A value that isn't there leaves its key out instead of storing an empty one, so code reading the
// row can use contains to tell.
TEST(TransferRowRecords, OptionalDownloadKeysOnlyWithValues)
{
    const AFTransferTaskPtr bare = AFTransferTask::downloadTaskWithName(QStringLiteral("README"), QStringLiteral("http://127.0.0.1/r"),
                                                                        QStringLiteral("/tmp/README"));
    const QVariantMap plain = downloadItemFromTask(bare);
    for (const char *key : {"fileExtension", "fileCategory", "videoType", "thumbnailURL", "fileSHA1"})
        EXPECT_FALSE(plain.contains(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(plain.contains(QStringLiteral("task")));

    const AFTransferTaskPtr video = AFTransferTask::downloadTaskWithName(QStringLiteral("Clip.MP4"), QStringLiteral("http://127.0.0.1/c"),
                                                                         QStringLiteral("/tmp/Clip.MP4"));
    video->setFileCategory(QStringLiteral("video"));
    video->setVideoType(4);
    video->setThumbnailURL(QStringLiteral("http://127.0.0.1/t.jpg"));
    video->setFileSHA1(QStringLiteral("ABC"));
    const QVariantMap full = downloadItemFromTask(video);
    // The extension is lowered, MP4 to mp4, while the hash below keeps its capitals as given.
    EXPECT_EQ(full.value(QStringLiteral("fileExtension")).toString(), QStringLiteral("mp4"));
    EXPECT_EQ(full.value(QStringLiteral("fileCategory")).toString(), QStringLiteral("video"));
    EXPECT_EQ(full.value(QStringLiteral("videoType")).toLongLong(), 4);
    EXPECT_EQ(full.value(QStringLiteral("thumbnailURL")).toString(), QStringLiteral("http://127.0.0.1/t.jpg"));
    EXPECT_EQ(full.value(QStringLiteral("fileSHA1")).toString(), QStringLiteral("ABC"));
}

// Builds download rows from things that are no task. Both kinds of input must give the same set of
// keys, with defaults where the input says nothing.
TEST(TransferRowRecords, TaskLessDownloadRowsFromFileRecordsAndDictionaries)
{
    auto node = AFFileNode::create(QStringLiteral("f1"), QStringLiteral("0"), QStringLiteral("a.mp4"));
    node->setFileSize(2048);
    node->setPickCode(QStringLiteral("pc1"));
    auto unnamed = AFFileNode::create(QStringLiteral("f2"), QStringLiteral("0"), QString());
    // One dictionary gives both spellings of a value on purpose: with fileSize 10 and size 99 the
    // row has 10, so the first key wins, and the second is used when the first is missing. A
    // missing name reads 未知文件 for a record and for a dictionary alike.
    const struct {
        const char *name;
        QVariant item;
        QString fileName;
        qint64 bytes;
        QString fileID, pickCode, downloadURL;
        bool isDirectory;
    } cases[] = {
        {"a file record", QVariant::fromValue(node), "a.mp4", 2048, "f1", "pc1", "", false},
        {"a record of no name", QVariant::fromValue(unnamed), "未知文件", 0, "f2", "", "", false},
        {"the first keys of a dictionary",
         QVariantMap{{"name", "n.txt"}, {"fileName", "other"}, {"fileSize", 10}, {"size", 99}, {"fileID", "x"}, {"fid", "y"},
                     {"pickCode", "p"}, {"pc", "q"}, {"downloadURL", "http://127.0.0.1/d"}, {"isDirectory", true}},
         "n.txt", 10, "x", "p", "http://127.0.0.1/d", true},
        {"the second keys of a dictionary", QVariantMap{{"fileName", "m.txt"}, {"size", 5}, {"fid", "y"}, {"pc", "q"}}, "m.txt", 5, "y", "q",
         "", false},
        {"an empty dictionary", QVariantMap{}, "未知文件", 0, "", "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariantMap> row = AFTransferRowRecords::taskLessDownloadRow(c.item);
        ASSERT_TRUE(row);
        // The 13 keys are the ones read below up to isSelected, so a key added to the row needs a
        // new number here and a check of its own.
        EXPECT_EQ(row->size(), 13);
        EXPECT_EQ(row->value("fileName").toString(), c.fileName);
        EXPECT_EQ(row->value("fileSizeBytes").toLongLong(), c.bytes);
        EXPECT_EQ(row->value("fileSize").toString(), AFBrowserFormatters::formatFileSize(c.bytes));
        EXPECT_EQ(row->value("fileID").toString(), c.fileID);
        EXPECT_EQ(row->value("pickCode").toString(), c.pickCode);
        EXPECT_EQ(row->value("downloadURL").toString(), c.downloadURL);
        EXPECT_EQ(row->value("isDirectory").toBool(), c.isDirectory);
        // Here status is a word, where the rows made from tasks hold a number. Read as a number
        // the word converts to 0, which is also waiting.
        EXPECT_EQ(row->value("status").toString(), QStringLiteral("waiting"));
        EXPECT_EQ(row->value("progress").toString(), QStringLiteral("等待下载"));
        EXPECT_EQ(row->value("statusText").toString(), QStringLiteral("等待下载"));
        EXPECT_EQ(row->value("speed").toString(), QStringLiteral("--"));
        EXPECT_EQ(row->value("timeRemaining").toString(), QStringLiteral("--"));
        EXPECT_FALSE(row->value("isSelected").toBool());
        // With no taskID the row can't be matched to an earlier one, so its check is not carried
        // over a rebuild.
        EXPECT_FALSE(row->contains("task"));
        EXPECT_FALSE(row->contains("taskID"));
    }
    // Something that is neither a file record nor a dictionary gives no row, not a row of
    // defaults; even a string that looks like a file name is turned down.
    for (const QVariant &other : {QVariant(), QVariant(42), QVariant(QStringLiteral("a.txt")), QVariant(QVariantList{})})
        EXPECT_FALSE(AFTransferRowRecords::taskLessDownloadRow(other)) << other.typeName();
}

TEST(TransferRowRecords, ChecksTravelByTaskAndRowsOfNoTaskCarryNone)
{
    const auto row = [](const char *taskID, bool selected) {
        QVariantMap map{{"fileName", QString::fromLatin1(taskID)}, {"selected", selected}};
        if (*taskID)
            map.insert("taskID", QString::fromLatin1(taskID));
        return QVariant(map);
    };
    // b is checked in row 1 before and stands in row 0 after, so copying by position would miss
    // it. The row of no task was checked too, but nothing identifies it and its check is dropped.
    const QVariantList previous{row("a", false), row("b", true), row("", true)};
    QVariantList rows{row("b", false), row("c", false), row("", false)};
    AFTransferRowRecords::carryChecks(previous, rows);
    QList<bool> checks;
    for (const QVariant &r : rows)
        checks << r.toMap().value("selected").toBool();
    EXPECT_EQ(checks, (QList<bool>{true, false, false}));
}

// safeStringFromObject has to cope with null, numbers, strings and lists. Comparing with QString()
// accepts an empty string as well, since Qt treats null and empty as equal; for a list the text
// itself is left open and just must not be empty.
TEST(TransferRowRecords, SafeStrings)
{
    EXPECT_EQ(safeStringFromObject(QVariant()), QString());
    EXPECT_EQ(safeStringFromObject(QVariant::fromValue(nullptr)), QString());
    EXPECT_EQ(safeStringFromObject(3), QStringLiteral("3"));
    EXPECT_EQ(safeStringFromObject(QStringLiteral("已暂停")), QStringLiteral("已暂停"));
    EXPECT_FALSE(safeStringFromObject(QVariantList{1}).isEmpty());
}

QVariantMap statusRow(qint64 status, const QString &statusText, const QString &progress)
{
    return {{QStringLiteral("status"), status},
            {QStringLiteral("statusText"), statusText},
            {QStringLiteral("progress"), progress},
            {QStringLiteral("progressPercent"), 40.0}};
}

TEST(TransferCellRules, StatusCasesInOrder)
{
    // Several rules fit some of these rows, so the order of the tests in statusCellFor counts.
    // Status 5 with the text 已暂停 is Failed, not Paused, yet keeps its text as label. A completed
    // row reads 已完成 even if its text said 下载中, and a verifying one takes its label from progress,
    // not from statusText.
    const struct {
        const char *what;
        QVariantMap row;
        StatusCase statusCase;
        const char *label;
    } cases[] = {
        {"normal", statusRow(0, QStringLiteral("正常"), QStringLiteral("")), StatusCase::Normal, "正常"},
        {"completed by text", statusRow(0, QStringLiteral("已完成"), QStringLiteral("")), StatusCase::Completed, "已完成"},
        {"status 1 with 100%", statusRow(1, QStringLiteral("下载中"), QStringLiteral("100%")), StatusCase::Completed, "已完成"},
        {"status 4", statusRow(4, QStringLiteral("x"), QStringLiteral("x")), StatusCase::Completed, "已完成"},
        {"status 5 with 已暂停: failure first", statusRow(5, QStringLiteral("已暂停"), QStringLiteral("失败")), StatusCase::Failed, "已暂停"},
        {"paused", statusRow(3, QStringLiteral("已暂停"), QStringLiteral("已暂停 40.0%")), StatusCase::Paused, "已暂停"},
        {"verifying by text", statusRow(1, QStringLiteral("x"), QStringLiteral("校验中...30%")), StatusCase::Verifying, "校验中...30%"},
        {"verifying by status", statusRow(2, QStringLiteral("计算SHA1"), QStringLiteral("计算SHA1...30%")), StatusCase::Verifying, "计算SHA1...30%"},
        {"running", statusRow(1, QStringLiteral("1.2 MB/s"), QStringLiteral("40.0%")), StatusCase::Progress, "1.2 MB/s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const AFTransferCellRules::StatusCell cell = AFTransferCellRules::statusCellFor(c.row);
        EXPECT_EQ(cell.statusCase, c.statusCase);
        EXPECT_EQ(cell.label, QString::fromUtf8(c.label));
    }
}

TEST(TransferCellRules, FolderDisplayTexts)
{
    // displayText counts completed children alone: 1 completed and 2 failed of 4 reads 1/4, where
    // the record's own statusText would say 3/4. A folder without children gets that statusText
    // unchanged, with no folder mark.
    const struct {
        qint64 status;
        qint64 children, completed, failed;
        const char *text;
    } cases[] = {
        {4, 4, 4, 0, "📁 文件夹下载完成 ✅ 4/4 文件"},
        {1, 4, 1, 0, "📁 文件夹下载中... 1/4 文件"},
        {3, 4, 1, 0, "📁 文件夹暂停 ⏸️ 1/4 文件"},
        {5, 4, 1, 2, "📁 文件夹部分失败 ⚠️ 1/4 文件"},
        {0, 4, 0, 0, "📁 等待下载 | 0/4 文件 | 4 个文件"},
        {0, 0, 0, 0, "等待下载 | 0/0 文件"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QVariantMap row = downloadItemFromTask(makeTask({Kind::DownloadFolder, c.status, 1000, 250, 0, c.children, c.completed, c.failed}));
        EXPECT_EQ(AFTransferCellRules::displayText(row), QString::fromUtf8(c.text));
    }
}

TEST(TransferCellRules, RowButtonsFollowTheStatusNumber)
{
    // The directions part at status 2: a download being verified can be paused, an upload being
    // hashed has no button. Paused, failed and partly completed (3, 5, 7) can be resumed, and of
    // these statuses the completed one alone offers its file in the file manager.
    const struct {
        qint64 status;
        RowButton download, upload;
        bool showsFile;
    } cases[] = {
        {0, RowButton::None, RowButton::None, false},     {1, RowButton::Pause, RowButton::Pause, false},
        {2, RowButton::Pause, RowButton::None, false},    {3, RowButton::Resume, RowButton::Resume, false},
        {4, RowButton::None, RowButton::None, true},      {5, RowButton::Resume, RowButton::Resume, false},
        {6, RowButton::None, RowButton::None, false},     {7, RowButton::Resume, RowButton::Resume, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(AFTransferCellRules::startPauseButtonFor(c.status, true), c.download);
        EXPECT_EQ(AFTransferCellRules::startPauseButtonFor(c.status, false), c.upload);
        EXPECT_EQ(AFTransferCellRules::showsInFileManager(c.status), c.showsFile);
    }
}

TEST(TransferCellRules, AnUpdateRebuildsViewsOnlyWhenWhatTheyShowChanged)
{
    // The updates are made from this row one change at a time, except that paused starts from
    // progressed, so its texts differ too; the button must follow the status and not the texts.
    const QVariantMap running{{QStringLiteral("status"), 1}, {QStringLiteral("selected"), false},
                              {QStringLiteral("statusText"), QStringLiteral("1.0 MB/s")}, {QStringLiteral("progress"), QStringLiteral("10.0%")}};
    QVariantMap progressed = running;
    progressed.insert(QStringLiteral("statusText"), QStringLiteral("2.0 MB/s"));
    progressed.insert(QStringLiteral("progress"), QStringLiteral("20.0%"));
    QVariantMap paused = progressed;
    paused.insert(QStringLiteral("status"), 3);
    QVariantMap checked = running;
    checked.insert(QStringLiteral("selected"), true);
    const struct {
        const char *what;
        QVariantMap after;
        bool checkbox, action;
    } cases[] = {
        {"progress only", progressed, false, false},
        {"paused", paused, false, true},
        {"checked", checked, true, false},
        {"nothing changed", running, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // These two columns are made again for the key they depend on, selected or status, so a
        // steady stream of progress updates leaves their views in place.
        EXPECT_EQ(AFTransferCellRules::rebuildsCellOnUpdate(QStringLiteral("checkbox"), running, c.after), c.checkbox);
        EXPECT_EQ(AFTransferCellRules::rebuildsCellOnUpdate(QStringLiteral("action"), running, c.after), c.action);
        // The drawn columns say yes even when nothing changed; whether the new cell looks
        // different is a question for AFTransferCellsDrawAlike, tested further down.
        for (const char *drawn : {"fileName", "size", "status"})
            EXPECT_TRUE(AFTransferCellRules::rebuildsCellOnUpdate(QString::fromLatin1(drawn), running, c.after)) << drawn;
    }
}

TEST(TransferCellRules, QualityBadgesAndNames)
{
    // Codes with no badge give an empty optional and not an empty text; nullptr stands for that in
    // the table. 6 and 0 are such codes, next to the run of 1 to 5 on either side.
    const struct {
        qint64 code;
        const char *text;
    } cases[] = {{1, "标清"}, {2, "高清"}, {3, "超清"}, {4, "1080P"}, {5, "4K"}, {100, "原画"}, {6, nullptr}, {0, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const auto text = AFTransferCellRules::qualityBadgeText(c.code);
        // Presence is compared first and ends the test on a mismatch, since the text below may be
        // read only if both sides have one.
        ASSERT_EQ(text.has_value(), c.text != nullptr);
        if (text) {
            EXPECT_EQ(*text, QString::fromUtf8(c.text));
        }
    }
    QVariantMap folder = downloadItemFromTask(makeTask({Kind::DownloadFolder, 0}));
    EXPECT_EQ(AFTransferCellRules::nameText(folder), QStringLiteral("📁 photos (4 个文件)"));
    // Without its task the row keeps the folder mark but loses the count, so the number is read
    // from the task and not from the record.
    folder.remove(QStringLiteral("task"));
    EXPECT_EQ(AFTransferCellRules::nameText(folder), QStringLiteral("📁 photos"));
}

TEST(TransferCellRules, BulkTitles)
{
    using AFTransferCellRules::BulkButton;
    // The short titles need a selection of part of the list: more than 0 and fewer than count.
    // With nothing selected, or all of it, the buttons speak of all rows, and an empty list, where
    // both are 0, reads the same.
    const struct {
        qint64 selected, count;
        const char *remove, *start, *pause;
    } cases[] = {
        {1, 3, "删除", "开始", "暂停"},
        {3, 3, "全部删除", "全部开始", "全部暂停"},
        {0, 3, "全部删除", "全部开始", "全部暂停"},
        {0, 0, "全部删除", "全部开始", "全部暂停"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        EXPECT_EQ(AFTransferCellRules::bulkTitle(BulkButton::Delete, c.selected, c.count), QString::fromUtf8(c.remove));
        EXPECT_EQ(AFTransferCellRules::bulkTitle(BulkButton::Start, c.selected, c.count), QString::fromUtf8(c.start));
        EXPECT_EQ(AFTransferCellRules::bulkTitle(BulkButton::Pause, c.selected, c.count), QString::fromUtf8(c.pause));
    }
}


// ---- a cell made again for a row, against the cell shown ----

// The longest status labels of both tables (folders with four-digit counts, a failed file) are
// drawn whole in the 200 × 60 status cell: on one or two lines, the font at most a step or two
// smaller, each line within the label's width and all of them within its height.
TEST(TransferDrawnCells, LongStatusLabelsAreDrawnWholeInTheColumnsWidth)
{
    // 8888 completed and 1111 failed make 9999, so the download text shows four digits on either
    // side of the slash. 999.9 MB/s is likewise a wide speed.
    const struct {
        const char *what;
        bool upload;
        TaskSpec spec;
    } cases[] = {
        {"upload folder, some children failed", true, {Kind::UploadFolder, 5, 1000, 250, 0, 9999, 8888, 1111}},
        {"upload folder, failed with an error", true,
         {Kind::UploadFolder, 5, 1000, 250, 0, 9999, 0, 0, 0.5, QStringLiteral("目标目录不存在")}},
        {"upload folder, running", true, {Kind::UploadFolder, 1, 1000, 250, 0, 9999, 9999, 0}},
        {"upload folder, paused", true, {Kind::UploadFolder, 3, 1000, 250, 0, 9999, 9999, 0}},
        {"upload folder, waiting", true, {Kind::UploadFolder, 0, 1000, 250, 0, 9999, 9999, 0}},
        {"download folder, some children failed", false, {Kind::DownloadFolder, 5, 1000, 250, 0, 9999, 8888, 1111}},
        {"download folder, failed", false, {Kind::DownloadFolder, 5, 1000, 250, 0, 9999, 9999, 0}},
        {"download folder, running", false, {Kind::DownloadFolder, 1, 1000, 250, 0, 9999, 9999, 0}},
        {"download folder, paused", false, {Kind::DownloadFolder, 3, 1000, 250, 0, 9999, 9999, 0}},
        {"download folder, waiting", false, {Kind::DownloadFolder, 0, 1000, 250, 0, 9999, 9999, 0}},
        {"download folder, partly completed", false, {Kind::DownloadFolder, 7, 1000, 250, 0, 9999, 9999, 0}},
        {"upload file, failed", true, {Kind::UploadFile, 5, 1000, 250, 0, 0, 0, 0, 0.5, QStringLiteral("OSS分片验证失败")}},
        {"download file, running", false, {Kind::DownloadFile, 1, 1000, 250, 999.9 * 1024 * 1024}},
    };
    const QRect bounds(0, 0, 200, 60);
    // A line break may take the place of a space, so spaces are left out of the comparison and the
    // other characters must all be there.
    const auto withoutSpaces = [](QString text) { return text.remove(QLatin1Char(' ')); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const AFTransferTaskPtr task = makeTask(c.spec);
        const AFTransferStatusCell cell(
            AFTransferCellRules::statusCellFor(c.upload ? uploadItemFromTask(task) : downloadItemFromTask(task)));
        const QString &label = cell.status.label;
        SCOPED_TRACE(label.toStdString());
        // The lines are fitted to the label's own box within the cell, so the width and height
        // limits below come from that box and not from the whole bounds.
        const QRect box = cell.layout(bounds).label;
        const AFTransferStatusCell::LabelLines drawn = cell.labelLines(box);
        EXPECT_FALSE(drawn.elided);
        EXPECT_EQ(withoutSpaces(drawn.lines.join(QString())), withoutSpaces(label)) << "every character is drawn";
        EXPECT_LE(drawn.lines.size(), 2);
        EXPECT_GE(drawn.points, cell.labelPoints() - 2);
        const QFontMetrics metrics(platform::ui::systemFont(drawn.points));
        for (const QString &line : drawn.lines)
            EXPECT_LE(metrics.horizontalAdvance(line), box.width()) << line.toStdString();
        EXPECT_LE(drawn.lines.size() * metrics.height(), box.height());
        EXPECT_EQ(cell.toolTip(QPoint(100, 30), bounds), label);
    }
}

TEST(TransferDrawnCells, CellsDrawAlikeOnlyWhenEverythingTheyShowIsTheSame)
{
    QPixmap picture(30, 30);
    picture.fill(Qt::red);
    // Painted the same red as picture but a pixmap of its own. Copies of picture share its data
    // and count as the same; other does not, so pictures are told apart without comparing pixels.
    QPixmap other(30, 30);
    other.fill(Qt::red);
    const auto name = [&](const QString &text, const QPixmap &icon, std::optional<QString> badge, bool thumbnail) {
        auto cell = std::make_unique<AFTransferNameCell>();
        cell->name = text;
        cell->icon = icon;
        cell->badge = std::move(badge);
        cell->showsThumbnail = thumbnail;
        return cell;
    };
    const auto status = [](AFTransferCellRules::StatusCase statusCase, const QString &label, double percent) {
        return std::make_unique<AFTransferStatusCell>(AFTransferCellRules::StatusCell{statusCase, label, percent});
    };
    const auto text = [](const QString &value, const QColor &color, int points) {
        return std::make_unique<AFTransferTextCell>(value, color, points);
    };
    using Case = AFTransferCellRules::StatusCase;
    const QColor grey(0, 0, 0, 128);
    // The shown cells are held here because the table below keeps plain pointers to them, while it
    // owns the cells made for comparison.
    const std::unique_ptr<platform::ui::TableCell> shownName = name(QStringLiteral("a.mp4"), picture, QStringLiteral("1080P"), false);
    const std::unique_ptr<platform::ui::TableCell> shownStatus = status(Case::Progress, QStringLiteral("9.5 MB/s"), 45.2);
    const std::unique_ptr<platform::ui::TableCell> shownText = text(QStringLiteral("1 MB/2 MB"), grey, 13);
    // The percentage is compared by its whole part: 45.2 and 45.9 both count as 45, and 46.0 does
    // not. Cells of two kinds are not alike, nor is a pair with one side null: then there is
    // nothing to compare with.
    const struct {
        const char *what;
        const platform::ui::TableCell *shown;
        std::unique_ptr<platform::ui::TableCell> made;
        bool alike;
    } cases[] = {
        {"name, the same", shownName.get(), name(QStringLiteral("a.mp4"), picture, QStringLiteral("1080P"), false), true},
        {"name, another text", shownName.get(), name(QStringLiteral("b.mp4"), picture, QStringLiteral("1080P"), false), false},
        {"name, another picture of the same pixels", shownName.get(), name(QStringLiteral("a.mp4"), other, QStringLiteral("1080P"), false), false},
        {"name, no badge", shownName.get(), name(QStringLiteral("a.mp4"), picture, std::nullopt, false), false},
        {"name, the thumbnail", shownName.get(), name(QStringLiteral("a.mp4"), picture, QStringLiteral("1080P"), true), false},
        {"status, the same", shownStatus.get(), status(Case::Progress, QStringLiteral("9.5 MB/s"), 45.2), true},
        {"status, under a whole percent more", shownStatus.get(), status(Case::Progress, QStringLiteral("9.5 MB/s"), 45.9), true},
        {"status, a percent more", shownStatus.get(), status(Case::Progress, QStringLiteral("9.5 MB/s"), 46.0), false},
        {"status, another label", shownStatus.get(), status(Case::Progress, QStringLiteral("9.6 MB/s"), 45.2), false},
        {"status, another case", shownStatus.get(), status(Case::Paused, QStringLiteral("9.5 MB/s"), 45.2), false},
        {"text, the same", shownText.get(), text(QStringLiteral("1 MB/2 MB"), grey, 13), true},
        {"text, another text", shownText.get(), text(QStringLiteral("2 MB/2 MB"), grey, 13), false},
        {"text, another colour", shownText.get(), text(QStringLiteral("1 MB/2 MB"), Qt::black, 13), false},
        {"text, another size", shownText.get(), text(QStringLiteral("1 MB/2 MB"), grey, 12), false},
        {"another kind", shownText.get(), status(Case::Progress, QStringLiteral("1 MB/2 MB"), 0), false},
        {"nothing made (a view instead)", shownStatus.get(), nullptr, false},
        {"nothing shown", nullptr, text(QStringLiteral("1 MB/2 MB"), grey, 13), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AFTransferCellsDrawAlike(c.shown, c.made.get()), c.alike);
    }
}

// ---- where a task's row stands ----

TEST(TransferRowIndex, FindsTheFirstRowOfATaskAndWalksTheArrayOnlyWhenItChanged)
{
    const auto rowsOf = [](const QStringList &ids) {
        QVariantList rows;
        for (const QString &id : ids)
            rows.append(QVariantMap{{QStringLiteral("taskID"), id}, {QStringLiteral("fileName"), id + QStringLiteral(".bin")}});
        return rows;
    };
    // Remembers where each task stood when it last walked the array, and checks a remembered
    // position against the row now there before using it. The array may therefore change without
    // the index being told.
    AFTransferRowIndex index;
    QVariantList rows = rowsOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("b")});
    // The steps share one index and one array, so their order matters. a is remembered in row 0;
    // after the reorder row 0 holds c, so a third walk finds a in row 1. That walk also records c,
    // and the next step finds it in row 0 without another. An unknown task costs a walk, since it
    // may have been added.
    const struct {
        const char *what;
        QStringList ids; // the array before the lookup; empty: as it stands
        const char *taskID;
        qint64 position;
        qint64 walks; // in all so far
    } steps[] = {
        {"first lookup walks", {}, "c", 2, 1},
        {"a known task: no walk", {}, "a", 0, 1},
        {"a repeated identifier: its first row", {}, "b", 1, 1},
        {"an unknown task walks again", {}, "x", -1, 2},
        {"reordered: the stale position is found out", {"c", "a", "b"}, "a", 1, 3},
        {"then found without a walk", {}, "c", 0, 3},
        {"a row removed under a known position", {"c", "a"}, "b", -1, 4},
        {"a row appended", {"c", "a", "d"}, "d", 2, 5},
        {"an empty array", {QString()}, "d", -1, 6},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // An empty list already means leave the array alone, so a list holding one null string is
        // the sign for clearing it.
        if (step.ids == QStringList{QString()})
            rows.clear();
        else if (!step.ids.isEmpty())
            rows = rowsOf(step.ids);
        EXPECT_EQ(index.find(rows, QString::fromLatin1(step.taskID)), step.position);
        EXPECT_EQ(index.walkCount(), step.walks);
    }
}

} // namespace
