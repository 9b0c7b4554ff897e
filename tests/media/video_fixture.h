#pragma once

// What the video engine's tests share: a scriptable player with a picture, a delegate that writes
// down what it hears, media files made by GStreamer at test time, and a small HTTP client.
#include "media/AFVideoPlaybackBackend.h"
#include "media/AFVideoPlayerModel.h"
#include "model/AFFileNode.h"
#include "net/AFCryptoUtility.h"
#include "tests/support/main_loop.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/remote_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <cstdio>

namespace tests {

// A player whose state a test sets and whose calls it reads. The state outlives the player.
class FakeVideoBackend final : public AFVideoPlaybackBackend {
public:
    struct State {
        QList<QUrl> sources;
        bool playing = false;
        float speed = 1.0f;
        float volumeLevel = 1.0f;
        bool mute = false;
        std::optional<double> position;
        std::optional<double> length;
        QList<QPair<double, double>> ranges;
        Status status = Status::Unknown;
        platform::OptionalError playerError;
        Events events;
        FrameHandler frames;
        QList<double> seeks;
        QStringList calls; // "play", "pause", "rate 1.25", "seek 12.0"
        std::function<void(const QUrl &)> sourceSet; // called inside setSource, with the address
    };

    explicit FakeVideoBackend(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void setEvents(Events events) override { m_state->events = std::move(events); }
    void setSource(const QUrl &address) override
    {
        m_state->sources << address;
        m_state->status = Status::Unknown;
        m_state->position = 0.0;
        if (m_state->sourceSet)
            m_state->sourceSet(address);
    }
    void play() override
    {
        m_state->playing = true;
        m_state->calls << QStringLiteral("play");
    }
    void pause() override
    {
        m_state->playing = false;
        m_state->calls << QStringLiteral("pause");
    }
    void setPlaybackRate(float rate) override
    {
        m_state->speed = rate;
        m_state->calls << QStringLiteral("rate %1").arg(rate, 0, 'f', 2);
    }
    float rate() const override { return m_state->playing ? m_state->speed : 0.0f; }
    void setVolume(float volume) override { m_state->volumeLevel = volume; }
    float volume() const override { return m_state->volumeLevel; }
    void setMuted(bool muted) override { m_state->mute = muted; }
    bool isMuted() const override { return m_state->mute; }
    void setFrameHandler(FrameHandler handler) override { m_state->frames = std::move(handler); }
    void seek(double seconds, std::function<void(bool)> completion) override
    {
        m_state->seeks << seconds;
        m_state->calls << QStringLiteral("seek %1").arg(seconds, 0, 'f', 1);
        m_state->position = seconds;
        if (completion)
            completion(true);
    }
    std::optional<double> currentTime() const override { return m_state->position; }
    std::optional<double> duration() const override { return m_state->length; }
    QList<QPair<double, double>> loadedTimeRanges() const override { return m_state->ranges; }
    Status status() const override { return m_state->status; }
    bool hasSource() const override { return !m_state->sources.isEmpty(); }
    platform::OptionalError error() const override { return m_state->playerError; }

    // The player reports its source ready (with `length` seconds) or failed.
    static void becomeReady(State &state, double length)
    {
        state.length = length;
        state.status = Status::ReadyToPlay;
        if (state.events.statusChanged)
            state.events.statusChanged(Status::ReadyToPlay);
    }
    static void fail(State &state)
    {
        state.status = Status::Failed;
        state.playerError = platform::Error(QStringLiteral("QMediaPlayer"), 1, QStringLiteral("Could not open resource"));
        if (state.events.statusChanged)
            state.events.statusChanged(Status::Failed);
    }

private:
    std::shared_ptr<State> m_state;
};

// Writes down every message: "state 2", "fail <domain> <code> <text>", "finish", "buffer 0.50".
class RecordingVideoDelegate : public AFVideoPlayerModelDelegate {
public:
    void videoPlayerModelDidChangeState(AFVideoPlayerModel *, qint64 state) override
    {
        events << QStringLiteral("state %1").arg(state);
        states << state;
    }
    void videoPlayerModelDidUpdateProgress(AFVideoPlayerModel *, double time, double duration) override
    {
        ++progressTicks;
        lastTime = time;
        lastDuration = duration;
    }
    void videoPlayerModelDidUpdateBufferProgress(AFVideoPlayerModel *, double progress) override
    {
        events << QStringLiteral("buffer %1").arg(progress, 0, 'f', 2);
    }
    void videoPlayerModelDidFailWithError(AFVideoPlayerModel *, const platform::Error &error) override
    {
        events << QStringLiteral("fail %1 %2 %3").arg(error.domain).arg(error.code).arg(error.localizedDescription);
        lastError = error;
    }
    void videoPlayerModelDidFinishPlaying(AFVideoPlayerModel *) override { events << QStringLiteral("finish"); }
    void videoPlayerModelDidOutputFrame(AFVideoPlayerModel *, const QImage &frame) override
    {
        ++frames;
        lastFrameSize = frame.size();
    }

    QStringList events;
    QList<qint64> states;
    platform::OptionalError lastError;
    int progressTicks = 0;
    double lastTime = -1;
    double lastDuration = -1;
    int frames = 0;
    QSize lastFrameSize;
};

// Media made by gst-launch-1.0 when a test first asks: an H.264/AAC MP4 (moov first) and an HLS
// stream (playlist and MPEG-TS segments), 160 × 120 at 30 frames a second. They are made once for
// every process of the test binary, in a folder beside it, each made aside and moved into place
// whole, so that processes that make one at the same moment both find a whole one.
class MediaFixtures {
public:
    static MediaFixtures &shared()
    {
        static MediaFixtures fixtures;
        return fixtures;
    }

    // The MP4's path (empty when it could not be made).
    QString mp4(int seconds = 3)
    {
        const int frames = seconds * 30;
        const int audioBuffers = seconds * 44100 / 1024 + 1;
        return made(QStringLiteral("clip-%1.mp4").arg(seconds), [&](const QString &staging) {
            const QString pipeline =
                QStringLiteral("videotestsrc num-buffers=%1 ! video/x-raw,width=160,height=120,framerate=30/1 ! openh264enc gop-size=30 ! "
                               "h264parse ! mux. audiotestsrc num-buffers=%2 samplesperbuffer=1024 ! audioconvert ! avenc_aac ! mux. "
                               "mp4mux name=mux faststart=true ! filesink location=clip.mp4")
                    .arg(frames)
                    .arg(audioBuffers);
            return run(pipeline, staging) ? staging + QStringLiteral("/clip.mp4") : QString();
        });
    }

    // The folder holding index.m3u8 and its segments (empty when it could not be made).
    QString hls(int seconds = 3)
    {
        return made(QStringLiteral("hls-%1").arg(seconds), [&](const QString &staging) {
            const QString folder = staging + QStringLiteral("/hls");
            QDir().mkpath(folder);
            const QString pipeline =
                QStringLiteral("videotestsrc num-buffers=%1 ! video/x-raw,width=160,height=120,framerate=30/1 ! openh264enc gop-size=30 ! "
                               "h264parse ! hlssink2 location=seg%05d.ts playlist-location=index.m3u8 target-duration=1 "
                               "max-files=0 playlist-length=0")
                    .arg(seconds * 30);
            return run(pipeline, folder) && QFile::exists(folder + QStringLiteral("/index.m3u8")) ? folder : QString();
        });
    }

private:
    MediaFixtures()
        : m_folder(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/media-fixtures"))
    {
    }

    // `name` in the fixtures' folder, made by `make` in a staging folder of its own (returning what
    // it made there, or empty) and renamed into place; empty when it could not be made.
    QString made(const QString &name, const std::function<QString(const QString &staging)> &make)
    {
        const QString path = m_folder + QLatin1Char('/') + name;
        if (QFileInfo::exists(path))
            return path;
        QDir().mkpath(m_folder);
        QTemporaryDir staging(m_folder + QStringLiteral("/staging-XXXXXX"));
        const QString result = staging.isValid() ? make(staging.path()) : QString();
        if (result.isEmpty())
            return QString();
        // A rename onto a name another process made first fails; that one is as good.
        ::rename(QFile::encodeName(result).constData(), QFile::encodeName(path).constData());
        return QFileInfo::exists(path) ? path : QString();
    }

    // gst-launch-1.0 with `pipeline` in `folder`. Its splitting muxer now and then never finishes
    // (every streaming thread idle, the end of stream never reaching the bus): a run that has not
    // ended in 20 seconds is stopped and made again, up to three times.
    static bool run(const QString &pipeline, const QString &folder)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QProcess process;
            process.setWorkingDirectory(folder);
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral("gst-launch-1.0"), QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline));
            if (process.waitForFinished(20000))
                return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
            process.kill();
            process.waitForFinished();
            for (const QString &left : QDir(folder).entryList(QDir::Files))
                QFile::remove(folder + QLatin1Char('/') + left);
        }
        return false;
    }

    QString m_folder;
};

// The stand-in codec library for the encoded play-data road, and the M key handed to the
// stand-in's tree; false when the codec did not load.
inline bool startVideoStandin(standin::RemoteTree &tree)
{
    qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
    AFCryptoUtility::cleanup();
    if (!AFCryptoUtility::mVexoEncode("key"))
        return false;
    tree.setMKey(AFCryptoUtility::currentMKey());
    return true;
}

// Undoes startVideoStandin and useFakeVideoPlayers.
inline void stopVideoStandin()
{
    AFVideoPlayerModel::setBackendFactory({});
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    AFCryptoUtility::cleanup();
}

// Engines made from now on get scripted players sharing the returned state.
inline std::shared_ptr<FakeVideoBackend::State> useFakeVideoPlayers()
{
    auto state = std::make_shared<FakeVideoBackend::State>();
    AFVideoPlayerModel::setBackendFactory([state] { return std::make_unique<FakeVideoBackend>(state); });
    return state;
}

// One HTTP exchange with a server on 127.0.0.1, made synchronously.
struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    QByteArray body;
    std::string header(const std::string &name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

inline HttpAnswer httpGet(const QUrl &url, const httplib::Headers &headers = {}, bool head = false)
{
    httplib::Client client(url.host().toStdString(), url.port());
    client.set_read_timeout(10, 0);
    const std::string path = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString();
    const auto result = head ? client.Head(path, headers) : client.Get(path, headers);
    HttpAnswer answer;
    if (!result)
        return answer;
    answer.status = result->status;
    for (const auto &[name, value] : result->headers)
        answer.headers[QByteArray::fromStdString(name).toLower().toStdString()] = value;
    answer.body = QByteArray::fromStdString(result->body);
    return answer;
}

// The stand-in with its video endpoints and a file host, for tests with the real player: the
// fixtures' MP4 and HLS are made by gst-launch-1.0.
class RealPlayerStandin : public ::testing::Test, protected SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
            << "gstreamer1.0-tools (scripts/install-deps.sh)";
        ASSERT_TRUE(start());
        ASSERT_TRUE(startVideoStandin(*tree));
        host = standin::DownloadHost::of(service);
    }
    void TearDown() override { stopVideoStandin(); }

    // A video in the root folder with `content`, as the client's record of it.
    std::shared_ptr<AFFileNode> addVideo(const QString &name, const QByteArray &content,
                                         const QString &shareID = QString())
    {
        const QString id = host->addFileWithContent(QStringLiteral("0"), name, content);
        auto node = std::make_shared<AFFileNode>();
        node->setFileID(id);
        node->setFileName(name);
        node->setPickCode(tree->entry(id)->pickCode);
        node->setShareID(shareID);
        return node;
    }

    std::shared_ptr<standin::DownloadHost> host;
};

} // namespace tests
