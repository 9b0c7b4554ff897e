// The file chooser of the window's upload actions.
#include "mainwindow/AFMainWindowController.h"

#include "upload/AFUploadManager.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUploadChooser, "halvern.mainwindow.fileactions.upload")

void AFMainWindowController::uploadFiles(QObject *)
{
    // One chooser at a time: a second request brings the open one to the front.
    if (auto *open = m_window ? m_window->findChild<QFileDialog *>(QStringLiteral("uploadFileChooser")) : nullptr) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *chooser = new QFileDialog(m_window, QStringLiteral("选择要上传的文件"));
    // The search above finds the open chooser by this name, so both strings must stay the same.
    chooser->setObjectName(QStringLiteral("uploadFileChooser"));
    // Deleting the dialog on close is what lets the next request find none and build a new one.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("上传"));
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    // The folder is fixed when the chooser opens, so browsing elsewhere before confirming doesn't
    // change where the files go.
    const QString folderID = m_browser.currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_browser.currentCloudDirectoryID;
    connect(chooser, &QFileDialog::filesSelected, this, [folderID](const QStringList &paths) {
        qCInfo(lcUploadChooser).noquote() << QStringLiteral("选择了 %1 个文件，上传到目录 %2").arg(paths.size()).arg(folderID);
        const auto manager = AFUploadManager::sharedManager();
        for (const QString &path : paths)
            manager->addUploadTask(QFileInfo(path).fileName(), path, folderID, 0);
    });
    // open() returns at once; the chosen paths arrive later through filesSelected, and cancelling
    // adds no task.
    chooser->open();
}
