// The cloud downloads of the stand-in service (see endpoints_offline.h).
#include "tools/standin/endpoints_offline.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/offline_parsing.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>

Q_DECLARE_METATYPE(std::shared_ptr<standin::OfflineStandin>)

namespace standin {

using namespace offline;

namespace {

const QString kOfflineStateKey = QStringLiteral("offline");
constexpr qint64 kPageSize = 30;
constexpr qint64 kHostPageSize = 20; // the offline-task host's task list
constexpr qint64 kDefaultQuota = 1500;
constexpr int kKeptSigns = 16;

// The service's error numbers.
constexpr qint64 kNeedsLogin = 99;
constexpr qint64 kUnsupportedLink = 911;
constexpr qint64 kBadParameters = 10001;
constexpr qint64 kBadTorrent = 10002;
constexpr qint64 kTaskExists = 10007;
constexpr qint64 kNoQuota = 10008;
constexpr qint64 kNoSuchTask = 10009;
constexpr qint64 kDownloadFailed = 10013;

// ---- the store --------------------------------------------------------------------------------

struct Task {
    QString hash;
    QString name;
    QString url;
    qint64 type = 0;
    qint64 status = 0;
    QString folderID = QStringLiteral("0");
    qint64 size = 0;
    qint64 addTime = 0;
    qint64 completeTime = 0;
    QList<QPair<QString, qint64>> files; // a torrent's files
    QString fileID;                      // the finished download's item in the drive
    std::optional<double> percentDone;   // set by a test; else from the status
    QSet<int> unwanted;                  // indices of files left out

    QJsonObject json() const
    {
        const bool running = status == 1;
        const qint64 done = status == 2 ? size : running ? size / 2 : 0;
        QJsonObject o{{QStringLiteral("hash"), hash},
                      {QStringLiteral("info_hash"), hash},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("url"), url},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("wp_path_id"), folderID},
                      {QStringLiteral("size"), size},
                      {QStringLiteral("file_size"), done},
                      {QStringLiteral("percent_done"), status == 2 ? 100 : running ? 50 : 0},
                      {QStringLiteral("rate_download"), running ? 1048576 : 0},
                      {QStringLiteral("peers"), running ? 3 : 0},
                      {QStringLiteral("left_time"), running ? 60 : 0},
                      {QStringLiteral("add_time"), addTime}};
        if (completeTime > 0)
            o.insert(QStringLiteral("complete_time"), completeTime);
        if (status == -1) {
            o.insert(QStringLiteral("errcode"), kDownloadFailed);
            o.insert(QStringLiteral("error_msg"), QStringLiteral("下载失败：资源无法获取"));
        }
        return o;
    }

    // The entry of the offline-task host's task list.
    QJsonObject hostJson() const
    {
        const double percent = percentDone ? *percentDone : status == 2 ? 100 : status == 1 ? 50 : 0;
        return QJsonObject{{QStringLiteral("name"), name},         {QStringLiteral("size"), size},
                           {QStringLiteral("add_time"), addTime},  {QStringLiteral("status"), status},
                           {QStringLiteral("percentDone"), percent}, {QStringLiteral("info_hash"), hash},
                           {QStringLiteral("url"), url},           {QStringLiteral("file_id"), fileID},
                           {QStringLiteral("wp_path_id"), folderID}};
    }
};

struct Account {
    QList<Task> tasks;   // newest first
    QList<Task> history; // deleted or cleared, newest first
    qint64 quota = kDefaultQuota;
    qint64 surplus = kDefaultQuota;
    QStringList signs;   // issued, newest last
};

struct Scripted {
    QByteArray body;
    QByteArray contentType;
};

QJsonObject offlineAccepted(QJsonObject o = {})
{
    o.insert(QStringLiteral("state"), true);
    o.insert(QStringLiteral("errno"), 0);
    return o;
}

QJsonObject offlineRefused(const QString &message, qint64 errorNumber)
{
    return QJsonObject{{QStringLiteral("state"), false},
                       {QStringLiteral("errno"), errorNumber},
                       {QStringLiteral("errtype"), QStringLiteral("war")},
                       {QStringLiteral("error_msg"), message}};
}

void answer(httplib::Response &response, const QJsonObject &body)
{
    replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

class OfflineImpl final : public OfflineStandin {
public:
    explicit OfflineImpl(VexoService &service) : m_service(service) { }

    void setQuota(const QString &userID, qint64 count, qint64 surplus) override
    {
        std::lock_guard lock(m_mutex);
        m_accounts[userID].quota = count;
        m_accounts[userID].surplus = surplus;
    }

    QString addTask(const QString &userID, const QString &url, const QString &folderID) override
    {
        const QString folder = folderOf(folderID);
        std::lock_guard lock(m_mutex);
        Account &account = m_accounts[userID];
        account.tasks.prepend(newLinkTask(url, folder));
        return account.tasks.first().hash;
    }

    QList<QJsonObject> tasks(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        QList<QJsonObject> out;
        for (const Task &task : m_accounts.value(userID).tasks)
            out << task.json();
        return out;
    }

    bool setTaskStatus(const QString &userID, const QString &infoHash, qint64 status) override
    {
        std::optional<Task> finished;
        {
            std::lock_guard lock(m_mutex);
            Task *task = find(m_accounts[userID], infoHash);
            if (!task)
                return false;
            task->status = status;
            task->completeTime = status == 2 ? QDateTime::currentSecsSinceEpoch() : 0;
            if (status == 2)
                finished = *task;
        }
        if (finished) {
            const QString fileID = putInDrive(*finished);
            std::lock_guard lock(m_mutex);
            if (Task *task = find(m_accounts[userID], infoHash))
                task->fileID = fileID;
        }
        return true;
    }

    bool setTaskProgress(const QString &userID, const QString &infoHash, double percentDone) override
    {
        std::lock_guard lock(m_mutex);
        Task *task = find(m_accounts[userID], infoHash);
        if (!task)
            return false;
        task->percentDone = percentDone;
        return true;
    }

    void delayNext(const QString &action, int delayMs) override
    {
        std::lock_guard lock(m_mutex);
        m_delays[action].append(delayMs);
    }

    void scriptNext(const QString &action, const QByteArray &body, const QByteArray &contentType) override
    {
        std::lock_guard lock(m_mutex);
        m_scripted[action].append({body, contentType});
    }

    bool answerSite(const httplib::Request &request, httplib::Response &response)
    {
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
            signs << sign + QLatin1Char(':') + QString::number(now);
            while (signs.size() > kKeptSigns)
                signs.removeFirst();
        }
        answer(response, QJsonObject{{QStringLiteral("state"), true},
                                     {QStringLiteral("sign"), sign},
                                     {QStringLiteral("time"), now}});
        return true;
    }

    void install(VexoService &service)
    {
        const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
            lixian(request, response);
        };
        service.route(QStringLiteral("site"), QStringLiteral("GET"), QStringLiteral("/web/lixian/?"), handler);
        service.route(QStringLiteral("site"), QStringLiteral("POST"), QStringLiteral("/web/lixian/?"), handler);
        const auto host = [this](const httplib::Request &request, httplib::Response &response) {
            if (request.get_param_value("ac") == "get_quota_package_info")
                quota(request, response);
            else
                taskHost(request, response);
        };
        service.route(QStringLiteral("offline"), QStringLiteral("GET"), QStringLiteral("/lixian/?"), host);
        service.route(QStringLiteral("offline"), QStringLiteral("POST"), QStringLiteral("/lixian/?"), host);
    }

private:
    std::optional<QString> userOf(const httplib::Request &request) const
    {
        const auto user = authStandin(m_service).userForCookieHeader(
            QString::fromStdString(request.get_header_value("Cookie")));
        return user ? std::optional<QString>(user->userID) : std::nullopt;
    }

    static Task *find(Account &account, const QString &hash)
    {
        for (Task &task : account.tasks)
            if (task.hash == hash)
                return &task;
        return nullptr;
    }

    // A form value, a query value, or a multipart field.
    static QString param(const httplib::Request &request, const char *name)
    {
        if (request.has_param(name))
            return QString::fromStdString(request.get_param_value(name));
        if (request.has_file(name))
            return QString::fromStdString(request.get_file_value(name).content);
        return {};
    }

    void quota(const httplib::Request &request, httplib::Response &response)
    {
        if (request.get_param_value("ac") != "get_quota_package_info") {
            response.status = 404;
            return;
        }
        if (answerScripted(QStringLiteral("get_quota_package_info"), response))
            return;
        const auto user = userOf(request);
        if (!user) {
            answer(response, offlineRefused(QStringLiteral("请先登录"), kNeedsLogin));
            return;
        }
        std::lock_guard lock(m_mutex);
        const Account &account = m_accounts[*user];
        answer(response, offlineAccepted({{QStringLiteral("count"), account.quota},
                                   {QStringLiteral("surplus"), account.surplus},
                                   {QStringLiteral("used"), account.quota - account.surplus}}));
    }

    bool answerScripted(const QString &action, httplib::Response &response)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_scripted.find(action);
        if (it == m_scripted.end() || it->isEmpty())
            return false;
        const Scripted scripted = it->takeFirst();
        response.set_content(scripted.body.toStdString(), scripted.contentType.toStdString());
        return true;
    }

    void lixian(const httplib::Request &request, httplib::Response &response)
    {
        const QString action = QString::fromStdString(request.get_param_value("ac"));
        if (request.get_param_value("ct") != "lixian") {
            response.status = 404;
            return;
        }
        if (answerScripted(action, response))
            return;
        const auto user = userOf(request);
        if (!user) {
            answer(response, offlineRefused(QStringLiteral("请先登录"), kNeedsLogin));
            return;
        }
        std::optional<Task> finished;
        QJsonObject reply;
        {
            std::lock_guard lock(m_mutex);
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

    // The task list, deletion and clearing of the offline-task host.
    void taskHost(const httplib::Request &request, httplib::Response &response)
    {
        const QString action = QString::fromStdString(request.get_param_value("ac"));
        if (request.get_param_value("ct") != "lixian") {
            response.status = 404;
            return;
        }
        if (answerScripted(action, response))
            return;
        const auto user = userOf(request);
        if (!user) {
            answer(response, hostRefused(QStringLiteral("请先登录")));
            return;
        }
        QJsonObject reply;
        QStringList recycled; // drive items to recycle, outside the lock
        int delayMs = 0;
        {
            std::lock_guard lock(m_mutex);
            if (auto delays = m_delays.find(action); delays != m_delays.end() && !delays->isEmpty())
                delayMs = delays->takeFirst();
            Account &account = m_accounts[*user];
            const bool withFiles = param(request, "flag") == QLatin1String("1");
            const auto drop = [&](const std::function<bool(const Task &)> &chosen) {
                QList<Task> removed;
                account.tasks.removeIf([&](const Task &t) {
                    if (!chosen(t))
                        return false;
                    removed << t;
                    if (withFiles && !t.fileID.isEmpty())
                        recycled << t.fileID;
                    return true;
                });
                account.history = removed + account.history;
                return removed.size();
            };
            if (action == QLatin1String("task_lists")) {
                if (param(request, "uid") != *user) {
                    reply = hostRefused(QStringLiteral("用户不匹配"));
                } else {
                    const qint64 page = std::max<qint64>(1, param(request, "page").toLongLong());
                    QJsonArray entries;
                    for (qint64 i = (page - 1) * kHostPageSize; i < account.tasks.size() && i < page * kHostPageSize; ++i)
                        entries.append(account.tasks.at(i).hostJson());
                    reply = QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("count"), qint64(account.tasks.size())},
                                        {QStringLiteral("page_row"), kHostPageSize}, {QStringLiteral("tasks"), entries}};
                }
            } else if (action == QLatin1String("task_del")) {
                QSet<QString> hashes;
                for (const auto &[name, value] : request.params)
                    if (QString::fromStdString(name).startsWith(QLatin1String("hash[")))
                        hashes.insert(QString::fromStdString(value));
                reply = drop([&](const Task &t) { return hashes.contains(t.hash); }) > 0
                            ? QJsonObject{{QStringLiteral("state"), true}}
                            : hostRefused(QStringLiteral("任务不存在"));
            } else if (action == QLatin1String("task_clear")) {
                drop([](const Task &t) { return t.status == 2; });
                reply = QJsonObject{{QStringLiteral("state"), true}};
            } else {
                reply = hostRefused(QStringLiteral("未知操作"));
            }
        }
        if (const auto tree = RemoteTree::of(m_service))
            for (const QString &id : std::as_const(recycled))
                tree->recycle(id);
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        answer(response, reply);
    }

    static QJsonObject hostRefused(const QString &message)
    {
        return QJsonObject{{QStringLiteral("state"), false}, {QStringLiteral("error"), message}};
    }

    QJsonObject addLink(Account &account, const QString &userID, const httplib::Request &request)
    {
        const QString url = param(request, "url").trimmed();
        if (request.has_param("sign")) {
            const QString issued = param(request, "sign") + QLatin1Char(':') + param(request, "time");
            if (!account.signs.contains(issued) || param(request, "uid") != userID)
                return offlineRefused(QStringLiteral("签名错误"), kBadParameters);
        }
        if (!takesLink(url))
            return offlineRefused(QStringLiteral("链接格式错误"), kUnsupportedLink);
        const QString hash = hashOfLink(url);
        Task *existing = find(account, hash);
        if (existing && existing->status != -1)
            return offlineRefused(QStringLiteral("任务已存在"), kTaskExists);
        if (account.surplus <= 0)
            return offlineRefused(QStringLiteral("配额不足"), kNoQuota);
        --account.surplus;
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

    static Task newLinkTask(const QString &url, const QString &folderID)
    {
        Task task;
        task.hash = hashOfLink(url);
        task.url = url;
        task.name = nameOfLink(url);
        task.type = typeOfLink(url);
        task.folderID = folderID;
        task.size = 1048576 * (1 + qint64(qHash(task.hash) % 512));
        task.addTime = QDateTime::currentSecsSinceEpoch();
        return task;
    }

    QJsonObject addTorrent(Account &account, const httplib::Request &request)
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

    // A folder of the drive, the root when it is not one.
    QString folderOf(const QString &id) const
    {
        const auto tree = RemoteTree::of(m_service);
        return !id.isEmpty() && tree && tree->isFolder(id) ? id : QStringLiteral("0");
    }

    static QJsonObject list(const QList<Task> &tasks, qint64 page, qint64 pageSize)
    {
        pageSize = std::clamp<qint64>(pageSize, 1, 1000);
        page = std::max<qint64>(1, page);
        QJsonArray entries;
        for (qint64 i = (page - 1) * pageSize; i < tasks.size() && i < page * pageSize; ++i)
            entries.append(tasks.at(i).json());
        return offlineAccepted({{QStringLiteral("tasks"), entries},
                         {QStringLiteral("count"), qint64(tasks.size())},
                         {QStringLiteral("page"), page},
                         {QStringLiteral("page_count"), std::max<qint64>(1, (tasks.size() + pageSize - 1) / pageSize)}});
    }

    static QJsonObject count(const Account &account)
    {
        const auto with = [&account](qint64 status) {
            return qint64(std::count_if(account.tasks.cbegin(), account.tasks.cend(),
                                        [status](const Task &t) { return t.status == status; }));
        };
        return offlineAccepted({{QStringLiteral("total_count"), qint64(account.tasks.size())},
                         {QStringLiteral("failed_count"), with(-1)},
                         {QStringLiteral("finished_count"), with(2)},
                         {QStringLiteral("downloading_count"), with(1) + with(0)}});
    }

    static QJsonObject remove(Account &account, const httplib::Request &request)
    {
        QSet<QString> hashes;
        for (const auto &[name, value] : request.params) {
            const QString key = QString::fromStdString(name);
            if (key == QLatin1String("hash") || (key.startsWith(QLatin1String("hash[")) && key.endsWith(QLatin1Char(']'))))
                hashes.insert(QString::fromStdString(value));
        }
        QList<Task> removed;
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

    static QJsonObject clear(Account &account)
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

    static QJsonObject torrentFiles(Account &account, const QString &hash)
    {
        const Task *task = find(account, hash);
        if (!task)
            return offlineRefused(QStringLiteral("任务不存在"), kNoSuchTask);
        if (task->files.isEmpty())
            return offlineRefused(QStringLiteral("不是BT任务"), kBadParameters);
        QJsonArray files;
        for (qsizetype i = 0; i < task->files.size(); ++i)
            files.append(QJsonObject{{QStringLiteral("path"), task->files.at(i).first},
                                     {QStringLiteral("size"), task->files.at(i).second},
                                     {QStringLiteral("wanted"), task->unwanted.contains(int(i)) ? 0 : 1}});
        return offlineAccepted({{QStringLiteral("info_hash"), task->hash},
                         {QStringLiteral("torrent_name"), task->name},
                         {QStringLiteral("torrent_filelist_web"), files}});
    }

    static QJsonObject selectFiles(Account &account, const httplib::Request &request)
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

    // A finished task's file in the drive, or a folder of its wanted files for a torrent of several.
    // Returns the item's ID.
    QString putInDrive(const Task &task)
    {
        const auto tree = RemoteTree::of(m_service);
        if (!tree)
            return {};
        const QString folder = tree->isFolder(task.folderID) ? task.folderID : QStringLiteral("0");
        if (task.files.size() <= 1)
            return tree->addFile(folder, task.name, task.size);
        const QString holder = tree->addFolder(folder, task.name);
        for (int i = 0; i < task.files.size(); ++i)
            if (!task.unwanted.contains(i))
                tree->addFile(holder, task.files.at(i).first.section(QLatin1Char('/'), -1), task.files.at(i).second);
        return holder;
    }

    VexoService &m_service;
    mutable std::mutex m_mutex;
    QHash<QString, Account> m_accounts;
    QHash<QString, QList<Scripted>> m_scripted;
    QHash<QString, QList<int>> m_delays;
};

std::shared_ptr<OfflineImpl> implOf(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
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

OfflineStandin &offlineStandin(VexoService &service) { return *implOf(service); }

bool answerOfflineSitePage(VexoService &service, const httplib::Request &request, httplib::Response &response)
{
    return implOf(service)->answerSite(request, response);
}

} // namespace standin
