// The listen-list endpoints of the stand-in service (see endpoints_listen.h).
#include "tools/standin/endpoints_listen.h"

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

// Lets the store travel in a QVariant. It has to be at global scope, and before
// installListenEndpoints, where fromValue uses the type.
Q_DECLARE_METATYPE(std::shared_ptr<standin::ListenStandin>)

namespace standin {

namespace {

const QString kListenStateKey = QStringLiteral("listen");
constexpr qint64 kListenNotSignedIn = 990001;
constexpr qint64 kNoSuchList = 70004;
constexpr qint64 kBadChannel = 70005;
// Used when the limit is missing, zero or negative.
constexpr qint64 kDefaultLimit = 15;
constexpr qint64 kMaxLimit = 1000;

QJsonObject listenFailure(const QString &error, qint64 code)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("code"), code}, {QStringLiteral("error"), error}};
}

// A list as the caller gave it, with the number addList assigned; the number is what requests name
// it by.
struct StoredList {
    qint64 id = 0;
    ListenCollection list;
};

// offset and limit of a request, within bounds.
QPair<qint64, qint64> paging(const files::Params &params)
{
    // A negative offset becomes 0. A limit of 0 or -5 becomes 15 and one of 5000 becomes 1000, so
    // a page has room for at least one item.
    const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset"), 0));
    qint64 limit = params.integer(QStringLiteral("limit"), kDefaultLimit);
    if (limit <= 0)
        limit = kDefaultLimit;
    return {offset, std::min(limit, kMaxLimit)};
}

// Cuts out the requested page. With 20 items, offset 15 and limit 15, mid stops at the end and
// gives the last 5; offset 20 gives an empty list, not an error.
template<typename T>
QList<T> page(const QList<T> &all, const files::Params &params)
{
    const auto [offset, limit] = paging(params);
    return offset >= all.size() ? QList<T>() : all.mid(offset, limit);
}

// The long-key form, used by listenReply and detailReply. The icon of a file is its last suffix in
// lower case: "Song.MP3" gives "mp3", and a name without a suffix gives an empty string.
QJsonObject fileEntry(const RemoteEntry &entry)
{
    return {{QStringLiteral("file_id"), entry.id},
            {QStringLiteral("file_name"), entry.name},
            {QStringLiteral("pick_code"), entry.pickCode},
            {QStringLiteral("file_size"), entry.size},
            {QStringLiteral("file_type"), entry.isDirectory ? 0 : 1},
            {QStringLiteral("ico"), entry.isDirectory ? QStringLiteral("folder") : QFileInfo(entry.name).suffix().toLower()}};
}

// The entry as the files endpoint lists it: short keys, folders marked by "fc".
QJsonObject shortEntry(const RemoteEntry &entry)
{
    // "class" and "ico" come from the same suffix and differ in case: "Song.mp3" gives "MP3" and
    // "mp3".
    QJsonObject o{{QStringLiteral("n"), entry.name},
                  {QStringLiteral("file_type"), entry.isDirectory ? 0 : 1},
                  {QStringLiteral("class"), entry.isDirectory ? QStringLiteral("FOLDER") : QFileInfo(entry.name).suffix().toUpper()},
                  {QStringLiteral("ico"), entry.isDirectory ? QStringLiteral("folder") : QFileInfo(entry.name).suffix().toLower()}};
    if (entry.isDirectory) {
        o.insert(QStringLiteral("cid"), entry.id);
        o.insert(QStringLiteral("fc"), 0);
    } else {
        // Pick code, size and hash go out for files alone; a folder's row lacks these keys rather
        // than holding empty values.
        o.insert(QStringLiteral("fid"), entry.id);
        o.insert(QStringLiteral("pc"), entry.pickCode);
        o.insert(QStringLiteral("s"), entry.size);
        o.insert(QStringLiteral("sha"), entry.sha1);
    }
    return o;
}

// Holds the lists per user and answers five routes from them. The reply methods are const and work
// on copies, so a request leaves visitedTime as it was; lists change through addList and clear.
// Files are stored as identifiers and looked up in the tree on each request, so a rename or a
// recycling there shows in the next answer.
class ListenImpl final : public ListenStandin {
public:
    QString addList(const QString &userID, const ListenCollection &list) override
    {
        std::lock_guard lock(m_mutex);
        // The increment comes first, so the first list gets 5001. One counter serves the lists of
        // all users, which keeps identifiers distinct across them.
        const qint64 id = ++m_nextID;
        m_lists[userID].append({id, list});
        return QString::number(id);
    }

    void clear(const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        // The counter is not set back, so an identifier from before the clear does not come to
        // name a later list.
        m_lists.remove(userID);
    }

    void install(VexoService &service)
    {
        // Binds a path to a member function, so the five replies must share this signature. The
        // refusal is built here once per route, and the replies can take userID as given by a live
        // session.
        const auto add = [this, &service](const QString &path, QJsonObject (ListenImpl::*answer)(RemoteTree &, const files::Params &,
                                                                                                 const QString &) const) {
            files::routeSignedInGet(service, QStringLiteral("webapi"), path, listenFailure(QStringLiteral("未登录"), kListenNotSignedIn),
                                    [this, answer](RemoteTree &tree, const files::Params &params, const QString &userID) {
                                        return (this->*answer)(tree, params, userID);
                                    });
        };
        add(QStringLiteral("/multimedia/listen"), &ListenImpl::listenReply);
        add(QStringLiteral("/multimedia/collection_listen"), &ListenImpl::collectionReply);
        add(QStringLiteral("/multimedia/recent_listen"), &ListenImpl::recentReply);
        add(QStringLiteral("/multimedia/listen_detail"), &ListenImpl::detailReply);
        add(QStringLiteral("/multimedia/files"), &ListenImpl::filesReply);
    }

private:
    // Copies the user's lists under the lock, so the callers can filter, sort and query the tree
    // without it. A user with no lists gets an empty copy and no entry is made in the hash.
    QList<StoredList> listsOf(const QString &userID) const
    {
        std::lock_guard lock(m_mutex);
        return m_lists.value(userID);
    }

    // Compares as text, so the parameter needs no parsing: "5001" matches, while "05001", letters
    // or an absent parameter match nothing and lead to the caller's refusal.
    std::optional<StoredList> listOf(const QString &userID, const QString &id) const
    {
        for (const StoredList &stored : listsOf(userID))
            if (QString::number(stored.id) == id)
                return stored;
        return std::nullopt;
    }

    // Resolves the identifiers in list order, leaving out those the tree does not know or has
    // recycled. Folders stay in, and an identifier listed twice comes out twice.
    static QList<RemoteEntry> liveEntries(const RemoteTree &tree, const ListenCollection &list)
    {
        QList<RemoteEntry> out;
        for (const QString &id : list.fileIDs) {
            const auto entry = tree.entry(id);
            if (entry && !entry->recycled)
                out << *entry;
        }
        return out;
    }

    // Builds the summary row of a list from its live files. Folders are passed over and their
    // contents are not counted: a folder and two files of 3 and 5 bytes give "files_count" 2 and
    // "file_size" 8.
    static QJsonObject listEntry(const RemoteTree &tree, const StoredList &stored)
    {
        const ListenCollection &l = stored.list;
        const QList<RemoteEntry> entries = liveEntries(tree, l);
        qint64 files = 0;
        qint64 bytes = 0;
        QString pickCode;
        QString sha1;
        for (const RemoteEntry &e : entries) {
            if (e.isDirectory)
                continue;
            ++files;
            bytes += e.size;
            // Pick code and hash are set together, so both describe the same file, the first with
            // a pick code. Both stay empty when the list has no live file.
            if (pickCode.isEmpty()) {
                pickCode = e.pickCode;
                sha1 = e.sha1;
            }
        }
        QJsonObject o{{QStringLiteral("id"), stored.id},
                      {QStringLiteral("title"), l.title},
                      {QStringLiteral("n"), l.title},
                      {QStringLiteral("files_count"), files},
                      {QStringLiteral("pick_code"), pickCode},
                      {QStringLiteral("ico"), l.ico},
                      {QStringLiteral("created_time"), l.addedTime},
                      {QStringLiteral("visit_time"), l.visitedTime},
                      {QStringLiteral("file_size"), bytes},
                      {QStringLiteral("cover"), l.cover},
                      {QStringLiteral("cover_sha1"), sha1},
                      {QStringLiteral("cover_url"), l.coverURL}};
        if (!l.artist.isEmpty())
            o.insert(QStringLiteral("artist"), l.artist);
        if (l.duration > 0)
            o.insert(QStringLiteral("d"), l.duration);
        return o;
    }

    // Callers filter and sort first, because "count" is the size of what they pass in, before
    // paging: 20 lists with the default limit give 15 rows and "count" 20. Rows are built for the
    // page alone, which spares the tree lookups for the rest.
    static QJsonObject listReply(const RemoteTree &tree, const QList<StoredList> &lists, const files::Params &params)
    {
        QJsonArray out;
        for (const StoredList &stored : page(lists, params))
            out.append(listEntry(tree, stored));
        return {{QStringLiteral("state"), true},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), out}, {QStringLiteral("count"), lists.size()}}}};
    }

    // Serves two requests on one path. A multimedia_id selects a single list and is looked at
    // first, so that form needs no channel_id and returns its files unpaged; without it the user's
    // lists are returned.
    QJsonObject listenReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        const QString multimediaID = params.value(QStringLiteral("multimedia_id"));
        if (!multimediaID.isEmpty()) {
            const auto stored = listOf(userID, multimediaID);
            if (!stored)
                return listenFailure(QStringLiteral("听单不存在"), kNoSuchList);
            QJsonArray files;
            for (const RemoteEntry &e : liveEntries(tree, stored->list))
                files.append(fileEntry(e));
            return {{QStringLiteral("state"), true},
                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), stored->id},
                                                         {QStringLiteral("title"), stored->list.title},
                                                         {QStringLiteral("files_data"), files}}}};
        }
        if (params.value(QStringLiteral("channel_id")) != QStringLiteral("1"))
            return listenFailure(QStringLiteral("频道不存在"), kBadChannel);
        QList<StoredList> lists = listsOf(userID);
        // Keeps the lists never listened to. Another value, or none, keeps them all.
        if (params.value(QStringLiteral("visit_type")) == QStringLiteral("2"))
            lists.removeIf([](const StoredList &s) { return s.list.visitedTime > 0; });
        const bool oldestFirst = params.value(QStringLiteral("sort")) == QStringLiteral("2");
        // Only "2" turns the order round; a missing or unknown sort means newest first. Both
        // comparisons are strict, as a sort requires, and lists with equal times stay in the order
        // they were added either way.
        std::stable_sort(lists.begin(), lists.end(), [oldestFirst](const StoredList &a, const StoredList &b) {
            return oldestFirst ? a.list.addedTime < b.list.addedTime : a.list.addedTime > b.list.addedTime;
        });
        return listReply(tree, lists, params);
    }

    // Unlike the listen and recent replies, this one asks for no channel_id.
    QJsonObject collectionReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        QList<StoredList> lists = listsOf(userID);
        lists.removeIf([](const StoredList &s) { return !s.list.selfBuilt; });
        std::stable_sort(lists.begin(), lists.end(),
                         [](const StoredList &a, const StoredList &b) { return a.list.addedTime > b.list.addedTime; });
        return listReply(tree, lists, params);
    }

    QJsonObject recentReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        if (params.value(QStringLiteral("channel_id")) != QStringLiteral("1"))
            return listenFailure(QStringLiteral("频道不存在"), kBadChannel);
        QList<StoredList> lists = listsOf(userID);
        // The counterpart of visit_type "2" in listenReply: a list with visitedTime 0 appears
        // there and not here, and any later time moves it over.
        lists.removeIf([](const StoredList &s) { return s.list.visitedTime <= 0; });
        std::stable_sort(lists.begin(), lists.end(),
                         [](const StoredList &a, const StoredList &b) { return a.list.visitedTime > b.list.visitedTime; });
        return listReply(tree, lists, params);
    }

    QJsonObject detailReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        const auto stored = listOf(userID, params.value(QStringLiteral("id")));
        if (!stored)
            return listenFailure(QStringLiteral("听单不存在"), kNoSuchList);
        QJsonArray files;
        // Paging runs over the live entries, not the stored identifiers: for A, B, C with B
        // recycled, offset 1 gives C.
        for (const RemoteEntry &e : page(liveEntries(tree, stored->list), params))
            files.append(fileEntry(e));
        return {{QStringLiteral("state"), true},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), stored->id},
                                                     {QStringLiteral("title"), stored->list.title},
                                                     {QStringLiteral("files"), files}}}};
    }

    // Finds and pages entries as detailReply does, but "data" is the bare array of short-key rows,
    // with no title and no total.
    QJsonObject filesReply(RemoteTree &tree, const files::Params &params, const QString &userID) const
    {
        const auto stored = listOf(userID, params.value(QStringLiteral("collection_id")));
        if (!stored)
            return listenFailure(QStringLiteral("听单不存在"), kNoSuchList);
        QJsonArray entries;
        for (const RemoteEntry &e : page(liveEntries(tree, stored->list), params))
            entries.append(shortEntry(e));
        return {{QStringLiteral("state"), true}, {QStringLiteral("data"), entries}};
    }

    // Guards the two members below. It is held for the copy or the change and not during tree
    // calls.
    mutable std::mutex m_mutex;
    QHash<QString, QList<StoredList>> m_lists;
    qint64 m_nextID = 5000;
};

} // namespace

void installListenEndpoints(VexoService &service)
{
    // The routes capture a bare pointer to this object, so the entry stored in the state below is
    // what keeps it alive after this function returns.
    auto listen = std::make_shared<ListenImpl>();
    listen->install(service);
    std::lock_guard lock(service.state().mutex);
    service.state().values[kListenStateKey] = QVariant::fromValue(std::shared_ptr<ListenStandin>(listen));
}

// Needs installListenEndpoints to have run. The pointer copied out of the QVariant ends with the
// statement; the reference stays valid as long as the state holds its own.
ListenStandin &listenStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kListenStateKey).value<std::shared_ptr<ListenStandin>>();
}

} // namespace standin
