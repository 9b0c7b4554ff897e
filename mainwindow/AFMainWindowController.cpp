/*
 * Builds the frameless main window, ties notifications to the pages that answer them, and takes
 * the window from construction to its first show. The constructor makes the window and the
 * navigation buttons and registers a first set of observers; showWindow runs the window-loaded
 * set-up once before the window appears. Pages are reached through page<T>() and drivePage(),
 * often from inside an observer, so a notification can be what creates one. Delayed work holds a
 * QPointer to the controller and does nothing once it is gone. The destructor takes things down in
 * a fixed order: pages, observers, window.
 */
#include "mainwindow/AFMainWindowPages_p.h"
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDrivePage.h"
#include "mainwindow/AFFamilyShareBrowsingPage.h"
#include "fileactions/AFDriveFileActions.h"
#include "mainwindow/AFMediaPage.h"
#include "mainwindow/AFSettingsPage.h"
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowObservers.h"
#include "app/AFDataCenter.h"
#include "media/AFAudioPlayerManager.h"
#include "transfer/AFDownloadQueueManager.h"
#include "transfer/AFTransferManager.h"
#include "model/AFConstants.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "platform/user_defaults.h"
#include "ui/AFSidebarNavigationButton.h"
#include "ui/AFUITheme.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QScreen>

// Defines the category that the web-page module's loader declares under the same name; renaming it
// here alone breaks the link.
Q_LOGGING_CATEGORY(lcMainWindow, "halvern.mainwindow")

namespace {
struct NavigationItem {
    const char *title;
    const char *iconName;
    const char *identifier;
};
// The order is the index: setupNavigationItems appends the buttons in this order, and index 0,
// "storage", is the one selected at the start and tested for at the end of windowDidLoad. The
// texts are UTF-8 bytes, hence the fromUtf8 calls where they are read.
constexpr NavigationItem kNavigationItems[] = {
    {"存储", "tabbar_storage_gray", "storage"},
    {"生活", "tabbar_life_gray", "life"},
};
// The window answers none of the download queue's or the audio engine's callbacks.
class WindowQueueDelegate : public AFDownloadTaskDelegate {};
class WindowAudioDelegate : public AFAudioPlayerManagerDelegate {};
} // namespace

AFMainWindowController::AFMainWindowController(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_center = m_options.notificationCenter ? m_options.notificationCenter
                                            : &platform::NotificationCenter::defaultCenter();
    // A caller that passes its own record gets its own first-show steps; otherwise the
    // process-wide one tells whether they have run.
    if (!m_options.processOnce)
        m_options.processOnce = AFMainWindowProcessOnce::processWide();

    // A frameless window: its own close, minimise and zoom buttons sit in the sidebar.
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setWindowTitle(QStringLiteral("Halvern"));
    window->resize(1200, 750);
    window->setMinimumSize(900, 700);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // The offset is half of the 1200 by 750 size set above and has to change with it. On an
        // available area of 1920 by 1080 at the origin the centre is (959, 539), so the window's
        // corner goes to (359, 164).
        window->move(available.center() - QPoint(600, 375));
    }
    // A plain content view from the start, so that a recolour before the layout has a view to
    // paint; the layout installs its own.
    auto *contentView = new QWidget;
    contentView->setObjectName(QStringLiteral("windowContentView"));
    window->setCentralWidget(contentView);
    m_window = window;

    m_shell.selectedNavigationIndex = 0;
    // Comes last because it may start the refresh for a user already signed in, which needs the
    // window and the selected index in place.
    setupNavigationItems();
}

AFMainWindowController::~AFMainWindowController()
{
    // The pages go first, while the window they reach through their context is whole; the file
    // actions before the drive page they act on.
    delete existingPage<AFDriveFileActions>();
    // A QPointer turns null when its object dies, so a page that is already gone is not deleted a
    // second time.
    for (const QPointer<QObject> &page : std::as_const(m_pages))
        delete page.data();
    m_pages.clear();
    // The observers' closures hold a bare `this`, so they must be removed before the controller's
    // memory goes. Those added here name the controller as owner, which lets one call remove them
    // together.
    m_center->removeObserversForOwner(this);
    delete m_window.data();
}

void AFMainWindowController::observe(const QString &name, const void *sender,
                                     void (AFMainWindowController::*handler)(const platform::Notification &))
{
    m_center->addObserver(this, name, sender, nullptr, [this, handler](const platform::Notification &n) {
        (this->*handler)(n);
    });
}

void AFMainWindowController::observeForDrivePage(const QString &name, const void *sender,
                                                 void (AFDrivePage::*handler)(const platform::Notification &))
{
    // The drive page is looked up when the notification arrives, not at registration, so
    // registering does not create it.
    m_center->addObserver(this, name, sender, nullptr, [this, handler](const platform::Notification &n) {
        (drivePage().*handler)(n);
    });
}

void AFMainWindowController::setupNavigationItems()
{
    for (const NavigationItem &item : kNavigationItems) {
        auto *button = AFSidebarNavigationButton::buttonWithTitle(QString::fromUtf8(item.title),
                                                                  QString::fromUtf8(item.iconName),
                                                                  QString::fromUtf8(item.identifier));
        button->setObjectName(QStringLiteral("navigation_") + QString::fromUtf8(item.identifier));
        m_shell.navigationButtons << button;
    }

    using H = void (AFMainWindowController::*)(const platform::Notification &);
    const QHash<QString, H> handlers = {
        {AFSidebarNavigationButtonClicked, &AFMainWindowController::navigationButtonClicked},
        {AFUserDidLoginNotification, &AFMainWindowController::userDidLogin},
        {AFUserDidLogoutNotification, &AFMainWindowController::userDidLogout},
        {AFUserInfoUpdatedNotification, &AFMainWindowController::userInfoUpdated},
        {AFMainWindowShouldRefreshNotification, &AFMainWindowController::handleMainWindowRefresh},
        {AFThemeDidChangeNotification, &AFMainWindowController::handleThemeChange},
    };
    // The family-share notifications are answered by the family share's browsing; the media ones
    // by the pages that handle them, until those exist the window takes them and does nothing.
    for (const QString &name : AFMainWindowObserverNames(AFObserverPhase::NavigationItems)) {
        // The tests run from the special cases to the table: the page-size change goes to the
        // drive page, family-share names to their page, and the rest to `handlers`. A name the
        // table lacks gets ignoreNotification, so a new name in the observer list does nothing
        // until it is given a handler.
        if (name == AFFilesPerPageDidChangeNotification)
            observeForDrivePage(name, nullptr, &AFDrivePage::filesPerPageDidChange);
        else if (AFFamilyShareBrowsingPage::notificationNames().contains(name))
            m_center->addObserver(this, name, nullptr, nullptr, [this](const platform::Notification &n) {
                // The first such notification creates the browsing page if nothing has used it
                // yet.
                page<AFFamilyShareBrowsingPage>().handleNotification(n);
            });
        else
            observe(name, nullptr, handlers.value(name, &AFMainWindowController::ignoreNotification));
    }

    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (user) {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("🚀 [启动] 检测到已登录用户，开始刷新全局数据");
        // The closure keeps its own copy of the user and only a weak pointer to the controller, so
        // it does nothing if the controller is gone when it runs.
        QPointer<AFMainWindowController> weakSelf(this);
        platform::runOnMain([weakSelf, user] {
            if (weakSelf)
                weakSelf->refreshAllGlobalDataAfterLogin(user);
        });
    } else {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("⚠️ [启动] 未检测到已登录用户");
    }
}

void AFMainWindowController::ensureWindowLoaded()
{
    // The window-loaded set-up runs once per controller, before the window is first shown.
    if (m_windowLoaded)
        return;
    // Set before the set-up runs, so that a call made from within windowDidLoad returns at once
    // and does not start it again.
    m_windowLoaded = true;
    windowDidLoad();
}

void AFMainWindowController::windowDidLoad()
{
    // A list that is already there is kept; only a missing one is replaced by an empty one, so
    // that readers find a list before the first folder has loaded.
    if (!drivePage().browser().fileDataArray) {
        drivePage().browser().fileDataArray = std::make_shared<QVariantList>();
        qCDebug(lcMainWindow).noquote() << QStringLiteral("🔧 [DEBUG] 预初始化 fileDataArray 防止竞态条件");
    }
    // The transfer page keeps the two tabs' rows from here on.
    AFTransferPage &transfers = page<AFTransferPage>();
    drivePage().registerViewContext();
    // A folder of another member's share, double-clicked in the grid, is listed by the family
    // share's browsing.
    drivePage().driveFeatures().othersShareOpener = [this](const AFFileNodePtr &folder) {
        page<AFFamilyShareBrowsingPage>().openOthersShareSubFolder(folder);
    };
    transfers.setupTransferManager(); // the download manager's delegate
    m_queueDelegate = std::make_shared<WindowQueueDelegate>();
    AFDownloadQueueManager::currentQueue()->setDelegate(m_queueDelegate);

    const QHash<QString, void (AFMainWindowController::*)(const platform::Notification &)> handlers = {
        {QStringLiteral("AFTransferManagerTaskAddedNotification"), &AFMainWindowController::handleTaskAddedNotification},
        {AFUserNeedsReloginNotification, &AFMainWindowController::handleNeedsReloginNotification},
    };
    // Works like the loop in setupNavigationItems, for the names that are observed only once the
    // window is loaded.
    for (const QString &name : AFMainWindowObserverNames(AFObserverPhase::WindowLoaded)) {
        if (name == QLatin1String("AFFileStateDidUpdateNotification"))
            observeForDrivePage(name, nullptr, &AFDrivePage::handleFileStateUpdateNotification);
        else
            observe(name, nullptr, handlers.value(name, &AFMainWindowController::ignoreNotification));
    }

    // The sort order and the sidebar's stored state are set ahead of setupLayout and of the first
    // listing requested at the end, so neither meets them unset.
    drivePage().browser().currentSortField = QStringLiteral("file_name");
    drivePage().browser().currentSortAscending = true;
    m_sidebar.isSidebarCollapsed = defaults().boolForKey(QStringLiteral("AFSidebarCollapsedState"));
    qCInfo(lcMainWindow).noquote() << QStringLiteral("[排序设置] 初始化默认排序: field=%1, ascending=%2")
                                          .arg(drivePage().browser().currentSortField, QStringLiteral("YES"));
    setupLayout();
    transfers.registerUploadManagerNotifications();
    // The older listen page's selection takes the listen road of the media pages.
    for (const QString &name : AFMainWindowObserverNames(AFObserverPhase::WindowLoadedLast))
        m_center->addObserver(this, name, nullptr, nullptr, [this](const platform::Notification &n) {
            page<AFMediaPage>().handleMyListenAudioSelection(n);
        });
    m_audioDelegate = std::make_shared<WindowAudioDelegate>();
    AFAudioPlayerManager::sharedManager()->setDelegate(m_audioDelegate);
    updateUserProfileOnTopBar();
    observeAppearanceChanges();
    transfers.setupTransferManager();
    QPointer<AFMainWindowController> weakSelf(this);
    // Waits three seconds so that the version check stays out of the start-up work. If the
    // settings page has not been used by then, this call creates it.
    platform::DispatchQueue::main()->after(std::chrono::seconds(3), [weakSelf] {
        if (weakSelf)
            weakSelf->page<AFSettingsPage>().loadVersionStatusFromCache();
    });
    m_window->setFocus();
    drivePage().hideTagsArea();
    platform::runOnMain([weakSelf] {
        // The selection is read when the closure runs: if another module is selected by then, the
        // drive page is neither shown nor loaded from here.
        if (weakSelf && weakSelf->m_shell.selectedNavigationIndex == 0) {
            weakSelf->showNavigationPageAtIndex(0);
            weakSelf->drivePage().loadFileListData();
        }
    });
}

QWidget *AFMainWindowController::window() const
{
    return m_window;
}

bool AFMainWindowController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void AFMainWindowController::showWindow(QObject *)
{
    if (!m_window)
        return;
    // Goes before show(), so that the layout exists when the window first appears. Later calls
    // pass through without repeating the set-up.
    ensureWindowLoaded();
    // On the first show the layout and the upload notifications have already been set up by
    // ensureWindowLoaded, so both calls below are repeats; a change to either method has to allow
    // for running twice.
    if (!m_options.processOnce->firstShowDone) {
        m_options.processOnce->firstShowDone = true;
        setupLayout();
        page<AFTransferPage>().registerUploadManagerNotifications();
        observeForDrivePage(NSWindowDidResizeNotification, m_window.data(), &AFDrivePage::windowDidResize);
    }
    m_window->show();
    QPointer<AFMainWindowController> weakSelf(this);
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(200), [weakSelf] {
        if (weakSelf)
            weakSelf->preloadWebView();
    });
}

void AFMainWindowController::preloadWebView()
{
    if (drivePage().views().fileMainArea)
        return;
    qCDebug(lcMainWindow).noquote() << QStringLiteral("[预加载] 文件主区域尚未建立，0.5秒后重试");
    QPointer<AFMainWindowController> weakSelf(this);
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(500), [weakSelf] {
        if (weakSelf)
            weakSelf->preloadWebView();
    });
}

// Leaves the pages, the observers and the loaded flag as they are, so showWindow can bring the
// window back without a new set-up; the destructor is what takes them down.
void AFMainWindowController::close()
{
    if (m_window)
        m_window->close();
}

// The default of both handler tables. Without it a lookup that misses would give a null member
// pointer, and calling through that is undefined behaviour.
void AFMainWindowController::ignoreNotification(const platform::Notification &) {}

// Hands the notification on unchanged; the transfer page keeps the rows, and the window keeps no
// record of the task here.
void AFMainWindowController::handleTaskAddedNotification(const platform::Notification &notification)
{
    page<AFTransferPage>().handleTaskAddedNotification(notification);
}
