#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"
#include "upload/AFUploadTargetLookup.h"

#include <functional>
#include <memory>

class AFTransferTask;
class AFUploadScheduler;

// Receiver of a folder upload's events, delivered on the main queue. Every callback is optional
// (an empty body); the scheduler comes first in each.
class AFUploadSchedulerDelegate {
public:
    virtual ~AFUploadSchedulerDelegate() = default;
    virtual void uploadSchedulerDidStartFolderUpload(AFUploadScheduler *, const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidPauseFolderUpload(AFUploadScheduler *, const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidCancelFolderUpload(AFUploadScheduler *, const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidCompleteFolderUpload(AFUploadScheduler *, const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidFailFolderUpload(AFUploadScheduler *, const std::shared_ptr<AFTransferTask> &,
                                                    const platform::Error &) {}
    virtual void uploadSchedulerDidUpdateFolderProgress(AFUploadScheduler *, double,
                                                        const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidStartChildFile(AFUploadScheduler *, const AFFileNodePtr &,
                                                  const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidUpdateChildFile(AFUploadScheduler *, const AFFileNodePtr &, double,
                                                   const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidCompleteChildFile(AFUploadScheduler *, const AFFileNodePtr &,
                                                     const std::shared_ptr<AFTransferTask> &) {}
    virtual void uploadSchedulerDidFailChildFile(AFUploadScheduler *, const AFFileNodePtr &, const platform::Error &,
                                                 const std::shared_ptr<AFTransferTask> &) {}
};

// The scheduler of one folder upload task, as the upload manager drives it: it creates the
// remote folder tree, hands the folder's files to the manager one by one
// (AFUploadManager::uploadChildFile) and hears back each file's outcome. A folder task holds its
// scheduler (AFTransferTask::scheduler); the manager is the scheduler's delegate. The file
// operations of the folder ask it for directory targets it already knows (AFUploadTargetLookup).
class AFUploadScheduler : public AFUploadTargetLookup {
public:
    ~AFUploadScheduler() override = default;

    virtual void scheduleFolderUpload(const std::shared_ptr<AFTransferTask> &task) = 0;
    virtual void pauseUploadForTask(const std::shared_ptr<AFTransferTask> &task) = 0;
    virtual void resumeUploadForTask(const std::shared_ptr<AFTransferTask> &task) = 0;
    virtual void cancelUploadForTask(const std::shared_ptr<AFTransferTask> &task) = 0;
    virtual void retryUploadForTask(const std::shared_ptr<AFTransferTask> &task) = 0;

    // Outcomes of the child uploads the manager runs for the folder (optional).
    virtual void childFileDidPauseWithError(const AFFileNodePtr &, const platform::Error &) {}
    virtual void childFileDidFailWithErrorForTask(const AFFileNodePtr &, const platform::Error &,
                                                  const std::shared_ptr<AFTransferTask> &) {}
    virtual void childFileDidComplete(const AFFileNodePtr &) {}
};

// Makes the scheduler of a new folder task with the given delegate (initWithDelegate:).
using AFUploadSchedulerFactory =
    std::function<std::shared_ptr<AFUploadScheduler>(const std::weak_ptr<AFUploadSchedulerDelegate> &delegate)>;
