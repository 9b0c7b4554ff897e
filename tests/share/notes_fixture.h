/*
 * Gives tests a signed-in session, a manager wired to a recording delegate, and blocking wrappers
 * round the manager's asynchronous calls. SetUp starts the service before it makes the manager,
 * and the delegate and the wrappers' completions append to one shared event list, so a test can
 * compare their relative order. A wrapper issues its call, spins the main loop until the
 * completion has run, and returns what the completion was given. Further helpers read the same
 * notes from the service's store and from the archived cache in the user defaults.
 */
#pragma once

// The notes client against an in-process stand-in service: a signed-in user, the user's notes at
// the service, and what the client told its delegate and its completions, in order.
#include "platform/keyed_archive.h"
#include "platform/user_defaults.h"
#include "share/AFNotesManager.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_notes.h"

#include <gtest/gtest.h>

namespace notestest {

inline const QString kUserID = QStringLiteral("1001");
inline const QString kListPath = QStringLiteral("/api/1.0/ios/1.0/life/glist");
inline const QString kSearchPath = QStringLiteral("/api/1.0/ios/1.0/life/search");
inline const QString kDetailPath = QStringLiteral("/api/1.0/ios/1.0/life/detail");
inline const QString kSavePath = QStringLiteral("/api/1.0/ios/1.0/life/save");
inline const QString kDeletePath = QStringLiteral("/api/1.0/ios/1.0/life/delete");

// The identifiers of a list, unset ones as "<unset>".
inline QStringList idsOf(const AFNoteList &notes)
{
    // A null note and a note without an identifier both give "<unset>", so the result is as long
    // as the list given and positions still match.
    QStringList ids;
    for (const AFNotePtr &note : notes)
        ids << (note && note->noteId() ? *note->noteId() : QStringLiteral("<unset>"));
    return ids;
}

// Records each callback as a line: "delegate:list:<ids>", "delegate:created:<id>",
// "delegate:updated:<id>", "delegate:deleted:<id>".
class RecordingDelegate : public AFNotesManagerDelegate {
public:
    // Borrowed from the fixture and dereferenced without a check, so it must be set before the
    // first callback arrives.
    QStringList *events = nullptr;
    // Keeps the note objects themselves in order of arrival, for created and updated notes alike;
    // the list and delete callbacks add nothing here.
    QList<AFNotePtr> notesTold;
    void notesManagerDidUpdateNotesList(AFNotesManager *, const AFNoteList &notes) override
    {
        *events << QStringLiteral("delegate:list:") + idsOf(notes).join(QLatin1Char(','));
    }
    void notesManagerDidCreateNote(AFNotesManager *, const AFNotePtr &note) override
    {
        notesTold << note;
        *events << QStringLiteral("delegate:created:") + idsOf({note}).join(QString());
    }
    void notesManagerDidUpdateNote(AFNotesManager *, const AFNotePtr &note) override
    {
        notesTold << note;
        *events << QStringLiteral("delegate:updated:") + idsOf({note}).join(QString());
    }
    void notesManagerDidDeleteNote(AFNotesManager *, const QString &noteId) override
    {
        *events << QStringLiteral("delegate:deleted:") + noteId;
    }
};

class NotesClientTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once with no manager made, and the test framework
        // then skips the test body.
        ASSERT_TRUE(start(kUserID));
        delegate = std::make_shared<RecordingDelegate>();
        delegate->events = &events;
        manager = std::make_shared<AFNotesManager>();
        // The fixture also holds its own reference to the delegate, so the recorder does not
        // depend on the manager to stay alive.
        manager->setDelegate(delegate);
    }

    standin::NotesStandin &serviceNotes() { return standin::notesStandin(service); }

    // `count` notes at the service, "note 0" the oldest; their identifiers newest first.
    QStringList seedNotes(int count, const QString &prefix = QStringLiteral("note "))
    {
        // Notes are added oldest first and each identifier goes to the front: a count of 3 returns
        // the identifiers of "note 2", "note 1", "note 0", so first() is the newest.
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids.prepend(
                serviceNotes().addNote(kUserID,
                                       QJsonObject{{QStringLiteral("title"), prefix + QString::number(i)},
                                                   {QStringLiteral("content"), QStringLiteral("内容 %1").arg(i)}}));
        return ids;
    }

    // The note of that identifier as the service keeps it.
    std::optional<QJsonObject> storedNote(const QString &id)
    {
        // The identifier is compared as text after going through a variant, so a stored number 41
        // and a stored text "41" both match "41".
        for (const QJsonObject &note : serviceNotes().notes(kUserID))
            if (note.value(QLatin1String("id")).toVariant().toString() == id)
                return note;
        return std::nullopt;
    }

    // Waits for a completion that sets `done`, then lets the queued delegate calls run.
    static void waitFor(const bool &done)
    {
        // The flag is taken by reference so that the change made by the completion is seen here. A
        // failed ASSERT leaves only this function: the calling wrapper goes on and returns its
        // default result.
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        tests::spinFor(std::chrono::milliseconds(30));
    }

    struct Page {
        AFNoteList notes;
        // Starts at -1, so a page whose completion never ran cannot be mistaken for one with a
        // total of 0.
        qint64 total = -1;
        platform::OptionalError error;
    };
    Page fetch(qint64 type, qint64 start, qint64 limit)
    {
        Page page;
        bool done = false;
        manager->fetchNotesWithType(
            type, start, limit, [&](const AFNoteList &notes, qint64 total, const platform::OptionalError &e) {
                // The event is written before `done` is set, so the line is in place by the time
                // the wait ends.
                events << QStringLiteral("completion:list:") + idsOf(notes).join(QLatin1Char(','));
                page = {notes, total, e};
                done = true;
            });
        waitFor(done);
        return page;
    }

    platform::OptionalError update(const AFNotePtr &note)
    {
        platform::OptionalError error;
        bool done = false;
        manager->updateNote(note, [&](bool ok, const platform::OptionalError &e) {
            // The flag and the error must agree: success comes without an error, failure comes
            // with one.
            EXPECT_EQ(ok, !e.has_value());
            // A successful update reads "completion:updated:1". The identifier is left out here
            // and appears only in the delegate's line.
            events << QStringLiteral("completion:updated:%1").arg(ok ? 1 : 0);
            error = e;
            done = true;
        });
        waitFor(done);
        return error;
    }

    platform::OptionalError remove(const QString &noteId)
    {
        platform::OptionalError error;
        bool done = false;
        manager->deleteNote(noteId, [&](bool ok, const platform::OptionalError &e) {
            // The same agreement as in update: exactly one of success and error.
            EXPECT_EQ(ok, !e.has_value());
            events << QStringLiteral("completion:deleted:%1").arg(ok ? 1 : 0);
            error = e;
            done = true;
        });
        waitFor(done);
        return error;
    }

    static platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }
    static QByteArray cacheBytes() { return defaults().dataForKey(AFCachedNotes); }
    // The identifiers the cache holds; nullopt when it holds no readable list.
    static std::optional<QStringList> cachedIds()
    {
        // Two steps can each refuse: unarchiving is limited to the classes a note archive may
        // hold, and the value that comes out must then convert to a list of notes. An empty list
        // is still a list and gives an empty result, not nullopt.
        const auto notes = AFNotesFromArchivedValue(platform::unarchivedValue(cacheBytes(), AFNote::archiveClasses()));
        if (!notes)
            return std::nullopt;
        return idsOf(*notes);
    }

    int requestCount() const { return int(service.requests().size()); }

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<AFNotesManager> manager;
    QStringList events;
};

// A scripted reply of the life host for the next request to `path`.
inline standin::ScriptedReply scripted(const QByteArray &body, int status = 200)
{
    // Only status and body are set; the other members keep their defaults, and a caller may change
    // them before scripting the reply, as one test does with the delay.
    standin::ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

} // namespace notestest
