// The post composer: typing into it moves the counter, its colour, the placeholder and the button;
// publishing hands the whole text and its tags to the delegate.
#include "social/AFZadididPublishView.h"

#include "platform/ui/colors.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Published {
    QString content;
    QStringList tags;
};

// Calls are appended, so the list's size tells how often the view asked to publish as well as what
// it sent.
class PublishRecordingDelegate : public AFZadididPublishViewDelegate {
public:
    QList<Published> calls;
    void zadididPublishView(AFZadididPublishView *, const QString &content, const QStringList &tags) override
    {
        calls << Published{content, tags};
    }
};

// A delegate that keeps the default (does nothing) for the publish request.
class SilentDelegate : public AFZadididPublishViewDelegate {};

// The composer is a child of the host and is deleted with it. Its inner widgets are reached by
// object name, and SetUp asserts all four, so the tests can use the pointers unchecked.
class PublishViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(600, 120);
        view = new AFZadididPublishView(&host);
        view->setGeometry(0, 0, 600, 120);
        view->setDelegate(&delegate);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        text = view->findChild<QPlainTextEdit *>(QStringLiteral("textView"));
        counter = view->findChild<QLabel *>(QStringLiteral("charCountLabel"));
        placeholder = view->findChild<QLabel *>(QStringLiteral("placeholderLabel"));
        button = view->findChild<QPushButton *>(QStringLiteral("publishButton"));
        ASSERT_TRUE(text && counter && placeholder && button);
    }

    // Types `s` as the user would: ASCII with key events, anything else (Chinese, an emoji) as the
    // input method commits it.
    void type(const QString &s)
    {
        text->setFocus();
        qsizetype i = 0;
        while (i < s.size()) {
            // The text is split into runs of one kind: "去爬山 #户外#" is sent as "去爬山", " #", "户外" and
            // "#". Both halves of an emoji's surrogate pair are above 0x80, so they stay in one
            // run and are committed together.
            const bool ascii = s.at(i).unicode() < 0x80;
            qsizetype end = i;
            while (end < s.size() && (s.at(end).unicode() < 0x80) == ascii)
                ++end;
            if (ascii) {
                QTest::keyClicks(text, s.mid(i, end - i));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(s.mid(i, end - i));
                // sendEvent delivers before it returns, which keeps the runs in order and lets the
                // event live on the stack.
                QApplication::sendEvent(text, &commit);
            }
            i = end;
        }
    }

    void replaceByTyping(const QString &s)
    {
        // The old text is removed by a key press, so the view sees an ordinary edit. An empty `s`
        // then leaves the box empty, which the 0/500 case relies on.
        text->selectAll();
        QTest::keyClick(text, Qt::Key_Delete);
        type(s);
    }

    // The colour is read from the label's palette, so the view has to set it there for these
    // checks to see it.
    QColor counterColor() const { return counter->palette().color(QPalette::WindowText); }

    QWidget host;
    AFZadididPublishView *view = nullptr;
    PublishRecordingDelegate delegate;
    QPlainTextEdit *text = nullptr;
    QLabel *counter = nullptr;
    QLabel *placeholder = nullptr;
    QPushButton *button = nullptr;
};

TEST_F(PublishViewTest, StartsEmpty)
{
    EXPECT_EQ(counter->text(), QStringLiteral("0/500"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->text(), QStringLiteral("分享你的江湖传说..."));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("发布传说"));
    EXPECT_EQ(counterColor(), platform::ui::secondaryLabelColor());
}

TEST_F(PublishViewTest, CounterColourAndButtonFollowTheLength)
{
    // The emoji takes two UTF-16 units and the counter counts units: 498 + 2 is 500 and allowed,
    // while 499 + 2 is 501 and too long.
    const QString emoji = QString::fromUtf8("😀");
    const struct {
        QString typed;
        QString counter;
        // Enabled means 1 to 500 units. Empty and too long both disable the button, but only too
        // long turns the counter red.
        bool enabled;
        bool red;
    } cases[] = {
        {QStringLiteral("a"), QStringLiteral("1/500"), true, false},
        {QString(), QStringLiteral("0/500"), false, false},
        {QString(500, QLatin1Char('x')), QStringLiteral("500/500"), true, false},
        {QString(501, QLatin1Char('x')), QStringLiteral("501/500"), false, true},
        {QString(499, QLatin1Char('x')) + emoji, QStringLiteral("501/500"), false, true},
        {emoji, QStringLiteral("2/500"), true, false},
        {QString(498, QLatin1Char('x')) + emoji, QStringLiteral("500/500"), true, false},
    };
    // Starting with some text gives the first replacement something to delete. Later, the short
    // emoji case follows a red one, so the colour must also change back.
    type(QStringLiteral("start"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.counter.toStdString() + " " + std::to_string(c.typed.size()));
        replaceByTyping(c.typed);
        EXPECT_EQ(text->toPlainText(), c.typed); // nothing is cut
        EXPECT_EQ(counter->text(), c.counter);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(counterColor(), c.red ? platform::ui::systemRedColor() : platform::ui::secondaryLabelColor());
        EXPECT_EQ(placeholder->isVisible(), c.typed.isEmpty());
    }
}

TEST_F(PublishViewTest, DeletingTheLastCharacterRestoresTheEmptyState)
{
    type(QStringLiteral("a"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(placeholder->isVisible());
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(counter->text(), QStringLiteral("0/500"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(placeholder->isVisible());
}

TEST_F(PublishViewTest, PublishHandsTheWholeTextAndItsTags)
{
    const struct {
        QString typed;
        // A tag is the text between a pair of # signs, and a closing sign does not open the next
        // tag: in "#a#b#" the second # ends "a", which leaves "b" without a pair. A lone # gives
        // no tag.
        QStringList tags;
    } cases[] = {
        {QStringLiteral("去爬山 #户外# #周末#"), {"户外", "周末"}},
        {QStringLiteral("no pairs # here"), {}},
        {QStringLiteral("#a#b#"), {"a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The list is emptied for each case, so a size of one means exactly one request for this
        // click.
        delegate.calls.clear();
        replaceByTyping(c.typed);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(delegate.calls.size(), 1);
        EXPECT_EQ(delegate.calls.first().content, c.typed);
        EXPECT_EQ(delegate.calls.first().tags, c.tags);
        EXPECT_EQ(text->toPlainText(), c.typed); // the box is not cleared by publishing
    }
}

TEST_F(PublishViewTest, WithoutADelegatePublishingDoesNothing)
{
    // The text is within the limit, so the button is enabled. A disabled button would swallow both
    // clicks, and the test would show nothing about the delegate.
    type(QStringLiteral("hello #x#"));
    view->setDelegate(nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    SilentDelegate silent;
    view->setDelegate(&silent);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("hello #x#"));
}

TEST_F(PublishViewTest, ClearContentEmptiesTheBoxWithoutTellingTheDelegate)
{
    // One unit over the limit turns the counter red, so it can be seen which parts of the state
    // clearContent() resets and which it leaves.
    type(QString(501, QLatin1Char('x')));
    ASSERT_EQ(counterColor(), platform::ui::systemRedColor());
    view->clearContent();
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_EQ(counter->text(), QStringLiteral("0/500"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(counterColor(), platform::ui::systemRedColor()); // the colour waits for the next edit
    EXPECT_TRUE(delegate.calls.isEmpty());
    type(QStringLiteral("b"));
    EXPECT_EQ(counterColor(), platform::ui::secondaryLabelColor());
}

TEST_F(PublishViewTest, FocusOnInputGivesTheTextTheFocus)
{
    // The focus is first put on the button, so that finding it on the text afterwards is the work
    // of focusOnInput().
    button->setFocus();
    host.activateWindow();
    view->focusOnInput();
    EXPECT_TRUE(text->hasFocus() || QApplication::focusWidget() == text);
}

TEST_F(PublishViewTest, GeometryFollowsTheComposersSize)
{
    type(QStringLiteral("江湖 #户外# 一起去爬山吧"));
    tests::screenshot(&host, QStringLiteral("zadidid_publish_view"));
    // The text box starts 15 from the left and leaves 100 free on the right for the button: 600 −
    // 15 − 100 = 485 wide, and 120 − 2·10 = 100 high.
    EXPECT_EQ(text->geometry(), QRect(15, 10, 600 - 15 - 100, 120 - 20));
    EXPECT_EQ(button->width(), 70);
    // QRect::right() is the last column inside the rectangle, so a margin of 15 in a width of 600
    // gives 584.
    EXPECT_EQ(button->geometry().right(), 600 - 15 - 1);
    EXPECT_NEAR(button->geometry().center().y(), 60, 1);
    // The counter lies over the lower right corner of the text box: its right edge is 499 − 10 =
    // 489 and its bottom 109 − 5 = 104.
    EXPECT_EQ(counter->geometry().right(), text->geometry().right() - 10);
    EXPECT_EQ(counter->geometry().bottom(), text->geometry().bottom() - 5);
    view->setGeometry(0, 0, 800, 200);
    // The geometry is read right after the resize with no event loop turn between, so the composer
    // must place its children during the resize itself. The same margins now give 685 by 180.
    EXPECT_EQ(text->geometry(), QRect(15, 10, 800 - 115, 180));
    EXPECT_EQ(button->geometry().right(), 800 - 15 - 1);
}

} // namespace
