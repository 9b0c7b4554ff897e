#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The packed form of a large folder's per-file resume entries ({"fileID", "uploadedSize",
// "uploadID", "lastChunk"}), from the outside in:
//   zlib stream at level 9 (absent when it would not be shorter than the archive)
//   -> keyed archive (secure coding) whose root is the merged map
//      {"folderID", "fileCount", "timestamp", "files": {fileID: {uploadedSize, uploadID, lastChunk}}}
// Below the merge threshold the result is a keyed archive whose root is the entry list itself.
// Unpacking reads both forms; anything else unpacks into an empty list.
namespace AFResumeDataPacking {

// Inflation stops past this many bytes: a bigger record is not one of ours.
inline constexpr qsizetype kMaxInflatedSize = 64 * 1024 * 1024;

struct MergeResult {
    QByteArray data;
    bool packed = false;     // false: the plain archive of the list (below the threshold)
    qint64 archiveSize = 0;  // packed only: the archive before compression
};

// Empty data is returned unchanged; a stream that does not fit into the input's length (or cannot
// be made) leaves the input as it is.
QByteArray compress(const QByteArray &data);
// Empty data is returned unchanged; data that is not a whole zlib stream, or inflates past
// kMaxInflatedSize, gives nothing.
std::optional<QByteArray> decompress(const QByteArray &data);

MergeResult merge(const QVariantList &entries, const QString &folderID, qint64 threshold,
                  const QDateTime &timestamp = QDateTime::currentDateTimeUtc());
QVariantList split(const QByteArray &data);

} // namespace AFResumeDataPacking
