// A file's SHA-1 carried forward range by range on a serial worker queue.
#include "upload/AFUploadedContentHash.h"

#include "platform/crypto.h"
#include "platform/dispatch.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr qint64 kReadPiece = 1 << 20;
} // namespace

// Touched only by the queue's work, one piece at a time, except `cancelled` (and `queue`, which
// the owner makes when it first hands work over). A remainder hashed on the owner's thread is
// hashed before anything was handed over.
struct AFUploadedContentHash::State {
    QString path;
    std::shared_ptr<platform::DispatchQueue> queue;
    std::atomic<bool> cancelled{false};
    int fd = -1;
    bool failed = false;
    qint64 hashedTo = 0;
    platform::crypto::Sha1 digest;
    std::unique_ptr<char[]> buffer;
    qint64 bufferSize = 0;

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
    }

    void hashTo(qint64 end)
    {
        if (failed || cancelled.load() || end <= hashedTo)
            return;
        if (fd < 0) {
            fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                failed = true;
                return;
            }
        }
        // Sized by what is asked for, up to a piece: a small file is not read through a
        // buffer of a megabyte.
        const qint64 wanted = qMin(kReadPiece, end - hashedTo);
        if (bufferSize < wanted) {
            buffer.reset(new char[size_t(wanted)]);
            bufferSize = wanted;
        }
        while (hashedTo < end && !cancelled.load()) {
            const ssize_t n = ::pread(fd, buffer.get(), size_t(qMin(bufferSize, end - hashedTo)), off_t(hashedTo));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) { // a read error, or the file ends before `end`
                failed = true;
                return;
            }
            digest.update(buffer.get(), qsizetype(n));
            hashedTo += n;
        }
    }

    // The digest of the bytes up to `end`, once they are all hashed; nothing otherwise.
    std::optional<QString> digestTo(qint64 end);
};

std::shared_ptr<AFUploadedContentHash> AFUploadedContentHash::create(const QString &path)
{
    auto state = std::make_shared<State>();
    state->path = path;
    return std::shared_ptr<AFUploadedContentHash>(new AFUploadedContentHash(std::move(state)));
}

AFUploadedContentHash::AFUploadedContentHash(std::shared_ptr<State> state) : m_state(std::move(state)) {}

AFUploadedContentHash::~AFUploadedContentHash()
{
    // Work already queued keeps the state alive and ends early.
    m_state->cancelled.store(true);
}

qint64 AFUploadedContentHash::requestedEnd() const { return m_requestedEnd; }

void AFUploadedContentHash::extendTo(qint64 end)
{
    if (m_finished || end <= m_requestedEnd)
        return;
    m_requestedEnd = end;
    queue()->async([state = m_state, end] { state->hashTo(end); });
}

const std::shared_ptr<platform::DispatchQueue> &AFUploadedContentHash::queue()
{
    if (!m_state->queue)
        m_state->queue = platform::DispatchQueue::create(QStringLiteral("com.halvern.upload.content-hash"));
    return m_state->queue;
}

std::optional<QString> AFUploadedContentHash::State::digestTo(qint64 end)
{
    if (failed || hashedTo != end)
        return std::nullopt;
    return platform::crypto::toHex(digest.final(), platform::crypto::HexCase::Upper);
}

void AFUploadedContentHash::finish(qint64 end, Completion completion)
{
    if (m_finished)
        return;
    extendTo(end);
    m_finished = true;
    queue()->async([state = m_state, end, completion = std::move(completion)] {
        state->hashTo(end);
        if (state->cancelled.load())
            return;
        const std::optional<QString> digest = state->digestTo(end);
        platform::DispatchQueue::main()->async([state, completion, digest] {
            if (!state->cancelled.load() && completion)
                completion(digest);
        });
    });
}

void AFUploadedContentHash::finishHereIfShort(qint64 end, Completion completion)
{
    // Nothing handed over yet: the state is this thread's alone.
    if (m_finished || m_state->queue || end - m_requestedEnd > kShortRemainder || m_state->cancelled.load()) {
        finish(end, std::move(completion));
        return;
    }
    m_finished = true;
    m_requestedEnd = qMax(m_requestedEnd, end);
    m_state->hashTo(end);
    const std::optional<QString> digest = m_state->digestTo(end);
    if (completion)
        completion(digest);
}

void AFUploadedContentHash::cancel() { m_state->cancelled.store(true); }
