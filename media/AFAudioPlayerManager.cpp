#include "media/AFAudioPlayerManager.h"

#include "model/AFSharedInstance.h"

namespace {
AFSharedInstance<AFAudioPlayerManager> &holder()
{
    static AFSharedInstance<AFAudioPlayerManager> instance;
    return instance;
}
} // namespace

std::shared_ptr<AFAudioPlayerManager> AFAudioPlayerManager::sharedManager()
{
    return holder().get([] { return std::shared_ptr<AFAudioPlayerManager>(new AFAudioPlayerManager); });
}

void AFAudioPlayerManager::resetSharedInstances()
{
    holder().reset();
}

void AFAudioPlayerManager::setDelegate(const std::weak_ptr<AFAudioPlayerManagerDelegate> &delegate)
{
    m_delegate = delegate;
}

std::shared_ptr<AFAudioPlayerManagerDelegate> AFAudioPlayerManager::delegate() const
{
    return m_delegate.lock();
}
