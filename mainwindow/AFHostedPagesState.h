#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class AFRecentOperationViewControllerDelegate;
class QObject;

// The controllers of the pages embedded in the file area.
struct AFHostedPagesState {
    // The embedded recent-operations controller, until another one replaces it.
    std::shared_ptr<QObject> currentChildViewController;
    // Controllers kept alive under a key ("shareLinkViewController", "familyShareViewController");
    // a new one under the same key releases the one before.
    QHash<QString, std::shared_ptr<QObject>> associatedObjects;
    std::shared_ptr<AFRecentOperationViewControllerDelegate> recentOperationDelegate;
};
