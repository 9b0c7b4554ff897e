#include "transfer/AFTransferManager.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTransfer, "halvern.transfer")

namespace {

constexpr qint64 kMaxTasksFileSize = 256LL * 1024 * 1024;

std::mutex sharedMutex;
std::shared_ptr<AFTransferManager> sharedInstance;

const QStringList kAllowedArchiveClasses = {
    QStringLiteral("NSArray"), QStringLiteral("NSMutableArray"), QStringLiteral("AFTransferTask"),
    QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"), QStringLiteral("NSString"),
    QStringLiteral("NSNumber"), QStringLiteral("NSDate"), QStringLiteral("NSData"), QStringLiteral("NSMutableData"),
};

} // namespace

std::shared_ptr<AFTransferManager> AFTransferManager::sharedManager()
{
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (!sharedInstance)
        sharedInstance = std::make_shared<AFTransferManager>();
    return sharedInstance;
}

void AFTransferManager::resetForTesting()
{
    std::shared_ptr<AFTransferManager> old;
    {
        std::lock_guard<std::mutex> lock(sharedMutex);
        old.swap(sharedInstance);
    }
    if (old)
        old->waitForPendingSaves(std::chrono::seconds(10));
}

AFTransferManager::AFTransferManager()
    : m_taskQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.transfer.taskqueue")))
    , m_saveQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.transfer.save")))
{
    AFTransferTask::registerCodableClass();
    const QString folder = platform::applicationSupportDirectory();
    m_tasksFilePath = QDir(folder.isEmpty() ? platform::applicationSupportBaseDirectory() + QStringLiteral("/Halvern")
                                            : folder)
                          .filePath(QStringLiteral("TransferTasks.plist"));
    loadTasks();
}

AFTransferManager::~AFTransferManager()
{
    waitForPendingSaves(std::chrono::seconds(10));
}

QList<AFTransferTaskPtr> AFTransferManager::allTasks() const
{
    QList<AFTransferTaskPtr> copy;
    m_taskQueue->sync([&] { copy = m_tasks; });
    return copy;
}

AFTransferTaskPtr AFTransferManager::taskWithID(const QString &taskID) const
{
    AFTransferTaskPtr found;
    m_taskQueue->sync([&] {
        for (const auto &task : m_tasks) {
            if (task->taskID() == taskID) {
                found = task;
                return;
            }
        }
    });
    return found;
}

void AFTransferManager::addTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    m_taskQueue->sync([&] {
        if (!m_tasks.contains(task))
            m_tasks.append(task);
    });
    saveTasks();
}

qint64 AFTransferManager::runningTasksCount() const
{
    qint64 count = 0;
    m_taskQueue->sync([&] {
        for (const auto &task : m_tasks) {
            const qint64 status = task->status();
            if (status == AFTransferTask::Running || status == AFTransferTask::Verifying)
                ++count;
        }
    });
    return count;
}

qint64 AFTransferManager::waitingTasksCount() const
{
    qint64 count = 0;
    m_taskQueue->sync([&] {
        for (const auto &task : m_tasks)
            count += task->status() == AFTransferTask::Waiting ? 1 : 0;
    });
    return count;
}

void AFTransferManager::pauseAllRunningTasks()
{
    auto self = shared_from_this();
    m_taskQueue->async([self] {
        for (const auto &task : self->m_tasks) {
            const qint64 status = task->status();
            if (status == AFTransferTask::Running || status == AFTransferTask::Verifying)
                task->pause();
        }
    });
}

bool AFTransferManager::shouldSkipTempFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    if (fileName.endsWith(QStringLiteral(".downloading")))
        return true;
    static const QStringList suffixes = {QStringLiteral(".tmp"),        QStringLiteral(".temp"),
                                         QStringLiteral(".bak"),        QStringLiteral(".cache"),
                                         QStringLiteral(".crdownload"), QStringLiteral(".part"),
                                         QStringLiteral(".download"),   QStringLiteral(".partial")};
    for (const QString &suffix : suffixes) {
        if (fileName.endsWith(suffix))
            return true;
    }
    return fileName.startsWith(QStringLiteral("~$")) || fileName.startsWith(QStringLiteral(".~"));
}

qint64 AFTransferManager::cleanupTempFileUploadTasks()
{
    qint64 removed = 0;
    m_taskQueue->sync([&] {
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            const AFTransferTaskPtr &task = *it;
            if (task->taskType() == AFTransferTask::Upload
                && shouldSkipTempFile(QFileInfo(task->localPath()).fileName())) {
                const qint64 status = task->status();
                if (status == AFTransferTask::Running || status == AFTransferTask::Waiting)
                    task->cancel();
                it = m_tasks.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
    });
    if (removed > 0) {
        saveTasks();
        qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] ✅ 已清理 %1 个临时文件上传任务").arg(removed);
        const void *sender = this;
        platform::runOnMain([sender] {
            platform::NotificationCenter::defaultCenter().post(AFTransferManagerTaskRemovedNotification, sender);
        });
    } else {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] 未发现需要清理的临时文件");
    }
    return removed;
}

void AFTransferManager::saveTasks()
{
    {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        ++m_pendingSaves;
    }
    auto self = shared_from_this();
    m_saveQueue->async([self] {
        self->writeTasks();
        std::lock_guard<std::mutex> lock(self->m_saveMutex);
        --self->m_pendingSaves;
        self->m_saveDone.notify_all();
    });
}

bool AFTransferManager::waitForPendingSaves(std::chrono::milliseconds timeout)
{
    platform::BlockingWaitScope blocking;
    std::unique_lock<std::mutex> lock(m_saveMutex);
    return m_saveDone.wait_for(lock, timeout, [this] { return m_pendingSaves == 0; });
}

void AFTransferManager::writeTasks()
{
    // Taken on the task queue, so that work queued before the save (a pause) is in the copy.
    QList<AFTransferTaskPtr> snapshot;
    m_taskQueue->sync([&] { snapshot = m_tasks; });
    QVariantList list;
    for (const auto &task : snapshot)
        list.append(QVariant::fromValue(platform::CodablePtr(task)));
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(QVariant(list), &error);
    if (data.isEmpty()) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 保存任务列表失败: %1")
                                               .arg(error ? error->localizedDescription : QString());
        return;
    }
    QDir().mkpath(QFileInfo(m_tasksFilePath).absolutePath());
    // Readable by the user only from the first byte on: the list holds addresses and cookies.
    if (const auto writeError = platform::writeFileAtomically(m_tasksFilePath, data, 0600)) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 保存任务列表失败: %1").arg(writeError->localizedDescription);
        return;
    }
}

void AFTransferManager::loadTasks()
{
    if (!QFileInfo::exists(m_tasksFilePath) && !QFileInfo(m_tasksFilePath).isSymLink())
        return;
    std::optional<platform::Error> error;
    QVariant root;
    if (const auto bytes = platform::readWholeFile(m_tasksFilePath, &error, kMaxTasksFileSize))
        root = platform::unarchivedValue(*bytes, kAllowedArchiveClasses, &error);
    if (error || root.typeId() != QMetaType::QVariantList) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 读取任务列表失败: %1")
                                               .arg(error ? error->localizedDescription : QString());
        // Kept aside, so that the next start does not trip over the same file again.
        if (const auto aside = platform::moveCorruptFileAside(m_tasksFilePath))
            qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 无法读取的任务列表已移至: %1").arg(*aside);
        return;
    }
    QList<AFTransferTaskPtr> loaded;
    for (const QVariant &item : root.toList()) {
        auto task = std::dynamic_pointer_cast<AFTransferTask>(item.value<platform::CodablePtr>());
        if (!task)
            continue;
        const qint64 status = task->status();
        if (status == AFTransferTask::Running || status == AFTransferTask::Verifying)
            task->setStatus(AFTransferTask::Waiting);
        loaded.append(task);
    }
    m_taskQueue->sync([&] { m_tasks = loaded; });
}
