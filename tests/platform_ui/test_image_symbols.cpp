/*
 * Checks images loaded from files, named symbol images and attributed text by comparing what they
 * yield with known values. The image tests write their input below the temporary home, load it
 * through Image, draw it into a QImage at scale 1 and read single pixels, so a failure shows in
 * the drawn result and not only in a property. The symbol tests first point the main bundle path
 * at a directory, because the drawings are looked up there. The text tests need no files: they
 * look at the merged attribute ranges and the measured size.
 */
#include "platform/standard_paths.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/image_object.h"
#include "platform/ui/symbol_images.h"

#include "tests/support/temp_home.h"
#include "platform/test_seams.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Only x 0..4 of the 10 units is painted; x 5..9 stays transparent. One drawing thus serves both
// the colour checks and the checks that clear parts stay clear.
const QByteArray kSquareSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='8' viewBox='0 0 10 8'>"
                              "<rect x='0' y='0' width='5' height='8' fill='#FF0000'/></svg>";

// Opening with WriteOnly truncates, so tests can reuse a name such as a.svg. The QFile destructor
// closes the file on return, which flushes the bytes before a caller loads the path.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = tests::TempHome::path() + QStringLiteral("/files/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Redirects the main bundle path for as long as the object lives. The destructor sets an empty
// path instead of the one before, so scopes have to follow one another; an inner one would leave
// the outer without its path.
class BundleScope {
public:
    explicit BundleScope(const QString &path) { platform::test_seams::setMainBundlePath(path); }
    ~BundleScope() { platform::test_seams::setMainBundlePath(QString()); }
};

} // namespace

TEST(ImageTest, FilesLoadAsDrawingsOrPicturesAndUndecodableFilesAsNothing)
{
    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const QString pngPath = tests::TempHome::path() + QStringLiteral("/files/p.png");
    // QImage::save does not create directories, and no writeFile call has necessarily run yet.
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    ASSERT_TRUE(picture.save(pngPath));

    struct Case {
        QString path;
        bool loads;
        bool vector;
        QSizeF natural;
    };
    // The files are written while this array is initialised. The failing rows cover an SVG cut off
    // inside a tag, text under a .png name, a path with no file and an empty path; each must give
    // a null image.
    const Case cases[] = {
        {writeFile(QStringLiteral("a.svg"), kSquareSvg), true, true, QSizeF(10, 8)},
        {pngPath, true, false, QSizeF(6, 4)},
        {writeFile(QStringLiteral("broken.svg"), "<svg xmlns='http://www.w3.org/2000/svg'><rect"), false, false, {}},
        {writeFile(QStringLiteral("broken.png"), "not a picture"), false, false, {}},
        {tests::TempHome::path() + QStringLiteral("/files/missing.svg"), false, false, {}},
        {QString(), false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Image image = Image::fromFile(c.path);
        EXPECT_EQ(!image.isNull(), c.loads);
        // A null image has no kind, size or name to compare; going on lets the remaining rows run.
        if (!c.loads)
            continue;
        EXPECT_EQ(image.isVector(), c.vector);
        EXPECT_EQ(image.size(), c.natural);
        EXPECT_EQ(image.name(), c.path);
        EXPECT_FALSE(image.isTemplate());
    }
}

TEST(ImageTest, SizeAndTemplateFlagBelongToEachCopyAndDrawingsStaySharpWhenResized)
{
    const Image original = Image::fromFile(writeFile(QStringLiteral("a.svg"), kSquareSvg));
    ASSERT_FALSE(original.isNull());
    // The copy starts from the same loaded drawing, but a new size or template flag on it must not
    // reach the original.
    Image copy = original;
    copy.setSize(QSizeF(40, 32));
    copy.setTemplate(true);
    EXPECT_EQ(original.size(), QSizeF(10, 8));
    EXPECT_FALSE(original.isTemplate());

    // Drawn anew at the larger size: the left half red, the right half clear, with a sharp edge.
    const QImage big = copy.pixmap(QSizeF(), 1).toImage();
    ASSERT_EQ(big.size(), QSize(40, 32));
    // The width grows from 10 to 40, so the colour edge moves from x 5 to x 20. Pixels 18 and 21
    // lie close to either side: smoothly stretching a 10 by 8 bitmap would blend the red into
    // both.
    EXPECT_EQ(QColor(big.pixel(18, 16)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(big.pixel(21, 16)), 0);
}

TEST(ImageTest, TemplatesArePaintedInTheTintAndOtherImagesAreNot)
{
    Image image = Image::fromFile(writeFile(QStringLiteral("a.svg"), kSquareSvg));
    ASSERT_FALSE(image.isNull());
    const QColor tint(0x12, 0x34, 0x56);
    struct Case {
        bool isTemplate;
        QColor expected;
    };
    // The same image object is switched between both states, so this also checks that the flag can
    // be turned off again. The tint is passed each time and must be ignored when the flag is
    // false.
    for (const Case &c : {Case{true, tint}, Case{false, QColor(Qt::red)}}) {
        SCOPED_TRACE(c.isTemplate);
        image.setTemplate(c.isTemplate);
        const QImage drawn = image.pixmapTinted(tint, QSizeF(), 1).toImage();
        EXPECT_EQ(QColor(drawn.pixel(2, 4)), c.expected);
        EXPECT_EQ(qAlpha(drawn.pixel(8, 4)), 0); // the clear half stays clear
    }
}

TEST(SymbolImageTest, EveryMappedSymbolIsATemplateOfSixteenPointsDrawnForTheApplication)
{
    // Has to live to the end of the test, since every systemSymbolImage call below needs the
    // drawings under the source directory.
    BundleScope bundle(QStringLiteral(HALVERN_SOURCE_DIR));
    const QStringList names = systemSymbolNames();
    // The loop further down checks whatever the map holds, so it would not notice a dropped name.
    // This list does.
    for (const char *used : {"crown.fill", "person.circle.fill", "questionmark.circle", "ellipsis.circle", "folder.fill",
                             "chevron.left", "chevron.right", "arrow.clockwise", "square.grid.2x2", "list.bullet",
                             "arrow.up.circle", "chevron.down", "doc", "ellipsis", "trash", "xmark", "gearshape"})
        EXPECT_TRUE(names.contains(QLatin1String(used))) << used;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const Image image = systemSymbolImage(name);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.isTemplate());
        EXPECT_EQ(image.size(), QSizeF(16, 16));
        EXPECT_EQ(image.name(), name);
        // Something is drawn, and not everything: a glyph, not a filled square.
        const QImage pixels = image.pixmap(QSizeF(), 1).toImage();
        // Counts pixels more than half opaque. Of the 256 in a 16 by 16 picture, at least 9 and at
        // most 255 may count.
        int opaque = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                opaque += qAlpha(pixels.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 8);
        EXPECT_LT(opaque, 16 * 16);
    }
}

TEST(SymbolImageTest, NamesOutsideTheMapAndMissingDrawingsGiveNothing)
{
    // Two names can share one drawing. This lookup is tested before any BundleScope exists, as it
    // gives only a drawing's name; an unknown symbol gives an empty string.
    EXPECT_EQ(systemSymbolDrawing(QStringLiteral("chevron.backward")), QStringLiteral("chevron.left"));
    EXPECT_EQ(systemSymbolDrawing(QStringLiteral("chevron.forward")), QStringLiteral("chevron.right"));
    EXPECT_TRUE(systemSymbolDrawing(QStringLiteral("no.such.symbol")).isEmpty());
    {
        BundleScope bundle(QStringLiteral(HALVERN_SOURCE_DIR));
        EXPECT_TRUE(systemSymbolImage(QStringLiteral("no.such.symbol")).isNull());
        EXPECT_TRUE(systemSymbolImage(QString()).isNull());
        const Image back = systemSymbolImage(QStringLiteral("chevron.backward"));
        ASSERT_FALSE(back.isNull());
        // Compares pixels, because an image carries the name it was asked for and the two names
        // differ.
        EXPECT_EQ(back.pixmap(QSizeF(), 1).toImage(),
                  systemSymbolImage(QStringLiteral("chevron.left")).pixmap(QSizeF(), 1).toImage());
    }
    // The name is in the map here, but the directory holds no drawing for it. The earlier scope
    // has already closed, so its destructor cannot reset this path.
    BundleScope empty(tests::TempHome::path() + QStringLiteral("/EmptyBundle"));
    EXPECT_TRUE(systemSymbolImage(QStringLiteral("questionmark.circle")).isNull());
}

TEST(AttributedStringTest, RangesMergeInOrderAndAreClippedToTheText)
{
    // The text has 9 characters, indexes 0..8; the title in brackets starts at 3.
    AttributedString text(QStringLiteral("请遵循《服务协议》"), TextAttributes{QColor(Qt::gray), std::nullopt, false, std::nullopt});
    text.addAttributes(TextAttributes{QColor(Qt::blue), std::nullopt, true, QColor(Qt::blue)}, 3, 6);
    // Overlaps the last character of the range before. Colour red replaces blue there, but the
    // underline stays: a false underline adds nothing and does not clear one already set.
    text.addAttributes(TextAttributes{QColor(Qt::red), std::nullopt, false, std::nullopt}, 8, 100);
    text.addAttributes(TextAttributes{QColor(Qt::green), std::nullopt, false, std::nullopt}, 20, 5); // outside

    struct Case {
        int index;
        QColor color;
        bool underline;
    };
    for (const Case &c : {Case{0, Qt::gray, false}, Case{3, Qt::blue, true}, Case{8, Qt::red, true}}) {
        SCOPED_TRACE(c.index);
        const TextAttributes a = text.attributesAt(c.index);
        ASSERT_TRUE(a.foregroundColor.has_value());
        EXPECT_EQ(*a.foregroundColor, c.color);
        EXPECT_EQ(a.underline, c.underline);
    }
    // The ranges are 0..2 grey, 3..7 blue and 8 red. The length of 100 was cut to 1, and the
    // addition at 20 left no range.
    ASSERT_EQ(text.ranges().size(), 3);
    EXPECT_EQ(text.ranges().last().length, 1); // clipped at the end of the text
}

TEST(AttributedStringTest, ALineBreakStartsANewLine)
{
    QFont font;
    font.setPixelSize(12);
    // A fixed pixel size keeps the font height independent of the screen's resolution.
    const QSizeF one = AttributedString(QStringLiteral("回收站")).size(font);
    const QSizeF two = AttributedString(QStringLiteral("\n回收站")).size(font);
    EXPECT_GT(one.width(), 0);
    EXPECT_NEAR(two.width(), one.width(), 0.5);
    // The empty first line is as high as a line of the font.
    EXPECT_NEAR(two.height(), one.height() + QFontMetricsF(font).height(), 1.0);
    // Empty text measures zero in both directions, not the height of one line.
    EXPECT_EQ(AttributedString().size(font), QSizeF(0, 0));
}
