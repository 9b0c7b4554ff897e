#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class AFAudioPlayerController;
class AFDocumentViewerController;
class AFImagePreviewWindowController;
class QWidget;

// What the file opener tells the window that asked it to open something.
class AFSimpleFileOpenManagerDelegate {
public:
    virtual ~AFSimpleFileOpenManagerDelegate() = default;
    // A folder was opened: the window enters it.
    virtual void fileOpenManagerNeedEnterFolder(const AFFileNodePtr &folder) = 0;
    // Declared for the window's sake; the opener reports its failures itself.
    virtual void fileOpenManagerDidFailToOpenFile(const AFFileNodePtr &file, const platform::Error &error) = 0;
};

// The process-wide file opener: opens a cloud file inside the application by its kind.
//
//   openFile ─ folder ──────────────────────────────────────────> delegate enters it
//      └ kind (fileType 3, 4, 2, 5, else the extension map)
//          ├ image, preview shown ──> a new preview replaces it
//          ├ document window of the file open ──> brought to the front
//          ├ 3 video ──> a new player (main queue)      ├ 6 archive ──> cloud extraction
//          ├ 6 ".dmg" ──> a download into the download folder
//          ├ 2 image, 4 audio (the one player), 5/8 document (a window per file key)
//          └ anything else ──> "暂时无法打开文件" alert
//
// It keeps the windows it opened (document viewers, the image preview, video players) until each
// closes. Main thread only.
class AFSimpleFileOpenManager : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<AFSimpleFileOpenManager> sharedManager();
    // Starts the process-wide opener afresh, closing the windows it kept (tests).
    static void resetSharedManager();

    AFSimpleFileOpenManager();
    ~AFSimpleFileOpenManager() override;

    void setDelegate(std::weak_ptr<AFSimpleFileOpenManagerDelegate> delegate);
    std::shared_ptr<AFSimpleFileOpenManagerDelegate> delegate() const;

    // Opens with no sibling list: an image pages through itself alone, audio gets no playlist and
    // a video no episode list, whatever an earlier opening of another folder left.
    void openFile(const AFFileNodePtr &file);
    // Opens with the files of the folder it was opened from (the siblings).
    void openFile(const AFFileNodePtr &file, const AFFileNodeList &filesInDirectory);
    // Opens beside the caller's window (when given and shown).
    void openFile(const AFFileNodePtr &file, QWidget *callerWindow);

    static qint64 detectFileType(const QString &fileName);

    AFImagePreviewWindowController *createImageViewerForFile(const AFFileNodePtr &file);
    AFAudioPlayerController *createAudioPlayerForFile(const AFFileNodePtr &file);
    AFDocumentViewerController *createDocumentViewerForFile(const AFFileNodePtr &file);
    void openVideoWithSystemPlayer(const AFFileNodePtr &file);
    void downloadDMGFileUsingExistingLogic(const AFFileNodePtr &file);
    AFFileNodeList getAudioFilesInSameDirectory(const AFFileNodePtr &file) const;
    void showUnsupportedFileTypeAlert(const AFFileNodePtr &file, const QString &message = {});
    // Nothing calls these any more: the image preview takes its list from the opener.
    void loadImageListForDirectory(const QString &directoryID, const AFFileNodePtr &currentFile);
    void processImageListFromFiles(const AFFileNodeList &files, const AFFileNodePtr &currentFile);

    // ---- what is kept ------------------------------------------------------------------------
    AFFileNodeList currentDirectoryFiles() const { return m_currentDirectoryFiles; }
    // Files (not folders) dispatched so far.
    qint64 openedFileCount() const { return m_openedFileCount; }
    // The controllers of the open windows, oldest first.
    QList<QObject *> openedWindows() const;
    // The document viewer kept for a file key (identifier, else name), or nullptr.
    QObject *fileWindow(const QString &fileKey) const { return m_fileWindowMap.value(fileKey); }
    AFImagePreviewWindowController *currentImagePreviewController() const;
    AFAudioPlayerController *sharedAudioPlayer() const;

    // A window closed: its controller leaves the kept windows and the file map.
    void windowWillClose(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openFileFromCaller(const AFFileNodePtr &file, QWidget *callerWindow, bool useSiblings);
    void keepWindow(QObject *controller, QWidget *window);
    void releaseIfUnused(QObject *controller);

    struct Entry {
        QPointer<QObject> controller;
        QPointer<QWidget> window;
    };

    std::weak_ptr<AFSimpleFileOpenManagerDelegate> m_delegate;
    QList<Entry> m_openedWindows;
    QHash<QString, QObject *> m_fileWindowMap;
    QPointer<QObject> m_currentImagePreviewController; // an AFImagePreviewWindowController
    QPointer<QObject> m_sharedAudioPlayer;             // an AFAudioPlayerController
    AFFileNodeList m_currentDirectoryFiles;
    // The siblings the roads of the opening under way read (none for a plain openFile).
    AFFileNodeList m_roadSiblings;
    qint64 m_openedFileCount = 0;
};
