/*
 * Takes a file node, sorts it by kind and hands it to a viewer, a player, cloud extraction or a
 * download. Every openFile overload ends in openFileFromCaller, which freezes the sibling list for
 * that opening in m_roadSiblings before the create methods read it. Kept windows carry an event
 * filter, so a close travels from eventFilter through windowWillClose to releaseIfUnused, which
 * deletes the controller once nothing holds it. m_openedWindows, m_fileWindowMap and the two
 * single-controller pointers must agree, because releaseIfUnused decides by them.
 */
#include "viewers/AFSimpleFileOpenManager.h"

#include "app/AFDataCenter.h"
#include "files/AFFileOperationManager.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFVideoPlayerController.h"
#include "offline/AFCloudExtractManager.h"
#include "platform/application_notifications.h"
#include "platform/file_util.h"
#include "platform/notification_center.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFToastManager.h"
#include "ui/AFUIUtility.h"
#include "viewers/AFDocumentViewerController.h"
#include "viewers/AFFileOpenRules.h"
#include "viewers/AFImagePreviewWindowController.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcFileOpen, "halvern.viewers.open")

namespace {

// The holder is a function-local static returned by reference, so sharedManager can fill it and
// resetSharedManager can empty it.
std::shared_ptr<AFSimpleFileOpenManager> &shared()
{
    static std::shared_ptr<AFSimpleFileOpenManager> instance;
    return instance;
}

// Finds the window behind a controller held as a plain QObject. A controller of none of these
// three types, or a null one, gives nullptr, so callers test the result before using it.
QWidget *windowOf(QObject *controller)
{
    if (auto *image = qobject_cast<AFImagePreviewWindowController *>(controller))
        return image->window();
    if (auto *document = qobject_cast<AFDocumentViewerController *>(controller))
        return document->window();
    if (auto *player = qobject_cast<AFPlayerWindowController *>(controller))
        return player->window();
    return nullptr;
}

} // namespace

std::shared_ptr<AFSimpleFileOpenManager> AFSimpleFileOpenManager::sharedManager()
{
    // Runs on the first call and again after a reset. The observer is registered with the new
    // opener as its owner, the same pointer the destructor passes when it takes the observer away.
    if (!shared()) {
        shared() = std::make_shared<AFSimpleFileOpenManager>();
        // The windows it keeps go at quit, while the application still stands: at the process's
        // very end a widget can no longer be deleted.
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::kApplicationWillTerminateNotification, nullptr, nullptr,
            [](const platform::Notification &) { resetSharedManager(); }, shared().get());
    }
    return shared();
}

void AFSimpleFileOpenManager::resetSharedManager()
{
    // Drops the holder's reference only. The opener is destroyed here unless a caller still keeps
    // the shared pointer it got from sharedManager.
    shared().reset();
}

AFSimpleFileOpenManager::AFSimpleFileOpenManager() = default;

AFSimpleFileOpenManager::~AFSimpleFileOpenManager()
{
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(this);
    // The controllers are children of the opener and go with it, taking their windows.
    for (const Entry &entry : std::as_const(m_openedWindows)) {
        // The child controllers are deleted later, in the QObject base destructor, when
        // m_openedWindows no longer exists. The filters therefore come off here, while the list
        // can still be walked. A window already destroyed reads as null.
        if (entry.window)
            entry.window->removeEventFilter(this);
    }
}

void AFSimpleFileOpenManager::setDelegate(std::weak_ptr<AFSimpleFileOpenManagerDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

std::shared_ptr<AFSimpleFileOpenManagerDelegate> AFSimpleFileOpenManager::delegate() const
{
    // The opener doesn't keep its delegate alive: once the delegate is gone this returns null, so
    // the result has to be tested on each use.
    return m_delegate.lock();
}

qint64 AFSimpleFileOpenManager::detectFileType(const QString &fileName)
{
    return AFFileOpenRules::detectFileType(fileName);
}

void AFSimpleFileOpenManager::openFile(const AFFileNodePtr &file)
{
    openFileFromCaller(file, nullptr, false);
}

void AFSimpleFileOpenManager::openFile(const AFFileNodePtr &file, const AFFileNodeList &filesInDirectory)
{
    // The list stays stored after this opening, until another call with siblings replaces it or a
    // video opening clears it. Passing true below is what lets this opening read it.
    m_currentDirectoryFiles = filesInDirectory;
    openFileFromCaller(file, nullptr, true);
}

void AFSimpleFileOpenManager::openFile(const AFFileNodePtr &file, QWidget *callerWindow)
{
    openFileFromCaller(file, callerWindow, false);
}

// The order of the checks matters: folders leave first, then a visible image preview is replaced,
// then an already open window is brought forward, and only then is something new created.
// callerWindow may be null and serves only to place the new window.
void AFSimpleFileOpenManager::openFileFromCaller(const AFFileNodePtr &file, QWidget *callerWindow, bool useSiblings)
{
    if (!file)
        return;
    if (file->isDirectory()) {
        if (const auto d = delegate())
            d->fileOpenManagerNeedEnterFolder(file);
        return;
    }
    // Counted before the kind is known, so a file that merely brings its window forward, or ends
    // in the unsupported alert, counts too.
    ++m_openedFileCount;
    // Fixes the siblings for this opening. Without useSiblings the list is emptied, even though
    // m_currentDirectoryFiles may still hold another folder's files; otherwise an image could page
    // into pictures from that folder.
    m_roadSiblings = useSiblings ? m_currentDirectoryFiles : AFFileNodeList();
    const qint64 kind = AFFileOpenRules::dispatchKind(*file);
    qCInfo(lcFileOpen).noquote() << QStringLiteral("AFSimpleFileOpenManager: 打开文件 %1 (fileType: %2, 类型: %3)")
                                        .arg(file->fileName())
                                        .arg(file->fileType())
                                        .arg(kind);

    // A preview that was closed can still be the current one, since releaseIfUnused spares it,
    // hence the visibility test. This branch returns before the placement code, so the replacement
    // isn't moved beside the caller.
    if (kind == AFFileOpenRules::KindImage && currentImagePreviewController()
        && currentImagePreviewController()->window() && currentImagePreviewController()->window()->isVisible()) {
        createImageViewerForFile(file);
        return;
    }
    const QString key = AFFileOpenRules::fileKey(*file);
    // Only the document branch below fills this map, so reopening a document finds its viewer
    // here. The map holds raw pointers and relies on windowWillClose to remove an entry before its
    // controller is deleted.
    if (QObject *open = m_fileWindowMap.value(key)) {
        if (QWidget *window = windowOf(open)) {
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }

    QObject *controller = nullptr;
    // Cases that break leave a controller for the shared placing and showing code below. Cases
    // that return have either handed the file on or ended the opening themselves.
    switch (kind) {
    case AFFileOpenRules::KindVideo:
        // The player is created on a later turn of the event loop, so there is no controller yet
        // to place or show.
        openVideoWithSystemPlayer(file);
        return;
    case AFFileOpenRules::KindArchive:
        // Only the last extension counts, in any letter case: "Setup.DMG" gives "dmg" and is
        // downloaded, while "disk.dmg.zip" gives "zip" and goes to cloud extraction.
        if (QFileInfo(file->fileName()).suffix().toLower() == QLatin1String("dmg")) {
            qCInfo(lcFileOpen).noquote() << QStringLiteral("AFSimpleFileOpenManager: 磁盘映像，下载到本地");
            downloadDMGFileUsingExistingLogic(file);
        } else {
            qCInfo(lcFileOpen).noquote() << QStringLiteral("AFSimpleFileOpenManager: 压缩文件，开始云解压");
            AFCloudExtractManager::sharedManager()->startExtractProcess(file);
        }
        return;
    case AFFileOpenRules::KindImage:
        controller = createImageViewerForFile(file);
        break;
    case AFFileOpenRules::KindAudio:
        controller = createAudioPlayerForFile(file);
        break;
    case AFFileOpenRules::KindDocument:
    case AFFileOpenRules::KindText: {
        AFDocumentViewerController *viewer = createDocumentViewerForFile(file);
        if (!viewer)
            return;
        // A viewer can already be closed when its creation returns. It is then deleted without
        // being listed or mapped, since no later close of its window would clear those entries.
        if (viewer->isClosed()) {
            viewer->deleteLater();
            return;
        }
        // Keeping the window is what brings its close to windowWillClose, and that is where the
        // map entry made next is removed. Mapping a viewer that isn't kept would leave a dangling
        // pointer under its key.
        keepWindow(viewer, viewer->window());
        m_fileWindowMap.insert(key, viewer);
        controller = viewer;
        break;
    }
    default:
        showUnsupportedFileTypeAlert(file);
        return;
    }
    if (!controller)
        return;
    QWidget *window = windowOf(controller);
    // Without a visible caller the window stays where its controller put it. A document window is
    // moved before it is first shown, so it doesn't jump; an image preview has already been shown
    // by createImageViewerForFile.
    if (callerWindow && callerWindow->isVisible() && window) {
        const QScreen *screen = callerWindow->screen() ? callerWindow->screen() : QGuiApplication::primaryScreen();
        window->move(AFFileOpenRules::placementBeside(callerWindow->frameGeometry(), window->frameGeometry().size(),
                                                      screen ? screen->availableGeometry() : QRect()));
    }
    if (window) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

AFImagePreviewWindowController *AFSimpleFileOpenManager::createImageViewerForFile(const AFFileNodePtr &file)
{
    // Pages come from m_roadSiblings, so a direct call uses whatever the last opening left there.
    // The index is zero-based, which is why the log adds one: index 0 is reported as picture 1.
    const AFFileOpenRules::ImagePages pages = AFFileOpenRules::imagePages(file, m_roadSiblings);
    qCInfo(lcFileOpen).noquote()
        << QStringLiteral("[图片预览] 共 %1 张图片，当前第 %2 张").arg(pages.files.size()).arg(pages.index + 1);
    // The pointer is cleared before the close because releaseIfUnused refuses to delete the
    // current preview. The close normally releases the controller through the event filter; the
    // explicit call covers a preview whose window was closed earlier and is no longer listed.
    // Asking twice is harmless, as deleteLater deletes an object once.
    if (AFImagePreviewWindowController *previous = currentImagePreviewController()) {
        m_currentImagePreviewController = nullptr;
        if (previous->window())
            previous->window()->close();
        releaseIfUnused(previous);
    }
    auto *preview = new AFImagePreviewWindowController(pages.files, pages.index, this);
    m_currentImagePreviewController = preview;
    preview->showWindow();
    keepWindow(preview, preview->window());
    return preview;
}

AFAudioPlayerController *AFSimpleFileOpenManager::createAudioPlayerForFile(const AFFileNodePtr &file)
{
    const AFFileNodeList playlist = getAudioFilesInSameDirectory(file);
    // One audio player serves all openings: an existing one gets the new file and playlist instead
    // of a second window. It isn't passed to keepWindow, so closing its window doesn't run
    // windowWillClose, and m_sharedAudioPlayer keeps it for reuse.
    if (AFAudioPlayerController *player = sharedAudioPlayer()) {
        qCInfo(lcFileOpen).noquote() << QStringLiteral("[音频播放器更新] %1").arg(file->fileName());
        player->updateFileNode(file, playlist);
        player->showPlayer();
        return player;
    }
    qCInfo(lcFileOpen).noquote() << QStringLiteral("[音频播放器创建] %1").arg(file->fileName());
    auto *player = new AFAudioPlayerController(file, playlist, this);
    m_sharedAudioPlayer = player;
    return player;
}

AFDocumentViewerController *AFSimpleFileOpenManager::createDocumentViewerForFile(const AFFileNodePtr &file)
{
    // Only builds the viewer. Listing it, mapping it by file key and showing it are left to
    // openFileFromCaller.
    return new AFDocumentViewerController(file, this);
}

AFFileNodeList AFSimpleFileOpenManager::getAudioFilesInSameDirectory(const AFFileNodePtr &file) const
{
    // Returns an empty list when the file has no parent folder or this opening has no siblings;
    // the player is then given the file with no playlist.
    if (!file || file->parentID().isEmpty()) {
        qCInfo(lcFileOpen).noquote() << QStringLiteral("[音频文件列表] 没有父目录ID，无法获取同目录文件");
        return {};
    }
    if (m_roadSiblings.isEmpty()) {
        qCInfo(lcFileOpen).noquote() << QStringLiteral("[音频文件列表] 当前目录文件列表为空，尝试从网络获取");
        return {};
    }
    const AFFileNodeList list = AFFileOpenRules::audioPlaylist(*file, m_roadSiblings);
    qCInfo(lcFileOpen).noquote() << QStringLiteral("[音频文件列表] 找到 %1 个音频文件").arg(list.size());
    for (const AFFileNodePtr &audio : list)
        qCDebug(lcFileOpen).noquote() << QStringLiteral("[音频文件列表]   %1").arg(audio->fileName());
    return list;
}

void AFSimpleFileOpenManager::openVideoWithSystemPlayer(const AFFileNodePtr &file)
{
    qCInfo(lcFileOpen).noquote() << QStringLiteral("[视频播放入口] %1 (fileID: %2, pickCode: %3, sha1: %4, 大小: %5)")
                                        .arg(file->fileName(), file->fileID(), file->pickCode(), file->sha1())
                                        .arg(file->fileSize());
    // Copied now because the player is built on a later turn, when another opening may have
    // replaced m_roadSiblings.
    const AFFileNodeList siblings = m_roadSiblings;
    QPointer<AFSimpleFileOpenManager> self(this);
    QTimer::singleShot(0, this, [self, file, siblings] {
        if (!self)
            return;
        // Each video gets a player of its own, unlike audio. The player is a child of the opener
        // and is listed by keepWindow, so closing its window releases it.
        auto *player = new AFVideoPlayerController(file, siblings, self);
        player->showPlayer();
        self->keepWindow(player, player->window());
        self->m_currentDirectoryFiles.clear();
    });
}

void AFSimpleFileOpenManager::downloadDMGFileUsingExistingLogic(const AFFileNodePtr &file)
{
    if (!file) {
        qCWarning(lcFileOpen).noquote() << QStringLiteral("[DMG下载] 文件节点为空");
        return;
    }
    // An empty configured path falls back to Downloads in the home folder.
    QString folder = AFDataCenter::sharedDataCenter()->downloadPath();
    if (folder.isEmpty())
        folder = QDir::home().filePath(QStringLiteral("Downloads"));
    // The name comes from the service: one safe component inside the folder, never an existing file.
    const std::optional<QString> localPath = platform::uniqueSafePathInFolder(folder, file->fileName());
    // No usable local name means no transfer: the user gets a warning and no address is requested.
    if (!localPath) {
        qCWarning(lcFileOpen).noquote() << QStringLiteral("[DMG下载] 文件名不能用作本地文件: %1").arg(file->fileName());
        AFDocumentViewerController::showWarningAlert(QStringLiteral("获取下载地址失败"), QStringLiteral("文件名无效"));
        return;
    }
    const QString path = *localPath;
    qCInfo(lcFileOpen).noquote() << QStringLiteral("[SimpleFileOpen下载诊断] %1 → %2").arg(file->fileName(), path);
    // The callback captures the node and path by value and not the opener, so a download already
    // requested goes on even if the opener is reset meanwhile.
    AFFileOperationManager::sharedManager()->getFileDownloadURL(
        file, [file, path](const QString &, const QString &downloadURL, const QList<platform::HTTPCookie> &cookies,
                           const QVariant &, const platform::OptionalError &error) {
            // Posting to qApp moves the work to the application's thread, whatever thread the
            // reply came on, before the transfer list and alerts are touched.
            QTimer::singleShot(0, qApp, [file, path, downloadURL, cookies, error] {
                const auto manager = AFTransferManager::sharedManager();
                if (error) {
                    // Takes the first text that isn't empty: the "message" entry, then
                    // NSLocalizedDescription, then the error's own description.
                    QString message = error->userInfo.value(QStringLiteral("message")).toString();
                    if (message.isEmpty())
                        message = error->userInfo.value(QStringLiteral("NSLocalizedDescription")).toString();
                    if (message.isEmpty())
                        message = error->localizedDescription;
                    qCWarning(lcFileOpen).noquote() << QStringLiteral("[DMG下载] 获取下载地址失败: %1").arg(message);
                    // The failure is recorded as a transfer as well: a task is added with an empty
                    // address and failed at once with the same message the alert shows.
                    AFTransferManager::DownloadDetails details;
                    details.totalSize = file->fileSize();
                    // The failed task is the one added here, not another of the same name.
                    if (const AFTransferTaskPtr task = manager->addDownloadTask(file->fileName(), QString(), path, 0, details))
                        manager->failTask(task, platform::Error(QStringLiteral("AFDownloadError"), error->code, message));
                    AFDocumentViewerController::showWarningAlert(QStringLiteral("获取下载地址失败"), message);
                    return;
                }
                AFTransferManager::DownloadDetails details;
                details.totalSize = file->fileSize();
                details.downloadCookies = cookies;
                details.expectedSHA1 = file->sha1();
                // The extension is tested again because this public method can be called directly
                // with another kind of file, which then gets an empty category.
                details.fileCategory = QFileInfo(file->fileName()).suffix().toLower() == QLatin1String("dmg")
                                           ? QStringLiteral("other")
                                           : QString();
                details.videoType = file->videoType();
                details.thumbnailURL = file->thumbnailURL();
                details.fileSHA1 = file->sha1();
                manager->addDownloadTask(file->fileName(), downloadURL, path, 0, details);
                qCInfo(lcFileOpen).noquote() << QStringLiteral("[DMG下载] 已添加下载任务: %1").arg(file->fileName());
                AFToastManager::sharedManager()->showToast(QStringLiteral("已添加 %1 到下载队列").arg(file->fileName()), 2.0);
            });
        });
}

void AFSimpleFileOpenManager::showUnsupportedFileTypeAlert(const AFFileNodePtr &file, const QString &message)
{
    // A caller's message replaces the standard sentence whole. A null file is accepted and leaves
    // the name between the quotes empty.
    const QString text =
        message.isEmpty() ? QStringLiteral("暂时无法打开文件 \"%1\"").arg(file ? file->fileName() : QString()) : message;
    AFUIUtility::showInfoAlert(text, nullptr);
}

void AFSimpleFileOpenManager::loadImageListForDirectory(const QString &, const AFFileNodePtr &)
{
    qCInfo(lcFileOpen).noquote() << QStringLiteral("[图片预览] 图片预览窗口不再需要加载目录图片列表");
}

void AFSimpleFileOpenManager::processImageListFromFiles(const AFFileNodeList &, const AFFileNodePtr &)
{
    qCInfo(lcFileOpen).noquote() << QStringLiteral("[图片预览] 图片预览窗口不再需要处理图片列表");
}

AFImagePreviewWindowController *AFSimpleFileOpenManager::currentImagePreviewController() const
{
    // The QPointer turns null when the controller is destroyed, and casting null gives null, so
    // callers get nullptr instead of a stale pointer.
    return qobject_cast<AFImagePreviewWindowController *>(m_currentImagePreviewController.data());
}

AFAudioPlayerController *AFSimpleFileOpenManager::sharedAudioPlayer() const
{
    return qobject_cast<AFAudioPlayerController *>(m_sharedAudioPlayer.data());
}

QList<QObject *> AFSimpleFileOpenManager::openedWindows() const
{
    QList<QObject *> controllers;
    for (const Entry &entry : m_openedWindows) {
        // Skips entries whose controller was destroyed without its window's close passing through
        // windowWillClose.
        if (entry.controller)
            controllers << entry.controller.data();
    }
    return controllers;
}

void AFSimpleFileOpenManager::keepWindow(QObject *controller, QWidget *window)
{
    for (const Entry &entry : std::as_const(m_openedWindows)) {
        // A controller is listed once. With a second entry, closing the window would remove just
        // one, and releaseIfUnused would find the other and never delete the controller.
        if (entry.controller == controller)
            return;
    }
    m_openedWindows.append({controller, window});
    if (window)
        window->installEventFilter(this);
}

bool AFSimpleFileOpenManager::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the close before the window does. Handing the event to the base afterwards
    // doesn't consume it, so the window still carries out its own close. The widget test makes the
    // cast valid.
    if (event->type() == QEvent::Close && watched->isWidgetType())
        windowWillClose(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}

void AFSimpleFileOpenManager::windowWillClose(QWidget *window)
{
    for (qsizetype i = 0; i < m_openedWindows.size(); ++i) {
        if (m_openedWindows.at(i).window != window)
            continue;
        // Read before removeAt, which destroys the entry. The entry must be gone before
        // releaseIfUnused runs, or that method would take the controller for one still in use.
        QObject *controller = m_openedWindows.at(i).controller;
        window->removeEventFilter(this);
        m_openedWindows.removeAt(i);
        // The map is searched by controller because the file key isn't known here. A viewer is
        // stored under one key, so the loop stops at the first match and doesn't go on with the
        // iterator that erase made invalid.
        for (auto it = m_fileWindowMap.begin(); it != m_fileWindowMap.end(); ++it) {
            if (it.value() == controller) {
                m_fileWindowMap.erase(it);
                break;
            }
        }
        releaseIfUnused(controller);
        return;
    }
}

void AFSimpleFileOpenManager::releaseIfUnused(QObject *controller)
{
    // The current preview and the shared audio player survive their windows: the preview until the
    // next image replaces it, the player for reuse.
    if (!controller || controller == m_currentImagePreviewController || controller == m_sharedAudioPlayer)
        return;
    for (const Entry &entry : std::as_const(m_openedWindows)) {
        if (entry.controller == controller)
            return;
    }
    // After the close under way has finished with the window.
    controller->deleteLater();
}
