// Temporary object-store credentials (upload information, then the token service it names),
// remote folder creation and the upload configuration.
#include "upload/AFVexoUploadAPI_p.h"

#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "platform/percent_encoding.h"
#include "upload/AFUploadConstants.h"

#include <QDateTime>
#include <algorithm>
#include <climits>
#include <QJsonDocument>

namespace {

// Fetches short-lived object-store credentials in two chained requests and hosts two independent
// service calls beside them. getOSSSTSCredentialsWithCompletion asks getUploadInfoWithCompletion
// for the token address and endpoint, passes the address to getUploadTokenWithURL, and merges both
// answers into one map. Nothing is cached here; the signed-in user is looked up anew for each
// request that carries the login cookie. Replies take the same path: transport error first, then
// JSON parsing, then the fields that must be present. An empty completion is tolerated throughout,
// so a request can be sent without anyone waiting for its answer.
platform::Error notLoggedIn() { return afupload::makeError(AFVexoUploadAPIErrorNotLoggedIn, QStringLiteral("用户未登录")); }

// A text member, or a number's decimal text; nothing for anything else or an empty text.
std::optional<QString> nonEmptyText(const QJsonObject &object, const QString &key)
{
    // A missing key gives an undefined value, which is no string and so goes through
    // AFReplyValue::textValue like a number does. That lets 200 and "200" be compared as the same
    // text by the callers.
    const QJsonValue value = object.value(key);
    std::optional<QString> text = value.isString() ? std::optional<QString>(value.toString()) : AFReplyValue::textValue(value);
    // Booleans are refused here whatever textValue makes of them, so true cannot pass as an
    // identifier or an address. The empty text counts as missing, which spares callers a second
    // test.
    if (value.isBool() || !text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Chains the two credential requests and answers once, with either a complete map or an error. The
// object must be owned by a shared_ptr, because shared_from_this is what keeps it alive until the
// second request has been started.
void AFVexoUploadAPI::getOSSSTSCredentialsWithCompletion(ReplyCompletion completion)
{
    if (!afupload::signedInUser()) {
        if (completion)
            completion(std::nullopt, notLoggedIn());
        return;
    }
    getUploadInfoWithCompletion([self = shared_from_this(), completion](const std::optional<QString> &endpoint,
                                                                        const std::optional<QString> &tokenURL,
                                                                        const platform::OptionalError &error) {
        // Without a token address there is nothing to ask next, so the chain ends here with the
        // first request's error.
        if (error || !tokenURL) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        // Only endpoint and completion travel on into this callback; the endpoint has to be
        // carried along because the token service's answer is not read for one.
        self->getUploadTokenWithURL(*tokenURL, [endpoint, completion](const std::optional<QString> &accessKeyId,
                                                                      const std::optional<QString> &accessKeySecret,
                                                                      const std::optional<QString> &securityToken,
                                                                      const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(std::nullopt, error);
            // getUploadTokenWithURL already reports an incomplete set as an error. This test keeps
            // the three dereferences below valid should that method ever change.
            if (!accessKeyId || !accessKeySecret || !securityToken)
                return completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorIncompleteCredentials,
                                                                    QStringLiteral("STS凭证信息不完整")));
            // The key names are the contract with whoever reads the map. A missing endpoint is not
            // a failure: the default host takes its place, while a missing key, secret or token
            // has already ended the call.
            completion(QVariantMap{{QStringLiteral("AccessKeyId"), *accessKeyId},
                                   {QStringLiteral("AccessKeySecret"), *accessKeySecret},
                                   {QStringLiteral("SecurityToken"), *securityToken},
                                   {QStringLiteral("endPoint"), endpoint.value_or(AFOSSDefaultEndpointHost())}},
                       std::nullopt);
        });
    });
}

// Yields the token address, which is required, and the endpoint, which may be absent without an
// error. The callback uses nothing of the object itself and therefore does not hold on to it.
void AFVexoUploadAPI::getUploadInfoWithCompletion(UploadInfoCompletion completion)
{
    const std::shared_ptr<AFUserInfo> user = afupload::signedInUser();
    if (!user) {
        if (completion)
            completion(std::nullopt, std::nullopt, notLoggedIn());
        return;
    }
    // The current time in milliseconds makes the address differ from call to call, so that an
    // earlier answer stored under the same address is not reused.
    const QString address = AFVexoGetUploadInfoURL() + QStringLiteral("?_=") + QString::number(QDateTime::currentMSecsSinceEpoch());
    Headers headers{{QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent()},
                    {QStringLiteral("Accept"), QStringLiteral("application/json, text/plain, */*")},
                    {QStringLiteral("Referer"), AFVexoHomePageURL()}};
    afupload::addLoginCookie(headers, *user, address);
    m_networkManager->sendRequest(
        address, QStringLiteral("POST"), headers, QByteArray(),
        [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(std::nullopt, std::nullopt, error);
            platform::OptionalError parseError;
            // An absent body is parsed as an empty one, so it ends in the parse error instead of
            // needing a branch of its own.
            const std::optional<QJsonObject> reply = afupload::jsonObject(data.value_or(QByteArray()), parseError);
            if (!reply)
                return completion(std::nullopt, std::nullopt, parseError);
            const std::optional<QString> tokenURL = nonEmptyText(*reply, QStringLiteral("gettokenurl"));
            if (!tokenURL)
                return completion(std::nullopt, std::nullopt,
                                  afupload::makeError(AFVexoUploadAPIErrorMissingValue, QStringLiteral("响应中未找到gettokenurl")));
            completion(nonEmptyText(*reply, QStringLiteral("endpoint")), tokenURL, std::nullopt);
        });
}

// Takes the address as the upload information named it and adds only the login cookie as a header.
// The three values are passed on together or not at all, so a caller never sees a partial set next
// to an empty error.
void AFVexoUploadAPI::getUploadTokenWithURL(const QString &tokenURL, TokenCompletion completion)
{
    const std::shared_ptr<AFUserInfo> user = afupload::signedInUser();
    if (!user) {
        if (completion)
            completion(std::nullopt, std::nullopt, std::nullopt, notLoggedIn());
        return;
    }
    Headers headers;
    afupload::addLoginCookie(headers, *user, tokenURL);
    afupload::logInfo(QStringLiteral("[上传API] 获取STS凭证: GET %1").arg(AFLogRedaction::url(tokenURL)));
    m_networkManager->sendRequest(
        tokenURL, QStringLiteral("GET"), headers, std::nullopt,
        [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(std::nullopt, std::nullopt, std::nullopt, error);
            platform::OptionalError parseError;
            const std::optional<QJsonObject> reply = afupload::jsonObject(data.value_or(QByteArray()), parseError);
            if (!reply)
                return completion(std::nullopt, std::nullopt, std::nullopt, parseError);
            // The service's own status sits inside the JSON body, so a request that succeeded as a
            // transfer can still be a refusal.
            const std::optional<QString> status = nonEmptyText(*reply, QStringLiteral("StatusCode"));
            // Comparing the optional directly also covers a reply without StatusCode: an empty
            // optional differs from "200", so it is treated as a failure and shown as "(null)".
            if (status != QStringLiteral("200")) {
                const QString text = status.value_or(QStringLiteral("(null)"));
                afupload::logWarning(QStringLiteral("[上传API] 获取STS凭证失败，StatusCode: %1").arg(text));
                return completion(std::nullopt, std::nullopt, std::nullopt,
                                  afupload::makeError(AFVexoUploadAPIErrorUnusableReply,
                                                      QStringLiteral("获取Token失败，StatusCode: %1").arg(text)));
            }
            const std::optional<QString> keyId = nonEmptyText(*reply, QStringLiteral("AccessKeyId"));
            const std::optional<QString> secret = nonEmptyText(*reply, QStringLiteral("AccessKeySecret"));
            const std::optional<QString> token = nonEmptyText(*reply, QStringLiteral("SecurityToken"));
            if (!keyId || !secret || !token)
                return completion(std::nullopt, std::nullopt, std::nullopt,
                                  afupload::makeError(AFVexoUploadAPIErrorIncompleteCredentials,
                                                      QStringLiteral("STS凭证信息不完整")));
            afupload::logInfo(QStringLiteral("[上传API] 获取STS凭证成功: AccessKeyId %1").arg(*keyId));
            completion(keyId, secret, token, std::nullopt);
        });
}

// Creates one folder and answers with its identifier as text. The form is filled by a single arg
// call with three values, which replaces the markers in one pass: a name escaped to "a%20b" keeps
// its percent sign and digits instead of having them taken for a marker.
void AFVexoUploadAPI::createFolderWithName(const QString &name, const QString &parentId, TextCompletion completion)
{
    if (name.isEmpty()) {
        if (completion)
            completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNotLoggedIn, QStringLiteral("文件夹名称不能为空")));
        return;
    }
    const QString parent = parentId.isEmpty() ? QStringLiteral("0") : parentId;
    const std::shared_ptr<AFUserInfo> user = afupload::signedInUser();
    if (!user) {
        // This request has its own error code for a missing user, unlike the credential requests
        // above.
        if (completion)
            completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorFolderNotLoggedIn, QStringLiteral("用户未登录")));
        return;
    }
    const QString address = AFVexoUploadCreateFolderURL();
    // The name is free text: every reserved character escaped, so "&", "=" and "+" arrive as typed.
    const QByteArray body = QStringLiteral("user_id=%1&parent_id=%2&path=%3")
                                .arg(user->userIDString(), parent, QString::fromLatin1(platform::percentEncode(name)))
                                .toUtf8();
    Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
                    {QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent()}};
    afupload::addLoginCookie(headers, *user, address);
    afupload::logInfo(QStringLiteral("[上传API] 创建文件夹: %1 (父目录 %2)").arg(name, parent));
    m_networkManager->sendRequest(
        address, QStringLiteral("POST"), headers, body,
        [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(std::nullopt, error);
            platform::OptionalError parseError;
            const std::optional<QJsonObject> reply = afupload::jsonObject(data.value_or(QByteArray()), parseError);
            if (!reply)
                return completion(std::nullopt, parseError);
            const QJsonValue code = reply->value(QStringLiteral("errCode"));
            // A missing or null errCode is tested separately, so that a reply without any verdict
            // is not read as the success value 0.
            if (code.isUndefined() || code.isNull() || AFReplyValue::integerValue(code) != 0) {
                QString message = reply->value(QStringLiteral("errMsg")).toString();
                if (message.isEmpty())
                    message = QStringLiteral("创建文件夹失败");
                const qint64 number = AFReplyValue::integerValue(code);
                // The code is limited to the range of int before the cast, since a plain
                // conversion would wrap: 5000000000 becomes 2147483647 and not 705032704.
                return completion(std::nullopt,
                                  afupload::makeError(int(std::clamp<qint64>(number, INT_MIN, INT_MAX)), message));
            }
            // Success without a usable cid is still reported as an error, because the caller needs
            // the identifier to put anything into the new folder.
            const std::optional<QString> cid = nonEmptyText(*reply, QStringLiteral("cid"));
            if (!cid)
                return completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorMissingValue,
                                                                    QStringLiteral("创建成功但未返回文件夹ID")));
            completion(cid, std::nullopt);
        });
}

// Needs no signed-in user and sends no cookie, although it uses the same address as
// getUploadInfoWithCompletion. The reply may be a JSON object or plain lines of the form
// key=value, tried in that order.
void AFVexoUploadAPI::getOSSConfigInfo(ReplyCompletion completion)
{
    m_networkManager->sendRequest(
        AFVexoGetUploadInfoURL(), QStringLiteral("GET"), {}, std::nullopt,
        [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(std::nullopt, error);
            if (!data || data->isEmpty())
                return completion(std::nullopt,
                                  platform::Error(AFUploadErrorDomain, AFUploadErrorEmptyReply, QStringLiteral("响应数据为空")));
            const QJsonDocument document = QJsonDocument::fromJson(*data);
            // An object is passed on even when it has no members. Anything else, a JSON array
            // included, falls through to the line reader.
            if (document.isObject())
                return completion(document.object().toVariantMap(), std::nullopt);
            QVariantMap pairs;
            for (const QString &line : QString::fromUtf8(*data).split(QLatin1Char('\n'))) {
                const QStringList parts = line.split(QLatin1Char('='));
                // Only lines with exactly one "=" count: "a=1" is kept, while "a=b=c" splits into
                // three parts and is dropped. Trimming also removes the carriage return of a CRLF
                // line ending, and a repeated key keeps its last value.
                if (parts.size() == 2)
                    pairs.insert(parts.at(0).trimmed(), parts.at(1).trimmed());
            }
            // Text without a single usable line gives neither a reply nor an error, so callers
            // have to test the reply as well as the error.
            if (pairs.isEmpty())
                return completion(std::nullopt, std::nullopt);
            completion(pairs, std::nullopt);
        });
}
