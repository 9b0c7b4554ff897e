#include "platform/url_task_runner.h"

#include "platform/cookie_store.h"
#include "platform/host_map.h"
#include "platform/operation_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryFile>

namespace platform {

namespace {

constexpr qint64 kDownloadReadBufferSize = 8 * 1024 * 1024;
// Data events waiting on the delegate queue: reading pauses above the high mark and goes on below
// the low one; meanwhile the reply buffers at most kDataReadBufferSize.
constexpr qint64 kDataBacklogHigh = 8 * 1024 * 1024;
constexpr qint64 kDataBacklogLow = 2 * 1024 * 1024;
constexpr qint64 kDataReadBufferSize = 2 * 1024 * 1024;
constexpr qint64 kFileChunkSize = 2 * 1024 * 1024;
constexpr qint64 kProgressIntervalMs = 100;
constexpr qsizetype kMaxRedirectBody = 1024 * 1024;
constexpr qint64 kEncodedReadSize = 16 * 1024;

// Qt's own cookie jar must never see or supply cookies: the session's CookieStore does that.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isHttpScheme(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

bool looksOffline() {
    if (auto *info = QNetworkInformation::instance())
        return info->reachability() == QNetworkInformation::Reachability::Disconnected;
    return false;
}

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

QString loggableUrl(const QUrl &url) {
    // Queries may carry tokens or signatures; only their presence is logged.
    QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (url.hasQuery())
        text += QStringLiteral("?<query>");
    return text;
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

// "bytes 100-199/1000" -> (100, 1000); total -1 for "*".
std::optional<std::pair<qint64, qint64>> parseContentRange(const QString &value) {
    static const QRegularExpression re(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 start = m.captured(1).toLongLong();
    const qint64 total = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
    return std::make_pair(start, total);
}

} // namespace

// ---- engine ----

SessionEngine::SessionEngine(std::shared_ptr<URLSession::Private> session)
    : m_weakSession(session), m_session(session.get()) {
    for (const QByteArray &pem : m_session->configuration.additionalCACertificates)
        m_extraCertificates += QSslCertificate::fromData(pem, QSsl::Pem);
}

SessionEngine::~SessionEngine() = default;

namespace {

class EngineWorkEvent : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    explicit EngineWorkEvent(std::function<void()> work) : QEvent(eventType()), m_work(std::move(work)) {}
    void run() { m_work(); }

private:
    std::function<void()> m_work;
};

} // namespace

void SessionEngine::post(SessionEngine *engine, std::function<void()> work) {
    if (!engine)
        return;
    auto *event = new EngineWorkEvent(std::move(work));
    tsanRelease(event);
    QCoreApplication::postEvent(engine, event);
}

bool SessionEngine::event(QEvent *event) {
    tsanAcquire(event); // before anything of the event is read (see SessionEngine::post)
    if (event->type() == EngineWorkEvent::eventType()) {
        static_cast<EngineWorkEvent *>(event)->run();
        return true;
    }
    return QObject::event(event);
}

namespace {

// The disk cache keeps only replies that say how long they stay fresh (Cache-Control max-age or
// Expires). A service reply without such headers is never answered from the cache: it must be
// asked again, or a later error or change would be hidden behind an old answer.
class FreshnessOnlyCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override {
        bool fresh = false;
        for (const auto &[name, value] : metaData.rawHeaders()) {
            const QByteArray lower = name.toLower();
            const QByteArray v = value.toLower();
            if (lower == "cache-control") {
                if (v.contains("no-store") || v.contains("no-cache") || v.contains("private"))
                    return nullptr;
                const int at = v.indexOf("max-age=");
                if (at >= 0 && v.mid(at + 8).split(',').first().trimmed().toLongLong() > 0)
                    fresh = true;
            } else if (lower == "expires") {
                fresh = true;
            }
        }
        return fresh ? QNetworkDiskCache::prepare(metaData) : nullptr;
    }
};

} // namespace

QNetworkAccessManager *SessionEngine::manager() {
    if (m_manager)
        return m_manager;
    m_manager = new QNetworkAccessManager(this);
    m_manager->setCookieJar(new NoCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
    const auto &cache = m_session->configuration.URLCache;
    if (cache && cache->diskCapacity > 0 && !cache->diskPath.isEmpty()) {
        if (!QDir().mkpath(cache->diskPath)) {
            qCWarning(lcNet) << "cannot create the URL cache folder" << cache->diskPath;
        } else {
            auto *disk = new FreshnessOnlyCache(m_manager);
            disk->setCacheDirectory(cache->diskPath);
            disk->setMaximumCacheSize(cache->diskCapacity);
            m_manager->setCache(disk);
        }
    }
    return m_manager;
}

QString SessionEngine::hostKey(const QUrl &url) {
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

void SessionEngine::startTask(const URLSessionTaskPtr &task) {
    const auto state = task->d->state.load();
    if (state == URLSessionTask::State::Completed || state == URLSessionTask::State::Canceling)
        return; // a cancel raced ahead and completes it
    const QString key = hostKey(task->originalRequest().url);
    const int limit = qMax(1, m_session->configuration.HTTPMaximumConnectionsPerHost);
    if (m_activePerHost.value(key) >= limit) {
        m_waiting[key].append(task);
        return;
    }
    launch(task);
}

void SessionEngine::launch(const URLSessionTaskPtr &task) {
    const QString key = hostKey(task->originalRequest().url);
    m_activePerHost[key] += 1;
    auto *runner = new TaskRunner(this, task, key);
    m_runners.append(runner);
    task->d->runner = runner;
    runner->start();
}

void SessionEngine::cancelTask(const URLSessionTaskPtr &task, std::function<void(const QByteArray &)> resumeDataHandler) {
    if (task->d->state.load() == URLSessionTask::State::Completed)
        return;
    if (task->d->runner) {
        task->d->runner->cancel(std::move(resumeDataHandler));
        return;
    }
    for (auto &list : m_waiting)
        list.removeIf([&](const URLSessionTaskPtr &t) { return t.get() == task.get(); });
    if (resumeDataHandler)
        task->d->channel->post([resumeDataHandler] { resumeDataHandler({}); });
    completeWithoutRunner(task, makeURLError(URLErrorCancelled, task->originalRequest().url));
}

void SessionEngine::completeWithoutRunner(const URLSessionTaskPtr &task, const Error &error) {
    auto &t = *task->d;
    if (t.state.exchange(URLSessionTask::State::Completed) == URLSessionTask::State::Completed)
        return;
    {
        std::lock_guard lock(t.mutex);
        t.error = error;
    }
    auto weakSession = m_session->publicSession;
    auto weakDelegate = m_session->delegateRef();
    const bool isDownload = t.kind == URLSessionTask::Kind::Download;
    t.channel->post([task, error, weakSession, weakDelegate, isDownload] {
        auto &p = *task->d;
        if (isDownload && p.downloadCompletion)
            p.downloadCompletion(QString(), nullptr, error);
        else if (!isDownload && p.dataCompletion)
            p.dataCompletion(QByteArray(), nullptr, error);
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->taskDidCompleteWithError(*s, *task, error);
    });
    m_session->taskCompleted(t.identifier);
}

void SessionEngine::runnerFinished(TaskRunner *runner, const QString &key) {
    m_runners.removeOne(runner);
    runner->deleteLater();
    if (--m_activePerHost[key] <= 0)
        m_activePerHost.remove(key);
    auto it = m_waiting.find(key);
    const int limit = qMax(1, m_session->configuration.HTTPMaximumConnectionsPerHost);
    while (it != m_waiting.end() && !it->isEmpty() && m_activePerHost.value(key) < limit) {
        URLSessionTaskPtr next = it->takeFirst();
        launch(next);
        it = m_waiting.find(key);
    }
    if (it != m_waiting.end() && it->isEmpty())
        m_waiting.erase(it);
}

void SessionEngine::shutdown() {
    const auto runners = m_runners;
    for (TaskRunner *runner : runners)
        runner->abortForShutdown();
    const auto waiting = m_waiting;
    m_waiting.clear();
    for (const auto &list : waiting)
        for (const auto &task : list)
            completeWithoutRunner(task, makeURLError(URLErrorCancelled, task->originalRequest().url));
    qDeleteAll(m_runners);
    m_runners.clear();
    delete m_manager;
    m_manager = nullptr;
}

// ---- runner ----

TaskRunner::TaskRunner(SessionEngine *engine, URLSessionTaskPtr task, QString hostKey)
    : m_engine(engine), m_flow(std::make_shared<DataFlow>()), m_task(std::move(task)), m_t(*m_task->d),
      m_hostKey(std::move(hostKey)), m_session(engine->session()) {
    m_flow->engine = engine;
    m_flow->runner = this;
    m_isDownload = m_t.kind == URLSessionTask::Kind::Download;
    m_wantsCompletionBody = !m_isDownload && bool(m_t.dataCompletion);
    m_idleTimer.setSingleShot(true);
    m_resourceTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { onIdleTimeout(); });
    connect(&m_resourceTimer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
        if (!m_completed)
            complete(makeURLError(URLErrorTimedOut, m_t.currentRequest.url));
    });
}

TaskRunner::~TaskRunner() {
    {
        std::lock_guard lock(m_flow->mutex);
        m_flow->engine = nullptr;
    }
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void TaskRunner::start() {
    URLRequest request;
    {
        std::lock_guard lock(m_t.mutex);
        request = m_t.currentRequest;
    }
    if (m_isDownload && m_t.invalidResumeData) {
        complete(makeURLError(URLErrorCannotCreateFile, request.url, QStringLiteral("续传数据无效。")));
        return;
    }
    if (!isHttpScheme(request.url)) {
        complete(makeURLError(request.url.scheme().isEmpty() ? URLErrorBadURL : URLErrorUnsupportedURL, request.url));
        return;
    }
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        complete(makeURLError(URLErrorBadURL, request.url));
        return;
    }
    double resource = m_session.configuration.timeoutIntervalForResource;
    if (request.totalTimeoutInterval > 0 && (resource <= 0 || request.totalTimeoutInterval < resource))
        resource = request.totalTimeoutInterval;
    if (resource > 0)
        m_resourceTimer.start(int(qMin(resource * 1000.0, double(std::numeric_limits<int>::max()))));
    if (!m_isDownload) {
        const qint64 ceiling = request.maximumBodySize != 0 ? request.maximumBodySize
                                                            : m_session.configuration.maximumDataTaskBodySize;
        m_bodyCeiling = ceiling > 0 ? ceiling : 0;
    }
    m_idleTimeoutMs = qint64(request.timeoutInterval * 1000.0);

    if (m_isDownload && !prepareDownloadFile())
        return;
    QString bodyFile = m_t.hasUploadBody ? m_t.uploadFilePath : request.httpBodyFilePath;
    if (!bodyFile.isEmpty()) {
        m_uploadFile = new QFile(bodyFile, this);
        if (!m_uploadFile->open(QIODevice::ReadOnly)) {
            complete(makeURLError(-1100, request.url, QStringLiteral("文件不存在：%1").arg(bodyFile)));
            return;
        }
        m_t.expectedToSend = m_uploadFile->size();
    }
    send(request);
}

bool TaskRunner::prepareDownloadFile() {
    m_readBuffer.resize(kFileChunkSize);
    if (m_t.resumeFrom) {
        const ResumeState &rs = *m_t.resumeFrom;
        m_file.setFileName(rs.partialFilePath);
        if (!rs.partialFilePath.isEmpty() && QFileInfo::exists(rs.partialFilePath) &&
            m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            const qint64 offset = qMin(m_file.size(), rs.bytesReceived);
            m_file.resize(offset);
            m_file.seek(offset);
            m_filePath = rs.partialFilePath;
            m_rangeOffset = offset;
            m_fileBytes = offset;
            m_progressReported = offset;
            m_validatorEtag = rs.etag;
            m_validatorLastModified = rs.lastModified;
            return true;
        }
        // The partial file is gone: download from the start into a new file.
    }
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/HalvernDownload_XXXXXX.tmp"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        complete(makeURLError(URLErrorCannotCreateFile, m_t.currentRequest.url));
        return false;
    }
    m_filePath = temp.fileName();
    temp.close();
    m_file.setFileName(m_filePath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        QFile::remove(m_filePath);
        m_filePath.clear();
        complete(makeURLError(URLErrorCannotCreateFile, m_t.currentRequest.url));
        return false;
    }
    return true;
}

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
    for (const auto &f : headers.fields())
        qr.setRawHeader(f.first.toLatin1(), f.second.toUtf8());

    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        !m_engine->extraCertificates().isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_engine->extraCertificates());
        qr.setSslConfiguration(ssl);
    }

    if (lcNet().isDebugEnabled()) {
        QStringList shown;
        for (const auto &f : headers.fields())
            shown << f.first + QStringLiteral(": ") + maskedHeaderValue(f.first, f.second);
        qCDebug(lcNet).noquote() << "task" << m_t.identifier << method << loggableUrl(request.url) << shown.join(QStringLiteral(" | "));
    }

    QNetworkAccessManager *nam = m_engine->manager();
    QNetworkReply *reply = nullptr;
    const bool keepBody = method != "GET" && method != "HEAD";
    if (m_uploadFile && keepBody) {
        m_uploadFile->seek(0);
        reply = nam->sendCustomRequest(qr, method, m_uploadFile);
    } else if (m_t.hasUploadBody && keepBody) {
        reply = nam->sendCustomRequest(qr, method, m_t.uploadBody);
    } else if (method == "GET") {
        reply = nam->get(qr);
    } else if (method == "HEAD") {
        reply = nam->head(qr);
    } else {
        m_t.expectedToSend = request.httpBody.size();
        reply = nam->sendCustomRequest(qr, method, request.httpBody);
    }
    m_reply = reply;
    if (m_isDownload)
        reply->setReadBufferSize(kDownloadReadBufferSize);
    else if (!m_wantsCompletionBody)
        reply->setReadBufferSize(kDataReadBufferSize); // pieces for the delegate stay small
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 s, qint64 t) { onUploadProgress(s, t); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64) { noteActivity(); });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) { m_sslErrors = errors; });
    noteActivity();
    if (m_idleTimeoutMs > 0)
        m_idleTimer.start(int(qMin<qint64>(m_idleTimeoutMs, std::numeric_limits<int>::max())));
}

URLResponsePtr TaskRunner::makeResponse(QNetworkReply *reply) const {
    auto response = std::make_shared<URLResponse>();
    response->url = requestedUrlOfReply(*reply);
    response->statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply->rawHeaderPairs()) {
        const QString name = QString::fromLatin1(pair.first);
        if (pair.first.compare("set-cookie", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &line : pair.second.split('\n'))
                if (!line.trimmed().isEmpty())
                    response->headers.append(name, QString::fromUtf8(line.trimmed()));
        } else {
            response->headers.append(name, QString::fromUtf8(pair.second));
        }
    }
    bool ok = false;
    const qint64 length = response->headers.value(QStringLiteral("Content-Length")).trimmed().toLongLong(&ok);
    response->expectedContentLength = ok ? length : -1;
    const QString contentType = response->headers.value(QStringLiteral("Content-Type"));
    response->mimeType = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (auto m = charset.match(contentType); m.hasMatch())
        response->textEncodingName = m.captured(1).toLower();
    return response;
}

void TaskRunner::storeCookies(QNetworkReply *reply, const QUrl &url) {
    const auto &cfg = m_session.configuration;
    if (!cfg.HTTPShouldSetCookies || !cfg.HTTPCookieStorage || !m_t.currentRequest.httpShouldHandleCookies)
        return;
    const QByteArray raw = reply->rawHeader("Set-Cookie");
    if (!raw.isEmpty())
        cfg.HTTPCookieStorage->setCookiesFromResponse({raw}, url);
}

void TaskRunner::onMetaData() {
    if (!m_reply || m_responseSeen)
        return;
    m_responseSeen = true;
    noteActivity();
    auto response = makeResponse(m_reply);
    const int status = response->statusCode;
    qCDebug(lcNet).noquote() << "task" << m_t.identifier << "status" << status << loggableUrl(response->url);
    storeCookies(m_reply, response->url);
    const QString encoding = response->headers.value(QStringLiteral("Content-Encoding")).trimmed().toLower();
    m_contentEncoded = !encoding.isEmpty() && encoding != QLatin1String("identity");
    m_contentLength = response->expectedContentLength;
    if (m_contentEncoded) {
        m_decoder = ContentDecoder::create(encoding);
        m_unsupportedEncoding = !m_decoder;
        if (m_decoder)
            m_decoder->setOutputLimit(m_bodyCeiling);
    }

    if (status >= 300 && status < 400 && status != 304 && response->headers.contains(QStringLiteral("Location"))) {
        m_redirecting = true;
        m_redirectResponse = response;
        return;
    }

    if (m_isDownload && m_rangeOffset > 0) {
        bool resumed = false;
        if (status == 206) {
            const auto range = parseContentRange(response->headers.value(QStringLiteral("Content-Range")));
            const QString etag = response->headers.value(QStringLiteral("ETag"));
            const QString modified = response->headers.value(QStringLiteral("Last-Modified"));
            const bool validatorsHold = (m_validatorEtag.isEmpty() || etag.isEmpty() || etag == m_validatorEtag) &&
                                        (m_validatorLastModified.isEmpty() || modified.isEmpty() ||
                                         modified == m_validatorLastModified);
            if (range && range->first == m_rangeOffset && validatorsHold) {
                resumed = true;
                qint64 total = range->second;
                if (total < 0 && m_contentLength >= 0)
                    total = m_rangeOffset + m_contentLength;
                m_t.expectedToReceive = total;
                m_t.received = m_rangeOffset;
                const qint64 offset = m_rangeOffset;
                auto task = m_task;
                auto weakSession = m_session.publicSession;
                auto weakDelegate = m_session.delegateRef();
                m_t.channel->post([task, weakSession, weakDelegate, offset, total] {
                    auto s = weakSession.lock();
                    auto del = weakDelegate.lock();
                    if (s && del)
                        del->downloadTaskDidResumeAtOffset(*s, static_cast<URLSessionDownloadTask &>(*task), offset, total);
                });
            } else {
                // Not the bytes that follow what is on disk: fetch the whole file again.
                qCInfo(lcNet) << "task" << m_t.identifier << "range reply does not continue the partial file; restarting";
                m_restartPending = true;
                m_reply->abort();
                return;
            }
        }
        if (!resumed) {
            // The server sent the whole resource (or an error body): write it from the start.
            m_file.resize(0);
            m_file.seek(0);
            m_fileBytes = 0;
            m_rangeOffset = 0;
            m_progressReported = 0;
            m_t.received = 0;
            m_t.expectedToReceive = m_contentEncoded ? -1 : m_contentLength;
        }
    } else {
        m_t.expectedToReceive = m_contentEncoded ? -1 : m_contentLength;
    }
    {
        std::lock_guard lock(m_t.mutex);
        m_t.response = response;
    }
    if (m_bodyCeiling > 0 && !m_contentEncoded && m_contentLength > m_bodyCeiling) {
        failBody(URLErrorDataLengthExceedsMaximum,
                 QStringLiteral("the reply announces %1 bytes, more than %2").arg(m_contentLength).arg(m_bodyCeiling));
        return;
    }
    if (!m_isDownload && !m_t.dataCompletion) {
        auto task = m_task;
        auto weakSession = m_session.publicSession;
        auto weakDelegate = m_session.delegateRef();
        m_t.channel->post([task, weakSession, weakDelegate, response] {
            auto s = weakSession.lock();
            auto del = weakDelegate.lock();
            if (s && del)
                del->dataTaskDidReceiveResponse(*s, static_cast<URLSessionDataTask &>(*task), *response);
        });
    }
}

bool TaskRunner::writeToFile(const char *data, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const qint64 n = m_file.write(data + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void TaskRunner::onReadyRead() {
    if (!m_reply || m_suspended || m_completed)
        return;
    noteActivity();
    if (!m_responseSeen)
        onMetaData();
    if (m_redirecting || m_restartPending) {
        const QByteArray discarded = m_reply->readAll();
        if (m_redirecting && m_redirectBody.size() < kMaxRedirectBody)
            m_redirectBody += discarded.left(kMaxRedirectBody - m_redirectBody.size());
        return;
    }
    if (m_bodyError)
        return;
    if (m_isDownload) {
        for (;;) {
            // Encoded replies are read in small pieces, so that what one piece decodes to stays small.
            const qint64 want = m_contentEncoded ? qMin<qint64>(kEncodedReadSize, m_readBuffer.size()) : m_readBuffer.size();
            const qint64 n = m_reply->read(m_readBuffer.data(), want);
            if (n <= 0)
                break;
            m_replyBytes += n;
            const char *bytes = m_readBuffer.constData();
            qint64 length = n;
            QByteArray decoded;
            if (m_contentEncoded) {
                if (!decodeBody(QByteArray::fromRawData(m_readBuffer.constData(), n), &decoded))
                    return;
                bytes = decoded.constData();
                length = decoded.size();
            }
            if (!writeToFile(bytes, length)) {
                m_fileError = makeURLError(URLErrorCannotWriteToFile, m_t.currentRequest.url,
                                          QStringLiteral("无法写入文件：%1").arg(m_file.errorString()));
                m_reply->abort();
                return;
            }
            m_fileBytes += length;
        }
        m_t.received = m_fileBytes;
        postDownloadProgress(false);
        return;
    }
    if (throttleDataDelivery())
        return;
    const QByteArray raw = m_reply->readAll();
    if (raw.isEmpty())
        return;
    m_replyBytes += raw.size();
    QByteArray chunk;
    if (m_contentEncoded) {
        if (!decodeBody(raw, &chunk))
            return;
    } else {
        chunk = raw;
    }
    if (m_bodyCeiling > 0 && m_t.received + chunk.size() > m_bodyCeiling) {
        failBody(URLErrorDataLengthExceedsMaximum, QStringLiteral("the reply body is larger than %1 bytes").arg(m_bodyCeiling));
        return;
    }
    if (chunk.isEmpty())
        return;
    m_t.received += chunk.size();
    if (m_wantsCompletionBody) {
        if (m_body.isEmpty() && m_contentLength > 0)
            m_body.reserve(qMin<qint64>(m_contentLength, 64 * 1024 * 1024));
        m_body += chunk;
        return;
    }
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    auto flow = m_flow;
    const qint64 size = chunk.size();
    flow->pending += size;
    m_t.channel->post([task, weakSession, weakDelegate, chunk, flow, size] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->dataTaskDidReceiveData(*s, static_cast<URLSessionDataTask &>(*task), chunk);
        if (flow->pending.fetch_sub(size) - size > kDataBacklogLow)
            return;
        std::lock_guard lock(flow->mutex);
        if (flow->throttled && flow->engine) {
            flow->throttled = false;
            SessionEngine::post(flow->engine, [runner = flow->runner] {
                if (runner)
                    runner->onReadyRead();
            });
        }
    });
}

bool TaskRunner::decodeBody(const QByteArray &raw, QByteArray *decoded) {
    if (m_unsupportedEncoding) {
        failBody(URLErrorCannotDecodeRawData, QStringLiteral("the reply uses an encoding that was not asked for"));
        return false;
    }
    if (m_decoder->feed(raw, decoded))
        return true;
    if (m_decoder->limitExceeded())
        failBody(URLErrorDataLengthExceedsMaximum, m_decoder->errorText());
    else
        failBody(URLErrorCannotDecodeContentData, m_decoder->errorText());
    return false;
}

void TaskRunner::failBody(int code, const QString &why) {
    qCInfo(lcNet).noquote() << "task" << m_t.identifier << "reply body refused:" << why;
    m_bodyError = makeURLError(code, m_t.currentRequest.url, why);
    if (m_reply)
        m_reply->abort();
    if (!m_completed)
        complete(m_bodyError);
}

void TaskRunner::onUploadProgress(qint64 sentBytes, qint64 total) {
    noteActivity();
    if (sentBytes <= 0 && total <= 0)
        return;
    m_t.sent = sentBytes;
    if (total > 0)
        m_t.expectedToSend = total;
    const bool last = total > 0 && sentBytes >= total;
    if (!last && m_uploadClock.isValid() && m_uploadClock.elapsed() < kProgressIntervalMs)
        return;
    const qint64 delta = sentBytes - m_uploadReported;
    if (delta <= 0)
        return;
    m_uploadReported = sentBytes;
    m_uploadClock.restart();
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    if (weakDelegate.expired())
        return;
    m_t.channel->post([task, weakSession, weakDelegate, delta, sentBytes, total] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->taskDidSendBodyData(*s, *task, delta, sentBytes, total);
    });
}

void TaskRunner::postDownloadProgress(bool force) {
    if (!force && m_progressClock.isValid() && m_progressClock.elapsed() < kProgressIntervalMs)
        return;
    const qint64 delta = m_fileBytes - m_progressReported;
    if (delta <= 0)
        return;
    m_progressReported = m_fileBytes;
    m_progressClock.restart();
    auto weakDelegate = m_session.delegateRef();
    if (weakDelegate.expired())
        return;
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    const qint64 written = m_fileBytes;
    const qint64 expected = m_t.expectedToReceive.load();
    m_t.channel->post([task, weakSession, weakDelegate, delta, written, expected] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->downloadTaskDidWriteData(*s, static_cast<URLSessionDownloadTask &>(*task), delta, written, expected);
    });
}

void TaskRunner::onIdleTimeout() {
    if (m_completed)
        return;
    if (m_suspended) {
        m_idleTimer.start(int(m_idleTimeoutMs));
        return;
    }
    const qint64 idle = m_lastActivity.elapsed();
    if (idle < m_idleTimeoutMs) {
        m_idleTimer.start(int(m_idleTimeoutMs - idle));
        return;
    }
    qCInfo(lcNet) << "task" << m_t.identifier << "timed out after" << idle << "ms without data";
    m_timedOut = true;
    if (m_reply)
        m_reply->abort();
    if (!m_completed)
        complete(makeURLError(URLErrorTimedOut, m_t.currentRequest.url));
}

std::optional<Error> TaskRunner::mapReplyError(QNetworkReply *reply) const {
    const auto e = reply->error();
    if (e == QNetworkReply::NoError)
        return std::nullopt;
    const QUrl url = m_t.currentRequest.url;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool httpStatusError = (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
                                 (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError) ||
                                 e == QNetworkReply::ProtocolInvalidOperationError;
    if (status > 0 && httpStatusError)
        return std::nullopt; // an HTTP status is a response, not a transport failure
    int code = URLErrorUnknown;
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        code = URLErrorCannotConnectToHost;
        break;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        code = URLErrorNetworkConnectionLost;
        break;
    case QNetworkReply::HostNotFoundError:
        code = looksOffline() ? URLErrorNotConnectedToInternet : URLErrorCannotFindHost;
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        code = URLErrorTimedOut;
        break;
    case QNetworkReply::OperationCanceledError:
        code = URLErrorCancelled;
        break;
    case QNetworkReply::SslHandshakeFailedError: {
        code = URLErrorSecureConnectionFailed;
        for (const QSslError &s : m_sslErrors) {
            switch (s.error()) {
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::CertificateUntrusted:
            case QSslError::HostNameMismatch:
            case QSslError::CertificateExpired:
            case QSslError::CertificateNotYetValid:
            case QSslError::CertificateRevoked:
                code = URLErrorServerCertificateUntrusted;
                break;
            default:
                break;
            }
        }
        break;
    }
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        code = URLErrorNotConnectedToInternet;
        break;
    case QNetworkReply::ProtocolUnknownError:
        code = URLErrorUnsupportedURL;
        break;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownNetworkError:
        code = looksOffline() ? URLErrorNotConnectedToInternet
                              : (m_responseSeen ? URLErrorNetworkConnectionLost : URLErrorCannotConnectToHost);
        break;
    default:
        if (status > 0)
            return std::nullopt;
        break;
    }
    qCInfo(lcNet).noquote() << "task" << m_t.identifier << "failed:" << reply->errorString() << "->" << code;
    return makeURLError(code, url, code == URLErrorUnknown ? reply->errorString() : QString());
}

bool TaskRunner::throttleDataDelivery() {
    if (m_wantsCompletionBody || m_draining || m_flow->pending.load() < kDataBacklogHigh)
        return false;
    std::lock_guard lock(m_flow->mutex);
    // Checked again under the lock: the delegate may have caught up in between.
    if (m_flow->pending.load() < kDataBacklogHigh)
        return false;
    m_flow->throttled = true;
    m_reply->setReadBufferSize(kDataReadBufferSize);
    return true;
}

void TaskRunner::onFinished() {
    if (m_completed || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_idleTimer.stop();
    if (m_restartPending) {
        m_restartPending = false;
        restartWithoutRange();
        return;
    }
    if (m_cancelled) {
        complete(makeURLError(URLErrorCancelled, m_t.currentRequest.url));
        return;
    }
    if (m_fileError) {
        complete(m_fileError);
        return;
    }
    if (m_bodyError) {
        complete(m_bodyError);
        return;
    }
    if (m_timedOut) {
        complete(makeURLError(URLErrorTimedOut, m_t.currentRequest.url));
        return;
    }
    // Whatever is still buffered (also while suspended or throttled) belongs to the body.
    m_suspended = false;
    m_draining = true;
    if (!m_responseSeen && reply->error() == QNetworkReply::NoError)
        onMetaData();
    onReadyRead();
    if (m_completed)
        return;
    if (m_fileError) {
        complete(m_fileError);
        return;
    }
    auto error = mapReplyError(reply);
    const QByteArray method = m_t.currentRequest.httpMethod.toUpper().toLatin1();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Content-Length counts the bytes on the wire, encoded or not: the check always applies.
    if (!error && m_contentLength >= 0 && m_replyBytes < m_contentLength && method != "HEAD" &&
        status != 304 && status != 204 && !m_redirecting) {
        qCInfo(lcNet) << "task" << m_t.identifier << "body ended after" << m_replyBytes << "of" << m_contentLength << "bytes";
        error = makeURLError(URLErrorNetworkConnectionLost, m_t.currentRequest.url);
    }
    if (!error && !m_redirecting && m_decoder && !m_decoder->finish()) {
        qCInfo(lcNet) << "task" << m_t.identifier << "encoded body ended before its end";
        error = makeURLError(URLErrorCannotDecodeContentData, m_t.currentRequest.url,
                             QStringLiteral("the compressed reply body is incomplete"));
    }
    if (error) {
        complete(error);
        return;
    }
    if (m_redirecting) {
        handleRedirect(m_redirectResponse);
        return;
    }
    complete(std::nullopt);
}

void TaskRunner::handleRedirect(const URLResponsePtr &response) {
    detachReply();
    URLRequest current;
    URLRequest original;
    {
        std::lock_guard lock(m_t.mutex);
        current = m_t.currentRequest;
        original = m_t.originalRequest;
    }
    if (++m_redirectCount > m_session.configuration.maximumRedirects) {
        complete(makeURLError(URLErrorHTTPTooManyRedirects, current.url));
        return;
    }
    const QUrl location =
        current.url.resolved(QUrl::fromEncoded(response->headers.value(QStringLiteral("Location")).trimmed().toUtf8()));
    if (!location.isValid() || !isHttpScheme(location)) {
        continueRedirect(std::nullopt, response);
        return;
    }
    URLRequest next = current;
    next.url = location;
    const int status = response->statusCode;
    const QString method = current.httpMethod.toUpper();
    const bool toGet = (status == 303 && method != QLatin1String("HEAD")) ||
                       ((status == 301 || status == 302) && method == QLatin1String("POST"));
    if (toGet) {
        next.httpMethod = QStringLiteral("GET");
        next.httpBody.clear();
        next.httpBodyFilePath.clear();
        next.headers.remove(QStringLiteral("Content-Type"));
        next.headers.remove(QStringLiteral("Content-Length"));
        m_t.hasUploadBody = false;
        if (m_uploadFile) {
            m_uploadFile->close();
            m_uploadFile->deleteLater();
            m_uploadFile = nullptr;
        }
    }
    const bool hostChanges = current.url.host().compare(location.host(), Qt::CaseInsensitive) != 0;
    if (hostChanges && (!next.httpBody.isEmpty() || !next.httpBodyFilePath.isEmpty() || m_t.hasUploadBody)) {
        // A body kept across a redirect (307, 308) was written for the server it was sent to: a
        // login form would hand the account to whoever the redirect names. Not followed.
        qCInfo(lcNet).noquote() << "task" << m_t.identifier << "redirect with the body to another host refused:"
                                << loggableUrl(location);
        continueRedirect(std::nullopt, response);
        return;
    }
    if (!sameOrigin(current.url, location)) {
        // Credentials set by the caller are for the original server only.
        next.headers.remove(QStringLiteral("Authorization"));
        next.headers.remove(QStringLiteral("Proxy-Authorization"));
        if (hostChanges || location.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
            next.headers.remove(QStringLiteral("Cookie"));
    }
    URLSession::RedirectPolicy policy;
    {
        std::lock_guard lock(m_session.mutex);
        policy = m_session.redirectPolicy;
    }
    if (policy && !policy(original, *response, next)) {
        qCInfo(lcNet).noquote() << "task" << m_t.identifier << "redirect refused:" << loggableUrl(location);
        continueRedirect(std::nullopt, response);
        return;
    }
    auto delegate = m_session.lockedDelegate();
    auto publicSession = m_session.publicSession.lock();
    if (!delegate || !publicSession) {
        continueRedirect(next, response);
        return;
    }
    m_idleTimer.stop();
    QPointer<TaskRunner> self(this);
    // The answer may come on any thread: it goes back through the session, which drops it once
    // the engine is shut down. `self` is only looked at on the engine's thread.
    std::weak_ptr<URLSession::Private> weakPrivate = m_session.weak_from_this();
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    m_t.channel->post([=] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        auto answer = [self, weakPrivate, response](std::optional<URLRequest> decided) {
            if (auto priv = weakPrivate.lock()) {
                priv->runOnEngine([self, decided, response](SessionEngine &) {
                    if (self)
                        self->continueRedirect(decided, response);
                });
            }
        };
        if (s && del)
            del->taskWillPerformHTTPRedirection(*s, *task, *response, next, answer);
        else
            answer(next);
    });
}

void TaskRunner::continueRedirect(std::optional<URLRequest> next, const URLResponsePtr &response) {
    if (m_completed)
        return;
    if (m_cancelled) {
        complete(makeURLError(URLErrorCancelled, m_t.currentRequest.url));
        return;
    }
    if (!next) {
        // Refused: the redirect reply itself is the task's response.
        {
            std::lock_guard lock(m_t.mutex);
            m_t.response = response;
        }
        m_body = m_redirectBody;
        if (m_isDownload && !m_redirectBody.isEmpty()) {
            m_file.resize(0);
            m_file.seek(0);
            m_rangeOffset = 0;
            if (writeToFile(m_redirectBody.constData(), m_redirectBody.size()))
                m_fileBytes = m_redirectBody.size();
        }
        complete(std::nullopt);
        return;
    }
    send(*next);
}

void TaskRunner::restartWithoutRange() {
    detachReply();
    m_rangeOffset = 0;
    m_validatorEtag.clear();
    m_validatorLastModified.clear();
    m_file.resize(0);
    m_file.seek(0);
    m_fileBytes = 0;
    m_progressReported = 0;
    m_t.received = 0;
    URLRequest request;
    {
        std::lock_guard lock(m_t.mutex);
        request = m_t.currentRequest;
    }
    send(request);
}

void TaskRunner::cancel(std::function<void(const QByteArray &)> resumeDataHandler) {
    if (m_completed)
        return;
    m_cancelled = true;
    if (resumeDataHandler) {
        m_resumeDataHandler = std::move(resumeDataHandler);
        m_wantResumeData = true;
    }
    if (m_reply)
        m_reply->abort();
    if (!m_completed)
        complete(makeURLError(URLErrorCancelled, m_t.currentRequest.url));
}

void TaskRunner::abortForShutdown() { cancel({}); }

void TaskRunner::setSuspended(bool suspended) {
    if (m_completed || m_suspended == suspended)
        return;
    m_suspended = suspended;
    if (m_reply)
        m_reply->setReadBufferSize(suspended ? 64 * 1024
                                             : (m_isDownload ? kDownloadReadBufferSize
                                                             : (m_wantsCompletionBody ? 0 : kDataReadBufferSize)));
    if (!suspended) {
        noteActivity();
        onReadyRead();
    }
}

void TaskRunner::detachReply() {
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

QByteArray TaskRunner::makeResumeData() const {
    // Bytes decoded from an encoded reply do not line up with ranges of the resource.
    if (!m_isDownload || m_filePath.isEmpty() || m_fileBytes <= 0 || m_contentEncoded)
        return {};
    URLRequest request;
    URLResponsePtr response;
    {
        std::lock_guard lock(m_t.mutex);
        request = m_t.currentRequest;
        response = m_t.response;
    }
    if (request.httpMethod.compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0)
        return {};
    ResumeState state;
    state.request = request;
    state.request.headers.remove(QStringLiteral("Range"));
    state.request.headers.remove(QStringLiteral("If-Range"));
    state.partialFilePath = m_filePath;
    state.bytesReceived = m_fileBytes;
    state.expectedTotalBytes = m_t.expectedToReceive.load();
    if (response) {
        state.etag = response->headers.value(QStringLiteral("ETag"));
        state.lastModified = response->headers.value(QStringLiteral("Last-Modified"));
    } else {
        state.etag = m_validatorEtag;
        state.lastModified = m_validatorLastModified;
    }
    return encodeResumeData(state);
}

void TaskRunner::complete(std::optional<Error> error) {
    if (m_completed)
        return;
    m_completed = true;
    m_idleTimer.stop();
    m_resourceTimer.stop();
    detachReply();
    if (m_uploadFile)
        m_uploadFile->close();

    QByteArray resumeData;
    if (m_isDownload) {
        if (!error)
            postDownloadProgress(true);
        if (error && (error->code != URLErrorCancelled || m_wantResumeData))
            resumeData = makeResumeData();
        if (m_file.isOpen())
            m_file.close();
        if (error && resumeData.isEmpty() && !m_filePath.isEmpty())
            QFile::remove(m_filePath);
        if (error && !resumeData.isEmpty())
            error->userInfo.insert(kURLSessionDownloadTaskResumeData, resumeData);
    }
    if (error)
        qCDebug(lcNet) << "task" << m_t.identifier << "completed with error" << error->code;
    else
        qCDebug(lcNet) << "task" << m_t.identifier << "completed";

    URLResponsePtr response;
    {
        std::lock_guard lock(m_t.mutex);
        m_t.error = error;
        response = m_t.response;
    }
    m_t.state.store(URLSessionTask::State::Completed);

    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    const bool isDownload = m_isDownload;
    const QString path = m_filePath;
    QByteArray body = error ? QByteArray() : std::move(m_body); // no data with an error, as Foundation
    auto resumeHandler = std::move(m_resumeDataHandler);
    m_t.channel->post([=] {
        if (resumeHandler)
            resumeHandler(resumeData);
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        auto &p = *task->d;
        if (isDownload) {
            if (!error) {
                if (p.downloadCompletion)
                    p.downloadCompletion(path, response, std::nullopt);
                else if (s && del)
                    del->downloadTaskDidFinishDownloadingToURL(*s, static_cast<URLSessionDownloadTask &>(*task), path);
                QFile::remove(path); // gone unless moved away above
            } else if (p.downloadCompletion) {
                p.downloadCompletion(QString(), response, error);
            }
        } else if (p.dataCompletion) {
            p.dataCompletion(body, response, error);
        }
        if (s && del)
            del->taskDidCompleteWithError(*s, *task, error);
    });
    const quint64 id = m_t.identifier;
    m_t.runner = nullptr;
    m_engine->runnerFinished(this, m_hostKey);
    m_session.taskCompleted(id);
}

} // namespace platform
