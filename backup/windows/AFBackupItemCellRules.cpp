/*
 * Looks up what the cell shows: an item, a status, a kind or a highlight goes in and a small value
 * comes out, with no state kept between calls. The cell applies the subtitle, icon and progress
 * results when it is configured, the progress result alone on later updates, and the row colours
 * when the highlight changes.
 */
#include "backup/windows/AFBackupItemCellRules.h"

#include "backup/AFBackupItem.h"
#include "backup/windows/AFBackupWindowRules.h"
#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"

namespace AFBackupItemCellRules {

using namespace platform::ui;

Subtitle subtitleFor(const AFBackupItem &item, const QDateTime &now)
{
    Subtitle subtitle;
    QString &text = subtitle.text;
    text = item.lastBackupDate().isValid() ? item.formattedLastBackupDate() : QStringLiteral("从未备份");
    const auto separate = [&text] {
        if (!text.isEmpty())
            text += QStringLiteral(" | ");
    };
    // The size may be absent, so it is tested before it is read; 0 is left out as well.
    if (item.totalSize() && *item.totalSize() > 0) {
        separate();
        text += item.formattedSize();
    }
    // A due item that was never backed up and has no size reads "从未备份 | 建议备份".
    if (item.needsBackup(now) && item.status() != AFBackupItemStatusBackingUp) {
        separate();
        text += QStringLiteral("建议备份");
        subtitle.suggestsBackup = true;
    }
    return subtitle;
}

ProgressDisplay progressDisplayFor(qint64 status, double progress)
{
    ProgressDisplay display;
    switch (status) {
    case AFBackupItemStatusBackingUp:
        display.barShown = true;
        display.value = progress;
        // The comparison is exact: 0 gives the busy bar, while 0.001 already counts as measured
        // and is drawn by the cell as step 1 of 1000. `value` is passed on unclamped.
        display.indeterminate = progress == 0.0;
        display.animating = display.indeterminate;
        break;
    case AFBackupItemStatusCompleted:
        display.symbolName = QStringLiteral("checkmark.circle.fill");
        display.symbolTint = systemGreenColor();
        break;
    case AFBackupItemStatusFailed:
        display.symbolName = QStringLiteral("exclamationmark.triangle.fill");
        display.symbolTint = systemRedColor();
        break;
    case AFBackupItemStatusPaused:
        display.symbolName = QStringLiteral("pause.circle.fill");
        display.symbolTint = systemYellowColor();
        break;
    default: break;
    }
    return display;
}

QColor tintForType(qint64 type)
{
    // The window's kinds keep their tile colours; music and video have their own.
    switch (type) {
    case AFBackupTypeMusic: return systemPinkColor();
    case AFBackupTypeVideo: return systemRedColor();
    default: return AFBackupWindowRules::kindColor(type);
    }
}

QString iconSource(const QString &iconName, bool symbolExists)
{
    return symbolExists ? iconName : QStringLiteral("folder_backup");
}

Colors colorsFor(bool emphasized, bool needsBackup)
{
    // A highlighted row ignores `needsBackup`; title and subtitle share one colour there.
    if (emphasized)
        return {alternateSelectedControlTextColor(), alternateSelectedControlTextColor(), selectedContentBackgroundColor()};
    return {labelColor(), needsBackup ? systemOrangeColor() : secondaryLabelColor(), controlBackgroundColor()};
}

} // namespace AFBackupItemCellRules
