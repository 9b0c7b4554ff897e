/*
 * Runs modal sessions and alerts and ends them from within. runModal blocks in an event loop of
 * its own, so whatever is to end it is queued beforehand with a timer and runs once that loop
 * turns. The result is the code given to stopModal, the pressed button's response, or an abort
 * code when the window goes away unanswered. Sessions nest, and stopModal ends the innermost. An
 * alert shown as a sheet does not block and answers through a completion instead.
 */
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"

#include "tests/support/main_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(ModalTest, EndsOnStopModalAndReturnsItsCode)
{
    QWidget window;
    bool wasModalWindow = false;
    // Queued before runModal blocks, and run by its loop. The modal state is read before
    // stopModal, because afterwards it is gone.
    QTimer::singleShot(0, [&] {
        wasModalWindow = modalWindow() == &window && window.isModal();
        stopModal(42);
    });
    EXPECT_EQ(runModal(&window), 42);
    EXPECT_TRUE(wasModalWindow);
    EXPECT_EQ(modalWindow(), nullptr);
    EXPECT_TRUE(window.isVisible()); // stopping leaves the window on screen ...
    EXPECT_EQ(window.windowModality(), Qt::NonModal); // ... no longer modal
}

TEST(ModalTest, EndsWhenTheWindowIsClosedHiddenOrDestroyed)
{
    struct Case {
        const char *name;
        std::function<void(QWidget *)> end;
    };
    const Case cases[] = {
        {"close", [](QWidget *w) { w->close(); }},
        {"hide", [](QWidget *w) { w->hide(); }},
        {"delete", [](QWidget *w) { delete w; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *window = new QWidget;
        // Becomes null when the "delete" case destroys the window, so the delete at the end of the
        // loop frees the window in the other two cases and does nothing in that one.
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, [&, window] { c.end(window); });
        EXPECT_EQ(runModal(window), ModalResponseAbort);
        // Without a window there is nothing to wait for: the second argument, the code for ending
        // without an answer, comes straight back.
        EXPECT_EQ(runModal(nullptr, 7), 7);
        delete guard.data();
    }
    QWidget window;
    QTimer::singleShot(0, [&] { window.close(); });
    // The caller's own code replaces ModalResponseAbort when the window is closed.
    EXPECT_EQ(runModal(&window, ModalResponseCancel), ModalResponseCancel);
}

TEST(ModalTest, AStopWhileTheWindowIsBeingShownDoesNotHang)
{
    QWidget window;
    // Stops the session from within the window's Show event, when runModal may not be waiting yet.
    // The stop has to be remembered: a loop entered regardless would wait for one that has already
    // come.
    struct StopOnShow : QObject {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                stopModal(7);
            return false;
        }
    } filter;
    window.installEventFilter(&filter);
    EXPECT_EQ(runModal(&window), 7);
}

TEST(ModalTest, NestedSessionsEndInnermostFirst)
{
    QWidget outer;
    QWidget inner;
    int innerResult = 0;
    QWidget *modalDuringInner = nullptr;
    // The outer loop runs this timer, which queues the next one and then blocks in the inner
    // session. The inner loop runs that second timer, so stopModal(1) ends `inner`; only then does
    // this function go on and end `outer` with 2.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            modalDuringInner = modalWindow();
            stopModal(1);
        });
        innerResult = runModal(&inner);
        // The outer session is current again as soon as the inner one has returned.
        EXPECT_EQ(modalWindow(), &outer);
        stopModal(2);
    });
    EXPECT_EQ(runModal(&outer), 2);
    EXPECT_EQ(innerResult, 1);
    EXPECT_EQ(modalDuringInner, &inner);
    stopModal(3); // no session: ignored
}

TEST(ModalTest, AlertReturnsTheResponseOfThePressedButton)
{
    struct Case {
        int press; // -1: close the dialog
        int expected;
    };
    for (const Case &c : {Case{0, AlertFirstButtonReturn}, Case{1, AlertSecondButtonReturn}, Case{-1, ModalResponseAbort}}) {
        SCOPED_TRACE(c.press);
        Alert alert;
        alert.setMessageText(QStringLiteral("确认操作"));
        alert.addButtonWithTitle(QStringLiteral("确认"));
        alert.addButtonWithTitle(QStringLiteral("取消"));
        QTimer::singleShot(0, [&] {
            // The dialog is made inside runModal, so it can only be looked up from here, while the
            // alert is running.
            QMessageBox *box = currentAlertDialog();
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(box->buttons().size(), 2);
            if (c.press < 0) {
                box->reject();
                return;
            }
            // QMessageBox may order its buttons by platform, so the one to press is found by its
            // title and not by its position.
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == alert.buttonTitles()[c.press])
                    b->click();
            }
        });
        EXPECT_EQ(alert.runModal(), c.expected);
    }
}

// A modal alert opens in front of the window the user works in, a floating one too, and its
// window closing while it is open ends it without an answer.
TEST(ModalTest, AlertStaysInFrontOfTheActiveWindowAndEndsWithIt)
{
    // On the heap, because the second half deletes it while an alert is open.
    auto *floating = new QWidget;
    floating->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    floating->show();
    QApplication::setActiveWindow(floating);
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::activeWindow() == floating; }));

    Alert answered;
    answered.setMessageText(QStringLiteral("提示"));
    answered.addButtonWithTitle(QStringLiteral("确定"));
    bool inFront = false;
    QTimer::singleShot(0, [&] {
        QMessageBox *box = currentAlertDialog();
        ASSERT_NE(box, nullptr);
        // Without the stay-on-top flag of its own, the alert could end up behind the floating
        // window and block it unseen.
        inFront = box->parentWidget() == floating && box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->buttons().first()->click();
    });
    EXPECT_EQ(answered.runModal(), AlertFirstButtonReturn);
    EXPECT_TRUE(inFront);

    Alert orphaned;
    orphaned.setMessageText(QStringLiteral("提示"));
    orphaned.addButtonWithTitle(QStringLiteral("确定"));
    // The first alert may have taken the activation with it, and the next one has to find
    // `floating` active again to belong to it.
    QApplication::setActiveWindow(floating);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(currentAlertDialog(), nullptr);
        // Takes the alert along as its child. runModal must notice that its dialog is gone and
        // return, without touching it.
        delete floating;
    });
    QTimer answerLate; // an alert its window did not take along is answered, and the check fails
    answerLate.setSingleShot(true);
    QObject::connect(&answerLate, &QTimer::timeout, [] {
        if (QMessageBox *box = currentAlertDialog())
            box->buttons().first()->click();
    });
    answerLate.start(2000);
    EXPECT_EQ(orphaned.runModal(), ModalResponseAbort);
    EXPECT_EQ(currentAlertDialog(), nullptr);
}

TEST(ModalTest, AnAlertGivenNoButtonHasOneInTheInterfacesLanguage)
{
    QWidget window;
    window.show();
    Alert alert;
    alert.setMessageText(QStringLiteral("已完成"));
    // 0 stands for no answer yet, which the wait below relies on.
    int response = 0;
    alert.beginSheetModalForWindow(&window, [&](int r) { response = r; });
    // Beginning a sheet returns at once with the dialog already made, so no turn of the loop is
    // needed to find it.
    QMessageBox *box = currentAlertDialog();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("好"));
    box->buttons().first()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return response != 0; }));
    // The button the alert supplies by itself answers like a first button that was added.
    EXPECT_EQ(response, AlertFirstButtonReturn);
}

TEST(ModalTest, AlertAsASheetReportsThroughItsCompletion)
{
    QWidget window;
    window.show();
    Alert alert;
    alert.setInformativeText(QStringLiteral("x"));
    alert.addButtonWithTitle(QStringLiteral("确定"));
    int response = 0;
    alert.beginSheetModalForWindow(&window, [&](int r) { response = r; });
    QMessageBox *box = currentAlertDialog();
    ASSERT_NE(box, nullptr);
    // Blocks the window it belongs to, not the whole application.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    box->buttons().first()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return response != 0; }));
    EXPECT_EQ(response, AlertFirstButtonReturn);
}

// An accessory field sits in the alert, takes the focus with its text selected once the alert
// shows, and keeps what was typed after the alert is answered.
TEST(ModalTest, AlertAccessoryTakesTheFocusAndKeepsItsText)
{
    struct Case {
        const char *name;
        bool firstResponder;
        int button; // pressed: 0 first, 1 second
    };
    const Case cases[] = {{"focused field, first button", true, 0}, {"unfocused field, second button", false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Alert alert;
        alert.setMessageText(QStringLiteral("重命名文件"));
        alert.addButtonWithTitle(QStringLiteral("重命名"));
        alert.addButtonWithTitle(QStringLiteral("取消"));
        auto *field = new QLineEdit(QStringLiteral("summary"));
        field->setFixedSize(300, 24);
        alert.setAccessoryView(field);
        if (c.firstResponder)
            alert.setInitialFirstResponder(field);
        bool fieldShown = false, focused = false, selected = false;
        // Looks every 5 ms while runModal blocks, since the alert appears, and the focus moves, at
        // some later turn of its loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox *box = currentAlertDialog();
            if (!box || !field->isVisible())
                return;
            fieldShown = box->isAncestorOf(field);
            focused = box->focusWidget() == field;
            // Read before setText below, which drops the selection.
            selected = field->selectedText() == QStringLiteral("summary");
            if (c.firstResponder && !focused)
                return; // the focus moves on the alert's first turn
            field->setText(QStringLiteral("new name"));
            for (QAbstractButton *button : box->buttons())
                if (button->text() == alert.buttonTitles().at(c.button))
                    button->click();
        });
        poll.start(5);
        const int response = alert.runModal();
        // Responses count up in the order the buttons were added: button 1, the second, gives
        // AlertFirstButtonReturn + 1.
        EXPECT_EQ(response, AlertFirstButtonReturn + c.button);
        EXPECT_TRUE(fieldShown);
        // Without an initial first responder the field is neither focused nor selected, but its
        // text is kept all the same.
        EXPECT_EQ(focused, c.firstResponder);
        EXPECT_EQ(selected, c.firstResponder);
        EXPECT_EQ(field->text(), QStringLiteral("new name"));
        EXPECT_EQ(alert.accessoryView(), field);
    }
}
