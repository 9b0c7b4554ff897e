/*
 * Keeps a drive's files and folders in memory as a flat map from identifier to entry, each entry
 * naming its parent, with "0" as the root that has no entry of its own. Four indexes (by parent,
 * by parent and name, by content, by pick code) hold sets of identifiers, and lookups go through
 * them back to the map. A change to an indexed field therefore takes the entry out of the indexes
 * first and puts it back afterwards. Recycling only sets a flag, so readers filter on it. One
 * recursive mutex guards the state, which lets public methods call each other while holding it.
 */
#include "tools/standin/remote_tree.h"

#include "tools/standin/service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>

// The macro has to stand outside any namespace; it lets a QVariant hold the pointer, as of()
// needs.
Q_DECLARE_METATYPE(std::shared_ptr<standin::RemoteTree>)

namespace standin {

namespace {
const char kTreeKey[] = "files.remoteTree";
} // namespace

RemoteTree::RemoteTree() = default;

// Gives the service's one tree, made on the first call and kept among the service's shared values.
// The check and the creation happen under the state's mutex, so two first callers get the same
// tree. The caller shares ownership.
std::shared_ptr<RemoteTree> RemoteTree::of(VexoService &service)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    QVariant &slot = state.values[QString::fromLatin1(kTreeKey)];
    if (!slot.canConvert<std::shared_ptr<RemoteTree>>() || !slot.value<std::shared_ptr<RemoteTree>>())
        slot = QVariant::fromValue(std::make_shared<RemoteTree>());
    return slot.value<std::shared_ptr<RemoteTree>>();
}

// Call with the lock held: the counter is also what stamp() builds its times from.
QString RemoteTree::nextID()
{
    return QString::number(++m_nextID);
}

// Derived from the identifier alone, so an entry keeps its code when renamed or moved, and a copy,
// having a new identifier, gets a new one. The code is "pc" and ten hex digits.
QString RemoteTree::makePickCode(const QString &id) const
{
    return QStringLiteral("pc") + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex().left(10));
}

void RemoteTree::stampWithWallClock()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_wallClock = true;
}

// Called with the lock held, after the item's identifier was taken.
qint64 RemoteTree::stamp() const
{
    // Without the wall clock the times depend only on the order of creation, so a run can be
    // repeated: the entry that brought the counter to 5 is stamped 1700000005.
    return m_wallClock ? QDateTime::currentSecsSinceEpoch() : 1700000000 + m_nextID;
}

// Neither the parent's existence nor a name already in use is checked here; callers that care ask
// isFolder() or nameTaken() first. An empty parent means the root.
QString RemoteTree::addFolder(const QString &parentID, const QString &name, bool hidden)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RemoteEntry e;
    e.id = nextID();
    e.parentID = parentID.isEmpty() ? QStringLiteral("0") : parentID;
    e.name = name;
    e.isDirectory = true;
    e.pickCode = makePickCode(e.id);
    e.createTime = e.modifyTime = stamp();
    e.hidden = hidden;
    m_entries.insert(e.id, e);
    addToIndex(e);
    return e.id;
}

QString RemoteTree::addFile(const QString &parentID, const QString &name, qint64 size, const QString &sha1, bool hidden)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RemoteEntry e;
    e.id = nextID();
    e.parentID = parentID.isEmpty() ? QStringLiteral("0") : parentID;
    e.name = name;
    e.size = size;
    // Only a null sha1 asks for a made-up one; an empty but non-null string is stored as given.
    // The identifier is hashed in with the name, so that two files of one name still differ in
    // content.
    e.sha1 = sha1.isNull()
                 ? QString::fromLatin1(QCryptographicHash::hash((e.id + name).toUtf8(), QCryptographicHash::Sha1).toHex().toUpper())
                 : sha1;
    e.pickCode = makePickCode(e.id);
    e.createTime = e.modifyTime = stamp();
    e.hidden = hidden;
    m_entries.insert(e.id, e);
    addToIndex(e);
    return e.id;
}

// Holds the lock across the whole fill, so no other thread sees the folder half full. Every tenth
// file is a picture: number 10 is file-000010.jpg with 10240 bytes.
QString RemoteTree::seedLargeFolder(const QString &parentID, const QString &name, qint64 count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QString folder = addFolder(parentID, name);
    for (qint64 i = 1; i <= count; ++i) {
        const bool image = i % 10 == 0;
        addFile(folder, QString::asprintf("file-%06lld.%s", static_cast<long long>(i), image ? "jpg" : "txt"), i * 1024);
    }
    return folder;
}

void RemoteTree::setThumbnailSigningKey(const QString &key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_thumbnailSigningKey = key;
}

QString RemoteTree::thumbnailSigningKey() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_thumbnailSigningKey;
}

// Applies a change to an entry in place, with the lock held while the callback runs. The callback
// must leave the id alone: the map's key would not follow it, and the indexes would then name an
// entry that cannot be found. For an unknown id the callback is not called.
void RemoteTree::update(const QString &id, const std::function<void(RemoteEntry &)> &change)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    // Must come before the change, as the index keys are worked out from the entry's present
    // values.
    removeFromIndex(*it);
    change(*it);
    addToIndex(*it);
}

// Returns a copy, and recycled entries too; the caller has to look at the flag.
std::optional<RemoteEntry> RemoteTree::entry(const QString &id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.constFind(id);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<RemoteEntry> RemoteTree::entryByPickCode(const QString &pickCode) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const RemoteEntry *e : entriesOf(m_pickCodeIDs.value(pickCode))) {
        if (!e->recycled)
            return *e;
    }
    return std::nullopt;
}

// Lists one level only, as copies the caller may keep after the lock is gone. The folder itself is
// not checked, so an unknown one gives an empty list and a recycled one still lists its children.
QList<RemoteEntry> RemoteTree::children(const QString &folderID, bool includeHidden) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QList<RemoteEntry> list;
    for (const RemoteEntry *e : entriesOf(m_childIDs.value(folderID))) {
        if (!e->recycled && (includeHidden || !e->hidden))
            list << *e;
    }
    // Folders come first, then names by character code, so "B" stands before "a". Entries of equal
    // name keep the order entriesOf() gave them, which the stable sort relies on.
    std::stable_sort(list.begin(), list.end(), [](const RemoteEntry &a, const RemoteEntry &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return a.name < b.name;
    });
    return list;
}

// Walks depth first, each folder directly before its contents. What children() leaves out is not
// entered, so a recycled folder, or a hidden one when hidden entries are not wanted, takes its
// whole subtree out of the result.
void RemoteTree::collect(const QString &folderID, bool includeHidden, QList<RemoteEntry> &out) const
{
    for (const RemoteEntry &e : children(folderID, includeHidden)) {
        out << e;
        if (e.isDirectory)
            collect(e.id, includeHidden, out);
    }
}

QList<RemoteEntry> RemoteTree::descendants(const QString &folderID, bool includeHidden) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QList<RemoteEntry> out;
    collect(folderID, includeHidden, out);
    return out;
}

// Finds a file by hash and size, whatever the case of the hash's letters, and passes over those
// that are in the recycle bin or below something that is.
std::optional<RemoteEntry> RemoteTree::fileWithContent(const QString &sha1, qint64 size) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const RemoteEntry *e : entriesOf(m_contentIDs.value(contentKey(sha1, size)))) {
        if (isLive(*e))
            return *e;
    }
    return std::nullopt;
}

// Recycling a folder does not mark what is inside it, so the parents are followed up to the root.
// A missing, recycled or non-folder parent means the entry cannot be reached; the step limit ends
// the walk should parents ever form a ring.
bool RemoteTree::isLive(const RemoteEntry &entry) const
{
    if (entry.recycled)
        return false;
    int guard = 0;
    for (QString p = entry.parentID; p != QLatin1String("0"); ) {
        const auto it = m_entries.constFind(p);
        if (it == m_entries.constEnd() || it->recycled || !it->isDirectory || guard++ > 10000)
            return false;
        p = it->parentID;
    }
    return true;
}

QString RemoteTree::nameKey(const QString &parentID, const QString &name)
{
    // The null character keeps the two parts apart: without it parent "1" with name "23" and
    // parent "12" with name "3" would share a key.
    return parentID + QChar(0) + name;
}

QString RemoteTree::contentKey(const QString &sha1, qint64 size)
{
    return sha1.toUpper() + QChar(0) + QString::number(size);
}

// Call with the lock held and the entry's fields final. Recycled entries are indexed like the
// others, which is why revert() need not add them again.
void RemoteTree::addToIndex(const RemoteEntry &entry)
{
    m_childIDs[entry.parentID].insert(entry.id);
    m_namedIDs[nameKey(entry.parentID, entry.name)].insert(entry.id);
    if (!entry.isDirectory)
        m_contentIDs[contentKey(entry.sha1, entry.size)].insert(entry.id);
    m_pickCodeIDs[entry.pickCode].insert(entry.id);
}

// Needs the entry as it was when indexed. With a name or parent already changed, the old keys
// would keep its identifier.
void RemoteTree::removeFromIndex(const RemoteEntry &entry)
{
    const auto drop = [&entry](QHash<QString, QSet<QString>> &index, const QString &key) {
        const auto it = index.find(key);
        if (it == index.end())
            return;
        it->remove(entry.id);
        // Emptied sets are dropped, so that keys no longer in use do not pile up.
        if (it->isEmpty())
            index.erase(it);
    };
    drop(m_childIDs, entry.parentID);
    drop(m_namedIDs, nameKey(entry.parentID, entry.name));
    if (!entry.isDirectory)
        drop(m_contentIDs, contentKey(entry.sha1, entry.size));
    drop(m_pickCodeIDs, entry.pickCode);
}

// Makes the four indexes anew from the map, which alone is the source of what they hold.
void RemoteTree::rebuildIndex()
{
    m_childIDs.clear();
    m_namedIDs.clear();
    m_contentIDs.clear();
    m_pickCodeIDs.clear();
    for (const RemoteEntry &e : std::as_const(m_entries))
        addToIndex(e);
}

// Turns identifiers into entries, leaving out those not in the map. The pointers lead into the map
// itself, so they hold only under the lock and until entries are added or removed.
QList<const RemoteEntry *> RemoteTree::entriesOf(const QSet<QString> &ids) const
{
    QStringList sorted(ids.cbegin(), ids.cend());
    // A set has no fixed order, so this makes results repeatable. The order is that of text: "10"
    // comes before "9".
    sorted.sort();
    QList<const RemoteEntry *> out;
    out.reserve(sorted.size());
    for (const QString &id : std::as_const(sorted)) {
        const auto it = m_entries.constFind(id);
        if (it != m_entries.constEnd())
            out.append(&*it);
    }
    return out;
}

// Looks at the entry's own flag only; one inside a recycled folder still exists by this test,
// unlike by isLive().
bool RemoteTree::exists(const QString &id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (id == QLatin1String("0"))
        return true;
    auto it = m_entries.constFind(id);
    return it != m_entries.constEnd() && !it->recycled;
}

bool RemoteTree::isFolder(const QString &id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (id == QLatin1String("0"))
        return true;
    auto it = m_entries.constFind(id);
    return it != m_entries.constEnd() && !it->recycled && it->isDirectory;
}

// Follows the parents upwards and puts each in front, then sets the root before them: folder b
// inside a gives root, a, b. An unknown identifier gives the root alone. The root's cid is the
// number 0, the others are strings.
QJsonArray RemoteTree::pathOf(const QString &folderID) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QList<QJsonObject> reversed;
    QString id = folderID;
    int guard = 0;
    while (id != QLatin1String("0") && m_entries.contains(id) && guard++ < 1000) {
        const RemoteEntry &e = m_entries[id];
        reversed.prepend(QJsonObject{{QStringLiteral("cid"), e.id}, {QStringLiteral("name"), e.name}});
        id = e.parentID;
    }
    QJsonArray path{QJsonObject{{QStringLiteral("cid"), 0}, {QStringLiteral("name"), QStringLiteral("文件")}}};
    for (const QJsonObject &o : reversed)
        path.append(o);
    return path;
}

// Files, folders and hidden entries all count as taking the name; recycled ones do not.
bool RemoteTree::nameTaken(const QString &parentID, const QString &name) const
{
    return childNamed(parentID, name, false).has_value();
}

std::optional<QString> RemoteTree::childNamed(const QString &parentID, const QString &name, bool foldersOnly) const
{
    // Uploads ask this once per file: only the entries of that name are looked at.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Names may occur twice in a folder; the first match in the order of entriesOf() is then
    // returned.
    for (const RemoteEntry *e : entriesOf(m_namedIDs.value(nameKey(parentID, name)))) {
        if (!e->recycled && (!foldersOnly || e->isDirectory))
            return e->id;
    }
    return std::nullopt;
}

bool RemoteTree::rename(const QString &id, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end() || it->recycled || name.isEmpty())
        return false;
    removeFromIndex(*it);
    it->name = name;
    addToIndex(*it);
    // Wall-clock time even where creation times are counted. It is no index key, so it may be set
    // after the entry is back in the indexes.
    it->modifyTime = QDateTime::currentSecsSinceEpoch();
    return true;
}

// Walks from the folder towards the root and counts the folder itself as a match. The walk stops
// before the root is compared, so asking with ancestor "0" gives false.
bool RemoteTree::isSameOrBelow(const QString &folderID, const QString &ancestorID) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int guard = 0;
    for (QString p = folderID; p != QLatin1String("0") && m_entries.contains(p) && guard++ < 10000;
         p = m_entries.value(p).parentID) {
        if (p == ancestorID)
            return true;
    }
    return false;
}

bool RemoteTree::move(const QString &id, const QString &targetFolderID)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end() || it->recycled || !isFolder(targetFolderID))
        return false;
    // A folder cannot go into itself or below itself.
    if (isSameOrBelow(targetFolderID, id))
        return false;
    // Only this entry is touched: what lies below refers to it by identifier and moves along.
    removeFromIndex(*it);
    it->parentID = targetFolderID;
    addToIndex(*it);
    return true;
}

// Copies the entry and, for a folder, its children one by one into the new folder by calling
// itself. Hidden children are taken along, recycled ones are not. Times, labels and the other
// fields are carried over; only the identifier, the parent and the pick code are new.
std::optional<QString> RemoteTree::copy(const QString &id, const QString &targetFolderID)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.constFind(id);
    if (it == m_entries.constEnd() || it->recycled || !isFolder(targetFolderID))
        return std::nullopt;
    // A folder cannot be copied into itself or below itself: the copy would be copied again.
    if (isSameOrBelow(targetFolderID, id))
        return std::nullopt;
    RemoteEntry e = *it;
    e.id = nextID();
    e.parentID = targetFolderID;
    e.pickCode = makePickCode(e.id);
    // These are copies of the children, so the entries inserted by the recursion do not disturb
    // the loop below.
    const QList<RemoteEntry> originals = e.isDirectory ? children(id, true) : QList<RemoteEntry>();
    m_entries.insert(e.id, e);
    addToIndex(e);
    for (const RemoteEntry &child : originals)
        copy(child.id, e.id);
    return e.id;
}

// Marks this entry alone. Its contents keep their own flag and come back with it in revert(),
// while something recycled earlier from inside stays in the bin on its own.
bool RemoteTree::recycle(const QString &id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end() || it->recycled)
        return false;
    it->recycled = true;
    it->recycleTime = QDateTime::currentSecsSinceEpoch();
    return true;
}

QList<RemoteEntry> RemoteTree::recycledEntries() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QList<RemoteEntry> list;
    for (const RemoteEntry &e : m_entries)
        if (e.recycled)
            list << e;
    // Latest first. The times are whole seconds, so ties are common; they go by identifier as a
    // number, 9 before 10.
    std::stable_sort(list.begin(), list.end(), [](const RemoteEntry &a, const RemoteEntry &b) {
        if (a.recycleTime != b.recycleTime)
            return a.recycleTime > b.recycleTime;
        return a.id.toLongLong() < b.id.toLongLong();
    });
    return list;
}

bool RemoteTree::revert(const QString &id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end() || !it->recycled)
        return false;
    // The folder it came from may be recycled or purged by now; the entry then goes to the root
    // instead of staying out of reach.
    if (!isFolder(it->parentID)) {
        removeFromIndex(*it);
        it->parentID = QStringLiteral("0");
        addToIndex(*it);
    }
    it->recycled = false;
    it->recycleTime = 0;
    return true;
}

// Deletes for good only what is in the bin; a live entry is refused and left as it is.
bool RemoteTree::purgeRecycled(const QString &id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.constFind(id);
    if (it == m_entries.constEnd() || !it->recycled)
        return false;
    return purge(id);
}

int RemoteTree::purgeAllRecycled()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int purged = 0;
    // Loops over a copy of the list, since purge() removes entries from the map. The count is of
    // recycled entries; the contents deleted with a folder are not added.
    for (const RemoteEntry &e : recycledEntries())
        purged += purge(e.id) ? 1 : 0;
    return purged;
}

bool RemoteTree::purge(const QString &id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_entries.contains(id))
        return false;
    // The descendants are gathered in full before the first removal, as finding them needs the
    // indexes. Those recycled separately are not among them and remain in the bin; reverting one
    // later puts it at the root.
    for (const RemoteEntry &e : descendants(id, true)) {
        removeFromIndex(e);
        m_entries.remove(e.id);
    }
    removeFromIndex(m_entries.value(id));
    m_entries.remove(id);
    return true;
}

void RemoteTree::setNatSortOnly(const QString &folderID, bool value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_natSortOnly[folderID] = value;
}

bool RemoteTree::natSortOnly(const QString &folderID) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A folder that was never set reads as false.
    return m_natSortOnly.value(folderID);
}

void RemoteTree::setLabelDescriber(LabelDescriber describer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_labelDescriber = std::move(describer);
}

// Replaces the plain labels of entryJson() with what the describer knows of them. A label it does
// not know is shown with its identifier as the name.
QJsonObject RemoteTree::listedEntryJson(const RemoteEntry &e) const
{
    LabelDescriber describe;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Copied out so that it is called after this lock is released, and can take locks of its
        // own.
        describe = m_labelDescriber;
    }
    QJsonObject listed = entryJson(e);
    if (!describe || e.labels.isEmpty())
        return listed;
    QJsonArray labels;
    for (const QString &label : e.labels)
        labels.append(describe(label).value_or(QJsonObject{{QStringLiteral("id"), label}, {QStringLiteral("name"), label}}));
    listed.insert(QStringLiteral("fl"), labels);
    return listed;
}

// Gives the listing form of an entry. Flags such as "hdf" or "is_top" are present when set and
// absent otherwise, and "fdes" tells only that there is a description, not its text.
QJsonObject RemoteTree::entryJson(const RemoteEntry &e)
{
    QJsonArray labels;
    for (const QString &label : e.labels)
        labels.append(QJsonObject{{QStringLiteral("id"), label}, {QStringLiteral("name"), label}});
    QJsonObject o{{QStringLiteral("pid"), e.parentID},
                  {QStringLiteral("n"), e.name},
                  {QStringLiteral("pc"), e.pickCode},
                  {QStringLiteral("t"), QString::number(e.createTime)},
                  {QStringLiteral("te"), QString::number(e.modifyTime)},
                  {QStringLiteral("m"), e.starred ? 1 : 0},
                  {QStringLiteral("fl"), labels}};
    if (e.hidden)
        o.insert(QStringLiteral("hdf"), 1);
    if (e.pinned)
        o.insert(QStringLiteral("is_top"), 1);
    if (!e.description.isEmpty())
        o.insert(QStringLiteral("fdes"), 1);
    if (e.isDirectory) {
        if (e.familyShared)
            o.insert(QStringLiteral("fvs"), 1);
        // "cid" depends on the kind: for a folder it is its own identifier, for a file that of the
        // folder it lies in, its own being "fid".
        o.insert(QStringLiteral("cid"), e.id);
        o.insert(QStringLiteral("fc"), QStringLiteral("0"));
    } else {
        o.insert(QStringLiteral("fid"), e.id);
        o.insert(QStringLiteral("cid"), e.parentID);
        o.insert(QStringLiteral("fc"), QStringLiteral("1"));
        o.insert(QStringLiteral("s"), e.size);
        o.insert(QStringLiteral("sha"), e.sha1);
        const int dot = e.name.lastIndexOf(QLatin1Char('.'));
        // A dot in first place starts a hidden name, not an extension: ".profile" gets no "ico",
        // while "a.JPG" gets "jpg".
        if (dot > 0)
            o.insert(QStringLiteral("ico"), e.name.mid(dot + 1).toLower());
        // Pictures carry the service's own thumbnail address; clients sign their own.
        static const QStringList pictures{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                          QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp")};
        // The address is cut from the hash, so it must have its full 40 digits: one starting ABCDE
        // gives /thumb/A/BC/DE/ followed by the whole hash and _100.
        if (dot > 0 && e.sha1.size() == 40 && pictures.contains(e.name.mid(dot + 1).toLower()))
            o.insert(QStringLiteral("thumb"), QStringLiteral("/thumb/%1/%2/%3/%4_100")
                                                  .arg(e.sha1.mid(0, 1), e.sha1.mid(1, 2), e.sha1.mid(3, 2), e.sha1));
        if (e.score > 0)
            o.insert(QStringLiteral("score"), QString::number(e.score));
        if (e.playLength > 0)
            o.insert(QStringLiteral("play_long"), e.playLength);
    }
    return o;
}

void RemoteTree::script(const QString &path, ScriptedReply reply)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_scripted[path].append(std::move(reply));
}

// Serves the path's oldest scripted reply; the later ones wait until it is used up. With passFirst
// 1 and remaining 2, the first request gets none, the next two get the reply, and then it is
// removed. A reply whose remaining is 0 from the start is never used up.
std::optional<ScriptedReply> RemoteTree::takeScripted(const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_scripted.find(path);
    if (it == m_scripted.end() || it->isEmpty())
        return std::nullopt;
    ScriptedReply &first = it->first();
    if (first.passFirst > 0) {
        --first.passFirst;
        return std::nullopt;
    }
    // Copied before the count goes down, as removeFirst() would leave the reference dangling.
    ScriptedReply out = first;
    if (first.remaining > 0 && --first.remaining == 0)
        it->removeFirst();
    return out;
}

int RemoteTree::scriptedLeft(const QString &path) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Counts queued replies, not the requests they will answer: one with remaining 3 counts once.
    return int(m_scripted.value(path).size());
}

// With a key file set, this key lasts only until mKey() next gets one from the file.
void RemoteTree::setMKey(const QString &key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_mKey = key;
}

void RemoteTree::setMKeyFile(const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_mKeyFile = path;
}

// Returns the key that was set, or the one in the key file if a path is given. The file is looked
// at without the lock, so the path is compared again before a result is stored.
QString RemoteTree::mKey() const
{
    QString path;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        path = m_mKeyFile;
    }
    if (path.isEmpty()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_mKey;
    }
    // The file is read again unless it is the one read last time and has not been written for a
    // while: file times are coarse, so a file written moments ago is always read. This keeps the
    // file reads (outside the lock) off most requests of a busy run.
    struct stat info {};
    const bool found = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    const qint64 writtenNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // Size and modification time alone could match after the file was replaced; the change time
    // and the inode tell the two apart. It is taken before the read, so a write in between makes
    // the next call read again.
    const QList<qint64> stamp{writtenNs, qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
                              qint64(info.st_size), qint64(info.st_ino)};
    const bool settled = found && QDateTime::currentMSecsSinceEpoch() - writtenNs / 1000000 > 100;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (settled && stamp == m_mKeyFileStamp && path == m_mKeyFile) {
            m_mKey = m_mKeyFromFile; // as a new read would have set it
            return m_mKey;
        }
    }
    QFile file(path);
    QString key;
    if (file.open(QIODevice::ReadOnly))
        key = QString::fromLatin1(file.read(4096).trimmed());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A missing, unreadable or blank file leaves the last key in force, as does a path changed
    // during the read.
    if (!key.isEmpty() && path == m_mKeyFile) {
        m_mKey = key;
        m_mKeyFromFile = key;
        // An empty stamp equals no real one, so a file written too recently is read again next
        // time.
        m_mKeyFileStamp = settled ? stamp : QList<qint64>();
    }
    return m_mKey;
}

int RemoteTree::listRequests() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_listRequests;
}

void RemoteTree::countListRequest()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_listRequests;
}

} // namespace standin
