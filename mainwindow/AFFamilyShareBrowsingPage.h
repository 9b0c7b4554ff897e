#pragma once

#include "share/AFFamilyShareItem.h"
#include "share/AFShareFolderListing.h"

#include "model/AFFileNode.h"

#include <QJsonValue>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class AFMainWindowContext;
class AFShareFileListViewController;
namespace platform {
struct Notification;
}

// The main window's answers to the family share: a shared folder listed and shown in the
// shared-folder list, a folder the family share page listed, the watch and listen detail pages it
// prepared, the way back to a new family share page, and a folder of another member's share
// listed into the drive page's own table (the grid's double click).
//
//   OpenShareFolderNotification → own: GET /share/shareinfo?share_code  ┐ page by page (30),
//                                 another member's: /usershare/filelist ┘ latest request only
//        → rows → the shared-folder list in the file main area (empty: "文件夹为空")
//        └ failure → the storage module, 0.3 s later the shared folder in the drive page
//   openOthersShareSubFolder → GET /usershare/filelist cid → drive rows → the drive's list and grid
//   BackToFamilyShareListNotification → a new family share page, no sidebar button selected
//
// Only the reply to the window's latest share-folder request applies; a later request drops the
// earlier one's reply.
class AFFamilyShareBrowsingPage : public QObject {
    Q_OBJECT
public:
    AFFamilyShareBrowsingPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFFamilyShareBrowsingPage() override;

    // The notifications this page answers, and the answer to one of them.
    static const QStringList &notificationNames();
    void handleNotification(const platform::Notification &notification);

    void handleOpenShareFolder(const platform::Notification &notification);
    void tryDirectNavigationToShareFolder(const AFFamilyShareItemPtr &item);
    void showShareFileListControllerWithData(const QJsonValue &data, const AFFamilyShareItemPtr &item);
    void handleShowOthersShareFolder(const platform::Notification &notification);
    void handleSwitchToWatchDetail(const platform::Notification &notification);
    void handleSwitchToListenDetail(const platform::Notification &notification);
    void handleBackToFamilyShareList(const platform::Notification &notification);
    void handlePlayShareVideo(const platform::Notification &notification);
    void handlePlayShareAudio(const platform::Notification &notification);
    void handlePreviewShareImage(const platform::Notification &notification);
    void openOthersShareSubFolder(const AFFileNodePtr &folder);
    void showShareFolderContent(const QJsonValue &data, const AFFamilyShareItemPtr &item);

    struct State {
        std::shared_ptr<AFShareFileListViewController> currentShareFileListViewController;
        // The family share page put back by "返回" (a new one each time).
        std::shared_ptr<QObject> currentFamilyShareViewController;
        // The watch or listen detail page handed over by the family share page.
        std::shared_ptr<QObject> currentDetailViewController;
        // A share's folder shown in the drive page, and its share.
        bool isShowingShareFolder = false;
        AFFamilyShareItemPtr currentShareItem;
        quint64 latestShareFolderRequest = 0;
    };
    const State &state() const { return m_state; }

private:
    // Lists a share folder at the window's page size; the listing under way is dropped, and `done`
    // runs only for the latest one, while the page lives.
    void listShareFolder(std::function<QString(qint64, qint64)> address,
                         std::function<void(const AFShareFolderListing::Result &)> done);
    void showDetailPage(const platform::Notification &notification, const QString &logLine);
    // Selects the sidebar button named `identifier` and no other (none for an unknown name).
    void selectNavigationButton(const QString &identifier);
    void showAlert(const QString &message, const QString &informative);

    AFMainWindowContext &m_context;
    State m_state;
    std::shared_ptr<AFShareFolderListing> m_listing;
};
