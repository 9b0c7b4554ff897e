/*
 * Turns one entry of a cloud download list into a task record, writes it back out under the same
 * keys, archives it and makes its display texts. Entries arrive as a QVariantMap or as a JSON
 * object, and both run through one template, so missing and odd values follow the same rules from
 * either source. toDictionary reverses that reading; initWithCoder reverses encodeWithCoder under
 * a separate set of keys. archiveClasses registers the decoder and names the classes to expect.
 * The display methods read the stored numbers and change nothing.
 */
#include "offline/AFOfflineTask.h"

#include "model/AFReplyValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <mutex>

namespace {

// The kinds of value that initWithCoder accepts inside fileList and errorCode; archiveClasses adds
// the task class itself to this list.
const QStringList kPlainClasses{QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSString"),
                                QStringLiteral("NSNumber"), QStringLiteral("NSData"), QStringLiteral("NSDate")};

// The entry's members are read the same way from a variant map and from a JSON object.
QVariant variantOf(const QVariant &value) { return value; }
// A JSON iterator dereferences to a proxy, not a value, so it is made a QJsonValue first.
// toVariant then turns nested arrays and objects into lists and maps, the form a variant map
// already has.
QVariant variantOf(QJsonValueConstRef value) { return QJsonValue(value).toVariant(); }

// The fallback stands for a missing key only. A key that is present but yields no text gets the
// literal in the last line instead, so "wp_path_id" becomes "0" when it is absent, not when its
// value is unusable.
template <typename Map>
QString textOf(const Map &dictionary, const QString &key, const QString &fallback)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return fallback;
    return AFReplyValue::textValue(*it).value_or(QString(QLatin1String("")));
}

template <typename Map>
qint64 integerOf(const Map &dictionary, const QString &key)
{
    // No separate check for absence: a missing key reaches integerValue as an invalid QVariant or
    // an undefined QJsonValue.
    return AFReplyValue::integerValue(dictionary.value(key));
}

// Seconds since 1970, fractions kept to the millisecond; invalid when absent or not a number.
template <typename Map>
QDateTime dateOf(const Map &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return {};
    const auto seconds = AFReplyValue::doubleValue(*it);
    // llround has no defined result for NaN or infinity, so such values end here as an invalid
    // date.
    if (!seconds || !std::isfinite(*seconds))
        return {};
    // Rounded, not truncated, because a decimal fraction is rarely exact in a double and could
    // land just under its millisecond. 1700000000.25 becomes 1700000000250 ms.
    return QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000.0), Qt::UTC);
}

template <typename Map>
AFOfflineTaskPtr taskFrom(const Map &d)
{
    auto task = std::make_shared<AFOfflineTask>();
    const QString empty(QLatin1String(""));
    task->setTaskID(textOf(d, QStringLiteral("hash"), empty));
    task->setName(textOf(d, QStringLiteral("name"), empty));
    task->setUrl(textOf(d, QStringLiteral("url"), empty));
    task->setInfoHash(textOf(d, QStringLiteral("info_hash"), empty));
    task->setType(integerOf(d, QStringLiteral("type")));
    task->setStatus(integerOf(d, QStringLiteral("status")));
    // The one text with a fallback of its own: an entry that names no folder is filed under "0".
    task->setSaveDirectoryID(textOf(d, QStringLiteral("wp_path_id"), QStringLiteral("0")));
    task->setFileSize(integerOf(d, QStringLiteral("size")));
    // The key and the member names cross here: "file_size" fills the downloaded size while "size"
    // fills fileSize. toDictionary crosses them the same way, so a change on one side needs the
    // other.
    task->setDownloadedSize(integerOf(d, QStringLiteral("file_size")));
    // Left unset when the key is missing, so the member stays a null QVariant and toDictionary
    // leaves the key out again. "errcode" below works alike.
    if (const auto it = d.constFind(QStringLiteral("file_list")); it != d.constEnd())
        task->setFileList(variantOf(*it));
    task->setPercentDone(integerOf(d, QStringLiteral("percent_done")));
    task->setDownloadSpeed(integerOf(d, QStringLiteral("rate_download")));
    task->setPeers(integerOf(d, QStringLiteral("peers")));
    task->setLeftTime(integerOf(d, QStringLiteral("left_time")));
    task->setCreateTime(dateOf(d, QStringLiteral("add_time")));
    task->setCompleteTime(dateOf(d, QStringLiteral("complete_time")));
    if (const auto it = d.constFind(QStringLiteral("errcode")); it != d.constEnd())
        task->setErrorCode(variantOf(*it));
    // The fallback is a null QString, which lets toDictionary tell an absent message from one that
    // was sent.
    task->setErrorMessage(textOf(d, QStringLiteral("error_msg"), QString()));
    return task;
}

// The inverse of dateOf: 1700000000250 ms gives 1700000000.25, and the rounding there restores the
// same millisecond when the map is read back.
double secondsOf(const QDateTime &date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

} // namespace

AFOfflineTaskPtr AFOfflineTask::taskWithDictionary(const QVariantMap &dictionary) { return taskFrom(dictionary); }

AFOfflineTaskPtr AFOfflineTask::taskWithJSONObject(const QJsonObject &dictionary) { return taskFrom(dictionary); }

QVariantMap AFOfflineTask::toDictionary() const
{
    QVariantMap d;
    const auto putText = [&d](const QString &key, const QString &value) {
        // Tests for null, not for empty: an empty text that was set is still written, and only an
        // absent one is dropped.
        if (!value.isNull())
            d.insert(key, value);
    };
    putText(QStringLiteral("hash"), m_taskID);
    putText(QStringLiteral("name"), m_name);
    putText(QStringLiteral("url"), m_url);
    putText(QStringLiteral("info_hash"), m_infoHash);
    putText(QStringLiteral("wp_path_id"), m_saveDirectoryID);
    d.insert(QStringLiteral("type"), m_type);
    d.insert(QStringLiteral("status"), m_status);
    d.insert(QStringLiteral("size"), m_fileSize);
    d.insert(QStringLiteral("file_size"), m_downloadedSize);
    d.insert(QStringLiteral("percent_done"), m_percentDone);
    d.insert(QStringLiteral("rate_download"), m_downloadSpeed);
    d.insert(QStringLiteral("peers"), m_peers);
    d.insert(QStringLiteral("left_time"), m_leftTime);
    if (!m_fileList.isNull())
        d.insert(QStringLiteral("file_list"), m_fileList);
    if (!m_errorCode.isNull())
        d.insert(QStringLiteral("errcode"), m_errorCode);
    putText(QStringLiteral("error_msg"), m_errorMessage);
    // An invalid date has no time to convert, so the key is left out and dateOf finds it missing
    // on the way back.
    if (m_createTime.isValid())
        d.insert(QStringLiteral("add_time"), secondsOf(m_createTime));
    if (m_completeTime.isValid())
        d.insert(QStringLiteral("complete_time"), secondsOf(m_completeTime));
    return d;
}

// ---- keyed archiving --------------------------------------------------------------------------

void AFOfflineTask::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    // These keys belong to the archive and are not the service's: "fileSize" here is the total,
    // whereas "file_size" in an entry is the downloaded part. Each key must match the one in
    // initWithCoder, and renaming one cuts off the value in archives already written.
    coder.encodeString(QStringLiteral("taskID"), m_taskID);
    coder.encodeString(QStringLiteral("name"), m_name);
    coder.encodeString(QStringLiteral("url"), m_url);
    coder.encodeString(QStringLiteral("infoHash"), m_infoHash);
    coder.encodeString(QStringLiteral("saveDirectoryID"), m_saveDirectoryID);
    coder.encodeValue(QStringLiteral("fileList"), m_fileList);
    coder.encodeDate(QStringLiteral("createTime"), m_createTime);
    coder.encodeDate(QStringLiteral("completeTime"), m_completeTime);
    coder.encodeValue(QStringLiteral("errorCode"), m_errorCode);
    coder.encodeString(QStringLiteral("errorMessage"), m_errorMessage);
    coder.encodeInt64(QStringLiteral("type"), m_type);
    coder.encodeInt64(QStringLiteral("status"), m_status);
    coder.encodeInt64(QStringLiteral("percentDone"), m_percentDone);
    coder.encodeInt64(QStringLiteral("downloadSpeed"), m_downloadSpeed);
    coder.encodeInt64(QStringLiteral("peers"), m_peers);
    coder.encodeInt64(QStringLiteral("leftTime"), m_leftTime);
    coder.encodeInt64(QStringLiteral("fileSize"), m_fileSize);
    coder.encodeInt64(QStringLiteral("downloadedSize"), m_downloadedSize);
}

QStringList AFOfflineTask::archiveClasses()
{
    static std::once_flag once;
    // call_once keeps the registration to one per process even when several threads ask at once,
    // and it has finished before the list is returned. A caller that passes this list to an
    // unarchiver therefore has the class registered by then.
    std::call_once(once, [] {
        platform::registerCodableClass(
            archiveClassName(),
            [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr { return initWithCoder(coder); });
    });
    return kPlainClasses + QStringList{archiveClassName()};
}

AFOfflineTaskPtr AFOfflineTask::initWithCoder(platform::KeyedUnarchiver &coder)
{
    auto task = std::make_shared<AFOfflineTask>();
    task->m_taskID = coder.decodeString(QStringLiteral("taskID"));
    task->m_name = coder.decodeString(QStringLiteral("name"));
    task->m_url = coder.decodeString(QStringLiteral("url"));
    task->m_infoHash = coder.decodeString(QStringLiteral("infoHash"));
    task->m_saveDirectoryID = coder.decodeString(QStringLiteral("saveDirectoryID"));
    // These two members can hold whatever the service sent, so they are decoded against the list
    // of plain classes, which does not include the task class.
    task->m_fileList = coder.decodeValue(QStringLiteral("fileList"), kPlainClasses);
    task->m_createTime = coder.decodeDate(QStringLiteral("createTime"));
    task->m_completeTime = coder.decodeDate(QStringLiteral("completeTime"));
    task->m_errorCode = coder.decodeValue(QStringLiteral("errorCode"), kPlainClasses);
    task->m_errorMessage = coder.decodeString(QStringLiteral("errorMessage"));
    task->m_type = coder.decodeInt64(QStringLiteral("type"));
    task->m_status = coder.decodeInt64(QStringLiteral("status"));
    task->m_percentDone = coder.decodeInt64(QStringLiteral("percentDone"));
    task->m_downloadSpeed = coder.decodeInt64(QStringLiteral("downloadSpeed"));
    task->m_peers = coder.decodeInt64(QStringLiteral("peers"));
    task->m_leftTime = coder.decodeInt64(QStringLiteral("leftTime"));
    task->m_fileSize = coder.decodeInt64(QStringLiteral("fileSize"));
    task->m_downloadedSize = coder.decodeInt64(QStringLiteral("downloadedSize"));
    // Checked once after all the reads: if the coder reports a failure, the whole task is dropped
    // and the caller gets null, not a half-filled record.
    return coder.failed() ? nullptr : task;
}

// ---- display texts ----------------------------------------------------------------------------

QString AFOfflineTask::formatBytes(qint64 bytes)
{
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    // Must stay the last index of kUnits; a new unit needs both lines changed.
    constexpr int kLastUnit = 4;
    double value = double(bytes);
    int unit = 0;
    if (value >= 1024.0) {
        // The unit limit keeps the index inside kUnits, so larger sizes stay in TB: 2^51 bytes
        // comes out as "2048.0 TB". 1536 is divided once and gives "1.5 KB".
        do {
            value /= 1024.0;
            ++unit;
        } while (value >= 1024.0 && unit < kLastUnit);
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

QString AFOfflineTask::formattedSize() const { return formatBytes(m_fileSize); }

QString AFOfflineTask::formattedSpeed() const
{
    if (m_downloadSpeed == 0)
        return QStringLiteral("--");
    return QStringLiteral("%1/s").arg(formatBytes(m_downloadSpeed));
}

QString AFOfflineTask::formattedLeftTime() const
{
    if (m_leftTime < 1)
        return QStringLiteral("--");
    if (m_leftTime < 60)
        return QStringLiteral("%1秒").arg(m_leftTime);
    if (m_leftTime < 3600)
        return QStringLiteral("%1分%2秒").arg(m_leftTime / 60).arg(m_leftTime % 60);
    // From an hour up the seconds are dropped and hours are not folded into days: 7325 gives 2
    // hours and 125 / 60 = 2 minutes, and 90000 gives 25 hours and 0 minutes.
    return QStringLiteral("%1小时%2分").arg(m_leftTime / 3600).arg((m_leftTime % 3600) / 60);
}

QString AFOfflineTask::statusDescription() const
{
    // The status is kept as the plain number received, so a value outside the enum can occur and
    // falls to the default text.
    switch (m_status) {
    case StatusWaiting: return QStringLiteral("等待中");
    // The last percent sign has no digit after it, so arg leaves it as it is: 45 gives "下载中 45%".
    case StatusDownloading: return QStringLiteral("下载中 %1%").arg(m_percentDone);
    case StatusFinished: return QStringLiteral("已完成");
    case StatusDeleted: return QStringLiteral("已删除");
    // isEmpty is true for a null message as well as a blank one, so both get the general text.
    case StatusFailed: return m_errorMessage.isEmpty() ? QStringLiteral("下载失败") : m_errorMessage;
    default: return QStringLiteral("未知状态");
    }
}
