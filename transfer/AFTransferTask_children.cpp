// The children of a folder task: status, progress and error maps, counts, classified lists and
// relative paths.
#include "transfer/AFTransferTask.h"

#include "platform/file_util.h"
#include "transfer/AFFolderSchedulerRules.h"
#include "transfer/AFTransferLogging.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// A map value that is a number (the kinds a property list or an archive gives for one).
std::optional<double> numberOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// The status held by a map value, or std::nullopt for something that is not a whole number.
std::optional<qint64> statusOf(const QVariant &value)
{
    // A status may come back from a saved list as a double, so 2.0 is read as 2, while 2.5, NaN
    // and infinity give no status. Callers turn "no status" into -1, which therefore must not
    // become the value of a real status.
    const auto number = numberOf(value);
    if (!number || !std::isfinite(*number) || std::floor(*number) != *number)
        return std::nullopt;
    return qint64(*number);
}

double clampFraction(double fraction)
{
    // Written as a negated comparison since each comparison with NaN is false; `fraction < 0`
    // would let NaN through. Examples: -0.2 gives 0, 0.4 stays, 1.7 gives 1.
    if (!(fraction >= 0)) // also NaN
        return 0;
    return fraction > 1 ? 1 : fraction;
}

// The bytes done of a child of `size` at `fraction`: the fraction clamped to 0...1 and a
// negative size read as 0, so that values from a damaged list never overflow.
qint64 doneBytes(qint64 size, double fraction)
{
    if (size <= 0)
        return 0;
    // Rounds down, so a child shows its full size only when its fraction says so: 1000 bytes at
    // 0.3337 are 333. The min covers sizes too large for a double to hold exactly, where the
    // product could round to more than the size.
    return std::min(size, qint64(std::trunc(double(size) * clampFraction(fraction))));
}

// Sizes from the service or a saved list add up without overflowing.
qint64 addSizes(qint64 sum, qint64 size)
{
    if (size <= 0)
        return sum;
    // The test subtracts from the maximum instead of adding first, because the addition itself
    // would overflow. With a sum 5 below the maximum and a size of 10, the result stays at the
    // maximum.
    return sum > std::numeric_limits<qint64>::max() - size ? std::numeric_limits<qint64>::max() : sum + size;
}

} // namespace

// Installs a folder's listing in one of two ways. With no statuses yet, each child starts as
// waiting at 0; with statuses present, for instance from an archive, they are kept along with
// progress, errors and counts, and only the lists, the root and the total size are replaced.
void AFTransferTask::setFolderStructureWithFiles(const AFFileNodeList &files, const AFFileNodeList &directories,
                                                 const QString &rootFolderID)
{
    Lock lock(m_monitor);
    m_childFiles = files;
    // The byte count and the local names are both derived from the lists being replaced, so both
    // are dropped here and worked out again when next needed.
    m_byteCountValid = false;
    m_childDirectories = directories;
    m_childLocalNames.reset();
    m_rootFolderID = rootFolderID;
    if (!m_childFileStatus.isEmpty()) {
        qCInfo(lcTransferTask).noquote()
            << QStringLiteral("[文件夹任务] 保留现有状态，childFileStatus字典包含 %1 个条目").arg(m_childFileStatus.size());
    } else {
        m_childFileStatus.clear();
        m_childFileProgress.clear();
        m_childFileErrors.clear();
        for (const AFFileNodePtr &file : files) {
            // Such a file still counts towards the total size below, and rebuildCacheLocked lists
            // it as pending if it is a record without an identifier.
            if (!file || file->fileID().isEmpty())
                continue; // nothing is stored under a missing key
            m_childFileStatus.insert(file->fileID(), qint64(Waiting));
            m_childFileProgress.insert(file->fileID(), 0.0);
        }
        m_completedChildCount = m_failedChildCount = m_activeChildCount = 0;
        // Zero is exact here: each entry in the map is waiting, and waiting children belong to
        // none of the three counts.
        m_childCountsExact = true;
        qCInfo(lcTransferTask).noquote() << QStringLiteral("[文件夹任务] 初始化 %1 个子文件状态为等待").arg(files.size());
        qCInfo(lcTransferTask).noquote()
            << QStringLiteral("[文件夹任务] childFileStatus字典包含 %1 个条目").arg(m_childFileStatus.size());
        m_fileListCacheValid = false;
    }
    qint64 total = 0;
    for (const AFFileNodePtr &file : files)
        total = addSizes(total, file ? file->fileSize() : 0);
    m_totalSize = total;
}

// Walks the whole status map and sets the three counts from it. It takes no lock, so the caller
// must hold the monitor. It counts map entries, not listed files, and leaves waiting, paused and
// unreadable statuses out.
void AFTransferTask::recountChildren()
{
    qint64 active = 0, completed = 0, failed = 0;
    for (auto it = m_childFileStatus.cbegin(); it != m_childFileStatus.cend(); ++it) {
        switch (statusOf(it.value()).value_or(-1)) {
        case Running:
        case Verifying: ++active; break;
        case Completed: ++completed; break;
        case Failed: ++failed; break;
        default: break;
        }
    }
    m_activeChildCount = active;
    m_completedChildCount = completed;
    m_failedChildCount = failed;
    m_childCountsExact = true;
}

namespace {

// The count a child status adds to: in flight, completed, failed, or none.
enum class ChildClass { None, Active, Completed, Failed };
// Groups the statuses exactly as recountChildren does. The two must change together:
// updateChildFileStatus adjusts the counts by this grouping, and they would drift away from a full
// recount if one differed.
ChildClass classOf(std::optional<qint64> status)
{
    switch (status.value_or(-1)) {
    case AFTransferTask::Running:
    case AFTransferTask::Verifying: return ChildClass::Active;
    case AFTransferTask::Completed: return ChildClass::Completed;
    case AFTransferTask::Failed: return ChildClass::Failed;
    default: return ChildClass::None;
    }
}

} // namespace

// Stores the status and keeps the three counts in step with it. Running to Completed takes one
// from active and adds one to completed; Running to Verifying takes one from active and gives it
// back. The error and the progress of the child are left alone.
void AFTransferTask::updateChildFileStatus(qint64 status, const QString &fileID)
{
    if (fileID.isEmpty())
        return;
    Lock lock(m_monitor);
    const auto previous = m_childFileStatus.constFind(fileID);
    // The old class is worked out before the insert, which overwrites the old status and may
    // invalidate the iterator.
    const ChildClass before = previous == m_childFileStatus.cend() ? ChildClass::None : classOf(statusOf(previous.value()));
    m_childFileStatus.insert(fileID, status);
    m_fileListCacheValid = false;
    if (!m_childCountsExact) {
        // The new status is already in the map, so the recount includes it and no adjustment may
        // follow. It also makes the counts exact again, which lets the next call take the short
        // way.
        recountChildren();
        return;
    }
    // One child moved: adjust the counts instead of walking every child (large folders).
    auto count = [this](ChildClass kind) -> qint64 * {
        switch (kind) {
        case ChildClass::Active: return &m_activeChildCount;
        case ChildClass::Completed: return &m_completedChildCount;
        case ChildClass::Failed: return &m_failedChildCount;
        case ChildClass::None: return nullptr;
        }
        return nullptr;
    };
    if (qint64 *from = count(before))
        --*from;
    if (qint64 *to = count(classOf(status)))
        ++*to;
}

// Stores a child's progress and brings the transferred size up to date at once. An empty
// identifier or a fraction that is NaN or infinite changes nothing, so the last good value stays.
void AFTransferTask::updateChildFileProgress(double fraction, const QString &fileID)
{
    if (fileID.isEmpty() || !std::isfinite(fraction))
        return;
    Lock lock(m_monitor);
    const double clamped = clampFraction(fraction);
    m_childFileProgress.insert(fileID, clamped);
    // A saturated sum cannot take a share back: count in full.
    if (!m_byteCountValid || m_countedBytes == std::numeric_limits<qint64>::max()) {
        // The new fraction was stored just above, so the full count already includes it. That
        // method locks the monitor again, which works because the mutex is recursive.
        calculateTransferredSize();
        return;
    }
    // Only this child's share changes: a folder of many files reports progress often.
    const auto nodes = m_childNodesByID.constFind(fileID);
    if (nodes == m_childNodesByID.cend())
        return; // no listed child: the full count leaves it out too
    qint64 bytes = 0;
    // One identifier can stand for several listed records. They share one fraction, and each adds
    // its own size, as in the full count.
    for (const AFFileNodePtr &file : *nodes)
        bytes = addSizes(bytes, doneBytes(file->fileSize(), clamped));
    qint64 &counted = m_countedChildBytes[fileID];
    // Swaps the child's old share for the new one. A 1000-byte file going from 0.25 to 0.5 has 250
    // subtracted and 500 added. A child not counted before starts with a share of 0, which the
    // index operator creates.
    m_countedBytes = addSizes(m_countedBytes - counted, bytes);
    counted = bytes;
    // Capped at the total, so progress cannot pass the end if the children's sizes add up to more
    // than the task's size.
    m_transferredSize = std::min(m_countedBytes, m_totalSize);
}

// Stores progress without touching the transferred size. The new value enters it at the next
// calculateTransferredSize, which the next accepted updateChildFileProgress also triggers because
// the count is marked invalid.
void AFTransferTask::recordChildFileProgress(double fraction, const QString &fileID)
{
    if (fileID.isEmpty() || !std::isfinite(fraction))
        return;
    Lock lock(m_monitor);
    m_childFileProgress.insert(fileID, clampFraction(fraction));
    m_byteCountValid = false; // not in the transferred size until the next full count
}

// The full count. Besides the transferred size, it rebuilds the two indexes that
// updateChildFileProgress works from: the records by identifier and the bytes counted for each.
// Its sum is kept uncapped in m_countedBytes, since later changes are applied to that sum.
void AFTransferTask::calculateTransferredSize()
{
    Lock lock(m_monitor);
    qint64 sum = 0;
    m_childNodesByID.clear();
    m_countedChildBytes.clear();
    if (m_childFiles) {
        for (const AFFileNodePtr &file : *m_childFiles) {
            if (!file || file->fileID().isEmpty())
                continue;
            // Done before the progress lookup, so that a child without progress so far is still
            // found when its first report comes.
            m_childNodesByID[file->fileID()].append(file);
            const auto entry = m_childFileProgress.constFind(file->fileID());
            if (entry == m_childFileProgress.cend())
                continue;
            const auto number = numberOf(entry.value());
            if (!number) {
                // An unreadable entry is removed, so the child counts as not started. The iterator
                // must not be used after this.
                m_childFileProgress.remove(file->fileID());
                continue;
            }
            const qint64 bytes = doneBytes(file->fileSize(), *number);
            qint64 &counted = m_countedChildBytes[file->fileID()];
            counted = addSizes(counted, bytes);
            sum = addSizes(sum, bytes);
        }
    }
    m_countedBytes = sum;
    m_byteCountValid = true;
    m_transferredSize = std::min(sum, m_totalSize);
}

// Setting an error also marks the child as failed, and through that adjusts the counts and drops
// the cached lists. Removing an error does not change the status: a caller that wants the child to
// run again sets that itself.
void AFTransferTask::setErrorForChildFile(const platform::OptionalError &error, const QString &fileID)
{
    if (fileID.isEmpty())
        return;
    Lock lock(m_monitor);
    if (error) {
        m_childFileErrors.insert(fileID, *error);
        updateChildFileStatus(Failed, fileID);
    } else {
        m_childFileErrors.remove(fileID);
    }
}

// Returns a copy, so the result stays usable after the monitor is released and the map changes.
platform::OptionalError AFTransferTask::errorForChildFile(const QString &fileID) const
{
    Lock lock(m_monitor);
    const auto it = m_childFileErrors.constFind(fileID);
    if (it == m_childFileErrors.cend())
        return std::nullopt;
    return it.value();
}

// The plain length of the list, so entries without a record or an identifier are included,
// although no status is stored for them.
qint64 AFTransferTask::totalChildFileCount() const
{
    Lock lock(m_monitor);
    return m_childFiles ? m_childFiles->size() : 0;
}

// Adds up the listed children afresh instead of using the cached byte count, so values from
// recordChildFileProgress show at once. Children weigh by size: 900 bytes finished and 100 not
// started give 0.9, not 0.5. Without any bytes the result is 0, which also avoids a division by
// zero.
double AFTransferTask::folderDownloadProgress() const
{
    Lock lock(m_monitor);
    if (!m_childFiles || m_childFiles->isEmpty())
        return 0;
    qint64 total = 0, done = 0;
    for (const AFFileNodePtr &file : *m_childFiles) {
        if (!file)
            continue;
        total = addSizes(total, file->fileSize());
        const auto number = file->fileID().isEmpty() ? std::nullopt : numberOf(m_childFileProgress.value(file->fileID()));
        done = addSizes(done, doneBytes(file->fileSize(), number.value_or(0)));
    }
    return total > 0 ? double(done) / double(total) : 0;
}

// Sorts the children into four lists by status, in listing order. The caller must hold the
// monitor. The work is done only when the cache is marked invalid, so code that changes a status
// has to clear m_fileListCacheValid.
void AFTransferTask::rebuildCacheLocked()
{
    if (m_fileListCacheValid)
        return;
    AFFileNodeList pending, active, completed, failed;
    if (m_childFiles) {
        // Read only: a non-const walk would detach the list from the copies callers hold, writing
        // to storage they may be reading on another thread.
        for (const AFFileNodePtr &file : std::as_const(*m_childFiles)) {
            if (!file)
                continue;
            const auto entry = m_childFileStatus.constFind(file->fileID());
            // A child nothing is known about still has to be fetched, so it is pending. This also
            // covers files that a new listing added while the old statuses were kept.
            if (file->fileID().isEmpty() || entry == m_childFileStatus.cend()) {
                pending.append(file);
                continue;
            }
            switch (statusOf(entry.value()).value_or(-1)) {
            case Waiting:
            case Paused: pending.append(file); break;
            case Running:
            case Verifying: active.append(file); break;
            case Completed: completed.append(file); break;
            case Failed: failed.append(file); break;
            // A status outside the known ones puts the child in none of the four lists, so
            // together they can hold fewer files than the folder.
            default: break;
            }
        }
    }
    m_cachedPendingFiles = pending;
    m_cachedActiveFiles = active;
    m_cachedCompletedFiles = completed;
    m_cachedFailedFiles = failed;
    m_fileListCacheValid = true;
}

void AFTransferTask::rebuildFileListCache()
{
    Lock lock(m_monitor);
    rebuildCacheLocked();
}

// This and the three getters below rebuild the lists if needed and return one by value. The
// caller's list does not change with later updates, but its records are shared with the task.
AFFileNodeList AFTransferTask::pendingChildFiles()
{
    Lock lock(m_monitor);
    rebuildCacheLocked();
    return m_cachedPendingFiles;
}

AFFileNodeList AFTransferTask::activeChildFiles()
{
    Lock lock(m_monitor);
    rebuildCacheLocked();
    return m_cachedActiveFiles;
}

AFFileNodeList AFTransferTask::completedChildFiles()
{
    Lock lock(m_monitor);
    rebuildCacheLocked();
    return m_cachedCompletedFiles;
}

AFFileNodeList AFTransferTask::failedChildFiles()
{
    Lock lock(m_monitor);
    rebuildCacheLocked();
    return m_cachedFailedFiles;
}

void AFTransferTask::invalidateFileListCache()
{
    Lock lock(m_monitor);
    m_fileListCacheValid = false;
    // Clearing the lists also lets go of the records they share. Other methods here only drop the
    // flag and leave the old lists until the next rebuild.
    m_cachedPendingFiles.clear();
    m_cachedActiveFiles.clear();
    m_cachedCompletedFiles.clear();
    m_cachedFailedFiles.clear();
}

// Puts the listed children back to waiting at 0, so the whole folder can be fetched again. All
// errors go, including those of children no longer listed.
void AFTransferTask::resetAllChildFilesStatus()
{
    Lock lock(m_monitor);
    if (m_childFiles) {
        for (const AFFileNodePtr &file : *m_childFiles) {
            if (!file || file->fileID().isEmpty())
                continue;
            m_childFileStatus.insert(file->fileID(), qint64(Waiting));
            m_childFileProgress.insert(file->fileID(), 0.0);
        }
    }
    m_byteCountValid = false;
    m_childFileErrors.clear();
    m_completedChildCount = m_failedChildCount = m_activeChildCount = 0;
    // With this false, the next updateChildFileStatus walks the whole map instead of adjusting the
    // zeros set above.
    m_childCountsExact = false; // entries of no listed child keep their status
    m_transferredSize = 0;
    m_fileListCacheValid = false;
}

// Relies on the counts alone and does not look at the children. With no listed files and both
// counts at 0 the folder is complete, so an empty folder does not stay unfinished.
bool AFTransferTask::isFolderDownloadCompleted() const
{
    Lock lock(m_monitor);
    return m_completedChildCount == (m_childFiles ? m_childFiles->size() : 0) && m_failedChildCount == 0;
}

// Goes by children whose status is failed, not by the error map: removing a child's error does not
// make this false until its status changes.
bool AFTransferTask::hasFolderDownloadErrors() const
{
    Lock lock(m_monitor);
    return m_failedChildCount > 0;
}

// Puts children that were in flight back to waiting, for when nothing is working on them any more.
// Their progress is kept, so bytes already counted stay counted. Only values are replaced during
// the walk, never keys, which keeps the iterator valid.
void AFTransferTask::resetInterruptedChildFiles()
{
    Lock lock(m_monitor);
    for (auto it = m_childFileStatus.begin(); it != m_childFileStatus.end(); ++it) {
        const auto status = statusOf(it.value());
        if (status && (*status == Running || *status == Verifying))
            it.value() = qint64(Waiting);
    }
    // Several children may have moved at once, so a full recount replaces single adjustments.
    recountChildren();
    m_fileListCacheValid = false;
}

void AFTransferTask::clearChildData()
{
    Lock lock(m_monitor);
    m_childFiles.reset();
    m_childDirectories.reset();
    m_childFileStatus.clear();
    m_childFileProgress.clear();
    m_byteCountValid = false;
    m_childFileErrors.clear();
    m_completedChildCount = m_failedChildCount = m_activeChildCount = 0;
    // An empty status map agrees with counts of 0, so the next status update can adjust them
    // directly.
    m_childCountsExact = true;
    m_fileListCacheValid = false;
    m_cachedPendingFiles.clear();
    m_cachedActiveFiles.clear();
    m_cachedCompletedFiles.clear();
    m_cachedFailedFiles.clear();
}

// Moves a child to a new identifier and name and takes its status, progress and error along, so it
// does not start over as an unknown child. The records are searched for the first match; the maps
// are moved even if no listed record has the old identifier.
void AFTransferTask::updateChildFileID(const QString &oldFileID, const QString &newFileID, const QString &newFileName)
{
    if (oldFileID.isNull() || newFileID.isNull() || oldFileID == newFileID)
        return;
    Lock lock(m_monitor);
    if (m_childFiles) {
        for (const AFFileNodePtr &file : *m_childFiles) {
            if (file && file->fileID() == oldFileID) {
                file->setFileID(newFileID);
                file->setFileName(newFileName);
                // Local names depend on both the identifier and the cloud name, and a new name can
                // also free or take a name that another child uses.
                m_childLocalNames.reset();
                break;
            }
        }
    }
    if (m_childFileStatus.contains(oldFileID))
        m_childFileStatus.insert(newFileID, m_childFileStatus.take(oldFileID));
    if (m_childFileProgress.contains(oldFileID))
        m_childFileProgress.insert(newFileID, m_childFileProgress.take(oldFileID));
    // The byte count's indexes still hold the old identifier, so the next progress report has to
    // count in full.
    m_byteCountValid = false;
    if (m_childFileErrors.contains(oldFileID))
        m_childFileErrors.insert(newFileID, m_childFileErrors.take(oldFileID));
}

// ---- relative paths ----------------------------------------------------------------------------

namespace {

// "stem (n).ext" (the extension is the part after the last dot; a leading dot starts none).
QString numberedChildName(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both a name without a dot (-1) and one whose only dot comes first (0). ".profile"
    // becomes ".profile (1)", "notes" becomes "notes (1)", and "a.tar.gz" becomes "a.tar (1).gz".
    if (dot <= 0)
        return QStringLiteral("%1 (%2)").arg(name).arg(n);
    return QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

// The key of a sub-folder in the local-name map (file identifiers are keys as they are).
QString directoryKey(const QString &directoryID) { return QLatin1Char('/') + directoryID; }

// The local names of the children and sub-folders whose cloud name is taken in their folder (see
// relativePathForFile). Names compare as the file system does, byte for byte. Sub-folders that
// share a name are told apart first, as "name (1)", "name (2)", ...; files then keep clear of
// every sub-folder's local name.
QHash<QString, QString> localNamesOfTakenChildren(const AFFileNodeList &files, const AFFileNodeList &directories,
                                                  const QString &rootFolderID)
{
    // Children of the root may name no parent or name the root itself. Both give the same key,
    // otherwise two files with one name in the root folder would not be seen as clashing.
    auto folderKey = [&](const AFFileNodePtr &node) {
        const QString parent = node->parentID();
        return parent.isNull() || parent == rootFolderID ? QString() : parent;
    };
    QHash<QString, QSet<QString>> taken;                   // folder → names in it
    QHash<QPair<QString, QString>, QStringList> sharing;   // (folder, name) → file IDs
    QHash<QPair<QString, QString>, QStringList> sharingDirectories;
    for (const AFFileNodePtr &directory : directories) {
        if (!directory || directory->fileID().isEmpty())
            continue;
        taken[folderKey(directory)].insert(directory->fileName());
        sharingDirectories[{folderKey(directory), directory->fileName()}].append(directory->fileID());
    }
    QHash<QString, QString> names;
    for (auto it = sharingDirectories.begin(); it != sharingDirectories.end(); ++it) {
        QStringList ids = it.value();
        // Sorting by identifier means the order of the listing does not decide which folder keeps
        // the plain name. Folders "7" and "9", both called "Docs", become "Docs" and "Docs (1)".
        // Removing repeats keeps a folder listed twice from clashing with itself.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        QSet<QString> &used = taken[it.key().first];
        int n = 0;
        for (qsizetype i = 1; i < ids.size(); ++i) {
            QString candidate;
            do
                candidate = QStringLiteral("%1 (%2)").arg(it.key().second).arg(++n);
            while (used.contains(candidate));
            used.insert(candidate);
            // The key carries a leading slash, so a folder and a file with the same identifier
            // cannot overwrite each other's entry.
            names.insert(directoryKey(ids[i]), candidate);
        }
    }
    // Copied before the files' names go into `taken`; afterwards a name held by a folder could not
    // be told from one held by a file. It includes the numbered folder names given above.
    QHash<QString, QSet<QString>> directoryNames = taken;
    for (const AFFileNodePtr &file : files) {
        if (!file || file->fileID().isEmpty())
            continue;
        const QString folder = folderKey(file);
        taken[folder].insert(file->fileName());
        sharing[{folder, file->fileName()}].append(file->fileID());
    }
    for (auto it = sharing.begin(); it != sharing.end(); ++it) {
        QStringList ids = it.value();
        const bool clashesWithFolder = directoryNames.value(it.key().first).contains(it.key().second);
        if (ids.size() < 2 && !clashesWithFolder)
            continue;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        QSet<QString> &used = taken[it.key().first];
        int n = 0;
        // Among files alone, the first identifier keeps the cloud name and numbering starts with
        // the second: two files "a.jpg" become "a.jpg" and "a (1).jpg". If a folder holds the
        // name, the first file is renamed as well.
        for (qsizetype i = clashesWithFolder ? 0 : 1; i < ids.size(); ++i) {
            QString candidate;
            do
                candidate = numberedChildName(it.key().second, ++n);
            while (used.contains(candidate));
            used.insert(candidate);
            names.insert(ids[i], candidate);
        }
    }
    // Holds only the names that differ from the cloud, so a lookup has to fall back to the
    // record's own name.
    return names;
}

// Logs the refused component, fills `error` if the caller asked for one, and returns std::nullopt
// so that callers can refuse and return in one statement.
std::optional<QString> refuse(platform::OptionalError *error, const QString &fileID, const QString &component)
{
    qCWarning(lcTransferTask).noquote()
        << QStringLiteral("[文件夹任务] 子文件路径不安全，已跳过: %1 (%2)").arg(fileID, component.toHtmlEscaped());
    if (error)
        *error = platform::Error(AFTransferErrorDomain, AFTransferErrorUnsafeChildPath,
                                 QStringLiteral("文件路径不安全: %1").arg(component),
                                 {{QStringLiteral("fileID"), fileID}});
    return std::nullopt;
}

} // namespace

// Builds the path from the file upwards through its parents, using local names where the cloud
// name is taken. A null file gives an empty path, not a refusal; std::nullopt means that a
// component was refused, and `error` then says which.
std::optional<QString> AFTransferTask::relativePathForFile(const AFFileNodePtr &file, platform::OptionalError *error) const
{
    if (error)
        error->reset();
    if (!file)
        return QStringLiteral("");
    Lock lock(m_monitor);
    // The reference points into the task's own cache, so it is valid only while the monitor is
    // held.
    const QHash<QString, QString> &localNames = childLocalNames();
    const QString fileName = localNames.value(file->fileID(), file->fileName());
    // Every component ends up as one folder or file name under the task's folder.
    auto checked = [&](const QStringList &components) -> std::optional<QString> {
        for (const QString &component : components) {
            // Tested part by part before joining, since a separator inside a name could no longer
            // be told from a real one afterwards. One bad component refuses the whole path.
            if (!platform::isSafeFileName(component))
                return refuse(error, file->fileID(), component);
        }
        return components.join(QLatin1Char('/'));
    };
    if (!m_childDirectories || m_childDirectories->isEmpty())
        return checked({fileName});

    auto directoryWithID = [&](const QString &id) -> AFFileNodePtr {
        for (const AFFileNodePtr &directory : *m_childDirectories) {
            if (directory && directory->fileID() == id)
                return directory;
        }
        return nullptr;
    };
    AFFileNodePtr current = file->parentID().isNull() ? nullptr : directoryWithID(file->parentID());
    if (!current) {
        if (file->parentID().isNull() || file->parentID() == m_rootFolderID)
            return checked({fileName});
        // The parent is neither listed nor the root, so its name is unknown. A folder made from
        // its identifier keeps such files apart from those at the top: a file "a.txt" with the
        // unknown parent "42" goes to "dir_42/a.txt".
        return checked({QStringLiteral("dir_%1").arg(file->parentID()), fileName});
    }
    QStringList components{fileName};
    QSet<const AFFileNode *> visited;
    // Climbs from the nearest folder and puts each name in front: "c.txt" in B, itself in A, gives
    // "A/B/c.txt". The root is left out because the task's own folder stands for it. A parent
    // missing from the list ends the climb, and the path starts at the last folder found.
    while (current && current->fileID() != m_rootFolderID) {
        if (visited.contains(current.get()))
            break; // a loop in the directory list: the path stops where it closes
        visited.insert(current.get());
        components.prepend(localNames.value(directoryKey(current->fileID()), current->fileName()));
        current = current->parentID().isNull() ? nullptr : directoryWithID(current->parentID());
    }
    return checked(components);
}

// Builds the name map on first use and keeps it until a method that changes the lists or a child's
// name resets it. It takes no lock, so the caller must hold the monitor, also while using the
// returned reference.
const QHash<QString, QString> &AFTransferTask::childLocalNames() const
{
    if (!m_childLocalNames)
        m_childLocalNames = localNamesOfTakenChildren(m_childFiles.value_or(AFFileNodeList()),
                                                      m_childDirectories.value_or(AFFileNodeList()), m_rootFolderID);
    return *m_childLocalNames;
}

std::optional<QString> AFTransferTask::relativePathForDirectory(const AFFileNodePtr &directory) const
{
    Lock lock(m_monitor);
    const QHash<QString, QString> &localNames = childLocalNames();
    // Uses the same name map as relativePathForFile, so a renamed folder has the same local name
    // here as in the paths of the files inside it.
    return folder_rules::relativePathForDirectory(directory, m_childDirectories, m_rootFolderID, [&](const AFFileNode &node) {
        return localNames.value(directoryKey(node.fileID()), node.fileName());
    });
}

std::optional<QString> AFTransferTask::localPathForChildFile(const AFFileNodePtr &file,
                                                             platform::OptionalError *error) const
{
    // A refusal in here has already filled `error`, so it is passed on as it is.
    const auto relative = relativePathForFile(file, error);
    if (!relative)
        return std::nullopt;
    // The folders on the way must stay inside the task's folder; the entry itself is not looked
    // through: whatever stands there (a link out of the folder included) is never written to, the
    // child then takes a free name beside it.
    const qsizetype slash = relative->lastIndexOf(QLatin1Char('/'));
    // For "A/B/c.txt" only "A/B" is resolved against the task's folder, and "c.txt" is added at
    // the end. Without a slash the parent is the task's folder itself.
    const std::optional<QString> parent =
        slash < 0 ? std::optional<QString>(localPath()) : platform::safeRelativePathInFolder(localPath(), relative->left(slash));
    // A relative task folder is refused too, since where it leads would depend on the current
    // directory of the process.
    if (!parent || !QFileInfo(localPath()).isAbsolute())
        return refuse(error, file ? file->fileID() : QString(), *relative);
    return *parent + QLatin1Char('/') + relative->mid(slash + 1);
}
