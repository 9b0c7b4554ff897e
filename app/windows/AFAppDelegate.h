#pragma once

#include "media/windows/AFPlayerWindowController.h"
#include "platform/error.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "account/windows/AFLoginWindowController.h"
#include "mainwindow/AFMainWindowController.h"
#include "settings/windows/AFUpgradeWindowController.h"

class AFDependencyContainer;
class AFDifferentialTester;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;
namespace platform {
class ActivationChannel;
class LockFile;
struct Notification;
} // namespace platform

// The application delegate: single instance, the launch sequence, switching between the login
// and main windows, the menus, the list of open player windows and the quit sequence.
//
//   main → applicationWillFinishLaunching (single instance) → applicationDidFinishLaunching:
//   menus → services → self-checks (low priority) → observers → forced-upgrade check (≤ 30 s)
//   → forced: update window only | else: automatic login or the login window, daily prompt 2 s
//   later; upload clean-up 1 s after launch.
//   terminate (queued) → applicationShouldTerminate → applicationWillTerminate → exit.
//
// Quitting is the delegate's own: Qt's quit-on-last-window is off, and closing the last window
// queues terminate() (window switches show the new window before the check runs).
class AFAppDelegate : public QObject, public AFPlayerWindowHost {
    Q_OBJECT
public:
    enum TerminateReply { TerminateNow, TerminateCancel };
    using RestorationCompletion = std::function<void(QWidget *window, const platform::OptionalError &error)>;

    explicit AFAppDelegate(QObject *parent = nullptr);
    ~AFAppDelegate() override;

    static AFAppDelegate *sharedDelegate();

    // ---- application callbacks -----------------------------------------------------------------
    // The single-instance check; false when this instance is ending (its termination queued).
    bool applicationWillFinishLaunching();
    // The launch sequence; does nothing in an instance that is ending.
    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    bool applicationSupportsSecureRestorableState() const { return true; }

    // Queues the quit sequence on the main queue (once).
    void terminate();
    bool isTerminationQueued() const { return m_terminationQueued; }
    // What ends the event loop after the quit sequence (QCoreApplication::exit by default).
    void setExitHandler(std::function<void(int code)> handler);
    // The fixed wait of forceStateTasks (0.5 s by default).
    void setForceStateWait(std::chrono::milliseconds wait);

    // ---- state ---------------------------------------------------------------------------------
    AFLoginWindowController *loginWindowController() const { return m_loginWindowController; }
    AFMainWindowController *mainWindowController() const { return m_mainWindowController; }
    AFUpgradeWindowController *upgradeWindowController() const { return m_upgradeWindowController; }
    bool hasCheckedForceUpgrade() const { return m_hasCheckedForceUpgrade; }
    platform::LockFile *singletonLock() const { return m_singletonLock.get(); }
    QList<AFPlayerWindowController *> openPlayerWindows() const;

    // ---- window switching ----------------------------------------------------------------------
    void showLoginWindow();
    void showMainWindow();
    void userDidLogin(const platform::Notification &notification);
    void userDidLogout(const platform::Notification &notification);
    void sessionExpired(const platform::Notification &notification);
    static void restoreWindowWithIdentifier(const QString &identifier, const RestorationCompletion &completion);

    // ---- player windows ------------------------------------------------------------------------
    void addPlayerWindow(AFPlayerWindowController *controller) override;
    void removePlayerWindow(AFPlayerWindowController *controller) override;
    void showPlayerWindow(QAction *item);
    void cleanupClosedWindows();

    // ---- menus ---------------------------------------------------------------------------------
    void setupApplicationMenu();
    // Gives the main or the login window the menu bar (application, File, Edit, View, Window,
    // Help menus); no other window carries one.
    void installMenuBar(QWidget *window);
    QList<QMenu *> mainMenus() const;
    QMenu *fileMenu() const;
    void menuNeedsUpdate(QMenu *menu);
    // The player-window menu; nullptr when no player is open. The caller owns it.
    std::unique_ptr<QMenu> applicationDockMenu();
    // The tray icon that carries the player-window menu (nullptr when none is shown).
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    void showAboutWindow();
    void showPreferences();

    // ---- launch and quit steps -----------------------------------------------------------------
    // The steps of the launch and quit sequences this delegate has taken, in the order they ran
    // (the self-checks and the upload clean-up as they finish): "setForceUsePNG",
    // "setupApplicationMenu", "initializeRefactoringFramework", "registerCoreServices",
    // "runStartupContractTests", "runDifferentialTests", "initializeCryptoLibraries",
    // "observeNotifications", "checkForForceUpgrade", "attemptAutoLogin", "checkForAutoUpgrade",
    // "cleanupTempFileUploadTasks", "applicationShouldTerminate", "pauseAllTransferTasks",
    // "saveApplicationState", "forceStateTasks", "cleanupNetworkResourcesOnExit",
    // "applicationWillTerminate". Any thread.
    QStringList recordedSteps() const;
    void setupManagers();
    void initializeRefactoringFramework();
    void registerCoreServices(AFDependencyContainer &container);
    // The launch registrations, installed by the executable before it launches the delegate.
    using CoreServiceRegistration = std::function<void(AFDependencyContainer &container)>;
    static void setCoreServiceRegistration(CoreServiceRegistration registration);
    // The self-check runs; results and reports are for their callers (the launch discards them).
    static QStringList runStartupContractTests();
    static QString runDifferentialTests();
    static void registerUserServiceDifferentialTests(AFDifferentialTester &tester);
    static void registerFileServiceDifferentialTests(AFDifferentialTester &tester);
    void attemptAutoLoginOrShowLoginWindow();
    void checkForForceUpgradeWithCompletion(std::function<void(bool forced)> completion);
    void checkForAutoUpgrade();
    bool hasActiveTransferTasks() const;
    void pauseAllTransferTasks();
    void saveApplicationState();
    void forceStateTasks();
    void cleanupNetworkResourcesOnExit();

signals:
    void forceUpgradeCheckFinished(bool forced);
    void autoUpgradeCheckFinished();
    void activationRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void performTermination();
    void activateFromOtherInstance();
    void bringAllWindowsToFront();
    void lastWindowCheck();
    void showUpgradeWindow();
    // Half a second later: the login window shows QR-code login (unless told not to) and the message.
    void scheduleQRCodeSwitch(const QString &message = {}, bool switchToQRCode = true);
    void updateTrayIcon();
    void buildMenus();
    // The Edit menu's item: the first widget of the focus chain with the method, else the focused
    // widget when it takes the item's key itself (the drive list's copy, cut and paste).
    void sendAlongResponderChain(const char *method, const QKeySequence &key = {});
    // The Edit menu's items enabled as the focused widget can act on them.
    void updateEditMenu(QMenu *edit);

    std::unique_ptr<platform::LockFile> m_singletonLock;
    std::unique_ptr<platform::ActivationChannel> m_activationChannel;
    QPointer<AFLoginWindowController> m_loginWindowController;
    QPointer<AFMainWindowController> m_mainWindowController;
    QPointer<AFUpgradeWindowController> m_upgradeWindowController;
    QList<QPointer<AFPlayerWindowController>> m_openPlayerWindows;
    bool m_hasCheckedForceUpgrade = false;
    bool m_launched = false;
    bool m_ending = false;              // the single-instance check decided to end
    bool m_terminationQueued = false;
    bool m_lastWindowCheckQueued = false;
    std::function<void(int)> m_exitHandler;
    std::chrono::milliseconds m_forceStateWait{500};

    struct Menus;
    std::unique_ptr<Menus> m_menus;
    struct StepLog;
    std::shared_ptr<StepLog> m_stepLog; // shared with the jobs that run off the main thread
    QSystemTrayIcon *m_trayIcon = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
};
