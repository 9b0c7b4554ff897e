#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

// The request client's log forms (addresses, cookie headers, header fields, form texts), built on
// the application's one redaction rule (model/AFLogRedaction: which names are secret, and the
// "<redacted:N>" mask that keeps the length). Names stay visible, values of secrets do not.
namespace AFLogRedaction {

// "<redacted:N>" (AFRedactedText).
QString mask(const QString &value);
// AFIsSecretKey, plus the request client's own secret parameters: "k_ec" (the EC token) and
// "data" (an M-encoded body).
bool isSecretName(const QString &name);
// "UID=<redacted:5>; SEID=<redacted:12>": every cookie value masked, names kept.
QString cookieHeader(const QString &cookieText);
// An address whose query values of secret names are masked ("...&k_ec=<redacted:19>"), the
// signature "s" of a signed picture address among them.
QString url(const QString &address);
// "a=1&token=<redacted:8>&mobile=138****0000": a form or query text with the values of secret
// names masked and mobile numbers cut to their ends.
QString formText(const QString &text);
// Header fields with Cookie, Set-Cookie, Authorization and security-token values masked.
QString headers(const QMap<QString, QString> &fields);
// Parameters with the values of secret names masked at any depth (AFRedactedDescription).
QString parameters(const QVariantMap &parameters);

} // namespace AFLogRedaction
