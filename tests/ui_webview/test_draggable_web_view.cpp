/*
 * Exercises AFDraggableWebView in a real web engine: a band at the top drags the window, presses
 * below it reach the page, and page actions and the context menu carry Chinese texts. Each test
 * builds its own WebViewFixture and must see setUp() succeed before using the view. Mouse events
 * go to the view's focus proxy, and the loaded page records the presses it receives, which the
 * tests read back through JavaScript. Page results arrive asynchronously, so they are awaited by
 * running the event loop.
 */
#include "ui/webview/AFDraggableWebView.h"

#include "net/webview/AFWebViewHelper.h"
#include "tests/support/main_loop.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>
#include <gtest/gtest.h>

using platform::ui::Rect;

namespace {

// The web engine needs these before its first use (no sandbox as root, no GPU offscreen).
void prepareWebEngine()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --single-process");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// clientY is measured from the top of the viewport, so the recorded numbers can be compared
// directly with the `fromTop` of each press.
const char kPage[] = R"(<html><body style="margin:0;height:100%">
<script>
window.presses = [];
document.addEventListener('mousedown', function (e) { window.presses.push(e.clientY); });
</script></body></html>)";

// Turns the asynchronous runJavaScript() into a blocking call by running the event loop until the
// callback arrives. After 30 seconds it gives up and returns an invalid QVariant, which callers
// read as 0 or as an empty list.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!tests::spinUntil([&] { return done; }, std::chrono::seconds(30)))
        return {};
    return result;
}

// A 400 x 600 draggable web view filling its window, its page loaded and its render widget made.
struct WebViewFixture {
    QWidget window;
    // Owned by `window` as its child, so it is destroyed with the fixture.
    AFDraggableWebView *view = nullptr;

    bool setUp()
    {
        prepareWebEngine();
        window.resize(400, 600);
        window.move(100, 80);
        view = new AFDraggableWebView(Rect(0, 0, 400, 600), *AFWebViewHelper::standardWebViewConfiguration(), &window);
        bool loaded = false;
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        view->setHtml(QString::fromUtf8(kPage));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // The focus proxy is the widget that takes the input, and it may not exist when the view
        // is constructed. pressAndDrag() uses it without a check, so it is awaited here along with
        // the load.
        if (!tests::spinUntil([&] { return loaded && view->focusProxy(); }, std::chrono::seconds(60)))
            return false;
        // The page is drawn and takes input once its script ran.
        return tests::spinUntil([&] { return evaluate(view->page(), QStringLiteral("window.presses.length")).toInt() == 0; },
                                std::chrono::seconds(30));
    }

    // A press at `fromTop` below the top edge, a move of (30, 20) on the screen, a release.
    void pressAndDrag(double fromTop)
    {
        QWidget *receiver = view->focusProxy();
        const QPointF local(200, fromTop);
        // Fixed once at the press, because the window may move during the drag. Later positions
        // are mapped back from the screen: for a press at (200, 10), the move arrives at (230,
        // 30), and once the window has followed by (30, 20) the release is at (200, 10) again.
        const QPointF global = receiver->mapToGlobal(local);
        const auto send = [&](QEvent::Type type, QPointF travel, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, receiver->mapFromGlobal(global + travel), global + travel, button, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(receiver, &event);
        };
        send(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {30, 20}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {30, 20}, Qt::LeftButton, Qt::NoButton);
    }

    QList<int> pagePresses()
    {
        QList<int> presses;
        for (const QVariant &value : evaluate(view->page(), QStringLiteral("window.presses")).toList())
            presses << value.toInt();
        return presses;
    }
};

} // namespace

TEST(DraggableWebViewTest, TheTopBandMovesTheWindowAndTheRestReachesThePage)
{
    WebViewFixture f;
    ASSERT_TRUE(f.setUp());
    EXPECT_DOUBLE_EQ(f.view->draggableAreaHeight(), 50.0);

    // The band includes its top but not its lower edge: a press at 50 with a band of 50 goes to
    // the page, while 55 with a band of 60 still drags.
    const struct Case {
        const char *name;
        double band;
        double fromTop;
        bool moves;
    } cases[] = {
        {"10 below the top", 50, 10, true},
        {"40 below the top", 50, 40, true},
        {"exactly at the band's edge", 50, 50, false},
        {"100 below the top", 50, 100, false},
        {"55 below the top with a band of 60", 60, 55, true},
        {"60 below the top with a band of 60", 60, 60, false},
    };
    QList<int> reached;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.view->setDraggableAreaHeight(c.band);
        const QPoint before = f.window.pos();
        f.pressAndDrag(c.fromTop);
        if (c.moves) {
            EXPECT_EQ(f.window.pos(), before + QPoint(30, 20));
        } else {
            EXPECT_EQ(f.window.pos(), before);
            reached << int(c.fromTop);
            // The page's list is never cleared, so it grows along with `reached`: 50, then 100,
            // then 60. Waiting for equal sizes gives each press time to get through to the page
            // before the next case.
            ASSERT_TRUE(tests::spinUntil([&] { return f.pagePresses().size() == reached.size(); },
                                         std::chrono::seconds(20)));
        }
        // Puts the window back so that each case starts from the same place.
        f.window.move(100, 80);
    }
    // Only the presses outside the band reached the page, where they were made.
    EXPECT_EQ(f.pagePresses(), reached);

    // The same band answers for the pointer where it is now.
    f.view->setDraggableAreaHeight(50);
    const struct {
        int fromTop;
        bool canMove;
    } pointers[] = {{10, true}, {49, true}, {50, false}, {300, false}};
    // Here the answer depends on the real pointer, not on an event, so the cursor itself is
    // placed: 49 is the last row inside the band of 50.
    for (const auto &p : pointers) {
        SCOPED_TRACE(p.fromTop);
        QCursor::setPos(f.view->mapToGlobal(QPoint(200, p.fromTop)));
        // Some platforms ignore setPos(). The drag checks above have already run by then, so only
        // this part is skipped.
        if (QCursor::pos() != f.view->mapToGlobal(QPoint(200, p.fromTop)))
            GTEST_SKIP() << "this platform does not move the pointer";
        EXPECT_EQ(f.view->mouseDownCanMoveWindow(), p.canMove);
    }
}

TEST(DraggableWebViewTest, ThePageSpeaksChinese)
{
    WebViewFixture f;
    ASSERT_TRUE(f.setUp());
    const struct {
        QWebEnginePage::WebAction action;
        const char *text;
    } actions[] = {{QWebEnginePage::Back, "返回"}, {QWebEnginePage::Reload, "重新载入"}, {QWebEnginePage::Copy, "拷贝"},
                   {QWebEnginePage::SelectAll, "全选"}};
    for (const auto &a : actions) {
        SCOPED_TRACE(a.text);
        EXPECT_EQ(f.view->pageAction(a.action)->text(), QString::fromUtf8(a.text));
    }
    // Compares pointers: the page must use the shared standard profile itself, not another one set
    // up alike.
    EXPECT_EQ(f.view->page()->profile(), AFWebViewHelper::standardProfile());
}

TEST(DraggableWebViewTest, ThePagesContextMenuOffersOnlyChineseEntries)
{
    WebViewFixture f;
    ASSERT_TRUE(f.setUp());
    QWidget *receiver = f.view->focusProxy();
    // 300 lies well below the default band of 50, so the right click belongs to the page.
    const QPointF local(200, 300);
    QMouseEvent press(QEvent::MouseButtonPress, local, receiver->mapToGlobal(local), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, receiver->mapToGlobal(local), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &release);
    QMenu *menu = nullptr;
    // The menu opens some time after the click and is not handed to the test, so the application's
    // top-level windows are searched until a visible QMenu turns up.
    ASSERT_TRUE(tests::spinUntil(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *m = qobject_cast<QMenu *>(widget); m && m->isVisible())
                    menu = m;
            }
            return menu != nullptr;
        },
        std::chrono::seconds(20)));
    const QStringList chinese{QStringLiteral("返回"), QStringLiteral("前进"), QStringLiteral("重新载入"),
                              QStringLiteral("停止"), QStringLiteral("全选"), QStringLiteral("拷贝"),
                              QStringLiteral("粘贴")};
    QStringList shown;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            shown << action->text();
    }
    // Without this, a menu with no entries would pass, as the loop below would have nothing to
    // check.
    EXPECT_FALSE(shown.isEmpty()) << "none";
    // Entries may be missing, since the menu depends on what the page allows, but one with a text
    // outside the list fails.
    for (const QString &text : shown)
        EXPECT_TRUE(chinese.contains(text)) << text.toStdString();
    // Closes the popup before the fixture and its window go away.
    menu->close();
}
