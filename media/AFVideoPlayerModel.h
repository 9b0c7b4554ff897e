#pragma once

// The playback engine behind one video player window.
//
//   loadVideoWithFileNode → fetchVideoURLForFileNode (play data) → definitions, nearest code
//     → loadVideoWithURL: a relay token for the address (User-Agent, Cookie by the host rule),
//       the player opens the relay's address → ready: playing (2) or paused (3)
//   a stream failure: the relay's last upstream status decides
//     403/404/410 → fresh play data (at most kMaxRefetches), a dropped transfer, or a failure
//     before the player asked for the stream at all (the previous source's) → reload (at most
//     kMaxReloads), anything else → handleError; both counts start again at playing.
//
// Times are seconds (NaN while unknown). Every delegate message comes on the main thread.

#include "platform/error.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AFFileNode;
class AFVideoPlaybackBackend;
class AFVideoPlayerModel;
class AFVideoStreamRelay;
class QImage;
class QObject;
class QTimer;

inline const QString AFVideoPlayerErrorDomain = QStringLiteral("AFVideoPlayer");

// Every message is optional: the defaults do nothing.
class AFVideoPlayerModelDelegate {
public:
    virtual ~AFVideoPlayerModelDelegate() = default;
    virtual void videoPlayerModelDidChangeState(AFVideoPlayerModel *, qint64 /*state*/) {}
    virtual void videoPlayerModelDidUpdateProgress(AFVideoPlayerModel *, double /*currentTime*/, double /*duration*/) {}
    virtual void videoPlayerModelDidUpdateBufferProgress(AFVideoPlayerModel *, double /*progress*/) {}
    virtual void videoPlayerModelDidFailWithError(AFVideoPlayerModel *, const platform::Error &) {}
    virtual void videoPlayerModelDidFinishPlaying(AFVideoPlayerModel *) {}
    // A new picture of the stream, for the window to paint.
    virtual void videoPlayerModelDidOutputFrame(AFVideoPlayerModel *, const QImage &) {}
};

class AFVideoPlayerModel : public std::enable_shared_from_this<AFVideoPlayerModel> {
public:
    enum State : qint64 { Idle = 0, Loading = 1, Playing = 2, Paused = 3, Finished = 4, Failed = 5 };

    // The one definition code the engine gives a single address, titled "1080P".
    static constexpr qint64 kSingleAddressDefinition = 3000000;
    static constexpr int kMaxReloads = 3;
    static constexpr int kMaxRefetches = 2;

    using BackendFactory = std::function<std::unique_ptr<AFVideoPlaybackBackend>()>;
    // Where players come from; empty: the media back-end module. For tests.
    static void setBackendFactory(BackendFactory factory);

    static std::shared_ptr<AFVideoPlayerModel> create();
    ~AFVideoPlayerModel();
    AFVideoPlayerModel(const AFVideoPlayerModel &) = delete;
    AFVideoPlayerModel &operator=(const AFVideoPlayerModel &) = delete;

    void setDelegate(const std::weak_ptr<AFVideoPlayerModelDelegate> &delegate) { m_delegate = delegate; }
    std::shared_ptr<AFVideoPlayerModelDelegate> delegate() const { return m_delegate.lock(); }

    void loadVideoWithFileNode(const std::shared_ptr<AFFileNode> &node);
    void fetchVideoURLForFileNode(const std::shared_ptr<AFFileNode> &node);
    // Plays the result of a play-data request (what fetchVideoURLForFileNode does with it).
    void handlePlayData(const QVariantMap &result, const platform::OptionalError &error);
    void loadVideoWithURL(const QUrl &url);

    void play();
    void pause();
    void stop();
    void seekToTime(double seconds, std::function<void(bool finished)> completion = {});
    void seekToProgress(double progress, std::function<void(bool finished)> completion = {});
    void setVolume(float volume);
    void setMuted(bool muted);
    void setPlaybackSpeed(float speed);
    static QList<double> availablePlaybackSpeeds();
    QList<qint64> availableQualities() const;
    qint64 selectBestQualityForUserPreference(qint64 preference) const;
    void switchToQuality(qint64 quality);
    static QString getVideoURLFromData(const QVariantMap &data, qint64 quality);
    void cleanup();
    void handleError(const platform::Error &error);
    void setState(qint64 state);

    qint64 state() const { return m_state; }
    double duration() const { return m_duration; }
    double currentTime() const { return m_currentTime; }
    double bufferProgress() const { return m_bufferProgress; }
    float volume() const { return m_volume; }
    float rate() const { return m_rate; }
    bool muted() const { return m_muted; }
    qint64 currentQuality() const { return m_currentQuality; }
    qint64 userDefinedQuality() const { return m_userDefinedQuality; }
    QString currentVideoURL() const { return m_currentVideoURL; }
    QString fileID() const { return m_fileID; }
    QString fileName() const { return m_fileName; }
    QString pickCode() const { return m_pickCode; }
    QString sha1() const { return m_sha1; }
    QString shareID() const { return m_shareID; }
    QMap<qint64, QString> qualityURLs() const { return m_qualityURLs; }
    QMap<qint64, QString> qualityTitles() const { return m_qualityTitles; }
    bool hasPlayData() const { return m_hasPlayData; }
    // The relay token of the stream open now (empty when none).
    QString streamToken() const { return m_streamToken; }
    // The address the player was given last (the relay's).
    QUrl playerAddress() const { return m_playerAddress; }
    AFVideoPlaybackBackend *backend() const { return m_backend.get(); }
    bool progressTimerRunning() const;
    int reloadsMade() const { return m_reloads; }
    int refetchesMade() const { return m_refetches; }

private:
    AFVideoPlayerModel();
    void startWarmUp();
    void tellDelegate(const std::function<void(AFVideoPlayerModelDelegate &)> &call);
    void later(int delayMs, std::function<void(AFVideoPlayerModel &)> work);
    void ensureBackend();
    void closeStream();
    void backendStatusChanged(int status);
    void streamFailed(const platform::Error &error);
    void reloadCurrentAddress(const platform::Error &error);
    void refetchPlayData();
    void updateBufferProgress();
    void updateProgress();
    void startProgressTimer();
    void stopProgressTimer();
    void playerItemDidReachEnd();
    platform::Error failureFor(const platform::Error &playerError) const;

    std::weak_ptr<AFVideoPlayerModelDelegate> m_delegate;
    std::unique_ptr<QObject> m_context; // owns the timers; main thread
    std::unique_ptr<AFVideoPlaybackBackend> m_backend;
    std::shared_ptr<AFVideoStreamRelay> m_relay;
    QTimer *m_progressTimer = nullptr;
    qint64 m_state = Idle;
    double m_duration;
    double m_currentTime;
    double m_bufferProgress = 0;
    float m_volume = 1.0f;
    float m_rate = 1.0f;
    bool m_muted = false;
    qint64 m_currentQuality = 0;
    qint64 m_userDefinedQuality = 0;
    QString m_fileID, m_fileName, m_pickCode, m_sha1, m_shareID;
    QMap<qint64, QString> m_qualityURLs;
    QMap<qint64, QString> m_qualityTitles;
    bool m_hasPlayData = false;
    QString m_currentVideoURL;
    QString m_streamToken;
    QUrl m_playerAddress;
    QUrl m_openedURL; // the address given to loadVideoWithURL last, token parameters and all
    bool m_itemOpen = false;
    int m_reloads = 0;
    int m_refetches = 0;
    quint64 m_generation = 0; // of the open stream; late events of an older one are dropped
};
