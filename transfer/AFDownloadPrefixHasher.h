#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Computes the SHA-1 of a file while it is being downloaded: work on the shared worker pool reads
// the bytes at the start of the file that are final (told through advanceTo) and hashes them, so
// that once the last byte arrived only the rest is left to read. The bytes told final must never
// be written again. No thread is kept while nothing is left to hash (a folder of small files
// starts one hasher per file).
//
// Threads: advanceTo, finish and stop from any thread.
class AFDownloadPrefixHasher {
public:
    // Opens the file now (reading goes on through the open handle if the file is renamed).
    // isValid() is false when it cannot be opened.
    explicit AFDownloadPrefixHasher(const QString &path);
    ~AFDownloadPrefixHasher();
    AFDownloadPrefixHasher(const AFDownloadPrefixHasher &) = delete;
    AFDownloadPrefixHasher &operator=(const AFDownloadPrefixHasher &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The first `bytes` bytes of the file are final. Never goes back.
    void advanceTo(qint64 bytes);
    // Hashes up to `size` bytes and returns the lower-case hex digest; std::nullopt when the file
    // could not be read that far or the hasher was stopped. Blocks until done, telling `progress`
    // (when set) the fraction hashed, on the calling thread, before each piece that is left.
    std::optional<QString> finish(qint64 size, const std::function<void(double)> &progress = {});
    // Ends the hashing without a result; returns once no hashing work runs.
    void stop();

private:
    // Called with m_mutex held: hands the hashing to the pool when there is some and none runs.
    void scheduleLocked();
    void run();

    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_progress;
    qint64 m_target = 0;       // bytes that may be hashed
    qint64 m_hashed = 0;       // bytes hashed
    bool m_final = false;      // m_target is the whole file
    bool m_stopping = false;
    bool m_failed = false;     // a read failed or the file ended early
    bool m_done = false;       // the hashing has ended (digest, failure or stop)
    bool m_running = false;    // hashing work is queued or runs on the pool
    QString m_digest;
    struct State;
    std::unique_ptr<State> m_state; // the digest in progress; the hashing work only
};
