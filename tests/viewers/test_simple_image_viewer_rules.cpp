// The simple image viewer's arithmetic and plain rules, with the numbers of its design.
#include "tests/support/qstring_printer.h"
#include "model/AFFileNode.h"
#include "viewers/core/AFSimpleImageViewerLayout.h"
#include "viewers/core/AFSimpleImageViewerRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Layout = AFSimpleImageViewerLayout;
namespace Rules = AFSimpleImageViewerRules;

// Holds the viewer's layout and rule functions to numbers worked out by hand. The layout tests
// begin with zoom and rotation, the inputs of layoutFor, and then pass its result on to
// scrollTarget, so a wrong frame or document size also shows up in the scroll checks. The rule
// tests cover window titles, neighbours, download names and the list left after a delete. Larger
// sets of cases sit in tables walked under SCOPED_TRACE, so a failure names its row. The tests
// share no state, and the one that needs real files makes them in a temporary folder.
TEST(SimpleImageViewerLayout, ZoomStepsAndBounds)
{
    double zoom = 1.0;
    for (int i = 0; i < 3; ++i)
        zoom = Layout::clampZoom(zoom * Layout::kZoomStep);
    // Three steps in give 1.2 x 1.2 x 1.2 = 1.728, and two steps out divide by 1.44, which leaves
    // 1.2. A tolerance is used because the repeated products are not exact in binary.
    EXPECT_NEAR(zoom, 1.728, 1e-12);
    for (int i = 0; i < 2; ++i)
        zoom = Layout::clampZoom(zoom / Layout::kZoomStep);
    EXPECT_NEAR(zoom, 1.2, 1e-12);
    // A step past a bound lands on the bound: 9.0 x 1.2 = 10.8 is held to 10, and 0.1 / 1.2, about
    // 0.083, is held to 0.1.
    EXPECT_DOUBLE_EQ(Layout::clampZoom(9.0 * Layout::kZoomStep), 10.0);
    EXPECT_DOUBLE_EQ(Layout::clampZoom(0.1 / Layout::kZoomStep), 0.1);
}

TEST(SimpleImageViewerLayout, FitWithTheQuarterTurnRule)
{
    // Upright, the tighter side is 800 / 1200 = 0.667, and nine tenths of it is 0.6. At 90 and 270
    // the image sides swap, so 800 / 1600 = 0.5 gives 0.45. 90.7 still counts as a quarter turn,
    // but -90 does not, so an angle has to be normalised to 270 before it is passed in.
    const struct {
        double rotation;
        double expected;
    } cases[] = {{0, 0.6}, {90, 0.45}, {180, 0.6}, {270, 0.45}, {90.7, 0.45}, {-90, 0.6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        EXPECT_NEAR(*Layout::fitZoom({1200, 800}, {1600, 1200}, c.rotation), c.expected, 1e-12);
    }
    // An image without width has no fitting zoom, and the result is empty instead of a number.
    // Callers must test it before dereferencing.
    EXPECT_FALSE(Layout::fitZoom({1200, 800}, {0, 1200}, 0));
}

TEST(SimpleImageViewerLayout, RotationNormalising)
{
    // Results lie from 0 up to but not including 360: 450 loses one full turn and becomes 90, -90
    // gains one and becomes 270, and 360 itself becomes 0.
    const struct {
        double from;
        double expected;
    } cases[] = {{-90, 270}, {360, 0}, {450, 90}, {-720, 0}, {359, 359}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_DOUBLE_EQ(Layout::normalizedRotation(c.from), c.expected);
    }
    double rotation = 0;
    for (int i = 0; i < 4; ++i)
        rotation = Layout::normalizedRotation(rotation + 90);
    EXPECT_DOUBLE_EQ(rotation, 0);
}

TEST(SimpleImageViewerLayout, FrameDocumentOriginAndScroll)
{
    // The frame is 1600 x 0.6 = 960 by 1200 x 0.6 = 720. It is smaller than the view, so the
    // document takes the view's size and the frame is centred in it: (1200 - 960) / 2 = 120 and
    // (800 - 720) / 2 = 40.
    const Layout::Layout fitted = Layout::layoutFor({1200, 800}, {1600, 1200}, 0.6, 0);
    EXPECT_EQ(fitted.frameSize, QSizeF(960, 720));
    EXPECT_EQ(fitted.documentSize, QSizeF(1200, 800));
    EXPECT_EQ(fitted.origin, QPointF(120, 40));
    EXPECT_TRUE(fitted.logLines.isEmpty());
    // An empty result means the view stays where it is, because the frame is already in sight.
    EXPECT_FALSE(Layout::scrollTarget(fitted, QRectF(0, 0, 1200, 800)));
    EXPECT_EQ(Layout::scrollTarget(fitted, QRectF(2000, 2000, 1200, 800)), std::optional<QPointF>(QPointF(0, 0)))
        << "a frame outside the visible part brings the view back";

    // At double size the image outgrows the view on both sides. The document then equals the
    // frame, the origin drops to zero, and the scroll target is the middle: (3200 - 1200) / 2 =
    // 1000 and (2400 - 800) / 2 = 800.
    const Layout::Layout doubled = Layout::layoutFor({1200, 800}, {1600, 1200}, 2.0, 0);
    EXPECT_EQ(doubled.documentSize, QSizeF(3200, 2400));
    EXPECT_EQ(doubled.origin, QPointF(0, 0));
    EXPECT_EQ(Layout::scrollTarget(doubled, QRectF(0, 0, 1200, 800)), std::optional<QPointF>(QPointF(1000, 800)));

    // A quarter turn swaps what the image covers, not its frame.
    const Layout::Layout turned = Layout::layoutFor({1200, 800}, {1600, 1200}, 0.45, 90);
    // The origin is worked out from the unturned frame: (1200 - 720) / 2 = 240 and (800 - 540) / 2
    // = 130. Using the swapped size here would put the frame off centre.
    EXPECT_EQ(turned.frameSize, QSizeF(720, 540));
    EXPECT_EQ(turned.displayed, QSizeF(540, 720));
    EXPECT_EQ(turned.documentSize, QSizeF(1200, 800));
    EXPECT_EQ(turned.origin, QPointF(240, 130));
}

TEST(SimpleImageViewerLayout, FallbacksWithTheirLogLines)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One bad side replaces the whole size, as the NaN width shows: the document becomes 800 by
    // 600. In the huge row the frame keeps its 500000 by 400000 and the document alone falls back,
    // to the view's size.
    const struct {
        const char *label;
        QSizeF scroll;
        QSizeF image;
        double zoom;
        QString line;
        QSizeF frame;
        QSizeF document;
    } cases[] = {
        {"scroll NaN", {nan, 800}, {400, 300}, 1.0, QStringLiteral("Invalid scrollSize detected: {nan, 800}, using fallback"),
         {400, 300}, {800, 600}},
        {"scroll zero", {0, 0}, {400, 300}, 1.0, QStringLiteral("Invalid scrollSize detected: {0, 0}, using fallback"),
         {400, 300}, {800, 600}},
        {"image zero", {1200, 800}, {0, 0}, 2.0, QStringLiteral("Invalid imageSize detected: {0, 0}, using fallback"),
         {800, 600}, {1200, 800}},
        {"zoom NaN", {1200, 800}, {400, 300}, nan,
         QStringLiteral("Invalid currentZoomLevel detected: nan, using fallback"), {400, 300}, {1200, 800}},
        {"zoom zero", {1200, 800}, {400, 300}, 0.0,
         QStringLiteral("Invalid currentZoomLevel detected: 0.000000, using fallback"), {400, 300}, {1200, 800}},
        {"huge", {1200, 800}, {50000, 40000}, 10.0,
         QStringLiteral("Invalid documentSize detected: {500000, 400000}, using fallback"), {500000, 400000}, {1200, 800}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const Layout::Layout layout = Layout::layoutFor(c.scroll, c.image, c.zoom, 0);
        // Comparing the whole list also proves that one bad input logs a single line and sets off
        // no further fallback down the chain.
        EXPECT_EQ(layout.logLines, QStringList{c.line});
        EXPECT_EQ(layout.frameSize, c.frame);
        EXPECT_EQ(layout.documentSize, c.document);
        // NaN compares unequal to everything, so a leaked one is caught here by asking for finite
        // numbers.
        EXPECT_TRUE(std::isfinite(layout.origin.x()) && std::isfinite(layout.origin.y()));
    }
    EXPECT_TRUE(Layout::layoutFor({1200, 800}, {400, 300}, nan, 0).zoomFellBack);
}

TEST(SimpleImageViewerRules, TitlesButtonTextsAndNeighbours)
{
    const AFFileNodeList three = {AFFileNode::create("1", "0", "a.jpg"), AFFileNode::create("2", "0", "b.jpg"),
                                  AFFileNode::create("3", "0", "c.jpg")};
    // The index counts from zero and the title from one. With a single file the counter is
    // dropped, and an empty name or an empty list gives the general title, so index 0 must not be
    // read blindly.
    EXPECT_EQ(Rules::windowTitle(three, 1), QStringLiteral("b.jpg (2/3)"));
    EXPECT_EQ(Rules::windowTitle({three.first()}, 0), QStringLiteral("a.jpg"));
    EXPECT_EQ(Rules::windowTitle({AFFileNode::create("1", "0", "")}, 0), QStringLiteral("图片查看器"));
    EXPECT_EQ(Rules::windowTitle({}, 0), QStringLiteral("图片查看器"));

    const struct {
        const char *name;
        QString text;
    } texts[] = {{"shangyizhang", QStringLiteral("◀")}, {"shanchu", QStringLiteral("🗑")}, {"yuanshi", QStringLiteral("1:1")},
                 {"yuantu", QStringLiteral("原图")},   {"fangda", QStringLiteral("+")},   {"other", QStringLiteral("?")}};
    for (const auto &t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(Rules::titleForImageName(QString::fromUtf8(t.name)), t.text);
    }

    // The previous neighbour comes first and both ends wrap: from 0 of 3 the previous is 2 and the
    // next is 1. With two files both neighbours are the same index, which is listed once.
    EXPECT_EQ(Rules::adjacentIndexes(0, 3), (QList<qint64>{2, 1}));
    EXPECT_EQ(Rules::adjacentIndexes(2, 3), (QList<qint64>{1, 0}));
    EXPECT_EQ(Rules::adjacentIndexes(0, 2), (QList<qint64>{1}));
    EXPECT_TRUE(Rules::adjacentIndexes(0, 1).isEmpty());
}

TEST(SimpleImageViewerRules, FreeNamesInsideTheFolderOnly)
{
    QTemporaryDir dir;
    // cat(1).jpg is there so that the search has to go past the first number and reach cat(2).jpg.
    for (const char *name : {"cat.jpg", "cat(1).jpg", "notes", ".hidden"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // QFile::exists follows links and reports false for one whose target is missing. The name is
    // taken all the same, and writing to it would create the file at the link's target.
    ASSERT_TRUE(QFile::link(QDir(dir.path()).filePath(QStringLiteral("nowhere")), QDir(dir.path()).filePath(QStringLiteral("dangling.png"))));
    // The number goes before the extension, but the leading dot of .hidden does not start one, so
    // the number goes at the end. Names that are empty, hold a separator or a line break, or are
    // the parent folder itself give no path.
    const struct {
        const char *name;
        const char *expected; // nullptr: refused
    } cases[] = {
        {"cat.jpg", "cat(2).jpg"}, {"notes", "notes(1)"},     {"dog.png", "dog.png"}, {".hidden", ".hidden(1)"},
        {"dangling.png", "dangling(1).png"}, {"../x", nullptr}, {"a/b", nullptr},     {"", nullptr},
        {"..", nullptr},           {"bad\nname", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> path = Rules::downloadPathFor(dir.path(), QString::fromUtf8(c.name));
        if (!c.expected) {
            EXPECT_FALSE(path);
            continue;
        }
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, QDir(dir.path()).filePath(QString::fromUtf8(c.expected)));
    }
}

TEST(SimpleImageViewerRules, TheListAfterADelete)
{
    const AFFileNodeList three = {AFFileNode::create("1", "0", "a.jpg"), AFFileNode::create("2", "0", "b.jpg"),
                                  AFFileNode::create("3", "0", "c.jpg")};
    // The index stays put, so the following file moves into view, unless it would run past the
    // end: deleting index 2 of three leaves two files and index 1. An empty remainder asks the
    // viewer to close, even if the list was empty to begin with.
    const struct {
        const char *label;
        AFFileNodeList list;
        qint64 index;
        AFFileNodePtr deleted;
        qint64 expectedIndex;
        qsizetype expectedCount;
        bool close;
    } cases[] = {
        {"the last of three", three, 2, three.at(2), 1, 2, false},
        {"the middle of three", three, 1, three.at(1), 1, 2, false},
        {"the first of three", three, 0, three.at(0), 0, 2, false},
        {"the only one", {three.first()}, 0, three.first(), 0, 0, true},
        {"none", {}, 0, three.first(), 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const Rules::AfterDelete after = Rules::afterDelete(c.list, c.index, c.deleted);
        EXPECT_EQ(after.close, c.close);
        EXPECT_EQ(after.list.size(), c.expectedCount);
        EXPECT_FALSE(after.list.contains(c.deleted));
        // With nothing left to show the index has no meaning, so it is compared just for the rows
        // that stay open.
        if (!c.close) {
            EXPECT_EQ(after.index, c.expectedIndex);
        }
    }
}
