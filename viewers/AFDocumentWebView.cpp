/*
 * Shows a document's preview page in a hosted web view, with a loading cover, a spinner and an
 * error label on top. loadDocument() picks the source: a local file is loaded directly, while a
 * preview address, stored or newly built, is checked, given the login cookies where the host may
 * have them, and then loaded. The engine's load events come back through callbacks that switch the
 * overlays, update the current document's state and inform the delegate. Showing and hiding of the
 * overlays goes through four small helpers whose order of calls matters.
 */
#include "viewers/AFDocumentWebView.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFLogRedaction.h"
#include "platform/ui/progress_indicator.h"
#include "ui/hostedweb/AFCookieLoadGate.h"
#include "ui/hostedweb/AFHostedWebView.h"
#include "viewers/AFDocumentModel.h"

#include <QHostAddress>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcDocumentView, "halvern.viewers.document")

namespace {

// The login cookies' domain: the site root's host and every host under it.
QString cookieDomainFor(const QUrl &site)
{
    // The leading dot makes the cookie cover the hosts below: "a.b" becomes ".a.b". An IP address
    // has no hosts below it and stays bare.
    const QString host = site.host();
    return QHostAddress(host).isNull() ? QLatin1Char('.') + host : host;
}

} // namespace

AFDocumentWebView::AFDocumentWebView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("documentWebView"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.95, 0.95, 0.95));
    setPalette(palette);

    // May yield null. The view then still works as a widget, each use of m_webView is guarded, and
    // loadURL() shows an error instead of a page.
    m_webView = createHostedWebView();
    if (m_webView) {
        m_webView->view()->setParent(this);
        m_webView->view()->setObjectName(QStringLiteral("documentWebEngineView"));
        // The callbacks hold a guarded pointer, because a load event may arrive after this widget
        // has been destroyed.
        QPointer<AFDocumentWebView> self(this);
        AFHostedWebView::LoadEvents events;
        events.started = [self] {
            if (!self)
                return;
            self->showLoading();
            if (self->m_delegate)
                self->m_delegate->documentWebViewDidStartLoading(self);
        };
        events.finished = [self] {
            if (!self)
                return;
            self->hideLoading();
            if (self->m_currentDocument)
                self->m_currentDocument->loadState = AFDocumentModel::Ready;
            if (self->m_delegate)
                self->m_delegate->documentWebViewDidFinishLoading(self);
        };
        events.failed = [self](const QString &description) {
            if (!self)
                return;
            qCWarning(lcDocumentView).noquote() << QStringLiteral("[文档预览] 加载失败: %1").arg(description);
            // The label, state and message are set before the delegate is told, since a delegate
            // may block: the viewer controller opens a modal alert there.
            self->showError(description);
            if (self->m_currentDocument) {
                self->m_currentDocument->loadState = AFDocumentModel::Failed;
                self->m_currentDocument->errorMessage = description;
            }
            if (self->m_delegate)
                self->m_delegate->documentWebViewDidFailWithError(self, description);
        };
        events.progress = [self](double fraction) {
            if (self && self->m_delegate)
                self->m_delegate->documentWebViewProgressChanged(self, fraction);
        };
        m_webView->setLoadEvents(std::move(events));
    }

    // While a page loads the web view is covered rather than hidden: to the engine a hidden view
    // is a page nobody looks at, and it then fetches every picture of the page at once instead of
    // those near the view first.
    m_loadingCover = new QWidget(this);
    m_loadingCover->setObjectName(QStringLiteral("loadingCover"));
    m_loadingCover->setAutoFillBackground(true);
    m_loadingCover->setPalette(palette);
    m_loadingCover->hide();

    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setControlSize(platform::ui::ProgressIndicator::ControlSize::Large);
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = m_errorLabel->font();
    font.setPointSize(14);
    m_errorLabel->setFont(font);
    QPalette labelPalette = m_errorLabel->palette();
    // Black at 128 of 255, about half opaque, which reads as grey on the light background.
    labelPalette.setColor(QPalette::WindowText, QColor(0, 0, 0, 128));
    m_errorLabel->setPalette(labelPalette);
    m_errorLabel->hide();
}

AFDocumentWebView::~AFDocumentWebView() = default;

void AFDocumentWebView::resizeEvent(QResizeEvent *event)
{
    // The children sit in no layout, so each one is placed here. The web view and the cover fill
    // the widget, and the spinner is a centred square.
    QWidget::resizeEvent(event);
    if (m_webView)
        m_webView->view()->setGeometry(rect());
    m_loadingCover->setGeometry(rect());
    const int side = m_loadingIndicator->sizeHint().width();
    m_loadingIndicator->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    // The label keeps a margin of 20 on both sides: in a widget of 800 × 600 it is 760 wide, and a
    // text height of 40 puts its top at 280. The lower limits of 1 and 20 keep the size positive
    // when the widget is very narrow or the text height comes out tiny.
    const int labelHeight = m_errorLabel->heightForWidth(qMax(1, width() - 40));
    m_errorLabel->setGeometry(20, (height() - qMax(labelHeight, 20)) / 2, qMax(1, width() - 40), qMax(labelHeight, 20));
}

void AFDocumentWebView::loadDocument(const std::shared_ptr<AFDocumentModel> &document)
{
    // Stored first, because the load callbacks update whichever document is current when they
    // fire.
    m_currentDocument = document;
    showLoading();
    hideError();
    if (!document)
        return;
    // A local file wins over a preview address, and it skips the cookie step and the host check,
    // which a file URL would not pass.
    if (document->isLocalFile && !document->localFilePath.isEmpty()) {
        loadURL(QUrl::fromLocalFile(document->localFilePath));
        return;
    }
    // Filled by an earlier fetch or by the caller; it is used as it stands and not rebuilt.
    if (!document->previewURL.isEmpty()) {
        loadPreviewURL(document->previewURL);
        return;
    }
    document->loadState = AFDocumentModel::Preparing;
    fetchPreviewURLForDocument(document);
}

// Sends no request: the address is put together from the document's own fields. Ready here means
// that the address is known, not that the page has loaded; a later failure still turns the state
// to Failed.
void AFDocumentWebView::fetchPreviewURLForDocument(const std::shared_ptr<AFDocumentModel> &document)
{
    const QString address = AFDocumentModel::previewAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::Site),
                                                            document->pickCode, document->fileName, document->sha);
    document->previewURL = address;
    document->loadState = AFDocumentModel::Ready;
    QPointer<AFDocumentWebView> self(this);
    // The load starts on a later turn of the event loop, after loadDocument() has returned to its
    // caller.
    QTimer::singleShot(0, this, [self, address] {
        if (self)
            self->loadPreviewURL(address);
    });
}

void AFDocumentWebView::loadPreviewURL(const QString &address)
{
    QString text = address;
    // Plain http is raised to https only for the service's own hosts; an address on another host
    // keeps its scheme.
    if (text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://"))
        && AFServiceHosts::isServiceDomainHost(QUrl(text).host()))
        text.replace(QLatin1String("http://"), QLatin1String("https://"));
    // Strict mode rejects a malformed address instead of repairing it. A scheme and a host are
    // both required, so a relative address ends in the error label too.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        showError(QStringLiteral("无效的预览地址"));
        return;
    }
    // The address carries the pick code and the SHA-1, so it passes through AFLogRedaction before
    // it is logged.
    qCInfo(lcDocumentView).noquote() << QStringLiteral("[文档预览] 加载: %1").arg(AFLogRedaction::url(text));
    setupCookiesAndLoadURL(url);
}

void AFDocumentWebView::setupCookiesAndLoadURL(const QUrl &url)
{
    QPointer<AFDocumentWebView> self(this);
    // Cookies come before the page, because its first request should already carry the login. The
    // load itself is put off to a later turn of the event loop, and the pointer is checked again
    // there.
    copyCookies(url, [self, url] {
        QTimer::singleShot(0, self, [self, url] {
            if (self)
                self->loadURL(url);
        });
    });
}

void AFDocumentWebView::setupCookiesForURL(const QUrl &url)
{
    // Copies the cookies without a page load to follow; the empty function stands for no
    // continuation.
    copyCookies(url, {});
}

void AFDocumentWebView::copyCookies(const QUrl &url, std::function<void()> then)
{
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    // Without a user, or with an empty cookie, the map stays empty and the page loads without a
    // login.
    const QMap<QString, QString> cookies =
        user && !user->cookie().isEmpty() ? user->loginCookiesDictionary() : QMap<QString, QString>();
    // The login cookie goes only where the service's own cookie may go.
    if (cookies.isEmpty() || !m_webView || !AFServiceHosts::acceptsLoginCookie(url)) {
        // The continuation runs on this path as well; otherwise a page that gets no cookies would
        // never load.
        if (then)
            then();
        return;
    }
    const QUrl site = AFServiceHosts::url(AFServiceHosts::Role::Site, QString());
    // Reduced to scheme, host and port: path, query, fragment and user information are dropped.
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    // The gate is shared with every store callback, which keeps it alive after this function has
    // returned.
    auto gate = std::make_shared<AFCookieLoadGate>(cookies, std::move(then));
    QPointer<AFHostedWebView> web(m_webView);
    // Captures local variables by reference, so it may be called only while start() is running and
    // must not be kept. The inner callback outlives this function and therefore captures the gate
    // by value.
    gate->start([&](const QString &name, const QString &value) {
        AFWebCookie cookie;
        cookie.name = name;
        cookie.value = value;
        cookie.domain = cookieDomainFor(site);
        cookie.path = QStringLiteral("/");
        // Follows the page's scheme, because a browser does not send a Secure cookie over plain
        // http.
        cookie.secure = url.scheme() == QLatin1String("https");
        // Gives false when the web view is already gone. The callback passes on only the cookie's
        // name and disregards its second argument.
        return web && web->setCookie(cookie, origin, [gate](const QString &stored, bool) { gate->cookieStored(stored); });
    });
}

void AFDocumentWebView::loadURL(const QUrl &url)
{
    if (m_webView)
        m_webView->load(url);
    else
        showError(QStringLiteral("文档加载失败"));
}

void AFDocumentWebView::showLoading()
{
    // An earlier error may have hidden the web view, so it is shown again beneath the cover.
    if (m_webView)
        m_webView->view()->show();
    m_loadingCover->show();
    // The order of the two raises matters: the cover goes over the web view, then the spinner over
    // the cover.
    m_loadingCover->raise();
    m_loadingIndicator->show();
    m_loadingIndicator->raise();
    m_loadingIndicator->startAnimation();
}

void AFDocumentWebView::hideLoading()
{
    m_loadingIndicator->stopAnimation();
    m_loadingIndicator->hide();
    m_loadingCover->hide();
    if (m_webView)
        m_webView->view()->show();
}

void AFDocumentWebView::showError(const QString &message)
{
    m_errorLabel->setText(message);
    m_errorLabel->show();
    m_errorLabel->raise();
    // Has to run before the web view is hidden below, since hideLoading() shows it again. The
    // other way round, the page would reappear behind the error text.
    hideLoading();
    if (m_webView)
        m_webView->view()->hide();
}

void AFDocumentWebView::hideError()
{
    m_errorLabel->hide();
}

void AFDocumentWebView::reload()
{
    // Goes through loadDocument(), so an address stored by the first load is reused and the
    // cookies are copied again. Without a current document nothing happens.
    if (m_currentDocument)
        loadDocument(m_currentDocument);
}

void AFDocumentWebView::stopLoading()
{
    if (m_webView)
        m_webView->stop();
    // Removes the overlays directly instead of waiting for an event from the engine. The document
    // stays current, so reload() still works.
    hideLoading();
}

void AFDocumentWebView::clear()
{
    if (m_webView)
        m_webView->load(QUrl(QStringLiteral("about:blank")));
    // Once this is reset, load events no longer touch the old document's state, and reload() has
    // nothing to load.
    m_currentDocument.reset();
    hideLoading();
    hideError();
}
