/*
 * Looks up pictures in the desktop's icon theme and turns them into images of one requested size.
 * Each public function picks a theme icon and a style icon to stand in when the theme has none.
 */
#include "platform/ui/workspace_icons.h"

#include <QApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>

namespace platform::ui {

namespace {

constexpr int kSide = 64;

Image fromIcon(const QIcon &icon, QStyle::StandardPixmap fallback)
{
    QIcon chosen = icon;
    if (chosen.isNull() && QApplication::style())
        chosen = QApplication::style()->standardIcon(fallback);
    return Image::fromPixmap(chosen.pixmap(kSide, kSide));
}

} // namespace

Image workspaceIconForFileType(const QString &extension)
{
    QIcon icon;
    if (!extension.isEmpty()) {
        // Only the made-up name is matched, no file is read: "pdf" gives "file.pdf", then
        // application/pdf and its icon name, with the broader generic icon as second choice.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    return fromIcon(icon, QStyle::SP_FileIcon);
}

Image systemFolderImage()
{
    return fromIcon(QIcon::fromTheme(QStringLiteral("folder")), QStyle::SP_DirIcon);
}

Image multipleDocumentsImage()
{
    return fromIcon(QIcon::fromTheme(QStringLiteral("document-multiple")), QStyle::SP_FileIcon);
}

} // namespace platform::ui
