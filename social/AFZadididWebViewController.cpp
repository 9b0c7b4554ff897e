/*
 * Shows the community page inside a hosted web view and ties it to the user's login. loadView
 * builds the web view, then the spinner, and asks for page type 0; loadZadididPage later goes the
 * same way through loadWithCookies, which loads a URL only once the cookies are set. The web view
 * answers through navigation callbacks that drive the spinner and look for an expired login. A
 * finished page and a failed request can both end in handleCookieExpiration, which drops the login
 * and posts the logout notification. The web view, spinner and buttons are held in QPointers and
 * tested before use.
 */
#include "social/AFZadididWebViewController.h"

#include "account/AFAuthenticationManager.h"
#include "model/AFConstants.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "social/AFWebLoginExpiry.h"
#include "social/AFZadididPages.h"
#include "ui/hostedweb/AFHostedWebView.h"
#include "ui/hostedweb/AFWebLoginCookies.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcZadidid, "halvern.social.zadidid")

AFZadididWebViewController::AFZadididWebViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("zadididWebView"), parent)
{
}

AFZadididWebViewController::~AFZadididWebViewController() = default;

QUrl AFZadididWebViewController::getURLForPageType(qint64 pageType) { return AFZadididPages::urlForPageType(pageType); }

void AFZadididWebViewController::loadView(QWidget *root)
{
    root->resize(1200, 800);
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::textBackgroundColor());
    // The order matters: setupWebView installs the grid layout on root that setupLoadingIndicator
    // looks up, and the indicator, created later, stacks above the web container.
    setupWebView(root);
    setupLoadingIndicator(root);
    loadWithCookies(getURLForPageType(0));
}

void AFZadididWebViewController::setupWebView(QWidget *root)
{
    auto *layout = new QGridLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *container = new QWidget(root);
    container->setObjectName(QStringLiteral("zadididWebContainer"));
    auto *containerLayout = new QGridLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container, 0, 0);

    m_webView = createHostedWebView(AFHostedWebProfile::Standard);
    // Without a web view the page keeps its empty container and m_webView stays null, which is why
    // later uses such as refreshCurrentPage test it first.
    if (!m_webView) {
        qCWarning(lcZadidid).noquote() << QStringLiteral("[江湖] 网页模块不可用，无法显示江湖页面");
        return;
    }
    m_webView->view()->setObjectName(QStringLiteral("zadididWebEngineView"));
    m_webView->setDraggableAreaHeight(kDraggableAreaHeight);
    m_webView->addUserScript({QStringLiteral("zadididLayout"), AFZadididPages::layoutScript(),
                              AFWebScripts::Injection::DocumentReady, AFWebScripts::Frames::AllFrames});
    m_webView->setOpensNewWindowsInPlace(true);
    containerLayout->addWidget(m_webView->view(), 0, 0);

    // The callbacks are handed to the web view and could fire after this controller is destroyed;
    // the QPointer then reads null and the event is dropped instead of reaching a dangling this.
    QPointer<AFZadididWebViewController> self(this);
    AFHostedWebView::NavigationEvents events;
    events.provisionalStarted = [self] {
        if (self)
            self->webViewDidStartProvisionalNavigation();
    };
    events.finished = [self](const QUrl &url, const QString &title) {
        if (self)
            self->webViewDidFinishNavigation(url, title);
    };
    events.provisionalFailed = [self](int status, const QString &description) {
        if (self)
            self->webViewDidFailProvisionalNavigation(status, description);
    };
    m_webView->setNavigationEvents(std::move(events));
}

void AFZadididWebViewController::setupLoadingIndicator(QWidget *root)
{
    m_loadingIndicator = new platform::ui::ProgressIndicator(root);
    m_loadingIndicator->setObjectName(QStringLiteral("zadididLoadingIndicator"));
    m_loadingIndicator->setDisplayedWhenStopped(false);
    // The indicator shares cell 0,0 with the web container, so it floats centred over the page
    // instead of taking space beside it.
    if (auto *layout = qobject_cast<QGridLayout *>(root->layout()))
        layout->addWidget(m_loadingIndicator, 0, 0, Qt::AlignCenter);
    m_loadingIndicator->hide();
}

void AFZadididWebViewController::loadWithCookies(const QUrl &url)
{
    // The cookies are gathered anew for each load, so a change of the current user's cookies
    // reaches the next page opened here.
    const QList<AFWebCookie> cookies = AFWebLoginCookies::loginCookies(AFWebLoginCookies::currentUserCookiePairs());
    QPointer<AFHostedWebView> web(m_webView);
    // The load sits in the callback because a request sent earlier could go out without the login
    // cookies. The callback captures the web view and URL but not this, so it does not depend on
    // the controller still existing.
    AFWebLoginCookies::setCookiesThenLoad(m_webView, url, cookies, [web, url] {
        if (web)
            web->load(url);
    });
}

void AFZadididWebViewController::loadZadididPage(qint64 pageType)
{
    m_currentPageType = pageType;
    view(); // the page's view and web view exist before anything loads
    loadWithCookies(getURLForPageType(pageType));
}

void AFZadididWebViewController::setNavButtons(const QList<QAbstractButton *> &buttons)
{
    m_navButtons.clear();
    // The buttons belong to someone else; a button deleted later turns into a null entry, which
    // navigationButtonClicked skips.
    for (QAbstractButton *button : buttons)
        m_navButtons << button;
}

void AFZadididWebViewController::navigationButtonClicked(QAbstractButton *sender)
{
    if (!sender)
        return;
    // A button without a "tag" property yields an invalid QVariant, which converts to 0, so it
    // opens page type 0.
    const qint64 type = sender->property("tag").toLongLong();
    loadZadididPage(type);
    for (const QPointer<QAbstractButton> &button : std::as_const(m_navButtons)) {
        if (!button)
            continue;
        // Marking goes by tag, not by sender: with buttons tagged 0, 1 and 2, a click on 1 tints
        // that one pale blue and makes the other two transparent. A sender that was never passed
        // to setNavButtons loads its page but is not tinted.
        const bool selected = button->property("tag").toLongLong() == type;
        platform::ui::Layer::of(button)->setBackgroundColor(selected ? QColor::fromRgbF(0.2, 0.4, 1.0, 0.1)
                                                                     : QColor(Qt::transparent));
    }
}

void AFZadididWebViewController::refreshCurrentPage()
{
    // This reloads what the web view holds; it neither goes back to the URL of m_currentPageType
    // nor sets the cookies again.
    if (m_webView)
        m_webView->reload();
}

void AFZadididWebViewController::webViewDidStartProvisionalNavigation()
{
    if (!m_loadingIndicator)
        return;
    m_loadingIndicator->show();
    // The web view fills the same cell, so the indicator is raised on each start to be sure it is
    // drawn on top.
    m_loadingIndicator->raise();
    m_loadingIndicator->startAnimation();
}

void AFZadididWebViewController::webViewDidFinishNavigation(const QUrl &url, const QString &title)
{
    if (m_loadingIndicator) {
        m_loadingIndicator->stopAnimation();
        m_loadingIndicator->hide();
    }
    // The expiry check may sign the user out, so m_webView is tested after it and not before.
    checkWebViewForCookieExpiration(url, title);
    if (m_webView)
        m_webView->evaluate(AFZadididPages::finishingLayoutScript());
}

void AFZadididWebViewController::webViewDidFailProvisionalNavigation(int httpStatus, const QString &description)
{
    if (m_loadingIndicator) {
        m_loadingIndicator->stopAnimation();
        m_loadingIndicator->hide();
    }
    // An expired login returns early, so it is not also logged as an ordinary load failure. Any
    // other failure leaves the user signed in and is only logged.
    if (AFWebLoginExpiry::failureMeansExpiredLogin(httpStatus, description)) {
        handleCookieExpiration();
        return;
    }
    qCInfo(lcZadidid).noquote() << QStringLiteral("[江湖] 页面加载失败: %1").arg(description);
}

void AFZadididWebViewController::checkWebViewForCookieExpiration(const QUrl &url, const QString &title)
{
    if (AFWebLoginExpiry::pageShowsExpiredLogin(url, title))
        handleCookieExpiration();
}

void AFZadididWebViewController::handleCookieExpiration()
{
    qCInfo(lcZadidid).noquote() << QStringLiteral("[江湖] 登录已失效，退出登录");
    // Cookies and local login data are cleared before the notification is posted, so its observers
    // run after both calls. The posted lambda captures nothing and therefore does not need this
    // controller to be alive.
    if (m_webView)
        m_webView->deleteAllCookies();
    AFAuthenticationManager::sharedManager()->clearLocalLoginInfo();
    platform::runOnMain([] {
        platform::NotificationCenter::defaultCenter().post(
            AFUserDidLogoutNotification, nullptr,
            {{QStringLiteral("reason"), QStringLiteral("webview_cookie_expired")}});
    });
}
