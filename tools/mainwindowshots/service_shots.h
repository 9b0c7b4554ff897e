#pragma once

// For the screenshot tools that fill a page from the stand-in service: the service started in
// this process, the client pointed at it, and the demo user signed in with a live session.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/service.h"

namespace shots {

inline bool startSignedInService(standin::VexoService &service)
{
    if (!service.start())
        return false;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const QString userID = standin::AuthStandin::demoUser().userID;
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), userID.toLongLong()},
                                                    {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
    user->setCookie(standin::authStandin(service).openSession(userID));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    return true;
}

} // namespace shots
