// The service's web pages hosted in the main window: album, credentials, notes, the life page and
// the social web page, plus the native social page and the new-feature placeholder.
#include "mainwindow/AFMainWindowController.h"

#include "app/AFDataCenter.h"
#include "mainwindow/AFCookieLoadGate.h"
#include "mainwindow/AFHostedPageClipView.h"
#include "mainwindow/AFHostedPageLayout.h"
#include "mainwindow/AFHostedPageScripts.h"
#include "mainwindow/AFMainWindowViews_p.h"
#include "model/AFUserInfo.h"
#include "net/webview/AFWebCookieWriter.h"
#include "net/webview/AFWebScripts.h"
#include "net/webview/AFWebViewHelper.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "social/AFSocialMainViewController.h"
#include "ui/webview/AFDraggableWebView.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>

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

void addPageScript(AFDraggableWebView *webView, const PageScript &script)
{
    AFWebScripts::addUserScript(webView->page(),
                                {QString::fromLatin1(script.name), script.source(), script.injection, script.frames});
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
void loadWithLoginCookies(AFDraggableWebView *webView, const QUrl &url)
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
    auto *writer = new AFWebCookieWriter(webView->page()->profile()->cookieStore(), {}, webView);
    QPointer<AFDraggableWebView> guard(webView);
    QPointer<AFWebCookieWriter> weakWriter(writer);
    auto gate = std::make_shared<AFCookieLoadGate>(cookies, [guard, weakWriter, url] {
        if (weakWriter)
            weakWriter->deleteLater();
        platform::runOnMain([guard, url] {
            if (guard)
                guard->load(url);
        });
    });
    const QUrl origin = originOf(url);
    gate->start([&](const QString &name, const QString &value) {
            return writer->setCookie(loginCookie(name, value), origin,
                                 [gate](const QString &stored, bool) { gate->cookieStored(stored); });
    });
}

} // namespace

AFDraggableWebView *AFMainWindowController::buildHostedWebPage(AFHostedPage page, const QString &objectName,
                                                             QPointer<QWidget> &container)
{
    auto *root = new QWidget;
    root->setObjectName(objectName);
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::controlBackgroundColor());
    auto *clip = new AFHostedPageClipView(page, root);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clip);

    auto *webView = new AFDraggableWebView(platform::ui::Rect(0, 0, 0, 0), *AFWebViewHelper::hostedPagesConfiguration());
    webView->setObjectName(QStringLiteral("hostedWebView"));
    const AFHostedPageClip geometry = hostedPageClip(page);
    if (geometry.draggableAreaHeight > 0)
        webView->setDraggableAreaHeight(geometry.draggableAreaHeight);
    clip->setWebView(webView);
    QPointer<AFDraggableWebView> guard(webView);
    connect(webView, &QWebEngineView::loadFinished, this, [this, guard](bool ok) {
        if (ok && guard)
            webViewDidFinishNavigation(guard);
    });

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
        QPointer<AFDraggableWebView> AFHostedPagesState::*webView;
        const PageScript *script; // added when the page is built
        void (AFMainWindowController::*load)(AFDraggableWebView *);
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
        AFDraggableWebView *webView = buildHostedWebPage(page, QString::fromLatin1(row.objectName), m_routing.*row.container);
        m_hostedPages.*row.webView = webView;
        if (row.script)
            addPageScript(webView, *row.script);
        (this->*row.load)(webView);
    }
}

void AFMainWindowController::createBackupPage() { createHostedPage(AFHostedPage::Album); }
void AFMainWindowController::createSecretPage() { createHostedPage(AFHostedPage::Credentials); }
void AFMainWindowController::createNotesPage() { createHostedPage(AFHostedPage::Notes); }
void AFMainWindowController::createLifePage() { createHostedPage(AFHostedPage::LifeVIP); }

void AFMainWindowController::loadBackupAlbumPageWithWebView(AFDraggableWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Album));
}

void AFMainWindowController::loadSecretPageWithWebView(AFDraggableWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Credentials));
}

void AFMainWindowController::loadNotesPageWithWebView(AFDraggableWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Notes));
}

void AFMainWindowController::loadLifeVIPPageWithWebView(AFDraggableWebView *webView)
{
    if (!webView)
        return;
    AFWebScripts::removeAllUserScripts(webView->page());
    addPageScript(webView, kSidebarScript);
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::LifeVIP));
}

void AFMainWindowController::createSocialWebPage()
{
    // Every call builds the page anew; an earlier one stays in the window, hidden.
    AFDraggableWebView *webView = buildHostedWebPage(AFHostedPage::SocialWeb, QStringLiteral("socialPageContainer"),
                                                     m_routing.socialPageContainer);
    m_hostedPages.socialWebView = webView;
    const QUrl url = hostedPageURL(AFHostedPage::SocialWeb);
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (user && user->userID().isValid() && !user->userID().toString().isEmpty()) {
        // The cookies go in without waiting; like the other pages' they last for the session.
        auto *writer = new AFWebCookieWriter(webView->page()->profile()->cookieStore(), {}, webView);
        const QMap<QString, QString> cookies = user->loginCookiesDictionary();
        for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
            writer->setCookie(loginCookie(it.key(), it.value()), originOf(url), {});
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

void AFMainWindowController::webViewDidFinishNavigation(AFDraggableWebView *webView)
{
    if (!webView)
        return;
    if (webView == m_hostedPages.lifeWebView) {
        AFWebScripts::evaluate(webView->page(), AFHostedPageScripts::afterLoadSidebarScript());
        return;
    }
    if (webView != m_hostedPages.socialWebView)
        return;
    QPointer<AFDraggableWebView> guard(webView);
    QTimer::singleShot(1000, webView, [guard] {
        if (!guard)
            return;
        AFWebScripts::evaluate(guard->page(), AFHostedPageScripts::socialTestScript(), [guard](const AFWebScripts::Result &test) {
            if (!test.ok || !guard)
                return;
            AFWebScripts::evaluate(guard->page(), AFHostedPageScripts::frameStyleScript(), [guard](const AFWebScripts::Result &style) {
                if (!style.ok && guard)
                    AFWebScripts::evaluate(guard->page(), AFHostedPageScripts::marginFallbackScript());
            });
        });
    });
}
