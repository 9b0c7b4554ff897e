#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>
#include <sys/types.h>

namespace afupload {

// The task folders under the resume root, checked once and then known by what they are.
//
// A record is written or read many times in the same task folder. The first use checks the folder
// as the safe-path helper does (a single safe name; after resolving links, inside the root) and,
// when it is a real folder there (not a symbolic link), remembers its device and inode. Every later
// use looks at the path once without following a link: the same folder answers at once; anything
// else (gone, replaced by another folder, or by a link to anywhere) is checked from the start again,
// so a folder swapped for a link leading out of the root is refused as it was the first time.
//
// Thread-safe: the resume store uses it from its queue and from the threads that note finished
// children.
class ResumeFolders {
public:
    explicit ResumeFolders(QString root);

    struct Entry {
        QString path;
        bool exists = false; // something is there: a file, or a link whose target exists
    };

    // <root>/<name> when it is a folder inside the root (created readable by the user only when
    // missing and `create` is set); nothing when the name or the folder is refused. Without
    // `create` a missing folder's path is given too.
    std::optional<QString> folder(const QString &name, bool create);

    // <root>/<folder>/<name>: the folder as folder() gives it, and an entry that is not a link
    // leading outside it. Nothing when refused.
    std::optional<Entry> entry(const QString &folderName, const QString &name, bool createFolder);

    // Whether the folder is one that this object created (it was missing when asked with
    // `create`) and still stands as that folder: what it holds, only this process put there.
    bool createdHere(const QString &name) const;

    // Makes `path` with its missing parents, the last one readable by the user only.
    static bool makeUserOnlyFolder(const QString &path);

private:
    struct Known {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
        bool createdHere = false;
    };
    // The folder when it was checked before and is still that folder.
    std::optional<Known> knownFolder(const QString &name) const;
    std::optional<QString> known(const QString &name) const;
    // The safe-path helper's checks, the folder made when asked, and remembered when plain.
    std::optional<QString> checkFolder(const QString &name, bool create);
    void remember(const QString &name, const QString &path, bool created);

    QString m_root;
    mutable std::mutex m_mutex;
    QHash<QString, Known> m_known;
};

} // namespace afupload
