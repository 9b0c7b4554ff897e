// The notes client against the stand-in's life host: listing and paging, search, category listing,
// detail, create, update, delete, refusals and their effect on the list, the cache and the delegate.
#include "tests/share/notes_fixture.h"

#include "model/AFErrors.h"
#include "platform/dispatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace notestest {
namespace {

// Decodes the recorded query into a map so that two queries can be compared whatever order their
// parameters were sent in. A value sent as c%261 compares as c&1. If a key came twice, insert
// would keep only the later value.
QMap<QString, QString> parsedQuery(const standin::RecordedRequest &r)
{
    QMap<QString, QString> values;
    for (const auto &[key, value] : r.query.queryItems(QUrl::FullyDecoded))
        values.insert(key, value);
    return values;
}

TEST_F(NotesClientTest, RefreshAsksForTheFirstThirtyOfEveryType)
{
    // Three notes are fewer than the limit of 30, so a single page holds them all.
    seedNotes(3);
    // The completion writes to this local through a reference, so the test has to wait for it
    // before leaving the scope.
    bool done = false;
    manager->refreshNotesWithCompletion([&](bool ok, const platform::OptionalError &e) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(e.has_value());
        done = true;
    });
    waitFor(done);
    const auto sent = requests(kListPath);
    // Has to stop the test on failure, because first() below needs a non-empty list.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().role, QStringLiteral("life"));
    EXPECT_EQ(sent.first().method, QStringLiteral("GET"));
    // The whole map is compared, so an extra parameter fails the test just as a missing or wrong
    // one does.
    EXPECT_EQ(parsedQuery(sent.first()),
              (QMap<QString, QString>{{QStringLiteral("type"), QStringLiteral("7")},
                                      {QStringLiteral("start"), QStringLiteral("0")},
                                      {QStringLiteral("limit"), QStringLiteral("30")},
                                      {QStringLiteral("msg_note"), QStringLiteral("1")},
                                      {QStringLiteral("only_public"), QStringLiteral("0")}}));
    EXPECT_EQ(manager->notes().size(), 3);

    // A refused refresh reports failure with the error.
    tree->script(kListPath, scripted(R"({"state":false,"errno":4,"error":"忙"})"));
    // The first refresh left the flag true; without this reset it could not show that the second
    // completion has run.
    done = false;
    manager->refreshNotesWithCompletion([&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        // A failed ASSERT returns from the lambda only. It then skips done = true, so the flag
        // would stay false for the wait below.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, 4);
        done = true;
    });
    waitFor(done);
}

TEST_F(NotesClientTest, FirstPageReplacesLaterPagesAppendAndOnlyTheNewPageIsTold)
{
    // The test relies on seedNotes returning the identifiers in listing order, newest first. Of 45
    // notes, the first page takes 30 and the second the remaining 15.
    const QStringList ids = seedNotes(45);
    const QStringList first = ids.mid(0, 30);
    const QStringList second = ids.mid(30);

    const Page one = fetch(7, 0, 30);
    ASSERT_FALSE(one.error.has_value());
    // The total is the service's count of matching notes, 45, and not the 30 notes carried by this
    // page.
    EXPECT_EQ(one.total, 45);
    EXPECT_EQ(idsOf(one.notes), first);
    EXPECT_EQ(idsOf(manager->notes()), first);
    EXPECT_EQ(cachedIds(), first);

    const Page two = fetch(7, 30, 30);
    ASSERT_FALSE(two.error.has_value());
    EXPECT_EQ(idsOf(two.notes), second);
    // A start of 30 appends: the list grows from 30 to 45 and the cache is expected to follow with
    // the same order.
    EXPECT_EQ(idsOf(manager->notes()), first + second);
    EXPECT_EQ(cachedIds(), first + second);

    // Each page told once, that page only, after its completion.
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("completion:list:") + first.join(QLatin1Char(',')),
                           QStringLiteral("delegate:list:") + first.join(QLatin1Char(',')),
                           QStringLiteral("completion:list:") + second.join(QLatin1Char(',')),
                           QStringLiteral("delegate:list:") + second.join(QLatin1Char(','))}));

    // The listed notes are the service's, read through the record conversion.
    const AFNotePtr newest = manager->notes().first();
    EXPECT_EQ(newest->title(), QStringLiteral("note 44"));
    EXPECT_EQ(newest->content(), QStringLiteral("内容 44"));
    EXPECT_TRUE(newest->createTime().isValid());

    // Start 0 again: the list is the first page once more, not three pages.
    fetch(7, 0, 30);
    // The list had 45 entries before this fetch, so a start of 0 has to drop the 15 appended ones
    // as well as renew the first 30.
    EXPECT_EQ(idsOf(manager->notes()), first);
    EXPECT_EQ(cachedIds(), first);
}

TEST_F(NotesClientTest, AReplyWithoutAListEmptiesTheListAtStartZero)
{
    seedNotes(5);
    fetch(7, 0, 30);
    ASSERT_EQ(manager->notes().size(), 5);
    // Drops the entries of the first fetch so that the comparison at the end sees those of the
    // second alone.
    events.clear();

    // The reply is accepted and has a count but no list, which must be read as an empty page and
    // not as an error.
    tree->script(kListPath, scripted(R"({"state":true,"data":{"count":5}})"));
    const Page empty = fetch(7, 0, 30);
    EXPECT_FALSE(empty.error.has_value());
    EXPECT_TRUE(empty.notes.isEmpty());
    // The total comes from the reply's count even though no notes came with it.
    EXPECT_EQ(empty.total, 5);
    EXPECT_TRUE(manager->notes().isEmpty());
    // The cache is overwritten too: it must yield an empty list, not the five notes stored before.
    EXPECT_EQ(cachedIds(), QStringList());
    // An empty page is still announced, with nothing after the prefix, so a delegate learns that
    // the list has been emptied.
    EXPECT_EQ(events, (QStringList{QStringLiteral("completion:list:"), QStringLiteral("delegate:list:")}));
}

TEST_F(NotesClientTest, TheListingFiltersByTypeAtTheService)
{
    // This note has another type and must be missing from both the page and the total.
    serviceNotes().addNote(kUserID, {{QStringLiteral("title"), QStringLiteral("a")}, {QStringLiteral("type"), 1}});
    const QString two = serviceNotes().addNote(
        kUserID, {{QStringLiteral("title"), QStringLiteral("b")}, {QStringLiteral("type"), 2}});
    const Page page = fetch(2, 0, 30);
    EXPECT_EQ(idsOf(page.notes), QStringList{two});
    // The total counts the notes that pass the filter, so it is 1 although the service holds two.
    EXPECT_EQ(page.total, 1);
    EXPECT_EQ(page.notes.first()->type(), 2);
}

TEST_F(NotesClientTest, SearchCategoryListingAndDetailLeaveListCacheAndDelegateAlone)
{
    // Each separator in this keyword has a meaning in a query: a bare & would end the value, and a
    // bare + may be read as a space. The search finds its note only if the text arrives whole.
    const QString keyword = QStringLiteral("a b&c=d+e/é");
    const QString match = serviceNotes().addNote(
        kUserID, {{QStringLiteral("title"), QStringLiteral("x ") + keyword + QStringLiteral(" y")}});
    // Holds pieces of the keyword, spread over title and content, but never the whole text, so the
    // search must not return it.
    serviceNotes().addNote(
        kUserID,
        {{QStringLiteral("title"), QStringLiteral("a")}, {QStringLiteral("content"), QStringLiteral("b c=d")}});
    // The & in the category identifier puts the category listing through the same escaping test as
    // the search.
    const QString filed = serviceNotes().addNote(
        kUserID,
        {{QStringLiteral("title"), QStringLiteral("filed")}, {QStringLiteral("category_id"), QStringLiteral("c&1")}});
    seedNotes(2);
    fetch(7, 0, 30);
    // Snapshot of the list, to be compared after the three read-only calls; the cache bytes are
    // kept for the same reason.
    const QStringList listed = idsOf(manager->notes());
    const QByteArray cache = cacheBytes();
    // With an empty cache the byte comparison at the end would hold without proving anything.
    ASSERT_FALSE(cache.isEmpty());
    events.clear();

    bool done = false;
    manager->searchNotesWithKeyword(keyword, [&](const AFNoteList &notes, const platform::OptionalError &e) {
        EXPECT_FALSE(e.has_value());
        EXPECT_EQ(idsOf(notes), QStringList{match});
        done = true;
    });
    waitFor(done);
    ASSERT_EQ(requests(kSearchPath).size(), 1);
    EXPECT_EQ(requests(kSearchPath).first().queryValue(QStringLiteral("keyword")), keyword);
    // A badly escaped & would show up here as a second query item.
    EXPECT_EQ(requests(kSearchPath).first().query.queryItems().size(), 1);

    done = false;
    manager->fetchNotesByCategoryId(QStringLiteral("c&1"),
                                    [&](const AFNoteList &notes, const platform::OptionalError &e) {
                                        EXPECT_FALSE(e.has_value());
                                        EXPECT_EQ(idsOf(notes), QStringList{filed});
                                        done = true;
                                    });
    waitFor(done);
    // The setup fetch went to the same path, so the category request is the last one and not the
    // only one.
    const auto categoryRequest = requests(kListPath).last();
    // The category listing sends these three parameters only: a limit of 100 instead of 30, and no
    // type, msg_note or only_public.
    EXPECT_EQ(parsedQuery(categoryRequest),
              (QMap<QString, QString>{{QStringLiteral("category_id"), QStringLiteral("c&1")},
                                      {QStringLiteral("start"), QStringLiteral("0")},
                                      {QStringLiteral("limit"), QStringLiteral("100")}}));

    done = false;
    manager->fetchNoteDetail(filed, [&](const AFNotePtr &note, const platform::OptionalError &e) {
        EXPECT_FALSE(e.has_value());
        ASSERT_TRUE(note);
        EXPECT_EQ(note->noteId(), filed);
        EXPECT_EQ(note->title(), QStringLiteral("filed"));
        EXPECT_EQ(note->categoryId(), QStringLiteral("c&1"));
        done = true;
    });
    waitFor(done);

    EXPECT_EQ(idsOf(manager->notes()), listed);
    // Comparing raw bytes catches a change to any archived field, not just to the identifiers.
    EXPECT_EQ(cacheBytes(), cache);
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(' ')).toStdString();
}

TEST_F(NotesClientTest, CreateUpdateAndDeleteChangeTheListInPlace)
{
    seedNotes(3);
    fetch(7, 0, 30);
    events.clear();

    // Create: first in the list, with the service's identifier.
    auto note = std::make_shared<AFNote>();
    note->setTitle(QStringLiteral("新记事"));
    // The note travels in a JSON body, so & and = must reach the service unchanged, without any
    // query escaping.
    note->setContent(QStringLiteral("a&b=c"));
    note->setTags({QStringLiteral("t")});
    std::optional<QString> created;
    bool done = false;
    manager->createNote(note, [&](bool ok, const std::optional<QString> &identifier, const platform::OptionalError &e) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(e.has_value());
        // Recorded by hand because createNote is called directly here. The entry has to precede
        // the delegate's in the final comparison.
        events << QStringLiteral("completion:created");
        created = identifier;
        done = true;
    });
    waitFor(done);
    ASSERT_TRUE(created.has_value());
    // The identifier from the reply is written back into the caller's own object, so a later save
    // of that object can find the note again.
    EXPECT_EQ(note->noteId(), created);
    // This compares pointers: the list holds the caller's object itself and not a copy, so later
    // changes to it show in the list.
    EXPECT_EQ(manager->notes().first(), note);
    EXPECT_EQ(manager->notes().size(), 4);
    EXPECT_EQ(cachedIds()->first(), *created);
    const QJsonObject sentCreate = QJsonDocument::fromJson(requests(kSavePath).last().body).object();
    // Create and update share one path. The body must leave note_id out, since an update is marked
    // by having it.
    EXPECT_FALSE(sentCreate.contains(QLatin1String("note_id")));
    EXPECT_EQ(requests(kSavePath).last().header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    ASSERT_EQ(serviceNotes().notes(kUserID).first().value(QLatin1String("content")).toString(),
              QStringLiteral("a&b=c"));
    EXPECT_EQ(serviceNotes().notes(kUserID).first().value(QLatin1String("tags")).toArray(),
              QJsonArray{QStringLiteral("t")});

    // Update with another object of the same identifier: that object takes the listed one's place.
    const QString second = *manager->notes().at(1)->noteId();
    // A separate object with the same identifier shows that the listed note is matched by
    // identifier and not by pointer.
    auto changed = std::make_shared<AFNote>();
    changed->setNoteId(second);
    changed->setTitle(QStringLiteral("改过的"));
    changed->setIsPinned(true);
    EXPECT_FALSE(update(changed).has_value());
    // Again a pointer comparison: the new object sits at index 1, where the old one was, and is
    // not moved to the front.
    EXPECT_EQ(manager->notes().at(1), changed);
    EXPECT_EQ(manager->notes().size(), 4);
    // Identifiers are the same before and after an update, so cachedIds could not show the change.
    // The archive is read in full to reach the title.
    const auto cachedAfterUpdate
        = AFNotesFromArchivedValue(platform::unarchivedValue(cacheBytes(), AFNote::archiveClasses()));
    ASSERT_TRUE(cachedAfterUpdate.has_value());
    EXPECT_EQ(cachedAfterUpdate->at(1)->title(), QStringLiteral("改过的"));
    const auto stored = storedNote(second);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value(QLatin1String("title")).toString(), QStringLiteral("改过的"));
    // Requires a JSON boolean at the service; a stored 1 or "1" would compare unequal.
    EXPECT_EQ(stored->value(QLatin1String("is_pinned")), QJsonValue(true));

    // Delete: gone from the list and the cache.
    EXPECT_FALSE(remove(*created).has_value());
    // Three seeded notes plus one created make four, and the deletion brings the list back to
    // three.
    EXPECT_EQ(manager->notes().size(), 3);
    EXPECT_FALSE(idsOf(manager->notes()).contains(*created));
    EXPECT_FALSE(cachedIds()->contains(*created));
    EXPECT_EQ(serviceNotes().notes(kUserID).size(), 3);

    // For each of the three operations the completion comes first and the delegate second, each
    // pair finished before the next operation starts.
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("completion:created"), QStringLiteral("delegate:created:") + *created,
                           QStringLiteral("completion:updated:1"), QStringLiteral("delegate:updated:") + second,
                           QStringLiteral("completion:deleted:1"), QStringLiteral("delegate:deleted:") + *created}));
}

TEST_F(NotesClientTest, ChangesToUnlistedNotesSucceedWithoutTouchingListOrCache)
{
    const QStringList ids = seedNotes(3);
    fetch(7, 0, 2); // the oldest one stays unlisted
    // The identifiers run newest first, so the last one lies outside the two notes fetched.
    const QString unlisted = ids.last();
    const QStringList listed = idsOf(manager->notes());
    const QByteArray cache = cacheBytes();
    events.clear();

    auto changed = std::make_shared<AFNote>();
    changed->setNoteId(unlisted);
    changed->setTitle(QStringLiteral("elsewhere"));
    // An empty optional from update or remove means success: the service knows the note even
    // though the list does not.
    EXPECT_FALSE(update(changed).has_value());
    EXPECT_FALSE(remove(unlisted).has_value());

    EXPECT_EQ(idsOf(manager->notes()), listed);
    EXPECT_EQ(cacheBytes(), cache);
    // The delegate is told of both changes although the list stayed as it was, so a delegate
    // cannot assume that the identifier it gets is listed.
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("completion:updated:1"), QStringLiteral("delegate:updated:") + unlisted,
                           QStringLiteral("completion:deleted:1"), QStringLiteral("delegate:deleted:") + unlisted}));
}

TEST_F(NotesClientTest, ACreateReplyWithoutIdentifierStillSucceeds)
{
    // The state is true but data has no identifier. The service did not refuse, so this counts as
    // a successful create.
    tree->script(kSavePath, scripted(R"({"state":true,"data":{}})"));
    auto note = std::make_shared<AFNote>();
    note->setTitle(QStringLiteral("无编号"));
    bool done = false;
    manager->createNote(note, [&](bool ok, const std::optional<QString> &identifier, const platform::OptionalError &e) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(identifier.has_value());
        EXPECT_FALSE(e.has_value());
        done = true;
    });
    waitFor(done);
    EXPECT_FALSE(note->noteId().has_value());
    // The list was empty before, so size 1 shows that the note is added even without an
    // identifier.
    ASSERT_EQ(manager->notes().size(), 1);
    EXPECT_EQ(manager->notes().first(), note);
    // The unset identifier survives the cache as unset and does not turn into an empty string.
    EXPECT_EQ(cachedIds(), QStringList{QStringLiteral("<unset>")});
    // The completion above records nothing, so the only entry is the delegate's.
    EXPECT_EQ(events, QStringList{QStringLiteral("delegate:created:<unset>")});
}

TEST_F(NotesClientTest, AnUnsetIdentifierFailsAtOnceAnEmptyOneIsSent)
{
    seedNotes(2);
    fetch(7, 0, 30);
    const QByteArray cache = cacheBytes();
    events.clear();

    // Unset: refused before any request, on the calling thread.
    const int before = requestCount();
    // A new AFNote has no identifier; only the title is set.
    auto unset = std::make_shared<AFNote>();
    unset->setTitle(QStringLiteral("x"));
    bool called = false;
    manager->updateNote(unset, [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->is(AFNotesManagerErrorDomain, AFNotesManagerErrorMissingIdentifier));
        EXPECT_EQ(e->localizedDescription, QStringLiteral("记事ID不能为空"));
        called = true;
    });
    // There is no wait before this line: the completion must have run before updateNote returned,
    // unlike the calls that go to the service.
    EXPECT_TRUE(called);
    // Gives a request that had wrongly been queued time to reach the service before the counts are
    // compared.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(requestCount(), before);

    // Empty: sent with "note_id": "", which the service does not know.
    auto empty = std::make_shared<AFNote>();
    empty->setNoteId(QStringLiteral(""));
    const platform::OptionalError error = update(empty);
    // A count of one also shows that the update with the unset identifier never reached this path.
    ASSERT_EQ(requests(kSavePath).size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(requests(kSavePath).first().body).object();
    EXPECT_EQ(sent.value(QLatin1String("note_id")), QJsonValue(QStringLiteral("")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, AFNotesManagerErrorDomain);
    // The code and text come from the service's refusal, unlike the client's own
    // missing-identifier error above.
    EXPECT_EQ(error->code, 20001);
    EXPECT_EQ(error->localizedDescription, QStringLiteral("记事不存在"));

    EXPECT_EQ(manager->notes().size(), 2);
    EXPECT_EQ(cacheBytes(), cache);
    // The failed update is reported to its completion, shown by the 0, and not to the delegate.
    // The unset case records nothing because its lambda does not write to events.
    EXPECT_EQ(events, QStringList{QStringLiteral("completion:updated:0")});
}

TEST_F(NotesClientTest, SaveCreatesWithoutIdentifierAndUpdatesWithOne)
{
    const QString existing = seedNotes(1).first();
    // The cases share one service and run in order, so the expected counts build on each other: 1
    // seeded, 2 after "unset", 3 after "empty", and still 3 after "known".
    const struct {
        const char *name;
        std::optional<QString> identifier;
        int notesAtServiceAfter;
        // Whether the request has to carry note_id, which is what makes it an update.
        bool updates;
    } cases[] = {
        {"unset", std::nullopt, 2, false},
        {"empty", QStringLiteral(""), 3, false},
        {"known", existing, 3, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        auto note = std::make_shared<AFNote>();
        note->setNoteId(t.identifier);
        note->setTitle(QStringLiteral("saved %1").arg(QLatin1String(t.name)));
        bool done = false;
        manager->saveNote(note, [&](bool ok, const platform::OptionalError &e) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(e.has_value());
            done = true;
        });
        waitFor(done);
        EXPECT_EQ(serviceNotes().notes(kUserID).size(), t.notesAtServiceAfter);
        // After a create the note has taken over the new identifier; in the "known" case it keeps
        // the one it had.
        EXPECT_TRUE(note->noteId().has_value() && !note->noteId()->isEmpty());
        const QJsonObject sent = QJsonDocument::fromJson(requests(kSavePath).last().body).object();
        // saveNote treats an empty identifier like an unset one and creates a note without sending
        // note_id, whereas updateNote sends the empty string.
        EXPECT_EQ(sent.contains(QLatin1String("note_id")), t.updates);
    }
    ASSERT_TRUE(storedNote(existing).has_value());
    EXPECT_EQ(storedNote(existing)->value(QLatin1String("title")).toString(), QStringLiteral("saved known"));
}

// Every request of the client, refused or answered with something that is not JSON: the error,
// and nothing changed.
TEST_F(NotesClientTest, FailuresCarryTheServiceErrorAndChangeNothing)
{
    seedNotes(4);
    fetch(7, 0, 30);
    const QStringList listed = idsOf(manager->notes());
    const QByteArray cache = cacheBytes();
    // A listed note is used for detail, update and delete, so that a change wrongly applied after
    // a failure would show in the list.
    const QString known = listed.first();
    events.clear();

    using Report = std::function<void(platform::OptionalError)>;
    // Each row wraps one client call and reduces its own completion signature to a Report that
    // takes just the error, so one loop can drive all of them.
    const struct {
        const char *name;
        QString path;
        // Expected when the reply gives no text of its own. It differs per operation, even between
        // operations that share a path.
        QString defaultMessage;
        std::function<void(AFNotesManager &, Report)> run;
    } operations[] = {
        {"list", kListPath, QStringLiteral("获取记事列表失败"),
         [](AFNotesManager &m, Report r) {
             // The callback r is captured by value because the completion runs after this adapter
             // has returned, when a reference to its parameter would dangle.
             m.fetchNotesWithType(7, 0, 30,
                                  [r](const AFNoteList &, qint64, const platform::OptionalError &e) { r(e); });
         }},
        {"search", kSearchPath, QStringLiteral("搜索记事失败"),
         [](AFNotesManager &m, Report r) {
             m.searchNotesWithKeyword(QStringLiteral("note"),
                                      [r](const AFNoteList &, const platform::OptionalError &e) { r(e); });
         }},
        {"category", kListPath, QStringLiteral("获取分类记事失败"),
         [](AFNotesManager &m, Report r) {
             m.fetchNotesByCategoryId(QStringLiteral("1"),
                                      [r](const AFNoteList &, const platform::OptionalError &e) { r(e); });
         }},
        {"detail", kDetailPath, QStringLiteral("获取记事详情失败"),
         [known](AFNotesManager &m, Report r) {
             m.fetchNoteDetail(known, [r](const AFNotePtr &, const platform::OptionalError &e) { r(e); });
         }},
        {"create", kSavePath, QStringLiteral("创建记事失败"),
         [](AFNotesManager &m, Report r) {
             auto n = std::make_shared<AFNote>();
             n->setTitle(QStringLiteral("t"));
             m.createNote(n, [r](bool, const std::optional<QString> &, const platform::OptionalError &e) { r(e); });
         }},
        {"update", kSavePath, QStringLiteral("更新记事失败"),
         [known](AFNotesManager &m, Report r) {
             auto n = std::make_shared<AFNote>();
             n->setNoteId(known);
             m.updateNote(n, [r](bool, const platform::OptionalError &e) { r(e); });
         }},
        {"delete", kDeletePath, QStringLiteral("删除记事失败"),
         [known](AFNotesManager &m, Report r) {
             m.deleteNote(known, [r](bool, const platform::OptionalError &e) { r(e); });
         }},
    };
    // The errno may be a number or text, and is 0 when the body is not JSON. With status 500 the
    // error has another domain and names the status instead of using the operation's message.
    const struct {
        const char *name;
        standin::ScriptedReply reply;
        QString domain;
        int code;
        // Selects the operation's defaultMessage as the expected text; the text field is then left
        // empty and unused.
        bool defaultText;
        QString text;
    } replies[] = {
        {"refused", scripted(R"({"state":false,"errno":30017,"error":"服务维护中"})"), AFNotesManagerErrorDomain, 30017,
         false, QStringLiteral("服务维护中")},
        {"refused without text", scripted(R"({"state":false,"errno":"12"})"), AFNotesManagerErrorDomain, 12, true, {}},
        {"not JSON", scripted("<html>oops</html>"), AFNotesManagerErrorDomain, 0, true, {}},
        {"server error", scripted("{}", 500), AFErrorDomain, AFErrorServer, false, QStringLiteral("服务器错误: 500")},
    };
    // Runs every operation against every reply: 7 operations times 4 replies give 28 combinations.
    for (const auto &op : operations) {
        for (const auto &reply : replies) {
            SCOPED_TRACE(std::string(op.name) + " / " + reply.name);
            // Has to be set before the call below, since it decides what the service answers on
            // this path.
            tree->script(op.path, reply.reply);
            platform::OptionalError error;
            bool done = false;
            op.run(*manager, [&](platform::OptionalError e) {
                error = std::move(e);
                done = true;
            });
            waitFor(done);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->domain, reply.domain);
            EXPECT_EQ(error->code, reply.code);
            // For example, "delete" with "refused without text" expects 删除记事失败, while with "server
            // error" it expects 服务器错误: 500.
            EXPECT_EQ(error->localizedDescription, reply.defaultText ? op.defaultMessage : reply.text);
        }
    }
    // Checked once after all combinations, so a change made by a single failed call is enough to
    // fail here.
    EXPECT_EQ(idsOf(manager->notes()), listed);
    EXPECT_EQ(cacheBytes(), cache);
    // The adapters above record nothing, so any entry would be a delegate call made for a failed
    // operation.
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(serviceNotes().notes(kUserID).size(), 4);
}

TEST_F(NotesClientTest, RequestsWithoutASessionAreRefusedByTheService)
{
    // Removes the session before the request is made, so the service has no user to answer for.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    const Page page = fetch(7, 0, 30);
    ASSERT_TRUE(page.error.has_value());
    EXPECT_EQ(page.error->domain, AFNotesManagerErrorDomain);
    // The refusal takes the ordinary path: its errno becomes the code and its text the
    // description, in the client's own error domain.
    EXPECT_EQ(page.error->code, 990001);
    EXPECT_EQ(page.error->localizedDescription, QStringLiteral("未登录"));
}

TEST_F(NotesClientTest, CompletionsAndDelegateCallsRunOnTheMainQueue)
{
    seedNotes(1);
    bool done = false;
    bool completionOnMain = false;
    manager->fetchNotesWithType(7, 0, 30, [&](const AFNoteList &, qint64, const platform::OptionalError &) {
        // The thread is sampled inside the completion, the only place where it can be observed,
        // and checked after the wait.
        completionOnMain = platform::isMainThread();
        done = true;
    });
    // Nothing is reported before the call returns.
    EXPECT_FALSE(done);
    waitFor(done);
    EXPECT_TRUE(completionOnMain);
    // This completion records nothing, so the single entry is the delegate's.
    EXPECT_EQ(events.size(), 1);
}

} // namespace
} // namespace notestest
