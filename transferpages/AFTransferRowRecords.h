#pragma once

#include "transfer/AFTransferTask.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The row records of the transfer page's two tables: one key/value snapshot of a transfer task,
// its display texts already formatted. Both builders fill the same fifteen keys ("fileName",
// "fileSize", "size", "progress", "speed", "timeRemaining", "status", "statusText", "isSelected",
// "fileSizeBytes", "isDirectory", "taskID", "transferredBytes", "progressPercent", "task"); a
// download row adds "fileExtension", "fileCategory", "videoType", "thumbnailURL" and "fileSHA1"
// when the task has a value for them. The checked state lives in "selected", which the builders
// never write. Plain functions of one task: any thread.
namespace AFTransferRowRecords {

// Limits of a shortened failure text: a file row's, and an upload folder row's.
inline constexpr int kFileFailureLimit = 50;
inline constexpr int kFolderFailureLimit = 30;

QVariantMap downloadItemFromTask(const AFTransferTaskPtr &task);
QVariantMap uploadItemFromTask(const AFTransferTaskPtr &task);
// A download row of no task (thirteen keys, no "task" and no "taskID") for a file record
// (AFFileNodePtr) or a dictionary ("name" or "fileName", "fileSize" or "size", "isDirectory",
// "fileID" or "fid", "pickCode" or "pc", "downloadURL"); nothing for anything else.
std::optional<QVariantMap> taskLessDownloadRow(const QVariant &item);

// "%.0f秒", "%.0f分钟" or "%.0f小时" of what is left at that speed; "--" without speed or
// without bytes left.
QString timeRemainingText(qint64 totalBytes, qint64 doneBytes, double bytesPerSecond);
// A text longer than `limit` characters becomes its first `limit` - 3 and "...".
QString shortenedFailure(const QString &description, int limit);
// A text as it is, a number's decimal text, "" for nothing, the description of anything else.
QString safeStringFromObject(const QVariant &value);

// New download rows for the tasks (downloads only, in order), each carrying the check mark that a
// row of the same task identifier had in `previous`.
QVariantList downloadRowsKeepingChecks(const QVariantList &previous, const QList<AFTransferTaskPtr> &tasks);
// Gives each of `rows` the check mark that the row of its task identifier had in `previous`; a row
// of a task new to the list stays as built.
void carryChecks(const QVariantList &previous, QVariantList &rows);

// The task of a row, or null.
AFTransferTaskPtr taskOfRow(const QVariantMap &row);

} // namespace AFTransferRowRecords
