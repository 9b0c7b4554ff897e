// The delegate's window switching, player-window list and last-window rule.
#include "app/windows/AFAppDelegate.h"
#include "app/windows/AFAppDelegate_p.h"

#include "account/windows/AFLoginWindowController.h"
#include "model/AFErrors.h"
#include "mainwindow/AFMainWindowController.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Shown for the logout reasons that mean an ended session, and by sessionExpired() when its
// notification brings no text.
const QString kSessionEndedMessage = QStringLiteral("登录已过期，请重新登录");

QString describe(const QObject *object)
{
    return object ? QStringLiteral("<%1: 0x%2>")
                        .arg(QString::fromLatin1(object->metaObject()->className()))
                        .arg(quintptr(object), 0, 16)
                  : QStringLiteral("(null)");
}

// isWindow() alone is also true for menus, popups and tooltips. The type check keeps those out, so
// a visible tooltip does not count as a window that keeps the application running. Null gives
// false, which lets eventFilter() pass in the result of a failed cast directly.
bool isApplicationWindow(const QWidget *widget)
{
    return widget && widget->isWindow()
           && (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog);
}

} // namespace

// The controller is created on first need and reused while the member is set. showMainWindow()
// clears the member, so the next call after a login builds a new controller.
void AFAppDelegate::showLoginWindow()
{
    if (!m_loginWindowController) {
        // The bar goes on before the window is first shown.
        m_loginWindowController = new AFLoginWindowController(this, [this](QWidget *window) { installMenuBar(window); });
    }
    m_loginWindowController->showWindow();
}

// There are two paths. If the main window is already visible, a queued block only closes the login
// window and brings the main window forward. Otherwise the main controller is created or reused
// and shown, and the login window is closed last.
void AFAppDelegate::showMainWindow()
{
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] AFAppDelegate showMainWindow 开始执行");
    if (m_mainWindowController && m_mainWindowController->isWindowVisible()) {
        qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] 主窗口已经显示，执行安全界面刷新");
        QPointer<AFAppDelegate> weakSelf(this);
        // The block runs later on the main queue, when the delegate may be gone and either
        // controller may have changed. That is why it holds a weak pointer and tests the members
        // again instead of relying on the check above.
        platform::runOnMain([weakSelf] {
            if (!weakSelf)
                return;
            qCInfo(lcAppDelegate).noquote() << QStringLiteral("🔄 [DEBUG] 主窗口已显示，开始刷新登录后状态");
            if (weakSelf->m_loginWindowController) {
                qCInfo(lcAppDelegate).noquote() << QStringLiteral("🚪 [DEBUG] 关闭登录窗口");
                weakSelf->m_loginWindowController->close();
                // deleteLater() leaves the deletion to the event loop, so code of the controller
                // that is still on the call stack can finish. Clearing the member afterwards makes
                // showLoginWindow() build a new controller next time.
                weakSelf->m_loginWindowController->deleteLater();
                weakSelf->m_loginWindowController = nullptr;
            }
            if (weakSelf->m_mainWindowController) {
                QWidget *window = weakSelf->m_mainWindowController->window();
                window->raise();
                window->activateWindow();
            }
            qCInfo(lcAppDelegate).noquote() << QStringLiteral("✅ [DEBUG] 主窗口刷新完成，登录窗口已关闭");
        });
        return;
    }
    // The main window is shown before the login window closes, so that the application never
    // stands without a window in between.
    QPointer<AFLoginWindowController> loginToClose = m_loginWindowController;
    // The member is cleared now, but the window stays open until the main window is up. From here
    // on the local weak pointer is the way to reach the controller, and it turns null if the
    // controller is destroyed in between.
    if (loginToClose) {
        qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] 关闭现有登录窗口");
        m_loginWindowController = nullptr;
    }
    if (m_mainWindowController) {
        qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] 使用现有的主窗口控制器");
    } else {
        qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] 创建新的主窗口控制器");
        AFMainWindowController::Options options;
        // A required re-login shows the application's own login window, kept alive here; the
        // main window stays open.
        QPointer<AFAppDelegate> weakSelf(this);
        // This leaves m_mainWindowController set, so a login that follows while the main window is
        // visible takes the refresh path at the top of this method.
        options.showLoginWindow = [weakSelf] {
            if (weakSelf)
                weakSelf->showLoginWindow();
        };
        // The delegate is the parent and so owns the controller. The menu bar is installed right
        // after, before showWindow() makes the window visible.
        m_mainWindowController = new AFMainWindowController(std::move(options), this);
        installMenuBar(m_mainWindowController->window());
        qCInfo(lcAppDelegate).noquote()
            << QStringLiteral("[DEBUG] 主窗口控制器创建完成: %1").arg(describe(m_mainWindowController));
        qCInfo(lcAppDelegate).noquote()
            << QStringLiteral("[DEBUG] 主窗口: %1").arg(describe(m_mainWindowController->window()));
    }
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] 显示主窗口");
    m_mainWindowController->showWindow();
    QWidget *window = m_mainWindowController->window();
    window->raise();
    window->activateWindow();
    if (loginToClose) {
        loginToClose->close();
        loginToClose->deleteLater();
    }
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] 主窗口显示命令执行完成");
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] AFAppDelegate showMainWindow 执行完成");
}

void AFAppDelegate::userDidLogin(const platform::Notification &)
{
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] AFAppDelegate 收到用户登录通知");
    showMainWindow();
    qCInfo(lcAppDelegate).noquote() << QStringLiteral("[DEBUG] AFAppDelegate showMainWindow 调用完成");
}

// The main controller is taken out of the member first, so the next showMainWindow() builds a new
// one instead of reusing the window of the ended session. The close comes after the login window
// is up, so the check it queues through eventFilter() finds a visible window.
void AFAppDelegate::userDidLogout(const platform::Notification &notification)
{
    const QString reason = notification.userInfo.value(QStringLiteral("reason")).toString();
    // The login window comes first, so that closing the main window never leaves the application
    // without a window.
    QPointer<AFMainWindowController> main = m_mainWindowController;
    m_mainWindowController = nullptr;
    showLoginWindow();
    if (main) {
        main->close();
        main->deleteLater();
    }
    // These reasons show the message and switch to the QR code page. "chat_cookie_expired" shows
    // the message but leaves the login page as it is. With another reason, or none, the login
    // window simply appears.
    static const QStringList qrReasons = {QStringLiteral("cookie_expired"), QStringLiteral("session_invalid"),
                                          QStringLiteral("webview_cookie_expired"), QStringLiteral("session_expired")};
    // A session the service ended says so on the login window: a user thrown out of the main
    // window without a word would not know why.
    if (qrReasons.contains(reason))
        scheduleQRCodeSwitch(kSessionEndedMessage);
    else if (reason == QLatin1String("chat_cookie_expired"))
        scheduleQRCodeSwitch(kSessionEndedMessage, false);
}

// Follows the same order as userDidLogout(), but takes its text from the notification and asks for
// the QR code page whatever the cause.
void AFAppDelegate::sessionExpired(const platform::Notification &notification)
{
    QString message = notification.userInfo.value(QStringLiteral("message")).toString();
    if (message.isEmpty())
        message = kSessionEndedMessage;
    QPointer<AFMainWindowController> main = m_mainWindowController;
    m_mainWindowController = nullptr;
    showLoginWindow();
    if (main) {
        main->close();
        main->deleteLater();
    }
    scheduleQRCodeSwitch(message);
}

// The login controller is looked up when the delay ends, not when the call is made. If the user
// has logged in within those 500 ms, showMainWindow() has cleared the member and nothing happens.
// An empty message skips the error text but not the switch.
void AFAppDelegate::scheduleQRCodeSwitch(const QString &message, bool switchToQRCode)
{
    QPointer<AFAppDelegate> weakSelf(this);
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(500), [weakSelf, message, switchToQRCode] {
        if (!weakSelf || !weakSelf->m_loginWindowController)
            return;
        if (switchToQRCode)
            weakSelf->m_loginWindowController->switchToQRCodeLogin();
        if (!message.isEmpty())
            weakSelf->m_loginWindowController->showErrorMessage(message);
    });
}

// Answers through the completion once, with either a window or an error. It hands out windows that
// already exist and creates none, so asking for "LoginWindow" while the main window is in use
// normally ends in an error.
void AFAppDelegate::restoreWindowWithIdentifier(const QString &identifier, const RestorationCompletion &completion)
{
    if (!completion)
        return;
    AFAppDelegate *delegate = sharedDelegate();
    if (identifier == QStringLiteral("MainWindow")) {
        if (delegate && delegate->m_mainWindowController)
            completion(delegate->m_mainWindowController->window(), std::nullopt);
        else
            completion(nullptr, platform::Error(AFWindowRestorationErrorDomain, AFWindowRestorationErrorNoMainWindow, QStringLiteral("Main window not available")));
        return;
    }
    if (identifier == QStringLiteral("LoginWindow")) {
        if (delegate && delegate->m_loginWindowController)
            completion(delegate->m_loginWindowController->window(), std::nullopt);
        else
            completion(nullptr, platform::Error(AFWindowRestorationErrorDomain, AFWindowRestorationErrorNoLoginWindow, QStringLiteral("Login window not available")));
        return;
    }
    completion(nullptr, platform::Error(AFWindowRestorationErrorDomain, AFWindowRestorationErrorUnknownIdentifier, QStringLiteral("Unknown window identifier")));
}

// ---- player windows -------------------------------------------------------------------------------

QList<AFPlayerWindowController *> AFAppDelegate::openPlayerWindows() const
{
    // Entries whose controller has been destroyed are skipped here but stay in the member until
    // removePlayerWindow() or cleanupClosedWindows() drops them.
    QList<AFPlayerWindowController *> list;
    for (const auto &controller : m_openPlayerWindows) {
        if (controller)
            list << controller.data();
    }
    return list;
}

// Null and controllers already listed are ignored, so a controller appears once however often it
// is added. The list holds weak pointers and does not keep the controller alive.
void AFAppDelegate::addPlayerWindow(AFPlayerWindowController *controller)
{
    if (!controller || openPlayerWindows().contains(controller))
        return;
    m_openPlayerWindows.append(controller);
    updateTrayIcon();
}

// Entries of destroyed controllers go out in the same pass, and the tray icon is refreshed even
// when the given controller was not listed.
void AFAppDelegate::removePlayerWindow(AFPlayerWindowController *controller)
{
    if (!controller)
        return;
    m_openPlayerWindows.removeIf([controller](const QPointer<AFPlayerWindowController> &entry) {
        return !entry || entry.data() == controller;
    });
    updateTrayIcon();
}

// A hidden window counts as closed. A minimized one does not, because Qt still reports it as
// visible. This only forgets the entries: it deletes no controller and leaves the tray icon alone.
void AFAppDelegate::cleanupClosedWindows()
{
    m_openPlayerWindows.removeIf([](const QPointer<AFPlayerWindowController> &entry) {
        return !entry || !entry->window() || !entry->window()->isVisible();
    });
}

void AFAppDelegate::showPlayerWindow(QAction *item)
{
    if (!item)
        return;
    // The menu item carries its controller as a QObject pointer in its data. An item without one,
    // or with an object of another class, ends up null here and is ignored.
    auto *controller = qobject_cast<AFPlayerWindowController *>(item->data().value<QObject *>());
    if (!controller || !controller->window())
        return;
    QWidget *window = controller->window();
    // show() alone would leave a minimized window minimized, so it is restored first.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

// ---- last window ----------------------------------------------------------------------------------

bool AFAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches. The event goes on to the widget, which may still refuse to close,
    // and so the decision is left to the queued check. Closes before the launch has finished are
    // not counted.
    if (event->type() == QEvent::Close && m_launched && isApplicationWindow(qobject_cast<QWidget *>(watched)))
        lastWindowCheck();
    return QObject::eventFilter(watched, event);
}

void AFAppDelegate::lastWindowCheck()
{
    // Several windows closing in one go share a single queued check, and none is queued once
    // termination is under way.
    if (m_lastWindowCheckQueued || m_terminationQueued)
        return;
    m_lastWindowCheckQueued = true;
    // Runs after the close (and whatever window switch it belongs to) has finished.
    QPointer<AFAppDelegate> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        // Cleared before the scan, so that the early return below cannot leave it set and block
        // later checks.
        weakSelf->m_lastWindowCheckQueued = false;
        // The list also contains hidden windows, menus and popups, hence both conditions. A window
        // that refused its close event is still visible and keeps the application running.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (isApplicationWindow(window) && window->isVisible())
                return;
        }
        if (weakSelf->applicationShouldTerminateAfterLastWindowClosed()) {
            qCInfo(lcAppDelegate).noquote() << QStringLiteral("[AFAppDelegate] 最后一个窗口已关闭，退出应用");
            weakSelf->terminate();
        }
    });
}
