#pragma once

#include "model/AFFileNode.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class AFAudioPlayerController;
class AFImagePreviewWindowController;
class AFImageViewerController;
class AFVideoPlayerController;
class QWidget;

// What the older file opener tells its delegate.
class AFFileOpenManagerDelegate {
public:
    virtual ~AFFileOpenManagerDelegate() = default;
    virtual void fileOpenManagerNeedEnterFolder(const AFFileNodePtr &folder) = 0;
};

// The older file opener: opens one cloud file by the kind AFFileTypeDetector gives its name.
// Nothing in the application calls it; AFSimpleFileOpenManager is the live one.
//
//   openFile ─ folder ────────────────────────────────> delegate
//      ├ image while the zoomable viewer is shown ────> a preview, nothing kept
//      ├ file already open ───────────────────────────> its window to the front
//      ├ 2 image preview, 3 video player, 4 audio player ─> kept, placed beside the caller, shown
//      ├ 5 document, 8 text ──────────────────────────> nothing
//      └ anything else ───────────────────────────────> "不支持的文件类型"
//
// A kept controller leaves openedWindows and fileWindowMap when its window closes. The zoomable
// viewer of the older image road is made once and kept for the manager's life. Main thread only.
class AFFileOpenManager : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<AFFileOpenManager> sharedManager();
    // Drops the process-wide opener and the windows it kept (tests).
    static void resetSharedManager();

    AFFileOpenManager();
    ~AFFileOpenManager() override;

    void setDelegate(std::weak_ptr<AFFileOpenManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AFFileOpenManagerDelegate> delegate() const { return m_delegate.lock(); }

    void openFile(const AFFileNodePtr &file);
    // Opens beside the caller's window when one is given and shown.
    void openFile(const AFFileNodePtr &file, QWidget *callerWindow);
    bool canOpenFile(const AFFileNodePtr &file) const;

    QList<QObject *> allOpenedWindows() const;
    QObject *windowControllerForFile(const QString &fileKey) const { return m_fileWindowMap.value(fileKey); }
    void closeAllWindows();
    void closeWindowForFile(const AFFileNodePtr &file);

    AFImagePreviewWindowController *createImageViewerForFile(const AFFileNodePtr &file);
    AFVideoPlayerController *createVideoPlayerForFile(const AFFileNodePtr &file);
    AFAudioPlayerController *createAudioPlayerForFile(const AFFileNodePtr &file);
    // The older image road: the shared zoomable viewer showing the file.
    AFImageViewerController *createImageViewerForFile_OLD(const AFFileNodePtr &file);
    AFImageViewerController *sharedImageViewer() const;

    void showUnsupportedFileTypeAlert(const AFFileNodePtr &file);
    AFFileNodeList getImageFilesInSameDirectory(const AFFileNodePtr &file) const;
    AFFileNodeList getAudioFilesInSameDirectory(const AFFileNodePtr &file) const;
    static QString generateImageURLFromSHA1(const QString &sha1, qint64 size);
    static QString generateThumbnailURLForFile(const AFFileNodePtr &file);

    // A window closed: the first kept controller of that window leaves both collections.
    void windowWillClose(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keep(QObject *controller);
    void keepWhileOpen(QObject *controller);
    static QWidget *windowOf(QObject *controller);

    std::weak_ptr<AFFileOpenManagerDelegate> m_delegate;
    QList<QPointer<QObject>> m_openedWindows;
    QHash<QString, QPointer<QObject>> m_fileWindowMap;
    // Previews opened while the zoomable viewer is shown: held by nothing else, so kept here
    // until their window closes.
    QList<QPointer<QObject>> m_unlistedPreviews;
    QPointer<AFImageViewerController> m_sharedImageViewer;
};
