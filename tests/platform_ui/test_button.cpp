/*
 * Checks a button's layout rectangles, its tinted drawing, its press tracking and the sending of
 * its action. The fixture shows a real 300 × 200 window with a 100 × 40 button at (50, 50), and
 * mouse input goes in through the window's native handle so that Qt does its own hit testing and
 * mouse grabbing. A press reaches the button's mouseDown(), which starts tracking; the release or
 * an interruption ends it, and the completion callback records whether it ended inside. The window
 * therefore has to be exposed before input is sent.
 */
#include "platform/ui/button.h"
#include "platform/ui/colors.h"

#include "tests/support/main_loop.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A 10 × 10 drawing, filled, as a picture.
Image square(const QColor &color = Qt::red)
{
    QPixmap pixmap(10, 10);
    pixmap.fill(color);
    return Image::fromPixmap(pixmap, QStringLiteral("square"));
}

// Presses and releases through the window, as the pointer does: the window finds the widget under
// the pointer, and the widget that took the press gets the release wherever it happens.
struct Pointer {
    QWidget *window;
    void press(QWidget *widget, QPoint local) { QTest::mousePress(handle(), Qt::LeftButton, {}, at(widget, local)); }
    void move(QWidget *widget, QPoint local) { QTest::mouseMove(handle(), at(widget, local)); }
    void release(QWidget *widget, QPoint local) { QTest::mouseRelease(handle(), Qt::LeftButton, {}, at(widget, local)); }
    QWindow *handle() const { return window->windowHandle(); }
    // Turns a widget position into a window position: (50, 20) in the fixture's button becomes
    // (100, 70). Points beyond the widget's edge work too, so (150, 120) becomes (200, 170),
    // outside the button but still inside the window.
    QPoint at(QWidget *widget, QPoint local) const { return widget->mapTo(window, local); }
};

// Starts the tracking itself in mouseDown(), so that a test can see both that a press arrived and
// how its tracking ended.
class TrackingButton : public Button {
public:
    using Button::Button;
    // One entry for each finished tracking: true if it ended inside the button. Tests that run
    // several rows clear it first, since they compare the whole list.
    QList<bool> completions;
    int presses = 0;

protected:
    void mouseDown(QMouseEvent *event) override
    {
        // Counted before the enabled check, so a press on a disabled button still shows up here
        // although no tracking starts.
        ++presses;
        if (isEnabled())
            trackMouse(event, [this](bool inside) { completions << inside; });
    }
};

// The button is a child of the window, which deletes it, so no teardown is needed.
class ButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        button = new TrackingButton(&window);
        button->setGeometry(50, 50, 100, 40);
        window.show();
        // A fatal failure in SetUp() keeps the test body from running, so no test sends input to a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    TrackingButton *button = nullptr;
};

} // namespace

TEST_F(ButtonTest, ImagePositionsPlaceImageAndTitle)
{
    button->setTitle(QStringLiteral("上传"));
    button->setImage(square());
    // The flags say whether the image and the title should have a non-empty rectangle at that
    // position.
    struct Case {
        ImagePosition position;
        bool image;
        bool title;
    };
    const Case cases[] = {
        {ImagePosition::NoImage, false, true},
        {ImagePosition::ImageOnly, true, false},
        {ImagePosition::ImageLeft, true, true},
        {ImagePosition::ImageAbove, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.position));
        button->setImagePosition(c.position);
        const QRectF image = button->imageRect();
        const QRectF title = button->titleRect();
        EXPECT_EQ(!image.isEmpty(), c.image);
        EXPECT_EQ(!title.isEmpty(), c.title);
        if (c.image) {
            EXPECT_EQ(image.size(), QSizeF(10, 10));
        }
        switch (c.position) {
        case ImagePosition::ImageOnly:
            // The button measures 100 × 40, so its centre is (50, 20); the literal 20 and 50 in
            // the next two cases are the same centre lines.
            EXPECT_EQ(image.center(), QRectF(button->rect()).center());
            break;
        case ImagePosition::ImageLeft:
            // Touching edges are allowed; only an overlap of image and title fails.
            EXPECT_LE(image.right(), title.left());
            EXPECT_NEAR(image.center().y(), 20, 0.5);
            break;
        case ImagePosition::ImageAbove:
            EXPECT_LE(image.bottom(), title.top());
            EXPECT_NEAR(image.center().x(), 50, 0.5);
            break;
        case ImagePosition::NoImage: break;
        }
    }
    // Without an image every position shows the title alone.
    button->setImage(Image());
    button->setImagePosition(ImagePosition::ImageLeft);
    EXPECT_TRUE(button->imageRect().isEmpty());
    // With no image to make room for, the title gets the button's full rectangle even though
    // ImageLeft is set.
    EXPECT_EQ(button->titleRect(), QRectF(button->rect()));
}

TEST_F(ButtonTest, HuggingKeepsImageAndTitleTogetherInTheMiddle)
{
    button->resize(72, 80);
    button->setTitle(QStringLiteral("\n回收站"));
    Image image = square();
    // The logical size differs from the 10 × 10 pixels behind it. With scaling off, the image
    // rectangle must follow the logical 32 × 32.
    image.setSize(QSizeF(32, 32));
    button->setImage(image);
    button->setImageScaling(ImageScaling::None);
    button->setImagePosition(ImagePosition::ImageAbove);
    button->setImageHugsTitle(true);
    const QRectF imageRect = button->imageRect();
    const QRectF titleRect = button->titleRect();
    EXPECT_EQ(imageRect.size(), QSizeF(32, 32));
    // Hugging leaves a gap of 2 between image and title instead of spreading them over the 80 high
    // button.
    EXPECT_NEAR(titleRect.top() - imageRect.bottom(), 2, 0.01);
    // The space above the image has to equal the space below the title.
    EXPECT_NEAR(imageRect.top() - 0, 80 - titleRect.bottom(), 0.5); // the group is centred
}

TEST_F(ButtonTest, TemplateImagesAreDrawnInTheContentTint)
{
    // Black pixels, so a white or blue result can only come from the tint and not from the
    // picture's own colour.
    Image image = square(Qt::black);
    image.setTemplate(true);
    button->setImage(image);
    button->setImagePosition(ImagePosition::ImageOnly);
    struct Case {
        QColor tint;
        QColor expected;
    };
    // The last row has an invalid colour, meaning no tint, and then the image has to come out in
    // labelColor().
    for (const Case &c : {Case{QColor(Qt::white), QColor(Qt::white)}, Case{QColor(0, 0x78, 0xFF), QColor(0, 0x78, 0xFF)},
                          Case{QColor(), labelColor()}}) {
        SCOPED_TRACE(c.tint.name().toStdString());
        button->setContentTintColor(c.tint);
        // Starting from a transparent picture lets the alpha check measure the drawn colour
        // itself, which matters if the expected colour is translucent.
        QImage shot(button->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the widget's background out of the
        // picture, where it would hide the transparency.
        button->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // The 10 × 10 image is centred in 100 × 40, so (50, 20) lies well within it. The tolerance
        // of 2 absorbs rounding from premultiplied alpha.
        const QColor centre = shot.pixelColor(50, 20);
        EXPECT_NEAR(centre.red(), c.expected.red(), 2);
        EXPECT_NEAR(centre.green(), c.expected.green(), 2);
        EXPECT_NEAR(centre.blue(), c.expected.blue(), 2);
        EXPECT_NEAR(centre.alpha(), c.expected.alpha(), 2);
    }
}

TEST_F(ButtonTest, ThePressSendsTheActionOnlyWhenReleasedInside)
{
    int sent = 0;
    Button *sender = nullptr;
    // A null target is allowed here: the action is still sent, with the button as its argument.
    button->setAction(nullptr, "act:", [&](Button *b) {
        ++sent;
        sender = b;
    });
    Pointer pointer{&window};
    struct Case {
        const char *name;
        std::vector<QPoint> path; // moves between press and release
        QPoint release;
        int actions;
        bool inside;
    };
    // The button covers x from 0 to 99. In the third row the pointer goes out to 150 and back to
    // 60, so the release counts as inside; in the last row x = 100 is the first column outside, so
    // nothing is sent.
    const Case cases[] = {
        {"click", {}, {50, 20}, 1, true},
        {"released outside", {}, {150, 120}, 0, false},
        {"out and back in", {{150, 20}, {60, 20}}, {60, 20}, 1, true},
        {"released on the edge outside", {}, {100, 20}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent = 0;
        button->completions.clear();
        pointer.press(button, {50, 20});
        EXPECT_TRUE(button->isTracking());
        EXPECT_TRUE(button->isHighlighted());
        for (const QPoint &p : c.path)
            pointer.move(button, p);
        pointer.release(button, c.release);
        EXPECT_FALSE(button->isTracking());
        EXPECT_FALSE(button->isHighlighted());
        EXPECT_EQ(sent, c.actions);
        // Compares the whole list, so a completion called twice for one press fails as well.
        EXPECT_EQ(button->completions, QList<bool>{c.inside});
    }
    // Not reset between rows, so this is the sender of the third row, the last one that sends.
    EXPECT_EQ(sender, button);
}

TEST_F(ButtonTest, HighlightFollowsThePointerDuringTheTracking)
{
    Pointer pointer{&window};
    pointer.press(button, {10, 10});
    EXPECT_TRUE(button->isHighlighted());
    // y = 60 is below the 40 high button. The highlight goes off while the press is still held and
    // returns with the pointer.
    pointer.move(button, {10, 60});
    EXPECT_FALSE(button->isHighlighted());
    pointer.move(button, {10, 10});
    EXPECT_TRUE(button->isHighlighted());
    pointer.release(button, {10, 10});
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ButtonTest, ADisabledButtonSeesThePressButSendsNothing)
{
    int sent = 0;
    button->setAction(nullptr, "act:", [&](Button *) { ++sent; });
    button->setEnabled(false);
    Pointer pointer{&window};
    pointer.press(button, {50, 20});
    pointer.release(button, {50, 20});
    EXPECT_EQ(button->presses, 1);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(button->isTracking());
}

TEST_F(ButtonTest, TrackingEndsOutsideWhenTheButtonIsHiddenOrDisabledDuringThePress)
{
    int sent = 0;
    button->setAction(nullptr, "act:", [&](Button *) { ++sent; });
    Pointer pointer{&window};
    for (int disable = 0; disable < 2; ++disable) {
        SCOPED_TRACE(disable ? "disabled" : "hidden");
        button->completions.clear();
        // Tracking must finish at the moment of hiding or disabling, not at the release, so the
        // checks come before the button is restored.
        pointer.press(button, {50, 20});
        if (disable)
            button->setEnabled(false);
        else
            button->hide();
        EXPECT_FALSE(button->isTracking());
        EXPECT_EQ(button->completions, QList<bool>{false});
        // Both states are restored before the release. It therefore lands on a visible, enabled
        // button and still must not send, because the tracking is already over.
        button->show();
        button->setEnabled(true);
        pointer.release(button, {50, 20});
    }
    EXPECT_EQ(sent, 0);
}

TEST_F(ButtonTest, TheActionGoesOnlyWhileItsTargetLives)
{
    int sent = 0;
    auto *target = new QObject;
    button->setAction(target, "handle:", [&](Button *) { ++sent; });
    EXPECT_EQ(button->action(), QByteArray("handle:"));
    EXPECT_EQ(button->target(), target);
    EXPECT_TRUE(button->sendAction());
    // The button is not told about the deletion. From here sendAction() has to return false and
    // performClick() has to do nothing, so the count stays at the 1 from the earlier call.
    delete target;
    EXPECT_FALSE(button->sendAction());
    button->performClick();
    EXPECT_EQ(sent, 1);
    button->setAction(nullptr, {}, nullptr);
    EXPECT_FALSE(button->sendAction());
}

TEST_F(ButtonTest, AnActionMayReleaseItsButton)
{
    // Sits at the window's corner, clear of the fixture's button. QPointer becomes null when the
    // object is destroyed, which is how the test sees the deletion.
    QPointer<Button> doomed = new Button(&window);
    doomed->setGeometry(0, 0, 40, 40);
    // A child added to a window that is already visible stays hidden until shown, and a hidden one
    // would not get the press.
    doomed->show();
    // deleteLater() postpones the destruction to the event loop, so the button is still alive
    // while it finishes handling the release.
    doomed->setAction(nullptr, "close:", [](Button *b) { b->deleteLater(); });
    Pointer pointer{&window};
    pointer.press(doomed, {5, 5});
    pointer.release(doomed, {5, 5});
    EXPECT_TRUE(tests::spinUntil([&] { return doomed.isNull(); }));
}

TEST_F(ButtonTest, IgnoringMultipleClicksTurnsADoubleClickIntoOneAction)
{
    int sent = 0;
    button->setAction(nullptr, "act:", [&](Button *) { ++sent; });
    for (bool ignores : {false, true}) {
        SCOPED_TRACE(ignores);
        sent = 0;
        button->setIgnoresMultiClick(ignores);
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, QPoint(20, 20)));
        // Without the setting each of the two clicks sends; with it the second click is dropped.
        EXPECT_EQ(sent, ignores ? 1 : 2);
        tests::spinFor(std::chrono::milliseconds(600)); // let the double-click interval pass between rows
    }
}
