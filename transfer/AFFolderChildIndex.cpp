/*
 * Keeps an index over a folder task's child files, so that choosing the next children and updating
 * the byte sum need no walk through the whole list. rebuild fills it from the task; takeAdmissible
 * then removes pending entries, markPending puts them back and setProgress adjusts the sum. The
 * task's statuses have the last word: a pending entry is checked against them before it is handed
 * out. Once isStaleFor reports another list, the stored positions no longer fit and rebuild has to
 * run again.
 */
#include "transfer/AFFolderChildIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// Pending: no status, waiting (0) or paused (3), as the task's own classification has it.
bool isPendingValue(const QVariantMap &statuses, const QString &fileID)
{
    const auto entry = statuses.constFind(fileID);
    if (fileID.isEmpty() || entry == statuses.cend())
        return true;
    bool isNumber = false;
    const double value = entry.value().toDouble(&isNumber);
    return isNumber && (value == double(AFTransferTask::Waiting) || value == double(AFTransferTask::Paused));
}

qint64 bytesAt(qint64 size, double fraction)
{
    if (size <= 0 || !std::isfinite(fraction))
        return 0;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // Parts of a byte are cut off: 1000 bytes at 0.2567 give 256. Above 2^53 a double can round
    // the size up, and min holds the result to the size.
    return std::min(size, qint64(std::trunc(double(size) * clamped)));
}

} // namespace

void AFFolderChildIndex::rebuild(const AFTransferTask &task)
{
    QVariantMap statuses, progress;
    {
        // One lock spans the three reads, so that list, statuses and progress belong to the same
        // moment; the rest works on the copies without it.
        std::lock_guard<std::recursive_mutex> lock(task.monitor());
        const std::optional<AFFileNodeList> children = task.childFiles();
        // The whole list is kept, null and repeated records too, so that positions match the
        // task's list and isStaleFor can compare sizes.
        m_children.assign(children ? children->cbegin() : AFFileNodeList::const_iterator(),
                          children ? children->cend() : AFFileNodeList::const_iterator());
        statuses = task.childFileStatus();
        progress = task.childFileProgress();
    }
    m_positions.clear();
    m_pending.clear();
    m_done.clear();
    m_doneSum = 0;
    m_totalBytes = 0;
    for (int i = 0; i < int(m_children.size()); ++i) {
        const AFFileNodePtr &child = m_children[i];
        // A second record with the same fileID (a damaged list) is the same child: counted once.
        if (!child || (!child->fileID().isEmpty() && m_positions.contains(child->fileID())))
            continue;
        const qint64 size = std::max<qint64>(0, child->fileSize());
        // Stops at the largest qint64 instead of overflowing.
        m_totalBytes = size > std::numeric_limits<qint64>::max() - m_totalBytes ? std::numeric_limits<qint64>::max()
                                                                               : m_totalBytes + size;
        m_positions.insert(child->fileID(), i);
        if (isPendingValue(statuses, child->fileID()))
            m_pending.insert({child->fileSize(), i});
        const qint64 done = bytesAt(size, progress.value(child->fileID()).toDouble());
        m_done.insert(child->fileID(), done);
        m_doneSum += done;
    }
}

bool AFFolderChildIndex::isStaleFor(const AFTransferTask &task) const
{
    const std::optional<AFFileNodeList> children = task.childFiles();
    const qsizetype size = children ? children->size() : 0;
    if (size != qsizetype(m_children.size()))
        return true;
    // A replaced list brings new records.
    return size > 0 && (children->constFirst() != m_children.front() || children->constLast() != m_children.back());
}

AFFileNodeList AFFolderChildIndex::takeAdmissible(const AFTransferTask &task, qint64 freeSlots,
                                                  const std::function<bool(const AFFileNodePtr &)> &skip)
{
    AFFileNodeList chosen;
    if (freeSlots <= 0)
        return chosen;
    const QVariantMap statuses = task.childFileStatus();
    for (auto it = m_pending.begin(); it != m_pending.end() && chosen.size() < freeSlots;) {
        const AFFileNodePtr &child = m_children[it->second];
        // The status has changed since the entry was made, so it goes until markPending or rebuild
        // brings it back. With 2 slots and entries A (running), B (skipped), C and D, A is
        // dropped, B stays, and C and D are taken.
        if (!isPendingValue(statuses, child->fileID())) {
            it = m_pending.erase(it);
            continue;
        }
        if (skip(child)) {
            ++it;
            continue;
        }
        chosen.append(child);
        it = m_pending.erase(it);
    }
    return chosen;
}

// Chooses as takeAdmissible does but removes nothing: outdated entries are passed over and left in
// place.
AFFileNodeList AFFolderChildIndex::peekPending(const AFTransferTask &task, qint64 count,
                                               const std::function<bool(const AFFileNodePtr &)> &skip) const
{
    AFFileNodeList upcoming;
    if (count <= 0)
        return upcoming;
    const QVariantMap statuses = task.childFileStatus();
    for (auto it = m_pending.cbegin(); it != m_pending.cend() && upcoming.size() < count; ++it) {
        const AFFileNodePtr &child = m_children[it->second];
        if (isPendingValue(statuses, child->fileID()) && !skip(child))
            upcoming.append(child);
    }
    return upcoming;
}

// Does not look at the status: a child marked while its status is not pending is dropped again
// when takeAdmissible reaches it.
void AFFolderChildIndex::markPending(const QString &fileID)
{
    const auto position = m_positions.constFind(fileID);
    if (position == m_positions.cend())
        return;
    m_pending.insert({m_children[position.value()]->fileSize(), position.value()});
}

qint64 AFFolderChildIndex::setProgress(const QString &fileID, double fraction)
{
    const auto position = m_positions.constFind(fileID);
    // A fraction that is not finite leaves the earlier progress standing, where bytesAt alone
    // would reset it to 0.
    if (position == m_positions.cend() || !std::isfinite(fraction))
        return m_doneSum;
    const qint64 done = bytesAt(m_children[position.value()]->fileSize(), fraction);
    // Only the difference is added: a 1000-byte child going from 250 bytes to a fraction of 0.4
    // raises the sum by 150, and a step back lowers it.
    m_doneSum += done - m_done.value(fileID);
    m_done.insert(fileID, done);
    return m_doneSum;
}
