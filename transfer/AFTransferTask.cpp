#include "transfer/AFTransferTask.h"

#include <QUuid>

using Lock = std::lock_guard<std::mutex>;

AFTransferTask::AFTransferTask()
    : m_taskID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_remoteURL(QStringLiteral(""))
    , m_createTime(QDateTime::currentDateTime())
{
}

std::shared_ptr<AFTransferTask> AFTransferTask::downloadTask(const QString &name, const QString &remoteURL,
                                                             const QString &localPath, qint64 itemType)
{
    auto task = std::make_shared<AFTransferTask>();
    task->m_taskType = Download;
    task->m_itemType = itemType;
    task->m_taskName = name;
    task->m_remoteURL = remoteURL.isNull() ? QStringLiteral("") : remoteURL;
    task->m_localPath = localPath;
    return task;
}

std::shared_ptr<AFTransferTask> AFTransferTask::uploadTask(const QString &name, const QString &localPath,
                                                           const QString &remotePath, qint64 itemType)
{
    auto task = downloadTask(name, remotePath, localPath, itemType);
    task->m_taskType = Upload;
    return task;
}


QString AFTransferTask::taskID() const { Lock lock(m_mutex); return m_taskID; }
void AFTransferTask::setTaskID(const QString &taskID) { Lock lock(m_mutex); m_taskID = taskID; }
qint64 AFTransferTask::taskType() const { Lock lock(m_mutex); return m_taskType; }
void AFTransferTask::setTaskType(qint64 type) { Lock lock(m_mutex); m_taskType = type; }
qint64 AFTransferTask::itemType() const { Lock lock(m_mutex); return m_itemType; }
void AFTransferTask::setItemType(qint64 type) { Lock lock(m_mutex); m_itemType = type; }
QString AFTransferTask::taskName() const { Lock lock(m_mutex); return m_taskName; }
void AFTransferTask::setTaskName(const QString &name) { Lock lock(m_mutex); m_taskName = name; }
QString AFTransferTask::remoteURL() const { Lock lock(m_mutex); return m_remoteURL; }
void AFTransferTask::setRemoteURL(const QString &url) { Lock lock(m_mutex); m_remoteURL = url; }
QString AFTransferTask::localPath() const { Lock lock(m_mutex); return m_localPath; }
void AFTransferTask::setLocalPath(const QString &path) { Lock lock(m_mutex); m_localPath = path; }
QDateTime AFTransferTask::createTime() const { Lock lock(m_mutex); return m_createTime; }
qint64 AFTransferTask::status() const { Lock lock(m_mutex); return m_status; }
void AFTransferTask::setStatus(qint64 status) { Lock lock(m_mutex); m_status = status; }
qint64 AFTransferTask::totalSize() const { Lock lock(m_mutex); return m_totalSize; }
void AFTransferTask::setTotalSize(qint64 size) { Lock lock(m_mutex); m_totalSize = size; }
qint64 AFTransferTask::transferredSize() const { Lock lock(m_mutex); return m_transferredSize; }
void AFTransferTask::setTransferredSize(qint64 size) { Lock lock(m_mutex); m_transferredSize = size; }
QString AFTransferTask::expectedSHA1() const { Lock lock(m_mutex); return m_expectedSHA1; }
void AFTransferTask::setExpectedSHA1(const QString &sha1) { Lock lock(m_mutex); m_expectedSHA1 = sha1; }
QString AFTransferTask::resumeDataPath() const { Lock lock(m_mutex); return m_resumeDataPath; }
void AFTransferTask::setResumeDataPath(const QString &path) { Lock lock(m_mutex); m_resumeDataPath = path; }

void AFTransferTask::start()
{
    Lock lock(m_mutex);
    m_status = Running;
    m_startTime = QDateTime::currentDateTime();
}

void AFTransferTask::pause()
{
    Lock lock(m_mutex);
    m_status = Paused;
}

void AFTransferTask::cancel()
{
    Lock lock(m_mutex);
    m_status = Cancelled;
}

void AFTransferTask::reset()
{
    Lock lock(m_mutex);
    m_status = Waiting;
    m_startTime = {};
}

void AFTransferTask::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    Lock lock(m_mutex);
    // An object value that is absent is not written.
    const auto string = [&coder](const QString &key, const QString &value) {
        if (!value.isNull())
            coder.encodeString(key, value);
    };
    string(QStringLiteral("taskID"), m_taskID);
    coder.encodeInt64(QStringLiteral("taskType"), m_taskType);
    coder.encodeInt64(QStringLiteral("itemType"), m_itemType);
    string(QStringLiteral("taskName"), m_taskName);
    string(QStringLiteral("remoteURL"), m_remoteURL);
    string(QStringLiteral("localPath"), m_localPath);
    coder.encodeInt64(QStringLiteral("status"), m_status);
    coder.encodeInt64(QStringLiteral("totalSize"), m_totalSize);
    coder.encodeInt64(QStringLiteral("transferredSize"), m_transferredSize);
    if (m_createTime.isValid())
        coder.encodeDate(QStringLiteral("createTime"), m_createTime);
    coder.encodeInt64(QStringLiteral("retryCount"), m_retryCount);
    coder.encodeBool(QStringLiteral("supportsResume"), m_supportsResume);
    string(QStringLiteral("resumeDataPath"), m_resumeDataPath);
    string(QStringLiteral("expectedSHA1"), m_expectedSHA1);
    string(QStringLiteral("fileCategory"), m_fileCategory);
    coder.encodeInt64(QStringLiteral("videoType"), m_videoType);
    string(QStringLiteral("thumbnailURL"), m_thumbnailURL);
    string(QStringLiteral("fileSHA1"), m_fileSHA1);
}

void AFTransferTask::registerCodableClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerCodableClass(archiveClassName(), [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr {
            auto task = std::make_shared<AFTransferTask>();
            task->m_taskID = coder.decodeString(QStringLiteral("taskID"));
            task->m_taskType = coder.decodeInt64(QStringLiteral("taskType"));
            task->m_itemType = coder.decodeInt64(QStringLiteral("itemType"));
            task->m_taskName = coder.decodeString(QStringLiteral("taskName"));
            task->m_remoteURL = coder.decodeString(QStringLiteral("remoteURL"));
            task->m_localPath = coder.decodeString(QStringLiteral("localPath"));
            task->m_status = coder.decodeInt64(QStringLiteral("status"));
            task->m_totalSize = coder.decodeInt64(QStringLiteral("totalSize"));
            task->m_transferredSize = coder.decodeInt64(QStringLiteral("transferredSize"));
            task->m_createTime = coder.decodeDate(QStringLiteral("createTime"));
            task->m_retryCount = coder.decodeInt64(QStringLiteral("retryCount"));
            task->m_supportsResume = coder.decodeBool(QStringLiteral("supportsResume"));
            task->m_resumeDataPath = coder.decodeString(QStringLiteral("resumeDataPath"));
            task->m_expectedSHA1 = coder.decodeString(QStringLiteral("expectedSHA1"));
            task->m_fileCategory = coder.decodeString(QStringLiteral("fileCategory"));
            task->m_videoType = coder.decodeInt64(QStringLiteral("videoType"));
            task->m_thumbnailURL = coder.decodeString(QStringLiteral("thumbnailURL"));
            task->m_fileSHA1 = coder.decodeString(QStringLiteral("fileSHA1"));
            if (coder.failed())
                return nullptr;
            if (task->m_taskID.isEmpty())
                task->m_taskID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            return task;
        });
    });
}
