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
//   enter(sha1) ──free──→ Entered (the SHA-1 is now held by that child of that folder task)
//               └─held──→ the child is listed (child, folder task identifier), once: Delayed, or
//                         AlreadyListed when it waits there already
//   release(sha1, holder) → the SHA-1 is free when that child holds it; the waiting entries come
//                   off the list oldest first until the `accept` check takes one (a folder gone,
//                   paused or cancelled is skipped)
//   forgetFolder(task) → the folder's holds are freed and its waiting entries dropped; other
//                   folders' holds and entries stay
//
// A hold and a waiting entry name their own folder task: two folders may hold children of the same
// identifier (the same cloud folder downloaded twice), and one folder's end, pause or start never
// frees what another folder's child holds. Children without a SHA-1 never enter.
// Thread-safe: one lock guards the holds and the lists.
class AFFolderSHA1Gate {
public:
    struct Waiting {
        AFFileNodePtr child;
        QString folderTaskID;
    };
    enum class Entry { Entered, Delayed, AlreadyListed };

    Entry enter(const QString &sha1, const AFFileNodePtr &child, const QString &folderTaskID);
    // Frees the SHA-1 when the child of that folder holds it, and takes waiting entries off its
    // list until `accept` says yes to one; that one is returned (none: nothing accepted, or the
    // child held nothing; a waiting entry of the child's own is dropped).
    std::optional<Waiting> release(const QString &sha1, const AFFileNodePtr &child, const QString &folderTaskID,
                                   const std::function<bool(const Waiting &)> &accept);
    // Takes waiting entries off a free SHA-1's list until `accept` says yes to one (none while the
    // SHA-1 is held).
    std::optional<Waiting> nextWaiting(const QString &sha1, const std::function<bool(const Waiting &)> &accept);
    // Frees the SHA-1s held by the folder's children and drops the folder's waiting entries (a
    // folder started again, paused or cancelled); the SHA-1s freed.
    QSet<QString> forgetFolder(const QString &folderTaskID);
    bool isHeld(const QString &sha1) const;
    bool isHeldBy(const QString &sha1, const AFFileNodePtr &child, const QString &folderTaskID) const;
    bool isListed(const QString &sha1, const QString &fileID, const QString &folderTaskID) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, Waiting> m_downloading;    // downloadingSHA1Set, with the child holding each
    QHash<QString, QList<Waiting>> m_pending; // pendingSHA1Files, oldest first
};
