// Opening a shared video. The watch detail page is not in this tree yet: until it is, a video
// shows the file's detail alert like any other file.
#include "share/windows/AFFamilyShareViewController.h"

#include "platform/ui/progress_indicator.h"
#include "share/windows/AFFamilyShareTabButton.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>

Q_DECLARE_LOGGING_CATEGORY(lcFamilySharePage)

void AFFamilyShareViewController::openVideoDetail(const AFFamilyShareItemPtr &item)
{
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("打开视频详情页: %1").arg(item->fileName());
    showFileDetail(item);
}
