// The cloud downloads of the stand-in service: the offline-task host's quota, task list, deletion
// and clearing.
#include "tools/standin/endpoints_offline_p.h"

#include "tools/standin/ec_road.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace standin::offlineside {

namespace {

// The fields of a POST to the task host, decoded when the client encoded them (none when the
// token does not match what was encoded).
QList<QPair<QString, QString>> postedForm(const httplib::Request &request)
{
    // Without a decodable body the form is empty, so a deletion finds no hashes and is refused as
    // matching no task.
    const std::optional<QByteArray> body = ecPostBody(request);
    return body ? readWebFormPairs(*body) : QList<QPair<QString, QString>>();
}

} // namespace

// Answers in the order scripted reply, session check, stored numbers. "used" is not stored but
// worked out: a count of 1500 with a surplus of 1200 gives 300.
void OfflineImpl::quota(const httplib::Request &request, httplib::Response &response)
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

// The task list, deletion and clearing of the offline-task host.
void OfflineImpl::taskHost(const httplib::Request &request, httplib::Response &response)
{
    QString action;
    // Must come before the lock below, because openAction locks m_mutex itself when it looks for a
    // scripted reply.
    const auto user = openAction(request, response, hostRefused(QStringLiteral("请先登录")), &action);
    if (!user)
        return;
    QJsonObject reply;
    QStringList recycled; // drive items to recycle, outside the lock
    int delayMs = 0;
    {
        std::lock_guard lock(m_mutex);
        // The delay is taken in the same locked section that reads the state, so it belongs to the
        // request whose reply is built here.
        if (auto delays = m_delays.find(action); delays != m_delays.end() && !delays->isEmpty())
            delayMs = delays->takeFirst();
        Account &account = m_accounts[*user];
        const QList<QPair<QString, QString>> form = postedForm(request);
        // Starts with the value found in the request's own parameters; the first "flag" of the
        // decoded form replaces it when there is one.
        QString flag = param(request, "flag");
        for (const auto &[name, value] : form) {
            if (name == QLatin1String("flag")) {
                flag = value;
                break;
            }
        }
        const bool withFiles = flag == QLatin1String("1");
        // Moves the chosen tasks from the list to the history and returns how many there were.
        // Drive items are only noted in recycled, and only with flag 1 and a known file ID. The
        // caller must hold m_mutex.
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
            // The removed tasks go in front in their list order: removing B and A with C already
            // in the history gives B, A, C.
            account.history = removed + account.history;
            return removed.size();
        };
        if (action == QLatin1String("task_lists")) {
            // A live session is not enough here: "uid" must also name that session's user, and a
            // missing one is refused.
            if (param(request, "uid") != *user) {
                reply = hostRefused(QStringLiteral("用户不匹配"));
            } else {
                // Pages count from 1, but 0, a negative number or text that is no number also
                // gives the first page. At 20 a page, page 3 of 45 tasks covers indices 40 to 44,
                // and a page past the end is empty.
                const qint64 page = std::max<qint64>(1, param(request, "page").toLongLong());
                QJsonArray entries;
                for (qint64 i = (page - 1) * kHostPageSize; i < account.tasks.size() && i < page * kHostPageSize; ++i)
                    entries.append(account.tasks.at(i).hostJson());
                reply = QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("count"), qint64(account.tasks.size())},
                                    {QStringLiteral("page_row"), kHostPageSize}, {QStringLiteral("tasks"), entries}};
            }
        } else if (action == QLatin1String("task_del")) {
            // Hashes are read from the posted form only, from fields named hash[0], hash[1] and so
            // on. The set drops repeats, and one match is enough for success.
            QSet<QString> hashes;
            for (const auto &[name, value] : form)
                if (name.startsWith(QLatin1String("hash[")))
                    hashes.insert(value);
            reply = drop([&](const Task &t) { return hashes.contains(t.hash); }) > 0
                        ? QJsonObject{{QStringLiteral("state"), true}}
                        : hostRefused(QStringLiteral("任务不存在"));
        } else if (action == QLatin1String("task_clear")) {
            // The number removed is ignored, so clearing succeeds even when no task was finished.
            drop([](const Task &t) { return t.status == 2; });
            reply = QJsonObject{{QStringLiteral("state"), true}};
        } else {
            reply = hostRefused(QStringLiteral("未知操作"));
        }
    }
    // Done after the lock is released, so the tree is not called with m_mutex held. The tasks have
    // already left the list by now.
    if (const auto tree = RemoteTree::of(m_service))
        for (const QString &id : std::as_const(recycled))
            tree->recycle(id);
    // The wait comes after the reply is built and outside the lock: the client gets the state as
    // it was on arrival, and other requests can change it meanwhile.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    answer(response, reply);
}

// Refusals of the task host carry only a text and no error number, unlike the quota's refusal.
QJsonObject OfflineImpl::hostRefused(const QString &message)
{
    return QJsonObject{{QStringLiteral("state"), false}, {QStringLiteral("error"), message}};
}

} // namespace standin::offlineside
