// The selected drive items into download tasks.
//
// Flow per item: plan (name, kind, a free local path in the download folder) → a folder task by
// pick code, or the address request and then a file task, or a failed task with its reason (a
// file whose address request failed keeps its pick code, so that a start asks again). Every
// task this action fails is the task it made (the manager's add returns it), failed through the
// manager, so it is saved and reported like any other failure.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFFileActionsWindow_p.h"
#include "fileactions/core/AFDownloadPlanner.h"
#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "ui/AFToastView.h"

#include <QSet>

namespace {

using AFDownloadPlanner::Road;

// The local paths that unfinished downloads will write to.
QSet<QString> unfinishedDownloadPaths(const std::shared_ptr<AFTransferManager> &manager)
{
    QSet<QString> paths;
    for (const AFTransferTaskPtr &task : manager->allTasks())
        if (task && task->taskType() == AFTransferTask::Download && task->status() != AFTransferTask::Completed
            && !task->localPath().isEmpty())
            paths.insert(AFDownloadPlanner::resolvedPath(task->localPath()));
    return paths;
}

// A task without address for the item, failed at once with `error`. With a pick code (only a file
// whose address request failed has one here), starting the task again asks the address again.
void addFailedTask(const std::shared_ptr<AFTransferManager> &manager, const AFDownloadPlanner::Item &item,
                   const QString &localPath, const platform::Error &error, const QString &pickCode = QString())
{
    AFTransferManager::DownloadDetails details;
    details.totalSize = item.size;
    details.pickCode = pickCode;
    if (const AFTransferTaskPtr task = manager->addDownloadTask(item.name, QString(), localPath,
                                                                item.isDirectory ? 1 : 0, details))
        manager->failTask(task, error);
}

void requestAddress(const std::shared_ptr<AFTransferManager> &manager, const AFDownloadPlanner::Item &item)
{
    qCInfo(lcFileActions).noquote() << QStringLiteral("[下载诊断] 开始调用getFileDownloadURL");
    AFFileOperationManager::sharedManager()->getFileDownloadURL(
        item.node, [manager, item](const QString &, const QString &address, const QList<platform::HTTPCookie> &cookies,
                                   const QVariant &, const platform::OptionalError &error) {
            platform::runOnMain([manager, item, address, cookies, error] {
                if (error) {
                    addFailedTask(manager, item, item.localPath,
                                  AFDownloadPlanner::downloadError(error->code, AFDownloadPlanner::failureMessage(*error)),
                                  item.node->pickCode());
                    return;
                }
                AFTransferManager::DownloadDetails details;
                details.totalSize = item.size;
                details.downloadCookies = cookies;
                details.expectedSHA1 = item.node->sha1();
                details.fileCategory = AFDownloadPlanner::fileCategory(item.name);
                details.videoType = item.node->videoType();
                details.thumbnailURL = item.node->thumbnailURL();
                details.fileSHA1 = item.node->sha1();
                manager->addDownloadTask(item.name, address, item.localPath, 0, details);
            });
        });
}

} // namespace

void AFDriveFileActions::downloadFiles(QObject *)
{
    const QVariantList selection = getSelectedFiles();
    if (selection.isEmpty())
        return;
    const QString downloadFolder = AFDataCenter::sharedDataCenter()->downloadPath();
    const auto manager = AFTransferManager::sharedManager();
    if (!manager->delegate()) // the transfer page answers as the engine's delegate
        m_context.notificationCenter().post(AFTransferManagerNeedsDelegate, manager.get());

    const QSet<QString> unfinished = unfinishedDownloadPaths(manager);
    const AFDownloadPlanner::Plan plan = AFDownloadPlanner::plan(
        selection, downloadFolder, [&unfinished](const QString &path) { return unfinished.contains(path); });
    for (const AFDownloadPlanner::Item &item : plan.items) {
        if (!item.isDirectory && item.road != Road::Skip) {
            qCInfo(lcFileActions).noquote() << QStringLiteral("[下载诊断] 准备获取文件下载URL:");
            qCInfo(lcFileActions).noquote() << QStringLiteral("  文件名: %1").arg(item.name);
            qCInfo(lcFileActions).noquote() << QStringLiteral("  fileNode: %1").arg(item.node ? QStringLiteral("有") : QStringLiteral("无"));
            qCInfo(lcFileActions).noquote() << QStringLiteral("  pickCode: %1").arg(item.node ? item.node->pickCode() : QString());
            qCInfo(lcFileActions).noquote() << QStringLiteral("  fileID: %1").arg(item.node ? item.node->fileID() : QString());
        }
        switch (item.road) {
        case Road::Skip:
            break;
        case Road::FolderByPickCode:
            manager->addFolderDownloadTaskWithName(item.name, item.node->pickCode(), item.localPath);
            break;
        case Road::FolderMissingInfo:
            addFailedTask(manager, item, item.localPath,
                          AFDownloadPlanner::downloadError(AFDownloadPlanner::kFolderMissingInfoCode,
                                                           QStringLiteral("文件夹缺少必要信息")));
            break;
        case Road::FileByAddress:
            requestAddress(manager, item);
            break;
        case Road::FileMissingPickCode: {
            qCInfo(lcFileActions).noquote() << QStringLiteral("[下载诊断] 缺少必要参数，创建失败任务");
            AFTransferManager::DownloadDetails details;
            details.totalSize = item.size;
            manager->addDownloadTask(item.name, QString(), item.localPath, 0, details);
            break;
        }
        case Road::UnsafeName:
            // No path is made from the name: the task names the download folder itself and never
            // runs (it has no address), so nothing is written.
            qCWarning(lcFileActions).noquote() << QStringLiteral("[下载诊断] 文件名不能用作本地文件名，创建失败任务");
            addFailedTask(manager, item, downloadFolder, AFDownloadPlanner::unsafeNameError(item.name));
            break;
        }
    }
    if (QWidget *content = AFFileActionsWindow::contentView(m_context.window()))
        AFToastView::showSuccess(QStringLiteral("已添加 %1 个项目到下载队列").arg(plan.toastCount), content);
    m_context.showTransferList(true);
}
