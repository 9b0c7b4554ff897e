#pragma once

// The stand-in service's notes on the life host, one list per user, newest first:
//
//   GET  /api/1.0/ios/1.0/life/glist   type (7: every type), or category_id; start, limit
//                                      -> data.list (notes), data.count (all that match)
//   GET  /api/1.0/ios/1.0/life/search  keyword -> data.list: notes whose title or content holds it
//   GET  /api/1.0/ios/1.0/life/detail  note_id -> data: the note
//   POST /api/1.0/ios/1.0/life/save    JSON note; without "note_id" a new note (-> data.note_id),
//                                      with it the given members replace the stored note's
//   POST /api/1.0/ios/1.0/life/delete  JSON {"note_id": ...}
//
// A note as the service sends it: "id" (a number), "title", "content", "type", "category_id",
// "category_name", "tags", "is_public", "is_pinned", "has_attachment", "create_time" and
// "update_time" (seconds). Every request needs a live login session; refusals answer state false
// with "errno" and "error". Scripted replies by path (RemoteTree::script) come first, so a test
// can make any of them answer something that is not JSON.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace standin {

class VexoService;

class NotesStandin {
public:
    virtual ~NotesStandin() = default;

    // Puts a note in front of the user's list: the fields as given, plus "id" (a fresh number when
    // missing), "type" (1), "create_time" and "update_time" (now) when missing. Returns the "id".
    virtual QString addNote(const QString &userID, QJsonObject fields) = 0;
    // The user's notes, newest first.
    virtual QList<QJsonObject> notes(const QString &userID) const = 0;
};

// The notes of `service` (made when its endpoints are installed).
NotesStandin &notesStandin(VexoService &service);

} // namespace standin
