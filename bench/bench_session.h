#pragma once
// The bench clients' sign-in against a halvern-standin process: the demo session ("user id" and
// "cookie" lines) from HALVERN_BENCH_SESSION, and the object store's authority from
// HALVERN_BENCH_CA.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFNetTestSeams.h"
#include "platform/file_util.h"

namespace bench {

inline bool signInFromEnvironment()
{
    const std::optional<QByteArray> session = platform::readWholeFile(qEnvironmentVariable("HALVERN_BENCH_SESSION"));
    const std::optional<QByteArray> authority = platform::readWholeFile(qEnvironmentVariable("HALVERN_BENCH_CA"));
    if (!session || !authority)
        return false;
    const QList<QByteArray> lines = session->trimmed().split('\n');
    if (lines.size() < 2)
        return false;
    AFNetTestSeams::setTrustedCertificates({*authority});
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QString::fromUtf8(lines.at(0).trimmed()));
    user->setCookie(QString::fromUtf8(lines.at(1).trimmed()));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    return true;
}

} // namespace bench
