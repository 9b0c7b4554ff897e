#pragma once

#include "platform/ui/frame.h"

#include <QColor>
#include <QSet>
#include <QSizeF>
#include <QString>

// The backup window's rules that need no widget: the select-all box, the status texts, the
// colour of each kind and where the window goes beside a rectangle.
namespace AFBackupWindowRules {

// The select-all box: off with no row ticked, on with every row ticked, mixed in between.
enum class SelectAllState { Off, Mixed, On };
SelectAllState selectAllState(qint64 rowCount, qint64 tickedCount);
// What a click makes of the box. The box never offers the mixed state to a click: off and mixed
// become on, on becomes off.
SelectAllState stateAfterClick(SelectAllState state);
// The rows ticked once the box went to `state` by a click: every row when on, none otherwise.
QSet<qint64> rowsTickedBySelectAll(SelectAllState state, qint64 rowCount);

// "正在备份 3 个文档..."
QString startingStatusText(qint64 tickedCount, const QString &title);
// "正在备份: 文档 (40%)"
QString progressStatusText(const QString &title, double progress);
// "文档 备份完成"
QString completedStatusText(const QString &title);
// "备份完成", or "备份失败" when an item of the run failed.
QString allCompletedStatusText(bool anyItemFailed = false);
// The alert of a failed item: "文档 备份失败".
QString failureMessageText(const QString &title);
// The alert of a start with no ticked row: "请至少选择一个文档进行备份".
QString noSelectionInformativeText(const QString &title);

// The tile colour of a kind in the kind list (grey for a kind the window does not list).
QColor kindColor(qint64 type);

// Where the window's bottom-left corner goes beside `rect` (screen coordinates, y up): its left
// edge on the rectangle's, moved left so that it ends at the visible area's right edge; hanging
// below the rectangle, or on top of it when it would reach below the visible area.
struct Origin {
    double x = 0;
    double y = 0;
    bool operator==(const Origin &) const = default;
};
Origin windowOriginBesideRect(const platform::ui::Rect &rect, const QSizeF &windowSize,
                              const platform::ui::Rect &visibleFrame);

} // namespace AFBackupWindowRules
