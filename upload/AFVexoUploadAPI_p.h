#pragma once

// Shared between the upload API's source files; not for use elsewhere.

#include "upload/AFVexoUploadAPI.h"

#include <QJsonObject>
#include <QLoggingCategory>

class AFUserInfo;

Q_DECLARE_LOGGING_CATEGORY(lcUpload)

namespace afupload {

platform::Error makeError(int code, const QString &message, const QVariantMap &userInfo = {});
// The error a reply that is not JSON gives (the shape of the platform's JSON reader's error).
platform::Error jsonParseError(const QString &detail);
// The reply as a JSON object; a reply that is not one sets `error`.
std::optional<QJsonObject> jsonObject(const QByteArray &data, platform::OptionalError &error);

// The signed-in user with an identifier, or null.
std::shared_ptr<AFUserInfo> signedInUser();
// The user's login cookies as one header value ("name=value; ..."), empty without any.
QString loginCookieHeader(const AFUserInfo &user);
// Adds "Cookie" when there are login cookies and the address may receive them.
void addLoginCookie(AFVexoUploadAPI::Headers &headers, const AFUserInfo &user, const QString &address);

// An HTTP date, "Tue, 03 Feb 2026 04:05:06 GMT", of a moment given in UTC.
QString httpDate(const QDateTime &utc);

void logInfo(const QString &line);
void logWarning(const QString &line);

// An object-store request signed with temporary credentials: the request's own headers plus
// "Authorization", ready to send. Nothing when the credentials cannot sign.
struct SignedRequest {
    QString address;
    AFVexoUploadAPI::Headers headers;
};
std::optional<SignedRequest> signObjectStoreRequest(const QVariantMap &credentials, const QString &method,
                                                    const QString &bucket, const QString &objectKey,
                                                    const QList<QPair<QString, QString>> &query,
                                                    AFVexoUploadAPI::Headers headers);

} // namespace afupload
