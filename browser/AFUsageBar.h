#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

// The storage card's usage bar and legend as numbers: where each coloured part starts and how
// wide it is, as fractions of the bar's width, and which of its corners are rounded.
namespace AFUsageBar {

// Corners to round, as a corner mask: the minimum-X (left) corners are 1 | 4, the maximum-X
// (right) corners 2 | 8.
enum Corners : int { NoCorners = 0, LeftCorners = 5, RightCorners = 10, AllCorners = 15 };

struct Part {
    QColor color;
    double start = 0; // fractions of the bar's width
    double width = 0;
    int corners = NoCorners;
    bool isFreeSpace = false;
};

struct LegendEntry {
    QString title;
    QColor color;
};

inline constexpr double kCornerRadius = 8;
inline constexpr double kMinimumRatio = 0.0001;

// The eight kinds of the legend, in order.
QList<LegendEntry> legend();
// The card's own eight colours and the ratios its bar shows before any usage is known.
QList<QColor> builtInColors();
QList<double> defaultRatios();
// The free space's colour.
QColor freeSpaceColor();

// Ratios that may replace the built-in ones: exactly eight numbers whose sum, added in order, is
// at most 1.
bool acceptsFileTypeRatios(const QVariantList &ratios, QList<double> *accepted = nullptr);
// The built-in parts for `ratios` (at most eight), each as wide as its ratio.
QList<Part> builtInParts(const QList<double> &ratios);
// The parts for the kinds' shares of the used space ("ratio" and "color" of each record; a share
// of kMinimumRatio or less is left out) at `usage` (used ÷ total; not above 0 counts as 0), and
// the free space after them while the usage is below 1.
QList<Part> usageParts(const QVariantList &records, double usage);

} // namespace AFUsageBar
