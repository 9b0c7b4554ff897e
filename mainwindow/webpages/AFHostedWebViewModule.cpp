// The web-page module: hosted web views on the web engine, made for the windows through
// AFHostedWebView. Built as a module of its own so that the engine loads only when a page needs it.
#include "ui/hostedweb/AFHostedWebView.h"
#include "net/webview/AFWebCookieWriter.h"
#include "net/webview/AFWebScripts.h"
#include "net/webview/AFWebViewHelper.h"
#include "platform/ui/frame.h"
#include "ui/webview/AFDraggableWebView.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

class AFDraggableHostedWebView final : public AFHostedWebView {
public:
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
                if (m_events.started)
                    m_events.started();
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                if (m_events.finished)
                    m_events.finished();
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                if (m_events.failed)
                    m_events.failed(info.errorString());
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                // Replaced by a newer navigation or stopped on purpose: nothing went wrong.
                break;
            }
        });
        QObject::connect(view, &QWebEngineView::loadProgress, this, [this](int percent) {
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
        if (!m_cookieWriter)
            m_cookieWriter = new AFWebCookieWriter(m_view->page()->profile()->cookieStore(), {}, this);
        return m_cookieWriter->setCookie(cookie, origin, std::move(done));
    }

private:
    AFDraggableWebView *m_view;
    QPointer<AFWebCookieWriter> m_cookieWriter;
    std::function<void(bool)> m_loadFinished;
    LoadEvents m_events;
};

} // namespace

extern "C" Q_DECL_EXPORT AFHostedWebView *halvern_create_hosted_web_view()
{
    auto *view = new AFDraggableWebView(platform::ui::Rect(0, 0, 0, 0), *AFWebViewHelper::hostedPagesConfiguration());
    return new AFDraggableHostedWebView(view);
}
