#pragma once

#include "model/AFFileNode.h"

#include <QString>

#include <optional>

// The simple image viewer's decisions that need no window: titles, button texts, the download's
// local path and the list after a delete.
namespace AFSimpleImageViewerRules {

// "%@ (%ld/%lu)" with more than one entry, else the name, else "图片查看器".
QString windowTitle(const AFFileNodeList &list, qint64 index);
// The text a toolbar button shows without an icon; "?" for a name it does not know.
QString titleForImageName(const QString &imageName);
// The neighbours worth preloading: previous and next (wrapping), without the current one.
QList<qint64> adjacentIndexes(qint64 current, qint64 count);

// The path itself when nothing exists there, else "base(n).ext" (or "base(n)") in the same
// folder with the first n from 1 that is free. A dangling symbolic link counts as taken.
QString uniqueFilePathForPath(const QString &path);
// Where a download named `name` goes in `folder`: one safe file name, inside the folder, at a free
// path. None for a name that is not one plain file name.
std::optional<QString> downloadPathFor(const QString &folder, const QString &name);

// The list after the record at `index` was deleted from it: the entry now at that place (or the
// new last one), or nothing left (the window closes).
struct AfterDelete {
    AFFileNodeList list;
    qint64 index = 0;
    bool close = false;
};
AfterDelete afterDelete(const AFFileNodeList &list, qint64 index, const AFFileNodePtr &deleted);

} // namespace AFSimpleImageViewerRules
