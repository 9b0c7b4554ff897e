#pragma once

// The SHA-1 of a multipart upload's object, carried forward as its parts arrive in order: a
// worker thread of the store reads each stored part once, hashes it and appends it to the
// object's content file, while the next part is still arriving. A completion of parts 1..n that
// all went this way finds the drive's digest and content ready, as a store that hashes and writes
// as the bytes arrive has them; anything else (parts out of order, replaced, read errors) falls
// back to reading the object once at completion. Private to the stand-in.

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace standin::upload {

class ObjectDigest {
public:
    explicit ObjectDigest(QString contentPath);
    ~ObjectDigest(); // removes the content file unless it was taken
    ObjectDigest(const ObjectDigest &) = delete;
    ObjectDigest &operator=(const ObjectDigest &) = delete;

    // Called where the part was stored (state locked): true when part `number` continues the run
    // and was handed to `post`; a part that replaces one already taken, or skips ahead, ends the run.
    bool offer(int number, const QString &eTag, const QString &path,
               const std::function<void(std::function<void()>)> &post, const std::shared_ptr<ObjectDigest> &self);
    // Waits for the parts handed over; the upper-case hex SHA-1 and the content file when exactly
    // the parts `eTags` (numbers 1..n, in order) went in whole. The file is the caller's from then.
    struct Result {
        QString sha1;
        QString contentPath;
    };
    std::optional<Result> take(const QStringList &eTags);

private:
    void fold(const QString &path);
    struct Private;
    std::unique_ptr<Private> d;
};

// One thread for the store's digests: work runs in the order posted.
class DigestWorker {
public:
    DigestWorker();
    ~DigestWorker(); // work still queued is dropped
    void post(std::function<void()> work);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace standin::upload
