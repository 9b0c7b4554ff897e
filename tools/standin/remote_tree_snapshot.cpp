// The drive of the stand-in written as JSON and read back (tools/standin/demo_drive.cpp keeps it
// in the data folder of a local run).
#include "tools/standin/remote_tree.h"

#include <QJsonArray>

namespace standin {

namespace {

// snapshot() writes this number and restore() accepts only an equal one, so raising it makes every
// drive saved before unreadable. A new field with a usable default needs no raise, since
// entryFrom() reads an absent key as empty, 0 or false.
constexpr int kSnapshotVersion = 1;

// The keys are the saved format, and some differ from the field names ("folder" for isDirectory,
// "opened" for openTime). entryFrom() must read the same keys: a field added on one side only
// comes back as its default, with no error.
QJsonObject entryObject(const RemoteEntry &e)
{
    return {{QStringLiteral("id"), e.id},
            {QStringLiteral("parent"), e.parentID},
            {QStringLiteral("name"), e.name},
            {QStringLiteral("folder"), e.isDirectory},
            {QStringLiteral("sha1"), e.sha1},
            {QStringLiteral("size"), e.size},
            {QStringLiteral("pickCode"), e.pickCode},
            {QStringLiteral("created"), e.createTime},
            {QStringLiteral("modified"), e.modifyTime},
            {QStringLiteral("hidden"), e.hidden},
            {QStringLiteral("starred"), e.starred},
            {QStringLiteral("labels"), QJsonArray::fromStringList(e.labels)},
            {QStringLiteral("score"), e.score},
            {QStringLiteral("pinned"), e.pinned},
            {QStringLiteral("description"), e.description},
            {QStringLiteral("familyShared"), e.familyShared},
            {QStringLiteral("familyShareTime"), e.familyShareTime},
            {QStringLiteral("playLength"), e.playLength},
            {QStringLiteral("opened"), e.openTime},
            {QStringLiteral("recycled"), e.recycled},
            {QStringLiteral("recycleTime"), e.recycleTime},
            {QStringLiteral("violation"), e.violation},
            {QStringLiteral("canAppeal"), e.canAppeal},
            {QStringLiteral("inReview"), e.inReview}};
}

std::optional<RemoteEntry> entryFrom(const QJsonObject &o)
{
    RemoteEntry e;
    e.id = o.value(QStringLiteral("id")).toString();
    e.parentID = o.value(QStringLiteral("parent")).toString();
    e.name = o.value(QStringLiteral("name")).toString();
    // The root is implied and has no entry of its own, so an entry claiming "0" is refused, as is
    // one without an identifier or a parent. Nothing else is required.
    if (e.id.isEmpty() || e.parentID.isEmpty() || e.id == QLatin1String("0"))
        return std::nullopt;
    e.isDirectory = o.value(QStringLiteral("folder")).toBool();
    e.sha1 = o.value(QStringLiteral("sha1")).toString();
    e.size = o.value(QStringLiteral("size")).toInteger();
    e.pickCode = o.value(QStringLiteral("pickCode")).toString();
    e.createTime = o.value(QStringLiteral("created")).toInteger();
    e.modifyTime = o.value(QStringLiteral("modified")).toInteger();
    e.hidden = o.value(QStringLiteral("hidden")).toBool();
    e.starred = o.value(QStringLiteral("starred")).toBool();
    for (const QJsonValue &label : o.value(QStringLiteral("labels")).toArray())
        e.labels << label.toString();
    e.score = o.value(QStringLiteral("score")).toInteger();
    e.pinned = o.value(QStringLiteral("pinned")).toBool();
    e.description = o.value(QStringLiteral("description")).toString();
    e.familyShared = o.value(QStringLiteral("familyShared")).toBool();
    e.familyShareTime = o.value(QStringLiteral("familyShareTime")).toInteger();
    e.playLength = o.value(QStringLiteral("playLength")).toInteger();
    e.openTime = o.value(QStringLiteral("opened")).toInteger();
    e.recycled = o.value(QStringLiteral("recycled")).toBool();
    e.recycleTime = o.value(QStringLiteral("recycleTime")).toInteger();
    e.violation = o.value(QStringLiteral("violation")).toBool();
    e.canAppeal = o.value(QStringLiteral("canAppeal")).toBool();
    e.inReview = o.value(QStringLiteral("inReview")).toBool();
    return e;
}

} // namespace

// Holds the lock throughout, so that the entries, flags and next identifier belong to the same
// moment. Scripted replies, keys and the request counter are not written.
QJsonObject RemoteTree::snapshot() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QJsonArray entries;
    // Recycled items are in the map too and are saved with their flag and time. The order is that
    // of identifiers as strings, so "10000" comes before "1001".
    for (const RemoteEntry &e : m_entries)
        entries.append(entryObject(e));
    QJsonArray natSortOnly;
    for (auto it = m_natSortOnly.cbegin(); it != m_natSortOnly.cend(); ++it) {
        // Only folders whose flag is set are listed; one stored as false comes back with no flag
        // at all.
        if (it.value())
            natSortOnly.append(it.key());
    }
    return {{QStringLiteral("version"), kSnapshotVersion},
            {QStringLiteral("nextID"), m_nextID},
            {QStringLiteral("entries"), entries},
            {QStringLiteral("natSortOnly"), natSortOnly}};
}

// Everything is read and checked in local maps first, and the members are replaced only after the
// last check, which is why a refusal leaves the drive as it was.
bool RemoteTree::restore(const QJsonObject &snapshot)
{
    if (snapshot.value(QStringLiteral("version")).toInt() != kSnapshotVersion || !snapshot.value(QStringLiteral("entries")).isArray())
        return false;
    QMap<QString, RemoteEntry> entries;
    // Guards against a stored nextID that is absent or too low: with identifiers up to 1042 and a
    // nextID of 1040, the counter becomes 1042. An identifier that is not a number counts as 0
    // here.
    qint64 highest = 0;
    for (const QJsonValue &value : snapshot.value(QStringLiteral("entries")).toArray()) {
        const std::optional<RemoteEntry> e = entryFrom(value.toObject());
        // One bad or repeated entry refuses the whole snapshot; inserting a duplicate would
        // silently replace the earlier item.
        if (!e || entries.contains(e->id))
            return false;
        entries.insert(e->id, *e);
        highest = std::max(highest, e->id.toLongLong());
    }
    // Every parent is the root or a folder of the drive.
    for (const RemoteEntry &e : std::as_const(entries)) {
        // This needs a second pass, because a parent may come later in the array than its child,
        // as when 1001 was moved into folder 1005.
        if (e.parentID != QLatin1String("0") && !(entries.contains(e.parentID) && entries.value(e.parentID).isDirectory))
            return false;
    }
    QMap<QString, bool> natSortOnly;
    for (const QJsonValue &id : snapshot.value(QStringLiteral("natSortOnly")).toArray())
        natSortOnly.insert(id.toString(), true);
    // Held across all the replacements, so that a server thread sees either the old drive or the
    // new one. The index is rebuilt after m_entries is set, since it has to describe the new
    // entries.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_entries = entries;
    rebuildIndex();
    m_natSortOnly = natSortOnly;
    // A new item never takes the identifier of a saved one.
    m_nextID = std::max({qint64(1000), highest, snapshot.value(QStringLiteral("nextID")).toInteger()});
    return true;
}

} // namespace standin
