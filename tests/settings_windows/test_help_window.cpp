// The help window against the stand-in service: the tab decision, the feedback form's posts and
// alerts, and the feedback history page.
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "settings/AFFeedbackRules.h"
#include "ui/AFProgressHUD.h"
#include "settings/windows/AFFeedbackListViewController.h"
#include "settings/windows/AFHelpPageViewController.h"
#include "settings/windows/AFHelpViewController.h"
#include "settings/windows/AFHelpWindowController.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tests/support/stub_server.h"
#include "tools/standin/endpoints_feedback.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSysInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, since the next line reads the current user that signing in provides.
        // If it fails, gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(signedIn.start());
        userID = AFDataCenter::sharedDataCenter()->currentUser()->userID().toString();
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            AFFeedbackRules::RefreshFeedbackListNotification, nullptr, nullptr,
            [this](const platform::Notification &) { ++refreshes; });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it must be gone before the fixture is destroyed.
        platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        // Lets work that is still queued run while the service and the other members exist.
        tests::spinFor(10ms);
    }

    standin::VexoService &service() { return signedIn.service; }
    QList<standin::RecordedRequest> countRequests() { return signedIn.requests(QStringLiteral("/user/feedback_count")); }
    // The final slash matters to callers: the form posts to a path ending in "/mapp" while the
    // history page loads one ending in "/mapp/", and neither suffix matches the other.
    QList<standin::RecordedRequest> requestsEndingWith(const QString &suffix)
    {
        QList<standin::RecordedRequest> found;
        for (const auto &r : service().requests())
            if (r.path.endsWith(suffix))
                found << r;
        return found;
    }

    // A help window whose tab decision has been taken.
    std::unique_ptr<AFHelpWindowController> decided()
    {
        auto controller = std::make_unique<AFHelpWindowController>();
        controller->showWindow();
        // The page controller stays null until the count reply, or the lack of a user, has settled
        // the number of tabs, so its appearance marks the decision.
        EXPECT_TRUE(tests::spinUntil([&] { return controller->pageViewController() != nullptr; }));
        tests::spinFor(50ms); // laid out
        return controller;
    }

    // Found by object name, and null if the window has no such child.
    static QWidget *segmentedControl(AFHelpWindowController &controller)
    {
        return controller.window()->findChild<QWidget *>(QStringLiteral("segmentedControl"));
    }

    // Waits for the page's asynchronous answer. On a timeout the result is an invalid QVariant,
    // which reads as an empty string, so callers that poll for a text just try again.
    static QVariant evaluate(QWebEngineView *view, const QString &script)
    {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        tests::spinUntil([&] { return done; }, 5s);
        return result;
    }

    // Goes through view(), so the page's widgets exist before the search.
    static QWebEngineView *historyView(AFFeedbackListViewController *page)
    {
        return page->view()->findChild<QWebEngineView *>(QStringLiteral("feedbackWebView"));
    }

    tests::SignedInService signedIn;
    QString userID;
    // Raised by the observer from SetUp: a successful post is expected to add one, a failed one
    // nothing.
    int refreshes = 0;

private:
    platform::NotificationCenter::Token m_token = 0;
};

// Two tabs need a positive count from a successful reply. Whatever else comes back, the window
// falls back to the help page alone.
TEST_F(HelpWindowTest, TheCountDecidesTheTabsOnce)
{
    using Scripted = standin::FeedbackStandin::ScriptedReply;
    struct Case {
        const char *name;
        std::optional<Scripted> reply; // nullopt: the stand-in's own count
        int storedPosts;
        bool signedOut;
        bool twoTabs;
    };
    // The HTTP 500 body holds a count of 9, so that row passes only if the status is looked at
    // before the body. The text "2" counts as a number, and -1 is treated like 0.
    const Case cases[] = {
        {"count 3", std::nullopt, 3, false, true},
        {"count \"2\"", Scripted{200, R"({"state":true,"data":{"count":"2"}})"}, 0, false, true},
        {"count 0", Scripted{200, R"({"state":true,"data":{"count":0}})"}, 0, false, false},
        {"count -1", Scripted{200, R"({"state":true,"data":{"count":-1}})"}, 0, false, false},
        {"no count", Scripted{200, R"({"state":true,"data":{}})"}, 0, false, false},
        {"no data", Scripted{200, R"({"state":true})"}, 0, false, false},
        {"not JSON", Scripted{200, "<html>busy</html>"}, 0, false, false},
        {"HTTP 500", Scripted{500, R"({"data":{"count":9}})"}, 0, false, false},
        {"signed out", std::nullopt, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::FeedbackStandin::scriptCountReply(service(), c.reply);
        // Tops the store up to the wanted number: with 3 wanted and none stored it adds three.
        // They stay for the later cases, so in "signed out" the single tab comes from the missing
        // user and not from an empty store.
        for (int i = standin::FeedbackStandin::posts(service(), userID).size(); i < c.storedPosts; ++i)
            standin::FeedbackStandin::addPost(service(), userID, {{QStringLiteral("title"), QStringLiteral("旧反馈")}});
        // Kept so that the signed-out case can put the same user back.
        const auto user = AFDataCenter::sharedDataCenter()->currentUser();
        if (c.signedOut)
            AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
        // From here the recorded requests belong to this case, which the exact counts below rely
        // on.
        service().clearRequests();
        auto controller = decided();
        ASSERT_NE(controller->pageViewController(), nullptr);
        // Without a user the window settles on one tab without asking the service.
        EXPECT_EQ(countRequests().size(), c.signedOut ? 0 : 1);
        EXPECT_EQ(controller->pageViewController()->pageCount(), c.twoTabs ? 2 : 1);
        EXPECT_EQ(controller->pageViewController()->currentIndex(), 0);
        // The control exists in both layouts and is merely hidden when there is one page, so the
        // pointer must not be null even then.
        QWidget *control = segmentedControl(*controller);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->isVisible(), c.twoTabs);
        QWidget *tabs = controller->window()->findChild<QWidget *>(QStringLiteral("tabView"));
        ASSERT_NE(tabs, nullptr);
        if (c.twoTabs) {
            EXPECT_EQ(control->mapTo(controller->window(), QPoint(0, 0)), QPoint(20, 20));
            EXPECT_EQ(control->findChild<QPushButton *>(QStringLiteral("segment0"))->text(), QStringLiteral("找客服"));
            EXPECT_EQ(control->findChild<QPushButton *>(QStringLiteral("segment1"))->text(), QStringLiteral("反馈历史"));
        } else {
            // The help page alone fills the window.
            EXPECT_EQ(tabs->mapTo(controller->window(), QPoint(0, 0)), QPoint(0, 0));
            EXPECT_EQ(tabs->size(), controller->window()->size());
        }
        // Later shows ask nothing again.
        controller->window()->close();
        controller->showWindow();
        // A fixed wait, because the test expects nothing to happen: a second count request would
        // have time to arrive before the next check.
        tests::spinFor(200ms);
        EXPECT_EQ(countRequests().size(), c.signedOut ? 0 : 1);
        EXPECT_TRUE(controller->window()->isVisible());
        if (c.signedOut)
            AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    }
}

TEST_F(HelpWindowTest, WindowAndPageSwitching)
{
    // Stored posts make the count positive, which gives the window the second page this test
    // switches to.
    for (int i = 0; i < 2; ++i)
        standin::FeedbackStandin::addPost(service(), userID, {{QStringLiteral("title"), QStringLiteral("旧反馈")}});
    auto controller = decided();
    QWidget *window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("帮助与反馈"));
    EXPECT_EQ(window->minimumSize(), QSize(700, 500));
    AFHelpPageViewController *pages = controller->pageViewController();
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("tabView"));
    ASSERT_NE(stack, nullptr);
    // With two pages the valid indexes are 0 and 1. These are the nearest values outside, and both
    // the controller and the stack must stay where they were.
    for (qint64 ignored : {qint64(-1), qint64(2)}) {
        pages->switchToPageAtIndex(ignored);
        EXPECT_EQ(pages->currentIndex(), 0);
        EXPECT_EQ(stack->currentIndex(), 0);
    }
    // One click has to move three things together: the page index, the widget the stack shows and
    // the checked segment.
    QTest::mouseClick(segmentedControl(*controller)->findChild<QPushButton *>(QStringLiteral("segment1")), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(stack->currentWidget(), controller->feedbackListViewController()->view());
    EXPECT_TRUE(segmentedControl(*controller)->findChild<QPushButton *>(QStringLiteral("segment1"))->isChecked());
    // A count reply after the controller is gone is dropped; the shared HUD is not taken down
    // with the window.
    service().clearRequests();
    // This window is never shown, yet a count request is expected below, so the question goes out
    // without waiting for showWindow().
    auto late = std::make_unique<AFHelpWindowController>();
    // Becomes null if the HUD is destroyed, which is how the checks below tell.
    QPointer<QWidget> hud(AFProgressHUD::sharedHUD()->hudView());
    ASSERT_FALSE(hud.isNull());
    // Qt deletes child widgets with their parent. The HUD sits inside the window at this moment,
    // so it has to be taken out before the window goes.
    EXPECT_TRUE(late->window()->isAncestorOf(hud));
    late.reset();
    ASSERT_TRUE(tests::spinUntil([&] { return countRequests().size() == 1; }));
    // Time for the late reply to come in and be dropped.
    tests::spinFor(300ms);
    EXPECT_FALSE(hud.isNull());
    EXPECT_FALSE(hud->isVisible());
}

// Tests the help page on its own, without the window or its tab decision.
class HelpPageTest : public HelpWindowTest {
protected:
    void SetUp() override
    {
        // The base goes first so that the page is created with the service running and a user
        // signed in.
        HelpWindowTest::SetUp();
        page = std::make_unique<AFHelpViewController>();
        root = page->view();
        root->show();
        field = root->findChild<QLineEdit *>(QStringLiteral("inputField"));
        send = root->findChild<QPushButton *>(QStringLiteral("sendButton"));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(send, nullptr);
    }

    QList<QJsonObject> posts() { return standin::FeedbackStandin::posts(service(), userID); }
    // Finds a tile by its visible title; null if there is none.
    QPushButton *tileButton(const QString &title)
    {
        for (QPushButton *tile : root->findChildren<QPushButton *>(QStringLiteral("serviceTile")))
            if (tile->text() == title)
                return tile;
        return nullptr;
    }

    std::unique_ptr<AFHelpViewController> page;
    QWidget *root = nullptr;
    QLineEdit *field = nullptr;
    QPushButton *send = nullptr;
};

TEST_F(HelpPageTest, ThePageShowsItsSections)
{
    const QList<QPushButton *> questions = root->findChildren<QPushButton *>(QStringLiteral("questionButton"));
    ASSERT_EQ(questions.size(), 7);
    EXPECT_EQ(questions.first()->text(), QStringLiteral("如何在线开发票"));
    EXPECT_EQ(questions.last()->text(), QStringLiteral("如何将文件投屏到大屏"));
    const QList<QWidget *> tiles = root->findChildren<QWidget *>(QStringLiteral("serviceTile"));
    ASSERT_EQ(tiles.size(), 10);
    EXPECT_EQ(root->findChild<QWidget *>(QStringLiteral("serviceGrid"))->height(), 255);
    // Two rows of five.
    QSet<int> rows, columns;
    // A tile is 120 wide and the gap is 15, so columns start every 135: 0, 135, 270, 405, 540. Two
    // rows give 120 + 15 + 120 = 255, the grid height checked above.
    for (QWidget *tile : tiles) {
        rows << tile->y();
        columns << tile->x();
        EXPECT_EQ(tile->size(), QSize(120, 120));
    }
    EXPECT_EQ(rows, (QSet<int>{0, 135}));
    EXPECT_EQ(columns, (QSet<int>{0, 135, 270, 405, 540}));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("输入您的问题..."));
    EXPECT_EQ(root->findChild<QWidget *>(QStringLiteral("inputContainer"))->height(), 60);
    // -1 means that no tile has been chosen yet.
    EXPECT_EQ(page->selectedServiceIndex(), -1);
}

// The page's scroll bar copies a kept picture when it can: at every position and state it must look
// as a plain scroll bar with the same range, position and palette, both when it draws the picture
// and when it finds it already made.
TEST_F(HelpPageTest, TheScrollBarLooksAsAPlainOneAtEveryPosition)
{
    auto *scrollView = root->findChild<QScrollArea *>(QStringLiteral("scrollView"));
    ASSERT_NE(scrollView, nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return scrollView->verticalScrollBar()->isVisible(); }));
    QScrollBar *bar = scrollView->verticalScrollBar();
    // With an empty range, top, middle and bottom would be the same position and the table would
    // prove little.
    ASSERT_GT(bar->maximum(), 0);
    struct Case {
        const char *name;
        int value;
        bool enabled;
    };
    // The last row returns to the first state, after the bar has been moved and disabled in
    // between.
    const Case cases[] = {
        {"top", 0, true},
        {"middle", bar->maximum() / 2, true},
        {"bottom", bar->maximum(), true},
        {"middle, disabled", bar->maximum() / 2, false},
        {"top again", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar->setEnabled(c.enabled);
        bar->setValue(c.value);
        // The reference bar copies everything that affects the drawing: range, page step, value,
        // enabled state, palette and size. Leaving one out would make the pictures differ for
        // reasons that have nothing to do with the kept picture.
        QScrollBar plain(Qt::Vertical, scrollView);
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(c.value);
        plain.setEnabled(c.enabled);
        plain.setPalette(bar->palette());
        plain.resize(bar->size());
        const QImage expected = plain.grab().toImage();
        EXPECT_EQ(bar->grab().toImage(), expected);
        // Not a duplicate: the second grab of an unchanged bar is the one that can find the
        // picture already made.
        EXPECT_EQ(bar->grab().toImage(), expected);
    }
    bar->setEnabled(true);
}

TEST_F(HelpPageTest, ReturnSendsOnceAndSuccessEmptiesTheFieldAfterItsAlert)
{
    // Empty text: nothing at all.
    tests::AlertAnswerer answerer;
    QTest::keyClick(field, Qt::Key_Return);
    // Nothing should happen, so there is no event to wait for and a fixed time has to do.
    tests::spinFor(300ms);
    EXPECT_TRUE(answerer.shown.isEmpty());
    EXPECT_TRUE(requestsEndingWith(QStringLiteral("/mapp")).isEmpty());

    QString fieldWhenAlerted;
    // Runs while the alert is up and notes the text at that moment. It shows that the field is
    // emptied after the alert and not before.
    answerer.handler = [&](QMessageBox *) {
        fieldWhenAlerted = field->text();
        return tests::AlertAnswerer::Handling::AsUsual;
    };
    // The "&" checks that the text survives the encoding of the post in one piece.
    field->setText(QStringLiteral("无法上传 & 下载"));
    QTest::keyClick(field, Qt::Key_Return);
    // While the post is out: the field and the button are off.
    EXPECT_FALSE(field->isEnabled());
    // Checked before the main loop runs again, so the controls must go off inside the key press
    // itself. That is what stops a second Return from posting twice.
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("正在提交反馈..."));
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    // The answerer records each alert as its title and its text, joined by "|".
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("提交成功|感谢你的宝贵建议")});
    EXPECT_EQ(fieldWhenAlerted, QStringLiteral("无法上传 & 下载"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(send->isEnabled());
    // The hint after a post differs from the one the page starts with.
    EXPECT_EQ(field->placeholderText(), QStringLiteral("找不到你要的答案？点此反馈"));
    // The one notification that tells an open history page to reload.
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(posts().size(), 1);
    EXPECT_EQ(posts().first().value(QStringLiteral("title")).toString(), QStringLiteral("无法上传 & 下载"));
    EXPECT_EQ(posts().first().value(QStringLiteral("content")).toString(), QStringLiteral("无法上传 & 下载"));
    EXPECT_EQ(posts().first().value(QStringLiteral("device_system_version")).toString(), QSysInfo::prettyProductName());
    EXPECT_EQ(requestsEndingWith(QStringLiteral("/mapp")).size(), 1);
}

// A question button posts its own text at once, while a tile sends nothing and sets a category
// that stays for the posts after it.
TEST_F(HelpPageTest, TilesSetTheCategoryOfLaterPostsAndQuestionsSendThemselves)
{
    tests::AlertAnswerer answerer;
    QPushButton *question = nullptr;
    for (QPushButton *b : root->findChildren<QPushButton *>(QStringLiteral("questionButton")))
        if (b->text() == QStringLiteral("转码失败怎么办"))
            question = b;
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question, Qt::LeftButton);
    EXPECT_NE(question->findChild<QObject *>(QStringLiteral("clickAnimation")), nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return posts().size() == 1; }));
    // No tile has been chosen yet, so the post must leave the category key out altogether.
    EXPECT_FALSE(posts().at(0).contains(QStringLiteral("cate")));
    EXPECT_EQ(posts().at(0).value(QStringLiteral("title")).toString(), QStringLiteral("转码失败怎么办"));

    QPushButton *community = tileButton(QStringLiteral("社区"));
    ASSERT_NE(community, nullptr);
    QTest::mouseClick(community, Qt::LeftButton);
    EXPECT_EQ(page->selectedServiceIndex(), 6);
    // Two posts after one click show that the category is not used up by the first.
    for (const char *text : {"第一条", "第二条"}) {
        // The field is off while a post is out, so the next text has to wait for the one before
        // it.
        tests::spinUntil([&] { return field->isEnabled(); });
        field->setText(QString::fromUtf8(text));
        QTest::mouseClick(send, Qt::LeftButton);
        // Waits for the title and not for a number of posts, so the category is read from the post
        // just sent.
        ASSERT_TRUE(tests::spinUntil([&, text] {
            return !posts().isEmpty() && posts().last().value(QStringLiteral("title")).toString() == QString::fromUtf8(text);
        }));
        EXPECT_EQ(posts().last().value(QStringLiteral("cate")).toString(), QStringLiteral("社区"));
    }
    // One alert for the question and two for the typed posts. Waiting for all three keeps an alert
    // from opening during the hover checks.
    tests::spinUntil([&] { return answerer.shown.size() == 3; });

    // Hover: any other tile lights up and goes back; the selected one keeps its colours.
    QWidget *selected = community;
    QWidget *other = tileButton(QStringLiteral("存储"));
    // Taken before any hover, as the value the selected tile must still have afterwards.
    const QColor selectedBackground = platform::ui::Layer::of(selected)->backgroundColor();
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    // sendEvent delivers before it returns, so the colours can be checked on the next line without
    // moving a real pointer.
    QApplication::sendEvent(other, &enter);
    EXPECT_EQ(platform::ui::Layer::of(other)->backgroundColor(), platform::ui::selectedControlColor());
    EXPECT_EQ(platform::ui::Layer::of(other)->borderColor(), platform::ui::systemBlueColor());
    QApplication::sendEvent(other, &leave);
    EXPECT_EQ(platform::ui::Layer::of(other)->backgroundColor(), platform::ui::controlBackgroundColor());
    QApplication::sendEvent(selected, &enter);
    QApplication::sendEvent(selected, &leave);
    EXPECT_EQ(platform::ui::Layer::of(selected)->backgroundColor(), selectedBackground);
    EXPECT_EQ(platform::ui::Layer::of(selected)->borderColor(), platform::ui::systemBlueColor());
}

TEST_F(HelpPageTest, FailuresAlertAndKeepTheText)
{
    struct Case {
        const char *name;
        tests::StubReply reply;
        const char *shown;
    };
    // An error text from the service is shown as it is. An errno without one gets a general
    // message, even when the number comes as text. A reply that is not JSON and a bad HTTP status
    // have messages of their own, the latter with the code in it.
    const Case cases[] = {
        {"errno with error", tests::StubReply::json(R"({"errno":3,"error":"标题不能为空"})"), "提交失败|标题不能为空"},
        {"errno text", tests::StubReply::json(R"({"errno":"5"})"), "提交失败|提交失败，请稍后重试"},
        {"not JSON", tests::StubReply::text("busy"), "提交失败|服务器响应异常"},
        {"HTTP 502", tests::StubReply::json("{}", 502), "提交失败|服务器错误: 502"},
    };
    tests::StubServer feedback;
    // The page was built in SetUp, before this change, so the cases work only if the address is
    // looked up for each post.
    qputenv("HALVERN_HOST_FEEDBACK", feedback.baseUrl().toString().toUtf8());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        feedback.on(QStringLiteral("POST"), QStringLiteral("/mapp"), c.reply);
        // A new answerer for each case, so its list holds that case's alert alone.
        tests::AlertAnswerer answerer;
        field->setText(QStringLiteral("保留这段文字"));
        QTest::mouseClick(send, Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
        EXPECT_EQ(answerer.shown, QStringList{QString::fromUtf8(c.shown)});
        EXPECT_EQ(field->text(), QStringLiteral("保留这段文字"));
        EXPECT_TRUE(field->isEnabled());
    }
    // No failure may make the history reload.
    EXPECT_EQ(refreshes, 0);
    signedIn.service.exportEnvironment();

    // Signed out: an alert, nothing sent.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    feedback.clearRequests();
    tests::AlertAnswerer answerer;
    // The field still holds the text kept by the last failure, so the click gets past the check
    // for empty text and reaches the one for a user.
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("提示|请先登录后再提交反馈")});
    EXPECT_TRUE(feedback.requests().isEmpty());
    EXPECT_TRUE(requestsEndingWith(QStringLiteral("/mapp")).isEmpty());
}

class HistoryTest : public HelpWindowTest {
protected:
    void SetUp() override
    {
        // Qt WebEngine reads these flags when its browser engine starts, so they have to be set
        // before the first web view is created.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --ignore-certificate-errors");
        HelpWindowTest::SetUp();
    }
};

TEST_F(HistoryTest, ASubmittedPostGivesANewWindowItsHistory)
{
    {
        // The form and its answerer live in this block, so both are gone before the window under
        // test opens.
        AFHelpViewController form;
        // Builds the widgets, so that the input field can be found below.
        form.view();
        tests::AlertAnswerer answerer;
        form.view()->findChild<QLineEdit *>(QStringLiteral("inputField"))->setText(QStringLiteral("第一次反馈 <b>粗</b>"));
        form.sendMessage();
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    }
    auto controller = decided();
    // The post sent above is what makes the count positive and adds the second tab.
    ASSERT_EQ(controller->pageViewController()->pageCount(), 2);
    controller->pageViewController()->switchToPageAtIndex(1);
    AFFeedbackListViewController *history = controller->feedbackListViewController();
    QWebEngineView *view = historyView(history);
    ASSERT_NE(view, nullptr);
    // The script gives '' while the list is not there yet, so the loop can poll during loading.
    // Comparing textContent with the raw text shows that the tags reached the page as characters
    // and not as markup.
    ASSERT_TRUE(tests::spinUntil([&] {
        return evaluate(view, QStringLiteral("document.querySelector('#feedbackList .feedback') ? "
                                             "document.querySelector('#feedbackList .feedback').textContent : ''"))
                   .toString() == QStringLiteral("第一次反馈 <b>粗</b>");
    }, 15s));
    EXPECT_TRUE(tests::spinUntil([&] { return !history->progressIndicator()->isVisible(); }));
    const auto pageRequests = requestsEndingWith(QStringLiteral("/mapp/"));
    // Opening the tab must load the page once, not once for the build and again for the switch.
    ASSERT_EQ(pageRequests.size(), 1);
    const QMap<QString, QString> pairs = AFDataCenter::sharedDataCenter()->currentUser()->loginCookiesDictionary();
    EXPECT_EQ(pageRequests.first().header(QStringLiteral("Cookie")), AFFeedbackRules::cookieHeader(pairs));
    // The separator proves that more than one cookie was sent, so the comparison above covers the
    // joining as well.
    EXPECT_TRUE(pageRequests.first().header(QStringLiteral("Cookie")).contains(QStringLiteral("; ")));
    tests::spinFor(500ms);
    tests::screenshot(controller->window(), QStringLiteral("help-window-history"));
    // Besides the picture, this hides the history tab, which the refresh below depends on.
    controller->pageViewController()->switchToPageAtIndex(0);
    tests::spinFor(300ms);
    tests::screenshot(controller->window(), QStringLiteral("help-window-help"));

    // A refresh reloads the page while its tab is hidden, through 0.1 and 0.5.
    QList<int> values;
    // The bar runs to 1000, so the steps 0.1 and 0.5 arrive as 100 and 500 and a finished load as
    // 1000.
    QObject::connect(history->progressIndicator(), &QProgressBar::valueChanged, [&](int v) { values << v; });
    platform::NotificationCenter::defaultCenter().post(AFFeedbackRules::RefreshFeedbackListNotification);
    ASSERT_TRUE(tests::spinUntil([&] { return requestsEndingWith(QStringLiteral("/mapp/")).size() == 2; }, 15s));
    ASSERT_TRUE(tests::spinUntil([&] { return values.contains(1000); }, 15s));
    // indexOf gives -1 for a missing value, so a run without 500 fails the comparison too.
    EXPECT_TRUE(values.indexOf(100) >= 0 && values.indexOf(100) < values.indexOf(500)) << values.size();
    EXPECT_FALSE(history->progressIndicator()->isVisible());
}

TEST_F(HistoryTest, TheCookieGoesNowhereElseAndMessagesShowLiterally)
{
    tests::StubServer elsewhere;
    elsewhere.on(QStringLiteral("GET"), QStringLiteral("/landing"), tests::StubReply::text("elsewhere"));
    // The history address now answers with a redirect to a second server, which must not receive
    // the login cookie.
    standin::FeedbackStandin::setHistoryRedirect(service(), elsewhere.url(QStringLiteral("/landing")).toString());
    AFFeedbackListViewController history;
    // Asking for the view is enough to start the load; nothing else here requests the page.
    QWebEngineView *view = historyView(&history);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return !elsewhere.requests(QStringLiteral("/landing")).isEmpty(); }, 15s));
    const auto first = requestsEndingWith(QStringLiteral("/mapp/"));
    ASSERT_EQ(first.size(), 1);
    // Shows that a cookie was sent to the service, so its absence at the landing page means it was
    // held back.
    EXPECT_FALSE(first.first().header(QStringLiteral("Cookie")).isEmpty());
    for (const standin::RecordedRequest &landing : elsewhere.requests(QStringLiteral("/landing")))
        EXPECT_TRUE(landing.header(QStringLiteral("Cookie")).isEmpty()) << landing.header(QStringLiteral("Cookie")).toStdString();

    // Messages: an error text with markup, and signed out.
    history.showEmptyMessage(QStringLiteral("加载失败: <b>x</b>"));
    ASSERT_TRUE(tests::spinUntil([&] {
        return evaluate(view, QStringLiteral("document.getElementById('message') ? document.getElementById('message').textContent : ''"))
                   .toString() == QStringLiteral("加载失败: <b>x</b>");
    }, 10s));
    // With the message shown as text the page holds no b element; had the tags been parsed, there
    // would be one.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('b').length")).toInt(), 0);
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    // Without a user the page shows a message of its own. Its text differs from the earlier one,
    // so the old message cannot satisfy the wait.
    history.loadFeedbackPage();
    ASSERT_TRUE(tests::spinUntil([&] {
        return evaluate(view, QStringLiteral("document.getElementById('message') ? document.getElementById('message').textContent : ''"))
                   .toString() == QStringLiteral("请先登录后查看反馈历史");
    }, 10s));
}

} // namespace
