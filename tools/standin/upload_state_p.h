#pragma once

// The upload side's state, shared by its service endpoints (endpoints_upload.cpp) and the object
// store (object_store.cpp). Private to the stand-in.

#include "tools/standin/endpoints_upload.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace standin {

class HttpServer;

namespace upload {

class DigestWorker;
class ObjectDigest;

// Temporary object-store credentials handed out by the token service.
struct Credential {
    QString secret;
    QString securityToken;
    QString userID;
    QDateTime expires;
    int requestsUsed = 0; // authorized object-store requests made with it
};

// An object key the init upload handed out, and where its file goes.
struct IssuedObject {
    QString userID;
    QString folderID;
    QString fileName;
    QString callbackToken; // the ${x:cb} the callback must carry
    QString filedID;       // the drive entry, once filed
};

// A body received into a file of the store's folder.
struct StoredPart {
    QString path;
    qint64 size = 0;
    QString eTag; // upper-case MD5 hex, without quotes
    QDateTime lastModified;
};

struct MultipartUpload {
    QString bucket;
    QString key;
    QMap<int, StoredPart> parts;
    std::shared_ptr<ObjectDigest> digest; // the parts' SHA-1 and content, carried forward in order
};

// A complete object: its bytes are the files in order.
struct StoredObject {
    QStringList files;
    qint64 size = 0;
    QString eTag;
    // When its parts were hashed as they came: the SHA-1 (upper-case hex) and a file of the
    // whole content, for the drive to take.
    QString sha1;
    QString contentFile;
};

// A second check in flight: the range the service asked a user to prove.
struct Challenge {
    QString userID;
    QString sha1;
    qint64 size = 0;
    QString range;
};

using StoreOperation = ObjectStoreOperation;

// A refusal a test scripted for the next matching request(s).
struct InjectedError {
    StoreOperation operation = StoreOperation::UploadPart;
    int partNumber = 0; // 0: any part
    int status = 500;
    QString code;       // empty: the reply has no Code element
    QString message;
    int remaining = 1;
};

struct UploadState {
    mutable std::mutex mutex; // guards everything below
    QString sigConstant;
    QString endpointHost;
    QString bucket;
    QString storeFolder; // bodies: <storeFolder>/incoming, parts, objects
    bool secondCheck = true;
    std::optional<QString> infoEndpoint;
    std::optional<QString> tokenURL; // nothing: the upload host's own token service
    int credentialLifetime = 3600;
    int credentialRequestLimit = 0; // 0: no limit

    // Faults and pace of the object store.
    bool forbidOverwrite = false;
    QHash<QString, int> refusedFolderNames; // add_path refusals left per folder name
    int folderCreations = 0;
    qint64 uploadRateLimit = 0;        // bytes per second and connection; 0: none
    int resetPartBodies = 0;           // the next n part bodies: connection cut halfway
    int stallPartBodies = 0;           // the next n part bodies: silence halfway
    int stallSeconds = 0;
    QMap<int, int> partReplyDelays;    // part number -> ms before the answer
    int completionReplyDelay = 0;      // ms between a completed object and the answer
    QList<InjectedError> injected;
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<DigestWorker> digestWorker; // made with the first part

    QHash<QString, QString> userKeys;           // user id -> key
    QHash<QString, Challenge> challenges;       // sign_key -> challenge
    QHash<QString, Credential> credentials;     // AccessKeyId -> credential
    QHash<QString, IssuedObject> issued;        // "<bucket>/<key>" -> object
    QHash<QString, MultipartUpload> uploads;    // UploadId -> upload
    QHash<QString, StoredObject> objects;       // "<bucket>/<key>" -> object

    int issuedCredentials = 0;
    int rejectedSignatures = 0;
    int rejectedForms = 0;
    int callbacksReceived = 0;
    int filedObjects = 0;

    static QString objectName(const QString &bucket, const QString &key) { return bucket + QLatin1Char('/') + key; }
    // The files of an object read in order, piece by piece; false when one cannot be read.
    static bool readObject(const StoredObject &object, const std::function<void(const QByteArray &piece)> &visit);
    static void removeFiles(const QStringList &files);
    // The object's files and its content file, if any.
    static void removeObject(const StoredObject &object);

    // The open multipart uploads outlive the process: an index in the store's folder
    // (uploads.json, next to the parts' files under parts/) names each with its parts, and the
    // issued object it will be filed as. Written whole, atomically, after every change (with the
    // state locked); read when a store starts over a folder that has one.
    void saveOpenUploads() const;
    void loadOpenUploads();
};

// Called, outside the state's lock, once an object is complete in the store.
using ObjectCompleted = std::function<void(const QString &bucket, const QString &key)>;

// The object store's routes on `server`.
void installObjectStore(HttpServer &server, const std::shared_ptr<UploadState> &state, ObjectCompleted completed);

} // namespace upload
} // namespace standin
