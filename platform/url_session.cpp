#include "platform/url_session_p.h"
#include "platform/url_task_runner.h"

#include "platform/operation_queue.h"
#include "platform/cookie_store.h"
#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

// The per-request trace (each request with its headers, status and end) is at debug level, off
// unless enabled (QT_LOGGING_RULES="halvern.net.debug=true"): a folder of small files makes ten
// requests a file, and the trace was half of all the lines the program wrote.
Q_LOGGING_CATEGORY(lcNet, "halvern.net", QtInfoMsg)

namespace platform {

// ---- HTTPHeaders ----

HTTPHeaders::HTTPHeaders(std::initializer_list<QPair<QString, QString>> fields) {
    for (const auto &f : fields)
        append(f.first, f.second);
}

void HTTPHeaders::set(const QString &name, const QString &value) {
    remove(name);
    if (!value.isEmpty())
        m_fields.append({name, value});
}

void HTTPHeaders::add(const QString &name, const QString &value) {
    for (auto &f : m_fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0) {
            f.second += QStringLiteral(", ") + value;
            return;
        }
    }
    m_fields.append({name, value});
}

void HTTPHeaders::append(const QString &name, const QString &value) { m_fields.append({name, value}); }

void HTTPHeaders::remove(const QString &name) {
    m_fields.removeIf([&](const QPair<QString, QString> &f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool HTTPHeaders::contains(const QString &name) const {
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString HTTPHeaders::value(const QString &name) const {
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return {};
}

QStringList HTTPHeaders::values(const QString &name) const {
    QStringList out;
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            out.append(f.second);
    return out;
}

QMap<QString, QString> HTTPHeaders::toMap() const {
    QMap<QString, QString> out;
    QHash<QString, QString> canonical; // lower-case name -> first spelling
    for (const auto &f : m_fields) {
        const QString lower = f.first.toLower();
        auto it = canonical.find(lower);
        if (it == canonical.end()) {
            canonical.insert(lower, f.first);
            out.insert(f.first, f.second);
        } else {
            out[it.value()] += QStringLiteral(", ") + f.second;
        }
    }
    return out;
}

// ---- URLResponse ----

QString URLResponse::suggestedFilename() const {
    const QString disposition = headers.value(QStringLiteral("Content-Disposition"));
    static const QRegularExpression star(QStringLiteral("filename\\*\\s*=\\s*(?:UTF-8|utf-8)''([^;]+)"));
    static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*\"?([^\";]+)\"?"));
    QString name;
    if (auto m = star.match(disposition); m.hasMatch())
        name = QUrl::fromPercentEncoding(m.captured(1).trimmed().toLatin1());
    else if (auto m2 = plain.match(disposition); m2.hasMatch())
        name = m2.captured(1).trimmed();
    if (name.isEmpty())
        name = url.fileName();
    // A name from the server is a single path component.
    name = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Unknown");
    return name;
}

// ---- configuration ----

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration c;
    c.HTTPCookieStorage = sharedCookieStore();
    return c;
}

URLSessionConfiguration URLSessionConfiguration::ephemeralConfiguration() {
    URLSessionConfiguration c;
    c.HTTPCookieStorage = std::make_shared<CookieStore>();
    return c;
}

// ---- errors ----

// The descriptions the interface shows for transport failures, in its language (Chinese).
QString urlErrorDescription(int code) {
    switch (code) {
    case URLErrorCancelled: return QStringLiteral("已取消");
    case URLErrorBadURL: return QStringLiteral("URL无效");
    case URLErrorTimedOut: return QStringLiteral("请求超时。");
    case URLErrorUnsupportedURL: return QStringLiteral("不支持的URL");
    case URLErrorCannotFindHost: return QStringLiteral("未能找到使用指定主机名的服务器。");
    case URLErrorCannotConnectToHost: return QStringLiteral("未能连接到服务器。");
    case URLErrorNetworkConnectionLost: return QStringLiteral("网络连接已中断。");
    case URLErrorHTTPTooManyRedirects: return QStringLiteral("重定向次数过多。");
    case URLErrorNotConnectedToInternet: return QStringLiteral("似乎已断开与互联网的连接。");
    case URLErrorSecureConnectionFailed: return QStringLiteral("发生了SSL错误，无法建立与该服务器的安全连接。");
    case URLErrorServerCertificateUntrusted: return QStringLiteral("此服务器的证书无效。");
    case URLErrorCannotCreateFile: return QStringLiteral("无法创建文件。");
    case URLErrorCannotWriteToFile: return QStringLiteral("无法写入文件。");
    default: return QStringLiteral("未知错误。");
    }
}

Error makeURLError(int code, const QUrl &url, const QString &description) {
    const QString text = description.isEmpty() ? urlErrorDescription(code) : description;
    QVariantMap info;
    info.insert(kErrorFailingURLStringKey, url.toString(QUrl::FullyEncoded));
    info.insert(QStringLiteral("NSErrorFailingURLKey"), url);
    info.insert(QStringLiteral("NSLocalizedDescription"), text);
    return Error(kURLErrorDomain, code, text, info);
}

// ---- resume data ----

namespace {
constexpr quint32 kResumeMagic = 0x48524431; // "HRD1"

bool isCredentialHeader(const QString &name) {
    return name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) == 0;
}
} // namespace

QByteArray encodeResumeData(const ResumeState &s) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << kResumeMagic << s.request.url << s.request.httpMethod;
    // Credentials never go into resume data (it is stored on disk): whoever continues the
    // download supplies fresh ones (downloadTaskWithResumeData's headers).
    QList<QPair<QString, QString>> fields;
    for (const auto &f : s.request.headers.fields()) {
        if (!isCredentialHeader(f.first))
            fields.append(f);
    }
    stream << qint32(fields.size());
    for (const auto &f : fields)
        stream << f.first << f.second;
    stream << s.request.timeoutInterval << s.request.httpShouldHandleCookies;
    stream << s.partialFilePath << s.bytesReceived << s.expectedTotalBytes << s.etag << s.lastModified;
    return out;
}

std::optional<ResumeState> decodeResumeData(const QByteArray &data) {
    if (data.isEmpty())
        return std::nullopt;
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    stream >> magic;
    if (magic != kResumeMagic)
        return std::nullopt;
    ResumeState s;
    qint32 count = 0;
    stream >> s.request.url >> s.request.httpMethod >> count;
    if (count < 0 || count > 1000)
        return std::nullopt;
    for (qint32 i = 0; i < count; ++i) {
        QString name, value;
        stream >> name >> value;
        if (!isCredentialHeader(name))
            s.request.headers.append(name, value);
    }
    stream >> s.request.timeoutInterval >> s.request.httpShouldHandleCookies;
    stream >> s.partialFilePath >> s.bytesReceived >> s.expectedTotalBytes >> s.etag >> s.lastModified;
    if (stream.status() != QDataStream::Ok || !s.request.url.isValid() || s.bytesReceived < 0)
        return std::nullopt;
    return s;
}

std::optional<DownloadResumeInfo> parseDownloadResumeData(const QByteArray &resumeData) {
    const auto s = decodeResumeData(resumeData);
    if (!s)
        return std::nullopt;
    return DownloadResumeInfo{s->request.url, s->partialFilePath, s->bytesReceived, s->expectedTotalBytes, s->etag,
                              s->lastModified};
}

// ---- event channel ----

void EventChannel::post(std::function<void()> event) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        if (!m_scheduled) {
            m_scheduled = true;
            wake = true;
        }
    }
    if (wake)
        schedule();
}

void EventChannel::postDeferred(std::function<void()> event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

void EventChannel::flush() {
    {
        std::lock_guard lock(m_mutex);
        if (m_scheduled || m_events.empty())
            return;
        m_scheduled = true;
    }
    schedule();
}

void EventChannel::schedule() {
    m_queue->addOperation([self = shared_from_this()] { self->drain(); });
}

void EventChannel::drain() {
    for (;;) {
        std::function<void()> event;
        {
            std::lock_guard lock(m_mutex);
            if (m_events.empty()) {
                m_scheduled = false;
                return;
            }
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        event();
    }
}

// ---- task ----

URLSessionTask::URLSessionTask(std::shared_ptr<Private> priv) : d(std::move(priv)) {}
URLSessionTask::~URLSessionTask() = default;

quint64 URLSessionTask::taskIdentifier() const { return d->identifier; }
URLSessionTask::Kind URLSessionTask::kind() const { return d->kind; }
URLSessionTask::State URLSessionTask::state() const { return d->state.load(); }

URLRequest URLSessionTask::originalRequest() const {
    std::lock_guard lock(d->mutex);
    return d->originalRequest;
}
URLRequest URLSessionTask::currentRequest() const {
    std::lock_guard lock(d->mutex);
    return d->currentRequest;
}
URLResponsePtr URLSessionTask::response() const {
    std::lock_guard lock(d->mutex);
    return d->response;
}
OptionalError URLSessionTask::error() const {
    std::lock_guard lock(d->mutex);
    return d->error;
}

qint64 URLSessionTask::countOfBytesReceived() const { return d->received.load(); }
qint64 URLSessionTask::countOfBytesExpectedToReceive() const { return d->expectedToReceive.load(); }
qint64 URLSessionTask::countOfBytesSent() const { return d->sent.load(); }
qint64 URLSessionTask::countOfBytesExpectedToSend() const { return d->expectedToSend.load(); }

QString URLSessionTask::taskDescription() const {
    std::lock_guard lock(d->mutex);
    return d->description;
}
void URLSessionTask::setTaskDescription(const QString &description) {
    std::lock_guard lock(d->mutex);
    d->description = description;
}
QVariant URLSessionTask::property(const QString &key) const {
    std::lock_guard lock(d->mutex);
    return d->properties.value(key);
}
void URLSessionTask::setProperty(const QString &key, const QVariant &value) {
    std::lock_guard lock(d->mutex);
    d->properties.insert(key, value);
}

void URLSessionTask::resume() {
    auto session = d->session.lock();
    if (!session)
        return;
    State expected = State::Suspended;
    if (!d->state.compare_exchange_strong(expected, State::Running))
        return;
    auto self = shared_from_this();
    if (!d->started.exchange(true)) {
        session->runOnEngine([self](SessionEngine &engine) { engine.startTask(self); });
    } else {
        session->runOnEngine([self](SessionEngine &) {
            if (self->d->runner)
                self->d->runner->setSuspended(false);
        });
    }
}

void URLSessionTask::suspend() {
    auto session = d->session.lock();
    if (!session)
        return;
    State expected = State::Running;
    if (!d->state.compare_exchange_strong(expected, State::Suspended))
        return;
    auto self = shared_from_this();
    session->runOnEngine([self](SessionEngine &) {
        if (self->d->runner)
            self->d->runner->setSuspended(true);
    });
}

namespace {
// Moves a task that is neither completed nor already being cancelled to Canceling. A plain
// load-then-store would let a completion on the network thread in between be overwritten, and
// the task would then be completed a second time as cancelled.
bool beginCanceling(std::atomic<URLSessionTask::State> &state) {
    auto s = state.load();
    do {
        if (s == URLSessionTask::State::Completed || s == URLSessionTask::State::Canceling)
            return false;
    } while (!state.compare_exchange_weak(s, URLSessionTask::State::Canceling));
    return true;
}
} // namespace

void URLSessionTask::cancel() {
    auto session = d->session.lock();
    if (!session || !beginCanceling(d->state))
        return;
    auto self = shared_from_this();
    session->runOnEngine([self](SessionEngine &engine) { engine.cancelTask(self, {}); });
}

void URLSessionDownloadTask::cancelByProducingResumeData(std::function<void(const QByteArray &)> completionHandler) {
    auto session = d->session.lock();
    if (!session || !beginCanceling(d->state)) {
        if (completionHandler && session)
            d->channel->post([completionHandler] { completionHandler({}); });
        return;
    }
    auto self = shared_from_this();
    session->runOnEngine([self, completionHandler](SessionEngine &engine) {
        engine.cancelTask(self, completionHandler ? completionHandler : [](const QByteArray &) {});
    });
}

void URLSessionDownloadTask::produceResumeData(std::function<void(const QByteArray &)> handler) {
    if (!handler)
        return;
    auto session = d->session.lock();
    if (!session)
        return;
    auto self = shared_from_this();
    session->runOnEngine([self, handler](SessionEngine &engine) { engine.produceResumeData(self, handler); });
}

void URLSessionDownloadTask::setHashesBody(bool hashes) {
    d->hashesBody = hashes;
}

std::optional<QByteArray> URLSessionDownloadTask::bodySHA1() const {
    std::lock_guard lock(d->mutex);
    return d->bodySHA1;
}

// ---- session ----

void URLSession::Private::runOnEngine(std::function<void(SessionEngine &)> work) {
    std::lock_guard lock(engineMutex);
    if (!engine)
        return;
    SessionEngine::post(engine, [e = engine, work = std::move(work)] { work(*e); });
}

void URLSession::Private::taskCompleted(quint64 identifier) {
    {
        std::lock_guard lock(mutex);
        tasks.remove(identifier);
    }
    reportInvalidIfDone();
}

void URLSession::Private::reportInvalidIfDone() {
    std::weak_ptr<URLSessionDelegate> delegateRef;
    {
        std::lock_guard lock(mutex);
        if (!invalidated || !tasks.isEmpty() || invalidationReported)
            return;
        invalidationReported = true;
        delegateRef = delegate;
    }
    auto weakSession = publicSession;
    sessionChannel->post([weakSession, delegateRef] {
        auto session = weakSession.lock();
        auto del = delegateRef.lock();
        if (session && del)
            del->sessionDidBecomeInvalidWithError(*session, std::nullopt);
    });
    // An invalidated session lets go of its delegate once the event is queued.
    sessionChannel->post([self = shared_from_this()] {
        std::lock_guard lock(self->mutex);
        self->delegate.reset();
    });
}

namespace {

// Session engines share a few network threads instead of one each: a thread of its own per
// session cost its start, its event loop and a stop and join when the session went, which for
// short sessions (one per download) was most of their work. An engine is bound to one thread for
// its whole life, so its events keep their order.
class EngineThreads {
public:
    static EngineThreads &instance() {
        // Never destroyed: sessions may still be shut down while the process exits.
        static auto *threads = new EngineThreads;
        return *threads;
    }

    // The thread for a new session: a new one while there are fewer than kCount, else the one
    // serving the fewest live sessions (in turn among equals). A long-lived session, such as the
    // one that carries every service request, thus has its thread shared with fewer short ones.
    QThread *acquire() {
        std::lock_guard lock(m_mutex);
        if (int(m_threads.size()) < kCount) {
            auto *thread = new QThread();
            thread->setObjectName(QStringLiteral("URLSession"));
            // Runs on the thread as it ends, before its objects go.
            QObject::connect(thread, &QThread::finished, thread, [] { SessionEngine::releaseIdleManagers(); },
                             Qt::DirectConnection);
            thread->start();
            m_threads.push_back(thread);
            m_live.push_back(1);
            return thread;
        }
        std::size_t chosen = m_next++ % m_threads.size();
        for (std::size_t step = 1; step < m_threads.size(); ++step) {
            const std::size_t i = (chosen + step) % m_threads.size();
            if (m_live[i] < m_live[chosen])
                chosen = i;
        }
        ++m_live[chosen];
        return m_threads[chosen];
    }

    // A session of the thread has shut down.
    void release(const QThread *thread) {
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_threads.begin(), m_threads.end(), thread);
        if (it == m_threads.end())
            return;
        int &live = m_live[std::size_t(it - m_threads.begin())];
        if (live > 0)
            --live;
    }

    bool isEngineThread(const QThread *thread) const {
        std::lock_guard lock(m_mutex);
        return std::find(m_threads.begin(), m_threads.end(), thread) != m_threads.end();
    }

    // Ends every thread (their engines have been shut down); a later session starts new ones.
    void stopAll() {
        std::vector<QThread *> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
            m_live.clear();
        }
        for (QThread *thread : threads) {
            thread->quit();
            thread->wait();
            delete thread;
        }
    }

private:
    static constexpr int kCount = 3;
    mutable std::mutex m_mutex;
    std::vector<QThread *> m_threads;
    std::vector<int> m_live; // live sessions per thread
    std::size_t m_next = 0;
};

} // namespace

void URLSession::Private::shutdown() {
    SessionEngine *e = nullptr;
    QThread *t = nullptr;
    {
        // No work is posted to the engine from here on.
        std::lock_guard lock(engineMutex);
        e = std::exchange(engine, nullptr);
        t = std::exchange(thread, nullptr);
    }
    if (!e)
        return;
    EngineThreads::instance().release(t);
    QThread *current = QThread::currentThread();
    if (current == t) {
        e->shutdown();
        e->deleteLater();
        return;
    }
    if (EngineThreads::instance().isEngineThread(current)) {
        // Another engine thread does not wait for this one (two such waits would hold each other
        // up): the engine lets go of its tasks after what was posted before, and keeps the
        // session's state until then.
        SessionEngine::post(e, [e, self = shared_from_this()] {
            e->shutdown();
            e->deleteLater();
        });
        return;
    }
    // Work posted before this runs first; wait for the engine to let go of its tasks.
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    SessionEngine::post(e, [&] {
        e->shutdown();
        e->deleteLater();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

namespace {

// Sessions that live until the process ends
// (shared ones, those of singletons) would still be starting requests while the application
// object is torn down; they are all stopped first, when the application object goes.
std::mutex liveSessionsMutex;
std::vector<std::weak_ptr<URLSession::Private>> liveSessions;

void stopEverySessionEngine()
{
    std::vector<std::weak_ptr<URLSession::Private>> sessions;
    {
        std::lock_guard lock(liveSessionsMutex);
        sessions.swap(liveSessions);
    }
    for (const auto &weak : sessions) {
        if (const auto session = weak.lock())
            session->shutdown();
    }
    EngineThreads::instance().stopAll();
}

void registerLiveSession(const std::shared_ptr<URLSession::Private> &session)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] { qAddPostRoutine(stopEverySessionEngine); });
    std::lock_guard lock(liveSessionsMutex);
    std::erase_if(liveSessions, [](const auto &weak) { return weak.expired(); });
    liveSessions.push_back(session);
}

} // namespace

URLSession::URLSession() : d(std::make_shared<Private>()) {}

URLSession::~URLSession() {
    invalidateAndCancel();
    d->shutdown();
}

URLSessionPtr URLSession::create(const URLSessionConfiguration &configuration, OperationQueue *delegateQueue,
                                 std::weak_ptr<URLSessionDelegate> delegate) {
    URLSessionPtr session(new URLSession());
    auto &d = session->d;
    d->configuration = configuration;
    d->delegate = std::move(delegate);
    d->publicSession = session;
    if (delegateQueue) {
        d->delegateQueue = delegateQueue;
    } else {
        // The session's own serial queue. It is deleted on a worker of the shared pool: the last
        // event of a task may be what drops the session, and a queue cannot wait for itself.
        d->ownQueue = std::shared_ptr<OperationQueue>(
            new OperationQueue(QStringLiteral("com.halvern.urlsession.delegate"), 1), [](OperationQueue *q) {
                DispatchQueue::global(DispatchQueue::Priority::Background)->async([q] {
                    BlockingWaitScope waiting; // for the queue's last operations
                    delete q;
                });
            });
        d->delegateQueue = d->ownQueue.get();
    }
    d->sessionChannel = std::make_shared<EventChannel>(d->delegateQueue, d->ownQueue);
    d->thread = EngineThreads::instance().acquire();
    d->engine = new SessionEngine(d);
    d->engine->moveToThread(d->thread);
    registerLiveSession(d);
    return session;
}

URLSessionPtr URLSession::sharedSession() {
    // Lives until the process ends.
    static auto *shared = new URLSessionPtr(create(URLSessionConfiguration::defaultConfiguration()));
    return *shared;
}

const URLSessionConfiguration &URLSession::configuration() const { return d->configuration; }
OperationQueue *URLSession::delegateQueue() const { return d->delegateQueue; }
std::shared_ptr<URLSessionDelegate> URLSession::delegate() const { return d->lockedDelegate(); }

void URLSession::setRedirectPolicy(RedirectPolicy policy) {
    std::lock_guard lock(d->mutex);
    d->redirectPolicy = std::move(policy);
}

void URLSession::setRequestHeaderFilter(RequestHeaderFilter filter) {
    std::lock_guard lock(d->mutex);
    d->requestHeaderFilter = std::move(filter);
}

bool URLSession::hasRequestHeaderFilter() const {
    std::lock_guard lock(d->mutex);
    return bool(d->requestHeaderFilter);
}

URLSession::RedirectPolicy URLSession::refuseHTTPSToHTTPRedirects() {
    return [](const URLRequest &original, const URLResponse &, const URLRequest &newRequest) {
        return !(original.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                 newRequest.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
    };
}

namespace {

template <typename TaskType>
std::shared_ptr<TaskType> makeTask(const std::shared_ptr<URLSession::Private> &session, URLSessionTask::Kind kind,
                                   const URLRequest &request, const std::function<void(URLSessionTask::Private &)> &fill) {
    auto priv = std::make_shared<URLSessionTask::Private>();
    priv->identifier = session->nextIdentifier.fetch_add(1);
    priv->kind = kind;
    priv->session = session;
    priv->channel = std::make_shared<EventChannel>(session->delegateQueue, session->ownQueue);
    URLRequest req = request;
    if (req.timeoutInterval <= 0)
        req.timeoutInterval = session->configuration.timeoutIntervalForRequest;
    priv->originalRequest = req;
    priv->currentRequest = req;
    if (fill)
        fill(*priv);
    struct Access : TaskType {
        explicit Access(std::shared_ptr<URLSessionTask::Private> p) : TaskType(std::move(p)) {}
    };
    std::shared_ptr<TaskType> task = std::make_shared<Access>(priv);
    std::lock_guard lock(session->mutex);
    if (session->invalidated)
        return nullptr;
    session->tasks.insert(priv->identifier, task);
    return task;
}

} // namespace

URLSessionDataTaskPtr URLSession::dataTask(const URLRequest &request, DataCompletion completion) {
    return makeTask<URLSessionDataTask>(d, URLSessionTask::Kind::Data, request,
                                        [&](URLSessionTask::Private &p) { p.dataCompletion = std::move(completion); });
}

URLSessionDataTaskPtr URLSession::dataTask(const QUrl &url, DataCompletion completion) {
    return dataTask(URLRequest(url), std::move(completion));
}

URLSessionUploadTaskPtr URLSession::uploadTask(const URLRequest &request, const QByteArray &body,
                                               DataCompletion completion) {
    return makeTask<URLSessionUploadTask>(d, URLSessionTask::Kind::Upload, request, [&](URLSessionTask::Private &p) {
        p.dataCompletion = std::move(completion);
        p.uploadBody = body;
        p.hasUploadBody = true;
        p.expectedToSend = body.size();
    });
}

URLSessionUploadTaskPtr URLSession::uploadTaskFromFile(const URLRequest &request, const QString &filePath,
                                                       DataCompletion completion) {
    return makeTask<URLSessionUploadTask>(d, URLSessionTask::Kind::Upload, request, [&](URLSessionTask::Private &p) {
        p.dataCompletion = std::move(completion);
        p.uploadFilePath = filePath;
        p.hasUploadBody = true;
        p.expectedToSend = QFileInfo(filePath).size();
    });
}

URLSessionUploadTaskPtr URLSession::uploadTaskFromFileRange(const URLRequest &request, const QString &filePath,
                                                            qint64 offset, qint64 length, DataCompletion completion) {
    return makeTask<URLSessionUploadTask>(d, URLSessionTask::Kind::Upload, request, [&](URLSessionTask::Private &p) {
        p.dataCompletion = std::move(completion);
        p.uploadFilePath = filePath;
        p.uploadFileOffset = qMax<qint64>(offset, 0);
        p.uploadFileLength = qMax<qint64>(length, 0);
        p.hasUploadBody = true;
        p.expectedToSend = p.uploadFileLength;
    });
}

URLSessionDataTaskPtr URLSession::rangedWriteTask(const URLRequest &request, const RangedWriteTarget &target) {
    URLRequest ranged = request;
    ranged.headers.set(QStringLiteral("Range"), QStringLiteral("bytes=%1-%2").arg(target.first).arg(target.last));
    ranged.headers.remove(QStringLiteral("If-Range"));
    ranged.maximumBodySize = -1; // the body goes to the file, not to memory
    return makeTask<URLSessionDataTask>(d, URLSessionTask::Kind::Data, ranged,
                                        [&](URLSessionTask::Private &p) { p.rangedWrite = target; });
}

URLSessionDownloadTaskPtr URLSession::downloadTask(const URLRequest &request, DownloadCompletion completion) {
    return makeTask<URLSessionDownloadTask>(d, URLSessionTask::Kind::Download, request, [&](URLSessionTask::Private &p) {
        p.downloadCompletion = std::move(completion);
    });
}

URLSessionDownloadTaskPtr URLSession::downloadTask(const QUrl &url, DownloadCompletion completion) {
    return downloadTask(URLRequest(url), std::move(completion));
}

URLSessionDownloadTaskPtr URLSession::downloadTaskIntoFolder(const URLRequest &request, const QString &partialFolder,
                                                             DownloadCompletion completion) {
    return makeTask<URLSessionDownloadTask>(d, URLSessionTask::Kind::Download, request, [&](URLSessionTask::Private &p) {
        p.downloadCompletion = std::move(completion);
        p.partialFolder = partialFolder;
    });
}

URLSessionDownloadTaskPtr URLSession::downloadTaskWithResumeData(const QByteArray &resumeData,
                                                                 DownloadCompletion completion) {
    return downloadTaskWithResumeData(resumeData, HTTPHeaders(), std::move(completion));
}

URLSessionDownloadTaskPtr URLSession::downloadTaskWithResumeData(const QByteArray &resumeData,
                                                                 const HTTPHeaders &freshHeaders,
                                                                 DownloadCompletion completion) {
    auto state = decodeResumeData(resumeData);
    if (state) {
        for (const auto &field : freshHeaders.fields())
            state->request.headers.set(field.first, field.second);
    }
    const URLRequest request = state ? state->request : URLRequest();
    return makeTask<URLSessionDownloadTask>(d, URLSessionTask::Kind::Download, request, [&](URLSessionTask::Private &p) {
        p.downloadCompletion = std::move(completion);
        p.resumeFrom = state;
        p.invalidResumeData = !state.has_value();
        if (state && !state->partialFilePath.isEmpty())
            p.partialFolder = QFileInfo(state->partialFilePath).absolutePath();
    });
}

QList<URLSessionTaskPtr> URLSession::allTasks() const {
    std::lock_guard lock(d->mutex);
    return d->tasks.values();
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(d->mutex);
        if (d->invalidated)
            return;
        d->invalidated = true;
    }
    d->reportInvalidIfDone();
}

void URLSession::invalidateAndCancel() {
    QList<URLSessionTaskPtr> running;
    {
        std::lock_guard lock(d->mutex);
        d->invalidated = true;
        running = d->tasks.values();
    }
    for (const auto &task : running)
        task->cancel();
    d->reportInvalidIfDone();
}

bool URLSession::isInvalidated() const {
    std::lock_guard lock(d->mutex);
    return d->invalidated;
}

} // namespace platform
