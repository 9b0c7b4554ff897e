#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

namespace platform {

// Files of a folder that were removed, kept emptied under hidden names for the next file written
// atomically in that folder. A folder whose small records come and go by the thousand (one per
// file of a folder upload) then neither makes nor frees a file for each: on ext4 every new file
// is searched for past the files freed in the last minutes, which made each record's creation
// cost more the longer an upload ran and the busier the disk was.
//
// A spare is named "<folder>/.spare-<process>-<n>"; it is the caller's to write and rename once
// taken. Spares left by a process that ended are removed with their folder, never reused.
class SpareFiles {
public:
    explicit SpareFiles(int perFolder = 4);
    SpareFiles(const SpareFiles &) = delete;
    SpareFiles &operator=(const SpareFiles &) = delete;

    // Removes the file at `path` from its name: it becomes a spare of its folder, or is unlinked
    // when the folder has enough. True when nothing is left at `path`, as after unlink().
    bool retire(const QString &path);
    // Keeps `path`, a file of `folder` under a hidden name of this process's own making (a spare,
    // a temporary file) that nothing else uses, as a spare; unlinked when the folder has enough.
    void keep(const QByteArray &folder, const QByteArray &path);
    // A spare of `folder` (its absolute path, encoded), now the caller's; empty when there is none.
    QByteArray take(const QByteArray &folder);
    // Forgets the spares of `folder` and unlinks them.
    void dropFolder(const QByteArray &folder);

private:
    QByteArray spareName(const QByteArray &folder);

    const int m_perFolder;
    std::atomic<quint64> m_counter{0};
    std::mutex m_mutex;
    QHash<QByteArray, QList<QByteArray>> m_spares; // folder -> spare paths
};

} // namespace platform
