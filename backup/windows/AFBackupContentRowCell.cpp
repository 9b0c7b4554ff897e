/*
 * Draws one row of the content list and answers clicks on its checkbox. A single layout
 * calculation serves both painting and hit testing, so the clickable area follows what is drawn. A
 * hit on the checkbox leads to activation, which passes the wanted tick to the callback; the cell
 * never changes its own content, so the owner has to supply the new state. Fonts and rendered
 * symbols are shared by all rows.
 */
#include "backup/windows/AFBackupContentRowCell.h"

#include "platform/ui/colors.h"
#include "platform/ui/image_object.h"
#include "platform/ui/symbol_images.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

using namespace platform::ui;

namespace {

QSize graphicSize(AFBackupContentRowCell::Graphic graphic)
{
    switch (graphic) {
    case AFBackupContentRowCell::Graphic::Circle: return {40, 40};
    case AFBackupContentRowCell::Graphic::Picture: return {50, 50};
    case AFBackupContentRowCell::Graphic::Symbol: return {30, 30};
    }
    return {};
}

const QFont &titleFont()
{
    static const QFont font = systemFont(14);
    return font;
}
const QFont &subtitleFont()
{
    static const QFont font = systemFont(12);
    return font;
}
const QFont &circleFont()
{
    static const QFont font = systemFont(18, QFont::Medium);
    return font;
}

// Every row asks for the same few symbols: each is rendered once per tint (main thread only).
QPixmap symbolPixmap(const QString &name, const QColor &tint, qreal ratio)
{
    // The pixel ratio is part of the key, so screens of different density each get a pixmap of
    // their own. Entries are never removed, which suits a small, fixed set of symbols and tints.
    static QHash<QString, QPixmap> rendered;
    const QString key = name + QLatin1Char('|') + tint.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    if (const auto it = rendered.constFind(key); it != rendered.cend())
        return *it;
    return rendered[key] = systemSymbolImage(name).pixmapTinted(tint, QSizeF(30, 30), ratio);
}

// Asks the current style for its size, so the space reserved matches the checkbox the style draws.
QSize checkboxSize()
{
    QStyleOptionButton option;
    QStyle *style = QApplication::style();
    return {style->pixelMetric(QStyle::PM_IndicatorWidth, &option), style->pixelMetric(QStyle::PM_IndicatorHeight, &option)};
}

} // namespace

// Places the parts from left to right, each starting where the previous one ends. With a 16-pixel
// checkbox and a circle in a cell at x = 0, the checkbox starts at 10, the circle at 36 and the
// text at 91.
AFBackupContentRowCell::Layout AFBackupContentRowCell::layout(const QRect &cell) const
{
    Layout l;
    const int midY = cell.top() + cell.height() / 2;
    const QSize box = checkboxSize();
    l.checkbox = QRect(cell.left() + 10, midY - box.height() / 2, box.width(), box.height());
    const QSize graphic = graphicSize(m_content.graphic);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 before the gap of 10.
    l.graphic = QRect(l.checkbox.right() + 1 + 10, midY - graphic.height() / 2, graphic.width(), graphic.height());
    const int titleHeight = QFontMetrics(titleFont()).height();
    const int left = l.graphic.right() + 1 + 15;
    // In a very narrow cell the text would get a negative width; it gets 0 instead.
    const int width = std::max(0, cell.right() - left);
    // The title is centred 10 pixels above the middle, and the subtitle follows 2 pixels below it.
    // The title stays there even when the subtitle is empty.
    l.title = QRect(left, midY - 10 - titleHeight / 2, width, titleHeight);
    l.subtitle = QRect(left, l.title.bottom() + 1 + 2, width, QFontMetrics(subtitleFont()).height());
    return l;
}

void AFBackupContentRowCell::paint(QPainter &painter, const QRect &rect, bool) const
{
    const Layout l = layout(rect);
    painter.save();

    QStyleOptionButton box;
    box.rect = l.checkbox;
    box.state = (m_content.checked ? QStyle::State_On : QStyle::State_Off)
                | (m_content.enabled ? QStyle::State_Enabled : QStyle::State_None);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter);

    // Set only after the checkbox, so the style draws that without antialiasing while the circle
    // and the frame get smooth edges.
    painter.setRenderHint(QPainter::Antialiasing);
    switch (m_content.graphic) {
    case Graphic::Circle:
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_content.graphicColor);
        painter.drawEllipse(l.graphic);
        painter.setFont(circleFont());
        painter.setPen(Qt::white);
        painter.drawText(l.graphic, Qt::AlignCenter, m_content.graphicText);
        break;
    case Graphic::Picture: {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(l.graphic), 4, 4);
        painter.fillPath(frame, tertiaryLabelColor());
        break;
    }
    case Graphic::Symbol:
        painter.drawPixmap(l.graphic, symbolPixmap(m_content.symbolName, m_content.graphicColor, painter.device()->devicePixelRatioF()));
        break;
    }

    painter.setFont(titleFont());
    painter.setPen(m_content.enabled ? labelColor() : tertiaryLabelColor());
    painter.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter, m_content.title);
    if (!m_content.subtitle.isEmpty()) {
        painter.setFont(subtitleFont());
        painter.setPen(m_content.enabled ? secondaryLabelColor() : tertiaryLabelColor());
        painter.drawText(l.subtitle, Qt::AlignLeft | Qt::AlignVCenter, m_content.subtitle);
    }
    painter.restore();
}

// The target reaches 2 pixels beyond the checkbox on each side. A disabled row has no control to
// hit.
bool AFBackupContentRowCell::hitsControl(const QPoint &pos, const QRect &rect) const
{
    return m_content.enabled && layout(rect).checkbox.adjusted(-2, -2, 2, 2).contains(pos);
}

// Passes on the opposite of the current tick without storing it: a ticked row 4 calls toggled(4,
// false).
void AFBackupContentRowCell::activate()
{
    if (m_content.enabled && toggled)
        toggled(m_content.row, !m_content.checked);
}

platform::ui::TableView *AFBackupContentRowCell::makeTable(QWidget *parent, int width)
{
    auto *table = new platform::ui::TableView(parent);
    table->setObjectName(QStringLiteral("contentTableView"));
    table->setColumns({platform::ui::TableColumn{QStringLiteral("ContentColumn"), QString(), width, true}});
    table->horizontalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The palette is a copy, so it has to be set on the table again after the change.
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, platform::ui::controlBackgroundColor());
    table->setPalette(palette);
    return table;
}
