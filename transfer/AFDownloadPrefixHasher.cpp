#include "transfer/AFDownloadPrefixHasher.h"

#include "platform/crypto.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadSize = 4 * 1024 * 1024;

} // namespace

struct AFDownloadPrefixHasher::State {
    platform::crypto::Sha1 sha1;
    std::unique_ptr<char[]> buffer{new char[kReadSize]};
};

AFDownloadPrefixHasher::AFDownloadPrefixHasher(const QString &path) : m_state(std::make_unique<State>())
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd >= 0)
        m_thread = std::thread([this] { run(); });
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
    m_wake.notify_one();
}

std::optional<QString> AFDownloadPrefixHasher::finish(qint64 size, const std::function<void(double)> &progress)
{
    if (!isValid())
        return std::nullopt;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_final) {
        m_final = true;
        m_target = size;
        m_wake.notify_one();
    }
    qint64 reported = -1;
    while (!m_done) {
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void AFDownloadPrefixHasher::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_hashed < m_target || m_final; });
        if (m_stopping)
            break;
        if (m_hashed >= m_target) {
            // Final and all read.
            m_digest = platform::crypto::toHex(m_state->sha1.final(), platform::crypto::HexCase::Lower);
            break;
        }
        const qint64 at = m_hashed;
        const qint64 want = qMin(kReadSize, m_target - m_hashed);
        lock.unlock();
        ssize_t n = 0;
        do {
            n = ::pread(m_fd, m_state->buffer.get(), size_t(want), off_t(at));
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            m_state->sha1.update(m_state->buffer.get(), n);
        lock.lock();
        if (n <= 0) {
            m_failed = true; // a read error, or the file is shorter than its bytes told final
            break;
        }
        m_hashed += n;
        m_progress.notify_all();
    }
    m_done = true;
    m_progress.notify_all();
}
