// The add road of the cloud download client: links (one, or several at once) and torrents.
#include "offline/AFOfflineManager.h"

#include "app/AFDataCenter.h"
#include "model/AFReloginNotification.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "offline/AFOfflineReplies.h"
#include "offline/AFOffline_p.h"
#include "platform/cookie_store.h"

#include <QDateTime>
#include <QUuid>

namespace {

const QString kRootFolder = QStringLiteral("0");
// The limit counts QString characters, not bytes, and applies to text that was already redacted.
// The "..." comes on top, so a cut log entry is at most 103 characters long.
constexpr qsizetype kCookieLogLimit = 100;

// Callers redact the cookie header first and cut afterwards. Text of exactly 100 characters comes
// back whole; 101 characters become the first 100 plus "...".
QString cutForLog(const QString &text)
{
    return text.size() > kCookieLogLimit ? text.left(kCookieLogLimit) + QStringLiteral("...") : text;
}

// Builds the local task for an accepted link from the link itself and the verdict, without another
// request. Both link roads use it, so a task looks the same whether its link was sent alone or in
// a batch.
AFOfflineTaskPtr taskForLink(const QString &link, const QString &directoryID, const AFOfflineReplies::AddVerdict &verdict)
{
    auto task = std::make_shared<AFOfflineTask>();
    task->setUrl(link);
    // The info hash doubles as the task ID when the reply gave one. Without it the task gets a
    // generated "temp_" ID, which is local and must not be taken for an ID known to the service.
    if (verdict.infoHash.isEmpty()) {
        task->setTaskID(AFOfflineManager::generateTaskIDFromURL(link));
        task->setInfoHash(QString(QLatin1String("")));
    } else {
        task->setTaskID(verdict.infoHash);
        task->setInfoHash(verdict.infoHash);
    }
    // The name is picked in order: the one in the reply, the one found in the link, then a fixed
    // placeholder. A magnet link ending in "&dn=abc" whose reply has no name is thus called "abc".
    QString name = verdict.name;
    if (name.isEmpty())
        name = AFOfflineManager::extractTaskNameFromURL(link).value_or(QString());
    task->setName(name.isEmpty() ? QStringLiteral("未命名任务") : name);
    task->setType(AFOfflineManager::taskTypeForURL(link));
    task->setStatus(AFOfflineTask::StatusWaiting);
    task->setSaveDirectoryID(directoryID);
    task->setCreateTime(QDateTime::currentDateTimeUtc());
    return task;
}

// Builds one multipart section. The blank line after the headers marks where the content starts,
// and the closing line break makes the next "--boundary" begin on a line of its own, so sections
// can simply be concatenated. With an empty contentType that header is left out, as for the plain
// "wp_path_id" field.
QByteArray formPart(const QByteArray &boundary, const QByteArray &disposition, const QByteArray &contentType,
                    const QByteArray &content)
{
    QByteArray part = "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
    if (!contentType.isEmpty())
        part += "Content-Type: " + contentType + "\r\n";
    return part + "\r\n" + content + "\r\n";
}

} // namespace

// Hands the network manager a cookie before links are sent. The user's own cookie wins; only when
// it is empty is one rebuilt from the cookie store. With no user, or nothing stored for the site,
// it returns without touching the network manager, and the caller carries on.
void AFOfflineManager::prepareCookie()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user)
        return;
    if (!user->cookie().isEmpty()) {
        AFNetworkManager::sharedManager()->setCookie(user->cookie());
        qCInfo(lcOffline).noquote() << QStringLiteral("设置Cookie到NetworkManager: %1")
                                           .arg(cutForLog(AFLogRedaction::cookieHeader(user->cookie())));
        return;
    }
    const QList<platform::HTTPCookie> stored
        = platform::sharedCookieStore()->cookiesForURL(AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/")));
    if (stored.isEmpty()) {
        qCWarning(lcOffline).noquote() << QStringLiteral("警告：用户Cookie为空，且无法从CookieStorage恢复");
        return;
    }
    // Joins the stored cookies in the form of a Cookie request header: a=1 and b=2 become "a=1;
    // b=2".
    QStringList pairs;
    for (const platform::HTTPCookie &cookie : stored)
        pairs << QStringLiteral("%1=%2").arg(cookie.name, cookie.value);
    const QString cookie = pairs.join(QStringLiteral("; "));
    // The rebuilt cookie is written to the user as well as to the network manager, since
    // sendAddRequest and the check above read it from the user.
    user->setCookie(cookie);
    AFNetworkManager::sharedManager()->setCookie(cookie);
    qCInfo(lcOffline).noquote() << QStringLiteral("从NSHTTPCookieStorage恢复Cookie: %1")
                                       .arg(cutForLog(AFLogRedaction::cookieHeader(cookie)));
}

// Entry point of the link road: checks the user, prepares the cookie, filters the links and picks
// the road by how many are left. The two early failures call the completion before this method
// returns, so a caller must be ready for it to run inside the call.
void AFOfflineManager::addOfflineTasksWithURLs(const QStringList &urls, const QString &directoryID,
                                               TasksCompletion completion)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || !user->hasUserID()) {
        if (completion)
            completion(std::nullopt, AFOfflineReplies::error(QStringLiteral("用户未登录")));
        return;
    }
    prepareCookie();
    const QString folder = directoryID.isEmpty() ? kRootFolder : directoryID;
    // Order is kept and duplicates are not removed, so the same link given twice is sent twice and
    // takes the batch road.
    QStringList links;
    for (const QString &url : urls) {
        const QString link = url.trimmed();
        if (!link.isEmpty() && isValidDownloadURL(link))
            links << link;
    }
    if (links.isEmpty()) {
        if (completion)
            completion(std::nullopt, AFOfflineReplies::error(QStringLiteral("没有有效的下载链接")));
        return;
    }
    // The count after filtering decides, not the size of the input. For {" magnet:?xt=1 ", "",
    // "abc"} only the trimmed magnet link survives, so it takes the single road with the sign
    // step. Two or more survivors go out without a sign.
    if (links.size() == 1)
        addSingleLink(links.first(), folder, std::move(completion));
    else
        addEachLink(links, folder, std::move(completion));
}

// Wraps the list method with a list of one, so either the link is dropped as invalid or the single
// road is taken, and the result holds at most one task.
void AFOfflineManager::addOfflineTaskWithURL(const QString &url, const QString &directoryID, TaskCompletion completion)
{
    addOfflineTasksWithURLs({url}, directoryID,
                            [completion = std::move(completion)](const std::optional<AFOfflineTaskList> &tasks,
                                                                 const platform::OptionalError &error) {
                                // The wrapper lambda is non-empty even when the caller passed no
                                // completion, so the null check of the list method cannot catch
                                // that case and it is repeated here.
                                if (!completion)
                                    return;
                                if (error)
                                    completion(nullptr, error);
                                else
                                    completion(tasks && !tasks->isEmpty() ? tasks->first() : nullptr, std::nullopt);
                            });
}

// Shares the general link road and does not check the scheme: the link type comes from the link
// itself, so any valid download link is accepted here.
void AFOfflineManager::addMagnetTask(const QString &url, const QString &directoryID, TaskCompletion completion)
{
    addOfflineTaskWithURL(url, directoryID, std::move(completion));
}

void AFOfflineManager::addED2KTask(const QString &url, const QString &directoryID, TaskCompletion completion)
{
    addOfflineTaskWithURL(url, directoryID, std::move(completion));
}

// Common last step of both link roads: builds the form fields, logs them redacted and posts them.
// The sign is optional; without one the request carries just the link and the two folder fields.
void AFOfflineManager::sendAddRequest(const QString &link, const QString &directoryID, const QString &savePath,
                                      const std::optional<QVariantMap> &sign, ReplyHandler handler)
{
    QVariantMap fields{{QStringLiteral("url"), link},
                       {QStringLiteral("savepath"), savePath},
                       {QStringLiteral("wp_path_id"), directoryID}};
    if (sign) {
        // Merges the whole sign map into the form. A key already present would be overwritten, so
        // the sign map must not contain "url", "savepath" or "wp_path_id".
        fields.insert(*sign);
        qCInfo(lcOffline).noquote() << QStringLiteral("使用签名: sign=%1, time=%2, uid=%3")
                                           .arg(AFRedactedText(sign->value(QStringLiteral("sign")).toString()),
                                                sign->value(QStringLiteral("time")).toString(),
                                                AFRedactedText(sign->value(QStringLiteral("uid")).toString()));
    }
    qCInfo(lcOffline).noquote() << QStringLiteral("离线下载API请求:");
    qCInfo(lcOffline).noquote() << QStringLiteral("  参数: %1").arg(AFLogRedaction::parameters(fields));
    qCInfo(lcOffline).noquote() << QStringLiteral("  目录ID: %1").arg(directoryID);
    // The user is read here only for the log; a missing user or cookie is noted and the request
    // still goes out.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->cookie().isEmpty()) {
        qCInfo(lcOffline).noquote() << QStringLiteral("  警告：无Cookie信息");
    } else {
        qCInfo(lcOffline).noquote() << QStringLiteral("  Cookie: %1").arg(AFLogRedaction::cookieHeader(user->cookie()));
        const QMap<QString, QString> cookies = user->loginCookiesDictionary();
        for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
            qCInfo(lcOffline).noquote() << QStringLiteral("    %1=%2").arg(it.key(), AFLogRedaction::mask(it.value()));
    }
    requestLixian(QStringLiteral("add_task_url"), AFHTTPMethodPOST, fields, std::move(handler));
}

void AFOfflineManager::addSingleLink(const QString &link, const QString &directoryID, TasksCompletion completion)
{
    // Taken before the sign step, so that a sign-out during either of the two requests is noticed
    // when the add reply arrives.
    const quint64 sentIn = session();
    // The lambda is mutable so that the completion can be moved into the reply handler instead of
    // copied. It is therefore empty afterwards, and this callback may run only once.
    fetchOfflineSignWithCompletion([this, link, directoryID, sentIn, completion = std::move(completion)](
                                       const std::optional<QVariantMap> &sign, const platform::OptionalError &signError) mutable {
        // A failed sign step is logged but does not end the add: the link is still sent, and
        // sendAddRequest leaves the sign fields out when there is no map.
        if (signError)
            qCInfo(lcOffline).noquote() << QStringLiteral("获取签名失败: %1").arg(signError->localizedDescription);
        sendAddRequest(link, directoryID, QStringLiteral("0"), sign,
                       [this, link, directoryID, sentIn, completion = std::move(completion)](
                           const QVariant &reply, const platform::OptionalError &error) {
                           if (error || !reply.isValid()) {
                               if (completion)
                                   completion(std::nullopt, error);
                               return;
                           }
                           qCInfo(lcOffline).noquote() << QStringLiteral("离线下载响应: %1").arg(AFRedactedDescription(reply));
                           const AFOfflineReplies::AddVerdict verdict = AFOfflineReplies::judgeAdd(reply, link);
                           if (!verdict.accepted) {
                               // The relogin notification is posted whether or not the caller gave
                               // a completion, and the completion still receives the verdict's
                               // error.
                               if (verdict.needsRelogin)
                                   postOnMain(AFUserNeedsReloginNotification,
                                              {{QStringLiteral("reason"), QStringLiteral("离线下载需要重新登录")}});
                               if (completion)
                                   completion(std::nullopt, verdict.error);
                               return;
                           }
                           const AFOfflineTaskPtr task = taskForLink(link, directoryID, verdict);
                           // The session number changes on sign-out. If it was 3 when the link was
                           // sent and is 4 now, the task belongs to the previous session and must
                           // not enter the new cache. The notification and the completion below do
                           // not depend on this check.
                           if (session() == sentIn)
                               appendToCache(task);
                           qCInfo(lcOffline).noquote()
                               << QStringLiteral("离线任务添加成功: %1 (ID: %2)").arg(task->name(), task->taskID());
                           postOnMain(AFOfflineTaskDidAddNotification, {{QStringLiteral("task"), QVariant::fromValue(task)}});
                           // No completion is needed: the fetch is made to replace the cache, with
                           // its locally built task, by the list of the service.
                           fetchOfflineTasksWithCompletion(nullptr);
                           if (completion)
                               completion(AFOfflineTaskList{task}, std::nullopt);
                       });
    });
}

// Sends one request per link without waiting for the earlier ones, and gathers the replies in a
// shared Batch that the handlers keep alive. The completion runs once, after the last reply. With
// an empty list no reply would ever come and the completion would not run; the caller passes at
// least two links.
void AFOfflineManager::addEachLink(const QStringList &links, const QString &directoryID, TasksCompletion completion)
{
    // Replies come back on the main thread, one at a time; the tasks keep the order of the links.
    struct Batch {
        // One slot per link, null until that link is accepted. A slot that stays null means the
        // link was refused or its request failed.
        QList<AFOfflineTaskPtr> tasks;
        // A plain counter is enough because the replies are handled on the main thread; handling
        // them on several threads would need a lock here.
        qsizetype finished = 0;
        // Keeps a batch to one relogin notification, even when several links are refused for the
        // same reason.
        bool reloginPosted = false;
        TasksCompletion completion;
    };
    auto batch = std::make_shared<Batch>();
    // The slots must exist before the first request goes out, since each handler writes to its own
    // index. That index is what keeps link order when replies arrive out of order.
    batch->tasks.resize(links.size());
    batch->completion = std::move(completion);
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QString link = links.at(i);
        // The handler captures the link and the total by value, because the links parameter is
        // only a reference and may be gone when the reply arrives.
        sendAddRequest(link, directoryID, QString(QLatin1String("")), std::nullopt,
                       [this, batch, i, link, directoryID, total = links.size()](const QVariant &reply,
                                                                                 const platform::OptionalError &error) {
                           if (!error && reply.isValid()) {
                               const AFOfflineReplies::AddVerdict verdict = AFOfflineReplies::judgeAdd(reply, link);
                               if (verdict.accepted) {
                                   batch->tasks[i] = taskForLink(link, directoryID, verdict);
                               } else {
                                   // The error is dereferenced without a check, so judgeAdd has to
                                   // set one on each verdict that is not accepted.
                                   qCInfo(lcOffline).noquote() << QStringLiteral("离线任务添加失败: %1 (%2)")
                                                                      .arg(link, verdict.error->localizedDescription);
                                   if (verdict.needsRelogin && !batch->reloginPosted) {
                                       batch->reloginPosted = true;
                                       postOnMain(AFUserNeedsReloginNotification,
                                                  {{QStringLiteral("reason"), QStringLiteral("离线下载需要重新登录")}});
                                   }
                               }
                           }
                           // Counts accepted, refused and failed replies alike. Skipping one would
                           // keep the count below the total, and the completion would never run.
                           if (++batch->finished < total)
                               return;
                           // Partial success counts as success: if the second of three links is
                           // refused, the slots are {first, null, third} and the caller gets two
                           // tasks and no error. The refusal shows only in the log.
                           AFOfflineTaskList added;
                           for (const AFOfflineTaskPtr &task : std::as_const(batch->tasks))
                               if (task)
                                   added << task;
                           // One list fetch serves the whole batch, and it comes before the
                           // completion check so that it also happens for callers that passed
                           // none.
                           if (!added.isEmpty())
                               fetchOfflineTasksWithCompletion(nullptr);
                           if (!batch->completion)
                               return;
                           if (added.isEmpty())
                               batch->completion(std::nullopt, AFOfflineReplies::error(QStringLiteral("添加任务失败")));
                           else
                               batch->completion(added, std::nullopt);
                       });
    }
}

// Uploads the torrent as a multipart form built whole in memory, then judges the reply by its
// "info_hash" alone. There is no sign step on this road.
void AFOfflineManager::addTorrentTaskWithData(const QByteArray &torrent, const QString &directoryID,
                                              TaskCompletion completion)
{
    const QString folder = directoryID.isNull() ? kRootFolder : directoryID;
    // The random UUID makes it practically impossible for the boundary to occur inside the
    // torrent's bytes, which would end the file section early. The same value must appear in the
    // body and in the Content-Type header.
    const QByteArray boundary = "----HalvernTorrent" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray body = formPart(boundary, "name=\"wp_path_id\"", {}, folder.toUtf8())
                          + formPart(boundary, "name=\"torrent\"; filename=\"task.torrent\"", "application/x-bittorrent",
                                     torrent)
                          + "--" + boundary + "--\r\n";
    const QString site = AFServiceHosts::baseAddress(AFServiceHosts::Role::Site);
    const AFNetworkManager::Headers headers{
        {QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary)},
        {QStringLiteral("Accept"), QStringLiteral("application/json, text/javascript, */*; q=0.01")},
        {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")},
        {QStringLiteral("Origin"), site},
        {QStringLiteral("Referer"), site + QStringLiteral("/?tab=offline&mode=wangpan")}};
    AFNetworkManager::RequestOptions options;
    options.canEcEncode = false;
    qCInfo(lcOffline).noquote() << QStringLiteral("添加BT任务: %1 字节, 目录ID: %2").arg(torrent.size()).arg(folder);
    // The weak pointer does not keep the manager alive. Once the manager has gone it expires, and
    // the reply is dropped before `this` is used, so the completion does not run either.
    std::weak_ptr<bool> alive = m_alive;
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Site, QStringLiteral("/web/lixian/?ct=lixian&ac=add_task_bt")),
        QStringLiteral("POST"), headers, body, options,
        [this, alive, directoryID, completion = std::move(completion)](const std::optional<QByteArray> &data,
                                                                       const platform::OptionalError &error) {
            if (alive.expired())
                return;
            if (error) {
                if (completion)
                    completion(nullptr, error);
                return;
            }
            // A missing body is read as an empty one, and a value that is not a map turns into an
            // empty map. Such replies have no "info_hash" and end in the failure branch below,
            // with the fixed message.
            const QVariantMap reply = AFOfflineReplies::valueOfBody(data.value_or(QByteArray())).toMap();
            const QString infoHash = reply.value(QStringLiteral("info_hash")).toString();
            if (infoHash.isEmpty()) {
                const QString message = reply.value(QStringLiteral("error_msg")).toString();
                if (completion)
                    completion(nullptr, AFOfflineReplies::error(message.isEmpty() ? QStringLiteral("添加BT任务失败") : message));
                return;
            }
            auto task = std::make_shared<AFOfflineTask>();
            // The info hash serves as the task ID, as on the link road when the reply carries one.
            task->setTaskID(infoHash);
            task->setInfoHash(infoHash);
            task->setType(AFOfflineTask::TypeTorrent);
            task->setStatus(AFOfflineTask::StatusWaiting);
            task->setSaveDirectoryID(directoryID);
            platform::NotificationCenter::defaultCenter().post(AFOfflineTaskDidAddNotification, this,
                                                               {{QStringLiteral("task"), QVariant::fromValue(task)}});
            if (completion)
                completion(task, std::nullopt);
            fetchOfflineTasksWithCompletion(nullptr);
        });
}
