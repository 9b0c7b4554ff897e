// What the share links page decides without a widget: page numbers, jumps, the paging bar, cell
// texts and colours, title icons, the row menu, the copied text, request bodies and replies.
#include "tests/support/qstring_printer.h"

#include "share/windows/AFShareLinkRules.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

namespace rules = AFShareLinkRules;
using rules::CellColor;

// A fixed clock handed to cellContent, so that expired and running links keep their colours
// whatever day the tests run.
constexpr qint64 kNow = 1750000000;

// Builds the expected expiry text in the time zone of the machine, so the cases hold in any zone.
// It stops at minutes, unlike the creation time, which also shows seconds.
QString localMinutes(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Above seven pages the expected lists take three shapes. Near the start they hold the first five
// pages and the last, near the end the first page and the last five, and in between both ends with
// one neighbour on either side of the current page. With 20 pages, page 3 gives 1 to 5 and 20,
// page 10 gives 1, 9, 10, 11, 20, and page 17 gives 1 and 16 to 20. With 8 pages, page 4 still
// counts as the start and page 5 as the end.
TEST(ShareLinkRules, PageNumbersShowEveryPageUpToSevenThenTheEndsAndTheNeighbourhood)
{
    struct Case {
        qint64 total, current;
        QList<qint64> pages;
    } cases[] = {
        {0, 1, {}},
        {1, 1, {1}},
        {7, 4, {1, 2, 3, 4, 5, 6, 7}},
        {8, 4, {1, 2, 3, 4, 5, 8}},
        {8, 5, {1, 4, 5, 6, 7, 8}},
        {20, 3, {1, 2, 3, 4, 5, 20}},
        {20, 10, {1, 9, 10, 11, 20}},
        {20, 17, {1, 16, 17, 18, 19, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " pages at page " << c.current);
        // The function takes the current page first and the total second, the reverse of the order
        // in the table.
        EXPECT_EQ(rules::pagesToShow(c.current, c.total), c.pages);
    }
}

// A gap stands where two neighbouring numbers differ by more than one: at page 5 of 8 between 1
// and 4, but not between 7 and 8. The arrows stay in the bar at the first and last page and are
// merely disabled there.
TEST(ShareLinkRules, PagingBarPutsGapsBetweenDistantNumbersAndEnablesTheArrowsByPosition)
{
    struct Case {
        qint64 total, current;
        QStringList titles;
        bool previous, next;
    } cases[] = {
        {8, 5, {"<", "1", "...", "4", "5", "6", "7", "8", ">"}, true, true},
        {8, 4, {"<", "1", "2", "3", "4", "5", "...", "8", ">"}, true, true},
        {2, 1, {"<", "1", "2", ">"}, false, true},
        {3, 3, {"<", "1", "2", "3", ">"}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " pages at page " << c.current);
        const QList<rules::PagingElement> bar = rules::pagingBar(c.current, c.total);
        QStringList titles;
        // Counts the selected elements, since exactly one may be marked, and that one must carry
        // the current page as its tag. A selected gap or arrow would fail here.
        int selected = 0;
        for (const rules::PagingElement &e : bar) {
            titles << e.title;
            if (e.selected) {
                ++selected;
                EXPECT_EQ(e.tag, c.current);
            }
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(selected, 1);
        EXPECT_EQ(bar.first().tag, rules::kPreviousTag);
        EXPECT_EQ(bar.first().enabled, c.previous);
        EXPECT_EQ(bar.last().tag, rules::kNextTag);
        EXPECT_EQ(bar.last().enabled, c.next);
    }
    // With one page or none there is no bar at all. These calls stand outside the table because
    // its loop reads first() and last(), which need a bar with elements.
    EXPECT_TRUE(rules::pagingBar(1, 1).isEmpty());
    EXPECT_TRUE(rules::pagingBar(1, 0).isEmpty());
}

// The typed text is turned into a number, kept between 1 and the last page, and dropped if it
// equals the current page. "99" at page 1 of 3 gives 3, and "-4" at page 2 gives 1. With a total
// of 0 the result is page 1, which is already current, so nothing is loaded.
TEST(ShareLinkRules, JumpsAreClampedAndTheCurrentPageIsNotLoadedAgain)
{
    struct Case {
        const char *typed;
        qint64 current, total;
        // No value means that no load should start.
        std::optional<qint64> target;
    } cases[] = {
        {"", 2, 3, 1},        // no digits: the first page
        {"", 1, 3, std::nullopt},
        {"0", 3, 3, 1},
        {"-4", 2, 3, 1},
        {"99", 1, 3, 3},
        {"2", 2, 3, std::nullopt}, // the current page
        {"2页", 1, 3, 2},      // the leading digits count
        {"5", 1, 0, std::nullopt}, // an empty list stays on its first page
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.typed << "\" at " << c.current << " of " << c.total);
        // The typed text is read as UTF-8, since one case holds a character outside Latin-1.
        EXPECT_EQ(rules::jumpTarget(QString::fromUtf8(c.typed), c.current, c.total), c.target);
    }
}

// Maps a button's tag to the page to load, with no value at either end of the list. Unlike a jump,
// a click on the current page's number gives that page again and so serves as a reload.
TEST(ShareLinkRules, PagingButtonsMoveWithinThePages)
{
    EXPECT_EQ(rules::pageForButtonTag(rules::kPreviousTag, 1, 3), std::nullopt);
    EXPECT_EQ(rules::pageForButtonTag(rules::kPreviousTag, 2, 3), 1);
    EXPECT_EQ(rules::pageForButtonTag(rules::kNextTag, 3, 3), std::nullopt);
    EXPECT_EQ(rules::pageForButtonTag(rules::kNextTag, 2, 3), 3);
    EXPECT_EQ(rules::pageForButtonTag(2, 2, 3), 2); // the current page loads again
    // 0 is neither a page number nor the tag of an arrow.
    EXPECT_EQ(rules::pageForButtonTag(0, 2, 3), std::nullopt);
}

TEST(ShareLinkRules, ListQueryCarriesThePageAndTheSort)
{
    // The offset counts links, not pages: (page - 1) * 20, so page 1 starts at 0 and page 3 below
    // at 40. The direction is sent as 0 or 1.
    EXPECT_EQ(rules::listQuery(1, QStringLiteral("create_time"), false), "offset=0&limit=20&order=create_time&is_asc=0");
    EXPECT_EQ(rules::listQuery(3, QStringLiteral("update_time"), true), "offset=40&limit=20&order=update_time&is_asc=1");
}

// A reply ends in one of three kinds. A transport error gives ClientError. A body that is not a
// JSON object, or whose state is missing or false, is Ignored. Anything else is Loaded, even if
// its list is unusable.
TEST(ShareLinkRules, ListRepliesEmptyOnClientErrorsStayOnRefusalsAndSkipOddEntries)
{
    using Kind = rules::ListReply::Kind;
    const platform::Error transport(QStringLiteral("NSURLErrorDomain"), -1004, QStringLiteral("连接失败"));
    EXPECT_EQ(rules::listReply(std::nullopt, transport).kind, Kind::ClientError);
    EXPECT_EQ(rules::listReply(QByteArray("<html>"), std::nullopt).kind, Kind::Ignored);
    EXPECT_EQ(rules::listReply(QByteArray(R"({"list":[]})"), std::nullopt).kind, Kind::Ignored);
    // The state decides before the list is looked at: a refusal that carries rows is still
    // ignored.
    EXPECT_EQ(rules::listReply(QByteArray(R"({"state":false,"list":[{"a":1}]})"), std::nullopt).kind, Kind::Ignored);
    EXPECT_EQ(rules::listReply(QByteArray(R"([1,2])"), std::nullopt).kind, Kind::Ignored);

    // A list of the wrong type gives no rows but does not spoil the reply: count is still read,
    // and 45 links make 3 pages.
    const auto odd = rules::listReply(QByteArray(R"({"state":true,"list":"nope","count":45})"), std::nullopt);
    EXPECT_EQ(odd.kind, Kind::Loaded);
    EXPECT_TRUE(odd.rows.isEmpty());
    EXPECT_EQ(odd.totalPages, 3);

    // The state may come as the number 1 and the count as text. Of the five entries the two
    // objects stay, in their order, and 21 links need a second page.
    const auto mixed = rules::listReply(QByteArray(R"({"state":1,"list":[{"share_code":"a"},7,"x",null,{"share_code":"b"}],"count":"21"})"),
                                        std::nullopt);
    // Stops the test here if a row is missing, because at(1) below needs two.
    ASSERT_EQ(mixed.rows.size(), 2);
    EXPECT_EQ(mixed.rows.at(1).value(QStringLiteral("share_code")).toString(), QStringLiteral("b"));
    EXPECT_EQ(mixed.totalCount, 21);
    EXPECT_EQ(mixed.totalPages, 2);

    // Without a count the reply still loads, with zero pages.
    EXPECT_EQ(rules::listReply(QByteArray(R"({"state":true})"), std::nullopt).totalPages, 0);
    // The edge of a page: 20 links fill one page exactly, and the 21st opens the next.
    EXPECT_EQ(rules::totalPagesFor(20), 1);
    EXPECT_EQ(rules::totalPagesFor(21), 2);
}

// If the list has shrunk while a later page was open, the last page that still exists is loaded:
// page 3 of 2 becomes 2. With no pages left there is no value, since page 0 does not exist.
TEST(ShareLinkRules, AReplyThatEndsBeforeTheCurrentPageLoadsTheLastPage)
{
    EXPECT_EQ(rules::pageToLoadInstead(3, 2), 2);
    EXPECT_EQ(rules::pageToLoadInstead(2, 2), std::nullopt);
    EXPECT_EQ(rules::pageToLoadInstead(1, 0), std::nullopt); // nothing left at all: the empty first page stands
}

// Builds a row from key and value pairs. The values keep their types, which matters because many
// cases differ just in sending a number, a text or a bool. An empty QVariant puts the key in with
// an invalid value, while row({}) leaves the key out altogether.
QVariantMap row(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap map;
    for (const auto &[key, value] : values)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

// One table for the columns whose texts do not depend on the icon or on seconds. Numbers are
// accepted as text too, for instance share_state "7", but a bool is not taken for a number in
// skip_login_state: true reads as not enabled, while 1 and "1" read as normal.
TEST(ShareLinkRules, CellsShowTheirTextsInTheirColours)
{
    struct Case {
        const char *name;
        // The column identifier picks the rule. For the status, a set have_vio_file outranks the
        // state: state 1 alone is normal and green, with the flag it turns red.
        const char *column;
        // For the expiry, -1 means permanent, while 0 and other negative values show "--". A
        // positive time is compared with the clock: kNow - 3600 is red, and kNow + 86400 has the
        // ordinary label colour.
        QVariantMap row;
        // Sizes step by 1024: 1023 stays in whole bytes, and 1024 becomes "1.00 KB" with two
        // decimals. The flow adds "/limit" when the limit is not 0, so 2048 of 1048576 reads "2.00
        // KB/1.00 MB". A received count sent as text passes through unchanged, so "08" keeps its
        // zero.
        QString text;
        // None means that the rule asks for no particular colour, which is not the same as Label.
        CellColor color;
    } cases[] = {
        {"offending normal link", "status", row({{"share_state", 1}, {"have_vio_file", 1}}), "违规", CellColor::Red},
        {"expired", "status", row({{"share_state", "7"}}), "已过期", CellColor::Orange},
        {"normal", "status", row({{"share_state", 1}}), "正常", CellColor::Green},
        {"processing 8", "status", row({{"share_state", 8}}), "处理中", CellColor::Yellow},
        {"unknown 13", "status", row({{"share_state", 13}}), "未知", CellColor::Red},
        {"failed 9", "status", row({{"share_state", 9}}), "处理失败", CellColor::Red},
        {"skip login 1", "skipLogin", row({{"skip_login_state", 1}}), "正常", CellColor::Green},
        {"skip login 7", "skipLogin", row({{"skip_login_state", 7}}), "已过期", CellColor::Orange},
        {"skip login text 1", "skipLogin", row({{"skip_login_state", "1"}}), "正常", CellColor::Green},
        {"skip login other text", "skipLogin", row({{"skip_login_state", "on"}}), "未开启", CellColor::SecondaryLabel},
        {"skip login true", "skipLogin", row({{"skip_login_state", true}}), "未开启", CellColor::SecondaryLabel},
        {"skip login missing", "skipLogin", row({}), "未开启", CellColor::SecondaryLabel},
        {"limit text 0", "receiveLimit", row({{"receive_user_limit", "0"}}), "无限制", CellColor::Label},
        {"limit 0", "receiveLimit", row({{"receive_user_limit", 0}}), "无限制", CellColor::Label},
        {"limit text 5", "receiveLimit", row({{"receive_user_limit", "5"}}), "限5人", CellColor::Yellow},
        {"limit 12", "receiveLimit", row({{"receive_user_limit", 12}}), "限12人", CellColor::Yellow},
        {"flow with limit", "skipLoginFlow", row({{"skip_login_down_flow", 2048}, {"skip_login_down_flow_limit", 1048576}}),
         "2.00 KB/1.00 MB", CellColor::None},
        {"flow without limit", "skipLoginFlow", row({{"skip_login_down_flow", 2048}, {"skip_login_down_flow_limit", 0}}), "2.00 KB",
         CellColor::None},
        {"flow missing", "skipLoginFlow", row({}), "0 B", CellColor::None},
        {"no access users", "accessUser", row({{"access_user_nums", 0}}), "不限制", CellColor::Label},
        {"three access users", "accessUser", row({{"access_user_nums", 3}}), "限3人", CellColor::Yellow},
        {"never expires", "expireTime", row({{"share_ex_time", -1}}), "永久", CellColor::Green},
        {"no expiry", "expireTime", row({{"share_ex_time", 0}}), "--", CellColor::SecondaryLabel},
        {"other negative", "expireTime", row({{"share_ex_time", -5}}), "--", CellColor::SecondaryLabel},
        {"expired an hour ago", "expireTime", row({{"share_ex_time", kNow - 3600}}), localMinutes(kNow - 3600), CellColor::Red},
        {"expires in a day", "expireTime", row({{"share_ex_time", kNow + 86400}}), localMinutes(kNow + 86400), CellColor::Label},
        {"1023 bytes", "size", row({{"file_size", 1023}}), "1023 B", CellColor::None},
        {"1024 bytes", "size", row({{"file_size", "1024"}}), "1.00 KB", CellColor::None},
        {"1 MiB", "size", row({{"file_size", 1048576}}), "1.00 MB", CellColor::None},
        {"1 GiB", "size", row({{"file_size", qint64(1) << 30}}), "1.00 GB", CellColor::None},
        {"size missing", "size", row({}), "0 B", CellColor::None},
        {"received text", "receivedCount", row({{"receive_count", "08"}}), "08", CellColor::None},
        {"received number", "receivedCount", row({{"receive_count", 5}}), "5", CellColor::None},
        {"received missing", "receivedCount", row({}), "0", CellColor::None},
        {"title", "title", row({{"share_title", "报告.pdf"}}), "报告.pdf", CellColor::None},
        {"title missing", "title", row({}), "", CellColor::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const rules::CellContent cell = rules::cellContent(QString::fromLatin1(c.column), c.row, kNow);
        EXPECT_EQ(cell.text, c.text);
        // Compared as int, so that a failed check prints readable numbers.
        EXPECT_EQ(int(cell.color), int(c.color));
    }
}

// The creation time is shown down to the second. A missing value counts as 0 and shows the epoch,
// where the expiry column would show "--".
TEST(ShareLinkRules, CreationTimeIsShownInTheUsersTimeZoneAndMissingMeansTheEpoch)
{
    const QString expected = QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The time arrives as text here and must still be read as a number.
    EXPECT_EQ(rules::cellContent(QStringLiteral("createTime"), row({{"create_time", "1700000000"}}), kNow).text, expected);
    const QString epoch = QDateTime::fromSecsSinceEpoch(0).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(rules::cellContent(QStringLiteral("createTime"), row({}), kNow).text, epoch);
}

TEST(ShareLinkRules, StatusTextsCoverEveryState)
{
    // The position in this list is the state number, 0 to 12, so an entry put in the middle would
    // shift the meaning of those after it.
    const QStringList texts = {"处理中", "正常", "违规", "违规", "已取消", "已删除", "违规", "已过期", "处理中", "处理失败", "已取消", "违规", "已失效"};
    for (int state = 0; state < texts.size(); ++state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(rules::shareStatusText(state, 0), texts.at(state));
        // The second argument is the violation flag. It overrides the state, including those that
        // are cancelled or deleted.
        EXPECT_EQ(rules::shareStatusText(state, 1), QStringLiteral("违规"));
    }
    // -1 and 13 lie just outside the known states on either side.
    EXPECT_EQ(rules::shareStatusText(-1, 0), QStringLiteral("未知"));
    EXPECT_EQ(rules::shareStatusText(13, 0), QStringLiteral("未知"));
}

// The rules apply in order. Several items or a folder are recognised first, then the definition of
// a video, then the extension. Thus file_category 2 gives "multiple_files" even for a title ending
// in mp4.
TEST(ShareLinkRules, TitleIconsFollowCategoryCountsDefinitionAndExtension)
{
    struct Case {
        const char *name;
        // A def2 value outranks the title: 100 gives "original" although the title says 2160p. An
        // empty def2 text counts as missing, and the title decides again. With a file_count of 0
        // the definition is not considered, so the same 2160p title yields "mkv". "FHD" contains
        // "hd" and must be tried before it, or such a video would get the lower icon.
        QVariantMap row;
        // The extension is compared without regard to case, archives such as 7z share the "rar"
        // icon, and a title without an extension gives "unknow", which is the icon's name as
        // spelled in the code.
        const char *icon;
    } cases[] = {
        {"4k by title", row({{"share_title", "Movie.2160p.mkv"}, {"file_count", 1}, {"folder_count", 0}}), "4k"},
        {"def2 100", row({{"share_title", "Movie.2160p.mkv"}, {"file_count", 1}, {"def2", 100}}), "original"},
        {"def2 text 4", row({{"share_title", "a.mp4"}, {"file_count", 1}, {"def2", "4"}}), "1080p"},
        {"def2 other", row({{"share_title", "a.mp4"}, {"file_count", 1}, {"def2", 7}}), "other_video"},
        {"def2 empty text falls back to the title", row({{"share_title", "a.720p.mp4"}, {"file_count", 1}, {"def2", ""}}), "high"},
        {"fhd before hd", row({{"share_title", "show.FHD.mov"}, {"file_count", 1}}), "1080p"},
        {"480p", row({{"share_title", "clip.480p.avi"}, {"file_count", 1}}), "standard"},
        {"原画", row({{"share_title", "原画版.webm"}, {"file_count", 1}}), "original"},
        {"plain video", row({{"share_title", "home.mov"}, {"file_count", 1}}), "other_video"},
        {"no files: by extension", row({{"share_title", "Movie.2160p.mkv"}, {"file_count", 0}}), "mkv"},
        {"several items", row({{"share_title", "a.mp4"}, {"file_category", 2}, {"file_count", 1}}), "multiple_files"},
        {"category 0 without folders", row({{"share_title", "资料"}, {"file_category", 0}}), "folder"},
        {"folders without category", row({{"share_title", "资料"}, {"folder_count", "1"}}), "folder"},
        {"archive", row({{"share_title", "backup.7z"}, {"file_count", 1}}), "rar"},
        {"document", row({{"share_title", "Report.PDF"}, {"file_count", 1}, {"file_category", 1}}), "pdf"},
        {"no extension", row({{"share_title", "README"}, {"file_count", 1}}), "unknow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules::titleIconName(c.row), QString::fromLatin1(c.icon));
        // The title cell must name the same icon as the direct call, so the two ways cannot come
        // apart.
        EXPECT_EQ(rules::cellContent(QStringLiteral("title"), c.row, kNow).iconName, QString::fromLatin1(c.icon));
    }
}

// State 7 turns the first entry from sharing into renewal. The third entry names the step a click
// would take, so it offers to switch the download without password off when the flag is on, and it
// is checked in that case.
TEST(ShareLinkRules, MenuTitlesFollowTheStateAndTheNoPasswordFlag)
{
    struct Case {
        // The state comes as a number or as text, and the flag as a number, a bool or nothing. An
        // empty flag counts as off.
        QVariant state, noPassword;
        const char *first, *third;
        bool checked;
    } cases[] = {
        {7, 0, "链接续期", "开启免密下载", false},
        {"7", 1, "链接续期", "关闭免密下载", true},
        {1, true, "分享", "关闭免密下载", true},
        {1, QVariant(), "分享", "开启免密下载", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " / " << c.third);
        const QList<rules::MenuItem> items = rules::menuItems(row({{"share_state", c.state}, {"is_no_password", c.noPassword}}));
        // The checks below go by position, so the test stops here if the menu does not have its
        // five entries.
        ASSERT_EQ(items.size(), 5);
        EXPECT_EQ(items.at(0).title, QString::fromUtf8(c.first));
        EXPECT_EQ(items.at(1).title, QStringLiteral("复制链接"));
        EXPECT_EQ(items.at(2).title, QString::fromUtf8(c.third));
        EXPECT_EQ(items.at(2).checked, c.checked);
        EXPECT_EQ(items.at(3).title, QStringLiteral("设置访问账号"));
        // The entry for the access accounts is shown but disabled in all four cases.
        EXPECT_FALSE(items.at(3).enabled);
        EXPECT_EQ(items.at(4).title, QStringLiteral("取消分享"));
        EXPECT_EQ(items.at(4).action, "cancelShareMenuItemClicked");
    }
}

// The text is put together in steps. The address loses its query and its fragment. With auto-fill
// and a code, "?password=" with the code and "&" follows, and then the code is added as readable
// text after "#". An address ending in "?password=old" therefore comes out with the new password
// once, not with both.
TEST(ShareLinkRules, CopiedTextCarriesTheCodeOnceWhateverTheAddressHolds)
{
    struct Case {
        const char *name;
        // In the query the code is percent-encoded, or its "&" would end the password early:
        // "a&b+" becomes "a%26b%2B". After the "#" it stays as it is, because people read it
        // there. Without a code the address is copied alone, even with auto-fill on.
        QVariantMap row;
        // No value if the row has no address: a code by itself is not worth copying.
        std::optional<QString> text;
    } cases[] = {
        {"auto-fill on", row({{"share_url", "https://v.example/s/sw1"}, {"receive_code", "ab12"}, {"auto_fill_recvcode", 1}}),
         QStringLiteral("https://v.example/s/sw1?password=ab12&#访问码：ab12")},
        {"auto-fill off", row({{"share_url", "https://v.example/s/sw1"}, {"receive_code", "ab12"}, {"auto_fill_recvcode", 0}}),
         QStringLiteral("https://v.example/s/sw1#访问码：ab12")},
        {"no code", row({{"share_url", "https://v.example/s/sw1"}, {"auto_fill_recvcode", 1}}), QStringLiteral("https://v.example/s/sw1")},
        {"address with a query", row({{"share_url", "https://v.example/s/sw1?password=old"}, {"receive_code", "ab12"}, {"auto_fill_recvcode", 1}}),
         QStringLiteral("https://v.example/s/sw1?password=ab12&#访问码：ab12")},
        {"address with a fragment", row({{"share_url", "https://v.example/s/sw1#x"}, {"receive_code", "ab12"}, {"auto_fill_recvcode", 0}}),
         QStringLiteral("https://v.example/s/sw1#访问码：ab12")},
        {"code with & and +", row({{"share_url", "https://v.example/s/sw1"}, {"receive_code", "a&b+"}, {"auto_fill_recvcode", 1}}),
         QStringLiteral("https://v.example/s/sw1?password=a%26b%2B&#访问码：a&b+")},
        {"no link", row({{"receive_code", "ab12"}}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules::copyLinkText(c.row), c.text);
    }
}

TEST(ShareLinkRules, BodiesEscapeTheShareCode)
{
    // Unescaped, the "&" and "=" in the code would start a further form field, and "+" would be
    // read as a space.
    EXPECT_EQ(rules::reshareBody(QStringLiteral("sw&a=1+"), false), "share_code=sw%26a%3D1%2B&ignore_warn=0&renewal_skip_login=0");
    // The bool changes ignore_warn and nothing else. renewal_skip_login is 0 both times.
    EXPECT_EQ(rules::reshareBody(QStringLiteral("sw1"), true), "share_code=sw1&ignore_warn=1&renewal_skip_login=0");
    // A space becomes %20, not "+".
    EXPECT_EQ(rules::cancelBody(QStringLiteral("sw 1")), "share_code=sw%201&action=cancel");
    // Builds the body for a row with the given flag and parses it again, so the checks do not
    // depend on the order of the keys or on spacing in the JSON.
    const auto body = [](const QVariant &flag) {
        return QJsonDocument::fromJson(rules::noPasswordBody(QStringLiteral("sw1"), row({{"is_no_password", flag}}))).object();
    };
    // The body carries the value to switch to, not the present one: 1 becomes 0, 0 becomes 1, and
    // a missing flag counts as off and becomes 1.
    EXPECT_EQ(body(1).value(QStringLiteral("is_no_password")).toInt(), 0);
    EXPECT_EQ(body(0).value(QStringLiteral("is_no_password")).toInt(), 1);
    EXPECT_EQ(body(QVariant()).value(QStringLiteral("is_no_password")).toInt(), 1);
    EXPECT_EQ(body(1).value(QStringLiteral("share_code")).toString(), QStringLiteral("sw1"));
}

// Renewal takes two replies. reshareCheck decides whether the user is asked to confirm, and
// renewal reads the outcome afterwards. In both, a refusal or an error ends in an alert, while
// valid JSON that is not an object ends in silence.
TEST(ShareLinkRules, RenewalRepliesDecideBetweenDialogAlertAndSilence)
{
    using Check = rules::ReshareCheck::Kind;
    const platform::Error transport(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("请求超时"));
    // The alert shows the service's own error text if there is one and a general text otherwise. A
    // body that is not JSON also gets the general text, and a transport error brings its own
    // message.
    struct CheckCase {
        std::optional<QByteArray> body;
        platform::OptionalError error;
        Check kind;
        const char *text;
    } checks[] = {
        {QByteArray(R"({"state":true})"), std::nullopt, Check::Confirm, ""},
        {QByteArray(R"({"state":false,"error":"分享未过期"})"), std::nullopt, Check::Alert, "分享未过期"},
        {QByteArray(R"({"state":false})"), std::nullopt, Check::Alert, "无法续期"},
        {QByteArray("not json"), std::nullopt, Check::Alert, "无法续期"},
        {QByteArray("[true]"), std::nullopt, Check::Nothing, ""},
        {std::nullopt, transport, Check::Alert, "请求超时"},
    };
    for (const CheckCase &c : checks) {
        // The transport case has no body, so it is traced as "error" and the empty optional is not
        // read.
        SCOPED_TRACE(c.body ? c.body->toStdString() : std::string("error"));
        const rules::ReshareCheck check = rules::reshareCheck(c.body, c.error);
        EXPECT_EQ(check.kind, c.kind);
        // The notice is compared for alerts alone, as the other kinds leave the text column empty.
        if (c.kind == Check::Alert) {
            EXPECT_EQ(check.notice.title, QStringLiteral("续期失败"));
            EXPECT_EQ(check.notice.text, QString::fromUtf8(c.text));
        }
    }

    using Renew = rules::Renewal::Kind;
    // A renewed link may get a new code. The one in data replaces the old code, which is passed in
    // for the case that the reply has none.
    const auto renewed = rules::renewal(QByteArray(R"({"state":true,"data":{"share_code":"swnew"}})"), std::nullopt, QStringLiteral("swold"));
    EXPECT_EQ(renewed.kind, Renew::Renewed);
    EXPECT_EQ(renewed.shareCode, QStringLiteral("swnew"));
    EXPECT_EQ(renewed.notice.title, QStringLiteral("续期成功"));
    EXPECT_EQ(renewed.notice.text, QStringLiteral("分享链接已成功续期15天"));
    EXPECT_TRUE(renewed.notice.informational);
    // Here data is a list and holds no code, so the old code stays valid for what follows.
    EXPECT_EQ(rules::renewal(QByteArray(R"({"state":true,"data":[]})"), std::nullopt, QStringLiteral("swold")).shareCode,
              QStringLiteral("swold"));
    // A refusal without an error text falls back to the general wording, and its notice is not
    // marked as informational.
    const auto refused = rules::renewal(QByteArray(R"({"state":false})"), std::nullopt, QStringLiteral("swold"));
    EXPECT_EQ(refused.kind, Renew::Alert);
    EXPECT_EQ(refused.notice.text, QStringLiteral("续期失败"));
    EXPECT_FALSE(refused.notice.informational);
    EXPECT_EQ(rules::renewal(QByteArray("[7]"), std::nullopt, QStringLiteral("swold")).kind, Renew::Nothing);
    EXPECT_EQ(rules::renewal(std::nullopt, transport, QStringLiteral("swold")).notice.text, QStringLiteral("请求超时"));
}

// Unlike a renewal, cancelling does not stay silent on valid JSON of the wrong shape: a list ends
// in an alert of its own about the response. A body that is not JSON at all is treated like a
// refusal without a text.
TEST(ShareLinkRules, CancelRepliesEndInTheirAlerts)
{
    struct Case {
        std::optional<QByteArray> body;
        bool cancelled;
        const char *title, *text;
    } cases[] = {
        {QByteArray(R"({"state":true})"), true, "取消成功", "分享已成功取消"},
        {QByteArray(R"({"state":false})"), false, "取消分享失败", "取消失败"},
        {QByteArray(R"({"state":false,"error":"分享不存在"})"), false, "取消分享失败", "分享不存在"},
        {QByteArray("<html>"), false, "取消分享失败", "取消失败"},
        {QByteArray(R"(["ok"])"), false, "操作失败", "服务器响应异常"},
    };
    for (const Case &c : cases) {
        // The body can be read without a check because each case here has one.
        SCOPED_TRACE(c.body->toStdString());
        const rules::Cancel outcome = rules::cancelOutcome(c.body, std::nullopt);
        EXPECT_EQ(outcome.cancelled, c.cancelled);
        EXPECT_EQ(outcome.notice.title, QString::fromUtf8(c.title));
        EXPECT_EQ(outcome.notice.text, QString::fromUtf8(c.text));
        // A success is informational and a failure is not, so the flag must match the outcome.
        EXPECT_EQ(outcome.notice.informational, c.cancelled);
    }
    // Switching the flag yields a plain yes or no without a notice, and yes needs an object with a
    // true state.
    EXPECT_TRUE(rules::noPasswordSwitched(QByteArray(R"({"state":true})"), std::nullopt));
    EXPECT_FALSE(rules::noPasswordSwitched(QByteArray(R"({"state":false})"), std::nullopt));
    EXPECT_FALSE(rules::noPasswordSwitched(QByteArray("[1]"), std::nullopt));
}

// shareInfo gives either a notice to show, or data to merge, or neither. mergedShareInfo then lays
// that data over the row already on the page.
TEST(ShareLinkRules, ShareInformationWarnsOrMergesItsDataOverTheRow)
{
    const platform::Error transport(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("请求超时"));
    EXPECT_EQ(rules::shareInfo(QVariant(), transport).notice->text, QStringLiteral("请求超时"));
    EXPECT_EQ(rules::shareInfo(QVariantMap{{"state", false}}, std::nullopt).notice->text, QStringLiteral("获取分享详情失败"));
    // The title stays the same even when the service sends its own error text.
    EXPECT_EQ(rules::shareInfo(QVariantMap{{"state", false}, {"error", "无权限"}}, std::nullopt).notice->title,
              QStringLiteral("获取分享详情失败"));
    // The state is true but data is a list, so there is nothing to warn about and nothing to
    // merge.
    const auto unusable = rules::shareInfo(QVariantMap{{"state", true}, {"data", QVariantList{}}}, std::nullopt);
    EXPECT_FALSE(unusable.notice);
    EXPECT_FALSE(unusable.data);
    const auto usable = rules::shareInfo(QVariantMap{{"state", true}, {"data", QVariantMap{{"share_code", "sw1"}, {"receive_code", "new1"}}}},
                                         std::nullopt);
    // Stops the test before the data is dereferenced below.
    ASSERT_TRUE(usable.data);
    // Where both sides have a key the fresh data wins, so receive_code becomes "new1". A key found
    // in the row alone survives, so file_size stays 5.
    const QVariantMap merged = rules::mergedShareInfo(row({{"share_code", "sw1"}, {"receive_code", "old1"}, {"file_size", 5}}), *usable.data);
    EXPECT_EQ(merged.value(QStringLiteral("receive_code")).toString(), QStringLiteral("new1"));
    EXPECT_EQ(merged.value(QStringLiteral("file_size")).toInt(), 5);

    // A row without a title reads as an empty one. The duration of 15 days matches the one named
    // in the notice of a successful renewal.
    const QVariantMap info = rules::reshareFileInfo(row({{"file_size", 10}, {"folder_count", 1}}));
    EXPECT_EQ(info.value(QStringLiteral("share_title")).toString(), QString());
    EXPECT_TRUE(info.value(QStringLiteral("reshare_mode")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("share_duration")).toString(), QStringLiteral("15天"));
    EXPECT_TRUE(info.contains(QStringLiteral("folder_count")));
    // A count that the row has is carried over, and one that it lacks is left out instead of being
    // added as 0, so a missing count can still be told from zero.
    EXPECT_FALSE(info.contains(QStringLiteral("file_count")));
}

} // namespace
