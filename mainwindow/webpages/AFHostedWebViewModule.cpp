// The web-page module: hosted web views on the web engine, made for the windows through
// AFHostedWebView. Built as a module of its own so that the engine loads only when a page needs it.
#include "ui/hostedweb/AFHostedWebView.h"
#include "ui/hostedweb/AFWebLoadFailure.h"
#include "net/webview/AFWebCookieWriter.h"
#include "net/webview/AFWebScripts.h"
#include "net/webview/AFWebViewHelper.h"
#include "platform/ui/frame.h"
#include "ui/webview/AFDraggableWebView.h"

#include <QPointer>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace {

// Adds the view's request headers to the main frame's requests that may have them.
class HeaderInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Both are replaced by setRequestHeaders(); an empty list turns the interceptor into a
    // pass-through.
    QList<AFHostedWebView::Header> headers;
    // Decides for each address whether it may have the headers. When it is unset, no request gets
    // them.
    std::function<bool(const QUrl &)> sendTo;
    bool applied = false; // some request of this view was given the headers

    // Images, scripts and subframes of a page go out unchanged. For a main frame request the
    // address is checked anew, and `applied` records that the headers were added, which the
    // redirect policy of the view relies on.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame || headers.isEmpty())
            return;
        if (sendTo && sendTo(info.requestUrl())) {
            for (const AFHostedWebView::Header &header : std::as_const(headers))
                info.setHttpHeader(header.first, header.second);
            applied = true;
        }
    }
};

// Wraps the draggable web view behind the hosted view interface. Engine signals are translated
// into the load events, the navigation events and the finished handler, while dialogs, link policy
// and redirects go through the page handlers. The two flags at the end carry state between
// signals: one limits the commit event to one per load, the other hides the failure caused by a
// redirect that was stopped on purpose.
class AFDraggableHostedWebView final : public AFHostedWebView {
public:
    // The signals are connected once, here, and the handlers are looked up when a signal arrives;
    // they can therefore be set or replaced later, and an unset one is skipped.
    explicit AFDraggableHostedWebView(AFDraggableWebView *view)
        : AFHostedWebView(view)
        , m_view(view)
    {
        QObject::connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (m_loadFinished)
                m_loadFinished(ok);
        });
        QObject::connect(view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                // If the stopped redirect never reported a failure, the flag would still be set
                // and would swallow a real failure of the load now starting.
                m_reloadingRefusedHop = false;
                if (m_events.started)
                    m_events.started();
                if (m_navigation.provisionalStarted)
                    m_navigation.provisionalStarted();
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                // Set at the end of a load as well, so that progress arriving late cannot announce
                // a commit after the finish.
                m_committed = true;
                if (m_events.finished)
                    m_events.finished();
                if (m_navigation.finished)
                    m_navigation.finished(info.url(), m_view->page()->title());
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                m_committed = true;
                // This failure was produced by the redirect policy, and a new load is already
                // queued, so neither event set hears of it.
                if (m_reloadingRefusedHop) {
                    // The stopped hop of a redirect, loaded again without the headers.
                    m_reloadingRefusedHop = false;
                    break;
                }
                {
                    const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
                    const QString text = failureText(info);
                    if (m_events.failed)
                        m_events.failed(text);
                    // The code is the HTTP status for an error status and 0 for a network failure:
                    // a missing page gives 404, a refused connection gives 0 with the text alone.
                    if (m_navigation.provisionalFailed)
                        m_navigation.provisionalFailed(http ? info.errorCode() : 0, text);
                }
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                // Replaced by a newer navigation or stopped on purpose: nothing went wrong.
                break;
            }
        });
        // Opens a new round for the commit event; without it only the first load of the view would
        // report one.
        QObject::connect(view, &QWebEngineView::loadStarted, this, [this] { m_committed = false; });
        QObject::connect(view, &QWebEngineView::loadProgress, this, [this](int percent) {
            // The first progress above 0 is taken as the commit. With 0, 10 and 40 per cent the
            // event fires once, at 10.
            if (percent > 0 && !m_committed) {
                m_committed = true;
                if (m_navigation.committed)
                    m_navigation.committed();
            }
            if (m_events.progress)
                m_events.progress(qBound(0, percent, 100) / 100.0);
        });
    }

    QWidget *view() const override { return m_view; }
    void setDraggableAreaHeight(double height) override { m_view->setDraggableAreaHeight(height); }
    void load(const QUrl &url) override { m_view->load(url); }
    void setLoadFinishedHandler(std::function<void(bool)> handler) override { m_loadFinished = std::move(handler); }
    void setLoadEvents(LoadEvents events) override { m_events = std::move(events); }
    void stop() override { m_view->stop(); }

    void addUserScript(const AFWebScripts::UserScript &script) override { AFWebScripts::addUserScript(m_view->page(), script); }
    void removeAllUserScripts() override { AFWebScripts::removeAllUserScripts(m_view->page()); }
    void evaluate(const QString &script, std::function<void(const AFWebScripts::Result &)> done) override
    {
        AFWebScripts::evaluate(m_view->page(), script, std::move(done));
    }

    bool setCookie(const AFWebCookie &cookie, const QUrl &origin,
                   std::function<void(const QString &, bool)> done) override
    {
        // The writer is made on the first cookie and reused afterwards. It is a child of this
        // object and works on the cookie store of the page's profile.
        if (!m_cookieWriter)
            m_cookieWriter = new AFWebCookieWriter(m_view->page()->profile()->cookieStore(), {}, this);
        return m_cookieWriter->setCookie(cookie, origin, std::move(done));
    }

    // The store belongs to the profile and not to the view, so other views on the same profile
    // lose their cookies too.
    void deleteAllCookies() override { m_view->page()->profile()->cookieStore()->deleteAllCookies(); }
    void setNavigationEvents(NavigationEvents events) override { m_navigation = std::move(events); }
    // Both handlers are replaced on each call, so one left empty in `dialogs` also overwrites the
    // earlier one.
    void setScriptDialogs(ScriptDialogs dialogs) override
    {
        m_view->pageHandlers().alert = std::move(dialogs.alert);
        m_view->pageHandlers().confirm = std::move(dialogs.confirm);
    }
    void setOpensNewWindowsInPlace(bool inPlace) override { m_view->pageHandlers().newWindowsInPlace = inPlace; }
    void setLinkPolicy(LinkPolicy policy) override { m_view->pageHandlers().linkPolicy = std::move(policy); }
    // Installs the interceptor and the redirect policy on the first call; later calls only
    // exchange the headers and the address check. Requests that have already gone out are not
    // affected, so this has to be called before the load that needs the headers.
    void setRequestHeaders(QList<Header> headers, std::function<bool(const QUrl &)> sendTo) override
    {
        if (!m_interceptor) {
            m_interceptor = new HeaderInterceptor(this);
            m_view->page()->setUrlRequestInterceptor(m_interceptor);
            // The engine carries a navigation's headers on to every hop of its redirects: a
            // redirect to an address that may not have them is stopped before it is requested
            // and loaded afresh, without them.
            m_view->pageHandlers().redirectPolicy = [this](const QUrl &url) {
                // The redirect goes on when no headers have been added, when there are none to
                // add, or when the new address may have them.
                if (!m_interceptor || !m_interceptor->applied || m_interceptor->headers.isEmpty()
                    || (m_interceptor->sendTo && m_interceptor->sendTo(url)))
                    return true;
                // Cleared so that the fresh load can follow redirects of its own, unless headers
                // are added to it again.
                m_interceptor->applied = false;
                // Has to be set before the policy answers, because the refusal makes the engine
                // report a failed load.
                m_reloadingRefusedHop = true;
                // Queued so that the new load starts after the engine has its answer and not from
                // within its navigation decision. With `this` as context, the call is dropped if
                // the object is gone by then.
                QMetaObject::invokeMethod(this, [this, url] { m_view->load(url); }, Qt::QueuedConnection);
                return false;
            };
        }
        m_interceptor->headers = std::move(headers);
        m_interceptor->sendTo = std::move(sendTo);
    }
    void setHtml(const QString &html) override { m_view->setHtml(html); }
    QUrl url() const override { return m_view->url(); }
    QString title() const override { return m_view->title(); }
    bool canGoBack() const override { return m_view->history()->canGoBack(); }
    void back() override { m_view->back(); }
    void reload() override { m_view->reload(); }

private:
    // "HTTP 401 Unauthorized" for an error status. The engine names a network failure in English
    // ("net::ERR_CONNECTION_REFUSED"): the interface says it in its own words.
    static QString failureText(const QWebEngineLoadingInfo &info)
    {
        if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain)
            return webLoadFailureDescription(info.errorCode());
        const int status = info.errorCode();
        const QString engineText = info.errorString();
        const QString reason = httpReason(status);
        QString text = QStringLiteral("HTTP %1").arg(status);
        if (!reason.isEmpty())
            text += QLatin1Char(' ') + reason;
        // The engine's text is added only when it does not repeat the status: 404 with "404 Not
        // Found" stays "HTTP 404 Not Found", while 418 with "Custom" becomes "HTTP 418 (Custom)".
        if (!engineText.isEmpty() && !engineText.contains(QString::number(status)))
            text += QStringLiteral(" (") + engineText + QLatin1Char(')');
        return text;
    }

    // An unlisted status gives an empty text, and failureText() then leaves the reason out.
    static QString httpReason(int status)
    {
        switch (status) {
        case 400: return QStringLiteral("Bad Request");
        case 401: return QStringLiteral("Unauthorized");
        case 403: return QStringLiteral("Forbidden");
        case 404: return QStringLiteral("Not Found");
        case 500: return QStringLiteral("Internal Server Error");
        case 502: return QStringLiteral("Bad Gateway");
        case 503: return QStringLiteral("Service Unavailable");
        case 504: return QStringLiteral("Gateway Timeout");
        default: return {};
        }
    }

    AFDraggableWebView *m_view;
    QPointer<AFWebCookieWriter> m_cookieWriter;
    std::function<void(bool)> m_loadFinished;
    LoadEvents m_events;
    NavigationEvents m_navigation;
    // Null until setRequestHeaders() is first called, which is also how that method knows whether
    // to install it.
    QPointer<HeaderInterceptor> m_interceptor;
    // True from the first positive progress, or the end of a load, until the next load starts.
    bool m_committed = false;
    // True from the refusal of a redirect until its failure arrives or the next load starts.
    bool m_reloadingRefusedHop = false;
};

} // namespace

// `profile` is an AFHostedWebProfile.
extern "C" Q_DECL_EXPORT AFHostedWebView *halvern_create_web_view(int profile)
{
    // Any value other than Standard gets the configuration for hosted pages.
    const auto configuration = AFHostedWebProfile(profile) == AFHostedWebProfile::Standard
                                   ? AFWebViewHelper::standardWebViewConfiguration()
                                   : AFWebViewHelper::hostedPagesConfiguration();
    // Starts with an empty rectangle, so the view has no size until the window that takes it lays
    // it out.
    auto *view = new AFDraggableWebView(platform::ui::Rect(0, 0, 0, 0), *configuration);
    return new AFDraggableHostedWebView(view);
}
