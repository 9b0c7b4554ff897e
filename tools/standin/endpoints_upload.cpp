// The upload side of the stand-in service (see endpoints_upload.h).
#include "tools/standin/endpoints_upload.h"

#include "tools/standin/certificates.h"
#include "tools/standin/codec.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_avatars.h"
#include "tools/standin/endpoints_history.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/upload_state_p.h"

#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <openssl/evp.h>

namespace standin {

namespace {

using upload::UploadState;

constexpr qint64 kFormTimeWindowSeconds = 300;

QString sha1Upper(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
}

QMap<QString, QString> readForm(const QByteArray &text) { return readWebForm(text); }

// The body of an EC-road POST: decoded when the client encoded it, and only when the k_ec token
// matches what was encoded.
std::optional<QByteArray> ecBody(const httplib::Request &request, bool *encoded)
{
    const std::string token = request.has_param("k_ec") ? request.get_param_value("k_ec") : std::string();
    *encoded = !token.empty();
    if (token.empty())
        return QByteArray::fromStdString(request.body);
    const std::optional<std::string> plain = codec::ecDecode(request.body);
    if (!plain || codec::ecToken(*plain) != token)
        return std::nullopt;
    return QByteArray::fromStdString(*plain);
}

// An EC-road GET: the token covers the query written before k_ec.
bool ecQueryValid(const httplib::Request &request, bool *encoded)
{
    const std::string token = request.has_param("k_ec") ? request.get_param_value("k_ec") : std::string();
    *encoded = !token.empty();
    if (token.empty())
        return true;
    const auto question = request.target.find('?');
    std::string plain = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    const auto k = plain.rfind("k_ec=");
    if (k != std::string::npos)
        plain.erase(k == 0 ? 0 : k - 1);
    return codec::ecToken(plain) == token;
}

void answer(httplib::Response &response, const QJsonObject &body, bool encoded, int status = 200)
{
    const std::string json = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    response.status = status;
    if (encoded)
        response.set_content(codec::ecEncode(json), "application/octet-stream");
    else
        response.set_content(json, "application/json; charset=utf-8");
}

QJsonObject initRefusal(qint64 code, const QString &message)
{
    return {{QStringLiteral("statuscode"), code}, {QStringLiteral("statusmsg"), message}};
}

QString base64Json(const QJsonObject &object)
{
    return QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64());
}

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
    std::optional<AuthUser> sessionUser(const httplib::Request &request) const
    {
        return authStandin(*m_service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
    }
    // Answers a scripted reply for the path when a test left one.
    bool scripted(const QString &path, httplib::Response &response) const { return files::answerScripted(*m_tree, path, response); }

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
    std::shared_ptr<UploadState> m_state = std::make_shared<UploadState>();
    QString m_contentFolder;
    std::optional<CertificateAuthority> m_authority;
    std::shared_ptr<HttpServer> m_objectStore;
};

UploadStandinImpl::UploadStandinImpl(VexoService &service) : m_service(&service), m_tree(RemoteTree::of(service))
{
    m_state->sigConstant = QStringLiteral("vx9u7k");
    m_state->endpointHost = QStringLiteral("oss-standin.test");
    m_state->bucket = QStringLiteral("halvern-standin");
    const QString folder = service.state().dataFolder;
    m_contentFolder = uploadContentFolder(service);
    QDir().mkpath(m_contentFolder);
    m_state->storeFolder = folder + QStringLiteral("/object-store");
    QDir().mkpath(m_state->storeFolder);
    m_authority = CertificateAuthority::create(folder + QStringLiteral("/upload-certificates"));
}

void UploadStandinImpl::install()
{
    auto route = [this](const QString &role, const QString &method, const QString &path,
                        void (UploadStandinImpl::*handler)(const httplib::Request &, httplib::Response &)) {
        m_service->route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"),
                         [this, path, handler](const httplib::Request &request, httplib::Response &response) {
                             if (!scripted(path, response))
                                 (this->*handler)(request, response);
                         });
    };
    route(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/user/info"), &UploadStandinImpl::userInfo);
    route(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/ufile/add_path"), &UploadStandinImpl::addPath);
    route(QStringLiteral("upload"), QStringLiteral("POST"), QStringLiteral("/4.0/initupload.php"), &UploadStandinImpl::initUpload);
    route(QStringLiteral("upload"), QStringLiteral("POST"), QStringLiteral("/3.0/getuploadinfo.php"), &UploadStandinImpl::uploadInfo);
    route(QStringLiteral("upload"), QStringLiteral("GET"), QStringLiteral("/3.0/getuploadinfo.php"), &UploadStandinImpl::uploadInfo);
    route(QStringLiteral("upload"), QStringLiteral("GET"), QStringLiteral("/3.0/gettoken.php"), &UploadStandinImpl::token);
    route(QStringLiteral("upload"), QStringLiteral("POST"), QStringLiteral("/3.0/uploadcallback.php"), &UploadStandinImpl::callback);

    if (!m_authority)
        return;
    const QString host = endpointHost();
    HttpServer::Options options;
    options.https = true;
    options.role = QStringLiteral("objectstore");
    options.keepAliveSeconds = 1;
    options.certificate = m_authority->issue({host, QStringLiteral("*.") + host}, QStringLiteral("object-store"));
    if (!options.certificate)
        return;
    m_objectStore = std::make_shared<HttpServer>(options);
    // Avatars over https, ahead of the store's own catch-all routes: the run command points the
    // users' pictures here (AuthStandin::setAvatarBase), as the client asks for them over https.
    installAvatarRoutes(*m_objectStore);
    upload::installObjectStore(*m_objectStore, m_state, [this](const QString &bucket, const QString &key) {
        fileObject(bucket, key);
    });
    m_service->addServer(m_objectStore);
}

QStringList UploadStandinImpl::environment() const
{
    const QString host = endpointHost();
    const QString target = QStringLiteral("127.0.0.1:%1").arg(objectStorePort());
    return {QStringLiteral("HALVERN_HOST_OSS=https://%1").arg(host),
            QStringLiteral("HALVERN_HOST_MAP=%1=%2,*.%1=%2").arg(host, target)};
}

void UploadStandinImpl::exportEnvironment() const
{
    for (const QString &line : environment()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        qputenv(line.left(eq).toLatin1().constData(), line.mid(eq + 1).toUtf8());
    }
}

// ---- content --------------------------------------------------------------------------------------

QString UploadStandinImpl::contentPath(const QString &name) const
{
    QDir().mkpath(m_contentFolder);
    return m_contentFolder + QLatin1Char('/') + name;
}

bool UploadStandinImpl::takeContent(const QString &file, const QString &sha1) const
{
    const QString target = contentPath(sha1);
    if (QFile::exists(target)) { // the same content is there already
        QFile::remove(file);
        return true;
    }
    return QFile::rename(file, target);
}

std::optional<QString> UploadStandinImpl::copyContent(const upload::StoredObject &object) const
{
    const QString temporary = contentPath(QStringLiteral(".incoming-") + randomHex(8));
    QFile content(temporary);
    if (!content.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::nullopt;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    bool written = true;
    const bool read = UploadState::readObject(object, [&](const QByteArray &piece) {
        EVP_DigestUpdate(ctx, piece.constData(), size_t(piece.size()));
        written = written && content.write(piece) == piece.size();
    });
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, out, &length);
    EVP_MD_CTX_free(ctx);
    content.close();
    const QString sha1 = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex().toUpper());
    if (!read || !written || !takeContent(temporary, sha1)) {
        QFile::remove(temporary);
        return std::nullopt;
    }
    return sha1;
}

void UploadStandinImpl::storeContent(const QString &sha1, const QByteArray &bytes) const
{
    QSaveFile file(contentPath(sha1));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

QString UploadStandinImpl::addContent(const QString &parentID, const QString &name, const QByteArray &bytes)
{
    const QString sha1 = sha1Upper(bytes);
    storeContent(sha1, bytes);
    return m_tree->addFile(parentID, name, bytes.size(), sha1);
}

std::optional<QByteArray> UploadStandinImpl::contentOf(const QString &sha1) const
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{40}$"));
    if (!hex.match(sha1).hasMatch())
        return std::nullopt;
    QFile file(m_contentFolder + QLatin1Char('/') + sha1);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QByteArray> UploadStandinImpl::objectBytes(const QString &bucket, const QString &key) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->objects.constFind(UploadState::objectName(bucket, key));
    if (it == m_state->objects.constEnd())
        return std::nullopt;
    QByteArray bytes;
    if (!UploadState::readObject(*it, [&](const QByteArray &piece) { bytes += piece; }))
        return std::nullopt;
    return bytes;
}

std::optional<qint64> UploadStandinImpl::objectSize(const QString &bucket, const QString &key) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->objects.constFind(UploadState::objectName(bucket, key));
    if (it == m_state->objects.constEnd())
        return std::nullopt;
    return it->size;
}

std::optional<QString> UploadStandinImpl::objectSHA1(const QString &bucket, const QString &key) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->objects.constFind(UploadState::objectName(bucket, key));
    if (it == m_state->objects.constEnd())
        return std::nullopt;
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    if (!UploadState::readObject(*it, [&](const QByteArray &piece) { sha1.addData(piece); }))
        return std::nullopt;
    return QString::fromLatin1(sha1.result().toHex().toUpper());
}

void UploadStandinImpl::clearObjects()
{
    std::lock_guard lock(m_state->mutex);
    for (const upload::StoredObject &object : std::as_const(m_state->objects))
        UploadState::removeObject(object);
    for (const upload::MultipartUpload &open : std::as_const(m_state->uploads)) {
        for (const upload::StoredPart &part : open.parts)
            QFile::remove(part.path);
    }
    m_state->objects.clear();
    m_state->uploads.clear();
}

std::optional<RemoteEntry> UploadStandinImpl::heldEntry(const QString &sha1, qint64 size) const
{
    for (const RemoteEntry &e : m_tree->descendants(QStringLiteral("0"), true)) {
        if (!e.isDirectory && e.sha1.compare(sha1, Qt::CaseInsensitive) == 0 && e.size == size)
            return e;
    }
    return std::nullopt;
}

std::optional<RemoteEntry> UploadStandinImpl::fileObject(const QString &bucket, const QString &key)
{
    std::lock_guard lock(m_state->mutex);
    const QString name = UploadState::objectName(bucket, key);
    auto issued = m_state->issued.find(name);
    if (issued == m_state->issued.end())
        return std::nullopt;
    if (!issued->filedID.isEmpty())
        return m_tree->entry(issued->filedID);
    const auto object = m_state->objects.find(name);
    if (object == m_state->objects.end())
        return std::nullopt;
    QString sha1 = object->sha1;
    const QString ready = std::exchange(object->contentFile, QString());
    if (sha1.isEmpty() || ready.isEmpty() || !takeContent(ready, sha1)) {
        if (!ready.isEmpty())
            QFile::remove(ready);
        // Read once from the store's files, never whole into memory: hashed and copied as it goes.
        const std::optional<QString> digest = copyContent(*object);
        if (!digest)
            return std::nullopt;
        sha1 = *digest;
    }
    issued->filedID = m_tree->addFile(issued->folderID, issued->fileName, object->size, sha1);
    ++m_state->filedObjects;
    const auto filed = m_tree->entry(issued->filedID);
    if (filed)
        uploadHistory(*m_service).recordUpload(issued->userID, *filed);
    return filed;
}

// ---- proapi ---------------------------------------------------------------------------------------

void UploadStandinImpl::userInfo(const httplib::Request &request, httplib::Response &response)
{
    bool encoded = false;
    if (!ecQueryValid(request, &encoded))
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("请求无法解码")}}, false);
    const auto user = sessionUser(request);
    if (!user)
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("errcode"), 401},
                                 {QStringLiteral("error"), QStringLiteral("登录已失效")}}, encoded);
    const QString key = locked([&] {
        QString &stored = m_state->userKeys[user->userID];
        if (stored.isEmpty())
            stored = randomHex(16);
        return stored;
    });
    answer(response, {{QStringLiteral("state"), true}, {QStringLiteral("user_id"), user->userID},
                      {QStringLiteral("user_name"), user->userName}, {QStringLiteral("userkey"), key}}, encoded);
}

void UploadStandinImpl::addPath(const httplib::Request &request, httplib::Response &response)
{
    bool encoded = false;
    const std::optional<QByteArray> body = ecBody(request, &encoded);
    auto refuse = [&](qint64 code, const QString &message) {
        answer(response, {{QStringLiteral("errCode"), code}, {QStringLiteral("errMsg"), message}}, encoded);
    };
    if (!body)
        return refuse(990001, QStringLiteral("请求无法解码"));
    const auto user = sessionUser(request);
    const QMap<QString, QString> form = readForm(*body);
    if (!user || form.value(QStringLiteral("user_id")) != user->userID)
        return refuse(990002, QStringLiteral("用户未登录"));
    const QString parent = form.value(QStringLiteral("parent_id"), QStringLiteral("0"));
    const QString name = form.value(QStringLiteral("path"));
    if (!m_tree->isFolder(parent))
        return refuse(20001, QStringLiteral("父目录不存在"));
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return refuse(20003, QStringLiteral("文件夹名称无效"));
    const bool refused = locked([&] {
        int &left = m_state->refusedFolderNames[name];
        if (left <= 0) {
            m_state->refusedFolderNames.remove(name);
            return false;
        }
        --left;
        return true;
    });
    if (refused)
        return refuse(20004, QStringLiteral("文件夹创建失败"));
    locked([&] { ++m_state->folderCreations; });
    if (const std::optional<QString> existing = m_tree->childNamed(parent, name, true))
        return answer(response, {{QStringLiteral("errCode"), 0}, {QStringLiteral("errMsg"), QString()},
                                 {QStringLiteral("cid"), *existing}}, encoded);
    const QString cid = m_tree->addFolder(parent, name);
    answer(response, {{QStringLiteral("errCode"), 0}, {QStringLiteral("errMsg"), QString()}, {QStringLiteral("cid"), cid}}, encoded);
}

// ---- upload host ----------------------------------------------------------------------------------

void UploadStandinImpl::initUpload(const httplib::Request &request, httplib::Response &response)
{
    bool encoded = false;
    const std::optional<QByteArray> body = ecBody(request, &encoded);
    if (!body)
        return answer(response, initRefusal(990001, QStringLiteral("请求无法解码")), false);
    const auto user = sessionUser(request);
    if (!user) {
        response.status = 401;
        return;
    }
    answer(response, initUploadReply(*user, readForm(*body)), encoded);
}

QJsonObject UploadStandinImpl::initUploadReply(const AuthUser &user, const QMap<QString, QString> &form)
{
    auto reject = [&](qint64 code, const QString &message) {
        locked([&] { ++m_state->rejectedForms; });
        return initRefusal(code, message);
    };
    const QString userID = form.value(QStringLiteral("userid"));
    if (userID != user.userID)
        return reject(990002, QStringLiteral("用户不匹配"));
    static const QRegularExpression sha1Rule(QStringLiteral("^[0-9A-F]{40}$"));
    const QString fileID = form.value(QStringLiteral("fileid"));
    const QString fileName = form.value(QStringLiteral("filename"));
    bool sizeOk = false;
    const qint64 size = form.value(QStringLiteral("filesize")).toLongLong(&sizeOk);
    bool timeOk = false;
    const qint64 t = form.value(QStringLiteral("t")).toLongLong(&timeOk);
    for (const char *name : {"quickid", "pickcode", "appid", "json", "isp", "target", "sig", "path", "topupload"}) {
        if (!form.contains(QString::fromLatin1(name)))
            return reject(990003, QStringLiteral("参数错误: %1").arg(QString::fromLatin1(name)));
    }
    if (!sha1Rule.match(fileID).hasMatch() || fileName.isEmpty() || !sizeOk || size < 0 || !timeOk)
        return reject(990003, QStringLiteral("参数错误"));
    if (qAbs(QDateTime::currentSecsSinceEpoch() - t) > kFormTimeWindowSeconds)
        return reject(990004, QStringLiteral("请求已过期"));

    const QString target = form.value(QStringLiteral("target"));
    const auto [key, constant] = locked([&] { return std::make_pair(m_state->userKeys.value(userID), m_state->sigConstant); });
    const QString first = userID + fileID + form.value(QStringLiteral("quickid")) + form.value(QStringLiteral("pickcode"))
                          + target + form.value(QStringLiteral("appid"));
    if (key.isEmpty() || form.value(QStringLiteral("sig")) != sha1Hex(key + sha1Hex(first) + constant))
        return reject(990005, QStringLiteral("签名错误"));
    const QString signKey = form.value(QStringLiteral("sign_key"));
    const QString signVal = form.value(QStringLiteral("sign_val"));
    if (form.contains(QStringLiteral("token"))) {
        const std::string expected = codec::uploadToken(
            quint32(userID.toLongLong()), quint64(quint32(t)), size, fileID.toStdString(),
            (signKey + signVal).toStdString(), form.value(QStringLiteral("appversion")).toStdString());
        if (form.value(QStringLiteral("token")).toStdString() != expected)
            return reject(990006, QStringLiteral("token错误"));
    }
    static const QRegularExpression targetRule(QStringLiteral("^U_1_(\\d+)$"));
    const QRegularExpressionMatch targetMatch = targetRule.match(target);
    const QString folderID = targetMatch.hasMatch() ? targetMatch.captured(1) : QString();
    if (folderID.isEmpty() || !m_tree->isFolder(folderID))
        return reject(990007, QStringLiteral("目标目录不存在"));

    auto instant = [&]() {
        const QString id = m_tree->addFile(folderID, fileName, size, fileID);
        const auto entry = m_tree->entry(id);
        if (entry)
            uploadHistory(*m_service).recordUpload(userID, *entry);
        return QJsonObject{{QStringLiteral("statuscode"), 0}, {QStringLiteral("status"), 2},
                           {QStringLiteral("statusmsg"), QString()}, {QStringLiteral("pickcode"), entry ? entry->pickCode : QString()},
                           {QStringLiteral("file_id"), id}};
    };

    // The answer to a second check.
    if (!signVal.isEmpty() || !signKey.isEmpty()) {
        const std::optional<upload::Challenge> challenge = locked([&]() -> std::optional<upload::Challenge> {
            const auto it = m_state->challenges.constFind(signKey);
            if (it == m_state->challenges.constEnd())
                return std::nullopt;
            return *it;
        });
        const std::optional<QByteArray> bytes = contentOf(fileID);
        if (!challenge || challenge->userID != userID || challenge->sha1 != fileID || challenge->size != size
            || challenge->range != form.value(QStringLiteral("sign_check")) || !bytes)
            return reject(990008, QStringLiteral("二次验证失败"));
        const QStringList range = challenge->range.split(QLatin1Char('-'));
        const qint64 from = range.value(0).toLongLong();
        const qint64 to = range.value(1).toLongLong();
        if (signVal != sha1Upper(bytes->mid(from, to - from + 1)))
            return reject(990008, QStringLiteral("二次验证失败"));
        locked([&] { m_state->challenges.remove(signKey); });
        return instant();
    }

    // Content the service holds.
    if (heldEntry(fileID, size)) {
        const std::optional<QByteArray> bytes = contentOf(fileID);
        const bool prove = locked([&] { return m_state->secondCheck; }) && bytes && bytes->size() == size && size > 0;
        if (!prove)
            return instant();
        const qint64 from = QRandomGenerator::global()->bounded(size);
        const qint64 to = from + QRandomGenerator::global()->bounded(qMin<qint64>(size - from, 4096));
        upload::Challenge challenge{userID, fileID, size, QStringLiteral("%1-%2").arg(from).arg(to)};
        const QString challengeKey = randomHex(8);
        locked([&] { m_state->challenges.insert(challengeKey, challenge); });
        return {{QStringLiteral("statuscode"), 701}, {QStringLiteral("statusmsg"), QStringLiteral("需要二次验证")},
                {QStringLiteral("sign_key"), challengeKey}, {QStringLiteral("sign_check"), challenge.range}};
    }

    // Content to upload: an object key of its own and the callback that files it.
    const QString bucket = this->bucket();
    const QString objectKey = QStringLiteral("%1/%2/%3/%4").arg(userID, fileID.left(2), randomHex(6), fileName);
    const QString callbackToken = randomHex(12);
    locked([&] {
        m_state->issued.insert(UploadState::objectName(bucket, objectKey),
                               upload::IssuedObject{userID, folderID, fileName, callbackToken, QString()});
    });
    const QString callbackUrl = m_service->baseUrl(QStringLiteral("upload")).toString() + QStringLiteral("/3.0/uploadcallback.php");
    const QString callbackBody = QStringLiteral("bucket=${bucket}&object=${object}&etag=${etag}&size=${size}&mime=${mimeType}&cb=${x:cb}");
    const QJsonObject vars{{QStringLiteral("x:cb"), callbackToken}};
    return {{QStringLiteral("statuscode"), 0},
            {QStringLiteral("status"), 1},
            {QStringLiteral("statusmsg"), QString()},
            {QStringLiteral("bucket"), bucket},
            {QStringLiteral("object"), objectKey},
            {QStringLiteral("callback"), base64Json({{QStringLiteral("callbackUrl"), callbackUrl},
                                                     {QStringLiteral("callbackBody"), callbackBody}})},
            {QStringLiteral("callback_var"), base64Json(vars)},
            {QStringLiteral("oss"), QJsonObject{{QStringLiteral("callback_url"), callbackUrl},
                                                {QStringLiteral("callback_body"), callbackBody},
                                                {QStringLiteral("callback_vars"), vars}}}};
}

void UploadStandinImpl::uploadInfo(const httplib::Request &request, httplib::Response &response)
{
    if (!sessionUser(request))
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("未登录")}}, false);
    const auto [endpoint, tokenURL] = locked([&] { return std::make_pair(m_state->infoEndpoint, m_state->tokenURL); });
    QJsonObject body{{QStringLiteral("gettokenurl"),
                      tokenURL.value_or(m_service->baseUrl(QStringLiteral("upload")).toString() + QStringLiteral("/3.0/gettoken.php"))}};
    if (endpoint)
        body.insert(QStringLiteral("endpoint"), *endpoint);
    answer(response, body, false);
}

void UploadStandinImpl::token(const httplib::Request &request, httplib::Response &response)
{
    const auto user = sessionUser(request);
    if (!user)
        return answer(response, {{QStringLiteral("StatusCode"), QStringLiteral("401")},
                                 {QStringLiteral("ErrorMessage"), QStringLiteral("未登录")}}, false);
    upload::Credential credential{randomHex(15), QStringLiteral("CAIS") + randomHex(48), user->userID, QDateTime()};
    const QString keyId = QStringLiteral("STS.") + randomHex(10).toUpper();
    locked([&] {
        credential.expires = QDateTime::currentDateTimeUtc().addSecs(m_state->credentialLifetime);
        m_state->credentials.insert(keyId, credential);
        ++m_state->issuedCredentials;
    });
    answer(response, {{QStringLiteral("StatusCode"), QStringLiteral("200")},
                      {QStringLiteral("AccessKeyId"), keyId},
                      {QStringLiteral("AccessKeySecret"), credential.secret},
                      {QStringLiteral("SecurityToken"), credential.securityToken},
                      {QStringLiteral("Expiration"), credential.expires.toString(Qt::ISODate)}}, false);
}

void UploadStandinImpl::callback(const httplib::Request &request, httplib::Response &response)
{
    const QMap<QString, QString> form = readForm(QByteArray::fromStdString(request.body));
    const QString bucket = form.value(QStringLiteral("bucket"));
    const QString key = form.value(QStringLiteral("object"));
    const bool genuine = locked([&] {
        const auto it = m_state->issued.constFind(UploadState::objectName(bucket, key));
        return it != m_state->issued.constEnd() && !it->callbackToken.isEmpty()
               && it->callbackToken == form.value(QStringLiteral("cb"));
    });
    if (!genuine)
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("code"), 10001},
                                 {QStringLiteral("message"), QStringLiteral("回调校验失败")}}, false);
    const std::optional<RemoteEntry> entry = fileObject(bucket, key);
    if (!entry)
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("code"), 10002},
                                 {QStringLiteral("message"), QStringLiteral("文件尚未上传完成")}}, false);
    locked([&] { ++m_state->callbacksReceived; });
    answer(response, {{QStringLiteral("state"), true}, {QStringLiteral("message"), QString()},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("file_id"), entry->id},
                                                           {QStringLiteral("pick_code"), entry->pickCode},
                                                           {QStringLiteral("sha1"), entry->sha1},
                                                           {QStringLiteral("file_size"), entry->size}}}}, false);
}

} // namespace

} // namespace standin

Q_DECLARE_METATYPE(std::shared_ptr<standin::UploadStandin>)

namespace standin {

namespace {
const QString kUploadStateKey = QStringLiteral("upload");
}

void installUploadEndpoints(VexoService &service)
{
    auto upload = std::make_shared<UploadStandinImpl>(service);
    upload->install();
    std::lock_guard lock(service.state().mutex);
    service.state().values[kUploadStateKey] = QVariant::fromValue(std::shared_ptr<UploadStandin>(upload));
}

QString uploadContentFolder(VexoService &service)
{
    return service.state().dataFolder + QStringLiteral("/upload-content");
}

UploadStandin &uploadStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kUploadStateKey).value<std::shared_ptr<UploadStandin>>();
}

} // namespace standin
