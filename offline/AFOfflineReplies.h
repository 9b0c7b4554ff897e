#pragma once

#include "model/AFErrors.h"
#include "platform/error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Codes of the cloud download client's errors (domain AFErrorDomain, "com.halvern.error"). A
// refused add carries the service's errno as its code.
enum AFOfflineErrorCode : int {
    AFOfflineErrorFailed = -1,
    AFOfflineErrorNeedsRelogin = 99,
    AFOfflineErrorLinkUnsupported = 911,
    AFOfflineErrorBadParameters = 10001,
    AFOfflineErrorTooManyTasks = 10004,
    AFOfflineErrorTaskExists = 10007,
    AFOfflineErrorQuotaExhausted = 10008,
};

// How the cloud download client reads the service's replies. Plain functions of the reply value
// as the request client hands it over: a JSON object or list, {"response": text} for a body that
// is not JSON, an empty object for an empty body.
namespace AFOfflineReplies {

platform::Error error(const QString &description, int code = AFOfflineErrorFailed, const QVariantMap &userInfo = {});

// The sign step's raw body: {"sign", "time", "uid" = `userID`} when the object holds both "sign"
// and "time".
struct SignReading {
    std::optional<QVariantMap> sign;
    platform::OptionalError error;
};
SignReading readSign(const QByteArray &body, const QString &userID);

// An add of one link: accepted on "state" true, else "errno" 0 (absent counts as 0), else a
// non-empty "info_hash"; a JSON list is accepted as well. A body that was not JSON is refused:
// a web page (the sign-in page of an expired session) as errno 99, anything else with the
// generic text.
struct AddVerdict {
    bool accepted = false;
    QString infoHash; // "info_hash", else "hash"
    QString name;
    platform::OptionalError error; // when refused: code errno, user info "url" and "errorCode"
    bool needsRelogin = false;     // errno 99
};
AddVerdict judgeAdd(const QVariant &reply, const QString &link);

// The entries of a task-list reply body (every shape the service sends: an object with "tasks" or
// "data"."tasks", a bare list, a web page), or the error it stands for. Read straight from the
// JSON: a list of thousands of tasks is never turned into variants first.
struct ListReading {
    QJsonArray entries;
    platform::OptionalError error;
};
ListReading readTaskList(const QByteArray &body);

// {"total", "used", "remain", "count", "surplus"} of the quota reply's "count" and "surplus"
// (0 when absent). A reply whose "state" is false is an error: its "error_msg" and "errno".
struct QuotaReading {
    std::optional<QVariantMap> quota;
    platform::OptionalError error;
};
QuotaReading readQuota(const QByteArray &body);

// A maintenance reply: success on "state" true, or on "errno" 0 without a false "state";
// otherwise the error of its "error_msg", else its "errtype", else `fallback`. A reply that is
// not an object: "响应格式错误".
platform::OptionalError judgeMaintenance(const QVariant &reply, const QString &fallback);

// The reply value of a raw body, as the JSON road would hand it over.
QVariant valueOfBody(const QByteArray &body);

// Whether a text is a web page rather than a reply ("<html", "<!DOCTYPE").
bool looksLikeWebPage(const QString &text);

} // namespace AFOfflineReplies
