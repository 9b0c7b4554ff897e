#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "upload/AFFolderUploadResumeData.h"
#include "upload/AFUploadResumeData.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class DispatchQueue;
class KeyedArchiveListWriter;
class SpareFiles;
}
namespace afupload {
class ResumeFolders;
}
class AFTransferTask;

inline const QString AFUploadResumeManagerErrorDomain = QStringLiteral("AFUploadResumeManagerError");
enum AFUploadResumeManagerErrorCode : int {
    AFUploadResumeErrorFileSaveRefused = 1001,
    AFUploadResumeErrorFileSaveFailed = 1002,
    AFUploadResumeErrorFileLoadRefused = 1003,
    AFUploadResumeErrorFileLoadFailed = 1004,
    AFUploadResumeErrorFolderSaveRefused = 2001,
    AFUploadResumeErrorFolderSaveFailed = 2002,
    AFUploadResumeErrorFolderLoadRefused = 2003,
    AFUploadResumeErrorFolderLoadFailed = 2004,
};

// The resume records of uploads on disk, one folder per task under
// <data home>/Halvern/UploadResumeData:
//
//   <task>/main.upload.resumedata           a file upload
//   <folder task>/<child>.upload.resumedata a child file of a folder upload
//                                           (record identifier "<folder task>_upload_child_<child>")
//   <task>/main.folder.upload.resumedata    a folder upload
//
// Every file operation runs on the serial queue "com.halvern.upload.resume.queue", in submission
// order. Queued operations return at once and complete on the main queue (a removal, or the save
// of a folder child's record, asked while the queue is idle is done by the caller before it
// returns: it waits behind nothing, and no worker is woken for one small file); the immediate save and
// the checks wait for the queue (never call them from its own work). A refusal completes at once
// on the caller's thread. Records are keyed archives written atomically, readable by the user
// only; a record that is missing, unreadable, does not decode or is not valid counts as missing.
//
// Identifiers become folder and file names only when each is one safe path component; anything
// else is refused, so no identifier reaches outside the root or names the root itself.
class AFUploadResumeManager : public std::enable_shared_from_this<AFUploadResumeManager> {
public:
    using SaveCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using LoadCompletion = std::function<void(const AFUploadResumeDataPtr &record, const platform::OptionalError &error)>;
    using FolderLoadCompletion =
        std::function<void(const AFFolderUploadResumeDataPtr &record, const platform::OptionalError &error)>;

    static constexpr qint64 kDefaultRetentionDays = 30;
    static constexpr qint64 kMaximumRecordSize = 32 * 1024 * 1024;
    static const QString kChildSeparator; // "_upload_child_"

    // A fresh start: AFUploadEngineStartFresh (AFUploadEngine.h).
    static std::shared_ptr<AFUploadResumeManager> sharedManager();
    // <data home>/Halvern/UploadResumeData at the time of the call.
    static QString defaultResumeDataDirectory();

    // `writeStep` is asked before each step of every record write (platform::AtomicWriteOptions'
    // failStep): tests see which writes are synced and what a failed step leaves.
    explicit AFUploadResumeManager(const QString &resumeDataDirectory = defaultResumeDataDirectory(),
                                   std::function<bool(platform::AtomicWriteStep step)> writeStep = {});
    ~AFUploadResumeManager();
    AFUploadResumeManager(const AFUploadResumeManager &) = delete;
    AFUploadResumeManager &operator=(const AFUploadResumeManager &) = delete;

    bool resumeEnabled() const { return m_resumeEnabled.load(); }
    void setResumeEnabled(bool enabled) { m_resumeEnabled.store(enabled); }
    QString resumeDataDirectory() const { return m_resumeDataDirectory; }
    qint64 maxRetentionDays() const { return m_maxRetentionDays; }
    std::shared_ptr<platform::DispatchQueue> serialQueue() const { return m_serialQueue; }

    // ---- file records ----------------------------------------------------------------------------
    void saveSingleFileResumeData(const AFUploadResumeDataPtr &record, SaveCompletion completion);
    void saveSingleFileResumeDataImmediately(const AFUploadResumeDataPtr &record);
    void loadSingleFileResumeData(const QString &identifier, LoadCompletion completion);
    void deleteSingleFileResumeData(const QString &identifier);
    // Runs `completion` on the main queue once every save queued before this call was written:
    // before returning when called on the main thread with no save queued or being written.
    void afterQueuedSaves(std::function<void()> completion);
    bool hasValidSingleFileResumeData(const QString &identifier, const QString &filePath, qint64 totalSize);
    // The children of a folder task that have a single-file record on disk (the part of their
    // identifiers after kChildSeparator), read from the task's folder in one listing.
    QSet<QString> childRecordKeys(const QString &folderTaskID);

    // ---- finished children of a folder ------------------------------------------------------------
    // A child noted as finished the moment its upload succeeded, appended to the folder task's
    // "finished.children" on the caller's thread (a short write, not behind the queue's record
    // writes): a process killed before the folder's record said so still knows it. Removed with
    // the folder's record.
    void noteFinishedChild(const QString &folderTaskID, const QString &fileID);
    QSet<QString> finishedChildren(const QString &folderTaskID);

    // ---- folder records --------------------------------------------------------------------------
    void saveFolderResumeData(const AFFolderUploadResumeDataPtr &record, SaveCompletion completion);
    void saveFolderResumeDataImmediately(const AFFolderUploadResumeDataPtr &record);
    void loadFolderResumeData(const QString &taskID, FolderLoadCompletion completion);
    void deleteFolderResumeData(const QString &taskID);
    bool hasValidFolderResumeData(const QString &taskID, const QString &folderPath);
    // Writes a folder's file list (node dictionaries) at once, in a file of its own beside the
    // folder's record: a record saved with childFilesKeptApart carries only the list's length and
    // is read back with this list. False when it was not written (the record must carry it). The
    // entries are archived into the file one by one, so a large folder's list is never held as
    // dictionaries or as an archive in memory.
    bool saveFolderChildFilesImmediately(const QString &taskID, const QVariantList &childFiles);
    // One file of the list: what serializeFileNode() writes of a record, taken as it is now.
    struct FileListEntry {
        QString fileID, fileName, pickCode, sha1, parentID, remotePath;
        qint64 fileSize = 0;
        bool isDirectory = false;
    };
    bool saveFolderChildFilesImmediately(const QString &taskID, const std::vector<FileListEntry> &childFiles);

    // ---- building --------------------------------------------------------------------------------
    AFFolderUploadResumeDataPtr buildFolderResumeDataFromTask(const std::shared_ptr<AFTransferTask> &task,
                                                              const AFFileNodeList &childFiles,
                                                              const AFFileNodeList &childDirectories,
                                                              const std::optional<QVariantMap> &targetCache);
    AFUploadResumeDataPtr buildSingleFileResumeDataFromTask(const std::shared_ptr<AFTransferTask> &task,
                                                            const QString &uploadId, const QStringList &uploadedETags,
                                                            qint64 currentSegment, const QVariantMap &ossParams,
                                                            const AFUploadTargetPtr &uploadTarget,
                                                            const QString &fileSHA1, qint64 segmentSize,
                                                            qint64 totalSegments, qint64 transferredBytes);
    static QVariantList serializeFileNodes(const AFFileNodeList &nodes);
    static QVariantMap serializeFileNode(const AFFileNode &node);
    static FileListEntry fileListEntry(const AFFileNode &node);
    static QVariantMap serializeFileListEntry(const FileListEntry &entry);

    // ---- paths (the task folder is created when missing) ------------------------------------------
    std::optional<QString> singleFileResumeDataPath(const QString &identifier);
    std::optional<QString> folderResumeDataPath(const QString &taskID);

    // ---- removal ---------------------------------------------------------------------------------
    void removeResumeDataForTask(const QString &taskID);
    void removeAllResumeDataForTasks(const QStringList &taskIDs);
    bool cleanupLegacyResumeFiles(const QString &taskID);
    void cleanupExpiredResumeData(qint64 days);
    void cleanupAllResumeData();
    QStringList getAllPendingUploadTaskIDs();
    static bool validateResumeDataIntegrity(const std::shared_ptr<platform::Codable> &record);

    // Waits until everything queued so far has run (tests and orderly shut-down).
    void waitUntilIdle();

private:
    // The task folder and file name of a record identifier; nothing when unsafe.
    struct Location {
        QString folder;
        QString file;
    };
    std::optional<Location> fileRecordLocation(const QString &identifier) const;
    std::optional<Location> recordLocation(const QString &identifier, bool folderRecord) const;
    // Records saved (or queued to be) and not removed since, by location: a record of a task
    // folder created by this store that is not among them is known to be missing without a look.
    void noteRecordSaved(const QString &identifier, bool folderRecord);
    void noteRecordRemoved(const QString &identifier, bool folderRecord);
    bool knownMissing(const QString &identifier, bool folderRecord) const;
    // The path of the record's file in its task folder, both checked (afupload::ResumeFolders).
    std::optional<QString> pathIn(const Location &location, bool createFolder) const;
    // The path of a record that exists (no folder is created); nothing otherwise.
    std::optional<QString> existingRecordPath(const QString &identifier, bool folderRecord) const;
    // A child record of a folder is written without the syncs: the folder's own record, which is
    // synced, carries the child records of the files in flight every time it is saved, so a power
    // cut loses no more than the folder's last seconds, as it does for finished children. A
    // process that is killed loses nothing either way.
    // The records of a folder task (its own and its children's) are written through the folder's
    // spare files and, once removed, kept as spares: a folder upload's records come and go one a
    // file, which would otherwise make and free a file each time.
    bool writeRecord(const platform::Codable &record, const QString &path, bool sync, bool ofFolderTask);
    // Forgets (and removes) the spares of the task folder at `folderPath`: it is being removed.
    void dropSpares(const QString &folderPath);
    // The file list of `count` entries, which `entries` appends to the list being written.
    bool writeFolderChildFiles(const QString &taskID, qsizetype count,
                               const std::function<void(platform::KeyedArchiveListWriter &list)> &entries);

    struct Kind;
    static const Kind &fileKind();
    static const Kind &folderKind();
    std::mutex m_finishedChildrenMutex;
    mutable std::mutex m_savedRecordsMutex;
    QSet<QString> m_savedRecords; // "<task folder>/<file>"
    bool saveOnQueue(const Kind &kind, platform::Codable &record, const QString &identifier, QDateTime &lastSaveTime);
    void saveQueued(const Kind &kind, const std::shared_ptr<platform::Codable> &record, const QString &identifier,
                    QDateTime *lastSaveTime, SaveCompletion completion);
    void saveNow(const Kind &kind, const std::shared_ptr<platform::Codable> &record, const QString &identifier,
                 QDateTime *lastSaveTime);
    template <class Record>
    std::shared_ptr<Record> readRecord(const QString &identifier, bool folderRecord) const;
    // Puts a folder record's file list kept apart back into it (on the queue); false when the
    // list is missing, damaged or of another length.
    bool readChildFilesKeptApart(AFFolderUploadResumeData &record, const QString &taskID) const;
    template <class Record>
    void loadQueued(const Kind &kind, const QString &identifier, bool folderRecord,
                    std::function<void(const std::shared_ptr<Record> &, const platform::OptionalError &)> completion);
    void deleteRecord(const QString &identifier, bool folderRecord);
    void removeTaskOnQueue(const QString &taskID);

    std::atomic<bool> m_resumeEnabled{true};
    QString m_resumeDataDirectory;
    std::unique_ptr<afupload::ResumeFolders> m_folders;
    std::unique_ptr<platform::SpareFiles> m_spares;
    qint64 m_maxRetentionDays = kDefaultRetentionDays;
    std::shared_ptr<platform::DispatchQueue> m_serialQueue;
    std::function<bool(platform::AtomicWriteStep step)> m_writeStep;
};
