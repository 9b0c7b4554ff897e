/*
 * Keeps the progress record of one folder upload, works out an overall fraction from it and turns
 * it into a keyed archive and back. The four maps sit behind one mutex, while the identity fields,
 * counts and node lists are plain members that take no lock when read or written directly.
 * Encoding writes the plain fields first, then the maps under a single lock. Decoding fills a
 * fresh record and returns it only if no step failed. registerCodableClass must run before an
 * archive can find this class by name.
 */
#include "upload/AFFolderUploadResumeData.h"

#include "upload/AFUploadResumeArchive_p.h"

#include <QFileInfo>

namespace {

const QString kNSString = QStringLiteral("NSString");
const QString kNSNumber = QStringLiteral("NSNumber");
const QString kNSArray = QStringLiteral("NSArray");
const QString kNSDictionary = QStringLiteral("NSDictionary");
const QString kNSMutableDictionary = QStringLiteral("NSMutableDictionary");
const QString kNSDate = QStringLiteral("NSDate");

using Lock = std::lock_guard<std::mutex>;

} // namespace

// createTime stays invalid until a caller or the decoder sets it.
AFFolderUploadResumeData::AFFolderUploadResumeData() : lastSaveTime(QDateTime::currentDateTimeUtc()) {}

// The getters return copies taken under the lock, so a caller can walk the result while a
// scheduler changes the map. Two getter calls lock separately and may therefore show different
// moments.
QVariantMap AFFolderUploadResumeData::childFileStatus() const { return lockedRead(m_childFileStatus); }
void AFFolderUploadResumeData::setChildFileStatus(const QVariantMap &value) { lockedWrite(m_childFileStatus, value); }
QVariantMap AFFolderUploadResumeData::childFileProgress() const { return lockedRead(m_childFileProgress); }
void AFFolderUploadResumeData::setChildFileProgress(const QVariantMap &value) { lockedWrite(m_childFileProgress, value); }
QVariantMap AFFolderUploadResumeData::targetCache() const { return lockedRead(m_targetCache); }
void AFFolderUploadResumeData::setTargetCache(const QVariantMap &value) { lockedWrite(m_targetCache, value); }
AFFolderUploadResumeData::ChildRecords AFFolderUploadResumeData::singleFileResumeData() const
{
    return lockedRead(m_singleFileResumeData);
}
void AFFolderUploadResumeData::setSingleFileResumeData(const ChildRecords &value) { lockedWrite(m_singleFileResumeData, value); }

// A record read back without its file list fails here until the list is put in again, because
// childFiles is still empty.
bool AFFolderUploadResumeData::isValidResumeData() const
{
    // Only a null name is refused; an empty but non-null one passes.
    if (taskID.isEmpty() || taskName.isNull() || localPath.isEmpty() || childFiles.isEmpty())
        return false;
    if (completedChildCount < 0 || failedChildCount < 0 || activeChildCount < 0)
        return false;
    // The three counts may not exceed the list: with 10 files, 6 completed, 1 failed and 3 active
    // pass, but 4 active make 11 and fail.
    return childFiles.size() >= completedChildCount + failedChildCount + activeChildCount;
}

bool AFFolderUploadResumeData::isCompatibleWithFolder(const QString &path) const
{
    // The comparison is exact text, so a trailing slash makes a different path. The disk is looked
    // at only when the text matches.
    return localPath == path && QFileInfo(path).isDir();
}

// Completed children count as 1 and children in progress as their own fraction. With 4 files, 2
// completed and one child of status 1 at 0.5, the result is 2.5 / 4 = 0.625.
double AFFolderUploadResumeData::folderUploadProgress() const
{
    const qint64 count = childFiles.size();
    // Avoids a division by zero, also while the list is kept apart and not loaded.
    if (count < 1)
        return 0.0;
    double done = double(completedChildCount);
    {
        Lock lock(m_mapsLock);
        for (auto it = m_singleFileResumeData.cbegin(); it != m_singleFileResumeData.cend(); ++it) {
            // Only status 1 adds a fraction, so a record still held for a completed child is not
            // counted twice. A key without a status reads as 0 and adds nothing.
            if (it.value() && m_childFileStatus.value(it.key()).toLongLong() == 1)
                done += it.value()->uploadProgress();
        }
    }
    return qMin(1.0, done / double(count));
}

// Gives null for an unknown key. The pointer is shared with the map, so the child record outlives
// its removal, but the lock no longer covers what is done with it.
AFUploadResumeDataPtr AFFolderUploadResumeData::resumeDataForFile(const QString &key) const
{
    Lock lock(m_mapsLock);
    return m_singleFileResumeData.value(key);
}

// Replaces an earlier record under the same key. Status, progress and the three counts are left
// alone, so the caller has to keep them in step.
void AFFolderUploadResumeData::setResumeDataForFile(const AFUploadResumeDataPtr &record, const QString &key)
{
    if (!record || key.isEmpty())
        return;
    Lock lock(m_mapsLock);
    m_singleFileResumeData.insert(key, record);
    lastSaveTime = QDateTime::currentDateTimeUtc();
}

void AFFolderUploadResumeData::removeResumeDataForFile(const QString &key)
{
    if (key.isEmpty())
        return;
    Lock lock(m_mapsLock);
    m_singleFileResumeData.remove(key);
    // The time moves on even when the key was not in the map.
    lastSaveTime = QDateTime::currentDateTimeUtc();
}

// Must not be called with m_mapsLock held, since folderUploadProgress takes it and std::mutex is
// not recursive.
QString AFFolderUploadResumeData::description() const
{
    return QStringLiteral("<AFFolderUploadResumeData: %1> taskName=%2, progress=%3%, files=%4, completed=%5, failed=%6, active=%7")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), taskName)
        .arg(folderUploadProgress() * 100.0, 0, 'f', 1)
        .arg(totalFileCount())
        .arg(completedChildCount)
        .arg(failedChildCount)
        .arg(activeChildCount);
}

void AFFolderUploadResumeData::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    coder.encodeString(QStringLiteral("taskID"), taskID);
    coder.encodeString(QStringLiteral("taskName"), taskName);
    coder.encodeString(QStringLiteral("localPath"), localPath);
    coder.encodeDate(QStringLiteral("createTime"), createTime);
    coder.encodeDate(QStringLiteral("lastSaveTime"), lastSaveTime);
    coder.encodeInt64(QStringLiteral("status"), status);
    coder.encodeInt64(QStringLiteral("completedChildCount"), completedChildCount);
    coder.encodeInt64(QStringLiteral("failedChildCount"), failedChildCount);
    coder.encodeInt64(QStringLiteral("activeChildCount"), activeChildCount);
    // A record loaded without its list must keep its count when saved again: with 500 recorded and
    // childFiles empty it writes 500. Writing 0 would make the next decode treat the list as being
    // inside the record.
    if (childFilesKeptApart)
        coder.encodeInt64(QStringLiteral("childFileCount"), childFiles.isEmpty() ? childFileCount : childFiles.size());
    else
        coder.encodeValue(QStringLiteral("childFiles"), childFiles);
    coder.encodeValue(QStringLiteral("childDirectories"), childDirectories);
    // Held to the end so that the four maps are written as of one moment. Nothing called from here
    // on may use this record's locking accessors, or it would deadlock.
    Lock lock(m_mapsLock);
    coder.encodeValue(QStringLiteral("childFileStatus"), m_childFileStatus);
    coder.encodeValue(QStringLiteral("childFileProgress"), m_childFileProgress);
    coder.encodeValue(QStringLiteral("targetCache"), m_targetCache);
    QVariantMap children;
    for (auto it = m_singleFileResumeData.cbegin(); it != m_singleFileResumeData.cend(); ++it) {
        // Null entries are dropped because the decoder rejects the whole record when a child is
        // not an AFUploadResumeData.
        if (it.value())
            children.insert(it.key(), QVariant::fromValue(platform::CodablePtr(it.value())));
    }
    coder.encodeValue(QStringLiteral("singleFileResumeData"), children);
}

std::shared_ptr<AFFolderUploadResumeData> AFFolderUploadResumeData::initWithCoder(platform::KeyedUnarchiver &coder)
{
    auto record = std::make_shared<AFFolderUploadResumeData>();
    auto text = [&](const char *key) { return afupload::decodedText(coder, QLatin1String(key)); };
    record->taskID = text("taskID");
    record->taskName = text("taskName");
    record->localPath = text("localPath");
    record->createTime = coder.decodeDate(QStringLiteral("createTime"));
    record->lastSaveTime = coder.decodeDate(QStringLiteral("lastSaveTime"));
    record->status = coder.decodeInt64(QStringLiteral("status"));
    record->completedChildCount = coder.decodeInt64(QStringLiteral("completedChildCount"));
    record->failedChildCount = coder.decodeInt64(QStringLiteral("failedChildCount"));
    record->activeChildCount = coder.decodeInt64(QStringLiteral("activeChildCount"));
    // The class lists passed to decodeValue name what each value may contain; a new kind of value
    // in these fields needs its class added here.
    const QStringList nodeClasses{kNSArray, kNSDictionary, kNSString, kNSNumber};
    record->childFiles = coder.decodeValue(QStringLiteral("childFiles"), nodeClasses).toList();
    record->childFileCount = coder.decodeInt64(QStringLiteral("childFileCount"));
    // The flag itself is not archived; a count above zero stands for it.
    record->childFilesKeptApart = record->childFileCount > 0;
    record->childDirectories = coder.decodeValue(QStringLiteral("childDirectories"), nodeClasses).toList();
    const QStringList mapClasses{kNSMutableDictionary, kNSDictionary, kNSString, kNSNumber};
    record->m_childFileStatus = coder.decodeValue(QStringLiteral("childFileStatus"), mapClasses).toMap();
    record->m_childFileProgress = coder.decodeValue(QStringLiteral("childFileProgress"), mapClasses).toMap();
    record->m_targetCache = coder.decodeValue(QStringLiteral("targetCache"), mapClasses).toMap();
    const QVariantMap children = coder
                                     .decodeValue(QStringLiteral("singleFileResumeData"),
                                                  {kNSMutableDictionary, kNSDictionary, kNSString,
                                                   AFUploadResumeData::archiveClassName()})
                                     .toMap();
    // The map is filled without the lock because no other thread can know this record yet.
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        auto child = std::dynamic_pointer_cast<AFUploadResumeData>(it.value().value<platform::CodablePtr>());
        if (!child) {
            // One bad child fails the whole decode, and the error set on the coder tells the
            // caller why.
            coder.failWithError(platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                                QStringLiteral("a child record has an unexpected class")));
            return nullptr;
        }
        record->m_singleFileResumeData.insert(it.key(), child);
    }
    // The decode calls above are not checked one by one; this check keeps a partly filled record
    // from getting out.
    if (coder.failed())
        return nullptr;
    return record;
}

// Repeated and concurrent calls are fine, as call_once runs the body a single time. The child
// class is registered too, since folder archives contain child records.
void AFFolderUploadResumeData::registerCodableClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        AFUploadResumeData::registerCodableClass();
        platform::registerCodableClass(archiveClassName(),
                                       [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr { return initWithCoder(coder); });
    });
}
