// The notes client's cache (restored by a new client, unreadable values, sign-out) and the
// operations it answers without a request.
#include "tests/share/notes_fixture.h"

#include "model/AFConstants.h"
#include "platform/notification_center.h"

#include <QJsonArray>

namespace notestest {
namespace {

TEST_F(NotesClientTest, ANewClientStartsWithTheCachedList)
{
    // This note carries the kinds of value an archive could lose: a list, a flag, a number used as
    // an identifier, and a null nested in an attachment. It is added before the seeded ones and is
    // therefore the oldest.
    serviceNotes().addNote(
        kUserID,
        {{QStringLiteral("title"), QStringLiteral("带标签")},
         {QStringLiteral("tags"), QJsonArray{QStringLiteral("a"), QStringLiteral("b")}},
         {QStringLiteral("is_public"), true},
         {QStringLiteral("category_id"), 12},
         {QStringLiteral("attachments"), QJsonArray{QJsonObject{{QStringLiteral("url"), QJsonValue::Null}}}}});
    seedNotes(3);
    // The limit of 30 takes in all four notes with one page, and this fetch is what fills the
    // cache that the rest of the test reads.
    fetch(7, 0, 30);
    const AFNoteList listed = manager->notes();
    ASSERT_EQ(listed.size(), 4);

    // The cache is on disk, not only in memory: a new preferences instance over the file reads it.
    platform::UserDefaults fromDisk(platform::UserDefaults::standardFilePath());
    EXPECT_EQ(fromDisk.dataForKey(AFCachedNotes), cacheBytes());

    // Made without any fetch, so whatever it lists on the next line can only have come from the
    // cache.
    const auto restored = std::make_shared<AFNotesManager>();
    ASSERT_EQ(restored->notes().size(), listed.size());
    for (int i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i);
        // Different objects with equal fields: the restored notes were rebuilt from the archive,
        // not shared with the first client.
        EXPECT_NE(restored->notes().at(i), listed.at(i));
        EXPECT_TRUE(restored->notes().at(i)->hasSameFields(*listed.at(i)));
    }
    // The list runs newest first, so the tagged note, added before the others, is at the end. Its
    // numeric category 12 is expected back as the text "12".
    const AFNotePtr tagged = restored->notes().last();
    EXPECT_EQ(tagged->tags(), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(tagged->categoryId(), QStringLiteral("12"));
    EXPECT_TRUE(tagged->isPublic());

    // The shared client reads the same cache when it is first made.
    EXPECT_EQ(idsOf(AFNotesManager::sharedManager()->notes()), idsOf(listed));
    // Repeated calls must give one object; a second one would keep a list of its own.
    EXPECT_EQ(AFNotesManager::sharedManager(), AFNotesManager::sharedManager());
}

// Creating a client must cope with whatever is stored under the cache key, and give an empty list
// for what it cannot read.
TEST_F(NotesClientTest, AnUnreadableCacheGivesAnEmptyList)
{
    auto note = std::make_shared<AFNote>();
    note->setNoteId(QStringLiteral("1"));
    // A complete archive of one note serves twice: cut in half as a bad case, and whole as the
    // control at the end.
    const QByteArray good = platform::archivedData(AFArchivableNotes({note}));
    // If archiving failed, the truncated case would be empty bytes and would no longer test a
    // damaged archive.
    ASSERT_FALSE(good.isEmpty());
    // The rows fail at different depths: bytes that are no archive, an archive cut short, sound
    // archives holding a text or a map, a list whose elements are not notes, and a stored value
    // that is not data at all. The byte literal has an explicit length because a plain C string
    // would end at its leading zero byte.
    const struct {
        const char *name;
        QVariant value;
    } cases[] = {
        {"random bytes", QByteArray("\x00\x01garbage\xff", 11)},
        {"a truncated archive", good.left(good.size() / 2)},
        {"an archived text", platform::archivedData(QVariant(QStringLiteral("notes")))},
        {"an archived map", platform::archivedData(QVariant(QVariantMap{{QStringLiteral("a"), 1}}))},
        {"a list of texts", platform::archivedData(QVariant(QVariantList{QStringLiteral("a")}))},
        {"a text instead of data", QStringLiteral("not an archive")},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // Stored through the general setter, since the last row is a text and not bytes.
        defaults().setObject(t.value, AFCachedNotes);
        // A new client for each row, because the cache is read when a client is made.
        EXPECT_TRUE(std::make_shared<AFNotesManager>()->notes().isEmpty());
    }
    // The control: the same record archived whole is read.
    defaults().setData(good, AFCachedNotes);
    // Without this check the test would also pass if clients never read the cache at all.
    EXPECT_EQ(idsOf(std::make_shared<AFNotesManager>()->notes()), QStringList{QStringLiteral("1")});
}

TEST_F(NotesClientTest, SignOutEmptiesTheListAndTheCache)
{
    seedNotes(3);
    fetch(7, 0, 30);
    // Shows that the cache was filled, so that finding it empty later proves the sign-out cleared
    // it.
    ASSERT_EQ(cachedIds()->size(), 3);

    platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification, nullptr,
                                                       {{QStringLiteral("reason"), QStringLiteral("cookie_expired")}});
    // Spins the loop instead of checking at once, so the client may react to the notification
    // either immediately or through the main loop.
    ASSERT_TRUE(tests::spinUntil([&] { return manager->notes().isEmpty(); }));
    EXPECT_TRUE(cacheBytes().isEmpty());
    platform::UserDefaults fromDisk(platform::UserDefaults::standardFilePath());
    // The key itself must be gone from the file; an empty value left under it would not be enough.
    EXPECT_FALSE(fromDisk.hasKey(AFCachedNotes));
    EXPECT_TRUE(std::make_shared<AFNotesManager>()->notes().isEmpty());
}

TEST_F(NotesClientTest, RepliesToRequestsSentBeforeSignOutDoNotRefillTheList)
{
    // Gives the service a real note, so the deletion sent below can succeed.
    const QString id = seedNotes(1).first();
    // The listing's reply arrives after the sign-out.
    standin::ScriptedReply late = scripted(R"({"state":true,"data":{"list":[{"id":"41","title":"old"}],"count":1}})");
    // Holds the listing back long enough for the sign-out, posted without waiting, to come first.
    late.delay = std::chrono::milliseconds(300);
    tree->script(kListPath, late);
    bool listed = false;
    manager->fetchNotesWithType(7, 0, 30, [&](const AFNoteList &notes, qint64, const platform::OptionalError &e) {
        // The caller still gets its full answer without an error; sign-out only keeps the client
        // from storing it.
        EXPECT_FALSE(e.has_value());
        EXPECT_EQ(idsOf(notes), QStringList{QStringLiteral("41")});
        listed = true;
    });
    bool deleted = false;
    manager->deleteNote(id, [&](bool ok, const platform::OptionalError &) {
        EXPECT_TRUE(ok);
        deleted = true;
    });
    // Posted straight after the two calls, with no spin of the loop in between, so both requests
    // are still open when the client learns of the sign-out.
    platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification);
    waitFor(listed);
    waitFor(deleted);
    // Both completions have run by now, so a late write to the list or the cache would already
    // show.
    EXPECT_TRUE(manager->notes().isEmpty());
    EXPECT_TRUE(cacheBytes().isEmpty());
    // The completions in this test write no events, so a line found here would have come from the
    // delegate.
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(' ')).toStdString();
}

// Releasing the client while a request is open must silence both the completion and the delegate.
TEST_F(NotesClientTest, AGoneClientHearsNothingMore)
{
    seedNotes(1);
    bool called = false;
    manager->fetchNotesWithType(7, 0, 30,
                                [&](const AFNoteList &, qint64, const platform::OptionalError &) { called = true; });
    // Drops the fixture's reference while the request is in flight. If the pending request kept
    // the client alive, the completion would still run and set `called`.
    manager.reset();
    // A fixed wait, because there is no event to wait for when nothing is meant to happen.
    tests::spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(called);
    EXPECT_TRUE(events.isEmpty());
    // The request did reach the service, so the silence is not simply due to nothing having been
    // sent.
    EXPECT_EQ(requests(kListPath).size(), 1);
}

// Every operation answered without a request: what its completion gets, at once, and that nothing
// changed.
TEST_F(NotesClientTest, LocalOperationsAnswerAtOnceAndChangeNothing)
{
    // Gives the client a list, a cache and a request count to compare with afterwards; with no
    // notes, most changes would go unseen.
    seedNotes(2);
    fetch(7, 0, 30);
    const QStringList listed = idsOf(manager->notes());
    const QByteArray cache = cacheBytes();
    const int requestsBefore = requestCount();
    // Drops the lines written by the fetch above, so that the final check sees only what the cases
    // cause.
    events.clear();

    // The operations have completions of several shapes; each is reduced to this one so that a
    // single loop can check them all.
    struct Answer {
        bool success = false;
        platform::OptionalError error;
        QString detail; // what else the completion got, as text
    };
    using Report = std::function<void(Answer)>;
    // The client's own note object, so a flag changed locally by pinNote would be visible on it at
    // the end.
    const AFNotePtr someNote = manager->notes().first();
    const QString someId = *someNote->noteId();
    AFNoteCategory category;
    category.categoryId = QStringLiteral("c1");
    category.name = QStringLiteral("工作");
    // Both adapters wrap a report in the completion shape an operation expects. This one is for
    // completions with only a flag and an error, and leaves the detail empty.
    const auto boolReport = [](Report r) { return [r](bool ok, const platform::OptionalError &e) { r({ok, e, {}}); }; };
    const auto identifierReport = [](Report r) {
        return [r](bool ok, const std::optional<QString> &id, const platform::OptionalError &e) {
            r({ok, e, id.value_or(QStringLiteral("<none>"))});
        };
    };
    // A row marked unsupported must fail with the client's own error; the others must succeed. The
    // detail column is checked in both cases, so an unsupported creation must also give no
    // identifier.
    const struct {
        const char *name;
        std::function<void(AFNotesManager &, Report)> run;
        bool unsupported;
        QString detail;
    } cases[] = {
        {"updateNote:categoryId:",
         [&](AFNotesManager &m, Report r) { m.updateNote(someNote, QStringLiteral("c1"), boolReport(r)); },
         true,
         {}},
        {"fetchCategories",
         [&](AFNotesManager &m, Report r) {
             // This completion has no success flag, so success is read from the absence of an
             // error. The detail "0" then shows that an empty list was given.
             m.fetchCategoriesWithCompletion([r](const QList<AFNoteCategory> &list, const platform::OptionalError &e) {
                 r({!e, e, QString::number(list.size())});
             });
         },
         false, QStringLiteral("0")},
        {"createCategory", [&](AFNotesManager &m, Report r) { m.createCategory(category, identifierReport(r)); }, true,
         QStringLiteral("<none>")},
        {"updateCategory", [&](AFNotesManager &m, Report r) { m.updateCategory(category, boolReport(r)); }, true, {}},
        {"deleteCategory",
         [&](AFNotesManager &m, Report r) { m.deleteCategory(QStringLiteral("c1"), boolReport(r)); },
         true,
         {}},
        {"moveCategory", [&](AFNotesManager &m, Report r) { m.moveCategory(category, 2, boolReport(r)); }, true, {}},
        {"fetchAttachments",
         [&](AFNotesManager &m, Report r) {
             // Success is derived in the same way, although the note exists at the service: the
             // answer is an empty list, not a refusal.
             m.fetchAttachmentsForNote(someId, [r](const QVariantList &list, const platform::OptionalError &e) {
                 r({!e, e, QString::number(list.size())});
             });
         },
         false, QStringLiteral("0")},
        {"uploadAttachment",
         [&](AFNotesManager &m, Report r) {
             m.uploadAttachment("bytes", QStringLiteral("a.png"), someId, identifierReport(r));
         },
         true, QStringLiteral("<none>")},
        {"deleteAttachment",
         [&](AFNotesManager &m, Report r) { m.deleteAttachment(QStringLiteral("a1"), someId, boolReport(r)); },
         true,
         {}},
        {"fetchRecentTags",
         [&](AFNotesManager &m, Report r) {
             m.fetchRecentTagsWithCompletion([r](const QStringList &tags, const platform::OptionalError &e) {
                 r({!e, e, QString::number(tags.size())});
             });
         },
         false, QStringLiteral("0")},
        {"addTags",
         [&](AFNotesManager &m, Report r) { m.addTags({QStringLiteral("t")}, someId, boolReport(r)); },
         true,
         {}},
        {"removeTags",
         [&](AFNotesManager &m, Report r) { m.removeTags({QStringLiteral("t")}, someId, boolReport(r)); },
         true,
         {}},
        {"pinNote", [&](AFNotesManager &m, Report r) { m.pinNote(someId, true, boolReport(r)); }, true, {}},
        {"setNotePublic", [&](AFNotesManager &m, Report r) { m.setNotePublic(someId, true, boolReport(r)); }, true, {}},
        {"exportNote",
         [&](AFNotesManager &m, Report r) {
             // An export is refused, and the bytes given with the error must be empty to match the
             // row's empty detail.
             m.exportNote(someId, QStringLiteral("txt"), [r](const QByteArray &data, const platform::OptionalError &e) {
                 r({!e, e, QString::fromUtf8(data)});
             });
         },
         true,
         {}},
        {"import UTF-8",
         [&](AFNotesManager &m, Report r) {
             // Imported text becomes the content under a fixed title. The note has no identifier,
             // because nothing was sent to the service that could assign one.
             m.importNoteFromData(QStringLiteral("第一行\n第二行").toUtf8(), QStringLiteral("txt"),
                                  [r](bool ok, const AFNotePtr &note, const platform::OptionalError &e) {
                                      r({ok, e,
                                         note ? note->title() + QLatin1Char('|') + note->content() + QLatin1Char('|')
                                                 + (note->noteId() ? QStringLiteral("id") : QStringLiteral("no id"))
                                              : QStringLiteral("<no note>")});
                                  });
         },
         false, QStringLiteral("Imported Note|第一行\n第二行|no id")},
        {"import other bytes",
         [&](AFNotesManager &m, Report r) {
             // Bytes that are not valid UTF-8 still import successfully, but with empty content,
             // so the expected detail ends right after the separator. The explicit length of 4
             // keeps the zero byte and the one after it.
             m.importNoteFromData(
                 QByteArray("\xff\xfe\x00x", 4), QStringLiteral("txt"),
                 [r](bool ok, const AFNotePtr &note, const platform::OptionalError &e) {
                     r({ok, e,
                        note ? note->title() + QLatin1Char('|') + note->content() : QStringLiteral("<no note>")});
                 });
         },
         false, QStringLiteral("Imported Note|")},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // Starts empty for each row, so an answer from the previous operation cannot stand in for
        // one that never came.
        std::optional<Answer> answer;
        // Each case runs against the same client, so a change made by one would carry over to the
        // checks after the loop.
        t.run(*manager, [&](Answer a) { answer = std::move(a); });
        ASSERT_TRUE(answer.has_value()); // before the call returned
        EXPECT_EQ(answer->success, !t.unsupported);
        EXPECT_EQ(answer->detail, t.detail);
        if (t.unsupported) {
            ASSERT_TRUE(answer->error.has_value());
            // Domain and code are both compared, so another failure, such as one from the
            // transport, would not pass as a refusal.
            EXPECT_TRUE(answer->error->is(AFNotesManagerErrorDomain, AFNotesManagerErrorUnsupported));
            EXPECT_EQ(answer->error->localizedDescription, QStringLiteral("暂不支持该操作"));
        } else {
            EXPECT_FALSE(answer->error.has_value());
        }
    }
    // Lets anything queued come out before the comparisons; checked at once, a late delegate call
    // or request would be missed.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(requestCount(), requestsBefore);
    EXPECT_EQ(idsOf(manager->notes()), listed);
    // pinNote was asked to pin this very note; the refusal must leave its flag alone.
    EXPECT_FALSE(someNote->isPinned());
    // Comparing the bytes catches a rewritten cache even where the identifiers stayed the same.
    EXPECT_EQ(cacheBytes(), cache);
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(' ')).toStdString();
    // createCategory and addTags were refused, so neither may leave its value in the client's own
    // lists.
    EXPECT_TRUE(manager->categories().isEmpty());
    EXPECT_TRUE(manager->recentTags().isEmpty());
}

} // namespace
} // namespace notestest
