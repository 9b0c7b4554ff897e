/*
 * Builds the help window and decides which tabs go into it. The constructor makes the window with
 * its layout, then the two tab controllers, and asks for the feedback count last. That order
 * matters: a signed-out user gets the page at once, inside the constructor, so the layout and tabs
 * must already exist. For a signed-in user the page waits for the network reply, which is moved to
 * the main thread. Both paths end in showHelpPageWithHistory(), which puts the page's view into
 * the window's layout.
 */
#include "settings/windows/AFHelpWindowController.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/frame.h"
#include "platform/ui/window_order.h"
#include "settings/AFFeedbackRules.h"
#include "settings/windows/AFFeedbackListViewController.h"
#include "settings/windows/AFHelpPageViewController.h"
#include "settings/windows/AFHelpViewController.h"
#include "ui/AFProgressHUD.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcHelpWindow, "halvern.settings.helpwindow")

AFHelpWindowController::AFHelpWindowController(QObject *parent) : QObject(parent)
{
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - 开始初始化");
    m_window = platform::ui::makeWindow(QStringLiteral("HelpWindow"), QStringLiteral("帮助与反馈"), QSize(800, 600));
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - 窗口创建成功");
    m_window->setMinimumSize(700, 500);
    // Closing hides the window instead of destroying it, so showWindow() can bring the same one
    // back; the destructor deletes it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    setupWindow();
    loadFeedbackCount();
}

// The HUD check must come before the delete: a Qt widget deletes its children, so a HUD inside
// this window would go with it.
AFHelpWindowController::~AFHelpWindowController()
{
    // The shared HUD outlives this window (a count reply still out when the window goes).
    if (QWidget *hud = AFProgressHUD::sharedHUD()->hudView(); hud && m_window && m_window->isAncestorOf(hud))
        AFProgressHUD::dismiss();
    delete m_window.data();
}

// Null until showHelpPageWithHistory() has run, so a signed-in user's window has no page
// controller while the count request is out.
AFHelpPageViewController *AFHelpWindowController::pageViewController() const { return m_pageViewController; }

AFHelpViewController *AFHelpWindowController::helpViewController() const { return m_helpViewController; }

AFFeedbackListViewController *AFHelpWindowController::feedbackListViewController() const
{
    return m_feedbackListViewController;
}

// The titles set here are read back as the tab captions when the page list is built.
void AFHelpWindowController::setupWindow()
{
    m_helpViewController = new AFHelpViewController(this);
    m_helpViewController->setTitle(QStringLiteral("找客服"));
    m_feedbackListViewController = new AFFeedbackListViewController(this);
    m_feedbackListViewController->setTitle(QStringLiteral("反馈历史"));
}

void AFHelpWindowController::loadFeedbackCount()
{
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - 开始加载反馈数量");
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    // A user object with an empty ID counts as signed out, and no request is sent.
    if (!user || user->userID().toString().isEmpty()) {
        qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - 用户未登录，直接显示帮助页面");
        showHelpPageWithHistory(false);
        return;
    }
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - 用户已登录，获取反馈历史");
    AFProgressHUD::showWithMessage(QStringLiteral("加载中..."), m_window);
    QPointer<AFHelpWindowController> self(this);
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/user/feedback_count")),
        QStringLiteral("GET"), {}, std::nullopt,
        [self](const std::optional<QByteArray> &reply, const platform::OptionalError &error) {
            // A missing body becomes an empty array and the error is reduced to its text, so the
            // main-thread step works from its own copies.
            const QByteArray data = reply.value_or(QByteArray());
            const std::optional<QString> failure
                = error ? std::optional<QString>(error->localizedDescription) : std::nullopt;
            // Qt widgets may be touched only on the GUI thread, so everything that changes the
            // window waits for this step.
            platform::runOnMain([self, data, failure] {
                // The main window releases the controller at logout: a late reply is dropped.
                if (!self)
                    return;
                // Dismissed before the result is examined, so success and failure both clear the
                // loading message.
                AFProgressHUD::dismiss();
                if (failure) {
                    qCWarning(lcHelpWindow).noquote() << QStringLiteral("获取反馈数量失败: %1").arg(*failure);
                    self->showHelpPageWithHistory(false);
                    return;
                }
                self->showHelpPageWithHistory(AFFeedbackRules::replyHasFeedbackHistory(data));
            });
        });
}

void AFHelpWindowController::showHelpPageWithHistory(bool withHistory)
{
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - showHelpPageWithHistory: %1")
                                          .arg(withHistory ? QStringLiteral("YES") : QStringLiteral("NO"));
    // The help page comes first in either case; the history page is appended after it.
    QList<AFHelpPageViewController::Page> pages{{m_helpViewController, m_helpViewController->title()}};
    if (withHistory)
        pages << AFHelpPageViewController::Page{m_feedbackListViewController, m_feedbackListViewController->title()};
    qCInfo(lcHelpWindow).noquote()
        << QStringLiteral("AFHelpWindowController - 创建分页控制器，页面数量: %1").arg(pages.size());
    delete m_pageViewController.data();
    m_pageViewController = new AFHelpPageViewController(pages, 0, this);
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - 设置窗口内容视图控制器");
    QWidget *content = m_pageViewController->view();
    m_window->layout()->addWidget(content);
    // The reply can arrive when the window is already on screen, so the page is shown explicitly.
    content->show();
}

// Centres on each call, so a position the user dragged the window to is not kept.
void AFHelpWindowController::showWindow(QObject *)
{
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - showWindow被调用");
    platform::ui::centerWindow(m_window);
    platform::ui::makeKeyAndOrderFront(m_window);
    qCInfo(lcHelpWindow).noquote()
        << QStringLiteral("AFHelpWindowController - 窗口应该已显示，窗口标题: %1").arg(m_window->windowTitle());
    qCInfo(lcHelpWindow).noquote() << QStringLiteral("AFHelpWindowController - 窗口可见: %1")
                                          .arg(m_window->isVisible() ? QStringLiteral("YES") : QStringLiteral("NO"));
}
