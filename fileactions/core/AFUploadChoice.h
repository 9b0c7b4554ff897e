#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QString>
#include <QUrl>

// What a choice of local items for upload becomes, without any window: the items that may be
// uploaded and the local trees of the chosen folders, with the remote paths the upload engine
// expects.
//
// Remote paths of a tree: the root carries the target cloud folder identifier itself, a folder
// node the path of the folder that contains it, a file node its own path, name included. So A
// (holding f and B, which holds g) uploaded into "0" gives A "0", f "0/A/f", B "0/A", g "0/A/B/g".
namespace AFUploadChoice {

struct Item {
    QString name;
    QString path;
    bool isDirectory = false;
};

// The application's own task lists ("upload_tasks.plist", "download_tasks.plist" and their
// ".archive" forms) when they lie inside `documentsFolder`, compared by whole path components
// (so "~/Documents2/upload_tasks.plist" is not inside "~/Documents").
bool isOwnTaskList(const QString &path, const QString &documentsFolder);

// The chosen URLs that can be uploaded, in order: local files and folders that exist, not the
// application's own task lists. Anything else (not a local file, an empty path or name, nothing
// there) is left out.
QList<Item> uploadableItems(const QList<QUrl> &urls, const QString &documentsFolder);

// A folder node or file node of an upload tree: a new identifier, the name, the local path and
// the remote path as the table of node kinds says; a file's size from `size`.
AFFileNodePtr makeUploadNode(const QString &name, const QString &localPath, const QString &remotePath,
                             bool isDirectory, qint64 size = 0);

// The tree of the folder `name` at `path` uploaded into the cloud folder `targetID`: the root
// node with every entry below it (nullptr when any argument is empty).
AFFileNodePtr buildFolderTree(const QString &name, const QString &path, const QString &targetID);

// Fills `node` with the entries of the folder at `path`, depth first, in listing order, folder
// entries under `parentPrefix` and files under "<parentPrefix>/<name>". Symbolic links are looked
// through, but a link to a folder that is already on the path being scanned (same device and
// inode) is left out, so a link back to an ancestor cannot make the scan endless. Entries that
// cannot be read are left out; an empty argument scans nothing.
void scanFolderContents(const QString &path, const AFFileNodePtr &node, const QString &parentPrefix);

} // namespace AFUploadChoice
