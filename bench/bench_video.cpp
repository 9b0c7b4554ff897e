// The video engine's stream relay against the bare player, offscreen, on the stand-in:
//
//   BM_FirstFrame/<relay>/<hls>   open → first decoded picture, the media module's player on the
//                                 relay's address (1) or the direct one (0); MP4 (0) or HLS (1)
//   BM_Seek/<relay>               seek to 60 % of a 60 s MP4 → the next picture
//   BM_GstLaunchFirstFrame/<hls>  gst-launch-1.0 uridecodebin … num-buffers=1, less the same tool's
//                                 start-up with an empty pipeline
//   BM_CurlThroughput/<tls>       curl of a 300 MB file through the relay and direct, in turns
//                                 (MB/s each, the median of relayed ÷ direct per turn), and the
//                                 process's resident memory growth over the relayed transfers;
//                                 from the stand-in's plain-http file host (0) or an https server
//                                 (1: the relay decrypts, curl direct decrypts itself)
//
// Aims: relay ≤ 1.2 × bare + 15 ms (first frame, seek); throughput ≥ 0.8 × direct; memory growth
// ≤ 16 MiB. The module is warmed by one untimed open first.
#include "bench/bench_stats.h"
#include "media/AFVideoPlaybackBackend.h"
#include "media/AFVideoStreamRelay.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_video.h"
#include "tools/standin/http_server.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

struct Setup {
    QTemporaryDir folder;
    standin::VexoService service;
    QUrl mp4;
    QUrl hls;
    QUrl big;
    std::unique_ptr<standin::HttpServer> secure; // the same size of body over https
    QUrl bigTls;
    QString secureAuthority;                     // the certificate that server's clients trust
    AFVideoStreamRelay relay;
    AFCreateVideoBackendFunction create = nullptr;

    static bool gst(const QString &pipeline, const QString &folder)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("gst-launch-1.0"), QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline));
        return process.waitForFinished(300000) && process.exitCode() == 0;
    }

    Setup()
    {
        QLibrary module(QStringLiteral(HALVERN_MEDIA_MODULE_PATH));
        create = reinterpret_cast<AFCreateVideoBackendFunction>(module.resolve(kAFCreateVideoBackendSymbol));
        if (!service.start())
            return;
        auto host = standin::DownloadHost::of(service);
        big = QUrl(host->addressOf(host->addSparseFile(QStringLiteral("0"), QStringLiteral("big.bin"), 300LL * 1000 * 1000, 9)));

        standin::HttpServer::Options options;
        options.https = true;
        options.tcpNoDelay = true;
        secure = std::make_unique<standin::HttpServer>(options);
        secure->route(QStringLiteral("GET"), QStringLiteral("/big.bin"), [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(size_t(300LL * 1000 * 1000), "application/octet-stream",
                                     [](size_t, size_t length, httplib::DataSink &sink) {
                                         static const std::string piece(256 * 1024, '\x09');
                                         return sink.write(piece.data(), std::min(length, piece.size()));
                                     });
        });
        if (secure->start() && secure->certificate()) {
            bigTls = QUrl(secure->baseUrl().toString() + QStringLiteral("/big.bin"));
            secureAuthority = secure->certificate()->certificateFile;
            // The relay trusts what the file SSL_CERT_FILE names, as the client does.
            qputenv("SSL_CERT_FILE", QFile::encodeName(secureAuthority));
        }
    }

    // The MP4 and HLS clips, made on first use (the throughput runs need neither).
    void makeClips()
    {
        if (clipsMade || big.isEmpty())
            return;
        clipsMade = true;
        const QString mp4Path = folder.filePath(QStringLiteral("clip.mp4"));
        gst(QStringLiteral("videotestsrc num-buffers=1800 ! video/x-raw,width=640,height=360,framerate=30/1 ! openh264enc gop-size=30 ! "
                           "h264parse ! mux. audiotestsrc num-buffers=2600 samplesperbuffer=1024 ! audioconvert ! avenc_aac ! mux. "
                           "mp4mux name=mux faststart=true ! filesink location=%1")
                .arg(mp4Path),
            folder.path());
        const QString hlsFolder = folder.filePath(QStringLiteral("hls"));
        QDir().mkpath(hlsFolder);
        gst(QStringLiteral("videotestsrc num-buffers=300 ! video/x-raw,width=640,height=360,framerate=30/1 ! openh264enc gop-size=30 ! "
                           "h264parse ! hlssink2 location=seg%05d.ts playlist-location=index.m3u8 target-duration=1 max-files=0 playlist-length=0"),
            hlsFolder);
        auto host = standin::DownloadHost::of(service);
        QFile file(mp4Path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        mp4 = QUrl(host->addressOf(host->addFileWithContent(QStringLiteral("0"), QStringLiteral("clip.mp4"), file.readAll())));
        const QString streamID = standin::RemoteTree::of(service)->addFile(QStringLiteral("0"), QStringLiteral("hls.mp4"), 1);
        standin::videoStandin(service).setHLSFolder(streamID, hlsFolder);
        const QString token = QString::fromLatin1(QUrl::toPercentEncoding(standin::videoStandin(service).shareToken(QStringLiteral("B1"))));
        hls = QUrl(service.baseUrl(QStringLiteral("download")).toString()
                   + QStringLiteral("/hls/s/B1/%1/index.m3u8?token=%2&token_time=1").arg(streamID, token));
    }
    bool clipsMade = false;
};

Setup &setup()
{
    static Setup instance;
    return instance;
}

Setup &withClips()
{
    setup().makeClips();
    return setup();
}

// Milliseconds from setSource to the first picture (and, with `seekTo`, from the seek to the next).
double firstFrame(const QUrl &address, double seekTo = -1)
{
    std::unique_ptr<AFVideoPlaybackBackend> player(setup().create());
    QElapsedTimer clock;
    bool framed = false;
    bool ready = false;
    player->setVolume(0);
    player->setFrameHandler([&](const QImage &) { framed = true; });
    AFAudioPlaybackBackend::Events events;
    events.statusChanged = [&](AFAudioPlaybackBackend::Status status) { ready = status == AFAudioPlaybackBackend::Status::ReadyToPlay; };
    player->setEvents(events);
    clock.start();
    player->setSource(address);
    player->play();
    QElapsedTimer limit;
    limit.start();
    while (!framed && limit.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    double ms = bench::msSince(clock);
    if (seekTo >= 0) {
        while (!ready && limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        framed = false;
        bool seeked = false;
        clock.restart();
        player->seek(seekTo, [&](bool) { seeked = true; });
        while (!(seeked && framed) && limit.elapsed() < 40000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms = bench::msSince(clock);
    }
    player->setSource(QUrl());
    return ms;
}

QUrl through(bool relay, const QUrl &direct, QString *token = nullptr)
{
    if (!relay)
        return direct;
    const auto stream = setup().relay.open(direct, QStringLiteral("Halvern-Bench"), QString());
    if (token)
        *token = stream->token;
    return stream->address;
}

void BM_FirstFrame(benchmark::State &state)
{
    const bool relay = state.range(0) != 0;
    const QUrl direct = state.range(1) != 0 ? withClips().hls : withClips().mp4;
    if (!setup().create || direct.isEmpty()) {
        state.SkipWithError("no media module or no fixture");
        return;
    }
    firstFrame(through(relay, direct)); // warm
    QList<double> runs;
    for (auto _ : state) {
        QString token;
        const QUrl address = through(relay, direct, &token);
        const double ms = firstFrame(address);
        state.SetIterationTime(ms / 1000);
        runs << ms;
        if (relay)
            setup().relay.close(token);
    }
    state.counters["p50_ms"] = bench::percentile(runs, 0.5);
}
BENCHMARK(BM_FirstFrame)->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_Seek(benchmark::State &state)
{
    const bool relay = state.range(0) != 0;
    if (!setup().create || withClips().mp4.isEmpty()) {
        state.SkipWithError("no media module or no fixture");
        return;
    }
    QList<double> runs;
    for (auto _ : state) {
        const double ms = firstFrame(through(relay, setup().mp4), 36.0);
        state.SetIterationTime(ms / 1000);
        runs << ms;
    }
    state.counters["p50_ms"] = bench::percentile(runs, 0.5);
}
BENCHMARK(BM_Seek)->Arg(0)->Arg(1)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

double timedRun(const QString &program, const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return bench::msSince(clock);
}

void BM_GstLaunchFirstFrame(benchmark::State &state)
{
    const QUrl direct = state.range(0) != 0 ? withClips().hls : withClips().mp4;
    QList<double> runs;
    for (auto _ : state) {
        const double empty = timedRun(QStringLiteral("gst-launch-1.0"),
                                      QProcess::splitCommand(QStringLiteral("-q fakesrc num-buffers=1 ! fakesink")));
        const double full = timedRun(QStringLiteral("gst-launch-1.0"),
                                     QProcess::splitCommand(QStringLiteral("-q uridecodebin uri=%1 caps=video/x-raw ! fakesink num-buffers=1")
                                                                .arg(direct.toString(QUrl::FullyEncoded))));
        state.SetIterationTime(std::max(0.0, full - empty) / 1000);
        runs << full - empty;
    }
    state.counters["p50_ms"] = bench::percentile(runs, 0.5);
}
BENCHMARK(BM_GstLaunchFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Seconds that curl takes to fetch `address` whole (an https one trusting `authority`).
double curlSeconds(const QUrl &address, const QString &authority = QString())
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null")};
    if (!authority.isEmpty())
        arguments << QStringLiteral("--cacert") << authority;
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments << address.toString(QUrl::FullyEncoded));
    QElapsedTimer clock;
    clock.start();
    // The relay and the stand-in serve on threads of their own: this one only waits (a loop of
    // processEvents would spin here, taking a core from them).
    curl.waitForFinished(300000);
    return bench::msSince(clock) / 1000;
}

// Direct and relayed fetches alternate (which goes first, too), so that both see the same load.
void BM_CurlThroughput(benchmark::State &state)
{
    const bool tls = state.range(0) != 0;
    const QUrl source = tls ? setup().bigTls : setup().big;
    if (source.isEmpty()) {
        state.SkipWithError("no file host");
        return;
    }
    QList<double> direct;
    QList<double> relayed;
    QList<double> ratios;
    qint64 growth = 0;
    for (auto _ : state) {
        const bool relayFirst = relayed.size() % 2 == 1;
        double directSeconds = 0;
        double relaySeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == relayFirst) {
                const QUrl address = through(true, source);
                const qint64 before = residentKiB();
                relaySeconds = curlSeconds(address);
                growth = std::max(growth, residentKiB() - before);
            } else {
                directSeconds = curlSeconds(source, tls ? setup().secureAuthority : QString());
            }
        }
        state.SetIterationTime(relaySeconds);
        direct << 300.0 / directSeconds;
        relayed << 300.0 / relaySeconds;
        ratios << directSeconds / relaySeconds;
    }
    state.counters["direct_MB_per_s"] = bench::percentile(direct, 0.5);
    state.counters["relay_MB_per_s"] = bench::percentile(relayed, 0.5);
    state.counters["relay_to_direct"] = bench::percentile(ratios, 0.5);
    state.counters["rss_growth_KiB"] = double(growth);
}
BENCHMARK(BM_CurlThroughput)->Arg(0)->Arg(1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
