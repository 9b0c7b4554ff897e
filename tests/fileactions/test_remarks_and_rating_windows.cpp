// The remark editor and the rating window offscreen against the stand-in: what they show, what is
// enabled, what reaches the service, and how they answer failures; alerts are answered by the
// tests.
#include "fileactions/AFFileEditRemarksWindowController.h"
#include "fileactions/AFFileRatingWindowController.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/progress_indicator.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "ui/AFStarRatingView.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The editor reads the stored remark from the first path and saves to the second; the rating
// window sends its score to the third.
const QString kDescPath = QStringLiteral("/files/desc");
const QString kEditPath = QStringLiteral("/files/edit");
const QString kScorePath = QStringLiteral("/files/score");

// Null if the name or the type doesn't match; the helpers below use the result unchecked, so
// object names in the windows and here must change together.
template <typename T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

using tests::screenshot;

// Serves both windows with one file that exists twice: as an entry in the service's tree and as a
// local node with the same id. Tests compare the two to see what was sent and what was kept. The
// node is shared by all windows a test opens, so cases in a loop must reset its remarks or rating
// themselves.
class FileActionWindowsTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        m_fileID = tree->addFile(QStringLiteral("0"), QStringLiteral("季度报告.pdf"), 100);
        node = AFFileNode::create(m_fileID, QStringLiteral("0"), QStringLiteral("季度报告.pdf"));
    }

    // Fixes the answer for a path. It is labelled as JSON even when the body isn't, so the
    // "<html>" cases reach the parser under a JSON label. A delay keeps a window in its waiting
    // state long enough to be examined.
    void scriptReply(const QString &path, const QByteArray &body, std::chrono::milliseconds delay = 0ms)
    {
        standin::ScriptedReply reply{200, body, {{"Content-Type", "application/json"}}};
        reply.delay = delay;
        tree->script(path, reply);
    }

    // Returns an editor whose loading has ended, well or badly: Save coming on is the sign of
    // either. Tests that set text or remarks afterwards count on this, since a reply still to come
    // could overwrite them.
    std::unique_ptr<AFFileEditRemarksWindowController> openEditor()
    {
        auto editor = std::make_unique<AFFileEditRemarksWindowController>(node);
        editor->showWindow();
        EXPECT_TRUE(tests::spinUntil([&] { return saveButton(*editor)->isEnabled(); }));
        return editor;
    }
    static QPlainTextEdit *textView(const AFFileEditRemarksWindowController &e) { return child<QPlainTextEdit>(e.window(), "remarksTextView"); }
    static QPushButton *saveButton(const AFFileEditRemarksWindowController &e) { return child<QPushButton>(e.window(), "remarksSaveButton"); }
    static QPushButton *cancelButton(const AFFileEditRemarksWindowController &e) { return child<QPushButton>(e.window(), "remarksCancelButton"); }

    static QPushButton *confirmButton(const AFFileRatingWindowController &r) { return child<QPushButton>(r.window(), "ratingConfirmButton"); }
    static AFStarRatingView *stars(const AFFileRatingWindowController &r) { return child<AFStarRatingView>(r.window(), "ratingStarView"); }
    static QString description(const AFFileRatingWindowController &r) { return child<QLabel>(r.window(), "ratingDescriptionLabel")->text(); }
    // Clicks the star row where it stands for `rating` (0: left of the first star).
    static void clickStars(const AFFileRatingWindowController &r, qint64 rating)
    {
        AFStarRatingView *row = stars(r);
        // Asks the view itself which rating each x stands for and clicks the first that fits, so
        // the tests need no star positions. The question is put at y = 1 and the click lands at
        // half height, so this relies on x alone deciding the rating.
        for (int x = 0; x < row->width(); ++x) {
            if (row->ratingForPoint(QPointF(x, 1)) == rating) {
                QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(x, row->height() / 2));
                return;
            }
        }
        // Recorded as a failure, but the calling test goes on without a click.
        ADD_FAILURE() << "no point of the row stands for " << rating;
    }

    QString m_fileID;
    AFFileNodePtr node;
};

// ---- remarks -------------------------------------------------------------------------------------

TEST_F(FileActionWindowsTest, RemarksEditorLoadsWithSaveOffThenShowsTheStoredText)
{
    tree->update(m_fileID, [](standin::RemoteEntry &e) { e.description = QStringLiteral("<p>旧的 &lt;备注&gt;</p>"); });
    // The 300 ms leave room for the checks on the loading state, which run straight after
    // showWindow() without spinning the loop.
    scriptReply(kDescPath, QByteArray(R"({"state":true,"desc":"<p>旧的 &lt;备注&gt;</p>"})"), 300ms);
    AFFileEditRemarksWindowController editor(node);
    editor.showWindow();
    QWidget *window = editor.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("编辑备注 - 季度报告.pdf"));
    EXPECT_EQ(window->size(), QSize(500, 300));
    EXPECT_EQ(window->minimumSize(), QSize(400, 250));
    // Loading: Save off, Cancel on, the indicator spinning.
    EXPECT_FALSE(saveButton(editor)->isEnabled());
    EXPECT_TRUE(cancelButton(editor)->isEnabled());
    EXPECT_TRUE(child<platform::ui::ProgressIndicator>(window, "remarksLoadingIndicator")->isAnimating());
    ASSERT_TRUE(tests::spinUntil([&] { return saveButton(editor)->isEnabled(); }));
    EXPECT_FALSE(child<platform::ui::ProgressIndicator>(window, "remarksLoadingIndicator")->isAnimating());
    // The stored form is HTML, the editor shows plain text: the paragraph tags go and &lt; and
    // &gt; become the signs themselves. The local record gets the same plain text.
    EXPECT_EQ(textView(editor)->toPlainText(), QStringLiteral("旧的 <备注>"));
    EXPECT_EQ(node->remarks(), QStringLiteral("旧的 <备注>"));
    EXPECT_EQ(textView(editor)->font(), platform::ui::systemFont(13));
    // Geometry: buttons 80 × 30, 20 from the bottom; Save 20 from the right, Cancel 10 before it.
    EXPECT_EQ(saveButton(editor)->geometry(), QRect(500 - 20 - 80, 300 - 20 - 30, 80, 30));
    // In numbers, Save starts at x = 400 and Cancel at x = 310, both at y = 250.
    EXPECT_EQ(cancelButton(editor)->geometry(), QRect(500 - 20 - 80 - 10 - 80, 300 - 20 - 30, 80, 30));
    // The height left is 300 − 20 − 30 − 20 − 20 = 210: margin below, button row, gap above the
    // buttons and margin at the top.
    EXPECT_EQ(textView(editor)->geometry(), QRect(20, 20, 460, 300 - 20 - 30 - 20 - 20));
    EXPECT_TRUE(saveButton(editor)->isDefault());
    screenshot(window, QStringLiteral("remarks-editor"));
    window->resize(600, 400);
    tests::spinFor(5ms);
    // The button keeps its distance from the lower right corner: 600 − 20 − 80 = 500 across and
    // 400 − 20 − 30 = 350 down.
    EXPECT_EQ(saveButton(editor)->geometry().topLeft(), QPoint(600 - 100, 400 - 50));
}

TEST_F(FileActionWindowsTest, RemarksEditorFallsBackOnTheLocalCopyWhenTheReadFails)
{
    struct Case {
        const char *name;
        QString localCopy;
        QByteArray reply;
    };
    const Case cases[] = {
        {"refused, with a local copy", QStringLiteral("本地的备注"), R"({"state":false,"error":"忙"})"},
        {"not JSON, without a local copy", QString(), "<html>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the editor opens, as this is the text it must fall back on.
        node->setRemarks(c.localCopy);
        scriptReply(kDescPath, c.reply);
        tests::AlertAnswerer answerer;
        // Returning from here already shows that Save comes on after a failed read too, so the
        // user can still write.
        auto editor = openEditor();
        // In the second case a null string is compared with the empty text; QString treats the two
        // as equal.
        EXPECT_EQ(textView(*editor)->toPlainText(), c.localCopy);
        EXPECT_TRUE(answerer.shown.isEmpty()) << "a failed read shows no message";
    }
}

TEST_F(FileActionWindowsTest, SavingSendsTheTextSetsTheLocalCopyPostsAndCloses)
{
    auto editor = openEditor();
    QVariantMap posted;
    // The observer writes to a local variable by reference, so it must be removed by its token
    // before the test ends.
    const quint64 token = platform::NotificationCenter::defaultCenter().addObserver(
        AFNeedRefreshFileListNotification, nullptr, nullptr, [&](const platform::Notification &n) { posted = n.userInfo; });
    textView(*editor)->setPlainText(QStringLiteral("a < b & c"));
    // Drops the requests made while loading, so what is recorded from here on comes from the save.
    service.clearRequests();
    saveButton(*editor)->click();
    // Checked without spinning: both buttons must go off within the click itself, which shuts out
    // a second save or a cancel while the request is under way.
    EXPECT_FALSE(saveButton(*editor)->isEnabled());
    EXPECT_FALSE(cancelButton(*editor)->isEnabled());
    ASSERT_TRUE(tests::spinUntil([&] { return !editor->window()->isVisible(); }));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    const auto sent = requests(kEditPath);
    ASSERT_EQ(sent.size(), 1);
    // The text passes two encodings. "a < b & c" first becomes <p>a &lt; b &amp; c</p>, then is
    // percent-encoded for the form body. Spaces turn into %20 rather than +, and & into %26, as a
    // bare one would start a new field.
    EXPECT_EQ(sent.first().body, QByteArray("fid=") + m_fileID.toUtf8() + "&file_desc=%3Cp%3Ea%20%26lt%3B%20b%20%26amp%3B%20c%3C%2Fp%3E");
    EXPECT_EQ(tree->entry(m_fileID)->description, QStringLiteral("<p>a &lt; b &amp; c</p>"));
    // The local record keeps the plain text, not the HTML form that went to the service.
    EXPECT_EQ(node->remarks(), QStringLiteral("a < b & c"));
    // The notification carries the very node that was edited, so a listener can tell which file
    // changed.
    EXPECT_EQ(posted.value(QStringLiteral("fileNode")).value<AFFileNodePtr>(), node);
}

TEST_F(FileActionWindowsTest, EscapeInTheRemarksEditorCancelsWithoutSaving)
{
    auto editor = openEditor();
    textView(*editor)->setPlainText(QStringLiteral("不要保存"));
    service.clearRequests();
    // Sent to the text view, not the window: Escape must work while the user is typing.
    QTest::keyClick(textView(*editor), Qt::Key_Escape);
    EXPECT_FALSE(editor->window()->isVisible());
    // A short time for a wrongly sent save to show up before its absence is checked.
    tests::spinFor(20ms);
    EXPECT_TRUE(requests(kEditPath).isEmpty());
    EXPECT_NE(node->remarks(), QStringLiteral("不要保存"));
}

TEST_F(FileActionWindowsTest, AFailedSaveAlertsAndKeepsTheText)
{
    auto editor = openEditor();
    // Set after opening, because loading writes the stored remark into the node and would replace
    // this value.
    node->setRemarks(QStringLiteral("之前的"));
    textView(*editor)->setPlainText(QStringLiteral("新的文字"));
    scriptReply(kEditPath, R"({"state":false,"error":"备注太长"})");
    tests::AlertAnswerer answerer;
    saveButton(*editor)->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("保存备注失败|备注太长"));
    // Waited for apart from the alert, as the buttons may come back only after the alert has been
    // answered.
    ASSERT_TRUE(tests::spinUntil([&] { return saveButton(*editor)->isEnabled(); }));
    EXPECT_TRUE(cancelButton(*editor)->isEnabled());
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(textView(*editor)->toPlainText(), QStringLiteral("新的文字"));
    // The record changes on success alone; the new text lives on in the editor, ready for another
    // try.
    EXPECT_EQ(node->remarks(), QStringLiteral("之前的"));
}

TEST_F(FileActionWindowsTest, ClosingWhileSavingStillUpdatesAndAGoneEditorDropsItsReply)
{
    // The window closed, the editor kept: the reply still updates the record.
    auto editor = openEditor();
    textView(*editor)->setPlainText(QStringLiteral("关了也保存"));
    scriptReply(kEditPath, R"({"state":true})", 200ms);
    saveButton(*editor)->click();
    // Closing hides the window while the reply is still 200 ms away; the controller lives on in
    // `editor` and handles it.
    editor->window()->close();
    ASSERT_TRUE(tests::spinUntil([&] { return node->remarks() == QStringLiteral("关了也保存"); }));

    // The editor released: its reply is dropped, nothing touches the record or shows an alert.
    auto gone = openEditor();
    // Read after loading, which itself writes to the record. A dropped reply must leave exactly
    // this value.
    const QString loaded = node->remarks();
    textView(*gone)->setPlainText(QStringLiteral("不会到达"));
    scriptReply(kEditPath, R"({"state":false,"error":"x"})", 200ms);
    tests::AlertAnswerer answerer;
    // Counted before the click: the request may reach the server before the click returns.
    const qsizetype before = requests(kEditPath).size();
    saveButton(*gone)->click();
    // Destroys the controller with the request on its way; when the reply comes there is no editor
    // to handle it.
    gone.reset();
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kEditPath).size() > before; }));
    // Twice the reply's delay, so the answer has arrived by the time the checks run.
    tests::spinFor(400ms);
    EXPECT_TRUE(answerer.shown.isEmpty());
    EXPECT_EQ(node->remarks(), loaded);
}

// ---- rating --------------------------------------------------------------------------------------

TEST_F(FileActionWindowsTest, RatingWindowPreselectsTheStoredScore)
{
    // `stored` goes into the node, the rest is what the window must show. The score 7 lies beyond
    // the five stars: the row stops at 5 and the text falls back to the prompt, yet the current
    // rating stays 7 and Confirm is on, because it asks for a score above zero and not for one
    // from 1 to 5.
    struct Case {
        qint64 stored;
        qint64 stars;
        QString text;
        bool confirm;
    };
    const Case cases[] = {{0, 0, QStringLiteral("请点击星号进行评分"), false},
                          {3, 3, QStringLiteral("3 星"), true},
                          {7, 5, QStringLiteral("请点击星号进行评分"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        node->setRating(c.stored);
        // The second argument, the completion callback, is left empty here; the window must work
        // without one.
        AFFileRatingWindowController rating(node, {});
        rating.showRatingWindow();
        EXPECT_EQ(stars(rating)->rating(), c.stars);
        EXPECT_EQ(rating.currentRating(), c.stored);
        EXPECT_EQ(description(rating), c.text);
        EXPECT_EQ(confirmButton(rating)->isEnabled(), c.confirm);
        EXPECT_EQ(confirmButton(rating)->text(), QStringLiteral("确定"));
        if (c.stored == 7)
            screenshot(rating.window(), QStringLiteral("rating-window"));
    }
}

TEST_F(FileActionWindowsTest, RatingWindowLayoutAndStarClicks)
{
    AFFileRatingWindowController rating(node, {});
    rating.showRatingWindow();
    QWidget *window = rating.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("文件评分"));
    EXPECT_EQ(window->size(), QSize(400, 220));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_EQ(child<QLabel>(window, "ratingFileNameLabel")->text(), QStringLiteral("季度报告.pdf"));
    EXPECT_EQ(stars(rating)->geometry().size(), QSize(180, 32));
    // Half of the 400 wide window: the row starts at 110 and is 180 wide, so its middle is 110 +
    // 90 = 200.
    EXPECT_EQ(stars(rating)->x() + stars(rating)->width() / 2, 200) << "centred";
    // right() and bottom() name the last pixel inside the rectangle, so 1 is added to get the
    // edge: 380 across and 200 down, each 20 from the window's border.
    EXPECT_EQ(confirmButton(rating)->geometry().right() + 1, 400 - 20);
    EXPECT_EQ(confirmButton(rating)->geometry().bottom() + 1, 220 - 20);
    EXPECT_EQ(confirmButton(rating)->width(), 70);
    auto *cancel = child<QPushButton>(window, "ratingCancelButton");
    // Confirm starts at 380 − 70 = 310, so Cancel must end at 300.
    EXPECT_EQ(cancel->geometry().right() + 1, confirmButton(rating)->x() - 10);
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));

    clickStars(rating, 4);
    EXPECT_EQ(description(rating), QStringLiteral("4 星"));
    EXPECT_TRUE(confirmButton(rating)->isEnabled());
    // A click left of the first star takes the rating back to none, which also turns Confirm off
    // again.
    clickStars(rating, 0);
    EXPECT_EQ(rating.currentRating(), 0);
    EXPECT_EQ(description(rating), QStringLiteral("请点击星号进行评分"));
    EXPECT_FALSE(confirmButton(rating)->isEnabled());
}

TEST_F(FileActionWindowsTest, ConfirmingSendsTheScoreAndCompletesOnlyOnSuccess)
{
    // The odd score 7 is confirmed without touching the stars, to check that it is sent as stored
    // and not cut down to the 5 that the row shows.
    node->setRating(7);
    // Empty until the callback runs, so "not called" can be told from a score of 0. It is declared
    // before the window, whose callback refers to it.
    std::optional<qint64> completed;
    AFFileRatingWindowController rating(node, [&](qint64 score) { completed = score; });
    rating.showRatingWindow();
    // The delay holds the window in its submitting state for the two checks after the click.
    scriptReply(kScorePath, R"({"state":true})", 200ms);
    confirmButton(rating)->click();
    EXPECT_EQ(confirmButton(rating)->text(), QStringLiteral("提交中..."));
    EXPECT_FALSE(confirmButton(rating)->isEnabled());
    ASSERT_TRUE(tests::spinUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(*completed, 7);
    EXPECT_EQ(node->rating(), 7);
    EXPECT_FALSE(rating.window()->isVisible());
    const auto sent = requests(kScorePath);
    ASSERT_EQ(sent.size(), 1);
    // A form body with the file's id and the raw score.
    EXPECT_EQ(sent.first().body, QByteArray("file_id=") + m_fileID.toUtf8() + "&score=7");
    EXPECT_EQ(sent.first().header(QStringLiteral("X-Requested-With")), QStringLiteral("XMLHttpRequest"));
    EXPECT_EQ(sent.first().header(QStringLiteral("Accept")), QStringLiteral("*/*"));

    // Without a script the stand-in keeps the score.
    node->setRating(0);
    AFFileRatingWindowController again(node, {});
    again.showRatingWindow();
    clickStars(again, 2);
    confirmButton(again)->click();
    // No completion callback is given this time, so the node's own rating is the sign that the
    // reply has come.
    ASSERT_TRUE(tests::spinUntil([&] { return node->rating() == 2; }));
    // The score has also arrived on the service's side, not just in the local node.
    EXPECT_EQ(tree->entry(m_fileID)->score, 2);
}

TEST_F(FileActionWindowsTest, ARefusalAlertsAndKeepsTheWindowAndScore)
{
    struct Case {
        const char *name;
        QByteArray reply;
        QString alert;
        bool signedIn;
    };
    // An empty error text counts as none and gives the general message; a text from the service is
    // shown as it is; a body that isn't JSON has wording of its own. In the last case the reply is
    // unused, as being signed out is what must be reported.
    const Case cases[] = {
        {"empty error", R"({"state":false,"error":""})", QStringLiteral("评分失败|评分提交失败"), true},
        {"service text", R"({"state":false,"error":"不能评分"})", QStringLiteral("评分失败|不能评分"), true},
        {"not JSON", "<html>", QStringLiteral("评分失败|服务器响应格式错误"), true},
        {"signed out", {}, QStringLiteral("评分失败|请先登录后再进行评分"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The node outlives the loop pass, so a score left by an earlier case must not decide this
        // one.
        node->setRating(0);
        bool completed = false;
        AFFileRatingWindowController rating(node, [&](qint64) { completed = true; });
        rating.showRatingWindow();
        clickStars(rating, 3);
        if (c.signedIn)
            scriptReply(kScorePath, c.reply);
        else
            AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
        tests::AlertAnswerer answerer;
        confirmButton(rating)->click();
        // The callback and the node are looked at only after this, when the refusal has been
        // worked through.
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
        EXPECT_EQ(answerer.shown.first(), c.alert);
        ASSERT_TRUE(tests::spinUntil([&] { return confirmButton(rating)->isEnabled(); }));
        EXPECT_EQ(confirmButton(rating)->text(), QStringLiteral("确定"));
        EXPECT_TRUE(rating.window()->isVisible());
        // The chosen stars stay as they were, so the user can confirm again at once, while the
        // node keeps the old score.
        EXPECT_EQ(rating.currentRating(), 3);
        EXPECT_EQ(node->rating(), 0);
        EXPECT_FALSE(completed);
        if (!c.signedIn) {
            // The signed-in user is held by a shared object that outlives this loop pass, so the
            // session is set up again here.
            ASSERT_TRUE(start());
        }
    }
}

TEST_F(FileActionWindowsTest, ClosingTheRatingWindowMidRequestStillRates)
{
    // Must outlive the controller: the callback writes to it after `rating` has been destroyed.
    std::optional<qint64> completed;
    auto rating = std::make_unique<AFFileRatingWindowController>(node, [&](qint64 score) { completed = score; });
    rating->showRatingWindow();
    clickStars(*rating, 5);
    scriptReply(kScorePath, R"({"state":true})", 200ms);
    confirmButton(*rating)->click();
    rating->window()->close();
    // Here the whole controller goes, not just its window, and the rating must still be completed.
    // That is the opposite of the remark editor, whose reply is dropped once it is released, so
    // the reply handling here can't depend on the controller being alive.
    rating.reset();
    ASSERT_TRUE(tests::spinUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(*completed, 5);
    // Both the callback and the node are checked, as the two updates must happen without the
    // window.
    EXPECT_EQ(node->rating(), 5);
}

} // namespace
