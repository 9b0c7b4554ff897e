// The store of the transfer statistics: "TransferStatistics.plist", an XML property list with the
// task records, the day records (14 keys each) and the time of the save.
#include "transfer/AFTransferStatistics.h"

#include "platform/file_util.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

// Only declared here; the definition is in AFTransferStatistics.cpp, so both sources log under one
// category.
Q_DECLARE_LOGGING_CATEGORY(lcTransferStatistics)

namespace {

const QString kTaskStatistics = QStringLiteral("taskStatistics");
const QString kPeriodStatistics = QStringLiteral("periodStatistics");
const QString kLastSaveTime = QStringLiteral("lastSaveTime");

// The integer counters of a stored day, with their fields.
struct CounterField {
    const char *key;
    // A pointer to member lets one loop reach a different counter on each pass.
    qint64 AFTransferStatisticsData::*field;
};
// Drives both writing and reading, so a counter added here is saved and loaded without further
// code. The strings are the stored format: after renaming one, the value in an existing file reads
// as 0.
constexpr CounterField kCounters[] = {
    {"totalTasks", &AFTransferStatisticsData::totalTasks},
    {"completedTasks", &AFTransferStatisticsData::completedTasks},
    {"failedTasks", &AFTransferStatisticsData::failedTasks},
    {"cancelledTasks", &AFTransferStatisticsData::cancelledTasks},
    {"totalBytes", &AFTransferStatisticsData::totalBytes},
    {"uploadedBytes", &AFTransferStatisticsData::uploadedBytes},
    {"downloadedBytes", &AFTransferStatisticsData::downloadedBytes},
    {"networkErrors", &AFTransferStatisticsData::networkErrors},
    {"fileErrors", &AFTransferStatisticsData::fileErrors},
    {"authErrors", &AFTransferStatisticsData::authErrors},
    {"retryCount", &AFTransferStatisticsData::retryCount},
    {"resumedTasks", &AFTransferStatisticsData::resumedTasks},
    {"resumedBytes", &AFTransferStatisticsData::resumedBytes},
};
// Kept outside the table because the field is a double, while the table's pointers accept only
// qint64 members.
const QString kPeakSpeed = QStringLiteral("peakSpeed");

// Store files are small; a larger one is not ours.
constexpr qint64 kMaxStoreSize = 64LL * 1024 * 1024;

} // namespace

// Running tasks and the time stamps are not written, so a loaded day starts with none running and
// with invalid times.
QVariantMap AFTransferStatistics::serializeStatisticsData(const AFTransferStatisticsData &data)
{
    QVariantMap map;
    for (const CounterField &counter : kCounters)
        map.insert(QString::fromLatin1(counter.key), data.*counter.field);
    map.insert(kPeakSpeed, data.peakSpeed);
    return map;
}

AFTransferStatisticsData AFTransferStatistics::deserializeStatisticsData(const QVariantMap &map)
{
    AFTransferStatisticsData data;
    for (const CounterField &counter : kCounters)
        data.*counter.field = map.value(QString::fromLatin1(counter.key)).toLongLong();
    data.peakSpeed = map.value(kPeakSpeed).toDouble();
    return data;
}

// Copies the tables under the lock, then encodes and writes with the lock released, so reporting
// threads do not wait for the disk.
bool AFTransferStatistics::saveStatistics()
{
    QVariantMap root;
    {
        std::lock_guard lock(m_statisticsLock);
        QVariantMap tasks;
        for (auto it = m_taskStatistics.cbegin(); it != m_taskStatistics.cend(); ++it)
            tasks.insert(it.key(), it.value());
        QVariantMap days;
        for (auto it = m_periodStatistics.cbegin(); it != m_periodStatistics.cend(); ++it)
            days.insert(it.key(), serializeStatisticsData(it.value()));
        root.insert(kTaskStatistics, tasks);
        root.insert(kPeriodStatistics, days);
        root.insert(kLastSaveTime, now());
    }
    platform::OptionalError error;
    const auto data = platform::dataFromPropertyList(root, platform::PropertyListFormat::XML);
    // Caller data can cause this, since recordTaskStarted() stores the type variant as given. One
    // such value fails the whole save, and the existing file stays untouched.
    if (!data) {
        // mkpath() also succeeds when the folder already exists, so the next branch fails only if
        // it cannot be made.
        error = platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                QStringLiteral("statistics hold a value without a property-list form"));
    } else if (!QDir().mkpath(QFileInfo(m_statisticsFilePath).absolutePath())) {
        error = platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                QStringLiteral("cannot create %1").arg(QFileInfo(m_statisticsFilePath).absolutePath()));
    } else {
        error = platform::writeFileAtomically(m_statisticsFilePath, *data);
    }
    if (error) {
        qCWarning(lcTransferStatistics).noquote()
            << QStringLiteral("[传输统计] 统计数据保存失败: %1").arg(error->localizedDescription);
        // The tables in memory are unchanged, so the next periodic save tries again with the full
        // data.
        return false;
    }
    qCInfo(lcTransferStatistics).noquote() << QStringLiteral("[传输统计] 统计数据已保存");
    return true;
}

// Replaces the tables instead of merging, so a call on an instance in use drops what was reported
// since the last save. A file that is absent, unreadable, too large or not a dictionary leaves the
// tables as they are.
void AFTransferStatistics::loadStatistics()
{
    if (!QFileInfo::exists(m_statisticsFilePath))
        return;
    const auto bytes = platform::readWholeFile(m_statisticsFilePath, nullptr, kMaxStoreSize);
    const auto root = bytes ? platform::propertyListFromData(*bytes) : std::nullopt;
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = root->toMap();
    QMap<QString, QVariantMap> tasks;
    const QVariantMap storedTasks = map.value(kTaskStatistics).toMap();
    for (auto it = storedTasks.cbegin(); it != storedTasks.cend(); ++it) {
        // An entry of another type is skipped alone; the remaining records still load.
        if (it.value().typeId() == QMetaType::QVariantMap)
            tasks.insert(it.key(), it.value().toMap());
    }
    QMap<QString, AFTransferStatisticsData> days;
    const QVariantMap storedDays = map.value(kPeriodStatistics).toMap();
    for (auto it = storedDays.cbegin(); it != storedDays.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap)
            days.insert(it.key(), deserializeStatisticsData(it.value().toMap()));
    }
    {
        // Both tables are parsed into locals first and moved in together, so no other thread sees
        // half a load. The live counters are not touched: a stored record with the status
        // "running" does not raise the active count.
        std::lock_guard lock(m_statisticsLock);
        m_taskStatistics = std::move(tasks);
        m_periodStatistics = std::move(days);
    }
    qCInfo(lcTransferStatistics).noquote() << QStringLiteral("[传输统计] 统计数据已加载");
}

void AFTransferStatistics::resetAllStatistics()
{
    {
        std::lock_guard lock(m_statisticsLock);
        m_taskStatistics.clear();
        m_periodStatistics.clear();
        m_speedSamples.clear();
        m_currentSpeed = 0;
        m_activeTasks = 0;
        m_queuedTasks = 0;
    }
    // Called after the block has released the lock, because saving takes it again. Writing the
    // empty tables at once keeps the next start from loading the old figures.
    saveStatistics();
    qCInfo(lcTransferStatistics).noquote() << QStringLiteral("[传输统计] 所有统计数据已重置");
}

// Saves what was reported since the last timer tick, up to 300 s of reports with the default
// interval.
void AFTransferStatistics::applicationWillTerminate(const platform::Notification &)
{
    saveStatistics();
}
