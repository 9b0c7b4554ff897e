#pragma once

#include "ui/AFImageCacheTypes.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

// A caller waiting for a key's download, with the address it asked for: a key (a picture's SHA-1)
// can be asked for through several addresses, and one of them can fail where another works.
struct AFImageDownloadWaiter {
    QString url;
    int priority = 0;
    AFImageCacheCompletion completion;
};

// The callers waiting for each key's one download, in the order they joined. Thread-safe; nothing
// is called under its lock.
class AFImageDownloadWaiters {
public:
    // Adds a caller to the key's download. True when the key had none: the caller must start it.
    // An empty completion is not recorded, but still opens a download when there was none.
    bool join(const QString &key, AFImageDownloadWaiter waiter);
    // Ends the key's download: its waiters in joining order. Nothing for a key without one.
    QList<AFImageDownloadWaiter> take(const QString &key);

    bool isPending(const QString &key) const;
    // Recorded completions of a pending key.
    int waiterCount(const QString &key) const;
    int pendingKeyCount() const;

private:
    mutable std::mutex m_lock;
    QHash<QString, QList<AFImageDownloadWaiter>> m_pending;
};
