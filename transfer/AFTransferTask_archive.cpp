// The task's keyed archive: 28 keys, with decoding repairs, and "pickCode" for a file download
// that has one (what its start asks an address with when it has none, or when the one it has
// expired; other tasks leave it out, as they always did, and a list without it reads as before).
// Error values (a child's last failure) are archived whole, as "NSError" objects: domain, code,
// description and the plain values of their user information.
#include "transfer/AFTransferTask.h"

#include "platform/property_list.h"

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

const QString kErrorClass = QStringLiteral("NSError");
const QString kDomainKey = QStringLiteral("NSDomain");
const QString kCodeKey = QStringLiteral("NSCode");
const QString kUserInfoKey = QStringLiteral("NSUserInfo");
const QString kDescriptionKey = QStringLiteral("NSLocalizedDescription");

const QString kNSString = QStringLiteral("NSString");
const QString kNSNumber = QStringLiteral("NSNumber");
const QString kNSArray = QStringLiteral("NSArray");
const QString kNSDictionary = QStringLiteral("NSDictionary");
const QString kNSDate = QStringLiteral("NSDate");
const QString kNSData = QStringLiteral("NSData");

// Builds the one error the decoding helpers report for damaged data. `why` is only the detail at
// the end of the text, so a caller tells these failures by domain and code, not by wording.
platform::Error corrupt(const QString &why)
{
    return platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                           QStringLiteral("The data couldn't be read because it isn't in the correct format: %1").arg(why));
}

// An error value as an archivable object.
class ArchivedError : public platform::Codable {
public:
    explicit ArchivedError(platform::Error error) : m_error(std::move(error)) {}
    // Must stay the same name that registerCodableClass registers ArchivedError::decode under,
    // because that name is how an archived error finds its way back to this class.
    QString className() const override { return kErrorClass; }
    const platform::Error &error() const { return m_error; }

    // Flattens the error into three keys. A null domain is written as an empty string, so the
    // domain key is there for every archived error, while a null description adds nothing to the
    // user information.
    void encodeWithCoder(platform::KeyedArchiver &coder) const override
    {
        coder.encodeString(kDomainKey, m_error.domain.isNull() ? QStringLiteral("") : m_error.domain);
        coder.encodeInt64(kCodeKey, m_error.code);
        QVariantMap info;
        // Only values with a plain form travel; anything else (a pointer, an object) is left out.
        for (auto it = m_error.userInfo.cbegin(); it != m_error.userInfo.cend(); ++it) {
            if (platform::isPropertyListValue(it.value()))
                info.insert(it.key(), it.value());
        }
        // The description has no key of its own: it travels inside the user information and
        // replaces a value already held there under the same key. decode takes it out again, so a
        // round trip does not leave a second copy in userInfo.
        if (!m_error.localizedDescription.isNull())
            info.insert(kDescriptionKey, m_error.localizedDescription);
        coder.encodeValue(kUserInfoKey, info);
    }

    // Reverses encodeWithCoder. Each refusal both records the failure on the coder and returns
    // null, since a null result alone would not say why decoding stopped.
    static platform::CodablePtr decode(platform::KeyedUnarchiver &coder)
    {
        platform::Error error;
        error.domain = coder.decodeString(kDomainKey);
        const qint64 code = coder.decodeInt64(kCodeKey);
        // The class list covers nested values as well as the dictionary itself, so a new kind of
        // value let through by the encoder has to be named here too.
        const QVariant info = coder.decodeValue(kUserInfoKey, {kNSDictionary, kNSArray, kNSString, kNSNumber, kNSDate, kNSData});
        if (coder.failed())
            return nullptr;
        // A missing dictionary is accepted and becomes an empty map through toMap below. Only a
        // value that is present but of another type counts as corrupt.
        if (!info.isNull() && info.typeId() != QMetaType::QVariantMap) {
            coder.failWithError(corrupt(QStringLiteral("an error's user information is not a dictionary")));
            return nullptr;
        }
        // The archive holds 64 bits but the field is an int, so the range is tested before the
        // cast. A code of 5000000000 is refused here; narrowed to 32 bits it would turn into
        // 705032704, a different error.
        if (code < INT_MIN || code > INT_MAX) {
            coder.failWithError(corrupt(QStringLiteral("an error code is out of range")));
            return nullptr;
        }
        error.code = int(code);
        error.userInfo = info.toMap();
        // take removes the entry whatever its type, so a description that is not a string is
        // dropped rather than left among the user information.
        const QVariant description = error.userInfo.take(kDescriptionKey);
        if (description.typeId() == QMetaType::QString)
            error.localizedDescription = description.toString();
        return std::make_shared<ArchivedError>(error);
    }

private:
    platform::Error m_error;
};

// The entries of `map` whose key is a non-empty string and whose value is a number.
QVariantMap numbersOnly(const QVariantMap &map)
{
    QVariantMap kept;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The test is on the stored type, not on whether the value could be converted: a string
        // "3" is left out, not turned into 3. Both the status and the progress map pass through
        // here, hence whole and fractional kinds side by side.
        switch (it.value().typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Bool:
            kept.insert(it.key(), it.value());
            break;
        default:
            break;
        }
    }
    return kept;
}

// Returns std::nullopt for a missing key and for a failure alike; the caller tells them apart with
// coder.failed(). An archived empty array gives an empty list, which is not the same as no list at
// all.
std::optional<AFFileNodeList> decodeNodeList(platform::KeyedUnarchiver &coder, const QString &key)
{
    const QVariant value = coder.decodeValue(key, {kNSArray, AFFileNode::archiveClassName()});
    if (coder.failed() || value.isNull())
        return std::nullopt;
    if (value.typeId() != QMetaType::QVariantList) {
        coder.failWithError(corrupt(QStringLiteral("value for key '%1' is not an array").arg(key)));
        return std::nullopt;
    }
    AFFileNodeList nodes;
    const QVariantList items = value.toList();
    nodes.reserve(items.size());
    for (const QVariant &item : items) {
        // The cast gives null both for a value that holds no codable object and for an object of
        // another class. One such item refuses the whole list, instead of handing back a folder
        // with a child silently missing.
        auto node = std::dynamic_pointer_cast<AFFileNode>(item.value<platform::CodablePtr>());
        if (!node) {
            coder.failWithError(corrupt(QStringLiteral("'%1' holds a value that is not a file record").arg(key)));
            return std::nullopt;
        }
        nodes.append(node);
    }
    return nodes;
}

// Like decodeNodeList, but a missing key and a failure both give an empty map, so here too
// coder.failed() is the only sign of damage. The dictionary class is added to the caller's value
// classes, which therefore name just the contents.
QVariantMap decodeMap(platform::KeyedUnarchiver &coder, const QString &key, const QStringList &valueClasses)
{
    const QVariant value = coder.decodeValue(key, QStringList{kNSDictionary} + valueClasses);
    if (coder.failed() || value.isNull())
        return {};
    if (value.typeId() != QMetaType::QVariantMap) {
        coder.failWithError(corrupt(QStringLiteral("value for key '%1' is not a dictionary").arg(key)));
        return {};
    }
    return value.toMap();
}

} // namespace

void AFTransferTask::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    // The single fields are written under the monitor. The children's records and states, many
    // for a large folder, are taken under it (the records as snapshots, which the threads that
    // change them under the monitor cannot touch) and written after it: encoding them took tens
    // of milliseconds, for which the threads updating the task waited.
    std::unique_lock<std::recursive_mutex> lock(m_monitor);
    // Null and empty differ here: a null string writes no key, an empty one is written. The lambda
    // captures the coder alone and no task field, which is why it can still be used after the
    // monitor is released.
    const auto string = [&coder](const QString &key, const QString &value) {
        if (!value.isNull())
            coder.encodeString(key, value);
    };
    AFFileNode::ArchiveSnapshots taken;
    const auto nodes = [&coder](const QString &key, const QVariant &items) {
        if (items.isValid())
            coder.encodeValue(key, items);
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
    if (m_taskType == Download && m_itemType == File && !m_pickCode.isEmpty())
        string(QStringLiteral("pickCode"), m_pickCode);
    // Everything from here to the unlock is only collected, not encoded. The Qt maps are
    // implicitly shared, so copying one costs little more than a reference count, and a thread
    // that changes the task's map later detaches from the copy kept here.
    const QVariant childFiles = AFFileNode::archiveSnapshots(m_childFiles, taken);
    const QVariant childDirectories = AFFileNode::archiveSnapshots(m_childDirectories, taken);
    const platform::CodablePtr fileTree = m_fileTree ? m_fileTree->archiveSnapshot(taken) : nullptr;
    const QVariantMap childFileStatus = m_childFileStatus;
    const QVariantMap childFileProgress = m_childFileProgress;
    const AFChildErrorMap childFileErrors = m_childFileErrors;
    const qint64 completedChildCount = m_completedChildCount;
    const qint64 failedChildCount = m_failedChildCount;
    const QString folderPickCode = m_folderPickCode;
    const QString rootFolderID = m_rootFolderID;
    // Below this line only the local copies may be used. Reading a member here would race with the
    // threads that update the task under the monitor, so a field added to the archive needs either
    // a copy above or its encoding before this point.
    lock.unlock();

    nodes(QStringLiteral("childFiles"), childFiles);
    nodes(QStringLiteral("childDirectories"), childDirectories);
    if (fileTree)
        coder.encodeObject(QStringLiteral("fileTree"), fileTree);
    // The three maps and the two counts are written even when empty or zero, unlike the lists and
    // the tree, which leave no key when there is nothing to store.
    coder.encodeValue(QStringLiteral("childFileStatus"), numbersOnly(childFileStatus));
    coder.encodeValue(QStringLiteral("childFileProgress"), numbersOnly(childFileProgress));
    QVariantMap errors;
    for (auto it = childFileErrors.cbegin(); it != childFileErrors.cend(); ++it) {
        // Each error is wrapped in an ArchivedError, since a plain error value is not an object
        // the archiver can store. An entry with an empty file identifier is skipped.
        if (!it.key().isEmpty())
            errors.insert(it.key(), QVariant::fromValue(platform::CodablePtr(std::make_shared<ArchivedError>(it.value()))));
    }
    coder.encodeValue(QStringLiteral("childFileErrors"), errors);
    coder.encodeInt64(QStringLiteral("completedChildCount"), completedChildCount);
    coder.encodeInt64(QStringLiteral("failedChildCount"), failedChildCount);
    string(QStringLiteral("folderPickCode"), folderPickCode);
    string(QStringLiteral("rootFolderID"), rootFolderID);
}

std::shared_ptr<AFTransferTask> AFTransferTask::initWithCoder(platform::KeyedUnarchiver &coder)
{
    // A bare record: a key missing from the archive leaves its field empty, 0 or false.
    auto task = std::make_shared<AFTransferTask>();
    // No lock is taken while the fields are filled: the task is local to this call, and no other
    // thread can reach it before it is returned.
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
    task->m_pickCode = coder.decodeString(QStringLiteral("pickCode"));
    task->m_childFiles = decodeNodeList(coder, QStringLiteral("childFiles"));
    task->m_childDirectories = decodeNodeList(coder, QStringLiteral("childDirectories"));
    task->m_fileTree = coder.decodeObject<AFFileNode>(QStringLiteral("fileTree"), {AFFileNode::archiveClassName()});
    // Strings are allowed as values here as well, so a damaged entry does not fail the archive. It
    // stays in the map but has no effect: statusOf and numberOf read it as no value, and
    // numbersOnly leaves it out of the next archive.
    task->m_childFileStatus = decodeMap(coder, QStringLiteral("childFileStatus"), {kNSString, kNSNumber});
    task->m_childFileProgress = decodeMap(coder, QStringLiteral("childFileProgress"), {kNSString, kNSNumber});
    // Held in a local map because its values are still ArchivedError objects. They are unwrapped
    // into m_childFileErrors only after the failure check below.
    const QVariantMap errors = decodeMap(coder, QStringLiteral("childFileErrors"), {kNSString, kErrorClass});
    task->m_completedChildCount = coder.decodeInt64(QStringLiteral("completedChildCount"));
    task->m_failedChildCount = coder.decodeInt64(QStringLiteral("failedChildCount"));
    task->m_folderPickCode = coder.decodeString(QStringLiteral("folderPickCode"));
    task->m_rootFolderID = coder.decodeString(QStringLiteral("rootFolderID"));
    // One check serves all the reads above, so a failure in any field gives no task rather than a
    // partly filled one. Keep new decode calls above this line.
    if (coder.failed())
        return nullptr;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        // Values of another kind (a string) are dropped, as the encoder would drop them.
        if (auto archived = std::dynamic_pointer_cast<ArchivedError>(it.value().value<platform::CodablePtr>()))
            task->m_childFileErrors.insert(it.key(), archived->error());
    }
    // Transient values start over; the child maps exist (possibly empty); the cache is invalid.
    task->m_transferSpeed = 0;
    task->m_startTime = QDateTime();
    task->m_finishTime = QDateTime();
    task->m_error.reset();
    task->m_verifyProgress = 0;
    // The active count is not archived, while the completed and failed counts are read back above.
    // resetInterruptedChildFiles recounts all three from the status map.
    task->m_activeChildCount = 0;
    task->m_fileListCacheValid = false;
    return task;
}

// Has to run before a task is decoded, so that the class names in the archive can be resolved.
// Calling it again is harmless: call_once runs the block a single time and makes concurrent
// callers wait until it has finished.
void AFTransferTask::registerCodableClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A task's archive contains file records and errors, so their classes are registered along
        // with its own. ArchivedError is local to this file, which makes this the one place that
        // can register it.
        AFFileNode::registerCodableClass();
        platform::registerCodableClass(kErrorClass, &ArchivedError::decode);
        // The lambda adapts the return type: initWithCoder gives a pointer to a task, while the
        // registered function gives a CodablePtr.
        platform::registerCodableClass(archiveClassName(), [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr {
            return initWithCoder(coder);
        });
    });
}
