#pragma once

// Shared between the authentication manager's source files; not for use elsewhere.

#include "account/AFAuthenticationManager.h"
#include "model/AFErrors.h"
#include "model/AFReplyValue.h"
#include "platform/error.h"

#include <QLoggingCategory>
#include <QVariant>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(lcAuth)

namespace afauth {

platform::Error makeError(const QString &domain, int code, const QString &description);

// Reply members are read by the one reply-value reader; its booleans by the general rule (white
// space, a sign and leading zeros skipped: " 1", "-1" and "007" are true).
using AFReplyValue::integerValue;
using AFReplyValue::stringValue;
constexpr auto kReplyBoolRule = AFReplyValue::BoolRule::AfterSignAndZeros;
// A JSON object's member as a map (empty when it is not an object).
QVariantMap mapValue(const QVariant &value);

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
