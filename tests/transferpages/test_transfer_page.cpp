// The transfer page of the main window: frame, tabs, tip banner, controls areas and settings
// menu, offscreen against the stand-in.
#include "tests/transferpages/transfer_page_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"

#include <QApplication>
#include <QMenu>
#include <QSet>
#include <QTest>

using namespace transferpagestest;

namespace {

// Drives the transfer page inside a real main window and checks what a user would see: positions,
// colours, texts and which widgets are shown. The tests call open() and then
// showTransmissionPage() before looking anything up, and spin the event loop for a while so that
// layout, fades and tab switches have settled when the geometry is read. Widgets are found by
// object name, so renaming one in the page breaks these lookups. Input goes in as mouse clicks or
// as direct calls to switchTransferTabContent(), and results come back from the widgets, the
// page's getters and its bulk action signal.
class TransferPageFrameTest : public TransferPageTest {};

// Walks one window through three states in order: the upload tab as first shown, the download tab
// after a click, and indexes that name no tab. Later checks reuse the banner and underline
// pointers taken in the first state, so those widgets must outlive a tab switch.
TEST_F(TransferPageFrameTest, ANewPageShowsTheUploadTabWithItsBannerControlsAndTable)
{
    open();
    window->showTransmissionPage();
    tests::spinFor(150ms);
    QWidget *container = find(QStringLiteral("transmissionPageContainer"));
    ASSERT_TRUE(container && container->isVisible());
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Halvern - 传输"));
    auto *uploadTab = find<QPushButton>(QStringLiteral("transferUploadTab"));
    auto *downloadTab = find<QPushButton>(QStringLiteral("transferDownloadTab"));
    ASSERT_TRUE(uploadTab && downloadTab);
    EXPECT_EQ(uploadTab->text(), QStringLiteral("上传"));
    EXPECT_EQ(downloadTab->text(), QStringLiteral("下载"));
    EXPECT_EQ(uploadTab->palette().color(QPalette::ButtonText), platform::ui::systemBlueColor());
    EXPECT_EQ(downloadTab->palette().color(QPalette::ButtonText), platform::ui::labelColor());
    QWidget *underline = find(QStringLiteral("transferTabUnderline"));
    ASSERT_TRUE(underline);
    EXPECT_EQ(underline->geometry().left(), uploadTab->geometry().left());
    EXPECT_EQ(underline->width(), uploadTab->width());
    EXPECT_EQ(underline->height(), 2);
    // QRect::bottom() is the last row inside the tab, so + 1 gives the first row below it and + 2
    // is the gap before the underline.
    EXPECT_EQ(underline->y(), uploadTab->geometry().bottom() + 1 + 2);

    QWidget *banner = find(QStringLiteral("transferTipBanner"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(topOf(banner), 56);
    EXPECT_EQ(banner->height(), 60);
    EXPECT_EQ(banner->x(), 16);
    EXPECT_EQ(find<QLabel>(QStringLiteral("transferTipLabel"))->text(),
              QStringLiteral("请遵循服务协议！严禁制作、发布、播放、复制、转播、存储包括反动、暴力、色情、违法及侵权等违法违规信息！"));
    // The banner ends at 56 + 60 = 116, which leaves 12 above the upload controls.
    EXPECT_EQ(topOf(find(QStringLiteral("uploadControlsArea"))), 128);
    EXPECT_FALSE(find(QStringLiteral("downloadControlsArea"))->isVisible());
    platform::ui::TableView *uploads = table("uploadTableView");
    ASSERT_TRUE(uploads);
    EXPECT_EQ(topOf(uploads), 172);
    EXPECT_EQ(uploads->x(), 16);
    EXPECT_EQ(page().contentView->height() - (uploads->y() + uploads->height()), 16);
    // Only the shown tab has a table to find, so a null result here is the expected state.
    EXPECT_FALSE(table("downloadTableView"));
    EXPECT_EQ(window->page<AFTransferPage>().getCurrentTransferTabIndex(), 0);
    EXPECT_EQ(bulkTitles(false), (QStringList{QStringLiteral("全部删除"), QStringLiteral("全部开始"), QStringLiteral("全部暂停")}));
    QStringList columns;
    // Joins identifier, title and width into one string per column, so a single comparison covers
    // order and content. The checkbox column has an empty title, hence its two colons in a row.
    for (const auto &column : uploads->columns())
        columns << column.identifier + QLatin1Char(':') + column.title + QLatin1Char(':') + QString::number(column.width);
    EXPECT_EQ(columns, (QStringList{QStringLiteral("checkbox::40"), QStringLiteral("fileName:文件名:300"), QStringLiteral("size:大小:150"),
                                    QStringLiteral("status:状态:200"), QStringLiteral("action:操作:120")}));
    EXPECT_EQ(uploads->selectionMode(), QAbstractItemView::ExtendedSelection);

    // The download tab: banner and upload controls hidden, the upload table gone.
    QTest::mouseClick(downloadTab, Qt::LeftButton);
    tests::spinFor(200ms);
    EXPECT_EQ(window->page<AFTransferPage>().getCurrentTransferTabIndex(), 1);
    EXPECT_EQ(downloadTab->palette().color(QPalette::ButtonText), platform::ui::systemBlueColor());
    EXPECT_EQ(uploadTab->palette().color(QPalette::ButtonText), platform::ui::labelColor());
    EXPECT_EQ(underline->geometry().left(), downloadTab->geometry().left());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(find(QStringLiteral("uploadControlsArea"))->isVisible());
    EXPECT_FALSE(table("uploadTableView"));
    EXPECT_EQ(topOf(find(QStringLiteral("downloadControlsArea"))), 60);
    ASSERT_TRUE(table("downloadTableView"));
    EXPECT_EQ(topOf(table("downloadTableView")), 100);

    // The bulk buttons, reaching over the table's top, take their clicks and send their action.
    QStringList bulk;
    // A lambda connected without a context object runs directly, so the action is already in the
    // list when mouseClick() returns and the list keeps the click order.
    QObject::connect(&window->page<AFTransferPage>(), &AFTransferPage::transferBulkActionRequested, [&](const QString &a) { bulk << a; });
    for (const char *name : {"downloadPauseAllButton", "downloadStartAllButton", "downloadDeleteAllButton"})
        QTest::mouseClick(find<QPushButton>(QString::fromLatin1(name)), Qt::LeftButton);
    EXPECT_EQ(bulk, (QStringList{QStringLiteral("pauseAllDownloads"), QStringLiteral("startAllDownloads"), QStringLiteral("deleteAllDownloads")}));
    auto *pause = find<QPushButton>(QStringLiteral("downloadPauseAllButton"));
    const QPoint centre = pause->mapTo(window->window(), pause->rect().center());
    // QTest::mouseClick() delivers straight to the widget it is given, so the clicks above would
    // pass even under an overlapping table. childAt() asks the window which widget is really on
    // top at that point.
    EXPECT_EQ(window->window()->childAt(centre), pause) << "nothing covers the button";

    // Indexes outside the tabs leave only the tab bar.
    for (qint64 index : {2, -1}) {
        SCOPED_TRACE(index);
        window->page<AFTransferPage>().switchTransferTabContent(index);
        tests::spinFor(20ms);
        EXPECT_FALSE(table("uploadTableView"));
        EXPECT_FALSE(table("downloadTableView"));
        EXPECT_FALSE(find(QStringLiteral("downloadControlsArea"))->isVisible());
        EXPECT_FALSE(banner->isVisible());
        EXPECT_TRUE(find(QStringLiteral("transferTabBar"))->isVisible());
        // The rejected index is not stored: the page still reports 1, the last valid tab.
        EXPECT_EQ(window->page<AFTransferPage>().getCurrentTransferTabIndex(), 1);
    }
}

// Follows the close button through the fade to the final layout, then leaves the upload tab and
// returns to it, because rebuilding the tab must not bring the banner back.
TEST_F(TransferPageFrameTest, ClosingTheBannerFadesItAndMovesTheUploadTabUpForTheWindowsLife)
{
    open();
    window->showTransmissionPage();
    tests::spinFor(100ms);
    QWidget *banner = find(QStringLiteral("transferTipBanner"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("transferTipCloseButton")), Qt::LeftButton);
    // Seen on the way out, shown and part faded (looked at every turn, not at a fixed time: a busy
    // machine may let the whole fade pass in one wait).
    bool seenFading = false;
    ASSERT_TRUE(tests::spinUntil([&] {
        const double opacity = platform::ui::Layer::of(banner)->opacity();
        // The limits are strict so that neither the untouched banner (1.0) nor the finished fade
        // (0.0) counts as fading.
        seenFading = seenFading || (banner->isVisible() && opacity > 0.0 && opacity < 1.0);
        return banner->isHidden();
    }, 2s));
    EXPECT_TRUE(seenFading) << "it fades before it goes";
    // Everything below moves up by 72, the banner's height of 60 plus the gap of 12: the controls
    // from 128 to 56, the table from 172 to 100.
    EXPECT_EQ(topOf(find(QStringLiteral("uploadControlsArea"))), 56);
    EXPECT_EQ(topOf(table("uploadTableView")), 100);

    window->page<AFTransferPage>().switchTransferTabContent(1);
    window->page<AFTransferPage>().switchTransferTabContent(0);
    tests::spinFor(50ms);
    // isHidden() is true only for a widget hidden itself, so this cannot pass merely because a
    // parent is not shown.
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(topOf(find(QStringLiteral("uploadControlsArea"))), 56);
    EXPECT_EQ(topOf(table("uploadTableView")), 100);
}

// Compares the visible top-level widgets around the help click, then opens the settings menu and
// reads its entries and position.
TEST_F(TransferPageFrameTest, SettingsMenuOffersUpdateAndPreferencesAndHelpDoesNothing)
{
    open();
    window->showTransmissionPage();
    tests::spinFor(100ms);
    // Help opens nothing: no window or menu shows that was not there before. (Counting all
    // top-level widgets would also count what an earlier step leaves to be deleted later.)
    const auto shownTopLevels = [] {
        QSet<QWidget *> out;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                out.insert(widget);
        return out;
    };
    const QSet<QWidget *> before = shownTopLevels();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("transferHelpButton")), Qt::LeftButton);
    tests::spinFor(50ms);
    // QSet::contains() with a set tests for a subset, so a window that goes away in the meantime
    // is allowed and only a new one fails.
    EXPECT_TRUE(before.contains(shownTopLevels()));
    auto *settings = find<QPushButton>(QStringLiteral("transferSettingsButton"));
    EXPECT_EQ(settings->accessibleName(), QStringLiteral("设置"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("transferHelpButton"))->accessibleName(), QStringLiteral("帮助"));
    QTest::mouseClick(settings, Qt::LeftButton);
    tests::spinFor(50ms);
    auto *menu = settings->findChild<QMenu *>(QStringLiteral("transferSettingsMenu"));
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction *action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("检查更新..."), QStringLiteral("-"), QStringLiteral("偏好设置...")}));
    // Reaching this line with the menu open also shows that opening it does not block; a menu run
    // with exec() would hold up the click until it closed.
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos().y(), settings->mapToGlobal(QPoint(0, settings->height())).y()) << "below the button";
    menu->close();
}

} // namespace
