// What the shell offers its pages through their context: the window's views, the drive area, the
// routes between pages and the injected services.
#include "mainwindow/AFMainWindowController.h"

#include "platform/dispatch.h"
#include "platform/ui/image_object.h"
#include "transferpages/AFTransferListIcons.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

QWidget *AFMainWindowController::contentView() const
{
    if (!m_window)
        return nullptr;
    QWidget *content = m_window->findChild<QWidget *>(QStringLiteral("windowContentView"));
    return content ? content : m_window.data();
}

void AFMainWindowController::openFolderInDrivePage(const QString &folderID)
{
    hideAllContentPages();
    showFileHomePage();
    m_browser.currentCloudDirectoryID = folderID;
    m_browser.currentPage = 1;
    if (m_browser.currentSortField.isEmpty()) {
        m_browser.currentSortField = QStringLiteral("file_name");
        m_browser.currentSortAscending = true;
    }
    addToCloudNavigationHistory(folderID);
    loadDirectoryPage(folderID, 1);
}

void AFMainWindowController::showTransferList(bool downloads)
{
    if (downloads)
        switchToTransferListWithDownloadTab();
    else
        switchToTransferListWithUploadTab();
}

void AFMainWindowController::showItemInDrivePage(const QString &folderID, const QString &fileID)
{
    using namespace std::chrono_literals;
    showModuleAtIndex(0);
    QPointer<AFMainWindowController> weakSelf(this);
    platform::DispatchQueue::main()->after(300ms, [weakSelf, folderID, fileID] {
        if (!weakSelf)
            return;
        weakSelf->m_browser.currentCloudDirectoryID = folderID;
        weakSelf->addToCloudNavigationHistory(folderID);
        weakSelf->m_browser.currentPage = 1;
        weakSelf->loadDirectoryPage(folderID, 1);
        if (fileID.isEmpty())
            return;
        platform::DispatchQueue::main()->after(1000ms, [weakSelf, fileID] {
            if (weakSelf)
                weakSelf->selectFileWithID(fileID);
        });
    });
}

void AFMainWindowController::chooseFilesToUpload()
{
    uploadFiles(nullptr);
}

void AFMainWindowController::openURL(const QUrl &url)
{
    if (m_options.openURL)
        m_options.openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void AFMainWindowController::chooseFolder(const QString &startFolder, std::function<void(const QString &)> done)
{
    if (m_options.chooseFolder) {
        m_options.chooseFolder(m_window, startFolder, std::move(done));
        return;
    }
    auto *panel = new QFileDialog(m_window, QStringLiteral("请选择默认下载位置"), startFolder);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    panel->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this, [done](const QString &path) { done(path); });
    panel->open();
}

bool AFMainWindowController::driveShowsFolderListing() const
{
    QWidget *browser = m_drive.fileBrowserArea;
    return m_window && browser && browser->isVisibleTo(m_window) && !isSearchMode() && !isFilterMode();
}

qint64 AFMainWindowController::driveRowCount()
{
    return fileDataArray().size();
}

void AFMainWindowController::reloadDriveFolder()
{
    loadCurrentDirectoryFileList();
}

// Defined with the shell, whose objects every link takes in: the detail panel (fileactions/) is
// its one caller, and its library comes after transferpages/ on a link line.
platform::ui::Image AFMainWindowController::iconForFileExtension(const QString &extension)
{
    return AFTransferListFileIcon(extension);
}
