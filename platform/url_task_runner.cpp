#include "platform/url_task_runner.h"

#include "platform/cookie_store.h"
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
constexpr qint64 kFileChunkSize = 2 * 1024 * 1024;
constexpr qint64 kProgressIntervalMs = 100;
constexpr qsizetype kMaxRedirectBody = 1024 * 1024;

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

// Secrets never reach the log: the values of these headers are replaced by their length.
QString maskedHeaderValue(const QString &name, const QString &value) {
    static const QStringList secret = {QStringLiteral("cookie"), QStringLiteral("set-cookie"),
                                       QStringLiteral("authorization"), QStringLiteral("proxy-authorization")};
    if (secret.contains(name.toLower()))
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
    : weakSession_(session), session_(session.get()) {
    for (const QByteArray &pem : session_->configuration.additionalCACertificates)
        extraCertificates_ += QSslCertificate::fromData(pem, QSsl::Pem);
}

SessionEngine::~SessionEngine() = default;

namespace {

class EngineWorkEvent : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    explicit EngineWorkEvent(std::function<void()> work) : QEvent(eventType()), work_(std::move(work)) {}
    void run() { work_(); }

private:
    std::function<void()> work_;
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
    if (manager_)
        return manager_;
    manager_ = new QNetworkAccessManager(this);
    manager_->setCookieJar(new NoCookieJar(manager_));
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_->setAutoDeleteReplies(false);
    const auto &cache = session_->configuration.URLCache;
    if (cache && cache->diskCapacity > 0 && !cache->diskPath.isEmpty()) {
        if (!QDir().mkpath(cache->diskPath)) {
            qCWarning(lcNet) << "cannot create the URL cache folder" << cache->diskPath;
        } else {
            auto *disk = new FreshnessOnlyCache(manager_);
            disk->setCacheDirectory(cache->diskPath);
            disk->setMaximumCacheSize(cache->diskCapacity);
            manager_->setCache(disk);
        }
    }
    return manager_;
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
    const int limit = qMax(1, session_->configuration.HTTPMaximumConnectionsPerHost);
    if (activePerHost_.value(key) >= limit) {
        waiting_[key].append(task);
        return;
    }
    launch(task);
}

void SessionEngine::launch(const URLSessionTaskPtr &task) {
    const QString key = hostKey(task->originalRequest().url);
    activePerHost_[key] += 1;
    auto *runner = new TaskRunner(this, task, key);
    runners_.append(runner);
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
    for (auto &list : waiting_)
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
    auto weakSession = session_->publicSession;
    auto weakDelegate = session_->delegateRef();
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
    session_->taskCompleted(t.identifier);
}

void SessionEngine::runnerFinished(TaskRunner *runner, const QString &key) {
    runners_.removeOne(runner);
    runner->deleteLater();
    if (--activePerHost_[key] <= 0)
        activePerHost_.remove(key);
    auto it = waiting_.find(key);
    const int limit = qMax(1, session_->configuration.HTTPMaximumConnectionsPerHost);
    while (it != waiting_.end() && !it->isEmpty() && activePerHost_.value(key) < limit) {
        URLSessionTaskPtr next = it->takeFirst();
        launch(next);
        it = waiting_.find(key);
    }
    if (it != waiting_.end() && it->isEmpty())
        waiting_.erase(it);
}

void SessionEngine::shutdown() {
    const auto runners = runners_;
    for (TaskRunner *runner : runners)
        runner->abortForShutdown();
    const auto waiting = waiting_;
    waiting_.clear();
    for (const auto &list : waiting)
        for (const auto &task : list)
            completeWithoutRunner(task, makeURLError(URLErrorCancelled, task->originalRequest().url));
    qDeleteAll(runners_);
    runners_.clear();
    delete manager_;
    manager_ = nullptr;
}

// ---- runner ----

TaskRunner::TaskRunner(SessionEngine *engine, URLSessionTaskPtr task, QString hostKey)
    : engine_(engine), task_(std::move(task)), t_(*task_->d), hostKey_(std::move(hostKey)),
      session_(engine->session()) {
    isDownload_ = t_.kind == URLSessionTask::Kind::Download;
    wantsCompletionBody_ = !isDownload_ && bool(t_.dataCompletion);
    idleTimer_.setSingleShot(true);
    resourceTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { onIdleTimeout(); });
    connect(&resourceTimer_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        if (reply_)
            reply_->abort();
        if (!completed_)
            complete(makeURLError(URLErrorTimedOut, t_.currentRequest.url));
    });
}

TaskRunner::~TaskRunner() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        delete reply_;
    }
}

void TaskRunner::start() {
    URLRequest request;
    {
        std::lock_guard lock(t_.mutex);
        request = t_.currentRequest;
    }
    if (isDownload_ && t_.invalidResumeData) {
        complete(makeURLError(URLErrorCannotCreateFile, request.url, QStringLiteral("The resume data is not valid.")));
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
    const double resource = session_.configuration.timeoutIntervalForResource;
    if (resource > 0)
        resourceTimer_.start(int(qMin(resource * 1000.0, double(std::numeric_limits<int>::max()))));
    idleTimeoutMs_ = qint64(request.timeoutInterval * 1000.0);

    if (isDownload_ && !prepareDownloadFile())
        return;
    QString bodyFile = t_.hasUploadBody ? t_.uploadFilePath : request.httpBodyFilePath;
    if (!bodyFile.isEmpty()) {
        uploadFile_ = new QFile(bodyFile, this);
        if (!uploadFile_->open(QIODevice::ReadOnly)) {
            complete(makeURLError(-1100, request.url, QStringLiteral("The file does not exist: %1").arg(bodyFile)));
            return;
        }
        t_.expectedToSend = uploadFile_->size();
    }
    send(request);
}

bool TaskRunner::prepareDownloadFile() {
    readBuffer_.resize(kFileChunkSize);
    if (t_.resumeFrom) {
        const ResumeState &rs = *t_.resumeFrom;
        file_.setFileName(rs.partialFilePath);
        if (!rs.partialFilePath.isEmpty() && QFileInfo::exists(rs.partialFilePath) &&
            file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            const qint64 offset = qMin(file_.size(), rs.bytesReceived);
            file_.resize(offset);
            file_.seek(offset);
            filePath_ = rs.partialFilePath;
            rangeOffset_ = offset;
            fileBytes_ = offset;
            progressReported_ = offset;
            validatorEtag_ = rs.etag;
            validatorLastModified_ = rs.lastModified;
            return true;
        }
        // The partial file is gone: download from the start into a new file.
    }
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/HalvernDownload_XXXXXX.tmp"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        complete(makeURLError(URLErrorCannotCreateFile, t_.currentRequest.url));
        return false;
    }
    filePath_ = temp.fileName();
    temp.close();
    file_.setFileName(filePath_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        QFile::remove(filePath_);
        filePath_.clear();
        complete(makeURLError(URLErrorCannotCreateFile, t_.currentRequest.url));
        return false;
    }
    return true;
}

void TaskRunner::send(const URLRequest &request) {
    detachReply();
    redirecting_ = false;
    responseSeen_ = false;
    contentEncoded_ = false;
    contentLength_ = -1;
    replyBytes_ = 0;
    body_.clear();
    redirectBody_.clear();
    redirectResponse_.reset();
    sslErrors_.clear();
    {
        std::lock_guard lock(t_.mutex);
        t_.currentRequest = request;
    }
    const auto &cfg = session_.configuration;
    const QByteArray method = request.httpMethod.isEmpty() ? QByteArray("GET") : request.httpMethod.toUpper().toLatin1();

    QNetworkRequest qr(request.url);
    qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    const bool cacheable = !isDownload_ && !t_.hasUploadBody && method == "GET" && cfg.URLCache.has_value();
    auto policy = request.cachePolicy;
    if (policy == URLRequest::CachePolicy::UseProtocolCachePolicy)
        policy = cfg.requestCachePolicy;
    qr.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                    cacheable ? cacheControlFor(policy) : QNetworkRequest::AlwaysNetwork);
    qr.setAttribute(QNetworkRequest::CacheSaveControlAttribute, cacheable);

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
    if (isDownload_ && rangeOffset_ > 0) {
        headers.set(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(rangeOffset_));
        const QString validator = !validatorEtag_.isEmpty() ? validatorEtag_ : validatorLastModified_;
        if (!validator.isEmpty())
            headers.set(QStringLiteral("If-Range"), validator);
    }
    for (const auto &f : headers.fields())
        qr.setRawHeader(f.first.toLatin1(), f.second.toUtf8());

    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        !engine_->extraCertificates().isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(engine_->extraCertificates());
        qr.setSslConfiguration(ssl);
    }

    if (lcNet().isDebugEnabled()) {
        QStringList shown;
        for (const auto &f : headers.fields())
            shown << f.first + QStringLiteral(": ") + maskedHeaderValue(f.first, f.second);
        qCDebug(lcNet).noquote() << "task" << t_.identifier << method << loggableUrl(request.url) << shown.join(QStringLiteral(" | "));
    }

    QNetworkAccessManager *nam = engine_->manager();
    QNetworkReply *reply = nullptr;
    const bool keepBody = method != "GET" && method != "HEAD";
    if (uploadFile_ && keepBody) {
        uploadFile_->seek(0);
        reply = nam->sendCustomRequest(qr, method, uploadFile_);
    } else if (t_.hasUploadBody && keepBody) {
        reply = nam->sendCustomRequest(qr, method, t_.uploadBody);
    } else if (method == "GET") {
        reply = nam->get(qr);
    } else if (method == "HEAD") {
        reply = nam->head(qr);
    } else {
        t_.expectedToSend = request.httpBody.size();
        reply = nam->sendCustomRequest(qr, method, request.httpBody);
    }
    reply_ = reply;
    if (isDownload_)
        reply->setReadBufferSize(kDownloadReadBufferSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 s, qint64 t) { onUploadProgress(s, t); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64) { noteActivity(); });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) { sslErrors_ = errors; });
    noteActivity();
    if (idleTimeoutMs_ > 0)
        idleTimer_.start(int(qMin<qint64>(idleTimeoutMs_, std::numeric_limits<int>::max())));
}

URLResponsePtr TaskRunner::makeResponse(QNetworkReply *reply) const {
    auto response = std::make_shared<URLResponse>();
    response->url = reply->url();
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
    const auto &cfg = session_.configuration;
    if (!cfg.HTTPShouldSetCookies || !cfg.HTTPCookieStorage || !t_.currentRequest.httpShouldHandleCookies)
        return;
    const QByteArray raw = reply->rawHeader("Set-Cookie");
    if (!raw.isEmpty())
        cfg.HTTPCookieStorage->setCookiesFromResponse({raw}, url);
}

void TaskRunner::onMetaData() {
    if (!reply_ || responseSeen_)
        return;
    responseSeen_ = true;
    noteActivity();
    auto response = makeResponse(reply_);
    const int status = response->statusCode;
    qCDebug(lcNet).noquote() << "task" << t_.identifier << "status" << status << loggableUrl(response->url);
    storeCookies(reply_, response->url);
    const QString encoding = response->headers.value(QStringLiteral("Content-Encoding")).trimmed().toLower();
    contentEncoded_ = !encoding.isEmpty() && encoding != QLatin1String("identity");
    contentLength_ = response->expectedContentLength;

    if (status >= 300 && status < 400 && status != 304 && response->headers.contains(QStringLiteral("Location"))) {
        redirecting_ = true;
        redirectResponse_ = response;
        return;
    }

    if (isDownload_ && rangeOffset_ > 0) {
        bool resumed = false;
        if (status == 206) {
            const auto range = parseContentRange(response->headers.value(QStringLiteral("Content-Range")));
            const QString etag = response->headers.value(QStringLiteral("ETag"));
            const QString modified = response->headers.value(QStringLiteral("Last-Modified"));
            const bool validatorsHold = (validatorEtag_.isEmpty() || etag.isEmpty() || etag == validatorEtag_) &&
                                        (validatorLastModified_.isEmpty() || modified.isEmpty() ||
                                         modified == validatorLastModified_);
            if (range && range->first == rangeOffset_ && validatorsHold) {
                resumed = true;
                qint64 total = range->second;
                if (total < 0 && contentLength_ >= 0)
                    total = rangeOffset_ + contentLength_;
                t_.expectedToReceive = total;
                t_.received = rangeOffset_;
                const qint64 offset = rangeOffset_;
                auto task = task_;
                auto weakSession = session_.publicSession;
                auto weakDelegate = session_.delegateRef();
                t_.channel->post([task, weakSession, weakDelegate, offset, total] {
                    auto s = weakSession.lock();
                    auto del = weakDelegate.lock();
                    if (s && del)
                        del->downloadTaskDidResumeAtOffset(*s, static_cast<URLSessionDownloadTask &>(*task), offset, total);
                });
            } else {
                // Not the bytes that follow what is on disk: fetch the whole file again.
                qCInfo(lcNet) << "task" << t_.identifier << "range reply does not continue the partial file; restarting";
                restartPending_ = true;
                reply_->abort();
                return;
            }
        }
        if (!resumed) {
            // The server sent the whole resource (or an error body): write it from the start.
            file_.resize(0);
            file_.seek(0);
            fileBytes_ = 0;
            rangeOffset_ = 0;
            progressReported_ = 0;
            t_.received = 0;
            t_.expectedToReceive = contentEncoded_ ? -1 : contentLength_;
        }
    } else {
        t_.expectedToReceive = contentEncoded_ ? -1 : contentLength_;
    }
    {
        std::lock_guard lock(t_.mutex);
        t_.response = response;
    }
    if (!isDownload_ && !t_.dataCompletion) {
        auto task = task_;
        auto weakSession = session_.publicSession;
        auto weakDelegate = session_.delegateRef();
        t_.channel->post([task, weakSession, weakDelegate, response] {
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
        const qint64 n = file_.write(data + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void TaskRunner::onReadyRead() {
    if (!reply_ || suspended_ || completed_)
        return;
    noteActivity();
    if (!responseSeen_)
        onMetaData();
    if (redirecting_ || restartPending_) {
        const QByteArray discarded = reply_->readAll();
        if (redirecting_ && redirectBody_.size() < kMaxRedirectBody)
            redirectBody_ += discarded.left(kMaxRedirectBody - redirectBody_.size());
        return;
    }
    if (isDownload_) {
        for (;;) {
            const qint64 n = reply_->read(readBuffer_.data(), readBuffer_.size());
            if (n <= 0)
                break;
            if (!writeToFile(readBuffer_.constData(), n)) {
                fileError_ = makeURLError(URLErrorCannotWriteToFile, t_.currentRequest.url,
                                          QStringLiteral("cannot write to file: %1").arg(file_.errorString()));
                reply_->abort();
                return;
            }
            fileBytes_ += n;
            replyBytes_ += n;
        }
        t_.received = fileBytes_;
        postDownloadProgress(false);
        return;
    }
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty())
        return;
    replyBytes_ += chunk.size();
    t_.received += chunk.size();
    if (wantsCompletionBody_) {
        if (body_.isEmpty() && contentLength_ > 0)
            body_.reserve(qMin<qint64>(contentLength_, 64 * 1024 * 1024));
        body_ += chunk;
        return;
    }
    auto task = task_;
    auto weakSession = session_.publicSession;
    auto weakDelegate = session_.delegateRef();
    t_.channel->post([task, weakSession, weakDelegate, chunk] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->dataTaskDidReceiveData(*s, static_cast<URLSessionDataTask &>(*task), chunk);
    });
}

void TaskRunner::onUploadProgress(qint64 sentBytes, qint64 total) {
    noteActivity();
    if (sentBytes <= 0 && total <= 0)
        return;
    t_.sent = sentBytes;
    if (total > 0)
        t_.expectedToSend = total;
    const bool last = total > 0 && sentBytes >= total;
    if (!last && uploadClock_.isValid() && uploadClock_.elapsed() < kProgressIntervalMs)
        return;
    const qint64 delta = sentBytes - uploadReported_;
    if (delta <= 0)
        return;
    uploadReported_ = sentBytes;
    uploadClock_.restart();
    auto task = task_;
    auto weakSession = session_.publicSession;
    auto weakDelegate = session_.delegateRef();
    if (weakDelegate.expired())
        return;
    t_.channel->post([task, weakSession, weakDelegate, delta, sentBytes, total] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->taskDidSendBodyData(*s, *task, delta, sentBytes, total);
    });
}

void TaskRunner::postDownloadProgress(bool force) {
    if (!force && progressClock_.isValid() && progressClock_.elapsed() < kProgressIntervalMs)
        return;
    const qint64 delta = fileBytes_ - progressReported_;
    if (delta <= 0)
        return;
    progressReported_ = fileBytes_;
    progressClock_.restart();
    auto weakDelegate = session_.delegateRef();
    if (weakDelegate.expired())
        return;
    auto task = task_;
    auto weakSession = session_.publicSession;
    const qint64 written = fileBytes_;
    const qint64 expected = t_.expectedToReceive.load();
    t_.channel->post([task, weakSession, weakDelegate, delta, written, expected] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->downloadTaskDidWriteData(*s, static_cast<URLSessionDownloadTask &>(*task), delta, written, expected);
    });
}

void TaskRunner::onIdleTimeout() {
    if (completed_)
        return;
    if (suspended_) {
        idleTimer_.start(int(idleTimeoutMs_));
        return;
    }
    const qint64 idle = lastActivity_.elapsed();
    if (idle < idleTimeoutMs_) {
        idleTimer_.start(int(idleTimeoutMs_ - idle));
        return;
    }
    qCInfo(lcNet) << "task" << t_.identifier << "timed out after" << idle << "ms without data";
    timedOut_ = true;
    if (reply_)
        reply_->abort();
    if (!completed_)
        complete(makeURLError(URLErrorTimedOut, t_.currentRequest.url));
}

std::optional<Error> TaskRunner::mapReplyError(QNetworkReply *reply) const {
    const auto e = reply->error();
    if (e == QNetworkReply::NoError)
        return std::nullopt;
    const QUrl url = t_.currentRequest.url;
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
        for (const QSslError &s : sslErrors_) {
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
                              : (responseSeen_ ? URLErrorNetworkConnectionLost : URLErrorCannotConnectToHost);
        break;
    default:
        if (status > 0)
            return std::nullopt;
        break;
    }
    qCInfo(lcNet).noquote() << "task" << t_.identifier << "failed:" << reply->errorString() << "->" << code;
    return makeURLError(code, url, code == URLErrorUnknown ? reply->errorString() : QString());
}

void TaskRunner::onFinished() {
    if (completed_ || !reply_)
        return;
    QNetworkReply *reply = reply_;
    idleTimer_.stop();
    if (restartPending_) {
        restartPending_ = false;
        restartWithoutRange();
        return;
    }
    if (cancelled_) {
        complete(makeURLError(URLErrorCancelled, t_.currentRequest.url));
        return;
    }
    if (fileError_) {
        complete(fileError_);
        return;
    }
    if (timedOut_) {
        complete(makeURLError(URLErrorTimedOut, t_.currentRequest.url));
        return;
    }
    // Whatever is still buffered (also while suspended) belongs to the body.
    suspended_ = false;
    if (!responseSeen_ && reply->error() == QNetworkReply::NoError)
        onMetaData();
    onReadyRead();
    if (completed_)
        return;
    if (fileError_) {
        complete(fileError_);
        return;
    }
    auto error = mapReplyError(reply);
    const QByteArray method = t_.currentRequest.httpMethod.toUpper().toLatin1();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!error && !contentEncoded_ && contentLength_ >= 0 && replyBytes_ < contentLength_ && method != "HEAD" &&
        status != 304 && status != 204 && !redirecting_) {
        qCInfo(lcNet) << "task" << t_.identifier << "body ended after" << replyBytes_ << "of" << contentLength_ << "bytes";
        error = makeURLError(URLErrorNetworkConnectionLost, t_.currentRequest.url);
    }
    if (error) {
        complete(error);
        return;
    }
    if (redirecting_) {
        handleRedirect(redirectResponse_);
        return;
    }
    complete(std::nullopt);
}

void TaskRunner::handleRedirect(const URLResponsePtr &response) {
    detachReply();
    URLRequest current;
    URLRequest original;
    {
        std::lock_guard lock(t_.mutex);
        current = t_.currentRequest;
        original = t_.originalRequest;
    }
    if (++redirectCount_ > session_.configuration.maximumRedirects) {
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
        t_.hasUploadBody = false;
        if (uploadFile_) {
            uploadFile_->close();
            uploadFile_->deleteLater();
            uploadFile_ = nullptr;
        }
    }
    if (!sameOrigin(current.url, location)) {
        // Credentials set by the caller are for the original server only.
        next.headers.remove(QStringLiteral("Authorization"));
        if (current.url.host().compare(location.host(), Qt::CaseInsensitive) != 0 ||
            location.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
            next.headers.remove(QStringLiteral("Cookie"));
    }
    URLSession::RedirectPolicy policy;
    {
        std::lock_guard lock(session_.mutex);
        policy = session_.redirectPolicy;
    }
    if (policy && !policy(original, *response, next)) {
        qCInfo(lcNet).noquote() << "task" << t_.identifier << "redirect refused:" << loggableUrl(location);
        continueRedirect(std::nullopt, response);
        return;
    }
    auto delegate = session_.lockedDelegate();
    auto publicSession = session_.publicSession.lock();
    if (!delegate || !publicSession) {
        continueRedirect(next, response);
        return;
    }
    idleTimer_.stop();
    QPointer<TaskRunner> self(this);
    // The answer may come on any thread: it goes back through the session, which drops it once
    // the engine is shut down. `self` is only looked at on the engine's thread.
    std::weak_ptr<URLSession::Private> weakPrivate = session_.weak_from_this();
    auto task = task_;
    auto weakSession = session_.publicSession;
    auto weakDelegate = session_.delegateRef();
    t_.channel->post([=] {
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
    if (completed_)
        return;
    if (cancelled_) {
        complete(makeURLError(URLErrorCancelled, t_.currentRequest.url));
        return;
    }
    if (!next) {
        // Refused: the redirect reply itself is the task's response.
        {
            std::lock_guard lock(t_.mutex);
            t_.response = response;
        }
        body_ = redirectBody_;
        if (isDownload_ && !redirectBody_.isEmpty()) {
            file_.resize(0);
            file_.seek(0);
            rangeOffset_ = 0;
            if (writeToFile(redirectBody_.constData(), redirectBody_.size()))
                fileBytes_ = redirectBody_.size();
        }
        complete(std::nullopt);
        return;
    }
    send(*next);
}

void TaskRunner::restartWithoutRange() {
    detachReply();
    rangeOffset_ = 0;
    validatorEtag_.clear();
    validatorLastModified_.clear();
    file_.resize(0);
    file_.seek(0);
    fileBytes_ = 0;
    progressReported_ = 0;
    t_.received = 0;
    URLRequest request;
    {
        std::lock_guard lock(t_.mutex);
        request = t_.currentRequest;
    }
    send(request);
}

void TaskRunner::cancel(std::function<void(const QByteArray &)> resumeDataHandler) {
    if (completed_)
        return;
    cancelled_ = true;
    if (resumeDataHandler) {
        resumeDataHandler_ = std::move(resumeDataHandler);
        wantResumeData_ = true;
    }
    if (reply_)
        reply_->abort();
    if (!completed_)
        complete(makeURLError(URLErrorCancelled, t_.currentRequest.url));
}

void TaskRunner::abortForShutdown() { cancel({}); }

void TaskRunner::setSuspended(bool suspended) {
    if (completed_ || suspended_ == suspended)
        return;
    suspended_ = suspended;
    if (reply_)
        reply_->setReadBufferSize(suspended ? 64 * 1024 : (isDownload_ ? kDownloadReadBufferSize : 0));
    if (!suspended) {
        noteActivity();
        onReadyRead();
    }
}

void TaskRunner::detachReply() {
    if (!reply_)
        return;
    QNetworkReply *reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

QByteArray TaskRunner::makeResumeData() const {
    if (!isDownload_ || filePath_.isEmpty() || fileBytes_ <= 0)
        return {};
    URLRequest request;
    URLResponsePtr response;
    {
        std::lock_guard lock(t_.mutex);
        request = t_.currentRequest;
        response = t_.response;
    }
    if (request.httpMethod.compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0)
        return {};
    ResumeState state;
    state.request = request;
    state.request.headers.remove(QStringLiteral("Range"));
    state.request.headers.remove(QStringLiteral("If-Range"));
    state.partialFilePath = filePath_;
    state.bytesReceived = fileBytes_;
    state.expectedTotalBytes = t_.expectedToReceive.load();
    if (response) {
        state.etag = response->headers.value(QStringLiteral("ETag"));
        state.lastModified = response->headers.value(QStringLiteral("Last-Modified"));
    } else {
        state.etag = validatorEtag_;
        state.lastModified = validatorLastModified_;
    }
    return encodeResumeData(state);
}

void TaskRunner::complete(std::optional<Error> error) {
    if (completed_)
        return;
    completed_ = true;
    idleTimer_.stop();
    resourceTimer_.stop();
    detachReply();
    if (uploadFile_)
        uploadFile_->close();

    QByteArray resumeData;
    if (isDownload_) {
        if (!error)
            postDownloadProgress(true);
        if (error && (error->code != URLErrorCancelled || wantResumeData_))
            resumeData = makeResumeData();
        if (file_.isOpen())
            file_.close();
        if (error && resumeData.isEmpty() && !filePath_.isEmpty())
            QFile::remove(filePath_);
        if (error && !resumeData.isEmpty())
            error->userInfo.insert(kURLSessionDownloadTaskResumeData, resumeData);
    }
    if (error)
        qCDebug(lcNet) << "task" << t_.identifier << "completed with error" << error->code;
    else
        qCDebug(lcNet) << "task" << t_.identifier << "completed";

    URLResponsePtr response;
    {
        std::lock_guard lock(t_.mutex);
        t_.error = error;
        response = t_.response;
    }
    t_.state.store(URLSessionTask::State::Completed);

    auto task = task_;
    auto weakSession = session_.publicSession;
    auto weakDelegate = session_.delegateRef();
    const bool isDownload = isDownload_;
    const QString path = filePath_;
    QByteArray body = error ? QByteArray() : std::move(body_); // no data with an error, as Foundation
    auto resumeHandler = std::move(resumeDataHandler_);
    t_.channel->post([=] {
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
    const quint64 id = t_.identifier;
    t_.runner = nullptr;
    engine_->runnerFinished(this, hostKey_);
    session_.taskCompleted(id);
}

} // namespace platform
