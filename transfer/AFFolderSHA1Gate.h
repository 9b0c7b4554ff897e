#pragma once

#include "model/AFFileNode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// Keeps two folder children with the same content (SHA-1) from downloading at the same time,
// over all folder tasks.
//
//   enter(sha1) ──free──→ Entered (the SHA-1 is now held)
//               └─held──→ the child is listed (child, folder task identifier), once: Delayed, or
//                         AlreadyListed when it waits there already
//   release(sha1) → the SHA-1 is free; the waiting entries come off the list oldest first until
//                   the `accept` check takes one (a folder gone, paused or cancelled is skipped)
//
// A waiting entry names its own folder task, so a released child starts under the folder it
// belongs to, whichever folder released the SHA-1. Children without a SHA-1 never enter.
// Thread-safe: one lock guards the held set and the lists.
class AFFolderSHA1Gate {
public:
    struct Waiting {
        AFFileNodePtr child;
        QString folderTaskID;
    };
    enum class Entry { Entered, Delayed, AlreadyListed };

    Entry enter(const QString &sha1, const AFFileNodePtr &child, const QString &folderTaskID);
    // Frees the SHA-1 and takes waiting entries off its list until `accept` says yes to one; that
    // one is returned (none: nothing accepted, the list is gone).
    std::optional<Waiting> release(const QString &sha1, const std::function<bool(const Waiting &)> &accept);
    // Frees the SHA-1s and drops their lists (a folder started again, paused or cancelled); the
    // entries that were waiting in them.
    QList<Waiting> forget(const QSet<QString> &sha1s);
    // The SHA-1s among `sha1s` that are held now.
    QSet<QString> heldAmong(const QSet<QString> &sha1s) const;
    bool isHeld(const QString &sha1) const;
    bool isListed(const QString &sha1, const QString &fileID, const QString &folderTaskID) const;

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_downloading;              // downloadingSHA1Set
    QHash<QString, QList<Waiting>> m_pending; // pendingSHA1Files, oldest first
};
