// The service's web pages hosted in the main window, with their scripts and login cookies.
#include "mainwindow/AFHostedWebPages.h"

#include "app/AFDataCenter.h"
#include "ui/hostedweb/AFCookieLoadGate.h"
#include "mainwindow/AFHostedPageClipView.h"
#include "mainwindow/AFHostedPageLayout.h"
#include "mainwindow/AFHostedPageScripts.h"
#include "ui/hostedweb/AFHostedWebView.h"
#include "mainwindow/AFMainWindowContext.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {

// The user scripts of the pages.
struct PageScript {
    const char *name;
    // A function rather than a string, so the text is built when the script is added to a view and
    // not during static initialisation.
    QString (*source)();
    // Decides whether the script can act before the page's content exists: topMenu starts at
    // document creation, the other two once the document is ready.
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
    // A non-empty cookie string may still give no entries. The page is then loaded directly, since
    // no store callback would come to start it.
    const QMap<QString, QString> cookies = user->loginCookiesDictionary();
    if (cookies.isEmpty()) {
        webView->load(url);
        return;
    }
    // Cookies are stored asynchronously and the view may be destroyed meanwhile; the guard then
    // turns null and the load is dropped.
    QPointer<AFHostedWebView> guard(webView);
    auto gate = std::make_shared<AFCookieLoadGate>(cookies, [guard, url] {
        platform::runOnMain([guard, url] {
            if (guard)
                guard->load(url);
        });
    });
    const QUrl origin = originOf(url);
    // This lambda captures locals by reference, so start must finish calling it before it returns.
    // The store callback instead holds its own copy of gate, which keeps the gate alive until the
    // callbacks are released. Its bool is ignored: the gate is told about the name whatever the
    // value, so a cookie that was not stored does not hold back the page.
    gate->start([&](const QString &name, const QString &value) {
        return guard && guard->setCookie(loginCookie(name, value), origin,
                                         [gate](const QString &stored, bool) { gate->cookieStored(stored); });
    });
}

} // namespace

AFHostedWebPages::AFHostedWebPages(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context) {}

// Null when the page has not been built or its web view could not be created, so callers must
// check.
AFHostedWebView *AFHostedWebPages::webView(AFHostedPage page) const
{
    return m_webViews.value(int(page));
}

// Builds the shared frame of a hosted page: a root widget, a clip that fills it, and the web view
// inside the clip. The root has no parent and is hidden, so the caller takes ownership and shows
// it. Nothing is loaded here; callers add scripts first and then start the load.
QWidget *AFHostedWebPages::buildHostedWebPage(AFHostedPage page, const QString &objectName)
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
        QPointer<AFHostedWebPages> weakSelf(this);
        QPointer<AFHostedWebView> guard(webView);
        // Only successful loads lead to the follow-up scripts. Both pointers are weak because the
        // handler is kept by the view and may be called after either object is gone.
        webView->setLoadFinishedHandler([weakSelf, guard](bool ok) {
            if (ok && weakSelf && guard)
                weakSelf->webViewDidFinishNavigation(guard);
        });
    }
    root->hide();
    // Recorded before a load starts, because webViewDidFinishNavigation tells pages apart by
    // comparing views with this map. A null view is recorded too.
    m_webViews.insert(int(page), webView);
    return root;
}

// Looks the page up in a table and builds it with its own name, script and loader. SocialWeb has
// no row and gives null; createSocialWebPage builds that one.
QWidget *AFHostedWebPages::createHostedPage(AFHostedPage page)
{
    struct Row {
        AFHostedPage page;
        const char *objectName;
        // Null for LifeVIP because its loader adds the script itself.
        const PageScript *script; // added when the page is built
        void (AFHostedWebPages::*load)(AFHostedWebView *);
    };
    static const Row rows[] = {
        {AFHostedPage::Album, "backupPageContainer", &kTopMenuScript, &AFHostedWebPages::loadBackupAlbumPageWithWebView},
        {AFHostedPage::Credentials, "secretPageContainer", nullptr, &AFHostedWebPages::loadSecretPageWithWebView},
        {AFHostedPage::Notes, "notesPageContainer", &kNotesScript, &AFHostedWebPages::loadNotesPageWithWebView},
        {AFHostedPage::LifeVIP, "lifePageContainer", nullptr, &AFHostedWebPages::loadLifeVIPPageWithWebView},
    };
    for (const Row &row : rows) {
        if (row.page != page)
            continue;
        QWidget *root = buildHostedWebPage(page, QString::fromLatin1(row.objectName));
        if (AFHostedWebView *view = webView(page)) {
            // The script goes in before the load starts, so that it already applies to the first
            // document.
            if (row.script)
                addPageScript(view, *row.script);
            (this->*row.load)(view);
        }
        return root;
    }
    return nullptr;
}

// Goes back to the page's start address, not the place the user had reached, and sets the current
// user's cookies again. For a page without a view the loaders do nothing, and SocialWeb is not
// reloaded.
void AFHostedWebPages::reloadHostedPage(AFHostedPage page)
{
    AFHostedWebView *view = webView(page);
    switch (page) {
    case AFHostedPage::Album:
        loadBackupAlbumPageWithWebView(view);
        break;
    case AFHostedPage::Credentials:
        loadSecretPageWithWebView(view);
        break;
    case AFHostedPage::Notes:
        loadNotesPageWithWebView(view);
        break;
    case AFHostedPage::LifeVIP:
        loadLifeVIPPageWithWebView(view);
        break;
    default:
        break;
    }
}

void AFHostedWebPages::loadBackupAlbumPageWithWebView(AFHostedWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Album));
}

void AFHostedWebPages::loadSecretPageWithWebView(AFHostedWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Credentials));
}

void AFHostedWebPages::loadNotesPageWithWebView(AFHostedWebView *webView)
{
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::Notes));
}

void AFHostedWebPages::loadLifeVIPPageWithWebView(AFHostedWebView *webView)
{
    // Checked here as well as in loadWithLoginCookies, because the scripts are changed before that
    // call.
    if (!webView)
        return;
    // This loader also runs on each reload; without the removal every reload would add another
    // copy of the sidebar script, with its own timers and observer.
    webView->removeAllUserScripts();
    addPageScript(webView, kSidebarScript);
    loadWithLoginCookies(webView, hostedPageURL(AFHostedPage::LifeVIP));
}

// Unlike the other pages, this one decides by the user's ID rather than the cookie string, and
// starts loading without waiting for the cookies to be stored. Without a web view it returns the
// empty root.
QWidget *AFHostedWebPages::createSocialWebPage()
{
    QWidget *root = buildHostedWebPage(AFHostedPage::SocialWeb, QStringLiteral("socialPageContainer"));
    AFHostedWebView *view = webView(AFHostedPage::SocialWeb);
    if (!view)
        return root;
    const QUrl url = hostedPageURL(AFHostedPage::SocialWeb);
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (user && user->userID().isValid() && !user->userID().toString().isEmpty()) {
        // The cookies go in without waiting; like the other pages' they last for the session.
        const QMap<QString, QString> cookies = user->loginCookiesDictionary();
        for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
            view->setCookie(loginCookie(it.key(), it.value()), originOf(url), {});
    }
    view->load(url);
    return root;
}

// Runs the follow-up scripts for the two pages that have them. LifeVIP gets its script at once,
// SocialWeb gets a chain of up to three after a delay, and the other pages need nothing here.
void AFHostedWebPages::webViewDidFinishNavigation(AFHostedWebView *webView)
{
    if (!webView)
        return;
    if (webView == this->webView(AFHostedPage::LifeVIP)) {
        webView->evaluate(AFHostedPageScripts::afterLoadSidebarScript());
        return;
    }
    if (webView != this->webView(AFHostedPage::SocialWeb))
        return;
    QPointer<AFHostedWebView> guard(webView);
    // Gives the page a second to build its frame after loading. The view is the timer's context,
    // so destroying the view cancels the call.
    QTimer::singleShot(1000, webView, [guard] {
        if (!guard)
            return;
        // Each step starts from the result of the one before, so the order is fixed: if the test
        // fails the chain ends, and the margin fallback runs only when the frame style fails. The
        // guard is checked again at each step because the view may go away between them.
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
