#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Files and folders dropped from outside the application onto the cloud file table become upload
// tasks in the cloud folder the table shows. This is the part without widgets: the rules that
// decide what a drop uploads, the local tree builder and the hand-over to AFUploadManager. The
// table's event filter, its highlight and the toasts are in upload/windows (AFDragUploadDropTarget).
//
//   drag enters  -> canAcceptDrop (signed in, local file URLs, a current cloud folder)
//   drop         -> performDrop -> uploadFiles:
//                     skip rules -> the application's own task lists -> missing paths ->
//                     a folder: tree, remote paths off the main thread, a folder task;
//                     a file: a file task, or its whole directory as one folder task when
//                     enough of it was dropped (shouldCreateFolderTaskForDirectory)
//   the count of items handed over decides the toast and the switch to the upload list.
class AFDragUploadHandler {
public:
    // The cloud folder identifier drops go into; a null or empty string: none.
    using DirectoryBlock = std::function<QString()>;
    using SwitchBlock = std::function<void()>;

    static std::shared_ptr<AFDragUploadHandler> sharedHandler();

    // Attaching again replaces both callbacks.
    void setCallbacks(DirectoryBlock getCurrentDirectory, SwitchBlock switchToUploadList);
    DirectoryBlock getCurrentDirectoryBlock() const;
    SwitchBlock switchToUploadListBlock() const;
    // The current cloud folder, or nothing without a callback or an answer.
    std::optional<QString> currentDirectory() const;

    // Signed in: the global store has a user and the user has an identifier.
    static bool isUserSignedIn();
    // The local file URLs among `urls`, in order.
    static QList<QUrl> fileURLs(const QList<QUrl> &urls);

    // Whether a drag carrying `urls` may drop here (copy), or is refused (none).
    bool canAcceptDrop(const QList<QUrl> &urls) const;
    // Hands a drop over: the count of accepted items, or nothing when the drop is refused (no
    // file URL or no current cloud folder). The sign-in is not checked again.
    std::optional<qint64> performDrop(const QList<QUrl> &urls);
    // The drop's tasks; returns how many items were accepted.
    qint64 uploadFiles(const QList<QUrl> &urls, const QString &remoteDirectory);

    // ---- rules -------------------------------------------------------------------------------
    // True for names that are not uploaded: empty, hidden, system, temporary and lock files.
    static bool shouldSkipFile(const QString &fileName);
    // The dropped URLs under the path of their parent directory, each list in drop order.
    static QMap<QString, QList<QUrl>> intelligentGroupFilesByParentDirectory(const QList<QUrl> &urls);
    // Whether the files dropped from one directory stand for the whole directory.
    static bool shouldCreateFolderTaskForDirectory(const QString &directory, const QList<QUrl> &files);
    // True when `path` is `directory` or lies inside it, by whole path components.
    static bool pathIsInsideDirectory(const QString &path, const QString &directory);
    void createFolderTaskForDirectory(const QString &directory, const QString &remoteDirectory);

    // ---- trees -------------------------------------------------------------------------------
    // The tree of the item at `path` (folders node type 1, files 0, skipped names left out), or
    // null when nothing is there. Symbolic links inside the folder are not followed into folders;
    // a link to a file stands for that file.
    static AFFileNodePtr buildFileTreeFromLocalPath(const QString &path);
    // The remote paths of a tree, as the upload manager sets them, with the mapping's log lines.
    static void setupRemotePathForFileTree(const AFFileNodePtr &root, const QString &baseFolderName);
    static void setupRemotePathForNode(const AFFileNodePtr &node, const QString &parentRemotePath);

private:
    // A tree whose remote paths are set on a global queue, then handed to the manager on the main
    // queue as a folder task.
    static void addFolderTaskAfterRemotePaths(const QString &name, const QString &localPath,
                                              const QString &remoteDirectory, const AFFileNodePtr &tree);

    mutable std::mutex m_mutex;
    DirectoryBlock m_getCurrentDirectory;
    SwitchBlock m_switchToUploadList;
};
