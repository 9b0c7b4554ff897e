#pragma once

#include "model/AFFileNode.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>

// The large-folder optimiser's parameters, a plain record.
struct AFLargeFolderConfig {
    qint64 largeFolderFilesThreshold = 1000; // a folder with at least this many child files is large
    qint64 batchSize = 50;                   // files per batch; slice size of preloadNextBatch
    double batchInterval = 0.5;              // seconds after a batch starts until the next is offered; <= 0: none
    qint64 maxConcurrentBatches = 3;         // initial concurrency figure; ceiling of automatic increases
    qint64 resumeDataMergeThreshold = 100;   // resume entries from which merging packs them
    qint64 memoryWarningThreshold = 500;     // MiB above which automatic adjustment drops to 1
    bool enableProgressiveLoading = true;    // carried; nothing consults it
    bool enableSmartScheduling = true;       // automatic adjustment works, and runs before each batch start
    bool enableResourceMonitoring = true;    // the optimiser starts its monitor when made

    static AFLargeFolderConfig defaultConfig() { return {}; }
};

// One batch of a folder's files. Status uses the task values: 0 pending, 1 running, 3 paused,
// 4 completed (set by whatever runs the files), 6 cancelled. Thread-safe.
class AFBatchTask {
public:
    enum Status : qint64 { Pending = 0, Running = 1, Paused = 3, Completed = 4, Cancelled = 6 };

    AFBatchTask(); // a new UUID as batchID, status 0

    QString batchID() const;
    void setBatchID(const QString &value);
    AFFileNodeList files() const;
    void setFiles(const AFFileNodeList &value);
    qint64 batchIndex() const;
    void setBatchIndex(qint64 value);
    qint64 status() const;
    void setStatus(qint64 value);
    qint64 completedCount() const;
    void setCompletedCount(qint64 value);
    qint64 failedCount() const;
    void setFailedCount(qint64 value);
    QDateTime startTime() const;
    void setStartTime(const QDateTime &value);
    QDateTime endTime() const;
    void setEndTime(const QDateTime &value);

private:
    mutable std::mutex m_mutex;
    QString m_batchID;
    AFFileNodeList m_files;
    qint64 m_batchIndex = 0;
    qint64 m_status = Pending;
    qint64 m_completedCount = 0;
    qint64 m_failedCount = 0;
    QDateTime m_startTime;
    QDateTime m_endTime;
};

using AFBatchTaskPtr = std::shared_ptr<AFBatchTask>;
using AFBatchTaskList = QList<AFBatchTaskPtr>;
