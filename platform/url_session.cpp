// The URL session: its engine threads, the channel that carries its reports to the delegate
// queue, making tasks, and the session's end (finishing or cancelling its tasks).
#include "platform/url_session_p.h"
#include "platform/url_task_runner.h"

#include "platform/operation_queue.h"
#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QFileInfo>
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
    // The main queue runs one operation at a time, each in a turn of the event loop of its own
    // after the one before has ended; events for it go straight to the main thread's loop instead
    // of waiting in that line behind every other operation.
    if (m_queue == OperationQueue::mainQueue()) {
        runOnMain([self = shared_from_this()] { self->drain(); });
        return;
    }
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
                                   const URLRequest &request, const std::function<void(URLSessionTask::Private &)> &fill,
                                   OperationQueue *reportQueue = nullptr) {
    auto priv = std::make_shared<URLSessionTask::Private>();
    priv->identifier = session->nextIdentifier.fetch_add(1);
    priv->kind = kind;
    priv->session = session;
    priv->channel = reportQueue ? std::make_shared<EventChannel>(reportQueue, nullptr)
                                : std::make_shared<EventChannel>(session->delegateQueue, session->ownQueue);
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
    return dataTask(request, nullptr, std::move(completion));
}

URLSessionDataTaskPtr URLSession::dataTask(const QUrl &url, DataCompletion completion) {
    return dataTask(URLRequest(url), std::move(completion));
}

URLSessionDataTaskPtr URLSession::dataTask(const URLRequest &request, OperationQueue *reportQueue,
                                           DataCompletion completion) {
    return makeTask<URLSessionDataTask>(
        d, URLSessionTask::Kind::Data, request, [&](URLSessionTask::Private &p) { p.dataCompletion = std::move(completion); },
        reportQueue);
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
