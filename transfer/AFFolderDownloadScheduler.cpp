#include "transfer/AFFolderDownloadScheduler.h"

#include "transfer/AFTransferShared.h"

std::shared_ptr<AFFolderDownloadScheduler> AFFolderDownloadScheduler::sharedScheduler()
{
    return transfer_detail::sharedSchedulerHolder().get([] { return std::make_shared<AFFolderDownloadScheduler>(); });
}

void AFFolderDownloadScheduler::setDelegate(const std::weak_ptr<AFFolderDownloadSchedulerDelegate> &delegate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delegate = delegate;
}

std::shared_ptr<AFFolderDownloadSchedulerDelegate> AFFolderDownloadScheduler::delegate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delegate.lock();
}

void AFFolderDownloadScheduler::setTaskListSource(TaskListSource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taskListSource = std::move(source);
}

QList<AFTransferTaskPtr> AFFolderDownloadScheduler::tasks() const
{
    TaskListSource source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        source = m_taskListSource;
    }
    return source ? source() : QList<AFTransferTaskPtr>();
}

void AFFolderDownloadScheduler::resetTask(const AFTransferTaskPtr &)
{
    // The scheduler keeps no per-folder state yet: folder children are admitted by the folder
    // download code, which lands separately.
}
