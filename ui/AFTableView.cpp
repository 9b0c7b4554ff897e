/*
 * Styles a table from the AFUITheme colours and draws its row lines itself. RowLineDelegate reads
 * the grid style and colour from the table each time it paints a cell, so their setters only store
 * the value and repaint the viewport. applyModernStyle holds what works on any QTableView;
 * applyModernStyling builds on it with the border, corners and options that AFTableView keeps in
 * its own members.
 */
#include "ui/AFTableView.h"

#include "platform/ui/layer.h"
#include "ui/AFUITheme.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

using platform::ui::Layer;

namespace {

constexpr qreal kModernRowHeight = 44;

// Draws a line under every row in the table's grid colour while its grid style asks for one.
class RowLineDelegate : public QStyledItemDelegate {
public:
    explicit RowLineDelegate(AFTableView *table) : QStyledItemDelegate(table), m_table(table) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cell is painted first so that its background or selection does not cover the line.
        QStyledItemDelegate::paint(painter, option, index);
        if (m_table->gridStyle() != AFTableView::GridStyle::SolidHorizontal)
            return;
        // The view uses one painter for many cells; without save and restore the pen would carry
        // over to the next one.
        painter->save();
        painter->setPen(QPen(m_table->gridColor(), 1));
        // Each call draws its own cell's piece, and the pieces of neighbouring columns meet to
        // form the row's line.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    AFTableView *m_table;
};

} // namespace

AFTableView::AFTableView(QWidget *parent) : QTableView(parent)
{
    // Qt's grid would add vertical lines too.
    setShowGrid(false);
    setTabKeyNavigation(false); // Tab leaves the table rather than walking its cells
    verticalHeader()->hide();
    // A view does not take ownership of its delegate; the table owns this one as its QObject
    // parent, which also keeps m_table valid while it paints.
    setItemDelegate(new RowLineDelegate(this));
}

AFTableView *AFTableView::modernTableView(QWidget *parent)
{
    auto *table = new AFTableView(parent);
    table->applyModernStyling();
    return table;
}

void AFTableView::applyModernStyle(QTableView *table)
{
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, AFUITheme::backgroundTertiary());
    table->setPalette(palette);
    // An AFTableView passes the colour to its delegate, while a plain QTableView takes it from a
    // style sheet.
    if (auto *modern = qobject_cast<AFTableView *>(table))
        modern->setGridColor(AFUITheme::borderLight());
    else
        table->setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(AFUITheme::borderLight().name()));
    if (QHeaderView *header = table->horizontalHeader()) {
        Layer::of(header)->setBackgroundColor(AFUITheme::tableHeaderColor());
        QPalette headerPalette = header->palette();
        for (const QPalette::ColorRole role : {QPalette::Button, QPalette::Window, QPalette::Base})
            headerPalette.setColor(role, AFUITheme::tableHeaderColor());
        header->setPalette(headerPalette);
    }
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(int(kModernRowHeight));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void AFTableView::applyModernStyling()
{
    applyModernStyle(this);
    setIntercellSpacing(QSizeF(0, 1));
    Layer *layer = Layer::of(this);
    layer->setBorderWidth(1);
    layer->setBorderColor(AFUITheme::borderPrimary());
    if (m_borderRadius != 0)
        layer->setCornerRadius(AFUITheme::borderRadiusForSize(m_borderRadius));
    // m_showsGridLines follows setShowsGridLines alone, so lines turned on directly through
    // setGridStyle go off here.
    if (!m_showsGridLines)
        setGridStyle(GridStyle::None);
    if (m_alternatingRowColors)
        QTableView::setAlternatingRowColors(true);
}

void AFTableView::setAlternatingRowColors(bool enabled)
{
    m_alternatingRowColors = enabled;
    // The base setter is not virtual: a call through a QTableView pointer bypasses this one and
    // leaves m_alternatingRowColors as it was.
    QTableView::setAlternatingRowColors(enabled);
}

void AFTableView::setShowsGridLines(bool shows)
{
    m_showsGridLines = shows;
    setGridStyle(shows ? GridStyle::SolidHorizontal : GridStyle::None);
}

void AFTableView::setBorderRadius(qint64 radius)
{
    m_borderRadius = radius;
    // With no layer yet, the radius waits in m_borderRadius until applyModernStyling reads it.
    if (Layer *layer = Layer::existing(this))
        layer->setCornerRadius(AFUITheme::borderRadiusForSize(radius));
}

void AFTableView::setGridStyle(GridStyle style)
{
    m_gridStyle = style;
    viewport()->update();
}

void AFTableView::setGridColor(const QColor &color)
{
    m_gridColor = color;
    viewport()->update();
}

QColor AFTableView::backgroundColor() const { return palette().color(QPalette::Base); }

void AFTableView::setBackgroundColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

qreal AFTableView::rowHeight() const { return verticalHeader()->defaultSectionSize(); }

// Section sizes are whole numbers, so 43.6 becomes 44 and rowHeight() returns 44.
void AFTableView::setRowHeight(qreal height) { verticalHeader()->setDefaultSectionSize(qRound(height)); }
