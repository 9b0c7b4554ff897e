/*
 * Builds the requests that list, delete and clear upload history records, sends them and sorts the
 * answers into a Reply. The builders do no network work: they take the login cookies as an
 * argument, which signedInUserCookies can supply. send passes a finished request to the shared
 * network manager, has read interpret what comes back, and delivers the Reply on the main thread.
 * Nothing is kept between calls.
 */
#include "transferpages/AFUploadHistoryRequests.h"

#include "app/AFDataCenter.h"
#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"
#include "model/AFServiceHosts.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/percent_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace AFUploadHistoryRequests {

namespace {

// Goes out as "type" when listing and clearing, but as "category" when deleting one record.
const QString kUploadType = QStringLiteral("4");

QMap<QString, QString> commonHeaders(const QMap<QString, QString> &cookies)
{
    QMap<QString, QString> headers;
    // Without cookies the header is left out altogether. Otherwise the pairs follow the map's key
    // order, as in "a=1; b=2".
    if (!cookies.isEmpty()) {
        QStringList pairs;
        for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
            pairs << QStringLiteral("%1=%2").arg(it.key(), it.value());
        headers.insert(QStringLiteral("Cookie"), pairs.join(QStringLiteral("; ")));
    }
    headers.insert(QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent());
    headers.insert(QStringLiteral("Referer"), AFServiceHosts::baseAddress(AFServiceHosts::Role::Site) + QLatin1Char('/'));
    return headers;
}

// The content type is a parameter because the two callers differ: clearing adds a charset,
// deleting does not.
Request formRequest(AFServiceHosts::Role role, const QString &path, const platform::QueryItems &fields,
                    const QString &contentType, const QMap<QString, QString> &cookies)
{
    Request request;
    request.url = AFServiceHosts::address(role, path);
    request.method = QStringLiteral("POST");
    request.headers = commonHeaders(cookies);
    request.headers.insert(QStringLiteral("Content-Type"), contentType);
    request.body = platform::formEncode(fields);
    return request;
}

} // namespace

// The address, body and headers each pass through AFLogRedaction before entering the text, because
// the headers hold the login cookies. Any field added to this text needs the same step.
QString Request::logDescription() const
{
    QString text = QStringLiteral("%1 %2").arg(method, AFLogRedaction::url(url));
    if (body)
        text += QStringLiteral(" 参数: %1").arg(AFLogRedaction::formText(QString::fromUtf8(*body)));
    text += QStringLiteral(" 请求头: %1").arg(AFLogRedaction::headers(headers));
    return text;
}

std::optional<QMap<QString, QString>> signedInUserCookies()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // No user, or one without an identifier, gives nothing. That differs from an empty map, which
    // means a signed-in user whose requests will carry no Cookie header.
    if (!user || AFReplyValue::stringValue(user->userID()).isEmpty())
        return std::nullopt;
    return user->loginCookiesDictionary();
}

Request listPage(qint64 page, qint64 pageSize, const QMap<QString, QString> &cookies)
{
    Request request;
    const QUrl base = AFServiceHosts::url(AFServiceHosts::Role::WebAPI, QStringLiteral("/history/list"));
    // Pages count from 1: page 3 at 50 per page starts at offset 100. Page 0 or a negative page is
    // held at offset 0.
    request.url = platform::urlByAppendingQueryItems(base, {{QStringLiteral("type"), kUploadType},
                                                            {QStringLiteral("offset"), QString::number(std::max<qint64>(0, page - 1) * pageSize)},
                                                            {QStringLiteral("limit"), QString::number(pageSize)}})
                      .toString(QUrl::FullyEncoded);
    request.method = QStringLiteral("GET");
    request.headers = commonHeaders(cookies);
    return request;
}

Request deleteRecord(const QString &recordID, const QMap<QString, QString> &cookies)
{
    return formRequest(AFServiceHosts::Role::WebAPI, QStringLiteral("/history/delete"),
                       {{QStringLiteral("id"), recordID}, {QStringLiteral("category"), kUploadType}},
                       QStringLiteral("application/x-www-form-urlencoded"), cookies);
}

Request clearAll(const QMap<QString, QString> &cookies)
{
    return formRequest(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/history/clean"), {{QStringLiteral("type"), kUploadType}},
                       QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"), cookies);
}

Reply read(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    Reply reply;
    if (error || !data) {
        reply.outcome = Outcome::TransportFailed;
        return reply;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
    // Valid JSON that is not an object, such as a bare array, also ends here. The parser reports
    // no error for it, so a fixed text is used instead.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        reply.outcome = Outcome::NotJSON;
        reply.parseError = parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("not an object");
        return reply;
    }
    const QJsonObject object = document.object();
    if (!AFReplyValue::boolValue(object.value(QStringLiteral("state")), AFReplyValue::BoolRule::AfterSignAndZeros)) {
        reply.outcome = Outcome::Refused;
        reply.error = AFReplyValue::stringValue(object.value(QStringLiteral("error")));
        const QString code = AFReplyValue::stringValue(object.value(QStringLiteral("errcode")));
        // Only a null code becomes "unknown"; an empty one that is not null is kept.
        reply.errcode = code.isNull() ? QStringLiteral("unknown") : code;
        return reply;
    }
    const QJsonValue payload = object.value(QStringLiteral("data"));
    // A missing or differently shaped "data" is not a failure: the reply simply has no records.
    if (payload.isObject()) {
        const QJsonObject dataObject = payload.toObject();
        const QJsonValue list = dataObject.value(QStringLiteral("list"));
        if (list.isArray()) {
            // Entries that are not objects are skipped, so there may be fewer records than list
            // entries.
            for (const QJsonValue &entry : list.toArray())
                if (entry.isObject())
                    reply.records.append(entry.toObject().toVariantMap());
        }
        reply.total = AFReplyValue::integerValue(dataObject.value(QStringLiteral("total")));
    }
    return reply;
}

} // namespace AFUploadHistoryRequests

namespace AFUploadHistoryRequests {

void send(const Request &request, std::function<void(const Reply &reply)> completion)
{
    AFNetworkManager::sharedManager()->sendRequest(
        request.url, request.method, request.headers, request.body,
        [completion = std::move(completion)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // The answer is read before the hop to the main thread, because `data` and `error` are
            // references that may not outlive this callback. The inner lambda captures copies of
            // the reply and the completion, so whatever the completion itself refers to must still
            // exist when it runs later.
            const Reply reply = read(data, error);
            platform::runOnMain([completion, reply] { completion(reply); });
        });
}

} // namespace AFUploadHistoryRequests
