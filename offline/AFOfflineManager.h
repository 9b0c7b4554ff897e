#pragma once

#include "offline/AFOfflineTask.h"
#include "platform/error.h"
#include "platform/notification_center.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DispatchQueue;
}

// Posted by the manager (object: the manager). "tasks": the new list / "task": the task.
inline const QString AFOfflineTaskListDidUpdateNotification = QStringLiteral("AFOfflineTaskListDidUpdateNotification");
inline const QString AFOfflineTaskDidAddNotification = QStringLiteral("AFOfflineTaskDidAddNotification");
inline const QString AFOfflineTaskDidUpdateNotification = QStringLiteral("AFOfflineTaskDidUpdateNotification");
inline const QString AFOfflineTaskDidDeleteNotification = QStringLiteral("AFOfflineTaskDidDeleteNotification");

// Where the refresh timer ticks: the main run loop, or a clock a test moves by hand. The returned
// handle keeps the repeating timer alive; dropping it stops the timer.
class AFOfflineRefreshClock {
public:
    virtual ~AFOfflineRefreshClock() = default;
    virtual std::shared_ptr<void> scheduleRepeating(double seconds, std::function<void()> tick) = 0;
    // A QTimer on the main thread.
    static std::shared_ptr<AFOfflineRefreshClock> mainRunLoop();
};

// The client of cloud (offline) downloads: the service fetches a link (HTTP, HTTPS, FTP, magnet,
// ed2k, thunder) or a torrent into a folder of the user's drive.
//
// one link:   sign step (/?ct=offline&ac=space) → add_task_url with sign, time, uid → judge →
//             task into the cache, AFOfflineTaskDidAddNotification → task-list fetch
// several:    add_task_url for each link at once, no sign → judge each → when the last reply is in:
//             the accepted ones as tasks (none: "添加任务失败") → task-list fetch
// torrent:    add_task_bt (multipart: "wp_path_id" and the file as "torrent") → info_hash → task
// task list:  sign step (its failure ignored) → task_lists → the cache replaced, list notification
// timer:      every 5 s, while a user is signed in and a cached task is downloading (status 1),
//             a task-list fetch. Signing out empties the cache; replies of the old session are dropped.
//
// Requests go through AFNetworkManager (the JSON road for "/web/lixian/"; sendRequest for the
// sign step, the quota, the torrent and the task list, whose long replies are read straight from
// the JSON); completions run on the main thread. The cache lives on
// the serial queue "com.halvern.offline".
class AFOfflineManager {
public:
    using TasksCompletion
        = std::function<void(const std::optional<AFOfflineTaskList> &tasks, const platform::OptionalError &error)>;
    using TaskCompletion = std::function<void(const AFOfflineTaskPtr &task, const platform::OptionalError &error)>;
    using MapCompletion
        = std::function<void(const std::optional<QVariantMap> &value, const platform::OptionalError &error)>;
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using CountCompletion = std::function<void(qint64 total, qint64 failed, qint64 finished, qint64 downloading,
                                               const platform::OptionalError &error)>;
    using ValueCompletion = std::function<void(const QVariant &value, const platform::OptionalError &error)>;

    static constexpr double kRefreshInterval = 5.0;
    static constexpr qint64 kHistoryPageSize = 50;

    static std::shared_ptr<AFOfflineManager> sharedManager();

    // Starts the refresh timer on `clock` (the main run loop when none).
    explicit AFOfflineManager(std::shared_ptr<AFOfflineRefreshClock> clock = {});
    ~AFOfflineManager();
    AFOfflineManager(const AFOfflineManager &) = delete;
    AFOfflineManager &operator=(const AFOfflineManager &) = delete;

    // ---- the add road (AFOfflineManager.cpp, _add.cpp) ---------------------------------------
    // {"sign", "time", "uid"} of the sign step.
    void fetchOfflineSignWithCompletion(MapCompletion completion);
    // Links are trimmed; those that are not valid download links are dropped. A null or empty
    // folder is the drive root "0".
    void addOfflineTasksWithURLs(const QStringList &urls, const QString &directoryID, TasksCompletion completion);
    void addOfflineTaskWithURL(const QString &url, const QString &directoryID, TaskCompletion completion);
    void addMagnetTask(const QString &url, const QString &directoryID, TaskCompletion completion);
    void addED2KTask(const QString &url, const QString &directoryID, TaskCompletion completion);
    // A null folder is sent as "0", an empty one as it is.
    void addTorrentTaskWithData(const QByteArray &torrent, const QString &directoryID, TaskCompletion completion);
    void fetchOfflineTasksWithCompletion(TasksCompletion completion);
    // {"total", "used", "remain", "count", "surplus"}.
    void fetchQuotaInfoWithCompletion(MapCompletion completion);

    // ---- the timer and the cache -------------------------------------------------------------
    void startRefreshTimer();
    void stopRefreshTimer();
    void autoRefreshTasks();
    AFOfflineTaskList cachedTasks() const;
    void clearTaskCache();

    // ---- maintenance (AFOfflineManager_maintenance.cpp) --------------------------------------
    // A request succeeds only on "state" true or "errno" 0; otherwise its "error_msg" or
    // "errtype" is the error and the cache stays as it was.
    void fetchCompletedTasksWithPage(qint64 page, TasksCompletion completion);
    // Copies the progress fields of the freshly listed task of the same ID into `task`.
    void refreshTask(const AFOfflineTaskPtr &task, BoolCompletion completion);
    void fetchTaskCountWithCompletion(CountCompletion completion);
    void deleteTask(const AFOfflineTaskPtr &task, BoolCompletion completion);
    void deleteTasks(const AFOfflineTaskList &tasks, BoolCompletion completion);
    void clearCompletedTasksWithCompletion(BoolCompletion completion);
    // The reply's "torrent_filelist_web", passed on unread.
    void fetchFileListForTask(const AFOfflineTaskPtr &task, ValueCompletion completion);
    void selectFiles(const QVariantList &files, const AFOfflineTaskPtr &task, BoolCompletion completion);
    void refreshAuthenticationAndRetry(std::function<void(bool success)> completion);

    // ---- link utilities (AFOfflineManager_links.cpp) -----------------------------------------
    // http, https and ftp links need a host; magnet, ed2k and thunder links (any case) need only
    // their prefix.
    static bool isValidDownloadURL(const QString &url);
    static qint64 taskTypeForURL(const QString &url);
    // The magnet's "dn", the ed2k's third part, else the last path component; unescaped.
    static std::optional<QString> extractTaskNameFromURL(const QString &url);
    // "temp_<milliseconds since 1970>_<hash of the link>".
    static QString generateTaskIDFromURL(const QString &url);
    static QString errorMessageFromResponse(const QVariantMap &response);

private:
    void addSingleLink(const QString &link, const QString &directoryID, TasksCompletion completion);
    void addEachLink(const QStringList &links, const QString &directoryID, TasksCompletion completion);
    using ReplyHandler = std::function<void(const QVariant &reply, const platform::OptionalError &error)>;
    void sendAddRequest(const QString &link, const QString &directoryID, const QString &savePath,
                        const std::optional<QVariantMap> &sign, ReplyHandler handler);
    // A request of the "/web/lixian/" interface on the site root; the handler runs on the main
    // thread unless the manager has gone.
    void requestLixian(const QString &action, int method, const QVariantMap &parameters, ReplyHandler handler);
    // The same POST through sendRequest, for a reply read from its raw body (the task list).
    using BodyHandler = std::function<void(const QByteArray &body, const platform::OptionalError &error)>;
    void postLixianForm(const QString &action, const QVariantMap &fields, BodyHandler handler);
    void runMaintenance(const QString &action, int method, const QVariantMap &parameters,
                        const QString &fallbackMessage,
                        std::function<void(const QVariantMap &reply, const platform::OptionalError &error)> handler);
    void prepareCookie();
    void appendToCache(const AFOfflineTaskPtr &task);
    void replaceCache(const AFOfflineTaskList &tasks);
    void removeFromCache(const AFOfflineTaskList &tasks);
    void postOnMain(const QString &name, const QVariantMap &userInfo);
    void userDidLogout();
    quint64 session() const;

    std::shared_ptr<AFOfflineRefreshClock> m_clock;
    std::shared_ptr<void> m_refreshTimer;
    std::shared_ptr<platform::DispatchQueue> m_dataQueue; // "com.halvern.offline": guards the cache
    AFOfflineTaskList m_taskCache;
    std::atomic<quint64> m_session{0}; // counts sign-outs
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    platform::ObserverGuard m_logoutObserver;
};
