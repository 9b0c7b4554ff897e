/*
 * Lays out, paints and compares the name, size and status cells. A cell's rectangle is turned into
 * the places of its parts first, and the name cell's click test uses the same layout as its
 * painting, so the two agree. Fonts and tinted symbols are kept in static caches for all cells,
 * while prepared text is kept in each cell. AFTransferCellsDrawAlike compares the values that
 * painting depends on, so a new value that affects the drawing has to be compared there as well.
 */
#include "transferpages/AFTransferDrawnCells.h"

#include "browser/AFDriveListCells.h"
#include "platform/ui/colors.h"
#include "platform/ui/symbol_images.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 8;
constexpr int kHolderWidth = 35;
constexpr int kHolderLeading = 2;
constexpr int kBadgeHeight = 12;
constexpr int kBadgeMinimumWidth = 25;
constexpr int kBarHeight = 6;

// The system font of a size, made once: cells are painted on every frame while in sight.
const QFont &cellFont(int points, QFont::Weight weight = QFont::Normal)
{
    static QHash<int, QFont> fonts;
    // Size and weight share one number: 13 points at weight 400 gives 13400. Weights stay below
    // 1000, so two sizes cannot meet in one key.
    const int key = points * 1000 + int(weight);
    auto it = fonts.find(key);
    if (it == fonts.end())
        it = fonts.insert(key, platform::ui::systemFont(points, weight));
    // The reference points into the hash, and a later insert may move the entries. Use it up
    // before asking for a font of another size or weight, as the callers here do.
    return *it;
}

const QFont &badgeFont() { return cellFont(8, QFont::Medium); }

// One line as it is drawn: its size is that of the fonts the line really uses (a Chinese line is
// taller than the cell font's own metrics say).
QStaticText preparedLine(const QString &line, const QFont &font)
{
    QStaticText text(line);
    // Without this, Qt guesses the format, and a label that looks like markup would be drawn as
    // rich text.
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Preparing lays the line out in this font now, so that size() measures it. The painter needs
    // the same font when it draws the line, or Qt lays it out again.
    text.prepare(QTransform(), font);
    return text;
}

bool linesFit(const QStringList &lines, const QFont &font, const QSize &box)
{
    qreal height = 0;
    for (const QString &line : lines) {
        const QSizeF size = preparedLine(line, font).size();
        if (std::ceil(size.width()) > box.width())
            return false;
        height += size.height();
    }
    return std::ceil(height) <= box.height();
}

// `text` in pieces no wider than `width`, broken where a line may break (at spaces, between Chinese
// characters); the pieces joined give the text again.
QStringList brokenLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // WordWrap does not split a single long word, so such a piece can come out wider than the box;
    // linesFit then turns it down.
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList pieces;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // A piece keeps the spaces at its break, which is what makes the joined pieces equal the
        // text. labelLines trims them before measuring and drawing.
        pieces << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return pieces;
}

} // namespace

QPixmap AFTransferSymbolPixmap(const QString &name, const QColor &tint, int side)
{
    static QHash<QString, QPixmap> cache;
    // HexArgb puts the alpha into the key, so tints that differ only in opacity get separate
    // entries.
    const QString key = name + QLatin1Char('|') + tint.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(side);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const platform::ui::Image image = platform::ui::systemSymbolImage(name);
    const QPixmap pixmap = image.isNull() ? QPixmap() : image.pixmapTinted(tint, QSizeF(side, side));
    // The null pixmap of an unknown symbol is stored too, so the lookup is not repeated at every
    // paint. Entries are not removed again.
    cache.insert(key, pixmap);
    return pixmap;
}

// ---- name ----

AFTransferNameCell::Layout AFTransferNameCell::layout(const QRect &cell) const
{
    Layout out;
    // In a 200 × 40 cell at 0,0 the holder is at 2,5 and ends before x = 37. A badge of minimum
    // width spans x 14 to 39 from y = 3, and the name starts at 45 and is 147 wide. QRect::right()
    // is one less than left plus width, hence each + 1.
    const int holderTop = cell.top() + (cell.height() - kIconSide) / 2;
    out.holder = QRect(cell.left() + kHolderLeading, holderTop, kHolderWidth, kIconSide);
    out.icon = QRect(out.holder.topLeft(), QSize(kIconSide, kIconSide));
    if (badge) {
        // The badge's right edge is fixed, so a longer text widens it to the left, over the icon.
        const int width = std::max(kBadgeMinimumWidth, QFontMetrics(badgeFont()).horizontalAdvance(*badge));
        out.badge = QRect(out.holder.right() + 1 + 2 - width, holderTop - 2, width, kBadgeHeight);
    }
    const int nameLeft = out.holder.right() + 1 + kMargin;
    // A column narrower than the icon part gives the name a width of 0 instead of a negative one.
    out.name = QRect(nameLeft, cell.top(), std::max(0, cell.right() + 1 - kMargin - nameLeft), cell.height());
    return out;
}

QRectF AFTransferNameCell::iconTarget(const QRect &iconRect) const
{
    QSizeF size = icon.deviceIndependentSize();
    // A 60 × 40 picture becomes 30 × 20, placed 5 below the top; a 20 × 20 one keeps its size,
    // with 5 free on each side.
    if (size.width() > iconRect.width() || size.height() > iconRect.height())
        size.scale(iconRect.size(), Qt::KeepAspectRatio);
    return QRectF(iconRect.left() + (iconRect.width() - size.width()) / 2, iconRect.top() + (iconRect.height() - size.height()) / 2,
                  size.width(), size.height());
}

void AFTransferNameCell::draw(QPainter &painter, const QRect &rect, bool iconHovered) const
{
    const Layout geometry = layout(rect);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (iconHovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 26));
        painter.drawRoundedRect(QRectF(geometry.icon), 4, 4);
    }
    // The source rectangle counts the pixmap's real pixels while the target is in logical units,
    // so a high-density picture is drawn whole and not just its top-left part.
    if (!icon.isNull())
        painter.drawPixmap(iconTarget(geometry.icon), icon, QRectF(QPointF(0, 0), icon.size()));
    // The badge comes after the icon because the two overlap, and the later one lies on top.
    if (badge) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(51, 153, 255, 230));
        painter.drawRoundedRect(QRectF(geometry.badge), 2, 2);
        painter.setFont(badgeFont());
        painter.setPen(Qt::white);
        painter.drawText(geometry.badge, Qt::AlignCenter, *badge);
    }
    painter.setFont(cellFont(13));
    painter.setPen(platform::ui::labelColor());
    AFDrawCellTextLine(painter, geometry.name, name, m_nameText, m_nameTextWidth);
}

void AFTransferNameCell::paint(QPainter &painter, const QRect &rect, bool) const { draw(painter, rect, false); }

void AFTransferNameCell::paintHovered(QPainter &painter, const QRect &rect, bool) const { draw(painter, rect, true); }

// Only the 30 wide icon square reacts; the remaining 5 of the holder and the name do not.
bool AFTransferNameCell::hitsControl(const QPoint &pos, const QRect &rect) const { return layout(rect).icon.contains(pos); }

void AFTransferNameCell::activate()
{
    // Calling an empty std::function throws, so a cell without a handler ignores the click.
    if (iconClicked)
        iconClicked();
}

QString AFTransferNameCell::toolTip(const QPoint &pos, const QRect &rect) const
{
    return hitsControl(pos, rect) ? QStringLiteral("点击显示文件位置") : QString();
}

// ---- text ----

QRect AFTransferTextCell::textRect(const QRect &cell) const { return cell.adjusted(kMargin, 0, -kMargin, 0); }

void AFTransferTextCell::paint(QPainter &painter, const QRect &rect, bool) const
{
    painter.setFont(cellFont(points));
    painter.setPen(color);
    AFDrawCellTextLine(painter, textRect(rect), text, m_laidOut, m_laidOutWidth);
}

// ---- status ----

bool AFTransferStatusCell::showsBar() const
{
    using Case = AFTransferCellRules::StatusCase;
    return status.statusCase == Case::Paused || status.statusCase == Case::Progress;
}

QString AFTransferStatusCell::symbol() const
{
    using Case = AFTransferCellRules::StatusCase;
    switch (status.statusCase) {
    case Case::Normal:
        return QStringLiteral("checkmark.circle");
    case Case::Completed:
        return QStringLiteral("checkmark.circle.fill");
    case Case::Failed:
        return QStringLiteral("xmark.circle.fill");
    // Verifying ends here as well, although showsBar() is false for it: its spinner is a view and
    // not drawn by this class.
    default:
        return QString();
    }
}

QColor AFTransferStatusCell::labelColor() const
{
    using Case = AFTransferCellRules::StatusCase;
    switch (status.statusCase) {
    case Case::Normal:
    case Case::Completed:
        return platform::ui::systemGreenColor();
    case Case::Failed:
        return platform::ui::systemRedColor();
    case Case::Paused:
        return platform::ui::secondaryLabelColor();
    case Case::Verifying:
        return platform::ui::systemOrangeColor();
    case Case::Progress:
        // Progress leaves the switch for the blue below. With no default label, compilers can warn
        // when a new case is not handled.
        break;
    }
    return platform::ui::systemBlueColor();
}

// An empty symbol stands for the bar cases, whose label shares the height with the bar and so
// starts one size smaller.
int AFTransferStatusCell::labelPoints() const { return symbol().isEmpty() ? 11 : 12; }

// Clamping comes before the conversion because a double outside int's range has no defined result.
// The fraction is dropped, so 99.9 gives 99 and the bar is full only at 100.
int AFTransferStatusCell::barValue() const { return int(std::clamp(status.percent, 0.0, 100.0)); }

AFTransferStatusCell::Layout AFTransferStatusCell::layout(const QRect &cell) const
{
    Layout out;
    if (showsBar()) {
        out.bar = QRect(cell.left() + kMargin, cell.top() + kMargin, std::max(0, cell.width() - 2 * kMargin), kBarHeight);
        // In a cell 50 high the bar takes y 8 to 13, the label starts at 18 and 24 remain for it
        // above the bottom margin. In a low cell the height stops at 0.
        const int top = out.bar.bottom() + 1 + 4;
        out.label = QRect(cell.left() + kMargin, top, std::max(0, cell.width() - 2 * kMargin), std::max(0, cell.bottom() + 1 - kMargin - top));
    } else {
        out.image = QRect(cell.left() + kMargin, cell.top() + (cell.height() - kImageSide) / 2, kImageSide, kImageSide);
        // In a 120 × 50 cell the symbol is at 8,17, the label starts at x = 28 and is 88 wide,
        // with 4 left free at the trailing edge.
        const int left = out.image.right() + 1 + 4;
        out.label = QRect(left, cell.top(), std::max(0, cell.right() + 1 - 4 - left), cell.height());
    }
    return out;
}

AFTransferStatusCell::LabelLines AFTransferStatusCell::labelLines(const QRect &labelBox) const
{
    const QString &text = status.label;
    const QSize box = labelBox.size();
    const int largest = labelPoints();
    // A label of 12 points is tried at 12, 11 and 10. Within a size one line is tried before two,
    // and two lines at a larger size win over one line at a smaller size.
    for (int points = largest; points >= largest - kLabelPointSteps; --points) {
        const QFont &font = cellFont(points);
        if (linesFit({text}, font, box))
            return {points, {text}, false};
        const QStringList pieces = brokenLines(text, font, box.width());
        QStringList lines;
        // The space left at a break would count towards the width and could make a fitting line
        // fail.
        for (const QString &piece : pieces)
            lines << piece.trimmed();
        if (lines.size() <= kMaximumLabelLines && linesFit(lines, font, box))
            return {points, lines, false};
    }
    // Nothing fits: the lines there is room for in the label's own size, the last one cut short.
    const QFont &font = cellFont(largest);
    const QFontMetrics metrics(font);
    const QStringList pieces = brokenLines(text, font, box.width());
    if (pieces.size() >= kMaximumLabelLines) {
        QStringList lines;
        for (int i = 0; i < kMaximumLabelLines - 1; ++i)
            lines << pieces.at(i).trimmed();
        // The last line takes all the text that is left, not just the next piece, so it is filled
        // before it is cut. Pieces "abc ", "def " and "ghi" give "abc" and a second line cut from
        // "def ghi".
        lines << metrics.elidedText(pieces.mid(kMaximumLabelLines - 1).join(QString()).trimmed(), Qt::ElideRight,
                                    box.width());
        // Two lines can still be too tall, or the first too wide when it is one long word; then a
        // single cut line is used.
        if (linesFit(lines, font, box))
            return {largest, lines, true};
    }
    // This last resort is not measured against the box height, so there is a result for every box.
    return {largest, {metrics.elidedText(text, Qt::ElideRight, box.width())}, true};
}

QString AFTransferStatusCell::toolTip(const QPoint &, const QRect &) const { return status.label; }

void AFTransferStatusCell::paint(QPainter &painter, const QRect &rect, bool) const
{
    const Layout geometry = layout(rect);
    const QColor color = labelColor();
    if (showsBar()) {
        // A grey track with round ends and the blue fill over it.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(geometry.bar);
        const qreal radius = track.height() / 2;
        painter.setBrush(platform::ui::colorWithWhite(0.85));
        painter.drawRoundedRect(track, radius, radius);
        // At 0 the fill is left out, so only the track shows.
        if (barValue() > 0) {
            painter.setBrush(platform::ui::systemBlueColor());
            painter.drawRoundedRect(QRectF(track.x(), track.y(), track.width() * barValue() / 100.0, track.height()), radius, radius);
        }
    } else {
        painter.drawPixmap(geometry.image, AFTransferSymbolPixmap(symbol(), color, kImageSide));
    }
    // Finding the lines is costly, so it is redone only when the label box changes size; a move
    // alone does not matter, as the lines are placed at paint time. The stored size starts at -1 ×
    // -1, which makes the first paint lay out. `status` is not part of the test, so a new status
    // needs a new cell.
    if (m_laidOutSize != geometry.label.size()) {
        const LabelLines label = labelLines(geometry.label);
        m_laidOut.clear();
        for (const QString &line : label.lines)
            m_laidOut << preparedLine(line, cellFont(label.points));
        m_laidOutPoints = label.points;
        m_laidOutSize = geometry.label.size();
    }
    // This has to be the size the lines were prepared with, which may be smaller than
    // labelPoints().
    painter.setFont(cellFont(m_laidOutPoints));
    painter.setPen(color);
    // The lines together are centred by their own heights.
    qreal height = 0;
    for (const QStaticText &line : std::as_const(m_laidOut))
        height += line.size().height();
    qreal top = std::round(geometry.label.top() + (geometry.label.height() - height) / 2);
    for (const QStaticText &line : std::as_const(m_laidOut)) {
        painter.drawStaticText(QPointF(geometry.label.left(), top), line);
        top += line.size().height();
    }
}

// ---- alike ----

bool AFTransferCellsDrawAlike(const platform::ui::TableCell *shown, const platform::ui::TableCell *made)
{
    // Two missing cells do not match either, so null is never taken for an unchanged cell.
    if (!shown || !made)
        return false;
    if (const auto *a = dynamic_cast<const AFTransferNameCell *>(shown)) {
        // A cell of another kind makes `b` null and the answer false. An equal-looking picture
        // loaded separately has its own cache key and counts as different, which costs no more
        // than replacing the cell.
        const auto *b = dynamic_cast<const AFTransferNameCell *>(made);
        // Icons come from the page's caches: the same picture is the same pixmap.
        return b && a->name == b->name && a->badge == b->badge && a->showsThumbnail == b->showsThumbnail
               && a->icon.cacheKey() == b->icon.cacheKey();
    }
    if (const auto *a = dynamic_cast<const AFTransferTextCell *>(shown)) {
        const auto *b = dynamic_cast<const AFTransferTextCell *>(made);
        return b && a->text == b->text && a->color == b->color && a->points == b->points;
    }
    if (const auto *a = dynamic_cast<const AFTransferStatusCell *>(shown)) {
        // With the same case and label, 41.2 and 41.9 percent both draw 41 and match, while 42.0
        // does not.
        const auto *b = dynamic_cast<const AFTransferStatusCell *>(made);
        // The bar is drawn by whole percents.
        return b && a->status.statusCase == b->status.statusCase && a->status.label == b->status.label
               && a->barValue() == b->barValue();
    }
    return false;
}
