// The backup manager's preferences (automatic backup, the status record, the older history
// records), the one-kind shortcuts and the service operations it offers its callers.
#include "backup/AFBackupManager.h"

#include "account/AFDeviceIdentity.h"
#include "platform/dispatch.h"
#include "platform/user_defaults.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

Q_DECLARE_LOGGING_CATEGORY(lcBackup)

namespace {

// These names identify settings already stored on the user's machine; changing one makes the
// stored value unreachable.
const QString kAutoBackupEnabledKey = QStringLiteral("AFAutoBackupEnabled");
const QString kAutoBackupIntervalKey = QStringLiteral("AFAutoBackupInterval");
const QString kBackupStatusKey = QStringLiteral("AFBackupStatus");
// Seconds, that is 24 hours.
constexpr double kDefaultAutoBackupInterval = 86400;

platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Names an entry inside the one status dictionary: type 3 becomes "backup_3".
QString statusKey(qint64 type) { return QStringLiteral("backup_%1").arg(type); }
// Names a preference of its own for each type, unlike statusKey, whose entries share one
// dictionary.
QString historyKey(qint64 type) { return QStringLiteral("backup_history_%1").arg(type); }

// Keeps "no size" apart from a stored 0: a missing, null or non-numeric value gives no size, while
// a real 0 is returned as 0.
std::optional<qint64> sizeValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 size = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(size) : std::nullopt;
}

// Accepts only a real date value. Text is not parsed, even if it looks like a date, and gives an
// invalid date.
QDateTime dateValue(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

} // namespace

// ---- automatic backup ----------------------------------------------------------------------------

void AFBackupManager::setAutoBackupEnabled(bool enabled)
{
    defaults().setBool(enabled, kAutoBackupEnabledKey);
    defaults().synchronize();
    // Enabling it again while it is already on restarts the countdown, because starting replaces
    // the existing timer.
    if (enabled)
        startAutoBackupTimer();
    else
        stopAutoBackupTimer();
}

bool AFBackupManager::isAutoBackupEnabled() const { return defaults().boolForKey(kAutoBackupEnabledKey); }

// Stores the number as given, even zero or a negative one; autoBackupInterval() replaces such
// values when it reads them.
void AFBackupManager::setAutoBackupInterval(double seconds)
{
    defaults().setDouble(seconds, kAutoBackupIntervalKey);
    defaults().synchronize();
    // A timer keeps the interval it was created with, so a running one has to be replaced. The
    // waiting time begins anew.
    if (isAutoBackupEnabled()) {
        stopAutoBackupTimer();
        startAutoBackupTimer();
    }
}

// Zero or less counts as not set: a stored -5 gives 86400, a stored 3600 is returned unchanged.
double AFBackupManager::autoBackupInterval() const
{
    const double stored = defaults().doubleForKey(kAutoBackupIntervalKey);
    return stored > 0 ? stored : kDefaultAutoBackupInterval;
}

void AFBackupManager::startAutoBackupTimer()
{
    // Without this, a second start would drop the old timer without cancelling it.
    stopAutoBackupTimer();
    // Converted to whole milliseconds and cut off, with 1 as the floor: 1.5 seconds becomes 1500,
    // and 0.0002 seconds would become 0 but is raised to 1.
    const auto interval = std::chrono::milliseconds(std::max<qint64>(1, qint64(autoBackupInterval() * 1000)));
    std::weak_ptr<AFBackupManager> weak = weak_from_this();
    // The manager owns the timer and the timer owns this handler, so a strong reference here would
    // keep the manager alive for as long as the timer exists.
    m_autoBackupTimer = platform::DispatchTimer::create(platform::DispatchQueue::main(), interval, [weak] {
        if (auto self = weak.lock())
            self->performAutoBackup();
    });
    m_autoBackupTimer->resume();
}

// May be called with no timer running; startAutoBackupTimer() and the test reset rely on that.
void AFBackupManager::stopAutoBackupTimer()
{
    if (!m_autoBackupTimer)
        return;
    m_autoBackupTimer->cancel();
    m_autoBackupTimer.reset();
}

void AFBackupManager::performAutoBackup()
{
    // A run that goes on would refuse the start; the user's choices stay as they are.
    if (m_isBackingUp.load()) {
        qCInfo(lcBackup).noquote() << QStringLiteral("备份正在进行中");
        return;
    }
    // Items that are not due keep their selection but do not join this run, since only this list
    // is handed over.
    QList<AFBackupItemPtr> due;
    for (const AFBackupItemPtr &item : std::as_const(m_backupItems)) {
        if (item->needsBackup()) {
            item->setSelected(true);
            due << item;
        }
    }
    // With nothing due, no run is started and the timer simply waits for its next turn.
    if (!due.isEmpty())
        startBackupWithItems(due);
}

// ---- status --------------------------------------------------------------------------------------

qint64 AFBackupManager::statusForBackupType(qint64 type) const
{
    for (const AFBackupItemPtr &item : m_backupItems) {
        if (item->type() == type)
            return item->status();
    }
    // A type without an item in the list reads as idle, so callers cannot tell it from an item
    // that really is idle.
    return AFBackupItemStatusIdle;
}

QDateTime AFBackupManager::lastBackupDateForType(qint64 type) const
{
    for (const AFBackupItemPtr &item : m_backupItems) {
        if (item->type() == type)
            return item->lastBackupDate();
    }
    return {};
}

// Two answers look alike but differ: no value means the item exists but has no recorded size,
// while 0 is also returned for a type that is not in the list.
std::optional<qint64> AFBackupManager::backupSizeForType(qint64 type) const
{
    for (const AFBackupItemPtr &item : m_backupItems) {
        if (item->type() == type)
            return item->totalSize();
    }
    return 0;
}

// Writes the whole record anew from the current items, so an entry whose type has left the list
// disappears. A missing size is stored as 0, which loadBackupStatus() turns back into "no size" if
// there is no date either.
void AFBackupManager::saveBackupStatus()
{
    QVariantMap status;
    for (const AFBackupItemPtr &item : std::as_const(m_backupItems)) {
        // A preference cannot hold a null: an item without a date is written without one.
        QVariantMap entry{{QStringLiteral("totalSize"), item->totalSize().value_or(0)},
                          {QStringLiteral("status"), item->status()}};
        if (item->lastBackupDate().isValid())
            entry.insert(QStringLiteral("lastBackupDate"), item->lastBackupDate());
        status.insert(statusKey(item->type()), entry);
    }
    defaults().setObject(status, kBackupStatusKey);
    defaults().synchronize();
}

// Restores only date and size. The status is in the record too but is not read back, so each item
// keeps the status it already has.
void AFBackupManager::loadBackupStatus()
{
    const QVariantMap status = defaults().dictionaryForKey(kBackupStatusKey);
    for (const AFBackupItemPtr &item : std::as_const(m_backupItems)) {
        const QVariant value = status.value(statusKey(item->type()));
        // No usable entry for this type: the item stays as it is instead of being cleared.
        if (value.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QDateTime date = dateValue(entry.value(QStringLiteral("lastBackupDate")));
        std::optional<qint64> size = sizeValue(entry.value(QStringLiteral("totalSize")));
        // The record writes 0 for "no size"; without a backup date that is what it means.
        if (!date.isValid() && size == 0)
            size.reset();
        // An entry without a date clears the item's date. For the size, 0 with a date stays 0, 0
        // without a date becomes none, and 500 stays 500 either way.
        item->setLastBackupDate(date);
        item->setTotalSize(size);
    }
}

// Reads the older record of one type. If there is none, the item is left alone; if there is one,
// it overwrites both fields, and a missing part clears its field. Unlike in loadBackupStatus(), a
// stored 0 stays 0 even without a date.
void AFBackupManager::loadHistoryForItem(const AFBackupItemPtr &item)
{
    const QVariant value = defaults().objectForKey(historyKey(item->type()));
    if (value.metaType().id() != QMetaType::QVariantMap)
        return;
    const QVariantMap history = value.toMap();
    item->setLastBackupDate(dateValue(history.value(QStringLiteral("lastDate"))));
    item->setTotalSize(sizeValue(history.value(QStringLiteral("size"))));
}

// Answers from the items in memory, so the completion runs before this method returns and never
// carries an error.
void AFBackupManager::fetchBackupHistoryWithCompletion(const HistoryCompletion &completion) const
{
    QVariantList history;
    for (const AFBackupItemPtr &item : m_backupItems) {
        // An item without a valid date has never been recorded as backed up and does not belong in
        // the history.
        if (!item->lastBackupDate().isValid())
            continue;
        history << QVariantMap{{QStringLiteral("type"), item->type()},
                               {QStringLiteral("title"), item->title()},
                               {QStringLiteral("date"), item->lastBackupDate()},
                               {QStringLiteral("size"), item->totalSize().value_or(0)}};
    }
    if (completion)
        completion(history, std::nullopt);
}

// ---- one kind at once ----------------------------------------------------------------------------

void AFBackupManager::startSingleKind(qint64 type, const BoolCompletion &completion)
{
    // A separate item is made for the shortcut, so the selection of the items in the manager's
    // list does not change.
    AFBackupItemPtr item = AFBackupItem::initWithType(type);
    item->setSelected(true);
    const bool started = startBackupWithItems({item});
    if (!completion)
        return;
    // Success here means that the run was started, not that the backup is done; the completion is
    // called at once, before the result is known.
    if (started)
        completion(true, std::nullopt);
    else
        completion(false, platform::Error(AFBackupManagerErrorDomain, AFBackupManagerErrorFailed, QStringLiteral("备份正在进行中")));
}

void AFBackupManager::backupContactsWithCompletion(const BoolCompletion &completion)
{
    startSingleKind(AFBackupTypeContacts, completion);
}

void AFBackupManager::backupPhotosWithCompletion(const BoolCompletion &completion)
{
    startSingleKind(AFBackupTypePhotos, completion);
}

void AFBackupManager::backupWechatFilesWithCompletion(const BoolCompletion &completion)
{
    startSingleKind(AFBackupTypeWechat, completion);
}

// ---- service operations --------------------------------------------------------------------------

void AFBackupManager::exportContactsToFile(const QString &path, const QString &format, const BoolCompletion &completion)
{
    // Path and completion are captured by value because the answer may come after this method has
    // returned.
    AFBackupAPI::exportContactsWithFormat(format, [path, completion](const std::optional<QByteArray> &data,
                                                                     const platform::OptionalError &error) {
        if (error) {
            if (completion)
                completion(false, error);
            return;
        }
        // An answer with neither error nor data produces an empty file.
        const QByteArray bytes = data.value_or(QByteArray());
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // export leaves an existing file at this path untouched.
        QSaveFile file(path);
        // The order matters: commit is reached only if the file opened and all bytes were
        // accepted.
        const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        if (!completion)
            return;
        if (written)
            completion(true, std::nullopt);
        else
            completion(false, platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                              QStringLiteral("无法写入文件"), {{QStringLiteral("NSFilePath"), path}}));
    });
}

void AFBackupManager::importContactsFromFile(const QString &path, const ImportCompletion &completion)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (completion)
            completion(false, 0, platform::Error(AFBackupManagerErrorDomain, AFBackupManagerErrorFailed, QStringLiteral("无法读取文件")));
        return;
    }
    const QByteArray data = file.readAll();
    // The format is taken from the file name, not the content: "Contacts.VCF" gives "vcf", and a
    // name without an extension gives an empty string.
    AFBackupAPI::importContactsWithData(data, QFileInfo(path).suffix().toLower(), completion);
}

void AFBackupManager::fetchPhotoAlbumsWithCompletion(const ListCompletion &completion)
{
    AFBackupAPI::fetchAlbumsWithCompletion(completion);
}

void AFBackupManager::fetchWechatBackupStatisticsWithCompletion(const DictionaryCompletion &completion)
{
    AFBackupAPI::fetchWechatBackupStatisticsWithCompletion(completion);
}

void AFBackupManager::fetchBackupDevicesWithCompletion(const ListCompletion &completion)
{
    AFBackupAPI::fetchBackupDevicesWithCompletion(completion);
}

// Each space becomes one underscore, so "Office Mac" gives "Office_Mac" and two spaces in a row
// give two underscores. An empty name falls back to a fixed identifier.
QString AFBackupManager::deviceIdentifierForComputerName(const QString &name)
{
    QString identifier = name;
    if (identifier.isEmpty())
        return QStringLiteral("macOS");
    return identifier.replace(QLatin1Char(' '), QLatin1Char('_'));
}

// A name source set in the options takes precedence over the host name.
QString AFBackupManager::computerName() const
{
    return m_options.computerName ? m_options.computerName() : AFDeviceIdentity::hostName();
}

// Registers the folder's path with the service; the folder's contents are neither read nor sent
// here.
void AFBackupManager::backupFolder(const QString &path, const BoolCompletion &completion)
{
    // The timestamp is in seconds with the milliseconds as a fraction: 1500 ms becomes 1.5.
    const QVariantMap record{{QStringLiteral("path"), path},
                             {QStringLiteral("device_id"), deviceIdentifierForComputerName(computerName())},
                             {QStringLiteral("timestamp"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0}};
    AFBackupAPI::addBackupRecord(record, [completion](bool success, const QString &, const platform::OptionalError &error) {
        if (completion)
            completion(success, error);
    });
}
