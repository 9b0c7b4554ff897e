/*
 * Answers the viewer's questions about its list and downloads: which title to show, which
 * neighbours to preload, where a download goes and what remains after a delete. downloadPathFor
 * checks name and folder first and then leaves the search for a free name to
 * uniqueFilePathForPath, which queries the file system but creates nothing. Indexes count from
 * zero; the window title shows them from one.
 */
#include "viewers/core/AFSimpleImageViewerRules.h"

#include "platform/file_util.h"

#include <QDir>
#include <QFileInfo>

namespace AFSimpleImageViewerRules {

namespace {

bool taken(const QString &path)
{
    const QFileInfo info(path);
    // exists follows links and is false for a dangling one, hence the separate link test.
    return info.exists() || info.isSymLink();
}

} // namespace

QString windowTitle(const AFFileNodeList &list, qint64 index)
{
    // An index out of range or a null record gives an empty name rather than a failed access.
    const AFFileNodePtr record = index >= 0 && index < list.size() ? list.at(index) : nullptr;
    const QString name = record ? record->fileName() : QString();
    if (list.size() > 1)
        return QStringLiteral("%1 (%2/%3)").arg(name).arg(index + 1).arg(list.size());
    return name.isEmpty() ? QStringLiteral("图片查看器") : name;
}

QString titleForImageName(const QString &imageName)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("shangyizhang"), QStringLiteral("◀")}, {QStringLiteral("xiayizhang"), QStringLiteral("▶")},
        {QStringLiteral("youxuanzhuan"), QStringLiteral("↻")}, {QStringLiteral("zuoxuanzhuan"), QStringLiteral("↺")},
        {QStringLiteral("yuanshi"), QStringLiteral("1:1")},    {QStringLiteral("shihechuangkou"), QStringLiteral("⤢")},
        {QStringLiteral("fangda"), QStringLiteral("+")},       {QStringLiteral("suoxiao"), QStringLiteral("-")},
        {QStringLiteral("xiazai"), QStringLiteral("↓")},       {QStringLiteral("shanchu"), QStringLiteral("🗑")},
        {QStringLiteral("yuantu"), QStringLiteral("原图")},
    };
    return titles.value(imageName, QStringLiteral("?"));
}

QList<qint64> adjacentIndexes(qint64 current, qint64 count)
{
    QList<qint64> out;
    if (count <= 1)
        return out;
    // Both ends wrap: with 5 entries, index 0 has the neighbours 4 and 1.
    const qint64 previous = (current > 0 ? current : count) - 1;
    const qint64 next = current + 1 >= count ? 0 : current + 1;
    for (qint64 index : {previous, next}) {
        // With two entries previous and next are the same index, which is listed once. The range
        // test drops neighbours that an out-of-range current would produce.
        if (index != current && index >= 0 && index < count && !out.contains(index))
            out << index;
    }
    return out;
}

QString uniqueFilePathForPath(const QString &path)
{
    if (!taken(path))
        return path;
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString name = info.fileName();
    // The extension is what follows the last dot; a leading dot does not start one.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" splits into "a.tar" and "gz", giving "a.tar(1).gz"; ".profile" and "name." have
    // no extension, so the number goes at the end.
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    for (qint64 n = 1;; ++n) {
        const QString candidate = hasExtension ? QStringLiteral("%1(%2).%3").arg(base).arg(n).arg(extension)
                                               : QStringLiteral("%1(%2)").arg(base).arg(n);
        const QString candidatePath = folder.filePath(candidate);
        if (!taken(candidatePath))
            return candidatePath;
    }
}

std::optional<QString> downloadPathFor(const QString &folder, const QString &name)
{
    // Checked before the name is joined to the folder, because the link branch below builds its
    // path directly from it.
    if (!platform::isSafeFileName(name))
        return std::nullopt;
    if (const std::optional<QString> inside = platform::safePathInFolder(folder, name))
        return uniqueFilePathForPath(*inside);
    // A link of that name (dangling, or leading out of the folder) is refused as a target, but it
    // only takes the name: the free name beside it is a new plain entry of the folder.
    const QString direct = QDir(folder).filePath(name);
    // uniqueFilePathForPath counts a link as taken, so the result here is a numbered sibling and
    // not the link itself.
    if (QFileInfo(direct).isSymLink())
        return uniqueFilePathForPath(direct);
    return std::nullopt;
}

AfterDelete afterDelete(const AFFileNodeList &list, qint64 index, const AFFileNodePtr &deleted)
{
    AfterDelete after;
    // The only entry is going, so the list stays empty and the index 0.
    if (list.size() <= 1) {
        after.close = true;
        return after;
    }
    after.list = list;
    after.list.removeAll(deleted);
    after.index = index;
    // Deleting index 4 of 5 leaves 4 entries and moves to 3; deleting index 1 keeps 1, where the
    // following entry now sits.
    if (after.index >= after.list.size())
        after.index = after.list.size() - 1;
    // removeAll takes out each entry equal to the deleted one, so even a longer list can end up
    // empty; the index is then -1 and must not be used.
    after.close = after.list.isEmpty();
    return after;
}

} // namespace AFSimpleImageViewerRules
