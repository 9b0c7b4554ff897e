#pragma once

#include "platform/error.h"
#include "platform/notification_center.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class DispatchTimer;
}

// The counters of one calendar day, or of a period when days are summed.
struct AFTransferStatisticsData {
    qint64 totalTasks = 0;
    qint64 completedTasks = 0;
    qint64 failedTasks = 0;
    qint64 cancelledTasks = 0;
    qint64 runningTasks = 0; // started and not yet ended, never below 0; not stored
    qint64 totalBytes = 0;
    qint64 uploadedBytes = 0;
    qint64 downloadedBytes = 0;
    double averageSpeed = 0; // nothing sets it
    double peakSpeed = 0;
    qint64 networkErrors = 0;
    qint64 fileErrors = 0;
    qint64 authErrors = 0;
    qint64 retryCount = 0;
    qint64 resumedTasks = 0;
    qint64 resumedBytes = 0;
    double resumeSuccessRate = 0; // nothing sets it
    QDateTime startTime;
    QDateTime lastUpdateTime;
    double totalDuration = 0; // nothing sets it
};

// Periods of statisticsForPeriod: the start is one calendar unit before now.
enum AFTransferStatisticsPeriod : qint64 {
    AFTransferStatisticsPeriodHour = 0,
    AFTransferStatisticsPeriodDay = 1,
    AFTransferStatisticsPeriodWeek = 2,
    AFTransferStatisticsPeriodMonth = 3,
    AFTransferStatisticsPeriodAll = 4,
};

// Statistics about transfers for engines that report to it: a record per task (times, bytes,
// speed, resume and retry facts), counters per calendar day, the last 100 speed samples and the
// figures derived from them. Kept in "TransferStatistics.plist" in the application-support folder,
// saved every 300 s (on the thread that made the instance, expected to be the main thread) and
// when the application terminates.
//
// Any thread may report. One lock guards the tables and the live counters; no operation calls
// another locking operation while holding it.
class AFTransferStatistics {
public:
    struct Options {
        // Empty: <application support>/Halvern/TransferStatistics.plist.
        QString filePath;
        // The clock of every record and period; empty: the current time.
        std::function<QDateTime()> now;
        // Seconds between the periodic saves.
        double saveInterval = 300;
    };

    static std::shared_ptr<AFTransferStatistics> sharedStatistics();
    static std::shared_ptr<AFTransferStatistics> create(Options options);
    ~AFTransferStatistics();
    AFTransferStatistics(const AFTransferStatistics &) = delete;
    AFTransferStatistics &operator=(const AFTransferStatistics &) = delete;

    // ---- reports --------------------------------------------------------------------------------
    // `type` "upload" marks an upload; anything else counts as a download.
    void recordTaskStarted(const QString &taskID, const QVariant &type);
    void recordTaskCompleted(const QString &taskID, qint64 bytes, double duration);
    void recordTaskFailed(const QString &taskID, const platform::OptionalError &error);
    void recordTaskCancelled(const QString &taskID);
    void recordTaskProgress(const QString &taskID, qint64 bytes, double speed);
    void recordResumeStarted(const QString &taskID, qint64 fromByte);
    void recordResumeSuccess(const QString &taskID);
    void recordResumeFailed(const QString &taskID);
    void recordNetworkError(const QVariant &unused = {});
    void recordFileError(const QVariant &unused = {});
    void recordAuthError(const QVariant &unused = {});
    void recordRetry(const QString &taskID, qint64 attempt);

    // ---- figures --------------------------------------------------------------------------------
    AFTransferStatisticsData statisticsForPeriod(qint64 period) const;
    AFTransferStatisticsData todayStatistics();
    AFTransferStatisticsData overallStatistics() const { return statisticsForPeriod(AFTransferStatisticsPeriodAll); }
    // A copy of the task's record, if it has one.
    std::optional<QVariantMap> statisticsForTask(const QString &taskID) const;
    double successRate() const;          // percent
    double averageTransferSpeed() const; // bytes per second, the mean of the speed samples
    double resumeSuccessRate() const;    // percent
    double averageRetryCount() const;    // retries per task

    double currentSpeed() const;
    qint64 activeTasks() const;
    qint64 queuedTasks() const;
    QList<double> speedSamples() const;
    QString statisticsFilePath() const { return m_statisticsFilePath; }

    // ---- the store ------------------------------------------------------------------------------
    // Writes the store atomically (creating its folder); false, after a logged failure, when it
    // could not be written.
    bool saveStatistics();
    void loadStatistics();
    void resetAllStatistics();

    // The 14 stored keys of a day record, and back (a missing key reads 0).
    static QVariantMap serializeStatisticsData(const AFTransferStatisticsData &data);
    static AFTransferStatisticsData deserializeStatisticsData(const QVariantMap &map);
    static void aggregateStats(AFTransferStatisticsData &into, const AFTransferStatisticsData &from);
    static QString keyForDate(const QDateTime &date); // "yyyy-MM-dd", local time
    static QDateTime dateFromKey(const QString &key);   // the start of that day; invalid when unparsable

private:
    struct Passkey {};
public:
    AFTransferStatistics(Passkey, Options options);

private:
    QDateTime now() const;
    QString todayKey() const;
    QDateTime startDateForPeriod(qint64 period) const;
    AFTransferStatisticsData &getOrCreateStatisticsForToday(); // under the lock
    void applicationWillTerminate(const platform::Notification &notification);
    void endTask(const QString &taskID); // under the lock: the live counters of an ended task
    void recordResumeOutcome(const QString &taskID, bool success);

    Options m_options;
    QString m_statisticsFilePath;
    mutable std::mutex m_statisticsLock;
    QMap<QString, QVariantMap> m_taskStatistics;
    QMap<QString, AFTransferStatisticsData> m_periodStatistics;
    double m_currentSpeed = 0;
    qint64 m_activeTasks = 0;
    qint64 m_queuedTasks = 0;
    QList<double> m_speedSamples;
    std::shared_ptr<platform::DispatchTimer> m_saveTimer;
    platform::ObserverGuard m_terminateObserver;
};
