#pragma once

// The download manager's folder state, shared by AFTransferManagerFolder.cpp and
// AFTransferManagerFolderChildren.cpp.

#include "transfer/AFChildAddressPrefetch.h"
#include "transfer/AFFolderSHA1Gate.h"
#include "transfer/AFTransferManager.h"

#include "platform/dispatch.h"
#include "platform/operation_queue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

struct AFTransferManager::FolderDownloads {
    // Seconds between two updates of a folder sent for its own progress, and for its children's.
    static constexpr double kFolderProgressInterval = 1.0;
    static constexpr double kChildProgressInterval = 0.5;
    // A running child's progress goes to the scheduler at most this often; one that ends sooner
    // sends none (its end sets it whole). Each report costs the scheduler a pass over the folder's
    // sums and two main-queue events.
    static constexpr double kChildProgressForwardInterval = 0.1;

    // Folder task identifier → the folder's own queue "com.halvern.folder.<taskID>" (5 at once).
    std::mutex queuesMutex;
    QHash<QString, std::shared_ptr<platform::OperationQueue>> folderQueues;
    // Queues replaced by a new start or dropped: kept until their operations have ended, so that
    // no caller blocks in a queue's destructor.
    QList<std::shared_ptr<platform::OperationQueue>> retiredQueues;

    // Folder task identifier → the folder whose structure request is outstanding.
    std::mutex pendingMutex;
    QHash<QString, AFTransferTaskPtr> pendingNetworkTasks;

    // Folder task identifier → the number of its current run (each start, pause and cancel begins
    // a new one): an address reply of an earlier run is not applied to a later one.
    std::mutex runsMutex;
    QHash<QString, quint64> runs;
    quint64 run(const QString &taskID)
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        return runs.value(taskID);
    }
    void nextRun(const QString &taskID)
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        ++runs[taskID];
        resumeFolders.remove(taskID);
    }
    // Folder task identifier → the run and the folder's checked resume folder, in which each child
    // of that run keeps a folder of its own: looked up once a run instead of once a child.
    // The key is what the folder depends on (AFDownloadResumeFile::directoryKey of a child's task).
    struct ResumeFolder {
        quint64 run = 0;
        QString key;
        std::optional<QString> path;
    };
    QHash<QString, ResumeFolder> resumeFolders; // under runsMutex
    std::optional<std::optional<QString>> resumeFolder(const QString &taskID, quint64 run, const QString &key)
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        const auto it = resumeFolders.constFind(taskID);
        if (it == resumeFolders.cend() || it->run != run || it->key != key)
            return std::nullopt;
        return it->path;
    }
    void keepResumeFolder(const QString &taskID, quint64 run, const QString &key, const std::optional<QString> &path)
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        if (runs.value(taskID) == run)
            resumeFolders.insert(taskID, {run, key, path});
    }

    // Addresses of the children the scheduler admits next, asked while others download.
    AFChildAddressPrefetch addresses;
    // Where those requests are built and sent, in the order they were asked: off the main queue,
    // to which their answers come back.
    const platform::DispatchQueuePtr addressRequests =
        platform::DispatchQueue::create(QStringLiteral("com.halvern.folder.addresses"));

    // downloadingSHA1Set and pendingSHA1Files.
    AFFolderSHA1Gate sha1Gate;

    // Children completed so far (every tenth runs the operation clean-up).
    std::atomic<qint64> childFileCompletedCount{0};
    // When each folder was last sent as updated for child / folder progress (under the lock).
    std::mutex throttleMutex;
    QHash<QString, double> lastFolderUpdateTimes;
    QHash<QString, double> lastProgressUpdateTimes;
    // When each running child's progress was last handed to the scheduler (child key → seconds);
    // a child enters when its operation is queued and leaves when it ends.
    QHash<QString, double> lastChildProgressTimes;

    // Forgets the folder's outstanding structure request: its reply will be dropped.
    void dropPendingStructure(const QString &taskID)
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pendingNetworkTasks.remove(taskID);
    }

    // True (and the time noted) when the folder's last update through `table` is `interval`
    // seconds or more ago.
    bool updateDue(QHash<QString, double> &table, const QString &taskID, double interval, double now)
    {
        std::lock_guard<std::mutex> lock(throttleMutex);
        if (now - table.value(taskID, 0) < interval)
            return false;
        table.insert(taskID, now);
        return true;
    }

    // True (and the time noted) when the running child's progress was last handed on `interval`
    // seconds or more ago; false for a child that has not started or has ended.
    bool childProgressDue(const QString &key, double interval, double now)
    {
        std::lock_guard<std::mutex> lock(throttleMutex);
        const auto it = lastChildProgressTimes.find(key);
        if (it == lastChildProgressTimes.end() || now - *it < interval)
            return false;
        *it = now;
        return true;
    }
    void childProgressStarts(const QString &key, double now)
    {
        std::lock_guard<std::mutex> lock(throttleMutex);
        lastChildProgressTimes.insert(key, now);
    }
    void childProgressEnds(const QString &key)
    {
        std::lock_guard<std::mutex> lock(throttleMutex);
        lastChildProgressTimes.remove(key);
    }

    // Moves a queue to the retired list, dropping retired queues that have nothing left to run.
    void retire(std::shared_ptr<platform::OperationQueue> queue)
    {
        retiredQueues.removeIf([](const std::shared_ptr<platform::OperationQueue> &q) { return q->operationCount() == 0; });
        if (queue)
            retiredQueues.append(std::move(queue));
    }
};

namespace transfer_folder {

// "<folder taskID>_child_": the prefix of every child operation key of a folder.
inline QString childKeyPrefix(const QString &folderTaskID) { return folderTaskID + QStringLiteral("_child_"); }
inline QString childKey(const QString &folderTaskID, const QString &fileID) { return childKeyPrefix(folderTaskID) + fileID; }
} // namespace transfer_folder
