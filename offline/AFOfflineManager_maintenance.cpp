// The cloud download client's maintenance requests: history, one task's refresh, counts,
// deleting, clearing finished tasks, a torrent's files and their selection, the session refresh.
#include "offline/AFOfflineManager.h"

#include "app/AFDataCenter.h"
#include "model/AFReloginNotification.h"
#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "offline/AFOfflineReplies.h"
#include "offline/AFOffline_p.h"
#include "platform/dispatch.h"

namespace {

// "hash[0]", "hash[1]", ... as the service's own delete form writes the list.
QVariantMap hashParameters(const QStringList &ids)
{
    // Each key carries its own index, so the map's text ordering, which puts "hash[10]" before
    // "hash[2]", does not mix up the list.
    QVariantMap parameters{{QStringLiteral("flag"), 0}};
    for (qsizetype i = 0; i < ids.size(); ++i)
        parameters.insert(QStringLiteral("hash[%1]").arg(i), ids.at(i));
    return parameters;
}

} // namespace

// Common road of the requests below: sends the action, turns a refused reply into an error and
// logs it. The handler is called without a null check, so a caller must pass a real one and test
// its own optional completion inside it.
void AFOfflineManager::runMaintenance(const QString &action, int method, const QVariantMap &parameters,
                                      const QString &fallbackMessage,
                                      std::function<void(const QVariantMap &, const platform::OptionalError &)> handler)
{
    requestLixian(action, method, parameters,
                  [action, fallbackMessage, handler = std::move(handler)](const QVariant &reply,
                                                                          const platform::OptionalError &error) {
                      // A transport error wins and the reply is then not judged; judgeMaintenance
                      // runs only when the request itself went through.
                      const platform::OptionalError failure
                          = error ? error : AFOfflineReplies::judgeMaintenance(reply, fallbackMessage);
                      if (failure)
                          qCInfo(lcOffline).noquote()
                              << QStringLiteral("离线任务请求失败 (%1): %2").arg(action, failure->localizedDescription);
                      // The handler gets either the reply and no error, or an empty map and an
                      // error, so it needs to test only the error.
                      handler(failure ? QVariantMap() : reply.toMap(), failure);
                  });
}

// Reads one page of the history and hands the tasks straight to the completion; nothing is stored
// in the manager here.
void AFOfflineManager::fetchCompletedTasksWithPage(qint64 page, TasksCompletion completion)
{
    runMaintenance(QStringLiteral("task_del_history"), AFHTTPMethodGET,
                   {{QStringLiteral("page"), page}, {QStringLiteral("page_size"), kHistoryPageSize}},
                   QStringLiteral("获取历史任务失败"),
                   [completion = std::move(completion)](const QVariantMap &reply, const platform::OptionalError &error) {
                       if (!completion)
                           return;
                       if (error) {
                           completion(std::nullopt, error);
                           return;
                       }
                       AFOfflineTaskList tasks;
                       // A reply without "tasks" gives an empty list, which is reported as a
                       // success with no tasks. Entries that are not objects are skipped, so the
                       // result can be shorter than the list the service sent.
                       for (const QVariant &entry : reply.value(QStringLiteral("tasks")).toList()) {
                           if (entry.typeId() == QMetaType::QVariantMap)
                               tasks << AFOfflineTask::taskWithDictionary(entry.toMap());
                       }
                       completion(tasks, std::nullopt);
                   });
}

// Fetches the task list again and looks for the same ID in it, since no request for a single task
// is made. The caller's own object is updated in place, so whoever holds that pointer sees the new
// values.
void AFOfflineManager::refreshTask(const AFOfflineTaskPtr &task, BoolCompletion completion)
{
    if (!task || task->taskID().isEmpty()) {
        if (completion)
            completion(false, AFOfflineReplies::error(QStringLiteral("任务ID为空")));
        return;
    }
    fetchOfflineTasksWithCompletion([this, task, completion = std::move(completion)](
                                        const std::optional<AFOfflineTaskList> &tasks, const platform::OptionalError &error) {
        if (error) {
            if (completion)
                completion(false, error);
            return;
        }
        // With neither a list nor an error the loop has nothing to visit, and the call ends as
        // "任务不存在", just as for a task the list no longer holds.
        for (const AFOfflineTaskPtr &fresh : tasks.value_or(AFOfflineTaskList())) {
            if (fresh->taskID() != task->taskID())
                continue;
            // Only these progress fields are copied; whatever else the fresh entry holds is
            // dropped with it. A new field that changes during a download has to be added here to
            // be refreshed.
            task->setStatus(fresh->status());
            task->setPercentDone(fresh->percentDone());
            task->setDownloadSpeed(fresh->downloadSpeed());
            task->setDownloadedSize(fresh->downloadedSize());
            task->setPeers(fresh->peers());
            task->setLeftTime(fresh->leftTime());
            // Posted after the last field is set, so an observer reads a fully updated task, and
            // before the completion runs.
            platform::NotificationCenter::defaultCenter().post(AFOfflineTaskDidUpdateNotification, this,
                                                               {{QStringLiteral("task"), QVariant::fromValue(task)}});
            if (completion)
                completion(true, std::nullopt);
            return;
        }
        if (completion)
            completion(false, AFOfflineReplies::error(QStringLiteral("任务不存在")));
    });
}

// On failure the completion gets four zeros together with the error, so a caller must look at the
// error before taking 0 for a real count.
void AFOfflineManager::fetchTaskCountWithCompletion(CountCompletion completion)
{
    qCInfo(lcOffline).noquote() << QStringLiteral("获取离线任务数量统计...");
    runMaintenance(QStringLiteral("task_count"), AFHTTPMethodPOST, {{QStringLiteral("stat"), QStringLiteral("0")}},
                   QStringLiteral("获取任务数量失败"),
                   [completion = std::move(completion)](const QVariantMap &reply, const platform::OptionalError &error) {
                       if (error) {
                           qCInfo(lcOffline).noquote()
                               << QStringLiteral("获取任务数量失败: %1").arg(error->localizedDescription);
                           if (completion)
                               completion(0, 0, 0, 0, error);
                           return;
                       }
                       // Captures the reply by reference, which holds only because it is used
                       // within this handler; it must not be stored or passed to later work. A
                       // missing counter reads as 0.
                       const auto count = [&reply](const char *key) {
                           return AFReplyValue::integerValue(reply.value(QLatin1String(key)));
                       };
                       const qint64 total = count("total_count");
                       const qint64 failed = count("failed_count");
                       const qint64 finished = count("finished_count");
                       const qint64 downloading = count("downloading_count");
                       qCInfo(lcOffline).noquote()
                           << QStringLiteral("任务数量统计 - 总数: %1, 失败: %2, 完成: %3, 下载中: %4")
                                  .arg(total).arg(failed).arg(finished).arg(downloading);
                       if (completion)
                           completion(total, failed, finished, downloading, std::nullopt);
                   });
}

// Nothing changes locally until the service has accepted the deletion; a failed request leaves the
// cache alone and posts no notification.
void AFOfflineManager::deleteTask(const AFOfflineTaskPtr &task, BoolCompletion completion)
{
    if (!task || task->taskID().isEmpty()) {
        if (completion)
            completion(false, AFOfflineReplies::error(QStringLiteral("任务ID为空")));
        return;
    }
    runMaintenance(QStringLiteral("task_del"), AFHTTPMethodGET, hashParameters({task->taskID()}),
                   QStringLiteral("删除任务失败"),
                   [this, task, completion = std::move(completion)](const QVariantMap &,
                                                                    const platform::OptionalError &error) {
                       if (error) {
                           if (completion)
                               completion(false, error);
                           return;
                       }
                       // The cache is changed before the notification and the completion, so code
                       // that reacts to either one works with the list after the removal.
                       removeFromCache({task});
                       platform::NotificationCenter::defaultCenter().post(
                           AFOfflineTaskDidDeleteNotification, this, {{QStringLiteral("task"), QVariant::fromValue(task)}});
                       if (completion)
                           completion(true, std::nullopt);
                   });
}

void AFOfflineManager::deleteTasks(const AFOfflineTaskList &tasks, BoolCompletion completion)
{
    // An empty list is a success without a request, while a list in which no task has a usable ID
    // is an error further down.
    if (tasks.isEmpty()) {
        if (completion)
            completion(true, std::nullopt);
        return;
    }
    QStringList ids;
    // Null tasks and tasks without an ID are left out of the request and do not fail the batch:
    // three tasks, one of them null, send "hash[0]" and "hash[1]".
    for (const AFOfflineTaskPtr &task : tasks)
        if (task && !task->taskID().isEmpty())
            ids << task->taskID();
    if (ids.isEmpty()) {
        if (completion)
            completion(false, AFOfflineReplies::error(QStringLiteral("没有有效的任务ID")));
        return;
    }
    // One request carries the whole batch, so one reply decides for all of its tasks and there is
    // no result per task.
    runMaintenance(QStringLiteral("task_del"), AFHTTPMethodGET, hashParameters(ids), QStringLiteral("删除任务失败"),
                   [this, tasks, completion = std::move(completion)](const QVariantMap &,
                                                                     const platform::OptionalError &error) {
                       if (error) {
                           if (completion)
                               completion(false, error);
                           return;
                       }
                       // This is the list as the caller passed it, not the filtered IDs, so null
                       // tasks and tasks without an ID reach removeFromCache as well.
                       removeFromCache(tasks);
                       // The caller hears of the success before the list is fetched again. Unlike
                       // deleteTask, this path posts no delete notification of its own.
                       if (completion)
                           completion(true, std::nullopt);
                       // Fetched without a completion: the outcome of this refresh is not reported
                       // to the caller, whose deletion has already succeeded.
                       fetchOfflineTasksWithCompletion(nullptr);
                   });
}

// Which tasks go is left to the service, as the request names none. The cache is not trimmed here;
// the list is fetched again once the service has agreed.
void AFOfflineManager::clearCompletedTasksWithCompletion(BoolCompletion completion)
{
    runMaintenance(QStringLiteral("task_clear"), AFHTTPMethodPOST, {}, QStringLiteral("清空已完成任务失败"),
                   [this, completion = std::move(completion)](const QVariantMap &, const platform::OptionalError &error) {
                       if (error) {
                           if (completion)
                               completion(false, error);
                           return;
                       }
                       // Success means that the service cleared the tasks, not that the new list
                       // has arrived: the fetch starts only after this call.
                       if (completion)
                           completion(true, std::nullopt);
                       fetchOfflineTasksWithCompletion(nullptr);
                   });
}

void AFOfflineManager::fetchFileListForTask(const AFOfflineTaskPtr &task, ValueCompletion completion)
{
    // The info hash is what the request identifies a torrent by, so a task without one is turned
    // away before anything is sent.
    if (!task || task->infoHash().isEmpty()) {
        if (completion)
            completion(QVariant(), AFOfflineReplies::error(QStringLiteral("不是BT任务")));
        return;
    }
    runMaintenance(QStringLiteral("torrent"), AFHTTPMethodGET, {{QStringLiteral("info_hash"), task->infoHash()}},
                   QStringLiteral("获取种子文件列表失败"),
                   [completion = std::move(completion)](const QVariantMap &reply, const platform::OptionalError &error) {
                       // The list is passed on as the service sent it, without conversion. If the
                       // reply lacks the key, the completion gets an invalid QVariant and no
                       // error, so the caller has to check the value too.
                       if (completion)
                           completion(error ? QVariant() : reply.value(QStringLiteral("torrent_filelist_web")), error);
                   });
}

// Sends the chosen files as one comma-separated text; success means only that the service accepted
// it, and the task object is not changed.
void AFOfflineManager::selectFiles(const QVariantList &files, const AFOfflineTaskPtr &task, BoolCompletion completion)
{
    if (!task || task->infoHash().isEmpty()) {
        if (completion)
            completion(false, AFOfflineReplies::error(QStringLiteral("不是BT任务")));
        return;
    }
    QStringList wanted;
    // The order of the input is kept, so "0" and "2" become "0,2". A value with no text form still
    // takes a place as an empty item, and an empty input gives an empty "wanted".
    for (const QVariant &file : files)
        wanted << AFReplyValue::textValue(file).value_or(QString());
    const QVariantMap parameters{{QStringLiteral("info_hash"), task->infoHash()},
                                 {QStringLiteral("wanted"), wanted.join(QLatin1Char(','))},
                                 {QStringLiteral("unwanted"), QString(QLatin1String(""))}};
    runMaintenance(QStringLiteral("set_file_status"), AFHTTPMethodGET, parameters, QStringLiteral("选择文件失败"),
                   [completion = std::move(completion)](const QVariantMap &, const platform::OptionalError &error) {
                       if (completion)
                           completion(!error, error);
                   });
}

// Puts the stored cookie back on the network manager and reports whether a retry makes sense. No
// request is made: true means that the cookie was set again, not that the service accepted it, and
// repeating the failed request is left to the completion.
void AFOfflineManager::refreshAuthenticationAndRetry(std::function<void(bool)> completion)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // Without a user there is nobody to ask for a new login, so this ends with false and no
    // notification, unlike the empty cookie below.
    if (!user) {
        qCInfo(lcOffline).noquote() << QStringLiteral("无法刷新认证：没有当前用户");
        if (completion)
            completion(false);
        return;
    }
    if (!user->cookie().isEmpty()) {
        AFNetworkManager::sharedManager()->setCookie(user->cookie());
        qCInfo(lcOffline).noquote() << QStringLiteral("重新设置Cookie到NetworkManager");
        // The delayed block holds only a weak reference and does not capture the manager. If the
        // manager goes away within the 500 ms, the completion is not called at all, so a caller
        // must not count on an answer.
        std::weak_ptr<bool> alive = m_alive;
        platform::DispatchQueue::main()->after(std::chrono::milliseconds(500), [alive, completion] {
            if (!alive.expired() && completion)
                completion(true);
        });
        return;
    }
    qCInfo(lcOffline).noquote() << QStringLiteral("无法刷新认证：用户Cookie为空");
    // Posted before the completion, so the demand for a new login is already out when the caller
    // learns that no retry is possible.
    platform::NotificationCenter::defaultCenter().post(AFUserNeedsReloginNotification, nullptr,
                                                       {{QStringLiteral("reason"), QStringLiteral("Cookie已失效")}});
    if (completion)
        completion(false);
}
