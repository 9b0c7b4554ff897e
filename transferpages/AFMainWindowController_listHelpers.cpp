// Texts of the transfer pages' lists.
#include "mainwindow/AFMainWindowController.h"

#include "transferpages/AFListTextHelpers.h"

// `now` is left at its default, so today and this year are judged at the moment of each call.
QString AFMainWindowController::formatTimestamp(const QVariant &secondsSince1970)
{
    return AFListTextHelpers::formatTimestamp(secondsSince1970);
}

QString AFMainWindowController::formatFileSizeFromNumber(const QVariant &bytes)
{
    return AFListTextHelpers::formatFileSizeFromNumber(bytes);
}
