// The watch-list endpoints of the stand-in service (see endpoints_watch.h).
#include "tools/standin/endpoints_watch.h"

#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <mutex>

// Lets QVariant hold the pointer. It is declared for the WatchStandin base, so the value has to be
// stored and read as exactly that pointer type.
Q_DECLARE_METATYPE(std::shared_ptr<standin::WatchStandin>)

namespace standin {

namespace {

const QString kWatchStateKey = QStringLiteral("watch");
const QString kVideoChannel = QStringLiteral("5");
constexpr qint64 kWatchNotSignedIn = 990001;
constexpr qint64 kNoSuchEntry = 70004;
constexpr qint64 kBadChannel = 70005;
constexpr qint64 kDefaultLimit = 20;
constexpr qint64 kMaxLimit = 1000;

QJsonObject watchFailure(const QString &error, qint64 code)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("errno"), code}, {QStringLiteral("error"), error}};
}

// The count is the total before paging, not the length of the list, so a client can tell how many
// pages remain.
QJsonObject listReply(const QJsonArray &list, qint64 count)
{
    return {{QStringLiteral("state"), true},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), count}}}};
}

// Judges by the suffix alone, ignoring case. The list is separate from the video shelf's and
// longer, so "a.flv" is a video here but gets no shelf card.
bool isWatchVideoName(const QString &name)
{
    static const QStringList extensions{QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mov"), QStringLiteral("mkv"),
                                        QStringLiteral("flv"), QStringLiteral("wmv"), QStringLiteral("rmvb"), QStringLiteral("rm"),
                                        QStringLiteral("m4v"), QStringLiteral("3gp"), QStringLiteral("webm"), QStringLiteral("ts")};
    return extensions.contains(QFileInfo(name).suffix().toLower());
}

// Cuts one page out of a list that is already filtered and sorted. A negative offset counts as 0,
// a limit of 0 or less becomes 20, and one above 1000 becomes 1000. With 45 entries, offset=40 and
// limit=0 give the last five; offset=45 gives an empty page.
template<typename T>
QList<T> page(const QList<T> &all, const files::Params &params)
{
    const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset"), 0));
    qint64 limit = params.integer(QStringLiteral("limit"), kDefaultLimit);
    if (limit <= 0)
        limit = kDefaultLimit;
    limit = std::min(limit, kMaxLimit);
    return offset >= all.size() ? QList<T>() : all.mid(offset, limit);
}

// Pairs a collection with the identifier assigned on adding, which the caller's WatchCollection
// does not supply.
struct StoredCollection {
    qint64 id = 0;
    WatchCollection collection;
};

// Answers the four watch-list requests from two sources: the drive's tree, passed in with each
// request, and the collections and covers a test has set. The replies are const and work on
// copies, so m_mutex is held only while a value is copied out or changed.
class WatchImpl final : public WatchStandin {
public:
    // Identifiers run upwards from 8001 through one counter for all users, and clear() does not
    // reset it, so an old identifier does not come back for a new collection. The returned text is
    // what a request passes as "multimedia_id".
    QString addCollection(const QString &userID, const WatchCollection &collection) override
    {
        std::lock_guard lock(m_mutex);
        const qint64 id = ++m_nextID;
        m_collections[userID].append({id, collection});
        return QString::number(id);
    }

    // Covers are kept by file identifier and not by user, so clear() leaves them in place. A
    // second call for the same file replaces the first cover.
    void setCover(const QString &fileID, const QString &coverURL) override
    {
        std::lock_guard lock(m_mutex);
        m_covers.insert(fileID, coverURL);
    }

    void clear(const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        m_collections.remove(userID);
    }

    // The handlers keep a plain pointer to this object, so it must live as long as the routes;
    // installWatchEndpoints sees to that by storing it in the service.
    void install(VexoService &service)
    {
        // Binds a path to a member function. The service is captured by reference only for the
        // calls within install(); the handler itself copies just the object pointer and the member
        // pointer.
        const auto add = [this, &service](const QString &path, QJsonObject (WatchImpl::*answer)(RemoteTree &, const files::Params &,
                                                                                                 const QString &) const) {
            files::routeSignedInGet(service, QStringLiteral("webapi"), path, watchFailure(QStringLiteral("未登录"), kWatchNotSignedIn),
                                    [this, answer](RemoteTree &tree, const files::Params &params, const QString &userID) {
                                        return (this->*answer)(tree, params, userID);
                                    });
        };
        // One table of handlers needs one signature, so recentReply also takes a user identifier,
        // although it does not use it.
        add(QStringLiteral("/multimedia/recent_watch"), &WatchImpl::recentReply);
        add(QStringLiteral("/multimedia/collection_watch"), &WatchImpl::collectionReply);
        add(QStringLiteral("/multimedia/watch"), &WatchImpl::watchReply);
        add(QStringLiteral("/multimedia/relate_file"), &WatchImpl::relatedReply);
    }

private:
    // Returns a copy, empty for an unknown user, which the replies can sort and page without
    // holding the lock.
    QList<StoredCollection> collectionsOf(const QString &userID) const
    {
        std::lock_guard lock(m_mutex);
        return m_collections.value(userID);
    }

    QString coverOf(const QString &fileID) const
    {
        std::lock_guard lock(m_mutex);
        return m_covers.value(fileID);
    }

    static QList<RemoteEntry> videos(const RemoteTree &tree)
    {
        QList<RemoteEntry> out;
        for (const RemoteEntry &e : tree.descendants(QStringLiteral("0"), true))
            if (!e.isDirectory && isWatchVideoName(e.name))
                out << e;
        return out;
    }

    // Resolves a collection's identifiers in their stored order and leaves out those that are
    // missing from the tree or recycled. Folders and files that are not videos stay in, and an
    // identifier listed twice counts twice.
    static QList<RemoteEntry> liveEntries(const RemoteTree &tree, const WatchCollection &collection)
    {
        QList<RemoteEntry> out;
        for (const QString &id : collection.fileIDs) {
            const auto entry = tree.entry(id);
            if (entry && !entry->recycled)
                out << *entry;
        }
        return out;
    }

    QJsonObject videoEntry(const RemoteEntry &e) const
    {
        return {{QStringLiteral("file_id"), e.id},
                {QStringLiteral("pick_code"), e.pickCode},
                {QStringLiteral("title"), e.name},
                {QStringLiteral("file_name"), e.name},
                {QStringLiteral("duration"), e.playLength},
                {QStringLiteral("created_time"), e.createTime},
                {QStringLiteral("updated_time"), e.modifyTime},
                {QStringLiteral("cover_url"), coverOf(e.id)},
                {QStringLiteral("thumb"), QString()},
                {QStringLiteral("file_size"), e.size}};
    }

    // The update time is the latest of the collection's own time and those of its live files:
    // added at 100 with files modified at 90 and 250 gives 250. "files_count" covers all live
    // entries here; detailReply replaces it with the number of videos.
    static QJsonObject collectionEntry(const RemoteTree &tree, const StoredCollection &stored)
    {
        const WatchCollection &c = stored.collection;
        qint64 latest = c.addedTime;
        for (const RemoteEntry &e : liveEntries(tree, c))
            latest = std::max(latest, e.modifyTime);
        return {{QStringLiteral("id"), stored.id},
                {QStringLiteral("title"), c.title},
                {QStringLiteral("description"), c.description},
                {QStringLiteral("files_count"), liveEntries(tree, c).size()},
                {QStringLiteral("created_time"), c.addedTime},
                {QStringLiteral("updated_time"), latest},
                {QStringLiteral("cover_url"), c.coverURL},
                {QStringLiteral("is_collection"), 1}};
    }

    // Both the long keys and the drive's short ones ("n", "fid", "pc", "s", "sha", "cid", "te").
    static QJsonObject relatedEntry(const RemoteEntry &e)
    {
        return {{QStringLiteral("file_name"), e.name},
                {QStringLiteral("file_id"), e.id},
                {QStringLiteral("pick_code"), e.pickCode},
                {QStringLiteral("file_size"), e.size},
                {QStringLiteral("iv"), isWatchVideoName(e.name) ? 1 : 0},
                {QStringLiteral("play_long"), e.playLength},
                {QStringLiteral("user_ptime"), e.createTime},
                {QStringLiteral("n"), e.name},
                {QStringLiteral("fid"), e.id},
                {QStringLiteral("pc"), e.pickCode},
                {QStringLiteral("s"), e.size},
                {QStringLiteral("sha"), e.sha1},
                {QStringLiteral("cid"), e.parentID},
                {QStringLiteral("te"), e.createTime}};
    }

    // Builds entries for the requested page only, but reports the size of the whole list.
    QJsonObject videoList(const QList<RemoteEntry> &all, const files::Params &params) const
    {
        QJsonArray list;
        for (const RemoteEntry &e : page(all, params))
            list.append(videoEntry(e));
        return listReply(list, all.size());
    }

    // Videos that have been opened, latest first. An open time of 0 or less counts as not opened,
    // and the stable sort keeps the tree's order for equal times.
    QJsonObject recentReply(RemoteTree &tree, const files::Params &params, const QString &) const
    {
        if (params.value(QStringLiteral("channel_id")) != kVideoChannel)
            return watchFailure(QStringLiteral("频道不存在"), kBadChannel);
        QList<RemoteEntry> watched = videos(tree);
        watched.removeIf([](const RemoteEntry &e) { return e.openTime <= 0; });
        std::stable_sort(watched.begin(), watched.end(), [](const RemoteEntry &a, const RemoteEntry &b) { return a.openTime > b.openTime; });
        return videoList(watched, params);
    }

    // Newest collection first; those added at the same time keep the order in which they were
    // added. Unlike the video lists, this one asks for no channel.
    QJsonObject collectionReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        QList<StoredCollection> all = collectionsOf(userID);
        std::stable_sort(all.begin(), all.end(), [](const StoredCollection &a, const StoredCollection &b) {
            return a.collection.addedTime > b.collection.addedTime;
        });
        QJsonArray list;
        for (const StoredCollection &stored : page(all, params))
            list.append(collectionEntry(tree, stored));
        return listReply(list, all.size());
    }

    QJsonObject watchReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        const QString multimediaID = params.value(QStringLiteral("multimedia_id"));
        // Comes before the channel check, so a request for a single title works without a
        // "channel_id".
        if (!multimediaID.isEmpty())
            return detailReply(tree, multimediaID, userID);
        if (params.value(QStringLiteral("channel_id")) != kVideoChannel)
            return watchFailure(QStringLiteral("频道不存在"), kBadChannel);
        QList<RemoteEntry> all = videos(tree);
        // Visit type "2" leaves only videos that have not been opened, the opposite of the recent
        // list; other values filter nothing.
        if (params.value(QStringLiteral("visit_type")) == QStringLiteral("2"))
            all.removeIf([](const RemoteEntry &e) { return e.openTime > 0; });
        // Only "2" sorts oldest first; a missing or different value gives newest first.
        const bool oldestFirst = params.value(QStringLiteral("sort")) == QStringLiteral("2");
        std::stable_sort(all.begin(), all.end(), [oldestFirst](const RemoteEntry &a, const RemoteEntry &b) {
            return oldestFirst ? a.createTime < b.createTime : a.createTime > b.createTime;
        });
        return videoList(all, params);
    }

    // Compares identifiers as text, so "8001" matches but "08001" does not. Only the given user's
    // collections are searched, so another user's identifier is not found.
    std::optional<StoredCollection> collectionOf(const QString &userID, const QString &id) const
    {
        for (const StoredCollection &stored : collectionsOf(userID))
            if (QString::number(stored.id) == id)
                return stored;
        return std::nullopt;
    }

    QJsonObject detailReply(const RemoteTree &tree, const QString &id, const QString &userID) const
    {
        QJsonObject data;
        // Collections are tried first, so a file whose identifier equals one of the user's
        // collection identifiers, such as "8001", cannot be reached here.
        if (const auto stored = collectionOf(userID, id)) {
            const QList<RemoteEntry> entries = liveEntries(tree, stored->collection);
            qint64 videosCount = 0;
            for (const RemoteEntry &e : entries)
                videosCount += isWatchVideoName(e.name) ? 1 : 0;
            data = collectionEntry(tree, *stored);
            data.insert(QStringLiteral("all_files_count"), entries.size());
            // Overwrites the count that collectionEntry filled in. Three live entries of which two
            // are videos give "all_files_count" 3 and "files_count" 2.
            data.insert(QStringLiteral("files_count"), videosCount);
            data.insert(QStringLiteral("cover"), stored->collection.coverURL);
        } else if (const auto video = tree.entry(id); video && !video->recycled && !video->isDirectory && isWatchVideoName(video->name)) {
            data = videoEntry(*video);
            data.insert(QStringLiteral("id"), video->id);
            data.insert(QStringLiteral("is_collection"), 0);
            data.insert(QStringLiteral("description"), QString());
            data.insert(QStringLiteral("cover"), coverOf(video->id));
        } else {
            return watchFailure(QStringLiteral("影视不存在"), kNoSuchEntry);
        }
        data.insert(QStringLiteral("type_data"), QJsonArray());
        data.insert(QStringLiteral("related_data"), QJsonArray());
        return {{QStringLiteral("state"), true}, {QStringLiteral("data"), data}};
    }

    // Lists the files behind a title: a collection's live entries, or the single file itself.
    // Unlike detailReply it also takes a file that is not a video, which then goes out with "iv"
    // 0.
    QJsonObject relatedReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        const QString id = params.value(QStringLiteral("multimedia_id"));
        QList<RemoteEntry> entries;
        if (const auto stored = collectionOf(userID, id))
            entries = liveEntries(tree, stored->collection);
        else if (const auto video = tree.entry(id); video && !video->recycled && !video->isDirectory)
            entries << *video;
        else
            return watchFailure(QStringLiteral("影视不存在"), kNoSuchEntry);
        // The key "o" takes precedence over "sort", and without either the list is ordered by file
        // name.
        const QString order = params.value(QStringLiteral("o"), params.value(QStringLiteral("sort"), QStringLiteral("file_name")));
        const bool ascending = params.value(QStringLiteral("asc"), QStringLiteral("1")) != QStringLiteral("0");
        // Only "user_ptime" has a comparison of its own, with equal times decided by name; any
        // other key orders by name, ignoring case.
        const auto less = [&order](const RemoteEntry &a, const RemoteEntry &b) {
            if (order == QStringLiteral("user_ptime") && a.createTime != b.createTime)
                return a.createTime < b.createTime;
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        };
        std::stable_sort(entries.begin(), entries.end(), less);
        // Reversing the sorted list also turns round entries that compare equal, so descending is
        // the exact mirror of ascending. Only "0" asks for it.
        if (!ascending)
            std::reverse(entries.begin(), entries.end());
        QJsonArray list;
        // Paging comes after sorting, so successive pages continue one common order.
        for (const RemoteEntry &e : page(entries, params))
            list.append(relatedEntry(e));
        return listReply(list, entries.size());
    }

    // Guards the two tables and the counter below; mutable so that the const replies can lock it.
    mutable std::mutex m_mutex;
    QHash<QString, QList<StoredCollection>> m_collections;
    QHash<QString, QString> m_covers;
    qint64 m_nextID = 8000;
};

} // namespace

void installWatchEndpoints(VexoService &service)
{
    // The routes registered by install() do not own this object. The pointer stored in the
    // service's values keeps it alive after this function returns.
    auto watch = std::make_shared<WatchImpl>();
    watch->install(service);
    std::lock_guard lock(service.state().mutex);
    // Converted to the base pointer before storing, because watchStandin asks the QVariant for
    // that type and would get a null pointer from any other.
    service.state().values[kWatchStateKey] = QVariant::fromValue(std::shared_ptr<WatchStandin>(watch));
}

// Needs installWatchEndpoints to have run: at() throws when the key is missing, whereas
// videoStandin makes its state on demand. The reference holds as long as the service's values keep
// the pointer.
WatchStandin &watchStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kWatchStateKey).value<std::shared_ptr<WatchStandin>>();
}

} // namespace standin
