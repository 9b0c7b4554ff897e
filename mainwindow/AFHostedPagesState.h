#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class AFHostedWebView;
class AFRecentOperationViewControllerDelegate;
class QObject;

// The hosted web pages' views and the controllers of the pages embedded in the file area.
struct AFHostedPagesState {
    QPointer<AFHostedWebView> backupWebView;
    QPointer<AFHostedWebView> secretWebView;
    QPointer<AFHostedWebView> notesWebView;
    QPointer<AFHostedWebView> lifeWebView;
    QPointer<AFHostedWebView> socialWebView;
    // The embedded recent-operations controller, until another one replaces it.
    std::shared_ptr<QObject> currentChildViewController;
    // Controllers kept alive under a key ("shareLinkViewController", "familyShareViewController");
    // a new one under the same key releases the one before.
    QHash<QString, std::shared_ptr<QObject>> associatedObjects;
    std::shared_ptr<AFRecentOperationViewControllerDelegate> recentOperationDelegate;
};
