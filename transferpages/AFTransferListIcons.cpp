#include "transferpages/AFTransferListIcons.h"

#include "ui/AFIconManager.h"

platform::ui::Image AFTransferListStorageIcon(std::initializer_list<const char *> names, qreal side)
{
    // The storage drawings live in "storage/svg" in the bundle; "storage" itself is asked too.
    for (const char *name : names) {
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
