#pragma once

// The stand-in service's listen lists ("我听"): per user, lists built from entries of the drive
// tree (audio files, and whatever else a test puts in), each with a title, an added time, a
// visited time (0: never listened to) and whether the user built it. All GET on the webapi host,
// for a live login session (otherwise state false with "error"):
//
//   /multimedia/listen             channel_id "1", sort ("1" newest added first, "2" oldest
//                                  first), visit_type ("2": never listened to only), offset, limit
//                                  -> data {list, count}
//   /multimedia/listen             multimedia_id -> data {id, title, files_data}
//   /multimedia/collection_listen  offset, limit: the lists the user built, newest first
//   /multimedia/recent_listen      channel_id "1", offset, limit: lists listened to, latest first
//   /multimedia/listen_detail      id, offset, limit -> data {id, title, files}
//   /multimedia/files              collection_id, offset, limit -> data: an array of entries,
//                                  folders with "fc", every entry with "file_type" (0 folder,
//                                  1 file), "class" and "ico"
//
// A list entry: "id" (number), "title", "n", "files_count", "pick_code" (the first file's), "ico",
// "artist", "d", "created_time", "visit_time", "file_size", "cover", "cover_sha1", "cover_url".
// A file entry of files_data / files: "file_id", "file_name", "pick_code", "file_size",
// "file_type", "ico". Scripted replies by path (RemoteTree::script) come first, so a test makes any
// of them answer state false, something that is not JSON, an empty list, an error or late.

#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

class VexoService;

struct ListenCollection {
    QString title;
    QStringList fileIDs;       // entries of the drive tree, in list order
    qint64 addedTime = 0;      // seconds since 1970
    qint64 visitedTime = 0;    // seconds since 1970; 0: never listened to
    bool selfBuilt = false;    // a list the user made ("自建听单")
    QString ico;               // cover address; "" for none
    QString artist;
    qint64 duration = 0;       // seconds; 0 leaves "d" out
    QString cover;             // the cover keys of the older pages, as stored
    QString coverURL;
};

class ListenStandin {
public:
    virtual ~ListenStandin() = default;
    // Adds a list of `userID`; returns its identifier (decimal digits).
    virtual QString addList(const QString &userID, const ListenCollection &list) = 0;
    virtual void clear(const QString &userID) = 0;
};

// The listen side of `service` (made when its endpoints are installed).
ListenStandin &listenStandin(VexoService &service);

} // namespace standin
