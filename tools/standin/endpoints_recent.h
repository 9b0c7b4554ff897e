#pragma once

// The stand-in service's recent-operations history on the life host, one list of entries per
// user, newest first:
//
//   GET /api/1.0/web/1.0/life/life_list   start, limit (entries, not items) and the eleven other
//                                         history parameters, all required
//                                         -> data.list: entries {"items": [...]}, data.count
//
// An item as the service sends it: "id", "file_id", "parent_id", "parent_name", "file_name",
// "ico", "type" (7 image viewed, 8 video watched, 9 audio listened to, 10 document read),
// "create_time" (seconds), "file_size", "file_category", "file_type", "sha1", "pick_code",
// "behavior_type", "user_id", "current_time", "played_end", "last_time", "play_long", "vdi",
// "thumb". Without a live login session the history answers state false with a "message";
// scripted replies by path (RemoteTree::script) come first, so a test can make it refuse, answer
// something that is not JSON, or answer late.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace standin {

class RemoteTree;
class VexoService;

class RecentHistoryStandin {
public:
    virtual ~RecentHistoryStandin() = default;

    // One operation on a file of the drive tree; `type` 0 takes the kind from the file's extension
    // (7 to 10; 10 for anything else).
    struct Operation {
        QString fileID;
        double createTime = 0;
        qint64 type = 0;
    };
    // The item the history keeps for an operation on a file of the tree (an empty object for a
    // file the tree does not hold).
    static QJsonObject itemForFile(const RemoteTree &tree, const Operation &operation);

    // Appends an entry (older than those already there) holding the operations' items; returns
    // the number of entries the user now has.
    virtual int addEntry(const QString &userID, const RemoteTree &tree, const QList<Operation> &operations) = 0;
    // Appends an entry as given (an entry without "items", items with odd values, ...).
    virtual int addRawEntry(const QString &userID, const QJsonObject &entry) = 0;
    virtual void clear(const QString &userID) = 0;
    virtual QList<QJsonObject> entries(const QString &userID) const = 0;
};

// The history of `service` (made when its endpoints are installed).
RecentHistoryStandin &recentHistoryStandin(VexoService &service);

} // namespace standin
