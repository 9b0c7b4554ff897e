#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <climits>
#include <functional>

class QColor;
class QLabel;
class QPushButton;
class QWidget;

namespace platform::ui {
class ProgressIndicator;
}

// The tab bars of the media pages ("我看", "我听"): borderless title buttons in a row, the selected
// one tinted blue and the others grey, and a short bar centred under the selected one; and the
// pages' shared spinner and plain text labels.
namespace AFMediaTabBar {

using Buttons = QList<QPointer<QPushButton>>;

// Buttons named "<namePrefix><index>" with the index as their "tag"; a click calls `clicked`.
Buttons makeButtons(QWidget *bar, const QStringList &titles, const QString &namePrefix, const QFont &font,
                    const std::function<void(qint64 index)> &clicked);
// A blue bar (corner radius 1) of `size` in `bar`.
QWidget *makeIndicator(QWidget *bar, const QString &objectName, QSize size);
void tint(const Buttons &buttons, qint64 selected);
// At their natural size from `leading`, `gap` apart, centred in a bar `barHeight` high. When the
// last would end past `endBefore` (another control's place), the gaps narrow, down to `leastGap`.
void layout(const Buttons &buttons, int leading, int gap, int barHeight, int endBefore = INT_MAX, int leastGap = 12);
// Centred under `button`, its bottom `bottomGap` above the bar's bottom; moved over 0.3 s when animated.
void placeIndicator(QWidget *indicator, const QPushButton *button, int barHeight, int bottomGap, bool animated);

// Shows and starts, or stops and hides, a spinner.
void showSpinner(platform::ui::ProgressIndicator *spinner, bool shown);

// A text label that takes no clicks, its colour set by style sheet (inside scroll viewports a
// palette colour does not reach the text drawing).
QLabel *makeLabel(QWidget *parent, const QString &objectName, const QFont &font, const QColor &color);

// A detail page's table cell holding a centred "播放" button named `objectName`, with the row as
// its "tag"; a click calls `play`.
QWidget *makePlayButtonCell(const QString &objectName, qint64 row, const std::function<void()> &play);

} // namespace AFMediaTabBar
