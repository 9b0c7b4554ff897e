/*
 * Decides, before any transfer starts, how each selected item is to be fetched and under which
 * local path it is saved. plan() has describe() read name, size, kind and road from an element,
 * then asks for a free path in the download folder that neither the caller's check nor an earlier
 * item has claimed. The remaining functions sort names into categories, resolve a path's folder
 * and build or read error texts. Nothing is written to disk here.
 */
#include "fileactions/core/AFDownloadPlanner.h"

#include "platform/file_util.h"
#include "platform/unique_path.h"

#include <QFileInfo>
#include <QSet>

namespace AFDownloadPlanner {

namespace {

const QString kDescriptionKey = QStringLiteral("NSLocalizedDescription");

// The values of one selected element, before its local path.
Item describe(const QVariant &element)
{
    Item item;
    AFFileNodePtr node;
    QVariantMap row;
    // The exact type is checked as well as canConvert(), which can also be true for values of
    // another type.
    if (element.canConvert<AFFileNodePtr>() && element.userType() == qMetaTypeId<AFFileNodePtr>()) {
        node = element.value<AFFileNodePtr>();
    } else if (element.typeId() == QMetaType::QVariantMap) {
        row = element.toMap();
        node = row.value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
    } else {
        return item;
    }
    if (node) {
        // When a node is present its values win, and the row's own name, size and kind are not
        // read.
        item.name = node->fileName().isEmpty() ? kUnknownFileName : node->fileName();
        item.isDirectory = node->isDirectory();
        item.size = node->fileSize();
    } else if (element.typeId() == QMetaType::QVariantMap) {
        item.name = row.value(QStringLiteral("name")).toString();
        // "fileName" is read only if the row has no "name" key at all; a present but empty "name"
        // goes straight to kUnknownFileName.
        if (!row.contains(QStringLiteral("name")))
            item.name = row.value(QStringLiteral("fileName")).toString();
        if (item.name.isEmpty())
            item.name = kUnknownFileName;
        item.isDirectory = row.value(QStringLiteral("isDirectory")).toBool();
        item.size = row.value(QStringLiteral("fileSize")).toLongLong();
    } else {
        return item; // a null record
    }
    item.node = node;
    // The pick code comes from the node alone, so a row without one gets a missing-information
    // road even when its name and size are known.
    const bool hasPickCode = node && !node->pickCode().isEmpty();
    if (item.isDirectory)
        item.road = hasPickCode ? Road::FolderByPickCode : Road::FolderMissingInfo;
    else
        item.road = hasPickCode ? Road::FileByAddress : Road::FileMissingPickCode;
    return item;
}

} // namespace

QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    // Only the folder is made canonical, so the file need not exist yet, and a link in the last
    // component is kept. On macOS "/tmp/a.bin" becomes "/private/tmp/a.bin" through the link at
    // /tmp. canonicalFilePath() is empty for a folder that does not exist, and the path then comes
    // back unchanged.
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? path : folder + QLatin1Char('/') + info.fileName();
}

Plan plan(const QVariantList &selection, const QString &downloadFolder,
          const std::function<bool(const QString &path)> &isTaken)
{
    Plan result;
    // Counts the whole selection, including elements that end up skipped or refused. `items`
    // likewise gets one entry per element, in the same order.
    result.toastCount = selection.size();
    QSet<QString> promised; // paths given to earlier items of this selection
    const auto taken = [&](const QString &path) {
        // Both checks are needed: two selected items named "a.txt" would otherwise get the same
        // path, as neither is on disk while planning. An empty `isTaken` counts no path as taken.
        return promised.contains(path) || (isTaken && isTaken(path));
    };
    for (const QVariant &element : selection) {
        Item item = describe(element);
        if (item.road != Road::Skip) {
            const std::optional<QString> path = platform::uniqueSafePathInFolder(downloadFolder, item.name, taken);
            if (path) {
                item.localPath = *path;
                promised.insert(*path);
            } else {
                // No usable path came back for this name, so the road found by describe() is
                // replaced and localPath stays unset.
                item.road = Road::UnsafeName;
            }
        }
        result.items.append(item);
    }
    return result;
}

QString fileCategory(const QString &name)
{
    static const struct {
        const char *category;
        QStringList extensions;
    } kCategories[] = {
        {"image", {"jpg", "jpeg", "png", "gif", "bmp", "webp"}},
        {"video", {"mp4", "avi", "mkv", "mov", "wmv", "flv"}},
        {"audio", {"mp3", "wav", "flac", "aac", "m4a"}},
        {"document", {"pdf", "doc", "docx", "txt", "xls", "xlsx", "ppt", "pptx"}},
    };
    // Only the part after the last dot counts, in lower case: "Clip.MP4" is "video", "a.tar.gz" is
    // "other". Names without a dot, or ending in one, have an empty extension and are "other" too.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    for (const auto &entry : kCategories)
        if (!extension.isEmpty() && entry.extensions.contains(extension))
            return QString::fromLatin1(entry.category);
    return QStringLiteral("other");
}

// Takes the first non-empty text: the "message" entry, then the description entry, then the
// error's own description, which may be empty.
QString failureMessage(const platform::Error &error)
{
    if (const QString message = error.userInfo.value(QStringLiteral("message")).toString(); !message.isEmpty())
        return message;
    if (const QString described = error.userInfo.value(kDescriptionKey).toString(); !described.isEmpty())
        return described;
    return error.localizedDescription;
}

platform::Error downloadError(int code, const QString &message)
{
    // The text is stored under kDescriptionKey as well, where failureMessage() finds it.
    return platform::Error(kErrorDomain, code, message, {{kDescriptionKey, message}});
}

platform::Error unsafeNameError(const QString &name)
{
    QString shown = name;
    // Control characters, such as a line break in the name, are replaced one for one, so they
    // cannot break up the message; "a\nb" is shown as "a?b". Only the displayed copy changes.
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return downloadError(kUnsafeNameCode, QStringLiteral("文件名“%1”不能用作本地文件名").arg(shown));
}
} // namespace AFDownloadPlanner
