// The plain parts of cloud extraction: archive test, status tables, reply readers, submit body.
#include "offline/AFCloudExtractManager.h"
#include "offline/extract/AFCloudExtractRequests.h"
#include "offline/extract/AFExtractStatusTables.h"

#include <gtest/gtest.h>

namespace {

using namespace AFExtractStatusTables;

// Sets the name and the directory flag alone, the two properties the archive cases below vary.
// Pass true to get a folder whose name may still look like an archive.
AFFileNodePtr node(const QString &name, bool folder = false)
{
    auto file = std::make_shared<AFFileNode>();
    file->setFileName(name);
    file->setIsDirectory(folder);
    return file;
}

// Fills name and category and leaves the other fields at their defaults. In the submit body cases
// category 1 ends up under extract_file and category 0 under extract_dir.
AFExtractFileInfoPtr entry(const QString &name, qint64 category)
{
    auto info = std::make_shared<AFExtractFileInfo>();
    info->fileName = name;
    info->fileCategory = category;
    return info;
}

// The text after the last dot decides, without regard to case: "Backup.TAR.GZ" passes as GZ, while
// "a.tgz" and a name with no dot do not. The directory flag outweighs the name, so a folder called
// "photos.zip" is no archive.
TEST(ExtractTables, ArchivesByLastExtension)
{
    const struct {
        const char *name;
        bool folder;
        bool archive;
    } cases[] = {{"Backup.TAR.GZ", false, true}, {"disk.ISO", false, true}, {"a.tgz", false, false},
                 {"README", false, false},       {"photos.zip", true, false}};
    for (const auto &c : cases) {
        // The rows share one EXPECT_EQ, so the trace is what tells which name failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFCloudExtractManager::isCompressedFile(node(QString::fromUtf8(c.name), c.folder)), c.archive);
    }
}

// The failed flag is looked at before the status: status 1 normally gives Progress, but with the
// flag set it gives FailedToast. Numbers without an action of their own, here 3 and 99, fall
// through to UnknownToast.
TEST(ExtractTables, StartStatuses)
{
    const struct {
        int status;
        bool failed;
        StartAction action;
    } cases[] = {{0, false, StartAction::Push},         {1, false, StartAction::Progress},
                 {2, false, StartAction::FailedToast},  {4, false, StartAction::Contents},
                 {6, false, StartAction::Password},     {7, false, StartAction::UnsupportedToast},
                 {3, false, StartAction::UnknownToast}, {99, false, StartAction::UnknownToast},
                 {1, true, StartAction::FailedToast}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " failed " << c.failed);
        EXPECT_EQ(actionForStart(c.status, c.failed), c.action);
    }
}

// The same numbers lead elsewhere than at the start. Status 4 gives Progress here and not
// Contents, and 0, 2 and 5 give Nothing where the start table has an action or a toast for them.
// Status 2 produces a toast only when the request itself failed.
TEST(ExtractTables, PushStatuses)
{
    const struct {
        int status;
        bool failed;
        PushAction action;
    } cases[] = {{1, false, PushAction::Progress},        {4, false, PushAction::Progress},
                 {6, false, PushAction::Password},        {7, false, PushAction::UnsupportedToast},
                 {0, false, PushAction::Nothing},         {2, false, PushAction::Nothing},
                 {5, false, PushAction::Nothing},         {2, true, PushAction::FailedToast}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " failed " << c.failed);
        EXPECT_EQ(actionForPush(c.status, c.failed), c.action);
    }
}

// Status 6, which asks for a password in the other two tables, means a wrong password here. When
// the second argument is true the third one decides: status 2 becomes WrongPassword with true and
// RequestFailed with false.
TEST(ExtractTables, PasswordPushes)
{
    EXPECT_EQ(actionForPasswordPush(1, false, false), PasswordAction::Progress);
    EXPECT_EQ(actionForPasswordPush(4, false, false), PasswordAction::Progress);
    EXPECT_EQ(actionForPasswordPush(6, false, false), PasswordAction::WrongPassword);
    EXPECT_EQ(actionForPasswordPush(2, true, true), PasswordAction::WrongPassword);
    EXPECT_EQ(actionForPasswordPush(2, true, false), PasswordAction::RequestFailed);
}

// Status 4 alone does not end the polling; progress has to reach 100 as well. So 99 still gives
// Move, and 250 gives Complete because the test is a threshold, not an equality. Status 2 gives
// Fail only with managerTimer set. A failed request gives Keep under either timer, so the failed
// flag has to be tested before the status.
TEST(ExtractTables, PollingReplies)
{
    const struct {
        int status;
        qint64 progress;
        bool failed;
        bool managerTimer;
        PollAction action;
    } cases[] = {{4, 99, false, true, PollAction::Move},      {4, 100, false, true, PollAction::Complete},
                 {4, 250, false, false, PollAction::Complete}, {1, 40, false, true, PollAction::Move},
                 {2, 10, false, true, PollAction::Fail},       {2, 10, false, false, PollAction::Move},
                 {2, 0, true, true, PollAction::Keep},         {2, 0, true, false, PollAction::Keep}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << "/" << c.progress << " failed " << c.failed << " timer " << c.managerTimer);
        EXPECT_EQ(actionForPoll(c.status, c.progress, c.failed, c.managerTimer), c.action);
    }
}

// entry() sets no full path, so the folder can only come from the file name: "docs/readme.txt"
// yields "docs". A name without a slash yields the fixed text "文件".
TEST(ExtractTables, CurrentPathOfASelection)
{
    EXPECT_EQ(currentPathForSelection({entry(QStringLiteral("docs/readme.txt"), 1)}), QStringLiteral("docs"));
    EXPECT_EQ(currentPathForSelection({entry(QStringLiteral("readme.txt"), 1)}), QStringLiteral("文件"));
    // An empty selection has no first entry to read and must give the same fixed text.
    EXPECT_EQ(currentPathForSelection({}), QStringLiteral("文件"));
}

// Files come first and folders after them, each group with its own index from 0: "dir" is the
// third entry but becomes extract_dir[0]. White space around to_pid is trimmed, and empty paths
// are sent as "/". Names and to_pid are percent-encoded, so the "&" and "=" in "x&to_pid=0" arrive
// as %26 and %3D and cannot start a second field.
TEST(ExtractSubmitBody, FieldsInOrderAndEscaped)
{
    const struct {
        const char *title;
        QList<AFExtractFileInfoPtr> entries;
        QString to;
        QString paths;
        // The whole encoded body, compared byte for byte. Field order, upper-case hex digits and
        // the escaped brackets in the keys therefore all count.
        QByteArray body;
    } cases[] = {
        {"two files and a folder",
         {entry(QStringLiteral("a.txt"), 1), entry(QStringLiteral("b.txt"), 1), entry(QStringLiteral("dir"), 0)},
         QStringLiteral("5"), QStringLiteral("docs"),
         "pick_code=pc&extract_file%5B0%5D=a.txt&extract_file%5B1%5D=b.txt&extract_dir%5B0%5D=dir&to_pid=5&paths=docs"},
        {"none", {}, QStringLiteral("0"), QStringLiteral("/"), "pick_code=pc&to_pid=0&paths=%2F"},
        {"to_pid trimmed", {}, QStringLiteral(" 12\n"), QStringLiteral("x"), "pick_code=pc&to_pid=12&paths=x"},
        {"empty paths", {}, QStringLiteral("3"), QString(), "pick_code=pc&to_pid=3&paths=%2F"},
        {"names that would break the form",
         {entry(QStringLiteral("x&to_pid=0"), 1), entry(QStringLiteral("a+b%c"), 0)}, QStringLiteral("9"),
         QStringLiteral("文件"),
         "pick_code=pc&extract_file%5B0%5D=x%26to_pid%3D0&extract_dir%5B0%5D=a%2Bb%25c&to_pid=9&paths=%E6%96%87%E4%BB%B6"},
        {"a to_pid that is not a number", {}, QStringLiteral("1&paths=/etc"), QStringLiteral("/"),
         "pick_code=pc&to_pid=1%26paths%3D%2Fetc&paths=%2F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(AFExtractSubmitBody::build(QStringLiteral("pc"), c.entries, c.to, c.paths), c.body);
    }
}

// A status reply is read from data.extract_status.unzip_status, a push reply from
// data.unzip_status. Each body carries a different number in the other place, 9 and 1, so reading
// the wrong one shows up. The status also arrives as the string "4" and must still be read as a
// number.
TEST(ExtractReplies, StatusAndPushReadTheirOwnPlaces)
{
    const auto status = AFExtractReplies::readStatus(
        R"({"state":true,"data":{"extract_status":{"unzip_status":"4","progress":57},"unzip_status":9}})");
    EXPECT_FALSE(status.error);
    EXPECT_EQ(status.status, 4);
    EXPECT_EQ(status.progress, 57);
    // Here state is the number 1 instead of true, and it has to count as success.
    const auto push = AFExtractReplies::readPush(R"({"state":1,"data":{"unzip_status":6,"extract_status":{"unzip_status":1}}})");
    EXPECT_FALSE(push.error);
    EXPECT_EQ(push.status, 6);
}

// A JSON object whose state is false or absent is a refusal; HTML, an array or an empty body is an
// unreadable reply. The text is the service's own message when there is one, otherwise a fixed
// sentence.
TEST(ExtractReplies, FailuresCarryTheirKind)
{
    const struct {
        const char *body;
        int code;
        const char *text;
    } cases[] = {{R"({"state":false,"message":"文件不存在"})", AFCloudExtractRefused, "文件不存在"},
                 {R"({"state":false})", AFCloudExtractRefused, "获取状态失败"},
                 {R"({"data":{}})", AFCloudExtractRefused, "获取状态失败"},
                 {"<html>502</html>", AFCloudExtractUnreadableReply, "获取状态失败"},
                 {"[1,2]", AFCloudExtractUnreadableReply, "获取状态失败"},
                 {"", AFCloudExtractUnreadableReply, "获取状态失败"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const auto status = AFExtractReplies::readStatus(QByteArray(c.body));
        // The lines below dereference the error, so the test has to stop here when there is none.
        ASSERT_TRUE(status.error);
        EXPECT_EQ(status.error->domain, AFCloudExtractErrorDomain);
        EXPECT_EQ(status.error->code, c.code);
        EXPECT_EQ(status.error->localizedDescription, QString::fromUtf8(c.text));
        EXPECT_EQ(AFCloudExtractIsRefusal(status.error), c.code == AFCloudExtractRefused);
    }
}

// The first item of "paths" is the archive itself and is left out of the full path: "a.zip",
// "docs", "2024" and the entry "r.txt" give "docs/2024/r.txt". The bare 7 in the list is skipped,
// which leaves two entries. Sizes and categories may come as strings or numbers.
TEST(ExtractReplies, ListingBuildsFullPathsFromTheTrail)
{
    const auto listing = AFExtractReplies::readListing(R"({"state":true,"data":{
        "paths":[{"file_name":"a.zip"},{"file_name":"docs"},{"file_name":"2024"}],
        "list":[{"file_name":"r.txt","ico":"txt","size":"12","file_category":1},7,
                {"file_name":"sub","ico":"folder","size":0,"file_category":"0"}]}})");
    ASSERT_FALSE(listing.error);
    // Both entries are indexed below, so a shorter list must end the test here.
    ASSERT_EQ(listing.entries.size(), 2);
    EXPECT_EQ(listing.entries[0]->fullPath, QStringLiteral("docs/2024/r.txt"));
    EXPECT_EQ(listing.entries[0]->size, 12);
    EXPECT_EQ(listing.entries[0]->fileCategory, 1);
    EXPECT_FALSE(listing.entries[0]->selected);
    EXPECT_EQ(listing.entries[1]->fileCategory, 0);
    // With only the archive in the trail nothing is left to join, and the path must not begin with
    // a slash.
    const auto root = AFExtractReplies::readListing(R"({"state":true,"data":{"paths":[{"file_name":"a.zip"}],
        "list":[{"file_name":"r.txt","file_category":1}]}})");
    ASSERT_EQ(root.entries.size(), 1);
    EXPECT_EQ(root.entries[0]->fullPath, QStringLiteral("r.txt"));
}

// A refusal without a message gets a text of its own here, different from the one status replies
// fall back to.
TEST(ExtractReplies, SubmitVerdict)
{
    EXPECT_TRUE(AFExtractReplies::readSubmit(R"({"state":true,"data":{"extract_id":77}})").success);
    const auto refused = AFExtractReplies::readSubmit(R"({"state":false,"code":3})");
    EXPECT_FALSE(refused.success);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->localizedDescription, QStringLiteral("添加文件失败"));
}

// A reply with state true can still be an error: a missing url, or one that is not a string,
// counts as a refusal with its own text. The general text is kept for replies that fail without a
// message.
TEST(ExtractReplies, DownloadAddress)
{
    const struct {
        const char *body;
        const char *url;         // none: an error
        const char *description; // of the error
        int code;
    } cases[] = {
        {R"({"state":true,"data":{"url":"http://127.0.0.1/x"}})", "http://127.0.0.1/x", nullptr, 0},
        {R"({"state":true,"data":{}})", nullptr, "响应中没有下载地址", AFCloudExtractRefused},
        {R"({"state":true,"data":{"url":7}})", nullptr, "响应中没有下载地址", AFCloudExtractRefused},
        {R"({"state":false,"message":"文件不存在"})", nullptr, "文件不存在", AFCloudExtractRefused},
        {R"({"state":false})", nullptr, "获取下载地址失败", AFCloudExtractRefused},
        {"<html>", nullptr, "获取下载地址失败", AFCloudExtractUnreadableReply},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const auto reply = AFExtractReplies::readDownloadURL(QByteArray(c.body));
        // A row with an address is finished here; its null description and code 0 are not compared
        // with anything.
        if (c.url) {
            EXPECT_EQ(reply.url, QString::fromUtf8(c.url));
            EXPECT_FALSE(reply.error);
            continue;
        }
        EXPECT_TRUE(reply.url.isEmpty());
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->domain, AFCloudExtractErrorDomain);
        EXPECT_EQ(reply.error->code, c.code);
        EXPECT_EQ(reply.error->localizedDescription, QString::fromUtf8(c.description));
    }
}

} // namespace
