/*
 * Sorts a menu's items by their titles and works out the bar's size and place. The functions keep
 * no state; the width from barWidth is meant to be passed on to barOrigin.
 */
#include "ui/AFFloatingMenuLayout.h"

#include <QAction>

#include <algorithm>

const QStringList &AFFloatingMenuLayout::primaryTitles()
{
    static const QStringList titles{QStringLiteral("打开"),   QStringLiteral("置顶"),   QStringLiteral("星标"),
                                    QStringLiteral("下载"),   QStringLiteral("移动到"), QStringLiteral("重命名"),
                                    QStringLiteral("删除"),   QStringLiteral("分享"),   QStringLiteral("更多")};
    return titles;
}

AFFloatingMenuSplit AFFloatingMenuLayout::splitMenuItems(const QList<QAction *> &items)
{
    AFFloatingMenuSplit split;
    for (QAction *item : items) {
        if (!item || item->isSeparator() || !item->isVisible())
            continue;
        // The whole text must match, so a title with a suffix or a mnemonic mark goes to the
        // others.
        if (primaryTitles().contains(item->text()))
            split.primary.append(item);
        else
            split.others.append(item);
    }
    return split;
}

QString AFFloatingMenuLayout::compactTitle(const QString &title)
{
    return title.left(2);
}

double AFFloatingMenuLayout::barWidth(qsizetype buttonCount)
{
    const double n = double(buttonCount);
    // Three buttons give 108 + 2 + 16 = 126; eleven would need 422 and are held at 400.
    return std::min(kMaxWidth, kButtonWidth * n + (n - 1) * kButtonSpacing + kHorizontalInsets);
}

QPointF AFFloatingMenuLayout::barOrigin(QPointF point, double barWidth, const platform::ui::Rect &viewBounds)
{
    double x = point.x();
    double y = point.y() - 20;
    if (point.x() + barWidth > viewBounds.maxX())
        x = viewBounds.maxX() - barWidth - 10;
    if (point.y() - 20 < viewBounds.minY())
        y = viewBounds.minY() + 10;
    // Checked after the right edge, so a bar wider than the view keeps its left end in sight.
    if (x < viewBounds.minX())
        x = viewBounds.minX() + 10;
    if (y + kBarHeight > viewBounds.maxY())
        y = viewBounds.maxY() - 50;
    return {x, y};
}
