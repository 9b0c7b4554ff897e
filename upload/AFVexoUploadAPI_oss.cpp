// The object-store requests the upload API signs itself: initiation, signed completion with the
// service's callback, the hand-signed part upload and the part-upload pass-throughs.
#include "upload/AFVexoUploadAPI_p.h"

#include "model/AFReplyValue.h"
#include "net/AFLogRedaction.h"
#include "platform/crypto.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadConstants.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <climits>

namespace {

// Shared by the three requests signed in these functions. It covers a missing bucket, object key
// or upload ID as well as a signObjectStoreRequest that returned nothing, so a caller cannot tell
// those cases apart from the error alone.
platform::Error incompleteParameters()
{
    return afupload::makeError(AFVexoUploadAPIErrorMissingValue, QStringLiteral("OSS参数不完整"));
}

// Reported when sendRequestWithHeaders hands back a null task. The callers check for that after
// the call, outside the reply handler.
platform::Error unsendable()
{
    return platform::Error(AFErrorDomain, 1004, QStringLiteral("无效的URL"));
}

// The ETag of a part reply, without its enclosing quotes; nothing when there is no usable one.
std::optional<QString> replyETag(const AFNetworkManager::Headers &fields)
{
    QString value;
    // The usual spellings are tried by direct lookup first. Only if none of them holds a value
    // does the case-insensitive scan run, which also finds a name such as "ETAG".
    for (const char *name : {"ETag", "etag", "Etag"}) {
        value = fields.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            break;
    }
    if (value.isEmpty()) {
        // The scan does not stop at a match: of several matching names, the last in iteration
        // order decides.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (it.key().compare(QLatin1String("etag"), Qt::CaseInsensitive) == 0)
                value = it.value();
        }
    }
    // A lone quotation mark is no ETag at all.
    if (value == QLatin1String("\""))
        return std::nullopt;
    // The size check makes sure the two quotes are different characters. A six-character "9A0F" in
    // quotes becomes mid(1, 4), which is 9A0F; a value quoted at one end only is kept as it is.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    // Also catches a pair of quotes with nothing between them, which the step above has just
    // reduced to an empty string.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString compactJsonBase64(const QJsonObject &object)
{
    // Compact output has no line breaks and Base64 is plain ASCII, so the result fits on one
    // header line and fromLatin1 loses nothing.
    return QString::fromLatin1(platform::crypto::base64Encode(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// What the signed completion's reply says.
platform::OptionalError completionOutcome(const QByteArray &body)
{
    // The returned value is the failure, so nothing means success. An empty body therefore counts
    // as a completed upload.
    if (body.isEmpty())
        return std::nullopt;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject reply = document.object();
        // Only a "state" that is present and reads as false is a failure. An object without
        // "state" passes, whatever else it holds.
        if (!reply.contains(QStringLiteral("state")) || AFReplyValue::boolValue(reply.value(QStringLiteral("state")), AFReplyValue::BoolRule::FirstCharacter))
            return std::nullopt;
        QString message = reply.value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = QStringLiteral("Vexo网盘回调失败");
        // The code is read as 64 bits and clamped before the cast to int: 3000000000 becomes
        // 2147483647 instead of wrapping to a negative number.
        const qint64 code = AFReplyValue::integerValue(reply.value(QStringLiteral("code")));
        return afupload::makeError(int(std::clamp<qint64>(code, INT_MIN, INT_MAX)), message);
    }
    // Reached when the body is not JSON, or is JSON but not an object. Stateless makes a sequence
    // cut off at the end count as an error instead of being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must stay QString: decode() returns a lazy object, and the conversion that sets the
    // error flag runs on this assignment. With auto, hasError() below would be asked too early.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    // The comparison is case-sensitive, so it matches the XML element <Error> or a lower-case
    // "error" anywhere in the text. Text with neither counts as success.
    if (text.contains(QLatin1String("<Error>")) || text.contains(QLatin1String("error")))
        return afupload::makeError(AFVexoUploadAPIErrorObjectStoreErrorReply, QStringLiteral("OSS返回错误响应"));
    return std::nullopt;
}

} // namespace

// Works in three steps: check the target, fetch temporary credentials, then sign and send the POST
// whose reply carries the upload ID. The last two steps finish in callbacks, after this method may
// have returned.
void AFVexoUploadAPI::getUploadIdWithOSSParams(const QVariantMap &parameters, TextCompletion completion)
{
    const QString bucket = parameters.value(QStringLiteral("bucket")).toString();
    const QString object = parameters.value(QStringLiteral("object")).toString();
    // Empty values make both names appear bare. The address ends in ?uploads&sequential, while the
    // signed resource has them sorted, ?sequential&uploads.
    const QList<QPair<QString, QString>> query{{QStringLiteral("uploads"), QString()},
                                               {QStringLiteral("sequential"), QString()}};
    // objectAddress is called here only as a test, so that a target with no valid address fails
    // before credentials are requested. Signing builds the address again.
    if (bucket.isEmpty() || object.isEmpty() || !objectAddress(bucket, object, query)) {
        if (completion)
            completion(std::nullopt, incompleteParameters());
        return;
    }
    // Holding self keeps this object, and with it m_networkManager, alive until the credentials
    // arrive. The other values are copied because the caller's references may be gone by then.
    getOSSSTSCredentialsWithCompletion([self = shared_from_this(), bucket, object, query, completion](
                                           const std::optional<QVariantMap> &credentials,
                                           const platform::OptionalError &error) {
        if (error || !credentials) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        // No headers are passed in, so the content MD5 and content type lines of the string to
        // sign are empty. The signer adds the date and the security token itself.
        const std::optional<afupload::SignedRequest> request =
            afupload::signObjectStoreRequest(*credentials, QStringLiteral("POST"), bucket, object, query, {});
        if (!request) {
            if (completion)
                completion(std::nullopt, incompleteParameters());
            return;
        }
        afupload::logInfo(QStringLiteral("[OSS签名] 初始化分片上传: %1/%2").arg(bucket, object));
        auto task = self->m_networkManager->sendRequestWithHeaders(
            request->address, QStringLiteral("POST"), request->headers, std::nullopt,
            [completion](const QByteArray &data, const AFNetworkManager::Headers &, const platform::OptionalError &error) {
                if (!completion)
                    return;
                if (error)
                    return completion(std::nullopt, error);
                const std::optional<QString> uploadId = extractUploadIdFromOSSResponse(QString::fromUtf8(data));
                // An unreadable reply gives an empty string with the error, where a failed request
                // gives no value at all. Callers should therefore test the error, not the presence
                // of a value.
                if (!uploadId)
                    return completion(QString(), afupload::makeError(AFVexoUploadAPIErrorUnusableReply,
                                                                     QStringLiteral("解析UploadId失败")));
                afupload::logInfo(QStringLiteral("[OSS签名] 获得UploadId: %1").arg(*uploadId));
                completion(uploadId, std::nullopt);
            });
        if (!task && completion)
            completion(std::nullopt, unsendable());
    });
}

// Part numbers come from positions in eTags, so the list must be in part order without gaps. The
// parameters are checked only after the credentials have arrived, which means even an empty upload
// ID is reported from the callback.
void AFVexoUploadAPI::mergeUploadWithUploadId(const QString &uploadId, const QStringList &eTags, const QString &bucket,
                                              const QString &objectId, const std::optional<QString> &callbackUrl,
                                              const std::optional<QString> &callbackBody,
                                              const QVariantMap &callbackVars, SuccessCompletion completion)
{
    getOSSSTSCredentialsWithCompletion([self = shared_from_this(), uploadId, eTags, bucket, objectId, callbackUrl,
                                        callbackBody, callbackVars, completion](
                                           const std::optional<QVariantMap> &credentials,
                                           const platform::OptionalError &error) {
        if (error || !credentials) {
            if (completion)
                completion(false, error);
            return;
        }
        QString xml = QStringLiteral("<CompleteMultipartUpload>\n");
        for (qsizetype i = 0; i < eTags.size(); ++i) {
            // Numbering starts at 1: the ETag at index 0 goes out as PartNumber 1, the one at
            // index 2 as PartNumber 3.
            xml += QStringLiteral("<Part>\n<PartNumber>%1</PartNumber>\n<ETag>%2</ETag>\n</Part>\n")
                       .arg(i + 1)
                       .arg(eTags.at(i));
        }
        xml += QStringLiteral("</CompleteMultipartUpload>");
        // Converted once, so that Content-Length counts UTF-8 bytes, not characters, and describes
        // exactly the bytes sent below.
        const QByteArray body = xml.toUtf8();

        Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/xml")},
                        {QStringLiteral("Content-Length"), QString::number(body.size())}};
        // The callback headers must be in place before signing, because names starting with x-oss-
        // are part of the signed text. Without a callback URL neither header is sent and
        // callbackVars has no effect.
        if (callbackUrl) {
            // A missing template and an empty one are treated alike. The ${...} marks are sent
            // literally; the object store fills them in when it makes the callback.
            const QString bodyTemplate = callbackBody && !callbackBody->isEmpty()
                                             ? *callbackBody
                                             : QStringLiteral("filename=${object}&size=${size}&etag=${etag}&mimeType=${mimeType}");
            headers.insert(QStringLiteral("x-oss-callback"),
                           compactJsonBase64({{QStringLiteral("callbackUrl"), *callbackUrl},
                                              {QStringLiteral("callbackBody"), bodyTemplate},
                                              {QStringLiteral("callbackBodyType"),
                                               QStringLiteral("application/x-www-form-urlencoded")}}));
            if (!callbackVars.isEmpty())
                headers.insert(QStringLiteral("x-oss-callback-var"), compactJsonBase64(QJsonObject::fromVariantMap(callbackVars)));
        }
        const std::optional<afupload::SignedRequest> request = afupload::signObjectStoreRequest(
            *credentials, QStringLiteral("POST"), bucket, objectId, {{QStringLiteral("uploadId"), uploadId}}, headers);
        // The upload ID needs its own test because signing does not reject an empty one: it would
        // just become a bare "uploadId" in the address and in the signed resource.
        if (!request || uploadId.isEmpty()) {
            if (completion)
                completion(false, incompleteParameters());
            return;
        }
        // The callback address goes through AFLogRedaction before it is written to the log.
        afupload::logInfo(QStringLiteral("[OSS签名] 完成分片上传: %1/%2，%3个分片，回调: %4")
                              .arg(bucket, objectId)
                              .arg(eTags.size())
                              .arg(callbackUrl ? AFLogRedaction::url(*callbackUrl) : QStringLiteral("无")));
        auto task = self->m_networkManager->sendRequestWithHeaders(
            request->address, QStringLiteral("POST"), request->headers, body,
            [completion](const QByteArray &data, const AFNetworkManager::Headers &, const platform::OptionalError &error) {
                if (!completion)
                    return;
                if (error)
                    return completion(false, error);
                // A request that went through is not yet a completed upload, so the body is
                // examined too. The flag is derived from the outcome, which keeps the two
                // arguments in agreement.
                const platform::OptionalError outcome = completionOutcome(data);
                completion(!outcome, outcome);
            });
        if (!task && completion)
            completion(false, unsendable());
    });
}

// Signs and sends the part directly instead of going through m_ossManager, and records no
// checkpoint. The caller has to keep the returned ETag, as mergeUploadWithUploadId needs one for
// each part.
void AFVexoUploadAPI::uploadSegmentOriginal(const QByteArray &data, qint64 segmentNo, const QString &uploadId,
                                            const QString &bucket, const QString &objectId, Progress progress,
                                            TextCompletion completion)
{
    getOSSSTSCredentialsWithCompletion([self = shared_from_this(), data, segmentNo, uploadId, bucket, objectId,
                                        progress, completion](const std::optional<QVariantMap> &credentials,
                                                              const platform::OptionalError &error) {
        if (error || !credentials) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        // Content-MD5 is the Base64 of the 16 raw digest bytes, 24 characters, not of the hex
        // text. Both it and Content-Type enter the signature, so they must be final before
        // signing.
        const Headers headers{
            {QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")},
            {QStringLiteral("Content-Length"), QString::number(data.size())},
            {QStringLiteral("Content-MD5"), QString::fromLatin1(platform::crypto::base64Encode(calculateMD5DataOfData(data)))}};
        // Both query names are signed: part 3 of upload U gives a resource ending in
        // ?partNumber=3&uploadId=U.
        const std::optional<afupload::SignedRequest> request = afupload::signObjectStoreRequest(
            *credentials, QStringLiteral("PUT"), bucket, objectId,
            {{QStringLiteral("partNumber"), QString::number(segmentNo)}, {QStringLiteral("uploadId"), uploadId}},
            headers);
        if (!request || uploadId.isEmpty()) {
            if (completion)
                completion(std::nullopt, incompleteParameters());
            return;
        }
        auto task = self->m_networkManager->sendRequestWithHeaders(
            request->address, QStringLiteral("PUT"), request->headers, data, progress,
            [completion](const QByteArray &, const AFNetworkManager::Headers &fields, const platform::OptionalError &error) {
                if (!completion)
                    return;
                if (error)
                    return completion(std::nullopt, error);
                // The reply body is ignored, since the result is in the headers. A reply without a
                // usable ETag is a failure even if the request succeeded, because the part could
                // not be listed at completion.
                const std::optional<QString> eTag = replyETag(fields);
                if (!eTag)
                    return completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNoETag,
                                                                        QStringLiteral("响应头中未找到ETag")));
                completion(eTag, std::nullopt);
            });
        if (!task && completion)
            completion(std::nullopt, unsendable());
    });
}

void AFVexoUploadAPI::uploadSegment(const QByteArray &data, qint64 segmentNo, const QString &uploadId,
                                    const QString &bucket, const QString &objectId, TextCompletion completion)
{
    // The callback holds the manager itself, not this object, so the checkpoint can still be
    // written if the API object is released in the meantime.
    const std::shared_ptr<AFOSSUploadManager> manager = m_ossManager;
    manager->uploadPartData(data, segmentNo, uploadId, objectId, bucket,
                            [manager, segmentNo, bucket, objectId, completion](const std::optional<QString> &eTag,
                                                                               const platform::OptionalError &error) {
                                // The checkpoint is updated before the completion runs, and only
                                // for a part that has an ETag; a failed part leaves it untouched.
                                if (eTag)
                                    manager->updateCheckpointForObjectKey(objectId, bucket, segmentNo, *eTag);
                                if (completion)
                                    completion(eTag, error);
                            });
}

void AFVexoUploadAPI::uploadSegment(const QByteArray &data, qint64 segmentNo, const QString &uploadId,
                                    const QString &bucket, const QString &objectId, Progress,
                                    TextCompletion completion)
{
    // The completion goes straight to the manager, so this overload makes no
    // updateCheckpointForObjectKey call of its own, unlike the one above.
    m_ossManager->uploadPartData(data, segmentNo, uploadId, objectId, bucket, std::move(completion));
}
