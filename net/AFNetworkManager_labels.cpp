// The pin and label requests of the webapi host.
//
//   setFileTopStatus          POST /files/top        top, file_id          → the parsed reply
//   getLabelListWithKeyword   GET  /label/list       [keyword], limit      → data.list
//   addLabels                 POST /label/add_multi  name[] per label      → data
//   setFileLabels             POST /files/edit       fid, file_label       → YES
//   getFilesWithLabelID       GET  /label/files      label_id, offset, ... → the parsed reply
//
// Every value of a query or form goes through the strict escaper; the "name[]" keys and the commas
// between label identifiers stay literal.
#include "net/AFNetworkManager_p.h"

#include "app/AFDataCenter.h"
#include "model/AFErrors.h"
#include "model/AFLoginCookie.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFFileActionReplies.h"
#include "net/AFLogRedaction.h"
#include "platform/percent_encoding.h"

#include <QUrl>

namespace {

using Role = AFServiceHosts::Role;

// The signed-in user's cookie text as a Cookie header, when there is one.
void addUserCookie(AFNetworkManager::Headers &headers)
{
    // The user is read from the data center on every call, so a request built after the signed-in
    // user changes carries the new user's cookie. With no cookie text the header is left out
    // entirely rather than sent with an empty value.
    const QString cookie = AFLoginCookieHeader(AFDataCenter::sharedDataCenter()->currentUser(), AFCookieHeaderForm::CookieText);
    if (!cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
}

// Builds the full address of a GET request for getLabelListWithKeyword and getFilesWithLabelID.
// POST methods call AFServiceHosts::address instead and put their values in the body.
QString getAddress(const QString &path, const platform::QueryItems &query)
{
    // FullyEncoded keeps the percent escapes in the resulting string. A decoded form could turn an
    // escaped '&' or '=' inside a value back into a separator.
    return platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, path), query).toString(QUrl::FullyEncoded);
}

// A completion for a reply read by `read`: the transport error, or what `read` made of the body.
AFNetworkManager::DataCompletion readWith(std::function<AFFileActionReplies::Outcome(const QByteArray &)> read,
                                          std::function<void(const AFFileActionReplies::Outcome &)> deliver)
{
    // Both functions are moved into the returned closure, so they live until the reply arrives,
    // long after the requesting method has returned. `deliver` is called without a null check,
    // which is why the lambdas passed in test the caller's completion themselves.
    return [read = std::move(read), deliver = std::move(deliver)](const std::optional<QByteArray> &data,
                                                                   const platform::OptionalError &error) {
        // A transport error skips `read` altogether, so a body that came along with the error is
        // not parsed.
        if (error) {
            deliver({QVariant(), error});
            return;
        }
        // A reply without a body reaches the reader as empty bytes; what that means is left to the
        // reader.
        deliver(read(data.value_or(QByteArray())));
    };
}

} // namespace

// Pins or unpins one file. It handles the reply in its own lambda instead of going through
// readWith, because it logs each stage: transport failure, parse failure and the parsed fields.
// Each of the three paths ends in one call of the completion, if there is one.
AFNetworkManager::TaskPtr AFNetworkManager::setFileTopStatus(const QString &fileID, bool isTop, ResultCompletion completion)
{
    const QString url = AFServiceHosts::address(Role::WebAPI, QStringLiteral("/files/top"));
    // The body is assembled by hand, with only the identifier needing escaping: pinning file 123
    // gives "top=1&file_id=123", unpinning it gives "top=0&file_id=123".
    const QByteArray body = "top=" + QByteArray(isTop ? "1" : "0") + "&file_id=" + platform::percentEncode(fileID);
    // Dropping path and query leaves the scheme and host without a trailing slash, the form an
    // Origin header takes. Referer is the same text with '/' appended.
    const QString site = AFServiceHosts::url(Role::Site, QString()).adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
    Headers headers{{QStringLiteral("Content-Type"), afnet::kFormContentType},
                    {QStringLiteral("Accept"), QStringLiteral("application/json, text/javascript, */*; q=0.01")},
                    {QStringLiteral("Origin"), site},
                    {QStringLiteral("Referer"), site + QLatin1Char('/')}};
    afnet::log(QStringLiteral("[文件置顶] 发送请求:"));
    afnet::log(QStringLiteral("[文件置顶] URL: %1").arg(AFLogRedaction::url(url)));
    afnet::log(QStringLiteral("[文件置顶] 参数: %1").arg(AFLogRedaction::formText(QString::fromUtf8(body))));
    afnet::log(QStringLiteral("[文件置顶] 操作: %1文件 %2").arg(isTop ? QStringLiteral("置顶") : QStringLiteral("取消置顶"), fileID));
    return sendRequest(url, QStringLiteral("POST"), headers, body,
                       [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                           if (error) {
                               afnet::log(QStringLiteral("[文件置顶] 请求失败: %1").arg(error->localizedDescription));
                               if (completion)
                                   completion(QVariant(), error);
                               return;
                           }
                           const AFFileActionReplies::Outcome parsed = AFFileActionReplies::parseJSON(data.value_or(QByteArray()));
                           if (parsed.error) {
                               afnet::log(QStringLiteral("[文件置顶] JSON解析失败: %1").arg(parsed.error->localizedDescription));
                               if (completion)
                                   completion(QVariant(), parsed.error);
                               return;
                           }
                           // The map serves the log lines only. A reply that is not a JSON object
                           // becomes an empty map here, while the completion still receives
                           // parsed.result unchanged.
                           const QVariantMap reply = parsed.result.toMap();
                           afnet::log(QStringLiteral("[文件置顶] 响应数据: %1").arg(AFLogRedaction::parameters(reply)));
                           // A missing "error" key and a JSON null both give a null variant, and
                           // both are logged as "无".
                           const QVariant replyError = reply.value(QStringLiteral("error"));
                           afnet::log(QStringLiteral("[文件置顶] state: %1, error: %2, errno: %3")
                                          .arg(reply.value(QStringLiteral("state")).toString(),
                                               replyError.isNull() ? QStringLiteral("无") : replyError.toString(),
                                               reply.value(QStringLiteral("errno")).toString()));
                           // The "state" value is logged but not tested here, so a nil error means
                           // the reply was parsed. A caller that needs the server's verdict has to
                           // look into the result.
                           if (completion)
                               completion(parsed.result, std::nullopt);
                       });
}

// Fetches the user's labels, optionally filtered by keyword. The labelList reader takes the list
// out of the reply, and the lambda converts its outcome to the optional list the completion
// expects.
AFNetworkManager::TaskPtr AFNetworkManager::getLabelListWithKeyword(const QString &keyword, qint64 limit,
                                                                    LabelListCompletion completion)
{
    platform::QueryItems query;
    // An empty keyword is left out instead of being sent as "keyword=", so the unfiltered request
    // has only the limit in its query.
    if (!keyword.isEmpty())
        query.append({QStringLiteral("keyword"), keyword});
    // Zero and negative limits select the default: 0 or -5 sends AFLabelListDefaultLimit, while 30
    // sends "30". There is no upper bound here.
    query.append({QStringLiteral("limit"), QString::number(limit < 1 ? AFLabelListDefaultLimit : limit)});
    Headers headers;
    addUserCookie(headers);
    return sendRequest(getAddress(QStringLiteral("/label/list"), query), QStringLiteral("GET"), headers, std::nullopt,
                       readWith(&AFFileActionReplies::labelList, [completion](const AFFileActionReplies::Outcome &outcome) {
                           if (!completion)
                               return;
                           // Failure gives nullopt plus the error; success gives a list, possibly
                           // empty. A caller can therefore tell "no labels" from "request failed"
                           // by the optional alone.
                           if (outcome.error)
                               completion(std::nullopt, outcome.error);
                           else
                               completion(outcome.result.toList(), std::nullopt);
                       }));
}

// Creates several labels with one request by repeating the "name[]" key once per label, in list
// order.
AFNetworkManager::TaskPtr AFNetworkManager::addLabels(const QStringList &labels, ResultCompletion completion)
{
    QByteArrayList pairs;
    // Each label is escaped on its own before joining, so a label "a&b" travels as "a%26b" and is
    // not split into two fields. Labels "x" and "y" give "name[]=x&name[]=y"; an empty list gives
    // an empty body, and the request is still sent.
    for (const QString &label : labels)
        pairs << "name[]=" + platform::percentEncode(label);
    Headers headers{{QStringLiteral("Content-Type"), afnet::kFormContentType}};
    addUserCookie(headers);
    return sendRequest(AFServiceHosts::address(Role::WebAPI, QStringLiteral("/label/add_multi")), QStringLiteral("POST"),
                       headers, pairs.join('&'),
                       readWith(&AFFileActionReplies::addedLabels, [completion](const AFFileActionReplies::Outcome &outcome) {
                           if (completion)
                               completion(outcome.result, outcome.error);
                       }));
}

// Sets the labels of one file from a comma-separated identifier string. The completion gets a
// plain yes or no, derived from whether the reader reported an error.
AFNetworkManager::TaskPtr AFNetworkManager::setFileLabels(const QString &fileID, const QString &labelIDs, BoolCompletion completion)
{
    QByteArrayList labels;
    // Splitting first lets each identifier be escaped while the commas stay literal: "11,22" ends
    // as "file_label=11,22", where escaping the whole string would have produced "11%2C22". An
    // empty string splits into one empty part and sends "file_label=" with no value.
    for (const QString &id : labelIDs.split(QLatin1Char(',')))
        labels << platform::percentEncode(id);
    const QByteArray body = "fid=" + platform::percentEncode(fileID) + "&file_label=" + labels.join(',');
    Headers headers{{QStringLiteral("Content-Type"), afnet::kFormContentType}};
    addUserCookie(headers);
    return sendRequest(AFServiceHosts::address(Role::WebAPI, QStringLiteral("/files/edit")), QStringLiteral("POST"), headers,
                       body, readWith(&AFFileActionReplies::fileLabelsSet, [completion](const AFFileActionReplies::Outcome &outcome) {
                           if (completion)
                               completion(!outcome.error, outcome.error);
                       }));
}

// Fetches one page of the files that carry a label. The completion receives the whole parsed
// reply, not an extracted list, so the caller picks the entries out itself.
AFNetworkManager::TaskPtr AFNetworkManager::getFilesWithLabelID(const QString &labelID, qint64 offset, qint64 limit,
                                                                ResultCompletion completion)
{
    // The offset is passed on as given, while a limit below 1 becomes AFLabelFilesDefaultLimit.
    // Offset 40 with limit 0 thus sends "offset=40" and the default page size. The remaining four
    // items are the same for every call.
    const platform::QueryItems query{{QStringLiteral("label_id"), labelID},
                                     {QStringLiteral("offset"), QString::number(offset)},
                                     {QStringLiteral("limit"), QString::number(limit < 1 ? AFLabelFilesDefaultLimit : limit)},
                                     {QStringLiteral("o"), QStringLiteral("user_ptime")},
                                     {QStringLiteral("asc"), QStringLiteral("0")},
                                     {QStringLiteral("fc_mix"), QStringLiteral("0")},
                                     {QStringLiteral("format"), QStringLiteral("json")}};
    Headers headers;
    addUserCookie(headers);
    return sendRequest(getAddress(QStringLiteral("/label/files"), query), QStringLiteral("GET"), headers, std::nullopt,
                       readWith(&AFFileActionReplies::parseJSON, [completion](const AFFileActionReplies::Outcome &outcome) {
                           if (completion)
                               completion(outcome.result, outcome.error);
                       }));
}
