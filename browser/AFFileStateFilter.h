#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Which file-state announcements the drive rows of a window take, and how they are named in the log.
namespace AFFileStateFilter {

enum class Verdict {
    Apply,
    NoFileIDs,        // nothing named
    OtherContext,     // meant for another view (or this window under an older context ID)
    OwnChange,        // made by this window itself
};

// The window's view-context ID: "mainWindow_<folder or root>_<address>".
QString viewContextID(const QString &currentDirectoryID, const void *controller);
Verdict decide(const QVariantMap &userInfo, const QString &ownContextID);
QStringList fileIDs(const QVariantMap &userInfo);
// "changeType" of an announcement, 1 when absent.
qint64 changeType(const QVariantMap &userInfo);
// "星标", "标签", "重命名", "移动", "删除" or "未知".
QString changeTypeName(qint64 changeType);

} // namespace AFFileStateFilter
