#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DispatchQueue;
}

// The SHA-1 of a file's first bytes, carried forward in the background as an upload goes on: the
// part loop hands over each stored part's end, and while the next part is on the wire a worker
// reads and hashes the one before. When the last part is stored, only it is left to hash, so the
// check that the file still holds the content it is uploaded under costs no wait of its own.
//
//   create(path) -> extendTo(end of each stored part) ... -> finish(file size, completion)
//
// The bytes are read again from the file (not taken from what was sent), so an edit that lands in
// a part before it is read here is seen, as a final hash of the whole file would see it. A file
// that no longer holds the bytes asked for yields nothing. Not thread-safe: one owner thread.
class AFUploadedContentHash : public std::enable_shared_from_this<AFUploadedContentHash> {
public:
    using Completion = std::function<void(const std::optional<QString> &upperHexSHA1)>;

    static std::shared_ptr<AFUploadedContentHash> create(const QString &path);
    ~AFUploadedContentHash();
    AFUploadedContentHash(const AFUploadedContentHash &) = delete;
    AFUploadedContentHash &operator=(const AFUploadedContentHash &) = delete;

    // Bytes up to `end` are hashed in the background (an end at or before an earlier one changes nothing).
    void extendTo(qint64 end);
    qint64 requestedEnd() const;
    // Hashes up to `end` and hands the digest to `completion` on the main queue. Once only.
    void finish(qint64 end, Completion completion);
    // The same, except that a short remainder is hashed on the calling thread when no earlier
    // step is queued (nothing was handed over yet, as for a file of one small part): the
    // completion then runs before this returns, without the trip to a worker and back.
    void finishHereIfShort(qint64 end, Completion completion);
    // The most bytes finishHereIfShort reads on the calling thread.
    static constexpr qint64 kShortRemainder = 256 * 1024;
    // Work not yet done is dropped and no completion runs.
    void cancel();

    struct State;

private:
    explicit AFUploadedContentHash(std::shared_ptr<State> state);
    // The serial queue the steps run on, made when the first one is handed over.
    const std::shared_ptr<platform::DispatchQueue> &queue();
    std::shared_ptr<State> m_state;
    qint64 m_requestedEnd = 0;
    bool m_finished = false;
};
