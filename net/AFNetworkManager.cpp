/*
 * Runs the life cycle of the shared request client: its session, the table of active tasks, the
 * common headers and the login cookies. sharedManager builds the object first and the session
 * second, because the session's delegate needs a weak pointer that exists only after construction.
 * m_lock guards session and queue, m_headersMutex the headers, and the task table is changed in
 * barriers on m_networkQueue. Transfer callbacks arrive through SessionDelegate and are dropped
 * once the client is gone. Cleanup empties the table, cancels the tasks and releases the session;
 * reinitializeSession then builds another with the settings in force.
 */
#include "net/AFNetworkManager_p.h"
#include "net/AFNetSharedInstances_p.h"

#include "model/AFLoginCookie.h"
#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "model/AFServiceHosts.h"
#include "platform/cookie_store.h"
#include "platform/dispatch.h"
#include "platform/log_output.h"
#include "platform/operation_queue.h"
#include "platform/standard_paths.h"

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

Q_LOGGING_CATEGORY(lcNetworkManager, "halvern.net.manager")

namespace {

std::mutex g_instanceMutex;
// Never destroyed: the manager's session outlives the application object otherwise.
std::shared_ptr<AFNetworkManager> &g_instance = *new std::shared_ptr<AFNetworkManager>();

std::mutex g_testSettingsMutex; // guards the two below
QList<QByteArray> g_trustedCertificates;
double g_requestTimeout = 0;

// Session queues that were cleaned up stay alive: the session's network thread may still hand
// them the completions of the tasks it is cancelling.
std::mutex g_retiredMutex;
// cleanupNetworkResources appends here and nothing removes, which also keeps the bare pointers
// given out by sessionQueue() valid after a cleanup.
QList<std::shared_ptr<platform::OperationQueue>> g_retiredQueues;

} // namespace

// ---- shared helpers --------------------------------------------------------------------------------

namespace afnet {

platform::Error makeError(const QString &domain, int code, const QString &description, const QVariantMap &userInfo)
{
    return platform::Error(domain, code, description, userInfo);
}

platform::Error deallocatedError()
{
    return makeError(AFNetworkManagerDomain, AFNetworkManagerDeallocated, QStringLiteral("Network manager deallocated"));
}

// This error and the next share domain and code; a caller can tell them apart by their text alone.
platform::Error invalidURLError() { return makeError(AFErrorDomain, AFErrorInvalidArgument, QStringLiteral("无效的URL")); }
platform::Error invalidParametersError() { return makeError(AFErrorDomain, AFErrorInvalidArgument, QStringLiteral("无效的请求参数")); }

// The status is also put into the user info, so a caller can read 502 as a number instead of
// parsing it out of the message.
platform::Error serverError(int status)
{
    return makeError(AFErrorDomain, AFErrorServer, QStringLiteral("服务器错误: %1").arg(status),
                     {{QStringLiteral("statusCode"), status}});
}

void log(const QString &line) { platform::logLine(QtInfoMsg, lcNetworkManager(), line); }

bool isMainThreadNow() { return platform::isMainThread(); }

// On the main thread the work has already run when this returns; from another thread it is handed
// over. A caller must therefore not hold a lock that the work takes.
void onMain(std::function<void()> work)
{
    if (platform::isMainThread())
        work();
    else
        platform::runOnMain(std::move(work));
}

QString parameterText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        // QVariant's own text for a bool would be "true" or "false"; the parameters use 1 and 0.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        // Containers become one line of JSON, because toString would give an empty text for a map
        // or a list.
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        return value.toString();
    }
}

} // namespace afnet

// ---- singleton and life cycle ----------------------------------------------------------------------

std::shared_ptr<AFNetworkManager> AFNetworkManager::sharedManager()
{
    // Held through the whole construction, so that two first callers on different threads get the
    // same, fully set up manager.
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) {
        auto manager = std::make_shared<AFNetworkManager>();
        // Not part of the constructor: weak_from_this() in setupSession is empty until make_shared
        // has returned.
        manager->setupSession();
        manager->setupCommonHeaders();
        g_instance = manager;
    }
    return g_instance;
}

void net_detail::resetNetworkManager()
{
    std::shared_ptr<AFNetworkManager> old;
    {
        std::lock_guard lock(g_instanceMutex);
        // Taken out under the lock and cleaned up after it is released, so callers of
        // sharedManager do not wait for the cancelling and simply get a new client. Whoever still
        // holds the old one has an object without a session.
        old.swap(g_instance);
    }
    if (old)
        old->cleanupNetworkResources();
}

void net_detail::setTrustedCertificates(const QList<QByteArray> &pemCertificates)
{
    std::lock_guard lock(g_testSettingsMutex);
    g_trustedCertificates = pemCertificates;
}

void net_detail::setRequestTimeout(double seconds)
{
    std::lock_guard lock(g_testSettingsMutex);
    g_requestTimeout = seconds;
}

double AFNetworkManager::requestTimeout() const
{
    std::lock_guard lock(g_testSettingsMutex);
    // Zero and negative values mean no override, which is how a reset with 0 brings the standard
    // time-out back.
    return g_requestTimeout > 0 ? g_requestTimeout : AFRequestTimeout;
}

AFNetworkManager::AFNetworkManager()
{
    afnet::log(QStringLiteral("[AFNetworkManager] 初始化网络管理器，确保加密库已加载..."));
    AFCryptoUtility::initializeCryptoLibraries();
    m_networkQueue = platform::DispatchQueue::create(QStringLiteral("com.halvern.network"),
                                                     platform::DispatchQueue::Kind::Concurrent);
}

// Also runs after an explicit cleanup. The second pass finds an empty table and null session
// members, so it has nothing left to cancel.
AFNetworkManager::~AFNetworkManager() { cleanupNetworkResources(); }

void AFNetworkManager::setupSession()
{
    std::lock_guard lock(m_lock);
    platform::URLSessionConfiguration configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.timeoutIntervalForRequest = requestTimeout();
    configuration.HTTPShouldSetCookies = true;
    configuration.HTTPCookieStorage = platform::sharedCookieStore();
    configuration.requestCachePolicy = platform::URLRequest::CachePolicy::UseProtocolCachePolicy;
    configuration.maximumDataTaskBodySize = AFMaximumReplySize;
    {
        // requestTimeout() above locks and releases this same mutex. The call must stay outside
        // this block, since a std::mutex cannot be locked twice by one thread.
        std::lock_guard settings(g_testSettingsMutex);
        configuration.additionalCACertificates = g_trustedCertificates;
    }
    const QString cacheFolder = platform::cachesDirectory() + QStringLiteral("/com.halvern.urlcache");
    // A failure is logged and the session is still created.
    if (!QDir().mkpath(cacheFolder))
        afnet::log(QStringLiteral("[AFNetworkManager] 创建缓存目录失败: %1").arg(QStringLiteral("无法创建目录 %1").arg(cacheFolder)));
    configuration.URLCache = platform::URLCacheConfiguration{10485760, 52428800, cacheFolder};

    m_sessionQueue = std::make_shared<platform::OperationQueue>(QStringLiteral("com.halvern.session"), 5);
    // The delegate gets a weak pointer; a strong one would close a circle of manager, session and
    // delegate, and the manager would not be destroyed.
    m_delegate = std::make_shared<SessionDelegate>(weak_from_this());
    m_session = platform::URLSession::create(configuration, m_sessionQueue.get(), m_delegate);
    // The last look at every request of the session, the cookie store's additions included.
    AFLoginCookieGate::install(*m_session);
}

void AFNetworkManager::setupCommonHeaders()
{
    // Starts from an empty table, so a Cookie header set earlier would be lost.
    // reinitializeSession does not call this, and the login therefore survives a new session.
    std::lock_guard lock(m_headersMutex);
    m_commonHeaders.clear();
    m_commonHeaders.insert(QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent());
    m_commonHeaders.insert(QStringLiteral("Accept-Language"), QStringLiteral("zh-CN,zh;q=0.9,en;q=0.8"));
}

std::shared_ptr<platform::URLSession> AFNetworkManager::session() const
{
    // The returned copy keeps the session object alive even if a cleanup on another thread drops
    // the member meanwhile. After a cleanup the result is null.
    std::lock_guard lock(m_lock);
    return m_session;
}

platform::OperationQueue *AFNetworkManager::sessionQueue() const
{
    std::lock_guard lock(m_lock);
    return m_sessionQueue.get();
}

void AFNetworkManager::cleanupNetworkResources()
{
    // m_lock is held while the barrier below waits for the queue, so work placed on m_networkQueue
    // must not take m_lock; the two would wait for each other.
    std::lock_guard lock(m_lock);
    QHash<quint64, TaskPtr> snapshot;
    // Emptied in a barrier, so that additions queued before it cannot land afterwards.
    m_networkQueue->syncBarrier([&] { snapshot.swap(m_activeTasks); });
    // The cancelling works on the snapshot outside the barrier, so the queue is free again for the
    // removals that finishing tasks request.
    for (const TaskPtr &task : std::as_const(snapshot)) {
        const auto state = task->state();
        if (state == platform::URLSessionTask::State::Running || state == platform::URLSessionTask::State::Suspended)
            task->cancel();
    }
    {
        std::lock_guard handlers(m_handlersMutex);
        m_progressHandlers.clear();
        m_completionHandlers.clear();
    }
    if (m_session) {
        // Invalidated before the pointer is released, because callers of session() may still share
        // the object and dropping this reference would not stop it.
        m_session->invalidateAndCancel();
        m_session.reset();
    }
    if (m_sessionQueue) {
        // Its pending operations are not cancelled: they include the completions of the tasks
        // cancelled above, and every request's completion runs exactly once (a released client
        // answers -999 "Network manager deallocated").
        std::lock_guard retired(g_retiredMutex);
        g_retiredQueues << m_sessionQueue;
        m_sessionQueue.reset();
    }
    m_delegate.reset();
}

void AFNetworkManager::reinitializeSession()
{
    // cleanupNetworkResources and setupSession lock m_lock again on this thread, so it has to be a
    // recursive mutex. Holding it across both keeps other threads from seeing the moment without a
    // session.
    std::lock_guard lock(m_lock);
    if (m_session)
        cleanupNetworkResources();
    setupSession();
}

// ---- active tasks ----------------------------------------------------------------------------------

void AFNetworkManager::addActiveTask(const TaskPtr &task)
{
    if (!task)
        return;
    // Held weakly, so that a queued insertion does not prolong the manager's life; if the manager
    // is gone by then, the insertion is dropped.
    std::weak_ptr<AFNetworkManager> weak = weak_from_this();
    // Mostly the queue is idle, and the caller does it at once instead of waking a worker.
    m_networkQueue->asyncBarrierOrRunHereWhenIdle([weak, task] {
        if (auto self = weak.lock()) {
            // A task that already finished (its removal ran first) does not come back.
            if (task->state() != platform::URLSessionTask::State::Completed)
                self->m_activeTasks.insert(task->taskIdentifier(), task);
        }
    });
}

void AFNetworkManager::removeActiveTask(quint64 identifier)
{
    std::weak_ptr<AFNetworkManager> weak = weak_from_this();
    // A barrier like the insertion, since the table has no mutex of its own. Removing an
    // identifier that a cancel has already taken out does nothing.
    m_networkQueue->asyncBarrierOrRunHereWhenIdle([weak, identifier] {
        if (auto self = weak.lock())
            self->m_activeTasks.remove(identifier);
    });
}

void AFNetworkManager::cancelAllRequests()
{
    m_networkQueue->syncBarrier([this] {
        for (const TaskPtr &task : std::as_const(m_activeTasks))
            task->cancel();
        // Cleared in the same barrier as the cancelling, so the count is 0 afterwards without
        // waiting for the tasks' own completions.
        m_activeTasks.clear();
    });
}

void AFNetworkManager::cancelRequestsWithURL(const QString &url)
{
    m_networkQueue->syncBarrier([this, url] {
        for (auto it = m_activeTasks.begin(); it != m_activeTasks.end();) {
            // Compares the address first asked for, so a task that was redirected is still found.
            // The match is exact on the percent-encoded form: a caller's "a b" does not match
            // "a%20b".
            if (it.value()->originalRequest().url.toString(QUrl::FullyEncoded) == url) {
                it.value()->cancel();
                // erase already returns the following entry; advancing once more would skip a
                // task.
                it = m_activeTasks.erase(it);
            } else {
                ++it;
            }
        }
    });
}

quint64 AFNetworkManager::activeRequestCount() const
{
    quint64 count = 0;
    m_networkQueue->sync([&] { count = quint64(m_activeTasks.size()); });
    return count;
}

// ---- common headers and cookies ----------------------------------------------------------------

AFNetworkManager::Headers AFNetworkManager::commonHeaders() const
{
    std::lock_guard lock(m_headersMutex);
    return m_commonHeaders;
}

void AFNetworkManager::setCommonHeaders(const Headers &headers)
{
    std::lock_guard lock(m_headersMutex);
    // Merges into the existing headers: a given name overwrites its old value, and names that are
    // not given stay. An empty value is stored and removes nothing.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        m_commonHeaders.insert(it.key(), it.value());
}

std::optional<QString> AFNetworkManager::currentCookie() const
{
    std::lock_guard lock(m_headersMutex);
    // No header at all gives nullopt, which differs from a header that is present with an empty
    // value.
    const auto it = m_commonHeaders.constFind(QStringLiteral("Cookie"));
    if (it == m_commonHeaders.cend())
        return std::nullopt;
    return it.value();
}

void AFNetworkManager::setCookie(const QString &cookie)
{
    // An empty text does not sign out; clearAllCookies is the way to remove the login.
    if (cookie.isEmpty())
        return;
    {
        std::lock_guard lock(m_headersMutex);
        m_commonHeaders.insert(QStringLiteral("Cookie"), cookie);
    }
    const auto store = platform::sharedCookieStore();
    const QString offlineHost = AFServiceHosts::hostName(AFServiceHosts::Role::Offline);
    // Follows the scheme of the offline address, because a cookie marked secure would not be sent
    // to a host reached over plain http.
    const bool offlineSecure =
        QUrl(AFServiceHosts::baseAddress(AFServiceHosts::Role::Offline)).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // 604800 seconds are 7 days of 86400.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(604800);
    int stored = 0;
    for (const QString &piece : cookie.split(QStringLiteral("; "))) {
        // A piece goes into the store if it has exactly one "=" and a name: "UID=1" is stored,
        // "HttpOnly" is passed over. The common header above holds the complete text either way.
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() != 2 || parts[0].trimmed().isEmpty())
            continue;
        platform::HTTPCookie serviceCookie;
        serviceCookie.name = parts[0].trimmed();
        serviceCookie.value = parts[1];
        // The leading dot makes the cookie valid for the subdomains as well; clearAllCookies
        // strips it again before comparing.
        serviceCookie.domain = QLatin1Char('.') + AFServiceHosts::serviceDomain();
        serviceCookie.path = QStringLiteral("/");
        serviceCookie.expires = expires;
        serviceCookie.secure = true; // the service's domain gets the login only over https
        store->setCookie(serviceCookie);
        if (!offlineHost.isEmpty()) {
            platform::HTTPCookie offlineCookie = serviceCookie;
            offlineCookie.domain = offlineHost;
            offlineCookie.secure = offlineSecure;
            store->setCookie(offlineCookie);
        }
        // Counts pairs and not cookies: a pair that is also copied to the offline host adds 1.
        ++stored;
    }
    afnet::log(QStringLiteral("[AFNetworkManager] 已设置Cookie: %1 (%2个)").arg(AFLogRedaction::cookieHeader(cookie)).arg(stored));
}

void AFNetworkManager::clearAllCookies()
{
    {
        std::lock_guard lock(m_headersMutex);
        m_commonHeaders.remove(QStringLiteral("Cookie"));
    }
    // Both sides of the later comparison are lower case, as host names do not depend on case.
    const QString offlineHost = AFServiceHosts::hostName(AFServiceHosts::Role::Offline).toLower();
    platform::sharedCookieStore()->deleteCookiesIf([&](const platform::HTTPCookie &cookie) {
        QString domain = cookie.domain.toLower();
        while (domain.startsWith(QLatin1Char('.')))
            domain.remove(0, 1);
        // The copies that setCookie left on the offline-task host go too: otherwise the cookie
        // store, setCookieToHeaders' last source, would hand the signed-out login back.
        return AFServiceHosts::isServiceDomainHost(domain) || (!offlineHost.isEmpty() && domain == offlineHost);
    });
}

// Fills in the login cookie from the first source that has one: the signed-in user, then the
// common headers, then the cookie store. If none has, or the address does not accept the login,
// the headers stay as the caller passed them.
void AFNetworkManager::setCookieToHeaders(Headers &headers, const QUrl &url)
{
    if (!AFServiceHosts::acceptsLoginCookie(url))
        return;
    // Replaces the caller's Cookie header, whatever case its name was written in.
    auto put = [&](const QString &cookie) {
        // The whole table is searched because names differing in case are separate keys; "cookie"
        // and "Cookie" could otherwise both be sent.
        for (auto it = headers.begin(); it != headers.end();)
            it = it.key().compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ? headers.erase(it) : std::next(it);
        headers.insert(QStringLiteral("Cookie"), cookie);
    };

    // The signed-in user's cookie text. (Its login cookie pairs come from that same text, so a
    // user without one has nothing further to offer.)
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (user && user->hasUserID()) {
        const QString text = AFLoginCookieHeader(*user, AFCookieHeaderForm::CookieText);
        if (!text.isEmpty())
            return put(text);
    }
    if (const std::optional<QString> stored = currentCookie(); stored && !stored->isEmpty())
        return put(*stored);

    const auto store = platform::sharedCookieStore();
    QList<platform::HTTPCookie> cookies;
    QSet<QString> seen;
    // The site comes before the offline host, which fixes the order of the pairs in the header. A
    // cookie that the store returns for both addresses is taken the first time.
    for (AFServiceHosts::Role role : {AFServiceHosts::Role::Site, AFServiceHosts::Role::Offline}) {
        for (const platform::HTTPCookie &cookie : store->cookiesForURL(AFServiceHosts::url(role, QStringLiteral("/")))) {
            // The line breaks keep the fields apart, so that name "ab" with domain "c" differs
            // from name "a" with domain "bc".
            const QString identity = cookie.name + QLatin1Char('\n') + cookie.domain + QLatin1Char('\n') + cookie.path;
            if (!seen.contains(identity)) {
                seen.insert(identity);
                cookies << cookie;
            }
        }
    }
    if (cookies.isEmpty())
        return;
    QStringList pairs;
    // Both values go into one arg call, so a "%2" inside a cookie's name is not mistaken for a
    // placeholder.
    for (const platform::HTTPCookie &cookie : cookies)
        pairs << QStringLiteral("%1=%2").arg(cookie.name, cookie.value);
    const QString text = pairs.join(QStringLiteral("; "));
    // The text found is written back to the user and the common headers, so the next request finds
    // it at an earlier source and need not search the store.
    if (user)
        user->setCookie(text);
    {
        std::lock_guard lock(m_headersMutex);
        m_commonHeaders.insert(QStringLiteral("Cookie"), text);
    }
    put(text);
}

// A random UUID of 36 characters with its hyphens, in upper case; the EC library takes no part in
// it.
QString AFNetworkManager::generateMockECVexoToken() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// ---- session delegate --------------------------------------------------------------------------

void AFNetworkManager::SessionDelegate::taskWillPerformHTTPRedirection(
    platform::URLSession &, platform::URLSessionTask &task, const platform::URLResponse &,
    const platform::URLRequest &newRequest, std::function<void(std::optional<platform::URLRequest>)> completionHandler)
{
    // The comparison uses the task's first address and not the previous hop. A task that began
    // with https is thus refused http at a later redirect too, while one that began with http may
    // go on with it.
    const QUrl from = task.originalRequest().url;
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && newRequest.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        afnet::log(QStringLiteral("[AFNetworkManager] 拒绝从HTTPS重定向到HTTP: %1").arg(AFLogRedaction::url(newRequest.url.toString())));
        // nullopt declines the redirect. The handler has to be called on this path as well, since
        // the task waits for its answer.
        completionHandler(std::nullopt);
        return;
    }
    completionHandler(newRequest);
}

void AFNetworkManager::SessionDelegate::taskDidSendBodyData(platform::URLSession &, platform::URLSessionTask &task,
                                                           qint64, qint64 totalBytesSent, qint64 totalBytesExpectedToSend)
{
    // The lock fails once the client has been destroyed, and a late progress report is then
    // dropped.
    if (auto manager = m_manager.lock())
        manager->reportProgress(task.taskIdentifier(), totalBytesSent, totalBytesExpectedToSend);
}

void AFNetworkManager::SessionDelegate::downloadTaskDidWriteData(platform::URLSession &,
                                                                platform::URLSessionDownloadTask &task, qint64,
                                                                qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
{
    if (auto manager = m_manager.lock())
        manager->reportProgress(task.taskIdentifier(), totalBytesWritten, totalBytesExpectedToWrite);
}

void AFNetworkManager::SessionDelegate::downloadTaskDidFinishDownloadingToURL(platform::URLSession &,
                                                                             platform::URLSessionDownloadTask &task,
                                                                             const QString &location)
{
    if (auto manager = m_manager.lock())
        manager->finishDownload(task, location);
}

void AFNetworkManager::SessionDelegate::taskDidCompleteWithError(platform::URLSession &, platform::URLSessionTask &task,
                                                                const platform::OptionalError &error)
{
    auto manager = m_manager.lock();
    if (!manager)
        return;
    // Done for tasks of every kind and with or without an error, so a finished task leaves the
    // table. Downloads alone are then passed on to failTransfer, which receives the error as it
    // came, set or not.
    manager->removeActiveTask(task.taskIdentifier());
    if (task.kind() == platform::URLSessionTask::Kind::Download)
        manager->failTransfer(task.taskIdentifier(), error);
}
