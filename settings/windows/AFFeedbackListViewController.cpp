/*
 * Shows the logged-in user's feedback history in an embedded web view and swaps in a local message
 * page when there is no login, no usable address or a failed load. Building the view starts the
 * first load and then subscribes to the refresh notification, which runs the same load again. The
 * web view reports its navigation stages back through closures, and these move a thin progress bar
 * laid over the page. Closures that may outlive the controller hold a guarded pointer to it.
 */
#include "settings/windows/AFFeedbackListViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "settings/AFFeedbackRules.h"

#include <QGridLayout>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFeedbackList, "halvern.settings.feedbacklist")

AFFeedbackListViewController::AFFeedbackListViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("feedbackListView"), parent)
{
}

AFFeedbackListViewController::~AFFeedbackListViewController()
{
    // The id stays 0 until loadView has subscribed, so a controller whose view was never built has
    // nothing to remove.
    if (m_observer)
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
}

QUrl AFFeedbackListViewController::feedbackPageURL()
{
    return AFServiceHosts::url(AFServiceHosts::Role::Feedback, QStringLiteral("/mapp/?c=feedback&m=my_feedback"));
}

void AFFeedbackListViewController::loadView(QWidget *root)
{
    root->resize(800, 600);
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::controlBackgroundColor());
    // This must come first: it installs the grid layout that setupProgressIndicator looks up on
    // root, and it creates the web view that the first load needs.
    setupWebView(root);
    setupProgressIndicator(root);
    loadFeedbackPage();
    QPointer<AFFeedbackListViewController> self(this);
    m_observer = platform::NotificationCenter::defaultCenter().addObserver(
        AFFeedbackRules::RefreshFeedbackListNotification, nullptr, nullptr, [self](const platform::Notification &) {
            if (!self)
                return;
            qCInfo(lcFeedbackList).noquote() << QStringLiteral("AFFeedbackListViewController - 刷新反馈列表");
            self->loadFeedbackPage();
        });
}

void AFFeedbackListViewController::setupWebView(QWidget *root)
{
    auto *layout = new QGridLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = createHostedWebView(AFHostedWebProfile::Standard);
    // Without a web view the page stays blank but usable: the layout and progress bar still exist,
    // and the load and message methods test m_webView before using it.
    if (!m_webView) {
        qCWarning(lcFeedbackList).noquote() << QStringLiteral("AFFeedbackListViewController - 网页模块不可用");
        return;
    }
    m_webView->view()->setObjectName(QStringLiteral("feedbackWebView"));
    layout->addWidget(m_webView->view(), 0, 0);
    QPointer<AFFeedbackListViewController> self(this);
    AFHostedWebView::NavigationEvents events;
    events.provisionalStarted = [self] {
        if (!self)
            return;
        qCInfo(lcFeedbackList).noquote() << QStringLiteral("AFFeedbackListViewController - 开始加载页面");
        self->setProgress(0.1, true);
    };
    events.committed = [self] {
        if (self)
            self->setProgress(0.5, true);
    };
    // Hiding the bar belongs to the same call that fills it, so a finished page never leaves a
    // full bar on top.
    events.finished = [self](const QUrl &, const QString &) {
        if (!self)
            return;
        qCInfo(lcFeedbackList).noquote() << QStringLiteral("AFFeedbackListViewController - 页面加载完成");
        self->setProgress(1.0, false);
    };
    events.provisionalFailed = [self](int, const QString &description) {
        if (self)
            self->navigationFailed(QStringLiteral("AFFeedbackListViewController - 页面加载失败: %1"), description);
    };
    m_webView->setNavigationEvents(std::move(events));
    // The login cookie goes only where the service's own cookie may go, hop by hop.
    m_webView->setRequestHeaders({}, {});
}

void AFFeedbackListViewController::setupProgressIndicator(QWidget *root)
{
    m_progressIndicator = new QProgressBar(root);
    m_progressIndicator->setObjectName(QStringLiteral("feedbackProgress"));
    // Progress is kept in thousandths, so a stage of 0.1 is stored as 100 and 0.5 as 500.
    m_progressIndicator->setRange(0, 1000);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedHeight(2);
    m_progressIndicator->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                                      "QProgressBar::chunk { background: #007aff; }"));
    // The bar shares cell (0, 0) with the web view and is aligned to the top, so it overlays the
    // page and takes no height from it.
    if (auto *layout = qobject_cast<QGridLayout *>(root->layout()))
        layout->addWidget(m_progressIndicator, 0, 0, Qt::AlignTop);
    m_progressIndicator->hide();
}

void AFFeedbackListViewController::setProgress(double value, bool visible)
{
    if (!m_progressIndicator)
        return;
    m_progressIndicator->setValue(int(value * 1000));
    m_progressIndicator->setVisible(visible);
    // Both widgets are siblings in one cell, so the bar has to be lifted above the web view to be
    // seen.
    if (visible)
        m_progressIndicator->raise();
}

// `log` is a template whose %1 receives the description; the user sees the same description in the
// message page.
void AFFeedbackListViewController::navigationFailed(const QString &log, const QString &description)
{
    qCWarning(lcFeedbackList).noquote() << log.arg(description);
    // The current value is handed back unchanged so that only the visibility alters: 500 becomes
    // 0.5 and is stored as 500 again.
    setProgress(m_progressIndicator ? m_progressIndicator->value() / 1000.0 : 0, false);
    // A load stopped by a newer one is not reported by the view at all (the engine's cancellation).
    showEmptyMessage(QStringLiteral("加载失败: %1").arg(description));
}

void AFFeedbackListViewController::loadFeedbackPage()
{
    // Called for its effect, the result being dropped: the view has to exist before m_webView is
    // used.
    view();
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userID().toString().isEmpty()) {
        qCInfo(lcFeedbackList).noquote() << QStringLiteral("AFFeedbackListViewController - 用户未登录");
        showEmptyMessage(QStringLiteral("请先登录后查看反馈历史"));
        return;
    }
    const QUrl url = feedbackPageURL();
    if (!url.isValid() || url.host().isEmpty()) {
        showEmptyMessage(QStringLiteral("无法加载反馈历史页面"));
        return;
    }
    if (!m_webView)
        return;
    // A user without a cookie still gets the page requested, only with no Cookie header.
    const QString cookie
        = user->cookie().isEmpty() ? QString() : AFFeedbackRules::cookieHeader(user->loginCookiesDictionary());
    QList<AFHostedWebView::Header> headers;
    if (!cookie.isEmpty())
        headers << AFHostedWebView::Header(QByteArrayLiteral("Cookie"), cookie.toUtf8());
    // The headers are set anew before every load, so they follow the user who is logged in now;
    // the predicate decides by address whether they may be sent.
    m_webView->setRequestHeaders(headers,
                                 [](const QUrl &address) { return AFServiceHosts::acceptsLoginCookie(address); });
    m_webView->load(url);
}

void AFFeedbackListViewController::showEmptyMessage(const QString &message)
{
    view();
    if (m_webView)
        m_webView->setHtml(AFFeedbackRules::messagePage(message));
}
