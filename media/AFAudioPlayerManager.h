#pragma once

#include <memory>

class AFAudioPlayerManager;

// Receiver of the audio engine's playback events; every callback is optional.
class AFAudioPlayerManagerDelegate {
public:
    virtual ~AFAudioPlayerManagerDelegate() = default;
};

// The process-wide audio engine.
class AFAudioPlayerManager {
public:
    static std::shared_ptr<AFAudioPlayerManager> sharedManager();
    // Drops the shared engine; the next request makes a fresh one.
    static void resetSharedInstances();

    // Held weakly.
    void setDelegate(const std::weak_ptr<AFAudioPlayerManagerDelegate> &delegate);
    std::shared_ptr<AFAudioPlayerManagerDelegate> delegate() const;

private:
    AFAudioPlayerManager() = default;

    std::weak_ptr<AFAudioPlayerManagerDelegate> m_delegate;
};
