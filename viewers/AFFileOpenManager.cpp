/*
 * Opens a file in a window chosen by its name and keeps track of the controllers behind those
 * windows. openFile picks a road through AFOlderOpenRules, a create method builds the controller
 * as a child of the manager, and keep() lists it and puts the manager's event filter on its
 * window. The window's Close event then runs through eventFilter into windowWillClose, which drops
 * the records and schedules the controller's deletion. The collections hold QPointers, so a
 * controller destroyed elsewhere reads as null. createImageViewerForFile_OLD stands apart: it
 * reuses one viewer and may have to wait for a download address.
 */
#include "viewers/AFFileOpenManager.h"

#include "files/AFFileOperationManager.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFVideoPlayerController.h"
#include "net/AFLogRedaction.h"
#include "platform/ui/alert.h"
#include "viewers/AFFileOpenRules.h"
#include "viewers/AFImagePreviewWindowController.h"
#include "viewers/AFImageViewerController.h"
#include "viewers/core/AFFileTypeDetector.h"
#include "viewers/core/AFOlderOpenRules.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>

Q_LOGGING_CATEGORY(lcOlderOpen, "halvern.viewers.olderopen")

namespace Rules = AFOlderOpenRules;

namespace {

// Handed out by reference so that sharedManager and resetSharedManager work on the same pointer.
std::shared_ptr<AFFileOpenManager> &shared()
{
    static std::shared_ptr<AFFileOpenManager> instance;
    return instance;
}

// Whole seconds since the epoch, as the time both address builders pass to Rules.
double now()
{
    return double(QDateTime::currentSecsSinceEpoch());
}

// The first entry with the file's identifier; 0 when none has it.
qint64 positionIn(const AFFileNodeList &list, const AFFileNode &file)
{
    // Falling back to 0 still gives a usable index, because both callers pass the list from
    // getImageFilesInSameDirectory, which holds the file itself.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i)->fileID() == file.fileID())
            return i;
    }
    return 0;
}

void showAlert(platform::ui::AlertStyle style, const QString &message, const QString &informative)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(style);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

} // namespace

// Made on the first call, and made anew on the first call after a reset.
std::shared_ptr<AFFileOpenManager> AFFileOpenManager::sharedManager()
{
    if (!shared())
        shared() = std::make_shared<AFFileOpenManager>();
    return shared();
}

// Gives up only this reference: a caller still holding the shared_ptr keeps the old manager and
// its windows alive.
void AFFileOpenManager::resetSharedManager()
{
    shared().reset();
}

AFFileOpenManager::AFFileOpenManager() = default;

AFFileOpenManager::~AFFileOpenManager()
{
    // The controllers are children of the manager and go with it, taking their windows; their
    // closing is no longer reported here.
    for (QObject *child : children()) {
        // QObject deletes the children in its own destructor, after this body, so here they are
        // still whole and can be asked for their window.
        if (QWidget *window = windowOf(child))
            window->removeEventFilter(this);
    }
}

// Tries each controller type in turn. A null controller or one of another type gives null, since
// qobject_cast passes null through, so callers test the result before using it.
QWidget *AFFileOpenManager::windowOf(QObject *controller)
{
    if (auto *preview = qobject_cast<AFImagePreviewWindowController *>(controller))
        return preview->window();
    if (auto *player = qobject_cast<AFPlayerWindowController *>(controller))
        return player->window();
    if (auto *viewer = qobject_cast<AFImageViewerController *>(controller))
        return viewer->window();
    return nullptr;
}

void AFFileOpenManager::openFile(const AFFileNodePtr &file)
{
    openFile(file, nullptr);
}

// The order of the checks matters: folders leave first, then images while the zoomable viewer is
// visible, then files that already have a window. Only a file that passes all three gets a new
// controller, which is recorded, placed and shown.
void AFFileOpenManager::openFile(const AFFileNodePtr &file, QWidget *callerWindow)
{
    if (!file)
        return;
    if (file->isDirectory()) {
        // delegate() locks the weak pointer, so the delegate stays alive during the call; if it is
        // already gone, opening a folder does nothing.
        if (const auto d = delegate())
            d->fileOpenManagerNeedEnterFolder(file);
        return;
    }
    // The kind comes from the name alone; the type stored in the node is not asked, unlike in
    // AFFileOpenRules::dispatchKind.
    const qint64 kind = AFFileTypeDetector::sharedDetector().detectTypeFromFileName(file->fileName());
    const QString key = Rules::fileKey(*file);
    const Rules::Road road = Rules::roadForKind(kind);

    // Only createImageViewerForFile_OLD sets m_sharedImageViewer, so this branch needs that road
    // to have run before. It comes ahead of the map lookup, so in this state every image opened
    // gets a fresh preview, placed without regard to callerWindow.
    if (road == Rules::Road::Image && m_sharedImageViewer && m_sharedImageViewer->window()
        && m_sharedImageViewer->window()->isVisible()) {
        keepWhileOpen(createImageViewerForFile(file));
        return;
    }
    // Null both for an unknown key and for a controller destroyed meanwhile. In the second case a
    // new controller is made below and its insert replaces the dead entry.
    if (QObject *open = m_fileWindowMap.value(key)) {
        if (QWidget *window = windowOf(open)) {
            // show() brings back a hidden window, raise() puts it above its siblings and
            // activateWindow() asks for the keyboard focus; one alone would not do all three.
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }

    QObject *controller = nullptr;
    switch (road) {
    case Rules::Road::Image:
        controller = createImageViewerForFile(file);
        break;
    case Rules::Road::Video:
        controller = createVideoPlayerForFile(file);
        break;
    case Rules::Road::Audio:
        controller = createAudioPlayerForFile(file);
        break;
    case Rules::Road::Nothing:
        return;
    case Rules::Road::Unsupported:
        showUnsupportedFileTypeAlert(file);
        return;
    }
    if (!controller)
        return;
    // Two records for two uses: the list serves allOpenedWindows and closeAllWindows, the map
    // finds a controller by file key. windowWillClose has to clear both.
    keep(controller);
    m_fileWindowMap.insert(key, controller);

    QWidget *window = windowOf(controller);
    if (callerWindow && window) {
        const QScreen *screen = callerWindow->screen() ? callerWindow->screen() : QGuiApplication::primaryScreen();
        // Frame geometry is used for both windows because move() positions a top-level window by
        // its frame, title bar included.
        window->move(AFFileOpenRules::placementBeside(callerWindow->frameGeometry(), window->frameGeometry().size(),
                                                      screen ? screen->availableGeometry() : QRect()));
    }
    // Comes after the move, so that a window first shown here appears in its final place.
    if (auto *video = qobject_cast<AFVideoPlayerController *>(controller))
        video->showPlayer();
    else if (auto *audio = qobject_cast<AFAudioPlayerController *>(controller))
        audio->showWindow();
    else if (auto *preview = qobject_cast<AFImagePreviewWindowController *>(controller))
        preview->showWindow();
}

AFImageViewerController *AFFileOpenManager::sharedImageViewer() const
{
    return m_sharedImageViewer;
}

bool AFFileOpenManager::canOpenFile(const AFFileNodePtr &file) const
{
    return Rules::canOpenFile(file);
}

// Leaves out entries whose controller is already destroyed, as well as the unlisted previews and
// the shared zoomable viewer.
QList<QObject *> AFFileOpenManager::allOpenedWindows() const
{
    QList<QObject *> out;
    for (const QPointer<QObject> &controller : m_openedWindows) {
        if (controller)
            out << controller.data();
    }
    return out;
}

// Listing does not own the controller, whose parent is the manager. Without the filter, closing
// the window would not reach windowWillClose and the controller would stay until the manager goes.
void AFFileOpenManager::keep(QObject *controller)
{
    m_openedWindows.append(controller);
    if (QWidget *window = windowOf(controller))
        window->installEventFilter(this);
}

// Like keep(), but into a separate list and without a map entry, so neither allOpenedWindows nor
// windowControllerForFile reports these previews.
void AFFileOpenManager::keepWhileOpen(QObject *controller)
{
    if (!controller)
        return;
    m_unlistedPreviews.append(controller);
    if (QWidget *window = windowOf(controller))
        window->installEventFilter(this);
}

// A filter sees the event before the window does. The base call returns false, so the window still
// receives its Close event; the isWidgetType test is what makes the static_cast valid.
bool AFFileOpenManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType())
        windowWillClose(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}

// Looks through the unlisted previews first, then the kept controllers, and stops at the first
// match. Returning right after removeAt also means that the shifted indexes are not used again.
void AFFileOpenManager::windowWillClose(QWidget *window)
{
    for (qsizetype i = 0; i < m_unlistedPreviews.size(); ++i) {
        QObject *preview = m_unlistedPreviews.at(i);
        if (preview && windowOf(preview) == window) {
            // Taken off before the deferred deletion, so a further Close event of this window is
            // not reported a second time.
            window->removeEventFilter(this);
            m_unlistedPreviews.removeAt(i);
            preview->deleteLater();
            return;
        }
    }
    for (qsizetype i = 0; i < m_openedWindows.size(); ++i) {
        QObject *controller = m_openedWindows.at(i);
        if (!controller || windowOf(controller) != window)
            continue;
        window->removeEventFilter(this);
        m_openedWindows.removeAt(i);
        // The map is keyed by file while only the controller is known here, so the search goes by
        // value. The loop has to end after erase, which invalidates the iterator.
        for (auto it = m_fileWindowMap.begin(); it != m_fileWindowMap.end(); ++it) {
            if (it.value() == controller) {
                m_fileWindowMap.erase(it);
                break;
            }
        }
        // Nothing holds it any more; it goes once the close under way is done with its window.
        controller->deleteLater();
        return;
    }
}

void AFFileOpenManager::closeWindowForFile(const AFFileNodePtr &file)
{
    if (!file)
        return;
    const QString key = Rules::fileKey(*file);
    // A QPointer rather than a plain pointer, because closing the window may destroy the
    // controller before the check below.
    QPointer<QObject> controller = m_fileWindowMap.value(key);
    if (!controller)
        return;
    if (QWidget *window = windowOf(controller))
        window->close();
    // close() delivers its event at once, so windowWillClose has normally removed the entry by now
    // and this finds nothing to do. It matters for a controller without a window, which sends no
    // Close event.
    if (m_fileWindowMap.value(key) == controller)
        m_fileWindowMap.remove(key);
}

// Empties both collections before closing anything and works on a copy, so code that runs during a
// close cannot change the list under the loop.
void AFFileOpenManager::closeAllWindows()
{
    m_fileWindowMap.clear();
    const QList<QPointer<QObject>> closing = m_openedWindows;
    m_openedWindows.clear();
    for (const QPointer<QObject> &controller : closing) {
        if (!controller)
            continue;
        if (QWidget *window = windowOf(controller)) {
            // With the filter gone, windowWillClose does not run for this window, which is why the
            // deletion is scheduled here.
            window->removeEventFilter(this);
            window->close();
        }
        controller->deleteLater();
    }
}

// ---- roads ---------------------------------------------------------------------------------

AFImagePreviewWindowController *AFFileOpenManager::createImageViewerForFile(const AFFileNodePtr &file)
{
    const AFFileNodeList list = getImageFilesInSameDirectory(file);
    auto *preview = new AFImagePreviewWindowController(list, positionIn(list, *file), this);
    // Shown already here, because openFile's branch for a visible zoomable viewer only keeps the
    // result and does not show it.
    preview->showWindow();
    return preview;
}

AFVideoPlayerController *AFFileOpenManager::createVideoPlayerForFile(const AFFileNodePtr &file)
{
    return new AFVideoPlayerController(file, this);
}

AFAudioPlayerController *AFFileOpenManager::createAudioPlayerForFile(const AFFileNodePtr &file)
{
    return new AFAudioPlayerController(file, getAudioFilesInSameDirectory(file), this);
}

AFFileNodeList AFFileOpenManager::getImageFilesInSameDirectory(const AFFileNodePtr &file) const
{
    qCInfo(lcOlderOpen).noquote() << QStringLiteral("[AFFileOpenManager] 开始获取同目录图片文件，文件: %1").arg(file->fileName());
    qCInfo(lcOlderOpen).noquote() << QStringLiteral("[AFFileOpenManager] 暂时返回包含当前文件的数组");
    return {file};
}

AFFileNodeList AFFileOpenManager::getAudioFilesInSameDirectory(const AFFileNodePtr &file) const
{
    qCInfo(lcOlderOpen).noquote()
        << QStringLiteral("[AFFileOpenManager] 开始获取同目录音频文件，文件: %1, 父目录ID: %2").arg(file->fileName(), file->parentID());
    qCInfo(lcOlderOpen).noquote() << QStringLiteral("[AFFileOpenManager] 暂时返回空数组");
    return {};
}

void AFFileOpenManager::showUnsupportedFileTypeAlert(const AFFileNodePtr &file)
{
    showAlert(platform::ui::AlertStyle::Informational, QStringLiteral("不支持的文件类型"),
              QStringLiteral("暂时无法打开文件 \"%1\"").arg(file ? file->fileName() : QString()));
}

QString AFFileOpenManager::generateImageURLFromSHA1(const QString &sha1, qint64 size)
{
    return Rules::imageURLFromSHA1(sha1, size, now());
}

QString AFFileOpenManager::generateThumbnailURLForFile(const AFFileNodePtr &file)
{
    return file ? Rules::thumbnailURLForFile(*file, now()) : QString();
}

// ---- the older image road --------------------------------------------------------------------

AFImageViewerController *AFFileOpenManager::createImageViewerForFile_OLD(const AFFileNodePtr &file)
{
    // Goes into neither window list and gets no event filter, so closing its window does not make
    // the manager delete it; the next call reuses it with a new file.
    if (!m_sharedImageViewer)
        m_sharedImageViewer = new AFImageViewerController(this);
    AFImageViewerController *viewer = m_sharedImageViewer;
    const AFFileNodeList list = getImageFilesInSameDirectory(file);
    // Has to be set before any request goes out: the download reply compares this node with its
    // own to tell whether it is still wanted.
    viewer->setFileNode(file);
    viewer->setImageFiles(list);
    viewer->setCurrentImageIndex(positionIn(list, *file));

    auto bringToFront = [viewer] {
        if (!viewer->window()->isVisible())
            viewer->showWindow();
        viewer->window()->raise();
        viewer->window()->activateWindow();
    };

    QString address;
    // Each source ends in an address loaded after the switch, except PickCode, which has to ask
    // for one and returns from inside its case.
    switch (Rules::imageSource(*file)) {
    case Rules::ImageSource::SHA1:
        qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 使用SHA1生成图片URL: %1").arg(file->sha1());
        address = generateImageURLFromSHA1(file->sha1(), 0);
        qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 生成的图片URL: %1").arg(AFLogRedaction::url(address));
        break;
    case Rules::ImageSource::DownloadURL:
        address = file->downloadURL();
        qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 使用downloadURL: %1").arg(AFLogRedaction::url(address));
        break;
    case Rules::ImageSource::PickCode: {
        qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 使用pickCode获取下载URL: %1").arg(file->pickCode());
        // Shown before the request, so the viewer is on screen while the reply is pending.
        bringToFront();
        // The reply may come after the viewer is destroyed, so it is watched through a QPointer,
        // while the captured file pointer keeps the node alive.
        QPointer<AFImageViewerController> guarded(viewer);
        AFFileOperationManager::sharedManager()->getFileDownloadURL(
            file, [guarded, file](const QString &, const QString &downloadURL, const QList<platform::HTTPCookie> &,
                                  const QVariant &, const platform::OptionalError &error) {
                // The shared viewer may have moved on to another file meanwhile.
                if (!guarded || guarded->fileNode() != file)
                    return;
                // Serves both a failed request and an empty address. With no thumbnail either, it
                // loads nothing and raises no alert. Capturing by reference is fine because it
                // runs only within this callback.
                auto fallBack = [&] {
                    if (file->thumbnailURL().isEmpty())
                        return;
                    qCInfo(lcOlderOpen).noquote()
                        << QStringLiteral("[图片查看器] 使用备用缩略图URL: %1").arg(AFLogRedaction::url(file->thumbnailURL()));
                    guarded->loadImageFromURL(file->thumbnailURL());
                };
                if (error) {
                    qCWarning(lcOlderOpen).noquote()
                        << QStringLiteral("[图片查看器] 获取下载URL失败: %1").arg(error->localizedDescription);
                    fallBack();
                    return;
                }
                if (downloadURL.isEmpty()) {
                    qCWarning(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 下载URL为空");
                    fallBack();
                    return;
                }
                qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 获取到下载URL: %1").arg(AFLogRedaction::url(downloadURL));
                // Stored on the node, so whoever reads the file's download address later finds
                // this one.
                file->setDownloadURL(downloadURL);
                guarded->loadImageFromURL(downloadURL);
            });
        return viewer;
    }
    case Rules::ImageSource::ThumbnailURL:
        address = file->thumbnailURL();
        qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 使用缩略图URL作为备用: %1").arg(AFLogRedaction::url(address));
        break;
    case Rules::ImageSource::None:
        break;
    }
    qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 准备加载图片: %1").arg(file->fileName());
    qCInfo(lcOlderOpen).noquote() << QStringLiteral("[图片查看器] 最终图片URL: %1").arg(AFLogRedaction::url(address));
    // Tests the address rather than the source, so a source that yields an empty string ends in
    // the same alert as ImageSource::None. The viewer is brought to the front and returned in
    // either case.
    if (!address.isEmpty()) {
        viewer->loadImageFromURL(address);
    } else {
        qCWarning(lcOlderOpen).noquote()
            << QStringLiteral("[图片查看器] 无法获取任何图片URL（SHA1、downloadURL、pickCode、thumbnailURL都为空）");
        showAlert(platform::ui::AlertStyle::Warning, QStringLiteral("无法加载图片"),
                  QStringLiteral("文件 %1 缺少必要的图片信息").arg(file->fileName()));
    }
    bringToFront();
    return viewer;
}
