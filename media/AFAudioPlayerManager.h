#pragma once

#include "media/AFAudioInfo.h"
#include "media/AFMusicPlaylist.h"
#include "platform/error.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class AFAudioPlayerManager;
class AFAudioPlayerModel;
class AFAudioPlaybackBackend;
class QObject;
class QTimer;

// Receiver of the audio engine's events; every callback is optional (the defaults do nothing).
// Always called on the main thread.
class AFAudioPlayerManagerDelegate {
public:
    virtual ~AFAudioPlayerManagerDelegate() = default;

    virtual void audioPlayerManagerDidChangePlayState(AFAudioPlayerManager *, qint64 /*state*/) {}
    virtual void audioPlayerManagerDidUpdateProgress(AFAudioPlayerManager *, double /*currentTime*/, double /*duration*/) {}
    virtual void audioPlayerManagerDidFinishPlayingAudio(AFAudioPlayerManager *, const AFAudioInfoPtr &) {}
    virtual void audioPlayerManagerDidFailWithError(AFAudioPlayerManager *, const platform::Error &) {}
    virtual void audioPlayerManagerDidUpdateBufferProgress(AFAudioPlayerManager *, float /*fraction*/) {}
    virtual void audioPlayerManagerDidChangeCurrentAudio(AFAudioPlayerManager *, const AFAudioInfoPtr &) {}
};

// Domains of the errors the engine makes.
inline const QString AFAudioPlayerErrorDomain = QStringLiteral("AFAudioPlayer");
inline const QString AFAudioPlayerListenErrorDomain = QStringLiteral("AFAudioPlayerError");
inline const QString AFAudioPlayerManagerErrorDomain = QStringLiteral("AFAudioPlayerManager");
enum AFAudioPlayerErrorCode : int {
    AFAudioPlayerErrorNoPlayAddress = -1,     // both start domains
    AFAudioPlayerManagerErrorNotSignedIn = -1,
    AFAudioPlayerManagerErrorListReply = -2,
};

// How long a seek may go without completing before the engine stops waiting for it (the position
// is then left as it was and progress reports resume).
inline constexpr int AFAudioSeekCompletionBoundMs = 2000;

// The process-wide audio engine: the playlist model, one streaming player (the back end), a
// 0.1-second progress timer and one delegate. Main thread only.
//
// Starting a track:  select → state 3 + current-audio → music info (→ current-audio again)
//                    ∥ play address → (main queue) setupPlayerWithURL → state 1 + timer
//                                  or (main queue) state 4 + error
// A reply for a track that is no longer the current one is dropped. At the end of a track the
// engine moves on by the play mode (`next`). A track that fails (no address, a stream the player
// cannot play, or one that breaks off) pauses the player and stops the timer: state 4, then the
// error; `play` then starts that track again.
class AFAudioPlayerManager : public std::enable_shared_from_this<AFAudioPlayerManager> {
public:
    static std::shared_ptr<AFAudioPlayerManager> sharedManager();
    ~AFAudioPlayerManager();

    // Held weakly; setting another replaces it.
    void setDelegate(const std::weak_ptr<AFAudioPlayerManagerDelegate> &delegate);
    std::shared_ptr<AFAudioPlayerManagerDelegate> delegate() const;

    AFAudioPlayerModel *playerModel() const { return m_model.get(); }
    // The streaming player from the first stream until `stop`; none otherwise.
    AFAudioPlaybackBackend *player() const { return m_player.get(); }
    bool isSeekInProgress() const { return m_seekInProgress; }

    // ---- playlist ----
    void setPlaylist(const QList<AFAudioInfoPtr> &audios);
    void clearPlaylist();
    void addAudioToPlaylist(const AFAudioInfoPtr &audio);
    void removeAudioAtIndex(qint64 index);

    // ---- transport ----
    void playAudioAtIndex(qint64 index);
    void playListenAudioAtIndex(qint64 index);
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    void seekToTime(double seconds);
    void setVolume(float volume);
    void setPlaybackRate(float rate);
    void setPlayMode(qint64 mode);
    bool isPlaying() const;

    // ---- listen lists (AFAudioPlayerManager_lists.cpp) ----
    using PlaylistsCompletion = std::function<void(const std::optional<QList<AFMusicPlaylistPtr>> &playlists,
                                                   const platform::OptionalError &error)>;
    void fetchMusicPlaylistsWithCompletion(PlaylistsCompletion completion);
    // The lists of a reply body; nullopt and the error for a failed reply.
    static std::optional<QList<AFMusicPlaylistPtr>> playlistsFromReply(const QByteArray &body, platform::OptionalError &error);

    // What makes the streaming player; the default loads the media back-end module. None made
    // (no module) fails the track with state 4.
    using BackendFactory = std::function<std::unique_ptr<AFAudioPlaybackBackend>()>;
    static void setBackendFactory(BackendFactory factory);

private:
    enum class StartVariant { General, Listen };

    AFAudioPlayerManager();
    void loadAndPlayAudio(const AFAudioInfoPtr &audio, StartVariant variant);
    void setupPlayerWithURL(const QString &address);
    void failToStart(const QString &domain, const QString &message);
    // Leaves the playing state for a track that cannot be played (state 4) and tells the delegate.
    void failPlayback(const platform::Error &error);
    void cleanupPlayerItem();
    void observeCurrentItem();
    void startProgressTimer();
    void stopProgressTimer();
    void updateProgress();
    void finishSeek(quint64 seekID, double seconds, bool finished);
    void logPlaybackDiagnosis();
    void changePlayState(qint64 state);
    void tellDelegate(const std::function<void(AFAudioPlayerManagerDelegate &)> &call);
    // Runs `work` on the main queue after the current call, unless the engine is gone by then.
    void later(std::function<void(AFAudioPlayerManager &)> work);

    std::weak_ptr<AFAudioPlayerManagerDelegate> m_delegate;
    std::unique_ptr<AFAudioPlayerModel> m_model;
    std::unique_ptr<AFAudioPlaybackBackend> m_player;
    std::unique_ptr<QObject> m_context; // owns the timers; queued work dies with it
    QTimer *m_progressTimer = nullptr;
    bool m_observingItem = false;
    quint64 m_itemGeneration = 0;
    bool m_seekInProgress = false;
    quint64 m_seekID = 0;
};
