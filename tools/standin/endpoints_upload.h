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
//   security token checked against the headers received, initiate (?uploads), part PUT
//   (?partNumber&uploadId, Content-MD5 checked when sent), complete (?uploadId, with x-oss-callback
//   POSTed to the callback address). Every object the service issued is filed into the drive with
//   its bytes once completed, whether or not a callback reached the service.
//
// Every request needs a live login session (AuthStandin::openSession); scripted replies by path
// (RemoteTree::script) come first, as on the file endpoints.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

class VexoService;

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

    // Whether content held with its bytes is asked for a byte-range proof first (default: yes).
    virtual void setSecondCheck(bool enabled) = 0;
    // What the upload information answers: the endpoint (or none) and the token address (the
    // upload host's /3.0/gettoken.php unless set; an empty text sends none).
    virtual void setUploadInfo(const std::optional<QString> &endpoint, const std::optional<QString> &tokenURL) = 0;
    // Credentials issued from now on expire after this many seconds (default 3600).
    virtual void setCredentialLifetime(int seconds) = 0;

    // Counters.
    virtual int issuedCredentials() const = 0;
    virtual int rejectedSignatures() const = 0;  // object-store requests refused for their signature
    virtual int rejectedForms() const = 0;       // init uploads refused for sig, token, time or user
    virtual int callbacksReceived() const = 0;   // callbacks that filed an object
    virtual int filedObjects() const = 0;        // objects filed into the drive
    // The key handed to a user by /os_mac/user/info (empty before).
    virtual QString userKey(const QString &userID) const = 0;
};

// The upload side of `service` (made when its endpoints are installed).
UploadStandin &uploadStandin(VexoService &service);

} // namespace standin
