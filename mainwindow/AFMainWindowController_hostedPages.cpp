// The service's web pages hosted in the main window: album, credentials, notes, the life page and
// the social web page, plus the native social page and the new-feature placeholder.
#include "mainwindow/AFMainWindowController.h"

#include "app/AFDataCenter.h"
#include "mainwindow/AFCookieLoadGate.h"
#include "mainwindow/AFHostedWebView.h"
#include "mainwindow/AFHostedPageClipView.h"
#include "mainwindow/AFHostedPageLayout.h"
#include "mainwindow/AFHostedPageScripts.h"
#include "mainwindow/AFMainWindowViews_p.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "social/AFSocialMainViewController.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

using mainwindow_detail::makePlaceholderPage;
using mainwindow_detail::pinToEdges;

namespace {

// The user scripts of the pages.
struct PageScript {
    const char *name;
    QString (*source)();
    AFWebScripts::Injection injection;
    AFWebScripts::Frames frames;
};
const PageScript kTopMenuScript{"topMenu", &AFHostedPageScripts::topMenuScript, AFWebScripts::Injection::DocumentCreation,
                                AFWebScripts::Frames::MainFrameOnly};
const PageScript kNotesScript{"notesNavigation", &AFHostedPageScripts::notesNavigationScript,
                              AFWebScripts::Injection::DocumentReady, AFWebScripts::Frames::AllFrames};
const PageScript kSidebarScript{"sidebar", &AFHostedPageScripts::sidebarScript, AFWebScripts::Injection::DocumentReady,
                                AFWebScripts::Frames::AllFrames};

void addPageScript(AFHostedWebView *webView, const PageScript &script)
{
    webView->addUserScript({QString::fromLatin1(script.name), script.source(), script.injection, script.frames});
}

// The login cookies for the hosted pages: session cookies for the service's domain, sent over
// https only.
AFWebCookie loginCookie(const QString &name, const QString &value)
{
    AFWebCookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = hostedPageCookieDomain();
    cookie.path = QStringLiteral("/");
    cookie.secure = true;
    return cookie;
}

QUrl originOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

// Sets the signed-in user's login cookies into the view's store, then loads `url` once, after
// the last of them is stored. No user or no cookie string: the page loads at once.
void loadWithLoginCookies(AFHostedWebView *webView, const QUrl &url)
{
    if (!webView)
        return;
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->cookie().isEmpty()) {
        webView->load(url);
        return;
    }
    const QMap<QString, QString> cookies = user->loginCookiesDictionary();
    if (cookies.isEmpty()) {
        webView->load(url);
        return;
    }
    QPointer<AFHostedWebView> guard(webView);
    auto gate = std::make_shared<AFCookieLoadGate>(cookies, [guard, url] {
        platform::runOnMain([guard, url] {
            if (guard)
                guard->load(url);
        });
    });
    const QUrl origin = originOf(url);
    gate->start([&](const QString &name, const QString &value) {
        return guard && guard->setCookie(loginCookie(name, value), origin,
                                         [gate](const QString &stored, bool) { gate->cookieStored(stored); });
    });
}

} // namespace

AFHostedWebView *AFMainWindowController::buildHostedWebPage(AFHostedPage page, const QString &objectName,
                                                          QPointer<QWidget> &container)
{
    auto *root = new QWidget;
    root->setObjectName(objectName);
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::controlBackgroundColor());
    auto *clip = new AFHostedPageClipView(page, root);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clip);

    // Without the web-page module the page stays empty; the loader has logged why.
    AFHostedWebView *webView = createHostedWebView();
    const AFHostedPageClip geometry = hostedPageClip(page);
    if (webView) {
        webView->view()->setObjectName(QStringLiteral("hostedWebView"));
        if (geometry.draggableAreaHeight > 0)
            webView->setDraggableAreaHeight(geometry.draggableAreaHeight);
        clip->setWebView(webView->view());
        QPointer<AFMainWindowController> weakSelf(this);
        QPointer<AFHostedWebView> guard(webView);
        webView->setLoadFinishedHandler([weakSelf, guard](bool ok) {
            if (ok && weakSelf && guard)
                weakSelf->webViewDidFinishNavigation(guard);
        });
    }

    if (geometry.inContentArea) {
        if (m_shell.contentArea)
            pinToEdges(root, m_shell.contentArea);
    } else if (m_shell.layoutRootView) {
        root->setParent(m_shell.layoutRootView);
    }
    root->hide();
    container = root;
    if (!geometry.inContentArea)
        layoutRootView();
    return webView;
}

void AFMainWindowController::createHostedPage(AFHostedPage page)
{
    struct Row {
        AFHostedPage page;
        const char *objectName;
        QPointer<QWidget> AFRoutingState::*container;
        QPointer<AFHostedWebView> AFHostedPagesState::*webView;
        const PageScript *script; // added when the page is built
        void (AFMainWindowController::*load)(AFHostedWebView *);
    };
    static const Row rows[] = {
        {AFHostedPage::Album, "backupPageContainer", &AFRoutingState::backupPageContainer, &AFHostedPagesState::backupWebView,
         &kTopMenuScript, &AFMainWindowController::loadBackupAlbumPageWithWebView},
        {AFHostedPage::Credentials, "secretPageContainer", &AFRoutingState::secretPageContainer,
         &AFHostedPagesState::secretWebView, nullptr, &AFMainWindowController::loadSecretPageWithWebView},
        {AFHostedPage::Notes, "notesPageContainer", &AFRoutingState::notesPageContainer, &AFHostedPagesState::notesWebView,
         &kNotesScript, &AFMainWindowController::loadNotesPageWithWebView},
        {AFHostedPage::LifeVIP, "lifePageContainer", &AFRoutingState::lifePageContainer, &AFHostedPagesState::lifeWebView,
         nullptr, &AFMainWindowController::loadLifeVIPPageWithWebView},
    };
    for (const Row &row : rows) {
        if (row.page != page)
            continue;
        AFHostedWebView *webView = buildHostedWebPage(page, QString::fromLatin1(row.objectName), m_routing.*row.container);
        m_hostedPages.*row.webView = webView;
        if (!webView)
            continue;
        if (row.script)
            addPageScript(webView, *row.script);
        (this->*row.load)(webView);
    }
}

void AFMainWindowController::createBackupPage() { createHostedPage(AFHostedPage::Album); }
void AFMainWindowController::createSecretPage() { createHostedPage(AFHostedPage::Credentials); }
void AFMainWindowController::createNotesPage() { createHostedPage(AFHostedPage::Notes); }
void AFMainWindowController::createLifePage() { createHostedPage(AFHostedPage::LifeVIP); }

void AFMainWindowController::loadBackupAlbumPageWithWebView(AFHostedWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Album));
}

void AFMainWindowController::loadSecretPageWithWebView(AFHostedWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Credentials));
}

void AFMainWindowController::loadNotesPageWithWebView(AFHostedWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Notes));
}

void AFMainWindowController::loadLifeVIPPageWithWebView(AFHostedWebView *webView)
{
    if (!webView)
        return;
    webView->removeAllUserScripts();
    addPageScript(webView, kSidebarScript);
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::LifeVIP));
}

void AFMainWindowController::createSocialWebPage()
{
    // Every call builds the page anew; an earlier one stays in the window, hidden.
    AFHostedWebView *webView = buildHostedWebPage(AFHostedPage::SocialWeb, QStringLiteral("socialPageContainer"),
                                                  m_routing.socialPageContainer);
    m_hostedPages.socialWebView = webView;
    if (!webView)
        return;
    const QUrl url = hostedPageURL(AFHostedPage::SocialWeb);
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (user && user->userID().isValid() && !user->userID().toString().isEmpty()) {
        // The cookies go in without waiting; like the other pages' they last for the session.
        const QMap<QString, QString> cookies = user->loginCookiesDictionary();
        for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
            webView->setCookie(loginCookie(it.key(), it.value()), originOf(url), {});
    }
    webView->load(url);
}

void AFMainWindowController::createSocialPage()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("socialPageContainer"));
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::controlBackgroundColor());
    // The controller lives with its root view, as long as the page can show.
    auto *controller = new AFSocialMainViewController(root);
    pinToEdges(controller->view(), root);
    if (m_shell.layoutRootView)
        root->setParent(m_shell.layoutRootView);
    root->hide();
    m_routing.socialPageContainer = root;
    layoutRootView();
}

void AFMainWindowController::createNewPage()
{
    QWidget *root = makePlaceholderPage(QStringLiteral("createPageContainer"), QStringLiteral("新建功能正在开发中"),
                                        platform::ui::controlBackgroundColor(), QFont::Medium);
    if (m_shell.layoutRootView)
        root->setParent(m_shell.layoutRootView);
    root->hide();
    m_routing.createPageContainer = root;
    layoutRootView();
}

void AFMainWindowController::webViewDidFinishNavigation(AFHostedWebView *webView)
{
    if (!webView)
        return;
    if (webView == m_hostedPages.lifeWebView) {
        webView->evaluate(AFHostedPageScripts::afterLoadSidebarScript());
        return;
    }
    if (webView != m_hostedPages.socialWebView)
        return;
    QPointer<AFHostedWebView> guard(webView);
    QTimer::singleShot(1000, webView, [guard] {
        if (!guard)
            return;
        guard->evaluate(AFHostedPageScripts::socialTestScript(), [guard](const AFWebScripts::Result &test) {
            if (!test.ok || !guard)
                return;
            guard->evaluate(AFHostedPageScripts::frameStyleScript(), [guard](const AFWebScripts::Result &style) {
                if (!style.ok && guard)
                    guard->evaluate(AFHostedPageScripts::marginFallbackScript());
            });
        });
    });
}
