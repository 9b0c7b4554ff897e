// A task runner's requests: the Qt request made from a URL request, its header fields (the
// session's, the cookie store's, the caller's filter, a download's Range), and sending it.
#include "platform/url_task_runner.h"

#include "platform/cookie_store.h"
#include "platform/direct_http_cache.h"
#include "platform/direct_http_pool.h"
#include "platform/direct_http_reply.h"
#include "platform/host_map.h"
#include "platform/tsan.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace platform {

namespace {

// Secrets never reach the log: the values of these headers, and of any header naming a token or
// a secret ("x-oss-security-token"), are replaced by their length.
QString maskedHeaderValue(const QString &name, const QString &value) {
    static const QStringList secret = {QStringLiteral("cookie"), QStringLiteral("set-cookie"),
                                       QStringLiteral("authorization"), QStringLiteral("proxy-authorization")};
    const QString lower = name.toLower();
    if (secret.contains(lower) || lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("secret")))
        return QStringLiteral("<%1 bytes>").arg(value.size());
    return value;
}

QNetworkRequest::CacheLoadControl cacheControlFor(URLRequest::CachePolicy policy) {
    switch (policy) {
    case URLRequest::CachePolicy::UseProtocolCachePolicy: return QNetworkRequest::PreferNetwork;
    case URLRequest::CachePolicy::ReloadIgnoringLocalCacheData: return QNetworkRequest::AlwaysNetwork;
    case URLRequest::CachePolicy::ReturnCacheDataElseLoad: return QNetworkRequest::PreferCache;
    case URLRequest::CachePolicy::ReturnCacheDataDontLoad: return QNetworkRequest::AlwaysCache;
    }
    return QNetworkRequest::PreferNetwork;
}

} // namespace

void TaskRunner::send(const URLRequest &request) {
    detachReply();
    m_redirecting = false;
    m_responseSeen = false;
    m_contentEncoded = false;
    m_decoder.reset();
    m_unsupportedEncoding = false;
    m_bodyError.reset();
    m_contentLength = -1;
    m_replyBytes = 0;
    m_body.clear();
    m_redirectBody.clear();
    m_redirectResponse.reset();
    m_sslErrors.clear();
    {
        std::lock_guard lock(m_t.mutex);
        m_t.currentRequest = request;
    }
    const auto &cfg = m_session.configuration;
    const QByteArray method = request.httpMethod.isEmpty() ? QByteArray("GET") : request.httpMethod.toUpper().toLatin1();

    QNetworkRequest qr(request.url);
    qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    const bool cacheable = !m_isDownload && !m_t.hasUploadBody && method == "GET" && cfg.URLCache.has_value();
    auto policy = request.cachePolicy;
    if (policy == URLRequest::CachePolicy::UseProtocolCachePolicy)
        policy = cfg.requestCachePolicy;
    qr.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                    cacheable ? cacheControlFor(policy) : QNetworkRequest::AlwaysNetwork);
    qr.setAttribute(QNetworkRequest::CacheSaveControlAttribute, cacheable);
    // A body held whole for the completion is kept in the cache by this runner when it ends
    // (keepInCache), so the request may take the direct transport.
    if (cacheable && m_wantsCompletionBody && !m_rangedWrite)
        qr.setAttribute(kReaderStoresReplyAttribute, true);
    applyHostMap(qr, request.url);

    HTTPHeaders headers = cfg.HTTPAdditionalHeaders;
    for (const auto &f : request.headers.fields())
        headers.remove(f.first);
    for (const auto &f : request.headers.fields())
        headers.append(f.first, f.second);
    if (!headers.contains(QStringLiteral("User-Agent")) && !cfg.userAgent.isEmpty())
        headers.set(QStringLiteral("User-Agent"), cfg.userAgent);
    if (cfg.HTTPShouldSetCookies && request.httpShouldHandleCookies && cfg.HTTPCookieStorage) {
        const auto stored = cfg.HTTPCookieStorage->cookiesForURL(request.url);
        if (!stored.isEmpty()) {
            // A Cookie header the caller set stays; stored cookies of other names are added.
            QString explicitCookies = headers.value(QStringLiteral("Cookie"));
            QSet<QString> names;
            for (const QString &piece : explicitCookies.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                names.insert(piece.section(QLatin1Char('='), 0, 0).trimmed());
            QList<HTTPCookie> extra;
            for (const auto &c : stored)
                if (!names.contains(c.name))
                    extra.append(c);
            QString merged = explicitCookies.trimmed();
            const QString added = QString::fromUtf8(HTTPCookie::requestHeaderValue(extra));
            if (!added.isEmpty())
                merged = merged.isEmpty() ? added : merged + QStringLiteral("; ") + added;
            headers.set(QStringLiteral("Cookie"), merged);
        }
    }
    // Naming the encodings here keeps Qt from decoding on its own, which ends a reply it cannot
    // decode as if it were complete. A download asks for the bytes as they are, so that its
    // length can be checked and it can be resumed.
    if (!headers.contains(QStringLiteral("Accept-Encoding")))
        headers.set(QStringLiteral("Accept-Encoding"), m_isDownload ? QStringLiteral("identity")
                                                                    : QString::fromLatin1(ContentDecoder::acceptedEncodings()));
    URLSession::RequestHeaderFilter headerFilter;
    {
        std::lock_guard lock(m_session.mutex);
        headerFilter = m_session.requestHeaderFilter;
    }
    if (headerFilter)
        headerFilter(request.url, headers);
    if (m_isDownload && m_rangeOffset > 0) {
        headers.set(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(m_rangeOffset));
        const QString validator = !m_validatorEtag.isEmpty() ? m_validatorEtag : m_validatorLastModified;
        if (!validator.isEmpty())
            headers.set(QStringLiteral("If-Range"), validator);
    }
    QNetworkAccessManager *nam = m_engine->manager();
    auto *directManager = dynamic_cast<DirectHttpAccessManager *>(nam);
    // The direct transport's manager takes the Cookie field as it stands (see kCookieFieldAttribute).
    const bool cookieBeside = directManager != nullptr;
    if (cookieBeside)
        qr.setAttribute(kCallerStartsReplyAttribute, true); // started below, once connected to
    for (const auto &f : headers.fields()) {
        if (cookieBeside && f.first.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0)
            qr.setAttribute(kCookieFieldAttribute, f.second.toUtf8());
        else
            qr.setRawHeader(f.first.toLatin1(), f.second.toUtf8());
    }

    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        if (const QSslConfiguration *ssl = m_engine->sslConfiguration())
            qr.setSslConfiguration(*ssl);
    }

    if (lcNet().isDebugEnabled()) {
        QStringList shown;
        for (const auto &f : headers.fields())
            shown << f.first + QStringLiteral(": ") + maskedHeaderValue(f.first, f.second);
        qCDebug(lcNet).noquote() << "task" << m_t.identifier << method << loggableUrl(request.url) << shown.join(QStringLiteral(" | "));
    }

    m_engine->noteAddress(request.url);
    const bool keepBody = method != "GET" && method != "HEAD";
    QNetworkReply *reply = nullptr;
    if (m_uploadFile && keepBody) {
        m_uploadFile->seek(0);
        reply = sendCustom(nam, directManager, qr, method, m_uploadFile, nullptr);
    } else if (m_t.hasUploadBody && keepBody) {
        reply = sendCustom(nam, directManager, qr, method, nullptr, &m_t.uploadBody);
    } else if (method == "GET" || method == "HEAD") {
        const auto op = method == "GET" ? QNetworkAccessManager::GetOperation : QNetworkAccessManager::HeadOperation;
        if (directManager)
            reply = directManager->sendDirect(op, qr, nullptr);
        if (!reply)
            reply = op == QNetworkAccessManager::GetOperation ? nam->get(qr) : nam->head(qr);
    } else {
        m_t.expectedToSend = request.httpBody.size();
        reply = sendCustom(nam, directManager, qr, method, nullptr, &request.httpBody);
    }
    m_reply = reply;
    if (m_isDownload)
        reply->setReadBufferSize(kDownloadReadBufferSize);
    else if (!m_wantsCompletionBody)
        reply->setReadBufferSize(kDataReadBufferSize); // pieces for the delegate stay small
    // Qt's network thread may be the one that frees these after the runner disconnects (see
    // publishedSlot).
    connect(reply, &QNetworkReply::metaDataChanged, this, publishedSlot([this] { onMetaData(); }));
    connect(reply, &QNetworkReply::readyRead, this, publishedSlot([this] { onReadyRead(); }));
    connect(reply, &QNetworkReply::finished, this, publishedSlot([this] { onFinished(); }));
    connect(reply, &QNetworkReply::uploadProgress, this,
            publishedSlot([this](qint64 s, qint64 t) { onUploadProgress(s, t); }));
    connect(reply, &QNetworkReply::downloadProgress, this,
            publishedSlot([this](qint64, qint64) { noteActivity(); }));
    connect(reply, &QNetworkReply::sslErrors, this,
            publishedSlot([this](const QList<QSslError> &errors) { m_sslErrors = errors; }));
    noteActivity();
    if (m_idleTimeoutMs > 0)
        m_idleTimer.start(int(qMin<qint64>(m_idleTimeoutMs, std::numeric_limits<int>::max())), this);
    // Last: the reply may finish, and this runner complete, before start() returns.
    if (auto *direct = dynamic_cast<DirectHttpReply *>(reply))
        direct->start();
}

QNetworkReply *TaskRunner::sendCustom(QNetworkAccessManager *nam, DirectHttpAccessManager *direct, QNetworkRequest &request,
                                      const QByteArray &method, QIODevice *device, const QByteArray *bytes) {
    // A body held in memory is read through a buffer that goes with the reply, as
    // sendCustomRequest does with one.
    std::unique_ptr<QBuffer> buffer;
    if (bytes) {
        buffer = std::make_unique<QBuffer>();
        buffer->setData(*bytes);
        buffer->open(QIODevice::ReadOnly);
        device = buffer.get();
    }
    QNetworkReply *reply = nullptr;
    if (direct) {
        request.setAttribute(QNetworkRequest::CustomVerbAttribute, method);
        reply = direct->sendDirect(QNetworkAccessManager::CustomOperation, request, device);
    }
    if (!reply)
        reply = nam->sendCustomRequest(request, method, device);
    if (buffer)
        buffer.release()->setParent(reply);
    return reply;
}

} // namespace platform
