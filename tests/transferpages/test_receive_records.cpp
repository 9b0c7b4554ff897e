// The recent-receives list's plain parts: reply parsing, row records, the icon rule, thumbnail
// addresses, the list texts, the page-number choices and the share-link reader.
#include "transferpages/AFListTextHelpers.h"
#include "transferpages/AFReceiveRecords.h"
#include "transferpages/AFServicePageBar.h"
#include "transferpages/AFShareLink.h"
#include "tests/support/qstring_printer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The literal is copied up to its terminating NUL, so a reply written here cannot hold an embedded
// zero byte.
QByteArray json(const char *text)
{
    return QByteArray(text);
}

// Pages are the total divided by the page size, rounded up: 25 by 10 gives 3, and 11 by 5 gives 3.
// A page size of 0 must not be divided by and gives one page for 25 items, while a missing size
// falls back to a default, as 21 items still give 3 pages. Without a total the list's length
// stands in, so 7 items count as 7.
TEST(ReceiveRecordsTest, RepliesGiveTotalsPagesAndRows)
{
    const struct {
        const char *name;
        const char *reply;
        // False means parseReply gives no page at all, and the zeros after it are fillers that go
        // unchecked. An empty data object still applies, with zero totals; a missing one does not.
        bool applied;
        qint64 count;
        qint64 pages;
        // These are the items carried by this one reply, independent of the total: the first case
        // reports 25 but holds two.
        int rows;
    } cases[] = {
        {"total 25, page size 10", R"({"state":true,"data":{"total":25,"page_size":10,"list":[{},{}]}})", true, 25, 3, 2},
        {"total 25, page size 0", R"({"state":true,"data":{"total":25,"page_size":0,"list":[]}})", true, 25, 1, 0},
        {"count and limit", R"({"state":true,"data":{"count":11,"limit":5}})", true, 11, 3, 0},
        {"total_count, no page size", R"({"state":true,"data":{"total_count":21}})", true, 21, 3, 0},
        {"total 0", R"({"state":true,"data":{"total":0,"list":[]}})", true, 0, 0, 0},
        {"no total, 7 items", R"({"state":true,"data":{"list":[{},{},{},{},{},{},{}]}})", true, 7, 1, 7},
        {"no total, no list", R"({"state":true,"data":{}})", true, 0, 0, 0},
        {"no total, list not an array", R"({"state":true,"data":{"list":{}}})", true, 0, 0, 0},
        {"state false", R"({"state":false,"data":{"total":3}})", false, 0, 0, 0},
        {"no data", R"({"state":true})", false, 0, 0, 0},
        {"not JSON", "<html>", false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = AFReceiveRecords::parseReply(json(c.reply));
        // A mismatch ends the whole test here, which keeps the code below from dereferencing an
        // empty optional.
        ASSERT_EQ(page.has_value(), c.applied);
        if (!page)
            continue;
        EXPECT_EQ(page->totalCount, c.count);
        EXPECT_EQ(page->totalPages, c.pages);
        EXPECT_EQ(page->rows.size(), c.rows);
    }
}

TEST(ReceiveRecordsTest, RowRecordsFillTheirGaps)
{
    // A fixed "now" keeps the expected dates independent of the clock. Both moments are local time
    // in the same year, so the received date shows without its year, as "03-04 05:06".
    const QDateTime now(QDate(2026, 12, 12), QTime(15, 0));
    const QDateTime received(QDate(2026, 3, 4), QTime(5, 6));
    const struct {
        const char *name;
        // The map sorts its keys, so the order in which a case writes them means nothing. When
        // ctime beats mtime, that comes from rowRecord's own order of preference; the mtime of 1
        // would show a date around 1970.
        QVariantMap item;
        // An expected key missing from the row fails, because value() then gives an invalid
        // QVariant. Extra keys in the row pass unnoticed. An absent file_category must not be read
        // as 0, since 0 means a folder and the first case expects isDirectory to be false.
        QVariantMap expected; // the keys checked
    } cases[] = {
        {"nothing given", {}, {{"fileName", "未知文件"}, {"size", "--"}, {"receiveDate", "--"}, {"location", "我的接收"},
                               {"status", "正常"}, {"isDirectory", false}, {"fileExtension", "file"}, {"selected", false}}},
        {"a file with its fields",
         {{"file_name", "Report.PDF"}, {"file_size", 1024}, {"receive_time", received.toSecsSinceEpoch()}, {"location", "收件箱"}},
         {{"fileName", "Report.PDF"}, {"size", "1.00 KB"}, {"receiveDate", "03-04 05:06"}, {"location", "收件箱"},
          {"fileExtension", "pdf"}}},
        {"the first time field present wins", {{"mtime", 1}, {"ctime", received.toSecsSinceEpoch()}},
         {{"receiveDate", "03-04 05:06"}}},
        {"a folder", {{"file_name", "照片"}, {"file_category", 0}, {"ico", "jpg"}},
         {{"isDirectory", true}, {"fileExtension", "folder"}, {"file_category", 0}}},
        {"several files are no folder", {{"file_category", 2}}, {{"isDirectory", false}, {"file_category", 2}}},
        {"the service's extension first", {{"file_name", "a.txt"}, {"ico", "JPG"}}, {{"fileExtension", "JPG"}, {"ico", "JPG"}}},
        {"empty thumb and sha1 are left out", {{"thumb", ""}, {"sha1", ""}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap row = AFReceiveRecords::rowRecord(c.item, now);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(row.value(it.key()), it.value()) << it.key().toStdString();
        // This holds for the whole table because no case gives a non-empty thumb. A new case with
        // one would need this check moved.
        EXPECT_FALSE(row.contains(QStringLiteral("thumb")));
    }
    // The counterpart of the check above: a thumb with text in it is kept under the same key.
    EXPECT_EQ(AFReceiveRecords::rowRecord({{"thumb", "t"}, {"sha1", "S"}}).value("thumb"), QVariant("t"));
}

// The cases pin the order of the steps: several files, folder, the file's own icon, video, image,
// the extension's icon, and last the desktop's icon. The stub lookup knows nearly any name, so a
// step that is tried too early shows up as a wrong icon name.
TEST(ReceiveRecordsTest, TheIconRuleTakesTheFirstStepThatGivesAPicture)
{
    using Source = AFReceiveRecords::IconChoice::Source;
    // Icons at hand: every name but "missing_icon"; folder and extension names by simple rules.
    const AFReceiveRecords::IconLookup lookup{
        [](const QString &name) { return name != QLatin1String("missing_icon") && name != QLatin1String("unknown_ext_icon"); },
        [](const QString &folder) { return folder == QStringLiteral("最近接收") ? QStringLiteral("folder_receive") : QStringLiteral("folder"); },
        [](const QString &extension) { return extension == QLatin1String("zzz") ? QStringLiteral("unknown_ext_icon") : extension; }};
    const auto icon = [](const char *name) { return AFReceiveRecords::IconChoice{Source::Icon, QString::fromLatin1(name)}; };
    // The fields not set here stay empty, so the comparison also proves that a thumbnail choice
    // carries no icon name and no extension.
    const auto thumbnail = [](const char *address, const char *sha1) {
        AFReceiveRecords::IconChoice choice;
        choice.source = Source::Thumbnail;
        choice.thumbnailAddress = QString::fromLatin1(address);
        choice.sha1 = QString::fromLatin1(sha1);
        return choice;
    };
    // Expected where nothing else fits: "zzz" maps to "unknown_ext_icon", which the lookup reports
    // as missing, so the choice hands back the bare extension.
    AFReceiveRecords::IconChoice extension;
    extension.source = Source::Extension;
    extension.extension = QStringLiteral("zzz");
    const struct {
        const char *name;
        // A "4k" icon gives way to vdi: with vdi 2 the result is "high". A vdi of 9 has no icon
        // and the .mkv name decides instead. The image test is case-sensitive, so an ico of "JPG"
        // skips the thumbnail despite its address and SHA-1, whereas "AVI" in file_classify still
        // counts as video.
        QVariantMap item;
        AFReceiveRecords::IconChoice expected;
    } cases[] = {
        {"several files", {{"file_category", 2}}, icon("multiple_files")},
        {"a folder by its name", {{"file_name", "最近接收"}, {"file_category", 0}}, icon("folder_receive")},
        {"the file's own icon", {{"file_name", "a.mp4"}, {"file_icon", "apk"}}, icon("apk")},
        {"a missing own icon falls through", {{"file_name", "a.zzz"}, {"file_icon", "missing_icon"}}, extension},
        {"4k without vdi", {{"file_name", "movie.mkv"}, {"file_icon", "4k"}}, icon("4k")},
        {"4k with vdi 2", {{"file_name", "movie.mkv"}, {"file_icon", "4k"}, {"vdi", 2}}, icon("high")},
        {"vdi out of range", {{"file_name", "movie.mkv"}, {"vdi", 9}}, icon("other_video")},
        {"a video by classify", {{"file_name", "x.zzz"}, {"file_classify", "AVI"}}, icon("other_video")},
        {"a video by name", {{"file_name", "clip.3gp"}}, icon("other_video")},
        {"an image with thumbnail and SHA-1",
         {{"file_name", "p.jpg"}, {"thumb", "https:\\/\\/t.example\\/p_100"}, {"sha1", "ABC"}},
         thumbnail("https://t.example/p_100", "ABC")},
        {"an image without SHA-1", {{"file_name", "p.png"}, {"thumb", "https://t/p"}}, icon("other_image")},
        {"upper-case JPG is no image", {{"file_name", "P.zzz"}, {"ico", "JPG"}, {"thumb", "https://t/p"}, {"sha1", "S"}},
         icon("JPG")},
        {"the extension's icon", {{"file_name", "notes.txt"}}, icon("txt")},
        {"the desktop's icon last", {{"file_name", "data.zzz"}}, extension},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The item goes through rowRecord first, as chooseIcon reads the row's keys and relies on
        // the gaps being filled, such as the extension taken from the file name.
        const AFReceiveRecords::IconChoice choice = AFReceiveRecords::chooseIcon(AFReceiveRecords::rowRecord(c.item), lookup);
        // With the casts a failure prints plain numbers for the scoped enum.
        EXPECT_EQ(int(choice.source), int(c.expected.source));
        EXPECT_EQ(choice.iconName, c.expected.iconName);
        EXPECT_EQ(choice.thumbnailAddress, c.expected.thumbnailAddress);
        EXPECT_EQ(choice.sha1, c.expected.sha1);
        EXPECT_EQ(choice.extension, c.expected.extension);
    }
    // Without a "multiple_files" icon several files show the folder image.
    const AFReceiveRecords::IconLookup none{[](const QString &) { return false; }, {}, {}};
    // The folder and extension lookups are left empty here, so this path has to reach its answer
    // without a name from them.
    EXPECT_EQ(int(AFReceiveRecords::chooseIcon(AFReceiveRecords::rowRecord({{"file_category", 2}}), none).source),
              int(Source::SystemFolder));
}

TEST(ListTextHelpersTest, TextsAndAddresses)
{
    const QDateTime now(QDate(2026, 12, 12), QTime(15, 0));
    // An invalid value gives the same "--" that rows show for a missing date.
    EXPECT_EQ(AFListTextHelpers::formatTimestamp(QVariant(), now), QStringLiteral("--"));
    // On the same day as "now" the time alone is shown, with seconds; in another year the full
    // date appears, without seconds.
    EXPECT_EQ(AFListTextHelpers::formatTimestamp(QDateTime(QDate(2026, 12, 12), QTime(9, 8, 7)).toSecsSinceEpoch(), now),
              QStringLiteral("09:08:07"));
    EXPECT_EQ(AFListTextHelpers::formatTimestamp(QDateTime(QDate(2020, 1, 2), QTime(3, 4)).toSecsSinceEpoch(), now),
              QStringLiteral("2020-01-02 03:04"));
    EXPECT_EQ(AFListTextHelpers::formatFileSizeFromNumber(QVariant()), QStringLiteral("--"));
    // The unit changes exactly at 1024: one byte less is still written in bytes, without decimals.
    EXPECT_EQ(AFListTextHelpers::formatFileSizeFromNumber(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(AFListTextHelpers::formatFileSizeFromNumber(1024), QStringLiteral("1.00 KB"));

    // Two forms are repaired: an https address with escaped slashes loses its backslashes, and a
    // plain http address becomes https. Queries and suffixes such as "_100" stay as they are.
    const struct {
        const char *given;
        const char *expected;
    } addresses[] = {
        {"https:\\/\\/thumb.example\\/a\\/b_100?s=1", "https://thumb.example/a/b_100?s=1"},
        {"http://thumb.example/a_100", "https://thumb.example/a_100"},
        {"http:\\/\\/thumb.example\\/a", "http:\\/\\/thumb.example\\/a"}, // neither form: left as it is
        {"https://thumb.example/a_100", "https://thumb.example/a_100"},
    };
    for (const auto &a : addresses)
        EXPECT_EQ(AFListTextHelpers::repairedThumbnailAddress(QString::fromLatin1(a.given)), QString::fromLatin1(a.expected));

    // Parsing skips leading blanks and stops at the first character that is no digit. Too large a
    // number is held at LLONG_MAX instead of wrapping round. Text without a number gives 0, which
    // a caller cannot tell from a typed "0".
    const struct {
        const char *typed;
        qint64 value;
    } integers[] = {{"5ab", 5}, {"  12", 12}, {"-3", -3}, {"", 0}, {"abc", 0}, {"0", 0}, {"99999999999999999999", LLONG_MAX}};
    for (const auto &i : integers)
        EXPECT_EQ(AFListTextHelpers::leadingInteger(QString::fromLatin1(i.typed)), i.value) << i.typed;
}

// Writes the page numbers as one line of text. The dots are worked out here from the gaps, as
// pagesToShow gives numbers only.
QString shown(qint64 current, qint64 total)
{
    QStringList parts;
    qint64 previous = 0;
    for (qint64 page : AFServicePageBar::pagesToShow({current, total, 0})) {
        // A difference of 2 already hides a page: from 3 to 5, page 4 is missing. Page numbers
        // start at 1, so a previous value of 0 marks the first pass and puts no dots in front.
        if (previous > 0 && page - previous >= 2)
            parts << QStringLiteral("...");
        parts << QString::number(page);
        previous = page;
    }
    return parts.join(QLatin1Char(' '));
}

TEST(ServicePageBarTest, PageNumbersAndWhereClicksLead)
{
    // The numbers shown are the first three, the last three and the current page with its
    // neighbours, merged without duplicates. For page 5 the neighbours 4 and 6 close up with 1 2
    // 3, while for page 6 the gap at 4 brings the dots.
    const struct {
        qint64 current;
        const char *expected;
    } twenty[] = {
        {1, "1 2 3 ... 18 19 20"},         {2, "1 2 3 ... 18 19 20"},          {3, "1 2 3 4 ... 18 19 20"},
        {4, "1 2 3 4 5 ... 18 19 20"},     {5, "1 2 3 4 5 6 ... 18 19 20"},    {6, "1 2 3 ... 5 6 7 ... 18 19 20"},
        {10, "1 2 3 ... 9 10 11 ... 18 19 20"}, {16, "1 2 3 ... 15 16 17 18 19 20"}, {17, "1 2 3 ... 16 17 18 19 20"},
        {18, "1 2 3 ... 17 18 19 20"},     {19, "1 2 3 ... 18 19 20"},         {20, "1 2 3 ... 18 19 20"},
    };
    for (const auto &t : twenty)
        EXPECT_EQ(shown(t.current, 20), QString::fromLatin1(t.expected)) << "K=" << t.current;
    EXPECT_EQ(shown(6, 11), QStringLiteral("1 2 3 ... 5 6 7 ... 9 10 11"));
    // Up to 10 pages the whole range is shown; the case above shows that 11 is already shortened.
    EXPECT_EQ(shown(1, 10), QStringLiteral("1 2 3 4 5 6 7 8 9 10"));
    EXPECT_EQ(shown(1, 0), QString());

    // Page 3 of 5. In the checks below a result of 0 means there is nowhere to go.
    const AFServicePageBar::State state{3, 5, 50};
    EXPECT_EQ(AFServicePageBar::pageForTag(AFServicePageBar::kPreviousTag, state), 2);
    EXPECT_EQ(AFServicePageBar::pageForTag(AFServicePageBar::kNextTag, state), 4);
    EXPECT_EQ(AFServicePageBar::pageForTag(3, state), 0) << "the current page goes nowhere";
    // A negative tag that is neither of the two arrow tags is refused, so neither constant may
    // become -5 without changing this line.
    EXPECT_EQ(AFServicePageBar::pageForTag(-5, state), 0);
    // The arrows stop at the ends: no page before 1 and none after 5.
    EXPECT_EQ(AFServicePageBar::pageForTag(AFServicePageBar::kPreviousTag, {1, 5, 50}), 0);
    EXPECT_EQ(AFServicePageBar::pageForTag(AFServicePageBar::kNextTag, {5, 5, 50}), 0);
    EXPECT_EQ(AFServicePageBar::pageForJump(QStringLiteral("5ab"), state), 5);
    EXPECT_EQ(AFServicePageBar::pageForJump(QString(), state), 0);
    EXPECT_EQ(AFServicePageBar::pageForJump(QStringLiteral("0"), state), 0);
    // A page past the last one is refused, not pulled back to 5.
    EXPECT_EQ(AFServicePageBar::pageForJump(QStringLiteral("6"), state), 0);
}

TEST(ShareLinkTest, CodesFromPastedText)
{
    using Problem = AFShareLink::Codes::Problem;
    const struct {
        const char *name;
        // The scheme must be lower case and /s/ must follow the host directly. Text may stand
        // before the link, and the code ends at the query. A "+" in the password stays a plus and
        // does not become a space, while %2B is decoded to the same character.
        const char *text;
        Problem problem;
        const char *shareCode;
        // No value means the text held no access code. The password parameter is preferred to a
        // code written after 访问码, which may follow either kind of colon and a space.
        std::optional<QString> accessCode;
    } cases[] = {
        {"spaces and line breaks around", "  \n https://vexo.example/s/abc123 \n", Problem::None, "abc123", std::nullopt},
        {"only white space", " \n\t ", Problem::Empty, "", std::nullopt},
        {"upper-case scheme", "HTTPS://vexo.example/s/abc123", Problem::NoShareCode, "", std::nullopt},
        {"no /s/ after the host", "https://vexo.example/x/s/abc", Problem::NoShareCode, "", std::nullopt},
        {"a query after the code", "https://vexo.example/s/abc123?password=x9y8#top", Problem::None, "abc123", QStringLiteral("x9y8")},
        {"password holding +", "链接 https://vexo.example/s/q1?password=a+b&x=1", Problem::None, "q1", QStringLiteral("a+b")},
        {"password holding %2B", "https://vexo.example/s/q1?password=a%2Bb", Problem::None, "q1", QStringLiteral("a+b")},
        {"访问码 with a full-width colon", "分享 https://vexo.example/s/q2 访问码： k7m9", Problem::None, "q2", QStringLiteral("k7m9")},
        {"访问码 with an ASCII colon", "https://vexo.example/s/q2 访问码:k7", Problem::None, "q2", QStringLiteral("k7")},
        {"password wins over 访问码", "https://vexo.example/s/q3?password=pw&from=app 访问码：other", Problem::None, "q3", QStringLiteral("pw")},
        {"http is accepted", "http://vexo.example/s/Z9", Problem::None, "Z9", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The texts hold Chinese characters and have to be decoded as UTF-8; the share codes are
        // plain ASCII, so Latin-1 is enough below.
        const AFShareLink::Codes codes = AFShareLink::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(int(codes.problem), int(c.problem));
        EXPECT_EQ(codes.shareCode, QString::fromLatin1(c.shareCode));
        EXPECT_EQ(codes.accessCode, c.accessCode);
    }
}

TEST(ShareLinkTest, TheBodyEscapesEveryValue)
{
    EXPECT_EQ(AFShareLink::receiveBody(QStringLiteral("abc"), std::nullopt), QByteArray("share_code=abc&cid=0"));
    // An empty access code is treated like a missing one: the receive_code field is left out, not
    // sent blank.
    EXPECT_EQ(AFShareLink::receiveBody(QStringLiteral("abc"), QString()), QByteArray("share_code=abc&cid=0"));
    // Unescaped, the "&" would start a new field and the "+" would be read as a space by a form
    // decoder, so they travel as %26 and %2B, and the percent sign itself as %25.
    EXPECT_EQ(AFShareLink::receiveBody(QStringLiteral("abc"), QStringLiteral("a&b+c%")),
              QByteArray("share_code=abc&receive_code=a%26b%2Bc%25&cid=0"));
}

} // namespace
