// Texts and icons of the transfer pages' lists.
#include "mainwindow/AFMainWindowController.h"

#include "platform/ui/symbol_images.h"
#include "transferpages/AFListTextHelpers.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

QString AFMainWindowController::formatTimestamp(const QVariant &secondsSince1970)
{
    return AFListTextHelpers::formatTimestamp(secondsSince1970);
}

QString AFMainWindowController::formatFileSizeFromNumber(const QVariant &bytes)
{
    return AFListTextHelpers::formatFileSizeFromNumber(bytes);
}

QIcon AFMainWindowController::iconForFileExtension(const QString &extension)
{
    static QFileIconProvider provider;
    if (extension == QLatin1String("folder"))
        return provider.icon(QFileIconProvider::Folder);
    if (extension.isEmpty()) {
        const platform::ui::Image symbol = platform::ui::systemSymbolImage(QStringLiteral("doc"));
        if (!symbol.isNull())
            return QIcon(symbol.pixmap(QSizeF(32, 32)));
        return provider.icon(QFileIconProvider::File);
    }
    // The desktop's icon for the type's MIME type, then its generic icon, then a plain file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (!icon.isNull())
            return icon;
    }
    return provider.icon(QFileIconProvider::File);
}
