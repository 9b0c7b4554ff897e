/*
 * Turns the state of a folder task into the root map of its resume file, and such a map back into
 * task state. encode reads the task and builds the map, taking the child entries from an
 * EntryCache when one is given. On the way back decode checks a parsed map and fills a Restored
 * without touching a task, and apply then puts that Restored into the task. Since decode ends
 * before apply begins, a refused file changes nothing. apply finally compares the children marked
 * completed with the files on disk and sends those that do not match back to waiting.
 */
#include "transfer/AFFolderResumeData.h"

#include "platform/property_list.h"

#include <QFileInfo>

#include <cmath>
#include <mutex>

namespace folder_resume {
namespace {

bool isNumber(const QVariant &value)
{
    return platform::isPropertyListInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// These tests look at the stored type and convert nothing. QVariant would turn the string "12"
// into 12 through toLongLong(), and a damaged file would then pass as a good one.
bool isString(const QVariant &value) { return value.typeId() == QMetaType::QString; }
bool isMap(const QVariant &value) { return value.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant &value) { return value.typeId() == QMetaType::QVariantList; }
bool isBool(const QVariant &value) { return value.typeId() == QMetaType::Bool; }

// A null string is written as an empty one, so the key still holds a string, which readEntry
// demands when the file is read back.
QString orEmpty(const QString &value) { return value.isNull() ? QStringLiteral("") : value; }

// readEntry asks for each of these seven keys with the matching type when it reads a file record.
// Dropping or renaming one here makes decode refuse the whole file.
QVariantMap fileEntry(const AFFileNode &file)
{
    return {{QStringLiteral("fileID"), orEmpty(file.fileID())},
            {QStringLiteral("fileName"), orEmpty(file.fileName())},
            {QStringLiteral("fileSize"), file.fileSize()},
            {QStringLiteral("pickCode"), orEmpty(file.pickCode())},
            {QStringLiteral("sha1"), orEmpty(file.sha1())},
            {QStringLiteral("isDirectory"), file.isDirectory()},
            {QStringLiteral("parentID"), orEmpty(file.parentID())}};
}

// Directories carry only the four keys that readEntry checks without the file fields; size, pick
// code and hash are not kept for them.
QVariantMap directoryEntry(const AFFileNode &directory)
{
    return {{QStringLiteral("fileID"), orEmpty(directory.fileID())},
            {QStringLiteral("fileName"), orEmpty(directory.fileName())},
            {QStringLiteral("parentID"), orEmpty(directory.parentID())},
            {QStringLiteral("isDirectory"), directory.isDirectory()}};
}

// The way without a cache: every entry is built anew. A missing list and an empty one both give an
// empty list, so the file does not tell them apart.
QVariantList entries(const std::optional<AFFileNodeList> &records, QVariantMap (*entry)(const AFFileNode &))
{
    QVariantList list;
    if (records) {
        for (const AFFileNodePtr &record : *records) {
            if (record)
                list.append(entry(*record));
        }
    }
    return list;
}

// Compares every value that fileEntry or directoryEntry writes. A field added to an entry must
// also be added to Slot and to this test, or a record changed only in that field would keep its
// old entry.
bool sameAsBefore(const EntryCache::Slot &slot, const AFFileNode &record)
{
    return slot.fileSize == record.fileSize() && slot.isDirectory == record.isDirectory()
           && slot.fileID == record.fileID() && slot.fileName == record.fileName() && slot.pickCode == record.pickCode()
           && slot.sha1 == record.sha1() && slot.parentID == record.parentID();
}

// The list's entries, from the kept slots where the record is unchanged; the slots then describe it.
QVariantList cachedEntries(std::vector<EntryCache::Slot> &kept, const std::optional<AFFileNodeList> &records,
                           QVariantMap (*entry)(const AFFileNode &))
{
    QVariantList list;
    std::vector<EntryCache::Slot> next;
    if (records) {
        list.reserve(records->size());
        next.reserve(size_t(records->size()));
        for (const AFFileNodePtr &record : *records) {
            if (!record)
                continue;
            // The place counts the records kept so far, not the position in the input: for A,
            // null, B the record B is compared with slot 1, where the previous save left it.
            const size_t at = next.size();
            // Slots are matched by place alone. One changed record rebuilds one entry, while
            // removing the first of 1000 different records shifts the rest and rebuilds all 999;
            // the result is right either way, only slower.
            if (at < kept.size() && sameAsBefore(kept[at], *record)) {
                // Moving the slot out is fine because each place is visited once and the old
                // vector is replaced at the end.
                next.push_back(std::move(kept[at]));
            } else {
                next.push_back({record->fileID(), record->fileName(), record->pickCode(), record->sha1(),
                                record->parentID(), record->fileSize(), record->isDirectory(), entry(*record)});
            }
            list.append(next.back().entry);
        }
    }
    // Slots past the end of a shorter list go away here, and a missing list empties the cache.
    kept = std::move(next);
    return list;
}

// Only string keys with number values: a damaged map writes what it can.
QVariantMap numbersOnly(const QVariantMap &map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Booleans become 1 or 0 because readNumberMap accepts only numbers later, and one wrong
        // value there refuses the whole file. So {a: 2, b: true, c: "x"} is written as {a: 2, b:
        // 1}.
        if (isNumber(it.value()) || isBool(it.value()))
            result.insert(it.key(), it.value().typeId() == QMetaType::Bool ? QVariant(qint64(it.value().toBool()))
                                                                           : it.value());
    }
    return result;
}

// Carries the caller's optional reason string through the readers. fail() returns false, so a
// reader that returns bool can note the reason and leave in one statement.
struct Reader {
    QString *why;
    bool fail(const QString &reason)
    {
        if (why)
            *why = reason;
        return false;
    }
};

// A child record from an entry whose keys all have the expected types.
AFFileNodePtr readEntry(const QVariant &value, bool withFileFields, Reader &reader)
{
    if (!isMap(value)) {
        reader.fail(QStringLiteral("an entry is not a map"));
        return nullptr;
    }
    const QVariantMap entry = value.toMap();
    const QStringList strings = withFileFields
                                    ? QStringList{"fileID", "fileName", "pickCode", "sha1", "parentID"}
                                    : QStringList{"fileID", "fileName", "parentID"};
    for (const QString &key : strings) {
        // A missing key gives an invalid QVariant, which is not a string either, so absent and
        // wrongly typed keys are refused alike. An empty string passes; only fileID is checked for
        // that further down.
        if (!isString(entry.value(key))) {
            reader.fail(QStringLiteral("entry key %1 is not a string").arg(key));
            return nullptr;
        }
    }
    if (!isBool(entry.value(QStringLiteral("isDirectory")))) {
        reader.fail(QStringLiteral("entry key isDirectory is not a boolean"));
        return nullptr;
    }
    if (withFileFields && !platform::isPropertyListInteger(entry.value(QStringLiteral("fileSize")))) {
        reader.fail(QStringLiteral("entry key fileSize is not an integer"));
        return nullptr;
    }
    const QString fileID = entry.value(QStringLiteral("fileID")).toString();
    // The ID is the key under which apply looks up the child's status, so a record without one
    // could not be matched to its state.
    if (fileID.isEmpty()) {
        reader.fail(QStringLiteral("an entry has no fileID"));
        return nullptr;
    }
    auto node = AFFileNode::create(fileID, entry.value(QStringLiteral("parentID")).toString(),
                                   entry.value(QStringLiteral("fileName")).toString(),
                                   entry.value(QStringLiteral("isDirectory")).toBool());
    if (withFileFields) {
        node->setFileSize(entry.value(QStringLiteral("fileSize")).toLongLong());
        node->setPickCode(entry.value(QStringLiteral("pickCode")).toString());
        node->setSha1(entry.value(QStringLiteral("sha1")).toString());
    }
    return node;
}

bool readRecords(const QVariantMap &root, const QString &key, bool withFileFields, AFFileNodeList *out, Reader &reader)
{
    const QVariant value = root.value(key);
    if (!value.isValid())
        return true; // an older file without the list: nothing of that kind
    if (!isList(value))
        return reader.fail(QStringLiteral("%1 is not a list").arg(key));
    for (const QVariant &item : value.toList()) {
        // One bad entry ends the reading. The records before it are already in the output, but
        // decode then discards the whole Restored.
        AFFileNodePtr node = readEntry(item, withFileFields, reader);
        if (!node)
            return false;
        out->append(node);
    }
    return true;
}

bool readNumberMap(const QVariantMap &root, const QString &key, bool wholeNumbers, QVariantMap *out, Reader &reader)
{
    const QVariant value = root.value(key);
    // Unlike the record lists, a missing map is an error: encode writes both number maps each
    // time, even when they are empty.
    if (!isMap(value))
        return reader.fail(QStringLiteral("%1 is missing or not a map").arg(key));
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const bool ok = wholeNumbers ? platform::isPropertyListInteger(it.value()) : isNumber(it.value());
        // Only the fractional values need the finite test; it keeps NaN and infinity out of the
        // progress map.
        if (!ok || (!wholeNumbers && !std::isfinite(it.value().toDouble())))
            return reader.fail(QStringLiteral("%1 holds a value of the wrong type").arg(key));
        // Values are brought to one type per map, qint64 for whole numbers and double otherwise,
        // so a progress stored as the integer 1 comes back as 1.0.
        out->insert(it.key(), wholeNumbers ? QVariant(it.value().toLongLong()) : QVariant(it.value().toDouble()));
    }
    return true;
}

} // namespace

// Files and directories keep separate slots because their entries hold different keys; a slot
// shared between them could put a directory's entry into the file list.
QVariantList EntryCache::files(const std::optional<AFFileNodeList> &records)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return cachedEntries(m_files, records, fileEntry);
}

QVariantList EntryCache::directories(const std::optional<AFFileNodeList> &records)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return cachedEntries(m_directories, records, directoryEntry);
}

QVariantMap encode(const AFTransferTask &task, const SchedulerState &state, EntryCache *cache)
{
    QVariantMap root;
    // Read once, so that taskName, originalFileName and folderName hold the same text even if the
    // task is renamed meanwhile.
    const QString name = task.taskName();
    root.insert(QStringLiteral("taskID"), orEmpty(task.taskID()));
    root.insert(QStringLiteral("taskName"), orEmpty(name));
    root.insert(QStringLiteral("localPath"), orEmpty(task.localPath()));
    root.insert(QStringLiteral("folderPickCode"), orEmpty(task.folderPickCode()));
    root.insert(QStringLiteral("status"), task.status());
    root.insert(QStringLiteral("itemType"), task.itemType());
    // Without a name these two keys are left out, while taskName is still written as an empty
    // string.
    if (!name.isEmpty()) {
        root.insert(QStringLiteral("originalFileName"), name);
        root.insert(QStringLiteral("folderName"), name);
    }
    const QDateTime created = task.createTime();
    // Seconds with a fraction: 1500 ms after the epoch is written as 1.5. An invalid time becomes
    // 0, which apply takes as no time at all.
    root.insert(QStringLiteral("createTime"), created.isValid() ? double(created.toMSecsSinceEpoch()) / 1000.0 : 0.0);
    root.insert(QStringLiteral("lastSaveTime"), state.saveTime);

    // The values are collected into locals first, so the task's lock is not held while the child
    // entries are built.
    QVariantMap statuses, progress;
    std::optional<AFFileNodeList> files, directories;
    qint64 completed = 0, failed = 0, active = 0;
    {
        // The maps in one holding of the task's lock, the counters next, the lists in another.
        std::lock_guard<std::recursive_mutex> lock(task.monitor());
        statuses = numbersOnly(task.childFileStatus());
        progress = numbersOnly(task.childFileProgress());
    }
    // The counters may belong to a slightly later moment than the maps. A restore does not rely on
    // them, since decode checks their type and does not hand them on.
    completed = task.completedChildCount();
    failed = task.failedChildCount();
    active = task.activeChildCount();
    {
        std::lock_guard<std::recursive_mutex> lock(task.monitor());
        files = task.childFiles();
        directories = task.childDirectories();
    }
    root.insert(QStringLiteral("childFileStatus"), statuses);
    root.insert(QStringLiteral("childFileProgress"), progress);
    root.insert(QStringLiteral("completedChildCount"), completed);
    root.insert(QStringLiteral("failedChildCount"), failed);
    root.insert(QStringLiteral("activeChildCount"), active);
    root.insert(QStringLiteral("childFiles"), cache ? cache->files(files) : entries(files, fileEntry));
    root.insert(QStringLiteral("childDirectories"),
                cache ? cache->directories(directories) : entries(directories, directoryEntry));
    root.insert(QStringLiteral("rootFolderID"), orEmpty(task.rootFolderID()));
    root.insert(QStringLiteral("isRunning"), state.isRunning);
    root.insert(QStringLiteral("maxConcurrentSmallFiles"), state.maxConcurrentSmallFiles);
    root.insert(QStringLiteral("smallFileSizeThreshold"), state.smallFileSizeThreshold);
    return root;
}

std::optional<Restored> decode(const QVariant &root, const QString &taskID, QString *why)
{
    Reader reader{why};
    if (!isMap(root)) {
        reader.fail(QStringLiteral("the root is not a map"));
        return std::nullopt;
    }
    const QVariantMap map = root.toMap();
    const QVariant storedID = map.value(QStringLiteral("taskID"));
    // encode writes a null task ID as an empty string, so an empty taskID could match such a file;
    // it is refused separately.
    if (!isString(storedID) || storedID.toString() != taskID || taskID.isEmpty()) {
        reader.fail(QStringLiteral("the file belongs to another task"));
        return std::nullopt;
    }
    Restored restored;
    // The chain stops at the first reader that fails, so the reason names the first problem found
    // in this order.
    if (!readNumberMap(map, QStringLiteral("childFileStatus"), true, &restored.childFileStatus, reader)
        || !readNumberMap(map, QStringLiteral("childFileProgress"), false, &restored.childFileProgress, reader)
        || !readRecords(map, QStringLiteral("childFiles"), true, &restored.childFiles, reader)
        || !readRecords(map, QStringLiteral("childDirectories"), false, &restored.childDirectories, reader))
        return std::nullopt;
    for (const QString &key : {QStringLiteral("completedChildCount"), QStringLiteral("failedChildCount"),
                               QStringLiteral("activeChildCount")}) {
        const QVariant value = map.value(key);
        // A counter may be absent, but one of the wrong type marks the file as damaged and refuses
        // it, although its value is not used.
        if (value.isValid() && !platform::isPropertyListInteger(value)) {
            reader.fail(QStringLiteral("%1 is not an integer").arg(key));
            return std::nullopt;
        }
    }
    const QVariant rootFolder = map.value(QStringLiteral("rootFolderID"));
    if (rootFolder.isValid() && !isString(rootFolder)) {
        reader.fail(QStringLiteral("rootFolderID is not a string"));
        return std::nullopt;
    }
    // An absent key gives a null string here, not an error.
    restored.rootFolderID = rootFolder.toString();
    const QVariant created = map.value(QStringLiteral("createTime"));
    if (created.isValid()) {
        // NaN and infinity are refused here. A missing time leaves the default 0, and the upper
        // limit is applied later, in apply.
        if (!isNumber(created) || !std::isfinite(created.toDouble())) {
            reader.fail(QStringLiteral("createTime is not a number"));
            return std::nullopt;
        }
        restored.createTime = created.toDouble();
    }
    return restored;
}

void apply(AFTransferTask &task, const Restored &restored)
{
    {
        // One holding of the lock covers the whole replacement, so a thread that takes the same
        // lock cannot find the new maps beside the old children.
        std::lock_guard<std::recursive_mutex> lock(task.monitor());
        // The maps go in before the child lists because setFolderStructureWithFiles works with the
        // maps it finds in the task.
        task.setChildFileStatus(restored.childFileStatus);
        task.setChildFileProgress(restored.childFileProgress);
        // Keeps the restored maps (an empty one starts every child as waiting) and sums the
        // total size of the children.
        task.setFolderStructureWithFiles(restored.childFiles, restored.childDirectories, restored.rootFolderID);
        // Only a time a date can hold (before the year 10000): a damaged file's huge number is ignored.
        if (restored.createTime > 0 && restored.createTime < 253402300800.0)
            task.setCreateTime(QDateTime::fromMSecsSinceEpoch(qint64(restored.createTime * 1000.0)));
        // Children that were in flight when the file was written start again.
        task.resetInterruptedChildFiles();
    }
    // A child marked completed must be on disk with its size.
    for (const AFFileNodePtr &child : restored.childFiles) {
        // This loop runs after the lock is released, because it asks the file system about each
        // completed child and that can be slow.
        bool isNumberValue = false;
        // A child missing from the map converts to 0 with the flag false; the flag keeps that 0
        // from being taken for a status. The conversion stands left of the ||, so the flag is set
        // before it is read.
        if (restored.childFileStatus.value(child->fileID()).toLongLong(&isNumberValue) != AFTransferTask::Completed
            || !isNumberValue)
            continue;
        // No usable local path counts the same as a missing file: the child is downloaded again.
        const auto path = task.localPathForChildFile(child);
        const QFileInfo info(path.value_or(QString()));
        // Only existence and size are compared, not the content. A child recorded with 1000 bytes
        // stays completed if the file has 1000 bytes and goes back to waiting if it has 400.
        if (path && info.isFile() && info.size() == child->fileSize())
            continue;
        // Status and progress are reset together; otherwise the child would wait while still
        // showing the progress of its finished download.
        task.updateChildFileStatus(AFTransferTask::Waiting, child->fileID());
        task.updateChildFileProgress(0, child->fileID());
    }
}

} // namespace folder_resume
