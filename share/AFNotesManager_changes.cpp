// The notes client's changes (create, update, delete) and the two record conversions.
#include "share/AFNotesManager.h"

#include "model/AFReplyValue.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Creates, updates and deletes notes on the service and converts between AFNote and its JSON form.
// Create and update post to the same save path and differ in the body: "note_id" is absent for the
// first and present for the second, and saveNote chooses between them. Nothing is changed locally
// until the service has accepted the request. The handler then adjusts m_notes, saves the cache
// and tells the delegate, provided no sign-out came in between, and answers the completion in
// either case.
const QString kSavePath = QStringLiteral("/api/1.0/ios/1.0/life/save");
const QString kDeletePath = QStringLiteral("/api/1.0/ios/1.0/life/delete");

// Turns seconds into a UTC time with millisecond precision: 1.5 becomes 1500 ms after the start of
// 1970. An absent value, or one that cannot be read as a number, gives an invalid QDateTime rather
// than the start of 1970.
QDateTime timeOf(const QJsonValue &value)
{
    if (value.isUndefined())
        return {};
    const std::optional<double> seconds = AFReplyValue::doubleValue(value);
    if (!seconds)
        return {};
    return QDateTime::fromMSecsSinceEpoch(AFReplyValue::integerValue(*seconds * 1000.0), Qt::UTC);
}

// A JSON value as the plain value a note keeps: null becomes a null QVariant, which the keyed
// archive can store (a variant holding nullptr it cannot).
QVariant plainValue(const QJsonValue &value)
{
    // Works down through nested arrays and objects, so a null at any depth is replaced: {"a": [1,
    // null]} becomes a map whose list holds 1 and a null QVariant. Calling toVariant on the outer
    // value would leave the inner nulls as nullptr variants.
    switch (value.type()) {
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &item : value.toArray())
            list << plainValue(item);
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), plainValue(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    default:
        // Only booleans, numbers and strings get here, and toVariant turns none of them into a
        // nullptr variant.
        return value.toVariant();
    }
}

QVariantList plainList(const QJsonValue &value)
{
    // Anything but an array, a single text included, counts as an empty list and is not wrapped
    // into a list of one.
    return value.isArray() ? plainValue(value).toList() : QVariantList();
}

bool truthOf(const QJsonValue &value)
{
    return AFReplyValue::boolValue(value, AFReplyValue::BoolRule::AfterSignAndZeros);
}

} // namespace

// ---- conversions --------------------------------------------------------------------------------

AFNotePtr AFNotesManager::parseNoteFromDictionary(const QJsonObject &dictionary)
{
    auto note = std::make_shared<AFNote>();
    // The first key wins: with "id" 5 and "note_id" 9 the note is 5. When neither gives a text,
    // the identifier stays unset and updateNote will refuse the note.
    std::optional<QString> identifier = AFReplyValue::textValue(dictionary.value(QLatin1String("id")));
    if (!identifier)
        identifier = AFReplyValue::textValue(dictionary.value(QLatin1String("note_id")));
    note->setNoteId(identifier);
    note->setTitle(AFReplyValue::stringValue(dictionary.value(QLatin1String("title"))));
    note->setContent(AFReplyValue::stringValue(dictionary.value(QLatin1String("content"))));
    note->setType(AFReplyValue::integerValue(dictionary.value(QLatin1String("type"))));
    note->setCategoryId(AFReplyValue::textValue(dictionary.value(QLatin1String("category_id"))));
    note->setCategoryName(AFReplyValue::stringValue(dictionary.value(QLatin1String("category_name"))));
    note->setTags(plainList(dictionary.value(QLatin1String("tags"))));
    note->setAttachments(plainList(dictionary.value(QLatin1String("attachments"))));
    note->setIsPublic(truthOf(dictionary.value(QLatin1String("is_public"))));
    note->setIsPinned(truthOf(dictionary.value(QLatin1String("is_pinned"))));
    note->setHasAttachment(truthOf(dictionary.value(QLatin1String("has_attachment"))));
    note->setCreateTime(timeOf(dictionary.value(QLatin1String("create_time"))));
    note->setUpdateTime(timeOf(dictionary.value(QLatin1String("update_time"))));
    return note;
}

QJsonObject AFNotesManager::dictionaryFromNote(const AFNote &note)
{
    // Null texts go out as empty strings, so both keys are always sent. The category name, the
    // attachments with their flag and the two times are not sent, so local changes to them do not
    // reach the service.
    QJsonObject object{{QStringLiteral("title"), note.title().isNull() ? QStringLiteral("") : note.title()},
                       {QStringLiteral("content"), note.content().isNull() ? QStringLiteral("") : note.content()},
                       {QStringLiteral("type"), note.type()},
                       {QStringLiteral("is_public"), note.isPublic()},
                       {QStringLiteral("is_pinned"), note.isPinned()}};
    if (note.noteId())
        object.insert(QStringLiteral("note_id"), *note.noteId());
    if (note.categoryId())
        object.insert(QStringLiteral("category_id"), *note.categoryId());
    if (!note.tags().isEmpty())
        object.insert(QStringLiteral("tags"), QJsonArray::fromVariantList(note.tags()));
    return object;
}

// ---- changes ------------------------------------------------------------------------------------

void AFNotesManager::createNote(const AFNotePtr &note, IdentifierCompletion completion)
{
    // Answers at once on the calling thread, without a request. saveNote relies on this check for
    // a null note.
    if (!note) {
        if (completion)
            completion(
                false, std::nullopt,
                platform::Error(AFNotesManagerErrorDomain, AFNotesManagerErrorRefused, QStringLiteral("创建记事失败")));
        return;
    }
    // A create never names a note: an empty identifier sent along would ask the service to update a
    // note that does not exist (saveNote creates a note whose identifier is empty).
    QJsonObject body = dictionaryFromNote(*note);
    body.remove(QStringLiteral("note_id"));
    post(kSavePath, body, QStringLiteral("创建记事失败"),
         [this, note, completion, session = m_session](const Outcome &reply) {
             if (!reply.ok) {
                 if (completion)
                     completion(false, std::nullopt, reply.error);
                 return;
             }
             const std::optional<QString> identifier
                 = AFReplyValue::textValue(reply.data.value(QLatin1String("note_id")));
             // Changes the caller's own object, whatever the session, so everyone who holds the
             // note sees the identifier. A reply without one leaves it unset, even if it was empty
             // before.
             note->setNoteId(identifier);
             if (isCurrentSession(session)) {
                 // The list takes the same object, not a copy. Later edits by the caller therefore
                 // show in notes() at once but reach the cache only with the next save.
                 m_notes.prepend(note);
                 saveNotesToCache();
                 tellDelegate([this, note](AFNotesManagerDelegate &d) { d.notesManagerDidCreateNote(this, note); });
             }
             if (completion)
                 completion(true, identifier, std::nullopt);
         });
}

void AFNotesManager::updateNote(const AFNotePtr &note, BoolCompletion completion)
{
    // The null test must come first, as the second one dereferences the note. An unset identifier
    // is refused because the body would then lack "note_id" and look just like a create.
    if (!note || !note->noteId()) {
        if (completion)
            completion(false,
                       platform::Error(AFNotesManagerErrorDomain, AFNotesManagerErrorMissingIdentifier,
                                       QStringLiteral("记事ID不能为空")));
        return;
    }
    // The body is fixed here, at the time of the call. Edits made while the request is under way
    // are not sent, though they do show in the list, which shares the object.
    post(kSavePath, dictionaryFromNote(*note), QStringLiteral("更新记事失败"),
         [this, note, completion, session = m_session](const Outcome &reply) {
             if (!reply.ok) {
                 if (completion)
                     completion(false, reply.error);
                 return;
             }
             if (isCurrentSession(session)) {
                 // The identifier is read again from the note when the reply arrives, so callers
                 // must not unset it while the request is under way.
                 if (const qsizetype listed = indexOfListedNote(*note->noteId()); listed >= 0) {
                     // Keeps the note's position in the list. A note that is not listed, such as
                     // one found by a search, leaves the list and the cache as they are, but the
                     // delegate is still told of the update.
                     m_notes[listed] = note;
                     saveNotesToCache();
                 }
                 tellDelegate([this, note](AFNotesManagerDelegate &d) { d.notesManagerDidUpdateNote(this, note); });
             }
             if (completion)
                 completion(true, std::nullopt);
         });
}

void AFNotesManager::deleteNote(const QString &noteId, BoolCompletion completion)
{
    // Unlike updateNote, this does not refuse a missing identifier: a null text is sent as an
    // empty one and the service decides.
    post(kDeletePath, QJsonObject{{QStringLiteral("note_id"), noteId.isNull() ? QStringLiteral("") : noteId}},
         QStringLiteral("删除记事失败"), [this, noteId, completion, session = m_session](const Outcome &reply) {
             if (!reply.ok) {
                 if (completion)
                     completion(false, reply.error);
                 return;
             }
             if (isCurrentSession(session)) {
                 // Removes only the first match. When the note is not listed, the cache needs no
                 // new save, and the delegate still hears of the deletion.
                 if (const qsizetype listed = indexOfListedNote(noteId); listed >= 0) {
                     m_notes.removeAt(listed);
                     saveNotesToCache();
                 }
                 tellDelegate([this, noteId](AFNotesManagerDelegate &d) { d.notesManagerDidDeleteNote(this, noteId); });
             }
             if (completion)
                 completion(true, std::nullopt);
         });
}

qsizetype AFNotesManager::indexOfListedNote(const QString &noteId) const
{
    // An unset identifier equals no text, not even an empty one, so notes without one are passed
    // over. With listed identifiers unset, 7 and 9, looking for 9 gives 2 and looking for 4 gives
    // -1. Each entry is dereferenced, so the list must not hold null notes.
    const auto listed
        = std::find_if(m_notes.cbegin(), m_notes.cend(), [&](const AFNotePtr &n) { return n->noteId() == noteId; });
    return listed == m_notes.cend() ? -1 : qsizetype(listed - m_notes.cbegin());
}

void AFNotesManager::saveNote(const AFNotePtr &note, BoolCompletion completion)
{
    // An empty identifier counts as not stored yet and leads to a create, although updateNote
    // itself would send it. A null note also falls through to createNote, which reports the
    // failure.
    if (note && note->noteId() && !note->noteId()->isEmpty()) {
        updateNote(note, std::move(completion));
        return;
    }
    // Drops the new identifier from the answer, as BoolCompletion has no place for it; the caller
    // finds it on the note, where createNote has set it before this runs.
    createNote(note, [completion](bool success, const std::optional<QString> &, const platform::OptionalError &error) {
        if (completion)
            completion(success, error);
    });
}
