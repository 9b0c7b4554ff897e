#pragma once

#include "transfer/AFTransferTask.h"

#include <QHash>
#include <QString>

#include <functional>
#include <set>
#include <utility>
#include <vector>

// What the folder scheduler keeps per folder task so that a child event costs the same in a
// folder of ten thousand children as in one of ten: the pending children ordered by size, and
// the bytes done per child with their running sum. Built from the task in one walk; afterwards
// each change is a logarithmic step. Owned and used on the scheduler queue only.
class AFFolderChildIndex {
public:
    // Reads the task's children, statuses and progress afresh.
    void rebuild(const AFTransferTask &task);
    // True when the task's child list is no longer the one indexed.
    bool isStaleFor(const AFTransferTask &task) const;

    // Up to `freeSlots` pending children, smallest first, leaving out those for which `skip`
    // answers true (they stay pending). Entries whose child is no longer pending in the task are
    // dropped on the way; chosen children leave the pending order.
    AFFileNodeList takeAdmissible(const AFTransferTask &task, qint64 freeSlots,
                                  const std::function<bool(const AFFileNodePtr &)> &skip);
    // Up to `count` pending children, smallest first, that takeAdmissible would choose next
    // (those for which `skip` answers true left out); nothing changes.
    AFFileNodeList peekPending(const AFTransferTask &task, qint64 count,
                               const std::function<bool(const AFFileNodePtr &)> &skip) const;
    // The child became pending again (paused, put back by the SHA-1 gate).
    void markPending(const QString &fileID);
    bool hasPendingCandidates() const { return !m_pending.empty(); }

    // Records the child's fraction done; returns the folder's bytes done.
    qint64 setProgress(const QString &fileID, double fraction);
    qint64 doneBytes() const { return m_doneSum; }
    qint64 totalBytes() const { return m_totalBytes; }

private:
    using Key = std::pair<qint64, int>; // size, position in the child list
    // Own copy of the child pointers: sharing the task's list would make the task copy it on its
    // next walk.
    std::vector<AFFileNodePtr> m_children;
    QHash<QString, int> m_positions;
    std::set<Key> m_pending;
    QHash<QString, qint64> m_done;
    qint64 m_doneSum = 0;
    qint64 m_totalBytes = 0;
};
