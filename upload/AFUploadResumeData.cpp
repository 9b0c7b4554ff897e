/*
 * Holds the progress record of a segmented upload and converts it to and from a keyed archive, so
 * that the upload can go on later. After initWithCoder has rebuilt a record, isValidResumeData
 * checks that its numbers agree with each other and isCompatibleWithFile checks it against the
 * file on disk. Decoding runs neither check, so a caller has to ask for both before relying on the
 * record. The upload target travels as a nested object through a small wrapper class, and
 * credentials are stripped on the way out as well as on the way in.
 */
#include "upload/AFUploadResumeData.h"

#include "upload/AFUploadResumeArchive_p.h"

#include <QFileInfo>

#include <mutex>

namespace {

// These names tell the decoder which classes it may accept for a value. For a collection, the
// classes of its elements are listed too.
const QString kNSString = QStringLiteral("NSString");
const QString kNSNumber = QStringLiteral("NSNumber");
const QString kNSArray = QStringLiteral("NSArray");
const QString kNSMutableArray = QStringLiteral("NSMutableArray");
const QString kNSDictionary = QStringLiteral("NSDictionary");
const QString kNSDate = QStringLiteral("NSDate");
const QString kTargetClass = QStringLiteral("AFUploadTarget");

// The upload target as an archived object.
class ArchivedTarget : public platform::Codable {
public:
    explicit ArchivedTarget(AFUploadTarget target) : m_target(std::move(target)) {}
    QString className() const override { return kTargetClass; }
    const AFUploadTarget &target() const { return m_target; }

    void encodeWithCoder(platform::KeyedArchiver &coder) const override
    {
        coder.encodeString(QStringLiteral("target"), m_target.target());
        coder.encodeString(QStringLiteral("path"), m_target.path());
        coder.encodeBool(QStringLiteral("isLocked"), m_target.isLocked());
        coder.encodeDate(QStringLiteral("lockTime"), m_target.lockTime());
    }
    static platform::CodablePtr decode(platform::KeyedUnarchiver &coder)
    {
        AFUploadTarget target;
        target.setTarget(coder.decodeString(QStringLiteral("target")));
        target.setPath(coder.decodeString(QStringLiteral("path")));
        target.setIsLocked(coder.decodeBool(QStringLiteral("isLocked")));
        target.setLockTime(coder.decodeDate(QStringLiteral("lockTime")));
        // Read errors collect in the coder, so one check after the last field covers all of them
        // and no half-filled target is returned.
        if (coder.failed())
            return nullptr;
        return std::make_shared<ArchivedTarget>(target);
    }

private:
    AFUploadTarget m_target;
};

// Times of 1000 ms and 1001 ms count as the same, 1000 ms and 1002 ms do not.
bool sameInstant(const QDateTime &a, const QDateTime &b)
{
    // Dates travel through the archive as floating seconds: allow the last millisecond to round.
    return qAbs(a.toMSecsSinceEpoch() - b.toMSecsSinceEpoch()) <= 1;
}

} // namespace

namespace afupload {
QString decodedText(platform::KeyedUnarchiver &coder, const QString &key)
{
    const QVariant value = coder.decodeValue(key, {kNSString});
    // Null rather than empty, which lets isValidResumeData tell a missing fileName from an empty
    // one.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
} // namespace afupload

AFUploadResumeData::AFUploadResumeData() : lastSaveTime(QDateTime::currentDateTimeUtc()) {}

bool AFUploadResumeData::isValidResumeData() const
{
    // The file name may be empty but not null; the task identifier and path must have content.
    if (taskID.isEmpty() || fileName.isNull() || localPath.isEmpty())
        return false;
    if (totalSize <= 0 || totalSegments <= 0)
        return false;
    // currentSegment counts finished segments, so it may equal totalSegments. With 2 of 4 done,
    // the record needs exactly two ETags and a non-empty uploadId; with 0 done, the uploadId may
    // still be empty.
    if (currentSegment < 0 || currentSegment > totalSegments)
        return false;
    if (uploadedETags.size() != currentSegment)
        return false;
    if (currentSegment > 0 && uploadId.isEmpty())
        return false;
    // Only a positive size is held to the minimum; 0 passes.
    if (segmentSize > 0 && segmentSize < kMinimumRecordedSegmentSize)
        return false;
    return transferredBytes >= 0 && transferredBytes <= totalSize;
}

bool AFUploadResumeData::isCompatibleWithFile(const QString &path, qint64 size) const
{
    // The path is compared as text, so another spelling of the same location does not match.
    if (localPath != path || totalSize != size)
        return false;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Without a recorded modification time, the path, size and existence of the file decide. The
    // same holds below when the file system gives no valid time.
    if (!fileModificationTime.isValid())
        return true;
    const QDateTime modified = info.lastModified();
    return !modified.isValid() || sameInstant(modified, fileModificationTime);
}

double AFUploadResumeData::uploadProgress() const
{
    // Measured in segments, not bytes: 3 of 4 gives 0.75. The test avoids a division by zero in a
    // record that has not been filled in.
    return totalSegments < 1 ? 0.0 : double(currentSegment) / double(totalSegments);
}

QString AFUploadResumeData::description() const
{
    return QStringLiteral("<AFUploadResumeData: %1> fileName=%2, progress=%3%, segments=%4/%5, uploadId=%6")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), fileName)
        .arg(uploadProgress() * 100.0, 0, 'f', 1)
        .arg(currentSegment)
        .arg(totalSegments)
        .arg(uploadId.isEmpty() ? QStringLiteral("(null)") : uploadId);
}

QVariantMap AFUploadResumeData::withoutCredentials(const QVariantMap &parameters)
{
    QVariantMap kept = parameters;
    // The names must match exactly, including case. The caller's map stays unchanged because the
    // removal works on a copy.
    for (const char *secret : {"AccessKeyId", "AccessKeySecret", "SecurityToken"})
        kept.remove(QLatin1String(secret));
    return kept;
}

void AFUploadResumeData::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    coder.encodeString(QStringLiteral("uploadId"), uploadId);
    coder.encodeValue(QStringLiteral("uploadedETags"), QVariant(uploadedETags));
    // Filtered for the archive only; the record in memory keeps its credentials for the running
    // upload.
    coder.encodeValue(QStringLiteral("ossParams"), ossParams.isEmpty() ? QVariant() : QVariant(withoutCredentials(ossParams)));
    coder.encodeString(QStringLiteral("fileSHA1"), fileSHA1);
    // The key is left out when there is no target, and initWithCoder then leaves uploadTarget
    // unset.
    if (uploadTarget)
        coder.encodeObject(QStringLiteral("uploadTarget"), std::make_shared<ArchivedTarget>(*uploadTarget));
    coder.encodeString(QStringLiteral("taskID"), taskID);
    coder.encodeString(QStringLiteral("fileName"), fileName);
    coder.encodeString(QStringLiteral("localPath"), localPath);
    coder.encodeDate(QStringLiteral("lastSaveTime"), lastSaveTime);
    coder.encodeDate(QStringLiteral("fileModificationTime"), fileModificationTime);
    coder.encodeInt64(QStringLiteral("currentSegment"), currentSegment);
    coder.encodeInt64(QStringLiteral("segmentSize"), segmentSize);
    coder.encodeInt64(QStringLiteral("totalSegments"), totalSegments);
    coder.encodeInt64(QStringLiteral("transferredBytes"), transferredBytes);
    coder.encodeInt64(QStringLiteral("totalSize"), totalSize);
}

std::shared_ptr<AFUploadResumeData> AFUploadResumeData::initWithCoder(platform::KeyedUnarchiver &coder)
{
    // The constructor stamps the current time into lastSaveTime; the archived value replaces it
    // below.
    auto record = std::make_shared<AFUploadResumeData>();
    auto text = [&](const char *key) { return afupload::decodedText(coder, QLatin1String(key)); };
    record->uploadId = text("uploadId");
    const QVariant tags = coder.decodeValue(QStringLiteral("uploadedETags"), {kNSMutableArray, kNSArray, kNSString});
    for (const QVariant &tag : tags.toList()) {
        if (tag.typeId() != QMetaType::QString) {
            // One bad tag rejects the whole record. Skipping it would leave fewer tags than
            // finished segments and move the later ones out of place. Setting the error on the
            // coder gives the caller a reason along with the null result.
            coder.failWithError(platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                                QStringLiteral("a part tag is not a text")));
            return nullptr;
        }
        record->uploadedETags << tag.toString();
    }
    const QVariant parameters =
        coder.decodeValue(QStringLiteral("ossParams"), {kNSDictionary, kNSString, kNSNumber, kNSArray});
    // Stripped again on reading, so that credentials present in an archive do not get into the
    // record.
    record->ossParams = withoutCredentials(parameters.toMap());
    record->fileSHA1 = text("fileSHA1");
    // A missing or different object makes the cast give null. Otherwise the target is copied out
    // of the wrapper, which is not kept.
    if (auto target = std::dynamic_pointer_cast<ArchivedTarget>(coder.decodeObject(QStringLiteral("uploadTarget"), {kTargetClass})))
        record->uploadTarget = std::make_shared<AFUploadTarget>(target->target());
    record->taskID = text("taskID");
    record->fileName = text("fileName");
    record->localPath = text("localPath");
    record->lastSaveTime = coder.decodeDate(QStringLiteral("lastSaveTime"));
    record->fileModificationTime = coder.decodeDate(QStringLiteral("fileModificationTime"));
    record->currentSegment = coder.decodeInt64(QStringLiteral("currentSegment"));
    record->segmentSize = coder.decodeInt64(QStringLiteral("segmentSize"));
    record->totalSegments = coder.decodeInt64(QStringLiteral("totalSegments"));
    record->transferredBytes = coder.decodeInt64(QStringLiteral("transferredBytes"));
    record->totalSize = coder.decodeInt64(QStringLiteral("totalSize"));
    // Checked before the record is handed out, since a field that failed to decode could otherwise
    // pass for a real value such as 0.
    if (coder.failed())
        return nullptr;
    return record;
}

void AFUploadResumeData::registerCodableClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Both classes are registered together because an archived record may contain a target.
        // The once flag makes repeated and concurrent calls harmless.
        platform::registerCodableClass(kTargetClass, &ArchivedTarget::decode);
        platform::registerCodableClass(archiveClassName(),
                                       [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr { return initWithCoder(coder); });
    });
}
