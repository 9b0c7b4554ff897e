#pragma once

// The stand-in service's upload side, around the same drive tree as the file endpoints:
//
//   proapi  GET  /os_mac/user/info        the user's upload key (EC road)
//   proapi  POST /os_mac/ufile/add_path   a folder by name ("+" read as a space: unescaped text is caught)
//   upload  POST /4.0/initupload.php      signed form, EC-wrapped with k_ec; the signature is checked with
//                                         the configured constant and the key handed out, the token (when
//                                         sent) against the stand-in codec. Content the service holds by
//                                         SHA-1 and size is filed at once (instant upload), after a 701
//                                         byte-range proof when the service holds its bytes; other content
//                                         gets a bucket, an object key and callback values.
//   upload  POST /3.0/getuploadinfo.php   endpoint and the token service's address (GET as well)
//   upload  GET  /3.0/gettoken.php        temporary credentials, remembered for the object store
//   upload  POST /3.0/uploadcallback.php  the object store's callback: files the object
//   object store (https, its own port; certificate for "<endpoint host>" and "*.<endpoint host>",
//   issued by an authority the client is told to trust): bucket from Host, version 1 signature and
//   security token checked against the headers received (credentials expire by time or by a
//   number of requests: 403 SecurityTokenExpired; unknown keys: InvalidAccessKeyId), initiate
//   (?uploads), part PUT (?partNumber&uploadId, Content-MD5 checked when sent), list parts
//   (GET ?uploadId, paged), abort (DELETE ?uploadId), complete (?uploadId, with or without
//   x-oss-callback POSTed to the callback address; no parts: an empty object), whole-object PUT,
//   FileAlreadyExists when overwriting is forbidden. Bodies are streamed into files of the
//   service's data folder; the open multipart uploads are indexed there as well, so that a
//   stand-in started again over the same folder still knows them and their parts. Every object
//   the service issued is filed into the drive with its bytes once completed, whether or not a
//   callback reached the service.
//
// Faults and pace for tests and benchmarks: a per-connection upload rate cap, part bodies cut or
// stalled halfway, delayed part answers, scripted refusals of the next matching request.
//
// Every request needs a live login session (AuthStandin::openSession); scripted replies by path
// (RemoteTree::script) come first, as on the file endpoints.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

class VexoService;

enum class ObjectStoreOperation { Initiate, UploadPart, Complete, ListParts, Abort, PutObject };

class UploadStandin {
public:
    virtual ~UploadStandin() = default;

    // The signature constant (the client's preference AFUploadSigConstant holds the same value).
    virtual QString sigConstant() const = 0;
    virtual void setSigConstant(const QString &constant) = 0;

    // The object store: its host name, bucket, https port and the authority that vouches for it.
    virtual QString endpointHost() const = 0;
    virtual QString bucket() const = 0;
    virtual quint16 objectStorePort() const = 0;
    virtual QByteArray authorityPem() const = 0;
    // "HALVERN_HOST_OSS=https://<endpoint host>" and "HALVERN_HOST_MAP=<endpoint host>=127.0.0.1:<port>,
    // *.<endpoint host>=127.0.0.1:<port>", for the client's environment.
    virtual QStringList environment() const = 0;
    virtual void exportEnvironment() const = 0;

    // Content the service holds with its bytes: a file in the drive (instant-upload candidate).
    virtual QString addContent(const QString &parentID, const QString &name, const QByteArray &bytes) = 0;
    // The bytes held under a SHA-1 (upper-case hex), if any.
    virtual std::optional<QByteArray> contentOf(const QString &sha1) const = 0;
    // The bytes of an object in the store.
    virtual std::optional<QByteArray> objectBytes(const QString &bucket, const QString &key) const = 0;
    // Its size and SHA-1 (upper-case hex), read from its files piece by piece.
    virtual std::optional<qint64> objectSize(const QString &bucket, const QString &key) const = 0;
    virtual std::optional<QString> objectSHA1(const QString &bucket, const QString &key) const = 0;
    // Multipart uploads initiated and neither completed nor aborted.
    virtual int openUploads() const = 0;
    // Removes every object and open upload with their files.
    virtual void clearObjects() = 0;

    // Whether content held with its bytes is asked for a byte-range proof first (default: yes).
    virtual void setSecondCheck(bool enabled) = 0;
    // What the upload information answers: the endpoint (or none) and the token address (the
    // upload host's /3.0/gettoken.php unless set; an empty text sends none).
    virtual void setUploadInfo(const std::optional<QString> &endpoint, const std::optional<QString> &tokenURL) = 0;
    // Credentials issued from now on expire after this many seconds (default 3600).
    virtual void setCredentialLifetime(int seconds) = 0;
    // Every credential is good for this many object-store requests (0: no limit, the default).
    virtual void setCredentialRequestLimit(int requests) = 0;

    // ---- faults and pace of the object store ------------------------------------------------
    // Each connection receives at most this many bytes a second (0: no cap, the default).
    virtual void setUploadRateLimit(qint64 bytesPerSecond) = 0;
    // The next `count` part bodies: the connection is cut halfway through.
    virtual void resetPartBodies(int count) = 0;
    // The next `count` part bodies: nothing is read for `seconds` halfway through.
    virtual void stallPartBodies(int count, int seconds) = 0;
    // The answer to every upload of this part waits this long after the body arrived.
    virtual void setPartReplyDelay(int partNumber, int milliseconds) = 0;
    // The answer to a completion waits this long after the object is complete.
    virtual void setCompletionReplyDelay(int milliseconds) = 0;
    // The part numbers an open upload holds (empty for an unknown upload).
    virtual QList<int> storedParts(const QString &uploadId) const = 0;
    // Loses one stored part, or a whole open upload with its parts (as an abort would); false
    // when there is no such part or upload.
    virtual bool dropStoredPart(const QString &uploadId, int partNumber) = 0;
    virtual bool forgetUpload(const QString &uploadId) = 0;
    // Completions and whole-object PUTs onto an existing object answer 409 FileAlreadyExists, as
    // requests with x-oss-forbid-overwrite do.
    virtual void setForbidOverwrite(bool forbid) = 0;
    // The next `count` add_path requests for a folder of this name are refused (errCode 20004),
    // and no folder is made.
    virtual void refuseFolderCreation(const QString &name, int count = 1) = 0;
    virtual int folderCreations() const = 0; // add_path requests answered with a folder
    // The next `count` requests of that kind (for parts: of that part number, 0 for any) are
    // refused with this status, Code (none when empty) and Message, after their signature passed.
    // A 2xx status answers with that status and nothing else (no ETag, no UploadId, no body).
    virtual void injectObjectStoreError(ObjectStoreOperation operation, int status, const QString &code,
                                        const QString &message, int count = 1, int partNumber = 0) = 0;

    // Counters.
    virtual int issuedCredentials() const = 0;
    // Every key secret and security token handed out so far (for checks that none is logged).
    virtual QStringList issuedSecretValues() const = 0;
    virtual int rejectedSignatures() const = 0;  // object-store requests refused for their signature
    virtual int rejectedForms() const = 0;       // init uploads refused for sig, token, time or user
    virtual int callbacksReceived() const = 0;   // callbacks that filed an object
    virtual int filedObjects() const = 0;        // objects filed into the drive
    // The key handed to a user by /os_mac/user/info (empty before).
    virtual QString userKey(const QString &userID) const = 0;
};

// The upload side of `service` (made when its endpoints are installed).
UploadStandin &uploadStandin(VexoService &service);
// The folder where uploads keep the bytes they filed, one file per SHA-1 (upper-case hex).
QString uploadContentFolder(VexoService &service);

} // namespace standin
