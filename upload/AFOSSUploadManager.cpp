/*
 * Uploads to the object store in two ways. uploadData writes its bytes to a temporary file and
 * hands that to the bridge's resumable upload. The multipart methods build their own requests:
 * each goes through sendSigned, which fetches credentials, signs and sends, so the caller starts
 * the upload, sends the parts and completes it in that order. Checkpoints, kept in one table under
 * a mutex and mirrored to a property list, remember the UploadId and the parts for each bucket and
 * key; the caller reports each finished part through updateCheckpointForObjectKey.
 */
#include "upload/AFOSSUploadManager.h"

#include "model/AFServiceHosts.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "platform/crypto.h"
#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "upload/AFAliyunOSSBridge.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine_p.h"
#include "upload/AFVexoUploadAPI_p.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// There is one checkpoint for a bucket and key, so starting a second upload to the same place
// replaces the first one's entry. Bucket "b" and key "dir/a.bin" give "b_dir/a.bin".
QString checkpointKey(const QString &bucketName, const QString &objectKey) { return bucketName + QLatin1Char('_') + objectKey; }

platform::Error managerError(int code, const QString &description)
{
    return platform::Error(AFOSSUploadManagerErrorDomain, code, description);
}

// A failure that says the credentials are no longer good.
bool looksLikeCredentialFailure(const platform::Error &error)
{
    // afoss::serverError stores HTTP statuses negated, so a refusal from that client is -403; the
    // positive form is accepted as well.
    if (error.code == 403 || error.code == -403)
        return true;
    // afoss::serverError begins its description with the store's own error code, so these names
    // can be found in the text even when the status was not 403.
    for (const char *text : {"InvalidAccessKeyId", "SecurityTokenExpired", "InvalidSecurityToken"}) {
        if (error.localizedDescription.contains(QLatin1String(text)))
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<AFOSSUploadManager> AFOSSUploadManager::sharedManager()
{
    return afupload::ossUploadManagerHolder().get(
        [] { return std::make_shared<AFOSSUploadManager>(AFNetworkManager::sharedManager()); });
}

AFOSSUploadManager::AFOSSUploadManager(std::shared_ptr<AFNetworkManager> networkManager)
    : m_networkManager(std::move(networkManager)), m_endpoint(AFAliyunOSSBridge::defaultEndpoint())
{
    // Done in the constructor, so that checkpoints of earlier runs are in the table, and expired
    // ones gone, before any method can be called.
    loadCheckpoints();
}

void AFOSSUploadManager::getSTSCredentialsWithCompletion(CredentialsCompletion completion)
{
    AFVexoUploadAPI::sharedAPI()->getOSSSTSCredentialsWithCompletion(std::move(completion));
}

void AFOSSUploadManager::resetOSSClient()
{
    AFAliyunOSSBridge::sharedBridge()->resetOSSClient();
    afupload::logInfo(QStringLiteral("[OSS上传] 重置OSS客户端"));
}

// ---- whole data -----------------------------------------------------------------------------------

QString AFOSSUploadManager::temporaryFileName(const QString &objectKey, double secondsSince1970)
{
    QString key = objectKey;
    // Slashes would make the key look like a path with folders. Key "a/b.jpg" at 1700000000.5
    // becomes "oss_upload_a_b.jpg_1700000000.500000".
    key.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("oss_upload_%1_%2").arg(key, QString::number(secondsSince1970, 'f', 6));
}

// The bridge uploads files, not bytes, so the data takes a detour through a temporary file that is
// deleted whether the upload succeeds or fails. The completion may run before this method returns
// when that file cannot be written.
void AFOSSUploadManager::uploadData(const QByteArray &data, const QString &objectKey, const QString &bucketName,
                                    Progress progress, SuccessCompletion completion)
{
    afupload::logInfo(QStringLiteral("[OSS上传] 开始上传数据: bucket=%1, objectKey=%2, 大小: %3 bytes")
                          .arg(bucketName, objectKey)
                          .arg(data.size()));
    const std::shared_ptr<AFAliyunOSSBridge> bridge = AFAliyunOSSBridge::sharedBridge();
    // Both over https.
    bridge->setupWithTokenURL(AFAliyunOSSBridge::defaultTokenURL(), AFAliyunOSSBridge::defaultEndpoint());
    afupload::logInfo(QStringLiteral("[OSS上传] 确保OSS客户端已初始化"));

    // The object key comes from outside: the name must stay one entry of the temporary folder, and
    // the file is created for the user alone, never through a link planted under that name.
    QString folder = platform::temporaryDirectory();
    // Relies on the temporary directory's path ending in a separator; without one, this would cut
    // off the last letter of the folder's name.
    folder.chop(1);
    // Milliseconds become seconds with a fraction: 1700000000123 gives 1700000000.123.
    const double now = double(afupload::currentDate().toMSecsSinceEpoch()) / 1000.0;
    const std::optional<QString> path = platform::safePathInFolder(folder, temporaryFileName(objectKey, now));
    platform::OptionalError writeError;
    // A refused name is turned into an error of its own, so that it leaves through the same exit
    // as a failed write.
    if (!path)
        writeError = platform::Error(QStringLiteral("NSCocoaErrorDomain"), 512, QStringLiteral("无效的临时文件名"));
    else
        writeError = platform::writeFileAtomically(*path, data, 0600);
    if (writeError) {
        afupload::logWarning(QStringLiteral("[OSS上传] 写入临时文件失败: %1").arg(writeError->localizedDescription));
        if (completion)
            completion(false, writeError);
        return;
    }

    // The callback keeps the manager and the bridge alive until the upload has ended.
    auto self = shared_from_this();
    const QString file = *path;
    bridge->resumableUploadFile(
        file, objectKey, bucketName, std::nullopt, std::move(progress),
        [self, file, bridge, completion](bool success, const std::optional<QString> &, const platform::OptionalError &error) {
            // Must not happen earlier, because the upload reads the file piece by piece while it
            // runs. It comes before the completion, so the caller finds no leftover copy of its
            // data.
            QFile::remove(file);
            if (success) {
                afupload::logInfo(QStringLiteral("[OSS上传] 上传成功"));
                if (completion)
                    completion(true, std::nullopt);
                return;
            }
            // A failure that arrives without an error still gives the caller one to look at.
            const platform::Error failure = error.value_or(platform::Error(AFOSSBridgeErrorDomain, AFOSSBridgeErrorCode,
                                                                           QStringLiteral("上传失败")));
            afupload::logWarning(QStringLiteral("[OSS上传] 上传失败: %1").arg(failure.localizedDescription));
            if (looksLikeCredentialFailure(failure)) {
                // Only prepares the next upload, which will have to set up its client again; this
                // one is not repeated and still ends as a failure.
                bridge->resetOSSClient();
                afupload::logWarning(QStringLiteral("[OSS上传] 检测到凭证失效，已重置客户端"));
            }
            if (completion)
                completion(false, failure);
        });
}

// ---- hand-signed requests -------------------------------------------------------------------------

void AFOSSUploadManager::sendSigned(const QString &method, const QString &bucketName, const QString &objectKey,
                                    const QList<QPair<QString, QString>> &query, Headers headers,
                                    const std::optional<QByteArray> &body, Reply reply)
{
    // Runs the steps in a fixed order once the credentials are there: address, canonical resource,
    // signed headers, signature, Authorization, sending. The lambda works on its own copy of the
    // headers and is mutable because it adds to them.
    getSTSCredentialsWithCompletion([self = shared_from_this(), method, bucketName, objectKey, query, headers, body,
                                     reply](const std::optional<QVariantMap> &credentials, const platform::OptionalError &error) mutable {
        if (error || !credentials)
            return reply({}, {}, error);
        // Asked for before anything is signed, so that a bucket or key that yields no address ends
        // here without a request.
        const std::optional<QString> address = AFVexoUploadAPI::objectAddress(bucketName, objectKey, query);
        if (!address)
            return reply({}, {}, managerError(AFOSSUploadManagerErrorInvalidAddress, QStringLiteral("无效的存储空间或对象名")));
        // Builds the resource part of the string to sign. For bucket "b" and key "a.bin", a query
        // of "uploads" without a value gives "/b/a.bin?uploads", and partNumber 2 with uploadId X
        // gives "/b/a.bin?partNumber=2&uploadId=X". The store sorts these names when it checks the
        // signature, while this loop keeps the order it is given, so callers must pass them
        // already sorted.
        QStringList items;
        for (const auto &[name, value] : query)
            items << (value.isEmpty() ? name : name + QLatin1Char('=') + value);
        const QString resource = QStringLiteral("/%1/%2").arg(bucketName, objectKey)
                                 + (items.isEmpty() ? QString() : QLatin1Char('?') + items.join(QLatin1Char('&')));
        // Has to be set before signing: generateSignatureForMethod covers the x-oss- headers, and
        // the store includes this one in its own calculation.
        headers.insert(QStringLiteral("x-oss-security-token"), credentials->value(QStringLiteral("SecurityToken")).toString());
        // Taken once and used both as header and in the signature. Two separate calls could fall
        // into different seconds, and the signature would no longer match the header.
        const QString date = currentGMTDateString();
        headers.insert(QStringLiteral("Date"), date);
        // Content-MD5 and Content-Type come from the same headers that are sent; one that is
        // absent is signed as an empty line, as the scheme demands.
        const QString signature = generateSignatureForMethod(
            method, headers.value(QStringLiteral("Content-MD5")), headers.value(QStringLiteral("Content-Type")), date,
            resource, headers, credentials->value(QStringLiteral("AccessKeySecret")).toString());
        // Added after signing, as it carries the result. It contains the key identifier and the
        // signature; the secret itself is not sent.
        headers.insert(QStringLiteral("Authorization"),
                       QStringLiteral("OSS %1:%2").arg(credentials->value(QStringLiteral("AccessKeyId")).toString(), signature));
        auto task = self->m_networkManager->sendRequestWithHeaders(
            *address, method, headers, body,
            [reply](const QByteArray &data, const AFNetworkManager::Headers &fields, const platform::OptionalError &error) {
                reply(data, fields, error);
            });
        // Without a task the caller is answered here, so that it is not left waiting.
        if (!task)
            reply({}, {}, platform::Error(AFErrorDomain, 1004, QStringLiteral("无效的URL")));
    });
}

std::optional<QString> AFOSSUploadManager::uploadIdFromReply(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body);
    const qsizetype open = text.indexOf(QLatin1String("<UploadId>"));
    if (open < 0)
        return std::nullopt;
    // 10 is the length of the opening tag. In a text that begins with it and holds the value AB12,
    // start is 10 and close is 14, which leaves four characters.
    const qsizetype start = open + 10;
    const qsizetype close = text.indexOf(QLatin1String("</UploadId>"), start);
    // An empty element counts as no identifier, because the later requests cannot name their
    // upload without one.
    if (close < 0 || close == start)
        return std::nullopt;
    return text.mid(start, close - start);
}

// Asks the store for an UploadId and records it in a new checkpoint before handing it to the
// caller. A reply without a readable identifier is a failure and leaves the table as it was.
void AFOSSUploadManager::initiateMultipartUploadWithObjectKey(const QString &objectKey, const QString &bucketName,
                                                              ETagCompletion completion)
{
    afupload::logInfo(QStringLiteral("[OSS断点续传] 初始化分片上传: %1").arg(objectKey));
    // The reply handler holds the manager only weakly. If the manager is gone by then, the caller
    // still gets its answer, but no checkpoint is stored.
    std::weak_ptr<AFOSSUploadManager> weak = weak_from_this();
    sendSigned(QStringLiteral("POST"), bucketName, objectKey, {{QStringLiteral("uploads"), QString()}},
               {{QStringLiteral("Content-Type"), QStringLiteral("application/xml")}}, std::nullopt,
               [weak, objectKey, bucketName, completion](const QByteArray &body, const QMap<QString, QString> &,
                                                         const platform::OptionalError &error) {
                   if (error) {
                       afupload::logWarning(QStringLiteral("[OSS断点续传] 初始化失败: %1").arg(error->localizedDescription));
                       if (completion)
                           completion(std::nullopt, error);
                       return;
                   }
                   const std::optional<QString> uploadId = uploadIdFromReply(body);
                   if (!uploadId) {
                       if (completion)
                           completion(std::nullopt, managerError(AFOSSUploadManagerErrorNoUploadId, QStringLiteral("无法解析uploadId")));
                       return;
                   }
                   if (const auto self = weak.lock()) {
                       // The lock ends with this block, before the completion is called, so the
                       // completion may use the checkpoint methods without blocking on the mutex.
                       std::lock_guard lock(self->m_checkpointsMutex);
                       // createTime is what loadCheckpoints judges the age by. uploadedParts
                       // starts empty and grows through updateCheckpointForObjectKey.
                       self->m_uploadCheckpoints.insert(checkpointKey(bucketName, objectKey),
                                                        {{QStringLiteral("uploadId"), *uploadId},
                                                         {QStringLiteral("objectKey"), objectKey},
                                                         {QStringLiteral("bucketName"), bucketName},
                                                         {QStringLiteral("uploadedParts"), QVariantList()},
                                                         {QStringLiteral("createTime"), afupload::currentDate()}});
                       self->saveCheckpointsLocked();
                   }
                   afupload::logInfo(QStringLiteral("[OSS断点续传] 获得uploadId: %1").arg(*uploadId));
                   if (completion)
                       completion(uploadId, std::nullopt);
               });
}

// Sends one part and returns its ETag without quotation marks. It does not touch the checkpoint:
// the caller has to record the part itself and keep the ETag for the completion.
void AFOSSUploadManager::uploadPartData(const QByteArray &data, qint64 partNumber, const QString &uploadId,
                                        const QString &objectKey, const QString &bucketName, ETagCompletion completion)
{
    // Refused before any request: without the identifier the store could not tell which upload the
    // part belongs to.
    if (uploadId.isEmpty()) {
        if (completion)
            completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorMissingValue, QStringLiteral("OSS参数不完整")));
        return;
    }
    // The digest lets the store reject a body damaged on the way; it is part of the signed text
    // too, so header and signature must use the same value.
    const Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")},
                          {QStringLiteral("Content-MD5"), calculateMD5ForData(data)}};
    // partNumber stands before uploadId because sendSigned signs the query in this order and the
    // store expects it sorted.
    sendSigned(QStringLiteral("PUT"), bucketName, objectKey,
               {{QStringLiteral("partNumber"), QString::number(partNumber)}, {QStringLiteral("uploadId"), uploadId}}, headers,
               data, [completion](const QByteArray &, const QMap<QString, QString> &fields, const platform::OptionalError &error) {
                   if (!completion)
                       return;
                   if (error)
                       return completion(std::nullopt, error);
                   QString eTag = fields.value(QStringLiteral("ETag"));
                   // The lookup in the map is case-sensitive, so the lower-case spelling is tried
                   // as a second choice.
                   if (eTag.isEmpty())
                       eTag = fields.value(QStringLiteral("etag"));
                   // The quotation marks belong to the header's notation; a value such as "AB12"
                   // in quotes is passed on as AB12.
                   if (eTag.size() >= 2 && eTag.startsWith(QLatin1Char('"')) && eTag.endsWith(QLatin1Char('"')))
                       eTag = eTag.mid(1, eTag.size() - 2);
                   // A lone quotation mark is no ETag.
                   if (eTag.isEmpty() || eTag == QLatin1String("\""))
                       return completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNoETag,
                                                                           QStringLiteral("响应头中未找到ETag")));
                   completion(eTag, std::nullopt);
               });
}

QByteArray AFOSSUploadManager::completionDocument(const QStringList &eTags)
{
    QString xml = QStringLiteral("<CompleteMultipartUpload>");
    // The part number comes from the position in the list: the first ETag is part 1, the second
    // part 2. The list must therefore be complete and in part order, or an ETag is paired with the
    // wrong part. The number is filled in before the ETag, so a percent sign in the ETag is not
    // taken for a place.
    for (qsizetype i = 0; i < eTags.size(); ++i)
        xml += QStringLiteral("<Part><PartNumber>%1</PartNumber><ETag>%2</ETag></Part>").arg(i + 1).arg(eTags.at(i).toHtmlEscaped());
    xml += QStringLiteral("</CompleteMultipartUpload>");
    return xml.toUtf8();
}

void AFOSSUploadManager::completeMultipartUploadWithUploadId(const QString &uploadId, const QString &objectKey,
                                                             const QString &bucketName, const QStringList &eTags,
                                                             SuccessCompletion completion)
{
    afupload::logInfo(QStringLiteral("[OSS断点续传] 完成上传，%1个分片").arg(eTags.size()));
    std::weak_ptr<AFOSSUploadManager> weak = weak_from_this();
    sendSigned(QStringLiteral("POST"), bucketName, objectKey, {{QStringLiteral("uploadId"), uploadId}},
               {{QStringLiteral("Content-Type"), QStringLiteral("application/xml")}}, completionDocument(eTags),
               [weak, objectKey, bucketName, completion](const QByteArray &, const QMap<QString, QString> &,
                                                         const platform::OptionalError &error) {
                   // After a failure the checkpoint stays, and the completion can be tried again
                   // with the same UploadId.
                   if (error) {
                       afupload::logWarning(QStringLiteral("[OSS断点续传] 完成失败: %1").arg(error->localizedDescription));
                       if (completion)
                           completion(false, error);
                       return;
                   }
                   if (const auto self = weak.lock()) {
                       std::lock_guard lock(self->m_checkpointsMutex);
                       // The UploadId is used up once the store has joined the parts, so the
                       // checkpoint is removed from the table and from the file.
                       self->m_uploadCheckpoints.remove(checkpointKey(bucketName, objectKey));
                       self->saveCheckpointsLocked();
                   }
                   afupload::logInfo(QStringLiteral("[OSS断点续传] 上传完成"));
                   if (completion)
                       completion(true, std::nullopt);
               });
}

void AFOSSUploadManager::abortMultipartUploadWithUploadId(const QString &, const QString &, const QString &,
                                                          SuccessCompletion completion)
{
    if (completion)
        completion(false, managerError(AFOSSUploadManagerErrorUnsupported, QStringLiteral("不支持中止分片上传")));
}

void AFOSSUploadManager::listUploadedPartsWithUploadId(const QString &, const QString &, const QString &,
                                                       PartsCompletion completion)
{
    if (completion)
        completion(std::nullopt, managerError(AFOSSUploadManagerErrorUnsupported, QStringLiteral("不支持列出已上传分片")));
}

// ---- checkpoints ----------------------------------------------------------------------------------

QString AFOSSUploadManager::checkpointsFilePath()
{
    return platform::documentsDirectory() + QStringLiteral("/oss_checkpoints.plist");
}

std::optional<QVariantMap> AFOSSUploadManager::getCheckpointForObjectKey(const QString &objectKey,
                                                                         const QString &bucketName) const
{
    std::lock_guard lock(m_checkpointsMutex);
    const auto it = m_uploadCheckpoints.constFind(checkpointKey(bucketName, objectKey));
    if (it == m_uploadCheckpoints.constEnd())
        return std::nullopt;
    // Returns a copy made under the lock; parts recorded later do not show up in it.
    return *it;
}

void AFOSSUploadManager::updateCheckpointForObjectKey(const QString &objectKey, const QString &bucketName,
                                                      qint64 partNumber, const QString &eTag)
{
    std::lock_guard lock(m_checkpointsMutex);
    auto it = m_uploadCheckpoints.find(checkpointKey(bucketName, objectKey));
    // A part is only recorded for an upload that has a checkpoint; otherwise the call does
    // nothing.
    if (it == m_uploadCheckpoints.end())
        return;
    // toList gives a copy, so the longer list has to be put back into the entry below. Parts are
    // appended in the order they are reported, which need not be the order of their numbers.
    QVariantList parts = it->value(QStringLiteral("uploadedParts")).toList();
    parts.append(QVariantMap{{QStringLiteral("partNumber"), partNumber},
                             {QStringLiteral("etag"), eTag},
                             {QStringLiteral("uploadTime"), afupload::currentDate()}});
    it->insert(QStringLiteral("uploadedParts"), parts);
    // Writes the whole table for each part, so that a run that breaks off loses no part already
    // reported.
    saveCheckpointsLocked();
    afupload::logInfo(QStringLiteral("[OSS断点续传] 保存分片%1进度").arg(partNumber));
}

void AFOSSUploadManager::saveCheckpoints()
{
    // For callers that do not hold the mutex; code that already holds it must use
    // saveCheckpointsLocked, or it would try to lock it twice.
    std::lock_guard lock(m_checkpointsMutex);
    saveCheckpointsLocked();
}

// The caller must hold m_checkpointsMutex for the whole call, as the table is walked here and the
// file must match one state of it.
void AFOSSUploadManager::saveCheckpointsLocked()
{
    QVariantMap table;
    for (auto it = m_uploadCheckpoints.cbegin(); it != m_uploadCheckpoints.cend(); ++it)
        table.insert(it.key(), *it);
    const std::optional<QByteArray> data = platform::dataFromPropertyList(table, platform::PropertyListFormat::XML);
    // A table that cannot be turned into a property list leaves the file on disk as it was.
    if (!data)
        return;
    // The folder may not exist yet on a first run, and the write below needs it.
    QDir().mkpath(platform::documentsDirectory());
    platform::writeFileAtomically(checkpointsFilePath(), *data, 0600);
}

void AFOSSUploadManager::loadCheckpoints()
{
    std::lock_guard lock(m_checkpointsMutex);
    const std::optional<QByteArray> data = platform::readWholeFile(checkpointsFilePath(), nullptr, 64LL * 1024 * 1024);
    const std::optional<QVariant> value = data ? platform::propertyListFromData(*data) : std::nullopt;
    // A missing, unreadable or differently shaped file leaves the table alone, which at
    // construction means empty. Inside a readable one, only entries that are dictionaries are
    // taken over.
    if (value && value->metaType().id() == QMetaType::QVariantMap) {
        m_uploadCheckpoints.clear();
        const QVariantMap table = value->toMap();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (it->metaType().id() == QMetaType::QVariantMap)
                m_uploadCheckpoints.insert(it.key(), it->toMap());
        }
    }
    const QDateTime now = afupload::currentDate();
    QStringList stale;
    for (auto it = m_uploadCheckpoints.cbegin(); it != m_uploadCheckpoints.cend(); ++it) {
        const QVariant created = it->value(QStringLiteral("createTime"));
        // An entry without a proper date has no age to judge and is kept.
        if (created.metaType().id() != QMetaType::QDateTime)
            continue;
        // Strictly greater: an entry exactly as old as the limit survives, and one dated in the
        // future gives a negative age and stays too.
        if (created.toDateTime().secsTo(now) > kCheckpointLifetimeSeconds)
            stale << it.key();
    }
    // Removed in a second pass, because taking entries out of the map while walking it would
    // invalidate the iterator.
    for (const QString &key : std::as_const(stale))
        m_uploadCheckpoints.remove(key);
    // The file is rewritten only if something expired, so an ordinary start just reads it.
    if (!stale.isEmpty()) {
        saveCheckpointsLocked();
        afupload::logInfo(QStringLiteral("[OSS断点续传] 清理了%1个过期断点").arg(stale.size()));
    }
}

// ---- signing --------------------------------------------------------------------------------------

QString AFOSSUploadManager::calculateMD5ForData(const QByteArray &data)
{
    // Content-MD5 is defined as the base64 form of the 16 raw digest bytes, 24 characters, not as
    // the usual hexadecimal text.
    return QString::fromLatin1(platform::crypto::base64Encode(platform::crypto::md5(data)));
}

QString AFOSSUploadManager::currentGMTDateString() { return AFVexoUploadAPI::currentGMTDateString(); }

QString AFOSSUploadManager::generateSignatureForMethod(const QString &method, const QString &contentMD5,
                                                       const QString &contentType, const QString &date,
                                                       const QString &resource, const Headers &headers,
                                                       const QString &accessKey)
{
    // Builds the text to sign: method, Content-MD5, Content-Type and date on a line each, then the
    // x-oss- headers as "name:value" lines, then the resource without a line break after it. An
    // upload of one part with a token T thus ends in "x-oss-security-token:T" and, on the next
    // line, "/b/a.bin?partNumber=1&uploadId=X". The store builds the same text from the request,
    // so one differing character makes it refuse the request.
    QStringList lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("x-oss-")))
            lines << it.key().toLower() + QLatin1Char(':') + it.value();
    }
    // The store expects these headers in sorted order, after their names have been turned to lower
    // case.
    std::sort(lines.begin(), lines.end());
    QString canonicalHeaders = lines.join(QLatin1Char('\n'));
    // The line break closes the last header line. Without any x-oss- header it must be left out,
    // or an empty line would stand before the resource and change the signature.
    if (!lines.isEmpty())
        canonicalHeaders += QLatin1Char('\n');
    const QString text = method + QLatin1Char('\n') + contentMD5 + QLatin1Char('\n') + contentType + QLatin1Char('\n')
                         + date + QLatin1Char('\n') + canonicalHeaders + resource;
    // Despite its name, accessKey is the secret half of the key pair: sendSigned passes
    // AccessKeySecret, while the identifier goes only into the Authorization header.
    return AFCryptoUtility::hmacSHA1(text, accessKey).value_or(QString());
}
