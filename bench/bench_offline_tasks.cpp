// The cloud download client: a 5,000-task list reply body read into task records (the list
// shapes, the records), against QJsonDocument parsing
// the same bytes (aim: at most twice as long); and 200 links on the per-link road to the
// completion, against the stand-in in this process, against the same 200 form POSTs through a
// bare QNetworkAccessManager (aim: at most 1.3 times as long).
#include "bench/bench_home.h"
#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "offline/AFOfflineManager.h"
#include "offline/AFOfflineReplies.h"
#include "platform/allocator.h"
#include "platform/dispatch.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_offline.h"
#include "tools/standin/service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

namespace {

// Times the download-task client against plain Qt in two pairs. The first pair reads one generated
// list reply, either into task records or only into a JSON document. The second sends batches of
// new links to the in-process service, either through the offline manager or as form POSTs on a
// network manager of its own, and turns the main event loop until the batch has been answered.
// Both senders draw links from one round counter, so they do not repeat each other's. The sending
// runs need main to have opened the session, set the quota and the current user, and worked out
// the add address first.
constexpr int kListed = 5000;
constexpr int kLinks = 200;
const QString kUserID = QStringLiteral("1001");

QString g_cookie;
QString g_addAddress;
int g_round = 0; // every round adds links the service has not seen

// Built once and kept, so both list benchmarks read the very same bytes and the building is not
// timed.
QByteArray listReply()
{
    static const QByteArray bytes = [] {
        QJsonArray tasks;
        for (int i = 0; i < kListed; ++i) {
            // The index as hexadecimal, padded with zeros to 40 digits: 255 gives 38 zeros and
            // then "ff". No two tasks share a hash.
            const QString hash = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
            // A quarter of the tasks (i = 0, 4, 8 and so on, 1,250 in all) get status 1 and the
            // rest 2. The add time carries a fraction while the complete time is whole, so the
            // reader meets both kinds of number.
            tasks.append(QJsonObject{{"hash", hash}, {"info_hash", hash}, {"name", QStringLiteral("第%1集.mkv").arg(i)},
                                     {"url", QStringLiteral("https://example.com/video/%1.mkv").arg(i)},
                                     {"type", 0}, {"status", i % 4 == 0 ? 1 : 2}, {"wp_path_id", "1001"},
                                     {"size", 1073741824LL + i}, {"file_size", 536870912LL}, {"percent_done", 50},
                                     {"rate_download", 1048576}, {"peers", 3}, {"left_time", 60},
                                     {"add_time", 1700000000.5 + i}, {"complete_time", 1700003600 + i}});
        }
        return QJsonDocument(QJsonObject{{"state", true}, {"count", kListed}, {"tasks", tasks}}).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

// Two steps are timed together: finding the entries in the reply, then making a task from each
// object among them.
void BM_ListReplyToRecords(benchmark::State &state)
{
    const QByteArray bytes = listReply();
    for (auto _ : state) {
        const auto reading = AFOfflineReplies::readTaskList(bytes);
        AFOfflineTaskList tasks;
        tasks.reserve(reading.entries.size());
        // An entry that is not an object is passed over, which leaves the list short and makes the
        // count check below fail.
        for (const QJsonValue &entry : reading.entries)
            if (entry.isObject())
                tasks << AFOfflineTask::taskWithJSONObject(entry.toObject());
        if (tasks.size() != kListed) {
            state.SkipWithError("the list did not read");
            break;
        }
        benchmark::DoNotOptimize(tasks);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ListReplyToRecords)->Unit(benchmark::kMillisecond);

// The yardstick stops at the parsed document and makes no records. A failed parse gives an empty
// object and so an array of size 0, which the count check reports.
void BM_ListReplyQJsonDocument(benchmark::State &state)
{
    const QByteArray bytes = listReply();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.object().value(QLatin1String("tasks")).toArray().size() != kListed) {
            state.SkipWithError("the list did not parse");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ListReplyQJsonDocument)->Unit(benchmark::kMillisecond);

// Sleeps between events until a completion run by this thread's event loop sets the caller's flag.
// It has no time limit.
void spinUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Advances the round, then numbers the links within it: round 1 runs from r1/file-0.zip to
// r1/file-199.zip. In a plain run of both benchmarks, 15 passes each, the first uses rounds 1 to
// 15 and the second goes on from 16.
QStringList freshLinks()
{
    ++g_round;
    QStringList links;
    for (int i = 0; i < kLinks; ++i)
        links << QStringLiteral("https://example.com/r%1/file-%2.zip").arg(g_round).arg(i);
    return links;
}

// One pass hands the manager a whole batch and lasts until its single completion, which must
// report as many tasks as there were links.
void BM_PerLinkRoad(benchmark::State &state)
{
    const auto manager = AFOfflineManager::sharedManager();
    for (auto _ : state) {
        // Making the link strings is kept off the clock here and in BM_BarePOSTs, so both time
        // only the sending and the answers.
        state.PauseTiming();
        const QStringList links = freshLinks();
        state.ResumeTiming();
        bool done = false;
        bool failed = false;
        manager->addOfflineTasksWithURLs(links, QStringLiteral("0"),
                                         [&](const std::optional<AFOfflineTaskList> &tasks, const platform::OptionalError &error) {
                                             failed = error.has_value() || !tasks || tasks->size() != kLinks;
                                             done = true;
                                         });
        spinUntil(done);
        if (failed) {
            state.SkipWithError("the links were not all added");
            break;
        }
        state.PauseTiming();
        // The list fetch that follows an add is not part of the road.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["links"] = kLinks;
}
BENCHMARK(BM_PerLinkRoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// Queues all 200 POSTs at once and lets QNetworkAccessManager share them out over its connections
// to the host. That makes it a parallel baseline, not a one-after-another one.
void BM_BarePOSTs(benchmark::State &state)
{
    QNetworkAccessManager network;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList links = freshLinks();
        state.ResumeTiming();
        // A plain int is enough, since the finished handlers run on this thread, inside the event
        // loop below.
        int pending = kLinks;
        bool failed = false;
        for (const QString &link : links) {
            QNetworkRequest request{QUrl(g_addAddress)};
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
            request.setRawHeader("Cookie", g_cookie.toUtf8());
            QUrlQuery form;
            // Encoded before it goes in because QUrlQuery leaves a '+' as it is, and a form reader
            // takes that for a space. The slashes of the link travel as %2F.
            form.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(link)));
            form.addQueryItem(QStringLiteral("savepath"), QString());
            form.addQueryItem(QStringLiteral("wp_path_id"), QStringLiteral("0"));
            QNetworkReply *reply = network.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
            // The reply pointer is captured by copy, as the loop variable is gone when the handler
            // runs. The counter and the flag are captured by reference and outlive the handlers
            // because the wait below lasts until the count is 0.
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
                // One failure sticks for the whole batch. A body that is not JSON yields an empty
                // object, whose missing state reads as false, so it counts as a failure too.
                failed = failed || reply->error() != QNetworkReply::NoError || !body.value(QLatin1String("state")).toBool();
                --pending;
                // Deletion is deferred because this code runs inside a signal of the reply itself.
                reply->deleteLater();
            });
        }
        // Waits for the full batch even after a failure, so that no handler is left to touch these
        // locals once the pass is over.
        while (pending > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (failed) {
            state.SkipWithError("a POST failed");
            break;
        }
    }
    state.counters["links"] = kLinks;
}
BENCHMARK(BM_BarePOSTs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    platform::keepStreamingBuffersInHeap(); // as the application does
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    platform::DispatchQueue::main();
    // Per-request log lines would measure the terminal, not the client.
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    g_cookie = standin::authStandin(service).openSession(kUserID);
    // Leaves ample room: 15 passes of 200 links in two benchmarks come to 6,000 for a plain run.
    standin::offlineStandin(service).setQuota(kUserID, 1000000, 1000000);
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(kUserID);
    user->setCookie(g_cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    g_addAddress = AFServiceHosts::address(AFServiceHosts::Role::Site, QStringLiteral("/web/lixian/?ct=lixian&ac=add_task_url"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
