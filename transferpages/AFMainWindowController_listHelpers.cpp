// Texts and icons of the transfer pages' lists.
#include "mainwindow/AFMainWindowController.h"

#include "platform/ui/image_object.h"
#include "transferpages/AFListTextHelpers.h"
#include "transferpages/AFTransferListIcons.h"

QString AFMainWindowController::formatTimestamp(const QVariant &secondsSince1970)
{
    return AFListTextHelpers::formatTimestamp(secondsSince1970);
}

QString AFMainWindowController::formatFileSizeFromNumber(const QVariant &bytes)
{
    return AFListTextHelpers::formatFileSizeFromNumber(bytes);
}

platform::ui::Image AFMainWindowController::iconForFileExtension(const QString &extension)
{
    return AFTransferListFileIcon(extension);
}
