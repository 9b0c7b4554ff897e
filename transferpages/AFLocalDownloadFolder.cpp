/*
 * Lists one folder in a single pass and turns its entries into records for a table. read() checks
 * the path, opens the directory, takes each entry's attributes relative to the open descriptor and
 * sorts the result by date; each early return sets a status and leaves the entries empty.
 * rowRecord() then maps one entry to the keys the page reads.
 */
#include "transferpages/AFLocalDownloadFolder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace AFLocalDownloadFolder {

namespace {

// A time at or before the start of 1970 counts as no date and gives `now`, which places the entry
// among the newest. 5 s and 250000000 ns make 5250 ms.
QDateTime modificationDate(const struct stat &attributes, const QDateTime &now)
{
    const qint64 msecs = qint64(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1000000;
    return msecs > 0 ? QDateTime::fromMSecsSinceEpoch(msecs) : now;
}

} // namespace

Listing read(const QString &folderPath, const QDateTime &now)
{
    Listing listing;
    if (folderPath.isEmpty()) {
        listing.status = Status::EmptyPath;
        return listing;
    }
    const QFileInfo folder(folderPath);
    // QFileInfo follows links, so a download folder that is itself a link to a folder is accepted.
    if (!folder.exists() || !folder.isDir()) {
        listing.status = Status::NotAFolder;
        return listing;
    }
    // One directory pass with one lstat per entry: the folder can hold tens of thousands of
    // downloads, and QDir's sorting and filtering would stat each entry several times.
    const QByteArray encodedFolder = QFile::encodeName(folderPath);
    DIR *directory = opendir(encodedFolder.constData());
    if (!directory) {
        listing.status = Status::Unreadable;
        listing.errorDescription = QString::fromLocal8Bit(std::strerror(errno));
        return listing;
    }
    // The descriptor belongs to `directory`: closedir() closes it, so it must not be closed
    // separately or used afterwards.
    const int folderFD = dirfd(directory);
    QString prefix = folderPath;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    while (const dirent *item = readdir(directory)) {
        if (item->d_name[0] == '.')
            continue; // hidden entries, "." and ".."
        struct stat attributes;
        // Not following links means a link to a folder has isDirectory false and carries the
        // link's own size and date.
        if (fstatat(folderFD, item->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // attributes that cannot be read leave the entry out
        Entry entry;
        entry.name = QFile::decodeName(item->d_name);
        entry.path = prefix + entry.name;
        entry.isDirectory = S_ISDIR(attributes.st_mode);
        entry.size = qint64(attributes.st_size);
        entry.date = modificationDate(attributes, now);
        listing.entries.append(std::move(entry));
    }
    closedir(directory);
    // Equal dates keep the order in which readdir gave them.
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [](const Entry &a, const Entry &b) { return a.date > b.date; });
    return listing;
}

QVariantMap rowRecord(const Entry &entry)
{
    return {{QStringLiteral("name"), entry.name},
            {QStringLiteral("path"), entry.path},
            {QStringLiteral("size"), entry.size},
            {QStringLiteral("date"), entry.date},
            {QStringLiteral("isDirectory"), entry.isDirectory}};
}

} // namespace AFLocalDownloadFolder
