// The drive browser of the main window against the stand-in service: page loads, navigation,
// paging, sorting, clicks, file-state announcements, thumbnails and the mended faults.
#include "browser/AFDrivePage.h"
#include "fileactions/AFDriveFileActions.h"
#include "fileactions/AFDetailPanelState.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveListCells.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileCollectionViewItem.h"
#include "browser/BrowserState.h"
#include "files/AFFileStateManager.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "model/AFFileConstants.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/table_view.h"
#include "tests/browser/drive_features_support.h"
#include "tests/files/files_test_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFContextMenuCollectionView.h"
#include "viewers/AFSimpleFileOpenManager.h"
#include "ui/AFToastView.h"

#include "app/AFDataCenter.h"
#include "files/AFFilesTestSeams.h"
#include "transfer/AFTransferTestSeams.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QMessageBox>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

class BrowserWindowTest : public filestest::FilesServiceTest {
protected:
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        AFTransferTestSeams::resetSharedState();
        AFFilesTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
        tree().setThumbnailSigningKey(AFThumbnailSigningKeyDefault);
        folderA = tree().addFolder(QStringLiteral("0"), QStringLiteral("A"));
        folderB = tree().addFolder(QStringLiteral("0"), QStringLiteral("B"));
        folderC = tree().addFolder(QStringLiteral("0"), QStringLiteral("C"));
        for (int i = 1; i <= 5; ++i)
            tree().addFile(folderA, QStringLiteral("a%1.txt").arg(i), 100);
        tree().addFile(folderB, QStringLiteral("b.txt"), 100);
        rootFile = tree().addFile(QStringLiteral("0"), QStringLiteral("root.txt"), 2048);
        tree().addFile(QStringLiteral("0"), QStringLiteral("photo.jpg"), 4096);
    }

    void TearDown() override
    {
        window.reset();
        tests::spinFor(1ms);
        AFTransferTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
        FilesServiceTest::TearDown();
    }

    // A window whose drive page has shown page 1 of the root.
    void open()
    {
        AFMainWindowController::Options options;
        options.notificationCenter = &center;
        options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
        window = std::make_unique<AFMainWindowController>(std::move(options));
        window->windowDidLoad();
        window->window()->resize(1200, 750);
        window->window()->show();
        ASSERT_TRUE(waitForRows(QStringLiteral("0")));
    }

    platform::ui::TableView *table() { return window->page<AFDrivePage>().browserState().fileTableView; }

    QStringList rowNames() const
    {
        QStringList names;
        for (const QVariant &row : window->page<AFDrivePage>().fileDataArray())
            names << AFDriveRowRecord::rowName(row);
        return names;
    }

    int listRequests() const { return int(listing().size()); }
    QList<standin::RecordedRequest> listing() const
    {
        QList<standin::RecordedRequest> out;
        for (const auto &r : service.requests()) {
            if (r.path == QLatin1String("/files"))
                out << r;
        }
        return out;
    }

    // Waits until a listing reply for `folderID` has been applied.
    bool waitForRows(const QString &folderID, int requestsBefore = -1)
    {
        const int before = requestsBefore;
        return tests::spinUntil([&] {
            return window->page<AFDrivePage>().currentCloudDirectoryID() == folderID && !window->page<AFDrivePage>().fileDataArray().isEmpty()
                   && (before < 0 || listRequests() > before);
        });
    }

    qint64 rowOf(const QString &name) const { return rowNames().indexOf(name); }

    QString folderA, folderB, folderC, rootFile;
    platform::NotificationCenter center;
    std::unique_ptr<AFMainWindowController> window;
    qint64 openedCount() const { return AFSimpleFileOpenManager::sharedManager()->openedFileCount(); }
};

TEST_F(BrowserWindowTest, FirstPageOfTheRootAtThePageSizeThenAPageSizeChange)
{
    open();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                       QStringLiteral("photo.jpg"), QStringLiteral("root.txt")}));
    const auto first = listing().last();
    EXPECT_EQ(first.queryValue(QStringLiteral("cid")), QStringLiteral("0"));
    EXPECT_EQ(first.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(first.queryValue(QStringLiteral("o")), QStringLiteral("file_name"));
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{0}) << "the first row is selected";
    EXPECT_TRUE(window->page<AFDrivePage>().browserState().isDetailPanelExpanded) << "the first root page opens the detail panel";
    auto *count = window->window()->findChild<QLabel *>(QStringLiteral("paginationCountLabel"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("共 5 个文件"));
    EXPECT_FALSE(window->window()->findChild<QPushButton *>(QStringLiteral("jumpButton"))) << "one page: count only";

    // The settings page announces a new page size: page 1 again at that limit.
    window->page<AFDriveFileActions>().collapseDetailPanel(); // the user closed it
    const int before = listRequests();
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && window->page<AFDrivePage>().fileDataArray().size() == 2; }));
    EXPECT_EQ(listing().last().queryValue(QStringLiteral("limit")), QStringLiteral("2"));
    EXPECT_EQ(window->page<AFDrivePage>().totalPages(), 3);
    EXPECT_FALSE(window->page<AFDrivePage>().browserState().isDetailPanelExpanded) << "once per process";
    auto *next = window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_-2"));
    auto *previous = window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_-1"));
    ASSERT_TRUE(next && previous);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_1"))->property("current").toBool());
    EXPECT_FALSE(window->window()->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_2"))->property("current").toBool());

    // A page click goes to the folder loader and is remembered for the folder.
    const int beforeClick = listRequests();
    next->performClick();
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > beforeClick && rowNames() == QStringList{QStringLiteral("C"), QStringLiteral("photo.jpg")}; }));
    EXPECT_EQ(listing().last().queryValue(QStringLiteral("offset")), QStringLiteral("2"));
    EXPECT_EQ(window->page<AFDrivePage>().currentPage(), 2);
    EXPECT_EQ(window->page<AFDrivePage>().browserState().navigation.rememberedPage(QStringLiteral("0")), 2);
}

TEST_F(BrowserWindowTest, JumpsOutsideThePagesShowTheAlert)
{
    open();
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFDrivePage>().totalPages() == 3 && window->page<AFDrivePage>().fileDataArray().size() == 2; }));
    for (const QString &typed : {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("abc")}) {
        SCOPED_TRACE(typed.toStdString());
        QString shown;
        QTimer::singleShot(50ms, [&] {
            if (QMessageBox *box = platform::ui::currentAlertDialog()) {
                shown = box->text() + QLatin1Char('|') + box->informativeText();
                box->buttons().first()->click();
            }
        });
        const int before = listRequests();
        window->page<AFDrivePage>().jumpToPage(typed);
        EXPECT_EQ(shown, QStringLiteral("页码无效|请输入1到3之间的页码"));
        EXPECT_EQ(listRequests(), before);
    }
    const int before = listRequests();
    window->page<AFDrivePage>().jumpToPage(QStringLiteral("3"));
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && rowNames() == QStringList{QStringLiteral("root.txt")}; }));
}

TEST_F(BrowserWindowTest, BackForwardHistoryAndPageMemory)
{
    open();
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
    window->page<AFDrivePage>().navigateToCloudDirectory(folderC);
    EXPECT_EQ(window->page<AFDrivePage>().browserState().navigation.history(), (QStringList{QStringLiteral("0"), folderC}))
        << "entering C after back drops A";
    EXPECT_FALSE(window->page<AFDrivePage>().browserState().navigation.canGoForward());

    // Page 2 of A is remembered on the way back in, but not through the file opener's road.
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFDrivePage>().fileDataArray().size() == 2 && window->page<AFDrivePage>().totalPages() == 3; }));
    window->page<AFDrivePage>().goToPage(2);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a3.txt"), QStringLiteral("a4.txt")}; }));
    sent = listRequests();
    window->page<AFDrivePage>().navigateToCloudDirectory(QStringLiteral("0"));
    ASSERT_TRUE(waitForRows(QStringLiteral("0"), sent));
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a3.txt"), QStringLiteral("a4.txt")}; }));
    EXPECT_EQ(window->page<AFDrivePage>().currentPage(), 2);

    window->page<AFDrivePage>().navigateToDirectory(folderA, QString());
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("a1.txt"), QStringLiteral("a2.txt")}; }));
    EXPECT_EQ(window->page<AFDrivePage>().currentPage(), 1);
}

TEST_F(BrowserWindowTest, NavigateToDirectorySelectsTheFileLater)
{
    open();
    const QString target = tree().addFile(folderB, QStringLiteral("target.txt"), 1);
    window->page<AFDrivePage>().navigateToDirectory(folderB, target);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames().contains(QStringLiteral("target.txt")); }));
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{0}) << "the first row until the file is selected";
    ASSERT_TRUE(tests::spinUntil([&] { return table()->selectedRows() == QList<qint64>{rowOf(QStringLiteral("target.txt"))}; }));
}

TEST_F(BrowserWindowTest, ALateReplyForAnEarlierFolderIsDropped)
{
    open();
    // Hold the reply for A until B's reply has been shown.
    BrowserState &b = window->page<AFDrivePage>().browserState();
    std::function<void()> releaseA;
    const auto real = b.lister;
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
    window->page<AFDrivePage>().navigateToCloudDirectory(folderB);
    ASSERT_TRUE(waitForRows(folderB));
    ASSERT_TRUE(tests::spinUntil([&] { return bool(releaseA); }));
    releaseA();
    tests::spinFor(50ms);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("b.txt")});
    EXPECT_EQ(window->page<AFDrivePage>().totalFileCount(), 1);
}

TEST_F(BrowserWindowTest, ADoubleClickOpensAFileOnceAndTheCheckboxColumnOnlySelects)
{
    open();
    const qint64 row = rowOf(QStringLiteral("root.txt"));
    table()->scrollTo(table()->model()->index(int(row), 1));
    const QPoint nameCell = table()->visualRect(table()->model()->index(int(row), 2)).center();
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, nameCell);
    tests::spinFor(20ms);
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
    const QPoint box = table()->visualRect(table()->model()->index(0, 0)).center();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(table()->selectedRows(), (QList<qint64>{0, row}));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(table()->selectedRows(), QList<qint64>{row});
    EXPECT_EQ(openedCount(), 2);
}

// A click on a folder's name enters it; the second click of the same double click lands on the
// entered folder's first row (selected by the load) and opens nothing more.
TEST_F(BrowserWindowTest, ADoubleClickOnAFolderEntersThatFolderOnly)
{
    const QString sub = tree().addFolder(folderA, QStringLiteral("sub"));
    tree().addFile(sub, QStringLiteral("deep.txt"), 1);
    const int interval = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(60000); // the second click belongs to the first, however slow the load
    open();
    const qint64 row = rowOf(QStringLiteral("A"));
    const QPoint nameCell = table()->visualRect(table()->model()->index(int(row), 2)).center();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, nameCell);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames().contains(QStringLiteral("sub")); }));
    const int before = listRequests();
    const QPoint first = table()->visualRect(table()->model()->index(int(rowOf(QStringLiteral("sub"))), 2)).center();
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, first);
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
        for (AFToastView *toast : window->window()->findChildren<AFToastView *>())
            delete toast;
        tree().script(QStringLiteral("/files"), {500, QByteArray("down"), {}, 1});
        const int before = listRequests();
        c.load();
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && rowNames() == shown; }));
        tests::spinFor(50ms);
        EXPECT_EQ(rowNames(), shown);
        EXPECT_EQ(window->page<AFDrivePage>().currentCloudDirectoryID(), QStringLiteral("0"));
        EXPECT_EQ(countText(), counted);
        QStringList toasts;
        for (AFToastView *toast : window->window()->findChildren<AFToastView *>())
            toasts << toast->message();
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts.first().startsWith(QStringLiteral("加载文件列表失败："))) << toasts.first().toStdString();
    }
    // The service back: the folder loads as usual.
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
}

TEST_F(BrowserWindowTest, FoldersOpenedThroughTheOpenerAreEntered)
{
    open();
    auto folder = AFFileNode::create(folderB, QStringLiteral("0"), QStringLiteral("B"), true);
    AFSimpleFileOpenManager::sharedManager()->openFile(folder, {folder});
    ASSERT_TRUE(waitForRows(folderB));
    EXPECT_EQ(openedCount(), 0);
}

TEST_F(BrowserWindowTest, HeaderSortingGoesThroughTheService)
{
    open();
    const struct {
        const char *column, *field, *asc, *arrow;
    } steps[] = {{"name", "file_name", "0", "name"},   {"name", "file_name", "1", "name"}, {"size", "file_size", "1", "size"},
                 {"date", "user_utime", "0", "date"}, {"checkbox", "user_utime", "0", "date"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.column);
        const int before = listRequests();
        window->page<AFDrivePage>().tableViewDidClickTableColumn(table(), QString::fromLatin1(step.column));
        if (QLatin1String(step.column) == QLatin1String("checkbox")) {
            tests::spinFor(20ms);
            EXPECT_EQ(listRequests(), before);
            continue;
        }
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && !window->page<AFDrivePage>().fileDataArray().isEmpty(); }));
        EXPECT_EQ(listing().last().queryValue(QStringLiteral("o")), QString::fromLatin1(step.field));
        EXPECT_EQ(listing().last().queryValue(QStringLiteral("asc")), QString::fromLatin1(step.asc));
        EXPECT_EQ(table()->sortIndicatorColumn(), QString::fromLatin1(step.arrow));
    }
}

TEST_F(BrowserWindowTest, FileStateAnnouncementsUpdateOnlyTheirRows)
{
    drivetest::SourceArtwork artwork; // the grid's marks are drawn from it
    open();
    int sent = 0;
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
    const QString older = window->page<AFDrivePage>().getViewContextID();
    sent = listRequests();
    window->page<AFDrivePage>().navigateToCloudDirectory(QStringLiteral("0"));
    ASSERT_TRUE(waitForRows(QStringLiteral("0"), sent));
    const QString current = window->page<AFDrivePage>().getViewContextID();
    ASSERT_NE(older, current);

    const qint64 row = rowOf(QStringLiteral("root.txt"));
    auto cached = AFFileNode::create(rootFile, QStringLiteral("0"), QStringLiteral("root.txt"));
    cached->setIsStarred(true);
    AFFileStateManager::sharedManager()->cacheFileState(cached);
    auto starred = [&] { return window->page<AFDrivePage>().fileDataArray().at(row).toMap().value(QStringLiteral("starred")).toBool(); };
    const struct {
        const char *what;
        QVariantMap info;
    } ignored[] = {
        {"own source", {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), current}, {QStringLiteral("sourceContextID"), current}}},
        {"other context", {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), QStringLiteral("labels")}}},
        {"no IDs", {{QStringLiteral("fileIDs"), QVariantList()}}},
        {"older context ID", {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), older}}},
    };
    for (const auto &c : ignored) {
        SCOPED_TRACE(c.what);
        center.post(QStringLiteral("AFFileStateDidUpdateNotification"), nullptr, c.info);
        tests::spinFor(20ms);
        EXPECT_FALSE(starred());
    }
    center.post(QStringLiteral("AFFileStateDidUpdateNotification"), nullptr,
                            {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), current},
                             {QStringLiteral("sourceContextID"), QStringLiteral("labelWindow")}});
    ASSERT_TRUE(tests::spinUntil([&] { return starred(); }));
    EXPECT_TRUE(AFDriveRowRecord::fileNode(window->page<AFDrivePage>().fileDataArray().at(row))->isStarred());
    const auto *cell = dynamic_cast<const AFDriveNameCell *>(table()->cell(row, QStringLiteral("name")));
    ASSERT_TRUE(cell) << "the row's name cell is drawn";
    EXPECT_EQ(cell->badges, QList<AFDriveNameCell::Badge>{AFDriveNameCell::Badge::Star}) << "the star badge is drawn";
    for (qint64 other = 0; other < window->page<AFDrivePage>().fileDataArray().size(); ++other) {
        if (other != row) {
            EXPECT_FALSE(window->page<AFDrivePage>().fileDataArray().at(other).toMap().value(QStringLiteral("starred")).toBool());
        }
    }

    // In grid mode the item's marks follow the change too, and the grid's selection stays.
    AFDrivePage &drive = window->page<AFDrivePage>();
    drive.viewModeChanged(1);
    AFContextMenuCollectionView *grid = drive.driveFeatures().fileCollectionView;
    ASSERT_TRUE(grid);
    const auto marks = [&] {
        QStringList out;
        auto *item = qobject_cast<AFFileCollectionViewItem *>(grid->indexWidget(grid->model()->index(int(row), 0)));
        if (item)
            for (const QLabel *mark : item->findChildren<QLabel *>())
                if (!mark->isHidden() && mark->property("mark").isValid())
                    out << mark->property("mark").toString();
        return out;
    };
    ASSERT_EQ(marks(), QStringList{QStringLiteral("star_filled")});
    const qint64 selected = row == 0 ? 1 : 0;
    grid->selectionModel()->select(grid->model()->index(int(selected), 0), QItemSelectionModel::ClearAndSelect);
    cached->setIsStarred(false);
    AFFileStateManager::sharedManager()->cacheFileState(cached);
    center.post(QStringLiteral("AFFileStateDidUpdateNotification"), nullptr,
                {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), current},
                 {QStringLiteral("sourceContextID"), QStringLiteral("labelWindow")}});
    ASSERT_TRUE(tests::spinUntil([&] { return !starred(); }));
    EXPECT_TRUE(marks().isEmpty()) << marks().join(u',').toStdString();
    EXPECT_EQ(drive.collectionSelection(), QList<qint64>{selected});
}

TEST_F(BrowserWindowTest, AGridLoadSelectsItsFirstItem)
{
    open();
    AFDrivePage &drive = window->page<AFDrivePage>();
    drive.viewModeChanged(1);
    ASSERT_TRUE(drive.driveFeatures().fileCollectionView);
    const int sent = listRequests();
    drive.navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA, sent));
    ASSERT_TRUE(tests::spinUntil([&] { return !drive.collectionSelection().isEmpty(); }));
    EXPECT_EQ(drive.collectionSelection(), QList<qint64>{0});
}

TEST_F(BrowserWindowTest, UnregisterRemovesTheRegisteredContext)
{
    open();
    const QString registered = window->page<AFDrivePage>().browserState().registeredViewContextID;
    ASSERT_TRUE(registered.startsWith(QStringLiteral("mainWindow_root_")));
    ASSERT_TRUE(AFFileStateManager::sharedManager()->viewContext(registered));
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
    EXPECT_NE(window->page<AFDrivePage>().getViewContextID(), registered);
    window.reset();
    EXPECT_FALSE(AFFileStateManager::sharedManager()->viewContext(registered));
}

TEST_F(BrowserWindowTest, SignedThumbnailsLandOnlyOnTheRowsTheyWereLoadedFor)
{
    // Enough pictures for three pages of two rows.
    const QString pictures = tree().addFolder(QStringLiteral("0"), QStringLiteral("pictures"));
    for (int i = 1; i <= 6; ++i)
        tree().addFile(pictures, QStringLiteral("p%1.jpg").arg(i), 10);
    open();
    // Closed, the detail panel leaves the list its full width: narrowed below its columns' widths,
    // the list lays its header out again on each page and asks for the visible rows' own icons,
    // which would land on page 3 before the check below.
    window->page<AFDriveFileActions>().collapseDetailPanel();
    ASSERT_TRUE(tests::spinUntil([&] { return !window->window()->findChild<QWidget *>(QStringLiteral("fileDetailPanel")); }));
    // The page size's own reload ends before the folder is entered, so no later load drops the answers.
    const int before = listRequests();
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && window->page<AFDrivePage>().fileDataArray().size() == 2; }));
    window->page<AFDrivePage>().navigateToCloudDirectory(pictures);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("p1.jpg"), QStringLiteral("p2.jpg")}; }));
    auto hasPicture = [&](qint64 row) {
        return window->page<AFDrivePage>().fileDataArray().at(row).toMap().value(QStringLiteral("icon")).metaType() == QMetaType::fromType<QPixmap>();
    };
    // Icons are asked for the rows the table shows, so each ask waits for the page's rows to be laid out.
    auto bothRowsInSight = [&] {
        const auto [first, last] = table()->visibleRowRange();
        return first == 0 && last >= 1;
    };
    // The stand-in answers only signed, unexpired addresses: the rows get their thumbnails.
    ASSERT_TRUE(tests::spinUntil(bothRowsInSight));
    window->page<AFDrivePage>().loadIconsForVisibleRows();
    ASSERT_TRUE(tests::spinUntil([&] { return hasPicture(0) && hasPicture(1); }));
    auto thumbRequests = [&] {
        int n = 0;
        for (const auto &r : service.requests())
            n += r.path.startsWith(QLatin1String("/thumb/")) ? 1 : 0;
        return n;
    };
    const int thumbsBefore = thumbRequests();

    // Page 2's thumbnails are asked for, then the page changes before they arrive.
    window->page<AFDrivePage>().goToPage(2);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("p3.jpg"), QStringLiteral("p4.jpg")}; }));
    ASSERT_TRUE(tests::spinUntil(bothRowsInSight));
    window->page<AFDrivePage>().loadIconsForVisibleRows();
    window->page<AFDrivePage>().goToPage(3);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("p5.jpg"), QStringLiteral("p6.jpg")}; }));
    ASSERT_TRUE(tests::spinUntil([&] { return thumbRequests() >= thumbsBefore + 2; }));
    tests::spinFor(100ms);
    EXPECT_FALSE(hasPicture(0));
    EXPECT_FALSE(hasPicture(1));

    // An unsigned address of a known picture is refused.
    const QString sha1 = AFDriveRowRecord::fileNode(window->page<AFDrivePage>().fileDataArray().at(0))->sha1();
    const QString thumb = window->page<AFDrivePage>().fileDataArray().at(0).toMap().value(QStringLiteral("thumbnailURL")).toString();
    ASSERT_TRUE(thumb.contains(sha1 + QStringLiteral("_100?s=")));
    ASSERT_TRUE(thumb.contains(QStringLiteral("&t=")));
}

} // namespace

namespace {

TEST_F(BrowserWindowTest, ThumbnailHostRefusesUnsignedOrExpiredAddresses)
{
    const QString picture = tree().addFile(QStringLiteral("0"), QStringLiteral("x.png"), 10);
    auto node = AFFileNode::create(picture, QStringLiteral("0"), QStringLiteral("x.png"));
    node->setSha1(tree().entry(picture)->sha1);
    const QString fresh = node->generateImageURLWithSize(100);
    const QString expired = node->generateImageURLWithSize(100, double(QDateTime::currentSecsSinceEpoch() - 7200));
    QString unsignedAddress = fresh;
    unsignedAddress.replace(QRegularExpression(QStringLiteral("s=[^&]+")), QStringLiteral("s=AAAAAAAAAAAAAAAAAAAAAA"));
    auto unknown = AFFileNode::create(QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("y.png"));
    unknown->setSha1(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
    const struct {
        const char *what;
        QString address;
        int status;
    } cases[] = {{"signed", fresh, 200}, {"expired", expired, 403}, {"wrong signature", unsignedAddress, 403},
                 {"unknown file", unknown->generateImageURLWithSize(100), 403}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(c.address)));
        ASSERT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        if (c.status == 200) {
            EXPECT_FALSE(QImage::fromData(reply->readAll()).isNull());
        }
        reply->deleteLater();
    }
}

TEST_F(BrowserWindowTest, HiddenFilesAreFadedInHiddenModeAndTheSeededFolderPages)
{
    tree().addFile(QStringLiteral("0"), QStringLiteral("secret.txt"), 1, QString(), true);
    AFDataCenter::sharedDataCenter()->setHiddenModeSetting(QString(), 1);
    open();
    const qint64 row = rowOf(QStringLiteral("secret.txt"));
    ASSERT_GE(row, 0);
    const auto *cell = dynamic_cast<const AFDriveNameCell *>(table()->cell(row, QStringLiteral("name")));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->iconFaded);
    const auto *plain = dynamic_cast<const AFDriveNameCell *>(table()->cell(rowOf(QStringLiteral("root.txt")), QStringLiteral("name")));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->iconFaded);

    const QString big = tree().seedLargeFolder(QStringLiteral("0"), QStringLiteral("big"), 2500);
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 1000}});
    window->page<AFDrivePage>().navigateToCloudDirectory(big);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFDrivePage>().fileDataArray().size() == 1000; }));
    EXPECT_EQ(window->page<AFDrivePage>().totalFileCount(), 2500);
    EXPECT_EQ(window->page<AFDrivePage>().totalPages(), 3);
    EXPECT_LT(table()->liveCellViewCount(), 5 * 20) << "cells for the rows in sight only";
    AFDataCenter::sharedDataCenter()->setHiddenModeSetting(QString(), 0);
}

} // namespace

TEST_F(BrowserWindowTest, NameCellsShowTheListingsLabelsAndStarAndTheColumnsFitTheWindow)
{
    tree().update(rootFile, [](standin::RemoteEntry &e) {
        e.labels = {QStringLiteral("工作"), QStringLiteral("家庭")};
        e.starred = true;
    });
    open();
    const qint64 row = rowOf(QStringLiteral("root.txt"));
    ASSERT_GE(row, 0);
    const auto *cell = dynamic_cast<const AFDriveNameCell *>(table()->cell(row, QStringLiteral("name")));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->name, QStringLiteral("root.txt"));
    ASSERT_EQ(cell->labels.size(), 2);
    EXPECT_EQ(cell->labels.at(0).name, QStringLiteral("工作"));
    EXPECT_EQ(cell->labels.at(1).name, QStringLiteral("家庭"));
    EXPECT_EQ(cell->badges, QList<AFDriveNameCell::Badge>{AFDriveNameCell::Badge::Star});
    const auto *plain = dynamic_cast<const AFDriveNameCell *>(table()->cell(rowOf(QStringLiteral("photo.jpg")), QStringLiteral("name")));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->labels.isEmpty());
    EXPECT_TRUE(plain->badges.isEmpty());
    const auto *size = dynamic_cast<const AFDriveTextCell *>(table()->cell(row, QStringLiteral("size")));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text, QStringLiteral("2.00 KB"));

    // At the default width with the detail panel closed the columns fit: no horizontal scrolling,
    // the name column takes the rest. (With the panel open the list may scroll sideways instead.)
    window->page<AFDriveFileActions>().collapseDetailPanel();
    ASSERT_TRUE(tests::spinUntil([&] { return !window->page<AFDriveFileActions>().detailPanelState().animation; }));
    tests::spinFor(30ms);
    EXPECT_FALSE(table()->horizontalScrollBar()->isVisible());
    const int columns = table()->columnWidth(0) + table()->columnWidth(1) + table()->columnWidth(2) +
                        table()->columnWidth(3) + table()->columnWidth(4);
    EXPECT_LE(columns, table()->viewport()->width());
    EXPECT_EQ(table()->columnWidth(0), 30);
    EXPECT_EQ(table()->columnWidth(4), 150);
    // A picture for a person to compare with the design, when HALVERN_SCREENSHOT_DIR names a folder.
    if (const QByteArray folder = qgetenv("HALVERN_SCREENSHOT_DIR"); !folder.isEmpty()) {
        tests::spinFor(200ms);
        EXPECT_TRUE(window->window()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/drive-list.png")));
    }
}
