// What the shell offers its pages through their context: the window's views, the drive area, the
// routes between pages and the injected services.
#include "mainwindow/AFMainWindowPages_p.h"

#include "browser/AFDrivePage.h"
#include "browser/BrowserState.h"
#include "fileactions/AFDriveFileActions.h"
#include "fileactions/AFFileActionsState.h"
#include "offline/windows/AFAddCloudDownloadWindowController.h"

#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/image_object.h"
#include "platform/ui/table_view.h"
#include "ui/AFSidebarNavigationButton.h"
#include "settings/windows/AFDownloadFolderSheet.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QUrl>

// Finds the view by the object name setupLayout() gives it. Before the layout exists no child has
// that name, so the window itself is returned; without a window the result is null.
QWidget *AFMainWindowController::contentView() const
{
    if (!m_window)
        return nullptr;
    QWidget *content = m_window->findChild<QWidget *>(QStringLiteral("windowContentView"));
    return content ? content : m_window.data();
}

// Brings the drive page to the front, drops search and filter modes, then records the folder and
// page 1 before asking for the listing. The folder joins the navigation history, which
// loadDriveFolderWithoutHistory() is there to avoid.
void AFMainWindowController::openFolderInDrivePage(const QString &folderID)
{
    hideAllContentPages();
    drivePage().showFileHomePage();
    drivePage().leaveSearchAndFilterModes();
    drivePage().browser().currentCloudDirectoryID = folderID;
    drivePage().browser().currentPage = 1;
    // Only a missing sort order is filled in, by file name ascending; a sort field already chosen
    // survives the jump to another folder.
    if (drivePage().browser().currentSortField.isEmpty()) {
        drivePage().browser().currentSortField = QStringLiteral("file_name");
        drivePage().browser().currentSortAscending = true;
    }
    drivePage().addToCloudNavigationHistory(folderID);
    drivePage().loadDirectoryPage(folderID, 1);
}

void AFMainWindowController::loadDriveFolderWithoutHistory(const QString &folderID)
{
    drivePage().loadCloudDirectoryWithoutHistory(folderID);
}

// Shows ready-made rows as one complete page. Pending loads are cancelled first, the page counters
// are set to 1 of 1, and the pagination bar is hidden because there is nothing to page through.
void AFMainWindowController::showRowsInDrivePage(QVariantList rows)
{
    AFDrivePage &drive = drivePage();
    BrowserState &b = drive.browserState();
    // A folder page still on its way would replace these rows: it is dropped when it comes.
    b.navigation.invalidateLoads();
    drive.cancelAllPageLoadingTasks();
    drive.browser().currentPage = 1;
    drive.browser().totalPages = 1;
    // The count is read here because the rows are moved away below; three rows give a total of 3.
    drive.browser().totalFileCount = rows.size();
    drive.showFileHomePage();
    drive.replaceDriveRows(std::move(rows));
    if (b.paginationView)
        b.paginationView->hide();
    if (b.fileTableView)
        b.fileTableView->scrollToTop();
}

// The stored pointers are guarded and turn null when a button is destroyed, so callers get only
// the buttons that still exist.
QList<AFSidebarNavigationButton *> AFMainWindowController::navigationButtons() const
{
    QList<AFSidebarNavigationButton *> buttons;
    for (const auto &button : m_shell.navigationButtons)
        if (button)
            buttons << button.data();
    return buttons;
}

void AFMainWindowController::showTransferList(bool downloads)
{
    if (downloads)
        switchToTransferListWithDownloadTab();
    else
        switchToTransferListWithUploadTab();
}

// The short form waits one second between asking for the folder and selecting the file.
void AFMainWindowController::showItemInDrivePage(const QString &folderID, const QString &fileID)
{
    showItemInDrivePage(folderID, fileID, std::chrono::milliseconds(1000));
}

// Runs in three timed steps: switch to module 0 now, request the folder after 300 ms, select the
// file selectAfter later. With the default of 1000 ms the selection comes about 1300 ms after the
// call. The controller is held weakly, so a window dropped in between ends the chain.
void AFMainWindowController::showItemInDrivePage(const QString &folderID, const QString &fileID,
                                                 std::chrono::milliseconds selectAfter)
{
    using namespace std::chrono_literals;
    showModuleAtIndex(0);
    QPointer<AFMainWindowController> weakSelf(this);
    platform::DispatchQueue::main()->after(300ms, [weakSelf, folderID, fileID, selectAfter] {
        if (!weakSelf)
            return;
        weakSelf->drivePage().leaveSearchAndFilterModes();
        weakSelf->drivePage().browser().currentCloudDirectoryID = folderID;
        weakSelf->drivePage().addToCloudNavigationHistory(folderID);
        weakSelf->drivePage().browser().currentPage = 1;
        weakSelf->drivePage().loadDirectoryPage(folderID, 1);
        // With no file to select, opening the folder is the whole job.
        if (fileID.isEmpty())
            return;
        // The wait counts from the load request, not from the arrival of the rows.
        platform::DispatchQueue::main()->after(selectAfter, [weakSelf, fileID] {
            if (weakSelf)
                weakSelf->drivePage().selectFileWithID(fileID);
        });
    });
}

// The add window has to be opened first, because the delegate is set on the controller that the
// file actions then hold; when they hold none, the delegate is dropped.
void AFMainWindowController::addCloudDownload(std::weak_ptr<AFAddCloudDownloadWindowControllerDelegate> delegate)
{
    fileActions().addCloudDownload(nullptr);
    if (const auto &addWindow = fileActions().fileActionsState().addCloudDownloadWindowController)
        addWindow->setDelegate(std::move(delegate));
}

void AFMainWindowController::dispatchHover(const QVariantMap &userInfo, bool entering)
{
    if (entering)
        drivePage().mouseEntered(userInfo);
    else
        drivePage().mouseExited(userInfo);
}

void AFMainWindowController::chooseFilesToUpload()
{
    fileActions().uploadFiles(nullptr);
}

// An opener passed in the options takes the place of the desktop's own.
void AFMainWindowController::openURL(const QUrl &url)
{
    if (m_options.openURL)
        m_options.openURL(url);
    else
        QDesktopServices::openUrl(url);
}

// A chooser from the options replaces the built-in sheet. The callback is moved into exactly one
// of them, hence the early return.
void AFMainWindowController::chooseFolder(const QString &startFolder, std::function<void(const QString &)> done)
{
    if (m_options.chooseFolder) {
        m_options.chooseFolder(m_window, startFolder, std::move(done));
        return;
    }
    AFDownloadFolderSheet::begin(m_window, startFolder, std::move(done));
}

// Each call goes through the page registry, and the file actions are made and attached when they
// do not exist yet. A drive page obtained here therefore has its actions; existingPage() gives no
// such promise.
AFDrivePage &AFMainWindowController::drivePage()
{
    AFDrivePage &drive = makePage<AFDrivePage>();
    if (!existingPage<AFDriveFileActions>())
        drive.setActions(&makePage<AFDriveFileActions>(drive));
    return drive;
}

// Calling drivePage() first guarantees that the actions exist, which makes the dereference below
// valid.
AFDriveFileActions &AFMainWindowController::fileActions()
{
    drivePage();
    return *existingPage<AFDriveFileActions>();
}

QLineEdit *AFMainWindowController::topSearchField() const
{
    return m_shell.topSearchField;
}

// Asks for the existing page only, so a mere query does not build the drive page. Callers must
// expect null until it has been made.
QWidget *AFMainWindowController::fileMainArea() const
{
    const AFDrivePage *drive = existingPage<AFDrivePage>();
    return drive ? drive->fileMainArea() : nullptr;
}

// False while no drive page exists, without creating one.
bool AFMainWindowController::driveShowsFolderListing() const
{
    const AFDrivePage *drive = existingPage<AFDrivePage>();
    return drive && drive->showsFolderListing();
}

void AFMainWindowController::buildFileMenuItems(QMenu *menu)
{
    fileActions().buildFileMenuItems(menu);
}

// Counts the rows the page now holds, and creates the page if it is not there yet.
qint64 AFMainWindowController::driveRowCount()
{
    return drivePage().fileDataArray().size();
}

void AFMainWindowController::reloadDriveFolder()
{
    drivePage().loadCurrentDirectoryFileList();
}


void AFMainWindowController::showErrorAlert(const QString &message)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("错误"));
    alert.setInformativeText(message);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}
