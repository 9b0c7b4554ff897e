// The chat window against the stand-in's chat page over https: the login check, cookies stored
// before each load, an expired login, failures, the page's dialogs and new windows.
#include "tests/social/social_fixture.h"

#include "social/AFChatWindowController.h"
#include "tests/support/screenshot.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

using namespace socialtest;

namespace {

// Finds the web view by its object name, so the tests depend on the name "chatWebView" staying as
// it is.
class ChatWindowTest : public SignedInWebTest {
protected:
    static QWebEngineView *webViewOf(AFChatWindowController &controller)
    {
        return controller.window()->findChild<QWebEngineView *>(QStringLiteral("chatWebView"));
    }

    QList<standin::RecordedRequest> chatLoads() { return requestsOf(QStringLiteral("message")); }
};

// The login check has to come before both the window and the load: without a user there is one
// alert, recorded as "title|text", and nothing else happens.
TEST_F(ChatWindowTest, WithoutAUserAnAlertAndNoRequest)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    tests::AlertAnswerer answerer;
    AFChatWindowController controller;
    controller.showChatWindow();
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("未登录|请先登录后再使用我聊功能")});
    // Gives a request sent by mistake time to arrive; checking at once would pass too easily.
    tests::spinFor(500ms);
    EXPECT_TRUE(chatLoads().isEmpty());
    EXPECT_FALSE(controller.window()->isVisible());
}

// Shows the window twice with a close in between. Closing only hides it, so the second show must
// reuse the same widget and still load the page afresh.
TEST_F(ChatWindowTest, EachShowLoadsOnceAfterItsCookiesInTheSameWindow)
{
    AFChatWindowController controller;
    QWidget *window = controller.window();
    ASSERT_NE(webViewOf(controller), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("我聊 - Halvern"));
    EXPECT_EQ(window->size(), QSize(1200, 800));
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->isVisible()); // nothing before the first show

    const QString cookie = AFDataCenter::sharedDataCenter()->currentUser()->cookie();
    QList<QNetworkCookie> stored;
    // Connected before the first show, so that the cookies written for both loads are caught.
    QObject::connect(webViewOf(controller)->page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     &controller, [&](const QNetworkCookie &c) { stored << c; });
    controller.showChatWindow();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(waitForLoaded(webViewOf(controller), QStringLiteral("conversations")));
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.showChatWindow();
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    // Waits for the second load, then a little longer, so that a surplus third one would break the
    // exact count below.
    ASSERT_TRUE(tests::spinUntil([&] { return chatLoads().size() == 2; }, 15s));
    tests::spinFor(300ms);

    const QList<standin::RecordedRequest> loads = chatLoads();
    ASSERT_EQ(loads.size(), 2);
    for (const standin::RecordedRequest &load : loads) {
        SCOPED_TRACE(load.path.toStdString());
        EXPECT_EQ(load.queryValue(QStringLiteral("ac")), QStringLiteral("chat"));
        // Every login cookie was stored before the load left.
        const QString header = load.header(QStringLiteral("Cookie"));
        // The stored login text is a list parted by semicolons; its parts are looked for one by
        // one, since the engine may send them in another order.
        for (const QString &part : cookie.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            EXPECT_TRUE(header.contains(part.trimmed())) << header.toStdString();
    }

    // The cookies: secure, for the session only, on the service's domain.
    const QMap<QString, QString> pairs = AFDataCenter::sharedDataCenter()->currentUser()->loginCookiesDictionary();
    ASSERT_FALSE(pairs.isEmpty());
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        bool found = false;
        // Both shows store the cookies, so a name can occur more than once, and every occurrence
        // has to carry the right value and attributes.
        for (const QNetworkCookie &c : stored) {
            if (QString::fromUtf8(c.name()) != it.key())
                continue;
            found = true;
            EXPECT_EQ(QString::fromUtf8(c.value()), it.value());
            EXPECT_TRUE(c.isSecure());
            // A session cookie has no expiry date, so it is not meant to outlast the engine's
            // session.
            EXPECT_TRUE(c.isSessionCookie());
            EXPECT_EQ(c.domain(), QStringLiteral("127.0.0.1"));
        }
        EXPECT_TRUE(found);
    }
    tests::spinFor(1s);
    tests::screenshot(window, QStringLiteral("chat-window"));
}

// The client still holds a user while the service has ended the session. The load goes out with
// the old cookies, the controller signs the user out, and that first notification deletes the
// controller. The second one, with its reason, must still be posted, so the sign-out path may not
// touch the controller's members after the first.
TEST_F(ChatWindowTest, AStaleLoginSignsOutClosesAndSurvivesTheMainWindowGoing)
{
    tests::AlertAnswerer answerer;
    // On the heap because the observer below deletes it; the guards turn null when the objects go,
    // so they can be checked afterwards.
    auto *controller = new AFChatWindowController;
    QPointer<AFChatWindowController> guard(controller);
    QPointer<QWidget> window(controller->window());
    standin::authStandin(service()).endAllSessions();
    // As the main window does at logout: the controller goes with it.
    auto &center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(AFUserDidLogoutNotification, nullptr, nullptr,
                                          [&](const platform::Notification &n) {
                                              // Only the plain logout has no user info, so the
                                              // deletion falls between the two notifications and
                                              // not after the second.
                                              if (n.userInfo.isEmpty())
                                                  delete guard.data();
                                          });
    controller->showChatWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return logoutReasons.size() >= 2; }, 15s));
    // The observer refers to local variables, so it must be gone before the test returns.
    center.removeObserver(token);
    tests::spinFor(200ms);
    // The order matters: the plain logout comes first and is recorded as an empty text, then the
    // one naming the expired chat login.
    EXPECT_EQ(logoutReasons, (QStringList{QString(), QStringLiteral("chat_cookie_expired")}));
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser(), nullptr);
    EXPECT_TRUE(guard.isNull());
    // The window may have been destroyed with its controller or merely hidden; either will do.
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_TRUE(answerer.shown.isEmpty()) << answerer.shown.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(chatLoads().isEmpty());
    EXPECT_FALSE(chatLoads().constFirst().header(QStringLiteral("Cookie")).isEmpty());
}

// The same expiry with a controller that outlives the logout. Here the window still exists, so it
// must have been hidden explicitly, along with the loading indicator.
TEST_F(ChatWindowTest, AStaleLoginClosesTheKeptWindow)
{
    AFChatWindowController controller;
    standin::authStandin(service()).endAllSessions();
    controller.showChatWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return logoutReasons.size() >= 2; }, 15s));
    EXPECT_EQ(logoutReasons, (QStringList{QString(), QStringLiteral("chat_cookie_expired")}));
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_FALSE(controller.loadingIndicator()->isVisible());
}

// A server error is not an expired login: the user stays signed in, no logout is posted and the
// window stays open. The second case reuses the controller, which shows that a failed load does
// not block the next show.
TEST_F(ChatWindowTest, OtherFailuresAlertAndKeepTheWindowAndLogin)
{
    struct Case {
        int status;
        const char *expectedText;
    };
    const Case cases[] = {{500, "加载失败|无法加载我聊页面：HTTP 500"}, {503, "加载失败|无法加载我聊页面：HTTP 503"}};
    AFChatWindowController controller;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        standin::SocialStandin::setChatStatus(service(), c.status);
        // A new answerer for each case starts with an empty list, so the wait below cannot be met
        // by the previous alert.
        tests::AlertAnswerer answerer;
        controller.showChatWindow();
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }, 15s));
        // Only the beginning is compared, which leaves room for further detail after the status.
        EXPECT_TRUE(answerer.shown.constFirst().startsWith(QString::fromUtf8(c.expectedText)))
            << answerer.shown.constFirst().toStdString();
        EXPECT_TRUE(controller.window()->isVisible());
        EXPECT_NE(AFDataCenter::sharedDataCenter()->currentUser(), nullptr);
    }
    EXPECT_TRUE(logoutReasons.isEmpty());
}

TEST_F(ChatWindowTest, PageDialogsAreAnswered)
{
    AFChatWindowController controller;
    controller.showChatWindow();
    QWebEngineView *view = webViewOf(controller);
    ASSERT_TRUE(waitForLoaded(view, QStringLiteral("confirmButton")));
    struct Case {
        const char *button;
        const char *result;
    };
    // The button pressed in the dialog must come back to the page as the return value of
    // confirm().
    const Case cases[] = {{"确定", "true"}, {"取消", "false"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        tests::AlertAnswerer answerer(QString::fromUtf8(c.button));
        // The click is put off with a timer so that this script returns first. A direct click
        // would open the dialog inside the script, and evaluate would not get its answer until the
        // dialog was closed.
        evaluate(view, QStringLiteral("setTimeout(function () { document.getElementById('confirmButton').click(); }, 0)"));
        ASSERT_TRUE(tests::spinUntil([&] {
            return evaluate(view, QStringLiteral("document.getElementById('confirmResult').textContent")).toString()
                   == QString::fromUtf8(c.result);
        }));
        EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("确认|确定删除吗？")});
        // Cleared so that the next case can only pass on a fresh answer.
        evaluate(view, QStringLiteral("document.getElementById('confirmResult').textContent = ''"));
    }
    tests::AlertAnswerer answerer;
    evaluate(view, QStringLiteral("setTimeout(function () { document.getElementById('alertButton').click(); }, 0)"));
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("提示|你好")});
}

// A link that asks for a new window must load in the existing view, and the page it leads to must
// still be able to post its form with the login.
TEST_F(ChatWindowTest, ABlankTargetLinkAndAFormStayInTheWindow)
{
    AFChatWindowController controller;
    controller.showChatWindow();
    QWebEngineView *view = webViewOf(controller);
    ASSERT_TRUE(waitForLoaded(view, QStringLiteral("blankLink")));
    // The centre of the link relative to the visible page, used below as the click position within
    // the widget.
    const QVariantList rect = evaluate(view, QStringLiteral(
        "(function(){var r=document.getElementById('blankLink').getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()"))
                                  .toList();
    ASSERT_EQ(rect.size(), 2);
    // A real click (the page may not open windows by script); the view takes input once it has
    // drawn its first frame, so the click is repeated until the page reacts.
    const auto detailShown = [&] {
        // While the element is missing the script gives null, which reads as an empty text, so
        // polling simply goes on.
        return evaluate(view, QStringLiteral("document.getElementById('view') && document.getElementById('view').textContent"))
                   .toString() == QStringLiteral("详情");
    };
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        // The web view draws through an inner widget that takes its input, set as its focus proxy;
        // a click sent to the outer view may not reach the page.
        QWidget *input = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(rect[0].toInt(), rect[1].toInt()));
        shown = tests::spinUntil(detailShown, 3s);
    }
    ASSERT_TRUE(shown);
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Exactly one visible top-level window means that the link opened no second one.
    EXPECT_EQ(std::count_if(windows.cbegin(), windows.cend(), [](QWidget *w) { return w->isVisible(); }), 1);
    EXPECT_EQ(view->url().query(QUrl::FullyDecoded), QStringLiteral("ac=chat&view=detail"));

    // The page's own form posts into the user's conversation with the login cookies.
    evaluate(view, QStringLiteral("document.getElementById('messageText').value = '晚上好 & 再见';"
                                  "document.getElementById('sendForm').submit();"));
    const QString userID = AFDataCenter::sharedDataCenter()->currentUser()->userID().toString();
    ASSERT_TRUE(tests::spinUntil([&] { return !standin::SocialStandin::chatMessages(service(), userID).isEmpty(); }, 15s));
    // The "&" checks the form encoding: sent raw it would split the field, and only "晚上好 " would
    // arrive.
    EXPECT_EQ(standin::SocialStandin::chatMessages(service(), userID), QStringList{QStringLiteral("晚上好 & 再见")});
    // The service having the message is not enough; the page loaded after the post must also show
    // it, so this waits for that separately.
    ASSERT_TRUE(tests::spinUntil([&] {
        return evaluate(view, QStringLiteral("document.querySelector('#messages .message') ? "
                                             "document.querySelector('#messages .message').textContent : ''"))
                   .toString() == QStringLiteral("晚上好 & 再见");
    }, 15s));
}

} // namespace
