/*
 * Shows the chat page in a window that is built once and reused, and follows the page's loading.
 * Showing runs from the login check through the cookie hand-over to the load; navigation events
 * then switch the spinner and report failures, and a failure that means an expired login ends the
 * session. Alerts and the logout can release this object while one of its methods is still
 * running, so the code after them and the callbacks go through QPointer copies.
 */
#include "social/AFChatWindowController.h"

#include "account/AFAuthenticationManager.h"
#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "platform/ui/frame.h"
#include "platform/ui/modal.h"
#include "platform/ui/notice_alert.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/window_order.h"
#include "social/AFWebLoginExpiry.h"
#include "ui/hostedweb/AFHostedWebView.h"
#include "ui/hostedweb/AFWebLoginCookies.h"

#include <QGridLayout>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcChat, "halvern.social.chat")

namespace {

const QSize kWindowSize(1200, 800);
const QSize kMinimumSize(800, 600);

} // namespace

AFChatWindowController::AFChatWindowController(QObject *parent) : QObject(parent)
{
    m_window = platform::ui::makeWindow(QStringLiteral("ChatWindow"), QStringLiteral("我聊 - Halvern"), kWindowSize);
    setupWindow();
    // The order counts: setupWebView installs the grid layout that setupLoadingIndicator looks up
    // afterwards.
    setupWebView();
    setupLoadingIndicator();
}

AFChatWindowController::~AFChatWindowController()
{
    // The window may go while one of its page's events is being delivered (an expired login
    // releases the main window, and this controller with it): it is deleted once that is over.
    if (m_window) {
        // Hiding takes effect at once, while the deletion waits for the event loop; the page view
        // and the spinner go with the window as its children.
        m_window->hide();
        m_window->deleteLater();
    }
}

QUrl AFChatWindowController::chatPageURL()
{
    QUrl url = AFServiceHosts::url(AFServiceHosts::Role::Message, QStringLiteral("/?ac=chat"));
    // Replaces whatever scheme the host setting carries. The cookie hand-over and the load both
    // use this address, so the two agree.
    url.setScheme(QStringLiteral("https"));
    return url;
}

void AFChatWindowController::setupWindow()
{
    m_window->setWindowTitle(QStringLiteral("我聊 - Halvern"));
    m_window->setMinimumSize(kMinimumSize);
    // Floating: the chat stays above the main window.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Closing must merely hide the window, because showChatWindow brings the same one back.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    platform::ui::centerWindow(m_window);
}

void AFChatWindowController::setupWebView()
{
    auto *layout = new QGridLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_chatWebView = createHostedWebView(AFHostedWebProfile::Standard);
    // Without a web view the window still has its layout and spinner, but no page; the load step
    // in showChatWindow is then skipped.
    if (!m_chatWebView) {
        qCWarning(lcChat).noquote() << QStringLiteral("[聊天] 网页模块不可用，无法显示我聊页面");
        return;
    }
    QWidget *view = m_chatWebView->view();
    view->setObjectName(QStringLiteral("chatWebView"));
    layout->addWidget(view, 0, 0);

    // The window outlives this object until its deferred deletion, so page events can still arrive
    // when the controller is gone; the handlers check for that before calling in.
    QPointer<AFChatWindowController> self(this);
    AFHostedWebView::NavigationEvents events;
    events.provisionalStarted = [self] {
        if (self)
            self->webViewDidStartProvisionalNavigation();
    };
    events.finished = [self](const QUrl &, const QString &) {
        if (self)
            self->webViewDidFinishNavigation();
    };
    events.provisionalFailed = [self](int status, const QString &description) {
        if (self)
            self->webViewDidFailProvisionalNavigation(status, description);
    };
    m_chatWebView->setNavigationEvents(std::move(events));

    AFHostedWebView::ScriptDialogs dialogs;
    dialogs.alert = [](const QString &message) {
        platform::ui::runNoticeAlert(platform::ui::AlertStyle::Informational, QStringLiteral("提示"), message);
    };
    dialogs.confirm = [](const QString &message) {
        platform::ui::Alert alert;
        alert.setAlertStyle(platform::ui::AlertStyle::Informational);
        alert.setMessageText(QStringLiteral("确认"));
        alert.setInformativeText(message);
        // The order decides the answer: the first button added is the one that makes the dialog
        // return true.
        alert.addButtonWithTitle(QStringLiteral("确定"));
        alert.addButtonWithTitle(QStringLiteral("取消"));
        return alert.runModal() == platform::ui::AlertFirstButtonReturn;
    };
    m_chatWebView->setScriptDialogs(std::move(dialogs));
    m_chatWebView->setOpensNewWindowsInPlace(true);
}

void AFChatWindowController::setupLoadingIndicator()
{
    m_loadingIndicator = new platform::ui::ProgressIndicator(m_window);
    m_loadingIndicator->setObjectName(QStringLiteral("chatLoadingIndicator"));
    m_loadingIndicator->setControlSize(platform::ui::ProgressIndicator::ControlSize::Regular);
    m_loadingIndicator->setDisplayedWhenStopped(false);
    // Sharing the page's cell puts the spinner over the middle of the page instead of beside it.
    if (auto *layout = qobject_cast<QGridLayout *>(m_window->layout()))
        layout->addWidget(m_loadingIndicator, 0, 0, Qt::AlignCenter);
    m_loadingIndicator->hide();
}

bool AFChatWindowController::setupCookiesForWebView(std::function<void()> load)
{
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userID().toString().isEmpty()) {
        // A local copy, because this object may be gone when the alert returns, and its members
        // must not be read then.
        QPointer<QWidget> window(m_window);
        platform::ui::runNoticeAlert(platform::ui::AlertStyle::Warning, QStringLiteral("未登录"),
                                     QStringLiteral("请先登录后再使用我聊功能"));
        if (window)
            window->close();
        return false;
    }
    // The pairs are read anew on each show, so a login that changed since the last one is picked
    // up.
    const QList<AFWebCookie> cookies = AFWebLoginCookies::loginCookies(AFWebLoginCookies::currentUserCookiePairs());
    AFWebLoginCookies::setCookiesThenLoad(m_chatWebView, chatPageURL(), cookies, std::move(load));
    return true;
}

void AFChatWindowController::showChatWindow()
{
    QPointer<AFChatWindowController> self(this);
    const bool signedIn = setupCookiesForWebView([self] {
        // Runs once the cookies are stored; loading sooner could ask for the page without the
        // login.
        if (self && self->m_chatWebView)
            self->m_chatWebView->load(chatPageURL());
    });
    // self comes first, since the alert shown to a signed-out user may have outlasted the
    // controller.
    if (!self || !signedIn)
        return;
    platform::ui::makeKeyAndOrderFront(m_window);
}

void AFChatWindowController::setLoading(bool loading)
{
    if (!m_loadingIndicator)
        return;
    m_loadingIndicator->setVisible(loading);
    if (loading) {
        m_loadingIndicator->raise();
        m_loadingIndicator->startAnimation();
    } else {
        m_loadingIndicator->stopAnimation();
    }
}

void AFChatWindowController::webViewDidStartProvisionalNavigation() { setLoading(true); }

void AFChatWindowController::webViewDidFinishNavigation() { setLoading(false); }

void AFChatWindowController::webViewDidFailProvisionalNavigation(int httpStatus, const QString &description)
{
    // The spinner stops before either way out, so it does not keep turning behind an alert. The
    // expiry test precedes the alert, so an expired login does not also show a load failure.
    setLoading(false);
    if (AFWebLoginExpiry::failureMeansExpiredLogin(httpStatus, description)) {
        handleExpiredSession();
        return;
    }
    qCWarning(lcChat).noquote() << QStringLiteral("[聊天] 页面加载失败: %1").arg(description);
    platform::ui::runNoticeAlert(platform::ui::AlertStyle::Warning, QStringLiteral("加载失败"),
                                 QStringLiteral("无法加载我聊页面：%1").arg(description));
}

void AFChatWindowController::handleExpiredSession()
{
    qCInfo(lcChat).noquote() << QStringLiteral("[聊天] 登录已失效，退出登录");
    QPointer<AFChatWindowController> self(this);
    QPointer<QWidget> window(m_window);
    // Clearing the login tells the application at once, which may release the main window and
    // this controller with it.
    AFAuthenticationManager::sharedManager()->clearLocalLoginInfo();
    // The block captures nothing of this object, and it is queued before the check below, so the
    // notice goes out even if clearing the login released the controller.
    platform::runOnMain([] {
        platform::NotificationCenter::defaultCenter().post(
            AFUserDidLogoutNotification, nullptr, {{QStringLiteral("reason"), QStringLiteral("chat_cookie_expired")}});
    });
    if (self && window)
        window->close();
}
