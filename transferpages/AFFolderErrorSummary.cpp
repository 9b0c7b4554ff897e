/*
 * Builds the Chinese texts shown for a transfer task, chiefly a folder download: a summary with
 * its failures grouped by error, a one-line status and a detailed log. Each text is put together
 * afresh from what the task reports at the call, and nothing is kept here. The log includes the
 * status line, while the summary turns the file IDs of the error map into names by searching the
 * task's children.
 */
#include "transferpages/AFFolderErrorSummary.h"

#include "model/AFFileNode.h"
#include "transfer/AFTransferTask.h"

#include <QList>
#include <algorithm>
#include <QPair>
#include <QStringList>

namespace AFFolderErrorSummary {

namespace {

// Searches the children one by one and falls back to the ID itself, so a failed file still gets a
// line when the task has no child list or no child with that ID.
QString childName(const AFTransferTask &task, const QString &fileID)
{
    if (const auto children = task.childFiles())
        for (const AFFileNodePtr &child : *children)
            if (child && child->fileID() == fileID)
                return child->fileName();
    return fileID;
}

} // namespace

QString summaryText(const AFTransferTask &task)
{
    const auto children = task.childFiles();
    QString text = QStringLiteral("文件夹下载任务：%1\n\n").arg(task.taskName());
    text += QStringLiteral("📊 总体统计：\n");
    text += QStringLiteral("• 总文件数：%1\n").arg(children ? children->size() : 0);
    text += QStringLiteral("• 成功下载：%1\n").arg(task.completedChildCount());
    text += QStringLiteral("• 下载失败：%1\n\n").arg(task.failedChildCount());
    // Without recorded errors the text ends after the statistics, even if the failed count above
    // is not zero.
    const AFChildErrorMap errors = task.childFileErrors();
    if (errors.isEmpty())
        return text;
    text += QStringLiteral("❌ 失败文件详情：\n");
    // Groups in the order their first file comes.
    QList<QPair<QString, QStringList>> groups;
    // Domain and code together make the key, so two codes of one domain form two groups. Errors a:
    // X (1), b: Y (2), c: X (1) give "X (1)" with a and c, then "Y (2)" with b. The list is
    // searched linearly, which keeps the groups in order of first appearance.
    for (auto it = errors.constBegin(); it != errors.constEnd(); ++it) {
        const QString key = QStringLiteral("%1 (%2)").arg(it.value().domain).arg(it.value().code);
        auto group = std::find_if(groups.begin(), groups.end(), [&key](const auto &g) { return g.first == key; });
        if (group == groups.end()) {
            groups.append({key, {}});
            // Appending may move the list's storage, so the iterator is taken again before it is
            // used.
            group = groups.end() - 1;
        }
        group->second << childName(task, it.key());
    }
    for (const auto &[key, names] : std::as_const(groups)) {
        text += QStringLiteral("\n🔸 %1：\n").arg(key);
        for (const QString &name : names)
            text += QStringLiteral("  - %1\n").arg(name);
    }
    return text;
}

QString statusStringForTask(const AFTransferTask &task, const QDateTime &now)
{
    switch (task.status()) {
    case AFTransferTask::Waiting:
        return QStringLiteral("等待中");
    case AFTransferTask::Verifying:
        return QStringLiteral("校验中");
    case AFTransferTask::Paused:
        return QStringLiteral("已暂停");
    case AFTransferTask::Completed:
        return QStringLiteral("已完成");
    case AFTransferTask::Failed:
        return QStringLiteral("失败");
    case AFTransferTask::Cancelled:
        return QStringLiteral("已取消");
    case AFTransferTask::PartiallyCompleted:
        return QStringLiteral("部分完成");
    // The one status that needs more than a fixed word; it goes on below the switch.
    case AFTransferTask::Running:
        break;
    default:
        return QStringLiteral("未知");
    }
    // Only a running folder upload shows speed and file counts; other running tasks get the plain
    // word.
    if (task.itemType() != AFTransferTask::Folder || task.taskType() != AFTransferTask::Upload)
        return QStringLiteral("进行中");
    QString speed;
    // The speed reported by the task comes first. Without one, the average since the start stands
    // in: 6000 transferred in 3000 ms gives 2000 a second.
    if (task.transferSpeed() > 0) {
        speed = AFTransferTask::formatTransferSpeed(task.transferSpeed());
    } else if (task.startTime().isValid() && task.transferredSize() >= 1) {
        const double seconds = task.startTime().msecsTo(now) / 1000.0;
        // Guards the division: a start equal to `now` gives zero seconds and a later one a
        // negative number, and the speed then stays empty.
        if (seconds > 0)
            speed = AFTransferTask::formatTransferSpeed(task.transferredSize() / seconds);
    }
    const qint64 total = task.totalChildFileCount();
    const qint64 done = task.completedChildCount();
    // With 3 of 10 files done and a speed, the text is the speed followed by "• 3/10 文件". With no
    // children counted, the speed stands alone, or the plain word if that is empty too.
    if (total >= 1)
        return speed.isEmpty() ? QStringLiteral("%1/%2 文件").arg(done).arg(total)
                               : QStringLiteral("%1 • %2/%3 文件").arg(speed).arg(done).arg(total);
    return speed.isEmpty() ? QStringLiteral("进行中") : speed;
}

QString detailedLogText(AFTransferTask &task)
{
    QString text = QStringLiteral("文件夹下载详细日志\n");
    text += QStringLiteral("任务名称：%1\n").arg(task.taskName());
    text += QStringLiteral("本地路径：%1\n").arg(task.localPath());
    // The date as a date prints itself: UTC, with its offset.
    text += QStringLiteral("创建时间：%1\n").arg(task.createTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'")));
    text += QStringLiteral("任务状态：%1\n").arg(statusStringForTask(task));
    text += QStringLiteral("\n");
    text += QStringLiteral("================== 文件状态详情 ==================\n\n");
    const AFFileNodeList completed = task.completedChildFiles();
    const QVariantMap progress = task.childFileProgress();
    text += QStringLiteral("✅ 成功下载的文件 (%1个)：\n").arg(completed.size());
    for (const AFFileNodePtr &file : completed)
        if (file)
            text += QStringLiteral("  • %1 (%2%, %3B)\n")
                        .arg(file->fileName(), QString::number(progress.value(file->fileID()).toDouble() * 100, 'f', 1),
                             QString::number(file->fileSize()));
    const AFFileNodeList failed = task.failedChildFiles();
    const AFChildErrorMap errors = task.childFileErrors();
    text += QStringLiteral("\n❌ 下载失败的文件 (%1个)：\n").arg(failed.size());
    for (const AFFileNodePtr &file : failed) {
        if (!file)
            continue;
        // The failed list and the error map are read separately, so a failed file may have no
        // recorded error; it then gets the "未知错误" text.
        const auto error = errors.constFind(file->fileID());
        const QString reason = error == errors.constEnd() ? QStringLiteral("未知错误") : error->localizedDescription;
        text += QStringLiteral("  • %1 - 错误: %2\n").arg(file->fileName(), reason);
    }
    // Waiting files are listed with their size only, without progress or a reason.
    const AFFileNodeList pending = task.pendingChildFiles();
    text += QStringLiteral("\n⏳ 等待下载的文件 (%1个)：\n").arg(pending.size());
    for (const AFFileNodePtr &file : pending)
        if (file)
            text += QStringLiteral("  • %1 (%2B)\n").arg(file->fileName(), QString::number(file->fileSize()));
    return text;
}

QString logWindowTitle(const QString &taskName) { return QStringLiteral("文件夹下载日志 - %1").arg(taskName); }

QString retryStartedText(const QString &taskName)
{
    return QStringLiteral("正在重试文件夹 \"%1\" 中的失败文件...").arg(taskName);
}

} // namespace AFFolderErrorSummary
