// A file download added without address, because the request for it failed, asks for the address
// again when it is started, by the pick code it keeps:
//
//   startTask → requestAddressOnQueue (waiting; one request per task at a time)
//     → getFileDownloadURL on the main queue → addressArrivedOnQueue
//         ─ task removed, cancelled or cleared meanwhile ─→ nothing
//         ─ error / no address ──────────────────────────→ failed with the request's error
//         └ address and cookies kept on the task ────────→ startTaskOnQueue (admission as usual)
#include "transfer/AFTransferManager.h"

#include "files/AFFileOperationManager.h"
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
    if (!listContains(task) || task->status() != AFTransferTask::Waiting)
        return;
    if (error || address.isEmpty()) {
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
