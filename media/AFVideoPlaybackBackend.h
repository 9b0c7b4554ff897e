#pragma once

// What the video engine asks of a streaming player: the audio engine's player with a picture.
// Frames leave the back end as images, on the main thread, the latest one only when the receiver
// is slower than the stream. Header only, like the audio interface; the media back-end module
// implements it (halvern_media_create_video_backend), tests give a scripted one.

#include "media/AFAudioPlaybackBackend.h"

class QImage;

class AFVideoPlaybackBackend : public AFAudioPlaybackBackend {
public:
    using FrameHandler = std::function<void(const QImage &frame)>;

    virtual void setFrameHandler(FrameHandler handler) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;
};

using AFCreateVideoBackendFunction = AFVideoPlaybackBackend *(*)();
inline constexpr const char kAFCreateVideoBackendSymbol[] = "halvern_media_create_video_backend";
