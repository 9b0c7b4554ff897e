#pragma once

#include "model/AFConstants.h"
#include "model/AFReloginNotification.h"
#include "share/AFFamilyShareNotifications.h"
#include "upload/AFUploadConstants.h"

#include <QList>
#include <QString>

#include <memory>

// Who registers which notification of the main window, in registration order. The controller
// registers from this table, so the table is the one place that lists what the window listens to.
enum class AFObserverPhase {
    NavigationItems,   // registered when the controller is made
    WindowLoaded,      // the window-loaded set-up, before the layout
    UploadManager,     // once per window (window-loaded set-up or first showing)
    WindowLoadedLast,  // the window-loaded set-up, after the upload observers
    FirstShow,         // once per process, filtered to the window
};

struct AFObserverEntry {
    QString name;
    AFObserverPhase phase;
};

// Steps that run once per process whatever the number of main window controllers.
// A controller takes the process-wide record unless it is handed its own.
struct AFMainWindowProcessOnce {
    bool firstShowDone = false;
    bool detailPanelOpenedOnFirstLoad = false; // the drive browser's first root page

    static std::shared_ptr<AFMainWindowProcessOnce> processWide();
};

inline const QString AFUserInfoUpdatedNotification = QStringLiteral("AFUserInfoUpdatedNotification");
inline const QString AFMainWindowShouldRefreshNotification = QStringLiteral("AFMainWindowShouldRefreshNotification");
inline const QString NSWindowDidResizeNotification = QStringLiteral("NSWindowDidResizeNotification");

// Header-only, so that the pages that register their part of the table link nothing of the
// main window's library.
inline const QList<AFObserverEntry> &AFMainWindowObserverTable()
{
    using P = AFObserverPhase;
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

inline QList<QString> AFMainWindowObserverNames(AFObserverPhase phase)
{
    QList<QString> names;
    for (const AFObserverEntry &entry : AFMainWindowObserverTable())
        if (entry.phase == phase)
            names << entry.name;
    return names;
}

inline std::shared_ptr<AFMainWindowProcessOnce> AFMainWindowProcessOnce::processWide()
{
    static const auto once = std::make_shared<AFMainWindowProcessOnce>();
    return once;
}
