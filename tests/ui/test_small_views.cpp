/*
 * Tests a checkbox placed in a table header, the geometry and drawing of a custom slider, an area
 * that drags its window, and a container measured from the top. The slider's rectangles are first
 * checked as plain numbers; the widget tests after them rely on the same numbers for the pixels
 * they sample and the positions they press. Widgets whose pixels or on-screen position matter are
 * shown and waited for first. Mouse input is sent directly to the widget under test.
 */
#include "ui/AFCheckboxHeaderCell.h"
#include "ui/AFCustomSliderCell.h"
#include "ui/AFDragAreaView.h"
#include "ui/AFFlippedView.h"
#include "ui/AFSliderGeometry.h"

#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/table_header.h"
#include "tests/support/main_loop.h"
#include "tests/ui/ui_test_support.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using platform::ui::Rect;

TEST(CheckboxHeaderCellTest, SitsInTheHeaderAndReportsUserClicksOnly)
{
    QStandardItemModel model(2, 3);
    QTableView table;
    auto *header = new platform::ui::TableHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    // resizeSection() does not go below the minimum section size, so it is lowered first to keep
    // the style's own minimum from widening the 40 point column.
    header->setMinimumSectionSize(20);
    header->resizeSection(0, 40);
    header->resizeSection(1, 61);
    AFCheckboxHeaderCell cell;
    header->setHeaderCell(1, &cell);
    QList<bool> reported;
    cell.setCheckboxChangedBlock([&](bool on) { reported << on; });
    table.resize(300, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    // The checkbox gets into the header's viewport only some time after the table is shown, so the
    // event loop has to run before it can be looked up there.
    ASSERT_TRUE(tests::spinUntil([&] { return cell.checkbox()->parentWidget() == header->viewport(); }));
    QCheckBox *checkbox = header->viewport()->findChild<QCheckBox *>(QStringLiteral("headerCheckbox"));
    ASSERT_EQ(checkbox, cell.checkbox());
    // x = 40 + (61 - 18) / 2 - 1, y = (height - 18) / 2.
    const int headerHeight = header->viewport()->height();
    // The x value is 60.5, which lround takes away from zero to 61. The height is read from the
    // header because it depends on the style.
    const QRect expected(int(std::lround(40 + 21.5 - 1)), int(std::lround((headerHeight - 18) / 2.0)), 18, 18);
    EXPECT_EQ(checkbox->geometry(), expected);
    EXPECT_TRUE(checkbox->text().isEmpty());
    uitest::saveScreenshot(&table, QStringLiteral("header_checkbox"));

    // The point (9, 9) is the middle of the 18 x 18 box.
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(checkbox->checkState(), Qt::Checked);
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(reported, QList<bool>({true, false}));

    const struct {
        qint64 state;
        Qt::CheckState shown;
    } states[] = {{AFCheckboxHeaderCell::StateOn, Qt::Checked},
                  {AFCheckboxHeaderCell::StateMixed, Qt::PartiallyChecked},
                  {AFCheckboxHeaderCell::StateOff, Qt::Unchecked}};
    for (const auto &s : states) {
        SCOPED_TRACE(s.state);
        // States set from code must change what is shown without calling the block, otherwise an
        // update from the table would look like a user's click.
        cell.updateCheckboxState(s.state);
        EXPECT_EQ(checkbox->checkState(), s.shown);
    }
    EXPECT_EQ(reported.size(), 2); // no callback for updates

    // A user click on a mixed box switches it on.
    cell.updateCheckboxState(AFCheckboxHeaderCell::StateMixed);
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(checkbox->checkState(), Qt::Checked);
    EXPECT_EQ(reported, QList<bool>({true, false, true}));

    // The column is resized: the checkbox follows on the next draw.
    header->resizeSection(1, 101);
    // Now x is 40 + (101 - 18) / 2 - 1 = 80.5, rounded to 81.
    ASSERT_TRUE(tests::spinUntil([&] { return checkbox->x() == int(std::lround(40 + 41.5 - 1)); }));
}

TEST(SliderGeometryTest, RectanglesTable)
{
    // The track is centred in the control's height: (20 - 6) / 2 = 7.
    const Rect track = AFSliderGeometry::trackRect(QSizeF(200, 20), 6);
    EXPECT_EQ(track, Rect(0, 7, 200, 6));
    // The same formula is not clamped, so a height of 0 gives (0 - 6) / 2 = -3.
    EXPECT_EQ(AFSliderGeometry::trackRect(QSizeF(0, 0), 6), Rect(0, -3, 0, 6)); // no control
    EXPECT_EQ(AFSliderGeometry::barTrack(Rect(10, 0, 100, 20), 4), Rect(10, 8, 100, 4));

    // The progress width is (value - min) / (max - min) * width, and there is no rectangle unless
    // it exceeds half the track height. With a track of 6, a value of 1.5 gives 3 points and
    // nothing is drawn, while 1.6 gives 3.2 and is. With a track of 10, 4 points are too few and 8
    // are enough. Empty and reversed ranges give no rectangle either.
    const struct Case {
        const char *name;
        double value, min, max, width, trackHeight;
        std::optional<double> progress;
    } cases[] = {
        {"at the minimum", 0, 0, 100, 200, 6, std::nullopt},
        {"below the minimum", -5, 0, 100, 200, 6, std::nullopt},
        {"3 points with track 6", 1.5, 0, 100, 200, 6, std::nullopt},
        {"just over half the track", 1.6, 0, 100, 200, 6, 3.2},
        {"half way", 50, 0, 100, 200, 6, 100},
        {"at the maximum", 100, 0, 100, 200, 6, 200},
        {"an empty range", 5, 5, 5, 200, 6, std::nullopt},
        {"a reversed range", 5, 10, 0, 200, 6, std::nullopt},
        {"2 points with track 6", 1, 0, 100, 200, 6, std::nullopt},
        {"8 points with track 10", 4, 0, 100, 200, 10, 8},
        {"4 points with track 10", 2, 0, 100, 200, 10, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Rect bar(0, 7, c.width, c.trackHeight);
        const auto progress = AFSliderGeometry::progressRect(bar, {c.value, c.min, c.max}, c.trackHeight);
        // An ASSERT, so that the expected width is read below only when the row has one.
        ASSERT_EQ(progress.has_value(), c.progress.has_value());
        if (progress) {
            EXPECT_DOUBLE_EQ(progress->width, *c.progress);
            EXPECT_EQ(progress->x, 0);
            EXPECT_EQ(progress->height, c.trackHeight);
        }
    }

    // The knob is 8 wide and travels over 200 - 8 = 192 points, so the value 50 puts its left edge
    // at 96. Its top is 5, one point above the 6 that exact centring on the track would give.
    const struct {
        double value;
        Rect knob;
    } knobs[] = {{0, {0, 5, 8, 8}}, {50, {96, 5, 8, 8}}, {100, {192, 5, 8, 8}}};
    for (const auto &k : knobs) {
        SCOPED_TRACE(k.value);
        EXPECT_EQ(AFSliderGeometry::knobRect(track, {k.value, 0, 100}), k.knob);
    }
    // At the maximum the knob's left edge is 8 short of the track's right end.
    EXPECT_DOUBLE_EQ(AFSliderGeometry::knobRect(track, {100, 0, 100}).minX(), track.maxX() - 8);
    EXPECT_DOUBLE_EQ(AFSliderGeometry::knobRect(track, {3, 3, 3}).minX(), 0); // no division by zero

    // The inverse of the knob's position, taken at its middle: (x - 4) / 192 of the range. For x =
    // 100 that is 96 / 192, or 50. Positions beyond either end are held to the range.
    const struct {
        double x;
        double value;
    } presses[] = {{4, 0}, {-30, 0}, {100, 50}, {196, 100}, {260, 100}};
    for (const auto &p : presses) {
        SCOPED_TRACE(p.x);
        EXPECT_DOUBLE_EQ(AFSliderGeometry::valueForX(track, p.x, 0, 100), p.value);
    }
}

TEST(CustomSliderCellTest, DrawsTrackProgressAndKnobAndFollowsPresses)
{
    QWidget window;
    window.resize(240, 40);
    // A known opaque background makes the colour of the translucent track predictable.
    window.setStyleSheet(QStringLiteral("background: #202020"));
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setGeometry(20, 10, 200, 20);
    slider->setRange(0, 100);
    slider->setValue(50);
    // Made with new because setControlView() hands the cell to the slider as its child, as checked
    // below, and a QObject deletes its children.
    auto *cell = new AFCustomSliderCell;
    cell->setControlView(slider);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(cell->parent(), slider);
    EXPECT_FALSE(cell->isOpaque());
    EXPECT_DOUBLE_EQ(cell->trackHeight(), 6);

    const QImage image = uitest::snapshot(&window);
    uitest::saveScreenshot(&window, QStringLiteral("slider"));
    // The progress part left of the knob, the track right of it (white at 0.3 over the dark
    // background), the knob white in the middle (knob 96..104, 5..13 in the slider).
    const QColor progress = image.pixelColor(20 + 50, 10 + 10);
    EXPECT_TRUE(uitest::near(progress, platform::ui::systemBlueColor(), 6)) << progress.name().toStdString();
    const QColor track = image.pixelColor(20 + 150, 10 + 10);
    // Blends white at 0.3 over 0x20: 32 + 223 * 0.3 + 0.5 = 99.4, cut to 99.
    const int expectedGrey = int(0x20 + (255 - 0x20) * 0.3 + 0.5);
    EXPECT_TRUE(uitest::near(track, QColor(expectedGrey, expectedGrey, expectedGrey), 4)) << track.name().toStdString();
    EXPECT_TRUE(uitest::near(image.pixelColor(20 + 100, 10 + 9), Qt::white, 8));
    // Above and below the track the background shows.
    EXPECT_TRUE(uitest::near(image.pixelColor(20 + 150, 10 + 2), QColor(0x20, 0x20, 0x20), 2));

    // The spies are set up after the initial setValue(50), so they count only what the mouse
    // causes.
    QSignalSpy pressed(slider, &QSlider::sliderPressed);
    QSignalSpy released(slider, &QSlider::sliderReleased);
    QSignalSpy changed(slider, &QSlider::valueChanged);
    uitest::sendPress(slider, QPointF(148, 10));
    EXPECT_EQ(slider->value(), 75); // (148 - 4) / 192
    uitest::sendMove(slider, QPointF(4, 10), Qt::LeftButton);
    EXPECT_EQ(slider->value(), 0);
    uitest::sendRelease(slider, QPointF(4, 10));
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);
    // The changes to 75 and to 0 are required; further steps in between would be allowed.
    EXPECT_GE(changed.count(), 2);
    EXPECT_FALSE(slider->isSliderDown());

    // At the minimum: no progress part, the knob at the left edge.
    const QImage atMinimum = uitest::snapshot(&window);
    EXPECT_TRUE(uitest::near(atMinimum.pixelColor(20 + 50, 10 + 10), QColor(expectedGrey, expectedGrey, expectedGrey), 4));
    EXPECT_TRUE(uitest::near(atMinimum.pixelColor(20 + 4, 10 + 9), Qt::white, 8));
}

TEST(SliderCellColoursTest, OwnColoursAreUsed)
{
    QWidget window;
    window.resize(200, 20);
    window.setStyleSheet(QStringLiteral("background: black"));
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setGeometry(0, 0, 200, 20);
    slider->setRange(0, 10);
    slider->setValue(10);
    // Declared after the window and so destroyed before it. The cell removes itself from the
    // slider's children before the slider could try to delete an object on the stack.
    AFCustomSliderCell cell;
    cell.setControlView(slider);
    cell.setProgressColor(QColor(0xFF, 0x50, 0x00));
    cell.setKnobColor(QColor(0x00, 0xC0, 0x00));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = uitest::snapshot(&window);
    // At the maximum the progress colour fills the track up to the knob, which spans 192 to 200,
    // so x = 196 is its middle.
    EXPECT_TRUE(uitest::near(image.pixelColor(100, 10), QColor(0xFF, 0x50, 0x00), 4));
    EXPECT_TRUE(uitest::near(image.pixelColor(196, 9), QColor(0x00, 0xC0, 0x00), 8));
}

TEST(DragAreaViewTest, APressMovesTheWindow)
{
    QWidget window;
    window.resize(300, 200);
    auto *area = new AFDragAreaView(&window);
    area->setGeometry(0, 0, 300, 40);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(area->mouseDownCanMoveWindow());
    // Read after the window is shown, because the window system need not have put it exactly at
    // (100, 100).
    const QPoint start = window.pos();
    // The pointer travels on the screen; the area moves with the window under it.
    const QPointF pressed = area->mapToGlobal(QPointF(10, 10));
    // The travel is always counted from the press, and the local position is worked out anew at
    // each call. Once the window has followed by (30, 20), a travel of (50, 25) lies at (30, 15)
    // in the area, not at (60, 35).
    const auto send = [&](QEvent::Type type, QPointF travel, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF global = pressed + travel;
        QMouseEvent event(type, area->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &event);
    };
    send(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {30, 20}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, {50, 25}, Qt::NoButton, Qt::LeftButton);
    // The window must have moved by the last travel, (50, 25), and not by the sum of both moves,
    // (80, 45).
    EXPECT_EQ(window.pos(), start + QPoint(50, 25));
    send(QEvent::MouseButtonRelease, {50, 25}, Qt::LeftButton, Qt::NoButton);
    // After the release moves no longer drag.
    send(QEvent::MouseMove, {90, 25}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(50, 25));
    // Nor does a right press.
    send(QEvent::MouseButtonPress, {0, 0}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window.pos(), start + QPoint(50, 25));
}

TEST(FlippedViewTest, SubviewsAreMeasuredFromTheTop)
{
    AFFlippedView view;
    view.resize(100, 200);
    EXPECT_TRUE(view.isFlipped());
    auto *child = new QWidget;
    // The frame is set while the child has no parent, so the container's orientation comes into
    // play only when it is added. Measured from the bottom of the 200 high view, the same frame
    // would put the top at 200 - 20 - 40 = 140.
    platform::ui::setFrame(child, Rect(10, 20, 30, 40));
    platform::ui::addSubview(&view, child);
    EXPECT_EQ(child->geometry(), QRect(10, 20, 30, 40));
}
