/*
 * Lays out and paints the cells of the drive list: a name cell with icon, badges and label chips,
 * plain text cells and the row's checkbox. A row's label descriptions are first turned into chips.
 * The name cell then works out rectangles for its parts and paints from that stored geometry.
 * Names and column texts share one drawing function that keeps the prepared line inside the cell,
 * so a repaint at the same width needs no new text layout. Fonts and badge pictures are shared
 * between cells through static caches without locks, so the painting belongs on the GUI thread.
 */
#include "browser/AFDriveListCells.h"

#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <cmath>
#include <QHash>
#include <QPainter>
#include <QPolygonF>

namespace {

constexpr int kMargin = 8;
constexpr int kIconSide = 30;
constexpr int kBadgeSide = 16;
constexpr int kChipHeight = 16;
constexpr int kGap = 4;
const QColor kSystemGray(142, 142, 147);

// The application's font at that size. Made again when the application's font changes (a font
// kept from before the application chose its font would measure one family and draw another);
// otherwise shared, so that its glyphs and metrics are looked up once rather than per cell.
QFont pixelFont(int size)
{
    static QFont base;
    static QHash<int, QFont> fonts;
    const QFont application = QGuiApplication::font();
    // Sizes are cached for one application font at a time, so a changed font drops them all at
    // once. On the first call the map is still empty, so it does not matter whether the
    // default-made base happens to match.
    if (!(application == base)) {
        base = application;
        fonts.clear();
    }
    auto it = fonts.find(size);
    if (it == fonts.end()) {
        QFont font = application;
        font.setPixelSize(size);
        it = fonts.insert(size, font);
    }
    return *it;
}

} // namespace

void AFDrawCellTextLine(QPainter &painter, const QRect &box, const QString &text, QStaticText &laidOut, int &laidOutWidth)
{
    // The width is the only key. A different text or painter font at the same width would still
    // draw the old line, so a caller that changes either must also reset the stored width. The
    // font must be set on the painter before the call, because both measuring and eliding use it.
    if (laidOutWidth != box.width()) {
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.setText(text);
        laidOut.prepare(QTransform(), painter.font());
        // The width is rounded up before comparing: a text 41.3 wide counts as 42, so it stays
        // whole in a box of 42 and is cut in one of 41. The name cell's layout rounds the same
        // way, which lets a name that has room keep its full text.
        if (std::ceil(laidOut.size().width()) > box.width()) {
            laidOut.setText(QFontMetrics(painter.font()).elidedText(text, Qt::ElideRight, box.width()));
            laidOut.prepare(QTransform(), painter.font());
        }
        laidOutWidth = box.width();
    }
    // Centred by the laid-out line's own height: a line set in a fallback font (Chinese) is
    // taller than the font's own metrics say.
    const qreal top = box.top() + (box.height() - laidOut.size().height()) / 2;
    painter.drawStaticText(QPointF(box.left(), std::round(top)), laidOut);
}

// ---- label chips ----

std::optional<QColor> AFMiniLabel::colorFromHexString(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.size() != 6)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            break; // reading stops at the first character that is not a hexadecimal digit
        // Digits are shifted in from the right and a shortened number is not padded. "#3498db"
        // gives 52, 152, 219, while "#12G456" stops at 0x12 and gives red 0, green 0, blue 18.
        value = value * 16 + quint32(digit);
    }
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

std::optional<AFMiniLabel> AFMiniLabel::fromDescription(const QVariant &description)
{
    QString name;
    QString color;
    // The stored type must match exactly. A value that could merely be converted to a string, such
    // as a number, gives no chip.
    if (description.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = description.toMap();
        name = map.value(QStringLiteral("name")).toString();
        color = map.value(QStringLiteral("color")).toString();
    } else if (description.metaType() == QMetaType::fromType<QString>()) {
        name = description.toString();
        color = QStringLiteral("#3498db");
    } else {
        return std::nullopt;
    }
    if (name.isEmpty())
        return std::nullopt;
    AFMiniLabel chip;
    chip.name = name;
    // An empty colour selects the grey bordered chip. A colour that is present but does not parse
    // still gives a tinted chip, in the fallback blue, with the background at a fifth of the text
    // colour's opacity.
    if (!color.isEmpty()) {
        const std::optional<QColor> parsed = colorFromHexString(color);
        const QColor base = parsed ? *parsed : QColor::fromRgbF(0.2f, 0.6f, 0.86f);
        chip.background = platform::ui::colorWithAlpha(base, 0.2);
        chip.text = base;
    } else {
        chip.background = platform::ui::colorWithWhite(0.95);
        chip.border = platform::ui::colorWithWhite(0.85);
        chip.text = platform::ui::labelColor();
    }
    return chip;
}

QList<AFMiniLabel> AFMiniLabel::rowChips(const QVariantList &labels)
{
    QList<AFMiniLabel> chips;
    for (qsizetype j = 0; j < labels.size(); ++j) {
        // The fifth place goes to a real label only when that label is the last in the list. With
        // 5 labels the last one has j = 4 and is added; with 6, j = 4 is not the last, so the
        // ellipsis takes the place.
        if (chips.size() >= 4 && j != labels.size() - 1) {
            // Dereferencing without a check holds because a map with a non-empty name always gives
            // a chip. The empty colour makes it the grey kind.
            chips << *fromDescription(QVariantMap{{QStringLiteral("name"), QStringLiteral("...")},
                                                  {QStringLiteral("color"), QString()},
                                                  {QStringLiteral("id"), QStringLiteral("ellipsis")}});
            break;
        }
        if (const std::optional<AFMiniLabel> chip = fromDescription(labels.at(j)))
            chips << *chip;
        if (chips.size() >= 5)
            break;
    }
    return chips;
}

QFont AFMiniLabel::font()
{
    return pixelFont(10);
}

int AFMiniLabel::width() const
{
    return QFontMetrics(font()).horizontalAdvance(name) + 2 * kGap;
}

// ---- name cell ----

QFont AFDriveNameCell::nameFont()
{
    return pixelFont(13);
}

QPixmap AFDriveNameCell::badgeImage(Badge badge)
{
    // Drawn once per badge: the cells only point at the pictures.
    static QHash<int, QPixmap> drawn;
    if (auto it = drawn.constFind(int(badge)); it != drawn.constEnd())
        return *it;
    const char *symbol = badge == Badge::Pin ? "pin.fill" : badge == Badge::Star ? "star.fill" : "note.text";
    const QColor tint = badge == Badge::Pin ? platform::ui::systemRedColor()
                        : badge == Badge::Star ? platform::ui::systemYellowColor()
                                               : kSystemGray;
    QPixmap picture =
        platform::ui::systemSymbolImage(QString::fromLatin1(symbol)).pixmapTinted(tint, QSizeF(kBadgeSide, kBadgeSide));
    if (picture.isNull()) {
        // Without the symbol drawings: a star, a dot (pinned) or an information disc in the tint.
        picture = QPixmap(kBadgeSide, kBadgeSide);
        // A new pixmap's contents are undefined, so it has to be cleared before the shape is drawn
        // on it.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badge == Badge::Star ? QColor::fromRgbF(1.0f, 0.8f, 0.0f, 1.0f) : tint);
        if (badge == Badge::Star) {
            QPolygonF star;
            // Ten corners, 36 degrees apart, alternate between the outer and inner radius,
            // starting straight up. Corner 0 is at (8, 1) and corner 1 at about (9.9, 5.9).
            for (int i = 0; i < 10; ++i) {
                const double radius = i % 2 ? 3.2 : 7.5;
                const double angle = M_PI / 5 * i - M_PI / 2;
                star << QPointF(8 + radius * std::cos(angle), 8.5 + radius * std::sin(angle));
            }
            painter.drawPolygon(star);
        } else {
            painter.drawEllipse(QRectF(2, 2, 12, 12));
            if (badge == Badge::Remark) {
                painter.setBrush(Qt::white);
                painter.drawRect(QRectF(7.2, 7, 1.6, 5));
                painter.drawEllipse(QRectF(7.1, 4, 1.8, 1.8));
            }
        }
    }
    // The fallback's painter has gone out of scope by now, so painting has ended before the pixmap
    // is shared with the cache.
    drawn.insert(int(badge), picture);
    return picture;
}

AFDriveNameCell::Layout AFDriveNameCell::layout(const QRect &cell) const
{
    const QFontMetrics metrics(nameFont());
    Layout out;
    out.icon = QRect(cell.left() + kMargin, cell.top() + (cell.height() - kIconSide) / 2, kIconSide, kIconSide);
    // QRect::right() is the last column inside the rectangle, one less than left plus width, hence
    // the + 1 here and below.
    const int nameLeft = out.icon.right() + 1 + kMargin;
    // Badges follow directly after the name, so their space is taken from the name's room first.
    // In a cell 300 wide at x = 0 with two badges, 44 is reserved, the name starts at 46 and gets
    // at most 202, and the last badge then ends exactly 8 before the edge.
    const int badgesWidth = badges.isEmpty() ? 0 : kMargin + int(badges.size()) * kBadgeSide + int(badges.size() - 1) * kGap;
    const int room = std::max(0, cell.right() + 1 - kMargin - badgesWidth - nameLeft);
    // The text's own width, rounded up as the laid-out text measures it.
    const int nameWidth = std::min(int(std::ceil(QFontMetricsF(nameFont()).horizontalAdvance(name))), room);
    const int lineHeight = metrics.height();
    const int nameTop = labels.isEmpty() ? cell.top() + (cell.height() - lineHeight) / 2 : cell.top() + kMargin;
    out.name = QRect(nameLeft, nameTop, nameWidth, lineHeight);
    int x = out.name.right() + 1 + kMargin;
    const int badgeTop = out.name.center().y() - kBadgeSide / 2 + 1;
    for (qsizetype i = 0; i < badges.size(); ++i) {
        out.badges << QRect(x, badgeTop, kBadgeSide, kBadgeSide);
        x += kBadgeSide + kGap;
    }
    if (!labels.isEmpty()) {
        int chipX = nameLeft;
        const int rowTop = out.name.bottom() + 1 + 2;
        for (const AFMiniLabel &chip : labels) {
            out.chips << QRect(chipX, rowTop, chip.width(), kChipHeight);
            chipX += chip.width() + kGap;
        }
        // Chips keep their full width even past the cell's edge; this row rectangle ends at the
        // margin and serves as their clip. A cell too narrow for any chip gives width 0.
        const int rowRight = std::min(out.chips.last().right(), cell.right() - kMargin);
        out.labelRow = QRect(nameLeft, rowTop, std::max(0, rowRight - nameLeft + 1), kChipHeight);
    }
    return out;
}

void AFDriveNameCell::paint(QPainter &painter, const QRect &rect, bool selected) const
{
    // The null test covers a cell first painted with a null rectangle, which would equal the
    // initial value and leave the badge and chip lists empty for the indexing below. Names, badges
    // and labels are not compared, so they must be set before the first paint.
    if (m_laidOutCell != rect || m_laidOutCell.isNull()) {
        m_layout = layout(rect);
        m_laidOutCell = rect;
    }
    const Layout &geometry = m_layout;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!icon.isNull()) {
        // Scaled down proportionally, centred in the icon's square.
        QSizeF size = icon.deviceIndependentSize();
        if (size.width() > kIconSide || size.height() > kIconSide)
            size.scale(kIconSide, kIconSide, Qt::KeepAspectRatio);
        const QRectF target(geometry.icon.left() + (kIconSide - size.width()) / 2,
                            geometry.icon.top() + (kIconSide - size.height()) / 2, size.width(), size.height());
        painter.setOpacity(iconFaded ? 0.5 : 1.0);
        // The target is in logical units but the source rectangle in the pixmap's own pixels, so
        // size() is right here even for a high-density icon. An icon of 128 × 64 is drawn at 30 ×
        // 15; smaller ones are not enlarged.
        painter.drawPixmap(target, icon, QRectF(QPointF(0, 0), icon.size()));
        painter.setOpacity(1.0);
    }
    painter.setFont(nameFont());
    painter.setPen(selected ? QColor(Qt::white) : platform::ui::labelColor());
    AFDrawCellTextLine(painter, geometry.name, name, m_nameText, m_nameTextWidth);
    for (qsizetype i = 0; i < badges.size(); ++i)
        painter.drawPixmap(geometry.badges.at(i), badgeImage(badges.at(i)));
    if (labels.isEmpty())
        return;
    painter.save();
    painter.setClipRect(geometry.labelRow);
    painter.setFont(AFMiniLabel::font());
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const AFMiniLabel &chip = labels.at(i);
        // A border 0.5 wide is centred on its path, so a quarter inset keeps its outer edge on the
        // chip's rectangle.
        const QRectF box = QRectF(geometry.chips.at(i)).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setPen(chip.border.isValid() ? QPen(chip.border, 0.5) : Qt::NoPen);
        painter.setBrush(chip.background);
        painter.drawRoundedRect(box, 2, 2);
        painter.setPen(chip.text);
        painter.drawText(geometry.chips.at(i), Qt::AlignCenter, chip.name);
    }
    painter.restore();
}

// ---- text cells ----

QRect AFDriveTextCell::textRect(const QRect &cell) const
{
    return cell.adjusted(kMargin, 0, -kMargin, 0);
}

void AFDriveTextCell::paint(QPainter &painter, const QRect &rect, bool selected) const
{
    painter.setFont(pixelFont(13));
    painter.setPen(selected ? QColor(255, 255, 255, 200) : platform::ui::secondaryLabelColor());
    AFDrawCellTextLine(painter, textRect(rect), text, m_staticText, m_staticWidth);
}

// ---- row checkbox ----

QRect AFRowCheckBoxCell::boxRect(const QRect &cell) const
{
    return QRect(cell.left() + (cell.width() - kSide) / 2, cell.top() + (cell.height() - kSide) / 2, kSide, kSide);
}

void AFRowCheckBoxCell::paint(QPainter &painter, const QRect &rect, bool selected) const
{
    // A rounded box: white with a grey border when off, the accent blue with a white tick when on.
    const QRectF box = QRectF(boxRect(rect)).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter.setPen(QPen(platform::ui::controlAccentColor(), 1));
        painter.setBrush(platform::ui::controlAccentColor());
        painter.drawRoundedRect(box, 3, 3);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {{box.left() + 3, box.center().y()}, {box.center().x() - 0.5, box.bottom() - 3.2},
                                {box.right() - 2.8, box.top() + 3}};
        painter.drawPolyline(tick, 3);
    } else {
        painter.setPen(QPen(platform::ui::colorWithWhite(0.6), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 3, 3);
    }
}

bool AFRowCheckBoxCell::hitsControl(const QPoint &pos, const QRect &rect) const
{
    // The whole cell is the button's target, as the checkbox fills its column.
    return rect.contains(pos);
}

void AFRowCheckBoxCell::activate()
{
    // Calling an empty std::function throws, so a cell without a handler ignores the click.
    // Nothing is repainted or stored here: the box looks ticked only once the row is painted as
    // selected.
    if (toggle)
        toggle();
}
