#pragma once

// The stand-in service's watch lists ("我看"), made from the video files of the drive tree (by
// their extension) and, per user, the collections the user built over them. All GET on the webapi
// host, for a live login session (otherwise state false with "error"):
//
//   /multimedia/recent_watch      channel_id "5", offset, limit: videos opened at least once,
//                                 the latest first -> data {list, count}
//   /multimedia/collection_watch  offset, limit: the user's collections, newest first
//                                 -> data {list, count}
//   /multimedia/watch             channel_id "5", sort ("1" newest added first, "2" oldest first),
//                                 visit_type ("2": never opened only), offset, limit
//                                 -> data {list, count}
//   /multimedia/watch             multimedia_id (a collection's identifier or a video's file
//                                 identifier) -> data: the detail record
//   /multimedia/relate_file       multimedia_id, offset, limit, o ("file_name" or "user_ptime"),
//                                 asc ("1" ascending), sort (the same as o; "n" by name)
//                                 -> data {list, count}: the collection's entries (a video's own
//                                 entry for a video)
//
// A video entry: "file_id", "pick_code", "title", "file_name", "duration", "created_time",
// "updated_time", "cover_url", "thumb" and "file_size". A collection entry: "id" (number),
// "title", "description", "files_count", "created_time", "updated_time", "cover_url",
// "is_collection" 1. A related entry: "file_name", "file_id", "pick_code", "file_size", "iv"
// (1 for a video) and "play_long", with the drive's short keys beside them. Scripted replies by path (RemoteTree::script) come first, so a
// test makes any of them answer state false, something that is not JSON, an empty list, an error
// or late.

#include <QString>
#include <QStringList>

namespace standin {

class VexoService;

struct WatchCollection {
    QString title;
    QString description;
    QStringList fileIDs;   // entries of the drive tree, in the order they were added
    qint64 addedTime = 0;  // seconds since 1970
    QString coverURL;      // "" for none
};

class WatchStandin {
public:
    virtual ~WatchStandin() = default;
    // Adds a collection of `userID`; returns its identifier (decimal digits).
    virtual QString addCollection(const QString &userID, const WatchCollection &collection) = 0;
    // The cover address the lists give a video of the drive.
    virtual void setCover(const QString &fileID, const QString &coverURL) = 0;
    virtual void clear(const QString &userID) = 0;
};

// The watch side of `service` (made when its endpoints are installed).
WatchStandin &watchStandin(VexoService &service);

} // namespace standin
