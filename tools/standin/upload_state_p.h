#pragma once

// The upload side's state, shared by its service endpoints (endpoints_upload.cpp) and the object
// store (object_store.cpp). Private to the stand-in.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace standin {

class HttpServer;

namespace upload {

// Temporary object-store credentials handed out by the token service.
struct Credential {
    QString secret;
    QString securityToken;
    QString userID;
    QDateTime expires;
};

// An object key the init upload handed out, and where its file goes.
struct IssuedObject {
    QString userID;
    QString folderID;
    QString fileName;
    QString callbackToken; // the ${x:cb} the callback must carry
    QString filedID;       // the drive entry, once filed
};

struct MultipartUpload {
    QString bucket;
    QString key;
    QMap<int, QByteArray> parts;
    QMap<int, QString> eTags; // upper-case MD5 hex, without quotes
};

// A second check in flight: the range the service asked a user to prove.
struct Challenge {
    QString userID;
    QString sha1;
    qint64 size = 0;
    QString range;
};

struct UploadState {
    mutable std::mutex mutex; // guards everything below
    QString sigConstant;
    QString endpointHost;
    QString bucket;
    bool secondCheck = true;
    std::optional<QString> infoEndpoint;
    std::optional<QString> tokenURL; // nothing: the upload host's own token service
    int credentialLifetime = 3600;

    QHash<QString, QString> userKeys;           // user id -> key
    QHash<QString, Challenge> challenges;       // sign_key -> challenge
    QHash<QString, Credential> credentials;     // AccessKeyId -> credential
    QHash<QString, IssuedObject> issued;        // "<bucket>/<key>" -> object
    QHash<QString, MultipartUpload> uploads;    // UploadId -> upload
    QHash<QString, QByteArray> objects;         // "<bucket>/<key>" -> bytes

    int issuedCredentials = 0;
    int rejectedSignatures = 0;
    int rejectedForms = 0;
    int callbacksReceived = 0;
    int filedObjects = 0;

    static QString objectName(const QString &bucket, const QString &key) { return bucket + QLatin1Char('/') + key; }
};

// Called, outside the state's lock, once an object is complete in the store.
using ObjectCompleted = std::function<void(const QString &bucket, const QString &key)>;

// The object store's routes on `server`.
void installObjectStore(HttpServer &server, const std::shared_ptr<UploadState> &state, ObjectCompleted completed);

} // namespace upload
} // namespace standin
