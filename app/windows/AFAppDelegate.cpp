// The delegate's single-instance check, launch sequence and quit sequence.
#include "app/windows/AFAppDelegate.h"
#include "app/windows/AFAppDelegate_p.h"

#include "account/AFAuthenticationManager.h"
#include "account/windows/AFLoginWindowController.h"
#include "model/AFConstants.h"
#include "app/AFContractTestSuite.h"
#include "app/AFDependencyContainer.h"
#include "app/AFDifferentialTester.h"
#include "app/AFFeatureFlagManager.h"
#include "mainwindow/AFMainWindowController.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "platform/application_notifications.h"
#include "platform/deferred_writes.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/single_instance.h"
#include "platform/standard_paths.h"
#include "platform/ui/translations.h"
#include "platform/ui/window_notifications.h"
#include "platform/ui/window_state_keeper.h"
#include "platform/user_defaults.h"
#include "settings/AFUpgradeManager.h"
#include "settings/windows/AFUpgradeWindowController.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFIconManager.h"

#include <QApplication>
#include <mutex>
#include <QDateTime>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

Q_LOGGING_CATEGORY(lcAppDelegate, "halvern.app")

namespace {

// Set by the constructor and cleared by the destructor, but only if it still points to the object
// being destroyed.
AFAppDelegate *g_sharedDelegate = nullptr;

const QString kLastUpdatePromptDate = QStringLiteral("LastUpdatePromptDate");
// One day in seconds, compared with secsTo in checkForAutoUpgrade.
constexpr qint64 kDailyPromptInterval = 86400;
// Seconds; negated where it is compared, because the age of a past lock is negative there.
constexpr double kLockBreakAge = 60.0;
// How long the quit sequence waits for the download list to reach the disk.
constexpr std::chrono::seconds kSaveWaitLimit(5);

} // namespace

AFAppDelegate::AFAppDelegate(QObject *parent)
    : QObject(parent), m_exitHandler([](int code) { QCoreApplication::exit(code); }),
      m_stepLog(std::make_shared<StepLog>())
{
    g_sharedDelegate = this;
    AFPlayerWindowHost::setSharedHost(this);
    // The interface is Chinese: so are Qt's own buttons and dialogs.
    platform::ui::installQtTranslations();
    // Minimised windows and the end of the desktop session become notifications.
    platform::ui::installWindowNotifications();
    // A maximised window stays so when its first web view replaces its native window.
    platform::ui::installWindowStateKeeper();
    // Without an application object there is nothing to filter, and the delegate can still be
    // built.
    if (qApp)
        qApp->installEventFilter(this);
}

AFAppDelegate::~AFAppDelegate()
{
    // Comes first, so that no notification is delivered to a delegate whose windows are already
    // being deleted.
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(this);
    if (g_sharedDelegate == this)
        g_sharedDelegate = nullptr;
    if (AFPlayerWindowHost::sharedHost() == this)
        AFPlayerWindowHost::setSharedHost(nullptr);
    // Deleting a null pointer does nothing, so windows that were never opened need no check.
    delete m_loginWindowController.data();
    delete m_mainWindowController.data();
    delete m_upgradeWindowController.data();
    delete m_trayIcon;
}

AFAppDelegate *AFAppDelegate::sharedDelegate()
{
    return g_sharedDelegate;
}

QStringList AFAppDelegate::recordedSteps() const
{
    return m_stepLog->snapshot();
}

void AFAppDelegate::setExitHandler(std::function<void(int)> handler)
{
    m_exitHandler = std::move(handler);
}

// Sets both the delay of the signal and the limit of the wait in forceStateTasks, so it is in
// effect the length of that pause.
void AFAppDelegate::setForceStateWait(std::chrono::milliseconds wait)
{
    m_forceStateWait = wait;
}

// ---- single instance ------------------------------------------------------------------------------

bool AFAppDelegate::applicationWillFinishLaunching()
{
    // Returns true when this process took the lock and may launch. On false it has already asked
    // for its own termination.
    const QString identifier = platform::Bundle::mainBundle().bundleIdentifier();
    const QString lockPath = platform::singleInstanceLockPath();
    // Only a warning: the attempt goes on, and tryLock below decides whether the launch may
    // continue.
    if (lockPath.isEmpty())
        qCWarning(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 没有可用的运行时目录，无法创建单实例锁");
    m_singletonLock = std::make_unique<platform::LockFile>(lockPath);

    // An existing lock does not prove that its owner is alive, so a running instance is first
    // asked to answer. Only without an answer is the lock examined for staleness.
    if (const auto lockDate = m_singletonLock->lockDate()) {
        // Negative towards the past.
        const double age = double(QDateTime::currentDateTime().msecsTo(*lockDate)) / 1000.0;
        if (platform::ActivationChannel::requestActivation(identifier)) {
            qCInfo(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 检测到已在运行的实例，已将其前置，本实例退出");
            // Set before terminate, so that applicationDidFinishLaunching does nothing even if it
            // is still called while the exit is pending.
            m_ending = true;
            terminate();
            return false;
        }
        // A lock whose owner has ended (a crash, a kill) is stale at any age; one whose owner
        // still runs, or whose owner is unknown, only after a minute.
        if (m_singletonLock->isOwnerRunning() == false) {
            qCInfo(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 单实例锁的持有进程已结束，强制解锁");
            m_singletonLock->breakLock();
        } else if (age < -kLockBreakAge) {
            // A lock made 90 seconds ago has an age of -90, which is below -60, and is broken. One
            // made 30 seconds ago has -30 and is left alone.
            qCInfo(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 单实例锁已超过60秒，强制解锁");
            m_singletonLock->breakLock();
        }
    }

    // This is the real decision; breaking a stale lock above only clears the way, and another
    // instance may still get in first. Only the holder listens for activation requests, and a
    // failure to listen does not stop the launch.
    if (m_singletonLock->tryLock()) {
        m_activationChannel = std::make_unique<platform::ActivationChannel>();
        if (!m_activationChannel->listen(identifier, [this] { activateFromOtherInstance(); }))
            qCWarning(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 无法监听激活请求");
        return true;
    }

    // Another process holds the lock. It is asked to come forward, but this instance ends whatever
    // the answer.
    platform::ActivationChannel::requestActivation(identifier);
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 无法获取单实例锁，本实例退出");
    m_ending = true;
    terminate();
    return false;
}

void AFAppDelegate::activateFromOtherInstance()
{
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 收到另一个实例的激活请求，前置所有窗口");
    bringAllWindowsToFront();
    emit activationRequested();
}

void AFAppDelegate::bringAllWindowsToFront()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Leaves out hidden windows and other kinds of top-level widget, such as popups and
        // tooltips.
        if (!window->isVisible() || !(window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
            continue;
        // Raising alone does not restore a minimised window, so this has to come before it.
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

// ---- launch sequence --------------------------------------------------------------------------------

void AFAppDelegate::applicationDidFinishLaunching()
{
    // m_launched stays false on this path, so the quit sequence skips pausing, saving and network
    // cleanup.
    if (m_ending || m_terminationQueued)
        return;
    // Set before any launch work, so that a quit requested from here on goes through the full
    // cleanup.
    m_launched = true;
    // Every road out of the application (relaunch after login, forced update) takes the quit
    // sequence.
    AFAuthenticationManager::setTerminationHandler([this] { terminate(); });
    AFUpgradeManager::setTerminationHandler([this] { terminate(); });

    m_openPlayerWindows.clear();
    AFIconManager::setForceUsePNG(false);
    m_stepLog->record("setForceUsePNG");
    setupApplicationMenu();
    m_stepLog->record("setupApplicationMenu");
    // Runs before the upgrade check and the login attempt, so the core services are registered by
    // the time those start.
    setupManagers();

    auto &center = platform::NotificationCenter::defaultCenter();
    const auto main = platform::DispatchQueue::main();
    // The observers are in place before the login attempt, because a successful login opens the
    // main window through its notification. They are delivered on the main queue, as window work
    // requires.
    center.addObserver(this, AFUserDidLoginNotification, nullptr, main,
                       [this](const platform::Notification &n) { userDidLogin(n); });
    center.addObserver(this, AFUserDidLogoutNotification, nullptr, main,
                       [this](const platform::Notification &n) { userDidLogout(n); });
    center.addObserver(this, AFUserSessionExpiredNotification, nullptr, main,
                       [this](const platform::Notification &n) { sessionExpired(n); });
    m_stepLog->record("observeNotifications");

    // The check and the delayed step below can finish after the delegate is gone; the weak pointer
    // turns them into no-ops then.
    QPointer<AFAppDelegate> weakSelf(this);
    m_stepLog->record("checkForForceUpgrade");
    // A forced upgrade stops the launch here: no login and no later check. A failed check counts
    // as not forced, so the login still goes ahead without a connection.
    checkForForceUpgradeWithCompletion([weakSelf](bool forced) {
        if (!weakSelf || forced)
            return;
        weakSelf->m_stepLog->record("attemptAutoLogin");
        weakSelf->attemptAutoLoginOrShowLoginWindow();
        // The two seconds count from the start of the login attempt, not from its end.
        platform::DispatchQueue::main()->after(std::chrono::seconds(2), [weakSelf] {
            if (!weakSelf)
                return;
            weakSelf->m_stepLog->record("checkForAutoUpgrade");
            weakSelf->checkForAutoUpgrade();
        });
    });
}

void AFAppDelegate::setupManagers()
{
    initializeRefactoringFramework();
    AFCryptoUtility::initializeCryptoLibraries();
    m_stepLog->record("initializeCryptoLibraries");
    // Captures the step log instead of the delegate, so the recording stays valid even if the
    // delegate is destroyed within the second.
    platform::DispatchQueue::main()->after(std::chrono::seconds(1), [steps = m_stepLog] {
        AFTransferManager::sharedManager()->cleanupTempFileUploadTasks();
        steps->record("cleanupTempFileUploadTasks");
    });
}

void AFAppDelegate::initializeRefactoringFramework()
{
    const auto container = AFDependencyContainer::sharedContainer();
    const auto flags = AFFeatureFlagManager::sharedManager();
    AFContractTestSuite::sharedSuite();
    AFDifferentialTester::sharedTester();
    m_stepLog->record("initializeRefactoringFramework");
    registerCoreServices(*container);
    m_stepLog->record("registerCoreServices");

    // Both runs go to a background queue, so the launch does not wait for them, and their steps
    // may be recorded at any point among the later ones.
    const auto low = platform::DispatchQueue::global(platform::DispatchQueue::Priority::Low);
    // The launch runs change nothing: their results are discarded.
    if (flags->isFeatureEnabled(AFFeatureContractTesting)) {
        low->async([steps = m_stepLog] {
            runStartupContractTests();
            steps->record("runStartupContractTests");
        });
    }
    if (flags->isFeatureEnabled(AFFeatureDependencyInjection)) {
        low->async([steps = m_stepLog] {
            runDifferentialTests();
            steps->record("runDifferentialTests");
        });
    }
}

namespace {
std::mutex registrationMutex;
AFAppDelegate::CoreServiceRegistration &coreServiceRegistration()
{
    // Created on first use, so a registration can be set from another file's static initialiser
    // without depending on initialisation order.
    static AFAppDelegate::CoreServiceRegistration registration;
    return registration;
}
} // namespace

void AFAppDelegate::setCoreServiceRegistration(CoreServiceRegistration registration)
{
    // Replaces any earlier registration. The launch calls it from initializeRefactoringFramework,
    // so one that is set later misses that run.
    std::lock_guard<std::mutex> lock(registrationMutex);
    coreServiceRegistration() = std::move(registration);
}

void AFAppDelegate::registerCoreServices(AFDependencyContainer &container)
{
    CoreServiceRegistration registration;
    {
        // Only the copy is made under the lock. The registration runs outside it and may therefore
        // call setCoreServiceRegistration itself without a deadlock.
        std::lock_guard<std::mutex> lock(registrationMutex);
        registration = coreServiceRegistration();
    }
    if (registration)
        registration(container);
}

void AFAppDelegate::checkForForceUpgradeWithCompletion(std::function<void(bool forced)> completion)
{
    QPointer<AFAppDelegate> weakSelf(this);
    AFUpgradeManager::sharedManager()->checkForUpdateWithMethod(
        1, [weakSelf, completion](bool hasNewVersion, const AFVersionInfoPtr &info, const platform::OptionalError &error) {
            // All conditions must hold: an error, or a new version without its info, counts as not
            // forced.
            const bool forced = !error && hasNewVersion && info && info->upgradeType == AFVersionInfo::Forced;
            if (forced && weakSelf) {
                // Makes checkForAutoUpgrade return early, so the same upgrade is not offered a
                // second time.
                weakSelf->m_hasCheckedForceUpgrade = true;
                platform::runOnMain([weakSelf] {
                    if (weakSelf)
                        weakSelf->showUpgradeWindow();
                });
            }
            // Called even when the delegate is gone, and before the signal, so receivers of the
            // signal find the follow-up already started.
            if (completion)
                completion(forced);
            if (weakSelf)
                emit weakSelf->forceUpgradeCheckFinished(forced);
        });
}

void AFAppDelegate::showUpgradeWindow()
{
    auto *controller = new AFUpgradeWindowController(1);
    // Kept so that the destructor can delete the window.
    m_upgradeWindowController = controller;
    controller->showWindow();
}

void AFAppDelegate::attemptAutoLoginOrShowLoginWindow()
{
    QPointer<AFAppDelegate> weakSelf(this);
    AFAuthenticationManager::sharedManager()->attemptAutoLoginWithCompletion(
        [weakSelf](const AFAuthenticationManager::UserPtr &, const platform::OptionalError &error) {
            // On success the login notification opens the main window.
            if (error && weakSelf)
                weakSelf->showLoginWindow();
        });
}

void AFAppDelegate::checkForAutoUpgrade()
{
    // Each way out of this method emits autoUpgradeCheckFinished once, except when the delegate
    // has been destroyed in the meantime. Keep that when adding a new return, since a listener may
    // be waiting for it.
    if (m_hasCheckedForceUpgrade) {
        emit autoUpgradeCheckFinished();
        return;
    }
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    const QDateTime last = defaults.dateForKey(kLastUpdatePromptDate);
    // A prompt 23 hours ago (82800 seconds) skips the check, one 25 hours ago (90000) does not. No
    // stored date means no earlier prompt. A date in the future gives a negative difference and
    // also skips.
    if (last.isValid() && last.secsTo(QDateTime::currentDateTime()) < kDailyPromptInterval) {
        emit autoUpgradeCheckFinished();
        return;
    }
    QPointer<AFAppDelegate> weakSelf(this);
    AFUpgradeManager::sharedManager()->checkForUpdateWithMethod(
        1, [weakSelf](bool hasNewVersion, const AFVersionInfoPtr &info, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            // Not over the login window: the sign-in relaunches the application, which would take
            // the prompt away the moment it was shown and dated. The instance the sign-in starts
            // prompts instead.
            const bool signingIn = weakSelf->m_loginWindowController && weakSelf->m_loginWindowController->window()->isVisible();
            if (!error && hasNewVersion && info && info->upgradeType == AFVersionInfo::Normal && !signingIn) {
                auto &defaults = platform::UserDefaults::standardUserDefaults();
                // The date is stored and flushed before the window appears, so the daily limit
                // holds even if the user quits straight from the prompt.
                defaults.setDate(QDateTime::currentDateTime(), kLastUpdatePromptDate);
                defaults.synchronize();
                platform::runOnMain([weakSelf] {
                    if (!weakSelf)
                        return;
                    weakSelf->showUpgradeWindow();
                    emit weakSelf->autoUpgradeCheckFinished();
                });
                // The queued block emits the signal once the window is shown; going on from here
                // would emit it twice.
                return;
            }
            emit weakSelf->autoUpgradeCheckFinished();
        });
}

// ---- quit sequence ----------------------------------------------------------------------------------

void AFAppDelegate::terminate()
{
    if (m_terminationQueued)
        return;
    // Set before the work is handed to the main thread, so repeated requests from several places
    // lead to one quit sequence.
    m_terminationQueued = true;
    QPointer<AFAppDelegate> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->performTermination();
    });
}

void AFAppDelegate::performTermination()
{
    if (applicationShouldTerminate() != TerminateNow) {
        // Lets a later request try again after a refusal; otherwise terminate would ignore every
        // further call.
        m_terminationQueued = false;
        return;
    }
    applicationWillTerminate();
    // Last, because the default handler ends the event loop with code 0 and all saving must be
    // finished by then.
    if (m_exitHandler)
        m_exitHandler(0);
}

AFAppDelegate::TerminateReply AFAppDelegate::applicationShouldTerminate()
{
    // An instance that ended before its launch made nothing to pause, save or clean up.
    if (!m_launched)
        return TerminateNow;
    m_stepLog->record("applicationShouldTerminate");
    // Tasks are paused before the save, so the list is written after they have been told to stop.
    // Network resources are released only after both.
    if (hasActiveTransferTasks()) {
        pauseAllTransferTasks();
        saveApplicationState();
    }
    cleanupNetworkResourcesOnExit();
    return TerminateNow;
}

void AFAppDelegate::applicationWillTerminate()
{
    if (m_launched)
        m_stepLog->record("applicationWillTerminate");
    // An instance that lost the race for the lock gets here as well and must not remove the one
    // held by the running instance.
    if (m_singletonLock && m_singletonLock->isHeldByThisObject()) {
        m_singletonLock->unlock();
        m_singletonLock.reset();
    }
    if (m_activationChannel)
        m_activationChannel->close();
    // With active transfers this is a second save, after the network cleanup. Without them it is
    // the only save of the quit sequence.
    if (m_launched)
        saveApplicationState();
    platform::UserDefaults::standardUserDefaults().synchronize();
    // Settings and deferred writes are completed before the notification goes out, so its
    // observers run when the data is already stored.
    platform::waitForDeferredWrites();
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    // Done after the post, so the delegate's own observers are still registered while the
    // notification is sent.
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(this);
}

bool AFAppDelegate::hasActiveTransferTasks() const
{
    const auto manager = AFTransferManager::sharedManager();
    // Waiting tasks count too: they have transferred nothing yet, but their place in the list has
    // to be saved.
    return manager && (manager->runningTasksCount() > 0 || manager->waitingTasksCount() > 0);
}

void AFAppDelegate::pauseAllTransferTasks()
{
    m_stepLog->record("pauseAllTransferTasks");
    if (const auto manager = AFTransferManager::sharedManager())
        manager->pauseAllRunningTasks();
}

void AFAppDelegate::saveApplicationState()
{
    m_stepLog->record("saveApplicationState");
    if (const auto manager = AFTransferManager::sharedManager())
        manager->saveTasks();
    // Called after saveTasks, because it also waits for the pending saves to finish.
    forceStateTasks();
}

void AFAppDelegate::forceStateTasks()
{
    m_stepLog->record("forceStateTasks");
    platform::NotificationCenter::defaultCenter().post(AFForceStateAllDownloadTasks);
    // Nothing but the delayed block signals this semaphore, so the wait is a pause of about
    // m_forceStateWait that gives the notification's receivers time to store their state. It
    // blocks the calling thread. The block shares ownership, so the semaphore outlives a wait that
    // times out just before the signal.
    auto semaphore = std::make_shared<platform::Semaphore>(0);
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)->after(m_forceStateWait, [semaphore] {
        semaphore->signal();
    });
    semaphore->wait(m_forceStateWait);
    // The list must be on disk before the process ends, however long the write takes (bounded).
    if (const auto manager = AFTransferManager::sharedManager()) {
        // A timeout is only logged and the quit goes on. saveApplicationState runs twice when
        // transfers are active, so this wait can add up to 5 seconds each time.
        if (!manager->waitForPendingSaves(kSaveWaitLimit))
            qCWarning(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 等待任务列表保存超时");
    }
}

void AFAppDelegate::cleanupNetworkResourcesOnExit()
{
    m_stepLog->record("cleanupNetworkResourcesOnExit");
    AFNetworkManager::sharedManager()->cleanupNetworkResources();
}
