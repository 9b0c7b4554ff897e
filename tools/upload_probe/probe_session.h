#pragma once
// The upload probes' sign-in: the user named by HALVERN_PROBE_USER and HALVERN_PROBE_COOKIE,
// trusting the authority in HALVERN_PROBE_CA_FILE.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFNetTestSeams.h"
#include "platform/file_util.h"

inline void signInFromProbeEnvironment()
{
    if (const auto pem = platform::readWholeFile(qEnvironmentVariable("HALVERN_PROBE_CA_FILE")))
        AFNetTestSeams::setTrustedCertificates({*pem});
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(qEnvironmentVariable("HALVERN_PROBE_USER"));
    user->setCookie(qEnvironmentVariable("HALVERN_PROBE_COOKIE"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
}
