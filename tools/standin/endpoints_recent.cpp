// The recent-operations history of the stand-in service (see endpoints_recent.h).
#include "tools/standin/endpoints_recent.h"

#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>

// Registers the pointer to the interface, not to RecentHistoryImpl. The store and the lookup below
// must both use exactly this type, as QVariant would hand back a null pointer for another one.
Q_DECLARE_METATYPE(std::shared_ptr<standin::RecentHistoryStandin>)

namespace standin {

namespace {

const QString kRecentStateKey = QStringLiteral("recentHistory");
const QString kRecentListPath = QStringLiteral("/api/1.0/web/1.0/life/life_list");
// What every history request carries besides its paging.
const QStringList kRequired{QStringLiteral("start"),       QStringLiteral("limit"),      QStringLiteral("tab_type"),
                            QStringLiteral("show_type"),   QStringLiteral("last_data"),  QStringLiteral("check_num"),
                            QStringLiteral("total_count"), QStringLiteral("mode"),       QStringLiteral("isShow"),
                            QStringLiteral("isPullData"),  QStringLiteral("type"),       QStringLiteral("file_behavior_type"),
                            QStringLiteral("show_note_cal")};
constexpr qint64 kMaxLimit = 1000;

QJsonObject recentRefused(const QString &message)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("message"), message}};
}

qint64 kindOfExtension(const QString &extension)
{
    static const QHash<QString, qint64> kinds{
        {QStringLiteral("jpg"), 7},  {QStringLiteral("png"), 7},  {QStringLiteral("gif"), 7},
        {QStringLiteral("bmp"), 7},  {QStringLiteral("mp4"), 8},  {QStringLiteral("avi"), 8},
        {QStringLiteral("mkv"), 8},  {QStringLiteral("mov"), 8},  {QStringLiteral("mp3"), 9},
        {QStringLiteral("wav"), 9},  {QStringLiteral("flac"), 9}, {QStringLiteral("aac"), 9},
    };
    // Case is ignored, and whatever is not in the table, including no extension at all, counts as
    // 10: "PNG" gives 7, "txt" gives 10.
    return kinds.value(extension.toLower(), 10);
}

class RecentHistoryImpl final : public RecentHistoryStandin {
public:
    // Items are built before addRawEntry takes the lock. Operations on files the tree lacks are
    // skipped, but the entry is stored regardless, so if none is left it reads {"items": []} and
    // still counts.
    int addEntry(const QString &userID, const RemoteTree &tree, const QList<Operation> &operations) override
    {
        QJsonArray items;
        for (const Operation &operation : operations) {
            const QJsonObject item = itemForFile(tree, operation);
            if (!item.isEmpty())
                items.append(item);
        }
        return addRawEntry(userID, QJsonObject{{QStringLiteral("items"), items}});
    }

    int addRawEntry(const QString &userID, const QJsonObject &entry) override
    {
        std::lock_guard lock(m_mutex);
        QList<QJsonObject> &list = m_entries[userID];
        // Index 0 is the newest, so appending adds an entry older than the rest; a test seeds them
        // newest first.
        list.append(entry);
        return int(list.size());
    }

    void clear(const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        m_entries.remove(userID);
    }

    QList<QJsonObject> entries(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_entries.value(userID);
    }

    // The handler captures a bare this, so the object has to outlive the route;
    // installRecentHistoryEndpoints sees to that by storing a shared pointer in the service state.
    void install(VexoService &service)
    {
        files::routeOnTree(service, QStringLiteral("life"), QStringLiteral("GET"), kRecentListPath,
                           [this](RemoteTree &, const files::Params &params, const std::optional<AuthUser> &user,
                                  httplib::Response &response) {
                               files::reply(params, response, user ? list(params, user->userID)
                                                                   : recentRefused(QStringLiteral("请先登录")));
                           });
    }

private:
    QJsonObject list(const files::Params &p, const QString &userID) const
    {
        // Presence is enough: an empty value passes. The first missing key in kRequired order is
        // named in the refusal.
        for (const QString &key : kRequired) {
            if (!p.values.contains(key))
                return recentRefused(QStringLiteral("参数错误: %1").arg(key));
        }
        const qint64 start = std::max<qint64>(0, p.integer(QStringLiteral("start")));
        // At least one entry is asked for: limit 0 becomes 1, and 5000 becomes 1000.
        const qint64 limit = std::clamp<qint64>(p.integer(QStringLiteral("limit")), 1, kMaxLimit);
        std::lock_guard lock(m_mutex);
        // A copy taken with value(), which, unlike operator[], adds no list for an unknown user
        // and so works in this const method.
        const QList<QJsonObject> all = m_entries.value(userID);
        // With 5 entries, start 3 and limit 4, the loop takes indexes 3 and 4 and stops at the
        // end; start 5 gives an empty page, while count still says 5.
        QJsonArray page;
        for (qint64 i = start; i < all.size() && i < start + limit; ++i)
            page.append(all.at(i));
        return {{QStringLiteral("state"), true},
                {QStringLiteral("data"),
                 QJsonObject{{QStringLiteral("list"), page}, {QStringLiteral("count"), qint64(all.size())}}}};
    }

    mutable std::mutex m_mutex;
    QHash<QString, QList<QJsonObject>> m_entries; // newest first
};

} // namespace

QJsonObject RecentHistoryStandin::itemForFile(const RemoteTree &tree, const Operation &operation)
{
    const std::optional<RemoteEntry> file = tree.entry(operation.fileID);
    if (!file)
        return {};
    // The parent may be unknown to the tree; the item is still built, with an empty parent_name.
    const std::optional<RemoteEntry> folder = tree.entry(file->parentID);
    // The part after the last dot, in its original case, so "a.JPG" sends ico "JPG" though its
    // kind is found in lower case.
    const QString extension = QFileInfo(file->name).suffix();
    const qint64 type = operation.type != 0 ? operation.type : kindOfExtension(extension);
    // The id joins file and time with the fraction cut off: file "12" at 1700000000.5 becomes
    // "12_1700000000". file_type is type less 6, so kinds 7 to 10 map to 1 to 4.
    return {
        {QStringLiteral("id"), QStringLiteral("%1_%2").arg(file->id).arg(qint64(operation.createTime))},
        {QStringLiteral("file_id"), file->id},
        {QStringLiteral("parent_id"), file->parentID},
        {QStringLiteral("parent_name"), folder ? folder->name : QString()},
        {QStringLiteral("file_name"), file->name},
        {QStringLiteral("ico"), extension},
        {QStringLiteral("type"), type},
        {QStringLiteral("create_time"), operation.createTime},
        {QStringLiteral("file_size"), QString::number(file->size)},
        {QStringLiteral("file_category"), 1},
        {QStringLiteral("file_type"), type - 6},
        {QStringLiteral("sha1"), file->sha1},
        {QStringLiteral("pick_code"), file->pickCode},
        {QStringLiteral("behavior_type"), QStringLiteral("browse")},
        {QStringLiteral("user_id"), 0},
        {QStringLiteral("current_time"), 0},
        {QStringLiteral("played_end"), 0},
        {QStringLiteral("last_time"), operation.createTime},
        {QStringLiteral("play_long"), file->playLength},
        {QStringLiteral("vdi"), 0},
        {QStringLiteral("thumb"), QString()},
    };
}

void installRecentHistoryEndpoints(VexoService &service)
{
    auto history = std::make_shared<RecentHistoryImpl>();
    history->install(service);
    std::lock_guard lock(service.state().mutex);
    service.state().values[kRecentStateKey] = QVariant::fromValue(std::shared_ptr<RecentHistoryStandin>(history));
}

RecentHistoryStandin &recentHistoryStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // Needs installRecentHistoryEndpoints to have run. The reference stays good because the state
    // still owns the object after this temporary pointer is gone.
    return *service.state().values.at(kRecentStateKey).value<std::shared_ptr<RecentHistoryStandin>>();
}

} // namespace standin
