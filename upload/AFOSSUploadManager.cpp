#include "upload/AFOSSUploadManager.h"

#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "platform/crypto.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine_p.h"
#include "upload/AFVexoUploadAPI_p.h"

#include <QDateTime>

#include <algorithm>

namespace {
QString checkpointKey(const QString &bucketName, const QString &objectKey) { return bucketName + QLatin1Char('_') + objectKey; }
} // namespace

std::shared_ptr<AFOSSUploadManager> AFOSSUploadManager::sharedManager()
{
    return afupload::ossUploadManagerHolder().get(
        [] { return std::make_shared<AFOSSUploadManager>(AFNetworkManager::sharedManager()); });
}

AFOSSUploadManager::AFOSSUploadManager(std::shared_ptr<AFNetworkManager> networkManager)
    : m_networkManager(std::move(networkManager))
{
}

void AFOSSUploadManager::getSTSCredentialsWithCompletion(CredentialsCompletion completion)
{
    AFVexoUploadAPI::sharedAPI()->getOSSSTSCredentialsWithCompletion(std::move(completion));
}

QString AFOSSUploadManager::calculateMD5ForData(const QByteArray &data)
{
    return QString::fromLatin1(platform::crypto::base64Encode(platform::crypto::md5(data)));
}

QString AFOSSUploadManager::generateSignatureForMethod(const QString &method, const QString &contentMD5,
                                                       const QString &contentType, const QString &date,
                                                       const QString &resource, const Headers &headers,
                                                       const QString &accessKey)
{
    QStringList lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("x-oss-")))
            lines << it.key().toLower() + QLatin1Char(':') + it.value();
    }
    std::sort(lines.begin(), lines.end());
    QString canonicalHeaders = lines.join(QLatin1Char('\n'));
    if (!lines.isEmpty())
        canonicalHeaders += QLatin1Char('\n');
    const QString text = method + QLatin1Char('\n') + contentMD5 + QLatin1Char('\n') + contentType + QLatin1Char('\n')
                         + date + QLatin1Char('\n') + canonicalHeaders + resource;
    return AFCryptoUtility::hmacSHA1(text, accessKey).value_or(QString());
}

void AFOSSUploadManager::uploadPartData(const QByteArray &data, qint64 partNumber, const QString &uploadId,
                                        const QString &objectKey, const QString &bucketName, ETagCompletion completion)
{
    getSTSCredentialsWithCompletion([self = shared_from_this(), data, partNumber, uploadId, objectKey, bucketName,
                                     completion](const std::optional<QVariantMap> &credentials,
                                                 const platform::OptionalError &error) {
        if (error || !credentials) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        const std::optional<QString> address = AFVexoUploadAPI::objectAddress(
            bucketName, objectKey, {{QStringLiteral("partNumber"), QString::number(partNumber)}, {QStringLiteral("uploadId"), uploadId}});
        if (!address || uploadId.isEmpty()) {
            if (completion)
                completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorMissingValue, QStringLiteral("OSS参数不完整")));
            return;
        }
        Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")},
                        {QStringLiteral("Content-MD5"), calculateMD5ForData(data)},
                        {QStringLiteral("x-oss-security-token"), credentials->value(QStringLiteral("SecurityToken")).toString()}};
        const QString date = AFVexoUploadAPI::currentGMTDateString();
        headers.insert(QStringLiteral("Date"), date);
        const QString resource = QStringLiteral("/%1/%2?partNumber=%3&uploadId=%4").arg(bucketName, objectKey).arg(partNumber).arg(uploadId);
        const QString signature = generateSignatureForMethod(
            QStringLiteral("PUT"), headers.value(QStringLiteral("Content-MD5")), headers.value(QStringLiteral("Content-Type")),
            date, resource, headers, credentials->value(QStringLiteral("AccessKeySecret")).toString());
        headers.insert(QStringLiteral("Authorization"),
                       QStringLiteral("OSS %1:%2").arg(credentials->value(QStringLiteral("AccessKeyId")).toString(), signature));
        auto task = self->m_networkManager->sendRequestWithHeaders(
            *address, QStringLiteral("PUT"), headers, data,
            [completion](const QByteArray &, const AFNetworkManager::Headers &fields, const platform::OptionalError &error) {
                if (!completion)
                    return;
                if (error)
                    return completion(std::nullopt, error);
                QString eTag = fields.value(QStringLiteral("ETag"));
                if (eTag.isEmpty())
                    eTag = fields.value(QStringLiteral("etag"));
                if (eTag.size() >= 2 && eTag.startsWith(QLatin1Char('"')) && eTag.endsWith(QLatin1Char('"')))
                    eTag = eTag.mid(1, eTag.size() - 2);
                if (eTag.isEmpty() || eTag == QLatin1String("\""))
                    return completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNoETag,
                                                                        QStringLiteral("响应头中未找到ETag")));
                completion(eTag, std::nullopt);
            });
        if (!task && completion)
            completion(std::nullopt, platform::Error(AFErrorDomain, 1004, QStringLiteral("无效的URL")));
    });
}

std::optional<QVariantMap> AFOSSUploadManager::getCheckpointForObjectKey(const QString &objectKey,
                                                                         const QString &bucketName) const
{
    std::lock_guard lock(m_checkpointsMutex);
    const auto it = m_uploadCheckpoints.constFind(checkpointKey(bucketName, objectKey));
    if (it == m_uploadCheckpoints.constEnd())
        return std::nullopt;
    return *it;
}

void AFOSSUploadManager::updateCheckpointForObjectKey(const QString &objectKey, const QString &bucketName,
                                                      qint64 partNumber, const QString &eTag)
{
    std::lock_guard lock(m_checkpointsMutex);
    auto it = m_uploadCheckpoints.find(checkpointKey(bucketName, objectKey));
    if (it == m_uploadCheckpoints.end())
        return;
    QVariantList parts = it->value(QStringLiteral("uploadedParts")).toList();
    parts.append(QVariantMap{{QStringLiteral("partNumber"), partNumber},
                             {QStringLiteral("etag"), eTag},
                             {QStringLiteral("uploadTime"), QDateTime::currentDateTimeUtc()}});
    it->insert(QStringLiteral("uploadedParts"), parts);
    afupload::logInfo(QStringLiteral("[OSS断点续传] 保存分片%1进度").arg(partNumber));
}
