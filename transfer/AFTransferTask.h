#pragma once

#include "model/AFFileNode.h"
#include "platform/cookie_store.h"
#include "platform/error.h"
#include "platform/keyed_archive.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class AFUploadScheduler; // the upload engine's per-folder scheduler; only held here

// Child file identifier to the error value of the child's last failure.
using AFChildErrorMap = QMap<QString, platform::Error>;

// The shared record of one transfer, a download (taskType 0) or an upload (taskType 1), of one
// file (itemType 0) or of a folder with children (itemType 1). Compared by identity; held by
// shared_ptr.
//
// Status values: 0 waiting, 1 running, 2 verifying, 3 paused, 4 completed, 5 failed,
// 6 cancelled, 7 partially completed (folder downloads), 8 waiting for Wi-Fi.
//
// A folder task keeps its children as file records plus three maps keyed by each child's fileID:
// status (a number), fraction done (a number 0..1) and last error. The counts, the folder's
// transferred size and four classified child lists are derived from them.
//
// Every field sits behind the record's one recursive monitor, so any thread may read or set it,
// and an archive (encodeWithCoder) is one consistent state of the record.
class AFTransferTask : public platform::Codable, public std::enable_shared_from_this<AFTransferTask> {
public:
    enum Status : qint64 {
        Waiting = 0, Running = 1, Verifying = 2, Paused = 3, Completed = 4, Failed = 5, Cancelled = 6,
        PartiallyCompleted = 7, WaitingForWiFi = 8,
    };
    enum Type : qint64 { Download = 0, Upload = 1 };
    enum Item : qint64 { File = 0, Folder = 1 };

    // A bare record: no identifier, no dates, every field empty (what decoding starts from).
    AFTransferTask();

    // ---- creation ------------------------------------------------------------------------------
    // Null (after the log lines of a refused task) when the name or the local path is null; an
    // empty string is accepted. A null remote address becomes the empty string.
    static std::shared_ptr<AFTransferTask> initWithTaskType(qint64 taskType, const QString &name,
                                                            const QString &remoteURL, const QString &localPath,
                                                            qint64 itemType);
    static std::shared_ptr<AFTransferTask> downloadTaskWithName(const QString &name, const QString &remoteURL,
                                                                const QString &localPath, qint64 itemType = File);
    static std::shared_ptr<AFTransferTask> uploadTaskWithName(const QString &name, const QString &localPath,
                                                              const QString &remoteURL, qint64 itemType = File);
    // Refuses an empty name or local path.
    static std::shared_ptr<AFTransferTask> folderDownloadTaskWithName(const QString &name, const QString &pickCode,
                                                                      const QString &localPath);
    // Shorter names used by the engines.
    static std::shared_ptr<AFTransferTask> downloadTask(const QString &name, const QString &remoteURL,
                                                        const QString &localPath, qint64 itemType = File)
    {
        return downloadTaskWithName(name, remoteURL, localPath, itemType);
    }
    static std::shared_ptr<AFTransferTask> uploadTask(const QString &name, const QString &localPath,
                                                      const QString &remotePath, qint64 itemType = File)
    {
        return uploadTaskWithName(name, localPath, remotePath, itemType);
    }

    static bool supportsSecureCoding() { return true; }
    // "%.1f MB/s", "%d KB/s" or "%d B/s" in units of 1,024.
    static QString formatTransferSpeed(double bytesPerSecond);

    // ---- lifecycle -----------------------------------------------------------------------------
    void start();  // running and a start time (nothing when already running)
    void pause();  // paused, only from running
    void cancel(); // cancelled, from any status
    void reset();  // waiting, counters, error and times cleared; a folder's child errors emptied
    // A folder task answers folderDownloadProgress(); a file task transferred / total (unclamped).
    double progress() const;
    void updateTransferredSize(qint64 transferred, qint64 total);
    void updateTransferSpeed(double bytesPerSecond);
    QString formattedTransferSpeed() const;

    // ---- properties ----------------------------------------------------------------------------
#define AF_TASK_PROPERTY(Type, name, Setter) \
    Type name() const;                       \
    void Setter(const Type &value);
    AF_TASK_PROPERTY(QString, taskID, setTaskID)
    AF_TASK_PROPERTY(qint64, taskType, setTaskType)
    AF_TASK_PROPERTY(qint64, itemType, setItemType)
    AF_TASK_PROPERTY(QString, taskName, setTaskName)
    AF_TASK_PROPERTY(QString, remoteURL, setRemoteURL)
    AF_TASK_PROPERTY(QString, localPath, setLocalPath)
    AF_TASK_PROPERTY(QDateTime, createTime, setCreateTime)
    AF_TASK_PROPERTY(QList<platform::HTTPCookie>, downloadCookies, setDownloadCookies)
    AF_TASK_PROPERTY(QString, expectedSHA1, setExpectedSHA1)
    AF_TASK_PROPERTY(qint64, status, setStatus)
    AF_TASK_PROPERTY(qint64, totalSize, setTotalSize)
    AF_TASK_PROPERTY(qint64, transferredSize, setTransferredSize)
    AF_TASK_PROPERTY(double, transferSpeed, setTransferSpeed)
    AF_TASK_PROPERTY(double, remainingTime, setRemainingTime)
    AF_TASK_PROPERTY(double, verifyProgress, setVerifyProgress)
    AF_TASK_PROPERTY(QDateTime, startTime, setStartTime)
    AF_TASK_PROPERTY(QDateTime, finishTime, setFinishTime)
    AF_TASK_PROPERTY(platform::OptionalError, error, setError)
    AF_TASK_PROPERTY(qint64, retryCount, setRetryCount)
    AF_TASK_PROPERTY(bool, supportsResume, setSupportsResume)
    AF_TASK_PROPERTY(QString, resumeDataPath, setResumeDataPath)
    AF_TASK_PROPERTY(QString, fileCategory, setFileCategory)
    AF_TASK_PROPERTY(qint64, videoType, setVideoType)
    AF_TASK_PROPERTY(QString, thumbnailURL, setThumbnailURL)
    AF_TASK_PROPERTY(QString, fileSHA1, setFileSHA1)
    AF_TASK_PROPERTY(QString, targetID, setTargetID)
    AF_TASK_PROPERTY(QString, uploadPath, setUploadPath)
    AF_TASK_PROPERTY(QString, fileID, setFileID)
    AF_TASK_PROPERTY(QString, pickCode, setPickCode)
    // Fields that no part of the program reads; kept so that the record is complete.
    AF_TASK_PROPERTY(bool, supportInstantUpload, setSupportInstantUpload)
    AF_TASK_PROPERTY(bool, isInstantUploaded, setIsInstantUploaded)
    AF_TASK_PROPERTY(QString, signCheck, setSignCheck)
    AF_TASK_PROPERTY(QString, signKey, setSignKey)
    AF_TASK_PROPERTY(QString, signVal, setSignVal)
    AF_TASK_PROPERTY(QString, uploadID, setUploadID)
    AF_TASK_PROPERTY(QVariantList, uploadedPartETags, setUploadedPartETags)
    AF_TASK_PROPERTY(qint64, currentPartNumber, setCurrentPartNumber)
    AF_TASK_PROPERTY(bool, isVideo, setIsVideo)
    AF_TASK_PROPERTY(bool, isMusic, setIsMusic)
    AF_TASK_PROPERTY(bool, isImage, setIsImage)
    AF_TASK_PROPERTY(quint64, videoDefinition, setVideoDefinition)
    AF_TASK_PROPERTY(QString, durationString, setDurationString)
    AF_TASK_PROPERTY(bool, wifiOnly, setWifiOnly)
    AF_TASK_PROPERTY(bool, waitingForNetwork, setWaitingForNetwork)
    // Folder fields. A null list (std::nullopt) is "none"; the maps are plain maps.
    AF_TASK_PROPERTY(std::optional<AFFileNodeList>, childFiles, setChildFiles)
    AF_TASK_PROPERTY(std::optional<AFFileNodeList>, childDirectories, setChildDirectories)
    AF_TASK_PROPERTY(QVariantMap, childFileStatus, setChildFileStatus)
    AF_TASK_PROPERTY(QVariantMap, childFileProgress, setChildFileProgress)
    AF_TASK_PROPERTY(AFChildErrorMap, childFileErrors, setChildFileErrors)
    AF_TASK_PROPERTY(qint64, completedChildCount, setCompletedChildCount)
    AF_TASK_PROPERTY(qint64, failedChildCount, setFailedChildCount)
    AF_TASK_PROPERTY(qint64, activeChildCount, setActiveChildCount)
    AF_TASK_PROPERTY(QString, folderPickCode, setFolderPickCode)
    AF_TASK_PROPERTY(QString, rootFolderID, setRootFolderID)
    AF_TASK_PROPERTY(AFFileNodeList, cachedCompletedFiles, setCachedCompletedFiles)
    AF_TASK_PROPERTY(AFFileNodeList, cachedActiveFiles, setCachedActiveFiles)
    AF_TASK_PROPERTY(AFFileNodeList, cachedPendingFiles, setCachedPendingFiles)
    AF_TASK_PROPERTY(AFFileNodeList, cachedFailedFiles, setCachedFailedFiles)
    AF_TASK_PROPERTY(bool, fileListCacheValid, setFileListCacheValid)
    AF_TASK_PROPERTY(AFFileNodePtr, fileTree, setFileTree)
    AF_TASK_PROPERTY(std::shared_ptr<AFUploadScheduler>, scheduler, setScheduler)
    AF_TASK_PROPERTY(QVariantList, uploadedFiles, setUploadedFiles)
    AF_TASK_PROPERTY(QVariantMap, fileUploadProgresses, setFileUploadProgresses)
#undef AF_TASK_PROPERTY

    // ---- folder children (AFTransferTask_children.cpp) ----------------------------------------
    void setFolderStructureWithFiles(const AFFileNodeList &files, const AFFileNodeList &directories,
                                     const QString &rootFolderID);
    void updateChildFileStatus(qint64 status, const QString &fileID);
    void updateChildFileProgress(double fraction, const QString &fileID);
    // Stores the fraction (clamped to 0...1; a value that is not finite is ignored) without
    // recomputing transferredSize, for a caller that keeps the folder's byte sum itself.
    void recordChildFileProgress(double fraction, const QString &fileID);
    void setErrorForChildFile(const platform::OptionalError &error, const QString &fileID);
    platform::OptionalError errorForChildFile(const QString &fileID) const;
    qint64 totalChildFileCount() const;
    double folderDownloadProgress() const;
    AFFileNodeList pendingChildFiles();
    AFFileNodeList activeChildFiles();
    AFFileNodeList completedChildFiles();
    AFFileNodeList failedChildFiles();
    void resetAllChildFilesStatus();
    bool isFolderDownloadCompleted() const;
    bool hasFolderDownloadErrors() const;
    // The path of a child below the folder ("A/B/name", "dir_<parentID>/name", "name"). Every
    // component must be a safe file name: a child with an unsafe one gets std::nullopt and an
    // error (AFTransferErrorDomain). A walk up the directories stops at one already visited.
    // Children that share a name within one folder (or the name of a sub-folder there) keep
    // apart: ordered by file identifier, the first keeps the name and the others take the free
    // names "stem (1).ext", "stem (2).ext", ..., the same for the same children at every start.
    // No file gives the empty string.
    std::optional<QString> relativePathForFile(const AFFileNodePtr &file,
                                               platform::OptionalError *error = nullptr) const;
    // The path of a sub-folder below the task's folder, with the local names that keep sub-folders
    // of one name apart (see relativePathForFile); std::nullopt when a name is unsafe.
    std::optional<QString> relativePathForDirectory(const AFFileNodePtr &directory) const;
    // localPath joined with relativePathForFile, through the safe-path helper: std::nullopt when
    // the path is unsafe or would leave the folder through a symbolic link.
    std::optional<QString> localPathForChildFile(const AFFileNodePtr &file,
                                                 platform::OptionalError *error = nullptr) const;
    void updateChildFileID(const QString &oldFileID, const QString &newFileID, const QString &newFileName);
    void calculateTransferredSize();
    void invalidateFileListCache();
    void rebuildFileListCache();
    // After loading a saved list: children that were running or verifying (1, 2) go back to
    // waiting, and the counts are recomputed from the status map.
    void resetInterruptedChildFiles();
    // Forgets the children (a removed task): lists, maps and counts.
    void clearChildData();

    // ---- archive (AFTransferTask_archive.cpp) -------------------------------------------------
    static QString archiveClassName() { return QStringLiteral("AFTransferTask"); }
    QString className() const override { return archiveClassName(); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static std::shared_ptr<AFTransferTask> initWithCoder(platform::KeyedUnarchiver &coder);
    // Registers the decoders of the task, the file record and archived errors (idempotent).
    static void registerCodableClass();

    // The monitor guarding the record, for callers that make several changes as one.
    std::recursive_mutex &monitor() const { return m_monitor; }

private:
    void recountChildren();  // under the monitor
    void rebuildCacheLocked(); // under the monitor

    mutable std::recursive_mutex m_monitor;

    QString m_taskID;
    qint64 m_taskType = Download;
    qint64 m_itemType = File;
    QString m_taskName;
    QString m_remoteURL;
    QString m_localPath;
    QDateTime m_createTime;
    QList<platform::HTTPCookie> m_downloadCookies;
    QString m_expectedSHA1;
    qint64 m_status = Waiting;
    qint64 m_totalSize = 0;
    qint64 m_transferredSize = 0;
    double m_transferSpeed = 0;
    double m_remainingTime = 0;
    double m_verifyProgress = 0;
    QDateTime m_startTime;
    QDateTime m_finishTime;
    platform::OptionalError m_error;
    qint64 m_retryCount = 0;
    bool m_supportsResume = false;
    QString m_resumeDataPath;
    QString m_fileCategory;
    qint64 m_videoType = 0;
    QString m_thumbnailURL;
    QString m_fileSHA1;
    QString m_targetID;
    QString m_uploadPath;
    QString m_fileID;
    QString m_pickCode;
    bool m_supportInstantUpload = false;
    bool m_isInstantUploaded = false;
    QString m_signCheck;
    QString m_signKey;
    QString m_signVal;
    QString m_uploadID;
    QVariantList m_uploadedPartETags;
    qint64 m_currentPartNumber = 0;
    bool m_isVideo = false;
    bool m_isMusic = false;
    bool m_isImage = false;
    quint64 m_videoDefinition = 0;
    QString m_durationString;
    bool m_wifiOnly = false;
    bool m_waitingForNetwork = false;
    std::optional<AFFileNodeList> m_childFiles;
    std::optional<AFFileNodeList> m_childDirectories;
    QVariantMap m_childFileStatus;
    QVariantMap m_childFileProgress;
    AFChildErrorMap m_childFileErrors;
    qint64 m_completedChildCount = 0;
    qint64 m_failedChildCount = 0;
    qint64 m_activeChildCount = 0;
    bool m_childCountsExact = false; // the three counts match the status map (set by a full recount)
    // The bytes counted per child ID by the last full count of the transferred size, kept current
    // by updateChildFileProgress; whatever else changes the children or their progress drops it.
    QHash<QString, QVarLengthArray<AFFileNodePtr, 1>> m_childNodesByID;
    QHash<QString, qint64> m_countedChildBytes;
    qint64 m_countedBytes = 0;
    bool m_byteCountValid = false;
    // File ID → local name, for the children whose cloud name is taken in their folder; made on
    // first use and dropped whenever the children or sub-folders change.
    // Built on first use under the monitor: file ID, or "/" + folder ID, to the local name.
    const QHash<QString, QString> &childLocalNames() const;
    mutable std::optional<QHash<QString, QString>> m_childLocalNames;
    QString m_folderPickCode;
    QString m_rootFolderID;
    AFFileNodeList m_cachedCompletedFiles;
    AFFileNodeList m_cachedActiveFiles;
    AFFileNodeList m_cachedPendingFiles;
    AFFileNodeList m_cachedFailedFiles;
    bool m_fileListCacheValid = false;
    AFFileNodePtr m_fileTree;
    std::shared_ptr<AFUploadScheduler> m_scheduler;
    QVariantList m_uploadedFiles;
    QVariantMap m_fileUploadProgresses;
};

using AFTransferTaskPtr = std::shared_ptr<AFTransferTask>;

// The error domain of the task record's own refusals (an unsafe child path).
inline const QString AFTransferErrorDomain = QStringLiteral("AFTransferErrorDomain");
enum AFTransferErrorCode : int {
    AFTransferErrorUnsafeChildPath = 1001,
};

Q_DECLARE_METATYPE(AFTransferTaskPtr)
