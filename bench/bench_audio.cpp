// The audio engine against the player it drives, on MP3 and M4A tones served by the stand-in in
// this process (offscreen, no sound device; the media module warmed by one throwaway play):
//  - playAudioAtIndex to the first progress report (a new track object each time, so the play
//    address and music information requests are in it), against a bare QMediaPlayer on the same
//    address until it plays with a known duration (when the engine could first report), and
//    against `gst-launch-1.0 uridecodebin uri=… caps=audio/x-raw ! fakesink num-buffers=1` less the
//    start-up of `gst-launch-1.0 fakesrc num-buffers=1 ! fakesink`;
//  - seekToTime to the first progress report past the target, against the bare setPosition until
//    the player's position (polled as fast as the event loop turns) is past the target.
// Aim: the engine at most 1.2 × the bare player + 100 ms (one progress tick).
#include "bench/bench_home.h"
#include "app/AFDataCenter.h"
#include "media/AFAudioPlaybackBackend.h"
#include "media/AFAudioPlayerManager.h"
#include "media/AFAudioPlayerModel.h"
#include "model/AFUserInfo.h"
#include "tools/standin/audio_tone.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

const QString kUserID = QStringLiteral("1001");
const QStringList kFormats{QStringLiteral("mp3"), QStringLiteral("m4a")};
std::shared_ptr<standin::RemoteTree> g_tree;
std::shared_ptr<standin::DownloadHost> g_host;
QMap<QString, QString> g_fileIDs; // by format

bool spinUntil(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > std::chrono::milliseconds(limit).count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

AFAudioInfoPtr trackOf(const QString &format)
{
    auto audio = std::make_shared<AFAudioInfo>();
    audio->setFileID(g_fileIDs.value(format));
    audio->setFileName(QStringLiteral("tone.") + format);
    audio->setPickCode(g_tree->entry(audio->fileID())->pickCode);
    return audio;
}

class ProgressDelegate : public AFAudioPlayerManagerDelegate {
public:
    void audioPlayerManagerDidUpdateProgress(AFAudioPlayerManager *, double time, double) override
    {
        ++reports;
        lastTime = time;
    }
    void audioPlayerManagerDidFailWithError(AFAudioPlayerManager *, const platform::Error &) override { failed = true; }
    int reports = 0;
    double lastTime = -1;
    bool failed = false;
};

std::shared_ptr<ProgressDelegate> engineWithDelegate()
{
    static const auto delegate = std::make_shared<ProgressDelegate>();
    AFAudioPlayerManager::sharedManager()->setDelegate(delegate);
    return delegate;
}

void BM_EnginePlayToFirstProgress(benchmark::State &state)
{
    const QString format = kFormats.at(state.range(0));
    const auto engine = AFAudioPlayerManager::sharedManager();
    const auto delegate = engineWithDelegate();
    for (auto _ : state) {
        engine->setPlaylist({trackOf(format)});
        delegate->reports = 0;
        delegate->failed = false;
        engine->playAudioAtIndex(0);
        if (!spinUntil([&] { return delegate->reports > 0 || delegate->failed; }) || delegate->failed) {
            state.SkipWithError("no progress");
            break;
        }
        state.PauseTiming();
        engine->stop();
        spinUntil([] { return false; }, std::chrono::seconds(0));
        state.ResumeTiming();
    }
    state.SetLabel(format.toStdString());
}
BENCHMARK(BM_EnginePlayToFirstProgress)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_BarePlayerToPlayingWithDuration(benchmark::State &state)
{
    const QString format = kFormats.at(state.range(0));
    const QUrl address(g_host->addressOf(g_fileIDs.value(format)));
    for (auto _ : state) {
        QMediaPlayer player;
        QAudioOutput output;
        player.setAudioOutput(&output);
        player.setSource(address);
        player.play();
        if (!spinUntil([&] { return player.playbackState() == QMediaPlayer::PlayingState && player.duration() > 0; })) {
            state.SkipWithError("the bare player did not start");
            break;
        }
        state.PauseTiming();
        player.stop();
        state.ResumeTiming();
    }
    state.SetLabel(format.toStdString());
}
BENCHMARK(BM_BarePlayerToPlayingWithDuration)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

double runSeconds(const QString &command)
{
    QElapsedTimer timer;
    timer.start();
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"), QStringList{QStringLiteral("-q")} + QProcess::splitCommand(command));
    gst.waitForFinished(60000);
    return timer.nsecsElapsed() / 1e9;
}

// gst-launch decoding the first buffer of the same address, less its own start-up.
void BM_GstLaunchFirstBufferLessStartUp(benchmark::State &state)
{
    const QString format = kFormats.at(state.range(0));
    const QString uri = g_host->addressOf(g_fileIDs.value(format));
    for (auto _ : state) {
        const double startUp = runSeconds(QStringLiteral("fakesrc num-buffers=1 ! fakesink"));
        const double decode = runSeconds(QStringLiteral("uridecodebin uri=%1 caps=audio/x-raw ! fakesink num-buffers=1").arg(uri));
        state.SetIterationTime(std::max(0.0, decode - startUp));
    }
    state.SetLabel(format.toStdString());
}
BENCHMARK(BM_GstLaunchFirstBufferLessStartUp)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// Targets in turn, each far enough from the last that the seek moves.
const double kSeekTargets[] = {12.0, 4.0, 20.0, 8.0};

void BM_EngineSeekToFirstProgressPastTarget(benchmark::State &state)
{
    const auto engine = AFAudioPlayerManager::sharedManager();
    const auto delegate = engineWithDelegate();
    engine->setPlaylist({trackOf(QStringLiteral("mp3"))});
    delegate->reports = 0;
    engine->playAudioAtIndex(0);
    if (!spinUntil([&] { return delegate->reports > 0; })) {
        state.SkipWithError("no progress");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const double target = kSeekTargets[i++ % 4];
        delegate->lastTime = -1;
        engine->seekToTime(target);
        if (!spinUntil([&] { return !engine->isSeekInProgress() && delegate->lastTime > target; })) {
            state.SkipWithError("no progress past the target");
            break;
        }
    }
    engine->stop();
}
BENCHMARK(BM_EngineSeekToFirstProgressPastTarget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

void BM_BareSetPositionToFirstPositionPastTarget(benchmark::State &state)
{
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl(g_host->addressOf(g_fileIDs.value(QStringLiteral("mp3")))));
    player.play();
    // As the engine starts a stream: the speed set once it plays.
    player.setPlaybackRate(1.0);
    if (!spinUntil([&] { return player.playbackState() == QMediaPlayer::PlayingState && player.duration() > 0 && player.position() > 0; })) {
        state.SkipWithError("the bare player did not start");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const qint64 target = qint64(kSeekTargets[i++ % 4] * 1000);
        player.setPosition(target);
        // Polled as fast as the loop turns: the engine's own reading is the player's position.
        if (!spinUntil([&] { return player.position() > target; })) {
            state.SkipWithError("no position past the target");
            break;
        }
    }
    player.stop();
}
BENCHMARK(BM_BareSetPositionToFirstPositionPastTarget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nqt.multimedia.*=false"));

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    g_tree = standin::RemoteTree::of(service);
    g_host = standin::DownloadHost::of(service);
    for (const QString &format : kFormats) {
        // About thirty seconds.
        const QByteArray tone = standin::makeAudioTone(format, 1300);
        if (tone.isEmpty())
            return 2;
        const QString id = g_host->addFile(QStringLiteral("0"), QStringLiteral("tone.") + format, tone.size(), 1);
        g_host->replaceContent(id, tone);
        g_fileIDs.insert(format, id);
    }
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(kUserID);
    user->setCookie(standin::authStandin(service).openSession(kUserID));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    // The throwaway play that loads and starts the media module.
    {
        const auto engine = AFAudioPlayerManager::sharedManager();
        const auto delegate = engineWithDelegate();
        engine->setPlaylist({trackOf(QStringLiteral("mp3"))});
        engine->playAudioAtIndex(0);
        if (!spinUntil([&] { return delegate->reports > 0; }))
            return 3;
        engine->stop();
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
