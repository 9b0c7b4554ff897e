/*
 * Fills the dependency container at launch with the process's shared objects, the two protocol
 * services only when the injection flag is on.
 */
#include "launch/AFCoreServices.h"

#include "account/AFAuthenticationManager.h"
#include "account/AFUserServiceImpl.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "app/AFDependencyContainer.h"
#include "app/AFFeatureFlagManager.h"
#include "files/AFFileServiceImpl.h"
#include "net/AFNetworkManager.h"

void AFCoreServices::registerCoreServices(AFDependencyContainer &container)
{
    // Runs whatever the flag says, and before the container receives its first entry.
    AFAuthenticationManager::installSessionSignOut();
    if (AFFeatureFlagManager::sharedManager()->isFeatureEnabled(AFFeatureDependencyInjection)) {
        container.registerProtocol<AFUserService>(AFUserService::protocolName(), AFUserServiceImpl::sharedService());
        container.registerProtocol<AFFileService>(AFFileService::protocolName(), AFFileServiceImpl::sharedService());
    }
    // Outside the flag's block, so both names are registered even when the protocol names are not.
    container.registerClass<AFDataCenter>(QStringLiteral("AFDataCenter"), AFDataCenter::sharedDataCenter());
    container.registerClass<AFNetworkManager>(QStringLiteral("AFNetworkManager"), AFNetworkManager::sharedManager());
}
