/*
 * Runs the window that lists an archive's entries: it requests the listing, keeps row and header
 * check marks in step, and hands an entry to the callback or queues its download. A listing reply
 * goes through showEntries, which fills m_mutableFileList before the window is resized and the
 * rows are rebuilt. A row's tag indexes both m_mutableFileList and m_checkboxes, so the two must
 * keep the same order. Closing ends in the Close event seen by eventFilter, which drops the
 * callback and sets m_closed so that a late listing reply is ignored.
 */
#include "offline/windows/AFExtractFileSelectionWindowController.h"

#include "app/AFDataCenter.h"
#include "offline/AFCloudExtractManager.h"
#include "offline/extract/AFCloudExtractRequests.h"
#include "offline/windows/AFExtractSelectionRules.h"
#include "offline/windows/AFFloatingWindowPresenter.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "platform/ui/notice_alert.h"
#include "transfer/AFTransferManager.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

// Defined outside the anonymous namespace because the layout source declares the same category and
// logs to it.
Q_LOGGING_CATEGORY(lcExtractSelection, "halvern.offline.windows.contents")

using namespace AFExtractSelectionRules;
using platform::ui::AlertStyle;

namespace {

void logSelection(const QString &text) { qCInfo(lcExtractSelection).noquote() << text; }

// An error with an empty description counts like no error here: both yield the fallback.
QString descriptionOr(const platform::OptionalError &error, const QString &fallback)
{
    return error && !error->localizedDescription.isEmpty() ? error->localizedDescription : fallback;
}

} // namespace

AFExtractFileSelectionWindowController::AFExtractFileSelectionWindowController(const QString &fileName,
                                                                               const QString &pickCode)
    : m_fileName(fileName), m_pickCode(pickCode)
{
    // The views must exist from here on, since the later steps use the header box and the content
    // view without a null check.
    setupUI();
}

// The window has no parent, so Qt's parent-child cleanup does not reach it. If it was already
// destroyed, the QPointer reads null and the delete does nothing.
AFExtractFileSelectionWindowController::~AFExtractFileSelectionWindowController() { delete m_window; }

void AFExtractFileSelectionWindowController::showWindowWithCompletion(Completion completion)
{
    // Stored before the window is shown, because the row and footer buttons read it when they are
    // clicked.
    m_completionBlock = std::move(completion);
    AFPresentFloatingWindow(m_window);
    loadExtractFiles();
}

// ---- listing ------------------------------------------------------------------------------------

void AFExtractFileSelectionWindowController::loadExtractFiles()
{
    // The reply can outlive the controller, so it holds a guarded pointer. The m_closed test
    // covers the other case, a controller that is still alive after its window has closed.
    QPointer<AFExtractFileSelectionWindowController> self(this);
    AFCloudExtractRequests::getExtractFileList(
        m_pickCode, 20,
        [self](const std::optional<QList<AFExtractFileInfoPtr>> &entries, const platform::OptionalError &error) {
            if (!self || self->m_closed)
                return;
            // A failed listing is only logged; the window stays open with the rows it had.
            if (error || !entries) {
                logSelection(QStringLiteral("获取压缩包文件列表失败: %1").arg(descriptionOr(error, QString())));
                return;
            }
            self->showEntries(*entries);
        });
}

void AFExtractFileSelectionWindowController::showEntries(const QList<AFExtractFileInfoPtr> &entries)
{
    m_mutableFileList.clear();
    for (const AFExtractFileInfoPtr &entry : entries) {
        // Null entries are dropped here, which is why the other steps can dereference the list's
        // items unchecked.
        if (!entry)
            continue;
        entry->selected = false;
        m_mutableFileList.append(entry);
    }
    m_fileList = m_mutableFileList;
    // Resizing comes first: updateFileListDisplay compares the rows with the scroll area's new
    // height to decide whether to leave room for the scroller.
    adjustWindowSizeForContent();
    updateFileListDisplay();
}

// ---- check marks --------------------------------------------------------------------------------

void AFExtractFileSelectionWindowController::checkboxAction(int tag)
{
    // The box has already toggled, so its state is copied into the entry. A tag outside either
    // list changes no entry and only refreshes the header.
    if (tag >= 0 && tag < m_mutableFileList.size() && tag < m_checkboxes.size() && m_checkboxes.at(tag))
        m_mutableFileList.at(tag)->selected = m_checkboxes.at(tag)->isChecked();
    updateSelectionCount();
}

void AFExtractFileSelectionWindowController::selectAllAction()
{
    // The header box has already moved to its new state when this runs, so that state is what
    // every row should get.
    const bool on = m_selectAllBox->checkState() == Qt::Checked;
    for (qsizetype i = 0; i < m_mutableFileList.size(); ++i) {
        m_mutableFileList.at(i)->selected = on;
        // setChecked does not emit clicked, so checkboxAction is not run again for each row.
        if (i < m_checkboxes.size() && m_checkboxes.at(i))
            m_checkboxes.at(i)->setChecked(on);
    }
    updateSelectionCount();
}

void AFExtractFileSelectionWindowController::updateSelectionCount()
{
    switch (headerState(m_mutableFileList)) {
    case HeaderState::Off:
        m_selectAllBox->setCheckState(Qt::Unchecked);
        break;
    case HeaderState::Mixed:
        m_selectAllBox->setCheckState(Qt::PartiallyChecked);
        break;
    case HeaderState::On:
        m_selectAllBox->setCheckState(Qt::Checked);
        break;
    }
}

// ---- extraction ---------------------------------------------------------------------------------

void AFExtractFileSelectionWindowController::extractFileAction(int tag)
{
    if (tag < 0 || tag >= m_mutableFileList.size())
        return;
    if (!m_completionBlock) {
        logSelection(QStringLiteral("解压回调未设置"));
        return;
    }
    // The check marks play no part here; the clicked row decides. If that row is clutter such as
    // "__MACOSX", another entry may take its place.
    const QList<AFExtractFileInfoPtr> chosen = entriesToExtract(m_mutableFileList, tag);
    if (chosen.isEmpty()) {
        platform::ui::runNoticeAlert(AlertStyle::Warning, QStringLiteral("没有可解压的文件"),
                                     QStringLiteral("压缩包中没有找到可解压的文件"));
        return;
    }
    // The opener closes the window; a copy keeps the callback alive while it runs.
    const Completion completion = m_completionBlock;
    completion(chosen, false);
}

void AFExtractFileSelectionWindowController::extractAllAction()
{
    // Copied before closing, because the Close event clears m_completionBlock and the call below
    // would otherwise find nothing.
    const Completion completion = m_completionBlock;
    closeWindow();
    if (completion)
        completion({}, true);
}

void AFExtractFileSelectionWindowController::closeAction() { closeWindow(); }

// Only asks the window to close; the state changes happen in eventFilter, so the title bar's close
// button takes the same path.
void AFExtractFileSelectionWindowController::closeWindow()
{
    if (m_window)
        m_window->close();
}

void AFExtractFileSelectionWindowController::folderDoubleClicked(int tag)
{
    // Folder labels carry 1000 plus the row index, so tag 1003 means row 3. Refusing tags below
    // 1000 also keeps the index from going negative.
    const qsizetype index = qsizetype(tag) - 1000;
    if (tag < 1000 || index >= m_mutableFileList.size() || m_mutableFileList.at(index)->fileCategory != 0)
        return;
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(AlertStyle::Informational);
    alert->setMessageText(QStringLiteral("打开文件夹"));
    alert->setInformativeText(
        QStringLiteral("双击了文件夹: %1\n\n注意：要解压文件夹内的内容，请先打开文件夹查看其中的文件。")
            .arg(m_mutableFileList.at(index)->fileName));
    alert->addButtonWithTitle(QStringLiteral("确定"));
    // The handler does nothing but hold the shared pointer, so the alert lives as long as the
    // handler is kept.
    alert->beginSheetModalForWindow(m_window, [alert](int) {});
}

bool AFExtractFileSelectionWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // m_closed lets this branch run once, even if the window gets a second Close event.
    if (watched == m_window && event->type() == QEvent::Close && !m_closed) {
        m_closed = true;
        m_completionBlock = nullptr;
        // Deletion waits for the event loop, because the destructor deletes the window whose event
        // is still being handled.
        if (m_deleteOnClose)
            deleteLater();
    } else if (watched != m_window && event->type() == QEvent::MouseButtonDblClick) {
        // Only folder name labels are both filtered and tagged; returning true ends the double
        // click there.
        const QVariant tag = watched->property("tag");
        if (tag.isValid()) {
            folderDoubleClicked(tag.toInt());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- download -----------------------------------------------------------------------------------

void AFExtractFileSelectionWindowController::downloadFileAction(int tag)
{
    if (tag < 0 || tag >= m_mutableFileList.size())
        return;
    const AFExtractFileInfoPtr entry = m_mutableFileList.at(tag);
    if (entry->fileCategory == 1) {
        downloadFileFromCloud(entry);
        return;
    }
    platform::ui::runNoticeAlert(AlertStyle::Warning, QStringLiteral("无法下载"),
                                 QStringLiteral("文件夹不能直接下载，请双击文件夹查看其中的文件。"));
}

void AFExtractFileSelectionWindowController::downloadFileFromCloud(const AFExtractFileInfoPtr &entry)
{
    if (!entry)
        return;
    // The reply captures the entry and not the controller, so a download still starts if the
    // window has closed meanwhile.
    getExtractFileDownloadURL(entry, [entry](const std::optional<QString> &url, const platform::OptionalError &error) {
        if (error || !url || url->isEmpty()) {
            platform::ui::runNoticeAlert(
                AlertStyle::Warning, QStringLiteral("下载失败"),
                QStringLiteral("无法获取文件下载地址: %1").arg(descriptionOr(error, QStringLiteral("未知错误"))));
            return;
        }
        // The folder is created before a free name is looked for inside it.
        const QString folder = downloadFolder(AFDataCenter::sharedDataCenter()->downloadPath());
        QDir().mkpath(folder);
        // The name comes from the archive: one safe component inside the folder, never a file
        // that is there already.
        const std::optional<QString> localPath = downloadPathFor(folder, entry->fileName);
        if (!localPath) {
            logSelection(QStringLiteral("下载文件名无效: %1").arg(entry->fileName));
            platform::ui::runNoticeAlert(AlertStyle::Warning, QStringLiteral("下载失败"),
                                         QStringLiteral("文件名无效，无法保存: %1").arg(entry->fileName));
            return;
        }
        const auto manager = AFTransferManager::sharedManager();
        // The transfer page takes the download manager's events when nobody does yet.
        if (!manager->delegate())
            platform::NotificationCenter::defaultCenter().post(AFTransferManagerNeedsDelegate, manager.get());
        AFTransferManager::DownloadDetails details;
        details.totalSize = entry->size;
        manager->addDownloadTask(entry->fileName, *url, *localPath, 0, details);
        platform::ui::runNoticeAlert(AlertStyle::Informational, QStringLiteral("下载已开始"),
                                     QStringLiteral("文件 %1 已加入下载队列").arg(entry->fileName));
    });
}

void AFExtractFileSelectionWindowController::getExtractFileDownloadURL(const AFExtractFileInfoPtr &entry,
                                                                       AddressCompletion completion)
{
    // Without a pick code the completion runs at once, before this method returns.
    if (m_pickCode.isEmpty()) {
        completion(std::nullopt,
                   platform::Error(QStringLiteral("AFExtractError"), -1, QStringLiteral("无法获取压缩包标识")));
        return;
    }
    // The full path tells apart entries of the same name in different folders; the bare name
    // serves when there is no path.
    const QString fullName = entry->fullPath.isEmpty() ? entry->fileName : entry->fullPath;
    AFCloudExtractRequests::getExtractFileDownloadURL(m_pickCode, fullName, std::move(completion));
}

void AFExtractFileSelectionWindowController::startDownloadExtractFile(const AFExtractFileInfoPtr &entry)
{
    if (!entry)
        return;
    // If the controller is gone when the extraction succeeds, the extracted file stays but no
    // download follows.
    QPointer<AFExtractFileSelectionWindowController> self(this);
    AFCloudExtractManager::sharedManager()->addExtractFilesToDisk(
        m_pickCode, {entry}, QStringLiteral("0"), QStringLiteral("文件"),
        [self, entry](bool success, const platform::OptionalError &error) {
            if (!success) {
                platform::ui::runNoticeAlert(
                    AlertStyle::Warning, QStringLiteral("下载失败"),
                    QStringLiteral("无法准备下载文件: %1").arg(descriptionOr(error, QStringLiteral("未知错误"))));
                return;
            }
            if (self)
                self->downloadFileFromCloud(entry);
        });
}
