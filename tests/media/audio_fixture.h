#pragma once

// What the audio engine's tests share: a scriptable player back end, a delegate that writes down
// what it hears, and the stand-in with audio files in the drive.
#include "media/AFAudioPlaybackBackend.h"
#include "media/AFAudioPlayerManager.h"
#include "media/AFAudioPlayerModel.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_music.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace tests {

// A player back end whose state a test sets and whose calls it reads. The state outlives the
// back end (the engine releases it on stop).
class FakeAudioBackend final : public AFAudioPlaybackBackend {
public:
    struct State {
        QList<QUrl> sources;
        bool playing = false;
        float speed = 1.0f;
        float volumeLevel = 1.0f;
        std::optional<double> position;
        std::optional<double> length;
        QList<QPair<double, double>> ranges;
        Status status = Status::Unknown;
        platform::OptionalError playerError;
        Events events;
        QList<double> seeks;
        bool completeSeeks = true; // at once; otherwise `pendingSeek` waits for the test
        std::function<void(bool)> pendingSeek;
        int created = 0;
        int destroyed = 0;
    };

    explicit FakeAudioBackend(std::shared_ptr<State> state) : m_state(std::move(state)) { ++m_state->created; }
    ~FakeAudioBackend() override { ++m_state->destroyed; }

    void setEvents(Events events) override { m_state->events = std::move(events); }
    void setSource(const QUrl &address) override
    {
        m_state->sources << address;
        m_state->status = Status::Unknown;
        m_state->position = 0.0;
    }
    void play() override { m_state->playing = true; }
    void pause() override { m_state->playing = false; }
    void setPlaybackRate(float rate) override { m_state->speed = rate; }
    float rate() const override { return m_state->playing ? m_state->speed : 0.0f; }
    void setVolume(float volume) override { m_state->volumeLevel = volume; }
    float volume() const override { return m_state->volumeLevel; }
    void seek(double seconds, std::function<void(bool)> completion) override
    {
        m_state->seeks << seconds;
        if (m_state->completeSeeks) {
            m_state->position = seconds;
            completion(true);
        } else {
            m_state->pendingSeek = std::move(completion);
        }
    }
    std::optional<double> currentTime() const override { return m_state->position; }
    std::optional<double> duration() const override { return m_state->length; }
    QList<QPair<double, double>> loadedTimeRanges() const override { return m_state->ranges; }
    Status status() const override { return m_state->status; }
    bool hasSource() const override { return !m_state->sources.isEmpty(); }
    platform::OptionalError error() const override { return m_state->playerError; }

private:
    std::shared_ptr<State> m_state;
};

// Writes down every callback as a short line: "state 3", "audio <file name>", "progress 1.0/10.0",
// "finish <file name>", "fail <domain> <code> <text>", "buffer 0.25".
class RecordingAudioDelegate : public AFAudioPlayerManagerDelegate {
public:
    void audioPlayerManagerDidChangePlayState(AFAudioPlayerManager *, qint64 state) override
    {
        events << QStringLiteral("state %1").arg(state);
    }
    void audioPlayerManagerDidUpdateProgress(AFAudioPlayerManager *, double time, double duration) override
    {
        events << QStringLiteral("progress %1/%2").arg(time, 0, 'f', 1).arg(duration, 0, 'f', 1);
        lastTime = time;
    }
    void audioPlayerManagerDidFinishPlayingAudio(AFAudioPlayerManager *, const AFAudioInfoPtr &audio) override
    {
        events << QStringLiteral("finish %1").arg(audio ? audio->fileName() : QStringLiteral("-"));
    }
    void audioPlayerManagerDidFailWithError(AFAudioPlayerManager *, const platform::Error &error) override
    {
        events << QStringLiteral("fail %1 %2 %3").arg(error.domain).arg(error.code).arg(error.localizedDescription);
    }
    void audioPlayerManagerDidUpdateBufferProgress(AFAudioPlayerManager *, float fraction) override
    {
        events << QStringLiteral("buffer %1").arg(fraction, 0, 'f', 2);
    }
    void audioPlayerManagerDidChangeCurrentAudio(AFAudioPlayerManager *, const AFAudioInfoPtr &audio) override
    {
        events << QStringLiteral("audio %1").arg(audio ? audio->fileName() : QStringLiteral("-"));
    }

    // The events that start with `prefix`.
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }

    QStringList events;
    double lastTime = -1;
};

// The stand-in with a signed-in user and audio files in the drive; the engine's delegate set.
class AudioServiceTest : public ::testing::Test, protected SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        host = standin::DownloadHost::of(service);
        engine = AFAudioPlayerManager::sharedManager();
        delegate = std::make_shared<RecordingAudioDelegate>();
        engine->setDelegate(delegate);
    }

    // An audio file of the drive (with `bytes` as its content when given) and its track.
    AFAudioInfoPtr addTrack(const QString &name, const QByteArray &bytes = QByteArray(), const QString &folder = QStringLiteral("0"))
    {
        const QString id = host->addFile(folder, name, bytes.isEmpty() ? 4096 : bytes.size(), 7);
        if (!bytes.isEmpty())
            host->replaceContent(id, bytes);
        const auto entry = tree->entry(id);
        auto audio = std::make_shared<AFAudioInfo>();
        audio->setFileID(id);
        audio->setFileName(name);
        audio->setPickCode(entry->pickCode);
        return audio;
    }

    // A scripted reply for the next request to a webapi path.
    void scriptReply(const QString &path, const QByteArray &body, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        standin::ScriptedReply reply;
        reply.body = body;
        reply.delay = delay;
        tree->script(path, reply);
    }

    std::shared_ptr<standin::DownloadHost> host;
    std::shared_ptr<AFAudioPlayerManager> engine;
    std::shared_ptr<RecordingAudioDelegate> delegate;
};

} // namespace tests
