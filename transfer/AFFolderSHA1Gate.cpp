#include "transfer/AFFolderSHA1Gate.h"

namespace {

bool sameEntry(const AFFolderSHA1Gate::Waiting &w, const QString &fileID, const QString &folderTaskID)
{
    return w.child && w.child->fileID() == fileID && w.folderTaskID == folderTaskID;
}

} // namespace

AFFolderSHA1Gate::Entry AFFolderSHA1Gate::enter(const QString &sha1, const AFFileNodePtr &child,
                                                const QString &folderTaskID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_downloading.contains(sha1)) {
        m_downloading.insert(sha1);
        return Entry::Entered;
    }
    QList<Waiting> &list = m_pending[sha1];
    for (const Waiting &w : std::as_const(list)) {
        if (sameEntry(w, child->fileID(), folderTaskID))
            return Entry::AlreadyListed;
    }
    list.append({child, folderTaskID});
    return Entry::Delayed;
}

std::optional<AFFolderSHA1Gate::Waiting> AFFolderSHA1Gate::release(const QString &sha1,
                                                                   const std::function<bool(const Waiting &)> &accept)
{
    QList<Waiting> candidates;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_downloading.remove(sha1);
        candidates = m_pending.value(sha1);
    }
    // The check runs without the lock (it may read the download list); the entries it passed over
    // come off the list afterwards, and so does the accepted one.
    std::optional<Waiting> chosen;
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
    for (qsizetype i = 0; i < looked; ++i) {
        const Waiting &w = candidates.at(i);
        it->removeIf([&](const Waiting &x) { return x.child == w.child && x.folderTaskID == w.folderTaskID; });
    }
    if (it->isEmpty())
        m_pending.erase(it);
    return chosen;
}

QList<AFFolderSHA1Gate::Waiting> AFFolderSHA1Gate::forget(const QSet<QString> &sha1s)
{
    QList<Waiting> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QString &sha1 : sha1s) {
        m_downloading.remove(sha1);
        dropped += m_pending.take(sha1);
    }
    return dropped;
}

QSet<QString> AFFolderSHA1Gate::heldAmong(const QSet<QString> &sha1s) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QSet<QString> held;
    for (const QString &sha1 : sha1s) {
        if (m_downloading.contains(sha1))
            held.insert(sha1);
    }
    return held;
}

bool AFFolderSHA1Gate::isHeld(const QString &sha1) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downloading.contains(sha1);
}

bool AFFolderSHA1Gate::isListed(const QString &sha1, const QString &fileID, const QString &folderTaskID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Waiting &w : m_pending.value(sha1)) {
        if (sameEntry(w, fileID, folderTaskID))
            return true;
    }
    return false;
}
