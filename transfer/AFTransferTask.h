#pragma once

#include "platform/keyed_archive.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>

// The shared record of one transfer, a download (taskType 0) or an upload (taskType 1), of one
// file (itemType 0) or of a folder (itemType 1). Compared by identity; held by shared_ptr.
//
// Status values: 0 waiting, 1 running, 2 verifying, 3 paused, 4 completed, 5 failed,
// 6 cancelled, 7 partially completed, 8 waiting for Wi-Fi.
//
// The fields are guarded by the record's own lock, so any thread may read or set them.
class AFTransferTask : public platform::Codable {
public:
    enum Status : qint64 {
        Waiting = 0, Running = 1, Verifying = 2, Paused = 3, Completed = 4, Failed = 5, Cancelled = 6,
        PartiallyCompleted = 7, WaitingForWiFi = 8,
    };
    enum Type : qint64 { Download = 0, Upload = 1 };

    AFTransferTask(); // a new upper-case UUID, created now, waiting
    static std::shared_ptr<AFTransferTask> downloadTask(const QString &name, const QString &remoteURL,
                                                        const QString &localPath, qint64 itemType = 0);
    static std::shared_ptr<AFTransferTask> uploadTask(const QString &name, const QString &localPath,
                                                      const QString &remotePath, qint64 itemType = 0);

    QString taskID() const;
    void setTaskID(const QString &taskID);
    qint64 taskType() const;
    void setTaskType(qint64 type);
    qint64 itemType() const;
    void setItemType(qint64 type);
    QString taskName() const;
    void setTaskName(const QString &name);
    QString remoteURL() const;
    void setRemoteURL(const QString &url);
    QString localPath() const;
    void setLocalPath(const QString &path);
    QDateTime createTime() const;
    qint64 status() const;
    void setStatus(qint64 status);
    qint64 totalSize() const;
    void setTotalSize(qint64 size);
    qint64 transferredSize() const;
    void setTransferredSize(qint64 size);
    QString expectedSHA1() const;
    void setExpectedSHA1(const QString &sha1);
    QString resumeDataPath() const;
    void setResumeDataPath(const QString &path);

    // Lifecycle: start (running, start time), pause (paused), cancel (cancelled, nothing else),
    // reset (waiting, start time cleared).
    void start();
    void pause();
    void cancel();
    void reset();

    // ---- platform::Codable ----
    static QString archiveClassName() { return QStringLiteral("AFTransferTask"); }
    QString className() const override { return archiveClassName(); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static void registerCodableClass();

private:
    mutable std::mutex m_mutex;
    QString m_taskID;
    qint64 m_taskType = Download;
    qint64 m_itemType = 0;
    QString m_taskName;
    QString m_remoteURL;
    QString m_localPath;
    QDateTime m_createTime;
    QString m_expectedSHA1;
    qint64 m_status = Waiting;
    qint64 m_totalSize = 0;
    qint64 m_transferredSize = 0;
    qint64 m_retryCount = 0;
    bool m_supportsResume = true;
    QString m_resumeDataPath;
    QString m_fileCategory;
    qint64 m_videoType = 0;
    QString m_thumbnailURL;
    QString m_fileSHA1;
    QDateTime m_startTime;
};

using AFTransferTaskPtr = std::shared_ptr<AFTransferTask>;
