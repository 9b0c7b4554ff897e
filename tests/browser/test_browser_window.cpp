// The drive browser of the main window against the stand-in service: page loads, navigation,
// paging, sorting, clicks and listings that fail or come late.
#include "tests/browser/browser_window_fixture.h"

#include "browser/AFDriveListCells.h"
#include "fileactions/AFDriveFileActions.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "tests/support/qstring_printer.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFToastView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace browserwindowtest;

namespace {

// Three stages share one window: the root as first loaded, the same folder after the page size
// drops to 2, then page 2 reached with a real button click. Each stage starts from the state the
// one before left, so their order matters.
TEST_F(BrowserWindowTest, FirstPageOfTheRootAtThePageSizeThenAPageSizeChange)
{
    open();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                       QStringLiteral("photo.jpg"), QStringLiteral("root.txt")}));
    const auto first = listing().last();
    EXPECT_EQ(first.queryValue(QStringLiteral("cid")), QStringLiteral("0"));
    EXPECT_EQ(first.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(first.queryValue(QStringLiteral("o")), QStringLiteral("file_name"));
    // The expected value is a list of row indexes, so {0} also proves that exactly one row is
    // selected.
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{0}) << "the first row is selected";
    EXPECT_TRUE(window->page<AFDrivePage>().browserState().isDetailPanelExpanded) << "the first root page opens the detail panel";
    auto *count = window->window()->findChild<QLabel *>(QStringLiteral("paginationCountLabel"));
    ASSERT_TRUE(count);
    // The label reads "5 files in total". Folders count too: A, B and C plus the two files make 5.
    EXPECT_EQ(count->text(), QStringLiteral("共 5 个文件"));
    EXPECT_FALSE(window->window()->findChild<QPushButton *>(QStringLiteral("jumpButton"))) << "one page: count only";

    // The settings page announces a new page size: page 1 again at that limit.
    window->page<AFDriveFileActions>().collapseDetailPanel(); // the user closed it
    // The count is taken before the notification goes out, so the wait below can't be met by the
    // listing already on screen.
    const int before = listRequests();
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    // Both halves are needed: the request count rises as soon as the request goes out, while the
    // row count shows that its reply has been put into the page.
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && window->page<AFDrivePage>().fileDataArray().size() == 2; }));
    EXPECT_EQ(listing().last().queryValue(QStringLiteral("limit")), QStringLiteral("2"));
    // Five entries at 2 per page give pages of 2, 2 and 1.
    EXPECT_EQ(window->page<AFDrivePage>().totalPages(), 3);
    EXPECT_FALSE(window->page<AFDrivePage>().browserState().isDetailPanelExpanded) << "once per process";
    // Paging buttons are found by object name. The positive suffixes are page numbers, while -2 is
    // the next button and -1 the previous one.
    auto *next = window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_-2"));
    auto *previous = window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_-1"));
    ASSERT_TRUE(next && previous);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());
    // The "current" property marks the button of the page shown. Checking page 2 as well makes
    // sure the mark isn't set on every button.
    EXPECT_TRUE(window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_1"))->property("current").toBool());
    EXPECT_FALSE(window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_2"))->property("current").toBool());

    // A page click goes to the folder loader and is remembered for the folder.
    const int beforeClick = listRequests();
    next->performClick();
    // In name order the five entries split into A and B, then C and photo.jpg, then root.txt, so
    // these two names can only be page 2.
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > beforeClick && rowNames() == QStringList{QStringLiteral("C"), QStringLiteral("photo.jpg")}; }));
    // The offset counts entries, not pages: (2 - 1) * 2 = 2.
    EXPECT_EQ(listing().last().queryValue(QStringLiteral("offset")), QStringLiteral("2"));
    EXPECT_EQ(window->page<AFDrivePage>().currentPage(), 2);
    // Pages are remembered by folder id, and "0" is the id of the root.
    EXPECT_EQ(window->page<AFDrivePage>().browserState().navigation.rememberedPage(QStringLiteral("0")), 2);
}

TEST_F(BrowserWindowTest, JumpsOutsideThePagesShowTheAlert)
{
    open();
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFDrivePage>().totalPages() == 3 && window->page<AFDrivePage>().fileDataArray().size() == 2; }));
    // With pages 1 to 3, "0" and "4" lie just outside each end, and "abc" is no number at all. All
    // three must end in the same alert.
    for (const QString &typed : {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("abc")}) {
        SCOPED_TRACE(typed.toStdString());
        QString shown;
        // The timer has to be armed before the jump: the alert's text is compared right after
        // jumpToPage returns, so the box must be read and closed while that call is still running.
        QTimer::singleShot(50ms, [&] {
            // If no alert is up when the timer fires, the text stays empty and the comparison
            // below fails.
            if (QMessageBox *box = platform::ui::currentAlertDialog()) {
                shown = box->text() + QLatin1Char('|') + box->informativeText();
                box->buttons().first()->click();
            }
        });
        const int before = listRequests();
        window->page<AFDrivePage>().jumpToPage(typed);
        // Title and detail are joined with a bar so that one comparison covers both: "Invalid page
        // number" and "Please enter a page number between 1 and 3". The 3 is the page total at
        // this page size.
        EXPECT_EQ(shown, QStringLiteral("页码无效|请输入1到3之间的页码"));
        // A refused jump must not reach the service.
        EXPECT_EQ(listRequests(), before);
    }
    const int before = listRequests();
    window->page<AFDrivePage>().jumpToPage(QStringLiteral("3"));
    // Page 3 holds only the fifth entry. This is the upper bound itself, so it also shows that the
    // range check includes its end.
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && rowNames() == QStringList{QStringLiteral("root.txt")}; }));

    // Return in the page field jumps as the button does.
    auto *field = window->window()->findChild<QLineEdit *>(QStringLiteral("jumpField"));
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("1"));
    // A real key event is sent to the field, so the connection from the field to the jump is
    // tested and not just jumpToPage.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFDrivePage>().currentPage() == 1 && rowNames().size() == 2; }));
}

TEST_F(BrowserWindowTest, BackForwardHistoryAndPageMemory)
{
    open();
    // Holds the request count from before a step. It goes to waitForRows with the expected folder,
    // because the root and A are each shown more than once here.
    int sent = 0;
    window->page<AFDrivePage>().tableViewSingleClick(rowOf(QStringLiteral("A")), 1); // a click on the name enters the folder
    ASSERT_TRUE(waitForRows(folderA));
    sent = listRequests();
    window->page<AFDrivePage>().goBack();
    ASSERT_TRUE(waitForRows(QStringLiteral("0"), sent));
    sent = listRequests();
    window->page<AFDrivePage>().goForward();
    ASSERT_TRUE(waitForRows(folderA, sent));
    sent = listRequests();
    window->page<AFDrivePage>().goBack();
    ASSERT_TRUE(waitForRows(QStringLiteral("0"), sent));
    // At this point the history is root, A with the root current. The new entry is checked
    // straight after the call, without waiting for C's rows.
    window->page<AFDrivePage>().navigateToCloudDirectory(folderC);
    EXPECT_EQ(window->page<AFDrivePage>().browserState().navigation.history(), (QStringList{QStringLiteral("0"), folderC}))
        << "entering C after back drops A";
    EXPECT_FALSE(window->page<AFDrivePage>().browserState().navigation.canGoForward());

    // Page 2 of A is remembered on the way back in, but not through the file opener's road.
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    // A's five files, a1.txt to a5.txt, make three pages at 2 per page. Both conditions are
    // awaited because the old listing had all five rows on one page.
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFDrivePage>().fileDataArray().size() == 2 && window->page<AFDrivePage>().totalPages() == 3; }));
    window->page<AFDrivePage>().goToPage(2);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a3.txt"), QStringLiteral("a4.txt")}; }));
    sent = listRequests();
    window->page<AFDrivePage>().navigateToCloudDirectory(QStringLiteral("0"));
    ASSERT_TRUE(waitForRows(QStringLiteral("0"), sent));
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    // No page is asked for here: landing on a3.txt and a4.txt comes from the page remembered when
    // A was left.
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a3.txt"), QStringLiteral("a4.txt")}; }));
    EXPECT_EQ(window->page<AFDrivePage>().currentPage(), 2);

    // A is already open at page 2, so the return to a1.txt and a2.txt shows that this route sets
    // the page back to 1 even within the same folder.
    window->page<AFDrivePage>().navigateToDirectory(folderA, QString());
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a1.txt"), QStringLiteral("a2.txt")}; }));
    EXPECT_EQ(window->page<AFDrivePage>().currentPage(), 1);

    // A page whose rows all went (deleted or moved away) gives way to the folder's last page.
    window->page<AFDrivePage>().goToPage(3);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a5.txt")}; }));
    // The file goes from the service's own tree and not through the window, so it is the refresh
    // below that has to find page 3 empty.
    for (const auto &entry : tree().children(folderA))
        if (entry.name == QLatin1String("a5.txt"))
            tree().recycle(entry.id);
    window->page<AFDrivePage>().refreshFileList(nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a3.txt"), QStringLiteral("a4.txt")}; }));
    EXPECT_EQ(window->page<AFDrivePage>().currentPage(), 2);
    // Four files are left, which fill exactly two pages, so the last page is now 2.
    EXPECT_EQ(window->page<AFDrivePage>().totalPages(), 2);
}

TEST_F(BrowserWindowTest, ReturningToAFolderScrollsTheListBackFromAShortOne)
{
    // A folder long enough to scroll, and short folders (the root, a subfolder) to leave it for.
    const QString many = tree().addFolder(QStringLiteral("0"), QStringLiteral("Many"));
    const QString sub = tree().addFolder(many, QStringLiteral("Sub"));
    tree().addFile(sub, QStringLiteral("s.txt"), 100);
    // The numbers are padded to two digits, m00.txt to m39.txt, so that name order and number
    // order agree.
    for (int i = 0; i < 40; ++i)
        tree().addFile(many, QStringLiteral("m%1.txt").arg(i, 2, 10, QLatin1Char('0')), 100);
    open();
    AFDrivePage &page = window->page<AFDrivePage>();
    // Takes the request count before the action runs, then waits for the folder's rows against
    // that count. Many is shown again and again, so its name alone wouldn't tell a new load from
    // an old one.
    const auto go = [&](const std::function<void()> &act, const QString &folder) {
        const int sent = listRequests();
        act();
        return waitForRows(folder, sent);
    };
    // Each case leaves Many for a folder too short to scroll and comes back by another route,
    // since history steps and direct navigation must all restore the position.
    const struct {
        const char *what;
        std::function<void()> leave;
        QString shortFolder;
        std::function<void()> back;
    } cases[] = {
        {"back from the root", [&] { page.navigateToCloudDirectory(QStringLiteral("0")); }, QStringLiteral("0"), [&] { page.goBack(); }},
        {"forward after back", [&] { page.goBack(); }, QStringLiteral("0"), [&] { page.goForward(); }},
        {"the path bar from a subfolder", [&] { page.navigateToCloudDirectory(sub); }, sub,
         [&] { page.navigateToCloudDirectory(many); }},
    };
    // The positions used are 150, 190 and 230. A value left over from an earlier case would
    // therefore not pass for the right one.
    int offset = 150;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first case starts outside Many, as each case ends there. After the first, the
        // history is root, Many, root with Many current, so the second case's goBack reaches the
        // root and its goForward has Many ahead.
        if (page.currentCloudDirectoryID() != many) {
            ASSERT_TRUE(go([&] { page.navigateToCloudDirectory(many); }, many));
        }
        QScrollBar *bar = table()->verticalScrollBar();
        // A scroll bar clamps its value to its range. Set too early, before the rows have been
        // laid out, the offset would be cut short and the later comparison would fail.
        ASSERT_TRUE(tests::spinUntil([&] { return bar->maximum() > offset; }));
        bar->setValue(offset);
        ASSERT_TRUE(go(c.leave, c.shortFolder));
        // A range of zero forces the bar's value to 0. The old position is then really lost from
        // the bar, and finding it again afterwards means that the page put it back.
        ASSERT_TRUE(tests::spinUntil([&] { return bar->maximum() == 0; })) << "the short folder does not scroll";
        ASSERT_TRUE(go(c.back, many));
        // The value is polled because the rows can arrive before the list is tall enough to scroll
        // to the old position.
        EXPECT_TRUE(tests::spinUntil([&] { return bar->value() == offset; })) << bar->value() << " of " << bar->maximum();
        offset += 40; // each case its own point
    }
}

TEST_F(BrowserWindowTest, NavigateToDirectorySelectsTheFileLater)
{
    open();
    // The name matters: B's other file is b.txt, which sorts first, so the target isn't row 0 and
    // the two selection checks below can't both be met by the same row.
    const QString target = tree().addFile(folderB, QStringLiteral("target.txt"), 1);
    window->page<AFDrivePage>().navigateToDirectory(folderB, target);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames().contains(QStringLiteral("target.txt")); }));
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{0}) << "the first row until the file is selected";
    ASSERT_TRUE(tests::spinUntil([&] { return table()->selectedRows() == QList<qint64>{rowOf(QStringLiteral("target.txt"))}; }));
}

TEST_F(BrowserWindowTest, AFileAskedForBeforeItsFolderListedIsSelectedWhenTheRowsCome)
{
    open();
    const QString target = tree().addFile(folderB, QStringLiteral("target.txt"), 1);
    // B's listing is held back past the selection's wait (a slow network).
    BrowserState &b = window->page<AFDrivePage>().browserState();
    // Stays empty until the service has answered for B, then holds everything needed to deliver
    // that answer.
    std::function<void()> releaseB;
    const auto real = b.lister;
    // Wraps the real lister: requests for other folders pass straight through, while B's goes to
    // the service as usual and only its reply is parked.
    b.lister = [&, real](const QString &folder, qint64 page, qint64 limit, const QString &sort, bool asc, auto done) {
        if (folder != folderB)
            return real(folder, page, limit, sort, asc, done);
        real(folder, page, limit, sort, asc, [&releaseB, done](auto files, auto path, qint64 total, auto error) {
            // Captured by value, because the reply's arguments are gone once this callback returns
            // and the delivery comes much later.
            releaseB = [=] { done(files, path, total, error); };
        });
    };
    window->page<AFDrivePage>().navigateToDirectory(folderB, target);
    ASSERT_TRUE(tests::spinUntil([&] { return bool(releaseB); }));
    // The selection's turn (half a second to the load, a second more to the selection) passes
    // with no rows.
    tests::spinFor(1800ms);
    // Also shows that entering a folder empties the list at once, so there was no row the
    // selection could have found.
    ASSERT_TRUE(rowNames().isEmpty());
    releaseB();
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames().contains(QStringLiteral("target.txt")); }));
    // Compared without a further wait: the selection has to come with the rows and not on a later
    // timer.
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{rowOf(QStringLiteral("target.txt"))}) << "selected as the rows came";

    // A pending selection belongs to its folder's listing: another folder's rows drop it.
    b.lister = real;
    // Sorts after a1.txt to a5.txt, so the first row, which a load selects by itself, is not this
    // file.
    const QString other = tree().addFile(folderA, QStringLiteral("other.txt"), 1);
    // Set by hand with a deliberate mismatch: the folder is B, but the file really is among A's
    // rows. Only the folder check can keep it from being selected.
    window->page<AFDrivePage>().browserState().pendingSelection = BrowserState::PendingSelection{folderB, other};
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
    EXPECT_NE(table()->selectedRows(), QList<qint64>{rowOf(QStringLiteral("other.txt"))});
    // The request is dropped for good, so a later visit to B can't bring it back.
    EXPECT_FALSE(window->page<AFDrivePage>().browserState().pendingSelection.has_value());
}

TEST_F(BrowserWindowTest, ALateReplyForAnEarlierFolderIsDropped)
{
    open();
    // Hold the reply for A until B's reply has been shown.
    BrowserState &b = window->page<AFDrivePage>().browserState();
    std::function<void()> releaseA;
    const auto real = b.lister;
    // Same wrapping as in the test above, this time parking A's reply and letting B's through.
    b.lister = [&, real](const QString &folder, qint64 page, qint64 limit, const QString &sort, bool asc, auto done) {
        if (folder == folderA) {
            real(folder, page, limit, sort, asc, [&releaseA, done](auto files, auto path, qint64 total, auto error) {
                releaseA = [=] { done(files, path, total, error); };
            });
            return;
        }
        real(folder, page, limit, sort, asc, done);
    };
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    // B is entered while A is still unanswered, so two listings are under way and the older one
    // will finish last.
    window->page<AFDrivePage>().navigateToCloudDirectory(folderB);
    ASSERT_TRUE(waitForRows(folderB));
    // Makes sure A's reply has come in and is parked; calling an empty function would throw.
    ASSERT_TRUE(tests::spinUntil([&] { return bool(releaseA); }));
    releaseA();
    // Gives an update queued by the late reply time to show itself before the rows are compared.
    tests::spinFor(50ms);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("b.txt")});
    // The total is checked apart from the rows: A holds five files, so a late reply that got
    // through to the count alone would show here.
    EXPECT_EQ(window->page<AFDrivePage>().totalFileCount(), 1);
}

TEST_F(BrowserWindowTest, ADoubleClickOpensAFileOnceAndTheCheckboxColumnOnlySelects)
{
    open();
    const qint64 row = rowOf(QStringLiteral("root.txt"));
    // The click position comes from visualRect, which is only useful for a row inside the
    // viewport.
    table()->scrollTo(table()->model()->index(int(row), 1));
    const QPoint nameCell = table()->visualRect(table()->model()->index(int(row), 2)).center();
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, nameCell);
    tests::spinFor(20ms);
    // The first half of a double click reaches the table as an ordinary click, so the file must
    // not be opened once for each.
    EXPECT_EQ(openedCount(), 1);
    EXPECT_TRUE(AFSimpleFileOpenManager::sharedManager()->fileWindow(rootFile)) << "root.txt's document window";
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{row}) << "selected before the action";
    EXPECT_EQ(AFSimpleFileOpenManager::sharedManager()->currentDirectoryFiles().size(), 5) << "the page's files";

    // The menu's "打开" (double action without a click) opens again.
    window->page<AFDrivePage>().tableViewDoubleClick();
    EXPECT_EQ(openedCount(), 2);

    // A click in the checkbox column toggles the row and opens nothing.
    window->page<AFDrivePage>().tableViewSingleClick(0, 0);
    EXPECT_EQ(table()->selectedRows(), (QList<qint64>{0, row}));
    window->page<AFDrivePage>().tableViewSingleClick(0, 0);
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{row});
    EXPECT_EQ(openedCount(), 2);

    // A click on a row checkbox adds its row to the selection without replacing it, and sends
    // no action (nothing opens); a second click takes it out again.
    ASSERT_TRUE(dynamic_cast<const AFRowCheckBoxCell *>(table()->cell(0, QStringLiteral("checkbox"))));
    // Column 0 holds the checkboxes. The click is aimed at the middle of the cell.
    const QPoint box = table()->visualRect(table()->model()->index(0, 0)).center();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(table()->selectedRows(), (QList<qint64>{0, row}));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{row});
    EXPECT_EQ(openedCount(), 2);

    // A click with Ctrl or Shift on a name picks rows and opens nothing.
    for (const Qt::KeyboardModifier key : {Qt::ControlModifier, Qt::ShiftModifier}) {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, key,
                          table()->visualRect(table()->model()->index(0, 2)).center());
        // Only row 0 is looked for, because Ctrl and Shift treat the rest of the selection
        // differently.
        EXPECT_TRUE(table()->selectedRows().contains(0));
        EXPECT_EQ(openedCount(), 2);
    }
}

// A click on a folder's name enters it; the second click of the same double click lands on the
// entered folder's first row (selected by the load) and opens nothing more.
TEST_F(BrowserWindowTest, ADoubleClickOnAFolderEntersThatFolderOnly)
{
    const QString sub = tree().addFolder(folderA, QStringLiteral("sub"));
    tree().addFile(sub, QStringLiteral("deep.txt"), 1);
    // The interval belongs to the whole application, so the old value is kept to be put back for
    // the tests that follow.
    const int interval = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(60000); // the second click belongs to the first, however slow the load
    open();
    const qint64 row = rowOf(QStringLiteral("A"));
    const QPoint nameCell = table()->visualRect(table()->model()->index(int(row), 2)).center();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, nameCell);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames().contains(QStringLiteral("sub")); }));
    // Counted after A has been listed, so any further request could only come from the second
    // click.
    const int before = listRequests();
    const QPoint first = table()->visualRect(table()->model()->index(int(rowOf(QStringLiteral("sub"))), 2)).center();
    // Stands for the second click at the same kind of place, a name cell, now that the rows under
    // the pointer are A's.
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, first);
    // Leaves time for an unwanted step into sub to send its request.
    tests::spinFor(100ms);
    QApplication::setDoubleClickInterval(interval);
    EXPECT_EQ(window->page<AFDrivePage>().currentCloudDirectoryID(), folderA);
    EXPECT_EQ(listRequests(), before) << "sub is not listed";
    EXPECT_TRUE(rowNames().contains(QStringLiteral("sub")));
}

// The service gone: a refresh or a step into a folder changes no row, the footer still counts
// the rows shown, and a toast says why.
TEST_F(BrowserWindowTest, AFailedListingKeepsTheRowsAndSaysWhy)
{
    open();
    const QStringList shown = rowNames();
    // The paging bar is rebuilt with each update: its label is looked up each time.
    const auto countText = [&] {
        auto *count = window->window()->findChild<QLabel *>(QStringLiteral("paginationCountLabel"));
        return count ? count->text() : QString();
    };
    const QString counted = countText();
    ASSERT_EQ(counted, QStringLiteral("共 5 个文件"));
    const struct {
        const char *name;
        std::function<void()> load;
    } cases[] = {
        {"refresh", [&] { window->page<AFDrivePage>().refreshFileList(); }},
        {"enter a folder", [&] { window->page<AFDrivePage>().navigateToCloudDirectory(folderA); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Toasts of the previous case would be counted again below. findChildren returns a
        // separate list, so deleting the widgets while walking it is fine.
        for (AFToastView *toast : window->window()->findChildren<AFToastView *>())
            delete toast;
        // Makes the service answer the listing with HTTP status 500, scripted anew for each case.
        tree().script(QStringLiteral("/files"), {500, QByteArray("down"), {}, 1});
        const int before = listRequests();
        c.load();
        // For the refresh the rows may match from the start, so the request count is what ties
        // this wait to the new load. The rows are compared again after the pause, to catch a
        // change that comes with the failure.
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && rowNames() == shown; }));
        tests::spinFor(50ms);
        EXPECT_EQ(rowNames(), shown);
        // For the second case this means the step into A is undone: the page still reports the
        // root, in line with the rows it shows.
        EXPECT_EQ(window->page<AFDrivePage>().currentCloudDirectoryID(), QStringLiteral("0"));
        EXPECT_EQ(countText(), counted);
        QStringList toasts;
        for (AFToastView *toast : window->window()->findChildren<AFToastView *>())
            toasts << toast->message();
        // Exactly one toast per failure: none would leave the user guessing, and two would repeat
        // the message.
        ASSERT_EQ(toasts.size(), 1);
        // The prefix means "Failed to load the file list:". Only this part is fixed, as the reason
        // follows it.
        EXPECT_TRUE(toasts.first().startsWith(QStringLiteral("加载文件列表失败："))) << toasts.first().toStdString();
    }
    // The service back: the folder loads as usual.
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
}

TEST_F(BrowserWindowTest, FoldersOpenedThroughTheOpenerAreEntered)
{
    open();
    // The node is built by hand with B's id, the root as its parent and the folder flag set, so
    // nothing depends on the row in the table.
    auto folder = AFFileNode::create(folderB, QStringLiteral("0"), QStringLiteral("B"), true);
    AFSimpleFileOpenManager::sharedManager()->openFile(folder, {folder});
    ASSERT_TRUE(waitForRows(folderB));
    // The opener hands folders to the browser, so no file counts as opened.
    EXPECT_EQ(openedCount(), 0);
}

TEST_F(BrowserWindowTest, HeaderSortingGoesThroughTheService)
{
    open();
    // The steps build on each other. The list opens sorted by name, ascending, so the first click
    // on that column turns it to descending and the second turns it back. Size then starts
    // ascending and date starts descending.
    const struct {
        const char *column, *field, *asc, *arrow;
    } steps[] = {{"name", "file_name", "0", "name"},   {"name", "file_name", "1", "name"}, {"size", "file_size", "1", "size"},
                 {"date", "user_utime", "0", "date"}, {"checkbox", "user_utime", "0", "date"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.column);
        const int before = listRequests();
        window->page<AFDrivePage>().tableViewDidClickTableColumn(table(), QString::fromLatin1(step.column));
        if (QLatin1String(step.column) == QLatin1String("checkbox")) {
            // A short pause in which a wrong request would go out. With no request expected, there
            // is no new query to compare.
            tests::spinFor(20ms);
            EXPECT_EQ(listRequests(), before);
            continue;
        }
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && !window->page<AFDrivePage>().fileDataArray().isEmpty(); }));
        // The table's column names are not the service's field names: a click on "date", for
        // example, must be sent as "user_utime".
        EXPECT_EQ(listing().last().queryValue(QStringLiteral("o")), QString::fromLatin1(step.field));
        EXPECT_EQ(listing().last().queryValue(QStringLiteral("asc")), QString::fromLatin1(step.asc));
        EXPECT_EQ(table()->sortIndicatorColumn(), QString::fromLatin1(step.arrow));
    }
}

} // namespace
