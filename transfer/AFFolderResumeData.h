#pragma once

#include "model/AFFileNode.h"
#include "transfer/AFTransferTask.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// The resume file of one folder download ("main.plist" in the task's folder below
// FolderDownloadResumeData): building its root map from a task, and reading one back with every
// value type-checked. A file that fails any check is refused whole.
namespace folder_resume {

// What the scheduler adds to a task's own state when it saves.
struct SchedulerState {
    bool isRunning = false;
    qint64 maxConcurrentSmallFiles = 5;
    qint64 smallFileSizeThreshold = 20 * 1024 * 1024;
    double saveTime = 0; // seconds since 1970
};

// The root map written for `task`.
QVariantMap encode(const AFTransferTask &task, const SchedulerState &state);

// The part of a file that a starting task takes back.
struct Restored {
    QVariantMap childFileStatus;
    QVariantMap childFileProgress;
    AFFileNodeList childFiles;
    AFFileNodeList childDirectories;
    QString rootFolderID;
    double createTime = 0;
};

// Reads a parsed root; std::nullopt (with the reason in `why`) for another task's file, a missing
// child map, or any value of an unexpected type.
std::optional<Restored> decode(const QVariant &root, const QString &taskID, QString *why = nullptr);

// Replaces the task's children with the restored ones. Children that were running or verifying
// when the file was written go back to waiting; a child marked completed whose file is not on disk
// with its size goes back to waiting with no progress. The counters are recounted from the map.
void apply(AFTransferTask &task, const Restored &restored);

} // namespace folder_resume
