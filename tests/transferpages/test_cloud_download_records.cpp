// The cloud-download list without widgets: replies read into totals and rows, the status table,
// the tab filter, the deletion forms, what the cells show and the icon rule.
#include "tests/support/qstring_printer.h"
#include "transferpages/AFCloudDownloadRecords.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace AFCloudDownloadRecords;

// Turns a JSON text into the map that rowRecord takes, so the cases get the value types a real
// reply would give. Text that does not parse yields an empty map.
QVariantMap task(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// Covers replies that are accepted. Totals and rows are separate optionals, so that a reply
// lacking one of them can still deliver the other.
TEST(CloudDownloadRecords, RepliesGiveTotalsPagesAndRows)
{
    struct Case {
        const char *name;
        QByteArray reply;
        // No value means that the reply says nothing about the total, which differs from a total
        // of 0.
        std::optional<qint64> count;
        std::optional<qint64> pages;
        std::optional<qsizetype> rows; // none: the reply carries no task list
    };
    // The page count is rounded up: 45 tasks at 10 a page give 5 pages, and without a usable
    // page_row they give 3, as with 20 + 20 + 5. A count of 0 still makes one page. An empty task
    // array gives 0 rows, but a missing or wrongly typed one gives no row list at all.
    const Case cases[] = {
        {"count 0", R"({"state":true,"count":0,"tasks":[]})", 0, 1, 0},
        {"45 without page_row", R"({"state":true,"count":45,"tasks":[{"name":"a.mp4"}]})", 45, 3, 1},
        {"45 with 10 a page", R"({"state":true,"count":45,"page_row":10,"tasks":[]})", 45, 5, 0},
        {"page_row 0 counts as absent", R"({"state":true,"count":45,"page_row":0,"tasks":[]})", 45, 3, 0},
        {"page_row -1 counts as absent", R"({"state":true,"count":45,"page_row":-1,"tasks":[]})", 45, 3, 0},
        {"no count keeps the totals", R"({"state":true,"tasks":[{"name":"a"},{"name":"b"}]})", std::nullopt, std::nullopt, 2},
        {"no tasks", R"({"state":true,"count":3})", 3, 1, std::nullopt},
        {"tasks not an array", R"({"state":true,"count":3,"tasks":{"name":"a"}})", 3, 1, std::nullopt},
        {"elements that are not objects are skipped", R"({"state":true,"tasks":[1,"x",null,{"name":"a"},[]]})", std::nullopt,
         std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = parseReply(c.reply);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->totalCount, c.count);
        EXPECT_EQ(reply->totalPages, c.pages);
        // Stops here on a mismatch, so the dereference below is reached only when both sides hold
        // a value.
        ASSERT_EQ(reply->rows.has_value(), c.rows.has_value());
        if (c.rows) {
            EXPECT_EQ(reply->rows->size(), *c.rows);
        }
    }
}

// Only a JSON object whose state is the boolean true is accepted. The text "true" and the number 1
// are refused like false, and so are a missing state, an empty body and a top-level array.
TEST(CloudDownloadRecords, RepliesThatChangeNothing)
{
    for (const char *body : {R"({"state":false,"count":4,"tasks":[]})", R"({"count":4,"tasks":[]})", R"({"state":"true","tasks":[]})",
                             "<html>busy</html>", "", "[1,2]", R"({"state":1,"tasks":[]})"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(parseReply(body).has_value());
    }
}

// Runs each task through both readers of a status: rowRecord, which makes the texts, and TaskRow,
// which the tab filter uses. The two have to agree on the stored number.
TEST(CloudDownloadRecords, StatusTableAndTabs)
{
    struct Case {
        const char *name;
        QByteArray task;
        QString progress;
        QString word;
        qint64 storedStatus;
        int tab; // -1: under no tab
    };
    // Tab 0 takes statuses 0, 1 and 3 and tasks without a status, which are stored as 0. Statuses
    // -996 and 7 fall under no tab. The percentage is rounded, 37.6 to 38, and is left out of the
    // text when it is 0. A status sent as text is read as its number.
    const Case cases[] = {
        {"no status", R"({"name":"a.zip"})", "未知状态", "unknown", 0, 0},
        {"waiting", R"({"status":0})", "等待下载", "waiting", 0, 0},
        {"downloading", R"({"status":1,"percentDone":37.6})", "下载中 38%", "downloading", 1, 0},
        {"downloading at 0", R"({"status":1,"percentDone":0})", "下载中", "downloading", 1, 0},
        {"finished", R"({"status":2})", "下载成功", "completed", 2, 2},
        {"status 3", R"({"status":3})", "未知状态", "unknown", 3, 0},
        {"failed", R"({"status":-1})", "下载失败", "failed", -1, 1},
        {"refused file", R"({"status":-996})", "文件违规", "failed", -996, -1},
        {"another value", R"({"status":7})", "未知状态", "unknown", 7, -1},
        {"status as text", R"({"status":"2"})", "下载成功", "completed", 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap row = rowRecord(task(c.task));
        EXPECT_EQ(row.value("progress").toString(), c.progress);
        EXPECT_EQ(row.value("progressStatus").toString(), c.word);
        EXPECT_EQ(row.value("status").toLongLong(), c.storedStatus);
        const TaskRow kept(QJsonDocument::fromJson(c.task).object(), QDateTime::currentDateTime());
        EXPECT_EQ(kept.status(), c.storedStatus);
        // Going through all the tabs also catches a task that appears under a second tab, or one
        // that should appear under none.
        for (qint64 tab = 0; tab < kTabCount; ++tab)
            EXPECT_EQ(filterByTab({kept}, tab).size(), tab == c.tab ? 1 : 0) << "tab " << tab;
    }
}

// Checks how a record decides between file and folder, which defaults it fills in and which source
// keys it reads.
TEST(CloudDownloadRecords, RowRecordFields)
{
    struct Case {
        const char *name;
        QByteArray task;
        bool isDirectory;
        QString extension;
        qint64 fileType;
    };
    // A category given by the task decides by itself: 0 makes photos.2024 a folder despite its
    // dot, and 1 makes README a file without extension. Only when it is absent does the name
    // decide, and then a name without extension means a folder. The leading dot of .config does
    // not start an extension, while MKV is lowered to mkv.
    const Case cases[] = {
        {"no category, no extension: a folder", R"({"name":"Season 1"})", true, "folder", 1},
        {"no category, a dot file is no extension", R"({"name":".config"})", true, "folder", 1},
        {"no category, an extension", R"({"name":"Movie.MKV"})", false, "mkv", 3},
        {"category 1 without extension", R"({"name":"README","file_category":1})", false, "", 0},
        {"category 0 with extension", R"({"name":"photos.2024","file_category":0})", true, "folder", 1},
        {"no name", R"({})", true, "folder", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap row = rowRecord(task(c.task));
        EXPECT_EQ(row.value("isDirectory").toBool(), c.isDirectory);
        EXPECT_EQ(row.value("fileExtension").toString(), c.extension);
        EXPECT_EQ(row.value("fileType").toLongLong(), c.fileType);
    }
    // An empty task still gives a complete record for display, with a placeholder name and dashes
    // for time and size.
    const QVariantMap bare = rowRecord({});
    EXPECT_EQ(bare.value("fileName").toString(), QStringLiteral("未知文件"));
    EXPECT_EQ(bare.value("addTime").toString(), QStringLiteral("--"));
    EXPECT_EQ(bare.value("size").toString(), QStringLiteral("--"));
    for (const char *key : {"info_hash", "file_id", "wp_path_id", "url", "pickcode", "sha1"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(bare.value(key).toString().isEmpty());
        // Checked separately because value() returns an empty text for an absent key as well.
        // These keys must exist, while sizeValue and percentDone below stay absent when the task
        // lacks them.
        EXPECT_TRUE(bare.contains(key));
    }
    EXPECT_FALSE(bare.contains("sizeValue"));
    EXPECT_FALSE(bare.contains("percentDone"));

    const QVariantMap full = rowRecord(task(R"({"name":"a.mp4","size":1024,"pc":"c","pickcode":"b","sha":"s2","play_long":12})"));
    EXPECT_EQ(full.value("size").toString(), QStringLiteral("1.00 KB"));
    EXPECT_EQ(full.value("sizeValue").toLongLong(), 1024);
    EXPECT_EQ(full.value("pickcode").toString(), QStringLiteral("b")); // pick_code, pickcode, pc: the first present
    EXPECT_EQ(full.value("sha1").toString(), QStringLiteral("s2"));
    EXPECT_EQ(full.value("play_long").toLongLong(), 12);
}

// A kept row holds the task and builds its record when asked. The test compares that record with
// one built directly, then checks that copies of a row do not each build their own.
TEST(CloudDownloadRecords, KeptRowsMakeTheRowRecordOnAsking)
{
    // A reading time three days back keeps the reply's time clearly apart from the moment at which
    // the record is asked for.
    const QDateTime readAt = QDateTime::currentDateTime().addDays(-3);
    const QByteArray body = R"({"state":true,"tasks":[{"name":"a.mp4","size":2048,"add_time":1700000000,"status":1,"percentDone":37.6,
                                                       "info_hash":"h1","url":"https://x/a","file_id":"9","wp_path_id":"4"},
                                                      {"name":"b.zip","status":2},{"name":"c"}]})";
    const auto reply = parseReply(body, readAt);
    ASSERT_TRUE(reply && reply->rows);
    // The tasks are read from the body a second time without parseReply, so the comparison does
    // not rest on the code under test.
    const QJsonArray tasks = QJsonDocument::fromJson(body).object().value("tasks").toArray();
    ASSERT_EQ(reply->rows->size(), tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(i);
        // The same record as made from the task at once, dated by the reply's reading time.
        EXPECT_EQ(reply->rows->at(i).record(), rowRecord(tasks.at(i).toObject().toVariantMap(), readAt));
    }
    EXPECT_EQ(records(*reply->rows).size(), 3);
    // Only b.zip has status 2. Calling value(0) instead of at(0) gives an invalid value if the
    // filter returns nothing, so the test fails without crashing.
    EXPECT_EQ(records(filterByTab(*reply->rows, TabCompleted)).value(0).toMap().value("fileName"), QVariant("b.zip"));
    // Copies share one record.
    const TaskRow copy = reply->rows->at(0);
    // Compares addresses, not contents: record() returns a reference, and equal addresses show
    // that the copy uses the same stored record.
    EXPECT_EQ(&copy.record(), &reply->rows->at(0).record());
    // A default-made row has an empty record, without even the placeholders that rowRecord fills
    // in for an empty task.
    EXPECT_TRUE(TaskRow().record().isEmpty());
    EXPECT_EQ(TaskRow().status(), 0);
}

// Checks the exact bytes of the forms sent to delete or clear tasks, with the flag last and taken
// from the bool.
TEST(CloudDownloadRecords, DeletionForms)
{
    // The index is the position in the batch, so the second entry, which has no hash, leaves a
    // gap: hash[0] is followed by hash[2]. The third hash must be percent-encoded, or its & and =
    // would add a flag field of their own to the form.
    const QVariantList batch = {QVariantMap{{"info_hash", "aaa"}}, QVariantMap{{"fileName", "no hash"}},
                                QVariantMap{{"info_hash", "c&flag=1+x=%"}}};
    EXPECT_EQ(deletionForm(batch, false), QByteArray("hash[0]=aaa&hash[2]=c%26flag%3D1%2Bx%3D%25&flag=0"));
    EXPECT_EQ(deletionForm(batch, true), QByteArray("hash[0]=aaa&hash[2]=c%26flag%3D1%2Bx%3D%25&flag=1"));
    // An entry without a hash adds nothing, and the flag alone remains, with no leading &.
    EXPECT_EQ(deletionForm({QVariantMap{}}, true), QByteArray("flag=1"));
    EXPECT_EQ(clearForm(false), QByteArray("flag=0"));
}

// Checks what a cell draws from a finished record: status 1 gets a bar with a percentage, the
// others tested here get an icon, a text and a tone.
TEST(CloudDownloadRecords, ProgressCellAndButtons)
{
    const ProgressLook running = progressLook(rowRecord(task(R"({"status":1,"percentDone":37.6})")));
    EXPECT_TRUE(running.showsBar);
    EXPECT_DOUBLE_EQ(running.percent, 37.6);
    EXPECT_EQ(running.text, QStringLiteral("下载中 38%"));
    // A missing percentage counts as 0, and the cell writes the 0% out, whereas the record's own
    // text for a task at 0 has no number.
    const ProgressLook noPercent = progressLook(rowRecord(task(R"({"status":1})")));
    EXPECT_TRUE(noPercent.showsBar);
    EXPECT_DOUBLE_EQ(noPercent.percent, 0);
    EXPECT_EQ(noPercent.text, QStringLiteral("下载中 0%"));

    struct Case {
        int status;
        QString icon;
        QString text;
        Tone tone;
        // Lists compare in order, so the sequence of the buttons is checked along with the choice
        // of them.
        QList<RowButton> buttons;
    };
    // The cell groups statuses more coarsely than the record's text: 3 looks like waiting, and
    // -996 looks like a failure. The buttons still tell -1 from -996, as only -1 offers Retry.
    const Case cases[] = {
        {0, "status_wait", "等待下载", Tone::Secondary, {RowButton::Copy, RowButton::Delete}},
        {3, "status_wait", "等待下载", Tone::Secondary, {RowButton::Copy, RowButton::Delete}},
        {2, "status_success", "下载成功", Tone::Green, {RowButton::Open, RowButton::View, RowButton::Copy, RowButton::Delete}},
        {-1, "status_error", "下载失败", Tone::Red, {RowButton::Retry, RowButton::Copy, RowButton::Delete}},
        {-996, "status_error", "下载失败", Tone::Red, {RowButton::Copy, RowButton::Delete}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const ProgressLook look = progressLook(rowRecord({{"status", c.status}}));
        EXPECT_FALSE(look.showsBar);
        EXPECT_EQ(look.iconName, c.icon);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.tone, c.tone);
        EXPECT_EQ(actionButtons(c.status), c.buttons);
    }
}

// A target is a pair of the folder to open and the file to point out in it. A file gives its
// parent folder and its own id; a folder gives its own id and no file, even if its parent is
// known. Where the folder id is empty, "0" takes its place.
TEST(CloudDownloadRecords, ViewTargets)
{
    struct Case {
        const char *name;
        QVariantMap record;
        ViewTarget target;
    };
    const Case cases[] = {
        {"file in a folder", {{"isDirectory", false}, {"file_id", "f1"}, {"wp_path_id", "d9"}}, {"d9", "f1"}},
        {"file, folder unknown", {{"isDirectory", false}, {"file_id", "f1"}, {"wp_path_id", ""}}, {"0", "f1"}},
        {"folder opens itself", {{"isDirectory", true}, {"file_id", "d5"}, {"wp_path_id", "d9"}}, {"d5", ""}},
        {"folder without id", {{"isDirectory", true}, {"file_id", ""}}, {"0", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viewTarget(c.record), c.target);
    }
}

// Checks the order in which an icon is chosen. The lookup functions are passed in, so the rule
// runs here without any real icon files.
TEST(CloudDownloadRecords, IconRule)
{
    // The only icons taken to exist. There is none named "folder", "AVI" or "xyz", and the cases
    // below use this to reach the fallbacks.
    const QStringList known = {"multiple_files", "other_video", "folder_offline", "mkv", "pdf", "folder_familyshare"};
    const IconLookup lookup{[&](const QString &icon) { return known.contains(icon); },
                            [](const QString &folder) { return folder == QStringLiteral("云下载") ? QStringLiteral("folder_offline") : QStringLiteral("folder"); },
                            [](const QString &extension) { return extension; }};
    using S = IconChoice::Source;
    struct Case {
        const char *name;
        QVariantMap record;
        IconChoice choice;
    };
    // Category 2 wins over the folder mark. Folder x maps to "folder", which is not a known icon,
    // so the system folder is used. For a.bin the classify value AVI decides, not the name, and
    // ends at the general video icon. Report.PDF finds pdf in lower case, while a.xyz finds no
    // icon and hands its extension on, as README does with an empty one.
    const Case cases[] = {
        {"several files", {{"file_category", 2}, {"isDirectory", true}}, {S::Icon, "multiple_files", {}}},
        {"named folder", {{"isDirectory", true}, {"fileName", "云下载"}}, {S::Icon, "folder_offline", {}}},
        {"plain folder without icon", {{"isDirectory", true}, {"fileName", "x"}}, {S::SystemFolder, {}, {}}},
        {"family-shared folder", {{"isDirectory", true}, {"fvs", 1}}, {S::Icon, "folder_familyshare", {}}},
        {"video by classify", {{"fileName", "a.bin"}, {"file_classify", "AVI"}}, {S::Icon, "other_video", {}}},
        {"extension icon", {{"fileName", "Report.PDF"}}, {S::Icon, "pdf", {}}},
        {"no icon for the extension", {{"fileName", "a.xyz"}}, {S::Extension, {}, "xyz"}},
        {"no extension", {{"fileName", "README"}, {"isDirectory", false}}, {S::Extension, {}, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFCloudDownloadRecords::chooseIcon(c.record, lookup), c.choice);
    }
}

// Checks the quality read from marks in a file name, and that a name without such a mark gives no
// value instead of a default.
TEST(CloudDownloadRecords, VideoQualityFromName)
{
    // Two names hold more than one possible match. FHD contains hd but must give 1080p and not
    // high, and in Movie.2160p.hd.mkv the 2160p wins over the hd beside it.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"Movie.FHD.mkv", QStringLiteral("1080p")}, {"Movie.2160p.hd.mkv", QStringLiteral("4k")},
        {"show.hd.mp4", QStringLiteral("high")},    {"clip.480p.mp4", QStringLiteral("standard")},
        {"电影原画版.mp4", QStringLiteral("original")}, {"holiday.mp4", std::nullopt},
    };
    for (const auto &[name, quality] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parseVideoQualityFromFileName(QString::fromUtf8(name)), quality);
    }
}

} // namespace
