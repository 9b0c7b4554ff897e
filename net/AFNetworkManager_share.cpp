// The share-link requests of the webapi host.
//
//   createShareWithUserID                 POST /share/send               user_id, file_ids, ignore_warn, …
//   getShareAccessUserListWithShareCode   GET  /share/access_user_list   share_code
//   getShareInfoWithShareCode             GET  /share/shareinfo          share_code
//   updateShareWithShareCode              POST /share/updateshare        share_code + the settings keys
//   updateShareDurationWithShareCode      POST /share/updateshare        share_code, share_duration
//   updateShareReceiveCodeWithShareCode   POST /share/updateReceiveCode  share_code, receive_code, is_custom_code=1
//   setSkipLoginDownloadWithShareCode     POST /share/skip_login_down    share_code, skip_login
//
// Every reply is handed over parsed and unjudged. Values go through the strict escaper, so an
// access code such as "a&b+c=" or "密码12" arrives as typed. Replies that carry access codes are
// logged through the redaction rule.
#include "net/AFNetworkManager_p.h"

#include "model/AFLogRedaction.h"
#include "model/AFServiceHosts.h"
#include "net/AFFileActionReplies.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

using Role = AFServiceHosts::Role;

// Sent with each request in this file, since each builds its headers with shareHeaders.
const QString kAccept = QStringLiteral("application/json, text/javascript, */*; q=0.01");

// Which Origin and Referer a request carries.
enum class Origin { None, Site, CDNRes };

// The role's https origin without a trailing "/".
QString originOf(Role role)
{
    return AFServiceHosts::url(role, QString()).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
}

// `form` marks a POST with a form body; the GET requests pass false and get no Content-Type. The
// value set here replaces the default that prepareRequest puts in for POST. Origin::None adds
// neither Origin nor Referer.
AFNetworkManager::Headers shareHeaders(bool form, Origin origin)
{
    AFNetworkManager::Headers headers{{QStringLiteral("Accept"), kAccept}};
    if (form)
        headers.insert(QStringLiteral("Content-Type"), afnet::kFormContentType);
    if (origin != Origin::None) {
        const QString address = originOf(origin == Origin::Site ? Role::Site : Role::CDNRes);
        headers.insert(QStringLiteral("Origin"), address);
        headers.insert(QStringLiteral("Referer"), address + QLatin1Char('/'));
    }
    return headers;
}

QString webapiAddress(const QString &path) { return AFServiceHosts::address(Role::WebAPI, path); }

// For the GET routes: the share code is escaped into the query, and the result is written fully
// encoded because prepareRequest parses addresses in strict mode.
QString queryAddress(const QString &path, const QString &shareCode)
{
    return platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, path), {{QStringLiteral("share_code"), shareCode}})
        .toString(QUrl::FullyEncoded);
}

// How a reply is logged besides being handed over.
enum class ReplyLog { None, Settings, SkipLogin };

// The reply as indented JSON with every secret value masked (the parsed value's own description
// when it cannot be written back as JSON).
QString loggedReply(const QVariant &reply)
{
    // fromVariant() builds a document from a map or list; for a bare number or string it gives a
    // null one, so such replies are described directly.
    const QJsonDocument document = QJsonDocument::fromVariant(reply);
    if (document.isNull())
        return AFRedactedDescription(reply);
    return AFRedactedLogText(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

// Adapts the byte-level completion of sendRequest to the parsed result the share calls deliver.
// Transport error, parse error and parsed value each end in one call of the completion, if there
// is one. The completion is moved into the lambda, so it stays alive until the reply arrives.
AFNetworkManager::DataCompletion handOver(AFNetworkManager::ResultCompletion completion, ReplyLog replyLog)
{
    return [completion = std::move(completion), replyLog](const std::optional<QByteArray> &data,
                                                          const platform::OptionalError &error) {
        // An error comes with no value to parse, so it is passed on with an invalid QVariant.
        // SkipLogin logs failures too, Settings logs just the replies that parsed, and None logs
        // nothing here.
        if (error) {
            if (replyLog == ReplyLog::SkipLogin)
                afnet::log(QStringLiteral("[AFNetworkManager] setSkipLoginDownload请求失败: %1").arg(error->localizedDescription));
            if (completion)
                completion(QVariant(), error);
            return;
        }
        // Missing data is parsed as an empty array, which leaves the verdict to parseJSON and
        // avoids reading an empty optional.
        const AFFileActionReplies::Outcome parsed = AFFileActionReplies::parseJSON(data.value_or(QByteArray()));
        if (parsed.error) {
            if (replyLog == ReplyLog::SkipLogin)
                afnet::log(QStringLiteral("[AFNetworkManager] setSkipLoginDownload响应解析失败: %1").arg(parsed.error->localizedDescription));
            if (completion)
                completion(QVariant(), parsed.error);
            return;
        }
        // Logged before the hand-over, so the reply is on record before the caller's own work
        // begins, and also when no completion was given.
        if (replyLog == ReplyLog::Settings)
            afnet::log(loggedReply(parsed.result));
        else if (replyLog == ReplyLog::SkipLogin)
            afnet::log(QStringLiteral("[AFNetworkManager] setSkipLoginDownload响应:\n") + loggedReply(parsed.result));
        if (completion)
            completion(parsed.result, std::nullopt);
    };
}

} // namespace

// This list is both filter and order for shareSettingsBody: a key not named here is dropped
// without notice, so a new setting must be added here to reach the server.
const QStringList &AFNetworkManager::shareSettingsKeys()
{
    static const QStringList keys = {QStringLiteral("receive_code"),       QStringLiteral("share_channel"),
                                     QStringLiteral("auto_renewal"),       QStringLiteral("auto_fill_recvcode"),
                                     QStringLiteral("share_duration"),     QStringLiteral("is_custom_code"),
                                     QStringLiteral("action"),             QStringLiteral("receive_user_limit"),
                                     QStringLiteral("access_user_ids"),    QStringLiteral("skip_login_down_flow_limit")};
    return keys;
}

// For the code "abc" and {"share_duration": 7, "foo": 1} the items are share_code and
// share_duration; "foo" is dropped. Since "share_code" is not a settings key, an entry of that
// name in the parameters cannot replace the argument. With nullopt the body holds the share code
// alone.
QByteArray AFNetworkManager::shareSettingsBody(const QString &shareCode, const std::optional<QVariantMap> &parameters)
{
    platform::QueryItems items{{QStringLiteral("share_code"), shareCode}};
    if (parameters) {
        for (const QString &key : shareSettingsKeys()) {
            const auto found = parameters->constFind(key);
            // An invalid QVariant counts as not set and is skipped. An empty string is a valid one
            // and is kept.
            if (found != parameters->cend() && found->isValid())
                items.append({key, afnet::parameterText(*found)});
        }
    }
    return platform::formEncode(items);
}

// fileIDs goes out as one value, unsplit, and the sort fields are fixed. This is the one call here
// that carries the Site origin.
AFNetworkManager::TaskPtr AFNetworkManager::createShareWithUserID(const QString &userID, const QString &fileIDs,
                                                                  qint64 ignoreWarn, ResultCompletion completion)
{
    const QByteArray body = platform::formEncode(platform::QueryItems{{QStringLiteral("user_id"), userID},
                                                                      {QStringLiteral("file_ids"), fileIDs},
                                                                      {QStringLiteral("ignore_warn"), QString::number(ignoreWarn)},
                                                                      {QStringLiteral("is_asc"), QStringLiteral("0")},
                                                                      {QStringLiteral("order"), QStringLiteral("file_size")}});
    return sendRequest(webapiAddress(QStringLiteral("/share/send")), QStringLiteral("POST"), shareHeaders(true, Origin::Site),
                       body, handOver(std::move(completion), ReplyLog::None));
}

// No body and no form header, since the share code is in the query. handOver does not log the
// reply.
AFNetworkManager::TaskPtr AFNetworkManager::getShareAccessUserListWithShareCode(const QString &shareCode,
                                                                                ResultCompletion completion)
{
    return sendRequest(queryAddress(QStringLiteral("/share/access_user_list"), shareCode), QStringLiteral("GET"),
                       shareHeaders(false, Origin::CDNRes), std::nullopt, handOver(std::move(completion), ReplyLog::None));
}

AFNetworkManager::TaskPtr AFNetworkManager::getShareInfoWithShareCode(const QString &shareCode, ResultCompletion completion)
{
    return sendRequest(queryAddress(QStringLiteral("/share/shareinfo"), shareCode), QStringLiteral("GET"),
                       shareHeaders(false, Origin::CDNRes), std::nullopt, handOver(std::move(completion), ReplyLog::None));
}

// shareSettingsBody filters the parameters, so the caller may pass a wider map. The reply is
// logged in masked form, as ReplyLog::Settings asks.
AFNetworkManager::TaskPtr AFNetworkManager::updateShareWithShareCode(const QString &shareCode,
                                                                     const std::optional<QVariantMap> &parameters,
                                                                     ResultCompletion completion)
{
    return sendRequest(webapiAddress(QStringLiteral("/share/updateshare")), QStringLiteral("POST"),
                       shareHeaders(true, Origin::CDNRes), shareSettingsBody(shareCode, parameters),
                       handOver(std::move(completion), ReplyLog::Settings));
}

// Goes through the general update, so "share_duration" must stay in shareSettingsKeys(); removed
// there, the request would carry the share code alone. The value is not range-checked here.
AFNetworkManager::TaskPtr AFNetworkManager::updateShareDurationWithShareCode(const QString &shareCode, qint64 shareDuration,
                                                                             ResultCompletion completion)
{
    return updateShareWithShareCode(shareCode, QVariantMap{{QStringLiteral("share_duration"), shareDuration}},
                                    std::move(completion));
}

// Does not use the settings body: the three fields are fixed, and is_custom_code is "1" whatever
// the code is. Sent with neither Origin nor Referer.
AFNetworkManager::TaskPtr AFNetworkManager::updateShareReceiveCodeWithShareCode(const QString &shareCode,
                                                                                const QString &receiveCode,
                                                                                ResultCompletion completion)
{
    const QByteArray body = platform::formEncode(platform::QueryItems{{QStringLiteral("share_code"), shareCode},
                                                                      {QStringLiteral("receive_code"), receiveCode},
                                                                      {QStringLiteral("is_custom_code"), QStringLiteral("1")}});
    return sendRequest(webapiAddress(QStringLiteral("/share/updateReceiveCode")), QStringLiteral("POST"),
                       shareHeaders(true, Origin::None), body, handOver(std::move(completion), ReplyLog::None));
}

// skipLogin is written as a decimal number without a check, so 1 becomes "skip_login=1". This is
// the one call whose failures handOver logs as well as its reply.
AFNetworkManager::TaskPtr AFNetworkManager::setSkipLoginDownloadWithShareCode(const QString &shareCode, qint64 skipLogin,
                                                                              ResultCompletion completion)
{
    const QByteArray body = platform::formEncode(platform::QueryItems{{QStringLiteral("share_code"), shareCode},
                                                                      {QStringLiteral("skip_login"), QString::number(skipLogin)}});
    return sendRequest(webapiAddress(QStringLiteral("/share/skip_login_down")), QStringLiteral("POST"),
                       shareHeaders(true, Origin::CDNRes), body, handOver(std::move(completion), ReplyLog::SkipLogin));
}
