// The upload history of the stand-in service (see endpoints_history.h).
#include "tools/standin/endpoints_history.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>

#include <mutex>
#include <thread>

// Lets a QVariant carry the pointer in the service's state; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(std::shared_ptr<standin::UploadHistoryStandin>)

namespace standin {

namespace {

const QString kHistoryStateKey = QStringLiteral("uploadHistory");
const QString kHistoryListPath = QStringLiteral("/history/list");
const QString kHistoryDeletePath = QStringLiteral("/history/delete");
// The history's type and category of uploads.
const QString kUploadType = QStringLiteral("4");

// Keeps each user's upload records in memory, newest first, and serves them through the list and
// delete routes. Tests add records and set delays through the interface while requests run on
// other threads, so both sides go through m_mutex.
class UploadHistoryImpl final : public UploadHistoryStandin {
public:
    QString addRecord(const QString &userID, QJsonObject fields) override
    {
        std::lock_guard lock(m_mutex);
        // An id given by the caller is kept without a uniqueness check and does not advance the
        // counter. Generated ids start at 5001, as the counter is raised before use.
        if (!fields.contains(QStringLiteral("id")))
            fields.insert(QStringLiteral("id"), QString::number(++m_nextID));
        if (!fields.contains(QStringLiteral("update_time")))
            fields.insert(QStringLiteral("update_time"), QDateTime::currentSecsSinceEpoch());
        // Prepending makes offset 0 the latest addition. The order is that of insertion, whatever
        // update_time says.
        m_records[userID].prepend(fields);
        // Goes through QVariant because a caller's id may be a number: 7 gives "7", where
        // QJsonValue::toString() would give an empty string.
        return fields.value(QStringLiteral("id")).toVariant().toString();
    }

    QString recordUpload(const QString &userID, const RemoteEntry &entry) override
    {
        // No id or time is set, so addRecord fills in both. The ico is the lower-cased last
        // suffix: "Movie.MKV" gives "mkv". The mutex is left to addRecord, since locking it here
        // too would deadlock.
        QJsonObject fields{{QStringLiteral("file_id"), entry.id},
                           {QStringLiteral("parent_id"), entry.parentID},
                           {QStringLiteral("file_name"), entry.name},
                           {QStringLiteral("file_type"), entry.isDirectory ? 0 : 1},
                           {QStringLiteral("file_size"), entry.size},
                           {QStringLiteral("sha1"), entry.sha1},
                           {QStringLiteral("ico"), QFileInfo(entry.name).suffix().toLower()},
                           {QStringLiteral("play_long"), entry.playLength}};
        return addRecord(userID, fields);
    }

    QList<QJsonObject> records(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_records.value(userID);
    }

    void clearRecords(const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        // The id counter is not reset, so generated ids are not reused after clearing.
        m_records.remove(userID);
    }

    void delayListReply(qint64 offset, std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        // Applies to all users' list requests with this offset until it is replaced; a zero delay
        // turns it off. The offset is matched after clamping, so a negative one has no effect.
        m_listDelays.insert(offset, delay);
    }

    void delayDeleteReply(std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        m_deleteDelay = delay;
    }

    void install(VexoService &service);

private:
    // The signed-in user of a request, or nothing when a scripted reply or a refusal has already
    // been written.
    std::optional<AuthUser> userOf(const QString &path, const httplib::Request &request, const files::Params &params,
                                   httplib::Response &response) const
    {
        const auto tree = m_tree.lock();
        // Checked before the session, so a scripted reply also reaches a request that is not
        // signed in.
        if (tree && files::answerScripted(*tree, path, response))
            return std::nullopt;
        const auto user = authStandin(*m_service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
        if (!user)
            files::reply(params, response, {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("未登录")},
                                            {QStringLiteral("errcode"), 990001}});
        return user;
    }

    void list(const httplib::Request &request, httplib::Response &response);
    void remove(const httplib::Request &request, httplib::Response &response);

    mutable std::mutex m_mutex;
    // Set by install() and dereferenced in userOf(), so it has to be set before the first request.
    VexoService *m_service = nullptr;
    std::weak_ptr<RemoteTree> m_tree;
    QHash<QString, QList<QJsonObject>> m_records;
    QMap<qint64, std::chrono::milliseconds> m_listDelays;
    std::chrono::milliseconds m_deleteDelay{0};
    qint64 m_nextID = 5000;
};

QJsonObject refusal(const QString &error, int code)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), error}, {QStringLiteral("errcode"), code}};
}

void UploadHistoryImpl::list(const httplib::Request &request, httplib::Response &response)
{
    const files::Params params(request);
    const auto user = userOf(kHistoryListPath, request, params, response);
    if (!user)
        return;
    if (params.value(QStringLiteral("type")) != kUploadType)
        return files::reply(params, response, refusal(QStringLiteral("参数错误"), 990002));
    // Out-of-range values are clamped, not refused: offset -5 becomes 0, limit 0 becomes 1 and
    // limit 5000 becomes 1000. The reply reports the clamped values.
    const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset")));
    const qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("limit"), 20), 1, 1000);
    QJsonArray page;
    qint64 total = 0;
    std::chrono::milliseconds delay{0};
    {
        // The scope ends before the sleep, so a delayed reply does not block other requests or the
        // test. The page is a snapshot from before the delay.
        std::lock_guard lock(m_mutex);
        const QList<QJsonObject> &all = m_records[user->userID];
        total = all.size();
        // With 45 records, offset 40 and limit 20, the end is min(45, 60), which yields items 40
        // to 44. An offset past the end gives an empty page with the true total.
        for (qint64 i = offset; i < std::min<qint64>(total, offset + limit); ++i)
            page.append(all.at(i));
        delay = m_listDelays.value(offset, std::chrono::milliseconds(0));
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    files::reply(params, response,
                 {{QStringLiteral("state"), true},
                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), page}, {QStringLiteral("total"), total},
                                                       {QStringLiteral("offset"), offset}, {QStringLiteral("limit"), limit}}}});
}

void UploadHistoryImpl::remove(const httplib::Request &request, httplib::Response &response)
{
    const files::Params params(request);
    const auto user = userOf(kHistoryDeletePath, request, params, response);
    if (!user)
        return;
    const QString id = params.value(QStringLiteral("id"));
    // Deleting names the upload kind in "category", where the list uses "type".
    if (params.value(QStringLiteral("category")) != kUploadType || id.isEmpty())
        return files::reply(params, response, refusal(QStringLiteral("参数错误"), 990002));
    bool removed = false;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        QList<QJsonObject> &all = m_records[user->userID];
        // Ids are compared as text, so a numeric id in a record matches the request's string. All
        // records sharing the id go, as callers may have added duplicates.
        removed = all.removeIf([&](const QJsonObject &r) { return r.value(QStringLiteral("id")).toVariant().toString() == id; }) > 0;
        delay = m_deleteDelay;
    }
    // The record is already gone at this point; a list request made during the delay no longer
    // shows it.
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    files::reply(params, response, removed ? QJsonObject{{QStringLiteral("state"), true}} : refusal(QStringLiteral("记录不存在"), 990003));
}

void UploadHistoryImpl::install(VexoService &service)
{
    // Both members are set before the routes are registered, because requests read them without
    // the mutex.
    m_service = &service;
    m_tree = RemoteTree::of(service);
    const auto exact = [](const QString &path) { return QRegularExpression::escape(path) + QStringLiteral("$"); };
    service.route(QStringLiteral("webapi"), QStringLiteral("GET"), exact(kHistoryListPath),
                  [this](const httplib::Request &q, httplib::Response &r) { list(q, r); });
    service.route(QStringLiteral("webapi"), QStringLiteral("POST"), exact(kHistoryDeletePath),
                  [this](const httplib::Request &q, httplib::Response &r) { remove(q, r); });
}

} // namespace

void installHistoryEndpoints(VexoService &service)
{
    auto history = std::make_shared<UploadHistoryImpl>();
    history->install(service);
    std::lock_guard lock(service.state().mutex);
    // The stored type must be the interface pointer that uploadHistory() asks for. The state's
    // copy also keeps the object alive for the routes, which capture a bare this.
    service.state().values[kHistoryStateKey] = QVariant::fromValue(std::shared_ptr<UploadHistoryStandin>(history));
}

UploadHistoryStandin &uploadHistory(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // Needs installHistoryEndpoints() to have run on this service. The reference outlives the
    // temporary pointer because the state keeps its own.
    return *service.state().values.at(kHistoryStateKey).value<std::shared_ptr<UploadHistoryStandin>>();
}

} // namespace standin
