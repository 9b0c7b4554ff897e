#pragma once

#include <QList>
#include <QString>

#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

class AFAddCloudDownloadWindowControllerDelegate;
class AFSidebarNavigationButton;
class AFCommonFunctionsView;
struct AFMainWindowProcessOnce;
class QLineEdit;
class QUrl;
class QWidget;
namespace platform {
class NotificationCenter;
class UserDefaults;
}

// A page's view with this property set to true waits hidden in the window when the shell takes the
// pages out of the drive area, for its page to show it again; other views go.
inline constexpr char kKeptWhenDetachedProperty[] = "AFKeptWhenDetached";

// What the main window's shell offers its pages: the one way a page reaches the window, the other
// pages and the window's injected services. A page never includes the shell's controller nor
// another page's header; what it must tell another page goes through here or a notification.
//
// The shell makes each page on first use and keeps it until the window goes; every call here is
// made on the main thread.
class AFMainWindowContext {
public:
    virtual ~AFMainWindowContext() = default;

    // The window, for sheets and alerts.
    virtual QWidget *window() const = 0;
    // The window's content view: where toasts and the progress HUD are shown.
    virtual QWidget *contentView() const = 0;

    // The drive area's main column, where the pages of the file area are placed; nullptr before the
    // layout is built.
    virtual QWidget *fileMainArea() const = 0;
    // Takes every page out of the drive area; the browser's own areas wait there hidden.
    virtual void hideAllContentPages() = 0;
    // Takes every page out of the drive area and shows `page` there, pinned to its edges; the
    // area takes the page.
    virtual void openFileAreaPage(QWidget *page) = 0;

    // Stops the cloud-download list's refresh: another page of the drive area is shown.
    virtual void leaveCloudDownloadPage() = 0;
    // Routes a shortcut of the file sidebar's common-functions panel to its page.
    virtual void commonFunctionsViewDidClickFunction(AFCommonFunctionsView *view, const QString &function) = 0;
    // The top bar's search field, which the drive page's search reads and empties.
    virtual QLineEdit *topSearchField() const = 0;

    // Shows the drive page on `folderID` at its first page, recorded in the folder history.
    virtual void openFolderInDrivePage(const QString &folderID) = 0;
    // Shows `folderID` in the drive page at its first page, not recorded in the folder history.
    virtual void loadDriveFolderWithoutHistory(const QString &folderID) = 0;
    // Shows `rows` (drive row records) in the drive page's list and grid in place of a folder's
    // listing: the browser's views back in the drive area, one page, scrolled to the top; a folder
    // load still under way is dropped.
    virtual void showRowsInDrivePage(QVariantList rows) = 0;
    // The sidebar's module buttons, top to bottom.
    virtual QList<AFSidebarNavigationButton *> navigationButtons() const = 0;
    // Shows the transfer list on its download tab or its upload tab.
    virtual void showTransferList(bool downloads) = 0;
    // The drive area's tab: 0 the files, 1 the starred files, 2 recent operations, 3 recent
    // transfers, 4 shared files.
    virtual qint64 currentActiveTab() const = 0;
    // Whether the drive page shows a folder's listing (not a search, a filter or another page), the
    // rows it shows, and the folder shown loaded again.
    virtual bool driveShowsFolderListing() const = 0;
    virtual qint64 driveRowCount() = 0;
    virtual void reloadDriveFolder() = 0;

    // The window's error alert ("错误" over `message`).
    virtual void showErrorAlert(const QString &message) = 0;
    // The application's update check and preferences, as its menu offers them.
    virtual void checkForUpdate(QObject *sender) = 0;
    virtual void showPreferences() = 0;
    // Shows the drive module, and a moment later `folderID` at its first page, recorded in the
    // folder history; a second after that, selects `fileID` there (an empty one: nothing).
    virtual void showItemInDrivePage(const QString &folderID, const QString &fileID) = 0;
    // The same, selecting `fileID` `selectAfter` after the folder's load has started.
    virtual void showItemInDrivePage(const QString &folderID, const QString &fileID,
                                     std::chrono::milliseconds selectAfter) = 0;
    // Opens the add-cloud-download window of the file actions, which tells `delegate` of the tasks
    // it added.
    virtual void addCloudDownload(std::weak_ptr<AFAddCloudDownloadWindowControllerDelegate> delegate) = 0;
    // The window's hover dispatcher: the pointer entered or left a tracking area with `userInfo`.
    virtual void dispatchHover(const QVariantMap &userInfo, bool entering) = 0;
    // The chooser of files to upload into the drive folder shown; one already open comes to the
    // front.
    virtual void chooseFilesToUpload() = 0;

    // Steps that run once per process (the detail panel opened on the first load).
    virtual std::shared_ptr<AFMainWindowProcessOnce> processOnce() const = 0;
    // Where the window's notifications are posted and observed.
    virtual platform::NotificationCenter &notificationCenter() const = 0;
    // The preferences the window's pages read and write.
    virtual platform::UserDefaults &defaults() const = 0;
    // Opens an address with the desktop: a web address in the browser, a local file in its
    // application, a folder in the file manager.
    virtual void openURL(const QUrl &url) = 0;
    // The download folder chooser as a sheet on the window, starting in `startFolder` when it
    // exists; `done` receives the chosen folder (an empty text, or no call, when cancelled).
    virtual void chooseFolder(const QString &startFolder, std::function<void(const QString &)> done) = 0;
};
