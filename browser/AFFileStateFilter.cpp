/*
 * Decides whether a view should act on a file change notice, by comparing the context IDs in the
 * notice with the view's own. The functions keep no state.
 */
#include "browser/AFFileStateFilter.h"

namespace AFFileStateFilter {

QString viewContextID(const QString &currentDirectoryID, const void *controller)
{
    const QString folder = currentDirectoryID.isEmpty() ? QStringLiteral("root") : currentDirectoryID;
    // The controller's address tells apart two windows showing the same folder; the ID therefore
    // holds only while that controller lives.
    return QStringLiteral("mainWindow_%1_%2").arg(folder, QString::asprintf("%p", controller));
}

QStringList fileIDs(const QVariantMap &userInfo)
{
    QStringList ids;
    for (const QVariant &id : userInfo.value(QStringLiteral("fileIDs")).toList())
        ids << id.toString();
    return ids;
}

Verdict decide(const QVariantMap &userInfo, const QString &ownContextID)
{
    if (fileIDs(userInfo).isEmpty())
        return Verdict::NoFileIDs;
    const QVariant context = userInfo.value(QStringLiteral("contextID"));
    // A notice without a "contextID" is addressed to every view; one naming another view stops
    // here, before its source is looked at.
    if (context.isValid() && !context.isNull() && context.toString() != ownContextID)
        return Verdict::OtherContext;
    const QVariant source = userInfo.value(QStringLiteral("sourceContextID"));
    if (source.isValid() && !source.isNull() && source.toString() == ownContextID)
        return Verdict::OwnChange;
    return Verdict::Apply;
}

qint64 changeType(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("changeType"));
    // A missing or null type counts as 1, but a value that is no number converts to 0 and is named
    // by the default case.
    return value.isValid() && !value.isNull() ? value.toLongLong() : 1;
}

QString changeTypeName(qint64 type)
{
    switch (type) {
    case 1: return QStringLiteral("星标");
    case 2: return QStringLiteral("标签");
    case 3: return QStringLiteral("重命名");
    case 4: return QStringLiteral("移动");
    case 5: return QStringLiteral("删除");
    default: return QStringLiteral("未知");
    }
}

} // namespace AFFileStateFilter
