// The notes of the stand-in service (see endpoints_notes.h).
#include "tools/standin/text_util.h"
#include "tools/standin/endpoints_notes.h"

#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <mutex>

// Keeps each user's notes in memory and answers the life host's list, search, detail, save and
// delete requests from them. Every route goes through one wrapper that refuses a request without a
// session, takes the mutex and then runs a NotesImpl handler, so handlers and their helpers run
// with the lock already held. Tests reach the same lists through addNote and notes, which lock for
// themselves. installNotesEndpoints must run before notesStandin, because it puts the shared
// object into the service state where notesStandin looks it up.
Q_DECLARE_METATYPE(std::shared_ptr<standin::NotesStandin>)

namespace standin {

namespace {

// Key of the shared NotesStandin in the service state; installNotesEndpoints writes under it and
// notesStandin reads under it.
const QString kNotesStateKey = QStringLiteral("notes");
const QString kNotesListPath = QStringLiteral("/api/1.0/ios/1.0/life/glist");
const QString kSearchPath = QStringLiteral("/api/1.0/ios/1.0/life/search");
const QString kDetailPath = QStringLiteral("/api/1.0/ios/1.0/life/detail");
const QString kSavePath = QStringLiteral("/api/1.0/ios/1.0/life/save");
const QString kNotesDeletePath = QStringLiteral("/api/1.0/ios/1.0/life/delete");

// The service's error numbers of the notes API.
constexpr qint64 kNotesNotSignedIn = 990001;
constexpr qint64 kNoSuchNote = 20001;
constexpr qint64 kEmptyNote = 20002;
// "type" of a listing that asks for every type.
constexpr qint64 kAllTypes = 7;
// The members a save may set.
const QStringList kEditable{QStringLiteral("title"),       QStringLiteral("content"), QStringLiteral("type"),
                            QStringLiteral("category_id"), QStringLiteral("tags"),    QStringLiteral("is_public"),
                            QStringLiteral("is_pinned")};

// Builds the success reply. When data is left undefined the reply has no "data" member at all,
// which is how an edit or a deletion answers.
QJsonObject notesAccepted(const QJsonValue &data = QJsonValue::Undefined)
{
    QJsonObject o{{QStringLiteral("state"), true}};
    if (!data.isUndefined())
        o.insert(QStringLiteral("data"), data);
    return o;
}

// Ids are compared as text, so a note stored with a number can be found by the text of a query
// value.
QString idOf(const QJsonObject &note) { return identifierOf(note.value(QLatin1String("id"))); }

class NotesImpl final : public NotesStandin {
public:
    QString addNote(const QString &userID, QJsonObject fields) override
    {
        // The mutex is not recursive, so the lock is taken here and not in add(): save() calls
        // add() from a route that already holds it.
        std::lock_guard lock(m_mutex);
        return add(userID, std::move(fields));
    }

    QList<QJsonObject> notes(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        // Hands out a copy that stays valid once the lock is released. An unknown user gets an
        // empty list, and no entry is created.
        return m_notes.value(userID);
    }

    void install(VexoService &service)
    {
        // Binds a handler to a path. The route keeps a raw this, so the object must outlive the
        // routes; the shared pointer in the service state keeps it alive.
        const auto on = [&service, this](const QString &method, const QString &path,
                                         QJsonObject (NotesImpl::*handler)(const files::Params &, const QString &)) {
            files::routeOnTree(service, QStringLiteral("life"), method, path,
                               [this, handler](RemoteTree &, const files::Params &params,
                                               const std::optional<AuthUser> &user, httplib::Response &response) {
                                   if (!user) {
                                       files::reply(params, response,
                                                    files::refusal(QStringLiteral("未登录"), kNotesNotSignedIn));
                                       return;
                                   }
                                   // Held until the reply is built, so iterators from find()
                                   // cannot be invalidated by another request meanwhile.
                                   std::lock_guard lock(m_mutex);
                                   files::reply(params, response, (this->*handler)(params, user->userID));
                               });
        };
        on(QStringLiteral("GET"), kNotesListPath, &NotesImpl::list);
        on(QStringLiteral("GET"), kSearchPath, &NotesImpl::search);
        on(QStringLiteral("GET"), kDetailPath, &NotesImpl::detail);
        on(QStringLiteral("POST"), kSavePath, &NotesImpl::save);
        on(QStringLiteral("POST"), kNotesDeletePath, &NotesImpl::remove);
    }

private:
    // Fills in only the members that are missing, so a caller can fix the id, type or times
    // itself. The counter is raised before use, so the first generated id is 70001. The caller
    // must hold m_mutex.
    QString add(const QString &userID, QJsonObject fields)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (!fields.contains(QStringLiteral("id")))
            fields.insert(QStringLiteral("id"), ++m_nextID);
        if (!fields.contains(QStringLiteral("type")))
            fields.insert(QStringLiteral("type"), 1);
        if (!fields.contains(QStringLiteral("create_time")))
            fields.insert(QStringLiteral("create_time"), now);
        if (!fields.contains(QStringLiteral("update_time")))
            fields.insert(QStringLiteral("update_time"), now);
        // Putting the note in front is what keeps the list newest first; nothing sorts it later.
        m_notes[userID].prepend(fields);
        return idOf(fields);
    }

    // The iterator points into the stored list, so callers can change or erase the note in place.
    // operator[] creates an empty list for a new user, so comparing with m_notes[userID].end()
    // works there too. The caller must hold m_mutex.
    QList<QJsonObject>::iterator find(const QString &userID, const QString &id)
    {
        QList<QJsonObject> &notes = m_notes[userID];
        return std::find_if(notes.begin(), notes.end(), [&](const QJsonObject &note) { return idOf(note) == id; });
    }

    static QJsonObject noSuchNote() { return files::refusal(QStringLiteral("记事不存在"), kNoSuchNote); }

    QJsonObject list(const files::Params &p, const QString &userID)
    {
        // A request without "type" is treated like type 7, so the type filter is skipped.
        const qint64 type = p.values.contains(QStringLiteral("type")) ? p.integer(QStringLiteral("type")) : kAllTypes;
        // The category filter depends on the parameter being present, not on its value; given
        // together with a type, both must match.
        const bool byCategory = p.values.contains(QStringLiteral("category_id"));
        const QString category = p.value(QStringLiteral("category_id"));
        QList<QJsonObject> matching;
        for (const QJsonObject &note : m_notes.value(userID)) {
            if (type != kAllTypes && note.value(QLatin1String("type")).toInteger() != type)
                continue;
            if (byCategory && identifierOf(note.value(QLatin1String("category_id"))) != category)
                continue;
            matching << note;
        }
        // Paging runs over the filtered notes. With 45 matches, start 30 and limit 30 give indices
        // 30 to 44, so 15 notes. A negative start becomes 0, a limit of 0 becomes 1, and a start
        // past the end gives an empty page.
        const qint64 start = std::max<qint64>(0, p.integer(QStringLiteral("start")));
        const qint64 limit = std::clamp<qint64>(p.integer(QStringLiteral("limit"), 30), 1, 1000);
        QJsonArray page;
        for (qint64 i = start; i < matching.size() && i < start + limit; ++i)
            page.append(matching.at(i));
        // "count" is the number of matches before paging, so a client can tell whether more pages
        // follow.
        return notesAccepted(
            QJsonObject{{QStringLiteral("list"), page}, {QStringLiteral("count"), qint64(matching.size())}});
    }

    QJsonObject search(const files::Params &p, const QString &userID)
    {
        const QString keyword = p.value(QStringLiteral("keyword"));
        QJsonArray found;
        for (const QJsonObject &note : m_notes.value(userID)) {
            // Every string contains the empty string, so without this test an empty keyword would
            // return all notes.
            if (!keyword.isEmpty()
                && (note.value(QLatin1String("title")).toString().contains(keyword)
                    || note.value(QLatin1String("content")).toString().contains(keyword)))
                found.append(note);
        }
        return notesAccepted(QJsonObject{{QStringLiteral("list"), found}});
    }

    QJsonObject detail(const files::Params &p, const QString &userID)
    {
        const auto note = find(userID, p.value(QStringLiteral("note_id")));
        return note == m_notes[userID].end() ? noSuchNote() : notesAccepted(*note);
    }

    QJsonObject save(const files::Params &p, const QString &userID)
    {
        // A body that is not a JSON object becomes an empty object, so it ends as a new note
        // without text and is refused below.
        const QJsonObject body = QJsonDocument::fromJson(p.rawBody).object();
        QJsonObject given;
        // Only these members are taken from the client; an "id" or "create_time" in the body is
        // ignored.
        for (const QString &key : kEditable) {
            if (body.contains(key))
                given.insert(key, body.value(key));
        }
        if (!body.contains(QLatin1String("note_id"))) {
            // toString() gives an empty string for a missing member or one that is not text, so
            // either counts as empty. One of the two is enough for a new note.
            if (given.value(QLatin1String("title")).toString().isEmpty()
                && given.value(QLatin1String("content")).toString().isEmpty())
                return files::refusal(QStringLiteral("记事内容不能为空"), kEmptyNote);
            return notesAccepted(QJsonObject{{QStringLiteral("note_id"), add(userID, given)}});
        }
        const auto note = find(userID, identifierOf(body.value(QLatin1String("note_id"))));
        if (note == m_notes[userID].end())
            return noSuchNote();
        // Members that were not sent keep their stored values. The note also keeps its place in
        // the list; only its update time moves.
        for (auto it = given.begin(); it != given.end(); ++it)
            note->insert(it.key(), it.value());
        note->insert(QStringLiteral("update_time"), QDateTime::currentSecsSinceEpoch());
        return notesAccepted();
    }

    QJsonObject remove(const files::Params &p, const QString &userID)
    {
        const QString id = identifierOf(QJsonDocument::fromJson(p.rawBody).object().value(QLatin1String("note_id")));
        const auto note = find(userID, id);
        if (note == m_notes[userID].end())
            return noSuchNote();
        m_notes[userID].erase(note);
        return notesAccepted();
    }

    // Mutable so that the const notes() can lock it.
    mutable std::mutex m_mutex;
    QHash<QString, QList<QJsonObject>> m_notes; // newest first
    qint64 m_nextID = 70000;
};

} // namespace

void installNotesEndpoints(VexoService &service)
{
    auto notes = std::make_shared<NotesImpl>();
    notes->install(service);
    std::lock_guard lock(service.state().mutex);
    // The variant must hold exactly shared_ptr<NotesStandin>: value() in notesStandin asks for
    // that type and would yield a null pointer for shared_ptr<NotesImpl>.
    service.state().values[kNotesStateKey] = QVariant::fromValue(std::shared_ptr<NotesStandin>(notes));
}

NotesStandin &notesStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // The temporary shared pointer ends here, but the one in the service state keeps the object
    // alive, so the reference is good as long as that entry stays.
    return *service.state().values.at(kNotesStateKey).value<std::shared_ptr<NotesStandin>>();
}

} // namespace standin
