/*
 * Answers account, refresh and theme notifications for the main window. Handlers may be called on
 * another thread, so they read what they need from the notification or the data centre and post
 * the interface work to the main queue, holding the controller weakly. A login and a window
 * refresh both end in refreshAllGlobalDataAfterLogin, which runs the reload steps in order and
 * then emits globalDataRefreshed; a change of user information takes the lighter
 * refreshUserInterface. A demand to log in again asks the user first and then calls the login hook
 * from the options.
 */
#include "mainwindow/AFMainWindowPages_p.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMediaPage.h"
#include "fileactions/AFDriveFileActions.h"

#include "transferpages/AFTransferPage.h"

#include "app/AFDataCenter.h"
#include "app/AFFeatureFlagManager.h"
#include "model/AFLogRedaction.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "platform/ui/layer.h"
#include "platform/ui/modal.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFUITheme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {
QString threadText()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main") : QStringLiteral("background");
}

// Gives an empty pointer when the key is missing or holds another type; userDidLogin treats that
// as a logout.
std::shared_ptr<AFUserInfo> userFrom(const platform::Notification &notification)
{
    return notification.userInfo.value(QStringLiteral("user")).value<std::shared_ptr<AFUserInfo>>();
}
// The notification's user information as text, the user record as its fields: masked by the
// redaction, so that the login cookie never reaches the log.
QString describeUserInfo(const QVariantMap &userInfo)
{
    // Works on a copy, so the notification that other observers receive keeps its user record.
    QVariantMap shown = userInfo;
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        // A shared pointer in a variant has no useful text form, and its fields would be out of
        // the redaction's reach; the dictionary exposes them by key.
        if (const auto user = it.value().value<std::shared_ptr<AFUserInfo>>())
            it.value() = user->toDictionary();
    }
    return AFRedactedDescription(shown);
}
} // namespace

// A login notification without a user record is handed on to userDidLogout, so the old download
// list is cleared instead of the interface being refreshed for nobody.
void AFMainWindowController::userDidLogin(const platform::Notification &notification)
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [DEBUG] 主窗口接收到用户登录通知 - 通知对象: %1")
                                          .arg(notification.object ? QStringLiteral("sender") : QStringLiteral("(null)"));
    // The user record carries the login cookie: its text form goes through the redaction.
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [DEBUG] 通知userInfo内容: %1")
                                          .arg(describeUserInfo(notification.userInfo));
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [DEBUG] 当前线程: %1").arg(threadText());
    const auto user = userFrom(notification);
    QPointer<AFMainWindowController> weakSelf(this);
    if (!user) {
        platform::runOnMain([weakSelf, notification] {
            if (weakSelf)
                weakSelf->userDidLogout(notification);
        });
        return;
    }
    qCInfo(lcMainWindow).noquote()
        << QStringLiteral("👤 [DEBUG] 接收到用户信息: %1 (ID: %2)").arg(user->userName(), user->userIDString());
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [DEBUG] 开始执行界面更新流程...");
    // The block holds the shared pointer, so the record stays alive until the refresh has run,
    // even if the sender drops it at once.
    platform::runOnMain([weakSelf, user] {
        if (!weakSelf)
            return;
        qCInfo(lcMainWindow).noquote() << QStringLiteral("🎨 [DEBUG] 在主线程更新UI - 线程: %1").arg(threadText());
        weakSelf->refreshAllGlobalDataAfterLogin(user);
        qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [DEBUG] 登录后UI更新流程完成");
    });
}

void AFMainWindowController::userDidLogout(const platform::Notification &)
{
    // The application delegate closes the window; the download list goes now, so that the next
    // user does not see it.
    platform::runOnMain([] { AFTransferManager::sharedManager()->clearAllTasks(); });
}

// The given user comes first and the data centre's current user is the fallback. With neither, no
// step runs and globalDataRefreshed is not emitted, so a listener must not wait for it
// unconditionally.
void AFMainWindowController::refreshAllGlobalDataAfterLogin(const std::shared_ptr<AFUserInfo> &given)
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [全局刷新] 开始刷新所有全局数据...");
    auto user = given ? given : AFDataCenter::sharedDataCenter()->currentUser();
    if (!user) {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("⚠️ [全局刷新] 无用户信息，跳过刷新");
        return;
    }
    qCInfo(lcMainWindow).noquote()
        << QStringLiteral("👤 [全局刷新] 用户: %1 (ID: %2)").arg(user->userName(), user->userIDString());
    updateUserInterface(user);
    // With the feature on, this method does not save the user; with it off, the record is saved
    // here, before the steps that load the user's data.
    if (AFFeatureFlagManager::sharedManager()->isFeatureEnabled(QStringLiteral("enhanced_user_service")))
        qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [全局刷新] 使用增强用户服务");
    else
        AFDataCenter::sharedDataCenter()->saveUserInfo(user);
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔒 [全局刷新] 更新隐藏模式设置");
    drivePage().updateHiddenModeSetting();
    qCInfo(lcMainWindow).noquote() << QStringLiteral("💾 [全局刷新] 获取空间使用情况");
    drivePage().fetchAndUpdateSpaceInfo();
    qCInfo(lcMainWindow).noquote() << QStringLiteral("📤 [全局刷新] 设置传输管理器");
    // The transfer manager is set up before reloadTransferTasksAfterLogin is called on the same
    // page further down; keep that order.
    page<AFTransferPage>().setupTransferManager();
    qCInfo(lcMainWindow).noquote() << QStringLiteral("📁 [全局刷新] 加载文件列表");
    loadUserFiles();
    qCInfo(lcMainWindow).noquote() << QStringLiteral("📋 [全局刷新] 重新加载传输任务");
    page<AFTransferPage>().reloadTransferTasksAfterLogin();
    refreshMediaModulesIfNeeded();
    qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [全局刷新] 所有全局数据刷新完成");
    // Tells listeners that all the steps have been called; nothing here waits for work that those
    // calls may have left running.
    emit globalDataRefreshed();
}

// Acts on a media page that already exists and does not build one just to refresh it.
void AFMainWindowController::refreshMediaModulesIfNeeded()
{
    if (AFMediaPage *media = existingPage<AFMediaPage>())
        media->refreshMediaModulesIfNeeded();
}

void AFMainWindowController::userInfoUpdated(const platform::Notification &)
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [DEBUG] 主窗口接收到用户信息更新通知，开始安全刷新界面");
    refreshUserInterface();
}

// Opens the selected module again, then empties the file rows and loads the same directory and
// page number, so the user stays where they were.
void AFMainWindowController::refreshUserInterface()
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [DEBUG] 开始刷新用户界面");
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        // Done before the rows are reloaded: for module 0 it detaches the content of the file area
        // and shows the home page anew.
        weakSelf->showModuleAtIndex(weakSelf->m_shell.selectedNavigationIndex);
        if (weakSelf->drivePage().browser().fileDataArray) {
            {
                // The lock covers just the clearing of the shared rows. The inner block releases
                // it before loadDirectoryPage is called, so the load does not start with the lock
                // held.
                QMutexLocker locker(&weakSelf->drivePage().rowsLock());
                weakSelf->drivePage().browser().fileDataArray->clear();
            }
            weakSelf->drivePage().loadDirectoryPage(weakSelf->drivePage().browser().currentCloudDirectoryID, weakSelf->drivePage().browser().currentPage);
        }
        // The transfer page is made with the window's load; before it there are no rows to refresh.
        if (AFTransferPage *transfers = weakSelf->existingPage<AFTransferPage>()) {
            transfers->refreshUploadList();
            transfers->reloadTransferTasksAfterLogin();
        }
        qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [DEBUG] 用户界面刷新完成");
    });
}

void AFMainWindowController::refreshCurrentView() {}

// The user is looked up before the work is posted; without one the window is left as it is.
void AFMainWindowController::handleMainWindowRefresh(const platform::Notification &)
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🔄 [DEBUG] 接收到主窗口刷新通知，开始刷新界面...");
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user) {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("⚠️ [DEBUG] 无法获取当前用户信息，界面刷新失败");
        return;
    }
    qCInfo(lcMainWindow).noquote()
        << QStringLiteral("👤 [DEBUG] 当前用户: %1 (ID: %2)").arg(user->userName(), user->userIDString());
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf, user] {
        if (!weakSelf)
            return;
        qCInfo(lcMainWindow).noquote() << QStringLiteral("🎨 [DEBUG] 开始强制刷新所有UI组件...");
        weakSelf->refreshAllGlobalDataAfterLogin(user);
        // The controller is checked again because the refresh emits a signal and calls many other
        // objects, any of which could have led to its deletion.
        if (weakSelf && weakSelf->m_window)
            weakSelf->m_window->update();
        qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [DEBUG] 主窗口界面刷新完成，所有UI组件已强制更新");
    });
}

void AFMainWindowController::handleThemeChange(const platform::Notification &)
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🎨 [DEBUG] 系统主题已变更，开始更新UI颜色");
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->updateUIColorsForCurrentTheme();
    });
}

// Repaints layer backgrounds from the current theme. It touches widgets and so belongs on the main
// thread; handleThemeChange posts it there.
void AFMainWindowController::updateUIColorsForCurrentTheme()
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("🎨 [DEBUG] 正在更新UI颜色以匹配当前主题");
    // Accepts null, since parts of the window may not have been built when the theme changes.
    auto paint = [](QWidget *view, const QColor &color) {
        if (view)
            platform::ui::Layer::of(view)->setBackgroundColor(color);
    };
    // The cast gives null for a window of another class, and the central widget is then skipped.
    auto *mainWindow = qobject_cast<QMainWindow *>(m_window.data());
    paint(mainWindow ? mainWindow->centralWidget() : nullptr, AFUITheme::backgroundPrimary());
    paint(m_shell.sidebarView, AFUITheme::backgroundPrimary());
    paint(m_shell.topNavigationBar, AFUITheme::backgroundSecondary());
    paint(m_shell.mainContentView, AFUITheme::backgroundTertiary());
    paint(drivePage().views().fileSidebarView, AFUITheme::backgroundCard());
    paint(drivePage().views().fileMainArea, AFUITheme::backgroundTertiary());
    paint(m_shell.rightAreaContainer, AFUITheme::backgroundSecondary());
    if (m_sidebar.customSidebarToggleButton) {
        platform::ui::Layer::of(m_sidebar.customSidebarToggleButton)->setBorderColor(AFUITheme::borderLight());
        paint(m_sidebar.customSidebarToggleButton, AFUITheme::backgroundCard());
    }
    qCInfo(lcMainWindow).noquote() << QStringLiteral("✅ [DEBUG] UI颜色更新完成");
}

// The notification may give a reason; an empty or missing one is replaced by a general text, so
// the alert does not open with a blank line.
void AFMainWindowController::handleNeedsReloginNotification(const platform::Notification &notification)
{
    QString reason = notification.userInfo.value(QStringLiteral("reason")).toString();
    if (reason.isEmpty())
        reason = QStringLiteral("认证已失效");
    qCInfo(lcMainWindow).noquote() << QStringLiteral("收到需要重新登录的通知: %1").arg(reason);
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf, reason] {
        if (!weakSelf)
            return;
        const QString message = QStringLiteral("需要重新登录");
        const QString informative = QStringLiteral("%1\n请重新登录您的Vexo账号。").arg(reason);
        // 0 means log in again and any other value means leave things alone. The reloginAlert hook
        // has to answer in the same terms.
        int chosen = 1;
        if (weakSelf->m_options.reloginAlert) {
            chosen = weakSelf->m_options.reloginAlert(weakSelf->m_window, message, informative);
        } else {
            platform::ui::Alert alert;
            alert.setMessageText(message);
            alert.setInformativeText(informative);
            alert.setAlertStyle(platform::ui::AlertStyle::Warning);
            // The order of the two buttons carries the meaning: the first added returns
            // AlertFirstButtonReturn, which becomes 0 after the subtraction, and the second
            // becomes 1.
            alert.addButtonWithTitle(QStringLiteral("重新登录"));
            alert.addButtonWithTitle(QStringLiteral("取消"));
            chosen = alert.runModal() - platform::ui::AlertFirstButtonReturn;
        }
        // The modal alert runs its own event loop, so the controller may have been destroyed while
        // the question was open.
        if (chosen != 0 || !weakSelf)
            return;
        if (weakSelf->m_options.showLoginWindow)
            weakSelf->m_options.showLoginWindow();
    });
}
