/*
 * Supplies the list of notifications the main window listens to, each tagged with the phase in
 * which it is registered, and the record of steps that run once per process. The name lookup
 * filters the table by phase, so a caller gets just the names due at its own stage. Table and
 * record are function-local statics, built on the first call and shared by later callers.
 */
#include "mainwindow/AFMainWindowObservers.h"

#include "share/AFFamilyShareNotifications.h"
#include "upload/AFUploadConstants.h"

const QList<AFObserverEntry> &AFMainWindowObserverTable()
{
    using P = AFObserverPhase;
    // Building on first use means the QString constants named below are read at the call, not
    // during this table's own static start-up.
    static const QList<AFObserverEntry> table = {
        {QStringLiteral("AFSidebarNavigationButtonClicked"), P::NavigationItems},
        {QStringLiteral("AFUserDidLoginNotification"), P::NavigationItems},
        {QStringLiteral("AFUserDidLogoutNotification"), P::NavigationItems},
        {AFUserInfoUpdatedNotification, P::NavigationItems},
        {AFMainWindowShouldRefreshNotification, P::NavigationItems},
        {QStringLiteral("AFThemeDidChangeNotification"), P::NavigationItems},
        {AFFilesPerPageDidChangeNotification, P::NavigationItems},
        {OpenShareFolderNotification, P::NavigationItems},
        {PlayShareVideoNotification, P::NavigationItems},
        {PlayShareAudioNotification, P::NavigationItems},
        {PreviewShareImageNotification, P::NavigationItems},
        {ShowOthersShareFolderNotification, P::NavigationItems},
        {BackToFamilyShareListNotification, P::NavigationItems},
        {SwitchToWatchDetailNotification, P::NavigationItems},
        {SwitchToListenDetailNotification, P::NavigationItems},
        {QStringLiteral("AFTransferManagerTaskAddedNotification"), P::WindowLoaded},
        {AFUserNeedsReloginNotification, P::WindowLoaded},
        {QStringLiteral("AFFileStateDidUpdateNotification"), P::WindowLoaded},
        {AFUploadManagerTaskAddedNotification, P::UploadManager},
        {AFUploadManagerTaskUpdatedNotification, P::UploadManager},
        {QStringLiteral("TestUploadNotification"), P::UploadManager},
        {AFUploadManagerTaskCompletedNotification, P::UploadManager},
        {AFUploadManagerTaskFailedNotification, P::UploadManager},
        {AFUploadManagerTaskRemovedNotification, P::UploadManager},
        {QStringLiteral("MyListenAudioSelectedNotification"), P::WindowLoadedLast},
        {NSWindowDidResizeNotification, P::FirstShow},
    };
    return table;
}

// Keeps table order. FirstShow gives one name, NSWindowDidResizeNotification; WindowLoaded gives
// three, starting with the transfer manager's. A phase without entries would give an empty list.
QList<QString> AFMainWindowObserverNames(AFObserverPhase phase)
{
    QList<QString> names;
    // The whole table is scanned, so entries of one phase need not stand together.
    for (const AFObserverEntry &entry : AFMainWindowObserverTable())
        if (entry.phase == phase)
            names << entry.name;
    return names;
}

std::shared_ptr<AFMainWindowProcessOnce> AFMainWindowProcessOnce::processWide()
{
    // The static holds a reference of its own, so the flags outlive the controllers that share
    // them.
    static const auto once = std::make_shared<AFMainWindowProcessOnce>();
    return once;
}
