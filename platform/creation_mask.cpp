/*
 * Keeps a copy of the process's umask in an atomic, so that reads after the first take no lock.
 * The first fileCreationMask call fetches the status text and has creationMaskFromStatus parse it.
 * setFileCreationMask changes the kernel's mask and the copy under the mutex that also guards that
 * first read.
 */
#include "platform/creation_mask.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kUsualMask = 022;

std::mutex g_maskMutex;              // orders setters and the first read
std::atomic<int> g_mask{-1};         // -1: not read yet

mode_t readMaskFromProc()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kUsualMask;
    char buffer[4096];
    ssize_t filled = 0;
    // A read may return less than asked for, so it repeats until the end, an error or a full
    // buffer; what arrived by then is parsed.
    while (filled < ssize_t(sizeof buffer)) {
        const ssize_t got = ::read(fd, buffer + filled, sizeof buffer - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    ::close(fd);
    return creationMaskFromStatus(std::string_view(buffer, size_t(filled)), kUsualMask);
}

} // namespace

mode_t creationMaskFromStatus(std::string_view status, mode_t fallback)
{
    // The field starts a line: the text's first, or one after a newline.
    constexpr std::string_view kField = "Umask:";
    size_t at = status.substr(0, kField.size()) == kField ? 0 : status.find("\nUmask:");
    if (at == std::string_view::npos)
        return fallback;
    at += at == 0 ? kField.size() : kField.size() + 1;
    while (at < status.size() && (status[at] == '\t' || status[at] == ' '))
        ++at;
    mode_t mask = 0;
    int digits = 0;
    for (; at < status.size() && status[at] >= '0' && status[at] <= '7'; ++at, ++digits) {
        if (digits == 6)
            return fallback; // more than a mode has
        // Octal, digit by digit: "0022" goes 0, 0, 2, 18, which is 022.
        mask = mode_t(mask * 8 + mode_t(status[at] - '0'));
    }
    const bool endsThere = at == status.size() || status[at] == '\n';
    return digits > 0 && endsThere ? mode_t(mask & 0777) : fallback;
}

mode_t fileCreationMask()
{
    const int known = g_mask.load(std::memory_order_acquire);
    if (known >= 0)
        return mode_t(known);
    std::lock_guard<std::mutex> lock(g_maskMutex);
    // Checked again under the lock: another thread may have read or set the mask meanwhile, and a
    // late store must not overwrite a newer value.
    if (g_mask.load(std::memory_order_relaxed) < 0)
        g_mask.store(int(readMaskFromProc()), std::memory_order_release);
    return mode_t(g_mask.load(std::memory_order_relaxed));
}

mode_t setFileCreationMask(mode_t mask)
{
    std::lock_guard<std::mutex> lock(g_maskMutex);
    const mode_t previous = ::umask(mask & 0777);
    g_mask.store(int(mask & 0777), std::memory_order_release);
    return previous;
}

} // namespace platform
