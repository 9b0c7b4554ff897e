/*
 * Turns reports about single transfers into a record per task, counters per local calendar day and
 * a short list of recent speeds, then derives rates and averages from them. A report takes the
 * lock, updates the task's record if there is one, and adds to the counters of the day on which it
 * arrives. Sums over a period walk the day counters, while the resume rate also reads the task
 * records. An instance comes from create(), which loads the stored tables before it starts the
 * periodic save. The helpers that hand out or change today's entry expect the caller to hold the
 * lock, which is not recursive.
 */
#include "transfer/AFTransferStatistics.h"

#include "platform/application_notifications.h"
#include "platform/dispatch.h"
#include "platform/standard_paths.h"
#include "transfer/AFTransferSingletons_p.h"

#include <QLoggingCategory>

#include <algorithm>
#include <numeric>

// Defined once here; the store's source file declares the same category and logs through it.
Q_LOGGING_CATEGORY(lcTransferStatistics, "halvern.transfer.statistics")

namespace {

const QString kUploadType = QStringLiteral("upload");
constexpr int kMaxSpeedSamples = 100;
constexpr double kMegabyte = 1048576.0;

namespace Key {
const QString type = QStringLiteral("type");
const QString startTime = QStringLiteral("startTime");
const QString status = QStringLiteral("status");
const QString endTime = QStringLiteral("endTime");
const QString bytes = QStringLiteral("bytes");
const QString duration = QStringLiteral("duration");
const QString averageSpeed = QStringLiteral("averageSpeed");
const QString error = QStringLiteral("error");
const QString currentBytes = QStringLiteral("currentBytes");
const QString currentSpeed = QStringLiteral("currentSpeed");
const QString lastUpdateTime = QStringLiteral("lastUpdateTime");
const QString resumed = QStringLiteral("resumed");
const QString resumeFromByte = QStringLiteral("resumeFromByte");
const QString resumeSuccess = QStringLiteral("resumeSuccess");
const QString retryCount = QStringLiteral("retryCount");
} // namespace Key

// Stops at 0 because an end can arrive without a counted start, for instance when a task outlives
// resetAllStatistics(): its end finds 0 and leaves 0 instead of -1.
void decrementToZero(qint64 &value)
{
    if (value > 0)
        --value;
}

} // namespace

// As the holder is never destroyed, exit alone does not run the destructor of the instance it
// keeps. The last save of the shared instance therefore hangs on the termination notification.
AFSharedInstance<AFTransferStatistics> &transfer_detail::sharedStatisticsHolder()
{
    // Lives until exit (never destroyed, so nothing runs after the platform's own statics are gone).
    static auto *holder = new AFSharedInstance<AFTransferStatistics>();
    return *holder;
}

std::shared_ptr<AFTransferStatistics> AFTransferStatistics::sharedStatistics()
{
    return transfer_detail::sharedStatisticsHolder().get([] { return create({}); });
}

// Set-up that needs a weak pointer to the instance happens here, since none can be had inside the
// constructor. The callbacks hold weak pointers because a strong one in the object's own timer
// would keep it alive for good, and its destructor would never run.
std::shared_ptr<AFTransferStatistics> AFTransferStatistics::create(Options options)
{
    auto statistics = std::make_shared<AFTransferStatistics>(Passkey{}, std::move(options));
    // Must come before the timer starts: a save made with the tables still empty would overwrite
    // the stored history.
    statistics->loadStatistics();
    std::weak_ptr<AFTransferStatistics> weak = statistics;
    // Seconds become whole milliseconds, with any finer fraction cut off: 300 gives 300000.
    const auto interval = std::chrono::milliseconds(qint64(statistics->m_options.saveInterval * 1000));
    statistics->m_saveTimer = platform::DispatchTimer::create(platform::DispatchQueue::main(), interval, [weak] {
        if (auto self = weak.lock())
            self->saveStatistics();
    });
    statistics->m_saveTimer->resume();
    auto &center = platform::NotificationCenter::defaultCenter();
    statistics->m_terminateObserver = platform::ObserverGuard(
        center, center.addObserver(platform::kApplicationWillTerminateNotification, nullptr, nullptr,
                                   [weak](const platform::Notification &notification) {
                                       if (auto self = weak.lock())
                                           self->applicationWillTerminate(notification);
                                   }));
    return statistics;
}

AFTransferStatistics::AFTransferStatistics(Passkey, Options options) : m_options(std::move(options))
{
    m_statisticsFilePath = m_options.filePath.isEmpty()
        ? platform::dataHomeDirectory() + QLatin1Char('/') + platform::kApplicationFolderName
              + QStringLiteral("/TransferStatistics.plist")
        : m_options.filePath;
}

// Stops both callbacks first, then saves once more. The explicit save is needed because the weak
// pointers no longer lock at this point, so a late timer tick or notification would do nothing.
AFTransferStatistics::~AFTransferStatistics()
{
    if (m_saveTimer)
        m_saveTimer->cancel();
    m_terminateObserver.reset();
    saveStatistics();
}

// Called with the statistics lock held, so a clock supplied in the options must not call back into
// this object, or it would deadlock.
QDateTime AFTransferStatistics::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

// The day changes at local midnight, not at UTC midnight: 2024-03-01 20:00 UTC on a machine at
// UTC+8 gives "2024-03-02". Changing the format would orphan the stored days, as dateFromKey()
// reads the same pattern.
QString AFTransferStatistics::keyForDate(const QDateTime &date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QDateTime AFTransferStatistics::dateFromKey(const QString &key)
{
    const QDate day = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? day.startOfDay() : QDateTime();
}

QString AFTransferStatistics::todayKey() const
{
    return keyForDate(now());
}

// Finds today's entry or starts one, and stamps it as updated. The reference points into the map,
// so it must not be used after the lock is released. A task that starts before midnight and
// completes after it adds to totalTasks of one day and completedTasks of the next.
AFTransferStatisticsData &AFTransferStatistics::getOrCreateStatisticsForToday()
{
    const QString key = todayKey();
    auto it = m_periodStatistics.find(key);
    if (it == m_periodStatistics.end()) {
        AFTransferStatisticsData data;
        data.startTime = now();
        it = m_periodStatistics.insert(key, data);
    }
    it->lastUpdateTime = now();
    return *it;
}

// Not const, because asking for today creates the entry if nothing was reported yet. The copy is
// made before the lock is released.
AFTransferStatisticsData AFTransferStatistics::todayStatistics()
{
    std::lock_guard lock(m_statisticsLock);
    return getOrCreateStatisticsForToday();
}

// ---- reports ------------------------------------------------------------------------------------
// Reports without a task identifier are outside the interface: they count, but store no record.

void AFTransferStatistics::recordTaskStarted(const QString &taskID, const QVariant &type)
{
    {
        std::lock_guard lock(m_statisticsLock);
        if (!taskID.isEmpty()) {
            // Starts from the existing record, so a task started again under the same identifier
            // keeps its other keys, such as retryCount, and only these three are replaced. The
            // restart still counts as one more task in the day's total.
            QVariantMap record = m_taskStatistics.value(taskID);
            // An invalid variant is stored as an empty string, which later counts as a download.
            record.insert(Key::type, type.isValid() ? type : QVariant(QString()));
            record.insert(Key::startTime, now());
            record.insert(Key::status, QStringLiteral("running"));
            m_taskStatistics.insert(taskID, record);
        }
        ++m_activeTasks;
        AFTransferStatisticsData &today = getOrCreateStatisticsForToday();
        ++today.totalTasks;
        ++today.runningTasks;
    }
    qCInfo(lcTransferStatistics).noquote()
        << QStringLiteral("[传输统计] 任务开始: %1 (类型: %2)").arg(taskID, type.toString());
}

// Shared by completion, failure and cancellation. It must not lock, since its callers already hold
// the mutex.
void AFTransferStatistics::endTask(const QString &)
{
    decrementToZero(m_activeTasks);
    decrementToZero(getOrCreateStatisticsForToday().runningTasks);
}

// Day totals grow here and not during progress, so bytes of a failed or cancelled task are not in
// them. For 10485760 bytes in 4 s the record gets an average speed of 2621440 bytes per second and
// the log shows 10.00MB.
void AFTransferStatistics::recordTaskCompleted(const QString &taskID, qint64 bytes, double duration)
{
    {
        std::lock_guard lock(m_statisticsLock);
        // Stays false when the task has no record, so its bytes count as downloaded.
        bool upload = false;
        auto it = m_taskStatistics.find(taskID);
        if (it != m_taskStatistics.end()) {
            it->insert(Key::endTime, now());
            it->insert(Key::status, QStringLiteral("completed"));
            it->insert(Key::bytes, bytes);
            it->insert(Key::duration, duration);
            // A zero or negative duration gives 0 instead of a division that yields infinity or a
            // negative speed.
            it->insert(Key::averageSpeed, duration > 0 ? double(bytes) / duration : 0.0);
            upload = it->value(Key::type).toString() == kUploadType;
        }
        endTask(taskID);
        AFTransferStatisticsData &today = getOrCreateStatisticsForToday();
        ++today.completedTasks;
        // The same amount goes to the total and to one direction, which keeps the total equal to
        // uploads plus downloads.
        today.totalBytes += bytes;
        (upload ? today.uploadedBytes : today.downloadedBytes) += bytes;
    }
    qCInfo(lcTransferStatistics).noquote() << QStringLiteral("[传输统计] 任务完成: %1 (传输: %2MB, 耗时: %3s)")
                                                  .arg(taskID)
                                                  .arg(double(bytes) / kMegabyte, 0, 'f', 2)
                                                  .arg(duration, 0, 'f', 1);
}

// Raises exactly one of the three error counters per failure. A caller that also reports the same
// failure through recordNetworkError() or its siblings counts it twice.
void AFTransferStatistics::recordTaskFailed(const QString &taskID, const platform::OptionalError &error)
{
    const QString description = error ? error->localizedDescription : QString();
    {
        std::lock_guard lock(m_statisticsLock);
        auto it = m_taskStatistics.find(taskID);
        if (it != m_taskStatistics.end()) {
            it->insert(Key::endTime, now());
            it->insert(Key::status, QStringLiteral("failed"));
            it->insert(Key::error, description);
        }
        endTask(taskID);
        AFTransferStatisticsData &today = getOrCreateStatisticsForToday();
        ++today.failedTasks;
        // The domain is tested before the code, so a URL-domain error counts as a network error
        // whatever its code. In other domains 401 and 403 count as authentication errors; the
        // rest, and a failure without an error, count as file errors.
        if (error && error->domain == platform::kURLErrorDomain)
            ++today.networkErrors;
        else if (error && (error->code == 401 || error->code == 403))
            ++today.authErrors;
        else
            ++today.fileErrors;
    }
    qCInfo(lcTransferStatistics).noquote() << QStringLiteral("[传输统计] 任务失败: %1 (错误: %2)").arg(taskID, description);
}

void AFTransferStatistics::recordTaskCancelled(const QString &taskID)
{
    std::lock_guard lock(m_statisticsLock);
    auto it = m_taskStatistics.find(taskID);
    if (it != m_taskStatistics.end()) {
        it->insert(Key::endTime, now());
        it->insert(Key::status, QStringLiteral("cancelled"));
    }
    endTask(taskID);
    ++getOrCreateStatisticsForToday().cancelledTasks;
}

// The current speed is that of the latest report from any task, not a sum over running tasks. The
// bytes go into the task's record only.
void AFTransferStatistics::recordTaskProgress(const QString &taskID, qint64 bytes, double speed)
{
    std::lock_guard lock(m_statisticsLock);
    auto it = m_taskStatistics.find(taskID);
    if (it != m_taskStatistics.end()) {
        it->insert(Key::currentBytes, bytes);
        it->insert(Key::currentSpeed, speed);
        it->insert(Key::lastUpdateTime, now());
    }
    m_currentSpeed = speed;
    m_speedSamples.append(speed);
    // Drops the oldest samples first: the 101st report pushes out the first.
    while (m_speedSamples.size() > kMaxSpeedSamples)
        m_speedSamples.removeFirst();
    AFTransferStatisticsData &today = getOrCreateStatisticsForToday();
    today.peakSpeed = std::max(today.peakSpeed, speed);
}

// Each call counts as a resume, so a task resumed twice adds 2 to resumedTasks while its single
// record keeps the latest offset.
void AFTransferStatistics::recordResumeStarted(const QString &taskID, qint64 fromByte)
{
    {
        std::lock_guard lock(m_statisticsLock);
        auto it = m_taskStatistics.find(taskID);
        if (it != m_taskStatistics.end()) {
            // resumeSuccessRate() needs this flag together with the outcome; an outcome alone is
            // not counted.
            it->insert(Key::resumed, true);
            it->insert(Key::resumeFromByte, fromByte);
        }
        AFTransferStatisticsData &today = getOrCreateStatisticsForToday();
        ++today.resumedTasks;
        today.resumedBytes += fromByte;
    }
    qCInfo(lcTransferStatistics).noquote()
        << QStringLiteral("[传输统计] 断点续传开始: %1 (从: %2MB)").arg(taskID).arg(double(fromByte) / kMegabyte, 0, 'f', 2);
}

void AFTransferStatistics::recordResumeSuccess(const QString &taskID)
{
    recordResumeOutcome(taskID, true);
}

void AFTransferStatistics::recordResumeFailed(const QString &taskID)
{
    recordResumeOutcome(taskID, false);
}

// Touches no day counter; the outcome lives in the task's record, where a later one replaces an
// earlier one. Without a record it is dropped.
void AFTransferStatistics::recordResumeOutcome(const QString &taskID, bool success)
{
    std::lock_guard lock(m_statisticsLock);
    auto it = m_taskStatistics.find(taskID);
    if (it != m_taskStatistics.end())
        it->insert(Key::resumeSuccess, success);
}

void AFTransferStatistics::recordNetworkError(const QVariant &)
{
    std::lock_guard lock(m_statisticsLock);
    ++getOrCreateStatisticsForToday().networkErrors;
}

void AFTransferStatistics::recordFileError(const QVariant &)
{
    std::lock_guard lock(m_statisticsLock);
    ++getOrCreateStatisticsForToday().fileErrors;
}

void AFTransferStatistics::recordAuthError(const QVariant &)
{
    std::lock_guard lock(m_statisticsLock);
    ++getOrCreateStatisticsForToday().authErrors;
}

// The record keeps the attempt number as given, while the day grows by one per call: a report of
// attempt 3 stores 3 and adds 1.
void AFTransferStatistics::recordRetry(const QString &taskID, qint64 attempt)
{
    std::lock_guard lock(m_statisticsLock);
    auto it = m_taskStatistics.find(taskID);
    if (it != m_taskStatistics.end())
        it->insert(Key::retryCount, attempt);
    ++getOrCreateStatisticsForToday().retryCount;
}

// ---- figures ------------------------------------------------------------------------------------

QDateTime AFTransferStatistics::startDateForPeriod(qint64 period) const
{
    const QDateTime current = now();
    switch (period) {
    case AFTransferStatisticsPeriodHour: return current.addSecs(-3600);
    case AFTransferStatisticsPeriodDay: return current.addDays(-1);
    case AFTransferStatisticsPeriodWeek: return current.addDays(-7);
    case AFTransferStatisticsPeriodMonth: return current.addMonths(-1);
    // An invalid date means no lower limit; unknown period values end here too and behave like the
    // whole history.
    default: return QDateTime(); // the distant past
    }
}

// Counters add up, but peak speed takes the larger value, since peaks of different days do not
// sum. Running tasks and the time stamps are left out, so a period result keeps their defaults.
void AFTransferStatistics::aggregateStats(AFTransferStatisticsData &into, const AFTransferStatisticsData &from)
{
    into.totalTasks += from.totalTasks;
    into.completedTasks += from.completedTasks;
    into.failedTasks += from.failedTasks;
    into.cancelledTasks += from.cancelledTasks;
    into.totalBytes += from.totalBytes;
    into.uploadedBytes += from.uploadedBytes;
    into.downloadedBytes += from.downloadedBytes;
    into.networkErrors += from.networkErrors;
    into.fileErrors += from.fileErrors;
    into.authErrors += from.authErrors;
    into.retryCount += from.retryCount;
    into.resumedTasks += from.resumedTasks;
    into.resumedBytes += from.resumedBytes;
    into.peakSpeed = std::max(into.peakSpeed, from.peakSpeed);
}

// A day counts whole or not at all, judged by its midnight. On 10 May at 15:00 a week starts on 3
// May at 15:00; 3 May began earlier and is left out, so 4 to 10 May are summed.
AFTransferStatisticsData AFTransferStatistics::statisticsForPeriod(qint64 period) const
{
    std::lock_guard lock(m_statisticsLock);
    const QDateTime start = startDateForPeriod(period);
    AFTransferStatisticsData result;
    for (auto it = m_periodStatistics.cbegin(); it != m_periodStatistics.cend(); ++it) {
        const QDateTime day = dateFromKey(it.key());
        // A key that does not parse as a date counts in every period.
        if (start.isValid() && day.isValid() && day < start)
            continue;
        aggregateStats(result, it.value());
    }
    return result;
}

std::optional<QVariantMap> AFTransferStatistics::statisticsForTask(const QString &taskID) const
{
    std::lock_guard lock(m_statisticsLock);
    const auto it = m_taskStatistics.constFind(taskID);
    if (it == m_taskStatistics.cend())
        return std::nullopt;
    return *it;
}

// Tasks still running are in the divisor: 3 completed of 4 started gives 75. The lock must not be
// held here, as overallStatistics() takes it.
double AFTransferStatistics::successRate() const
{
    const AFTransferStatisticsData overall = overallStatistics();
    return overall.totalTasks == 0 ? 0.0 : double(overall.completedTasks) / double(overall.totalTasks) * 100.0;
}

double AFTransferStatistics::averageRetryCount() const
{
    const AFTransferStatisticsData overall = overallStatistics();
    return overall.totalTasks == 0 ? 0.0 : double(overall.retryCount) / double(overall.totalTasks);
}

// A plain mean over reports, not weighted by bytes or time, so a task that reports more often
// weighs more. The samples are not stored, so it is 0 after a start until progress arrives.
double AFTransferStatistics::averageTransferSpeed() const
{
    std::lock_guard lock(m_statisticsLock);
    if (m_speedSamples.isEmpty())
        return 0;
    return std::accumulate(m_speedSamples.cbegin(), m_speedSamples.cend(), 0.0) / double(m_speedSamples.size());
}

// Divides a count of task records by the resumes summed from the day counters: 3 records with both
// flags against 4 resumes gives 75.
double AFTransferStatistics::resumeSuccessRate() const
{
    // Read before the lock below is taken, since the call locks the same mutex and would deadlock
    // inside it.
    const qint64 resumed = overallStatistics().resumedTasks;
    if (resumed == 0)
        return 0;
    std::lock_guard lock(m_statisticsLock);
    qint64 succeeded = 0;
    for (const QVariantMap &record : m_taskStatistics) {
        if (record.value(Key::resumed).toBool() && record.value(Key::resumeSuccess).toBool())
            ++succeeded;
    }
    return double(succeeded) / double(resumed) * 100.0;
}

double AFTransferStatistics::currentSpeed() const
{
    std::lock_guard lock(m_statisticsLock);
    return m_currentSpeed;
}

qint64 AFTransferStatistics::activeTasks() const
{
    std::lock_guard lock(m_statisticsLock);
    return m_activeTasks;
}

qint64 AFTransferStatistics::queuedTasks() const
{
    std::lock_guard lock(m_statisticsLock);
    return m_queuedTasks;
}

QList<double> AFTransferStatistics::speedSamples() const
{
    std::lock_guard lock(m_statisticsLock);
    return m_speedSamples;
}
