#pragma once

#include "media/AFAudioInfo.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <random>

// Play modes of the audio engine.
enum AFAudioPlayMode : qint64 {
    AFAudioPlayModeSequential = 0, // to the last track, then stop
    AFAudioPlayModeListLoop = 1,   // from the last track back to the first
    AFAudioPlayModeShuffle = 2,    // through a random order, endlessly
    AFAudioPlayModeSingleLoop = 3, // the same track again
};

// Play states of the audio engine, as its delegate hears them.
enum AFAudioPlayState : qint64 {
    AFAudioPlayStateStopped = 0,
    AFAudioPlayStatePlaying = 1,
    AFAudioPlayStatePaused = 2,
    AFAudioPlayStateLoading = 3, // a track was chosen and its address is being fetched
    AFAudioPlayStateFailed = 4,  // no play address, or a stream that cannot be played
};

// The audio engine's playlist and selection: the tracks in play order, the selected one, the play
// mode with its next/previous rules, a random order for shuffle, and the last known play state,
// position, volume and speed. It also fetches what fills a track (its play address, its music
// information and lyrics) through the request client. Main thread only.
//
// Invariant: after every add, remove or move `shuffleOrder` holds each index 0 .. count-1 exactly
// once. Selecting (audioAtIndex, nextAudio, previousAudio) is the only thing that sets
// `currentIndex` and `currentAudio`; removing the selected track keeps the index and clears the
// track.
class AFAudioPlayerModel {
public:
    // Called exactly once: before the call returns for answers that need no request, otherwise
    // later on the main queue. A failure may carry the text to show; a success never does.
    using Completion = std::function<void(bool success, const std::optional<QString> &message)>;

    AFAudioPlayerModel();

    // ---- playlist ----
    QList<AFAudioInfoPtr> playlist() const { return m_playlist; }
    void addAudio(const AFAudioInfoPtr &audio);
    void addAudios(const QList<AFAudioInfoPtr> &audios);
    void removeAudioAtIndex(qint64 index);
    void moveAudioFromIndex(qint64 from, qint64 to);
    void clearPlaylist();

    // ---- selection ----
    qint64 currentIndex() const { return m_currentIndex; }
    AFAudioInfoPtr currentAudio() const { return m_currentAudio; }
    // Selects the index and returns its track; none (and no change) outside the playlist.
    AFAudioInfoPtr audioAtIndex(qint64 index);
    // Select and return the track the play mode gives; none (and no change) when it gives none.
    AFAudioInfoPtr nextAudio();
    AFAudioInfoPtr previousAudio();
    // The index the mode gives, or -1; no side effects.
    qint64 nextIndexForMode(qint64 mode) const;
    qint64 previousIndexForMode(qint64 mode) const;

    // ---- random order ----
    QList<qint64> shuffleOrder() const { return m_shuffleOrder; }
    void updateShuffleOrder();
    qint64 nextShuffleIndex() const;
    qint64 previousShuffleIndex() const;
    // Makes the random order repeatable.
    void seedRandomSource(quint32 seed) { m_random.seed(seed); }

    // ---- stored playback values (written by the engine) ----
    qint64 playMode() const { return m_playMode; }
    void setPlayMode(qint64 mode) { m_playMode = mode; }
    qint64 playState() const { return m_playState; }
    void setPlayState(qint64 state) { m_playState = state; }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds) { m_currentTime = seconds; }
    float volume() const { return m_volume; }
    void setVolume(float volume) { m_volume = volume; }
    float playbackRate() const { return m_playbackRate; }
    void setPlaybackRate(float rate) { m_playbackRate = rate; }

    // ---- service requests that fill a track (AFAudioPlayerModel_requests.cpp) ----
    // The play address from "/files/music", with "/files/download" as the fallback for a file the
    // music endpoint refuses by permission (code 210103). The listen variant is the same requests,
    // logged under the listen tag, and does not read the reply's "data".
    void loadPlayURLForAudio(const AFAudioInfoPtr &audio, Completion completion);
    void loadListenPlayURLForAudio(const AFAudioInfoPtr &audio, Completion completion);
    // Artist, album, title, cover address and lyrics from "/files/music_info".
    void loadMusicInfoForAudio(const AFAudioInfoPtr &audio, Completion completion);

    // ---- text helpers ----
    // LRC lyrics: one line per non-empty line of the text, timed by its first "[m:s.xx]" tag,
    // sorted by time (untimed lines first).
    static QList<AFLyricLine> parseLyricText(const QString &text);
    // "mm:ss", or "h:mm:ss" from an hour on; "00:00" for a negative or non-finite time.
    static QString formatTime(double seconds);

private:
    enum class AddressVariant { General, Listen };
    void loadPlayURL(const AFAudioInfoPtr &audio, AddressVariant variant, Completion completion);

    void select(qint64 index);

    QList<AFAudioInfoPtr> m_playlist;
    qint64 m_currentIndex = -1;
    AFAudioInfoPtr m_currentAudio;
    qint64 m_playMode = AFAudioPlayModeSequential;
    qint64 m_playState = AFAudioPlayStateStopped;
    double m_currentTime = 0;
    float m_volume = 1.0f;
    float m_playbackRate = 1.0f;
    QList<qint64> m_shuffleOrder;
    std::mt19937 m_random;
};
