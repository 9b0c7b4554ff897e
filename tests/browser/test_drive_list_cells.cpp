// The drive list's drawn cells: label chips and their colours, the five-chip rule, badges in
// order, and where icon, name, chips and badges sit in a 60-high cell.
#include "browser/AFDriveListCells.h"

#include "platform/ui/colors.h"
#include "tests/support/qstring_printer.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The name doubles as the id, and an empty name or colour is still put in the map, so a test can
// describe a label that lacks either one.
QVariantMap cellLabel(const QString &name, const QString &color)
{
    return {{QStringLiteral("id"), name}, {QStringLiteral("name"), name}, {QStringLiteral("color"), color}};
}

QStringList chipNames(const QList<AFMiniLabel> &chips)
{
    QStringList names;
    for (const AFMiniLabel &chip : chips)
        names << chip.name;
    return names;
}

} // namespace

TEST(DriveListCells, HexColours)
{
    // Each "#" is dropped, wherever it stands, and six characters must remain: "##12#3456" reads
    // as 123456, while "#fff" gives no colour. Reading stops at the first character that is not a
    // hex digit: "#12zz56" yields 0x12, which lands in the lowest byte and so in blue, and
    // "zz0000" yields 0, which is black and not a missing colour.
    const struct {
        const char *text;
        std::optional<QRgb> rgb;
    } cases[] = {{"#ff8800", qRgb(0xff, 0x88, 0x00)}, {"3498DB", qRgb(0x34, 0x98, 0xdb)}, {"##12#3456", qRgb(0x12, 0x34, 0x56)},
                 {"#12zz56", qRgb(0, 0, 0x12)}, {"zz0000", qRgb(0, 0, 0)}, {"#fff", std::nullopt}, {"", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> color = AFMiniLabel::colorFromHexString(QString::fromLatin1(c.text));
        // Stops the test on a mismatch, so the dereference of c.rgb below only happens when it
        // holds a value.
        ASSERT_EQ(color.has_value(), c.rgb.has_value());
        if (color) {
            EXPECT_EQ(color->rgb(), *c.rgb);
        }
    }
}

TEST(DriveListCells, ChipColoursFromTheDescription)
{
    // QColor::rgb() leaves out the alpha, so the background compares equal to plain red here
    // although it is drawn at about a fifth of full opacity.
    const auto coloured = AFMiniLabel::fromDescription(cellLabel(QStringLiteral("工作"), QStringLiteral("#ff0000")));
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->text.rgb(), qRgb(255, 0, 0));
    EXPECT_NEAR(coloured->background.alphaF(), 0.2, 0.01);
    EXPECT_EQ(coloured->background.rgb(), qRgb(255, 0, 0));
    // An invalid colour stands for "no border"; chips without a colour of their own do get one, as
    // the plain case below shows.
    EXPECT_FALSE(coloured->border.isValid());

    const auto bare = AFMiniLabel::fromDescription(QStringLiteral("家庭"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->text.rgb(), qRgb(0x34, 0x98, 0xdb));

    // "red" is no hex colour, so the fallback applies. It is close to the bare string's colour but
    // not the same: 0.2 and 0.6 of 255 are 51 and 153, against 0x34 = 52 and 0x98 = 152.
    const auto unparsed = AFMiniLabel::fromDescription(cellLabel(QStringLiteral("x"), QStringLiteral("red")));
    ASSERT_TRUE(unparsed);
    EXPECT_EQ(unparsed->text, QColor::fromRgbF(0.2f, 0.6f, 0.86f));
    EXPECT_EQ(unparsed->text.alpha(), 255);

    const auto plain = AFMiniLabel::fromDescription(cellLabel(QStringLiteral("y"), QString()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->background, platform::ui::colorWithWhite(0.95));
    EXPECT_EQ(plain->border, platform::ui::colorWithWhite(0.85));

    // A colour alone makes no chip, and neither does a value that is neither a map nor a string.
    EXPECT_FALSE(AFMiniLabel::fromDescription(cellLabel(QString(), QStringLiteral("#ff0000"))));
    EXPECT_FALSE(AFMiniLabel::fromDescription(QVariant(42)));
    // The width is the text's advance in the chip's own font plus 8 in all, so measuring with
    // another font would not match.
    EXPECT_EQ(AFMiniLabel::fromDescription(QStringLiteral("ab"))->width(),
              QFontMetrics(AFMiniLabel::font()).horizontalAdvance(QStringLiteral("ab")) + 8);
}

TEST(DriveListCells, AtMostFiveChipsWithAnEllipsis)
{
    QVariantList labels;
    for (int i = 1; i <= 6; ++i)
        labels << cellLabel(QStringLiteral("L%1").arg(i), QStringLiteral("#00ff00"));
    // With six labels the ellipsis takes the fifth place and stands for both L5 and L6; five
    // labels fit without it. Entries that give no chip leave no gap behind.
    const struct {
        const char *what;
        QVariantList labels;
        QStringList names;
    } cases[] = {
        {"six", labels, {"L1", "L2", "L3", "L4", "..."}},
        {"five", labels.mid(0, 5), {"L1", "L2", "L3", "L4", "L5"}},
        {"none", {}, {}},
        {"skipped entries", {QVariant(1), cellLabel(QString(), QString()), labels.at(0)}, {"L1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<AFMiniLabel> chips = AFMiniLabel::rowChips(c.labels);
        EXPECT_EQ(chipNames(chips), c.names);
    }
    const QList<AFMiniLabel> six = AFMiniLabel::rowChips(labels);
    EXPECT_EQ(six.last().border, platform::ui::colorWithWhite(0.85)) << "the ellipsis chip has no colour";
}

TEST(DriveListCells, NameCellGeometry)
{
    // The icon is centred in the height, (60 - 30) / 2 = 15, and the name starts 8 after it: 8 +
    // 30 + 8 = 46.
    const QRect cell(0, 0, 400, 60);
    AFDriveNameCell plain;
    plain.name = QStringLiteral("report.pdf");
    const AFDriveNameCell::Layout alone = plain.layout(cell);
    EXPECT_EQ(alone.icon, QRect(8, 15, 30, 30));
    EXPECT_EQ(alone.name.left(), 46);
    EXPECT_NEAR(alone.name.center().y(), 30, 1) << "without labels the name is centred";
    EXPECT_TRUE(alone.labelRow.isEmpty());
    EXPECT_TRUE(alone.badges.isEmpty());

    AFDriveNameCell full = plain;
    full.badges = {AFDriveNameCell::Badge::Pin, AFDriveNameCell::Badge::Star, AFDriveNameCell::Badge::Remark};
    // One label is a map and the other a bare string, so both forms pass through rowChips into the
    // same row.
    full.labels = AFMiniLabel::rowChips({cellLabel(QStringLiteral("A"), QStringLiteral("#ff0000")), QStringLiteral("B")});
    const AFDriveNameCell::Layout laid = full.layout(cell);
    EXPECT_EQ(laid.name.top(), 8) << "with labels the name sits 8 below the top";
    ASSERT_EQ(laid.badges.size(), 3);
    // QRect::right() is the last pixel inside, so + 1 steps past the name before the gap of 8 is
    // added. The gaps between badges are 4.
    EXPECT_EQ(laid.badges.at(0).left(), laid.name.right() + 1 + 8);
    EXPECT_EQ(laid.badges.at(1).left(), laid.badges.at(0).right() + 1 + 4);
    EXPECT_EQ(laid.badges.at(2).left(), laid.badges.at(1).right() + 1 + 4);
    for (const QRect &badge : laid.badges) {
        EXPECT_EQ(badge.size(), QSize(16, 16));
        // A height of 16 has no middle pixel, hence the tolerance of one.
        EXPECT_NEAR(badge.center().y(), laid.name.center().y(), 1);
    }
    ASSERT_EQ(laid.chips.size(), 2);
    EXPECT_EQ(laid.chips.at(0).topLeft(), QPoint(46, laid.name.bottom() + 1 + 2));
    EXPECT_EQ(laid.chips.at(0).height(), 16);
    EXPECT_EQ(laid.chips.at(1).left(), laid.chips.at(0).right() + 1 + 4);
    EXPECT_EQ(laid.labelRow.right(), laid.chips.at(1).right());

    // A narrow cell: the name gives way so that the last badge ends 8 before the edge.
    full.name = QString(200, QLatin1Char('n'));
    // 200 letters cannot fit in 240. The cell's last pixel column is 239, so the last badge ends
    // at 231 however long the name is.
    const AFDriveNameCell::Layout narrow = full.layout(QRect(0, 0, 240, 60));
    EXPECT_EQ(narrow.badges.last().right(), 240 - 1 - 8);
}

TEST(DriveListCells, PaintingShowsBadgesAndFadedIcons)
{
    QPixmap icon(30, 30);
    icon.fill(Qt::black);
    const auto paintedIconAlpha = [&](bool faded) {
        AFDriveNameCell cell;
        cell.icon = icon;
        cell.iconFaded = faded;
        cell.badges = {AFDriveNameCell::Badge::Star};
        // A transparent start makes the alpha of a pixel tell directly what was painted there and
        // how strongly.
        QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        cell.paint(painter, image.rect(), false);
        painter.end();
        // The layout is asked for the same rectangle that was painted, so the star is looked for
        // where paint() put it.
        const QRect star = cell.layout(image.rect()).badges.first();
        bool starDrawn = false;
        // One visible pixel on the badge's middle line is enough; the star's exact shape is not
        // tested.
        for (int x = star.left(); x <= star.right(); ++x)
            starDrawn = starDrawn || qAlpha(image.pixel(x, star.center().y())) > 0;
        EXPECT_TRUE(starDrawn);
        // The middle of the icon, which covers x 8 to 37 and y 15 to 44.
        return qAlpha(image.pixel(23, 30));
    };
    EXPECT_EQ(paintedIconAlpha(false), 255);
    // The source is opaque black, so about 128 of 255 means half opacity; the tolerance allows for
    // rounding.
    EXPECT_NEAR(paintedIconAlpha(true), 128, 2);
}
