#include "transferpages/AFTransferEngineCalls.h"

#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadManager.h"

AFTransferTaskPtr AFTransferEngineCalls::downloadTask(const QString &taskID) const
{
    return taskID.isEmpty() ? nullptr : AFTransferManager::sharedManager()->taskWithID(taskID);
}

AFTransferTaskPtr AFTransferEngineCalls::uploadTask(const QString &taskID) const
{
    return taskID.isEmpty() ? nullptr : AFUploadManager::sharedManager()->taskWithID(taskID);
}

void AFTransferEngineCalls::callDownloadEngine(EngineCall call, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    const auto manager = AFTransferManager::sharedManager();
    switch (call) {
    case EngineCall::Start:
        manager->startTask(task);
        break;
    case EngineCall::Pause:
        manager->pauseTask(task);
        break;
    case EngineCall::Retry:
        manager->retryTask(task);
        break;
    case EngineCall::RetryFolder:
        manager->retryFolderDownloadTask(task);
        break;
    case EngineCall::Cancel:
        manager->cancelTask(task);
        break;
    case EngineCall::Remove:
        manager->removeTask(task);
        break;
    }
}

void AFTransferEngineCalls::callUploadEngine(EngineCall call, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    const auto manager = AFUploadManager::sharedManager();
    switch (call) {
    case EngineCall::Start:
        manager->startTask(task);
        break;
    case EngineCall::Pause:
        manager->pauseTask(task);
        break;
    case EngineCall::Retry:
    case EngineCall::RetryFolder:
        manager->retryTask(task);
        break;
    case EngineCall::Cancel:
        manager->cancelTask(task);
        break;
    case EngineCall::Remove:
        manager->removeTask(task);
        break;
    }
}

void AFTransferEngineCalls::callDownloadEngine(const QList<EngineCall> &calls, const AFTransferTaskPtr &task)
{
    for (EngineCall call : calls)
        callDownloadEngine(call, task);
}

void AFTransferEngineCalls::callUploadEngine(const QList<EngineCall> &calls, const AFTransferTaskPtr &task)
{
    for (EngineCall call : calls)
        callUploadEngine(call, task);
}
