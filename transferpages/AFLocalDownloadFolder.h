#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

// Reads the local download folder for the "已下本地" page: the entries directly inside it (no
// descent), without names that begin with ".", newest modification first. Symbolic links are
// listed as entries and never followed into folders.
namespace AFLocalDownloadFolder {

struct Entry {
    QString name;
    QString path; // the folder's path with the name appended
    qint64 size = 0;
    QDateTime date;
    bool isDirectory = false;
};

enum class Status {
    Loaded,
    EmptyPath,   // no download folder is set
    NotAFolder,  // nothing at the path, or not a folder
    Unreadable,  // the folder cannot be listed
};

struct Listing {
    Status status = Status::Loaded;
    QString errorDescription; // Unreadable: why
    QList<Entry> entries;
};

// `now` stands in for an entry whose attributes give no modification date.
Listing read(const QString &folderPath, const QDateTime &now = QDateTime::currentDateTime());

// The page's row record: "name", "path", "size", "date", "isDirectory".
QVariantMap rowRecord(const Entry &entry);

} // namespace AFLocalDownloadFolder
