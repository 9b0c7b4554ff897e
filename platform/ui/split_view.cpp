/*
 * Lays out a row or column of child widgets by storing an extent for each pane along the split
 * axis and deriving the rest from it. Adding a pane or resizing the view runs distribute() to make
 * the extents fit, then applyGeometry() to place the widgets; setPosition() instead moves length
 * between two neighbours. Extents leave out the dividers, so the length handed to distribute()
 * must already have their thickness taken off. paintEvent() fills the gaps that applyGeometry()
 * leaves between panes.
 */
#include "platform/ui/split_view.h"

#include "platform/ui/colors.h"

#include <QChildEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <numeric>

namespace platform::ui {

SplitView::SplitView(QWidget *parent) : QWidget(parent) {}

void SplitView::setVertical(bool vertical)
{
    m_vertical = vertical;
    applyGeometry();
}

void SplitView::setDividerStyle(DividerStyle style)
{
    m_style = style;
    applyGeometry();
}

int SplitView::dividerThickness() const
{
    return m_style == DividerStyle::Thin ? 1 : 9;
}

void SplitView::addArrangedSubview(QWidget *pane)
{
    if (!pane)
        return;
    pane->setParent(this);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    pane->show();
    m_panes.push_back(Pane{pane});
    // The new pane is already counted here: three panes in 500 points with thin dividers share
    // 498.
    distribute(length() - dividerThickness() * int(m_panes.size() - 1));
    applyGeometry();
}

QList<QWidget *> SplitView::arrangedSubviews() const
{
    QList<QWidget *> views;
    for (const Pane &pane : m_panes)
        if (pane.view)
            views << pane.view.data();
    return views;
}

void SplitView::setHoldingPriority(float priority, int paneIndex)
{
    if (paneIndex >= 0 && paneIndex < m_panes.size())
        m_panes[paneIndex].holdingPriority = priority;
}

float SplitView::holdingPriority(int paneIndex) const
{
    return paneIndex >= 0 && paneIndex < m_panes.size() ? m_panes.at(paneIndex).holdingPriority : 250;
}

int SplitView::length() const
{
    return m_vertical ? width() : height();
}

int SplitView::minimumExtent(const QWidget *view) const
{
    // Without a view the limits are 0 and QWIDGETSIZE_MAX, which constrain nothing.
    return view ? (m_vertical ? view->minimumWidth() : view->minimumHeight()) : 0;
}

int SplitView::maximumExtent(const QWidget *view) const
{
    return view ? (m_vertical ? view->maximumWidth() : view->maximumHeight()) : QWIDGETSIZE_MAX;
}

void SplitView::setPosition(double position, int dividerIndex)
{
    if (dividerIndex < 0 || dividerIndex + 1 >= m_panes.size())
        return;
    double proposed = position;
    // The hook can only raise the coordinate: a result of 150 turns 100 into 150 but leaves 200
    // alone. The maximum hook runs second on that value, so it wins if the two conflict.
    if (m_delegate.constrainMinCoordinate)
        proposed = std::max(proposed, m_delegate.constrainMinCoordinate(this, proposed, dividerIndex));
    if (m_delegate.constrainMaxCoordinate)
        proposed = std::min(proposed, m_delegate.constrainMaxCoordinate(this, proposed, dividerIndex));
    // The leading pane's new extent, then the trailing pane takes up the difference.
    int start = 0;
    for (int i = 0; i < dividerIndex; ++i)
        start += std::max(0, m_panes.at(i).extent) + dividerThickness();
    Pane &leading = m_panes[dividerIndex];
    Pane &trailing = m_panes[dividerIndex + 1];
    // The pair's total stays the same, so the other panes do not move. With extents 100, 200 and
    // 300 and thin dividers, putting divider 1 at 250 gives a start of 101, a leading extent of
    // 149 and a trailing one of 351.
    const int together = std::max(0, leading.extent) + std::max(0, trailing.extent);
    int extent = std::clamp(int(proposed) - start, minimumExtent(leading.view), maximumExtent(leading.view));
    // The trailing pane's limits are turned into limits on the leading extent. Being applied last,
    // they win over the leading pane's own limits when both cannot be met.
    extent = std::clamp(extent, together - maximumExtent(trailing.view), together - minimumExtent(trailing.view));
    extent = std::max(0, extent);
    leading.extent = extent;
    trailing.extent = together - extent;
    applyGeometry();
}

double SplitView::positionOfDivider(int dividerIndex) const
{
    double position = 0;
    // Only the dividers before this one add their thickness: after extents 100 and 200 with thin
    // dividers, divider 1 is at 301.
    for (int i = 0; i <= dividerIndex && i < m_panes.size(); ++i)
        position += std::max(0, m_panes.at(i).extent) + (i < dividerIndex ? dividerThickness() : 0);
    return position;
}

// Gives the difference between the panes' extents and the available length to the panes with
// the lowest holding priority first, within each pane's own minimum and maximum.
void SplitView::distribute(int available)
{
    if (m_panes.isEmpty())
        return;
    for (Pane &pane : m_panes) {
        // A new pane starts at its size hint. A widget without a hint reports -1, which the clamp
        // raises to the minimum, so the extent is no longer negative afterwards.
        if (pane.extent < 0)
            pane.extent = std::clamp(m_vertical ? pane.view->sizeHint().width() : pane.view->sizeHint().height(),
                                     minimumExtent(pane.view), maximumExtent(pane.view));
        pane.extent = std::clamp(pane.extent, minimumExtent(pane.view), maximumExtent(pane.view));
    }
    // Indices are sorted rather than the panes, whose order in the list is their order on screen.
    QList<int> order(m_panes.size());
    std::iota(order.begin(), order.end(), 0);
    // Lowest priority first; on a tie the later pane gives way first.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        if (m_panes.at(a).holdingPriority != m_panes.at(b).holdingPriority)
            return m_panes.at(a).holdingPriority < m_panes.at(b).holdingPriority;
        return a > b;
    });
    int used = 0;
    for (const Pane &pane : m_panes)
        used += pane.extent;
    int difference = available - used;
    for (int index : order) {
        if (difference == 0)
            break;
        Pane &pane = m_panes[index];
        // The difference is negative when the panes must shrink. Extents 200 and 300 with 600
        // available leave 100 to give: at equal priorities the second pane takes it all, but with
        // a maximum of 350 it takes 50 and the first pane grows to 250. What no pane can take
        // stays undistributed.
        const int wanted = std::clamp(pane.extent + difference, minimumExtent(pane.view), maximumExtent(pane.view));
        difference -= wanted - pane.extent;
        pane.extent = wanted;
    }
}

void SplitView::applyGeometry()
{
    int offset = 0;
    const int thickness = dividerThickness();
    for (const Pane &pane : m_panes) {
        if (!pane.view)
            continue;
        const int extent = std::max(0, pane.extent);
        pane.view->setGeometry(m_vertical ? QRect(offset, 0, extent, height()) : QRect(0, offset, width(), extent));
        offset += extent + thickness;
    }
    update();
}

void SplitView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    distribute(length() - dividerThickness() * int(std::max<qsizetype>(0, m_panes.size() - 1)));
    applyGeometry();
    // setPosition() does not call this hook, so the hook may move dividers without calling itself
    // again.
    if (m_delegate.didResizeSubviews)
        m_delegate.didResizeSubviews(this);
}

void SplitView::paintEvent(QPaintEvent *)
{
    if (m_panes.size() < 2)
        return;
    QPainter painter(this);
    const int thickness = dividerThickness();
    for (int i = 0; i + 1 < m_panes.size(); ++i) {
        const int at = int(positionOfDivider(i));
        painter.fillRect(m_vertical ? QRect(at, 0, thickness, height()) : QRect(0, at, width(), thickness),
                         separatorColor());
    }
}

void SplitView::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->removed()) {
        // Erasing an entry lowers the index of each later pane and divider by one.
        m_panes.removeIf([](const Pane &pane) { return !pane.view || pane.view->parent() == nullptr; });
    }
}

} // namespace platform::ui
