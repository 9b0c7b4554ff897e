#pragma once

#include <QString>

#include <memory>

namespace tests {

// Watches one folder with inotify from a thread of its own and, for every entry that appears
// in it (created, moved in, written), notes the widest permission bits it was seen with. Used to
// show that a state file is never, even for a moment, readable by anyone but its owner.
class FolderModeWatch {
public:
    explicit FolderModeWatch(const QString &folder);
    ~FolderModeWatch();
    FolderModeWatch(const FolderModeWatch &) = delete;
    FolderModeWatch &operator=(const FolderModeWatch &) = delete;

    bool isWatching() const;
    // Stops watching (waits for the thread) and returns the union of the permission bits of every
    // regular file seen, and how many sightings there were.
    unsigned int stop(int *sightings = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tests
