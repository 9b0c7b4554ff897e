// Star and label changes made elsewhere reach the drive rows; the window's view context.
#include "browser/AFDrivePage.h"
#include "browser/AFDriveGrid.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileStateFilter.h"
#include "browser/BrowserState.h"
#include "files/AFFileStateManager.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QLoggingCategory>

// Carries star and label changes made elsewhere into this page's rows and redraws them. The page
// registers a view context ID built from its current folder, and each incoming notification is
// judged against an ID computed afresh on arrival. Notifications that pass are handed to the main
// thread, where the row data is updated from the shared manager's cached states first and the
// table and grid are redrawn from it afterwards.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

QString AFDrivePage::getViewContextID() const
{
    // The ID depends on the folder, so the same page gives a different one after navigating.
    return AFFileStateFilter::viewContextID(currentCloudDirectoryID(), this);
}

void AFDrivePage::registerViewContext()
{
    BrowserState &b = browserState();
    // Storing a new ID drops the earlier one, so a context that is still registered has to be
    // unregistered before this runs, or its ID is no longer known here.
    b.registeredViewContextID = getViewContextID();
    AFFileStateManager::sharedManager()->registerViewContext(b.registeredViewContextID, m_browser.currentCloudDirectoryID,
                                                            std::weak_ptr<void>());
    qCInfo(lcBrowser).noquote() << QStringLiteral("[视图上下文] 注册主窗口上下文: %1").arg(b.registeredViewContextID);
}

// Returns quietly when there is no browser state or no stored ID, so it can be called without a
// registration before it. Clearing the ID at the end makes a second call do nothing.
void AFDrivePage::unregisterViewContext()
{
    // The ID that was registered, not the one the current folder would give now.
    if (!m_browse || m_browse->registeredViewContextID.isEmpty())
        return;
    AFFileStateManager::sharedManager()->unregisterViewContext(m_browse->registeredViewContextID);
    qCInfo(lcBrowser).noquote() << QStringLiteral("[视图上下文] 注销主窗口上下文: %1").arg(m_browse->registeredViewContextID);
    m_browse->registeredViewContextID.clear();
}

void AFDrivePage::handleFileStateUpdateNotification(const platform::Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    const QString own = getViewContextID();
    // Every verdict but Apply ends here with a log line, before any row or view is touched.
    switch (AFFileStateFilter::decide(info, own)) {
    case AFFileStateFilter::Verdict::NoFileIDs:
        qCInfo(lcBrowser).noquote() << QStringLiteral("[文件状态] 收到更新通知但文件ID数组为空");
        return;
    case AFFileStateFilter::Verdict::OtherContext:
        qCInfo(lcBrowser).noquote() << QStringLiteral("[文件状态] 忽略非目标上下文的通知: 目标=%1, 我的=%2")
                                           .arg(info.value(QStringLiteral("contextID")).toString(), own);
        return;
    case AFFileStateFilter::Verdict::OwnChange:
        qCInfo(lcBrowser).noquote() << QStringLiteral("[文件状态] 忽略自己发起的通知: 源=%1")
                                           .arg(info.value(QStringLiteral("sourceContextID")).toString());
        return;
    case AFFileStateFilter::Verdict::Apply:
        break;
    }
    const QStringList ids = AFFileStateFilter::fileIDs(info);
    const qint64 type = AFFileStateFilter::changeType(info);
    qCInfo(lcBrowser).noquote()
        << QStringLiteral("[文件状态] 收到%1状态更新通知: %2个文件").arg(AFFileStateFilter::changeTypeName(type)).arg(ids.size());
    QPointer<AFDrivePage> weakSelf(this);
    // The block works on copies of the IDs and type, because the notification is a reference that
    // need not outlive this call. The page is held weakly as it may close before the block runs.
    platform::runOnMain([weakSelf, ids, type] {
        if (!weakSelf)
            return;
        // The rows must be updated before the reload below, or the table would draw the old stars
        // and labels.
        weakSelf->updateFileListWithStateChanges(ids, type);
        BrowserState &b = weakSelf->browserState();
        // A hidden table is not reloaded, while the grid is refreshed by file ID in either case.
        if (b.fileTableView && !b.fileTableView->isHidden()) {
            b.fileTableView->reloadData();
            qCInfo(lcBrowser).noquote() << QStringLiteral("[文件状态] 已刷新文件表格视图");
        }
        weakSelf->grid().refreshCollectionItemsForFileIDs(ids);
    });
}

// The change type is ignored: star and labels are both copied from the cached state whichever of
// them changed.
void AFDrivePage::updateFileListWithStateChanges(const QStringList &fileIDs, qint64)
{
    if (!m_browser.fileDataArray)
        return;
    qint64 updated = 0;
    const auto manager = AFFileStateManager::sharedManager();
    // Iterates by reference, so assigning to row further down changes the page's own array.
    for (QVariant &row : *m_browser.fileDataArray) {
        const AFFileNodePtr node = AFDriveRowRecord::fileNode(row);
        if (!node || !fileIDs.contains(node->fileID()))
            continue;
        const AFFileNodePtr state = manager->getCachedFileState(node->fileID());
        // Without a cached state the row keeps its present values and is not counted.
        if (!state)
            continue;
        node->setIsStarred(state->isStarred());
        node->setLabelNames(state->labelNames());
        // A row held as a map carries its own starred value beside the node's. toMap gives a copy,
        // so the changed map has to be put back into the row.
        if (row.metaType() == QMetaType::fromType<QVariantMap>()) {
            QVariantMap map = row.toMap();
            map.insert(QStringLiteral("starred"), state->isStarred());
            row = map;
        }
        // Counts rows, not IDs: if three IDs arrive and two of them match rows with a cached
        // state, the closing log reads 2/3.
        ++updated;
        qCInfo(lcBrowser).noquote() << QStringLiteral("[文件状态] 更新文件 %1 - 星标:%2, 标签数:%3")
                                           .arg(node->fileID(), state->isStarred() ? QStringLiteral("YES") : QStringLiteral("NO"))
                                           .arg(state->labelNames() ? state->labelNames()->size() : 0);
    }
    qCInfo(lcBrowser).noquote()
        << QStringLiteral("[文件状态] 文件列表数据更新完成：%1/%2个文件已更新").arg(updated).arg(fileIDs.size());
}
