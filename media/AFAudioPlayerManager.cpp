#include "media/AFAudioPlayerManager.h"
#include "media/AFMediaSharedInstances_p.h"

#include "model/AFSharedInstance.h"

AFSharedInstance<AFAudioPlayerManager> &media_detail::audioPlayerManagerHolder()
{
    static AFSharedInstance<AFAudioPlayerManager> instance;
    return instance;
}

std::shared_ptr<AFAudioPlayerManager> AFAudioPlayerManager::sharedManager()
{
    return media_detail::audioPlayerManagerHolder().get([] { return std::shared_ptr<AFAudioPlayerManager>(new AFAudioPlayerManager); });
}

void AFAudioPlayerManager::setDelegate(const std::weak_ptr<AFAudioPlayerManagerDelegate> &delegate)
{
    m_delegate = delegate;
}

std::shared_ptr<AFAudioPlayerManagerDelegate> AFAudioPlayerManager::delegate() const
{
    return m_delegate.lock();
}
