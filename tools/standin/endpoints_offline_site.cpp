// The cloud downloads of the stand-in service: the site's signature and its task actions.
#include "tools/standin/endpoints_offline_p.h"

#include "tools/standin/offline_parsing.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>

namespace standin::offlineside {

using namespace offline;

// Hands out the site's signatures and carries out its task actions on one user's account. A
// signature is a random number paired with the current time; the pair is remembered in the
// account, where addLink later looks for it. lixian chooses the action by name and runs it under
// the mutex that guards the accounts, then writes the reply once the lock is gone. New tasks go to
// the front of the task list, and deleted or cleared ones move to the front of the history. The
// actions return refusals as ordinary reply objects, so a refusal and a success leave by the same
// path.
bool OfflineImpl::answerSite(const httplib::Request &request, httplib::Response &response)
{
    // False leaves the response untouched; from here on the request counts as answered, refusals
    // included.
    if (request.get_param_value("ct") != "offline")
        return false;
    const auto user = userOf(request);
    if (!user || request.get_param_value("ac") != "space") {
        answer(response, offlineRefused(QStringLiteral("请先登录"), kNeedsLogin));
        return true;
    }
    const QString sign = QString::number(QRandomGenerator::global()->generate64(), 16);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    {
        std::lock_guard lock(m_mutex);
        QStringList &signs = m_accounts[*user].signs;
        // Stored as "sign:time", the exact form addLink rebuilds from the request's two
        // parameters, so a sign sent with another time does not match.
        signs << sign + QLatin1Char(':') + QString::number(now);
        // Drops the oldest pairs beyond kKeptSigns: the 17th signature pushes out the first, and a
        // link sent with that one is then refused.
        while (signs.size() > kKeptSigns)
            signs.removeFirst();
    }
    answer(response, QJsonObject{{QStringLiteral("state"), true},
                                 {QStringLiteral("sign"), sign},
                                 {QStringLiteral("time"), now}});
    return true;
}

void OfflineImpl::lixian(const httplib::Request &request, httplib::Response &response)
{
    QString action;
    const auto user = openAction(request, response, offlineRefused(QStringLiteral("请先登录"), kNeedsLogin), &action);
    // openAction has already written the response when it returns no user.
    if (!user)
        return;
    std::optional<Task> finished;
    QJsonObject reply;
    {
        // Held for the whole action, because the helpers change the account through a reference
        // and take no lock of their own. std::mutex is not recursive, so a helper that locked it
        // again would hang.
        std::lock_guard lock(m_mutex);
        // Creates the account on a user's first request, with the default quota and empty lists.
        Account &account = m_accounts[*user];
        if (action == QLatin1String("add_task_url"))
            reply = addLink(account, *user, request);
        else if (action == QLatin1String("add_task_bt"))
            reply = addTorrent(account, request);
        else if (action == QLatin1String("task_lists"))
            reply = list(account.tasks, param(request, "page").toLongLong(), kPageSize);
        else if (action == QLatin1String("task_del_history"))
            reply = list(account.history, param(request, "page").toLongLong(), param(request, "page_size").toLongLong());
        else if (action == QLatin1String("task_count"))
            reply = count(account);
        else if (action == QLatin1String("task_del"))
            reply = remove(account, request);
        else if (action == QLatin1String("task_clear"))
            reply = clear(account);
        else if (action == QLatin1String("torrent"))
            reply = torrentFiles(account, param(request, "info_hash"));
        else if (action == QLatin1String("set_file_status"))
            reply = selectFiles(account, request);
        else
            reply = offlineRefused(QStringLiteral("未知操作"), kBadParameters);
    }
    answer(response, reply);
}

// Adds a download from a link. The checks run from signature to link form, duplicate and quota,
// and the quota is only charged after the last of them, so a refused link costs nothing.
QJsonObject OfflineImpl::addLink(Account &account, const QString &userID, const httplib::Request &request)
{
    const QString url = param(request, "url").trimmed();
    // The signature is checked only when one is sent. A match does not use it up: it stays valid
    // until newer ones push it out.
    if (request.has_param("sign")) {
        const QString issued = param(request, "sign") + QLatin1Char(':') + param(request, "time");
        if (!account.signs.contains(issued) || param(request, "uid") != userID)
            return offlineRefused(QStringLiteral("签名错误"), kBadParameters);
    }
    if (!takesLink(url))
        return offlineRefused(QStringLiteral("链接格式错误"), kUnsupportedLink);
    const QString hash = hashOfLink(url);
    Task *existing = find(account, hash);
    // Status -1 marks a failed task, the one kind that may be added again; any other status with
    // the same hash is a duplicate.
    if (existing && existing->status != -1)
        return offlineRefused(QStringLiteral("任务已存在"), kTaskExists);
    if (account.surplus <= 0)
        return offlineRefused(QStringLiteral("配额不足"), kNoQuota);
    --account.surplus;
    // The restarted task keeps its place in the list, its name and its folder; the folder in this
    // request is not read. The retry has cost one unit of quota like a new task.
    if (existing) { // a failed task starts again
        existing->status = 0;
        existing->completeTime = 0;
        return offlineAccepted({{QStringLiteral("info_hash"), hash}, {QStringLiteral("name"), existing->name},
                         {QStringLiteral("url"), url}});
    }
    const Task task = newLinkTask(url, folderOf(param(request, "wp_path_id")));
    account.tasks.prepend(task);
    return offlineAccepted({{QStringLiteral("info_hash"), hash}, {QStringLiteral("name"), task.name},
                     {QStringLiteral("url"), url}});
}

// Adds a download from an uploaded torrent file. As in addLink, the quota is charged after the
// last check.
QJsonObject OfflineImpl::addTorrent(Account &account, const httplib::Request &request)
{
    if (!request.has_file("torrent"))
        return offlineRefused(QStringLiteral("请上传种子文件"), kBadTorrent);
    const auto torrent = readTorrent(QByteArray::fromStdString(request.get_file_value("torrent").content));
    if (!torrent)
        return offlineRefused(QStringLiteral("种子文件无效"), kBadTorrent);
    if (Task *existing = find(account, torrent->infoHash); existing && existing->status != -1)
        return offlineRefused(QStringLiteral("任务已存在"), kTaskExists);
    if (account.surplus <= 0)
        return offlineRefused(QStringLiteral("配额不足"), kNoQuota);
    --account.surplus;
    // Past the duplicate check, only a failed task can still carry this hash. It is dropped, not
    // moved to the history, so that the hash stays unique in the list; unlike a failed link, the
    // torrent gets a fresh entry at the front.
    account.tasks.removeIf([&](const Task &t) { return t.hash == torrent->infoHash; });
    Task task;
    task.hash = torrent->infoHash;
    task.name = torrent->name;
    task.type = 1;
    task.folderID = folderOf(param(request, "wp_path_id"));
    task.size = torrent->size;
    task.files = torrent->files;
    task.addTime = QDateTime::currentSecsSinceEpoch();
    account.tasks.prepend(task);
    return offlineAccepted({{QStringLiteral("info_hash"), task.hash}, {QStringLiteral("name"), task.name}});
}

// Cuts one page out of the tasks or the history. With 65 tasks and 30 to a page, page 3 covers
// indices 60 to 64, and the page count is (65 + 29) / 30 = 3.
QJsonObject OfflineImpl::list(const QList<Task> &tasks, qint64 page, qint64 pageSize)
{
    // The lower bound keeps the division below from dividing by zero when the page size is missing
    // or unreadable, which converts to 0.
    pageSize = std::clamp<qint64>(pageSize, 1, 1000);
    page = std::max<qint64>(1, page);
    QJsonArray entries;
    // A page past the end gives an empty list and is still accepted.
    for (qint64 i = (page - 1) * pageSize; i < tasks.size() && i < page * pageSize; ++i)
        entries.append(tasks.at(i).json());
    return offlineAccepted({{QStringLiteral("tasks"), entries},
                     {QStringLiteral("count"), qint64(tasks.size())},
                     {QStringLiteral("page"), page},
                     {QStringLiteral("page_count"), std::max<qint64>(1, (tasks.size() + pageSize - 1) / pageSize)}});
}

QJsonObject OfflineImpl::count(const Account &account)
{
    const auto with = [&account](qint64 status) {
        return qint64(std::count_if(account.tasks.cbegin(), account.tasks.cend(),
                                    [status](const Task &t) { return t.status == status; }));
    };
    // Waiting tasks (0) and running ones (1) are counted together as downloading.
    return offlineAccepted({{QStringLiteral("total_count"), qint64(account.tasks.size())},
                     {QStringLiteral("failed_count"), with(-1)},
                     {QStringLiteral("finished_count"), with(2)},
                     {QStringLiteral("downloading_count"), with(1) + with(0)}});
}

// Deletes the tasks named by hash. Hashes that match nothing are ignored as long as at least one
// matches.
QJsonObject OfflineImpl::remove(Account &account, const httplib::Request &request)
{
    QSet<QString> hashes;
    for (const auto &[name, value] : request.params) {
        const QString key = QString::fromStdString(name);
        // Takes a single "hash" as well as the array form "hash[0]", "hash[1]"; the text between
        // the brackets is not looked at.
        if (key == QLatin1String("hash") || (key.startsWith(QLatin1String("hash[")) && key.endsWith(QLatin1Char(']'))))
            hashes.insert(QString::fromStdString(value));
    }
    QList<Task> removed;
    // The predicate copies each match before it is erased, so the removed tasks keep their order
    // in the list.
    account.tasks.removeIf([&](const Task &t) {
        if (!hashes.contains(t.hash))
            return false;
        removed << t;
        return true;
    });
    if (removed.isEmpty())
        return offlineRefused(QStringLiteral("任务不存在"), kNoSuchTask);
    account.history = removed + account.history;
    return offlineAccepted();
}

// Moves the finished tasks (status 2) to the history. Unlike remove, it accepts the request even
// when there is nothing to move.
QJsonObject OfflineImpl::clear(Account &account)
{
    QList<Task> removed;
    account.tasks.removeIf([&](const Task &t) {
        if (t.status != 2)
            return false;
        removed << t;
        return true;
    });
    account.history = removed + account.history;
    return offlineAccepted();
}

QJsonObject OfflineImpl::torrentFiles(Account &account, const QString &hash)
{
    const Task *task = find(account, hash);
    if (!task)
        return offlineRefused(QStringLiteral("任务不存在"), kNoSuchTask);
    if (task->files.isEmpty())
        return offlineRefused(QStringLiteral("不是BT任务"), kBadParameters);
    QJsonArray files;
    // A file's index here is the number selectFiles expects back in "wanted".
    for (qsizetype i = 0; i < task->files.size(); ++i)
        files.append(QJsonObject{{QStringLiteral("path"), task->files.at(i).first},
                                 {QStringLiteral("size"), task->files.at(i).second},
                                 {QStringLiteral("wanted"), task->unwanted.contains(int(i)) ? 0 : 1}});
    return offlineAccepted({{QStringLiteral("info_hash"), task->hash},
                     {QStringLiteral("torrent_name"), task->name},
                     {QStringLiteral("torrent_filelist_web"), files}});
}

// Sets which of a torrent's files are wanted. With four files, "0,2" leaves 1 and 3 as unwanted;
// an empty value leaves out all four.
QJsonObject OfflineImpl::selectFiles(Account &account, const httplib::Request &request)
{
    Task *task = find(account, param(request, "info_hash"));
    if (!task)
        return offlineRefused(QStringLiteral("任务不存在"), kNoSuchTask);
    if (task->files.isEmpty())
        return offlineRefused(QStringLiteral("不是BT任务"), kBadParameters);
    QSet<int> wanted;
    for (const QString &index : param(request, "wanted").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int i = index.trimmed().toInt(&ok);
        // Every index is checked before the task is changed, so one bad index leaves the earlier
        // selection as it was.
        if (!ok || i < 0 || i >= task->files.size())
            return offlineRefused(QStringLiteral("文件序号无效"), kBadParameters);
        wanted.insert(i);
    }
    task->unwanted.clear();
    for (int i = 0; i < task->files.size(); ++i)
        if (!wanted.contains(i))
            task->unwanted.insert(i);
    return offlineAccepted();
}

} // namespace standin::offlineside
