/*
 * Finds artwork for the transfer lists by trying candidates in turn until one gives a usable
 * image. A storage icon can come out null, while a file icon falls from the desktop's theme
 * through a generic file icon to a plainly filled page.
 */
#include "transferpages/AFTransferListIcons.h"

#include "platform/ui/symbol_images.h"
#include "ui/AFIconManager.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

platform::ui::Image AFTransferListStorageIcon(std::initializer_list<const char *> names, qreal side)
{
    // The storage drawings live in "storage/svg" in the bundle; "storage" itself is asked too.
    for (const char *name : names) {
        // Both directories are tried for one name before the next name has its turn, so an earlier
        // name in "storage" wins over a later one in "storage/svg".
        for (const QString &directory : {QStringLiteral("storage/svg"), QStringLiteral("storage")}) {
            platform::ui::Image image = AFIconManager::sharedManager().loadSVGIcon(QString::fromLatin1(name), directory);
            if (!image.isNull()) {
                image.setSize(QSizeF(side, side));
                return image;
            }
        }
    }
    return {};
}

platform::ui::Image AFTransferListFileIcon(const QString &extension)
{
    static QFileIconProvider provider;
    const auto image = [](const QIcon &icon, const QString &name) {
        return icon.isNull() ? platform::ui::Image() : platform::ui::Image::fromPixmap(icon.pixmap(32, 32), name);
    };
    platform::ui::Image chosen;
    if (extension == QLatin1String("folder")) {
        chosen = image(provider.icon(QFileIconProvider::Folder), QStringLiteral("folder"));
    } else if (extension.isEmpty()) {
        chosen = platform::ui::systemSymbolImage(QStringLiteral("doc"));
        chosen.setName(QStringLiteral("文档"));
    } else {
        // The desktop's icon for the type's MIME type, then its generic icon.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
        // Only the made-up name is matched, so no such file has to exist. An unknown extension
        // gives the default type, which is skipped here, leaving the image null for the fallback
        // below.
        if (type.isValid() && !type.isDefault()) {
            QIcon icon = QIcon::fromTheme(type.iconName());
            if (icon.isNull())
                icon = QIcon::fromTheme(type.genericIconName());
            chosen = image(icon, type.name());
        }
    }
    // Reached with a null image from each branch above, including a theme that has neither of the
    // type's icons.
    if (chosen.isNull())
        chosen = image(provider.icon(QFileIconProvider::File), QStringLiteral("文档"));
    if (chosen.isNull()) {
        // Without any desktop icon: a plain page, so that the caller always has an image.
        QPixmap page(32, 32);
        page.fill(QColor(0xE5, 0xE5, 0xEA));
        chosen = platform::ui::Image::fromPixmap(page, QStringLiteral("文档"));
    }
    return chosen;
}
