/*
 * Decides the texts, cases and buttons of the transfer table from a row record. statusCellFor
 * builds on displayText, which for a folder row takes its counts from the task object behind the
 * row and not from the record. The functions keep no state between calls, so the result depends on
 * the record and, for folders, on the task at that moment.
 */
#include "transferpages/AFTransferCellRules.h"

#include "transferpages/AFTransferRowRecords.h"

namespace AFTransferCellRules {

QString displayText(const QVariantMap &row)
{
    const QString statusText = AFTransferRowRecords::safeStringFromObject(row.value(QStringLiteral("statusText")));
    const AFTransferTaskPtr task = AFTransferRowRecords::taskOfRow(row);
    // A file row, or a folder row without a task, keeps the recorded text, because there are no
    // counts to build from.
    if (!row.value(QStringLiteral("isDirectory")).toBool() || !task)
        return statusText;
    const qint64 total = task->totalChildFileCount();
    const qint64 done = task->completedChildCount();
    const qint64 failed = task->failedChildCount();
    // A folder whose three counts are all zero has nothing to count yet, and "0/0 文件" would say
    // less than the recorded text.
    if (total <= 0 && done <= 0 && failed <= 0)
        return statusText;
    const QString word = task->taskType() == AFTransferTask::Upload ? QStringLiteral("上传") : QStringLiteral("下载");
    // With 3 of 10 children done this gives "3/10 文件"; failed children are not part of the figure.
    const QString counts = QStringLiteral("%1/%2 文件").arg(done).arg(total);
    switch (task->status()) {
    case AFTransferTask::Completed:
        return QStringLiteral("📁 文件夹") + word + QStringLiteral("完成 ✅ ") + counts;
    case AFTransferTask::Running:
        return QStringLiteral("📁 文件夹") + word + QStringLiteral("中... ") + counts;
    case AFTransferTask::Paused:
        return QStringLiteral("📁 文件夹暂停 ⏸️ ") + counts;
    default:
        // Every status other than the three above ends here. One failed child is enough for the
        // partial failure wording; without any, the recorded text is shown with the total.
        if (failed > 0)
            return QStringLiteral("📁 文件夹部分失败 ⚠️ ") + counts;
        return QStringLiteral("📁 ") + statusText + QStringLiteral(" | %1 个文件").arg(total);
    }
}

StatusCell statusCellFor(const QVariantMap &row)
{
    const qint64 status = row.value(QStringLiteral("status")).toLongLong();
    const QString progress = AFTransferRowRecords::safeStringFromObject(row.value(QStringLiteral("progress")));
    const QString display = displayText(row);
    StatusCell cell;
    // A record without this key reads as 0, so the bar is empty.
    cell.percent = double(row.value(QStringLiteral("progressPercent")).toFloat());
    // The tests compare the finished display text, so changing a wording in displayText can move a
    // row to another case.
    if (display == QStringLiteral("正常")) {
        cell.statusCase = StatusCase::Normal;
        cell.label = display;
    } else if (display == QStringLiteral("已完成") || progress == QStringLiteral("100%") || status == AFTransferTask::Completed) {
        cell.statusCase = StatusCase::Completed;
        cell.label = QStringLiteral("已完成");
    } else if (status == AFTransferTask::Failed) {
        cell.statusCase = StatusCase::Failed;
        cell.label = display;
    } else if (display == QStringLiteral("已暂停")) {
        cell.statusCase = StatusCase::Paused;
        cell.label = display;
    } else if (progress.contains(QStringLiteral("校验中")) || status == AFTransferTask::Verifying) {
        cell.statusCase = StatusCase::Verifying;
        // Here the progress text is the label, not the display text.
        cell.label = progress;
    } else {
        cell.statusCase = StatusCase::Progress;
        cell.label = display;
    }
    return cell;
}

RowButton startPauseButtonFor(qint64 status, bool downloadTable)
{
    switch (status) {
    case AFTransferTask::Running:
        return RowButton::Pause;
    case AFTransferTask::Verifying:
        return downloadTable ? RowButton::Pause : RowButton::None;
    case AFTransferTask::Paused:
    case AFTransferTask::Failed:
    case AFTransferTask::PartiallyCompleted:
        return RowButton::Resume;
    default:
        return RowButton::None;
    }
}

bool showsInFileManager(qint64 status) { return status == AFTransferTask::Completed; }

bool rebuildsCellOnUpdate(const QString &column, const QVariantMap &before, const QVariantMap &after)
{
    // A key missing from both records yields two invalid variants, which are equal, so it counts
    // as unchanged.
    const auto changed = [&](const QString &key) { return before.value(key) != after.value(key); };
    if (column == QLatin1String("checkbox"))
        return changed(QStringLiteral("selected"));
    if (column == QLatin1String("action"))
        return changed(QStringLiteral("status"));
    return true;
}

std::optional<QString> qualityBadgeText(qint64 videoType)
{
    switch (videoType) {
    case 1: return QStringLiteral("标清");
    case 2: return QStringLiteral("高清");
    case 3: return QStringLiteral("超清");
    case 4: return QStringLiteral("1080P");
    case 5: return QStringLiteral("4K");
    case 100: return QStringLiteral("原画");
    // This is nullopt and not an empty string, because AFTransferNameCell paints a badge whenever
    // a value is present.
    default: return std::nullopt;
    }
}

QString nameText(const QVariantMap &row)
{
    const QString name = row.value(QStringLiteral("fileName")).toString();
    if (!row.value(QStringLiteral("isDirectory")).toBool())
        return name;
    const AFTransferTaskPtr task = AFTransferRowRecords::taskOfRow(row);
    if (task && task->totalChildFileCount() >= 1)
        return QStringLiteral("📁 ") + name + QStringLiteral(" (%1 个文件)").arg(task->totalChildFileCount());
    return QStringLiteral("📁 ") + name;
}

QString bulkTitle(BulkButton button, qint64 selected, qint64 count)
{
    // With 5 rows, 2 checked give the short title, while 0 or 5 checked give the "全部" title. An
    // empty list has 0 < 0, which is false, and so gets the "全部" title too.
    const bool some = selected > 0 && selected < count;
    switch (button) {
    case BulkButton::Delete:
        return some ? QStringLiteral("删除") : QStringLiteral("全部删除");
    case BulkButton::Start:
        return some ? QStringLiteral("开始") : QStringLiteral("全部开始");
    case BulkButton::Pause:
        return some ? QStringLiteral("暂停") : QStringLiteral("全部暂停");
    }
    return QString();
}

qint64 selectedCount(const QVariantList &rows)
{
    qint64 count = 0;
    for (const QVariant &row : rows)
        if (row.toMap().value(QStringLiteral("selected")).toBool())
            ++count;
    return count;
}

} // namespace AFTransferCellRules
