#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What the transfer tables' cells show, decided from a row record without any widget: the status
// cell's case and texts, the row buttons, the quality badge, the name text, and the bulk buttons'
// titles.
namespace AFTransferCellRules {

// The status cell, first match wins: "正常" (green tick), completed (green filled tick), failed
// (red cross), paused (bar), verifying (spinner), otherwise a bar with the display text.
enum class StatusCase { Normal = 1, Completed = 2, Failed = 3, Paused = 4, Verifying = 5, Progress = 6 };

struct StatusCell {
    StatusCase statusCase = StatusCase::Progress;
    QString label;       // the text shown beside the indicator
    double percent = 0;  // the bar's value, 0 to 100
};

// The row's status text, or for a folder row whose task has child counts the folder wording.
QString displayText(const QVariantMap &row);
StatusCell statusCellFor(const QVariantMap &row);

// The start/pause button of a row by its status number: 1 pauses (2 too on the download table,
// whose engine pauses a verifying task), 3, 5 and 7 resume; no button otherwise.
enum class RowButton { None, Pause, Resume };
RowButton startPauseButtonFor(qint64 status, bool downloadTable);
// Completed rows (4) show their file in the file manager.
bool showsInFileManager(qint64 status);

// Whether a single-row update rebuilds the cell of `column`: the drawn columns (name, size,
// status) always, as they are cheap and a folder's counts come from its live task (the update
// then keeps those that draw as before, AFTransferCellsDrawAlike); the checkbox when the check
// changed; the row buttons when the status changed. The views of a row that only progressed stay
// as they are.
bool rebuildsCellOnUpdate(const QString &column, const QVariantMap &before, const QVariantMap &after);

// The quality badge of a video type: 1 "标清", 2 "高清", 3 "超清", 4 "1080P", 5 "4K", 100 "原画".
std::optional<QString> qualityBadgeText(qint64 videoType);

// The name label: the file name; a folder gets "📁 %@ (%ld 个文件)" with its task's child count
// when that is 1 or more, else "📁 %@".
QString nameText(const QVariantMap &row);

// The bulk buttons' titles: the short title while some but not all rows are checked, the "全部"
// title otherwise (nothing checked, everything checked, an empty list).
enum class BulkButton { Delete, Start, Pause };
QString bulkTitle(BulkButton button, qint64 selectedCount, qint64 count);
qint64 selectedCount(const QVariantList &rows);

} // namespace AFTransferCellRules
