// The texts of a failed folder download: the error summary grouped by domain and code, the
// detailed log and the status wording.
#include "model/AFFileNode.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFFolderErrorSummary.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// Compares the texts written for a transfer task with exact expected strings: the error summary,
// the one-line status and the detailed log. The helper here builds a download or upload folder
// task with four children whose ids are "id-" plus the file name. Each test then sets counts,
// errors or states on the task and passes it to a static function of AFFolderErrorSummary. Errors
// and progress are attached by child id, so a test has to use the same ids to reach a child.
AFTransferTaskPtr folder(qint64 taskType = AFTransferTask::Download)
{
    auto task = taskType == AFTransferTask::Download
        ? AFTransferTask::downloadTaskWithName(QStringLiteral("相册"), QStringLiteral("http://127.0.0.1/x"), QStringLiteral("/tmp/相册"),
                                               AFTransferTask::Folder)
        : AFTransferTask::uploadTaskWithName(QStringLiteral("相册"), QStringLiteral("/tmp/相册"), QStringLiteral("0"), AFTransferTask::Folder);
    AFFileNodeList files;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        files << AFFileNode::create(QStringLiteral("id-") + QString::fromLatin1(name), QStringLiteral("0"), QString::fromLatin1(name));
    task->setChildFiles(files);
    return task;
}

TEST(FolderErrorSummary, GroupedByDomainAndCode)
{
    auto task = folder();
    // The totals in the text come from these counters, not from the error map: the map below holds
    // four errors, yet the text says three failed.
    task->setCompletedChildCount(1);
    task->setFailedChildCount(3);
    AFChildErrorMap errors;
    errors.insert(QStringLiteral("id-a.jpg"), platform::Error(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("超时")));
    errors.insert(QStringLiteral("id-b.jpg"), platform::Error(QStringLiteral("AFDownloadError"), 3, QStringLiteral("校验失败")));
    errors.insert(QStringLiteral("id-c.jpg"), platform::Error(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("超时")));
    // No child has this id, so the summary has no file name to show and falls back on the id
    // itself.
    errors.insert(QStringLiteral("gone-child"), platform::Error(QStringLiteral("AFDownloadError"), 3, QStringLiteral("校验失败")));
    task->setChildFileErrors(errors);
    const QString text = AFFolderErrorSummary::summaryText(*task);
    // Groups come out sorted by domain although the NSURLErrorDomain error went in first. Within a
    // group the order follows the child ids: "gone-child" precedes "id-b.jpg", even though the
    // name shown for the latter, b.jpg, would sort first.
    EXPECT_EQ(text, QStringLiteral("文件夹下载任务：相册\n\n"
                                   "📊 总体统计：\n• 总文件数：4\n• 成功下载：1\n• 下载失败：3\n\n"
                                   "❌ 失败文件详情：\n"
                                   "\n🔸 AFDownloadError (3)：\n  - gone-child\n  - b.jpg\n"
                                   "\n🔸 NSURLErrorDomain (-1001)：\n  - a.jpg\n  - c.jpg\n"));
}

TEST(FolderErrorSummary, WithoutChildErrorsOnlyTheCounts)
{
    auto task = folder();
    // The failed count is left unset and must read 0. With no error map the details heading is
    // missing as well, and the text ends after the statistics.
    task->setCompletedChildCount(4);
    EXPECT_EQ(AFFolderErrorSummary::summaryText(*task),
              QStringLiteral("文件夹下载任务：相册\n\n📊 总体统计：\n• 总文件数：4\n• 成功下载：4\n• 下载失败：0\n\n"));
}

TEST(FolderErrorSummary, StatusWording)
{
    // A fixed present, passed to the function, makes the measured speed independent of how long
    // the test takes.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000);
    const struct {
        const char *what;
        qint64 type, item, status;
        double speed;
        qint64 transferred, startAgo; // seconds before now; -1: no start time
        bool children;
        const char *expected;
    } cases[] = {
        {"waiting", 0, 0, 0, 0, 0, -1, false, "等待中"},
        {"verifying", 0, 0, 2, 0, 0, -1, false, "校验中"},
        {"paused", 0, 0, 3, 0, 0, -1, false, "已暂停"},
        {"completed", 0, 0, 4, 0, 0, -1, false, "已完成"},
        {"failed", 0, 0, 5, 0, 0, -1, false, "失败"},
        {"cancelled", 0, 0, 6, 0, 0, -1, false, "已取消"},
        {"partial", 0, 0, 7, 0, 0, -1, false, "部分完成"},
        {"unknown", 0, 0, 9, 0, 0, -1, false, "未知"},
        {"running file", 0, 0, 1, 5000, 100, 10, false, "进行中"},
        {"running download folder", 0, 1, 1, 5000, 100, 10, true, "进行中"},
        {"running upload folder, no speed, no total", 1, 1, 1, 0, 0, -1, false, "进行中"},
        {"running upload folder, speed, no total", 1, 1, 1, 2048, 0, -1, false, "2 KB/s"},
        {"running upload folder, speed and total", 1, 1, 1, 2.5 * 1048576, 0, -1, true, "2.5 MB/s • 1/4 文件"},
        {"running upload folder, measured speed", 1, 1, 1, 0, 20480, 10, true, "2 KB/s • 1/4 文件"},
        {"running upload folder, total only", 1, 1, 1, 0, 0, -1, true, "1/4 文件"},
    };
    // Only a running upload folder shows figures; a running file or download folder keeps the
    // plain wording despite its speed of 5000. In the measured case the stored speed is 0, so it
    // is worked out from the start time: 20480 bytes over 10 seconds is 2048 bytes a second, shown
    // as 2 KB/s.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AFTransferTaskPtr task = c.item == 1 ? folder(c.type)
                                             : (c.type == 0 ? AFTransferTask::downloadTaskWithName(QStringLiteral("f"), QStringLiteral("http://127.0.0.1/f"),
                                                                                                  QStringLiteral("/tmp/f"), 0)
                                                            : AFTransferTask::uploadTaskWithName(QStringLiteral("f"), QStringLiteral("/tmp/f"),
                                                                                                QStringLiteral("0"), 0));
        // folder() always attaches four children, so the cases without a total have to take them
        // away again.
        if (!c.children)
            task->setChildFiles(std::nullopt);
        // Set in all cases, but it appears as 1/4 only where the children supply the total.
        task->setCompletedChildCount(1);
        task->setStatus(c.status);
        task->setTransferSpeed(c.speed);
        task->setTransferredSize(c.transferred);
        // A default QDateTime is invalid and stands for a transfer with no start time.
        task->setStartTime(c.startAgo < 0 ? QDateTime() : now.addSecs(-c.startAgo));
        EXPECT_EQ(AFFolderErrorSummary::statusStringForTask(*task, now), QString::fromUtf8(c.expected));
    }
}

TEST(FolderErrorSummary, DetailedLogListsEachGroupOfChildren)
{
    auto task = folder();
    task->setStatus(AFTransferTask::PartiallyCompleted);
    task->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("id-a.jpg"));
    task->recordChildFileProgress(1.0, QStringLiteral("id-a.jpg"));
    task->updateChildFileStatus(AFTransferTask::Failed, QStringLiteral("id-b.jpg"));
    task->setErrorForChildFile(platform::Error(QStringLiteral("d"), 1, QStringLiteral("磁盘已满")), QStringLiteral("id-b.jpg"));
    // This child fails without a recorded error, which brings out the fallback wording for an
    // unknown error. The fourth child is never touched and so lands in the waiting group.
    task->updateChildFileStatus(AFTransferTask::Failed, QStringLiteral("id-c.jpg"));
    // The time is given in UTC to match the +0000 in the expected line.
    task->setCreateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    const QString log = AFFolderErrorSummary::detailedLogText(*task);
    EXPECT_TRUE(log.contains(QStringLiteral("创建时间：2026-01-02 03:04:05 +0000\n")));
    EXPECT_TRUE(log.startsWith(QStringLiteral("文件夹下载详细日志\n任务名称：相册\n本地路径：/tmp/相册\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("任务状态：部分完成\n\n================== 文件状态详情 ==================\n\n")));
    // The nodes were created without a size, hence 0B beside full progress.
    EXPECT_TRUE(log.contains(QStringLiteral("✅ 成功下载的文件 (1个)：\n  • a.jpg (100.0%, 0B)\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("\n❌ 下载失败的文件 (2个)：\n  • b.jpg - 错误: 磁盘已满\n  • c.jpg - 错误: 未知错误\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("\n⏳ 等待下载的文件 (1个)：\n  • d.jpg (0B)\n")));
}

} // namespace
