// The cloud downloads of the stand-in service (see endpoints_offline.h): construction, the test's
// controls, routes and the store's lookups.
#include "tools/standin/endpoints_offline.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_offline_p.h"
#include "tools/standin/offline_parsing.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QDateTime>

#include <functional>
#include <optional>

// Holds each user's cloud download tasks and quota, lets tests steer them, and routes the site and
// task hosts' requests to the handlers. Tests and handlers share the accounts and the queues of
// delays and scripted replies under m_mutex, while work on the drive is done outside that lock. A
// task that is set to finished gets its item in the drive, and the item's ID is then written back
// to the task. installOfflineEndpoints must run first, since the other entry points fetch the
// object from the service state.
Q_DECLARE_METATYPE(std::shared_ptr<standin::OfflineStandin>)

namespace standin {

namespace offlineside {

using namespace offline;

void OfflineImpl::setQuota(const QString &userID, qint64 count, qint64 surplus)
{
    std::lock_guard lock(m_mutex);
    m_accounts[userID].quota = count;
    m_accounts[userID].surplus = surplus;
}

QString OfflineImpl::addTask(const QString &userID, const QString &url, const QString &folderID)
{
    // The drive is asked before the lock is taken, so m_mutex is not held during calls into the
    // tree.
    const QString folder = folderOf(folderID);
    std::lock_guard lock(m_mutex);
    Account &account = m_accounts[userID];
    // In front, because the task lists are served newest first in stored order.
    account.tasks.prepend(newLinkTask(url, folder));
    return account.tasks.first().hash;
}

QList<QJsonObject> OfflineImpl::tasks(const QString &userID) const
{
    std::lock_guard lock(m_mutex);
    // value() works on a copy, so asking for an unknown user gives an empty list and leaves no
    // account behind.
    QList<QJsonObject> out;
    for (const Task &task : m_accounts.value(userID).tasks)
        out << task.json();
    return out;
}

bool OfflineImpl::setTaskStatus(const QString &userID, const QString &infoHash, qint64 status)
{
    // Copy of the task for the drive step, which runs after the lock is released; it stays empty
    // unless the new status is 2.
    std::optional<Task> finished;
    {
        std::lock_guard lock(m_mutex);
        Task *task = find(m_accounts[userID], infoHash);
        if (!task)
            return false;
        task->status = status;
        // Leaving the finished state also clears the completion time, so a task moved from 2 back
        // to 1 has 0 here.
        task->completeTime = status == 2 ? QDateTime::currentSecsSinceEpoch() : 0;
        if (status == 2)
            finished = *task;
    }
    if (finished) {
        const QString fileID = putInDrive(*finished);
        std::lock_guard lock(m_mutex);
        // The task is looked up again because it may have been deleted while the lock was free,
        // and the earlier pointer may no longer be valid.
        if (Task *task = find(m_accounts[userID], infoHash))
            task->fileID = fileID;
    }
    return true;
}

bool OfflineImpl::setTaskProgress(const QString &userID, const QString &infoHash, double percentDone)
{
    std::lock_guard lock(m_mutex);
    Task *task = find(m_accounts[userID], infoHash);
    if (!task)
        return false;
    task->percentDone = percentDone;
    return true;
}

void OfflineImpl::delayNext(const QString &action, int delayMs)
{
    std::lock_guard lock(m_mutex);
    // Delays queue up per action and each is used once: after 200 and 500 for "task_lists", the
    // next request waits 200 ms and the one after it 500 ms.
    m_delays[action].append(delayMs);
}

void OfflineImpl::scriptNext(const QString &action, const QByteArray &body, const QByteArray &contentType)
{
    std::lock_guard lock(m_mutex);
    // Queued by action alone, so whichever user's request comes first takes the reply.
    m_scripted[action].append({body, contentType});
}

void OfflineImpl::install(VexoService &service)
{
    // The routes keep a raw this; the shared pointer stored by installOfflineEndpoints keeps the
    // object alive for them.
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        lixian(request, response);
    };
    service.route(QStringLiteral("site"), QStringLiteral("GET"), QStringLiteral("/web/lixian/?"), handler);
    service.route(QStringLiteral("site"), QStringLiteral("POST"), QStringLiteral("/web/lixian/?"), handler);
    const auto host = [this](const httplib::Request &request, httplib::Response &response) {
        // The quota request is split off here because it has its own form of refusal and does not
        // go through openAction, which insists on "ct=lixian".
        if (request.get_param_value("ac") == "get_quota_package_info")
            quota(request, response);
        else
            taskHost(request, response);
    };
    service.route(QStringLiteral("offline"), QStringLiteral("GET"), QStringLiteral("/lixian/?"), host);
    service.route(QStringLiteral("offline"), QStringLiteral("POST"), QStringLiteral("/lixian/?"), host);
}

std::optional<QString> OfflineImpl::userOf(const httplib::Request &request) const
{
    const auto user = authStandin(m_service).userForCookieHeader(
        QString::fromStdString(request.get_header_value("Cookie")));
    return user ? std::optional<QString>(user->userID) : std::nullopt;
}

// The pointer leads into the account's list, so it may be used only while m_mutex is held and the
// list is unchanged. Null when no task has the hash.
Task *OfflineImpl::find(Account &account, const QString &hash)
{
    for (Task &task : account.tasks)
        if (task.hash == hash)
            return &task;
    return nullptr;
}

// A form value, a query value, or a multipart field.
QString OfflineImpl::param(const httplib::Request &request, const char *name)
{
    if (request.has_param(name))
        return QString::fromStdString(request.get_param_value(name));
    if (request.has_file(name))
        return QString::fromStdString(request.get_file_value(name).content);
    // A missing field and an empty one look the same to callers.
    return {};
}

// Takes m_mutex itself, so it must be called before a handler locks. Returns true when it has
// written the response.
bool OfflineImpl::answerScripted(const QString &action, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    auto it = m_scripted.find(action);
    // A used-up queue stays in the map, so finding the key does not mean that a reply is left.
    if (it == m_scripted.end() || it->isEmpty())
        return false;
    const Scripted scripted = it->takeFirst();
    response.set_content(scripted.body.toStdString(), scripted.contentType.toStdString());
    return true;
}

// An empty result means the response is already settled and the caller must just return. Scripted
// replies come before the session check, so they also reach a request without a login; a wrong
// "ct" answers 404 without using one up.
std::optional<QString> OfflineImpl::openAction(const httplib::Request &request, httplib::Response &response,
                                               const QJsonObject &refusal, QString *action)
{
    *action = QString::fromStdString(request.get_param_value("ac"));
    if (request.get_param_value("ct") != "lixian") {
        response.status = 404;
        return std::nullopt;
    }
    if (answerScripted(*action, response))
        return std::nullopt;
    const auto user = userOf(request);
    if (!user)
        answer(response, refusal);
    return user;
}

// A folder of the drive, the root when it is not one.
QString OfflineImpl::folderOf(const QString &id) const
{
    const auto tree = RemoteTree::of(m_service);
    return !id.isEmpty() && tree && tree->isFolder(id) ? id : QStringLiteral("0");
}

Task OfflineImpl::newLinkTask(const QString &url, const QString &folderID)
{
    Task task;
    task.hash = hashOfLink(url);
    task.url = url;
    task.name = nameOfLink(url);
    task.type = typeOfLink(url);
    task.folderID = folderID;
    // A made-up size taken from the hash, so that it is steady for a given task: remainder 0 gives
    // 1 MiB, remainder 511 gives 512 MiB.
    task.size = 1048576 * (1 + qint64(qHash(task.hash) % 512));
    task.addTime = QDateTime::currentSecsSinceEpoch();
    return task;
}

// A finished task's file in the drive, or a folder of its wanted files for a torrent of several.
// Returns the item's ID.
QString OfflineImpl::putInDrive(const Task &task)
{
    const auto tree = RemoteTree::of(m_service);
    if (!tree)
        return {};
    // Checked again at this point because the folder may have gone since the task was added; the
    // root then takes the item.
    const QString folder = tree->isFolder(task.folderID) ? task.folderID : QStringLiteral("0");
    // A link task has no file list, so it becomes one file under the task's name, as does a
    // torrent of one file.
    if (task.files.size() <= 1)
        return tree->addFile(folder, task.name, task.size);
    const QString holder = tree->addFolder(folder, task.name);
    // The index matters: unwanted holds positions in task.files. Only the last part of a path is
    // kept, so "a/b/c.mkv" lands as "c.mkv" directly in the holder folder.
    for (int i = 0; i < task.files.size(); ++i)
        if (!task.unwanted.contains(i))
            tree->addFile(holder, task.files.at(i).first.section(QLatin1Char('/'), -1), task.files.at(i).second);
    return holder;
}

} // namespace offlineside

namespace {

using offlineside::OfflineImpl;

const QString kOfflineStateKey = QStringLiteral("offline");

std::shared_ptr<OfflineImpl> implOf(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // The downcast holds because installOfflineEndpoints, which fills this key, stores an
    // OfflineImpl. The variant keeps the base type, so that is the type to ask for.
    return std::static_pointer_cast<OfflineImpl>(
        service.state().values.at(kOfflineStateKey).value<std::shared_ptr<OfflineStandin>>());
}

} // namespace

void installOfflineEndpoints(VexoService &service)
{
    auto offline = std::make_shared<OfflineImpl>(service);
    offline->install(service);
    std::lock_guard lock(service.state().mutex);
    service.state().values[kOfflineStateKey] = QVariant::fromValue(std::shared_ptr<OfflineStandin>(offline));
}

// The reference outlives the temporary pointer because the service state holds another one.
OfflineStandin &offlineStandin(VexoService &service) { return *implOf(service); }

bool answerOfflineSitePage(VexoService &service, const httplib::Request &request, httplib::Response &response)
{
    return implOf(service)->answerSite(request, response);
}

} // namespace standin
