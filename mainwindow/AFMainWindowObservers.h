#pragma once

#include "model/AFConstants.h"
#include "model/AFReloginNotification.h"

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

const QList<AFObserverEntry> &AFMainWindowObserverTable();
QList<QString> AFMainWindowObserverNames(AFObserverPhase phase);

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
