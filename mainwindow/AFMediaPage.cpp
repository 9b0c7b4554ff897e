/*
 * Places the watch list, a collection's detail page and the video shelf in the drive area, and
 * moves between them on delegate calls and on the detail page's back notification. The watch list
 * is built once and then hidden and shown again, while the detail page and the shelf are released
 * when they close and built anew on the next opening. Pages enter the area through one pinning
 * helper. Controllers are deleted in a deferred way, because the call that closes a page can come
 * from that page itself.
 */
#include "mainwindow/AFMediaPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "mainwindow/AFMainWindowViews_p.h"
#include "mainwindow/AFMediaPage_p.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFCollectionDetailView.h"
#include "media/windows/AFListenDetailViewController.h"
#include "media/windows/AFMyListenView.h"
#include "media/windows/AFMyListenViewRevised.h"
#include "media/windows/AFMyWatchView.h"
#include "media/windows/AFMyWatchViewRevised.h"
#include "media/windows/AFVideoShelfWebViewController.h"
#include "media/windows/AFWatchDetailViewController.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QLayout>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcMediaPages, "halvern.mainwindow.media")

AFMediaPage::AFMediaPage(AFMainWindowContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_delegates(std::make_shared<Delegates>(this))
{
    setObjectName(QStringLiteral("mediaPage"));
}

AFMediaPage::~AFMediaPage() = default;

// These accessors never build a page. The watch detail and shelf controllers read as null again
// once their page has been closed.
AFMyWatchViewRevised *AFMediaPage::myWatchViewRevised() const { return m_myWatchViewRevised; }
AFMyListenViewRevised *AFMediaPage::myListenViewRevised() const { return m_myListenViewRevised; }
AFWatchDetailViewController *AFMediaPage::currentWatchDetailController() const { return m_currentWatchDetailController; }
AFListenDetailViewController *AFMediaPage::currentListenDetailController() const { return m_currentListenDetailController; }
AFVideoShelfWebViewController *AFMediaPage::videoShelfWebViewController() const { return m_videoShelfWebViewController; }
AFAudioPlayerController *AFMediaPage::audioPlayerController() const { return m_audioPlayerController; }

// ---- placing pages ------------------------------------------------------------------------------

void AFMediaPage::keepWhenDetached(QWidget *view)
{
    if (view)
        view->setProperty(kKeptWhenDetachedProperty, true);
}

// Without a view or a file area this returns early, leaving the view neither placed nor shown.
void AFMediaPage::pinToFileMainArea(QWidget *view)
{
    QWidget *area = m_context.fileMainArea();
    if (!view || !area)
        return;
    // A view that already sits in the area keeps its place in the layout; it is only shown and
    // raised again.
    if (view->parentWidget() != area)
        mainwindow_detail::pinToEdges(view, area);
    view->show();
    // Pages share the same area edge to edge, so the one on show has to be on top of its siblings.
    view->raise();
}

// Takes a detail page's view out of the drive area for good; its controller goes once the event
// that closed it is over.
static void releasePageView(QObject *controller, QWidget *view)
{
    // The view leaves the layout before it loses its parent, so the area's layout keeps no entry
    // for it. A null view is accepted, and then only the controller is dealt with.
    if (view) {
        view->hide();
        if (QWidget *parent = view->parentWidget(); parent && parent->layout())
            parent->layout()->removeWidget(view);
        view->setParent(nullptr);
    }
    // The controller may still be on the call stack, for example when its own back notification or
    // close callback led here, so an immediate delete would destroy an object in use.
    if (controller)
        controller->deleteLater();
}

// ---- the watch page -----------------------------------------------------------------------------

void AFMediaPage::showMyWatchPage()
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我看] 显示重新设计的我看功能");
    // The other pages are hidden before this one is placed; in the reverse order this call could
    // hide the page just shown.
    m_context.hideAllContentPages();
    // Creation, delegate and marking happen once. Later visits reuse the same view.
    if (!m_myWatchViewRevised) {
        m_myWatchViewRevised = AFMyWatchViewRevised::revisedWatchView();
        m_myWatchViewRevised->setDelegate(m_delegates);
        keepWhenDetached(m_myWatchViewRevised);
        qCInfo(lcMediaPages).noquote() << QStringLiteral("[我看] 创建新的AFMyWatchViewRevised实例");
    }
    pinToFileMainArea(m_myWatchViewRevised);
    // Loading is requested on each visit, also after the shelf or a collection view closes. The
    // way back from a watch detail page does not pass here and just unhides the list.
    m_myWatchViewRevised->loadInitialData();
    m_myWatchViewRevised->setHidden(false);
    qCInfo(lcMediaPages).noquote() << QStringLiteral("📺 已显示重新设计的我看页面");
}

// A selected video is only logged here; selecting a collection is what leads to a detail page.
void AFMediaPage::myWatchViewRevisedDidSelectVideo(AFMyWatchViewRevised *, const QVariantMap &item)
{
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("[我看重新设计] 视频已选中: %1").arg(item.value(QStringLiteral("title")).toString());
}

void AFMediaPage::myWatchViewRevisedDidSelectCollection(AFMyWatchViewRevised *view, const QVariantMap &item)
{
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("[我看重新设计] 打开合集详情: %1").arg(item.value(QStringLiteral("title")).toString());
    // The list is hidden, not released, so that watchDetailBackNotification can bring the same
    // view back.
    if (view)
        view->setHidden(true);
    openWatchDetailPage(item);
}

void AFMediaPage::myWatchViewRevisedDidRequestRefresh(AFMyWatchViewRevised *view)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我看重新设计] 刷新请求");
    if (view)
        view->refreshAllData();
}

void AFMediaPage::myWatchViewDidSelectVideo(AFMyWatchView *, const QVariantMap &item)
{
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("[我看] 视频已选中: %1").arg(item.value(QStringLiteral("title")).toString());
}

void AFMediaPage::myWatchViewDidSelectCollection(AFMyWatchView *, const QVariantMap &item)
{
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("[我看] 打开合集详情: %1").arg(item.value(QStringLiteral("title")).toString());
    // Hides the stored view, not the sender, because the back handler unhides that same pointer.
    if (m_myWatchView)
        m_myWatchView->setHidden(true);
    openWatchDetailPage(item);
}

void AFMediaPage::myWatchViewDidRequestRefresh(AFMyWatchView *view)
{
    if (view)
        view->refreshAllData();
}

// Keeps at most one watch detail page open. The controller gets the collection's item and is a
// child of this page, so it cannot outlive it.
void AFMediaPage::openWatchDetailPage(const QVariantMap &item)
{
    // A detail page still stored (left through another page) gives way to the new one.
    closeWatchDetailPage();
    auto *detail = new AFWatchDetailViewController(item, this);
    QWidget *view = detail->view();
    keepWhenDetached(view);
    pinToFileMainArea(view);
    m_currentWatchDetailController = detail;
    // Only the page opened here closes it: a detail page opened elsewhere posts the same name.
    QPointer<AFMediaPage> self(this);
    // The observer is filtered by the controller's address, so it must be dropped before that
    // controller is destroyed: a later object could get the same address. closeWatchDetailPage
    // resets the guard first for that reason.
    m_watchBackObserver = platform::ObserverGuard(platform::NotificationCenter::defaultCenter(),
                                                  platform::NotificationCenter::defaultCenter().addObserver(
                                                      WatchDetailBackNotification, static_cast<const void *>(detail),
                                                      nullptr, [self](const platform::Notification &n) {
                                                          // The guarded pointer turns the callback into a
                                                          // no-op once this page is gone.
                                                          if (self)
                                                              self->watchDetailBackNotification(n);
                                                      }));
}

// Can be called with no page open: the guard is reset and nothing else happens.
// openWatchDetailPage relies on this, calling it each time before building a page.
void AFMediaPage::closeWatchDetailPage()
{
    m_watchBackObserver.reset();
    if (m_currentWatchDetailController) {
        // The view is asked for only if it has been loaded; otherwise null is passed and just the
        // controller is released.
        releasePageView(m_currentWatchDetailController,
                        m_currentWatchDetailController->isViewLoaded() ? m_currentWatchDetailController->view()
                                                                       : nullptr);
        // The controller lives on until its deferred delete runs, so the pointer has to be cleared
        // by hand. Otherwise a second close in that interval would release it again.
        m_currentWatchDetailController = nullptr;
    }
}

void AFMediaPage::watchDetailBackNotification(const platform::Notification &)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我看] 返回列表页");
    closeWatchDetailPage();
    // The revised list takes precedence, and the older one is unhidden only when no revised list
    // was ever made. Neither is reloaded, so the user returns to the list as it was left.
    if (m_myWatchViewRevised) {
        m_myWatchViewRevised->setHidden(false);
        qCInfo(lcMediaPages).noquote() << QStringLiteral("[我看] 显示重新设计的我看页面");
    } else {
        if (m_myWatchView)
            m_myWatchView->setHidden(false);
        qCInfo(lcMediaPages).noquote() << QStringLiteral("[我看] 显示旧版我看页面");
    }
}

// ---- the collection detail view -----------------------------------------------------------------

void AFMediaPage::collectionDetailViewDidClickBack(AFCollectionDetailView *view)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[合集详情] 返回按钮被点击");
    if (view) {
        view->hide();
        if (QWidget *parent = view->parentWidget(); parent && parent->layout())
            parent->layout()->removeWidget(view);
        view->setParent(nullptr);
        view->deleteLater();
    }
    m_currentCollectionDetailView = nullptr;
    showMyWatchPage();
}

void AFMediaPage::collectionDetailViewDidSelectFile(AFCollectionDetailView *, const AFFileNodePtr &file)
{
    // A null file is logged with an empty name.
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("[合集详情] 选中文件: %1").arg(file ? file->fileName() : QString());
}

void AFMediaPage::collectionDetailViewDidPlayFile(AFCollectionDetailView *, const AFFileNodePtr &file)
{
    // The view has handed the file to the opener already: opening it here too would show two players.
    qCInfo(lcMediaPages).noquote()
        << QStringLiteral("[合集详情] 播放文件: %1").arg(file ? file->fileName() : QString());
}

// ---- the video shelf ----------------------------------------------------------------------------

void AFMediaPage::openVideoShelf()
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[我看] 打开视频书架");
    // The shelf is reused as long as it has not been closed; closeVideoShelf clears the pointer,
    // so the next opening builds a new one with fresh options.
    if (!m_videoShelfWebViewController) {
        AFVideoShelfWebViewController::Options options;
        // Links go through the window's context. Capturing this is bounded by ownership, since the
        // controller is a child of this page.
        options.openURL = [this](const QUrl &url) { m_context.openURL(url); };
        m_videoShelfWebViewController = new AFVideoShelfWebViewController(options, this);
        m_videoShelfWebViewController->setDelegate(m_delegates);
    }
    m_context.hideAllContentPages();
    QWidget *view = m_videoShelfWebViewController->view();
    keepWhenDetached(view);
    pinToFileMainArea(view);
}

// Also called directly when the user chooses to go back from the load failure alert, so both ways
// out release the shelf and end on the watch page.
void AFMediaPage::videoShelfWebViewControllerDidClose(AFVideoShelfWebViewController *controller)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[视频书架] WebView关闭，返回我看页面");
    closeVideoShelf(controller);
    showMyWatchPage();
}

void AFMediaPage::closeVideoShelf(AFVideoShelfWebViewController *controller)
{
    if (controller)
        releasePageView(controller, controller->isViewLoaded() ? controller->view() : nullptr);
    // The stored pointer is cleared only if it is the controller being closed; releasing a
    // different one leaves the current shelf in place.
    if (controller == m_videoShelfWebViewController)
        m_videoShelfWebViewController = nullptr;
}

void AFMediaPage::videoShelfWebViewControllerDidFailWithError(AFVideoShelfWebViewController *controller,
                                                              const platform::Error &error)
{
    qCWarning(lcMediaPages).noquote() << QStringLiteral("[视频书架] 加载失败: %1").arg(error.localizedDescription);
    // The block may run after this call has returned, so it holds guarded pointers to both objects
    // and its own copy of the text instead of the error reference.
    QPointer<AFMediaPage> self(this);
    QPointer<AFVideoShelfWebViewController> page(controller);
    const QString description = error.localizedDescription;
    platform::runOnMain([self, page, description] {
        if (!self)
            return;
        platform::ui::Alert alert;
        alert.setAlertStyle(platform::ui::AlertStyle::Warning);
        alert.setMessageText(QStringLiteral("视频书架加载失败"));
        alert.setInformativeText(QStringLiteral("无法加载视频书架页面:\n%1").arg(description));
        // Button order matters: the first one added answers AlertFirstButtonReturn, which is
        // tested below as the retry.
        alert.addButtonWithTitle(QStringLiteral("重试"));
        alert.addButtonWithTitle(QStringLiteral("返回"));
        const int response = alert.runModal();
        // runModal spins an event loop, so the page or the shelf may have been destroyed while the
        // alert was open. Both are checked again before use.
        if (!self || !page)
            return;
        // Retry loads again in the same controller. Any other response closes the shelf as if it
        // had asked to close itself.
        if (response == platform::ui::AlertFirstButtonReturn)
            page->loadVideoShelfPage();
        else
            self->videoShelfWebViewControllerDidClose(page);
    });
}

void AFMediaPage::videoShelfWebViewControllerDidFinishLoad(AFVideoShelfWebViewController *)
{
    qCInfo(lcMediaPages).noquote() << QStringLiteral("[视频书架] 页面加载完成");
}

// ---- after a login ------------------------------------------------------------------------------

void AFMediaPage::refreshMediaModulesIfNeeded()
{
    // Refreshes just the views that already exist and creates none. A watch page not yet visited
    // needs nothing here, because showMyWatchPage loads its data on the first visit. The checks
    // are independent, so the older and the revised watch views are both refreshed if both exist,
    // whether or not they are on show.
    if (m_myWatchView) {
        qCInfo(lcMediaPages).noquote() << QStringLiteral("📺 [全局刷新] 刷新我看模块");
        m_myWatchView->refreshAllData();
    }
    if (m_myWatchViewRevised) {
        qCInfo(lcMediaPages).noquote() << QStringLiteral("📺 [全局刷新] 刷新我看模块（重设计版）");
        m_myWatchViewRevised->refreshAllData();
    }
    if (m_myListenViewRevised) {
        qCInfo(lcMediaPages).noquote() << QStringLiteral("🎵 [全局刷新] 刷新我听模块（重设计版）");
        m_myListenViewRevised->refreshAllData();
    }
}
