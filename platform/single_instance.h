#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// A lock file in the manner of a distributed lock. tryLock() creates the file atomically
// (O_CREAT|O_EXCL) holding "<pid>\n<ISO creation date>\n"; whoever creates it holds the lock.
// Nothing breaks a lock automatically: a lock left by a process that died stays until someone
// calls breakLock(), typically after looking at lockDate().
class LockFile {
public:
    explicit LockFile(QString path);
    // Does not release the lock (as the distributed lock does not); call unlock().
    ~LockFile();

    QString path() const { return m_path; }

    // True when this object created the lock file now. False when the file exists (held by
    // anyone, this object included) or cannot be created.
    bool tryLock();
    // Removes the lock file if this object holds it; false otherwise.
    bool unlock();
    // Removes the lock file whoever holds it; true when no lock file remains.
    bool breakLock();

    // The creation date of the existing lock file, std::nullopt when there is none.
    std::optional<QDateTime> lockDate() const;
    // The process id recorded in the existing lock file.
    std::optional<qint64> ownerProcessId() const;
    // Whether the recorded owner still runs; std::nullopt when no owner is recorded (a lock file
    // written by something else). A lock whose owner has ended is stale whatever its age.
    std::optional<bool> isOwnerRunning() const;
    bool isHeldByThisObject() const { return m_held; }

private:
    QString m_path;
    bool m_held = false;
};

// "<runtime folder>/<bundle identifier>.lock", built with "%@/%@.lock" from the per-user runtime
// folder given with a trailing "/" (so the path holds "//"): each user has a lock of their own.
// Empty when there is no runtime folder.
QString singleInstanceLockPath();

// A local channel by which a second instance asks the first to come forward. The socket lives in
// the per-user runtime folder (runtimeDirectory()), so each user has a channel of their own.
//
// Protocol: the client sends "activate\n"; the listener runs its callback and answers "ok\n".
class ActivationChannel {
public:
    ActivationChannel();
    ~ActivationChannel(); // stops listening

    // The socket path for `name` (a single safe file-name component).
    static QString socketPath(const QString &name);

    // Listens on `name` and calls `onActivate` on this thread (which needs a Qt event loop) for
    // every request. A socket left behind by a dead instance is replaced; a live listener makes
    // this fail. False on failure.
    bool listen(const QString &name, std::function<void()> onActivate);
    void close();
    bool isListening() const;

    // Asks the listener of `name` to come forward; true only when it answered within `timeout`.
    // Blocks the calling thread; do not call it from the thread that runs the listener.
    static bool requestActivation(const QString &name,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(2));

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
