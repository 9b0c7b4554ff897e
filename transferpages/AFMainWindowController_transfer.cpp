#include "mainwindow/AFMainWindowController.h"

#include "mainwindow/AFMainWindowObservers.h"
#include "platform/notification_center.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTransferPages, "halvern.mainwindow.transfer")

namespace {
// The window's answer to the download manager. Per-task events reach the transfer page when it
// exists; the list itself is read back from the manager.
class MainWindowTransferDelegate : public AFTransferManagerDelegate {};
} // namespace

void AFMainWindowController::setupTransferManager()
{
    const auto manager = AFTransferManager::sharedManager();
    if (!m_transferDelegate)
        m_transferDelegate = std::make_shared<MainWindowTransferDelegate>();
    manager->setDelegate(m_transferDelegate);
    for (const QString &name : {AFTransferManagerDidReloadTasks, AFTransferManagerNeedsDelegate}) {
        m_center->removeObserversForOwner(this, name);
        m_center->addObserver(this, name, manager.get(), nullptr, [this](const platform::Notification &n) {
            if (n.name == AFTransferManagerNeedsDelegate)
                setupTransferManager();
            else
                reloadTransferTasksAfterLogin();
        });
    }
}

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
    m_center->addObserver(this, QStringLiteral("TestUploadNotification"), nullptr, nullptr,
                          [](const platform::Notification &) {
                              qCInfo(lcTransferPages).noquote() << QStringLiteral("TestUploadNotification");
                          });
}

void AFMainWindowController::handleTaskAddedNotification(const platform::Notification &notification)
{
    const auto task = notification.userInfo.value(AFTransferManagerTaskKey).value<AFTransferTaskPtr>();
    if (task && m_transfer.downloadDataArray)
        m_transfer.downloadDataArray->append(QVariant::fromValue(task));
}
