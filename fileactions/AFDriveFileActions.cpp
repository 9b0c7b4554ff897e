#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "fileactions/AFDetailPanelState.h"
#include "fileactions/AFFileActionsState.h"
#include "fileactions/AFFileMenusState.h"
#include "mainwindow/AFMainWindowContext.h"
#include "offline/AFCloudExtractManager.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

// Uploads that end close together reload the folder once, a moment after the last.
constexpr auto kUploadReloadDelay = std::chrono::milliseconds(300);

// Whether a change in folder `target` ("" or "0": the root) shows in the folder listed.
bool isListed(const QString &target, const QString &listed)
{
    return target == listed || (target.isEmpty() && listed == QLatin1String("0"));
}

} // namespace

AFDriveFileActions::AFDriveFileActions(AFMainWindowContext &context, AFDrivePage &page, QObject *parent)
    : QObject(parent), m_context(context), m_page(page)
{
    // An upload that ends changes the space used, and the folder it went to when that folder is
    // the one listed. So does an extraction into that folder (not the space).
    auto *reload = new QTimer(this);
    reload->setObjectName(QStringLiteral("uploadReloadTimer"));
    reload->setSingleShot(true);
    reload->setInterval(kUploadReloadDelay);
    connect(reload, &QTimer::timeout, this, [this] {
        if (!m_page.isSearchMode() && !m_page.isFilterMode())
            m_page.loadCurrentDirectoryFileList();
    });
    QPointer<AFDriveFileActions> weakSelf(this);
    m_context.notificationCenter().addObserver(
        this, AFUploadManagerTaskCompletedNotification, nullptr, nullptr, [weakSelf, reload](const platform::Notification &n) {
            const auto task = n.userInfo.value(AFUploadManagerTaskKey).value<AFTransferTaskPtr>();
            platform::runOnMain([weakSelf, reload, task] {
                if (!weakSelf)
                    return;
                weakSelf->m_page.fetchAndUpdateSpaceInfo();
                if (task && isListed(task->remoteURL(), weakSelf->m_page.currentCloudDirectoryID()))
                    reload->start();
            });
        });
    // An archive extracted into the folder listed puts its files there.
    m_context.notificationCenter().addObserver(
        this, AFCloudExtractDidAddFilesNotification, nullptr, nullptr, [weakSelf, reload](const platform::Notification &n) {
            const QString target = n.userInfo.value(AFCloudExtractDestinationKey).toString();
            platform::runOnMain([weakSelf, reload, target] {
                if (weakSelf && isListed(target, weakSelf->m_page.currentCloudDirectoryID()))
                    reload->start();
            });
        });
}

AFDriveFileActions::~AFDriveFileActions()
{
    m_page.setActions(nullptr);
}
