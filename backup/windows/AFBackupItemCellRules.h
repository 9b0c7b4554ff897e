#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

class AFBackupItem;

// What the backup item cell shows for an item, without a widget: the subtitle, the right-hand
// part by status, the icon's tint by kind and the colours of each row highlight.
namespace AFBackupItemCellRules {

// "从未备份" or the last backup's date; " | " and the size when above 0; " | " and "建议备份"
// when a backup is due and none runs; `suggestsBackup` (drawn orange) with the hint.
struct Subtitle {
    QString text;
    bool suggestsBackup = false;
};
Subtitle subtitleFor(const AFBackupItem &item, const QDateTime &now = QDateTime::currentDateTime());

// The right-hand part: a bar while backing up (indeterminate and animated at exactly 0), else
// the outcome's symbol in its colour; nothing for idle or an unknown status.
struct ProgressDisplay {
    bool barShown = false;
    bool indeterminate = false;
    bool animating = false;
    double value = 0;
    QString symbolName; // empty: no status icon
    QColor symbolTint;
};
ProgressDisplay progressDisplayFor(qint64 status, double progress);

// The icon's tint: blue, orange, green, cyan, purple, pink, red for kinds 0 to 6, grey otherwise.
QColor tintForType(qint64 type);

// The icon's image: the symbol when one is drawn for the name, else "folder_backup".
QString iconSource(const QString &iconName, bool symbolExists);

// The colours of a highlighted (emphasized) row or of any other.
struct Colors {
    QColor title;
    QColor subtitle;
    QColor background;
};
Colors colorsFor(bool emphasized, bool needsBackup);

} // namespace AFBackupItemCellRules
