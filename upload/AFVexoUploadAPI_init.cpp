// The init upload: form, signature, token, EC wrapping, the reply and its second check, and the
// credential step that turns the reply into upload parameters.
#include "upload/AFVexoUploadAPI_p.h"

#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "platform/crypto.h"
#include "platform/percent_encoding.h"
#include "platform/user_defaults.h"
#include "upload/AFInitUploadReply.h"
#include "upload/AFUploadConstants.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

namespace {

// Registers a file with the service and, if asked, proves possession of it by hashing a byte
// range. The path runs from initUploadWithFileName, which first has the user key fetched, through
// the perform methods into sendInitUpload, which builds, signs and posts the form. handleInitReply
// then ends the exchange or calls sendInitUpload again with the range's hash added. An InitRequest
// carries the values between the asynchronous steps, while user and key are read from the
// signed-in user each time a form is built. The key must therefore be on that record before a form
// can be made.
constexpr qint64 kRangeChunkSize = 16384;

QString sigConstant()
{
    // A value stored in the user defaults takes precedence over the built-in one, and an empty
    // stored value counts as not set. It is looked up for each signature, so a changed setting
    // needs no restart of the upload code.
    const QString stored = platform::UserDefaults::standardUserDefaults().stringForKey(AFUploadSigConstantKey);
    return stored.isEmpty() ? AFUploadSigConstantDefault : stored;
}

// The equivalent command line of a request, for the log, with every secret masked.
QString commandLine(const QString &address, const AFVexoUploadAPI::Headers &headers, const QString &form)
{
    QStringList parts{QStringLiteral("curl -X POST")};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Header names are case-insensitive in HTTP, so the cookie is recognised and masked
        // however its name is spelled.
        const QString value = it.key().compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0
                                  ? AFLogRedaction::cookieHeader(it.value())
                                  : it.value();
        parts << QStringLiteral("-H '%1: %2'").arg(it.key(), value);
    }
    // Masking comes before splitting, so it sees the whole form. Splitting at "&" cannot cut a
    // file name in two, since an "&" inside it has been escaped, and curl joins several -d values
    // with "&" again.
    for (const QString &field : AFLogRedaction::formText(form).split(QLatin1Char('&')))
        parts << QStringLiteral("-d '%1'").arg(field);
    parts << QStringLiteral("'%1'").arg(AFLogRedaction::url(address));
    return parts.join(QLatin1Char(' '));
}

} // namespace

// The inputs of one form, held by shared pointer because the reply arrives after the calling
// method has returned. The second check works on a copy with its three extra values filled in.
struct AFVexoUploadAPI::InitRequest {
    QString fileName;
    qint64 fileSize = 0;
    QString sha1;
    // May be empty; the form builder then puts the default target in its place.
    QString target;
    QString newPath;
    // Read only when the service asks for a byte range, so an upload that needs no second check
    // succeeds without it.
    QString filePath;
    qint64 topupload = 0;
    // The second check.
    QString signKey;
    // The SHA-1 of the requested byte range, computed locally; the key and the range itself come
    // from the service's reply.
    QString signVal;
    QString signCheck;
};

// Hashes twice: first the joined identifiers, then the user key, that digest's text and the
// constant. With user 12, hash AB and target U_1_0 the first input is "12ABU_1_00", whose last 0
// is the application identifier. The texts enter exactly as given, so a change in letter case or
// order changes the signature.
QString AFVexoUploadAPI::generateUploadSigWithUserId(const QString &userId, const QString &userKey,
                                                     const QString &fileHash, const QString &target)
{
    // userid, fileid, quickid (empty), pickcode (empty), target, appid "0".
    const QString first = userId + fileHash + target + QStringLiteral("0");
    const QString h1 = AFCryptoUtility::sha1HashOfString(first).value_or(QString());
    return AFCryptoUtility::sha1HashOfString(userKey + h1 + sigConstant()).value_or(QString());
}

// Builds the form for both passes; the three second-check values are simply empty in the first.
// Both the signature and the token are computed anew on each call, so a form should be built right
// before it is sent.
QString AFVexoUploadAPI::getUploadRequestURLWithName(const QString &name, qint64 fileSize, const QString &fileHash,
                                                     const QString &target, const QString &newPath,
                                                     const QString &partFileHash, const QString &signKey,
                                                     QString &postData, const QString &signCheck, qint64 topupload)
{
    const std::shared_ptr<AFUserInfo> user = afupload::signedInUser();
    if (!user || user->userKey().isEmpty())
        return {};
    const QString userID = user->userIDString();
    // The default is applied before signing, because the signature and the target field must carry
    // the same text.
    const QString effectiveTarget = target.isEmpty() ? QStringLiteral("U_1_0") : target;
    // The clock is read once, so the token and the field t refer to the same second.
    const qint32 t = qint32(QDateTime::currentSecsSinceEpoch());
    const QString sig = generateUploadSigWithUserId(userID, user->userKey(), fileHash, effectiveTarget);
    // One of the three values is enough to mark the second pass.
    const bool secondCheck = !partFileHash.isEmpty() || !signKey.isEmpty() || !signCheck.isEmpty();
    // The service's key comes first, then the range's hash: "K7" and "AB12" give "K712" only if
    // the order is mixed up, the right text being "K7AB12". The first pass uses an empty text.
    const QString preSha = secondCheck ? signKey + partFileHash : QString();
    // Going through the unsigned 32-bit type first keeps the widening from extending a sign bit
    // into the upper half.
    const std::optional<QString> token = AFCryptoUtility::getToken(userID, quint64(quint32(t)), quint64(fileSize), fileHash, preSha);

    // Free text is escaped; identifiers go as they are. A field without a value is left out.
    const QList<QPair<QString, std::optional<QString>>> fields = {
        {QStringLiteral("userid"), userID},
        {QStringLiteral("filename"), QString::fromLatin1(platform::percentEncode(name))},
        {QStringLiteral("filesize"), QString::number(fileSize)},
        {QStringLiteral("target"), effectiveTarget},
        {QStringLiteral("path"), QString::fromLatin1(platform::percentEncode(newPath))},
        {QStringLiteral("fileid"), fileHash},
        {QStringLiteral("quickid"), QString()},
        {QStringLiteral("pickcode"), QString()},
        {QStringLiteral("sig"), sig},
        {QStringLiteral("appid"), QStringLiteral("0")},
        {QStringLiteral("appversion"), getAppVersion()},
        {QStringLiteral("json"), QStringLiteral("json")},
        {QStringLiteral("isp"), QStringLiteral("0")},
        {QStringLiteral("t"), QString::number(t)},
        {QStringLiteral("token"), token && !token->isEmpty() ? token : std::nullopt},
        {QStringLiteral("topupload"), QString::number(topupload)},
        {QStringLiteral("sign_key"), signKey.isEmpty() ? std::nullopt : std::optional<QString>(signKey)},
        {QStringLiteral("sign_val"), partFileHash.isEmpty() ? std::nullopt : std::optional<QString>(partFileHash)},
        {QStringLiteral("sign_check"), signCheck.isEmpty() ? std::nullopt : std::optional<QString>(signCheck)},
    };
    QStringList pairs;
    for (const auto &[field, value] : fields) {
        // An empty text and no value differ here: quickid goes out as "quickid=", while sign_key,
        // sign_val and sign_check are absent from a first request.
        if (value)
            pairs << field + QLatin1Char('=') + *value;
    }
    postData = pairs.join(QLatin1Char('&'));
    return AFVexoInitUploadURL();
}

// Reads the range in pieces, so memory use does not grow with its length. An empty result stands
// for failure and is what handleInitReply tests before sending the second form.
QString AFVexoUploadAPI::calculatePartFileHashForFile(const QString &filePath, const QString &signCheck)
{
    const QStringList parts = signCheck.split(QLatin1Char('-'));
    // Exactly two parts are required, so "5" is refused, and so is "-5-10", which splits into
    // three.
    if (parts.size() != 2)
        return {};
    const qint64 start = AFReplyValue::integerValue(QJsonValue(parts.at(0)));
    const qint64 end = AFReplyValue::integerValue(QJsonValue(parts.at(1)));
    QFile file(filePath);
    if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // Both ends must lie inside the file: with 10 bytes "0-9" passes and "0-10" does not, and an
    // empty file has no valid range. An end just before the start, such as "5-4", passes and
    // stands for zero bytes.
    if (start < 0 || end < 0 || end < start - 1 || start >= size || end >= size)
        return {};
    if (!file.seek(start))
        return {};
    platform::crypto::Sha1 digest;
    // Both ends belong to the range, hence the added one: "100-199" covers 100 bytes.
    qint64 remaining = end - start + 1;
    QByteArray buffer(int(kRangeChunkSize), Qt::Uninitialized);
    while (remaining > 0) {
        // The smaller of the two limits keeps bytes after the range's end out of the digest. A
        // range of 40000 bytes is read as 16384, 16384 and 7232.
        const qint64 read = file.read(buffer.data(), qMin(remaining, kRangeChunkSize));
        if (read <= 0)
            break;
        digest.update(buffer.constData(), read);
        remaining -= read;
    }
    return platform::crypto::toHex(digest.final(), platform::crypto::HexCase::Upper);
}

// ---- the requests -------------------------------------------------------------------------------

void AFVexoUploadAPI::initUploadWithFileName(const QString &fileName, qint64 fileSize, const QString &fileSHA1,
                                             const QString &targetPath, const QString &newPath,
                                             const QString &filePath, qint64 topupload, ReplyCompletion completion)
{
    // Tested before the key request, so that without a user nothing is sent.
    if (!afupload::signedInUser()) {
        if (completion)
            completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNotLoggedIn, QStringLiteral("用户未登录")));
        return;
    }
    // The key's text is ignored in the callback, because the form builder takes it from the user
    // record. Only an error matters here, and it ends the upload before a form is built.
    getUserKeyWithCompletion([self = shared_from_this(), fileName, fileSize, fileSHA1, targetPath, newPath, filePath, topupload,
                              completion](const std::optional<QString> &, const platform::OptionalError &error) {
        if (error) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        self->performInitUploadWithFileName(fileName, fileSize, fileSHA1, targetPath, newPath, filePath, topupload,
                                            completion);
    });
}

void AFVexoUploadAPI::performInitUploadWithFileName(const QString &fileName, qint64 fileSize,
                                                    const QString &fileSHA1, const QString &targetPath,
                                                    const QString &newPath, const QString &filePath,
                                                    qint64 topupload, ReplyCompletion completion)
{
    afupload::logInfo(QStringLiteral("[上传API] 初始化上传: %1 (%2 字节, SHA1 %3)").arg(fileName).arg(fileSize).arg(fileSHA1));
    doPerformInitUploadWithFileName(fileName, fileSize, fileSHA1, targetPath, newPath, filePath, topupload,
                                    std::move(completion));
}

void AFVexoUploadAPI::doPerformInitUploadWithFileName(const QString &fileName, qint64 fileSize,
                                                      const QString &fileSHA1, const QString &targetPath,
                                                      const QString &newPath, const QString &filePath,
                                                      qint64 topupload, ReplyCompletion completion)
{
    // Tested again because the user may have signed out while the key was being fetched, and
    // because this method can also be called directly.
    if (!afupload::signedInUser()) {
        if (completion)
            completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNotLoggedIn, QStringLiteral("用户未登录")));
        return;
    }
    auto request = std::make_shared<InitRequest>();
    request->fileName = fileName;
    request->fileSize = fileSize;
    request->sha1 = fileSHA1;
    request->target = targetPath;
    request->newPath = newPath;
    request->filePath = filePath;
    request->topupload = topupload;
    // The second-check fields are still empty at this point, which makes this the first pass.
    sendInitUpload(request, false, std::move(completion));
}

// Sends either pass. The flag secondCheck affects the log and how the reply is read; the form's
// content depends on the request's fields alone, so the two have to agree.
void AFVexoUploadAPI::sendInitUpload(const std::shared_ptr<InitRequest> &request, bool secondCheck,
                                     ReplyCompletion completion)
{
    QString form;
    // The range's hash goes before the key in this call, and the range comes after the form. These
    // are all strings, so a swapped pair would compile and produce a wrong form.
    QString address = getUploadRequestURLWithName(request->fileName, request->fileSize, request->sha1,
                                                  request->target, request->newPath, request->signVal,
                                                  request->signKey, form, request->signCheck, request->topupload);
    const std::shared_ptr<AFUserInfo> user = afupload::signedInUser();
    if (address.isEmpty() || !user) {
        if (completion)
            completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNotLoggedIn, QStringLiteral("构建上传URL失败")));
        return;
    }

    // The body goes EC-encoded with its token in the address when the library can; else plain.
    QByteArray body = form.toUtf8();
    // Remembered for the reply, which is decoded when the request was encoded.
    bool encoded = false;
    if (!body.isEmpty()) {
        QString token;
        const std::optional<QByteArray> wrapped = AFCryptoUtility::ecVexoEncode(body, &token);
        // Body and address change together or not at all: an encoded body without its token in
        // k_ec, or a token beside a plain body, would not match.
        if (wrapped && !token.isEmpty()) {
            body = *wrapped;
            address += QStringLiteral("?k_ec=") + QString::fromLatin1(platform::percentEncode(token));
            encoded = true;
        }
    }

    Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
                    {QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent()}};
    // Comes after k_ec has been added, so the call gets the address that is really requested.
    afupload::addLoginCookie(headers, *user, address);
    // The log shows the plain form even when the body sent is encoded. Both values go in through
    // one arg call, so that percent escapes in the command line are not taken for markers.
    afupload::logInfo(QStringLiteral("[上传API] %1: %2")
                          .arg(secondCheck ? QStringLiteral("二次验证请求") : QStringLiteral("初始化上传请求"),
                               commandLine(address, headers, form)));

    // The callback holds the object and the request until the reply is in, as handleInitReply may
    // need both to send the second form.
    m_networkManager->sendRequest(
        address, QStringLiteral("POST"), headers, body,
        [self = shared_from_this(), request, secondCheck, encoded, completion](const std::optional<QByteArray> &data,
                                                                               const platform::OptionalError &error) {
            self->handleInitReply(request, secondCheck, encoded, data, error, completion);
        });
}

// Turns one reply into exactly one result: an error, the accepted reply, or a second request that
// takes over the completion.
void AFVexoUploadAPI::handleInitReply(const std::shared_ptr<InitRequest> &request, bool secondCheck, bool encoded,
                                      const std::optional<QByteArray> &data, const platform::OptionalError &error,
                                      ReplyCompletion completion)
{
    // Captures by reference, so it may be used only during this call and must not be stored in a
    // callback.
    auto finish = [&](const std::optional<QVariantMap> &reply, const platform::OptionalError &e) {
        if (completion)
            completion(reply, e);
    };
    if (error)
        return finish(std::nullopt, error);
    QByteArray bytes = data.value_or(QByteArray());
    if ((encoded || secondCheck) && !bytes.isEmpty()) {
        // If decoding fails the bytes stay as received, so a reply that came as plain JSON is
        // still read.
        if (const std::optional<QByteArray> decoded = AFCryptoUtility::ecVexoDecode(bytes))
            bytes = *decoded;
    }
    platform::OptionalError parseError;
    const std::optional<QJsonObject> object = afupload::jsonObject(bytes, parseError);
    if (!object)
        return finish(std::nullopt, parseError);

    const AFInitUploadReply reply = AFInitUploadReply::read(*object);
    // The outcome depends on the pass as well as on the reply, which is why the flag is handed in
    // here and to the refusal message.
    switch (reply.outcome(secondCheck)) {
    case AFInitUploadReply::Outcome::SecondCheck: {
        afupload::logInfo(QStringLiteral("[上传API] 需要二次验证，范围: %1").arg(reply.signCheck));
        if (request->filePath.isEmpty())
            return finish(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNoLocalFile, QStringLiteral("文件路径无效")));
        if (!QFileInfo(request->filePath).isFile())
            return finish(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNoLocalFile, QStringLiteral("文件不存在")));
        // The range is read and hashed synchronously, before this callback returns.
        const QString signVal = calculatePartFileHashForFile(request->filePath, reply.signCheck);
        if (signVal.isEmpty())
            return finish(std::nullopt,
                          afupload::makeError(AFVexoUploadAPIErrorRangeNotHashable, QStringLiteral("无法计算文件部分哈希")));
        // A copy keeps the first request unchanged while all its other values, such as name, size
        // and target, carry over to the second form.
        auto again = std::make_shared<InitRequest>(*request);
        again->signKey = reply.signKey;
        again->signVal = signVal;
        again->signCheck = reply.signCheck;
        // The completion is passed on and not called here; it runs when the second reply has been
        // handled.
        return sendInitUpload(again, true, completion);
    }
    case AFInitUploadReply::Outcome::Refused: {
        afupload::logWarning(QStringLiteral("[上传API] 初始化上传被拒绝: %1").arg(reply.refusalMessage(secondCheck)));
        // The code and the message both come from the reply, so callers see the service's reason
        // and not a general failure.
        return finish(std::nullopt, afupload::makeError(reply.errorCode(), reply.refusalMessage(secondCheck)));
    }
    case AFInitUploadReply::Outcome::Accepted:
        break;
    }
    // Passes on the whole object and not just the fields read above, since uploadParameters works
    // from this map later. Instant and ordinary uploads both end here.
    finish(object->toVariantMap(), std::nullopt);
}

// ---- the credential step ------------------------------------------------------------------------

void AFVexoUploadAPI::getOSSUploadCredentialsForFile(const QString &fileName, const QString &sha1, qint64 fileSize,
                                                     const QString &target, const QString &filePath,
                                                     ReplyCompletion completion)
{
    // Sends no new path and a topupload of 0. The local path goes along in case a byte range has
    // to be hashed.
    initUploadWithFileName(fileName, fileSize, sha1, target, QString(), filePath, 0,
                           [fileName, sha1, completion](const std::optional<QVariantMap> &reply,
                                                        const platform::OptionalError &error) {
                               if (!completion)
                                   return;
                               if (error || !reply)
                                   return completion(std::nullopt, error);
                               // The hash and the name are supplied from the caller's own values
                               // next to the reply, which is why the callback captures them.
                               completion(AFInitUploadReply::uploadParameters(*reply, sha1, fileName), std::nullopt);
                           });
}
