// The network-thread engine of the URL session: its QNetworkAccessManager, the connection slots
// per host, and the tasks waiting for one.
#include "platform/url_task_runner.h"

#include "platform/direct_http_pool.h"
#include "platform/never_destroyed.h"
#include "platform/url_disk_cache.h"

#include "platform/operation_queue.h"
#include "platform/tsan.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkReply>

#include <vector>

#include <mutex>

namespace platform {

namespace {

// Qt's own cookie jar must never see or supply cookies: the session's CookieStore does that.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The authorities in the file that SSL_CERT_FILE names, trusted besides the system's (the
// OpenSSL convention; a local run trusts the stand-in's object store this way). Read again only
// when the variable changes.
QList<QSslCertificate> authoritiesFromEnvironment()
{
    struct Read {
        std::mutex mutex;
        QString path;
        QList<QSslCertificate> certificates;
    };
    static NeverDestroyed<Read> last;
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    std::lock_guard lock(last->mutex);
    if (path != last->path) {
        last->path = path;
        last->certificates = path.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(path, QSsl::Pem);
    }
    return last->certificates;
}

// The authorities a session's configuration adds, parsed once for all the sessions that name the
// same ones: sessions come and go with the work that made them (an object-store client a file),
// and parsing a certificate costs far more than the lookup.
QList<QSslCertificate> certificatesFromPem(const QByteArray &pem)
{
    struct Parsed {
        std::mutex mutex;
        QHash<QByteArray, QList<QSslCertificate>> byPem;
    };
    static NeverDestroyed<Parsed> parsed;
    std::lock_guard lock(parsed->mutex);
    const auto found = parsed->byPem.constFind(pem);
    if (found != parsed->byPem.cend())
        return found.value();
    if (parsed->byPem.size() >= 16)
        parsed->byPem.clear();
    return parsed->byPem.insert(pem, QSslCertificate::fromData(pem, QSsl::Pem)).value();
}

} // namespace

SessionEngine::SessionEngine(std::shared_ptr<URLSession::Private> session)
    : m_weakSession(session), m_session(session.get()), m_inbox(this) {
    // Finished runners go together at the event loop's next turn: a timer of no interval is
    // looked at there without a posted event (and the wake-up write that each one costs).
    m_reaper.setParent(this); // moves to the engine's thread with it
    m_reaper.setSingleShot(true);
    m_reaper.setInterval(0);
    connect(&m_reaper, &QTimer::timeout, this, [this] { reapFinishedRunners(); });
}

const QList<QSslCertificate> &SessionEngine::extraCertificates() {
    if (!m_extraCertificatesRead) {
        m_extraCertificatesRead = true;
        for (const QByteArray &pem : m_session->configuration.additionalCACertificates)
            m_extraCertificates += certificatesFromPem(pem);
        m_extraCertificates += authoritiesFromEnvironment();
    }
    return m_extraCertificates;
}

const QSslConfiguration *SessionEngine::sslConfiguration() {
    if (extraCertificates().isEmpty())
        return nullptr;
    if (!m_sslConfiguration) {
        m_sslConfiguration = QSslConfiguration::defaultConfiguration();
        m_sslConfiguration->addCaCertificates(m_extraCertificates);
    }
    return &*m_sslConfiguration;
}

SessionEngine::~SessionEngine() { reapFinishedRunners(); }

void SessionEngine::reapFinishedRunners() {
    const auto finished = std::exchange(m_finishedRunners, {});
    qDeleteAll(finished);
}

void SessionEngine::post(SessionEngine *engine, std::function<void()> work) {
    if (engine)
        engine->m_inbox.add(std::move(work));
}

bool SessionEngine::event(QEvent *event) {
    tsanAcquire(event); // before anything of the event is read (see WorkInbox::post)
    // An inbox turn comes from the top of the event loop, where no runner is on the stack: the
    // finished ones go now if their timer has not come yet (a busy loop runs such a timer late).
    if (WorkInbox::isTurn(event) && !m_finishedRunners.isEmpty()) {
        m_reaper.stop();
        reapFinishedRunners();
    }
    if (m_inbox.handle(event))
        return true;
    return QObject::event(event);
}

namespace {

// Network access managers of ended sessions, kept by their engine thread for the next session of
// the same kind: a manager runs a thread of its own, which a session of one request spent more
// time starting and joining than on its request, and its idle connections serve the next session
// to the same host. Only managers without a disk cache are kept (a cache belongs to its
// session's configuration), under the extra CA certificates their connections were verified
// with (a kept connection must not carry one session's trust into another's); a manager that
// sent an address with user information is never kept (it remembers the credentials).
struct IdleManager {
    QByteArray certificates;
    QNetworkAccessManager *manager;
};
thread_local std::vector<IdleManager> tIdleManagers;
constexpr std::size_t kMaxIdleManagers = 8;

QByteArray certificateKey(const URLSessionConfiguration &configuration) {
    return configuration.additionalCACertificates.join('\n');
}

bool wantsDiskCache(const URLSessionConfiguration &configuration) {
    const auto &cache = configuration.URLCache;
    return cache && cache->diskCapacity > 0 && !cache->diskPath.isEmpty();
}

} // namespace

void SessionEngine::releaseIdleManagers() {
    auto idle = std::move(tIdleManagers);
    tIdleManagers.clear();
    for (const IdleManager &kept : idle)
        delete kept.manager;
}

void SessionEngine::noteAddress(const QUrl &url) {
    if (!url.userInfo().isEmpty())
        m_managerKeepsCredentials = true;
}

QNetworkAccessManager *SessionEngine::manager() {
    if (m_manager)
        return m_manager;
    const auto &configuration = m_session->configuration;
    if (!wantsDiskCache(configuration)) {
        const QByteArray key = certificateKey(configuration);
        for (auto it = tIdleManagers.rbegin(); it != tIdleManagers.rend(); ++it) {
            if (it->certificates != key)
                continue;
            m_manager = it->manager;
            tIdleManagers.erase(std::next(it).base());
            m_manager->setParent(this);
            return m_manager;
        }
    }
    // Requests it can take go over the direct HTTP/1.1 transport on this thread; the rest to Qt's.
    m_manager = new DirectHttpAccessManager(this);
    m_manager->setCookieJar(new NoCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
    const auto &cache = configuration.URLCache;
    if (wantsDiskCache(configuration)) {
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

void SessionEngine::releaseManager() {
    QNetworkAccessManager *manager = std::exchange(m_manager, nullptr);
    if (!manager)
        return;
    // Replies waiting to be deleted are finished; one still running keeps the manager busy.
    bool busy = false;
    for (const QNetworkReply *reply : manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
        busy = busy || reply->isRunning();
    const bool keep = !busy && !m_managerKeepsCredentials && !manager->cache() && !wantsDiskCache(m_session->configuration)
                      && tIdleManagers.size() < kMaxIdleManagers;
    if (!keep) {
        delete manager;
        return;
    }
    manager->setParent(nullptr);
    tIdleManagers.push_back({certificateKey(m_session->configuration), manager});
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
    // Often called from inside the runner (its reply's signal): deleted at the next turn, with
    // the other runners that finish before it.
    m_finishedRunners.append(runner);
    if (!m_reaper.isActive())
        m_reaper.start();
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
    // One of them may be the caller; they go before the engine does.
    m_reaper.stop();
    for (TaskRunner *runner : std::exchange(m_finishedRunners, {}))
        runner->deleteLater();
    releaseManager();
}

void SessionEngine::produceResumeData(const URLSessionTaskPtr &task, std::function<void(const QByteArray &)> handler) {
    if (task->d->runner && task->d->state.load() != URLSessionTask::State::Completed) {
        task->d->runner->produceResumeData(std::move(handler));
        return;
    }
    task->d->channel->post([handler = std::move(handler)] { handler({}); });
}

} // namespace platform
