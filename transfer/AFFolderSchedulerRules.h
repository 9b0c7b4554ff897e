#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"
#include "transfer/AFTransferTask.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The folder download scheduler's rules as plain functions: which children to admit, the small-file
// admission queries, a folder's final status and error, its speed, and the status texts. The
// scheduler (AFFolderDownloadScheduler) applies them under its own locks; nothing here locks.

// A child without a pick code fails at once with this error (AFTransferErrorDomain).
inline constexpr int AFFolderSchedulerMissingPickCode = -1;
inline const QString AFFolderSchedulerMissingPickCodeText = QStringLiteral("文件pickCode为空");
// A folder whose children partly failed ends with this error (AFErrorDomain).
inline constexpr int AFFolderDownloadPartiallyFailed = 1007;

namespace folder_rules {

// ---- admission ---------------------------------------------------------------------------------

// The children to admit: `pending` sorted by size, smallest first (a stable sort, so equal sizes
// keep their list order), skipping those for which `inFlight` answers true, at most `freeSlots`.
AFFileNodeList childrenToAdmit(AFFileNodeList pending, qint64 freeSlots,
                               const std::function<bool(const QString &fileID)> &inFlight);

// The small-file queries over the children in flight (all folders together).
struct SmallFileLimits {
    qint64 maxConcurrentSmallFiles = 5;
    qint64 smallFileSizeThreshold = 20 * 1024 * 1024;
};

class SmallFileRules {
public:
    SmallFileRules(SmallFileLimits limits, const QHash<QString, AFFileNodePtr> &active)
        : m_limits(limits), m_active(active) {}

    bool isSmallFile(const AFFileNodePtr &file) const;
    qint64 activeSmallFileCount() const;
    qint64 currentSmallFilesSize() const;
    qint64 availableSmallFileConcurrency() const;
    bool canStartNewSmallFileDownload(const AFFileNodePtr &file) const;
    bool canStartNewDownload(const AFFileNodePtr &file) const;
    QString downloadBlockReasonForFile(const AFFileNodePtr &file) const;

private:
    AFFileNodePtr firstLargeActiveFile() const;

    SmallFileLimits m_limits;
    const QHash<QString, AFFileNodePtr> &m_active;
};

// ---- a folder's outcome ------------------------------------------------------------------------

// The counts a folder's outcome is decided from.
struct FolderCounts {
    qint64 total = 0;     // child files
    qint64 completed = 0;
    qint64 failed = 0;
};

bool isFullySuccessful(const FolderCounts &counts);
bool isPartiallySuccessful(const FolderCounts &counts);
bool isCompletelyFailed(const FolderCounts &counts);

// The status a folder ends with once every child has ended (completed 4, failed 5, partially
// completed 7); std::nullopt while a child is still to end.
std::optional<qint64> finalFolderStatus(const FolderCounts &counts);

// "文件夹下载部分失败：%ld个成功，%ld个失败" (AFErrorDomain, 1007).
platform::Error partialFailureError(qint64 completed, qint64 failed);

// The bytes a folder has received per second, remembered per task between recomputations.
class SpeedMemory {
public:
    // The speed since the last call for `taskID` (0 without a usable earlier sample), and the
    // sample remembered for the next call.
    double update(const QString &taskID, double nowSeconds, qint64 bytes);

private:
    struct Sample {
        double time = 0;
        qint64 bytes = 0;
    };
    QHash<QString, Sample> m_samples;
};

// ---- texts -------------------------------------------------------------------------------------

QString statusToString(qint64 status);
QString statusStringForStatus(qint64 status);

struct FolderDescriptionInput {
    bool hasTask = false;
    FolderCounts counts;
    qint64 active = 0; // children in flight, all folders together
    bool schedulerRunning = false;
    qint64 status = 0;
};
QString folderDownloadStatusDescription(const FolderDescriptionInput &input);

// "<domain or Unknown>_<code>" to the number of failed children with that error.
QVariantMap failureStatistics(const AFChildErrorMap &errors, const QVariantMap &statuses);

// ---- the local tree ----------------------------------------------------------------------------

// The path of a child folder below the task's folder: its name behind those of its parents, up to
// the root folder; the walk stops at a parent that is not among `directories` and at a record
// already visited (a loop). std::nullopt when a name is not one safe path component.
// `localName` gives the name a folder takes on disk (its cloud name when not given).
std::optional<QString> relativePathForDirectory(const AFFileNodePtr &directory,
                                                const std::optional<AFFileNodeList> &directories,
                                                const QString &rootFolderID,
                                                const std::function<QString(const AFFileNode &)> &localName = {});

} // namespace folder_rules
