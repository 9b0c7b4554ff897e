#pragma once

#include "platform/ui/frame.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class QAction;

// The hover bar's arithmetic: which menu items get a button of their own and which go behind
// "more", a compact button's title, the bar's width and where it is placed in a view.
struct AFFloatingMenuSplit {
    QList<QAction *> primary; // menu order
    QList<QAction *> others;  // menu order
};

struct AFFloatingMenuLayout {
    static constexpr double kButtonWidth = 36;
    static constexpr double kButtonSpacing = 1;
    static constexpr double kHorizontalInsets = 16; // 8 on each side
    static constexpr double kMaxWidth = 400;
    static constexpr double kBarHeight = 40;

    // The titles that get a button of their own.
    static const QStringList &primaryTitles();
    // Separators and hidden items are left out; disabled items are sorted like the others.
    static AFFloatingMenuSplit splitMenuItems(const QList<QAction *> &items);
    // The first two UTF-16 code units of a title (all of a shorter one).
    static QString compactTitle(const QString &title);
    // 36 per button, 1 between neighbours, 16 of insets; at most 400.
    static double barWidth(qsizetype buttonCount);
    // The bar's origin for a point in a view with these bounds, kept inside them.
    static QPointF barOrigin(QPointF point, double barWidth, const platform::ui::Rect &viewBounds);
};
