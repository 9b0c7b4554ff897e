#pragma once

#include "platform/error.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFLargeFolderRecords.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AFResourceMonitor;
class AFLargeFolderOptimizer;
namespace platform {
class DispatchQueue;
}

// Told on the main queue, asynchronously. Every method has an empty default.
class AFLargeFolderOptimizerDelegate {
public:
    virtual ~AFLargeFolderOptimizerDelegate() = default;
    virtual void optimizerDidStartBatch(AFLargeFolderOptimizer &optimizer, const AFBatchTaskPtr &batch,
                                        const AFTransferTaskPtr &folder) {}
    // `reason` is nullopt when the figure went back to the ceiling without a reason.
    virtual void optimizerDidAdjustConcurrency(AFLargeFolderOptimizer &optimizer, qint64 concurrency,
                                               const std::optional<QString> &reason) {}
    virtual void optimizerDidDetectResourceWarning(AFLargeFolderOptimizer &optimizer, const QString &warning) {}
};

// Helps with the transfer of folders with many files: analyses a folder task's child files, scores
// the transfer's risk, cuts the files into batches and starts a folder's batches as a chain (one
// every batchInterval, held back while memory is under pressure), hands out the files in slices,
// orders small files first, decides retries, and adapts an advisory concurrency figure and its own
// batch parameters to the resource monitor's figures. It keeps an in-memory event log, statistics
// and a text report, and packs per-file resume entries into one zlib-compressed record
// (AFLargeFolderOptimizer_resume.cpp).
//
//   createBatchTasks -> scheduleBatch(first) -> [auto adjust] -> [pressure: again in 2 s]
//     -> status 1, delegate -> after batchInterval: the next pending batch by batchIndex -> ...
//
// Queued work runs on the serial queue "com.halvern.largefolder.optimizer"; the maps, the
// configuration and the concurrency figure sit behind one lock, the event list behind its own.
class AFLargeFolderOptimizer : public std::enable_shared_from_this<AFLargeFolderOptimizer> {
public:
    static constexpr qint64 kSmallFileLimit = 1048576;   // below: small
    static constexpr qint64 kLargeFileLimit = 104857600; // from: large
    static constexpr qint64 kRecommendedBatchSize = 50;
    static constexpr qint64 kMaxEvents = 10000;
    static constexpr qint64 kEventsKeptAfterTrim = 5000;
    static constexpr double kResumeDataLifetimeSeconds = 2592000; // 30 days

    static std::shared_ptr<AFLargeFolderOptimizer> sharedOptimizer();
    // Takes the configuration, makes its own resource monitor and starts it when the
    // configuration asks.
    explicit AFLargeFolderOptimizer(const AFLargeFolderConfig &config = AFLargeFolderConfig::defaultConfig());
    ~AFLargeFolderOptimizer();
    AFLargeFolderOptimizer(const AFLargeFolderOptimizer &) = delete;
    AFLargeFolderOptimizer &operator=(const AFLargeFolderOptimizer &) = delete;

    // ---- fields ----------------------------------------------------------------------------
    AFLargeFolderConfig config() const;
    void setConfig(const AFLargeFolderConfig &config);
    std::shared_ptr<AFResourceMonitor> resourceMonitor() const;
    // Stops the monitor it replaces.
    void setResourceMonitor(const std::shared_ptr<AFResourceMonitor> &monitor);
    std::shared_ptr<AFLargeFolderOptimizerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<AFLargeFolderOptimizerDelegate> &delegate);
    QMap<QString, AFBatchTaskList> folderBatches() const;
    void setFolderBatches(const QMap<QString, AFBatchTaskList> &batches);
    QMap<QString, qint64> folderRiskScores() const;
    void setFolderRiskScores(const QMap<QString, qint64> &scores);
    std::shared_ptr<platform::DispatchQueue> optimizerQueue() const { return m_optimizerQueue; }
    // taskID -> {"currentIndex", "allFiles" (AFFileNodeList in a QVariant)}.
    QMap<QString, QVariantMap> progressiveLoadingState() const;
    void setProgressiveLoadingState(const QMap<QString, QVariantMap> &state);
    qint64 currentConcurrency() const;
    void setCurrentConcurrency(qint64 value);
    // {"event", "timestamp", "details" (absent when none)}, oldest first.
    QVariantList optimizationEvents() const;
    void setOptimizationEvents(const QVariantList &events);

    // ---- analysis and batches --------------------------------------------------------------
    bool isLargeFolder(const AFTransferTaskPtr &folder) const;
    void analyzeFolderStructure(const AFTransferTaskPtr &folder, std::function<void(const QVariantMap &analysis)> completion);
    qint64 evaluateTransferRisk(const AFTransferTaskPtr &folder);
    AFBatchTaskList createBatchTasks(const AFTransferTaskPtr &folder);
    void scheduleBatch(const AFBatchTaskPtr &batch, const AFTransferTaskPtr &folder);
    void pauseBatch(const AFBatchTaskPtr &batch);
    void resumeBatch(const AFBatchTaskPtr &batch);
    void cancelBatch(const AFBatchTaskPtr &batch);
    void progressiveLoadFiles(const AFTransferTaskPtr &folder, qint64 batchSize,
                              std::function<void(const AFFileNodeList &files, bool hasMore)> completion);
    void preloadNextBatch(const AFTransferTaskPtr &folder);

    // ---- concurrency and resources (AFLargeFolderOptimizer_resources.cpp) --------------------
    void adjustConcurrency(qint64 requested);
    void autoAdjustBasedOnResources();
    static AFFileNodeList prioritizeFiles(const AFFileNodeList &files);
    bool shouldRetryFile(const AFFileNodePtr &file, const platform::OptionalError &error, qint64 retryCount) const;
    void releaseUnusedResources();
    void handleMemoryPressure();
    void throttleResourceUsage();
    void restoreNormalResourceUsage();
    QVariantMap optimizationStatistics() const;
    QString generatePerformanceReport() const;
    void logOptimizationEvent(const QString &event, const std::optional<QVariantMap> &details);

    // ---- resume data (AFLargeFolderOptimizer_resume.cpp) -----------------------------------
    void mergeResumeData(const QVariantList &entries, const AFTransferTaskPtr &folder,
                         std::function<void(const QByteArray &data)> completion);
    void splitResumeData(const QByteArray &data, const AFTransferTaskPtr &folder,
                         std::function<void(const QVariantList &entries)> completion);
    static QByteArray compressResumeData(const QByteArray &data);
    static std::optional<QByteArray> decompressResumeData(const QByteArray &data);
    void cleanupExpiredResumeData();
    // "<application support>/FolderResumeData".
    static QString expiredRecordFolder();

private:
    void startBatch(const AFBatchTaskPtr &batch, const AFTransferTaskPtr &folder); // on the queue
    void setConcurrency(qint64 value, const std::optional<QString> &reason, bool manual);
    using DelegateCall = std::function<void(AFLargeFolderOptimizer &self, AFLargeFolderOptimizerDelegate &target)>;
    // Asynchronously on the main queue, when a delegate is set by then.
    void tellDelegate(DelegateCall call);
    // The throttle and restore steps without queueing.
    void throttleNow();
    void restoreNow();
    void releaseNow();

    std::shared_ptr<platform::DispatchQueue> m_optimizerQueue;

    mutable std::recursive_mutex m_mutex; // everything below but the events
    AFLargeFolderConfig m_config;
    std::shared_ptr<AFResourceMonitor> m_resourceMonitor;
    std::weak_ptr<AFLargeFolderOptimizerDelegate> m_delegate;
    QMap<QString, AFBatchTaskList> m_folderBatches;
    QMap<QString, qint64> m_folderRiskScores;
    QMap<QString, QVariantMap> m_progressiveLoadingState;
    qint64 m_currentConcurrency = 3;

    mutable std::mutex m_eventsMutex;
    QVariantList m_optimizationEvents;
};
