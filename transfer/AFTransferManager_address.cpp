// A file download added without address, because the request for it failed, asks for the address
// again when it is started, by the pick code it keeps:
//
//   startTask → requestAddressOnQueue (waiting; one request per task at a time)
//     → getFileDownloadURL on the main queue → addressArrivedOnQueue
//         ─ task removed, cancelled or cleared meanwhile ─→ nothing
//         ─ error / no address ──────────────────────────→ failed with the request's error
//         └ address and cookies kept on the task ────────→ startTaskOnQueue (admission as usual)
//
// A download host's addresses expire. A file download whose address it refuses (401, 403, 404 or
// 410) asks for a new one the same way, once, and carries on from the ranges it has: the refusal
// fails the task only when the renewed address is refused too, or when the task has no pick code.
#include "transfer/AFTransferManager.h"

#include "files/AFFileOperationManager.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFTransferLogging.h"

void AFTransferManager::requestAddressOnQueue(const AFTransferTaskPtr &task)
{
    const QString taskID = task->taskID();
    if (m_addressRequests.contains(taskID))
        return; // asked already: its answer starts the task
    // A failed task (its failure not archived, so failed at load) starts over like any failed
    // download; the task waits while the address is asked.
    const qint64 status = task->status();
    if (status == AFTransferTask::Failed || status == AFTransferTask::PartiallyCompleted)
        task->reset();
    else
        task->setStatus(AFTransferTask::Waiting);
    m_addressRequests.insert(taskID);
    postTaskUpdated(task);
    qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] 重新获取下载地址: %1").arg(task->taskName());

    auto file = AFFileNode::create(task->fileID(), QString(), task->taskName());
    file->setPickCode(task->pickCode());
    file->setFileSize(task->totalSize());
    onMain([task, file](const std::shared_ptr<AFTransferManager> &self) {
        std::weak_ptr<AFTransferManager> weak = self;
        AFFileOperationManager::sharedManager()->getFileDownloadURL(
            file, [weak, task](const QString &, const QString &address, const QList<platform::HTTPCookie> &cookies,
                               const QVariant &, const platform::OptionalError &error) {
                if (auto manager = weak.lock()) {
                    manager->onTaskQueue([task, address, cookies, error](const std::shared_ptr<AFTransferManager> &queue) {
                        queue->addressArrivedOnQueue(task, address, cookies, error);
                    });
                }
            });
    });
}

void AFTransferManager::addressArrivedOnQueue(const AFTransferTaskPtr &task, const QString &address,
                                              const QList<platform::HTTPCookie> &cookies,
                                              const platform::OptionalError &error)
{
    m_addressRequests.remove(task->taskID());
    // Removed, cancelled or cleared at logout while the address was asked: the answer is dropped.
    // Without a new address no operation runs on it: a renewal is not spent.
    if (!listContains(task) || task->status() != AFTransferTask::Waiting) {
        m_renewedAddresses.remove(task->taskID());
        return;
    }
    if (error || address.isEmpty()) {
        m_renewedAddresses.remove(task->taskID());
        qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 获取下载地址失败: %1").arg(task->taskName());
        failTaskOnQueue(task, error.value_or(platform::Error(AFTransferErrorDomain, kErrorNoAddress,
                                                             QStringLiteral("无法获取有效的下载地址"))));
        return;
    }
    task->setRemoteURL(address);
    if (!cookies.isEmpty())
        task->setDownloadCookies(cookies);
    saveTasks();
    startTaskOnQueue(task);
}

bool AFTransferManager::renewAddressOnQueue(const AFTransferTaskPtr &task, const platform::Error &error, bool renewedBefore)
{
    static const QSet<qint64> refusals{401, 403, 404, 410};
    if (renewedBefore || error.domain != AFDownloadError || !refusals.contains(error.code)
        || task->taskType() != AFTransferTask::Download || task->itemType() != AFTransferTask::File
        || task->pickCode().isEmpty() || !listContains(task))
        return false;
    qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] 下载地址已失效 (HTTP %1)，重新获取: %2").arg(error.code).arg(task->taskName());
    m_renewedAddresses.insert(task->taskID());
    // It waits for the address with the bytes it has: the ranges kept on disk carry on from there.
    task->setRemoteURL(QString());
    task->setError(std::nullopt);
    task->setStatus(AFTransferTask::Waiting);
    requestAddressOnQueue(task);
    saveTasks();
    return true;
}
