// Opening a shared video: the watch detail page with the file's dictionary, handed to the main
// window to show in its content area.
#include "share/windows/AFFamilyShareViewController.h"

#include "share/windows/AFFamilyShareTabButton.h"

#include "media/windows/AFWatchDetailViewController.h"
#include "platform/notification_center.h"
#include "platform/ui/progress_indicator.h"
#include "share/AFFamilyShareNotifications.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>

Q_DECLARE_LOGGING_CATEGORY(lcFamilySharePage)

void AFFamilyShareViewController::openVideoDetail(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("打开视频详情页: %1").arg(item->fileName());
    std::shared_ptr<QObject> page(new AFWatchDetailViewController(AFFamilyShareRules::mediaDetailInfo(*item)));
    platform::NotificationCenter::defaultCenter().post(SwitchToWatchDetailNotification, nullptr,
                                                       {{AFFamilyShareKeys::controller, QVariant::fromValue(page)},
                                                        {AFFamilyShareKeys::item, QVariant::fromValue(item)}});
}
