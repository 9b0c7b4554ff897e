#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

// Where the URL session connects for a host name when the configuration says so. Local runs and
// tests serve names such as "<bucket>.<object-store host>" from a stand-in on 127.0.0.1: the
// session connects to the mapped address while the Host header, the TLS server name (SNI) and the
// certificate check keep the original name, so verification stays on.
//
// Entries are "name=127.0.0.1:port" or "*.suffix=127.0.0.1:port", separated by ",", ";" or white
// space, read at every request from the environment (HALVERN_HOST_MAP), else from the preference
// "AFHostMap" (a text in the same form). Only configuration sets them. A name matches its own
// entry first, then the longest "*.suffix" it ends with (label-wise: "*.b.test" matches
// "a.b.test" but neither "b.test" nor "ab.test"); names are compared without regard to case.
// Targets must be loopback addresses; an entry naming any other target is ignored.
namespace platform {

struct HostMapTarget {
    QString address; // "127.0.0.1" or "::1"
    int port = 0;
};

QString hostMapEnvironmentVariable(); // "HALVERN_HOST_MAP"
QString hostMapPreferenceKey();       // "AFHostMap"

// The mapped target of a host name in the current configuration, or nothing.
std::optional<HostMapTarget> hostMapTarget(const QString &host);
// The same lookup over an explicit configuration text.
std::optional<HostMapTarget> hostMapTarget(const QString &host, const QString &configuration);

// Points `request` (built for `url`) at the mapped target when the configuration maps the URL's
// host: the connection goes there, "Host", the server name and the certificate's expected name
// stay the URL's, and nothing is cached under the mapped address. Returns whether it did.
bool applyHostMap(QNetworkRequest &request, const QUrl &url);
// The address a reply answers, as the caller asked it (before any mapping).
QUrl requestedUrlOfReply(const QNetworkReply &reply);

} // namespace platform
