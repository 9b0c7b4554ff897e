// The cloud download client's life cycle, its cache and refresh timer, the sign step, the task
// list and the quota.
#include "offline/AFOfflineManager.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "model/AFServiceHosts.h"
#include "model/AFSharedInstance.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "offline/AFOfflineReplies.h"
#include "offline/AFOfflineTestSeams.h"
#include "offline/AFOffline_p.h"
#include "platform/dispatch.h"
#include "platform/percent_encoding.h"
#include "model/AFReplyValue.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcOffline, "halvern.offline")

namespace {

const QString kSignPath = QStringLiteral("/?ct=offline&ac=space");
// Actions are appended to this path: "task_lists" gives "/web/lixian/?ct=lixian&ac=task_lists".
const QString kLixianPath = QStringLiteral("/web/lixian/?ct=lixian&ac=");
const QString kQuotaPath = QStringLiteral("/lixian/?ct=lixian&ac=get_quota_package_info");

AFSharedInstance<AFOfflineManager> &sharedInstance()
{
    static AFSharedInstance<AFOfflineManager> instance;
    return instance;
}

class MainRunLoopClock final : public AFOfflineRefreshClock {
public:
    std::shared_ptr<void> scheduleRepeating(double seconds, std::function<void()> tick) override
    {
        auto *timer = new QTimer;
        // The caller may be on a thread without an event loop, where a QTimer would not fire, so
        // the timer moves to the application's thread. Without an application object it stays on
        // the thread that made it.
        timer->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : timer->thread());
        timer->setInterval(int(seconds * 1000));
        QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
        // A QTimer must be started from the thread it lives in, so the start is queued there and
        // the interval begins when that event loop handles it.
        QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
        // The last handle may be released on another thread; deleteLater leaves the deletion to
        // the timer's own event loop, which also lets a tick release its own handle.
        return std::shared_ptr<QTimer>(timer, [](QTimer *t) { QMetaObject::invokeMethod(t, &QObject::deleteLater); });
    }
};

} // namespace

std::shared_ptr<AFOfflineRefreshClock> AFOfflineRefreshClock::mainRunLoop()
{
    static const auto clock = std::make_shared<MainRunLoopClock>();
    return clock;
}

std::shared_ptr<AFOfflineManager> AFOfflineManager::sharedManager()
{
    return sharedInstance().get([] { return std::make_shared<AFOfflineManager>(); });
}

void AFOfflineTestSeams::resetSharedState()
{
    sharedInstance().reset();
    resetExtractManager();
}

// A null clock selects the main run loop's. The logout callback and the timer hold a weak copy of
// m_alive beside this, since either may be reached after the manager is gone. The refresh timer
// starts last, once the queue and the observer exist.
AFOfflineManager::AFOfflineManager(std::shared_ptr<AFOfflineRefreshClock> clock)
    : m_clock(clock ? std::move(clock) : AFOfflineRefreshClock::mainRunLoop()),
      m_dataQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.offline")))
{
    std::weak_ptr<bool> alive = m_alive;
    auto &center = platform::NotificationCenter::defaultCenter();
    m_logoutObserver = platform::ObserverGuard(
        center, center.addObserver(AFUserDidLogoutNotification, nullptr, platform::DispatchQueue::main(),
                                   [this, alive](const platform::Notification &) {
                                       if (!alive.expired())
                                           userDidLogout();
                                   }));
    startRefreshTimer();
}

AFOfflineManager::~AFOfflineManager()
{
    // The observer goes first so that no further sign-out is taken on. Resetting m_alive then
    // turns callbacks still waiting elsewhere into no-ops, provided they test their weak copy
    // before touching this.
    m_logoutObserver.reset();
    m_alive.reset();
    m_refreshTimer.reset();
}

quint64 AFOfflineManager::session() const { return m_session.load(); }

void AFOfflineManager::userDidLogout()
{
    // The number is raised before the clearing is queued, so a task list requested under the old
    // session fails the comparison in fetchOfflineTasksWithCompletion if its reply arrives from
    // now on, and does not refill the cache.
    ++m_session;
    clearTaskCache();
}

void AFOfflineManager::postOnMain(const QString &name, const QVariantMap &userInfo)
{
    const void *object = this;
    platform::runOnMain([name, userInfo, object] {
        platform::NotificationCenter::defaultCenter().post(name, object, userInfo);
    });
}

// ---- the cache --------------------------------------------------------------------------------

AFOfflineTaskList AFOfflineManager::cachedTasks() const
{
    AFOfflineTaskList copy;
    // sync returns after the copy is made, so the caller gets a list of its own that later cache
    // changes do not alter. The entries are pointers, so the task objects themselves are shared.
    m_dataQueue->sync([&] { copy = m_taskCache; });
    return copy;
}

void AFOfflineManager::clearTaskCache()
{
    // Cache writes are queued and the caller does not wait. m_alive is tested inside the block,
    // because the queue may run it after the manager has ended, when m_taskCache no longer exists.
    m_dataQueue->async([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            m_taskCache.clear();
    });
}

void AFOfflineManager::appendToCache(const AFOfflineTaskPtr &task)
{
    m_dataQueue->async([this, task, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            m_taskCache.append(task);
    });
}

void AFOfflineManager::replaceCache(const AFOfflineTaskList &tasks)
{
    m_dataQueue->async([this, tasks, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            m_taskCache = tasks;
    });
}

void AFOfflineManager::removeFromCache(const AFOfflineTaskList &tasks)
{
    m_dataQueue->async([this, tasks, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        m_taskCache.removeIf([&tasks](const AFOfflineTaskPtr &cached) { return tasks.contains(cached); });
    });
}

// ---- the refresh timer ------------------------------------------------------------------------

void AFOfflineManager::startRefreshTimer()
{
    std::weak_ptr<bool> alive = m_alive;
    auto start = [this, alive] {
        if (alive.expired())
            return;
        // Assigning the new handle releases the old one, so with the main run loop clock starting
        // twice leaves one timer running.
        m_refreshTimer = m_clock->scheduleRepeating(kRefreshInterval, [this, alive] {
            if (!alive.expired())
                autoRefreshTasks();
        });
    };
    // Start and stop both change m_refreshTimer on the main thread. When called from another
    // thread, the change may not have happened yet when the method returns.
    if (platform::isMainThread())
        start();
    else
        platform::runOnMain(start);
}

void AFOfflineManager::stopRefreshTimer()
{
    std::weak_ptr<bool> alive = m_alive;
    auto stop = [this, alive] {
        if (!alive.expired())
            m_refreshTimer.reset();
    };
    if (platform::isMainThread())
        stop();
    else
        platform::runOnMain(stop);
}

void AFOfflineManager::autoRefreshTasks()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || !user->hasUserID())
        return;
    bool running = false;
    m_dataQueue->sync([&] {
        running = std::any_of(m_taskCache.cbegin(), m_taskCache.cend(), [](const AFOfflineTaskPtr &task) {
            return task->status() == AFOfflineTask::StatusDownloading;
        });
    });
    // A tick costs a request just while a cached task is downloading; an empty cache, or one of
    // finished tasks, waits for somebody else to fetch the list. With a null completion the result
    // shows up through the cache and the update notification.
    if (running)
        fetchOfflineTasksWithCompletion(nullptr);
}

// ---- requests ---------------------------------------------------------------------------------

void AFOfflineManager::requestLixian(const QString &action, int method, const QVariantMap &parameters,
                                     ReplyHandler handler)
{
    // The JSON road sends the cookie last handed to the request client: make it the signed-in
    // user's, whichever request of this client comes first.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    const auto network = AFNetworkManager::sharedManager();
    if (user && !user->cookie().isEmpty() && network->currentCookie() != user->cookie())
        network->setCookie(user->cookie());
    std::weak_ptr<bool> alive = m_alive;
    AFNetworkManager::sharedManager()->requestWithURL(
        AFServiceHosts::address(AFServiceHosts::Role::Site, kLixianPath + action), method, parameters,
        [alive, handler = std::move(handler)](const QVariant &reply, const platform::OptionalError &error) {
            if (!alive.expired())
                handler(reply, error);
        });
}

void AFOfflineManager::fetchOfflineSignWithCompletion(MapCompletion completion)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    const QString userID = user && user->hasUserID() ? user->userIDString() : QString(QLatin1String(""));
    std::weak_ptr<bool> alive = m_alive;
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Site, kSignPath), QStringLiteral("GET"), {}, std::nullopt,
        [alive, userID, completion = std::move(completion)](const std::optional<QByteArray> &data,
                                                            const platform::OptionalError &error) {
            // Once the manager has ended, the completion is not called at all, so a caller must
            // not count on getting an answer.
            if (alive.expired() || !completion)
                return;
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            const AFOfflineReplies::SignReading reading = AFOfflineReplies::readSign(data.value_or(QByteArray()), userID);
            completion(reading.sign, reading.error);
        });
}

void AFOfflineManager::fetchOfflineTasksWithCompletion(TasksCompletion completion)
{
    // Taken before the sign request, so a sign-out during either of the two requests is noticed
    // when the list arrives.
    const quint64 sentIn = session();
    std::weak_ptr<bool> alive = m_alive;
    fetchOfflineSignWithCompletion([this, alive, sentIn, completion = std::move(completion)](
                                       const std::optional<QVariantMap> &sign, const platform::OptionalError &) mutable {
        // The sign step's error is ignored: without a sign the list is asked for with page 1
        // alone, and that reply decides the result. insert() lets the sign's fields replace equal
        // keys, so a "page" among them would win over the 1 set here.
        QVariantMap parameters{{QStringLiteral("page"), 1}};
        if (sign)
            parameters.insert(*sign);
        postLixianForm(QStringLiteral("task_lists"), parameters,
                       [this, sentIn, completion = std::move(completion)](const QByteArray &body,
                                                                          const platform::OptionalError &error) {
                           if (error) {
                               qCInfo(lcOffline).noquote()
                                   << QStringLiteral("获取离线任务列表失败: %1").arg(error->localizedDescription);
                               if (completion)
                                   completion(std::nullopt, error);
                               return;
                           }
                           // At most the first 4096 bytes are logged, after passing through the
                           // redaction. A cut inside a UTF-8 character affects the log text alone,
                           // as readTaskList gets the whole body.
                           qCDebug(lcOffline).noquote() << AFRedactedLogText(QString::fromUtf8(body.left(4096)));
                           const AFOfflineReplies::ListReading reading = AFOfflineReplies::readTaskList(body);
                           if (reading.error) {
                               if (completion)
                                   completion(std::nullopt, reading.error);
                               return;
                           }
                           if (session() != sentIn) {
                               // The account signed out meanwhile: its tasks are not this session's.
                               if (completion)
                                   completion(std::nullopt, AFOfflineReplies::error(QStringLiteral("用户未登录")));
                               return;
                           }
                           qCInfo(lcOffline).noquote()
                               << QStringLiteral("获取到 %1 个离线任务").arg(reading.entries.size());
                           AFOfflineTaskList tasks;
                           tasks.reserve(reading.entries.size());
                           for (const QJsonValue &entry : reading.entries) {
                               // Entries that are not JSON objects are skipped, so the list can be
                               // shorter than the count logged above: three entries with one null
                               // among them give two tasks.
                               if (entry.isObject())
                                   tasks << AFOfflineTask::taskWithJSONObject(entry.toObject());
                           }
                           // The cache write is only queued, so observers and the completion are
                           // handed the list itself instead of having to read it back.
                           replaceCache(tasks);
                           platform::NotificationCenter::defaultCenter().post(
                               AFOfflineTaskListDidUpdateNotification, this,
                               {{QStringLiteral("tasks"), QVariant::fromValue(tasks)}});
                           if (completion)
                               completion(tasks, std::nullopt);
                       });
    });
}

void AFOfflineManager::postLixianForm(const QString &action, const QVariantMap &fields, BodyHandler handler)
{
    // The form and headers of the request client's "/web/lixian/" road, with the reply body left
    // to the caller to read.
    platform::QueryItems items;
    // A value without a text form is sent as an empty field rather than left out. QVariantMap
    // iterates by key, so the fields go out in key order.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        items.append({it.key(), AFReplyValue::textValue(it.value()).value_or(QString())});
    const QString site = AFServiceHosts::baseAddress(AFServiceHosts::Role::Site);
    const AFNetworkManager::Headers headers{
        {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8")},
        {QStringLiteral("Accept"), QStringLiteral("application/json, text/javascript, */*; q=0.01")},
        {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")},
        {QStringLiteral("Origin"), site},
        {QStringLiteral("Referer"), site + QStringLiteral("/?tab=offline&mode=wangpan")}};
    AFNetworkManager::RequestOptions options;
    options.canEcEncode = false;
    std::weak_ptr<bool> alive = m_alive;
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Site, kLixianPath + action), QStringLiteral("POST"), headers,
        platform::formEncode(items), options,
        [alive, handler = std::move(handler)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // A reply without a body reaches the handler as an empty array, so a handler has to
            // look at the error first to tell a failed request from an empty answer.
            if (!alive.expired())
                handler(data.value_or(QByteArray()), error);
        });
}

void AFOfflineManager::fetchQuotaInfoWithCompletion(MapCompletion completion)
{
    AFNetworkManager::RequestOptions options;
    // Unlike the list request, this one also clears canModifyUrl, and it takes its address from
    // the Offline role where the sign and list requests use the Site role.
    options.canModifyUrl = false;
    options.canEcEncode = false;
    std::weak_ptr<bool> alive = m_alive;
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Offline, kQuotaPath), QStringLiteral("GET"), {}, std::nullopt,
        options,
        [alive, completion = std::move(completion)](const std::optional<QByteArray> &data,
                                                    const platform::OptionalError &error) {
            if (alive.expired() || !completion)
                return;
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            const AFOfflineReplies::QuotaReading reading = AFOfflineReplies::readQuota(data.value_or(QByteArray()));
            // Both results of readQuota are passed on together; a missing body was handed to it as
            // an empty one, which leaves the verdict to readQuota.
            completion(reading.quota, reading.error);
        });
}
