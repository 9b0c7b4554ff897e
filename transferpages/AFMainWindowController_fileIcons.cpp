// The window's icon of a file type, for the pages that show files by extension.
#include "mainwindow/AFMainWindowController.h"

#include "platform/ui/image_object.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFIconManager.h"

platform::ui::Image AFMainWindowController::iconForFileExtension(const QString &extension) const
{
    if (extension == QLatin1String("folder")) {
        platform::ui::Image folder = platform::ui::systemSymbolImage(QStringLiteral("folder.fill"));
        if (!folder.isNull())
            return folder;
    } else if (!extension.isEmpty()) {
        const AFIconManager &icons = AFIconManager::sharedManager();
        const platform::ui::Image typed = icons.loadSVGIconForFileType(icons.iconNameForExtension(extension.toLower()));
        if (!typed.isNull())
            return typed;
    }
    platform::ui::Image document = platform::ui::systemSymbolImage(QStringLiteral("doc"));
    document.setName(QStringLiteral("文档"));
    if (!document.isNull())
        return document;
    // Without the bundle's drawings: a plain page, so that the caller always has an image.
    QPixmap page(32, 32);
    page.fill(QColor(0xE5, 0xE5, 0xEA));
    return platform::ui::Image::fromPixmap(page, QStringLiteral("文档"));
}
