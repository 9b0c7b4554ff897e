// The main window's media pages, offscreen, with the stand-in service in the process and the audio
// engine on its real back end (a thirty-second MP3 tone from the stand-in's download host):
//
//   bare start     the engine started directly: clearPlaylist, a one-track playlist of the list's
//                  file (a new track each time, so its play address is asked for), then
//                  playListenAudioAtIndex 0, to the engine's playing state (address fetched, the
//                  stream handed to the player)
//   card, pick     a press on a "我听" card that carries a pick code to the same playing state
//                  (the window's listen road, the player window brought forward)
//   round trip     "/multimedia/listen?multimedia_id=…" asked directly through the request client
//                  with the same session, to its completion
//   card, no pick  a press on a card of the same list without a pick code: the list asked for, its
//                  first audio file played, to the playing state
//   re-show        "我听" (or "我看") shown again after the drive: from the route to the page's
//                  first paint, and the route call alone
//
// Every run takes one figure of each kind in turn (interleaved); the first round is a warm-up (it
// makes the player window). The figures are medians.
//
// Aims: card with a pick code ≤ bare start + 5 ms; card without ≤ bare start + round trip + 5 ms;
// re-show under 16 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_media_page   (HALVERN_BENCH_RUNS sets the runs, 15)
#include "bench/bench_paint_watch.h"
#include "bench/bench_stats.h"
#include "tools/mainwindowshots/shot_support.h"

#include "app/AFDataCenter.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFMediaPage.h"
#include "media/AFAudioInfo.h"
#include "media/AFAudioPlayerManager.h"
#include "media/AFAudioPlayerModel.h"
#include "media/windows/AFListenAudioCardView.h"
#include "media/windows/AFMyListenViewRevised.h"
#include "media/windows/AFMyWatchViewRevised.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/notification_center.h"
#include "platform/test_seams.h"
#include "tools/standin/audio_tone.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_listen.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

namespace {

using bench::msSince;
using bench::percentile;

const QString kUserID = QStringLiteral("1001");
const QString kWithPick = QStringLiteral("晚风");
const QString kWithoutPick = QStringLiteral("晚风（无提取码）");

double median(const QList<double> &values) { return percentile(values, 0.5); }

// Spins the loop as fast as it turns until `condition` holds; false after `timeoutMs`.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

AFAudioPlayerModel *model() { return AFAudioPlayerManager::sharedManager()->playerModel(); }

// The engine has handed a stream of a track other than `before` to its player.
bool startedOtherThan(const AFAudioInfoPtr &before)
{
    const AFAudioInfoPtr current = model()->currentAudio();
    return current && current != before && model()->playState() == AFAudioPlayStatePlaying;
}

bool failed() { return model()->playState() == AFAudioPlayStateFailed; }

// Stops what plays and lets the player and the player window settle before the next figure.
void quiet()
{
    AFAudioPlayerManager::sharedManager()->stop();
    shots::settle(150);
}

AFListenAudioCardView *cardTitled(AFMyListenViewRevised *page, const QString &title)
{
    for (AFListenAudioCardView *card : page->findChildren<AFListenAudioCardView *>())
        if (card->isVisible() && card->audioData().value(QStringLiteral("title")).toString() == title)
            return card;
    return nullptr;
}

void press(QWidget *card)
{
    const QPointF at(card->width() / 2.0, card->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonPress, at, card->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(card, &event);
    QMouseEvent release(QEvent::MouseButtonRelease, at, card->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(card, &release);
}

void report(const char *name, const QList<double> &values)
{
    std::printf("%-36s median %8.2f ms   min %8.2f   max %8.2f   (%lld runs)\n", name, median(values),
                percentile(values, 0.0), percentile(values, 1.0), static_cast<long long>(values.size()));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shots::useTemporaryHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nqt.multimedia.*=false"));
#ifdef HALVERN_SOURCE_DIR
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); // the pages' pictures
#endif

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    auto tree = standin::RemoteTree::of(service);
    auto host = standin::DownloadHost::of(service);
    const QByteArray tone = standin::makeAudioTone(QStringLiteral("mp3"), 1300); // about thirty seconds
    if (tone.isEmpty())
        return 2;
    const QString fileID = host->addFile(QStringLiteral("0"), QStringLiteral("tone.mp3"), tone.size(), 1);
    host->replaceContent(fileID, tone);
    const QString pickCode = tree->entry(fileID)->pickCode;
    standin::ListenCollection list;
    list.title = kWithPick;
    list.fileIDs << fileID;
    list.addedTime = 1700000000;
    const QString listID = standin::listenStandin(service).addList(kUserID, list);

    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), kUserID.toLongLong()},
                                                    {QStringLiteral("user_name"), QStringLiteral("bench")}});
    user->setCookie(standin::authStandin(service).openSession(kUserID));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    // The listen page's first list: the stand-in's own entry of the list, and the same list once
    // more without its pick code.
    {
        const QJsonObject withPick{{"id", listID.toLongLong()}, {"title", kWithPick},   {"n", kWithPick},
                                   {"files_count", 1},          {"pick_code", pickCode}, {"created_time", 1700000000}};
        QJsonObject withoutPick = withPick;
        withoutPick.remove(QStringLiteral("pick_code"));
        withoutPick.insert(QStringLiteral("title"), kWithoutPick);
        withoutPick.insert(QStringLiteral("n"), kWithoutPick);
        standin::ScriptedReply reply;
        reply.body = QJsonDocument(QJsonObject{{"state", true},
                                               {"data", QJsonObject{{"list", QJsonArray{withPick, withoutPick}},
                                                                    {"count", 2}}}})
                         .toJson(QJsonDocument::Compact);
        tree->script(QStringLiteral("/multimedia/listen"), reply);
    }

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    shots::settle(500);
    window.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("我听"));
    AFMediaPage &media = window.page<AFMediaPage>();
    AFMyListenViewRevised *listenPage = media.myListenViewRevised();
    if (!listenPage
        || !spinUntil([&] { return cardTitled(listenPage, kWithPick) && cardTitled(listenPage, kWithoutPick); })) {
        std::fprintf(stderr, "the listen page did not show the two cards\n");
        return 3;
    }
    shots::settle(300);

    const auto engine = AFAudioPlayerManager::sharedManager();
    const QString listAddress = AFServiceHosts::address(AFServiceHosts::Role::WebAPI,
                                                        QStringLiteral("/multimedia/listen?multimedia_id=") + listID);

    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 15;
    QList<double> bare, withPick, roundTrip, withoutPick;
    for (int run = 0; run <= runs; ++run) {
        const bool warmUp = run == 0;

        // The engine started directly, as the road starts it.
        {
            auto track = std::make_shared<AFAudioInfo>();
            track->setFileID(fileID);
            track->setPickCode(pickCode);
            track->setTitle(kWithPick);
            track->setFileName(kWithPick);
            const AFAudioInfoPtr before = model()->currentAudio();
            QElapsedTimer clock;
            clock.start();
            engine->clearPlaylist();
            engine->setPlaylist({track});
            engine->playListenAudioAtIndex(0);
            if (!spinUntil([&] { return startedOtherThan(before) || failed(); }) || failed()) {
                std::fprintf(stderr, "the engine did not start\n");
                return 4;
            }
            if (!warmUp)
                bare << msSince(clock);
            quiet();
        }

        // A card with a pick code.
        {
            AFListenAudioCardView *card = cardTitled(listenPage, kWithPick);
            const AFAudioInfoPtr before = model()->currentAudio();
            QElapsedTimer clock;
            clock.start();
            press(card);
            if (!spinUntil([&] { return startedOtherThan(before) || failed(); }) || failed()) {
                std::fprintf(stderr, "the card with a pick code did not start the engine\n");
                return 5;
            }
            if (!warmUp)
                withPick << msSince(clock);
            quiet();
        }

        // One round trip of the list request.
        {
            std::atomic<qint64> answeredAt{-1};
            QElapsedTimer clock;
            clock.start();
            bool ok = false;
            AFNetworkManager::sharedManager()->sendRequest(
                listAddress, QStringLiteral("GET"), {}, std::nullopt,
                [&](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                    ok = !error && data && data->contains("files_data");
                    answeredAt = clock.nsecsElapsed();
                });
            if (!spinUntil([&] { return answeredAt >= 0; }) || !ok) {
                std::fprintf(stderr, "the list request failed\n");
                return 6;
            }
            if (!warmUp)
                roundTrip << double(answeredAt) / 1e6;
            shots::settle(20);
        }

        // A card without a pick code.
        {
            AFListenAudioCardView *card = cardTitled(listenPage, kWithoutPick);
            const AFAudioInfoPtr before = model()->currentAudio();
            QElapsedTimer clock;
            clock.start();
            press(card);
            if (!spinUntil([&] { return startedOtherThan(before) || failed(); }) || failed()) {
                std::fprintf(stderr, "the card without a pick code did not start the engine\n");
                return 7;
            }
            if (!warmUp)
                withoutPick << msSince(clock);
            quiet();
        }
    }

    // Re-showing a kept page after the drive, each page in turn.
    QList<double> listenShown, listenCall, watchShown, watchCall;
    window.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("我看"));
    shots::settle(800); // the watch page's first lists
    for (int run = 0; run <= runs; ++run) {
        const bool warmUp = run == 0;
        for (const QString &function : {QStringLiteral("我听"), QStringLiteral("我看")}) {
            window.switchToTabContent(0); // the drive
            shots::settle(200);
            QWidget *page = function == QStringLiteral("我听") ? static_cast<QWidget *>(media.myListenViewRevised())
                                                               : static_cast<QWidget *>(media.myWatchViewRevised());
            bench::SubtreePaintWatch watch(page);
            QElapsedTimer clock;
            clock.start();
            window.commonFunctionsViewDidClickFunction(nullptr, function);
            const double call = msSince(clock);
            if (!spinUntil([&] { return watch.painted; }, 5000)) {
                std::fprintf(stderr, "the page was not painted again\n");
                return 8;
            }
            const double shown = msSince(clock);
            if (media.myListenViewRevised() != listenPage) {
                std::fprintf(stderr, "the listen page was made again\n");
                return 9;
            }
            if (!warmUp) {
                (function == QStringLiteral("我听") ? listenShown : watchShown) << shown;
                (function == QStringLiteral("我听") ? listenCall : watchCall) << call;
            }
            shots::settle(200);
        }
    }

    std::printf("%d runs, interleaved; load at the end: ", runs);
    std::fflush(stdout);
    if (FILE *load = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, load))
            std::printf("%s", line);
        std::fclose(load);
    }
    report("bare engine start", bare);
    report("card with pick code to start", withPick);
    report("list request round trip", roundTrip);
    report("card without pick code to start", withoutPick);
    report("re-show 我听: route to paint", listenShown);
    report("re-show 我听: route call", listenCall);
    report("re-show 我看: route to paint", watchShown);
    report("re-show 我看: route call", watchCall);
    const double pickOver = median(withPick) - median(bare);
    const double noPickOver = median(withoutPick) - median(bare) - median(roundTrip);
    std::printf("card with pick code over the bare start: %+.2f ms — aim ≤ 5 ms\n", pickOver);
    std::printf("card without pick code over bare start + round trip: %+.2f ms — aim ≤ 5 ms\n", noPickOver);
    std::printf("re-show: 我听 %.2f ms, 我看 %.2f ms — aim under 16 ms\n", median(listenShown), median(watchShown));
    return 0;
}
