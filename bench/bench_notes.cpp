// The notes client: its cache of 5,000 notes written and read back through the keyed archive,
// against QJsonDocument writing and parsing the same notes (aim: at most twice as long); and a
// 30-note listing to its completion against the stand-in in this process (list reply, records,
// cache written and flushed, delegate queued), against the bare GET of the same address through
// the URL session and through the request client (aim: at most 5 ms above the bare GET).
#include "bench/bench_home.h"
#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/url_session.h"
#include "share/AFNotesManager.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_notes.h"
#include "tools/standin/service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times two things about notes: turning a list into cache bytes and back, by keyed archive and by
// JSON, and fetching one listing page, set beside two plain GETs of the same address. One builder
// of reply objects feeds both halves: its objects are parsed into model notes for the cache runs,
// and main adds them to the in-process service for the listing runs. The network benchmarks start
// a call, then turn the main event loop until the completion sets a flag. They depend on main
// having started the service, opened the session, set the current user and filled the cookie and
// address globals before the benchmarks run.
constexpr int kCachedNotes = 5000;
constexpr int kListed = 30;
// The notes are stored, the session opened and the current user set under this one id. The three
// must agree, or the listing would be asked for by a user who does not own the notes.
const QString kUserID = QStringLiteral("1001");

// Both stay empty until main has a running service and an open session, so no benchmark may read
// them earlier.
QString g_cookie;
QString g_listAddress;

// A note as the service sends it, with every field the client reads.
QJsonObject replyNote(int i)
{
    // The remainders spread the values over the list. For i = 14: id 700014, type 1 + 14 % 3 = 3,
    // category "4", public (14 is even) and pinned (14 % 7 is 0), with the update time 500 seconds
    // after the creation time.
    return QJsonObject{{QStringLiteral("id"), 700000 + i},
                       {QStringLiteral("title"), QStringLiteral("记事 %1：周末的安排").arg(i)},
                       {QStringLiteral("content"),
                        QStringLiteral("买菜、打扫房间、给家里打电话。第 %1 条记事的正文，有几句话长。").arg(i)},
                       {QStringLiteral("type"), 1 + i % 3},
                       {QStringLiteral("category_id"), QString::number(i % 5)},
                       {QStringLiteral("category_name"), QStringLiteral("生活")},
                       {QStringLiteral("tags"), QJsonArray{QStringLiteral("家"), QStringLiteral("周末")}},
                       {QStringLiteral("attachments"), QJsonArray()},
                       {QStringLiteral("is_public"), i % 2 == 0},
                       {QStringLiteral("is_pinned"), i % 7 == 0},
                       {QStringLiteral("has_attachment"), false},
                       {QStringLiteral("create_time"), 1700000000 + i},
                       {QStringLiteral("update_time"), 1700000500 + i}};
}

// The first `count` notes of a list of kCachedNotes.
AFNoteList cachedNotes(qsizetype count)
{
    // Built on the first call and kept, so the benchmarks share one set of parsed notes. Callers
    // take their slice before their timed loop, which keeps this work out of the figures.
    static const AFNoteList notes = [] {
        AFNoteList list;
        for (int i = 0; i < kCachedNotes; ++i)
            list << AFNotesManager::parseNoteFromDictionary(replyNote(i));
        return list;
    }();
    return notes.mid(0, count);
}

// Every field of a note as JSON, the same as the archive holds.
QJsonObject fullObject(const AFNote &note)
{
    // QJsonObject::insert replaces a value already under its key, so the five inserts below settle
    // those fields whatever the dictionary held for them.
    QJsonObject o = AFNotesManager::dictionaryFromNote(note);
    o.insert(QStringLiteral("category_name"), note.categoryName());
    o.insert(QStringLiteral("attachments"), QJsonArray::fromVariantList(note.attachments()));
    o.insert(QStringLiteral("has_attachment"), note.hasAttachment());
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1700000000250 ms becomes
    // 1700000000.25 seconds. An integer division would drop them.
    o.insert(QStringLiteral("create_time"), double(note.createTime().toMSecsSinceEpoch()) / 1000.0);
    o.insert(QStringLiteral("update_time"), double(note.updateTime().toMSecsSinceEpoch()) / 1000.0);
    return o;
}

// A pass archives the whole list and reads it back into notes, so the time reported is the sum of
// both directions.
void BM_CacheKeyedArchive(benchmark::State &state)
{
    const AFNoteList notes = cachedNotes(state.range(0));
    const QStringList classes = AFNote::archiveClasses();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = platform::archivedData(AFArchivableNotes(notes));
        const auto back = AFNotesFromArchivedValue(platform::unarchivedValue(data, classes));
        // The result is tested for a value before its size is read. Only the count is compared,
        // not the fields. SkipWithError does not leave the loop by itself, hence the break.
        if (!back || back->size() != notes.size()) {
            state.SkipWithError("the archive did not read back");
            break;
        }
        bytes = data.size();
        benchmark::DoNotOptimize(back);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["notes"] = double(notes.size());
}
// Arg supplies state.range(0), the number of notes. Iterations(1) makes a size's figure a single
// sample; repetitions have to be asked for on the command line to see the spread.
BENCHMARK(BM_CacheKeyedArchive)->Unit(benchmark::kMillisecond)->Arg(500)->Arg(1000)->Arg(kCachedNotes)->Iterations(1);

// Writing alone.
void BM_CacheKeyedArchiveWrite(benchmark::State &state)
{
    const AFNoteList notes = cachedNotes(state.range(0));
    // DoNotOptimize makes the compiler treat the archive as used, so the work cannot be dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::archivedData(AFArchivableNotes(notes)));
    state.counters["notes"] = double(notes.size());
}
// Taking this time from the 5,000-note figure of BM_CacheKeyedArchive leaves roughly the cost of
// reading back.
BENCHMARK(BM_CacheKeyedArchiveWrite)->Unit(benchmark::kMillisecond)->Arg(kCachedNotes);

// Starts and ends at model notes just as BM_CacheKeyedArchive does: note, object, array, compact
// bytes, then parsed and turned into notes again. Stopping at the parsed document would leave out
// the record building that the archive side pays for.
void BM_CacheJSON(benchmark::State &state)
{
    const AFNoteList notes = cachedNotes(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        QJsonArray array;
        for (const AFNotePtr &note : notes)
            array.append(fullObject(*note));
        const QByteArray data = QJsonDocument(array).toJson(QJsonDocument::Compact);
        AFNoteList back;
        for (const QJsonValue &item : QJsonDocument::fromJson(data).array())
            back << AFNotesManager::parseNoteFromDictionary(item.toObject());
        // Bytes that fail to parse give a null document, whose array is empty, so this count check
        // catches a parse error as well.
        if (back.size() != notes.size()) {
            state.SkipWithError("the JSON did not read back");
            break;
        }
        bytes = data.size();
        benchmark::DoNotOptimize(back);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["notes"] = double(notes.size());
}
BENCHMARK(BM_CacheJSON)->Unit(benchmark::kMillisecond)->Arg(500)->Arg(1000)->Arg(kCachedNotes);

// The flag is a plain bool, so it has to be set on this thread by something the event loop runs.
// WaitForMoreEvents sleeps until an event arrives; there is no timeout, so a completion that is
// not called leaves the benchmark waiting.
void spinUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Gives the manager a receiver, so that notifying a delegate is part of the listing being timed;
// the handler does next to nothing of its own.
class CountingDelegate : public AFNotesManagerDelegate {
public:
    int pages = 0;
    void notesManagerDidUpdateNotesList(AFNotesManager *, const AFNoteList &) override { ++pages; }
};

void BM_NotesListing(benchmark::State &state)
{
    const auto manager = std::make_shared<AFNotesManager>();
    // Held in a local for the whole run, so the delegate stays alive whichever way the manager
    // refers to it.
    const auto delegate = std::make_shared<CountingDelegate>();
    manager->setDelegate(delegate);
    for (auto _ : state) {
        bool done = false;
        bool failed = false;
        // Type 7, start 0 and limit 30 are the same values that main writes into g_listAddress.
        // Change one and the other has to follow, or the listing and the bare GETs ask for
        // different pages. The flags captured by reference stay valid because spinUntil does not
        // return before the completion has run.
        manager->fetchNotesWithType(7, 0, kListed,
                                    [&](const AFNoteList &notes, qint64, const platform::OptionalError &error) {
                                        failed = error.has_value() || notes.size() != kListed;
                                        done = true;
                                    });
        spinUntil(done);
        if (failed) {
            state.SkipWithError("the listing failed");
            break;
        }
    }
    state.counters["notes"] = kListed;
}
// Wall time is the basis here because a pass spends part of its time waiting for the reply, which
// CPU time would not show.
BENCHMARK(BM_NotesListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void BM_BareGETRequestClient(benchmark::State &state)
{
    const auto client = AFNetworkManager::sharedManager();
    for (auto _ : state) {
        bool done = false;
        bool failed = false;
        client->sendRequest(g_listAddress, QStringLiteral("GET"), {}, std::nullopt,
                            [&](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                // The body is checked for presence but not parsed, so the gap to
                                // BM_NotesListing holds the parsing, records and cache work.
                                failed = error.has_value() || !data || data->isEmpty();
                                done = true;
                            });
        spinUntil(done);
        if (failed) {
            state.SkipWithError("the GET failed");
            break;
        }
    }
}
BENCHMARK(BM_BareGETRequestClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void BM_BareGETURLSession(benchmark::State &state)
{
    // One session serves all passes, which leaves its creation outside the timed loop.
    auto session = platform::URLSession::create(platform::URLSessionConfiguration::ephemeralConfiguration());
    platform::URLRequest request{QUrl(g_listAddress)};
    // This path bypasses the request client and the current user, so the cookie has to be set by
    // hand.
    request.setValue(g_cookie, QStringLiteral("Cookie"));
    for (auto _ : state) {
        bool done = false;
        bool failed = false;
        session
            ->dataTask(request,
                       [&](const QByteArray &data, const platform::URLResponsePtr &response,
                           const platform::OptionalError &error) {
                           const bool bad
                               = error.has_value() || !response || response->statusCode != 200 || data.isEmpty();
                           // Setting the flags from the main queue keeps them on the thread that
                           // reads them and wakes the event loop sleeping in spinUntil. The
                           // verdict is captured by copy because it is a local of the completion,
                           // which may have returned by then.
                           platform::runOnMain([&, bad] {
                               failed = bad;
                               done = true;
                           });
                       })
            ->resume();
        spinUntil(done);
        if (failed) {
            state.SkipWithError("the GET failed");
            break;
        }
    }
}
BENCHMARK(BM_BareGETURLSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    // Declared first and therefore destroyed last, after the service and the application object.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    platform::DispatchQueue::main();
    // The request client's per-request log lines would measure the terminal, not the client.
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));

    // With Nagle's algorithm on, small writes can be held back waiting for an acknowledgement, a
    // delay that would swamp differences of a few milliseconds.
    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    for (int i = 0; i < kListed; ++i)
        standin::notesStandin(service).addNote(kUserID, replyNote(i));
    g_cookie = standin::authStandin(service).openSession(kUserID);
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(kUserID);
    user->setCookie(g_cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    // The limit in this string is kListed written out by hand; keep the two in step.
    g_listAddress = AFServiceHosts::address(
        AFServiceHosts::Role::Life,
        QStringLiteral("/api/1.0/ios/1.0/life/glist?type=7&start=0&limit=30&msg_note=1&only_public=0"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
