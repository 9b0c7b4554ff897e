// The audio and video engines' streaming player on Qt Multimedia (GStreamer): a QMediaPlayer with
// a QAudioOutput (an audio-only source plays only with one) and, for video, a QVideoSink whose
// frames leave as images; used on the main thread.
//
// The engine's player model differs from QMediaPlayer's in three places, bridged here:
//  - readiness and failure of a source are one status (ready once, or failed), and an error after
//    readiness is a failure to play to the end;
//  - "rate" is 0 unless it plays, and setting the speed does not start playback;
//  - a seek has a completion: it counts as finished at the next buffered status or at the first
//    position reported at or just past the target (a seek replaced by a new seek or a new source
//    finishes unfinished).
#include "media/AFVideoPlaybackBackend.h"

#include <QAudioOutput>
#include <QImage>
#include <QMediaPlayer>
#include <QMediaTimeRange>
#include <QObject>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <memory>
#include <mutex>

#include <cmath>

namespace {

const QString kErrorDomain = QStringLiteral("QMediaPlayer");
// How far past the target the first reported position may lie and still be the seek's.
constexpr qint64 kSeekLandingWindowMs = 1000;
constexpr qint64 kSeekEarlyToleranceMs = 50;
// How long a loaded source may go without a duration before it is ready without one. The GStreamer
// back end reports the duration just after the loaded status (on a busy machine more than a second
// after it); a stream of unknown length (served without a size, with no header that says) never
// has one, and now and then a source set while the one before it was ending never reports its own.
// Such a source stayed loading for good.
constexpr int kDurationGraceMs = 5000;

class QtPlayerBackend final : public AFVideoPlaybackBackend {
public:
    explicit QtPlayerBackend(bool withPicture)
    {
        m_player.setAudioOutput(&m_output);
        if (withPicture) {
            m_sink = std::make_unique<QVideoSink>();
            m_player.setVideoOutput(m_sink.get());
            // The sink may report from the decoder's thread: the newest frame is kept and one
            // delivery at a time is queued to the main thread.
            QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(),
                             [pending = m_pending](const QVideoFrame &frame) { pending->offer(frame); }, Qt::DirectConnection);
            m_pending->deliver = [this] { deliverFrame(); };
            m_pending->context = &m_context;
        }
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_context,
                         [this](QMediaPlayer::MediaStatus status) { mediaStatusChanged(status); });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_context,
                         [this](QMediaPlayer::Error error, const QString &) { errorOccurred(error); });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_context,
                         [this](qint64 position) { positionChanged(position); });
        QObject::connect(&m_player, &QMediaPlayer::bufferProgressChanged, &m_context, [this](float) {
            if (auto handler = m_events.bufferedRangesChanged)
                handler();
        });
        m_durationGrace.setSingleShot(true);
        m_durationGrace.setInterval(kDurationGraceMs);
        // Not loaded when it ends (stalled, say): the next loaded status waits again.
        QObject::connect(&m_durationGrace, &QTimer::timeout, &m_context, [this] { becomeReadyIfLoaded(true); });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_context, [this](qint64) {
            becomeReadyIfLoaded();
            if (auto handler = m_events.bufferedRangesChanged)
                handler();
        });
    }

    ~QtPlayerBackend() override
    {
        m_pending->close();
        m_context.disconnect();
        QObject::disconnect(&m_player, nullptr, &m_context, nullptr);
        m_player.stop();
    }

    void setEvents(Events events) override { m_events = std::move(events); }

    void setSource(const QUrl &address) override
    {
        finishSeek(false);
        m_status = Status::Unknown;
        m_durationGrace.stop();
        m_endReported = false;
        m_hasSource = !address.isEmpty();
        // Switching stops the old source first, which reports it loaded, with its length: those
        // reports are the old source's, not the new one's being ready. The same address again is
        // not loaded anew; what the player holds is it.
        const bool same = m_player.source() == address;
        m_switching = true;
        m_player.setSource(address);
        m_switching = false;
        if (same)
            becomeReadyIfLoaded();
    }

    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void setPlaybackRate(float rate) override { m_player.setPlaybackRate(rate); }

    float rate() const override
    {
        return m_player.playbackState() == QMediaPlayer::PlayingState ? static_cast<float>(m_player.playbackRate()) : 0.0f;
    }

    void setVolume(float volume) override { m_output.setVolume(volume); }
    void setMuted(bool muted) override { m_output.setMuted(muted); }
    bool isMuted() const override { return m_output.isMuted(); }
    void setFrameHandler(FrameHandler handler) override { m_frameHandler = std::move(handler); }
    float volume() const override { return m_output.volume(); }

    void seek(double seconds, std::function<void(bool finished)> completion) override
    {
        finishSeek(false);
        m_seekTargetMs = static_cast<qint64>(std::llround(seconds * 1000));
        m_seekCompletion = std::move(completion);
        m_seekSawBuffering = false;
        m_player.setPosition(m_seekTargetMs);
    }

    std::optional<double> currentTime() const override
    {
        if (!m_hasSource)
            return std::nullopt;
        return m_player.position() / 1000.0;
    }

    std::optional<double> duration() const override
    {
        const qint64 ms = m_player.duration();
        if (!m_hasSource || ms <= 0)
            return std::nullopt;
        return ms / 1000.0;
    }

    QList<QPair<double, double>> loadedTimeRanges() const override
    {
        QList<QPair<double, double>> ranges;
        for (const QMediaTimeRange::Interval &interval : m_player.bufferedTimeRange().intervals())
            ranges.append({interval.start() / 1000.0, (interval.end() - interval.start()) / 1000.0});
        // The GStreamer back end reports its buffer as a fill level only: a full buffer of a
        // loaded source is the whole of it.
        if (ranges.isEmpty() && m_status == Status::ReadyToPlay && m_player.bufferProgress() >= 1.0f && m_player.duration() > 0)
            ranges.append({0.0, m_player.duration() / 1000.0});
        return ranges;
    }

    Status status() const override { return m_status; }
    bool hasSource() const override { return m_hasSource; }

    platform::OptionalError error() const override
    {
        if (m_player.error() == QMediaPlayer::NoError)
            return std::nullopt;
        return platform::Error(kErrorDomain, static_cast<int>(m_player.error()), m_player.errorString());
    }

private:
    void mediaStatusChanged(QMediaPlayer::MediaStatus status)
    {
        switch (status) {
        case QMediaPlayer::StalledMedia:
            m_stalled = true;
            if (auto handler = m_events.bufferEmpty)
                handler();
            break;
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::BufferingMedia:
            m_endReported = false; // off its end again (played over, or sought back): a next end is new
            becomeReadyIfLoaded();
            if (m_stalled && status == QMediaPlayer::BufferedMedia) {
                m_stalled = false;
                if (auto handler = m_events.likelyToKeepUp)
                    handler();
            }
            if (status == QMediaPlayer::BufferingMedia)
                m_seekSawBuffering = true;
            else if (status == QMediaPlayer::BufferedMedia && m_seekSawBuffering)
                finishSeek(true);
            break;
        case QMediaPlayer::EndOfMedia:
            finishSeek(true);
            if (!m_endReported) {
                m_endReported = true;
                if (auto handler = m_events.playedToEnd)
                    handler();
            }
            break;
        case QMediaPlayer::InvalidMedia:
            fail();
            break;
        default:
            break;
        }
    }

    // Ready once loaded with a duration: what a caller reads when it hears "ready". (The GStreamer
    // back end reports the duration after the loaded status.) A source still without one after
    // kDurationGraceMs is ready without it.
    void becomeReadyIfLoaded(bool withoutDuration = false)
    {
        if (m_status != Status::Unknown || m_switching)
            return;
        const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
        const bool loaded = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
                            || status == QMediaPlayer::BufferedMedia;
        if (!loaded)
            return;
        if (m_player.duration() <= 0 && !withoutDuration) {
            if (!m_durationGrace.isActive())
                m_durationGrace.start();
            return;
        }
        m_status = Status::ReadyToPlay;
        if (auto handler = m_events.statusChanged)
            handler(m_status);
    }

    void errorOccurred(QMediaPlayer::Error error)
    {
        if (error == QMediaPlayer::NoError)
            return;
        fail();
    }

    void fail()
    {
        finishSeek(false);
        const platform::Error failure = error().value_or(platform::Error(kErrorDomain, QMediaPlayer::ResourceError, QString()));
        if (m_status != Status::ReadyToPlay) {
            if (m_status == Status::Failed)
                return;
            m_status = Status::Failed;
            if (auto handler = m_events.statusChanged)
                handler(m_status);
        } else if (auto handler = m_events.failedToPlayToEnd) {
            handler(failure);
        }
    }

    void positionChanged(qint64 position)
    {
        if (m_seekCompletion && position >= m_seekTargetMs - kSeekEarlyToleranceMs
            && position <= m_seekTargetMs + kSeekLandingWindowMs)
            finishSeek(true);
    }

    void deliverFrame()
    {
        const QVideoFrame frame = m_pending->take();
        if (!frame.isValid() || !m_frameHandler)
            return;
        const QImage image = frame.toImage();
        if (!image.isNull())
            m_frameHandler(image);
    }

    void finishSeek(bool finished)
    {
        if (!m_seekCompletion)
            return;
        auto completion = std::move(m_seekCompletion);
        m_seekCompletion = nullptr;
        completion(finished);
    }

    // The newest frame from the sink, and whether a delivery to the main thread is on its way.
    struct PendingFrame {
        std::mutex mutex;
        QVideoFrame frame;
        bool queued = false;
        bool closed = false;
        QObject *context = nullptr;
        std::function<void()> deliver;

        void offer(const QVideoFrame &next)
        {
            std::lock_guard lock(mutex);
            frame = next;
            if (queued || closed || !context)
                return;
            queued = true;
            QMetaObject::invokeMethod(context, [this] { deliver(); }, Qt::QueuedConnection);
        }
        QVideoFrame take()
        {
            std::lock_guard lock(mutex);
            queued = false;
            return std::exchange(frame, QVideoFrame());
        }
        void close()
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
    };

    QObject m_context;
    std::shared_ptr<PendingFrame> m_pending = std::make_shared<PendingFrame>();
    std::unique_ptr<QVideoSink> m_sink; // outlives the player that draws into it
    QMediaPlayer m_player;
    QAudioOutput m_output;
    FrameHandler m_frameHandler;
    bool m_stalled = false;
    Events m_events;
    Status m_status = Status::Unknown;
    bool m_hasSource = false;
    bool m_endReported = false;
    bool m_switching = false; // inside setSource: the old source's reports
    QTimer m_durationGrace; // from the first loaded status of a source without a duration
    qint64 m_seekTargetMs = 0;
    bool m_seekSawBuffering = false;
    std::function<void(bool)> m_seekCompletion;
};

} // namespace

extern "C" __attribute__((visibility("default"))) AFAudioPlaybackBackend *halvern_media_create_audio_backend()
{
    return new QtPlayerBackend(false);
}

extern "C" __attribute__((visibility("default"))) AFVideoPlaybackBackend *halvern_media_create_video_backend()
{
    return new QtPlayerBackend(true);
}
