/*
 * Drops the shared instances and the crypto utility's loading results, so that the next use builds
 * them anew; a full reset also clears the certificates and the time-out.
 */
#include "net/AFNetTestSeams.h"

#include "net/AFCryptoUtility.h"
#include "net/AFNetSharedInstances_p.h"
#include "net/AFNetworkStatusChecker.h"
#include "net/AFSmartErrorRecovery.h"

namespace AFNetTestSeams {

void restartSharedInstances()
{
    net_detail::smartErrorRecoveryHolder().reset();
    net_detail::networkStatusCheckerHolder().reset();
    net_detail::resetNetworkManager();
    AFCryptoUtility::cleanup();
}

void resetSharedState()
{
    restartSharedInstances();
    net_detail::setTrustedCertificates({});
    net_detail::setRequestTimeout(0);
}

void setTrustedCertificates(const QList<QByteArray> &pemCertificates)
{
    // Stored before the drop, so the next client's setupSession reads the new list.
    net_detail::setTrustedCertificates(pemCertificates);
    net_detail::resetNetworkManager();
}

void setRequestTimeout(double seconds) { net_detail::setRequestTimeout(seconds); }

} // namespace AFNetTestSeams
