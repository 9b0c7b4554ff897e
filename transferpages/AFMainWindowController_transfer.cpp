/*
 * Connects the main window to the download manager and to upload notifications, and keeps the
 * transmission page's two lists up to date. setupTransferManager installs the delegate and
 * observers; reload events then rebuild downloadDataArray, and added tasks are appended to it. The
 * visible download list is filled from the manager itself, not from that array. Both refresh
 * methods find their list by object name and do nothing until createTransmissionPage has stored
 * the page.
 */
#include "mainwindow/AFMainWindowController.h"

#include "mainwindow/AFMainWindowObservers.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadConstants.h"

#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTransferPages, "halvern.mainwindow.transfer")

namespace {
// The window's answer to the download manager. Per-task events reach the transfer page when it
// exists; the list itself is read back from the manager.
class MainWindowTransferDelegate : public AFTransferManagerDelegate {};

// The parent must already have its layout, which is used here without a test. `name` is what the
// refresh methods search for, so it must stay the same in both places; the caption gets it with
// "Title" appended.
QListWidget *makeList(QWidget *parent, const QString &title, const QString &name)
{
    auto *caption = new QLabel(title, parent);
    caption->setObjectName(name + QStringLiteral("Title"));
    caption->setFont(platform::ui::systemFont(15, QFont::DemiBold));
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    parent->layout()->addWidget(caption);
    parent->layout()->addWidget(list);
    return list;
}
} // namespace

// Can be called repeatedly: the delegate is created once and then handed over again, which is how
// a request for a delegate is answered.
void AFMainWindowController::setupTransferManager()
{
    const auto manager = AFTransferManager::sharedManager();
    if (!m_transferDelegate)
        m_transferDelegate = std::make_shared<MainWindowTransferDelegate>();
    manager->setDelegate(m_transferDelegate);
    for (const QString &name : {AFTransferManagerDidReloadTasks, AFTransferManagerNeedsDelegate}) {
        // Removing this window's earlier observer first keeps a repeated call from registering
        // twice and handling each event twice.
        m_center->removeObserversForOwner(this, name);
        m_center->addObserver(this, name, manager.get(), nullptr, [this](const platform::Notification &n) {
            if (n.name == AFTransferManagerNeedsDelegate)
                setupTransferManager();
            else
                reloadTransferTasksAfterLogin();
        });
    }
}

// Rebuilds the array from the manager in place, so the same list object stays in use. Until the
// first call creates it, handleTaskAddedNotification ignores added tasks, and this rebuild picks
// up those the manager then returns.
void AFMainWindowController::reloadTransferTasksAfterLogin()
{
    if (!m_transfer.downloadDataArray)
        m_transfer.downloadDataArray = std::make_shared<QVariantList>();
    m_transfer.downloadDataArray->clear();
    for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->getDownloadTasks())
        m_transfer.downloadDataArray->append(QVariant::fromValue(task));
    qCInfo(lcTransferPages).noquote() << QStringLiteral("📋 下载任务: %1").arg(m_transfer.downloadDataArray->size());
}

void AFMainWindowController::registerUploadManagerNotifications()
{
    // Once per process, whichever of the window-loaded set-up and the first showing comes first.
    if (m_options.processOnce->uploadObserversRegistered)
        return;
    m_options.processOnce->uploadObserversRegistered = true;
    for (const QString &name : AFMainWindowObserverNames(AFObserverPhase::UploadManager))
        m_center->addObserver(this, name, nullptr, nullptr, [this](const platform::Notification &n) {
            handleUploadManagerNotification(n);
        });
}

// "TestUploadNotification" is logged without a refresh; other names refresh the list once the page
// exists.
void AFMainWindowController::handleUploadManagerNotification(const platform::Notification &notification)
{
    // The upload rows come with the upload manager; until then an event only refreshes the page.
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传通知] %1").arg(notification.name);
    if (notification.name != QLatin1String("TestUploadNotification") && m_routing.transmissionPageContainer)
        refreshUploadList();
}

void AFMainWindowController::handleTaskAddedNotification(const platform::Notification &notification)
{
    const auto task = notification.userInfo.value(AFTransferManagerTaskKey).value<AFTransferTaskPtr>();
    if (!task) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[任务通知] 收到任务添加通知但任务为空");
        return;
    }
    QPointer<AFMainWindowController> weakSelf(this);
    // The array and the widgets are changed on the main thread. The window may be gone by the time
    // this runs, so it is tested first.
    platform::runOnMain([weakSelf, task] {
        if (!weakSelf || task->taskType() != AFTransferTask::Download || !weakSelf->m_transfer.downloadDataArray)
            return;
        // A task already in the array, for instance through a reload that ran in between, is not
        // appended again. The comparison is by pointer, not by name.
        for (const QVariant &row : std::as_const(*weakSelf->m_transfer.downloadDataArray))
            if (row.value<AFTransferTaskPtr>() == task)
                return;
        weakSelf->m_transfer.downloadDataArray->append(QVariant::fromValue(task));
        if (weakSelf->m_routing.transmissionPageContainer)
            weakSelf->refreshDownloadList();
    });
}

// Needs the root view and returns without a page when there is none. The page starts hidden, with
// both lists empty until a refresh fills them.
void AFMainWindowController::createTransmissionPage()
{
    if (!m_shell.layoutRootView)
        return;
    auto *page = new QWidget(m_shell.layoutRootView);
    page->setObjectName(QStringLiteral("transmissionPageContainer"));
    platform::ui::Layer::of(page)->setBackgroundColor(platform::ui::windowBackgroundColor());
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->setSpacing(10);
    makeList(page, QStringLiteral("上传"), QStringLiteral("uploadList"));
    makeList(page, QStringLiteral("下载"), QStringLiteral("downloadList"));
    page->hide();
    // Stored before layoutRootView() runs, so that the layout step can already find the page.
    m_routing.transmissionPageContainer = page;
    layoutRootView();
}

void AFMainWindowController::refreshUploadList()
{
    // The upload manager's tasks come with the upload manager; the list shows none until then.
    if (!m_routing.transmissionPageContainer)
        return;
    if (auto *list = m_routing.transmissionPageContainer->findChild<QListWidget *>(QStringLiteral("uploadList")))
        list->clear();
}

void AFMainWindowController::refreshDownloadList()
{
    if (!m_routing.transmissionPageContainer)
        return;
    auto *list = m_routing.transmissionPageContainer->findChild<QListWidget *>(QStringLiteral("downloadList"));
    if (!list)
        return;
    // Cleared and refilled in full, so tasks the manager has dropped disappear and repeated
    // refreshes add no duplicates.
    list->clear();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[传输页] 刷新下载列表");
    for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->getDownloadTasks())
        if (task->taskType() == AFTransferTask::Download)
            list->addItem(task->taskName());
}

// Harmless without a timer. Stopping it ends further ticks at once, while deleteLater() puts off
// the deletion to the event loop, so this may be called from the timer's own handler.
void AFMainWindowController::stopCloudDownloadRefreshTimer()
{
    if (m_transfer.cloudDownloadRefreshTimer) {
        if (auto *timer = qobject_cast<QTimer *>(m_transfer.cloudDownloadRefreshTimer.data()))
            timer->stop();
        m_transfer.cloudDownloadRefreshTimer->deleteLater();
    }
    m_transfer.cloudDownloadRefreshTimer = nullptr;
}

// The drive-sidebar lists of later work; each shows its function's placeholder (the router has
// cleared the drive area).
void AFMainWindowController::showCloudDownloadPage() { showBlankPageForFunction(QStringLiteral("云下载")); }
