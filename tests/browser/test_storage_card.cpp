// The storage card: the usage bar's arithmetic, then the card itself offscreen (parts shown,
// ratios taken or refused, the selected look, clicks reported to the delegate).
#include "browser/AFAllFilesHeaderView.h"
#include "browser/AFUsageBar.h"
#include "platform/ui/layer.h"

#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace {

// Builds one share in the form the bar takes: a map with a ratio and a colour. Red is the default
// for cases where the colour does not matter.
QVariantMap record(double ratio, const QColor &color = Qt::red)
{
    return {{QStringLiteral("ratio"), ratio}, {QStringLiteral("color"), color}};
}

// Each kept share is drawn as ratio times usage, and free space takes 1 minus usage when that is
// above zero. With usage 0.4, two halves give 0.2 and 0.2, and 0.6 stays free.
TEST(UsageBar, PartsScaledByTheUsage)
{
    // Corners go by position among the kept coloured parts, not among the records: in the
    // tiny-shares case 0.3 is the second record but gets the left corners. The last coloured part
    // keeps its right corners even when free space follows it. When no part is kept, free space is
    // still 1 minus usage wide, but starts at 0.
    const struct {
        const char *name;
        QVariantList records;
        double usage;
        QList<double> widths; // coloured parts, then the free space when there is one
        QList<int> corners;
        bool free;
    } cases[] = {
        {"a share of half at 0.4 usage covers a fifth", {record(0.5), record(0.5, Qt::blue)}, 0.4, {0.2, 0.2, 0.6},
         {AFUsageBar::LeftCorners, AFUsageBar::RightCorners, AFUsageBar::RightCorners}, true},
        {"a single part is rounded all round", {record(1.0)}, 0.3, {0.3, 0.7}, {AFUsageBar::AllCorners, AFUsageBar::RightCorners}, true},
        {"no usage: zero-width parts and free space over the bar", {record(0.6), record(0.4)}, 0, {0, 0, 1},
         {AFUsageBar::LeftCorners, AFUsageBar::RightCorners, AFUsageBar::RightCorners}, true},
        {"negative usage counts as none", {record(1.0)}, -0.5, {0, 1}, {AFUsageBar::AllCorners, AFUsageBar::RightCorners}, true},
        {"full: no free space", {record(0.25), record(0.75)}, 1.0, {0.25, 0.75},
         {AFUsageBar::LeftCorners, AFUsageBar::RightCorners}, false},
        {"over full", {record(1.0)}, 1.5, {1.5}, {AFUsageBar::AllCorners}, false},
        {"tiny shares are left out", {record(0.0001), record(0.3), record(0.00005), record(0.7)}, 1.0, {0.3, 0.7},
         {AFUsageBar::LeftCorners, AFUsageBar::RightCorners}, false},
        {"three parts: the middle one square", {record(0.2), record(0.3), record(0.5)}, 1.0, {0.2, 0.3, 0.5},
         {AFUsageBar::LeftCorners, AFUsageBar::NoCorners, AFUsageBar::RightCorners}, false},
        {"nothing kept: free space only", {record(0)}, 0.5, {0.5}, {AFUsageBar::RightCorners}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<AFUsageBar::Part> parts = AFUsageBar::usageParts(c.records, c.usage);
        // The lists are indexed in step below, so a wrong count has to stop the test here.
        ASSERT_EQ(parts.size(), c.widths.size());
        // Parts must follow one another without gaps, so each start is the sum of the widths
        // before it: widths 0.2, 0.2 and 0.6 start at 0, 0.2 and 0.4.
        double start = 0;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // The widths are products of doubles and may differ from the written decimals in the
            // last digits, hence a tolerance and not equality.
            EXPECT_NEAR(parts.at(i).width, c.widths.at(i), 1e-12);
            EXPECT_NEAR(parts.at(i).start, start, 1e-12);
            EXPECT_EQ(parts.at(i).corners, c.corners.at(i));
            start += parts.at(i).width;
        }
        // Free space can only come last, so the flag of the last part tells whether there is any.
        EXPECT_EQ(parts.last().isFreeSpace, c.free);
    }
}

TEST(UsageBar, FileTypeRatiosTakenOnlyWhenEightAddingUpToAtMostOne)
{
    // 0.125 is exact in binary, so eight of them add up to exactly 1 and test the upper limit
    // without rounding.
    QVariantList eighths;
    for (int i = 0; i < 8; ++i)
        eighths << 0.125;
    QVariantList defaults;
    for (double ratio : AFUsageBar::defaultRatios())
        defaults << ratio;
    QVariantList seven = eighths.mid(0, 7);
    QVariantList tooMuch = eighths;
    tooMuch[0] = 0.325; // 1.2 in all
    QVariantList text = eighths;
    // The sum would still be 1 if the text were converted; the list is refused because of the type
    // of this one value.
    text[3] = QStringLiteral("0.125");
    const struct {
        const char *name;
        QVariantList ratios;
        bool accepted;
    } cases[] = {
        {"eight eighths", eighths, true},
        {"seven", seven, false},
        {"a sum of 1.2", tooMuch, false},
        // The built-in list adds up, in double precision and in order, to a little above 1.
        {"the default list", defaults, false},
        {"a text among the numbers", text, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so the size check below shows that a refused list leaves the output
        // empty.
        QList<double> accepted;
        EXPECT_EQ(AFUsageBar::acceptsFileTypeRatios(c.ratios, &accepted), c.accepted);
        EXPECT_EQ(accepted.size(), c.accepted ? 8 : 0);
    }
}

// Counts main-area clicks and keeps the clicked kinds in order, so a test can see both that a
// click arrived and that it was not reported twice or to the wrong method.
class RecordingDelegate : public AFAllFilesHeaderViewDelegate {
public:
    void allFilesHeaderViewDidClickMainArea(AFAllFilesHeaderView *) override { ++mainArea; }
    void allFilesHeaderViewDidClickFileType(AFAllFilesHeaderView *, const QString &title) override { kinds << title; }
    int mainArea = 0;
    QStringList kinds;
};

// Works on a card that is really shown, and finds its parts by object name. A new card is built
// for each test, so no selection or ratio carries over.
class StorageCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card.show();
        // Geometry and mouse clicks are only meaningful once the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        bar = card.findChild<QWidget *>(QStringLiteral("progressBar"));
        ASSERT_TRUE(bar);
    }
    // Returns the bar's direct children of one name from left to right. The sort is needed because
    // findChildren does not order widgets by position, and the tests use first and last as the
    // ends of the bar.
    QList<QWidget *> parts(const QString &name = QStringLiteral("segment")) const
    {
        QList<QWidget *> found = bar->findChildren<QWidget *>(name, Qt::FindDirectChildrenOnly);
        std::sort(found.begin(), found.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        return found;
    }
    // Counts the matching layers instead of only looking for one, so that a layer added twice is
    // noticed.
    int layerCount(const QString &name)
    {
        int n = 0;
        for (platform::ui::Layer *layer : platform::ui::Layer::of(&card)->sublayers())
            n += layer->objectName() == name;
        return n;
    }

    AFAllFilesHeaderView card;
    // Owned by the card; the pointer is valid as long as the card keeps this child.
    QWidget *bar = nullptr;
};

TEST_F(StorageCardTest, BuiltWithTitleLegendAndTheDefaultParts)
{
    EXPECT_EQ(card.size(), QSize(AFAllFilesHeaderView::kWidth, AFAllFilesHeaderView::kHeight));
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("全部文件"));
    EXPECT_TRUE(card.findChild<QLabel *>(QStringLiteral("spaceLabel"))->text().isEmpty());
    EXPECT_EQ(bar->geometry().x(), 12);
    // The same 12 pixel margin on both sides: 24 less than the card.
    EXPECT_EQ(bar->width(), AFAllFilesHeaderView::kWidth - 24);
    EXPECT_EQ(bar->height(), 16);
    // Eight built-in parts fill the bar; no free space is drawn.
    const QList<QWidget *> shown = parts();
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.first()->x(), 0);
    // QRect::right() is one less than x plus width, hence the + 1. The tolerance of one pixel
    // allows for part widths rounded to whole pixels.
    EXPECT_NEAR(shown.last()->geometry().right() + 1, bar->width(), 1);
    // The first built-in share is a quarter of the bar.
    EXPECT_EQ(shown.first()->width(), qRound(0.25 * bar->width()));
    EXPECT_TRUE(parts(QStringLiteral("remainder")).isEmpty());
    // The legend: eight kinds, left to right, inside the card.
    QWidget *legend = card.findChild<QWidget *>(QStringLiteral("fileTypeContainer"));
    ASSERT_TRUE(legend);
    QStringList kinds;
    int lastX = -1;
    for (const AFUsageBar::LegendEntry &entry : AFUsageBar::legend()) {
        QWidget *item = legend->findChild<QWidget *>(entry.title);
        ASSERT_TRUE(item) << entry.title.toStdString();
        // Strictly increasing positions prove that the items appear in the order of the legend
        // list and that no two start at the same place.
        EXPECT_GT(item->x(), lastX);
        lastX = item->x();
        EXPECT_LE(item->geometry().right(), legend->width());
        kinds << entry.title;
    }
    EXPECT_EQ(kinds.join(QString()), QStringLiteral("音频书籍文档图片视频软件压缩包其他"));
    EXPECT_LE(legend->geometry().bottom(), card.height());
}

TEST_F(StorageCardTest, UsageTextPartsAndRatios)
{
    card.updateSpaceUsage(QStringLiteral("1.5 GB"), QStringLiteral("2 TB"));
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("spaceLabel"))->text(), QStringLiteral("已用1.5 GB/2 TB"));
    // Set before the segments, which are scaled by it: each half becomes 0.5 times 0.4, a fifth of
    // the bar.
    card.setSpaceUsageRatio(0.4);
    card.updateProgressBarWithSegments({record(0.5, Qt::green), record(0.5, Qt::blue)});
    const QList<QWidget *> shown = parts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0)->width(), qRound(0.2 * bar->width()));
    const QList<QWidget *> free = parts(QStringLiteral("remainder"));
    ASSERT_EQ(free.size(), 1);
    EXPECT_EQ(free.first()->x(), qRound(0.4 * bar->width()));
    // The free part must end exactly at the bar's edge, so rounding may not leave a gap there.
    EXPECT_EQ(free.first()->x() + free.first()->width(), bar->width());

    // Ratios of the built-in parts: seven change nothing, eight eighths replace the parts.
    QVariantList ratios;
    for (int i = 0; i < 7; ++i)
        ratios << 0.125;
    card.updateFileTypeRatios(ratios);
    // The two custom parts from before are still there, as the list of seven was refused.
    EXPECT_EQ(parts().size(), 2);
    ratios << 0.125;
    card.updateFileTypeRatios(ratios);
    EXPECT_EQ(parts().size(), 8);
    // No free space remains although the usage was set to 0.4: the eight ratios fill the bar by
    // themselves.
    EXPECT_TRUE(parts(QStringLiteral("remainder")).isEmpty());
    EXPECT_EQ(card.fileTypeRatios(), QList<double>(8, 0.125));
}

TEST_F(StorageCardTest, SelectedLookHasOneGradientAndOneGlow)
{
    // Selecting twice checks that the second call does not stack another pair of layers on the
    // first.
    card.setSelected(true);
    card.setSelected(true);
    EXPECT_EQ(layerCount(QStringLiteral("selectionGradient")), 1);
    EXPECT_EQ(layerCount(QStringLiteral("innerGlow")), 1);
    EXPECT_TRUE(card.isSelected());
    // The look fades in.
    const auto opacityOf = [&](const QString &name) {
        for (platform::ui::Layer *layer : platform::ui::Layer::of(&card)->sublayers())
            if (layer->objectName() == name)
                return layer->opacity();
        return -1.0;
    };
    // Read before the event loop runs again, while the fade has not yet finished.
    EXPECT_LT(opacityOf(QStringLiteral("selectionGradient")), 1.0);
    ASSERT_TRUE(tests::spinUntil([&] { return opacityOf(QStringLiteral("innerGlow")) == 1.0
                                              && opacityOf(QStringLiteral("selectionGradient")) == 1.0; }));
    const QColor selectedTitle = card.findChild<QLabel *>(QStringLiteral("titleLabel"))->palette().color(QPalette::WindowText);
    card.resize(300, 125);
    // The layers have to follow a resize of the card. They stay 4 pixels narrower and 10 lower
    // than it: 300 by 125 gives 296 by 115.
    for (platform::ui::Layer *layer : platform::ui::Layer::of(&card)->sublayers()) {
        EXPECT_EQ(layer->frame().width, 296);
        EXPECT_EQ(layer->frame().height, 115);
    }
    card.setSelected(false);
    // No wait here: deselecting must remove the layers at once, without a fade.
    EXPECT_EQ(layerCount(QStringLiteral("selectionGradient")), 0);
    EXPECT_EQ(layerCount(QStringLiteral("innerGlow")), 0);
    const QColor title = card.findChild<QLabel *>(QStringLiteral("titleLabel"))->palette().color(QPalette::WindowText);
    EXPECT_EQ(title, QColor::fromRgbF(87 / 255.0f, 173 / 255.0f, 249 / 255.0f));
    EXPECT_NE(title, selectedTitle);
}

TEST_F(StorageCardTest, ClicksReachTheDelegate)
{
    // The test keeps its own shared pointer, so the recorder lives through the clicks and can be
    // read after them.
    auto delegate = std::make_shared<RecordingDelegate>();
    card.setDelegate(delegate);
    // A legend item reports only its kind.
    QWidget *legend = card.findChild<QWidget *>(QStringLiteral("fileTypeContainer"));
    QWidget *video = legend->findChild<QWidget *>(QStringLiteral("视频"));
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(3, 8));
    EXPECT_EQ(delegate->kinds, QStringList{QStringLiteral("视频")});
    // The item lies inside the card, so a click it let through would have counted as a click on
    // the main area as well.
    EXPECT_EQ(delegate->mainArea, 0);
    // The drive icon reports the main area once.
    QTest::mouseClick(card.findChild<QWidget *>(QStringLiteral("driveIconView")), Qt::LeftButton);
    EXPECT_EQ(delegate->mainArea, 1);
    // Anywhere else on the card, too (the title passes its clicks to the card).
    QTest::mouseClick(card.findChild<QWidget *>(QStringLiteral("titleLabel")), Qt::LeftButton);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() - 20, 10));
    // One from the icon, one from the title and one from the bare card; a click reported twice on
    // its way up would make it more.
    EXPECT_EQ(delegate->mainArea, 3);
    EXPECT_EQ(delegate->kinds.size(), 1);
}

} // namespace
