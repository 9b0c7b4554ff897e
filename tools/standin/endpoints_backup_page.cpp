// The backup page's side of the stand-in service (see endpoints_backup_page.h).
#include "tools/standin/endpoints_backup_page.h"

#include "tools/standin/endpoints_backup.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <mutex>

// Serves the photo lists, the three kinds of photo collection and the contact export, most of it
// worked out from the remote tree at request time. BackupPageImpl stores only collection names,
// photo ids and the exports asked for; which photos still exist, and their sizes and times, come
// from the tree. Its add methods fill the collections, the routes made in install read them, and
// exports returns what the contact export recorded. That export also looks up the user's contacts
// through backupStandin, so the backup endpoints must be installed before it is requested.
Q_DECLARE_METATYPE(std::shared_ptr<standin::BackupPageStandin>)

namespace standin {

namespace {

const QString kBackupPageStateKey = QStringLiteral("backup_page");

// One shape for categories, shared albums and the user's own albums, so that they can share add,
// collections and photosOf. createTime is 0 except for own albums. photoIDs are ids of tree
// entries and are not checked when they are stored.
struct Collection {
    QString id;
    QString name;
    QString extra; // the category's icon or the shared album's owner
    qint64 createTime = 0;
    QStringList photoIDs;
};

// The three collection lists have the same type on purpose: add and collections pick one of them
// through a member pointer.
struct BackupPageUserData {
    QList<Collection> categories;
    QList<Collection> shared;
    QList<Collection> albums;
    QList<BackupPageStandin::Export> exports;
};

// Goes by the extension alone, ignoring case, so "IMG.JPG" is an image and "notes.txt" is not. A
// folder never is, not even one named "trip.jpg".
bool isImage(const RemoteEntry &entry)
{
    static const QStringList kinds{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                                   QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("bmp")};
    return !entry.isDirectory && kinds.contains(entry.name.section(QLatin1Char('.'), -1).toLower());
}

// count is the number of rows before paging. The callers pass rows.size() next to the cut page, so
// that a client can tell how many more to ask for.
QJsonObject photoState(const QJsonArray &list, qint64 count)
{
    return {{QStringLiteral("state"), true}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), count}}}};
}

QJsonObject photoRefusal(int code, const QString &text)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("errno"), code}, {QStringLiteral("error"), text}};
}

QJsonObject contactsRefusal(int code, const QString &text)
{
    return {{QStringLiteral("state"), 0}, {QStringLiteral("code"), code}, {QStringLiteral("message"), text}};
}

// The page of `all` that offset and limit ask for.
QJsonArray page(const QList<QJsonObject> &all, const files::Params &params)
{
    const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset")));
    const qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("limit"), 30), 1, 1000);
    QJsonArray out;
    for (qint64 i = offset; i < std::min<qint64>(all.size(), offset + limit); ++i)
        out.append(all.at(i));
    return out;
}

// m_mutex guards m_users and m_nextID and is held only for short copies or appends, never while
// the tree is read. The routes capture this, so the object must live as long as they can be
// called.
class BackupPageImpl final : public BackupPageStandin {
public:
    QString addCategory(const QString &userID, const QString &name, const QString &icon, const QStringList &photoIDs) override
    {
        return add(userID, &BackupPageUserData::categories, name, icon, 0, photoIDs);
    }
    QString addSharedAlbum(const QString &userID, const QString &name, const QString &owner, const QStringList &photoIDs) override
    {
        return add(userID, &BackupPageUserData::shared, name, owner, 0, photoIDs);
    }
    QString addAlbum(const QString &userID, const QString &name, qint64 createTime, const QStringList &photoIDs) override
    {
        return add(userID, &BackupPageUserData::albums, name, QString(), createTime, photoIDs);
    }
    QList<Export> exports(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).exports;
    }

    void install(VexoService &service);

private:
    // The ids come from one counter for all users and all three lists, raised before use: the
    // first is "9101", and a category and an album never share one.
    QString add(const QString &userID, QList<Collection> BackupPageUserData::*which, const QString &name, const QString &extra,
                qint64 createTime, const QStringList &photoIDs)
    {
        std::lock_guard lock(m_mutex);
        const QString id = QString::number(++m_nextID);
        (m_users[userID].*which) << Collection{id, name, extra, createTime, photoIDs};
        return id;
    }
    // The collection's images that still exist.
    static QList<RemoteEntry> photosOf(RemoteTree &tree, const Collection &collection)
    {
        QList<RemoteEntry> out;
        for (const QString &id : collection.photoIDs)
            if (const auto entry = tree.entry(id); entry && !entry->recycled && isImage(*entry))
                out << *entry;
        return out;
    }
    // Returns a copy, so the handlers can go through the list and query the tree after the lock is
    // released.
    QList<Collection> collections(const QString &userID, QList<Collection> BackupPageUserData::*which) const
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).*which;
    }

    mutable std::mutex m_mutex;
    QHash<QString, BackupPageUserData> m_users;
    qint64 m_nextID = 9100;
    VexoService *m_service = nullptr;
};

void BackupPageImpl::install(VexoService &service)
{
    m_service = &service;
    const QString proapi = QStringLiteral("proapi"), get = QStringLiteral("GET");
    using Handler = std::function<void(RemoteTree &, const files::Params &, const QString &userID, httplib::Response &)>;
    // Adds the login check for the photo routes and passes the user's id on to the handler. The
    // handler is captured by value because the returned function is called after install has
    // ended.
    auto signedIn = [](Handler handler) {
        return [handler](RemoteTree &tree, const files::Params &p, const std::optional<AuthUser> &user, httplib::Response &r) {
            if (!user)
                return files::reply(p, r, photoRefusal(990001, QStringLiteral("未登录")));
            handler(tree, p, user->userID, r);
        };
    };

    // Lists the images found below the entry "0", newest first. The tree is walked again for each
    // request, and paging comes last, after filtering and sorting, so that successive offsets
    // continue one ordered list.
    files::routeOnTree(service, proapi, get, QStringLiteral("/android/2.0/photo/list"),
                       signedIn([](RemoteTree &tree, const files::Params &p, const QString &, httplib::Response &r) {
                           QList<RemoteEntry> images;
                           for (const RemoteEntry &e : tree.descendants(QStringLiteral("0"), false))
                               if (isImage(e))
                                   images << e;
                           // A stable sort keeps files with the same modifyTime in the order the
                           // tree gave them. Without it they could change places between requests,
                           // and a client that pages through could see one twice and miss another.
                           std::stable_sort(images.begin(), images.end(),
                                            [](const RemoteEntry &a, const RemoteEntry &b) { return a.modifyTime > b.modifyTime; });
                           QList<QJsonObject> rows;
                           for (const RemoteEntry &e : images)
                               rows << QJsonObject{{QStringLiteral("fid"), e.id}, {QStringLiteral("n"), e.name},
                                                   {QStringLiteral("s"), e.size}, {QStringLiteral("u"), QString()},
                                                   {QStringLiteral("te"), e.modifyTime}};
                           files::reply(p, r, photoState(page(rows, p), rows.size()));
                       }));
    files::routeOnTree(service, proapi, get, QStringLiteral("/android/2.0/photo/getalbums"),
                       signedIn([this](RemoteTree &tree, const files::Params &p, const QString &user, httplib::Response &r) {
                           // Only "category" is served. A request without a type is refused as
                           // well, since the empty text doesn't match.
                           if (p.value(QStringLiteral("type")) != QLatin1String("category"))
                               return files::reply(p, r, photoRefusal(990002, QStringLiteral("不支持的类型")));
                           QList<QJsonObject> rows;
                           for (const Collection &c : collections(user, &BackupPageUserData::categories))
                               rows << QJsonObject{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name},
                                                   {QStringLiteral("count"), photosOf(tree, c).size()}, {QStringLiteral("icon"), c.extra}};
                           files::reply(p, r, photoState(page(rows, p), rows.size()));
                       }));
    files::routeOnTree(service, proapi, get, QStringLiteral("/android/2.0/photo/shared"),
                       signedIn([this](RemoteTree &tree, const files::Params &p, const QString &user, httplib::Response &r) {
                           QList<QJsonObject> rows;
                           for (const Collection &c : collections(user, &BackupPageUserData::shared))
                               rows << QJsonObject{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name},
                                                   {QStringLiteral("owner"), c.extra}, {QStringLiteral("count"), photosOf(tree, c).size()}};
                           files::reply(p, r, photoState(page(rows, p), rows.size()));
                       }));
    files::routeOnTree(service, proapi, get, QStringLiteral("/android/2.0/ufile/getalbums"),
                       signedIn([this](RemoteTree &tree, const files::Params &p, const QString &user, httplib::Response &r) {
                           QList<Collection> albums = collections(user, &BackupPageUserData::albums);
                           // Sorts the copy from collections, newest first, so the stored order
                           // stays that of adding. Albums created at the same time keep that
                           // order.
                           std::stable_sort(albums.begin(), albums.end(),
                                            [](const Collection &a, const Collection &b) { return a.createTime > b.createTime; });
                           QList<QJsonObject> rows;
                           for (const Collection &c : albums) {
                               // The photos are fetched once so that count, size and cover agree.
                               // For an album of a, b and c where a has been recycled, b has 200
                               // bytes and c has 300, the reply gives count 2, size 500 and cover
                               // b. With no photos left, the cover is empty and the size is 0.
                               const QList<RemoteEntry> photos = photosOf(tree, c);
                               qint64 size = 0;
                               for (const RemoteEntry &e : photos)
                                   size += e.size;
                               rows << QJsonObject{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name},
                                                   {QStringLiteral("count"), photos.size()}, {QStringLiteral("size"), size},
                                                   {QStringLiteral("ct"), c.createTime},
                                                   {QStringLiteral("cover"), photos.isEmpty() ? QString() : photos.first().id}};
                           }
                           files::reply(p, r, photoState(page(rows, p), rows.size()));
                       }));
    // Does its own login check instead of using signedIn, because this host's refusals have a
    // numeric "state" with "code" and "message", not the photo envelope.
    files::routeOnTree(service, QStringLiteral("contacts"), QStringLiteral("POST"),
                       QStringLiteral("/app/1.1/web/1.2/export/web_export_contacts"),
                       [this](RemoteTree &, const files::Params &p, const std::optional<AuthUser> &user, httplib::Response &r) {
                           if (!user)
                               return files::reply(p, r, contactsRefusal(990001, QStringLiteral("未登录")));
                           const QString type = p.value(QStringLiteral("type"));
                           if (type != QLatin1String("vcf") && type != QLatin1String("excel"))
                               return files::reply(p, r, contactsRefusal(4001, QStringLiteral("不支持的格式")));
                           const QStringList ids = p.value(QStringLiteral("ids")).split(QLatin1Char(','), Qt::SkipEmptyParts);
                           QStringList known;
                           // Reads the contacts before m_mutex is taken below, so the locks of the
                           // two objects are never held together.
                           for (const QJsonObject &c : backupStandin(*m_service).contacts(user->userID))
                               known << c.value(QStringLiteral("id")).toString();
                           // The request is accepted only as a whole: it needs at least one id,
                           // and each must be among the user's contacts. With contacts 7001 and
                           // 7002, the ids "7001,7002" pass, while "7001,9" is refused and records
                           // nothing.
                           if (ids.isEmpty() || std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return !known.contains(id); }))
                               return files::reply(p, r, contactsRefusal(4004, QStringLiteral("联系人不存在")));
                           // The upper bound is exclusive, so the number runs from 100000 to
                           // 999998 and the code is "pc" followed by six digits.
                           const QString pickCode = QStringLiteral("pc%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
                           {
                               std::lock_guard lock(m_mutex);
                               // Records the ids as they were sent, with the type and the code
                               // given in the reply, so a caller of exports can match the two.
                               m_users[user->userID].exports << Export{ids, type, pickCode};
                           }
                           files::reply(p, r,
                                        {{QStringLiteral("state"), 1},
                                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("pick_code"), pickCode}}}});
                       });
}

} // namespace

// Call this once per service: the state's shared pointer keeps the object behind the routes alive.
// It is stored under the interface type because backupPageStandin reads back exactly that type.
void installBackupPageEndpoints(VexoService &service)
{
    auto page = std::make_shared<BackupPageImpl>();
    page->install(service);
    std::lock_guard lock(service.state().mutex);
    service.state().values[kBackupPageStateKey] = QVariant::fromValue(std::shared_ptr<BackupPageStandin>(page));
}

// Usable only after installBackupPageEndpoints, as at() needs the key. The reference stays valid
// while the service's state holds the object.
BackupPageStandin &backupPageStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kBackupPageStateKey).value<std::shared_ptr<BackupPageStandin>>();
}

} // namespace standin
