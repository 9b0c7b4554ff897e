/*
 * Decides what a folder download may start next, how it ended and which text describes it, from
 * values the caller passes in. The small-file queries build on one another: the count and size sum
 * of the active files give the free slots, and these give the yes or no and the reason text. The
 * final status and the description read the same three counts and test them in a fixed order.
 * SpeedMemory alone keeps state between calls, one sample per task.
 */
#include "transfer/AFFolderSchedulerRules.h"

#include "model/AFErrors.h"
#include "platform/file_util.h"

#include <QSet>

#include <algorithm>

namespace folder_rules {

// The list is taken by value, so sorting leaves the caller's order alone. With sizes 30, 5, 5 and
// 10 and two free slots, both 5s are chosen; if the first 5 is in flight, it uses no slot and the
// second 5 and the 10 are taken.
AFFileNodeList childrenToAdmit(AFFileNodeList pending, qint64 freeSlots,
                               const std::function<bool(const QString &fileID)> &inFlight)
{
    AFFileNodeList chosen;
    if (freeSlots <= 0)
        return chosen;
    // The sort and the loop dereference each child, so null entries have to go first.
    pending.removeAll(nullptr);
    std::stable_sort(pending.begin(), pending.end(),
                     [](const AFFileNodePtr &a, const AFFileNodePtr &b) { return a->fileSize() < b->fileSize(); });
    for (const AFFileNodePtr &child : std::as_const(pending)) {
        if (chosen.size() >= freeSlots)
            break;
        if (!inFlight(child->fileID()))
            chosen.append(child);
    }
    return chosen;
}

// ---- small files -------------------------------------------------------------------------------

bool SmallFileRules::isSmallFile(const AFFileNodePtr &file) const
{
    // A file of exactly the threshold size counts as large; a null one is not small.
    return file && file->fileSize() < m_limits.smallFileSizeThreshold;
}

qint64 SmallFileRules::activeSmallFileCount() const
{
    qint64 count = 0;
    for (const AFFileNodePtr &file : m_active)
        count += isSmallFile(file) ? 1 : 0;
    return count;
}

qint64 SmallFileRules::currentSmallFilesSize() const
{
    qint64 sum = 0;
    for (const AFFileNodePtr &file : m_active) {
        if (isSmallFile(file) && file->fileSize() > 0)
            sum += file->fileSize(); // each is below the threshold: no overflow for any real count
    }
    return sum;
}

qint64 SmallFileRules::availableSmallFileConcurrency() const
{
    // With a limit of 5 and 2 small files active, 3 slots are left, but a size sum that has
    // reached the threshold makes it 0 whatever the count.
    const qint64 available = m_limits.maxConcurrentSmallFiles - activeSmallFileCount();
    if (available <= 0 || currentSmallFilesSize() >= m_limits.smallFileSizeThreshold)
        return 0;
    return available;
}

bool SmallFileRules::canStartNewSmallFileDownload(const AFFileNodePtr &file) const
{
    if (!isSmallFile(file))
        return true;
    if (availableSmallFileConcurrency() < 1)
        return false;
    // Reaching the threshold exactly is allowed: at 20 MiB, 12 MiB active admits a file of 8 MiB
    // but not one a byte larger.
    return currentSmallFilesSize() + file->fileSize() <= m_limits.smallFileSizeThreshold;
}

AFFileNodePtr SmallFileRules::firstLargeActiveFile() const
{
    // QHash has no fixed order, so with several large files active it is open which one comes
    // back.
    for (const AFFileNodePtr &file : m_active) {
        if (file && !isSmallFile(file))
            return file;
    }
    return nullptr;
}

bool SmallFileRules::canStartNewDownload(const AFFileNodePtr &file) const
{
    if (!file || m_active.contains(file->fileID()))
        return false;
    if (isSmallFile(file))
        return canStartNewSmallFileDownload(file);
    // Only another large file blocks a large one; active small files do not count here.
    return !firstLargeActiveFile();
}

// Tests in the same order as canStartNewDownload, so the text names the first rule that refuses.
// The unknown text also comes back when nothing blocks the file, so it is no sign of a refusal.
QString SmallFileRules::downloadBlockReasonForFile(const AFFileNodePtr &file) const
{
    static const QString unknown = QStringLiteral("未知原因");
    if (!file)
        return unknown;
    if (m_active.contains(file->fileID()))
        return QStringLiteral("文件已在活跃下载中");
    if (isSmallFile(file)) {
        if (availableSmallFileConcurrency() < 1)
            return QStringLiteral("小文件并发数已满(%1/%2)")
                .arg(activeSmallFileCount())
                .arg(m_limits.maxConcurrentSmallFiles);
        const qint64 current = currentSmallFilesSize();
        // The exact opposite of the sum test in canStartNewSmallFileDownload; the two have to
        // change together.
        if (current + file->fileSize() > m_limits.smallFileSizeThreshold) {
            constexpr double mib = 1048576.0;
            return QStringLiteral("小文件总大小超限(当前:%1MB + 新增:%2MB > 阈值:%3MB)")
                .arg(double(current) / mib, 0, 'f', 1)
                .arg(double(file->fileSize()) / mib, 0, 'f', 1)
                .arg(double(m_limits.smallFileSizeThreshold) / mib, 0, 'f', 1);
        }
        return unknown;
    }
    if (const AFFileNodePtr large = firstLargeActiveFile())
        return QStringLiteral("已有大文件正在下载: %1").arg(large->fileName());
    return unknown;
}

// ---- outcome -----------------------------------------------------------------------------------

bool isFullySuccessful(const FolderCounts &counts)
{
    // An empty folder passes, since 0 equals 0 and nothing failed.
    return counts.completed == counts.total && counts.failed == 0;
}

bool isPartiallySuccessful(const FolderCounts &counts)
{
    // The total is not consulted, so this can be true while other children are still running.
    return counts.completed >= 1 && counts.failed >= 1;
}

bool isCompletelyFailed(const FolderCounts &counts)
{
    return counts.failed >= 1 && counts.completed == 0 && counts.failed == counts.total;
}

std::optional<qint64> finalFolderStatus(const FolderCounts &counts)
{
    // Of 10 children, 7 completed and 2 failed give no status yet; 7 and 3 give
    // PartiallyCompleted.
    if (counts.completed + counts.failed != counts.total)
        return std::nullopt;
    if (isFullySuccessful(counts))
        return AFTransferTask::Completed;
    // Has to follow the success test: an empty folder also has failed equal to total and would end
    // as Failed.
    if (counts.failed == counts.total)
        return AFTransferTask::Failed;
    return AFTransferTask::PartiallyCompleted;
}

platform::Error partialFailureError(qint64 completed, qint64 failed)
{
    return platform::Error(AFErrorDomain, AFFolderDownloadPartiallyFailed,
                           QStringLiteral("文件夹下载部分失败：%1个成功，%2个失败").arg(completed).arg(failed));
}

double SpeedMemory::update(const QString &taskID, double nowSeconds, qint64 bytes)
{
    const Sample last = m_samples.value(taskID);
    double speed = 0;
    const double elapsed = nowSeconds - last.time;
    const qint64 gained = bytes - last.bytes;
    // 1000 bytes at second 10 and 5000 at second 12 give 2000 bytes per second. A time of 0 means
    // no earlier sample; a clock or count that has not advanced gives 0.
    if (last.time > 0 && elapsed > 0 && gained >= 1)
        speed = double(gained) / elapsed;
    // Stored even when the speed is 0, so a count that fell back becomes the new base.
    m_samples.insert(taskID, Sample{nowSeconds, bytes});
    return speed;
}

// ---- texts -------------------------------------------------------------------------------------

QString statusToString(qint64 status)
{
    switch (status) {
    case 0: return QStringLiteral("等待中");
    case 1: return QStringLiteral("进行中");
    case 2: return QStringLiteral("校验中");
    case 3: return QStringLiteral("已暂停");
    case 4: return QStringLiteral("已完成");
    case 5: return QStringLiteral("失败");
    case 6: return QStringLiteral("已取消");
    case 7: return QStringLiteral("部分完成");
    default: return QStringLiteral("未知");
    }
}

QString statusStringForStatus(qint64 status)
{
    switch (status) {
    case 0: return QStringLiteral("等待中");
    case 1: return QStringLiteral("运行中");
    case 2: return QStringLiteral("校验中");
    case 3: return QStringLiteral("暂停");
    case 4: return QStringLiteral("已完成");
    case 5: return QStringLiteral("失败");
    case 6: return QStringLiteral("已取消");
    default: return QStringLiteral("未知(%1)").arg(status);
    }
}

QString folderDownloadStatusDescription(const FolderDescriptionInput &in)
{
    const FolderCounts &c = in.counts;
    if (!in.hasTask)
        return QStringLiteral("无任务");
    // The counts go before the running flag and the status, so one success and one failure already
    // read as partly successful while the rest is downloading.
    if (isFullySuccessful(c))
        return QStringLiteral("全部成功 (%1/%2)").arg(c.completed).arg(c.total);
    if (isPartiallySuccessful(c))
        return QStringLiteral("部分成功 (成功:%1 失败:%2)").arg(c.completed).arg(c.failed);
    if (isCompletelyFailed(c))
        return QStringLiteral("全部失败 (%1个文件)").arg(c.failed);
    if (in.schedulerRunning)
        return QStringLiteral("下载中 (进行:%1 等待:%2)").arg(in.active).arg(c.total - c.completed - c.failed - in.active);
    switch (in.status) {
    case 0: return QStringLiteral("等待开始 (%1个文件)").arg(c.total);
    case 3: return QStringLiteral("已暂停 (已完成:%1)").arg(c.completed);
    case 4: return QStringLiteral("已完成 (%1个文件)").arg(c.completed);
    case 5: return QStringLiteral("下载失败 (%1个文件)").arg(c.failed);
    case 6: return QStringLiteral("已取消");
    case 7: return QStringLiteral("部分完成 (成功:%1 失败:%2)").arg(c.completed).arg(c.failed);
    default: return QStringLiteral("未知状态");
    }
}

QVariantMap failureStatistics(const AFChildErrorMap &errors, const QVariantMap &statuses)
{
    QVariantMap statistics;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        bool isNumber = false;
        // The conversion sets isNumber, so it has to stay on the left. An error whose child has no
        // status, or one other than Failed, is not counted.
        if (statuses.value(it.key()).toLongLong(&isNumber) != AFTransferTask::Failed || !isNumber)
            continue;
        const QString domain = it.value().domain.isEmpty() ? QStringLiteral("Unknown") : it.value().domain;
        const QString key = QStringLiteral("%1_%2").arg(domain).arg(it.value().code);
        statistics.insert(key, statistics.value(key).toLongLong() + 1);
    }
    return statistics;
}

// ---- local tree --------------------------------------------------------------------------------

std::optional<QString> relativePathForDirectory(const AFFileNodePtr &directory,
                                                const std::optional<AFFileNodeList> &directories,
                                                const QString &rootFolderID,
                                                const std::function<QString(const AFFileNode &)> &localName)
{
    auto nameOf = [&](const AFFileNode &node) { return localName ? localName(node) : node.fileName(); };
    if (!directory || !platform::isSafeFileName(nameOf(*directory)))
        return std::nullopt;
    QStringList names{nameOf(*directory)};
    if (!directories || directories->isEmpty())
        return names.first();
    QHash<QString, AFFileNodePtr> byID;
    for (const AFFileNodePtr &record : *directories) {
        // When records share an identifier, the first in the list is used.
        if (record && !byID.contains(record->fileID()))
            byID.insert(record->fileID(), record);
    }
    QSet<const AFFileNode *> visited{directory.get()};
    AFFileNodePtr current = directory;
    while (!current->parentID().isEmpty() && current->parentID() != rootFolderID) {
        const AFFileNodePtr parent = byID.value(current->parentID());
        // The names gathered so far are kept: folder b inside a below the root gives a/b, and just
        // b when a is not listed.
        if (!parent || visited.contains(parent.get()))
            break;
        if (!platform::isSafeFileName(nameOf(*parent)))
            return std::nullopt;
        visited.insert(parent.get());
        names.prepend(nameOf(*parent));
        current = parent;
    }
    return names.join(QLatin1Char('/'));
}

} // namespace folder_rules
