#pragma once

// Shared between the authentication manager's source files; not for use elsewhere.

#include "account/AFAuthenticationManager.h"
#include "platform/error.h"

#include <QLoggingCategory>
#include <QVariant>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(lcAuth)

namespace afauth {

platform::Error makeError(const QString &domain, int code, const QString &description);

// The integer value of a reply member as the service's clients read it: numbers, booleans (0/1)
// and the leading decimal digits of a text; 0 for anything else.
qint64 integerValue(const QVariant &value);
// The boolean value: booleans, non-zero numbers, texts starting with Y/y/T/t or 1-9.
bool boolValue(const QVariant &value);
// A JSON object's member as a map (empty when it is not an object).
QVariantMap mapValue(const QVariant &value);
// A member's text: a string as it is, a number in decimal; empty for anything else.
QString textValue(const QVariant &value);

// Whether a passport or QR-code reply reports success ("state" 1).
bool isSuccessReply(const QVariantMap &reply);
// A refused reply's "message" text, or `fallback` when it has none.
QString replyMessage(const QVariantMap &reply, const QString &fallback);

// Addresses by host role and path.
QString passportURL(const QString &path);
QString qrCodeURL(const QString &pathAndQuery);
QString proapiURL(const QString &path);

// Seconds since 1970 (the manager's clock; tests may replace it).
qint64 nowSeconds();

} // namespace afauth
