#pragma once

// The upload side of the stand-in service, shared by its source files: the implementation of
// UploadStandin (endpoints_upload.h) and the small helpers its handlers share. Private to the
// stand-in.
//
//   endpoints_upload.cpp          construction, routes, environment, the service's lookup
//   endpoints_upload_content.cpp  content held by SHA-1, objects filed into the drive
//   endpoints_upload_host.cpp     proapi and upload-host handlers (user key, folders, init
//                                 upload, upload information, credentials, callback)

#include "tools/standin/certificates.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_upload.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/upload_state_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QMap>

#include <memory>
#include <mutex>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace standin {

class HttpServer;
class VexoService;

namespace uploadside {

inline QString sha1Upper(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
}

} // namespace uploadside

class UploadStandinImpl final : public UploadStandin {
    template <typename F>
    auto locked(F &&f) const
    {
        std::lock_guard lock(m_state->mutex);
        return f();
    }

public:
    explicit UploadStandinImpl(VexoService &service);
    ~UploadStandinImpl() override { m_state->stopping->store(true); }

    void install();

    // ---- UploadStandin ----
    QString sigConstant() const override { return locked([&] { return m_state->sigConstant; }); }
    void setSigConstant(const QString &constant) override { locked([&] { m_state->sigConstant = constant; }); }
    QString endpointHost() const override { return locked([&] { return m_state->endpointHost; }); }
    QString bucket() const override { return locked([&] { return m_state->bucket; }); }
    quint16 objectStorePort() const override { return m_objectStore ? m_objectStore->port() : 0; }
    QByteArray authorityPem() const override { return m_authority ? m_authority->certificatePem() : QByteArray(); }
    QStringList environment() const override;
    void exportEnvironment() const override;
    QString addContent(const QString &parentID, const QString &name, const QByteArray &bytes) override;
    std::optional<QByteArray> contentOf(const QString &sha1) const override;
    std::optional<QByteArray> objectBytes(const QString &bucket, const QString &key) const override;
    void setSecondCheck(bool enabled) override { locked([&] { m_state->secondCheck = enabled; }); }
    void setUploadInfo(const std::optional<QString> &endpoint, const std::optional<QString> &tokenURL) override
    {
        locked([&] {
            m_state->infoEndpoint = endpoint;
            m_state->tokenURL = tokenURL;
        });
    }
    void setCredentialLifetime(int seconds) override { locked([&] { m_state->credentialLifetime = seconds; }); }
    void setCredentialRequestLimit(int requests) override { locked([&] { m_state->credentialRequestLimit = requests; }); }
    void setUploadRateLimit(qint64 bytesPerSecond) override { locked([&] { m_state->uploadRateLimit = bytesPerSecond; }); }
    void resetPartBodies(int count) override { locked([&] { m_state->resetPartBodies = count; }); }
    void stallPartBodies(int count, int seconds) override
    {
        locked([&] {
            m_state->stallPartBodies = count;
            m_state->stallSeconds = seconds;
        });
    }
    void setPartReplyDelay(int partNumber, int milliseconds) override
    {
        locked([&] { m_state->partReplyDelays.insert(partNumber, milliseconds); });
    }
    void setCompletionReplyDelay(int milliseconds) override { locked([&] { m_state->completionReplyDelay = milliseconds; }); }
    QList<int> storedParts(const QString &uploadId) const override
    {
        return locked([&] { return m_state->uploads.value(uploadId).parts.keys(); });
    }
    bool dropStoredPart(const QString &uploadId, int partNumber) override
    {
        return locked([&] {
            auto it = m_state->uploads.find(uploadId);
            if (it == m_state->uploads.end() || !it->parts.contains(partNumber))
                return false;
            QFile::remove(it->parts.take(partNumber).path);
            m_state->saveOpenUploads();
            return true;
        });
    }
    bool forgetUpload(const QString &uploadId) override
    {
        return locked([&] {
            auto it = m_state->uploads.find(uploadId);
            if (it == m_state->uploads.end())
                return false;
            for (const upload::StoredPart &part : std::as_const(it->parts))
                QFile::remove(part.path);
            m_state->uploads.erase(it);
            m_state->saveOpenUploads();
            return true;
        });
    }
    void setForbidOverwrite(bool forbid) override { locked([&] { m_state->forbidOverwrite = forbid; }); }
    void refuseFolderCreation(const QString &name, int count) override
    {
        locked([&] { m_state->refusedFolderNames.insert(name, count); });
    }
    int folderCreations() const override { return locked([&] { return m_state->folderCreations; }); }
    void injectObjectStoreError(ObjectStoreOperation operation, int status, const QString &code, const QString &message,
                                int count, int partNumber) override
    {
        locked([&] {
            m_state->injected.append(upload::InjectedError{operation, partNumber, status,
                                                           code, message, count});
        });
    }
    std::optional<qint64> objectSize(const QString &bucket, const QString &key) const override;
    std::optional<QString> objectSHA1(const QString &bucket, const QString &key) const override;
    QStringList issuedSecretValues() const override
    {
        return locked([&] {
            QStringList values;
            for (const upload::Credential &credential : std::as_const(m_state->credentials))
                values << credential.secret << credential.securityToken;
            return values;
        });
    }
    int openUploads() const override { return locked([&] { return int(m_state->uploads.size()); }); }
    void clearObjects() override;
    int issuedCredentials() const override { return locked([&] { return m_state->issuedCredentials; }); }
    int rejectedSignatures() const override { return locked([&] { return m_state->rejectedSignatures; }); }
    int rejectedForms() const override { return locked([&] { return m_state->rejectedForms; }); }
    int callbacksReceived() const override { return locked([&] { return m_state->callbacksReceived; }); }
    int filedObjects() const override { return locked([&] { return m_state->filedObjects; }); }
    QString userKey(const QString &userID) const override { return locked([&] { return m_state->userKeys.value(userID); }); }

private:
    std::optional<AuthUser> sessionUser(const httplib::Request &request) const;
    // Answers a scripted reply for the path when a test left one.
    bool scripted(const QString &path, httplib::Response &response) const;

    void userInfo(const httplib::Request &request, httplib::Response &response);
    void addPath(const httplib::Request &request, httplib::Response &response);
    void initUpload(const httplib::Request &request, httplib::Response &response);
    QJsonObject initUploadReply(const AuthUser &user, const QMap<QString, QString> &form);
    void uploadInfo(const httplib::Request &request, httplib::Response &response);
    void token(const httplib::Request &request, httplib::Response &response);
    void callback(const httplib::Request &request, httplib::Response &response);

    // The drive entry for content the service holds by SHA-1 and size.
    std::optional<RemoteEntry> heldEntry(const QString &sha1, qint64 size) const;
    void storeContent(const QString &sha1, const QByteArray &bytes) const;
    // A path in the content folder, which is made again when it went away (a data folder emptied
    // under the running stand-in takes it along, while its object store makes its own folders as
    // it writes).
    QString contentPath(const QString &name) const;
    // Files an issued object into the drive once; its entry, or nothing when it is not ours or
    // not complete.
    std::optional<RemoteEntry> fileObject(const QString &bucket, const QString &key);
    // Moves a file of the object's whole content into the content folder under its SHA-1.
    bool takeContent(const QString &file, const QString &sha1) const;
    // Hashes the object's files and copies them into the content folder in one read; its SHA-1.
    std::optional<QString> copyContent(const upload::StoredObject &object) const;

    VexoService *m_service;
    std::shared_ptr<RemoteTree> m_tree;
    std::shared_ptr<upload::UploadState> m_state = std::make_shared<upload::UploadState>();
    QString m_contentFolder;
    std::optional<CertificateAuthority> m_authority;
    std::shared_ptr<HttpServer> m_objectStore;
};

} // namespace standin
