// The plain parts of the recent-uploads and local-downloads pages: page arithmetic, the jump
// field, the row picture rule, the history requests and replies, and the download folder reader.
#include "transferpages/AFLocalDownloadFolder.h"
#include "transferpages/AFUploadHistoryRequests.h"
#include "transferpages/AFUploadListPaging.h"
#include "transferpages/AFUploadRecordIcon.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <utime.h>

namespace {

using namespace AFUploadListPaging;

// Counts round up, so one record past a full page opens another: kPageSize + 1 gives 2 pages. Zero
// or a negative total gives 0 pages, not one empty page.
TEST(UploadListPaging, TotalsToPages)
{
    const struct {
        qint64 total;
        qint64 pages;
    } cases[] = {{0, 0}, {-3, 0}, {1, 1}, {kPageSize, 1}, {kPageSize + 1, 2}, {10 * kPageSize, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(totalPages(c.total), c.pages);
    }
    // Pages are numbered from 1 while offsets count records from 0, so page 3 starts after the two
    // full pages before it.
    EXPECT_EQ(offsetOfPage(1), 0);
    EXPECT_EQ(offsetOfPage(3), 2 * kPageSize);
}

// Up to seven pages are all listed. Beyond that the list holds page 1, the last page and five
// neighbouring pages centred on the current one, without repeats. Near an end the five shift
// inward instead of shrinking: page 5 of 10 gives 3 to 7, while page 9 of 10 gives 6 to 10. The
// result carries page numbers alone, so a gap such as 1 to 3 shows up as a jump in the values.
TEST(UploadListPaging, PageNumbersShown)
{
    const struct {
        qint64 current;
        qint64 total;
        QList<qint64> shown;
    } cases[] = {
        {1, 0, {}},
        {1, 1, {1}},
        {3, 7, {1, 2, 3, 4, 5, 6, 7}},
        {1, 8, {1, 2, 3, 4, 5, 8}},
        {1, 10, {1, 2, 3, 4, 5, 10}},
        {5, 10, {1, 3, 4, 5, 6, 7, 10}},
        {9, 10, {1, 6, 7, 8, 9, 10}},
        {10, 10, {1, 6, 7, 8, 9, 10}},
        {4, 10, {1, 2, 3, 4, 5, 6, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("page %1 of %2").arg(c.current).arg(c.total).toStdString());
        EXPECT_EQ(pagesToShow(c.current, c.total), c.shown);
    }
}

// A button's tag is either one of the two arrow tags or a page number itself, and an empty
// optional means that a click changes nothing. Typed text takes two steps: typedPageNumber turns
// it into a number, then jumpOutcome judges that number against the current page and the page
// count.
TEST(UploadListPaging, ButtonsAndTypedPages)
{
    EXPECT_EQ(pageForButtonTag(kNextTag, 1, 3), std::optional<qint64>(2));
    EXPECT_EQ(pageForButtonTag(kNextTag, 3, 3), std::nullopt) << "> on the last page goes nowhere";
    EXPECT_EQ(pageForButtonTag(kPreviousTag, 1, 3), std::nullopt) << "< on page 1 goes nowhere";
    EXPECT_EQ(pageForButtonTag(kPreviousTag, 3, 3), std::optional<qint64>(2));
    EXPECT_EQ(pageForButtonTag(2, 1, 3), std::optional<qint64>(2));
    EXPECT_EQ(pageForButtonTag(1, 1, 3), std::nullopt) << "the page shown";
    EXPECT_EQ(pageForButtonTag(-7, 1, 3), std::nullopt);

    // Judged on page 2 of 5. Leading blanks and text after the digits are tolerated, so "3页" reads
    // as 3. Text without digits ends up Invalid just like "0", and so do numbers outside 1 to 5.
    // Typing the page already shown has an outcome of its own, so it is not mistaken for bad
    // input.
    const struct {
        const char *typed;
        JumpOutcome outcome;
    } cases[] = {{"0", JumpOutcome::Invalid},       {"", JumpOutcome::Invalid},          {"abc", JumpOutcome::Invalid},
                 {"6", JumpOutcome::Invalid},       {"-2", JumpOutcome::Invalid},        {"2", JumpOutcome::StayOnPage},
                 {" 4", JumpOutcome::GoToPage},     {"3页", JumpOutcome::GoToPage},     {"5", JumpOutcome::GoToPage}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(jumpOutcome(typedPageNumber(QString::fromUtf8(c.typed)), 2, 5), c.outcome);
    }
}

// The order of the rules matters because a record can satisfy several: the first folder also has a
// thumb and must still be a folder. Then come video, thumbnail, image category and, last, the
// file's extension.
TEST(UploadRecordIcon, FirstRuleThatApplies)
{
    using Kind = AFUploadRecordIcon::Kind;
    // Numbers may arrive as text, so "0" and "12.5" count like their numeric forms. A record with
    // no file_type at all is not a folder, although a missing value converted to a number would be
    // 0. A thumbnail is cached under the sha1 when there is one, otherwise under its address. For
    // the extension, ico wins over the file name, and DOCX is matched in lower case.
    const struct {
        const char *what;
        QVariantMap record;
        Kind kind;
        QString iconName;
        QString cacheKey;
    } cases[] = {
        {"folder", {{"file_type", 0}, {"file_name", "Docs"}, {"thumb", "http://t/x"}}, Kind::Folder, "folder", {}},
        {"folder as text", {{"file_type", "0"}}, Kind::Folder, "folder", {}},
        {"video vdi 0 def2 4", {{"file_type", 1}, {"isv", 1}, {"vdi", 0}, {"def2", 4}}, Kind::Video, "1080p", {}},
        {"video by play length", {{"file_type", 1}, {"play_long", "12.5"}, {"vdi", "100"}}, Kind::Video, "original", {}},
        {"video without definition", {{"file_type", 1}, {"isv", "1"}}, Kind::Video, "other_video", {}},
        {"thumb without sha1", {{"file_type", 1}, {"thumb", "http://t/a.jpg"}}, Kind::Thumbnail, "other_image", "http://t/a.jpg"},
        {"s without thumb", {{"file_type", 1}, {"s", "http://t/s.jpg"}, {"sha1", "AB12"}}, Kind::Thumbnail, "other_image", "AB12"},
        {"image category", {{"file_type", 1}, {"file_category", 2}, {"file_name", "p.heic"}}, Kind::Image, "other_image", {}},
        {"extension from ico", {{"file_type", 1}, {"ico", "pdf"}, {"file_name", "x.txt"}}, Kind::FileType, "pdf", {}},
        {"extension from name", {{"file_name", "Report.DOCX"}}, Kind::FileType, "docx", {}},
        {"unknown extension", {{"file_name", "data.zzz"}}, Kind::FileType, "unknow", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const AFUploadRecordIcon icon = AFUploadRecordIcon::forRecord(c.record);
        EXPECT_EQ(icon.kind, c.kind);
        EXPECT_EQ(icon.iconName, c.iconName);
        EXPECT_EQ(icon.cacheKey, c.cacheKey);
    }
    // These records leave out file_type as well; the definition comes from def2 here, since vdi is
    // 0.
    EXPECT_EQ(AFUploadRecordIcon::forRecord({{"isv", 1}, {"vdi", 0}, {"def2", 4}}).definition, 4);
    // With no thumb in the record, s supplies the picture's address.
    EXPECT_EQ(AFUploadRecordIcon::forRecord({{"s", "http://t/s.jpg"}}).thumbnailURL, QStringLiteral("http://t/s.jpg"));
}

TEST(UploadHistoryRequests, FormsAreStrictlyEscapedAndHeadersComplete)
{
    // UID is inserted first, but QMap iterates in key order, which is why the Cookie header below
    // begins with SEID.
    const QMap<QString, QString> cookies{{QStringLiteral("UID"), QStringLiteral("1_a")}, {QStringLiteral("SEID"), QStringLiteral("s")}};
    // The id holds characters with a meaning in a form body: a bare & would end the field, and a
    // bare + would be read as a space. Each must therefore be percent-encoded.
    const auto removal = AFUploadHistoryRequests::deleteRecord(QStringLiteral("a&b=c+d%"), cookies);
    EXPECT_EQ(removal.method, QStringLiteral("POST"));
    EXPECT_TRUE(removal.url.endsWith(QStringLiteral("/history/delete")));
    EXPECT_EQ(removal.body, QByteArray("id=a%26b%3Dc%2Bd%25&category=4"));
    EXPECT_EQ(removal.headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(removal.headers.value(QStringLiteral("Cookie")), QStringLiteral("SEID=s; UID=1_a"));
    EXPECT_FALSE(removal.headers.value(QStringLiteral("Referer")).isEmpty());
    EXPECT_FALSE(removal.headers.value(QStringLiteral("User-Agent")).isEmpty());
    // The log text must not carry cookie values, since they identify the login.
    EXPECT_FALSE(removal.logDescription().contains(QStringLiteral("1_a"))) << removal.logDescription().toStdString();

    const auto clear = AFUploadHistoryRequests::clearAll({});
    EXPECT_TRUE(clear.url.endsWith(QStringLiteral("/os_mac/history/clean")));
    EXPECT_EQ(clear.body, QByteArray("type=4"));
    EXPECT_FALSE(clear.headers.contains(QStringLiteral("Cookie"))) << "no cookies, no header";

    // Page 3 with 20 records a page skips the first two pages: (3 - 1) * 20 = 40.
    const auto page = AFUploadHistoryRequests::listPage(3, 20, cookies);
    const QUrlQuery query(QUrl(page.url).query());
    EXPECT_EQ(page.method, QStringLiteral("GET"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("type")), QStringLiteral("4"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("offset")), QStringLiteral("40"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
    // A request without a body is an empty optional, which differs from a body of zero bytes.
    EXPECT_FALSE(page.body.has_value());
}

TEST(UploadHistoryRequests, RepliesRead)
{
    using AFUploadHistoryRequests::Outcome;
    // No transport error is passed, so the outcome depends on the bytes alone.
    const auto read = [](const char *json) { return AFUploadHistoryRequests::read(QByteArray(json), std::nullopt); };
    // List elements that are not objects are dropped, leaving 2 of 3. The total is read from text
    // too and is independent of how many records this page holds.
    const auto page = read(R"({"state":true,"data":{"list":[{"id":"1"},{"id":2},"junk"],"total":"45"}})");
    EXPECT_EQ(page.outcome, Outcome::Succeeded);
    EXPECT_EQ(page.records.size(), 2);
    EXPECT_EQ(page.total, 45);
    // A numeric state of 1 counts as success, and missing data means an empty history, not a
    // failure.
    const auto noData = read(R"({"state":1})");
    EXPECT_EQ(noData.outcome, Outcome::Succeeded);
    EXPECT_TRUE(noData.records.isEmpty());
    EXPECT_EQ(noData.total, 0);
    // The reply has no error code, so errcode falls back to "unknown".
    const auto refused = read(R"({"state":false,"error":"太频繁"})");
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_EQ(refused.error, QStringLiteral("太频繁"));
    EXPECT_EQ(refused.errcode, QStringLiteral("unknown"));
    EXPECT_EQ(read("<html>").outcome, Outcome::NotJSON);
    EXPECT_EQ(AFUploadHistoryRequests::read(std::nullopt, platform::Error{QStringLiteral("d"), 1, QStringLiteral("x"), {}}).outcome,
              Outcome::TransportFailed);
}

// Sets access and modification time to the same second. A failing ASSERT here leaves this helper
// alone; the calling test carries on.
void touch(const QString &path, qint64 secondsSinceEpoch)
{
    const struct utimbuf times{time_t(secondsSinceEpoch), time_t(secondsSinceEpoch)};
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST(LocalDownloadFolder, ReadsOneLevelWithoutHiddenNamesNewestFirst)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path() + QStringLiteral("/Halvern下载");
    // mkpath creates both levels; the inner folder must stay out of the listing, which reads one
    // level.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/相册/inner")));
    QFile older(folder + QStringLiteral("/old.txt"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("12345");
    older.close();
    QFile newer(folder + QStringLiteral("/new.bin"));
    ASSERT_TRUE(newer.open(QIODevice::WriteOnly));
    newer.write(QByteArray(2048, 'x'));
    newer.close();
    QFile hidden(folder + QStringLiteral("/.DS_Store"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    // Times are set last, because writing a file or adding a child to a folder would move its
    // modification time again. They differ from the order of creation, so the sort by date is
    // really exercised.
    touch(folder + QStringLiteral("/old.txt"), 1'600'000'000);
    touch(folder + QStringLiteral("/相册"), 1'650'000'000);
    touch(folder + QStringLiteral("/new.bin"), 1'700'000'000);

    const auto listing = AFLocalDownloadFolder::read(folder);
    ASSERT_EQ(listing.status, AFLocalDownloadFolder::Status::Loaded);
    QStringList names;
    for (const auto &entry : listing.entries)
        names << entry.name;
    // The folder sits between the two files: folders are sorted by date along with files, not
    // grouped first.
    EXPECT_EQ(names, (QStringList{QStringLiteral("new.bin"), QStringLiteral("相册"), QStringLiteral("old.txt")}));
    EXPECT_EQ(listing.entries.at(0).size, 2048);
    EXPECT_FALSE(listing.entries.at(0).isDirectory);
    EXPECT_TRUE(listing.entries.at(1).isDirectory);
    EXPECT_EQ(listing.entries.at(2).path, folder + QStringLiteral("/old.txt"));
    EXPECT_EQ(listing.entries.at(2).date.toSecsSinceEpoch(), 1'600'000'000);
    const QVariantMap row = AFLocalDownloadFolder::rowRecord(listing.entries.at(1));
    EXPECT_EQ(row.value(QStringLiteral("name")).toString(), QStringLiteral("相册"));
    EXPECT_TRUE(row.value(QStringLiteral("isDirectory")).toBool());
}

// A folder with nothing to show is still Loaded, so callers can tell it from a path that could not
// be listed.
TEST(LocalDownloadFolder, EmptyHiddenOnlyUnsetAndMissingFolders)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString empty = root.path() + QStringLiteral("/empty");
    const QString dotted = root.path() + QStringLiteral("/dotted");
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir().mkpath(dotted + QStringLiteral("/.cache")));
    QFile dotFile(dotted + QStringLiteral("/.partial"));
    // Opening for writing is enough to create the file; its content does not matter here.
    ASSERT_TRUE(dotFile.open(QIODevice::WriteOnly));
    dotFile.close();
    QFile plainFile(root.path() + QStringLiteral("/file.txt"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    // An unset path has its own status, while a missing path and a path to an ordinary file share
    // NotAFolder.
    const struct {
        QString path;
        AFLocalDownloadFolder::Status status;
    } cases[] = {{empty, AFLocalDownloadFolder::Status::Loaded},
                 {dotted, AFLocalDownloadFolder::Status::Loaded},
                 {QString(), AFLocalDownloadFolder::Status::EmptyPath},
                 {root.path() + QStringLiteral("/missing"), AFLocalDownloadFolder::Status::NotAFolder},
                 {root.path() + QStringLiteral("/file.txt"), AFLocalDownloadFolder::Status::NotAFolder}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto listing = AFLocalDownloadFolder::read(c.path);
        EXPECT_EQ(listing.status, c.status);
        EXPECT_TRUE(listing.entries.isEmpty());
    }
}

} // namespace
