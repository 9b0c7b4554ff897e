#pragma once

// What the audio engine asks of a streaming player. The engine owns one back end from its first
// stream until `stop`; the one in the product is the media back-end module's adapter
// (media/backend), made through halvern_media_create_audio_backend; tests give a scripted one.
// Header only: the module implements it without linking the engine.
//
// All calls and every event are on the main thread.

#include "platform/error.h"

#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <optional>

class AFAudioPlaybackBackend {
public:
    // The state of the current source, as the player reports it.
    enum class Status { Unknown, ReadyToPlay, Failed };

    // The events of the current source. Setting a new source starts a new one: nothing of the
    // previous source is reported after `setSource` has returned.
    struct Events {
        std::function<void(Status status)> statusChanged;
        std::function<void()> bufferedRangesChanged;
        std::function<void()> playedToEnd;
        std::function<void(const platform::Error &error)> failedToPlayToEnd;
        // The buffer ran dry while playing, and it holds enough again (video only; the audio
        // engine leaves them unset).
        std::function<void()> bufferEmpty;
        std::function<void()> likelyToKeepUp;
    };

    virtual ~AFAudioPlaybackBackend() = default;

    virtual void setEvents(Events events) = 0;
    // Replaces the current source (none with an empty address).
    virtual void setSource(const QUrl &address) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Playback speed for when it plays; setting it neither starts nor stops playback.
    virtual void setPlaybackRate(float rate) = 0;
    // The speed while playing, 0 while paused or stopped.
    virtual float rate() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    // Moves to `seconds` exactly; `completion` once, with whether the seek finished (false when a
    // new source or a new seek replaced it). It may never come: the engine bounds the wait.
    virtual void seek(double seconds, std::function<void(bool finished)> completion) = 0;
    // The position and the duration of the current source; nullopt while unknown.
    virtual std::optional<double> currentTime() const = 0;
    virtual std::optional<double> duration() const = 0;
    // The loaded ranges of the current source as (start, length) in seconds.
    virtual QList<QPair<double, double>> loadedTimeRanges() const = 0;
    virtual Status status() const = 0;
    virtual bool hasSource() const = 0;
    // The player's error, if it has one.
    virtual platform::OptionalError error() const = 0;
};

// The module's entry that makes the adapter (its C symbol, resolved by the engine).
using AFCreateAudioBackendFunction = AFAudioPlaybackBackend *(*)();
inline constexpr const char kAFCreateAudioBackendSymbol[] = "halvern_media_create_audio_backend";
