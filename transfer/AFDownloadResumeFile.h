#pragma once

#include "platform/url_session.h"
#include "transfer/AFDownloadSegment.h"

#include <QList>
#include <QString>

#include <optional>

// Where a download task keeps what lets it continue after a restart, and the segment resume file.
//
// A task's resume directory comes from its identifier: identifiers without "_", or beginning with
// "file_" or "upload_", get <transfer resume folder>/<id>; a folder child ("<folder>_child_<file>")
// gets <folder resume folder>/<folder>. Identifiers come from the saved task list, so every name
// goes through the safe-path helper: an identifier that does not make a single safe component
// has no resume directory (nothing is saved for it).
struct AFDownloadResumeFolders {
    QString transferResumeFolder; // TransferResumeData
    QString folderResumeFolder;   // FolderDownloadResumeData
};

namespace AFDownloadResumeFile {

inline const QString kNativeResumeFileName = QStringLiteral("native.resumedata");
// The native resume record's path in a download's resume folder.
inline QString nativeResumePath(const QString &folder)
{
    return folder + QLatin1Char('/') + kNativeResumeFileName;
}
// The most of a native resume record that is read.
inline constexpr qint64 kMaxNativeResumeData = 1024 * 1024;

// Whether `partial` is a one-stream partial file of ours in `folder`: "HalvernDownload_…" there,
// not a link. Only such a file is ever written again or removed for a download.
bool isPartialFileIn(const QString &partial, const QString &folder);
// The native resume data at `path`, when it names such a partial file in `partialFolder`.
// `bytes` receives the record as read; `absent` is set when no file stands at `path`.
std::optional<platform::DownloadResumeInfo> readNative(const QString &path, const QString &partialFolder,
                                                       QByteArray *bytes = nullptr, bool *absent = nullptr);

// The resume directory of a task (not created), or std::nullopt for an unsafe identifier.
std::optional<QString> directoryForTask(const AFDownloadResumeFolders &folders, const QString &taskID);
// What that directory depends on: tasks with equal keys have the same resume directory.
QString directoryKey(const QString &taskID);
// Whether the task's resume directory is its own (a folder's children share their folder's).
bool hasOwnDirectory(const QString &taskID);
// The segment resume file's name in that directory ("multithread.resumedata" or
// "<part after the first _>.resumedata").
std::optional<QString> segmentFileName(const QString &taskID);

// A saved segment plan. The plan belongs to the bytes of one temporary file: it names that file,
// and a plan saved for another file is not used.
struct Plan {
    qint64 totalSize = 0;
    qint64 threadCount = 0;
    qint64 totalDownloadedBytes = 0;
    QString temporaryFilePath;
    QList<AFDownloadSegment> segments;
};

// Whether `temporary` is a name that a download of `localPath` gives its temporary file: beside it,
// "<name>.downloading" or "<name>.<mark>.downloading". A plan comes from disk: only a file it
// names that passes this is ever removed for it.
bool isTemporaryFileOf(const QString &temporary, const QString &localPath);

QByteArray encode(const Plan &plan);
// std::nullopt for anything that is not a sound plan: missing keys, wrong types, ranges that do
// not cover 0..totalSize-1 in order, progress outside a range, a sum other than
// totalDownloadedBytes.
std::optional<Plan> decode(const QByteArray &data);

// Written atomically, readable by the user only. False when it could not be written.
bool write(const QString &path, const Plan &plan);
std::optional<Plan> read(const QString &path);

} // namespace AFDownloadResumeFile
