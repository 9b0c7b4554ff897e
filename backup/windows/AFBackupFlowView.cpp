/*
 * Arranges equally sized widgets in rows, with as many columns as the width allows. Placement and
 * height both derive from the same column count, so the height reported to the layout fits the
 * rows placed. New widgets and each resize place everything again.
 */
#include "backup/windows/AFBackupFlowView.h"

#include <QMouseEvent>

#include <cmath>

AFBackupFlowView::AFBackupFlowView(Metrics metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag, layouts would not ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes ownership of the views and deletes the previous ones, so the new list must not contain any
// of them.
void AFBackupFlowView::setItemViews(const QList<QWidget *> &views)
{
    qDeleteAll(m_views);
    m_views = views;
    for (QWidget *view : views) {
        view->setParent(this);
        view->resize(m_metrics.itemSize.toSize());
        view->show();
    }
    placeItems();
    updateGeometry();
}

// One spacing is added because n items have only n - 1 gaps. With width 320, inset 10, items of 90
// and spacing 10, 310 / 100 gives 3 columns.
int AFBackupFlowView::columns(int width) const
{
    const double available = width - 2 * m_metrics.inset;
    return std::max(1, int(std::floor((available + m_metrics.interItemSpacing) / (m_metrics.itemSize.width() + m_metrics.interItemSpacing))));
}

// Spreads the leftover width over the gaps: in that example (300 - 270) / 2 gives 15.
double AFBackupFlowView::spacing(int width) const
{
    const int n = columns(width);
    if (n < 2)
        return m_metrics.interItemSpacing;
    const double available = width - 2 * m_metrics.inset;
    return std::max(m_metrics.interItemSpacing, (available - n * m_metrics.itemSize.width()) / (n - 1));
}

QRect AFBackupFlowView::itemRect(qsizetype index, int width) const
{
    const int n = columns(width);
    const qsizetype line = index / n;
    const qsizetype column = index % n;
    const QSizeF item = m_metrics.itemSize;
    return QRect(int(std::lround(m_metrics.inset + column * (item.width() + spacing(width)))),
                 int(std::lround(m_metrics.inset + line * (item.height() + m_metrics.lineSpacing))), int(item.width()),
                 int(item.height()));
}

int AFBackupFlowView::heightForWidth(int width) const
{
    // Rounds up: 7 items in 3 columns need 3 lines.
    const qsizetype lines = (m_views.size() + columns(width) - 1) / columns(width);
    if (lines == 0)
        return int(2 * m_metrics.inset);
    return int(2 * m_metrics.inset + lines * m_metrics.itemSize.height() + (lines - 1) * m_metrics.lineSpacing);
}

QSize AFBackupFlowView::sizeHint() const
{
    const int width = int(2 * m_metrics.inset + m_metrics.itemSize.width());
    return QSize(width, heightForWidth(width));
}

void AFBackupFlowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeItems();
}

void AFBackupFlowView::placeItems()
{
    for (qsizetype i = 0; i < m_views.size(); ++i)
        m_views[i]->setGeometry(itemRect(i, width()));
}

void AFBackupFlowView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selectable)
        return;
    const QPoint pos = event->position().toPoint();
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        if (m_views[i]->geometry().contains(pos)) {
            // Stored before the callback, which may read it. A press between items keeps the old
            // selection.
            m_selectionIndex = int(i);
            if (didSelectItem)
                didSelectItem(int(i));
            return;
        }
    }
}
