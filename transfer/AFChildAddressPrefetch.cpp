// Download addresses of a folder's children asked for ahead of their start.
#include "transfer/AFChildAddressPrefetch.h"

// An entry is outstanding, answered (reply set) or claimed before its answer (waiting set); reply
// and waiting are not set together. The folder's table made here on demand is not left empty, as
// the child is either present or inserted.
bool AFChildAddressPrefetch::beginAsking(const QString &folderTaskID, const QString &fileID, quint64 run, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QHash<QString, Entry> &children = m_entries[folderTaskID];
    // Answers nobody took in time, and entries of an earlier run, give way.
    children.removeIf([&](const auto &entry) {
        // Age counts from the ask, not the answer: asked at 1000, an entry stays at 21000 and goes
        // at 21001. One with a start waiting is spared, or that start would lose its delivery.
        const Entry &e = entry.value();
        return !e.waiting && (e.run != run || nowMs - e.askedAtMs > kMaxAnswerAgeMs);
    });
    if (children.contains(fileID))
        return false;
    Entry entry;
    entry.run = run;
    entry.askedAtMs = nowMs;
    children.insert(fileID, std::move(entry));
    return true;
}

void AFChildAddressPrefetch::answer(const QString &folderTaskID, const QString &fileID, quint64 run, const Reply &reply)
{
    Delivery delivery;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto folder = m_entries.find(folderTaskID);
        if (folder == m_entries.end())
            return;
        const auto found = folder->find(fileID);
        // A late answer of run 4 leaves an entry of run 5 alone, and a second answer does not
        // replace the first.
        if (found == folder->end() || found->run != run || found->reply)
            return;
        if (!found->waiting) {
            found->reply = reply;
            return;
        }
        // Moved out before the erase destroys the entry, and called after the lock is released:
        // the mutex is not recursive, so a delivery that calls back into this object would
        // deadlock under it.
        delivery = std::move(found->waiting);
        folder->erase(found);
        if (folder->isEmpty())
            m_entries.erase(folder);
    }
    delivery(reply);
}

bool AFChildAddressPrefetch::claim(const QString &folderTaskID, const QString &fileID, quint64 run, qint64 nowMs,
                                   Delivery delivery)
{
    std::optional<Reply> reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto folder = m_entries.find(folderTaskID);
        if (folder == m_entries.end())
            return false;
        const auto found = folder->find(fileID);
        if (found == folder->end())
            return false;
        // Usable means same run, not yet claimed and at most 20 s old.
        const bool usable = found->run == run && !found->waiting && nowMs - found->askedAtMs <= kMaxAnswerAgeMs;
        if (usable && !found->reply) {
            found->waiting = std::move(delivery); // the answer hands it over
            return true;
        }
        if (usable)
            reply = std::move(found->reply);
        // An answer still to come for an entry dropped here finds nothing and is discarded.
        folder->erase(found);
        if (folder->isEmpty())
            m_entries.erase(folder);
    }
    // The delivery is still intact here, as it is moved from only on the path that has returned.
    if (!reply)
        return false;
    delivery(*reply);
    return true;
}

// Takes no time, so answers past their age count until something removes them. One waiting, one
// answered and one outstanding child give 2.
qsizetype AFChildAddressPrefetch::unclaimedCount(const QString &folderTaskID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto folder = m_entries.constFind(folderTaskID);
    if (folder == m_entries.cend())
        return 0;
    qsizetype count = 0;
    for (const Entry &entry : *folder)
        count += entry.waiting ? 0 : 1;
    return count;
}

void AFChildAddressPrefetch::forgetFolder(const QString &folderTaskID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto folder = m_entries.find(folderTaskID);
    if (folder == m_entries.end())
        return;
    // A start waiting for its answer keeps its entry: the answer still reaches it, as the reply
    // to its own ask would have.
    folder->removeIf([](const auto &entry) { return !entry.value().waiting; });
    if (folder->isEmpty())
        m_entries.erase(folder);
}
