/*
 * Gathers the permission bits that regular files in one folder are seen with, using inotify events
 * to know when to look. A thread polls the descriptor, reads the events and checks each named
 * file. The results build up in atomics; stop() joins the thread before it closes the descriptor
 * and reads them.
 */
#include "tests/support/file_watch.h"

#include <QFile>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tests {

struct FolderModeWatch::Private {
    QByteArray folder;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<unsigned int> modes{0};
    std::atomic<int> sightings{0};
    std::thread thread;

    void look(const char *name)
    {
        struct stat st {};
        const QByteArray path = folder + '/' + name;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            // Bits only add up: a file seen as 0644 and later as 0600 still leaves 0644.
            modes.fetch_or(st.st_mode & 07777);
            ++sightings;
        }
    }

    // Reads the events waiting and looks at their files; false when none were waiting.
    bool drain()
    {
        alignas(struct inotify_event) char buffer[16 * 1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            if (event->len > 0)
                look(event->name);
            // Events vary in length: len counts the name with its padding, so header plus len
            // reaches the next one.
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
        return n > 0;
    }

    void run()
    {
        while (!stopping.load()) {
            // The 50 ms limit lets the loop notice `stopping` in a quiet folder.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                drain();
        }
        // What happened before the stop counts, even when this thread had no turn to see it.
        while (drain()) {
        }
    }
};

FolderModeWatch::FolderModeWatch(const QString &folder) : d(std::make_unique<Private>())
{
    d->folder = QFile::encodeName(folder);
    d->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->fd < 0)
        return;
    if (::inotify_add_watch(d->fd, d->folder.constData(), IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB) < 0) {
        ::close(d->fd);
        d->fd = -1;
        return;
    }
    d->thread = std::thread([this] { d->run(); });
}

FolderModeWatch::~FolderModeWatch() { stop(); }

bool FolderModeWatch::isWatching() const { return d->fd >= 0; }

unsigned int FolderModeWatch::stop(int *sightings)
{
    // Once stopped, the thread is no longer joinable and fd is -1, so the destructor's call
    // changes nothing.
    if (d->thread.joinable()) {
        d->stopping = true;
        d->thread.join();
    }
    if (d->fd >= 0) {
        ::close(d->fd);
        d->fd = -1;
    }
    if (sightings)
        *sightings = d->sightings.load();
    return d->modes.load();
}

} // namespace tests
