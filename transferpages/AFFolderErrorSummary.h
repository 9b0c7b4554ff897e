#pragma once

#include <QDateTime>
#include <QString>

class AFTransferTask;

// The texts that explain a folder download whose children failed: the grouped error summary,
// the detailed log and the status wording that the log uses. No widgets.
namespace AFFolderErrorSummary {

// Counts, then the failed children grouped by error domain and code ("%@ (%ld)"), each child
// named by its file name, or by its identifier when no child of the folder has it.
QString summaryText(const AFTransferTask &task);
// The detailed log window's text.
QString detailedLogText(AFTransferTask &task); // reads the child lists, which caches them
// The status wording; a running folder upload shows its speed and child counts. `now` is the
// time the speed is measured against.
QString statusStringForTask(const AFTransferTask &task, const QDateTime &now = QDateTime::currentDateTime());

QString logWindowTitle(const QString &taskName);
QString retryStartedText(const QString &taskName);

} // namespace AFFolderErrorSummary
