#include "transfer/AFDownloadPrefixHasher.h"

#include "platform/crypto.h"
#include "platform/dispatch.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadSize = 4 * 1024 * 1024;

} // namespace

struct AFDownloadPrefixHasher::State {
    platform::crypto::Sha1 sha1;
    // Grows to the largest piece read (at most kReadSize): a small file needs no large buffer.
    std::unique_ptr<char[]> buffer;
    qint64 bufferSize = 0;

    char *bufferFor(qint64 bytes)
    {
        if (bytes > bufferSize) {
            bufferSize = qMin(kReadSize, qMax(bytes, 2 * bufferSize));
            buffer.reset(new char[size_t(bufferSize)]);
        }
        return buffer.get();
    }
};

AFDownloadPrefixHasher::AFDownloadPrefixHasher(const QString &path) : m_state(std::make_unique<State>())
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

AFDownloadPrefixHasher::~AFDownloadPrefixHasher()
{
    stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

void AFDownloadPrefixHasher::advanceTo(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_final || bytes <= m_target)
        return;
    m_target = bytes;
    scheduleLocked();
}

void AFDownloadPrefixHasher::scheduleLocked()
{
    if (m_fd < 0 || m_running || m_done || m_stopping || !(m_hashed < m_target || m_final))
        return;
    m_running = true;
    // The owner waits in stop() (or the destructor) until this work has let go of the hasher.
    platform::DispatchQueue::global()->async([this] { run(); });
}

std::optional<QString> AFDownloadPrefixHasher::finish(qint64 size, const std::function<void(double)> &progress)
{
    if (!isValid())
        return std::nullopt;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_final) {
        m_final = true;
        m_target = size;
        scheduleLocked();
    }
    platform::BlockingWaitScope waiting; // the hashing runs on the pool too
    qint64 reported = -1;
    while (!m_done && !m_stopping) {
        if (progress && m_hashed != reported && size > 0) {
            reported = m_hashed;
            lock.unlock();
            progress(double(reported) / double(size));
            lock.lock();
            continue;
        }
        m_progress.wait(lock);
    }
    if (m_failed || m_stopping || m_hashed != size)
        return std::nullopt;
    return m_digest;
}

void AFDownloadPrefixHasher::stop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_progress.notify_all();
    platform::BlockingWaitScope waiting;
    m_progress.wait(lock, [this] { return !m_running; });
}

void AFDownloadPrefixHasher::run()
{
    platform::BlockingWaitScope reading; // file reads: other queued work may take another worker
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping)
            break;
        if (m_hashed >= m_target && !m_final) {
            // All told so far is hashed: the next advance hands the work out again.
            m_running = false;
            m_progress.notify_all();
            return;
        }
        if (m_hashed >= m_target) {
            // Final and all read.
            m_digest = platform::crypto::toHex(m_state->sha1.final(), platform::crypto::HexCase::Lower);
            m_done = true;
            break;
        }
        const qint64 at = m_hashed;
        const qint64 want = qMin(kReadSize, m_target - m_hashed);
        lock.unlock();
        char *buffer = m_state->bufferFor(want);
        ssize_t n = 0;
        do {
            n = ::pread(m_fd, buffer, size_t(want), off_t(at));
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            m_state->sha1.update(buffer, n);
        lock.lock();
        if (n <= 0) {
            m_failed = true; // a read error, or the file is shorter than its bytes told final
            m_done = true;
            break;
        }
        m_hashed += n;
        m_progress.notify_all();
    }
    m_running = false;
    m_progress.notify_all();
}
