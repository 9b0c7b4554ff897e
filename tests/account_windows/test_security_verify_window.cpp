// The security-key window: what it shows, and what it hands back for each way of leaving it.
#include "account/windows/AFSecurityVerifyWindowController.h"
#include "platform/ui/frame.h"
#include "platform/ui/modal.h"
#include "tests/support/main_loop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

using platform::ui::Rect;

namespace {

using Controller = AFSecurityVerifyWindowController;

// Work the window asked to have run later. It is kept instead of run, so a test can check the
// delay and run the work at once without waiting.
struct Delayed {
    std::chrono::milliseconds delay;
    std::function<void()> work;
};

// What one request handed back and what was left to run later.
struct Outcome {
    // Counts the callbacks, so that a second answer shows up and does not just overwrite the
    // first.
    int calls = 0;
    bool success = false;
    QString key;
    // Kept apart from the key because a null QString compares equal to an empty one; the key alone
    // could not tell "nothing" from an empty answer.
    bool keyIsNull = false;
    bool returned = false;
    QList<Delayed> delayed;
};

// Finds a control by type and object name. The result is null if no child matches both, and
// callers use it unchecked.
template <typename T> T *control(Controller &controller, const char *name)
{
    return controller.window()->findChild<T *>(QString::fromLatin1(name));
}

// Log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The handler is a plain function pointer and cannot capture, so it reaches the list
        // through a static. That allows one capture at a time. Messages are not passed on to the
        // previous handler.
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (s_lines)
                *s_lines << message;
        });
    }
    ~LogCapture()
    {
        // The old handler goes back first, so later messages no longer come to this one when the
        // pointer is cleared.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QString all() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Opens the window with hooks that record delayed work and runs interact from didShow. Interact
// has to leave the window, because the tests read the answer as soon as this returns. The delayed
// work comes back unrun; running it is what drops the controller, so callers do that before they
// finish.
Outcome request(const std::function<void(Controller &, Outcome &)> &interact)
{
    Outcome outcome;
    Controller::Hooks hooks;
    hooks.scheduler = [&outcome](std::chrono::milliseconds delay, std::function<void()> work) {
        outcome.delayed.append({delay, std::move(work)});
    };
    hooks.didShow = [&](Controller &controller) { interact(controller, outcome); };
    Controller::showVerifyWindowWithCompletion(
        [&outcome](bool success, const QString &key) {
            ++outcome.calls;
            outcome.success = success;
            outcome.key = key;
            outcome.keyIsNull = key.isNull();
        },
        hooks);
    outcome.returned = true;
    return outcome;
}

// Sends key events to the field as a user would, instead of setting its text.
void type(Controller &controller, const QString &text)
{
    QLineEdit *field = control<QLineEdit>(controller, "passwordField");
    QTest::keyClicks(field, text);
}

} // namespace

TEST(SecurityVerifyWindow, ShowsItsControlsAtTheirFramesWithFocusInTheKeyField)
{
    // Everything is measured while the window is up and compared after it has gone. The empty
    // optionals make the frame checks fail if the measuring code did not run.
    std::optional<Rect> title, message, field, error, cancel, confirm;
    QString windowTitle, placeholder, titleText, messageText;
    bool modal = false, errorHidden = false, focused = false;
    QSize size;
    Outcome outcome = request([&](Controller &c, Outcome &) {
        using platform::ui::frame;
        title = frame(control<QLabel>(c, "titleLabel"));
        message = frame(control<QLabel>(c, "messageLabel"));
        field = frame(control<QLineEdit>(c, "passwordField"));
        error = frame(control<QLabel>(c, "errorLabel"));
        cancel = frame(control<QPushButton>(c, "cancelButton"));
        confirm = frame(control<QPushButton>(c, "confirmButton"));
        windowTitle = c.window()->windowTitle();
        size = c.window()->size();
        titleText = control<QLabel>(c, "titleLabel")->text();
        messageText = control<QLabel>(c, "messageLabel")->text();
        placeholder = control<QLineEdit>(c, "passwordField")->placeholderText();
        modal = platform::ui::modalWindow() == c.window();
        errorHidden = control<QLabel>(c, "errorLabel")->isHidden();
        // Focus can arrive after the window is shown, so it gets up to two seconds.
        focused = tests::spinUntil([&] { return QApplication::focusWidget() == control<QLineEdit>(c, "passwordField"); },
                                   std::chrono::seconds(2));
        c.cancelButtonClicked();
    });
    EXPECT_EQ(windowTitle, QStringLiteral("安全验证"));
    EXPECT_EQ(size, QSize(400, 200));
    // Frames count y upwards: the title is at 140 in a window 200 high and the buttons are at 10.
    // Cancel ends at 150 + 80 = 230, leaving a gap of 10 before confirm at 240.
    EXPECT_EQ(title, Rect(20, 140, 360, 24));
    EXPECT_EQ(message, Rect(20, 110, 360, 20));
    EXPECT_EQ(field, Rect(50, 70, 300, 24));
    EXPECT_EQ(error, Rect(50, 45, 300, 18));
    EXPECT_EQ(cancel, Rect(150, 10, 80, 30));
    EXPECT_EQ(confirm, Rect(240, 10, 80, 30));
    EXPECT_EQ(titleText, QStringLiteral("请输入安全密钥"));
    EXPECT_EQ(messageText, QStringLiteral("进入隐藏模式需要验证您的安全密钥"));
    EXPECT_EQ(placeholder, QStringLiteral("请输入安全密钥"));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(errorHidden);
    EXPECT_TRUE(focused);
    // Runs the postponed release, so that no controller is left for the next test.
    for (const Delayed &d : outcome.delayed)
        d.work();
    EXPECT_EQ(Controller::current(), nullptr);
}

TEST(SecurityVerifyWindow, EachWayOutHandsBackItsAnswerOnce)
{
    struct Row {
        const char *what;
        std::function<void(Controller &)> act;
        bool success;
        QString key; // null: nothing
    };
    // Spaces alone count as a key and come back untrimmed. Leaving by cancel or by the title bar
    // discards what was typed, and a second cancel must not answer again.
    const Row rows[] = {
        {"typed key, Return", [](Controller &c) { type(c, QStringLiteral("s3cr3t-KEY"));
             QTest::keyClick(control<QLineEdit>(c, "passwordField"), Qt::Key_Return); },
         true, QStringLiteral("s3cr3t-KEY")},
        {"spaces only, 确认", [](Controller &c) { type(c, QStringLiteral("   "));
             control<QPushButton>(c, "confirmButton")->click(); },
         true, QStringLiteral("   ")},
        {"取消 after typing", [](Controller &c) { type(c, QStringLiteral("abc"));
             control<QPushButton>(c, "cancelButton")->click(); },
         false, QString()},
        {"title-bar close", [](Controller &c) { type(c, QStringLiteral("abc")); c.window()->close(); }, false, QString()},
        {"取消 twice", [](Controller &c) { control<QPushButton>(c, "cancelButton")->click(); c.cancelButtonClicked(); },
         false, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bool hiddenBeforeCallback = false;
        // Visibility is read as soon as the act returns, still inside the didShow hook.
        Outcome outcome = request([&](Controller &c, Outcome &) { row.act(c); hiddenBeforeCallback = !c.window()->isVisible(); });
        EXPECT_TRUE(outcome.returned);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.success, row.success);
        EXPECT_EQ(outcome.key, row.key);
        // Comparing the keys alone would accept an empty string where a null one is expected.
        EXPECT_EQ(outcome.keyIsNull, row.key.isNull());
        EXPECT_TRUE(hiddenBeforeCallback);
        EXPECT_EQ(platform::ui::modalWindow(), nullptr);
        // The window is dropped 0.1 s after its loop ended.
        ASSERT_EQ(outcome.delayed.size(), 1);
        EXPECT_EQ(outcome.delayed.first().delay, std::chrono::milliseconds(100));
        // A QPointer becomes null when its object is destroyed, so the check after the work has
        // run proves the controller was deleted and not merely forgotten.
        QPointer<Controller> controller(Controller::current());
        ASSERT_TRUE(controller);
        outcome.delayed.first().work();
        EXPECT_FALSE(controller);
        EXPECT_EQ(Controller::current(), nullptr);
    }
}

TEST(SecurityVerifyWindow, AnEmptyKeyShowsTheErrorForThreeSecondsAndKeepsTheWindow)
{
    // Each starting value is the opposite of the expected one, or -1 for the count, so the checks
    // fail if the code in the window does not run.
    bool shownRed = false, stillOpen = false, hiddenAfterRun = false, hiddenBeforeRun = true;
    QString errorText;
    int callsBeforeCancel = -1;
    QList<std::chrono::milliseconds> delays;
    Outcome outcome = request([&](Controller &c, Outcome &o) {
        // Return with nothing typed. The answer count read below must still be 0, since this does
        // not end the request.
        QTest::keyClick(control<QLineEdit>(c, "passwordField"), Qt::Key_Return);
        QLabel *error = control<QLabel>(c, "errorLabel");
        errorText = error->text();
        // Red is judged by the text colour's red part being above 200, which leaves the exact
        // shade open.
        shownRed = !error->isHidden() && error->palette().color(QPalette::WindowText).red() > 200;
        stillOpen = c.window()->isVisible() && platform::ui::modalWindow() == c.window();
        callsBeforeCancel = o.calls;
        for (const Delayed &d : o.delayed)
            delays << d.delay;
        hiddenBeforeRun = error->isHidden();
        // Runs the hiding by hand, so the test need not wait the three seconds.
        if (!o.delayed.isEmpty())
            o.delayed.first().work();
        hiddenAfterRun = error->isHidden();
        // Drops the finished hiding, so that what is left in the list afterwards comes from
        // cancelling alone.
        o.delayed.clear();
        c.cancelButtonClicked();
    });
    EXPECT_EQ(errorText, QStringLiteral("请输入安全密钥"));
    EXPECT_TRUE(shownRed);
    EXPECT_FALSE(hiddenBeforeRun);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(callsBeforeCancel, 0);
    EXPECT_EQ(delays, QList<std::chrono::milliseconds>{std::chrono::milliseconds(3000)}) << "one hiding per press";
    EXPECT_TRUE(hiddenAfterRun);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    for (const Delayed &d : outcome.delayed)
        d.work();
}

TEST(SecurityVerifyWindow, EveryRequestOpensANewWindowWithAnEmptyField)
{
    // Follows the first window without keeping it alive, to show when it is destroyed.
    QPointer<QWidget> first;
    Outcome a = request([&](Controller &c, Outcome &) {
        first = c.window();
        type(c, QStringLiteral("typed"));
        c.cancelButtonClicked();
    });
    QString secondText = QStringLiteral("unset");
    QWidget *second = nullptr;
    // The first request's delayed work has deliberately not been run yet, so the first controller
    // still exists when this request replaces it.
    Outcome b = request([&](Controller &c, Outcome &) {
        second = c.window();
        secondText = control<QLineEdit>(c, "passwordField")->text();
        c.cancelButtonClicked();
    });
    EXPECT_TRUE(secondText.isEmpty());
    EXPECT_FALSE(first) << "the first window went with its controller when the second request came";
    EXPECT_NE(second, nullptr);
    // The first request's release finds its controller gone and leaves the second one alone.
    for (const Delayed &d : a.delayed)
        d.work();
    // The second controller must survive the first one's late release; only its own release clears
    // current().
    EXPECT_NE(Controller::current(), nullptr);
    for (const Delayed &d : b.delayed)
        d.work();
    EXPECT_EQ(Controller::current(), nullptr);
}

TEST(SecurityVerifyWindow, TheKeyNeverReachesTheLog)
{
    const QString key = QStringLiteral("s3cr3t-KEY-981");
    // Installed before the request, so that it sees the lines written while the window opens,
    // answers and closes.
    LogCapture log;
    Outcome outcome = request([&](Controller &c, Outcome &) {
        type(c, key);
        control<QPushButton>(c, "confirmButton")->click();
    });
    // The key must really have come through; otherwise its absence from the log would prove
    // nothing.
    ASSERT_EQ(outcome.key, key);
    EXPECT_TRUE(log.all().contains(QStringLiteral("[安全验证] 保存的验证码: ")));
    // The log gives the key's length in place of its text: 14 characters here, so
    // "verifyCode=<redacted:14>".
    EXPECT_TRUE(log.all().contains(QStringLiteral("verifyCode=<redacted:%1>").arg(key.size())));
    EXPECT_FALSE(log.all().contains(key));
    for (const Delayed &d : outcome.delayed)
        d.work();
}
