#pragma once

#include "platform/error.h"
#include "platform/notification_center.h"
#include "platform/percent_encoding.h"
#include "share/AFNote.h"
#include "share/AFNotesReply.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class AFNotesManager;

// The preference that holds the last listed notes: a keyed archive of the notes list.
inline const QString AFCachedNotes = QStringLiteral("AFCachedNotes");

// Told of changes to the notes list, always on the main queue and after the completion of the call
// that made the change. Every callback is optional.
class AFNotesManagerDelegate {
public:
    virtual ~AFNotesManagerDelegate() = default;
    // The notes of the page just listed (not the whole list).
    virtual void notesManagerDidUpdateNotesList(AFNotesManager *, const AFNoteList & /*notes*/) { }
    virtual void notesManagerDidCreateNote(AFNotesManager *, const AFNotePtr &) { }
    virtual void notesManagerDidUpdateNote(AFNotesManager *, const AFNotePtr &) { }
    virtual void notesManagerDidDeleteNote(AFNotesManager *, const QString & /*noteId*/) { }
};

// The client of the user's notes on the life host: lists, searches, reads, creates, updates and
// deletes notes, keeps the last listed notes in memory and in the preferences (AFCachedNotes),
// and tells its delegate of every change.
//
// fetchNotesWithType → glist → start 0 replaces the list, later pages append → cache → delegate
// create / update / delete → save or delete → the list changed in place → cache → delegate
// search, category listing, detail → the completion only
// sign-out → the list and the cache emptied; replies to requests sent before it change neither
//
// Every request goes through the request client's sendRequest; its completions, and so this
// client's, run on the main queue, which is also where the lists are used (no lock). A failure
// leaves the list, the cache and the delegate alone. Completions are optional.
//
// Categories, attachments, tags, pinning, visibility and export are not offered by the service's
// notes API as this client knows it: they fail at once with AFNotesManagerErrorUnsupported rather
// than report work that was never done.
class AFNotesManager {
public:
    using ListCompletion
        = std::function<void(const AFNoteList &notes, qint64 total, const platform::OptionalError &error)>;
    using NotesCompletion = std::function<void(const AFNoteList &notes, const platform::OptionalError &error)>;
    using NoteCompletion = std::function<void(const AFNotePtr &note, const platform::OptionalError &error)>;
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using IdentifierCompletion = std::function<void(bool success, const std::optional<QString> &identifier,
                                                    const platform::OptionalError &error)>;
    using CategoriesCompletion
        = std::function<void(const QList<AFNoteCategory> &categories, const platform::OptionalError &error)>;
    using AttachmentsCompletion
        = std::function<void(const QVariantList &attachments, const platform::OptionalError &error)>;
    using TagsCompletion = std::function<void(const QStringList &tags, const platform::OptionalError &error)>;
    using DataCompletion = std::function<void(const QByteArray &data, const platform::OptionalError &error)>;
    using ImportCompletion
        = std::function<void(bool success, const AFNotePtr &note, const platform::OptionalError &error)>;

    static std::shared_ptr<AFNotesManager> sharedManager();

    // Starts with the cached notes (none when the cache is missing or unreadable).
    AFNotesManager();
    ~AFNotesManager();
    AFNotesManager(const AFNotesManager &) = delete;
    AFNotesManager &operator=(const AFNotesManager &) = delete;

    std::shared_ptr<AFNotesManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AFNotesManagerDelegate> delegate) { m_delegate = std::move(delegate); }

    AFNoteList notes() const { return m_notes; }
    QList<AFNoteCategory> categories() const { return m_categories; } // always empty
    QStringList recentTags() const { return m_recentTags; } // always empty

    // ---- requests --------------------------------------------------------------------------------
    // GET glist with type, start, limit, msg_note 1 and only_public 0; the page's notes and the
    // reply's total.
    void fetchNotesWithType(qint64 type, qint64 start, qint64 limit, ListCompletion completion);
    // The first 30 notes of every type (type 7).
    void refreshNotesWithCompletion(BoolCompletion completion);
    void searchNotesWithKeyword(const QString &keyword, NotesCompletion completion);
    void fetchNotesByCategoryId(const QString &categoryId, NotesCompletion completion);
    void fetchNoteDetail(const QString &noteId, NoteCompletion completion);
    // Sends the note without an identifier (not even an empty one); the reply's identifier (unset
    // when it gives none) is set on the note, which goes first in the list.
    void createNote(const AFNotePtr &note, IdentifierCompletion completion);
    // A note whose identifier is unset fails at once (AFNotesManagerErrorMissingIdentifier); an
    // empty identifier is sent. The note takes the place of the first listed note of its identifier.
    void updateNote(const AFNotePtr &note, BoolCompletion completion);
    void deleteNote(const QString &noteId, BoolCompletion completion);
    // An update when the note has a non-empty identifier, else a create.
    void saveNote(const AFNotePtr &note, BoolCompletion completion);

    // ---- local answers ---------------------------------------------------------------------------
    // Each completes at once, on the calling thread, and changes nothing. The listings answer
    // empty and an import makes a note "Imported Note" of the bytes (not listed); every other one
    // fails with AFNotesManagerErrorUnsupported.
    void updateNote(const AFNotePtr &note, const QString &categoryId, BoolCompletion completion);
    void fetchCategoriesWithCompletion(CategoriesCompletion completion);
    void createCategory(const AFNoteCategory &category, IdentifierCompletion completion);
    void updateCategory(const AFNoteCategory &category, BoolCompletion completion);
    void deleteCategory(const QString &categoryId, BoolCompletion completion);
    void moveCategory(const AFNoteCategory &category, qint64 index, BoolCompletion completion);
    void fetchAttachmentsForNote(const QString &noteId, AttachmentsCompletion completion);
    void uploadAttachment(const QByteArray &data, const QString &fileName, const QString &noteId,
                          IdentifierCompletion completion);
    void deleteAttachment(const QString &attachmentId, const QString &noteId, BoolCompletion completion);
    void fetchRecentTagsWithCompletion(TagsCompletion completion);
    void addTags(const QStringList &tags, const QString &noteId, BoolCompletion completion);
    void removeTags(const QStringList &tags, const QString &noteId, BoolCompletion completion);
    void pinNote(const QString &noteId, bool pinned, BoolCompletion completion);
    void setNotePublic(const QString &noteId, bool isPublic, BoolCompletion completion);
    void exportNote(const QString &noteId, const QString &format, DataCompletion completion);
    void importNoteFromData(const QByteArray &data, const QString &format, ImportCompletion completion);

    // ---- conversions -----------------------------------------------------------------------------
    // A note of a reply object: "id" else "note_id" (a number as its decimal text), texts absent as
    // empty, flags by their truth value, times from seconds since 1970 (unset when absent).
    static AFNotePtr parseNoteFromDictionary(const QJsonObject &dictionary);
    // The object sent for a note: "note_id" and "category_id" only when set, "tags" only when not
    // empty, JSON booleans.
    static QJsonObject dictionaryFromNote(const AFNote &note);
    // "key=value" pairs joined by "&", every value through the strict escaper.
    static QString buildQueryString(const platform::QueryItems &parameters);

private:
    using Outcome = AFNotesReply::Outcome;
    void get(const QString &path, const platform::QueryItems &parameters, const QString &defaultMessage,
             std::function<void(const Outcome &)> handler);
    void post(const QString &path, const QJsonObject &body, const QString &defaultMessage,
              std::function<void(const Outcome &)> handler);
    void send(const QString &address, const QString &method, const std::optional<QByteArray> &body,
              const QString &defaultMessage, std::function<void(const Outcome &)> handler);
    void tellDelegate(std::function<void(AFNotesManagerDelegate &)> call);
    static AFNoteList notesOfList(const QJsonObject &data);
    // The position of the first listed note with that identifier, or -1.
    qsizetype indexOfListedNote(const QString &noteId) const;

    void loadCachedNotes();
    void saveNotesToCache();
    void userDidLogout();
    // Whether the account that sent a request is still the one whose notes are listed.
    bool isCurrentSession(quint64 session) const { return session == m_session; }

    std::weak_ptr<AFNotesManagerDelegate> m_delegate;
    AFNoteList m_notes;
    QList<AFNoteCategory> m_categories;
    QStringList m_recentTags;
    quint64 m_session = 0; // counts sign-outs
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    platform::ObserverGuard m_logoutObserver;
};
