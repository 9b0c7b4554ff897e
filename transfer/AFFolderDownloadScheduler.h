#pragma once

#include "transfer/AFTransferTask.h"

#include <QList>

#include <functional>
#include <memory>
#include <mutex>

class AFFolderDownloadScheduler;

// Receiver of the folder scheduler's callbacks (the download manager).
class AFFolderDownloadSchedulerDelegate {
public:
    virtual ~AFFolderDownloadSchedulerDelegate() = default;
};

// The process-wide scheduler of folder downloads. It reaches the download list through a source
// that its owner installs (the manager installs its own list; tests install their own).
class AFFolderDownloadScheduler {
public:
    using TaskListSource = std::function<QList<AFTransferTaskPtr>()>;

    static std::shared_ptr<AFFolderDownloadScheduler> sharedScheduler();

    void setDelegate(const std::weak_ptr<AFFolderDownloadSchedulerDelegate> &delegate);
    std::shared_ptr<AFFolderDownloadSchedulerDelegate> delegate() const;
    void setTaskListSource(TaskListSource source);
    // The download list as the installed source gives it (empty without a source).
    QList<AFTransferTaskPtr> tasks() const;
    // Forgets everything it holds about the task (a removed task).
    void resetTask(const AFTransferTaskPtr &task);

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<AFFolderDownloadSchedulerDelegate> m_delegate;
    TaskListSource m_taskListSource;
};
