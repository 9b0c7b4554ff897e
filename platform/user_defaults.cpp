/*
 * Holds the preferences in a map, loads them once at construction and writes them back on the
 * deferred-write queue. A change takes valuesMutex, raises the generation counter and queues a
 * flush; the flush copies the map, encodes and writes the copy, then notes which generation the
 * file holds. Comparing the two counters shows whether a write is due. Where two of an instance's
 * locks are held together, fileMutex is taken before valuesMutex. Typed getters read through
 * objectForKey(), and typed setters end in setObjects() or removeObject().
 */
#include "platform/user_defaults.h"
#include "platform/shared_state_p.h"

#include "platform/deferred_writes.h"
#include "platform/file_util.h"
#include "platform/list_snapshot.h"
#include "platform/standard_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <mutex>
#include <vector>
#include <shared_mutex>

Q_LOGGING_CATEGORY(lcUserDefaults, "halvern.platform.defaults")

namespace platform {

namespace {

// The limit load() hands to readWholeFile: 67,108,864 bytes.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

// Guards standardInstance and the retired list; both are touched only while it is held.
std::mutex standardMutex;
std::unique_ptr<UserDefaults> standardInstance;
// Standard instances replaced by a fresh start: kept (never used again by standardUserDefaults)
// so that a reference still held by work of an earlier test never points at freed memory.
std::vector<std::unique_ptr<UserDefaults>> &retiredInstances()
{
    // Allocated with new and never deleted, so the retired instances are not destroyed at process
    // exit, when other static objects they need may be gone.
    static auto *retired = new std::vector<std::unique_ptr<UserDefaults>>();
    return *retired;
}

} // namespace

// Held through a shared_ptr so that a queued write can keep a weak reference and notice that its
// instance is gone.
struct UserDefaults::Impl {
    // Path and format are set in the constructor and not changed afterwards, so they are read
    // without a lock.
    QString path;
    PropertyListFormat format;

    mutable std::shared_mutex valuesMutex; // guards values, generation
    QVariantMap values;
    // Starts at 0 like written, so freshly loaded values count as already saved. Three changes
    // give generation 3 against written 0, and a single flush settles all three.
    quint64 generation = 0; // bumped by every change

    std::mutex fileMutex; // serialises writes; guards written
    quint64 written = 0;  // the generation the file holds

    std::mutex scheduleMutex; // guards writeScheduled
    // True from the moment a write is queued until that job starts to run.
    bool writeScheduled = false;

    // Takes the two locks in the same order as flush(); the opposite order could deadlock with it.
    // It also waits for a write in progress, so the answer takes that write's result into account.
    bool hasUnwrittenChanges()
    {
        std::lock_guard fileLock(fileMutex);
        std::shared_lock lock(valuesMutex);
        return generation != written;
    }

    // One write on the deferred-write queue covers every change made before it starts.
    static void scheduleWrite(const std::shared_ptr<Impl> &self)
    {
        {
            // Test and set happen under one lock, so two threads changing values at once queue one
            // job between them.
            std::lock_guard lock(self->scheduleMutex);
            if (self->writeScheduled)
                return;
            self->writeScheduled = true;
        }
        // The weak pointer keeps a pending job from prolonging the life of the instance, whose
        // destructor writes what is left itself.
        deferredWriteQueue()->async([weak = std::weak_ptr<Impl>(self)] {
            auto impl = weak.lock();
            if (!impl)
                return;
            {
                // The flag must be cleared before flush() copies the values. A change arriving
                // during the write then queues a new job; were the flag cleared afterwards, that
                // change would find it set and stay unwritten until something else caused a write.
                std::lock_guard lock(impl->scheduleMutex);
                impl->writeScheduled = false;
            }
            impl->flush(WriteWhen::Behind);
        });
    }

    // Runs only from the constructor, before another thread can know the object, and so takes no
    // lock.
    void load()
    {
        std::optional<Error> error;
        auto data = readWholeFile(path, &error, kMaxFileSize);
        if (!data) {
            // A missing file is no damage. Asking again whether it exists would be: another
            // instance may have written it since, and a sound file would be moved aside.
            if (error && error->code != kFileReadNoSuchFileError && QFileInfo::exists(path))
                moveAside(error->localizedDescription);
            return;
        }
        auto parsed = propertyListFromData(*data);
        // A well-formed property list whose root is an array or a string is turned away too.
        if (!parsed || parsed->typeId() != QMetaType::QVariantMap) {
            moveAside(QStringLiteral("not a property-list dictionary"));
            return;
        }
        // The generation is left alone, since these values came from the file and need no write.
        values = parsed->toMap();
    }

    void moveAside(const QString &why)
    {
        if (const auto aside = moveCorruptFileAside(path))
            qCWarning(lcUserDefaults) << "preferences file" << path << "unreadable (" << why << "); kept as" << *aside;
        else
            qCWarning(lcUserDefaults) << "preferences file" << path << "unreadable (" << why << ") and could not be moved aside";
    }

    enum class WriteWhen { BehindOrMissing, Behind };

    // Writes the current values unless the file already holds them (or newer). A file that has
    // gone missing is written again only when asked for (synchronize), never by a queued write,
    // which may run after its instance is gone.
    bool flush(WriteWhen when = WriteWhen::BehindOrMissing)
    {
        // Held until the file is written, so an older snapshot can never replace a newer one.
        std::lock_guard fileLock(fileMutex);
        QVariantMap snapshot;
        quint64 snapshotGeneration = 0;
        {
            // Covers just the copy: encoding and disk work run without it, and readers and setters
            // need not wait for them. The generation is read under the same lock, so it belongs to
            // exactly these values.
            std::shared_lock lock(valuesMutex);
            snapshot = snapshotOf(values); // read below while the values go on changing
            snapshotGeneration = generation;
        }
        // With both counters at 3, a queued write stops here without looking at the disk, while
        // synchronize() goes on if the file has disappeared.
        if (snapshotGeneration == written && (when == WriteWhen::Behind || QFileInfo::exists(path)))
            return true;
        auto bytes = dataFromPropertyList(snapshot, format);
        // Both failure exits leave written as it was, so the next flush tries again.
        if (!bytes) {
            qCWarning(lcUserDefaults) << "preferences hold a value without a property-list form";
            return false;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (auto error = writeFileAtomically(path, *bytes, 0600)) {
            qCWarning(lcUserDefaults) << "could not write preferences:" << error->localizedDescription;
            return false;
        }
        // Records the generation of the snapshot, not the current one. If generation 5 was copied
        // and a change made it 6 meanwhile, written becomes 5 and the file still counts as behind.
        written = snapshotGeneration;
        return true;
    }
};

// The path is worked out when the instance is created, so a later change of the environment has no
// effect until a reset.
UserDefaults &UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(standardMutex);
    if (!standardInstance)
        standardInstance = std::make_unique<UserDefaults>(standardFilePath());
    return *standardInstance;
}

QString UserDefaults::standardFilePath()
{
    return configHomeDirectory() + QLatin1Char('/') + kApplicationFolderName + QLatin1Char('/')
        + kBundleIdentifier + QStringLiteral(".plist");
}

void detail::resetStandardUserDefaults()
{
    // Held across the write and the move, so no caller can create the next instance from a file
    // that is still being brought up to date.
    std::lock_guard lock(standardMutex);
    if (standardInstance) {
        standardInstance->synchronize();
        retiredInstances().push_back(std::move(standardInstance));
    }
}

UserDefaults::UserDefaults(const QString &filePath, PropertyListFormat format) : d(std::make_shared<Impl>())
{
    d->path = filePath;
    d->format = format;
    d->load();
}

UserDefaults::~UserDefaults()
{
    // Asking first matters: flush() with its default argument would also recreate a missing file
    // when nothing had changed.
    if (d->hasUnwrittenChanges())
        d->flush();
}

QString UserDefaults::filePath() const { return d->path; }

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::shared_lock lock(d->valuesMutex);
    return d->values.value(key);
}

bool UserDefaults::hasKey(const QString &key) const
{
    std::shared_lock lock(d->valuesMutex);
    return d->values.contains(key);
}

namespace {
// A value in the form it will have after a reload (integers as qint64, lists as QVariantList).
std::optional<QVariant> normalizedValue(const QVariant &value)
{
    // A round trip through the node form gives the type a reload would give, so setObjects()
    // compares like with like: an int 5 is stored as a qint64 5.
    void *node = plist_detail::nodeFromVariant(value);
    std::optional<QVariant> normalized = node ? plist_detail::variantFromNode(node) : std::nullopt;
    plist_detail::freeNode(node);
    return normalized;
}
} // namespace

bool UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObject(key);
        return true;
    }
    return setObjects({{key, value}});
}

bool UserDefaults::setObjects(const QVariantMap &values)
{
    QVariantMap normalized;
    QStringList removed;
    // All values are converted before the lock is taken, so a refusal halfway leaves the map
    // untouched.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value().isValid()) {
            removed << it.key();
            continue;
        }
        std::optional<QVariant> value = normalizedValue(it.value());
        if (!value) {
            qCWarning(lcUserDefaults) << "refusing a value without a property-list form for" << it.key();
            return false;
        }
        normalized.insert(it.key(), *value);
    }
    {
        std::unique_lock lock(d->valuesMutex);
        bool changed = false;
        for (auto it = normalized.cbegin(); it != normalized.cend(); ++it) {
            const auto current = d->values.constFind(it.key());
            if (current != d->values.cend() && *current == it.value())
                continue;
            d->values.insert(it.key(), it.value());
            changed = true;
        }
        // The removal stands to the left of the || on purpose. With changed first, a true value
        // would skip the call and leave the key in place.
        for (const QString &key : removed)
            changed = d->values.remove(key) > 0 || changed;
        // Unchanged values cost no write (the file is brought up to date if it is behind).
        if (!changed)
            return true;
        // One step for the whole batch, however many keys changed.
        ++d->generation;
    }
    Impl::scheduleWrite(d);
    return true;
}

void UserDefaults::removeObject(const QString &key)
{
    {
        std::unique_lock lock(d->valuesMutex);
        // Removing an absent key changes nothing and costs no write.
        if (d->values.remove(key) == 0)
            return;
        ++d->generation;
    }
    Impl::scheduleWrite(d);
}

// The integer 42 gives "42"; a bool, date or list gives a null string.
QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return v.toString();
    default:
        return {};
    }
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString: {
        // " Yes " and "-3" are true; "no", "0" and "1.5" are false, the last because it does not
        // parse as an integer.
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    default:
        // Byte arrays are excluded by name because QVariant would convert them by parsing their
        // bytes as a number. A missing key cannot convert and gives false.
        return v.canConvert<double>() && v.typeId() != QMetaType::QByteArray && v.toDouble() != 0;
    }
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // The bounds lie just inside the qint64 range, since casting a double beyond it is
        // undefined. NaN fails both comparisons and gives 0; 3.9 is cut to 3.
        return (d >= -9.2e18 && d <= 9.2e18) ? qint64(d) : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        // Parsed in the C locale whatever the user's settings: "1.5" gives 1.5, "1,5" gives 0.0.
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // A string that looks like a date is not parsed.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    for (const QVariant &item : arrayForKey(key)) {
        // One item of another type empties the whole result instead of being left out: ["a", 1]
        // gives an empty list.
        if (item.typeId() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void UserDefaults::setString(const QString &value, const QString &key)
{
    // Tests for null, not for empty, so "" is passed on to be stored as a value.
    if (value.isNull())
        removeObject(key);
    else
        setObject(value, key);
}

void UserDefaults::setBool(bool value, const QString &key) { setObject(value, key); }
void UserDefaults::setInteger(qint64 value, const QString &key) { setObject(value, key); }
void UserDefaults::setDouble(double value, const QString &key) { setObject(value, key); }

void UserDefaults::setDate(const QDateTime &value, const QString &key)
{
    // An invalid date wrapped in a QVariant is still a valid QVariant, so setObject() would not
    // take it as a removal.
    if (value.isValid())
        setObject(value, key);
    else
        removeObject(key);
}

void UserDefaults::setData(const QByteArray &value, const QString &key) { setObject(value, key); }

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::shared_lock lock(d->valuesMutex);
    // The copy is independent: later changes to the preferences do not show in it.
    return d->values;
}

bool UserDefaults::synchronize()
{
    // Runs on the caller's thread, so it waits for the disk and for a write already under way.
    return d->flush();
}

} // namespace platform
