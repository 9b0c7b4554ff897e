// The plain-http road's body transfer on a thread of its own (see AFVideoStreamRelay_upstream.h).
//
//   first bytes (the player's head, the body that came with the upstream's head) → sent
//   sized or up-to-the-close body: upstream ─splice→ pipe ─splice→ player, the pipe at most
//       AFVideoStreamRelay::kBufferLimit: the upstream is read only as fast as the player takes
//   chunked body: read into one buffer, decoded, sent; the next read after the send
//   the end: whole → the player's side shut down; the upstream broke off → the player's
//       connection reset (after beforeCut); the player went → both closed
#include "media/AFVideoStreamRelay_upstream.h"

#include "media/AFVideoStreamRelay.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace media_detail {

namespace {

constexpr qint64 kDecodeChunk = 256 * 1024;

void closeDescriptor(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

RelayPipe::RelayPipe(Job job, std::function<void(Result)> finished) : m_job(std::move(job))
{
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this, finished = std::move(finished)] {
        // A splice into a socket whose peer has gone raises SIGPIPE (there is no MSG_NOSIGNAL for
        // it): blocked here, it stays with this thread and the call fails with EPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const Result result = run();
        if (result != Result::Stopped && finished)
            finished(result);
    });
}

RelayPipe::~RelayPipe()
{
    m_stopping = true;
    const quint64 one = 1;
    if (m_wake >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    closeDescriptor(m_wake);
}

RelayPipe::Result RelayPipe::run()
{
    Result result = m_wake < 0 ? Result::PlayerGone : sendAll(m_job.first.constData(), m_job.first.size());
    m_job.first = QByteArray();
    if (result == Result::Whole && m_job.broken)
        result = Result::UpstreamBroke;
    if (result == Result::Whole)
        result = m_job.reader.framing() == BodyReader::Framing::Chunked ? decode() : splice();
    if (m_stopping)
        result = Result::Stopped;
    switch (result) {
    case Result::Whole:
        ::shutdown(m_job.player, SHUT_WR);
        break;
    case Result::UpstreamBroke: {
        if (m_job.beforeCut)
            m_job.beforeCut();
        // A reset, not a close: a body that ends at the close must not look whole to the player.
        const linger abortive{1, 0};
        ::setsockopt(m_job.player, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        break;
    }
    case Result::PlayerGone:
    case Result::Stopped:
        break;
    }
    closeDescriptor(m_job.player);
    closeDescriptor(m_job.upstream);
    return result;
}

// Waits until `descriptor` is ready for `events` (or in error); false when the pipe is stopped.
bool RelayPipe::wait(int descriptor, short events)
{
    pollfd watched[2] = {{descriptor, events, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (m_stopping)
            return false;
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[1].revents != 0)
            return false;
        if (watched[0].revents != 0)
            return true;
    }
}

RelayPipe::Result RelayPipe::sendAll(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t sent = ::send(m_job.player, data, size_t(size), MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= sent;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait(m_job.player, POLLOUT))
                return Result::Stopped;
        } else {
            return Result::PlayerGone;
        }
    }
    return Result::Whole;
}

RelayPipe::Result RelayPipe::splice()
{
    int pipe[2];
    if (::pipe2(pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return Result::PlayerGone;
    // The pipe is the transfer's whole buffer; a smaller one than asked for still works.
    ::fcntl(pipe[1], F_SETPIPE_SZ, int(AFVideoStreamRelay::kBufferLimit));
    const qint64 capacity = qMax(::fcntl(pipe[1], F_GETPIPE_SZ), 4096);
    qint64 inPipe = 0;
    bool upstreamEnded = m_job.reader.done();
    Result result = Result::Whole;
    for (;;) {
        if (m_stopping) {
            result = Result::Stopped;
            break;
        }
        bool moved = false;
        bool waitForUpstream = false;
        if (!upstreamEnded && inPipe < capacity) {
            const qint64 want = qMin(capacity - inPipe, m_job.reader.passThrough());
            const ssize_t in = ::splice(m_job.upstream, nullptr, pipe[1], nullptr, size_t(want), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (in > 0) {
                inPipe += in;
                m_job.reader.passedThrough(in);
                upstreamEnded = m_job.reader.done();
                moved = true;
            } else if (in == 0) {
                // The end of the stream: a close in order (a reset fails the call instead).
                upstreamEnded = true;
                if (!m_job.reader.wholeAtClose(true)) {
                    result = Result::UpstreamBroke;
                    break;
                }
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Nothing to read, or no room left in the pipe's slots: only an empty pipe
                // says which.
                waitForUpstream = inPipe == 0;
            } else if (errno != EINTR) {
                result = Result::UpstreamBroke;
                break;
            }
        }
        bool waitForPlayer = false;
        if (inPipe > 0) {
            const ssize_t out = ::splice(pipe[0], nullptr, m_job.player, nullptr, size_t(inPipe),
                                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK | (upstreamEnded ? 0 : SPLICE_F_MORE));
            if (out > 0) {
                inPipe -= out;
                moved = true;
            } else if (out < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                waitForPlayer = true;
            } else if (!(out < 0 && errno == EINTR)) {
                result = Result::PlayerGone;
                break;
            }
        }
        if (upstreamEnded && inPipe == 0)
            break;
        if (moved)
            continue;
        if (waitForPlayer ? !wait(m_job.player, POLLOUT) : waitForUpstream && !wait(m_job.upstream, POLLIN)) {
            result = Result::Stopped;
            break;
        }
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    return result;
}

RelayPipe::Result RelayPipe::decode()
{
    QByteArray in(kDecodeChunk, Qt::Uninitialized);
    QByteArray out;
    out.reserve(kDecodeChunk);
    while (!m_job.reader.done()) {
        const ssize_t got = ::recv(m_job.upstream, in.data(), size_t(in.size()), 0);
        if (got > 0) {
            out.resize(0);
            if (!m_job.reader.feed(in.constData(), got, out))
                return Result::UpstreamBroke;
            const Result sent = sendAll(out.constData(), out.size());
            if (sent != Result::Whole)
                return sent;
        } else if (got == 0) {
            return m_job.reader.wholeAtClose(true) ? Result::Whole : Result::UpstreamBroke;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait(m_job.upstream, POLLIN))
                return Result::Stopped;
        } else if (errno != EINTR) {
            return Result::UpstreamBroke;
        }
    }
    return Result::Whole;
}

} // namespace media_detail
