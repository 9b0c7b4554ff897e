#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// The recent-uploads page's three service requests and the reading of their replies:
//   one page   GET  webapi /history/list          type=4, offset, limit
//   delete     POST webapi /history/delete        id, category=4 (form, strictly escaped)
//   clear      POST proapi /os_mac/history/clean  type=4 (form)
// Each carries the login cookies, the client's User-Agent and the site root as Referer.
namespace AFUploadHistoryRequests {

struct Request {
    QString url;
    QString method;
    QMap<QString, QString> headers;
    std::optional<QByteArray> body;
    // Address, parameters and headers for the log, secrets masked.
    QString logDescription() const;
};

// The signed-in user's login cookies (name to value), or nothing without a signed-in user that
// has a user ID: the page then sends no request.
std::optional<QMap<QString, QString>> signedInUserCookies();

// `cookies`: the signed-in user's login cookies (name to value); no Cookie header when empty.
Request listPage(qint64 page, qint64 pageSize, const QMap<QString, QString> &cookies);
Request deleteRecord(const QString &recordID, const QMap<QString, QString> &cookies);
Request clearAll(const QMap<QString, QString> &cookies);

enum class Outcome {
    Succeeded,
    TransportFailed, // the client reported an error (transport, HTTP status, session)
    NotJSON,         // a body that is not a JSON object
    Refused,         // "state" false
};

struct Reply {
    Outcome outcome = Outcome::Succeeded;
    QString error;       // Refused: the service's "error" text, empty when it sent none
    QString errcode;     // Refused: "errcode" as text, "unknown" when missing
    QString parseError;  // NotJSON: why
    // A page: the records of data.list (none when missing) and data.total (0 when missing).
    QVariantList records;
    qint64 total = 0;
};

Reply read(const std::optional<QByteArray> &data, const platform::OptionalError &error);

// Sends the request through the service client; `completion` gets the read reply on the main
// queue.
void send(const Request &request, std::function<void(const Reply &reply)> completion);

} // namespace AFUploadHistoryRequests
