/*
 * Pure functions over plain values: nothing here keeps state, so calls may come in any order. The
 * select-all functions form a cycle: counts give the box's state, a click gives the next one, and
 * that gives the set of ticked rows. The others build status and alert texts, pick a colour or
 * compute a position.
 */
#include "backup/windows/AFBackupWindowRules.h"

#include "backup/AFBackupItem.h"
#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"

namespace AFBackupWindowRules {

SelectAllState selectAllState(qint64 rowCount, qint64 tickedCount)
{
    // Tested before the comparison below, so that an empty list, 0 of 0, reads as off and not as
    // on.
    if (tickedCount <= 0)
        return SelectAllState::Off;
    if (tickedCount >= rowCount)
        return SelectAllState::On;
    return SelectAllState::Mixed;
}

SelectAllState stateAfterClick(SelectAllState state)
{
    return state == SelectAllState::On ? SelectAllState::Off : SelectAllState::On;
}

QSet<qint64> rowsTickedBySelectAll(SelectAllState state, qint64 rowCount)
{
    QSet<qint64> rows;
    if (state != SelectAllState::On)
        return rows;
    for (qint64 row = 0; row < rowCount; ++row)
        rows.insert(row);
    return rows;
}

QString startingStatusText(qint64 tickedCount, const QString &title)
{
    // The title goes in last, so a "%1" inside it is not taken for a place to fill.
    return QStringLiteral("正在备份 %1 个%2...").arg(tickedCount).arg(title);
}

QString progressStatusText(const QString &title, double progress)
{
    // Progress is a fraction: 0.4 gives "40", and 0.996 rounds to "100". Both texts go in with one
    // call, so a "%2" inside the title stays as it is.
    return QStringLiteral("正在备份: %1 (%2%)").arg(title, QString::asprintf("%.0f", progress * 100));
}

QString completedStatusText(const QString &title) { return QStringLiteral("%1 备份完成").arg(title); }

QString allCompletedStatusText(bool anyItemFailed)
{
    return anyItemFailed ? QStringLiteral("备份失败") : QStringLiteral("备份完成");
}

QString failureMessageText(const QString &title) { return QStringLiteral("%1 备份失败").arg(title); }

QString noSelectionInformativeText(const QString &title) { return QStringLiteral("请至少选择一个%1进行备份").arg(title); }

QColor kindColor(qint64 type)
{
    using namespace platform::ui;
    switch (type) {
    case AFBackupTypeContacts: return systemBlueColor();
    case AFBackupTypePhotos: return systemOrangeColor();
    case AFBackupTypeWechat: return systemGreenColor();
    case AFBackupTypeQQ: return systemCyanColor();
    case AFBackupTypeDocuments: return systemPurpleColor();
    default: return systemGrayColor();
    }
}

Origin windowOriginBesideRect(const platform::ui::Rect &rect, const QSizeF &windowSize,
                              const platform::ui::Rect &visibleFrame)
{
    // With y up, this puts the window's top edge on the rectangle's bottom edge. For a 300 × 400
    // window, a rectangle at (900, 300), 20 high, and a visible area from 0 to 1000 both ways,
    // this gives (900, -100), which the two corrections turn into (700, 320).
    Origin origin{rect.x, rect.y - windowSize.height()};
    if (origin.x + windowSize.width() > visibleFrame.maxX())
        origin.x = visibleFrame.maxX() - windowSize.width();
    if (origin.y < visibleFrame.minY())
        origin.y = rect.maxY();
    return origin;
}

} // namespace AFBackupWindowRules
