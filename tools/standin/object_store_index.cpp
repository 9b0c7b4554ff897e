// The index of the stand-in object store's open multipart uploads, so that a store started again
// over the same data folder still knows the uploads a client left unfinished, as a real store
// keeps them for days. The parts' bodies are files of <store>/parts already; the index names
// them (by file name) with their sizes and ETags, and the issued object each upload will be
// filed as, so that completing it after a restart files it into the drive too.
#include "tools/standin/upload_state_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace standin::upload {

namespace {

QString indexPath(const QString &storeFolder) { return storeFolder + QStringLiteral("/uploads.json"); }
QString partsFolder(const QString &storeFolder) { return storeFolder + QStringLiteral("/parts"); }

QJsonObject partJson(int number, const StoredPart &part)
{
    return {{QStringLiteral("number"), number},
            {QStringLiteral("file"), QFileInfo(part.path).fileName()},
            {QStringLiteral("size"), part.size},
            {QStringLiteral("eTag"), part.eTag},
            {QStringLiteral("lastModified"), part.lastModified.toString(Qt::ISODateWithMs)}};
}

} // namespace

void UploadState::saveOpenUploads() const
{
    if (storeFolder.isEmpty())
        return;
    QJsonArray list;
    for (auto it = uploads.cbegin(); it != uploads.cend(); ++it) {
        QJsonArray parts;
        for (auto part = it->parts.cbegin(); part != it->parts.cend(); ++part)
            parts.append(partJson(part.key(), *part));
        QJsonObject entry{{QStringLiteral("uploadId"), it.key()},
                          {QStringLiteral("bucket"), it->bucket},
                          {QStringLiteral("key"), it->key},
                          {QStringLiteral("parts"), parts}};
        const auto issuedObject = issued.constFind(objectName(it->bucket, it->key));
        if (issuedObject != issued.constEnd() && issuedObject->filedID.isEmpty()) {
            entry.insert(QStringLiteral("issued"), QJsonObject{{QStringLiteral("userID"), issuedObject->userID},
                                                               {QStringLiteral("folderID"), issuedObject->folderID},
                                                               {QStringLiteral("fileName"), issuedObject->fileName},
                                                               {QStringLiteral("callbackToken"), issuedObject->callbackToken}});
        }
        list.append(entry);
    }
    QDir().mkpath(storeFolder);
    QSaveFile file(indexPath(storeFolder));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("uploads"), list}}).toJson(QJsonDocument::Compact));
    file.commit();
}

void UploadState::loadOpenUploads()
{
    QFile file(indexPath(storeFolder));
    if (storeFolder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("uploads")).toArray();
    const QString folder = partsFolder(storeFolder);
    for (const QJsonValue &value : list) {
        const QJsonObject entry = value.toObject();
        const QString uploadId = entry.value(QStringLiteral("uploadId")).toString();
        MultipartUpload upload{entry.value(QStringLiteral("bucket")).toString(), entry.value(QStringLiteral("key")).toString(), {}, {}};
        if (uploadId.isEmpty() || upload.bucket.isEmpty() || upload.key.isEmpty())
            continue;
        for (const QJsonValue &partValue : entry.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject part = partValue.toObject();
            const int number = part.value(QStringLiteral("number")).toInt();
            const QString name = part.value(QStringLiteral("file")).toString();
            const qint64 size = part.value(QStringLiteral("size")).toInteger(-1);
            // A part whose file is gone or not whole is one the store never got.
            const QFileInfo body(folder + QLatin1Char('/') + name);
            if (number < 1 || name.isEmpty() || name.contains(QLatin1Char('/')) || !body.isFile() || body.size() != size)
                continue;
            upload.parts.insert(number, StoredPart{body.filePath(), size, part.value(QStringLiteral("eTag")).toString(),
                                                   QDateTime::fromString(part.value(QStringLiteral("lastModified")).toString(),
                                                                         Qt::ISODateWithMs)});
        }
        const QJsonObject issuedObject = entry.value(QStringLiteral("issued")).toObject();
        const QString name = objectName(upload.bucket, upload.key);
        if (!issuedObject.isEmpty() && !issued.contains(name)) {
            issued.insert(name, IssuedObject{issuedObject.value(QStringLiteral("userID")).toString(),
                                             issuedObject.value(QStringLiteral("folderID")).toString(),
                                             issuedObject.value(QStringLiteral("fileName")).toString(),
                                             issuedObject.value(QStringLiteral("callbackToken")).toString(), QString()});
        }
        uploads.insert(uploadId, upload);
    }
}

} // namespace standin::upload
