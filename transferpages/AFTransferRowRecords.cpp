/*
 * Turns transfer tasks into the key/value rows that the transfer tables show. A builder first
 * copies the task's changing numbers into one Figures, then picks the progress and status texts by
 * status, and leaves the keys common to both tables to commonRecord. A file record or dictionary
 * that has no task takes a separate path with its own set of keys. Freshly built rows carry no
 * check marks, so carryChecks copies them over from the previous rows, matched by task identifier.
 */
#include "transferpages/AFTransferRowRecords.h"

#include <QHash>

#include "browser/AFBrowserFormatters.h"
#include "model/AFFileNode.h"

#include <QDebug>
#include <QFileInfo>

namespace AFTransferRowRecords {

namespace {

// What both builders read of a task, read once: the engine changes the task from its own threads,
// and a row's status and texts must describe the same moment.
struct Figures {
    qint64 status = 0;
    qint64 total = 0;
    qint64 done = 0;
    double speed = 0;
    bool folder = false;
    double pct = 0;
};

Figures figuresOf(const AFTransferTask &task)
{
    Figures f;
    f.status = task.status();
    f.total = task.totalSize();
    f.done = task.transferredSize();
    f.speed = task.transferSpeed();
    f.folder = task.itemType() == AFTransferTask::Folder;
    // A total of 0 gives 0 instead of a division by zero; 30 of 120 bytes gives 25. The value is
    // not clamped, so more bytes done than the total gives over 100.
    f.pct = f.total > 0 ? double(f.done) / double(f.total) * 100.0 : 0.0;
    return f;
}

// Rounds to one decimal, so 99.96 already reads "100.0%" while bytes are still missing.
QString percent1(double value) { return QString::asprintf("%.1f%%", value); }

// Dereferences the error without a test, so callers check that there is one first.
QString errorText(const platform::OptionalError &error, int limit)
{
    return shortenedFailure(error->localizedDescription, limit);
}

// Sizes and progress go in twice: as formatted text for display and as plain numbers under
// "fileSizeBytes", "transferredBytes" and "progressPercent". Numbers come from `f` and not from
// the task again, so they match the texts the caller made from the same `f`.
QVariantMap commonRecord(const AFTransferTaskPtr &task, const Figures &f, const QString &fileName,
                         const QString &progress, const QString &statusText)
{
    QVariantMap row;
    row.insert(QStringLiteral("fileName"), fileName);
    row.insert(QStringLiteral("fileSize"), AFBrowserFormatters::formatFileSize(f.total));
    row.insert(QStringLiteral("size"), AFBrowserFormatters::formatProgressSize(f.done, f.total));
    row.insert(QStringLiteral("progress"), progress);
    row.insert(QStringLiteral("speed"), f.speed > 0 ? AFBrowserFormatters::formatSpeed(f.speed) : QStringLiteral("--"));
    row.insert(QStringLiteral("timeRemaining"), timeRemainingText(f.total, f.done, f.speed));
    row.insert(QStringLiteral("status"), f.status);
    row.insert(QStringLiteral("statusText"), statusText);
    row.insert(QStringLiteral("isSelected"), false);
    row.insert(QStringLiteral("fileSizeBytes"), f.total);
    row.insert(QStringLiteral("isDirectory"), f.folder ? 1 : 0);
    row.insert(QStringLiteral("taskID"), task->taskID());
    row.insert(QStringLiteral("transferredBytes"), f.done);
    row.insert(QStringLiteral("progressPercent"), f.pct);
    row.insert(QStringLiteral("task"), QVariant::fromValue(task));
    return row;
}

} // namespace

QString timeRemainingText(qint64 totalBytes, qint64 doneBytes, double bytesPerSecond)
{
    // Written as a negation so that a NaN speed is caught too; a test for `<= 0` would let it
    // through.
    if (!(bytesPerSecond > 0) || totalBytes <= doneBytes)
        return QStringLiteral("--");
    // The unit is chosen before rounding. 6000 bytes at 100 per second is exactly 60 seconds and
    // shows "1分钟", while 59.7 seconds still shows "60秒" and 3599 seconds "60分钟". Hours are the
    // largest unit, so two days read "48小时".
    const double seconds = double(totalBytes - doneBytes) / bytesPerSecond;
    if (seconds < 60)
        return QString::asprintf("%.0f", seconds) + QStringLiteral("秒");
    if (seconds < 3600)
        return QString::asprintf("%.0f", seconds / 60) + QStringLiteral("分钟");
    return QString::asprintf("%.0f", seconds / 3600) + QStringLiteral("小时");
}

QString shortenedFailure(const QString &description, int limit)
{
    if (description.size() <= limit)
        return description;
    // With a limit of 50, a text of 53 becomes its first 47 and three dots, 50 in all. The limit
    // must be at least 3, since left() with a negative count returns the whole text. Lengths are
    // UTF-16 units, so an emoji may count as two.
    return description.left(limit - 3) + QStringLiteral("...");
}

QString safeStringFromObject(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toString();
    // QVariant's own text for a bool would be "true" or "false"; here it is a digit, like the
    // other numbers.
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        break;
    }
    // Anything else shows its description, as a log line would.
    QString description;
    QDebug(&description).nospace() << value;
    return description;
}

// A row from taskLessDownloadRow has no "task" key; the missing value then converts to a null
// pointer, which callers must test for.
AFTransferTaskPtr taskOfRow(const QVariantMap &row)
{
    return row.value(QStringLiteral("task")).value<AFTransferTaskPtr>();
}

// A null task gives an empty map, not a row of blank texts. The texts depend on the status and,
// for most of them, on whether the task is a folder, whose status text adds file counts.
QVariantMap downloadItemFromTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return {};
    const Figures f = figuresOf(*task);
    // Failed children count as ended: with 6 completed and 2 failed of 10, a folder shows "8/10".
    // uploadItemFromTask counts only the completed ones.
    const qint64 ended = task->completedChildCount() + task->failedChildCount();
    const qint64 children = task->totalChildFileCount();
    const auto counts = [&](const QString &head, qint64 left) {
        // Chained arg() calls also replace markers found in text already inserted, so `head` must
        // not contain a percent sign followed by a digit. The heads used below are fixed words or
        // a speed text.
        return QStringLiteral("%1 | %2/%3 文件").arg(head).arg(left).arg(children);
    };
    QString progress;
    QString statusText;
    switch (f.status) {
    case AFTransferTask::Waiting:
        progress = QStringLiteral("等待下载");
        statusText = f.folder ? counts(QStringLiteral("等待下载"), ended) : QStringLiteral("等待下载");
        break;
    case AFTransferTask::Running: {
        progress = percent1(f.pct);
        const QString head = f.speed > 0 ? AFBrowserFormatters::formatSpeed(f.speed) : QStringLiteral("下载中");
        statusText = f.folder ? counts(head, ended) : head;
        break;
    }
    case AFTransferTask::Verifying:
        // verifyProgress() is scaled from a fraction, so 0.42 shows "42%". It is read from the
        // task directly and is not part of Figures.
        progress = QStringLiteral("校验中...") + QString::asprintf("%.0f%%", task->verifyProgress() * 100);
        statusText = QStringLiteral("校验中");
        break;
    case AFTransferTask::Paused:
        progress = QStringLiteral("已暂停 ") + percent1(f.pct);
        statusText = f.folder ? counts(QStringLiteral("已暂停"), ended) : QStringLiteral("已暂停");
        break;
    case AFTransferTask::Completed:
        progress = QStringLiteral("100%");
        // A completed folder shows the child total on both sides, whatever the ended count says at
        // this moment.
        statusText = f.folder ? counts(QStringLiteral("已完成"), children) : QStringLiteral("已完成");
        break;
    case AFTransferTask::Failed: {
        progress = QStringLiteral("失败");
        // The error is read once into a local, so the test and the text below use the same value
        // even if the task changes meanwhile. A folder shows its counts instead of the error.
        const platform::OptionalError error = task->error();
        if (f.folder)
            statusText = counts(QStringLiteral("下载失败"), ended);
        else
            statusText = error ? errorText(error, kFileFailureLimit) : QStringLiteral("下载失败");
        break;
    }
    case AFTransferTask::Cancelled:
        progress = statusText = QStringLiteral("已取消");
        break;
    case AFTransferTask::PartiallyCompleted:
        progress = percent1(f.pct);
        statusText = f.folder ? counts(QStringLiteral("部分完成"), ended) : QStringLiteral("部分完成");
        break;
    // A status without a case of its own reads as waiting here, whereas uploadItemFromTask shows
    // it as unknown.
    default:
        progress = statusText = QStringLiteral("等待下载");
        break;
    }
    const QString name = task->taskName();
    QVariantMap row = commonRecord(task, f, name, progress, statusText);
    // Only the last suffix counts, in lower case: "a.tar.GZ" gives "gz".
    const QString extension = QFileInfo(name).suffix().toLower();
    // The keys from here on are left out when the task has no value, so readers must expect them
    // to be absent and not just empty.
    if (!extension.isEmpty())
        row.insert(QStringLiteral("fileExtension"), extension);
    if (!task->fileCategory().isEmpty())
        row.insert(QStringLiteral("fileCategory"), task->fileCategory());
    if (task->videoType() > 0)
        row.insert(QStringLiteral("videoType"), task->videoType());
    if (!task->thumbnailURL().isEmpty())
        row.insert(QStringLiteral("thumbnailURL"), task->thumbnailURL());
    if (!task->fileSHA1().isEmpty())
        row.insert(QStringLiteral("fileSHA1"), task->fileSHA1());
    return row;
}

// Handles download tasks as well: `kind` and `upload` switch the wording, so the same status
// yields upload or download texts.
QVariantMap uploadItemFromTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return {};
    const Figures f = figuresOf(*task);
    const bool upload = task->taskType() == AFTransferTask::Upload;
    const QString kind = upload ? QStringLiteral("上传") : QStringLiteral("下载");
    const qint64 finished = task->completedChildCount();
    const qint64 children = task->totalChildFileCount();
    qint64 treeDone = 0;
    qint64 treeTotal = 0;
    // Folder counts come from two sources: the file tree's own counters here and the task's child
    // counters above. Without a tree these stay 0, and a running or completed folder shows "0/0"
    // as its progress.
    if (const AFFileNodePtr tree = task->fileTree()) {
        treeDone = tree->completedFileCount();
        treeTotal = tree->totalFileCount();
    }
    const QString treeCounts = QStringLiteral("%1/%2").arg(treeDone).arg(treeTotal);
    const QString runningFileText =
        f.speed > 0 ? task->formattedTransferSpeed() : (upload ? QStringLiteral("上传中") : QStringLiteral("下载中"));
    QString progress;
    QString statusText;
    switch (f.status) {
    case AFTransferTask::Waiting:
        progress = QStringLiteral("等待") + kind;
        if (!f.folder)
            statusText = progress;
        else if (children > 0)
            statusText = QStringLiteral("📁 等待文件夹%1 | %2/%3文件").arg(kind).arg(finished).arg(children);
        else
            statusText = QStringLiteral("📁 等待文件夹") + kind;
        break;
    case AFTransferTask::Running:
        // A single file is finished inside this block; its break leaves the switch, so the folder
        // texts below never overwrite it.
        if (!f.folder) {
            progress = percent1(f.pct);
            statusText = runningFileText;
            break;
        }
        progress = treeCounts;
        if (f.speed > 0 && children > 0)
            statusText = QStringLiteral("%1 • %2/%3 文件").arg(task->formattedTransferSpeed()).arg(finished).arg(children);
        else if (children > 0)
            statusText = QStringLiteral("%1/%2 文件").arg(finished).arg(children);
        else
            statusText = runningFileText;
        // A folder whose files are all done reads as successful even while its status is still
        // running. The test for a positive total keeps a missing tree or an empty folder, where 0
        // equals 0, from showing success.
        if (treeDone == treeTotal && treeTotal > 0) {
            statusText = upload ? QStringLiteral("上传成功") : QStringLiteral("下载成功");
            // One arg() call fills both markers, so a total of 10 gives "10/10".
            progress = QStringLiteral("%1/%1").arg(treeTotal);
        }
        break;
    case AFTransferTask::Verifying:
        progress = QStringLiteral("计算SHA1...") + QString::asprintf("%.0f%%", task->verifyProgress() * 100);
        statusText = QStringLiteral("计算SHA1");
        break;
    case AFTransferTask::Paused:
        // Progress is measured in bytes, while the folder's status text counts files, so the two
        // need not move together.
        progress = QStringLiteral("已暂停 ") + percent1(f.pct);
        statusText = f.folder && children > 0 ? QStringLiteral("已暂停 | %1/%2").arg(finished).arg(children)
                                              : QStringLiteral("已暂停");
        break;
    case AFTransferTask::Completed:
        if (f.folder) {
            progress = treeCounts;
            statusText = QStringLiteral("📁 文件夹%1成功 (%2个文件)").arg(kind).arg(treeTotal);
        } else {
            progress = QStringLiteral("100%");
            statusText = QStringLiteral("已完成");
        }
        break;
    case AFTransferTask::Failed: {
        progress = QStringLiteral("失败");
        const platform::OptionalError error = task->error();
        // The two-argument arg() replaces both markers in one pass, so a percent sign and digit
        // inside the error text stay as they are. With chained calls they could be taken for
        // markers.
        if (f.folder)
            statusText = error ? QStringLiteral("📁 文件夹%1失败: %2").arg(kind, errorText(error, kFolderFailureLimit))
                               : QStringLiteral("📁 文件夹%1失败").arg(kind);
        else
            statusText = error ? errorText(error, kFileFailureLimit)
                               : (upload ? QStringLiteral("上传失败") : QStringLiteral("下载失败"));
        break;
    }
    case AFTransferTask::Cancelled:
        progress = statusText = QStringLiteral("已取消");
        break;
    default:
        progress = QStringLiteral("--");
        statusText = QStringLiteral("未知状态");
        break;
    }
    // The plain name: the name cell adds the folder mark and the file count once.
    return commonRecord(task, f, task->taskName(), progress, statusText);
}

std::optional<QVariantMap> taskLessDownloadRow(const QVariant &item)
{
    QVariantMap source;
    // The stored type must match exactly; nothing is converted. A QVariantHash, for instance,
    // gives no row.
    if (item.metaType() == QMetaType::fromType<AFFileNodePtr>()) {
        const AFFileNodePtr node = item.value<AFFileNodePtr>();
        if (!node)
            return std::nullopt;
        // The node is first turned into a dictionary, so both kinds of input go through the same
        // key lookup and defaults below.
        source = {{QStringLiteral("fileName"), node->fileName().isEmpty() ? QStringLiteral("未知文件") : node->fileName()},
                  {QStringLiteral("fileSize"), node->fileSize()},
                  {QStringLiteral("isDirectory"), node->isDirectory()},
                  {QStringLiteral("fileID"), node->fileID()},
                  {QStringLiteral("pickCode"), node->pickCode()},
                  {QStringLiteral("downloadURL"), node->downloadURL()}};
    } else if (item.metaType() == QMetaType::fromType<QVariantMap>()) {
        source = item.toMap();
    } else {
        return std::nullopt;
    }
    // Returns the first key with a usable value, so order sets priority: a dictionary with both
    // "name" and "fileName" shows "name". An empty text that is present still wins over the
    // default.
    const auto first = [&source](std::initializer_list<const char *> keys, const QVariant &otherwise) {
        for (const char *key : keys)
            if (const QVariant value = source.value(QLatin1String(key)); value.isValid() && !value.isNull())
                return value;
        return otherwise;
    };
    const qint64 bytes = first({"fileSize", "size"}, 0).toLongLong();
    // "status" is the text "waiting" here, while rows built from a task store the task's status
    // number under the same key. Code that reads it has to allow for both.
    return QVariantMap{{QStringLiteral("fileName"), first({"name", "fileName"}, QStringLiteral("未知文件"))},
                       {QStringLiteral("fileSize"), AFBrowserFormatters::formatFileSize(bytes)},
                       {QStringLiteral("progress"), QStringLiteral("等待下载")},
                       {QStringLiteral("speed"), QStringLiteral("--")},
                       {QStringLiteral("timeRemaining"), QStringLiteral("--")},
                       {QStringLiteral("status"), QStringLiteral("waiting")},
                       {QStringLiteral("statusText"), QStringLiteral("等待下载")},
                       {QStringLiteral("isSelected"), false},
                       {QStringLiteral("fileSizeBytes"), bytes},
                       {QStringLiteral("isDirectory"), first({"isDirectory"}, false)},
                       {QStringLiteral("fileID"), first({"fileID", "fid"}, QString())},
                       {QStringLiteral("pickCode"), first({"pickCode", "pc"}, QString())},
                       {QStringLiteral("downloadURL"), first({"downloadURL"}, QString())}};
}

void carryChecks(const QVariantList &previous, QVariantList &rows)
{
    QHash<QString, QVariant> checks;
    // Only rows with both an identifier and a "selected" key are remembered, and an explicit false
    // is carried like a true. If an identifier occurs twice in `previous`, the later row's mark
    // wins.
    for (const QVariant &value : previous) {
        const QVariantMap row = value.toMap();
        if (!row.value(QStringLiteral("taskID")).toString().isEmpty() && row.contains(QStringLiteral("selected")))
            checks.insert(row.value(QStringLiteral("taskID")).toString(), row.value(QStringLiteral("selected")));
    }
    if (checks.isEmpty())
        return;
    for (QVariant &value : rows) {
        QVariantMap row = value.toMap();
        const QString taskID = row.value(QStringLiteral("taskID")).toString();
        if (const auto it = checks.constFind(taskID); !taskID.isEmpty() && it != checks.constEnd()) {
            row.insert(QStringLiteral("selected"), *it);
            // `row` is a copy, so it is written back through the reference; otherwise the mark
            // would be lost.
            value = row;
        }
    }
}

QVariantList downloadRowsKeepingChecks(const QVariantList &previous, const QList<AFTransferTaskPtr> &tasks)
{
    QVariantList rows;
    for (const AFTransferTaskPtr &task : tasks) {
        // Null tasks and uploads are dropped, so a row's position here can differ from the task's
        // position in `tasks`.
        if (task && task->taskType() == AFTransferTask::Download)
            rows.append(downloadItemFromTask(task));
    }
    carryChecks(previous, rows);
    return rows;
}

} // namespace AFTransferRowRecords
