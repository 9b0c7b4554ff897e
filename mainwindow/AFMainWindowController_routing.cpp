/*
 * Switches the main window between its pages. Module, chat, settings, transfer and help requests
 * pass through routeOnce; top-bar clicks go to switchToTopNavModule, and tab or function clicks
 * inside the drive swap the content of the file main area. Page containers are built on the first
 * visit, kept in m_routing and hidden between visits, so a switch hides the other pages before it
 * shows its own. In the file main area detachPage decides whether a page is kept or deleted, and
 * placeInFileMainArea puts one in; the area has to be emptied first, because its layout stacks
 * whatever is added.
 */
#include "mainwindow/AFMainWindowPages_p.h"

#include "browser/AFDrivePage.h"
#include "browser/BrowserState.h"
#include "fileactions/AFDriveFileActions.h"

#include "ui/hostedweb/AFHostedWebView.h"
#include "mainwindow/AFHostedWebPages.h"
#include "mainwindow/AFHostedPageLayout.h"
#include "mainwindow/AFMainWindowViews_p.h"
#include "mainwindow/AFMediaPage.h"
#include "mainwindow/AFRecycleBinPage.h"
#include "mainwindow/AFSettingsPage.h"
#include "mainwindow/AFSharedFilesPage.h"
#include "transferpages/AFCloudDownloadPage.h"
#include "transferpages/AFLocalDownloadsPage.h"
#include "transferpages/AFReceivePage.h"
#include "transferpages/AFUploadListPage.h"

#include "browser/AFAllFilesHeaderView.h"
#include "model/AFServiceHosts.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "backup/windows/AFBackupViewController.h"
#include "settings/windows/AFHelpWindowController.h"
#include "settings/windows/AFUpgradeWindowController.h"
#include "ui/AFCommonFunctionsView.h"
#include "ui/AFSidebarNavigationButton.h"
#include "ui/AFTopNavigationButton.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {
// Window titles by module index. showModuleAtIndex checks its index against the number of sidebar
// buttons and not against this table, so a new button needs a new title here at the same position.
const char *const kModuleTitles[] = {"存储", "生活", "我聊", "帮助"};

using mainwindow_detail::addCentredLabel;
using mainwindow_detail::pinToEdges;
} // namespace

namespace mainwindow_detail {

// Installs its own layout on the page, so the page must not have one yet: a QWidget takes a single
// layout and would ignore the second. The label is a child of the page and dies with it.
QLabel *addCentredLabel(QWidget *page, const QString &text, qreal points, QFont::Weight weight)
{
    auto *label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("placeholderLabel"));
    label->setFont(platform::ui::systemFont(points, weight));
    label->setAlignment(Qt::AlignCenter);
    // The palette is changed on a copy and set back, so just the text colour differs from what the
    // label inherited.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    label->setPalette(palette);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return label;
}

// Appends the page to the container's layout and does not remove what is already there; two
// visible pages would share the height. setParent also hides the page, so a caller that wants it
// on screen has to show it afterwards.
void pinToEdges(QWidget *page, QWidget *container)
{
    // The zero margins and spacing are given to a layout made here; a container that already has a
    // layout keeps its own settings.
    if (!container->layout()) {
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    page->setParent(container);
    container->layout()->addWidget(page);
}

// The page is returned without a parent, so the caller owns it until it is put into a container.
QWidget *makePlaceholderPage(const QString &objectName, const QString &text, const QColor &background, QFont::Weight weight)
{
    auto *page = new QWidget;
    page->setObjectName(objectName);
    platform::ui::Layer::of(page)->setBackgroundColor(background);
    addCentredLabel(page, text, 18, weight);
    return page;
}

} // namespace mainwindow_detail

// The key names the destination, not the control that was used: a button handler and the
// notification for the same page must pass the same key, or both will run.
void AFMainWindowController::routeOnce(const QString &key, const std::function<void()> &route)
{
    // One click asks for its page twice (its action and its notification); the second request of
    // the same turn of the main queue leaves the page as the first one left it.
    if (m_routesThisTurn.contains(key))
        return;
    // The first key of a turn posts the one block that empties the set; further keys in that turn
    // rely on the same block. For example "chat" followed by "settings" posts once and clears
    // both.
    const bool first = m_routesThisTurn.isEmpty();
    m_routesThisTurn.insert(key);
    if (first) {
        // The posted block can outlive the controller, hence the weak pointer.
        QPointer<AFMainWindowController> weakSelf(this);
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->m_routesThisTurn.clear();
        });
    }
    // Runs after the key is recorded, so a route that leads back here with its own key is dropped
    // instead of running again.
    route();
}

// A known identifier wins. Otherwise the notification's sender is compared by address with the
// sidebar buttons, and a sender that matches none of them changes nothing.
void AFMainWindowController::navigationButtonClicked(const platform::Notification &notification)
{
    const QString identifier = notification.userInfo.value(QStringLiteral("identifier")).toString();
    if (identifier == QLatin1String("settings")) {
        routeOnce(identifier, [this] { showSettingsPage(); });
    } else if (identifier == QLatin1String("chat")) {
        routeOnce(identifier, [this] { showChatPage(); });
    } else if (identifier == QLatin1String("transfer")) {
        routeOnce(identifier, [this] { showTransmissionPage(); });
    } else if (identifier == QLatin1String("help")) {
        // Opens the separate help window, unlike the sidebar's module 3, which shows a help page
        // inside the main window. The null sender makes helpButtonClicked log a direct call.
        routeOnce(identifier, [this] { helpButtonClicked(nullptr); });
    } else {
        for (qsizetype i = 0; i < m_shell.navigationButtons.size(); ++i) {
            if (m_shell.navigationButtons.at(i) && m_shell.navigationButtons.at(i).data() == notification.object) {
                // The position is part of the key, so different modules do not block one another
                // within a turn: button 1 gives "module:1" and button 2 gives "module:2".
                routeOnce(QStringLiteral("module:%1").arg(i), [this, i] { showModuleAtIndex(i); });
                return;
            }
        }
    }
}

// An index outside the buttons is ignored before anything changes, so selection, title and page
// stay in step. refreshUserInterface also comes through here to open the current module again.
void AFMainWindowController::showModuleAtIndex(qint64 index)
{
    if (index < 0 || index >= m_shell.navigationButtons.size())
        return;
    for (const auto &button : std::as_const(m_shell.navigationButtons))
        if (button)
            button->setSelected(false);
    // A button that has been destroyed leaves a null entry; the module still opens, just with no
    // button highlighted.
    if (AFSidebarNavigationButton *button = m_shell.navigationButtons.at(index))
        button->setSelected(true);
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("Halvern - %1").arg(QString::fromUtf8(kModuleTitles[index])));
    // Stored before the page is shown, so code that runs while the page is being built already
    // reads the new index.
    m_shell.selectedNavigationIndex = index;
    showNavigationPageAtIndex(index);
}

// Shows one module without touching the sidebar selection or the stored index; showModuleAtIndex
// does that before calling here. An index with no case leaves all the pages hidden by the first
// call hidden.
void AFMainWindowController::showNavigationPageAtIndex(qint64 index)
{
    hideAllNavigationPages();
    switch (index) {
    case 0:
        setTopNavigationBarVisible(true);
        if (m_routing.transmissionPageContainer)
            m_routing.transmissionPageContainer->hide();
        // Empties the file main area so that showFileHomePage starts without a page left by a tab
        // or a function. The list holds the children as they were, so detachPage may reparent them
        // during the loop; the browser's own areas survive it, moved to the window.
        if (QWidget *area = drivePage().views().fileMainArea) {
            const QList<QWidget *> pages = area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            for (QWidget *page : pages)
                detachPage(page);
        }
        // hideAllNavigationPages has hidden the split view. selectTopNavModule(0) falls into the
        // default branch of switchToTopNavModule, which shows it again after hiding the top-bar
        // pages, so this has to come before the file list is tested for visibility.
        if (m_shell.splitView) {
            // The storage module shows the drive: the top bar goes back to "网盘", and a top-bar
            // web page left open before the sidebar took the user away stays behind.
            selectTopNavModule(0);
            // The layout is set up at the first showing of the drive, before the home page is
            // placed in it.
            if (!m_shell.hasSetupLayout)
                setupLayout();
            drivePage().showFileHomePage();
            // The keys go to the file list (not to the first button of the sidebar), also back on
            // the drive from another page.
            if (platform::ui::TableView *list = drivePage().browserState().fileTableView; list && list->isVisible())
                list->setFocus(Qt::OtherFocusReason);
        }
        break;
    case 1:
        setTopNavigationBarVisible(false);
        // Sets the same title that showModuleAtIndex takes from kModuleTitles, which matters when
        // this method is called directly.
        if (m_window)
            m_window->setWindowTitle(QStringLiteral("Halvern - 生活"));
        // The first visit creates the page; a later one reloads the existing page, so the user
        // sees fresh content instead of what was left there.
        if (!m_routing.lifePageContainer)
            createLifePage();
        else
            page<AFHostedWebPages>().reloadHostedPage(AFHostedPage::LifeVIP);
        // Tested again because the create call may have left no container behind.
        if (m_routing.lifePageContainer)
            m_routing.lifePageContainer->show();
        break;
    case 2:
        showChatPage();
        break;
    case 3:
        setTopNavigationBarVisible(false);
        if (!m_routing.helpPageContainer)
            createHelpPage();
        if (m_routing.helpPageContainer)
            m_routing.helpPageContainer->show();
        break;
    default:
        break;
    }
}

// The containers are built on demand, so each may still be null. The settings page is listed here
// and in hideAllSecondaryNavPages, since either kind of navigation can be leaving it.
void AFMainWindowController::hideAllNavigationPages()
{
    for (QWidget *page : {static_cast<QWidget *>(m_shell.splitView.data()), m_routing.socialPageContainer.data(),
                          m_routing.lifePageContainer.data(), m_routing.createPageContainer.data(),
                          m_routing.helpPageContainer.data(), m_routing.settingsPageContainer.data(),
                          m_routing.transmissionPageContainer.data()})
        if (page)
            page->hide();
}

AFBackupViewController *AFMainWindowController::backupViewController() const { return m_routing.backupViewController; }

void AFMainWindowController::setBackupViewController(AFBackupViewController *page) { m_routing.backupViewController = page; }

void AFMainWindowController::setTopNavigationBarVisible(bool visible)
{
    if (m_shell.topNavigationBar)
        m_shell.topNavigationBar->setVisible(visible);
}

// Turns the clicked button into its position in the top bar. A sender that is not one of the
// buttons leaves -1, and neither the selection nor the page changes.
void AFMainWindowController::navButtonClicked(QObject *sender)
{
    qsizetype position = -1;
    for (qsizetype i = 0; i < m_shell.navButtons.size(); ++i)
        if (m_shell.navButtons.at(i) && m_shell.navButtons.at(i).data() == sender)
            position = i;
    if (position >= 0)
        selectTopNavModule(position);
}

// The selection and the page are changed together here; calling switchToTopNavModule alone would
// leave the old button highlighted. A position without a button clears the whole selection.
void AFMainWindowController::selectTopNavModule(qint64 position)
{
    for (qsizetype i = 0; i < m_shell.navButtons.size(); ++i)
        if (m_shell.navButtons.at(i))
            m_shell.navButtons.at(i)->setSelected(i == position);
    switchToTopNavModule(position);
}

// Indexes 1 to 3 are hosted web pages, 4 is the transfer page and 5 the settings page; anything
// else, 0 included, means the drive in the split view. The secondary pages are hidden first,
// whichever branch follows.
void AFMainWindowController::switchToTopNavModule(qint64 index)
{
    m_shell.currentTopNavIndex = index;
    hideAllSecondaryNavPages();
    QWidget *shown = nullptr;
    switch (index) {
    case 1:
    case 2:
    case 3: {
        // The hosted web modules: built on the first visit, reloaded on every later one.
        QPointer<QWidget> *container = index == 1 ? &m_routing.backupPageContainer
                                       : index == 2 ? &m_routing.secretPageContainer
                                                    : &m_routing.notesPageContainer;
        // container points at the member itself, so the create call's result is visible through it
        // below. Index 2, for example, looks at secretPageContainer: while null it calls
        // createSecretPage, afterwards it reloads AFHostedPage::Credentials.
        if (!*container) {
            if (index == 1)
                createBackupPage();
            else if (index == 2)
                createSecretPage();
            else
                createNotesPage();
        } else {
            qCInfo(lcMainWindow).noquote() << QStringLiteral("[顶部导航] 重新加载模块 %1").arg(index);
            page<AFHostedWebPages>().reloadHostedPage(index == 1 ? AFHostedPage::Album : index == 2 ? AFHostedPage::Credentials : AFHostedPage::Notes);
        }
        shown = *container;
        break;
    }
    case 4:
        if (!m_routing.transferPageContainer)
            createTransferPage();
        shown = m_routing.transferPageContainer;
        break;
    case 5:
        if (!m_routing.settingsPageContainer)
            placeSettingsPage();
        shown = m_routing.settingsPageContainer;
        break;
    // Returns early because the code after the switch hides the split view, which is the very
    // thing this branch shows.
    default:
        if (m_shell.splitView)
            m_shell.splitView->show();
        return;
    }
    if (m_shell.splitView)
        m_shell.splitView->hide();
    // Null when the page could not be built, for instance when createTransferPage found no content
    // area.
    if (shown)
        shown->show();
}

// Leaves the secondary area blank; the caller then shows one page or the split view.
void AFMainWindowController::hideAllSecondaryNavPages()
{
    for (QWidget *page : {static_cast<QWidget *>(m_shell.splitView.data()), m_routing.backupPageContainer.data(),
                          m_routing.secretPageContainer.data(), m_routing.notesPageContainer.data(),
                          m_routing.transferPageContainer.data(), m_routing.settingsPageContainer.data()})
        if (page)
            page->hide();
    // The backup view is held by its controller and not by one of the containers above, so it has
    // to be hidden separately.
    if (m_routing.backupViewController && m_routing.backupViewController->backupView())
        m_routing.backupViewController->backupView()->hide();
}

// Without a content area nothing is stored, so the next visit tries again. The page stays hidden
// until switchToTopNavModule shows it.
void AFMainWindowController::createTransferPage()
{
    if (!m_shell.contentArea)
        return;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("transferPageContainer"));
    platform::ui::Layer::of(page)->setBackgroundColor(platform::ui::controlBackgroundColor());
    addCentredLabel(page, QStringLiteral("传输功能正在开发中"), 18, QFont::Medium);
    pinToEdges(page, m_shell.contentArea);
    page->hide();
    m_routing.transferPageContainer = page;
}

// Tab 1 is the home page in filter mode, 2 the recent files, 3 the recent transfers and 4 the
// shared files; other values show the plain home page. The old content is detached first, because
// the new page is added to the same area.
void AFMainWindowController::switchToTabContent(qint64 index)
{
    m_transfer.currentActiveTab = index;
    // These three are detached by name because they need not be direct children of the main area,
    // which is what the next loop covers. detachPage keeps them for the next time the home page is
    // shown.
    for (QWidget *area : {drivePage().views().fileToolbarArea.data(), drivePage().views().fileBrowserArea.data(), drivePage().views().breadcrumbArea.data()})
        if (area)
            detachPage(area);
    if (QWidget *main = drivePage().views().fileMainArea) {
        for (QWidget *page : main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            detachPage(page);
    }
    switch (index) {
    case 1: {
        drivePage().showFileHomePage();
        // Filter mode is entered from a posted block, after showFileHomePage has returned, so the
        // filter is applied on top of the home page. The controller may be gone by then.
        QPointer<AFMainWindowController> weakSelf(this);
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->drivePage().enterFilterMode(100);
        });
        break;
    }
    case 2:
        showRecentFilesPage();
        break;
    case 3:
        showRecentTransfersPage();
        break;
    case 4:
        page<AFSharedFilesPage>().showSharedFilesPage();
        break;
    default:
        drivePage().showFileHomePage();
        break;
    }
}

// Dispatches on the visible title of the function, so the strings compared here must match the
// view's titles character for character; a title with no match gets a placeholder page. The old
// content is cleared before the new page is placed.
void AFMainWindowController::commonFunctionsViewDidClickFunction(AFCommonFunctionsView *, const QString &function)
{
    drivePage().views().currentCommonFunction = function;
    if (drivePage().views().allFilesHeaderView)
        drivePage().views().allFilesHeaderView->setSelected(false);
    hideAllContentPages();
    if (function != QStringLiteral("文件标签"))
        drivePage().hideTagsArea();
    // Built anew for each click and called before this method returns, so the lambdas can hold a
    // plain this.
    const QHash<QString, std::function<void()>> routes = {
        {QStringLiteral("最近操作"), [this] { showRecentFilesPage(); }},
        {QStringLiteral("近期传输"), [this] { showRecentTransfersPage(); }},
        {QStringLiteral("链接分享"), [this] { showShareLinkPage(); }},
        {QStringLiteral("家庭共享"), [this] { showFamilyShareWindow(); }},
        {QStringLiteral("最近上传"), [this] { page<AFUploadListPage>().showUploadListPage(); }},
        {QStringLiteral("已下本地"), [this] { page<AFLocalDownloadsPage>().showLocalDownloadsPage(); }},
        {QStringLiteral("云下载"), [this] { page<AFCloudDownloadPage>().showCloudDownloadPage(); }},
        {QStringLiteral("最近接收"), [this] { page<AFReceivePage>().showReceiveFilesPage(); }},
        {QStringLiteral("回收站"), [this] { page<AFRecycleBinPage>().showRecycleBinPage(); }},
        {QStringLiteral("我看"), [this] { page<AFMediaPage>().showMyWatchPage(); }},
        {QStringLiteral("我听"), [this] { page<AFMediaPage>().showMyListenPage(); }},
    };
    // The starred files and the tags are drive page states and not pages of their own, so they are
    // handled before the table is searched.
    if (function == QStringLiteral("星标文件")) {
        drivePage().showFileHomePage();
        QPointer<AFMainWindowController> weakSelf(this);
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->drivePage().enterFilterMode(100);
        });
    } else if (function == QStringLiteral("文件标签")) {
        drivePage().showFileTagsPageNew();
    } else if (const auto route = routes.constFind(function); route != routes.constEnd()) {
        (*route)();
    } else {
        showBlankPageForFunction(function);
    }
}

// Clears the file main area in two ways: the browser's areas, the sidebar toggle and web views are
// hidden in place, and the rest goes to detachPage. With no main area, it stops after hiding the
// three browser areas.
void AFMainWindowController::hideAllContentPages()
{
    leaveCloudDownloadPage();
    drivePage().hideTagsArea();
    for (QWidget *area : {drivePage().views().fileToolbarArea.data(), drivePage().views().fileBrowserArea.data(), drivePage().views().breadcrumbArea.data()})
        if (area)
            area->hide();
    QWidget *main = drivePage().views().fileMainArea;
    if (!main)
        return;
    QList<QWidget *> removed;
    for (QWidget *page : main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // The sidebar toggle waits over the main area while the file sidebar is collapsed.
        const bool keeps = page == drivePage().views().fileToolbarArea || page == drivePage().views().fileBrowserArea
                           || page->objectName() == QLatin1String("customSidebarToggleButton")
                           || page->inherits("QWebEngineView");
        // A hidden widget keeps its parent and its place in the layout, so it can simply be shown
        // again. inherits() compares the class name, which spares this code the web engine
        // headers.
        if (keeps)
            page->hide();
        else
            removed << page;
    }
    for (QWidget *page : removed)
        detachPage(page);
}

// existingPage gives null when the page has not been made, and then there is nothing to leave;
// clearing the area should not build a page.
void AFMainWindowController::leaveCloudDownloadPage()
{
    if (AFCloudDownloadPage *cloudDownloads = existingPage<AFCloudDownloadPage>())
        cloudDownloads->leaveCloudDownloadPage();
}

// Takes a page off the screen and settles its lifetime: kept pages move to the window, others are
// deleted. A page that must survive needs to be in blankPageViews or carry
// kKeptWhenDetachedProperty; a pointer to any other page must not be used after this.
void AFMainWindowController::detachPage(QWidget *page)
{
    // The collapsed file sidebar's reopen toggle belongs to the drive page, which shows it again
    // with the file home page: it only hides.
    if (page->objectName() == QLatin1String("customSidebarToggleButton")) {
        page->hide();
        return;
    }
    if (QWidget *parent = page->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(page);
    page->hide();
    // The browser's own areas and the placeholder pages wait, hidden in the window, for their next
    // showing; other pages go.
    const bool kept = page == drivePage().views().fileToolbarArea || page == drivePage().views().fileBrowserArea || page == drivePage().views().breadcrumbArea
                      || m_routing.blankPageViews.values().contains(page)
                      || page->property(kKeptWhenDetachedProperty).toBool();
    // Reparenting to the window protects a kept page from being destroyed along with its former
    // container. deleteLater waits for the event loop, so a page can be detached from a handler
    // that is still running inside it.
    if (kept)
        page->setParent(m_window);
    else
        page->deleteLater();
    page->hide();
}

// Clears nothing itself, so the callers empty the area first. Without a main area the page is
// neither parented nor shown.
void AFMainWindowController::placeInFileMainArea(QWidget *page)
{
    if (QWidget *main = drivePage().views().fileMainArea) {
        pinToEdges(page, main);
        // Needed because pinToEdges reparents the page, and setParent leaves a widget hidden.
        page->show();
    }
}

// One placeholder is kept per function title. It enters the map before it is placed, since
// detachPage recognises it by that map and would otherwise delete it.
void AFMainWindowController::showBlankPageForFunction(const QString &function)
{
    QPointer<QWidget> page = m_routing.blankPageViews.value(function);
    // Null for a title not seen before, and also when the stored widget has been destroyed
    // meanwhile; in both cases a new page takes the entry.
    if (!page) {
        page = createBlankPageForFunction(function);
        m_routing.blankPageViews.insert(function, page);
    }
    placeInFileMainArea(page);
}

QWidget *AFMainWindowController::createBlankPageForFunction(const QString &function)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("blankPage"));
    page->setProperty("functionName", function);
    platform::ui::Layer::of(page)->setBackgroundColor(platform::ui::windowBackgroundColor());
    addCentredLabel(page, QStringLiteral("%1 功能正在开发中...").arg(function), 18, QFont::Normal);
    return page;
}

// One help controller is created on the first request and reused, as a child of this object. The
// sender affects only the log text: null or a sidebar button counts as a direct call, other
// senders as a notification.
void AFMainWindowController::helpButtonClicked(QObject *sender)
{
    qCInfo(lcMainWindow).noquote() << (qobject_cast<AFSidebarNavigationButton *>(sender) || !sender
                                           ? QStringLiteral("帮助按钮点击 - 直接调用")
                                           : QStringLiteral("帮助按钮点击 - 通知方式"));
    qCInfo(lcMainWindow).noquote() << QStringLiteral("准备显示帮助窗口...");
    if (m_routing.helpWindowController) {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("使用已存在的帮助窗口控制器");
    } else {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("创建新的帮助窗口控制器");
        m_routing.helpWindowController = new AFHelpWindowController(this);
    }
    m_routing.helpWindowController->showWindow(nullptr);
    qCInfo(lcMainWindow).noquote() << QStringLiteral("已调用showWindow方法");
}

// This handler and the settings and chat ones use the keys that navigationButtonClicked takes from
// the notification, so a click that arrives both ways opens its page once.
void AFMainWindowController::transferButtonClicked(QObject *)
{
    routeOnce(QStringLiteral("transfer"), [this] { showTransmissionPage(); });
}

void AFMainWindowController::settingsButtonClicked(QObject *)
{
    routeOnce(QStringLiteral("settings"), [this] { showSettingsPage(); });
}

void AFMainWindowController::chatButtonClicked(QObject *)
{
    routeOnce(QStringLiteral("chat"), [this] { showChatPage(); });
}

void AFMainWindowController::socialButtonClicked(QObject *)
{
    createSocialWebPage();
}

void AFMainWindowController::serviceAgreementButtonClicked(QObject *)
{
    const QUrl url = AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/agreement.html"));
    // When the option is set, it replaces the system's URL handler.
    if (m_options.openURL)
        m_options.openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void AFMainWindowController::vipButtonClicked(QObject *) {}
void AFMainWindowController::messageButtonClicked(QObject *) {}
void AFMainWindowController::musicButtonClicked(QObject *) {}
void AFMainWindowController::userButtonClicked(QObject *) {}
void AFMainWindowController::fileHomeButtonClicked(QObject *) {}

void AFMainWindowController::checkForUpdate(QObject *)
{
    // The update window keeps itself alive while it is shown.
    auto *upgrade = new AFUpgradeWindowController(0);
    upgrade->showWindow();
}

// The location is in the bar's own coordinates, as childAt expects.
void AFMainWindowController::handleTopBarDoubleClick(const QPoint &location)
{
    QWidget *bar = m_shell.topNavigationBar;
    if (!bar || !m_window)
        return;
    // childAt returns the deepest widget, so the walk goes up to the bar: a double click on
    // something inside a button finds the button and is left alone. Empty space gives null or a
    // plain container and toggles the window.
    for (QWidget *hit = bar->childAt(location); hit && hit != bar; hit = hit->parentWidget()) {
        if (qobject_cast<QAbstractButton *>(hit) || qobject_cast<platform::ui::Button *>(hit)
            || qobject_cast<QLineEdit *>(hit) || qobject_cast<QLabel *>(hit))
            return;
    }
    // As a double click on a title bar: maximise, or restore.
    m_window->isMaximized() ? m_window->showNormal() : m_window->showMaximized();
}

// The settings page's own view serves as the container. It is stored only once the root view
// exists, so an earlier call leaves the member null and a later visit tries again.
void AFMainWindowController::placeSettingsPage()
{
    if (!m_shell.layoutRootView)
        return;
    AFSettingsPage &settings = page<AFSettingsPage>();
    settings.createSettingsPage();
    QWidget *view = settings.view();
    view->setParent(m_shell.layoutRootView);
    view->hide();
    // Set before layoutRootView() is called, so the layout pass already finds the container in
    // place.
    m_routing.settingsPageContainer = view;
    layoutRootView();
}
