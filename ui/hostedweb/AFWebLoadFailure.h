#pragma once
#include "platform/error.h"

#include <QString>

// Inline: the web-page module, which links none of the interface's libraries, uses it.
namespace afweb {

// The engine's network error codes, grouped as the URL-loading errors of the same meaning.
inline int urlErrorFor(int engineErrorCode)
{
    switch (engineErrorCode) {
    case -3: // aborted
        return platform::URLErrorCancelled;
    case -7:   // timed out
    case -118: // connection timed out
        return platform::URLErrorTimedOut;
    case -100: // connection closed
    case -101: // connection reset
    case -21:  // network changed
    case -324: // empty response
        return platform::URLErrorNetworkConnectionLost;
    case -102: // connection refused
    case -104: // connection failed
    case -108: // address invalid
    case -109: // address unreachable
    case -111: // tunnel connection failed
    case -130: // proxy connection failed
        return platform::URLErrorCannotConnectToHost;
    case -107: // SSL protocol error
    case -113: // SSL version or cipher mismatch
        return platform::URLErrorSecureConnectionFailed;
    case -105: // name not resolved
    case -137: // name resolution failed
        return platform::URLErrorCannotFindHost;
    case -106: // internet disconnected
        return platform::URLErrorNotConnectedToInternet;
    case -300: // invalid URL
        return platform::URLErrorBadURL;
    case -301: // disallowed URL scheme
    case -302: // unknown URL scheme
        return platform::URLErrorUnsupportedURL;
    case -310: // too many redirects
        return platform::URLErrorHTTPTooManyRedirects;
    default:
        break;
    }
    if (engineErrorCode <= -200 && engineErrorCode > -300) // the certificate errors
        return platform::URLErrorServerCertificateUntrusted;
    return platform::URLErrorUnknown;
}

} // namespace afweb

// What a page that could not be loaded says to the user: the web engine describes a failure by
// its own English code name ("net::ERR_CONNECTION_REFUSED"); the interface says it as the
// application's requests say theirs ("未能连接到服务器。"). `engineErrorCode` is the engine's
// (negative) network error code.
inline QString webLoadFailureDescription(int engineErrorCode)
{
    return platform::urlErrorDescription(afweb::urlErrorFor(engineErrorCode));
}
