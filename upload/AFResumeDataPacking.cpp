/*
 * Turns a folder's list of resume entries into one compact record and back again. merge archives a
 * short list as it is; a longer one becomes a map keyed by file id, which is archived and passed
 * to compress. split reverses this by trying decompress first, falling back to the raw bytes, and
 * then choosing by the type of the archive's root. The functions share no mutable state, so what
 * ties the two directions together is the set of key names and the archive layout.
 */
#include "upload/AFResumeDataPacking.h"

#include "platform/keyed_archive.h"

#include <zlib.h>

#include <limits>

namespace AFResumeDataPacking {

namespace {
// merge writes these keys and split looks them up, so renaming one makes records written earlier
// lose that field when read.
const QString kFileID = QStringLiteral("fileID");
const QString kUploadedSize = QStringLiteral("uploadedSize");
const QString kUploadID = QStringLiteral("uploadID");
const QString kLastChunk = QStringLiteral("lastChunk");
const QString kFiles = QStringLiteral("files");

// The classes unarchivedValue is told to accept. If merge starts to write another kind of value,
// this list has to be considered too.
const QStringList &allowedClasses()
{
    static const QStringList classes{QStringLiteral("NSDictionary"), QStringLiteral("NSArray"), QStringLiteral("NSString"),
                                     QStringLiteral("NSNumber"), QStringLiteral("NSDate"), QStringLiteral("NSData")};
    return classes;
}

constexpr qsizetype kInflateStep = 256 * 1024;
} // namespace

QByteArray compress(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > qsizetype(std::numeric_limits<uInt>::max()))
        return data;
    // Zeroed fields matter: deflateInit reads zalloc, zfree and opaque, and null there selects
    // zlib's own allocator.
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        return data;
    // The buffer is exactly as long as the input, which is how output that would be longer gets
    // rejected: deflate then cannot reach Z_STREAM_END and the input is returned. A one-byte input
    // never fits, since the zlib header and checksum alone take six bytes.
    QByteArray output(data.size(), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    // Releases zlib's state before the result is checked, so the failure path does not leak it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return data;
    output.truncate(produced);
    return output;
}

std::optional<QByteArray> decompress(const QByteArray &data)
{
    if (data.isEmpty())
        return data;
    if (data.size() > qsizetype(std::numeric_limits<uInt>::max()))
        return std::nullopt;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray output;
    int result = Z_OK;
    // Grows in steps, so a record that compresses very well still unpacks, up to the ceiling.
    while (result == Z_OK) {
        if (output.size() >= kMaxInflatedSize)
            break;
        const qsizetype offset = output.size();
        // The last step shrinks to whatever is left below the ceiling, so output never exceeds
        // kMaxInflatedSize.
        const qsizetype room = std::min(kInflateStep, kMaxInflatedSize - offset);
        output.resize(offset + room);
        // Set on every pass because resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + offset);
        stream.avail_out = uInt(room);
        result = inflate(&stream, Z_NO_FLUSH);
        // Trims to what inflate really wrote. For a 300000-byte result, the first pass fills
        // 262144 bytes; the second gets the same room, leaves 224288 unused and ends at 300000.
        output.resize(offset + room - qsizetype(stream.avail_out));
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the input ended before the stream did
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return output;
}

MergeResult merge(const QVariantList &entries, const QString &folderID, qint64 threshold, const QDateTime &timestamp)
{
    MergeResult result;
    // An unsigned comparison, as the count is: a negative threshold is a very large one.
    if (quint64(entries.size()) < quint64(threshold)) {
        // With a threshold of 100, 99 entries end here and 100 are merged; a threshold of 0 merges
        // even an empty list. This form is not compressed, and packed and archiveSize keep their
        // defaults.
        result.data = platform::archivedData(QVariant(entries));
        return result;
    }
    QVariantMap files;
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const QString fileID = entry.value(kFileID).toString();
        // A value that is not a map converts to an empty one and is skipped here as well.
        if (!entry.contains(kFileID) || fileID.isNull())
            continue;
        // A repeated fileID replaces the earlier entry, so the last one wins. Absent fields get
        // defaults: an entry with only fileID "a" and uploadedSize 5 is stored under "a" with 5,
        // an empty uploadID and lastChunk 0. Other fields are not carried over.
        files.insert(fileID, QVariantMap{
                                 {kUploadedSize, entry.contains(kUploadedSize) ? entry.value(kUploadedSize) : QVariant(qint64(0))},
                                 {kUploadID, entry.contains(kUploadID) ? entry.value(kUploadID) : QVariant(QStringLiteral(""))},
                                 {kLastChunk, entry.contains(kLastChunk) ? entry.value(kLastChunk) : QVariant(qint64(0))},
                             });
    }
    const QVariantMap merged{
        {QStringLiteral("folderID"), folderID},
        {QStringLiteral("fileCount"), quint64(entries.size())},
        {QStringLiteral("timestamp"), timestamp},
        {kFiles, files},
    };
    const QByteArray archive = platform::archivedData(QVariant(merged));
    result.archiveSize = archive.size();
    result.data = compress(archive);
    // Marks the merged layout, not compression: it is true even when compress returned the archive
    // unchanged.
    result.packed = true;
    return result;
}

QVariantList split(const QByteArray &data)
{
    // Plain lists and archives that did not shrink carry no zlib stream, so a failed decompress
    // means the bytes are tried as the archive itself.
    const QByteArray archive = decompress(data).value_or(data);
    const QVariant root = platform::unarchivedValue(archive, allowedClasses());
    QVariantList entries;
    if (root.typeId() == QMetaType::QVariantList) {
        // The plain form below the merge threshold: the entry list itself.
        for (const QVariant &value : root.toList()) {
            if (value.typeId() == QMetaType::QVariantMap)
                entries.append(value);
        }
        return entries;
    }
    if (root.typeId() != QMetaType::QVariantMap)
        return entries;
    const QVariantMap files = root.toMap().value(kFiles).toMap();
    // Entries come out sorted by file id, not in the order given to merge, and the id is restored
    // from the map key.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QVariantMap file = it.value().toMap();
        QVariantMap entry{{kFileID, it.key()}};
        for (const QString &key : {kUploadedSize, kUploadID, kLastChunk}) {
            if (file.contains(key))
                entry.insert(key, file.value(key));
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace AFResumeDataPacking
