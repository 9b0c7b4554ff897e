// Search and filter modes and the label section and page of the drive page, in a window
// offscreen over the stand-in service.
#include "tests/browser/drive_features_support.h"
#include "tests/browser/drive_page_fixture.h"

#include "browser/AFDriveFeaturesState.h"
#include "mainwindow/AFMainWindowContext.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/popover.h"
#include "platform/ui/table_view.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/endpoints_labels.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QUrlQuery>

#include <functional>
#include <utility>

namespace {

using drivetest::DrivePageTest;
using namespace std::chrono_literals;

// Gives a test a small known tree and helpers that drive search the way the page's handler sees
// it. A test calls openWithTree() first, which fills docs and folderRows; it then enters a mode,
// waits with spinUntil for the replies, leaves the mode and compares rowNames() with folderRows to
// see whether the folder came back.
class DriveSearchTest : public DrivePageTest {
protected:
    // Leaves the page on the root with five rows: one folder, three reports and a photo. A fourth
    // report lies inside the folder, so a search for 报告 finds 4 files while the root shows 3 of
    // them. The wait compares with the tree's own count, so a test may add entries to the root
    // before calling this.
    void openWithTree()
    {
        docs = tree().addFolder(QStringLiteral("0"), QStringLiteral("资料"));
        for (int i = 0; i < 3; ++i)
            tree().addFile(QStringLiteral("0"), QStringLiteral("报告-%1.txt").arg(i), 10);
        tree().addFile(QStringLiteral("0"), QStringLiteral("照片.jpg"), 10);
        tree().addFile(docs, QStringLiteral("报告-深.txt"), 10);
        open();
        const qsizetype shown = tree().children(QStringLiteral("0")).size();
        ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == shown; }));
        // Taken after the rows have arrived and in the order shown, so a later comparison checks
        // the order as well as the names.
        folderRows = rowNames();
    }
    // Calls the search handler directly after setting the text, so no key event or focus is needed
    // in the offscreen window. The keyword goes in untrimmed; blanks are for the page to deal
    // with.
    void typeSearch(const QString &text)
    {
        auto *field = find<QLineEdit>(QStringLiteral("topSearchField"));
        field->setText(text);
        drive().searchFieldDidSearch(field);
    }
    // A running total of recorded search requests. Tests compare it with an earlier value to tell
    // a new search from rows that were already there.
    int searches() const { return int(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/search")).size()); }
    // Asks whether the view would show if its window did, so the answer doesn't depend on the
    // window being on screen. A view that doesn't exist counts as not shown.
    bool shown(const char *name)
    {
        QWidget *view = find(QString::fromLatin1(name));
        return view && view->isVisibleTo(window->window());
    }
    // Returns null both for a missing button and for one explicitly hidden, so EXPECT_FALSE on the
    // result covers either way of taking the button away.
    QPushButton *backButton(const char *name)
    {
        QPushButton *button = find<QPushButton>(QString::fromLatin1(name));
        return button && !button->isHidden() ? button : nullptr;
    }

    drivetest::SourceArtwork artwork;
    // Id of the one subfolder, which starts with a single file, 报告-深.txt. That file is not among
    // the root's rows, so its name alone tells the two folders apart.
    QString docs;
    QStringList folderRows;
};

TEST_F(DriveSearchTest, SearchShowsResultsHidesThePathAndRestoresTheFolder)
{
    openWithTree();
    typeSearch(QStringLiteral("  报告\n"));
    // Three reports in the root and one in the subfolder make 4, so the search reaches below the
    // folder being shown.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 4; }));
    EXPECT_TRUE(drive().isSearchMode());
    const auto request = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/search")).last();
    // The query is percent-encoded, so it has to be fully decoded before comparing. The typed
    // blanks and the line break must be gone from it.
    EXPECT_EQ(QUrlQuery(rawQuery(request)).queryItemValue(QStringLiteral("search_value"), QUrl::FullyDecoded), QStringLiteral("报告"));
    EXPECT_FALSE(shown("pathContainerView"));
    EXPECT_FALSE(shown("backButton"));
    ASSERT_TRUE(backButton("searchBackButton"));
    EXPECT_EQ(backButton("searchBackButton")->text(), QStringLiteral("退出搜索"));
    EXPECT_EQ(backButton("searchBackButton")->size(), QSize(80, 28));
    snapshot(QStringLiteral("drive-search"));
    // A second search keeps the first snapshot.
    typeSearch(QStringLiteral("照片"));
    // Search mode is already on here, so only the changed rows show that the second search has
    // answered.
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList({QStringLiteral("照片.jpg")}); }));
    backButton("searchBackButton")->click();
    EXPECT_FALSE(drive().isSearchMode());
    // Checked straight after the click without spinning: the rows come from the snapshot and not
    // from a new listing. Had the second search replaced the snapshot, the four reports would be
    // here.
    EXPECT_EQ(rowNames(), folderRows);
    EXPECT_TRUE(shown("pathContainerView"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("topSearchField"))->text(), QString());
    EXPECT_FALSE(backButton("searchBackButton"));
}

// The list refreshed after an action on search results (a deletion, a move), or a new page size,
// shows the search's results again, never the folder under the search field's keyword.
TEST_F(DriveSearchTest, ARefreshOrANewPageSizeWhileSearchingSearchesAgain)
{
    openWithTree();
    typeSearch(QStringLiteral("报告"));
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 4; }));
    // Raises the matches from 4 to 5, so the old results can't pass for the new ones in the first
    // case.
    tree().addFile(QStringLiteral("0"), QStringLiteral("报告-新.txt"), 10);
    const struct {
        const char *name;
        std::function<void()> refresh;
    } cases[] = {
        {"the refresh after an action", [&] { drive().refreshFileList(nullptr); }},
        {"a new page size", [&] { drive().filesPerPageDidChange(platform::Notification{
                                      QStringLiteral("AFFilesPerPageDidChangeNotification"), nullptr,
                                      {{QStringLiteral("filesPerPage"), 100}}}); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the second case five rows are already shown before the refresh, so there the request
        // count is what proves that a new search went out.
        const int before = searches();
        c.refresh();
        ASSERT_TRUE(tests::spinUntil([&] { return searches() == before + 1 && drive().fileDataArray().size() == 5; }));
        EXPECT_TRUE(drive().isSearchMode());
        // The photo lies in the root but doesn't match the keyword; seeing it would mean that the
        // folder had been listed in place of the search.
        EXPECT_FALSE(rowNames().contains(QStringLiteral("照片.jpg")));
    }
}

TEST_F(DriveSearchTest, EveryResultPageGetsItsRowPictures)
{
    openWithTree();
    // True when each row's map holds a QPixmap under "icon". An empty list gives false, so the
    // check can't pass while rows are still loading.
    const auto allPictured = [&] {
        const QVariantList rows = drive().fileDataArray();
        for (const QVariant &row : rows)
            if (row.toMap().value(QStringLiteral("icon")).metaType() != QMetaType::fromType<QPixmap>())
                return false;
        return !rows.isEmpty();
    };
    ASSERT_TRUE(tests::spinUntil(allPictured)) << "the folder";
    // An empty rows list accepts any non-empty result that differs from the rows before it;
    // otherwise the names must match exactly.
    struct Case {
        const char *name;
        std::function<void()> act;
        QStringList rows;
    };
    const Case cases[] = {
        {"a search", [&] { typeSearch(QStringLiteral("报告")); }, {}},
        {"a second search", [&] { typeSearch(QStringLiteral("照片")); }, {QStringLiteral("照片.jpg")}},
        {"a third search over the rows of the first", [&] { typeSearch(QStringLiteral("报告")); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because the previous rows already have their pictures: without first waiting for
        // other names, allPictured could succeed on the old page before the new one arrived.
        const QStringList before = rowNames();
        c.act();
        ASSERT_TRUE(tests::spinUntil([&] {
            const QStringList now = rowNames();
            return now != before && !now.isEmpty() && (c.rows.isEmpty() || now == c.rows);
        }));
        EXPECT_TRUE(tests::spinUntil(allPictured)) << rowNames().join(u',').toStdString();
    }
}

TEST_F(DriveSearchTest, ShowingAFolderFromElsewhereLeavesSearchAndFilterFirst)
{
    openWithTree();
    // The subfolder's only child, used as the item to be shown and selected from outside.
    const QString deep = tree().children(docs).first().id;
    // Each case pairs a way into a mode with a way to show the subfolder. The modes give the photo
    // or the root's three reports, neither of which equals the subfolder's single row, so the
    // final wait can't be met by mode results.
    struct Case {
        const char *name;
        std::function<void()> enterMode;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"查看 of the recent uploads during a search", [&] { typeSearch(QStringLiteral("照片")); },
         [&] { drive().context().showItemInDrivePage(docs, deep); }},
        {"查看 during a filter", [&] { drive().enterFilterMode(1); }, [&] { drive().context().showItemInDrivePage(docs, deep); }},
        {"a folder opened in the drive page during a search", [&] { typeSearch(QStringLiteral("照片")); },
         [&] { drive().context().openFolderInDrivePage(docs); }},
        {"the page's own way to a file during a filter", [&] { drive().enterFilterMode(1); },
         [&] { drive().navigateToDirectory(docs, deep); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended in the subfolder, so each one goes back to the root and waits for
        // its rows before entering a mode.
        drive().navigateToCloudDirectory(QStringLiteral("0"));
        ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == folderRows; }));
        c.enterMode();
        // Waits for the mode only and not for its results, so the folder may be asked for while
        // the mode's own reply is still on its way.
        ASSERT_TRUE(tests::spinUntil([&] { return drive().isSearchMode() || drive().isFilterMode(); }));
        c.show();
        ASSERT_TRUE(tests::spinUntil([&] {
            return drive().currentCloudDirectoryID() == docs && rowNames() == QStringList{QStringLiteral("报告-深.txt")};
        }));
        EXPECT_FALSE(drive().isSearchMode());
        EXPECT_FALSE(drive().isFilterMode());
        EXPECT_FALSE(backButton("searchBackButton"));
        EXPECT_TRUE(shown("pathContainerView"));
        // Gives a search or filter reply still under way the time to land, so that the check after
        // it would notice foreign rows.
        tests::spinFor(50ms);
        EXPECT_EQ(rowNames(), QStringList{QStringLiteral("报告-深.txt")}) << "no late search page over it";
    }
}

// Covers the case where a mode is entered before the folder has any rows, so the snapshot has none
// to give back. The folder's held listing must then fill the page, whether it lands during the
// mode or after it.
TEST_F(DriveSearchTest, ASearchOrFilterEnteredWhileAFolderLoadsShowsTheFolderWhenLeft)
{
    openWithTree();
    // With a second file the subfolder's two rows differ from what the modes give: four reports
    // for the search, the picture alone for filter 2.
    tree().addFile(docs, QStringLiteral("图-深.jpg"), 10);
    // Used on both sides of the comparisons because this test is about which files are shown, not
    // their order.
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    const QStringList docsRows = sorted({QStringLiteral("报告-深.txt"), QStringLiteral("图-深.jpg")});
    // The next listing of the folder is held until the case lets it land.
    BrowserState &b = drive().browserState();
    bool holdNext = false;
    std::function<void()> release;
    // A copy of the lister in place before it is replaced below. The replacement calls this copy;
    // calling b.lister from inside itself would recurse without end.
    const auto real = b.lister;
    b.lister = [&, real](const QString &folder, qint64 page, qint64 limit, const QString &sort, bool asc, auto done) {
        // The folder is tested first, so a listing of another folder doesn't use up the hold. The
        // exchange disarms it at once, so one listing of docs is held and later ones pass straight
        // through.
        if (folder == docs && std::exchange(holdNext, false)) {
            // The request itself still goes out; just its reply is kept. The inner lambda copies
            // the reply's values, so they outlive this callback until release is called.
            real(folder, page, limit, sort, asc, [&release, done](auto files, auto path, qint64 total, auto error) {
                release = [=] { done(files, path, total, error); };
            });
            return;
        }
        real(folder, page, limit, sort, asc, done);
    };
    struct Case {
        const char *name;
        std::function<void()> enterMode;
        std::function<void()> leave;
        bool landsInTheMode; // the held listing lands before the mode is left, else after
    };
    const Case cases[] = {
        {"search left by its back button, the listing landing during the search", [&] { typeSearch(QStringLiteral("报告")); },
         [&] { backButton("searchBackButton")->click(); }, true},
        {"search left by blanking the field, the listing landing after", [&] { typeSearch(QStringLiteral("报告")); },
         [&] { typeSearch(QStringLiteral(" ")); }, false},
        {"filter left by its back button, the listing landing during the filter", [&] { drive().enterFilterMode(2); },
         [&] { backButton("filterBackButton")->click(); }, true},
        {"filter left by its back button, the listing landing after", [&] { drive().enterFilterMode(2); },
         [&] { backButton("filterBackButton")->click(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drive().navigateToCloudDirectory(QStringLiteral("0"));
        ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == folderRows; }));
        // Cleared before arming, so the wait for release below can be met by this case's listing
        // alone.
        release = nullptr;
        holdNext = true;
        drive().navigateToCloudDirectory(docs);
        ASSERT_TRUE(tests::spinUntil([&] { return bool(release); }));
        // Proves that the mode is entered with no folder rows on the page, which is the situation
        // under test.
        ASSERT_TRUE(drive().fileDataArray().isEmpty()) << "the folder is still loading";
        c.enterMode();
        // The folder's reply is still held, so the first rows to appear are the mode's results.
        ASSERT_TRUE(tests::spinUntil([&] { return !drive().fileDataArray().isEmpty(); }));
        const QStringList results = rowNames();
        // If the results had the same names as the folder, the waits further down could succeed
        // without the folder ever being shown.
        ASSERT_NE(sorted(results), docsRows);
        if (c.landsInTheMode) {
            // Empties release before calling what it held, so the check after leaving runs the
            // listing just in the cases that have not yet let it land.
            std::exchange(release, nullptr)();
            tests::spinFor(50ms);
            EXPECT_EQ(rowNames(), results) << "the folder's listing stays off the results";
        }
        c.leave();
        EXPECT_FALSE(drive().isSearchMode());
        EXPECT_FALSE(drive().isFilterMode());
        if (release)
            std::exchange(release, nullptr)();
        ASSERT_TRUE(tests::spinUntil([&] { return sorted(rowNames()) == docsRows; }));
        // A second look after a pause, to notice a late mode reply that would overwrite the
        // folder's rows.
        tests::spinFor(50ms);
        EXPECT_EQ(sorted(rowNames()), docsRows);
        EXPECT_EQ(drive().currentCloudDirectoryID(), docs);
        EXPECT_EQ(drive().totalFileCount(), 2) << "the folder's own total, not the one before it";
        EXPECT_TRUE(shown("pathContainerView"));
    }
}

TEST_F(DriveSearchTest, KeywordRulesForBlanksOneCharacterAndVIP)
{
    openWithTree();
    typeSearch(QStringLiteral(" \n "));
    EXPECT_FALSE(drive().isSearchMode());
    // One character: nothing for a signed-in user who is no VIP.
    typeSearch(QStringLiteral("报"));
    // Time for a request to be recorded if one had been sent; without it the zero count below
    // would prove little.
    tests::spinFor(50ms);
    EXPECT_FALSE(drive().isSearchMode());
    EXPECT_EQ(searches(), 0);
    // A VIP searches it.
    AFDataCenter::sharedDataCenter()->currentUser()->setMark3(1);
    typeSearch(QStringLiteral("报"));
    ASSERT_TRUE(tests::spinUntil([&] { return searches() == 1; }));
    EXPECT_TRUE(drive().isSearchMode());
    // Blanks leave search mode and clear the field.
    typeSearch(QStringLiteral("\t \n"));
    EXPECT_FALSE(drive().isSearchMode());
    // Back at once from the snapshot taken when the VIP search began.
    EXPECT_EQ(rowNames(), folderRows);
    // Nobody signed in: the search is tried (and fails without a request).
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    typeSearch(QStringLiteral("报"));
    EXPECT_TRUE(drive().isSearchMode());
    tests::spinFor(50ms);
    EXPECT_TRUE(drive().fileDataArray().isEmpty());
    // Still the single VIP search: without a user the page enters search mode, yet no request
    // reaches the service.
    EXPECT_EQ(searches(), 1);
}

TEST_F(DriveSearchTest, TotalsGivePagesAndLateRepliesAreDropped)
{
    openWithTree();
    // Holds the completion of each search, newest last. The replaced searcher sends nothing, so
    // the test decides when and in which order replies arrive.
    QList<AFDriveFeaturesState::FileListCompletion> pending;
    drive().driveFeatures().searcher = [&](const QString &, const QString &, qint64, qint64,
                                           AFDriveFeaturesState::FileListCompletion completion) { pending << completion; };
    // At 50 rows a page, a total of 101 needs 3 pages, 50 fits in 1 and 51 spills over to 2. A
    // total of 0 still gives 1 page, not 0.
    const struct {
        qint64 total;
        qint64 pages;
    } cases[] = {{0, 1}, {101, 3}, {50, 1}, {51, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        drive().performSearchWithKeyword(QStringLiteral("报告"));
        ASSERT_FALSE(pending.isEmpty());
        // Answers the search just started. The list holds at most one node whatever the total
        // says, so the page count must come from the reported total and not from the rows.
        pending.takeLast()(c.total ? AFFileNodeList{std::make_shared<AFFileNode>()} : AFFileNodeList{}, c.total, std::nullopt);
        tests::spinFor(2ms);
        EXPECT_EQ(drive().totalPages(), c.pages);
        EXPECT_EQ(drive().totalFileCount(), c.total);
    }
    // A reply that arrives after leaving search leaves the snapshot shown.
    drive().performSearchWithKeyword(QStringLiteral("迟到"));
    drive().exitSearchMode();
    pending.takeLast()({std::make_shared<AFFileNode>()}, 1, std::nullopt);
    tests::spinFor(5ms);
    EXPECT_EQ(rowNames(), folderRows);
    // The root's five entries. The last search reported 51, so the total has to be restored along
    // with the rows.
    EXPECT_EQ(drive().totalFileCount(), 5);
    // The reply of an older search in the same mode is dropped too.
    drive().performSearchWithKeyword(QStringLiteral("一"));
    drive().performSearchWithKeyword(QStringLiteral("二"));
    auto node = std::make_shared<AFFileNode>();
    node->setFileName(QStringLiteral("二.txt"));
    // takeLast answers the newer search first; the older one's reply then comes last with two
    // nameless rows, which would replace 二.txt if arrival order decided.
    pending.takeLast()({node}, 1, std::nullopt);
    pending.takeLast()({std::make_shared<AFFileNode>(), std::make_shared<AFFileNode>()}, 2, std::nullopt);
    tests::spinFor(5ms);
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("二.txt")}));
}

// Both listers are replaced, so each page change shows up as a mode and a page index in asked.
// Replies are given by hand, and the service should see no listing at all.
TEST_F(DriveSearchTest, ThePagingBarPagesSearchAndFilterResults)
{
    openWithTree();
    QList<QPair<QString, qint64>> asked; // mode and page index
    QList<AFDriveFeaturesState::FileListCompletion> pending;
    AFDriveFeaturesState &f = drive().driveFeatures();
    f.searcher = [&](const QString &, const QString &, qint64 page, qint64, AFDriveFeaturesState::FileListCompletion completion) {
        asked.append({QStringLiteral("search"), page});
        pending << completion;
    };
    f.filterLister = [&](const QString &, qint64 page, qint64, const QString &, bool, qint64,
                         AFDriveFeaturesState::FileListCompletion completion) {
        asked.append({QStringLiteral("filter"), page});
        pending << completion;
    };
    // Builds a one-row reply whose name tells which page it belongs to.
    const auto named = [](const QString &name) {
        auto node = std::make_shared<AFFileNode>();
        node->setFileName(name);
        return AFFileNodeList{node};
    };
    const int folderPages = listings();
    drive().performSearchWithKeyword(QStringLiteral("报告"));
    pending.takeLast()(named(QStringLiteral("第一页")), 101, std::nullopt);
    tests::spinFor(2ms);
    // The button takes a page number counted from 1 while the searcher gets an index counted from
    // 0, so button 3 must ask for index 2.
    drive().paginationButtonClicked(3);
    EXPECT_EQ(drive().currentPage(), 3);
    // Replies with a total of 0 on purpose: the 3 pages worked out from the first page's 101 files
    // must stay.
    pending.takeLast()(named(QStringLiteral("第三页")), 0, std::nullopt);
    tests::spinFor(2ms);
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("第三页")}));
    EXPECT_EQ(drive().totalPages(), 3) << "later pages keep the first page's totals";
    // Entered while the search is on its third page; the filter must still begin at index 0 and
    // not take over the search's position.
    drive().enterFilterMode(2);
    pending.takeLast()(named(QStringLiteral("图一")), 120, std::nullopt);
    tests::spinFor(2ms);
    drive().paginationButtonClicked(2);
    pending.takeLast()(named(QStringLiteral("图二")), 120, std::nullopt);
    tests::spinFor(2ms);
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("图二")}));
    // In order: the search's first page, button 3, the filter's first page, button 2.
    EXPECT_EQ(asked, (QList<QPair<QString, qint64>>{{"search", 0}, {"search", 2}, {"filter", 0}, {"filter", 1}}));
    EXPECT_EQ(listings(), folderPages) << "no folder page was asked for";
}

TEST_F(DriveSearchTest, FilterCodesRetitleAndRestoreAndTheMenuOffersEight)
{
    openWithTree();
    QWidget *filterButton = find(QStringLiteral("filterButtonContainer"));
    drive().showFilterMenu(filterButton);
    platform::ui::Popover *menu = drive().driveFeatures().filterPopover;
    ASSERT_TRUE(menu && menu->isShown());
    QWidget *content = menu->contentView();
    EXPECT_EQ(content->size(), QSize(270, 160));
    const QList<QPushButton *> buttons = content->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 8);
    // Buttons are named by filter code. They stand in three columns, 80 apart across and 33 down:
    // option 5 is in the second row, third column, at 20 + 2 * 80 = 180 and 20 + 33 = 53.
    EXPECT_EQ(content->findChild<QPushButton *>(QStringLiteral("filterOption_0"))->geometry(), QRect(20, 20, 75, 28));
    EXPECT_EQ(content->findChild<QPushButton *>(QStringLiteral("filterOption_5"))->geometry(), QRect(180, 53, 75, 28));
    EXPECT_EQ(content->findChild<QPushButton *>(QStringLiteral("filterOption_99"))->text(), QStringLiteral("其他"));
    // Code 0 outside filter mode only closes the menu.
    const int before = listings();
    content->findChild<QPushButton *>(QStringLiteral("filterOption_0"))->click();
    EXPECT_FALSE(menu->isShown());
    EXPECT_FALSE(drive().isFilterMode());
    tests::spinFor(20ms);
    EXPECT_EQ(listings(), before);

    drive().showFilterMenu(filterButton);
    // The popover is read from the state again after reopening the menu, not through the pointer
    // kept from the first opening.
    drive().driveFeatures().filterPopover->contentView()->findChild<QPushButton *>(QStringLiteral("filterOption_1"))->click();
    ASSERT_TRUE(backButton("filterBackButton"));
    EXPECT_EQ(backButton("filterBackButton")->text(), QStringLiteral("文档 | 退出筛选"));
    ASSERT_TRUE(tests::spinUntil([&] { return listings() == before + 1; }));
    {
        // The whole title shows (once the window has laid out the new width), also once the
        // button's font has grown after it was made.
        QPushButton *back = backButton("filterBackButton");
        // The width must cover the text as measured in the button's current font, plus 12 pixels.
        // Since layout happens later, the check has to spin.
        EXPECT_TRUE(tests::spinUntil([&] { return back->width() >= back->fontMetrics().horizontalAdvance(back->text()) + 12; }))
            << back->width();
        EXPECT_GE(backButton("filterBackButton")->width(), 80);
        // Kept so that the original font can be put back before the snapshot is taken.
        const QFont drawn = back->font();
        QFont larger = drawn;
        larger.setPixelSize(20);
        back->setFont(larger);
        EXPECT_TRUE(tests::spinUntil([&] { return back->width() >= back->fontMetrics().horizontalAdvance(back->text()) + 12; }))
            << back->width();
        back->setFont(drawn);
    }
    // Code 1 gives the root's three reports. The one in the subfolder is missing, so unlike the
    // search the filter stays within the current folder.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 3; }));
    snapshot(QStringLiteral("drive-filter"));
    // A button outside the menu is enough, because the handler takes the filter code from the
    // sender's "tag" property.
    QPushButton option2;
    option2.setProperty("tag", 2);
    drive().filterOptionClicked(&option2);
    EXPECT_EQ(backButton("filterBackButton")->text(), QStringLiteral("图片 | 退出筛选"));
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList({QStringLiteral("照片.jpg")}); }));
    const auto last = requests(QStringLiteral("webapi"), QStringLiteral("/files")).last();
    EXPECT_EQ(QUrlQuery(rawQuery(last)).queryItemValue(QStringLiteral("type")), QStringLiteral("2"));
    EXPECT_EQ(QUrlQuery(rawQuery(last)).queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    // A header sort click reloads filter page 1 with the new sort, staying in filter mode.
    drive().tableViewDidClickTableColumn(drive().browserState().fileTableView, QStringLiteral("size"));
    // Counted from the baseline: filter 1, filter 2 and the sorted reload make 3.
    ASSERT_TRUE(tests::spinUntil([&] { return listings() == before + 3; }));
    EXPECT_TRUE(drive().isFilterMode());
    const auto sorted = requests(QStringLiteral("webapi"), QStringLiteral("/files")).last();
    EXPECT_EQ(QUrlQuery(rawQuery(sorted)).queryItemValue(QStringLiteral("type")), QStringLiteral("2"));
    // The column is called "size" in the table but goes to the service as "file_size".
    EXPECT_EQ(QUrlQuery(rawQuery(sorted)).queryItemValue(QStringLiteral("o")), QStringLiteral("file_size"));
    // Lets the sorted reply land first, so leaving the filter is tested with the mode's newest
    // rows on the page.
    tests::spinFor(20ms);
    backButton("filterBackButton")->click();
    EXPECT_FALSE(drive().isFilterMode());
    // The folder's rows return in their earlier order although the sort was changed during the
    // filter, because the snapshot is put back as it was.
    EXPECT_EQ(rowNames(), folderRows);
    EXPECT_EQ(drive().currentCloudDirectoryID(), QStringLiteral("0"));
}

TEST_F(DriveSearchTest, StarredAndModesLeaveEachOther)
{
    openWithTree();
    drive().enterFilterMode(100);
    ASSERT_TRUE(backButton("filterBackButton"));
    // Code 100 has a title of its own, without the name and bar that the other codes put before
    // the exit text.
    EXPECT_EQ(backButton("filterBackButton")->text(), QStringLiteral("退出星标"));
    // A search started in filter mode leaves filter mode first: one back button.
    typeSearch(QStringLiteral("报告"));
    EXPECT_FALSE(drive().isFilterMode());
    EXPECT_TRUE(drive().isSearchMode());
    EXPECT_FALSE(backButton("filterBackButton"));
    ASSERT_TRUE(backButton("searchBackButton"));
    // A filter chosen in search mode restores the pre-search rows first, so that its snapshot is
    // the folder listing.
    drive().enterFilterMode(1);
    EXPECT_FALSE(drive().isSearchMode());
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 3; }));
    drive().exitFilterMode();
    // The filter was entered from a search, yet leaving it gives the root's rows and not the
    // search results.
    EXPECT_EQ(rowNames(), folderRows);
    // A header sort click in search mode leaves search mode and lists the folder.
    typeSearch(QStringLiteral("报告"));
    drive().tableViewDidClickTableColumn(drive().browserState().fileTableView, QStringLiteral("name"));
    EXPECT_FALSE(drive().isSearchMode());
}

// ---- labels ----

class DriveLabelTest : public DriveSearchTest {
protected:
    standin::LabelStandin &labels() { return standin::labelStandin(service); }
    // Looks the buttons up afresh on each call and gives an empty list while the label section
    // doesn't exist, so it can be polled in spinUntil. Only direct children count, which leaves
    // out buttons nested deeper.
    QList<QPushButton *> labelButtons()
    {
        QWidget *content = find(QStringLiteral("tagsContentView"));
        return content ? content->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly) : QList<QPushButton *>();
    }
    // Goes through the window's handler, which picks the page by this title, so the text must
    // match exactly.
    void openLabelPage()
    {
        window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("文件标签"));
    }
    // Joins the texts of the path's buttons with a bar, so endsWith("|标签：…") checks that the label
    // is the last step and has something before it. The path container must exist.
    QString crumbText()
    {
        QStringList texts;
        for (QPushButton *button : find(QStringLiteral("pathContainerView"))->findChildren<QPushButton *>())
            texts << button->text();
        return texts.join(QLatin1Char('|'));
    }
};

TEST_F(DriveLabelTest, ServiceLabelsFourToARowAndTheFirstLabelsFiles)
{
    const QString work = labels().addLabel(QStringLiteral("工作"), QStringLiteral("#FF0000"));
    const QString red = labels().addLabel(QStringLiteral("红色"), QStringLiteral("#FF0000"));
    // Five labels without colour after the two coloured ones make 7, at indexes 2 to 6, enough for
    // a second row of buttons.
    for (int i = 0; i < 5; ++i)
        labels().addLabel(QStringLiteral("标签%1").arg(i), QString());
    const QString tagged = tree().addFile(QStringLiteral("0"), QStringLiteral("合同.pdf"), 5);
    const QString taggedFolder = tree().addFolder(QStringLiteral("0"), QStringLiteral("项目"));
    // The file carries both labels and the folder just the first, so the first label lists 2
    // entries and the second lists 1.
    tree().update(tagged, [&](standin::RemoteEntry &e) { e.labels << work << red; });
    tree().update(taggedFolder, [&](standin::RemoteEntry &e) { e.labels << work; });
    openWithTree();
    openLabelPage();
    ASSERT_TRUE(tests::spinUntil([&] { return labelButtons().size() == 7; }));
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 2; }));
    // Nothing has been clicked: opening the page chooses the first label by itself.
    EXPECT_EQ(drive().selectedTagId(), work);
    QStringList names = rowNames();
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("合同.pdf"), QStringLiteral("项目")}));
    // The footer counts the label's files, not the folder's rows left behind.
    const auto footer = [&] { return find<QLabel>(QStringLiteral("paginationCountLabel")); };
    ASSERT_TRUE(footer());
    EXPECT_EQ(footer()->text(), QStringLiteral("共 2 个文件"));
    EXPECT_TRUE(crumbText().endsWith(QStringLiteral("|标签：工作"))) << crumbText().toStdString();
    const auto request = requests(QStringLiteral("webapi"), QStringLiteral("/label/files")).last();
    const QUrlQuery query(rawQuery(request));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("label_id")), work);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("o")), QStringLiteral("user_ptime"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));
    // Four to a row; "工作" shows its symbol, a service label without colour a palette dot.
    const QList<QPushButton *> buttons = labelButtons();
    EXPECT_EQ(buttons.at(0)->geometry(), QRect(12, 8, 73, 20));
    // Index 5 is 5 mod 4 = column 1 and 5 / 4 = row 1. Columns are 73 + 8 = 81 apart and rows 20 +
    // 8 = 28, which gives (93, 36).
    EXPECT_EQ(buttons.at(5)->geometry(), QRect(12 + 81, 8 + 28, 73, 20));
    // Labels 0 and 1 have the same colour, but the first shows a symbol and the second a dot, so
    // the symbol is chosen by name and comes before the colour.
    EXPECT_EQ(buttons.at(0)->findChild<QLabel *>(QStringLiteral("tagIcon"))->property("symbol").toString(), QStringLiteral("briefcase.fill"));
    EXPECT_EQ(buttons.at(1)->findChild<QLabel *>(QStringLiteral("tagIcon"))->property("dotColor").value<QColor>(), QColor(255, 0, 0));
    // A label without colour at index 6 takes palette entry 6 mod 6 = 0, the system red.
    EXPECT_EQ(buttons.at(6)->findChild<QLabel *>(QStringLiteral("tagIcon"))->property("dotColor").value<QColor>(),
              platform::ui::systemRedColor());
    EXPECT_NE(platform::ui::Layer::of(buttons.at(0))->backgroundColor().alpha(), 0) << "the chosen label is marked";
    EXPECT_EQ(drive().browserState().fileTableView->selectedRows(), QList<qint64>({0}));
    snapshot(QStringLiteral("drive-labels"));

    // Choosing another label lists its files; the chosen label again sends nothing.
    buttons.at(1)->click();
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList({QStringLiteral("合同.pdf")}); }));
    EXPECT_TRUE(crumbText().endsWith(QStringLiteral("|标签：红色"))) << crumbText().toStdString();
    ASSERT_TRUE(footer());
    EXPECT_EQ(footer()->text(), QStringLiteral("共 1 个文件"));
    const int sent = int(requests(QStringLiteral("webapi"), QStringLiteral("/label/files")).size());
    // Uses the button list taken before the first click, so choosing a label must leave the
    // existing buttons in place.
    buttons.at(1)->click();
    tests::spinFor(50ms);
    EXPECT_EQ(int(requests(QStringLiteral("webapi"), QStringLiteral("/label/files")).size()), sent);
}

TEST_F(DriveLabelTest, TheLabelPageIsNoFolderListingForTheRefreshAfterAnUpload)
{
    const QString work = labels().addLabel(QStringLiteral("工作"), QStringLiteral("#FF0000"));
    const QString tagged = tree().addFile(QStringLiteral("0"), QStringLiteral("合同.pdf"), 5);
    tree().update(tagged, [&](standin::RemoteEntry &e) { e.labels << work; });
    // An untagged file in the same folder, which would show up if the label page listed the folder
    // instead.
    tree().addFile(QStringLiteral("0"), QStringLiteral("other.txt"), 5);
    openWithTree();
    EXPECT_TRUE(window->driveShowsFolderListing()) << "the root folder";
    openLabelPage();
    // Must already be false before any reply, since an upload may finish at that moment and its
    // refresh would put folder rows on the label page.
    EXPECT_FALSE(window->driveShowsFolderListing()) << "the label page, before its files arrive";
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("合同.pdf")}; }));
    EXPECT_FALSE(window->driveShowsFolderListing()) << "the label's files";
    // The drive after leaving the label page for the file home is a folder listing again.
    window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近上传"));
    drive().showFileHomePage();
    EXPECT_TRUE(window->driveShowsFolderListing());
}

TEST_F(DriveLabelTest, BuiltInLabelsWhenTheListIsEmptyOrFails)
{
    const struct {
        const char *what;
        bool fail;
    } cases[] = {{"empty", false}, {"failing", true}};
    openWithTree();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The page is shared by both cases. Without clearing the labels and the chosen id, the
        // second case could pass on what the first one left behind.
        drive().driveFeatures().tagLabelsData.clear();
        drive().driveFeatures().selectedTagId.clear();
        if (c.fail)
            tree().script(QStringLiteral("/label/list"), {500, QByteArray("oops"), {}, 1});
        drive().hideTagsArea();
        openLabelPage();
        ASSERT_TRUE(tests::spinUntil([&] { return labelButtons().size() == 8; }));
        EXPECT_EQ(labelButtons().first()->findChild<QLabel *>(QStringLiteral("tagName"))->text(), QStringLiteral("工作"));
        // The first built-in label is chosen just as a service label would be; its id is "1".
        ASSERT_TRUE(tests::spinUntil([&] { return drive().selectedTagId() == QStringLiteral("1"); }));
    }
}

TEST_F(DriveLabelTest, AReplyForThePreviousLabelIsDropped)
{
    const QString a = labels().addLabel(QStringLiteral("甲"), QString());
    const QString b = labels().addLabel(QStringLiteral("乙"), QString());
    const QString fileA = tree().addFile(QStringLiteral("0"), QStringLiteral("甲.txt"), 5);
    const QString fileB = tree().addFile(QStringLiteral("0"), QStringLiteral("乙.txt"), 5);
    tree().update(fileA, [&](standin::RemoteEntry &e) { e.labels << a; });
    tree().update(fileB, [&](standin::RemoteEntry &e) { e.labels << b; });
    openWithTree();
    openLabelPage();
    ASSERT_TRUE(tests::spinUntil([&] { return labelButtons().size() == 2 && drive().fileDataArray().size() == 1; }));
    // Both requests leave in one turn; only the second label's reply may show.
    const int sent = int(requests(QStringLiteral("webapi"), QStringLiteral("/label/files")).size());
    // Starts with the second label because the first is already chosen and clicking it would send
    // nothing. Going second, first, second changes the choice each time, hence the 3 requests
    // awaited below.
    labelButtons().at(1)->click();
    labelButtons().at(0)->click();
    labelButtons().at(1)->click();
    ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("webapi"), QStringLiteral("/label/files")).size() == sent + 3; }));
    // Long enough for all three replies to land, so a wrongly accepted one for the first label
    // would be seen in the rows.
    tests::spinFor(100ms);
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("乙.txt")}));
    EXPECT_EQ(drive().selectedTagId(), b);
}

TEST_F(DriveLabelTest, ListRowChipsAndTheChipBuilder)
{
    // Built without a parent, so the test owns the chip and deletes it. No colour is passed in:
    // the name 蓝 alone gives the blue checked below.
    QWidget *bare = AFDrivePage::createMiniLabelView(QStringLiteral("蓝"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->property("chipText").value<QColor>(), QColor(0x34, 0x98, 0xdb));
    EXPECT_EQ(bare->height(), bare->findChild<QLabel *>()->height() + 8);
    delete bare;
    // An empty name gives no widget at all, so callers must be ready for null.
    EXPECT_FALSE(AFDrivePage::createMiniLabelView(QString()));
    QVariantList six;
    for (int i = 0; i < 6; ++i)
        six << QVariantMap{{QStringLiteral("name"), QStringLiteral("L%1").arg(i)}, {QStringLiteral("color"), QStringLiteral("#00FF00")}};
    std::unique_ptr<QWidget> row(AFDrivePage::createLabelChipRow(six));
    QStringList texts;
    for (QWidget *chip : row->findChildren<QWidget *>(QStringLiteral("labelChip"), Qt::FindDirectChildrenOnly))
        texts << chip->findChild<QLabel *>()->text();
    // Six labels are too many for a row: the first four keep their names and one "..." chip
    // replaces the rest, which makes five chips.
    EXPECT_EQ(texts, QStringList({"L0", "L1", "L2", "L3", "..."}));
    EXPECT_EQ(row->height(), 16);
    std::unique_ptr<QWidget> five(AFDrivePage::createLabelChipRow(six.mid(0, 5)));
    EXPECT_EQ(five->findChildren<QWidget *>(QStringLiteral("labelChip"), Qt::FindDirectChildrenOnly).size(), 5);
    // Without labels there is no row widget, not an empty one.
    EXPECT_FALSE(AFDrivePage::createLabelChipRow({}));
}

} // namespace
