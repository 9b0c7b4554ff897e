#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

// What a selection of drive items becomes as downloads, without any window or engine: for each
// item its name, kind, size and local path, and the road it takes (a folder task by pick code, a
// file task once its address is known, or a failed task and why).
//
// Local paths come from the safe-path helper: a name that is not one safe path component ("..",
// "a/b", control characters) gives no path and a failed task; a name already taken in the folder,
// by an unfinished download or by an earlier item of the same selection gets the free name
// "stem (1).ext", so no download replaces a file or another download's target.
namespace AFDownloadPlanner {

inline const QString kErrorDomain = QStringLiteral("AFDownloadError");
inline constexpr int kFolderMissingInfoCode = -1001;
inline constexpr int kUnsafeNameCode = -1002;
inline const QString kUnknownFileName = QStringLiteral("未知文件");

enum class Road {
    Skip,                // neither a row record nor a file record
    FolderByPickCode,    // a folder task addressed by its pick code
    FolderMissingInfo,   // a folder without record or pick code: a failed folder task
    FileByAddress,       // a file whose address is asked for first
    FileMissingPickCode, // a file without record or pick code: a task without address
    UnsafeName,          // a name no local path can be made from: a failed task
};

struct Item {
    Road road = Road::Skip;
    QString name;
    bool isDirectory = false;
    qint64 size = 0;
    AFFileNodePtr node;
    QString localPath; // empty for Skip and UnsafeName
};

struct Plan {
    QList<Item> items;   // one per element of the selection, Skip included
    qint64 toastCount = 0; // every element of the selection
};

// `isTaken` answers whether a path is promised to an unfinished download (besides what exists on
// disk); it is asked with paths inside the resolved `downloadFolder`.
Plan plan(const QVariantList &selection, const QString &downloadFolder,
          const std::function<bool(const QString &path)> &isTaken);

// `path` with the symbolic links of its folder resolved, the form the local paths of a plan take
// (for comparing the paths of earlier downloads with them).
QString resolvedPath(const QString &path);

// "image", "video", "audio", "document" or "other", by the lower-cased extension of the name.
QString fileCategory(const QString &name);

// The failure text of an address error: its user information's "message", else the description
// kept in its user information, else its own description.
QString failureMessage(const platform::Error &error);

// The error a failed download task carries: domain AFDownloadError, `code`, `message`.
platform::Error downloadError(int code, const QString &message);

// The error of an item whose name cannot become a local path.
platform::Error unsafeNameError(const QString &name);

} // namespace AFDownloadPlanner
