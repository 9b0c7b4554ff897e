/*
 * Lets one child at a time download the content of a given SHA-1, across folder tasks, while
 * others with the same content wait. For each hash one map names the holder and another lists the
 * waiting children in order of arrival, both under one mutex. enter makes a child the holder or
 * lists it; release ends the hold and returns the next waiting child that the caller's check
 * accepts. That child does not hold the content yet and has to go through enter itself.
 * forgetFolder removes a whole folder and returns the hashes it held, for which nextWaiting can
 * then be asked.
 */
#include "transfer/AFFolderSHA1Gate.h"

namespace {

// Waiting children are matched by file ID, so a second record object for the same file is not
// listed twice; holders are matched by the record itself.
bool sameEntry(const AFFolderSHA1Gate::Waiting &w, const QString &fileID, const QString &folderTaskID)
{
    return w.child && w.child->fileID() == fileID && w.folderTaskID == folderTaskID;
}

// The holder is the same child record of the same folder: its identifier may have changed since
// it entered (the address reply names the file anew).
bool sameHolder(const AFFolderSHA1Gate::Waiting &w, const AFFileNodePtr &child, const QString &folderTaskID)
{
    return w.child == child && w.folderTaskID == folderTaskID;
}

} // namespace

AFFolderSHA1Gate::Entry AFFolderSHA1Gate::enter(const QString &sha1, const AFFileNodePtr &child,
                                                const QString &folderTaskID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto held = m_downloading.constFind(sha1);
    if (held == m_downloading.cend()) {
        m_downloading.insert(sha1, {child, folderTaskID});
        return Entry::Entered;
    }
    // A child that holds the content already (asked again) does not wait behind itself.
    if (sameHolder(*held, child, folderTaskID))
        return Entry::Entered;
    // This creates the list if there is none, and a new list always receives the child below, so
    // no empty list stays behind.
    QList<Waiting> &list = m_pending[sha1];
    for (const Waiting &w : std::as_const(list)) {
        if (sameEntry(w, child->fileID(), folderTaskID))
            return Entry::AlreadyListed;
    }
    list.append({child, folderTaskID});
    return Entry::Delayed;
}

std::optional<AFFolderSHA1Gate::Waiting> AFFolderSHA1Gate::release(const QString &sha1, const AFFileNodePtr &child,
                                                                   const QString &folderTaskID,
                                                                   const std::function<bool(const Waiting &)> &accept)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto held = m_downloading.constFind(sha1);
        if (held == m_downloading.cend() || !sameHolder(*held, child, folderTaskID)) {
            // Not the holder: another child's download goes on; only this child's place goes.
            const auto list = m_pending.find(sha1);
            if (list != m_pending.end()) {
                list->removeIf([&](const Waiting &w) { return sameHolder(w, child, folderTaskID); });
                // Empty lists are erased, so a hash has a key here only while some child waits for
                // it.
                if (list->isEmpty())
                    m_pending.erase(list);
            }
            return std::nullopt;
        }
        // The hold has to end first because nextWaiting chooses nobody while the hash is held. The
        // lock's scope closes before that call as well, since nextWaiting takes the same
        // non-recursive mutex.
        m_downloading.erase(held);
    }
    return nextWaiting(sha1, accept);
}

std::optional<AFFolderSHA1Gate::Waiting> AFFolderSHA1Gate::nextWaiting(const QString &sha1,
                                                                       const std::function<bool(const Waiting &)> &accept)
{
    QList<Waiting> candidates;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_downloading.contains(sha1))
            return std::nullopt;
        candidates = m_pending.value(sha1);
    }
    // The check runs without the lock (it may read the download list); the entries it passed over
    // come off the list afterwards, and so does the accepted one.
    std::optional<Waiting> chosen;
    // Counts the entries shown to the check, including the accepted one. With A, B and C waiting,
    // A refused and B accepted, it is 2: A and B come off the list and C stays.
    qsizetype looked = 0;
    for (const Waiting &w : std::as_const(candidates)) {
        ++looked;
        if (accept(w)) {
            chosen = w;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pending.find(sha1);
    if (it == m_pending.end())
        return chosen;
    // The list may have changed while the check ran without the lock, so entries are removed by
    // child and folder, not by their old position.
    for (qsizetype i = 0; i < looked; ++i) {
        const Waiting &w = candidates.at(i);
        it->removeIf([&](const Waiting &x) { return x.child == w.child && x.folderTaskID == w.folderTaskID; });
    }
    if (it->isEmpty())
        m_pending.erase(it);
    return chosen;
}

QSet<QString> AFFolderSHA1Gate::forgetFolder(const QString &folderTaskID)
{
    QSet<QString> freed;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_downloading.removeIf([&](const auto &entry) {
        if (entry.value().folderTaskID != folderTaskID)
            return false;
        freed.insert(entry.key());
        return true;
    });
    // Only this folder's waiting children go. Those of other folders stay listed, even under a
    // hash that was just freed, and nothing here starts them.
    m_pending.removeIf([&](auto &entry) {
        entry.value().removeIf([&](const Waiting &w) { return w.folderTaskID == folderTaskID; });
        return entry.value().isEmpty();
    });
    return freed;
}

bool AFFolderSHA1Gate::isHeld(const QString &sha1) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downloading.contains(sha1);
}

bool AFFolderSHA1Gate::isHeldBy(const QString &sha1, const AFFileNodePtr &child, const QString &folderTaskID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto held = m_downloading.constFind(sha1);
    return held != m_downloading.cend() && sameHolder(*held, child, folderTaskID);
}

// Looks at the waiting lists only; holding the content does not make a child listed.
bool AFFolderSHA1Gate::isListed(const QString &sha1, const QString &fileID, const QString &folderTaskID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // value() returns an empty list for an unknown hash without adding a key, as operator[] would.
    for (const Waiting &w : m_pending.value(sha1)) {
        if (sameEntry(w, fileID, folderTaskID))
            return true;
    }
    return false;
}
