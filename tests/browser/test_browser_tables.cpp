// The drive browser's plain components: paging, history and memories, formatters, type and icon
// tables, the file-state filter, sorting and the guards for late results and double clicks.
#include "browser/AFBrowserFormatters.h"
#include "browser/AFBrowserNavigation.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileStateFilter.h"
#include "browser/AFFileTypeTables.h"
#include "browser/AFPagingCalculator.h"
#include "browser/AFRowResultGuard.h"
#include "browser/AFSortRules.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// Turns a page list into one text such as "1 2 3 9 10 11", so a single comparison covers the
// members, their order and any duplicate, and a failure prints the whole list. A gap between
// groups shows only as a jump in the numbers.
QString joined(const QList<qint64> &pages)
{
    QStringList parts;
    for (qint64 page : pages)
        parts << QString::number(page);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// The page count rounds up: 50 entries at 50 a page fill one page exactly and the 51st opens a
// second. An empty folder still counts as one page, so the valid range 1 to total is never empty
// for it.
TEST(BrowserPaging, TotalsToPages)
{
    struct Case {
        qint64 total, size, pages;
    } const cases[] = {{0, 50, 1}, {50, 50, 1}, {51, 50, 2}, {200, 200, 1}, {201, 200, 2}, {100000, 1000, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " at " << c.size);
        EXPECT_EQ(AFPagingCalculator::totalPages(c.total, c.size), c.pages);
    }
}

// Up to ten pages are listed in full. Above that the list joins the first three, the last three
// and the current page with its neighbours.
TEST(BrowserPaging, PageLists)
{
    // For 11 pages at page 6 the groups are 1-3, 5-7 and 9-11, so 4 and 8 are left out. At page 17
    // of 20 the groups 16-18 and 18-20 share 18, which must appear once. At page 1 the neighbour 0
    // falls outside the range and is dropped.
    struct Case {
        qint64 total, current;
        const char *pages;
    } const cases[] = {
        {10, 1, "1 2 3 4 5 6 7 8 9 10"},     {10, 10, "1 2 3 4 5 6 7 8 9 10"},
        {11, 6, "1 2 3 5 6 7 9 10 11"},     {11, 1, "1 2 3 9 10 11"},
        {20, 1, "1 2 3 18 19 20"},          {20, 5, "1 2 3 4 5 6 18 19 20"},
        {20, 10, "1 2 3 9 10 11 18 19 20"}, {20, 17, "1 2 3 16 17 18 19 20"},
        {20, 19, "1 2 3 18 19 20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.total << " p=" << c.current);
        EXPECT_EQ(joined(AFPagingCalculator::pagesToShow(c.current, c.total)), QString::fromLatin1(c.pages));
    }
}

// A tag is either one of the two step constants, resolved against the current page, or a page
// number that stands for itself. An empty result means that the click leads nowhere.
TEST(BrowserPaging, ButtonTagsAndJumps)
{
    using AFPagingCalculator::pageForButtonTag;
    EXPECT_EQ(pageForButtonTag(AFPagingCalculator::kNextTag, 1, 3), 2);
    EXPECT_EQ(pageForButtonTag(AFPagingCalculator::kNextTag, 3, 3), std::nullopt);
    EXPECT_EQ(pageForButtonTag(AFPagingCalculator::kPreviousTag, 1, 3), std::nullopt);
    // The step is taken from the current page and is not clamped to the total: page 5 of 3 gives
    // 4. An unknown negative tag, as in the next check, gives no page.
    EXPECT_EQ(pageForButtonTag(AFPagingCalculator::kPreviousTag, 5, 3), 4) << "a shrunk folder steps back";
    EXPECT_EQ(pageForButtonTag(-7, 2, 3), std::nullopt);
    EXPECT_EQ(pageForButtonTag(3, 1, 3), 3);
    // Typed page numbers are valid from 1 to the total inclusive, so with three pages both 0 and 4
    // are refused while 3 itself passes.
    for (qint64 page : {qint64(0), qint64(4), qint64(-1)}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(AFPagingCalculator::isValidJumpPage(page, 3));
    }
    EXPECT_TRUE(AFPagingCalculator::isValidJumpPage(3, 3));
}

TEST(BrowserNavigation, HistoryCutsForwardEntriesAndRepeatsTheCurrentFolder)
{
    AFBrowserNavigation nav;
    // The index is a cursor into the list and stands at -1 while nothing has been visited. Going
    // back then returns an empty result, not an empty folder ID.
    EXPECT_EQ(nav.historyIndex(), -1);
    EXPECT_FALSE(nav.goBack());
    nav.addToHistory(QStringLiteral("A"));
    nav.addToHistory(QStringLiteral("B"));
    EXPECT_TRUE(nav.canGoBack());
    EXPECT_FALSE(nav.canGoForward());
    EXPECT_EQ(nav.goBack(), QStringLiteral("A"));
    EXPECT_TRUE(nav.canGoForward());
    // The cursor stands on A here, with B ahead of it. Adding C first drops what lies ahead, so
    // the list becomes A, C and there is nothing left to go forward to.
    nav.addToHistory(QStringLiteral("C"));
    EXPECT_EQ(nav.history(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_FALSE(nav.goForward());

    // Entering the folder already shown twice: back shows it once more.
    nav.addToHistory(QStringLiteral("C"));
    // The list is now A, C, C with the cursor on the last entry. Equal neighbours are not merged,
    // which is why the first step back gives C again and the second gives A.
    EXPECT_EQ(nav.history().size(), 3);
    EXPECT_EQ(nav.goBack(), QStringLiteral("C"));
    EXPECT_EQ(nav.goBack(), QStringLiteral("A"));
    EXPECT_EQ(nav.goForward(), QStringLiteral("C"));
}

// A folder that could not be listed leaves the history as it was before it was entered.
TEST(BrowserNavigation, AVisitThatFailedIsTakenBackOnlyWhileItIsTheCurrentOne)
{
    AFBrowserNavigation nav;
    nav.addToHistory(QStringLiteral("A"));
    nav.addToHistory(QStringLiteral("B"));
    nav.addToHistory(QStringLiteral("C"));
    EXPECT_EQ(nav.goBack(), QStringLiteral("B"));
    // The list goes from A, B, C with the cursor at 1 to A, B, D with the cursor at 2. Taking D
    // back has to restore both the cut entry and the cursor, so the history must keep the removed
    // tail until the visit can no longer be undone.
    nav.addToHistory(QStringLiteral("D")); // cuts C
    nav.undoLastVisit(QStringLiteral("D"));
    EXPECT_EQ(nav.history(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(nav.historyIndex(), 1);
    EXPECT_TRUE(nav.canGoForward()) << "C is back ahead";

    // Not another folder's, not twice, not after a step back or forward.
    nav.addToHistory(QStringLiteral("E"));
    nav.undoLastVisit(QStringLiteral("X"));
    EXPECT_EQ(nav.history().last(), QStringLiteral("E"));
    nav.undoLastVisit(QStringLiteral("E"));
    // B is the folder under the cursor again at this point, so a check of the name alone would
    // remove it. The undo of E has used up the one visit that could be taken back, and the list
    // stays whole.
    nav.undoLastVisit(QStringLiteral("B"));
    EXPECT_EQ(nav.history(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    nav.addToHistory(QStringLiteral("F"));
    EXPECT_EQ(nav.goBack(), QStringLiteral("B"));
    EXPECT_EQ(nav.goForward(), QStringLiteral("F"));
    // F is the current folder and the last entry, yet it stays: stepping back and forward has
    // ended the chance to undo the visit. A late failure must not remove an entry that the user
    // has since moved across.
    nav.undoLastVisit(QStringLiteral("F"));
    EXPECT_EQ(nav.history().last(), QStringLiteral("F"));
}

// Both memories are kept per folder. A folder without a remembered page starts at page 1, while a
// missing scroll position is reported as empty, which a caller can tell apart from a stored
// position at the top.
TEST(BrowserNavigation, PageAndScrollMemories)
{
    AFBrowserNavigation nav;
    EXPECT_EQ(nav.rememberedPage(QStringLiteral("A")), 1);
    nav.rememberPage(QStringLiteral("A"), 3);
    EXPECT_EQ(nav.rememberedPage(QStringLiteral("A")), 3);
    EXPECT_EQ(nav.rememberedPage(QStringLiteral("B")), 1);
    EXPECT_FALSE(nav.scrollPosition(QStringLiteral("A")));
    nav.rememberScrollPosition(QStringLiteral("A"), QPoint(0, 120));
    // A second position for the same folder replaces the first.
    nav.rememberScrollPosition(QStringLiteral("A"), QPoint(0, 240));
    EXPECT_EQ(nav.scrollPosition(QStringLiteral("A")), QPoint(0, 240));
}

// Each load hands out a ticket, and beginning another one makes the earlier ticket stale. A reply
// is checked against its ticket before use, so a slow answer cannot overwrite the rows of a newer
// request.
TEST(BrowserNavigation, OnlyTheLatestLoadIsCurrent)
{
    AFBrowserNavigation nav;
    const auto a = nav.beginLoad(QStringLiteral("A"), 1);
    EXPECT_TRUE(nav.isCurrent(a));
    const auto b = nav.beginLoad(QStringLiteral("B"), 1);
    EXPECT_FALSE(nav.isCurrent(a));
    EXPECT_TRUE(nav.isCurrent(b));
    const auto b2 = nav.beginLoad(QStringLiteral("B"), 2);
    EXPECT_FALSE(nav.isCurrent(b)) << "another page of the same folder";
    // Invalidating makes the latest ticket stale without starting a new load, so after this call
    // no ticket given out so far is current.
    nav.invalidateLoads();
    EXPECT_FALSE(nav.isCurrent(b2));
}

// The loading state belongs to the latest load alone: starting B ends the wait for A even though
// the reply for A has not come. The ticket passed when a load ends must be checked too, or the
// late reply of A would clear the state of B.
TEST(BrowserNavigation, AFolderIsLoadingUntilTheReplyOfItsCurrentLoadComes)
{
    AFBrowserNavigation nav;
    EXPECT_FALSE(nav.isLoading(QStringLiteral("A"))) << "nothing asked yet";
    const auto a = nav.beginLoad(QStringLiteral("A"), 1);
    EXPECT_TRUE(nav.isLoading(QStringLiteral("A")));
    EXPECT_FALSE(nav.isLoading(QStringLiteral("B")));
    const auto b = nav.beginLoad(QStringLiteral("B"), 1);
    nav.endLoad(a); // a stale reply changes nothing
    EXPECT_TRUE(nav.isLoading(QStringLiteral("B")));
    EXPECT_FALSE(nav.isLoading(QStringLiteral("A")));
    nav.endLoad(b);
    EXPECT_FALSE(nav.isLoading(QStringLiteral("B")));
    nav.beginLoad(QStringLiteral("B"), 2);
    nav.invalidateLoads(); // the rows were replaced by something else: its reply is not waited for
    EXPECT_FALSE(nav.isLoading(QStringLiteral("B")));
}

TEST(BrowserFormatters, WorkedValues)
{
    using namespace AFBrowserFormatters;
    // Units are steps of 1024 with two decimals, and values below 1024, negative ones included,
    // are printed as plain bytes. The unit is chosen before rounding: 1048575 is one byte short of
    // a megabyte, so it stays in KB, and 1023.999 is then rounded to 1024.00.
    const struct {
        qint64 bytes;
        const char *text;
    } sizes[] = {{0, "0 B"},          {-5, "-5 B"},           {1023, "1023 B"},     {1024, "1.00 KB"},
                 {1048575, "1024.00 KB"}, {1572864, "1.50 MB"}, {1ll << 30, "1.00 GB"}, {1ll << 40, "1.00 TB"},
                 {1ll << 50, "1.00 PB"}};
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatFileSize(c.bytes), QString::fromLatin1(c.text));
    }
    // Each side of the progress text picks its own unit: 524288 / 1024 is 512 KB, while 2097152 /
    // 1048576 is 2 MB.
    EXPECT_EQ(formatProgressSize(524288, 2097152), QStringLiteral("512.00 KB/2.00 MB"));
    // Speeds switch units at the same limits but carry one decimal, so one byte per second below
    // the megabyte again reads as 1024.0 KB/s.
    EXPECT_EQ(formatSpeed(1048575.0), QStringLiteral("1024.0 KB/s"));
    EXPECT_EQ(formatSpeed(1048576.0), QStringLiteral("1.0 MB/s"));
}

TEST(BrowserFormatters, FileDatesAgainstAFixedClock)
{
    // The current time is passed in, so the results do not depend on the day the test runs. A date
    // of the same day shows the time with seconds, one of the same calendar year drops the year,
    // and any other shows the full date. The last day of 2025 is under six months back but still
    // gets its year, because the year number decides and not the distance. An invalid date gives
    // "--".
    const QDateTime now(QDate(2026, 6, 15), QTime(14, 30, 0));
    const struct {
        QDateTime date;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2026, 6, 15), QTime(9, 5, 7)), "09:05:07"},
        {QDateTime(QDate(2026, 1, 2), QTime(8, 0, 0)), "01-02 08:00"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 59, 0)), "2025-12-31 23:59"},
        {QDateTime(), "--"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AFBrowserFormatters::formatFileDate(c.date, now), QString::fromUtf8(c.text));
    }
}

// Type text and icon come from separate lookups, both ignoring case. A match in one says nothing
// about the other: "md" has a type text but no icon of its own, and "bz2" has the archive icon but
// only the generic type. An unknown extension is shown in upper case followed by 文件, and an empty
// one as 文件 alone.
TEST(BrowserTypeTables, TypesAndIconsByExtension)
{
    const struct {
        const char *extension, *type, *icon;
    } cases[] = {
        {"", "文件", "unknow"},       {"ISO", "视频", "rar"},          {"DMG", "DMG文件", "rar"},
        {"Jpeg", "图片", "jpeg"},     {"rar", "压缩包", "rar"},        {"docx", "Word文档", "docx"},
        {"md", "文本", "unknow"},     {"xlsx", "Excel表格", "xlsx"},   {"mp3", "音频", "mp3"},
        {"qqq", "QQQ文件", "unknow"}, {"pdf", "PDF", "pdf"},           {"bz2", "BZ2文件", "rar"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        const QString extension = QString::fromUtf8(c.extension);
        EXPECT_EQ(AFFileTypeTables::getFileTypeFromExtension(extension), QString::fromUtf8(c.type));
        EXPECT_EQ(AFFileTypeTables::iconNameForExtension(extension), QString::fromUtf8(c.icon));
    }
}

TEST(BrowserTypeTables, FolderIconsFirstRuleWins)
{
    // The order of the rules matters for the first name: it contains 备份, as 我的备份 does, yet it gets
    // the photo icon, so the photo rule has to be tried before the backup rule. Names that match
    // no rule, the empty one included, fall back to the plain folder icon.
    const struct {
        const char *name, *icon;
    } cases[] = {{"手机相册备份", "folder_photo"}, {"最近接收", "folder_receive"}, {"我的备份", "folder_backup"},
                 {"云下载", "folder_offline"},     {"收藏夹", "folder_collect"},   {"共享资料", "folder_shared"},
                 {"分享", "folder_shared"},        {"工作", "folder"},             {"", "folder"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFFileTypeTables::iconNameForFolder(QString::fromUtf8(c.name)), QString::fromUtf8(c.icon));
    }
}

TEST(BrowserTypeTables, QualityIconsOnNonVideoRowsAreReplaced)
{
    // A quality icon belongs on videos, so other rows get an icon found from their extension or,
    // as for "png", from their type. The row with "1080p" as its extension makes sure that the
    // replacement cannot bring a quality name back in; it ends at "unknow". An icon that is no
    // quality name, as in the last row, passes through unchanged.
    const struct {
        const char *icon, *type, *extension, *result;
    } cases[] = {
        {"1080p", "音频", "mp3", "mp3"},    {"1080p", "Word文档", "doc", "doc"}, {"4k", "图片", "png", "other_image"},
        {"high", "文档", "txt", "doc"},     {"ultra", "PDF", "1080p", "unknow"}, {"pdf", "PDF", "pdf", "pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.icon << " " << c.type);
        EXPECT_EQ(AFFileTypeTables::replaceQualityIconName(QString::fromUtf8(c.icon), QString::fromUtf8(c.type),
                                                           QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.result));
    }
    // The fallback works from the type and applies when there is no icon name. An existing name is
    // kept, here a quality icon on a video, and a type without an entry gives "unknow".
    EXPECT_EQ(AFFileTypeTables::fallbackIconName(QString(), QStringLiteral("视频"), QString()), QStringLiteral("other_video"));
    EXPECT_EQ(AFFileTypeTables::fallbackIconName(QStringLiteral("4k"), QStringLiteral("视频"), QString()), QStringLiteral("4k"));
    EXPECT_EQ(AFFileTypeTables::fallbackIconName(QString(), QStringLiteral("其他"), QString()), QStringLiteral("unknow"));
    // Ties the table of quality codes to the check that recognises quality names: each listed code
    // except 7 must give a name the check accepts. A code added to one table alone would break
    // this agreement.
    for (qint64 quality : {1, 2, 3, 4, 5, 100, 7}) {
        SCOPED_TRACE(quality);
        const QString name = AFFileTypeTables::videoQualityIconName(quality);
        EXPECT_EQ(AFFileTypeTables::isQualityIconName(name), quality != 7);
    }
}

TEST(BrowserRowRecords, KeysFromAFileRecord)
{
    const QDateTime now(QDate(2026, 6, 15), QTime(14, 30, 0));
    auto folder = AFFileNode::create(QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("共享"), true);
    // The name alone would select "folder_shared" through the 共享 rule. The expected
    // "folder_gongxiang" shows that this value takes precedence over the rules for folder names.
    folder->setFvs(1);
    auto hidden = AFFileNode::create(QStringLiteral("12"), QStringLiteral("0"), QStringLiteral("隐"), true);
    hidden->setIsHidden(true);
    auto image = AFFileNode::create(QStringLiteral("13"), QStringLiteral("0"), QStringLiteral("a.jpg"));
    image->setFileExtension(QStringLiteral("jpg"));
    image->setFileSize(1572864);
    image->setSha1(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
    image->setThumbnailURL(QStringLiteral("https://x/thumb"));
    image->setModifyTime(QDateTime(QDate(2026, 6, 15), QTime(9, 0, 0)));
    image->setIsStarred(true);
    auto video = AFFileNode::create(QStringLiteral("14"), QStringLiteral("0"), QStringLiteral("v.mp4"));
    video->setFileExtension(QStringLiteral("mp4"));
    video->setFileType(AFFileNode::KindVideo);
    video->setVideoType(4);
    video->setDuration(61);
    video->setImageWidth(1920);
    video->setImageHeight(1080);
    auto noThumb = AFFileNode::create(QStringLiteral("15"), QStringLiteral("0"), QStringLiteral("b.png"));
    noThumb->setSha1(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));

    AFDriveRowRecord::BuildOptions options;
    options.now = now;
    options.thumbnailSigner = [](const AFFileNode &n) { return QStringLiteral("signed:") + n.sha1(); };
    const QVariantMap f = AFDriveRowRecord::createDisplayDictForFileNode(folder, options);
    EXPECT_EQ(f.value(QStringLiteral("icon")).toString(), QStringLiteral("folder_gongxiang"));
    EXPECT_EQ(f.value(QStringLiteral("type")).toString(), QStringLiteral("文件夹"));
    // The size key of a folder holds an empty text, not "0 B", which is what an empty file would
    // show.
    EXPECT_EQ(f.value(QStringLiteral("size")).toString(), QString());
    EXPECT_EQ(f.value(QStringLiteral("fvs")).toLongLong(), 1);
    EXPECT_EQ(AFDriveRowRecord::createDisplayDictForFileNode(hidden, options).value(QStringLiteral("icon")).toString(),
              QStringLiteral("folder_invisible"));

    const QVariantMap i = AFDriveRowRecord::createDisplayDictForFileNode(image, options);
    EXPECT_EQ(i.value(QStringLiteral("size")).toString(), QStringLiteral("1.50 MB"));
    EXPECT_EQ(i.value(QStringLiteral("type")).toString(), QStringLiteral("图片"));
    EXPECT_EQ(i.value(QStringLiteral("icon")).toString(), QStringLiteral("jpg"));
    // The time of day without a date appears because the node was modified on the same day as the
    // fixed clock in the options.
    EXPECT_EQ(i.value(QStringLiteral("modifiedTime")).toString(), QStringLiteral("09:00:00"));
    EXPECT_TRUE(i.value(QStringLiteral("starred")).toBool());
    EXPECT_FALSE(i.value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(i.value(QStringLiteral("thumbnailURL")).toString(), QStringLiteral("signed:0123456789ABCDEF0123456789ABCDEF01234567"));
    EXPECT_EQ(AFDriveRowRecord::fileNode(i), image) << "the node is shared, not copied";

    const QVariantMap v = AFDriveRowRecord::createDisplayDictForFileNode(video, options);
    // The icon comes from the video type 4 set above, not from the "mp4" extension.
    EXPECT_EQ(v.value(QStringLiteral("icon")).toString(), QStringLiteral("1080p"));
    EXPECT_EQ(v.value(QStringLiteral("videoInfo")).toMap().value(QStringLiteral("width")).toLongLong(), 1920);
    // This image has a hash but no thumbnail address, so the key is left out altogether even
    // though a signer is available. Code reading a row has to allow for the missing key, as it
    // does for the video details of rows that are not videos.
    EXPECT_FALSE(AFDriveRowRecord::createDisplayDictForFileNode(noThumb, options).contains(QStringLiteral("thumbnailURL")));
    EXPECT_FALSE(i.contains(QStringLiteral("videoInfo")));
}

TEST(BrowserFileStateFilter, WhichAnnouncementsApply)
{
    // Only the address of this variable is used, as the identity of a view; its value plays no
    // part.
    const int address = 0;
    const QString own = AFFileStateFilter::viewContextID(QStringLiteral("77"), &address);
    // Same view, different first argument: the two IDs differ, and the table below expects an
    // announcement for this one to be refused. The whole ID is compared, so sharing the view's
    // address is not enough.
    const QString older = AFFileStateFilter::viewContextID(QString(), &address);
    EXPECT_TRUE(older.startsWith(QStringLiteral("mainWindow_root_")));
    const QVariantList ids{QStringLiteral("f1")};
    using V = AFFileStateFilter::Verdict;
    // A missing ID list counts the same as an empty one. Without a context the announcement is
    // meant for every view; with one it must equal this view's ID. A view also has to ignore what
    // it announced itself, so a source equal to its own ID is refused even where the context
    // matches.
    const struct {
        const char *what;
        QVariantMap info;
        V verdict;
    } cases[] = {
        {"no IDs", {{QStringLiteral("fileIDs"), QVariantList()}}, V::NoFileIDs},
        {"missing IDs", {}, V::NoFileIDs},
        {"for every view", {{QStringLiteral("fileIDs"), ids}}, V::Apply},
        {"for this view", {{QStringLiteral("fileIDs"), ids}, {QStringLiteral("contextID"), own}}, V::Apply},
        {"other context", {{QStringLiteral("fileIDs"), ids}, {QStringLiteral("contextID"), QStringLiteral("x")}}, V::OtherContext},
        {"older context ID", {{QStringLiteral("fileIDs"), ids}, {QStringLiteral("contextID"), older}}, V::OtherContext},
        {"own source", {{QStringLiteral("fileIDs"), ids}, {QStringLiteral("contextID"), own}, {QStringLiteral("sourceContextID"), own}}, V::OwnChange},
        {"other source", {{QStringLiteral("fileIDs"), ids}, {QStringLiteral("sourceContextID"), QStringLiteral("y")}}, V::Apply},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AFFileStateFilter::decide(c.info, own), c.verdict);
    }
    // An announcement that carries no change type counts as type 1, and a number without a name is
    // shown as 未知.
    EXPECT_EQ(AFFileStateFilter::changeType({}), 1);
    EXPECT_EQ(AFFileStateFilter::changeTypeName(2), QStringLiteral("标签"));
    EXPECT_EQ(AFFileStateFilter::changeTypeName(9), QStringLiteral("未知"));
}

// A click on the column already sorted by flips the flag, while a click on another column starts
// with that column's own initial flag: true for the size, false for the date.
TEST(BrowserSortRules, HeaderClicks)
{
    using AFSortRules::SortState;
    SortState state{QStringLiteral("file_name"), true};
    const struct {
        const char *column;
        SortState after;
    } steps[] = {
        {"name", {QStringLiteral("file_name"), false}}, {"name", {QStringLiteral("file_name"), true}},
        {"size", {QStringLiteral("file_size"), true}},  {"checkbox", {QStringLiteral("file_size"), true}},
        {"date", {QStringLiteral("user_utime"), false}}, {"date", {QStringLiteral("user_utime"), true}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.column);
        // The steps build on each other, so their order matters. A column that cannot be sorted
        // gives no new state, and the current one must be kept: after "checkbox" the rows are
        // still sorted by size.
        if (const auto next = AFSortRules::sortAfterClick(state, QString::fromLatin1(step.column)))
            state = *next;
        EXPECT_EQ(state, step.after);
    }
    EXPECT_EQ(AFSortRules::columnForField(QStringLiteral("user_utime")), QStringLiteral("date"));
    // A sort field may have no column of its own; the caller gets an empty result and has to
    // handle it.
    EXPECT_EQ(AFSortRules::columnForField(QStringLiteral("user_ptime")), std::nullopt);
}

TEST(BrowserGuards, ResultsLandOnlyOnTheSameFileOfTheSameLoad)
{
    auto a = AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("a.jpg"));
    auto b = AFFileNode::create(QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("a.jpg"));
    const QVariantList rows{AFDriveRowRecord::createDisplayDictForFileNode(a)};
    const QVariantList otherRows{AFDriveRowRecord::createDisplayDictForFileNode(b)};
    // The ticket records where a slow result was asked for: row index, file ID, name and load
    // number. All of them have to fit when the result arrives, since the rows may have been
    // reloaded or replaced meanwhile.
    const AFRowResultTicket ticket{0, QStringLiteral("1"), QStringLiteral("a.jpg"), 5};
    EXPECT_TRUE(AFRowResultGuard::canStore(ticket, rows, 5));
    EXPECT_FALSE(AFRowResultGuard::canStore(ticket, rows, 6)) << "a later load";
    // Row 0 exists and its name matches, but it holds file 2 and not file 1. Without the ID check
    // the result would land on the wrong file.
    EXPECT_FALSE(AFRowResultGuard::canStore(ticket, otherRows, 5)) << "same name, another file";
    EXPECT_FALSE(AFRowResultGuard::canStore(ticket, QVariantList(), 5)) << "row gone";
    // A negative index must be refused before it is used to look up a row; the rest of this ticket
    // is valid.
    EXPECT_FALSE(AFRowResultGuard::canStore(AFRowResultTicket{-1, QStringLiteral("1"), QStringLiteral("a.jpg"), 5}, rows, 5));
}

TEST(BrowserGuards, ADoubleClickOpensOnce)
{
    AFOpenOnceGuard guard;
    // Nothing has been noted yet, so there is no earlier opening that this one could repeat.
    EXPECT_TRUE(guard.shouldOpenOnDoubleClick(QStringLiteral("f"), 0, 400)) << "menu or Return key";
    guard.noteOpenedBySingleClick(QStringLiteral("f"), 1000);
    // The double click comes 200 after the noted opening, inside the interval of 400, and names
    // the same file, so it is swallowed.
    EXPECT_FALSE(guard.shouldOpenOnDoubleClick(QStringLiteral("f"), 1200, 400));
    // 300 after the opening is still inside the interval, yet it opens: the refusal before has
    // used up the note. One noted click therefore blocks one double click at most.
    EXPECT_TRUE(guard.shouldOpenOnDoubleClick(QStringLiteral("f"), 1300, 400)) << "the first click is forgotten";
    guard.noteOpenedBySingleClick(QStringLiteral("f"), 2000);
    EXPECT_TRUE(guard.shouldOpenOnDoubleClick(QStringLiteral("g"), 2100, 400));
    guard.noteOpenedBySingleClick(QStringLiteral("f"), 3000);
    EXPECT_TRUE(guard.shouldOpenOnDoubleClick(QStringLiteral("f"), 5000, 400)) << "another click sequence";
    // A folder entered by the first click: the second lands on the entered folder's first row.
    guard.noteOpenedBySingleClick(QStringLiteral("folderA"), 6000, true);
    // "sub" differs from the noted "folderA" and is still refused. With the folder flag set the ID
    // is not compared, unlike "g" above, which opened 100 after "f"; only the interval limits the
    // block, so 500 later the same pair opens again.
    EXPECT_FALSE(guard.shouldOpenOnDoubleClick(QStringLiteral("sub"), 6100, 400));
    guard.noteOpenedBySingleClick(QStringLiteral("folderA"), 7000, true);
    EXPECT_TRUE(guard.shouldOpenOnDoubleClick(QStringLiteral("sub"), 7500, 400)) << "a later double click";
}
