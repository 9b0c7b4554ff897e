/*
 * Turns task identifiers into files below one root folder and saves, loads and deletes upload
 * records there. An identifier first becomes a Location (task folder plus file name), which
 * ResumeFolders checks and turns into a path. Record reads and writes take turns on one serial
 * queue, while the notes of finished children bypass it under a mutex of their own. Saves and
 * deletions update m_savedRecords before they reach the queue, so a load can tell early that a
 * record is missing. A folder task's separate file list has to be written before the record that
 * counts it. Queued work holds the manager through shared_from_this, so a shared_ptr must own it.
 */
#include "upload/AFUploadResumeManager.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/keyed_archive_list_writer.h"
#include "platform/spare_files.h"
#include "platform/standard_paths.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadEngine_p.h"
#include "upload/AFUploadResumeFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUploadResume, "halvern.upload.resume")

const QString AFUploadResumeManager::kChildSeparator = QStringLiteral("_upload_child_");

namespace {

const QString kQueueLabel = QStringLiteral("com.halvern.upload.resume.queue");
// The two main names sit inside a task's folder: task T1 keeps its file record in
// T1/main.upload.resumedata and its folder record in T1/main.folder.upload.resumedata.
const QString kMainFileRecord = QStringLiteral("main.upload.resumedata");
const QString kMainFolderRecord = QStringLiteral("main.folder.upload.resumedata");
// Appended to a child's identifier: child a of folder task T1 is kept in T1/a.upload.resumedata.
// childRecordKeys() cuts the same suffix off again, so both must keep using this constant.
const QString kFileRecordSuffix = QStringLiteral(".upload.resumedata");
constexpr int kRecordFileMode = 0600;
const QString kFinishedChildren = QStringLiteral("finished.children");
const QString kFolderChildFiles = QStringLiteral("child.files");
// 64 MiB, the limit handed to the reader of the finished-children notes. That file grows by a line
// per noted child and is not compacted here.
constexpr qint64 kMaxFinishedChildrenFile = 64 * 1024 * 1024;

// File and folder forms share the texts for a refused save and a refused load but keep separate
// codes, so callers should tell them apart by code. A code without a case of its own gets the
// folder-load text.
platform::Error resumeError(int code)
{
    switch (code) {
    case AFUploadResumeErrorFileSaveRefused:
    case AFUploadResumeErrorFolderSaveRefused:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("断点续传已禁用或数据无效")};
    case AFUploadResumeErrorFileSaveFailed:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("保存单文件断点续传数据失败")};
    case AFUploadResumeErrorFileLoadRefused:
    case AFUploadResumeErrorFolderLoadRefused:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("断点续传已禁用或任务ID无效")};
    case AFUploadResumeErrorFileLoadFailed:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("加载单文件断点续传数据失败")};
    case AFUploadResumeErrorFolderSaveFailed:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("保存文件夹断点续传数据失败")};
    default:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("加载文件夹断点续传数据失败")};
    }
}

// The record of a child file of a folder task ("<folder task>_upload_child_<child>").
bool isChildRecord(const QString &identifier, bool folderRecord)
{
    // A folder task's own record is no child record even if its task ID happens to contain the
    // separator; the flag decides first.
    return !folderRecord && identifier.contains(AFUploadResumeManager::kChildSeparator);
}

// A record of a folder task: the folder's own, or a child file's.
bool isOfFolderTask(const QString &identifier, bool folderRecord)
{
    // Decides whether spare files are used: writeRecord() may draw on them and deleteRecord()
    // retires into them. Both must ask the same question, or files would be retired for records
    // that do not reuse them.
    return folderRecord || isChildRecord(identifier, folderRecord);
}

// Completions go through here so that callers get them on the main queue whichever thread did the
// work. It posts even when called on the main thread, so the work does not run inside the call.
void onMain(std::function<void()> work)
{
    platform::DispatchQueue::main()->async(std::move(work));
}

} // namespace

std::shared_ptr<AFUploadResumeManager> AFUploadResumeManager::sharedManager()
{
    return afupload::resumeManagerHolder().get([] { return std::make_shared<AFUploadResumeManager>(); });
}

QString AFUploadResumeManager::defaultResumeDataDirectory()
{
    return platform::dataHomeDirectory() + QLatin1Char('/') + platform::kApplicationFolderName
           + QStringLiteral("/UploadResumeData");
}

// writeStep is passed as failStep to the record writes and the folder file list alike, so one hook
// sees the steps of both. The finished-children notes are appended directly and do not go through
// it.
AFUploadResumeManager::AFUploadResumeManager(const QString &resumeDataDirectory,
                                             std::function<bool(platform::AtomicWriteStep step)> writeStep)
    : m_resumeDataDirectory(resumeDataDirectory),
      m_folders(std::make_unique<afupload::ResumeFolders>(resumeDataDirectory)),
      m_spares(std::make_unique<platform::SpareFiles>()),
      m_serialQueue(platform::DispatchQueue::create(kQueueLabel, platform::DispatchQueue::Kind::Serial)),
      m_writeStep(std::move(writeStep))
{
    // Decoders have to be registered before the first record is read, since unarchiving looks
    // classes up by their archived name.
    AFFolderUploadResumeData::registerCodableClass();
    afupload::ResumeFolders::makeUserOnlyFolder(m_resumeDataDirectory);
}

// Defined here because destroying the unique_ptr members needs ResumeFolders and SpareFiles as
// complete types.
AFUploadResumeManager::~AFUploadResumeManager() = default;

// ---- paths ----------------------------------------------------------------------------------------

std::optional<AFUploadResumeManager::Location> AFUploadResumeManager::fileRecordLocation(const QString &identifier) const
{
    Location location;
    // Splits at the first separator: "T1_upload_child_a" gives folder "T1" and file
    // "a.upload.resumedata", while plain "T1" gives folder "T1" and the main file record.
    const qsizetype at = identifier.indexOf(kChildSeparator);
    if (at >= 0) {
        location.folder = identifier.left(at);
        const QString child = identifier.mid(at + kChildSeparator.size());
        // The child is checked before the suffix is added: a name refused by itself could pass as
        // an ordinary file name once the suffix is attached.
        if (!platform::isSafeFileName(child))
            return std::nullopt;
        location.file = child + kFileRecordSuffix;
    } else {
        location.folder = identifier;
        location.file = kMainFileRecord;
    }
    if (!platform::isSafeFileName(location.folder) || !platform::isSafeFileName(location.file))
        return std::nullopt;
    return location;
}

// Gives the path whether or not a file is there yet; nothing means that the folder or the entry
// was refused. Callers that need an existing record use existingRecordPath() instead.
std::optional<QString> AFUploadResumeManager::pathIn(const Location &location, bool createFolder) const
{
    const std::optional<afupload::ResumeFolders::Entry> entry = m_folders->entry(location.folder, location.file, createFolder);
    return entry ? std::optional<QString>(entry->path) : std::nullopt;
}

// Asking for this path creates the task folder when it is missing, because saves go through here.
// Loads and deletions take existingRecordPath(), which leaves the disk as it is.
std::optional<QString> AFUploadResumeManager::singleFileResumeDataPath(const QString &identifier)
{
    const std::optional<Location> location = fileRecordLocation(identifier);
    return location ? pathIn(*location, true) : std::nullopt;
}

std::optional<QString> AFUploadResumeManager::folderResumeDataPath(const QString &taskID)
{
    if (!platform::isSafeFileName(taskID))
        return std::nullopt;
    return pathIn({taskID, kMainFolderRecord}, true);
}

// ---- saving and loading -----------------------------------------------------------------------------

bool AFUploadResumeManager::writeRecord(const platform::Codable &record, const QString &path, bool sync, bool ofFolderTask)
{
    // Archiving is finished before the path is touched, so a record that cannot be archived leaves
    // the previous file in place.
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(record, &error);
    if (data.isEmpty() || error)
        return false;
    platform::AtomicWriteOptions options;
    options.mode = kRecordFileMode;
    options.failStep = m_writeStep;
    options.sync = sync;
    // Spares serve folder tasks, where many small records come and go; a single file's record is
    // written without them.
    if (ofFolderTask)
        options.spares = m_spares.get();
    if (const auto failed = platform::writeFileAtomically(path, data, options)) {
        qCWarning(lcUploadResume) << "resume record not written:" << failed->localizedDescription;
        return false;
    }
    return true;
}

// The file and folder forms differ in the record's class, its path and their error codes only.
struct AFUploadResumeManager::Kind {
    std::function<std::optional<QString>(AFUploadResumeManager &self, const QString &identifier)> path;
    int saveRefused;
    int saveFailed;
    int loadRefused;
    int loadFailed;
};

// One static instance for the life of the process. Code elsewhere compares its address with
// folderKind() and queued blocks keep a reference to it, so a Kind must be passed by reference and
// not copied.
const AFUploadResumeManager::Kind &AFUploadResumeManager::fileKind()
{
    static const Kind kind{[](AFUploadResumeManager &self, const QString &identifier) { return self.singleFileResumeDataPath(identifier); },
                           AFUploadResumeErrorFileSaveRefused, AFUploadResumeErrorFileSaveFailed,
                           AFUploadResumeErrorFileLoadRefused, AFUploadResumeErrorFileLoadFailed};
    return kind;
}

const AFUploadResumeManager::Kind &AFUploadResumeManager::folderKind()
{
    static const Kind kind{[](AFUploadResumeManager &self, const QString &identifier) { return self.folderResumeDataPath(identifier); },
                           AFUploadResumeErrorFolderSaveRefused, AFUploadResumeErrorFolderSaveFailed,
                           AFUploadResumeErrorFolderLoadRefused, AFUploadResumeErrorFolderLoadFailed};
    return kind;
}

// Writes the record where its identifier says, with a new save time; on the queue.
bool AFUploadResumeManager::saveOnQueue(const Kind &kind, platform::Codable &record, const QString &identifier,
                                        QDateTime &lastSaveTime)
{
    const std::optional<QString> path = kind.path(*this, identifier);
    // Set before the record is archived, so that the object being encoded already carries the new
    // time. It changes even when the path is refused or the write fails, and is therefore no proof
    // of a successful save.
    lastSaveTime = QDateTime::currentDateTimeUtc();
    const bool folderRecord = &kind == &folderKind();
    const bool childRecord = isChildRecord(identifier, folderRecord);
    // A child's record is written without syncs, which keeps a folder of many files quick; a main
    // file record and a folder record are synced.
    return path && writeRecord(record, *path, !childRecord, isOfFolderTask(identifier, folderRecord));
}

// lastSaveTime points into the record itself, and the queued block keeps the record alive along
// with it. The pointer is null only together with the record, which the first check refuses before
// anything follows it.
void AFUploadResumeManager::saveQueued(const Kind &kind, const std::shared_ptr<platform::Codable> &record,
                                       const QString &identifier, QDateTime *lastSaveTime, SaveCompletion completion)
{
    if (!resumeEnabled() || !record || identifier.isEmpty()) {
        // A refusal is reported at once on the caller's thread, before this method returns,
        // whereas the result of an attempted save arrives through the main queue.
        if (completion)
            completion(false, resumeError(kind.saveRefused));
        return;
    }
    // Noted before the save is queued: a load requested right afterwards must wait its turn on the
    // queue and not be told that the record is missing. A failed write leaves the note in place,
    // which merely costs a later load a look at the disk.
    noteRecordSaved(identifier, &kind == &folderKind());
    auto self = shared_from_this();
    // The block holds the record by pointer and archives it when its turn comes, not now. The
    // caller must leave the record alone until then, or the change would race with the encoding or
    // end up in the file.
    auto save = [self, &kind, record, identifier, lastSaveTime, completion] {
        const bool saved = self->saveOnQueue(kind, *record, identifier, *lastSaveTime);
        if (completion) {
            onMain([completion, saved, failed = kind.saveFailed] {
                completion(saved, saved ? platform::OptionalError() : resumeError(failed));
            });
        }
    };
    // A folder child's record is small and written without the syncs: with the queue idle, the
    // caller writes it at once rather than wake a worker for it (one per file of a folder).
    if (isChildRecord(identifier, &kind == &folderKind()))
        m_serialQueue->asyncOrRunHereWhenIdle(std::move(save));
    else
        m_serialQueue->async(std::move(save));
}

// Blocks until the record is written, after the saves queued earlier. There is no result to check:
// a failed write shows up in the log at most. Not to be called from the queue itself, which would
// wait for its own turn.
void AFUploadResumeManager::saveNow(const Kind &kind, const std::shared_ptr<platform::Codable> &record, const QString &identifier,
                                    QDateTime *lastSaveTime)
{
    if (!resumeEnabled() || !record || identifier.isEmpty())
        return;
    noteRecordSaved(identifier, &kind == &folderKind());
    m_serialQueue->sync([&] { saveOnQueue(kind, *record, identifier, *lastSaveTime); });
}

void AFUploadResumeManager::saveSingleFileResumeData(const AFUploadResumeDataPtr &record, SaveCompletion completion)
{
    saveQueued(fileKind(), record, record ? record->taskID : QString(), record ? &record->lastSaveTime : nullptr,
               std::move(completion));
}

void AFUploadResumeManager::saveSingleFileResumeDataImmediately(const AFUploadResumeDataPtr &record)
{
    saveNow(fileKind(), record, record ? record->taskID : QString(), record ? &record->lastSaveTime : nullptr);
}

void AFUploadResumeManager::saveFolderResumeData(const AFFolderUploadResumeDataPtr &record, SaveCompletion completion)
{
    saveQueued(folderKind(), record, record ? record->taskID : QString(), record ? &record->lastSaveTime : nullptr,
               std::move(completion));
}

void AFUploadResumeManager::saveFolderResumeDataImmediately(const AFFolderUploadResumeDataPtr &record)
{
    saveNow(folderKind(), record, record ? record->taskID : QString(), record ? &record->lastSaveTime : nullptr);
}

// The key for m_savedRecords is built from this, so noting, removing and looking up agree on one
// spelling, "T1/a.upload.resumedata" for child a of T1. A refused identifier has no location and
// is not noted.
std::optional<AFUploadResumeManager::Location> AFUploadResumeManager::recordLocation(const QString &identifier,
                                                                                  bool folderRecord) const
{
    if (!folderRecord)
        return fileRecordLocation(identifier);
    if (!platform::isSafeFileName(identifier))
        return std::nullopt;
    return Location{identifier, kMainFolderRecord};
}

void AFUploadResumeManager::noteRecordSaved(const QString &identifier, bool folderRecord)
{
    if (const std::optional<Location> location = recordLocation(identifier, folderRecord)) {
        std::lock_guard lock(m_savedRecordsMutex);
        m_savedRecords.insert(location->folder + QLatin1Char('/') + location->file);
    }
}

// Called when the deletion is requested, not when the file goes. A later save of the same
// identifier notes it again, so the set follows the order of the requests.
void AFUploadResumeManager::noteRecordRemoved(const QString &identifier, bool folderRecord)
{
    if (const std::optional<Location> location = recordLocation(identifier, folderRecord)) {
        std::lock_guard lock(m_savedRecordsMutex);
        m_savedRecords.remove(location->folder + QLatin1Char('/') + location->file);
    }
}

// True is a firm "not there"; false only means that the disk has to be asked. A refused
// identifier, a record noted as saved and a folder that existed before this process all give
// false.
bool AFUploadResumeManager::knownMissing(const QString &identifier, bool folderRecord) const
{
    const std::optional<Location> location = recordLocation(identifier, folderRecord);
    if (!location)
        return false;
    {
        std::lock_guard lock(m_savedRecordsMutex);
        if (m_savedRecords.contains(location->folder + QLatin1Char('/') + location->file))
            return false;
    }
    // Only this process writes in a folder it made: a record it never saved there is not there.
    return m_folders->createdHere(location->folder);
}

// Looks without creating the folder, so a load or a deletion for an unknown task leaves no empty
// folder behind. A link leading out of the task folder counts as no record.
std::optional<QString> AFUploadResumeManager::existingRecordPath(const QString &identifier, bool folderRecord) const
{
    const std::optional<Location> location = recordLocation(identifier, folderRecord);
    const std::optional<afupload::ResumeFolders::Entry> entry =
        location ? m_folders->entry(location->folder, location->file, false) : std::nullopt;
    if (!entry || !entry->exists)
        return std::nullopt;
    return entry->path;
}

// Runs in the queue's turn. A missing, empty, undecodable or invalid record all come back as null,
// so the caller cannot tell them apart and treats each as having nothing to resume.
template <class Record>
std::shared_ptr<Record> AFUploadResumeManager::readRecord(const QString &identifier, bool folderRecord) const
{
    const std::optional<QString> path = existingRecordPath(identifier, folderRecord);
    const std::optional<QByteArray> data = path ? platform::readWholeFile(*path, nullptr, kMaximumRecordSize) : std::nullopt;
    if (!data || data->isEmpty())
        return nullptr;
    std::optional<platform::Error> error;
    auto record = platform::unarchivedObjectOfClass<Record>(*data, {Record::archiveClassName()}, &error);
    if (!record || error)
        return nullptr;
    // The list is filled in before isValidResumeData() runs, so the check sees the complete
    // record. If the separate list cannot be had, the whole record is dropped rather than returned
    // with no files.
    if constexpr (std::is_same_v<Record, AFFolderUploadResumeData>) {
        if (record->childFilesKeptApart && record->childFiles.isEmpty() && !readChildFilesKeptApart(*record, identifier))
            return nullptr;
    }
    if (!record->isValidResumeData())
        return nullptr;
    return record;
}

bool AFUploadResumeManager::readChildFilesKeptApart(AFFolderUploadResumeData &record, const QString &taskID) const
{
    if (!platform::isSafeFileName(taskID))
        return false;
    const std::optional<QString> path = pathIn({taskID, kFolderChildFiles}, false);
    const std::optional<QByteArray> data = path && QFileInfo::exists(*path)
                                               ? platform::readWholeFile(*path, nullptr, kMaximumRecordSize)
                                               : std::nullopt;
    if (!data || data->isEmpty())
        return false;
    std::optional<platform::Error> error;
    // Only plain lists, dictionaries, strings and numbers are accepted, which is what the list is
    // made of; another class in the archive makes the decoding fail. With a count of 500 in the
    // record, a list of 480 entries is refused too.
    const QVariant list = platform::unarchivedValue(
        *data, {QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSString"), QStringLiteral("NSNumber")},
        &error);
    // Written before the record that counts it: another length is a list of another run.
    if (error || list.typeId() != QMetaType::QVariantList || list.toList().size() != record.childFileCount)
        return false;
    record.childFiles = list.toList();
    return true;
}

// Returns true only once the list is finished on disk, so the caller can save the counting record
// afterwards. An empty list is refused and gives false without touching the file.
bool AFUploadResumeManager::writeFolderChildFiles(const QString &taskID, qsizetype count,
                                                  const std::function<void(platform::KeyedArchiveListWriter &list)> &entries)
{
    if (!resumeEnabled() || !platform::isSafeFileName(taskID) || count == 0)
        return false;
    bool written = false;
    // The callback runs inside the queue's turn while the caller waits, which is why it may hold
    // references to the caller's data. It must not ask the store for another synchronous turn.
    m_serialQueue->sync([&] {
        const std::optional<QString> path = pathIn({taskID, kFolderChildFiles}, true);
        if (!path)
            return;
        platform::AtomicWriteOptions options;
        options.mode = kRecordFileMode;
        options.failStep = m_writeStep;
        platform::KeyedArchiveListWriter list(*path, options);
        entries(list);
        // finish() reports the outcome for the list as a whole; append() results are not looked at
        // one by one.
        if (const auto failed = list.finish()) {
            qCWarning(lcUploadResume) << "folder file list not written:" << failed->localizedDescription;
            return;
        }
        written = true;
    });
    return written;
}

bool AFUploadResumeManager::saveFolderChildFilesImmediately(const QString &taskID, const QVariantList &childFiles)
{
    return writeFolderChildFiles(taskID, childFiles.size(), [&childFiles](platform::KeyedArchiveListWriter &list) {
        for (const QVariant &entry : childFiles)
            list.append(entry);
    });
}

bool AFUploadResumeManager::saveFolderChildFilesImmediately(const QString &taskID, const std::vector<FileListEntry> &childFiles)
{
    // One dictionary at a time: it is archived into the file and let go.
    return writeFolderChildFiles(taskID, qsizetype(childFiles.size()), [&childFiles](platform::KeyedArchiveListWriter &list) {
        for (const FileListEntry &entry : childFiles)
            list.append(serializeFileListEntry(entry));
    });
}

// Three ways to answer: a refusal calls back at once on the caller's thread, a record known to be
// missing is answered through the main queue, and the rest is read on the serial queue and then
// answered on the main queue.
template <class Record>
void AFUploadResumeManager::loadQueued(const Kind &kind, const QString &identifier, bool folderRecord,
                                       std::function<void(const std::shared_ptr<Record> &, const platform::OptionalError &)> completion)
{
    if (!resumeEnabled() || identifier.isEmpty()) {
        if (completion)
            completion(nullptr, resumeError(kind.loadRefused));
        return;
    }
    if (knownMissing(identifier, folderRecord)) {
        // Nothing to read: answered on the main queue all the same, without a turn of the queue.
        onMain([completion, failed = kind.loadFailed] {
            if (completion)
                completion(nullptr, resumeError(failed));
        });
        return;
    }
    // The load queues behind earlier saves and deletions, so it sees their results without further
    // locking.
    auto self = shared_from_this();
    m_serialQueue->async([self, identifier, folderRecord, completion, failed = kind.loadFailed] {
        std::shared_ptr<Record> record = self->readRecord<Record>(identifier, folderRecord);
        onMain([completion, record, failed] {
            if (completion)
                completion(record, record ? platform::OptionalError() : resumeError(failed));
        });
    });
}

void AFUploadResumeManager::loadSingleFileResumeData(const QString &identifier, LoadCompletion completion)
{
    loadQueued<AFUploadResumeData>(fileKind(), identifier, false, std::move(completion));
}

void AFUploadResumeManager::loadFolderResumeData(const QString &taskID, FolderLoadCompletion completion)
{
    loadQueued<AFFolderUploadResumeData>(folderKind(), taskID, true, std::move(completion));
}

// Removing a record that is not there does nothing, and no result is reported. Deletion works even
// while resuming is disabled, so old records can still be cleared.
void AFUploadResumeManager::deleteRecord(const QString &identifier, bool folderRecord)
{
    if (identifier.isEmpty())
        return;
    // Removed by the time anything queued after this runs.
    noteRecordRemoved(identifier, folderRecord);
    auto self = shared_from_this();
    // One unlink (or rename, for a record of a folder task): with the queue idle the caller does
    // it at once instead of waking a worker.
    m_serialQueue->asyncOrRunHereWhenIdle([self, identifier, folderRecord] {
        // Looked up in the block's own turn: a save queued earlier may have created the file since
        // the deletion was requested.
        const std::optional<QString> path = self->existingRecordPath(identifier, folderRecord);
        if (!path)
            return;
        // A folder task's record is handed to the spares for reuse by later writes, while a single
        // file's record is unlinked outright.
        if (isOfFolderTask(identifier, folderRecord))
            self->m_spares->retire(*path);
        else
            ::unlink(QFile::encodeName(*path).constData());
    });
}

void AFUploadResumeManager::deleteSingleFileResumeData(const QString &identifier) { deleteRecord(identifier, false); }

// The folder record goes first and the list it counts afterwards, so a stop in between leaves a
// list without a record, which readRecord() does not load, and not a record whose list is gone.
void AFUploadResumeManager::deleteFolderResumeData(const QString &taskID)
{
    deleteRecord(taskID, true);
    if (!platform::isSafeFileName(taskID))
        return;
    auto self = shared_from_this();
    m_serialQueue->async([self, taskID] {
        if (const std::optional<QString> path = self->pathIn({taskID, kFolderChildFiles}, false))
            QFile::remove(*path);
        // The folder's records are over: its spares go too.
        if (const std::optional<QString> folder = self->m_folders->folder(taskID, false))
            self->dropSpares(*folder);
    });
    // The notes are not the queue's business: they are removed right here, by the caller, under
    // the mutex that noteFinishedChild() and finishedChildren() take.
    std::lock_guard lock(m_finishedChildrenMutex);
    if (const std::optional<QString> path = pathIn({taskID, kFinishedChildren}, false))
        QFile::remove(*path);
}

// Appends a short line instead of rewriting a record for each finished child, and takes the mutex
// instead of a turn on the queue, so uploads can report from their own threads. The same child may
// be noted twice; reading into a set drops the repeat.
void AFUploadResumeManager::noteFinishedChild(const QString &folderTaskID, const QString &fileID)
{
    // One identifier a line: one that could break the lines is never written.
    if (!resumeEnabled() || !platform::isSafeFileName(folderTaskID) || fileID.isEmpty() || fileID.contains(QLatin1Char('\n'))
        || fileID.contains(QLatin1Char('\r')))
        return;
    std::lock_guard lock(m_finishedChildrenMutex);
    const std::optional<QString> path = pathIn({folderTaskID, kFinishedChildren}, true);
    if (!path)
        return;
    // O_APPEND puts the line after what is already there, and O_NOFOLLOW makes the open fail if a
    // symbolic link has taken the file's place since the path was checked.
    const int fd = ::open(QFile::encodeName(*path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                          kRecordFileMode);
    if (fd < 0) {
        qCWarning(lcUploadResume) << "a finished child could not be noted:" << std::strerror(errno);
        return;
    }
    // Identifier and newline go out in one write, so the line is not put together from two
    // separate calls.
    const QByteArray line = fileID.toUtf8() + '\n';
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        qCWarning(lcUploadResume) << "a finished child could not be noted:" << std::strerror(errno);
    ::close(fd);
}

QSet<QString> AFUploadResumeManager::finishedChildren(const QString &folderTaskID)
{
    QSet<QString> finished;
    if (!resumeEnabled() || !platform::isSafeFileName(folderTaskID))
        return finished;
    std::lock_guard lock(m_finishedChildrenMutex);
    const std::optional<QString> path = pathIn({folderTaskID, kFinishedChildren}, false);
    if (!path)
        return finished;
    const std::optional<QByteArray> bytes = platform::readWholeFile(*path, nullptr, kMaxFinishedChildrenFile);
    if (!bytes)
        return finished;
    // The final newline leaves an empty last piece, which is skipped: "a\nb\na\n" splits into a,
    // b, a and an empty piece and gives the set a, b.
    for (const QByteArray &line : bytes->split('\n')) {
        if (!line.isEmpty())
            finished.insert(QString::fromUtf8(line));
    }
    return finished;
}

// Waits for the queue, so saves requested before the call are taken into account. The record must
// load and also match the file's path and size; a record that loads but belongs to a changed file
// gives false.
bool AFUploadResumeManager::hasValidSingleFileResumeData(const QString &identifier, const QString &filePath,
                                                         qint64 totalSize)
{
    if (!resumeEnabled() || identifier.isEmpty() || filePath.isEmpty())
        return false;
    AFUploadResumeDataPtr record;
    m_serialQueue->sync([&] { record = readRecord<AFUploadResumeData>(identifier, false); });
    return record && record->isCompatibleWithFile(filePath, totalSize);
}

// Lists names without opening the records, so a key says that a file is there, not that its record
// is valid. The listing takes a turn on the queue and thus includes the saves queued before it.
QSet<QString> AFUploadResumeManager::childRecordKeys(const QString &folderTaskID)
{
    QSet<QString> keys;
    if (!resumeEnabled() || !platform::isSafeFileName(folderTaskID))
        return keys;
    m_serialQueue->sync([&] {
        const std::optional<QString> folder = platform::safePathInFolder(m_resumeDataDirectory, folderTaskID);
        if (!folder)
            return;
        const QStringList names = QDir(*folder).entryList({QLatin1Char('*') + kFileRecordSuffix}, QDir::Files);
        for (const QString &name : names)
            keys.insert(name.chopped(kFileRecordSuffix.size()));
    });
    return keys;
}

bool AFUploadResumeManager::hasValidFolderResumeData(const QString &taskID, const QString &folderPath)
{
    if (!resumeEnabled() || taskID.isEmpty() || folderPath.isEmpty())
        return false;
    AFFolderUploadResumeDataPtr record;
    m_serialQueue->sync([&] { record = readRecord<AFFolderUploadResumeData>(taskID, true); });
    return record && record->isCompatibleWithFolder(folderPath);
}

// An empty block on a serial queue returns once the work queued before it has run. Completions
// posted to the main queue may still be pending at that point.
void AFUploadResumeManager::waitUntilIdle()
{
    m_serialQueue->sync([] {});
}

void AFUploadResumeManager::afterQueuedSaves(std::function<void()> completion)
{
    // The queue is serial: what runs after the saves queued so far finds them written. Asked on
    // the main thread while the queue is idle, every save is written already: the completion
    // runs at once, without a trip to a worker and back (and outside the queue's turn, so that
    // it may use the store itself).
    if (!platform::isMainThread()) {
        // Off the main thread the answer takes the plain route: a turn behind the queued saves,
        // then a post to the main queue.
        m_serialQueue->async([completion = std::move(completion)] { onMain(completion); });
        return;
    }
    // Tells a block run inside the call below from one run later. The thread alone would not do: a
    // queued block could still end up on this same thread afterwards, and by then calling is
    // false, so it posts to the main queue instead.
    struct Turn {
        std::atomic<bool> calling{true};
        bool ranHere = false; // written only by the caller, during the call
    };
    const auto turn = std::make_shared<Turn>();
    m_serialQueue->asyncOrRunHereWhenIdle([turn, completion, caller = std::this_thread::get_id()] {
        if (std::this_thread::get_id() == caller && turn->calling.load())
            turn->ranHere = true; // run here, by the caller: nothing was queued
        else
            onMain(completion);
    });
    // Cleared before ranHere is read. Either the block ran during the call and the completion is
    // called here, or it posts the completion itself; the two branches exclude each other, so the
    // completion runs once.
    turn->calling = false;
    if (turn->ranHere)
        completion();
}
