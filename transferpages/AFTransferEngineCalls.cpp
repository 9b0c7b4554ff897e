/*
 * Passes task lookups and engine calls on to the shared download or upload manager. Both sides go
 * through one template, which maps each EngineCall to a manager method, and they differ only in
 * how a folder is retried. The list overloads repeat the single call for each entry.
 */
#include "transferpages/AFTransferEngineCalls.h"

#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadManager.h"

AFTransferTaskPtr AFTransferEngineCalls::downloadTask(const QString &taskID) const
{
    // An empty ID gives null without asking the manager.
    return taskID.isEmpty() ? nullptr : AFTransferManager::sharedManager()->taskWithID(taskID);
}

AFTransferTaskPtr AFTransferEngineCalls::uploadTask(const QString &taskID) const
{
    return taskID.isEmpty() ? nullptr : AFUploadManager::sharedManager()->taskWithID(taskID);
}

namespace {

// The calls both engines answer alike; the folder retry is each engine's own.
template <typename Manager, typename RetryFolder>
void callEngine(Manager &manager, AFTransferActionRules::EngineCall call, const AFTransferTaskPtr &task, RetryFolder retryFolder)
{
    using EngineCall = AFTransferActionRules::EngineCall;
    // There is no default label, so a newly added call does nothing here until it gets a case, and
    // compilers can warn about it.
    switch (call) {
    case EngineCall::Start:
        manager.startTask(task);
        break;
    case EngineCall::Pause:
        manager.pauseTask(task);
        break;
    case EngineCall::Retry:
        manager.retryTask(task);
        break;
    case EngineCall::RetryFolder:
        retryFolder(task);
        break;
    case EngineCall::Cancel:
        manager.cancelTask(task);
        break;
    case EngineCall::Remove:
        manager.removeTask(task);
        break;
    }
}

} // namespace

void AFTransferEngineCalls::callDownloadEngine(EngineCall call, const AFTransferTaskPtr &task)
{
    // A null task is ignored, so the result of downloadTask can be passed in unchecked.
    if (!task)
        return;
    const auto manager = AFTransferManager::sharedManager();
    // Capturing the local by reference is fine because callEngine runs the lambda before it
    // returns; it must not be stored.
    callEngine(*manager, call, task, [&manager](const AFTransferTaskPtr &folder) { manager->retryFolderDownloadTask(folder); });
}

void AFTransferEngineCalls::callUploadEngine(EngineCall call, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // A folder upload retries through its own scheduler from the engine's retry.
    const auto manager = AFUploadManager::sharedManager();
    // Retry and RetryFolder therefore both end in retryTask for uploads, while downloads have a
    // separate folder method.
    callEngine(*manager, call, task, [&manager](const AFTransferTaskPtr &folder) { manager->retryTask(folder); });
}

void AFTransferEngineCalls::callDownloadEngine(const QList<EngineCall> &calls, const AFTransferTaskPtr &task)
{
    // The calls are made in list order on the same task, so the caller's order counts. An empty
    // list or a null task does nothing.
    for (EngineCall call : calls)
        callDownloadEngine(call, task);
}

void AFTransferEngineCalls::callUploadEngine(const QList<EngineCall> &calls, const AFTransferTaskPtr &task)
{
    for (EngineCall call : calls)
        callUploadEngine(call, task);
}
