/*
 * Turns the content worked out for one table cell into pixels. Filling comes first and does the
 * lookups: it resolves the colour kind to a platform colour and, for the title column, the icon
 * name to an image and a ready pixmap. Painting then places what was stored and changes nothing in
 * the cell. The identifier given at construction decides the layout: "title" gets an icon and
 * text, other columns text alone. Icons and pixmaps sit in two static caches keyed by name, so
 * cells share them.
 */
#include "share/windows/AFShareLinkCellView.h"

#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"
#include "ui/AFIconManager.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QRect>

using AFShareLinkRules::CellColor;

namespace {

constexpr int kIconSize = 32;

} // namespace

AFShareLinkCellView::AFShareLinkCellView(QString identifier) : m_identifier(std::move(identifier)) {}

void AFShareLinkCellView::fill(const AFShareLinkRules::CellContent &content)
{
    m_text = content.text;
    m_textColor = colorFor(content.color);
    // Other columns skip this, and their icon fields stay empty because the identifier never
    // changes after construction.
    if (m_identifier == QLatin1String("title")) {
        m_iconName = content.iconName;
        m_image = iconFor(content.iconName);
        m_pixmap = pixmapFor(content.iconName);
    }
}

QColor AFShareLinkCellView::colorFor(CellColor color)
{
    switch (color) {
    case CellColor::None:
        return {};
    case CellColor::Label:
        return platform::ui::labelColor();
    case CellColor::SecondaryLabel:
        return platform::ui::secondaryLabelColor();
    case CellColor::Red:
        return platform::ui::systemRedColor();
    case CellColor::Orange:
        return platform::ui::systemOrangeColor();
    case CellColor::Green:
        return platform::ui::systemGreenColor();
    case CellColor::Yellow:
        return platform::ui::systemYellowColor();
    }
    // Reached by a value outside the enum; the invalid colour makes paint use the label colour, as
    // None does.
    return {};
}

platform::ui::Image AFShareLinkCellView::iconFor(const QString &name)
{
    // Rows repeat a handful of icons; each drawing is read once.
    static QHash<QString, platform::ui::Image> cache;
    const auto found = cache.constFind(name);
    if (found != cache.cend())
        return *found;
    platform::ui::Image image = name.isEmpty() ? platform::ui::Image() : AFIconManager::sharedManager().loadSVGIconForFileType(name);
    if (image.isNull())
        image = AFIconManager::sharedManager().loadSVGIconForFileType(QStringLiteral("unknow"));
    // The fallback is stored under the name asked for, so an unknown or empty name is not looked
    // up again either.
    cache.insert(name, image);
    return image;
}

QPixmap AFShareLinkCellView::pixmapFor(const QString &name)
{
    static QHash<QString, QPixmap> cache;
    const auto found = cache.constFind(name);
    if (found != cache.cend())
        return *found;
    const platform::ui::Image image = iconFor(name);
    QPixmap pixmap;
    if (!image.isNull()) {
        QSizeF size = image.size();
        // Large pictures shrink in proportion, so 64×48 becomes 32×24; smaller ones keep their
        // size and are centred by paint. An empty size has to be scaled too, or there would be
        // nothing to render.
        if (size.width() > kIconSize || size.height() > kIconSize || size.isEmpty())
            size.scale(kIconSize, kIconSize, Qt::KeepAspectRatio);
        pixmap = image.pixmap(size);
    }
    cache.insert(name, pixmap);
    return pixmap;
}

void AFShareLinkCellView::paint(QPainter &painter, const QRect &rect) const
{
    static const QFont font = platform::ui::systemFont(12);
    painter.setFont(font);
    painter.setPen(m_textColor.isValid() ? m_textColor : platform::ui::labelColor());
    QRect textRect;
    Qt::TextElideMode elide = Qt::ElideRight;
    if (m_identifier == QLatin1String("title")) {
        // The +1 offsets QRect's rounded-down centre: in a cell 60 high starting at 0 the centre
        // is 29, so the icon starts at 14 and leaves 14 rows above and below.
        const QRect iconRect(rect.left() + 8, rect.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
        if (!m_pixmap.isNull()) {
            // The size in points, not device pixels; on a high-density screen the raw pixmap size
            // would push the icon off centre.
            const QSizeF size = m_pixmap.deviceIndependentSize();
            painter.drawPixmap(QPointF(iconRect.left() + (kIconSize - size.width()) / 2, iconRect.top() + (kIconSize - size.height()) / 2),
                               m_pixmap);
        }
        // QRect::right() is the last column inside, hence the +1. In a cell from 0 to 249 the icon
        // ends at 39 and the text runs from 46 to 245, 200 wide.
        textRect = QRect(iconRect.right() + 1 + 6, rect.top(), rect.right() - 4 - (iconRect.right() + 6), rect.height());
        // Cutting in the middle keeps the end of the name, and with it the extension, visible.
        elide = Qt::ElideMiddle;
    } else {
        textRect = rect.adjusted(4, 0, -4, 0);
    }
    // A column narrower than the icon and margins gives a negative width, which is raised to 0
    // before eliding.
    const QString shown = painter.fontMetrics().elidedText(m_text, elide, std::max(0, textRect.width()));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}
