#pragma once

// The request layer's shared instances and process-wide choices; shared between the folder's
// source files only. AFNetTestSeams::resetSharedState() puts them back.

#include "model/AFSharedInstance.h"

#include <QByteArray>
#include <QList>

class AFNetworkStatusChecker;
class AFSmartErrorRecovery;

namespace net_detail {

AFSharedInstance<AFNetworkStatusChecker> &networkStatusCheckerHolder();
AFSharedInstance<AFSmartErrorRecovery> &smartErrorRecoveryHolder();

// Cleans up and drops the shared request client; replies still in flight see a released client.
void resetNetworkManager();
// PEM certificates the session trusts besides the system's, and the time-out of the sendRequest
// family and the JSON road (AFRequestTimeout when <= 0). Both take effect for sessions made
// afterwards (reinitializeSession, or the next sharedManager).
void setTrustedCertificates(const QList<QByteArray> &pemCertificates);
void setRequestTimeout(double seconds);

} // namespace net_detail
