/*
 * Maps a download task's identifier to the folder and file names of its resume data, and saves and
 * loads that data. The folder functions and segmentFileName all start from usesTransferFolder, so
 * its split decides where a task's data lies. A segment plan goes out through encode and write and
 * comes back through read and decode, which gives a plan only when its numbers agree with each
 * other. No state is kept between calls.
 */
#include "transfer/AFDownloadResumeFile.h"

#include "platform/file_util.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

namespace AFDownloadResumeFile {

namespace {

constexpr int kUserOnlyMode = 0600;
constexpr qint64 kMaxResumeFileSize = 1024 * 1024;
constexpr qint64 kMaxSegments = 1024;

// "abc" and "file_12" count as tasks of their own, although the second has an underscore;
// "abc_child_7" matches neither prefix and belongs to folder "abc".
bool usesTransferFolder(const QString &taskID)
{
    return !taskID.contains(QLatin1Char('_')) || taskID.startsWith(QLatin1String("file_"))
           || taskID.startsWith(QLatin1String("upload_"));
}

// Tells a missing value from a real 0, which toLongLong alone would not: it gives 0 for both. A
// double or a numeric string is refused rather than converted.
std::optional<qint64> integer(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend())
        return std::nullopt;
    const int type = it->typeId();
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong && type != QMetaType::UInt)
        return std::nullopt;
    return it->toLongLong();
}

} // namespace

// The prefix keeps the two kinds apart: task "abc" gives "transfer/abc" and "abc_child_7" gives
// "folder/abc", as their directories come from different base folders. The result is for
// comparing, not a path: it has not been through the safe-path helper.
QString directoryKey(const QString &taskID)
{
    return usesTransferFolder(taskID) ? QStringLiteral("transfer/") + taskID
                                      : QStringLiteral("folder/") + taskID.section(QLatin1Char('_'), 0, 0);
}

bool hasOwnDirectory(const QString &taskID)
{
    return usesTransferFolder(taskID);
}

std::optional<QString> directoryForTask(const AFDownloadResumeFolders &folders, const QString &taskID)
{
    if (usesTransferFolder(taskID))
        return platform::safePathInFolder(folders.transferResumeFolder, taskID);
    return platform::safePathInFolder(folders.folderResumeFolder, taskID.section(QLatin1Char('_'), 0, 0));
}

bool isTemporaryFileOf(const QString &temporary, const QString &localPath)
{
    const QFileInfo file(temporary);
    const QFileInfo local(localPath);
    if (temporary.isEmpty() || localPath.isEmpty() || file.absolutePath() != local.absolutePath())
        return false;
    const QString name = file.fileName();
    const QString stem = local.fileName() + QLatin1Char('.');
    const QLatin1String suffix("downloading");
    // For "a.bin" the stem is "a.bin.": "a.bin.downloading" and "a.bin.x1.downloading" pass, while
    // "a.bin.x1downloading" fails, as a mark must be closed by a dot.
    return name.size() >= stem.size() + suffix.size() && name.startsWith(stem) && name.endsWith(suffix)
           && (name.size() == stem.size() + suffix.size() || name.at(name.size() - suffix.size() - 1) == QLatin1Char('.'));
}

std::optional<QString> segmentFileName(const QString &taskID)
{
    if (usesTransferFolder(taskID))
        return QStringLiteral("multithread.resumedata");
    // "abc_child_7" gives "child_7.resumedata": the part after the first underscore keeps a
    // folder's children apart in their shared directory.
    const QString name = taskID.section(QLatin1Char('_'), 1) + QStringLiteral(".resumedata");
    // An identifier such as "abc_native" would yield the name of the native resume record, and one
    // file would overwrite the other, so it gets no segment file.
    if (!platform::isSafeFileName(name) || name == kNativeResumeFileName)
        return std::nullopt;
    return name;
}

// decode looks up these same keys and types, so the two must change together. An empty result
// means that no property list could be made, which write reports as a failure.
QByteArray encode(const Plan &plan)
{
    QVariantList segments;
    for (const AFDownloadSegment &segment : plan.segments) {
        segments.append(QVariantMap{{QStringLiteral("segmentIndex"), segment.segmentIndex},
                                    {QStringLiteral("startByte"), segment.startByte},
                                    {QStringLiteral("endByte"), segment.endByte},
                                    {QStringLiteral("downloadedBytes"), segment.downloadedBytes}});
    }
    const QVariantMap root{{QStringLiteral("totalSize"), plan.totalSize},
                           {QStringLiteral("threadCount"), plan.threadCount},
                           {QStringLiteral("segments"), segments},
                           {QStringLiteral("totalDownloadedBytes"), plan.totalDownloadedBytes},
                           {QStringLiteral("temporaryFilePath"), plan.temporaryFilePath}};
    return platform::dataFromPropertyList(root).value_or(QByteArray());
}

std::optional<Plan> decode(const QByteArray &data)
{
    const auto parsed = platform::propertyListFromData(data);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap root = parsed->toMap();
    const auto total = integer(root, QStringLiteral("totalSize"));
    const auto threads = integer(root, QStringLiteral("threadCount"));
    const auto downloaded = integer(root, QStringLiteral("totalDownloadedBytes"));
    const QVariant list = root.value(QStringLiteral("segments"));
    const QVariant temporary = root.value(QStringLiteral("temporaryFilePath"));
    if (!total || !threads || !downloaded || *total < 1 || *threads < 1 || list.typeId() != QMetaType::QVariantList
        || temporary.typeId() != QMetaType::QString)
        return std::nullopt;
    Plan plan;
    plan.totalSize = *total;
    plan.threadCount = *threads;
    plan.totalDownloadedBytes = *downloaded;
    plan.temporaryFilePath = temporary.toString();
    const QVariantList entries = list.toList();
    if (entries.isEmpty() || entries.size() > kMaxSegments || entries.size() != plan.threadCount)
        return std::nullopt;
    // next is the byte at which the following range must start. For totalSize 10 the ranges 0..2,
    // 3..5 and 6..9 move it to 3, 6 and 10, which then equals totalSize; an empty range 3..2
    // leaves it at 3.
    qint64 next = 0;
    qint64 sum = 0;
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap map = entry.toMap();
        const auto index = integer(map, QStringLiteral("segmentIndex"));
        const auto start = integer(map, QStringLiteral("startByte"));
        const auto end = integer(map, QStringLiteral("endByte"));
        const auto done = integer(map, QStringLiteral("downloadedBytes"));
        if (!index || !start || !end || !done)
            return std::nullopt;
        AFDownloadSegment segment;
        segment.segmentIndex = *index;
        segment.startByte = *start;
        segment.endByte = *end;
        segment.downloadedBytes = *done;
        // Ranges in order, without gaps or overlaps; an empty range (end = start - 1) is allowed.
        if (segment.segmentIndex != plan.segments.size() || segment.startByte != next || segment.length() < 0
            || segment.downloadedBytes < 0 || segment.downloadedBytes > segment.length())
            return std::nullopt;
        next = segment.endByte + 1;
        sum += segment.downloadedBytes;
        plan.segments.append(segment);
    }
    if (next != plan.totalSize || sum != plan.totalDownloadedBytes)
        return std::nullopt;
    return plan;
}

bool write(const QString &path, const Plan &plan)
{
    const QByteArray data = encode(plan);
    if (data.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return !platform::writeFileAtomically(path, data, kUserOnlyMode).has_value();
}

std::optional<Plan> read(const QString &path)
{
    const auto data = platform::readWholeFile(path, nullptr, kMaxResumeFileSize);
    if (!data)
        return std::nullopt;
    return decode(*data);
}

// The folder is compared as text with an absolute path, so it must be absolute and without a
// trailing slash. The file need not exist to pass.
bool isPartialFileIn(const QString &partial, const QString &folder)
{
    const QFileInfo info(partial);
    return info.absolutePath() == folder && info.fileName().startsWith(QLatin1String("HalvernDownload_")) && !info.isSymLink();
}

std::optional<platform::DownloadResumeInfo> readNative(const QString &path, const QString &partialFolder, QByteArray *bytes,
                                                       bool *absent)
{
    platform::OptionalError error;
    const std::optional<QByteArray> record = platform::readWholeFile(path, &error, kMaxNativeResumeData);
    // Set before the early returns, so a caller can tell a record that is not there from one that
    // is unreadable, empty or refused.
    if (absent)
        *absent = !record && error && error->code == platform::kFileReadNoSuchFileError;
    if (!record || record->isEmpty())
        return std::nullopt;
    auto info = platform::parseDownloadResumeData(*record);
    if (!info || !isPartialFileIn(info->partialFilePath, partialFolder))
        return std::nullopt;
    // Handed over only once the record has passed the checks; on a refusal the caller's buffer
    // stays as it was.
    if (bytes)
        *bytes = *record;
    return info;
}

} // namespace AFDownloadResumeFile
