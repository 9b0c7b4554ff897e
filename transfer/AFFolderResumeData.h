#pragma once

#include "model/AFFileNode.h"
#include "transfer/AFTransferTask.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <vector>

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

// The entries of one task's child lists as last written. A record with the same values as the
// one in its place then keeps its entry: a save of a folder of thousands of children builds
// only the entries of the children that changed (an identifier or a name refreshed by the
// service) instead of all of them every second. Safe to share between threads.
class EntryCache {
public:
    QVariantList files(const std::optional<AFFileNodeList> &records);
    QVariantList directories(const std::optional<AFFileNodeList> &records);

    struct Slot {
        QString fileID, fileName, pickCode, sha1, parentID;
        qint64 fileSize = 0;
        bool isDirectory = false;
        QVariant entry;
    };

private:
    std::mutex m_mutex;
    std::vector<Slot> m_files, m_directories;
};

// The root map written for `task`; with a cache, the child lists' entries come from it.
QVariantMap encode(const AFTransferTask &task, const SchedulerState &state, EntryCache *cache = nullptr);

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
