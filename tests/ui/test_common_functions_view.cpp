/*
 * Checks a panel of twelve captioned buttons: its layout, which button looks marked, what the
 * delegate hears and where the icons come from. Buttons are found by object name and their state
 * is read from their layers, so a test compares the looks of the whole panel with a list that has
 * at most one marked entry. Pointer clicks go through a shown window, while the icon test builds
 * panels without one.
 */
#include "ui/AFCommonFunctionsView.h"

#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "ui/AFIconManager.h"
#include "tests/ui/ui_test_support.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace platform::ui;
using uitest::BundleScope;
using uitest::Content;
using uitest::Pointer;

namespace {

// Both lists grow together, so an entry in views belongs to the caption at the same index in
// functions.
class RecordingDelegate : public QObject, public AFCommonFunctionsViewDelegate {
public:
    void commonFunctionsView(AFCommonFunctionsView *view, const QString &function) override
    {
        views << view;
        functions << function;
    }
    QList<AFCommonFunctionsView *> views;
    QStringList functions;
};

// A caption's index is also its button's tag and the number in its object name: 11 is "回收站",
// functionButton11.
const QStringList kCaptions = {"云下载", "最近上传", "最近接收", "最近操作", "我听",   "我看",
                               "星标文件", "文件标签", "已下本地", "链接分享", "家庭共享", "回收站"};

// The only two looks a button may have; lookOf fails the test for a mixture.
enum class Look { Resting, Marked };

// The look of a function button as its layer paints it.
Look lookOf(Button *button)
{
    // Fill, border width and border colour must all agree with one look. The widths 1.0 and 0.5
    // keep both from matching at once, so the check below fails exactly when neither does. It does
    // not stop the test, and such a button then counts as resting. The button must not be null.
    Layer *layer = Layer::of(button);
    const bool marked = uitest::sameColor(layer->backgroundColor(), colorWithAlpha(controlAccentColor(), 0.15), 1)
                        && layer->borderWidth() == 1.0
                        && uitest::sameColor(layer->borderColor(), colorWithAlpha(controlAccentColor(), 0.5), 1);
    const bool resting = uitest::sameColor(layer->backgroundColor(), controlBackgroundColor(), 1)
                         && layer->borderWidth() == 0.5 && uitest::sameColor(layer->borderColor(), separatorColor(), 1);
    EXPECT_NE(marked, resting) << button->objectName().toStdString();
    return marked ? Look::Marked : Look::Resting;
}

class CommonFunctionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The variable belongs to the process and could come from an earlier test, so both PNG
        // switches are cleared before a panel looks up its icons.
        qunsetenv("FORCE_USE_PNG_ICONS");
        AFIconManager::setForceUsePNG(false);
        // With the source tree as the bundle, the buttons find the real drawings, which the layout
        // test expects to be vector images.
        bundle = std::make_unique<BundleScope>(QStringLiteral(HALVERN_SOURCE_DIR));
        window.resize(400, 360);
    }
    void TearDown() override { qunsetenv("FORCE_USE_PNG_ICONS"); }

    AFCommonFunctionsView *makePanel()
    {
        // The window is the parent and owns the panel, so tests must not delete the pointer they
        // get.
        auto *panel = AFCommonFunctionsView::functionsView(&window);
        panel->setGeometry(20, 20, 348, 320);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Layout is forced here so that tests can read geometry straight away.
        layoutSubtreeIfNeeded(panel);
        return panel;
    }
    static Button *button(QWidget *panel, int index)
    {
        // Gives null when no child has that name. Changing a button's tag does not affect this
        // lookup.
        return panel->findChild<Button *>(QStringLiteral("functionButton%1").arg(index));
    }
    static QList<Look> looks(QWidget *panel)
    {
        QList<Look> result;
        for (int i = 0; i < 12; ++i)
            result << lookOf(button(panel, i));
        return result;
    }
    static QList<Look> onlyMarked(int index)
    {
        // An index of -1 stands for a panel with nothing marked.
        QList<Look> result(12, Look::Resting);
        if (index >= 0)
            result[index] = Look::Marked;
        return result;
    }

    // Declared before window, so it is destroyed after it: the bundle stays in place until the
    // window and its panels are gone.
    std::unique_ptr<BundleScope> bundle;
    QWidget window;
};

} // namespace

TEST_F(CommonFunctionsTest, TitleAndTwelveButtonsInAGridOfFour)
{
    AFCommonFunctionsView *panel = makePanel();
    auto *title = panel->findChild<QLabel *>(QStringLiteral("titleLabel"));
    auto *container = panel->findChild<QWidget *>(QStringLiteral("functionsContainer"));
    ASSERT_TRUE(title && container);
    EXPECT_EQ(title->text(), QStringLiteral("常用"));
    EXPECT_EQ(title->font().pixelSize(), 14);
    EXPECT_EQ(title->font().weight(), QFont::Bold);
    EXPECT_EQ(title->geometry().topLeft(), QPoint(12, 12));
    // QRect's bottom is the last row inside, so 1 is added to reach the edge before the gap of 12.
    // The size follows from the grid: 4 × 72 + 3 × 12 = 324 wide and 3 × 80 + 2 × 12 = 264 high.
    EXPECT_EQ(container->geometry(), QRect(12, title->geometry().bottom() + 1 + 12, 324, 264));
    EXPECT_GE(panel->minimumHeight(), 320);
    EXPECT_EQ(panel->width(), 348);

    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Button *b = button(panel, i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->parentWidget(), container);
        // Steps are the button size plus a gap of 12. Button 5 is in column 1 of row 1, so it sits
        // at (84, 92).
        EXPECT_EQ(b->geometry(), QRect(84 * (i % 4), 92 * (i / 4), 72, 80));
        EXPECT_EQ(b->tag(), i);
        EXPECT_EQ(b->title(), QStringLiteral("\n") + kCaptions[i]);
        // Position 0 is the line break put before the caption, so the caption's own attributes
        // start at 1. They carry a 12 pixel font, while the button's plain font, checked below, is
        // 11.
        EXPECT_EQ(b->attributedTitle().attributesAt(1).font->pixelSize(), 12);
        EXPECT_TRUE(uitest::sameColor(*b->attributedTitle().attributesAt(1).foregroundColor, labelColor()));
        EXPECT_EQ(b->imagePosition(), ImagePosition::ImageAbove);
        EXPECT_TRUE(b->imageHugsTitle());
        EXPECT_EQ(b->imageRect().size(), QSizeF(32, 32));
        EXPECT_LE(b->imageRect().bottom(), b->titleRect().top());
        EXPECT_EQ(Layer::of(b)->cornerRadius(), 8.0);
        EXPECT_EQ(b->font().pixelSize(), 11);
        EXPECT_TRUE(b->image().isVector());
        EXPECT_FALSE(b->image().isTemplate()); // the drawings keep their colours
    }
    EXPECT_EQ(AFCommonFunctionsView::functions().size(), 12);
    // A new panel starts with nothing marked and no selected button.
    EXPECT_EQ(looks(panel), onlyMarked(-1));
    EXPECT_EQ(panel->selectedButton(), nullptr);
}

TEST_F(CommonFunctionsTest, ClicksMarkTheButtonAndReportTheCaption)
{
    AFCommonFunctionsView *panel = makePanel();
    RecordingDelegate delegate;
    panel->setDelegate(&delegate);
    Pointer pointer{&window};
    struct Step {
        int click;
        QStringList reported; // everything reported so far
        int marked;
    };
    // The steps build on one another: the delegate is never emptied, so each row lists everything
    // reported since the first click.
    const Step steps[] = {
        {11, {"回收站"}, 11},
        {11, {"回收站", "回收站"}, 11},           // again: reported again, still marked
        {4, {"回收站", "回收站", "我听"}, 4},
        {5, {"回收站", "回收站", "我听", "我看"}, 5}, // "我听" back at rest
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.click);
        pointer.click(button(panel, step.click));
        EXPECT_EQ(delegate.functions, step.reported);
        EXPECT_EQ(looks(panel), onlyMarked(step.marked));
        EXPECT_EQ(panel->selectedButton(), button(panel, step.marked));
    }
    for (AFCommonFunctionsView *view : delegate.views)
        EXPECT_EQ(view, panel);

    // What shows: the marked button in the accent wash, its neighbour at rest.
    const QImage shot = uitest::render(panel);
    // At x = 4 the point is left of the centred picture, and y = 70 is just above 72, where the
    // corner of radius 8 starts to curve in a button 80 high. It therefore shows plain background.
    const QPoint markedCorner = button(panel, 5)->mapTo(panel, QPoint(4, 70));
    const QPoint restingCorner = button(panel, 4)->mapTo(panel, QPoint(4, 70));
    // An accent of (0, 122, 255) at 15% over white gives red 0.85 × 255 = 217 and green 217 + 0.15
    // × 122 = 235, with blue staying at 255.
    EXPECT_TRUE(uitest::sameColor(shot.pixelColor(markedCorner), QColor(217, 235, 255), 2))
        << uitest::text(shot.pixelColor(markedCorner));
    EXPECT_TRUE(uitest::sameColor(shot.pixelColor(restingCorner), Qt::white, 1)) << uitest::text(shot.pixelColor(restingCorner));
}

TEST_F(CommonFunctionsTest, SelectingByNameOrIndexMarksWithoutTellingTheDelegate)
{
    AFCommonFunctionsView *panel = makePanel();
    RecordingDelegate delegate;
    panel->setDelegate(&delegate);
    struct Case {
        const char *name;
        std::function<void()> act;
        int marked;
    };
    // The order matters, as each case starts from the state the last one left. Selecting "星标文件"
    // marks 6, and the four rejected requests after it must leave that mark alone; 12 and -1 are
    // the nearest indexes outside the list.
    const Case cases[] = {
        {"clear an unmarked panel", [&] { panel->clearSelection(); }, -1},
        {"by name", [&] { panel->selectFunctionWithName(QStringLiteral("星标文件")); }, 6},
        {"an unknown caption", [&] { panel->selectFunctionWithName(QStringLiteral("我的分享")); }, 6},
        {"an empty caption", [&] { panel->selectFunctionWithName(QString()); }, 6},
        {"index 12", [&] { panel->selectFunctionAtIndex(12); }, 6},
        {"index -1", [&] { panel->selectFunctionAtIndex(-1); }, 6},
        {"by index", [&] { panel->selectFunctionAtIndex(0); }, 0},
        {"clear", [&] { panel->clearSelection(); }, -1},
        {"clear again", [&] { panel->clearSelection(); }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(looks(panel), onlyMarked(c.marked));
        EXPECT_EQ(panel->selectedButton(), c.marked >= 0 ? button(panel, c.marked) : nullptr);
    }
    // Checked once at the end, so a report from any of the cases would show up.
    EXPECT_TRUE(delegate.functions.isEmpty());
}

TEST_F(CommonFunctionsTest, WithoutADelegateClicksStillMarkAndTagsOutsideTheListSendNothing)
{
    AFCommonFunctionsView *panel = makePanel();
    Pointer pointer{&window};
    pointer.click(button(panel, 2));
    EXPECT_EQ(looks(panel), onlyMarked(2));

    RecordingDelegate delegate;
    panel->setDelegate(&delegate);
    // The click marks the button that was hit, but the caption reported depends on its tag. With a
    // tag just outside 0 to 11 there is a mark and no report.
    for (int tag : {12, -1}) {
        SCOPED_TRACE(tag);
        button(panel, 3)->setTag(tag);
        pointer.click(button(panel, 3));
        EXPECT_EQ(looks(panel), onlyMarked(3));
        EXPECT_TRUE(delegate.functions.isEmpty());
    }
    // A delegate that has gone away is not called.
    button(panel, 3)->setTag(3);
    {
        // The inner block destroys this delegate before the next click. It had replaced the
        // earlier one, which does not come back.
        RecordingDelegate shortLived;
        panel->setDelegate(&shortLived);
    }
    // The tag is valid again, so this click has a caption to report and would call a delegate that
    // was still set.
    pointer.click(button(panel, 3));
    EXPECT_EQ(panel->delegate(), nullptr);
}

TEST_F(CommonFunctionsTest, IconsComeFromTheStorageDrawingsOrWithPNGForcedFromTheStoragePictures)
{
    struct Case {
        const char *name;
        bool namedImage; // a named image "storage_clouddownload" in the bundle as well
        bool forcePNG;
        const char *expected; // relative to the bundle
    };
    // The SVG and the storage PNG are present in every case, so only the two flags decide which
    // file wins.
    const Case cases[] = {
        {"SVG", false, false, "Resources/images/storage/svg/storage_clouddownload.svg"},
        // The file-type lookup ends its first directory with the named image: it wins over the SVG...
        {"a named image", true, false, "Resources/storage_clouddownload.png"},
        // ... but with PNG forced that lookup is not asked at all.
        {"PNG forced", true, true, "Resources/images/png/storage/storage_clouddownload.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the named image of one from being found by the next.
        const QString folder = uitest::freshFolder(QStringLiteral("PanelBundle"));
        BundleScope scope(folder);
        uitest::writeResource(folder + QStringLiteral("/Resources/images/storage/svg/storage_clouddownload.svg"), Content::Svg);
        if (c.namedImage)
            uitest::writeResource(folder + QStringLiteral("/Resources/storage_clouddownload.png"), Content::Png);
        uitest::writeResource(folder + QStringLiteral("/Resources/images/png/storage/storage_clouddownload.png"), Content::Png);
        if (c.forcePNG)
            qputenv("FORCE_USE_PNG_ICONS", "1");
        else
            qunsetenv("FORCE_USE_PNG_ICONS");
        // Built after the files and the variable are in place, because the buttons already have
        // their icons when it returns. It has no parent, so the pointer owns it.
        std::unique_ptr<AFCommonFunctionsView> panel(AFCommonFunctionsView::functionsView());
        Button *cloud = button(panel.get(), 0);
        // The image's name is its full path; the folder and the slash after it are cut off, hence
        // the + 1.
        EXPECT_EQ(cloud->image().name().mid(folder.size() + 1).toStdString(), c.expected);
        EXPECT_EQ(cloud->image().size(), QSizeF(32, 32));
        EXPECT_EQ(cloud->imageScaling(), ImageScaling::None);

        // The others have no icon here: caption only, same tag, still clickable.
        Button *bin = button(panel.get(), 11);
        EXPECT_TRUE(bin->image().isNull());
        // Without an image the caption has no line break before it, unlike the titles in the grid
        // test.
        EXPECT_EQ(bin->attributedTitle().string(), QStringLiteral("回收站"));
        EXPECT_EQ(bin->tag(), 11);
        RecordingDelegate delegate;
        panel->setDelegate(&delegate);
        // Clicks the button directly, since this panel is in no window for the pointer to use.
        bin->performClick();
        EXPECT_EQ(delegate.functions, QStringList{QStringLiteral("回收站")});
    }
}
