#pragma once

// The request frame shared by the file API's source files.

#include "files/AFFileOperationManager.h"
#include "net/AFNetworkManager.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPair>

#include <optional>

class AFUserInfo;

Q_DECLARE_LOGGING_CATEGORY(lcFileList)
Q_DECLARE_LOGGING_CATEGORY(lcFileOperation)

namespace affiles {

using QueryItems = QList<QPair<QString, QString>>;

platform::Error error(const QString &domain, int code, const QString &description);
inline platform::Error generalError(int code, const QString &description)
{
    return error(AFErrorDomain, code, description);
}

// The signed-in user with an identifier, or nullptr.
std::shared_ptr<AFUserInfo> signedInUser();
QString userIdentifier(const std::shared_ptr<AFUserInfo> &user);
// The login cookies as "name=value" pairs joined by "; ", or the raw cookie text when there are
// none.
QString loginCookieHeader(const std::shared_ptr<AFUserInfo> &user);

// "name=value&..." with every value escaped by the strict escaper (identifiers and numbers come
// out unchanged; free text arrives as typed).
QString queryText(const QueryItems &items);
QByteArray formBody(const QueryItems &items);
QString withQuery(const QString &address, const QueryItems &items);

// A reply read as JSON: an object, or `notObject` for another JSON value, or the parse error.
struct JsonReply {
    QJsonObject object;
    bool isObject = false;
    platform::OptionalError error;
};
JsonReply parseJson(const QByteArray &data);
// The parse error of NSJSONSerialization's shape (NSCocoaErrorDomain 3840).
platform::Error parseError(const QString &detail);

// The text of a reply's "error" member, or `fallback` when it is absent or empty.
QString replyErrorText(const QJsonObject &reply, const QString &fallback);
QJsonObject toJsonObject(const QVariant &value);

} // namespace affiles
