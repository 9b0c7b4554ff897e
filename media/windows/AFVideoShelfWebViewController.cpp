/*
 * Builds a toolbar above an embedded web view, copies the login cookies into that view's store and
 * loads the shelf page once they are in. Building the views comes first, as the cookie and loading
 * steps do nothing without a web view. Navigation events then drive the rest: they set the loading
 * and committed flags, refresh the title, schedule the panel script and report to the delegate.
 * The web view's events and the timer hold a QPointer to the controller, so one that arrives after
 * its destruction has no effect, and widget updates that follow a callback go through the main
 * thread.
 */
#include "media/windows/AFVideoShelfWebViewController.h"

#include "media/windows/AFVideoShelfRules.h"
#include "platform/cookie_store.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/modal.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/timer.h"
#include "ui/hostedweb/AFCookieLoadGate.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QMap>
#include <QWidget>

Q_LOGGING_CATEGORY(lcVideoShelf, "halvern.media.videoshelf")

namespace {

constexpr int kToolbarHeight = 44;
constexpr int kButtonSide = 32;
// The script picks elements by their position and size, so the page gets this time to lay itself
// out first. The script adds 100 ms of its own, which puts the first hiding about 1.1 s after the
// navigation finished.
constexpr double kInjectionDelaySeconds = 1.0;
const QSize kMinimumWindowSize(1024, 768);

// The toolbar is the button's parent and deletes it. As only the image is shown, the tool tip is
// the one text that tells the user what the button does.
platform::ui::Button *toolbarButton(QWidget *toolbar, const QString &objectName, const QString &symbol,
                                    const QString &toolTip)
{
    auto *button = new platform::ui::Button(toolbar);
    button->setObjectName(objectName);
    button->setTitle(QString());
    button->setImage(platform::ui::systemSymbolImage(symbol));
    button->setImagePosition(platform::ui::ImagePosition::ImageOnly);
    button->setToolTip(toolTip);
    button->setFixedSize(kButtonSide, kButtonSide);
    return button;
}

// The failure as the delegate gets it: an error status of the server, or the engine's failure.
platform::Error navigationError(int httpStatus, const QString &description)
{
    // A status of 404 gives URLErrorBadServerResponse with 404 under "status". A status of 0 or
    // less means there was no server answer to blame and gives URLErrorUnknown; the number is
    // still passed along.
    return platform::Error(platform::kURLErrorDomain,
                           httpStatus > 0 ? platform::URLErrorBadServerResponse : platform::URLErrorUnknown,
                           description, {{QStringLiteral("status"), httpStatus}});
}

} // namespace

// The new controller belongs to the parent; with a null parent the caller has to delete it.
AFVideoShelfWebViewController *AFVideoShelfWebViewController::videoShelfController(QObject *parent)
{
    return new AFVideoShelfWebViewController(parent);
}

AFVideoShelfWebViewController::AFVideoShelfWebViewController(QObject *parent)
    : AFVideoShelfWebViewController(Options{}, parent)
{
}

AFVideoShelfWebViewController::AFVideoShelfWebViewController(Options options, QObject *parent)
    : AFPageViewController(QStringLiteral("videoShelfView"), parent), m_options(std::move(options))
{
}

AFVideoShelfWebViewController::~AFVideoShelfWebViewController() = default;

void AFVideoShelfWebViewController::loadView(QWidget *root)
{
    // Has to be set before viewDidLoad(), which makes the toolbar and the web view children of
    // this widget.
    m_rootView = root;
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::windowBackgroundColor());
    root->installEventFilter(this);
    viewDidLoad();
}

void AFVideoShelfWebViewController::viewDidLoad()
{
    // The views come first: both calls made by configureWebView() give up early when there is no
    // web view.
    setupUI();
    configureWebView();
}

bool AFVideoShelfWebViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends Show each time the root is shown again, so viewDidAppear() can run many times and
    // must stay repeatable. The event is only observed: the base class still decides whether it
    // goes on to the widget.
    if (watched == m_rootView && event->type() == QEvent::Show)
        viewDidAppear();
    return AFPageViewController::eventFilter(watched, event);
}

void AFVideoShelfWebViewController::viewDidAppear()
{
    // Asked for at show time, because the root may be put into its window only after loadView(). A
    // root without a parent is its own window.
    QWidget *window = m_rootView ? m_rootView->window() : nullptr;
    if (!window)
        return;
    window->setWindowTitle(QStringLiteral("Halvern - 视频书架"));
    window->setMinimumSize(kMinimumWindowSize);
    // Resizable: no fixed size left over from whoever made the window.
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
}

// ---- views --------------------------------------------------------------------------------------

void AFVideoShelfWebViewController::setupUI()
{
    createToolbar();
    createWebView();
    // Last, because it ties the web view to the toolbar's lower edge and so needs both to exist.
    setupConstraints();
}

void AFVideoShelfWebViewController::createToolbar()
{
    m_toolbarView = new QWidget(m_rootView);
    m_toolbarView->setObjectName(QStringLiteral("videoShelfToolbar"));
    platform::ui::Layer::of(m_toolbarView)->setBackgroundColor(platform::ui::controlBackgroundColor());

    auto *separator = new QWidget(m_toolbarView);
    separator->setObjectName(QStringLiteral("videoShelfToolbarSeparator"));
    platform::ui::Layer::of(separator)->setBackgroundColor(platform::ui::separatorColor());

    m_backButton = toolbarButton(m_toolbarView, QStringLiteral("videoShelfBackButton"), QStringLiteral("chevron.left"),
                                 QStringLiteral("返回"));
    m_backButton->setAction(this, "goBack", [this](platform::ui::Button *) { goBack(); });
    m_refreshButton = toolbarButton(m_toolbarView, QStringLiteral("videoShelfRefreshButton"),
                                    QStringLiteral("arrow.clockwise"), QStringLiteral("刷新"));
    m_refreshButton->setAction(this, "refreshPage", [this](platform::ui::Button *) { refreshPage(); });
    m_closeButton = toolbarButton(m_toolbarView, QStringLiteral("videoShelfCloseButton"), QStringLiteral("xmark"),
                                  QStringLiteral("关闭"));
    m_closeButton->setAction(this, "closeView", [this](platform::ui::Button *) { closeView(); });

    m_titleLabel = new QLabel(AFVideoShelfRules::kDefaultTitle, m_toolbarView);
    m_titleLabel->setObjectName(QStringLiteral("videoShelfTitleLabel"));
    // The text comes from the web page. Without this QLabel would guess the format and render a
    // title containing tags as rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFont(platform::ui::systemFont(14, QFont::Medium));
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, platform::ui::labelColor());
    m_titleLabel->setPalette(palette);

    m_loadingIndicator = new platform::ui::ProgressIndicator(m_toolbarView);
    m_loadingIndicator->setObjectName(QStringLiteral("videoShelfLoadingIndicator"));
    m_loadingIndicator->setControlSize(platform::ui::ProgressIndicator::ControlSize::Small);
    // The indicator takes no room for the eye while idle; setIsLoading() shows it and starts it
    // together.
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();

    using namespace platform::ui;
    // Measured from the left, the back button covers 12 to 44 and the refresh button 52 to 84. On
    // the right the close button ends 12 before the edge and the spinner 12 before the close
    // button. At a height of 44 the 32-high buttons keep 6 above and below. The title has only its
    // centre fixed, so its width follows its text.
    LayoutConstraint::activateConstraints({
        leadingAnchor(separator).constraintEqualTo(leadingAnchor(m_toolbarView)),
        trailingAnchor(separator).constraintEqualTo(trailingAnchor(m_toolbarView)),
        bottomAnchor(separator).constraintEqualTo(bottomAnchor(m_toolbarView)),
        heightAnchor(separator).constraintEqualToConstant(1),

        leadingAnchor(m_backButton).constraintEqualTo(leadingAnchor(m_toolbarView), 12),
        centerYAnchor(m_backButton).constraintEqualTo(centerYAnchor(m_toolbarView)),
        widthAnchor(m_backButton).constraintEqualToConstant(kButtonSide),
        heightAnchor(m_backButton).constraintEqualToConstant(kButtonSide),

        leadingAnchor(m_refreshButton).constraintEqualTo(trailingAnchor(m_backButton), 8),
        centerYAnchor(m_refreshButton).constraintEqualTo(centerYAnchor(m_toolbarView)),
        widthAnchor(m_refreshButton).constraintEqualToConstant(kButtonSide),
        heightAnchor(m_refreshButton).constraintEqualToConstant(kButtonSide),

        centerXAnchor(m_titleLabel).constraintEqualTo(centerXAnchor(m_toolbarView)),
        centerYAnchor(m_titleLabel).constraintEqualTo(centerYAnchor(m_toolbarView)),

        trailingAnchor(m_loadingIndicator).constraintEqualTo(leadingAnchor(m_closeButton), -12),
        centerYAnchor(m_loadingIndicator).constraintEqualTo(centerYAnchor(m_toolbarView)),

        trailingAnchor(m_closeButton).constraintEqualTo(trailingAnchor(m_toolbarView), -12),
        centerYAnchor(m_closeButton).constraintEqualTo(centerYAnchor(m_toolbarView)),
        widthAnchor(m_closeButton).constraintEqualToConstant(kButtonSide),
        heightAnchor(m_closeButton).constraintEqualToConstant(kButtonSide),
    });
}

void AFVideoShelfWebViewController::createWebView()
{
    // May return null when no web engine is available. The page then consists of the toolbar
    // alone, which is why the other methods test m_webView before they use it.
    m_webView = createHostedWebView(AFHostedWebProfile::Standard);
    if (!m_webView) {
        qCWarning(lcVideoShelf).noquote() << QStringLiteral("视频书架：网页模块不可用，无法显示视频书架");
        return;
    }
    QWidget *view = m_webView->view();
    view->setObjectName(QStringLiteral("videoShelfWebView"));
    // Puts the view under the root, beside the toolbar, so that the constraints of both can refer
    // to the root's edges.
    view->setParent(m_rootView);

    // The callbacks below are kept by the web view and may be called late, so they hold this
    // guarded pointer and not a bare this.
    QPointer<AFVideoShelfWebViewController> self(this);
    AFHostedWebView::NavigationEvents events;
    events.provisionalStarted = [self] {
        if (self)
            self->webViewDidStartProvisionalNavigation();
    };
    events.committed = [self] {
        if (self)
            self->webViewDidCommitNavigation();
    };
    // The address and title passed in are not used; the title is read from the document in
    // webViewDidFinishNavigation().
    events.finished = [self](const QUrl &, const QString &) {
        if (self)
            self->webViewDidFinishNavigation();
    };
    events.provisionalFailed = [self](int status, const QString &description) {
        if (self)
            self->webViewDidFailNavigation(status, description);
    };
    m_webView->setNavigationEvents(std::move(events));
    // Returning true lets the navigation go on. Once the controller is gone nobody is left to
    // judge it, and it is let through.
    m_webView->setLinkPolicy([self](const QUrl &url, AFWebNavigationKind kind) {
        return !self || self->decidePolicyForNavigation(url, kind);
    });
    // A link that asks for a new window loads in this view, as the page has no second view to
    // offer it.
    m_webView->setOpensNewWindowsInPlace(true);
    AFHostedWebView::ScriptDialogs dialogs;
    dialogs.alert = [self](const QString &message) {
        if (self)
            self->runJavaScriptAlertPanel(message);
    };
    // Without a controller the page's script gets false, the same answer as pressing cancel.
    dialogs.confirm = [self](const QString &message) { return self && self->runJavaScriptConfirmPanel(message); };
    m_webView->setScriptDialogs(std::move(dialogs));
}

void AFVideoShelfWebViewController::setupConstraints()
{
    using namespace platform::ui;
    std::vector<LayoutConstraintPtr> constraints{
        topAnchor(m_toolbarView).constraintEqualTo(topAnchor(m_rootView)),
        leadingAnchor(m_toolbarView).constraintEqualTo(leadingAnchor(m_rootView)),
        trailingAnchor(m_toolbarView).constraintEqualTo(trailingAnchor(m_rootView)),
        heightAnchor(m_toolbarView).constraintEqualToConstant(kToolbarHeight),
    };
    // The web view takes what the toolbar leaves: in a root 768 high it gets 724. Without a web
    // view only the toolbar is laid out.
    if (m_webView) {
        QWidget *web = m_webView->view();
        constraints.push_back(topAnchor(web).constraintEqualTo(bottomAnchor(m_toolbarView)));
        constraints.push_back(leadingAnchor(web).constraintEqualTo(leadingAnchor(m_rootView)));
        constraints.push_back(trailingAnchor(web).constraintEqualTo(trailingAnchor(m_rootView)));
        constraints.push_back(bottomAnchor(web).constraintEqualTo(bottomAnchor(m_rootView)));
    }
    LayoutConstraint::activateConstraints(constraints);
}

// ---- cookies and loading ------------------------------------------------------------------------

void AFVideoShelfWebViewController::configureWebView()
{
    // When cookies are being copied this leaves m_cookiesPending set, the load below returns at
    // once, and the gate starts it later. When there is nothing to copy the flag stays clear and
    // the page loads now, without a login.
    injectUserCookies();
    loadVideoShelfPage();
}

void AFVideoShelfWebViewController::injectUserCookies()
{
    const QList<platform::HTTPCookie> all = platform::sharedCookieStore()->cookies();
    if (all.isEmpty()) {
        qCCritical(lcVideoShelf).noquote() << QStringLiteral("视频书架：无法获取用户Cookie，可能需要重新登录");
        return;
    }
    const QList<AFWebCookie> cookies = AFVideoShelfRules::serviceCookies(all);
    if (cookies.isEmpty()) {
        qCCritical(lcVideoShelf).noquote() << QStringLiteral("视频书架：未找到服务域名的Cookie");
        return;
    }
    if (!m_webView)
        return;

    // The page loads once the store holds every copy (or gave up on one): the first request
    // already carries the login. A cookie is told apart by name, domain and path.
    QMap<QString, QString> keys;
    // The gate deals only in keys and values; this map leads from a key back to the whole cookie
    // with its path, flag and expiry.
    QHash<QString, AFWebCookie> byKey;
    for (const AFWebCookie &cookie : cookies) {
        // The line break cannot occur in a valid name, domain or path, so different parts cannot
        // join into the same key. "sid" with path "/" and "sid" with path "/storage" stay two
        // cookies; for a true duplicate the later one replaces the earlier in both maps.
        const QString key = cookie.name + QLatin1Char('\n') + cookie.domain + QLatin1Char('\n') + cookie.path;
        keys.insert(key, cookie.value);
        byKey.insert(key, cookie);
    }
    QPointer<AFVideoShelfWebViewController> self(this);
    // Set before the gate starts. Set afterwards, it could overwrite the false of a gate that
    // finished quickly, and the page would never load.
    m_cookiesPending = true;
    // Shared, because each store callback below holds a copy: the gate lives until the last of
    // them has been released, long after this method has returned.
    auto gate = std::make_shared<AFCookieLoadGate>(keys, [self] {
        // Moves to the main thread before touching the controller, and looks at the guarded
        // pointer only there, since the controller may go away in between.
        platform::runOnMain([self] {
            if (!self)
                return;
            self->m_cookiesPending = false;
            self->loadVideoShelfPage();
        });
    });
    QPointer<AFHostedWebView> web(m_webView);
    // This function reads the local variables by reference, so the gate may call it only while
    // start() is running. The store's callback outlives that and therefore copies the gate and the
    // key.
    gate->start([&](const QString &key, const QString &) {
        const AFWebCookie cookie = byKey.value(key);
        // False when the view is gone or did not accept the cookie, in which case the gate must
        // not count on a callback for it.
        return web
            && web->setCookie(
                cookie, AFVideoShelfRules::cookieOrigin(cookie), [gate, key](const QString &name, bool stored) {
                    if (stored)
                        qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：成功注入Cookie: ") + name;
                    else
                        qCWarning(lcVideoShelf).noquote() << QStringLiteral("视频书架：Cookie注入未确认: ") + name;
                    // Reported whether or not the store confirmed the cookie. An unconfirmed one
                    // costs a warning in the log, but the page does not go on waiting for it.
                    gate->cookieStored(key);
                });
    });
    // Counts the selected cookies, duplicates included, not the confirmed ones; confirmations may
    // still be on their way when this is logged.
    qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：Cookie注入完成，共处理%1个Cookie").arg(cookies.size());
}

void AFVideoShelfWebViewController::loadVideoShelfPage()
{
    // A refused call is dropped, not queued. That suffices for the cookies, as the gate's callback
    // clears the flag and calls again. m_isLoading turns true only with the view's start event,
    // not with the load() below.
    if (m_isLoading || m_cookiesPending || !m_webView)
        return;
    const QUrl url = AFVideoShelfRules::shelfPageURL();
    qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：开始加载页面: ") + url.toString();
    m_webView->load(url);
}

void AFVideoShelfWebViewController::setIsLoading(bool loading)
{
    // The flag changes at once, so a load requested right after this call already sees it; only
    // the widgets wait for the main thread.
    m_isLoading = loading;
    QPointer<AFVideoShelfWebViewController> self(this);
    platform::runOnMain([self, loading] {
        if (!self)
            return;
        if (self->m_loadingIndicator) {
            self->m_loadingIndicator->setVisible(loading);
            if (loading)
                self->m_loadingIndicator->startAnimation();
            else
                self->m_loadingIndicator->stopAnimation();
        }
        // Refreshing is blocked while a page loads and possible again after success and failure
        // alike, because both end in setIsLoading(false).
        if (self->m_refreshButton)
            self->m_refreshButton->setEnabled(!loading);
    });
}

// ---- toolbar ------------------------------------------------------------------------------------

void AFVideoShelfWebViewController::goBack()
{
    // On the first page there is no history, so the same button closes the view.
    if (m_webView && m_webView->canGoBack()) {
        m_webView->back();
        return;
    }
    closeView();
}

void AFVideoShelfWebViewController::refreshPage()
{
    qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：刷新页面");
    // Reloads the page now shown, which need not be the shelf's start page, and does not pass
    // through the checks of loadVideoShelfPage().
    if (m_webView)
        m_webView->reload();
}

void AFVideoShelfWebViewController::closeView()
{
    qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：关闭视图");
    // The controller does not close anything itself; it only tells the delegate, and without one
    // the button has no effect beyond the log line.
    if (const auto receiver = delegate())
        receiver->videoShelfWebViewControllerDidClose(this);
}

// ---- navigation ---------------------------------------------------------------------------------

void AFVideoShelfWebViewController::webViewDidStartProvisionalNavigation()
{
    qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：开始导航");
    // Reset for each navigation. Otherwise the commit of the previous page would make an early
    // failure of this one look like a failed page load.
    m_committed = false;
    setIsLoading(true);
}

void AFVideoShelfWebViewController::webViewDidCommitNavigation() { m_committed = true; }

void AFVideoShelfWebViewController::webViewDidFinishNavigation()
{
    qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：导航完成");
    setIsLoading(false);
    if (m_webView) {
        QPointer<AFVideoShelfWebViewController> self(this);
        // The answer arrives later, possibly after the controller is gone, so the title is worked
        // out without it and the label is touched only behind the guard.
        m_webView->evaluate(QStringLiteral("document.title"), [self](const AFWebScripts::Result &result) {
            const std::optional<QString> title = AFVideoShelfRules::titleForDocumentTitle(result);
            if (!title)
                return;
            // Takes its own copy of the text, as the result belongs to the callback and may not
            // last until the main thread gets to this.
            platform::runOnMain([self, text = *title] {
                if (!self || !self->m_titleLabel)
                    return;
                self->m_titleLabel->setText(text);
                // The label is as wide as its text, centred in the toolbar.
                platform::ui::layoutSubtreeIfNeeded(self->m_toolbarView);
            });
        });
    }
    // Needed after every finished navigation, since a new document starts without the script and
    // its timers.
    injectCustomCSS();
    // Sent without waiting for the title or the panel script, so the site's panel may still be
    // visible when the delegate hears of it.
    if (const auto receiver = delegate())
        receiver->videoShelfWebViewControllerDidFinishLoad(this);
}

void AFVideoShelfWebViewController::webViewDidFailNavigation(int httpStatus, const QString &description)
{
    // Before the commit nothing of the new page has arrived and the navigation itself failed;
    // after it the page broke off part-way. Only the log text differs, the delegate gets the same
    // kind of error.
    const QString prefix
        = m_committed ? QStringLiteral("视频书架：页面加载失败: ") : QStringLiteral("视频书架：导航失败: ");
    qCCritical(lcVideoShelf).noquote() << prefix + description;
    setIsLoading(false);
    if (const auto receiver = delegate())
        receiver->videoShelfWebViewControllerDidFailWithError(this, navigationError(httpStatus, description));
}

bool AFVideoShelfWebViewController::decidePolicyForNavigation(const QUrl &url, AFWebNavigationKind kind)
{
    switch (AFVideoShelfRules::decideNavigation(url, kind)) {
    case AFVideoShelfRules::NavigationDecision::Allow:
        return true;
    case AFVideoShelfRules::NavigationDecision::OpenInBrowser:
        qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：在默认浏览器中打开: ") + url.toString();
        // A handler given in the options takes the place of the system's browser call. Either way
        // the view is told not to load the address.
        if (m_options.openURL)
            m_options.openURL(url);
        else
            QDesktopServices::openUrl(url);
        return false;
    case AFVideoShelfRules::NavigationDecision::Cancel:
        qCWarning(lcVideoShelf).noquote() << QStringLiteral("视频书架：已拦截链接: ") + url.toString();
        return false;
    }
    // The switch covers all the decisions. This line is for a value outside the enum, which is
    // treated as a refusal.
    return false;
}

void AFVideoShelfWebViewController::runJavaScriptAlertPanel(const QString &message)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Informational);
    alert.setMessageText(QStringLiteral("视频书架"));
    alert.setInformativeText(message);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    // Modal: it returns only when the user has closed the box, which matches how alert() holds up
    // a page's script.
    alert.runModal();
}

bool AFVideoShelfWebViewController::runJavaScriptConfirmPanel(const QString &message)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("视频书架"));
    alert.setInformativeText(message);
    // The order of the buttons carries the meaning: the result below compares with the first one.
    // Adding cancel first would turn the answers round.
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    return alert.runModal() == platform::ui::AlertFirstButtonReturn;
}

// ---- the panel-hiding script --------------------------------------------------------------------

void AFVideoShelfWebViewController::injectCustomCSS()
{
    // The options may supply another timer source, so the delay need not depend on the main run
    // loop.
    platform::ui::TimerSource &source
        = m_options.timerSource ? *m_options.timerSource : platform::ui::TimerSource::mainRunLoop();
    QPointer<AFVideoShelfWebViewController> self(this);
    // Fires once per finished navigation and is not cancelled by the next. Two that finish within
    // a second lead to two runs, both in whatever page is shown by then.
    source.scheduleOnce(kInjectionDelaySeconds, [self] {
        if (self)
            self->performCSSInjection();
    });
}

void AFVideoShelfWebViewController::performCSSInjection()
{
    if (!m_webView)
        return;
    // The callback captures nothing, so it may arrive after the controller is gone. Success means
    // only that the script ran without an error: its hiding passes start later from its own
    // timers, so this does not tell whether a panel was found.
    m_webView->evaluate(AFVideoShelfRules::panelHidingScript(), [](const AFWebScripts::Result &result) {
        if (result.ok)
            qCInfo(lcVideoShelf).noquote() << QStringLiteral("视频书架：左侧面板隐藏脚本注入成功");
        else
            qCCritical(lcVideoShelf).noquote() << QStringLiteral("视频书架：左侧面板隐藏脚本注入失败: ") + result.error;
    });
}
