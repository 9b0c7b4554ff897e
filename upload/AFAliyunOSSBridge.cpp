// The object-store bridge: its client and credentials, the credential fallback and renewal, and
// the single requests (initiate, part, completion, resumable upload).
#include "upload/AFAliyunOSSBridge.h"

#include "model/AFServiceHosts.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/operation_queue.h"
#include "platform/percent_encoding.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "platform/url_session.h"
#include "upload/AFOSSClient.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine_p.h"
#include "upload/AFVexoUploadAPI.h"
#include "upload/AFVexoUploadAPI_p.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace {

// Wraps a text in the bridge's own error domain with its one code, so only the text tells one such
// failure from another.
platform::Error bridgeError(const QString &description)
{
    // Errors from the store or the credential fetch are passed on unchanged, so a caller that sees
    // this domain knows the bridge itself gave up.
    return platform::Error(AFOSSBridgeErrorDomain, AFOSSBridgeErrorCode, description);
}

QString notInitializedText() { return QStringLiteral("OSS客户端未初始化"); }

// Decides whether a part or a completion is worth repeating with fresh credentials. It is false
// without an error, so the answer callbacks can ask it before they look at the result.
bool isCredentialRefusal(const platform::OptionalError &error)
{
    // Matched exactly and with case against the service's code in userInfo. A missing entry reads
    // as an empty string and matches none of them.
    static const QStringList codes = {QStringLiteral("InvalidAccessKeyId"), QStringLiteral("SecurityTokenExpired"),
                                      QStringLiteral("InvalidSecurityToken")};
    // Code -403 is enough by itself, whatever userInfo holds; with another code one of the three
    // strings must be there. Code -400 with SecurityTokenExpired is a refusal, -400 with some
    // other string is not.
    return error && (error->code == -403 || codes.contains(error->userInfo.value(AFOSSErrorCodeKey).toString()));
}

// Text for the logs only: description "x", domain "d" and code -403 give "x (d -403)".
QString describeError(const platform::OptionalError &error)
{
    if (!error)
        return QStringLiteral("(null)");
    return QStringLiteral("%1 (%2 %3)").arg(error->localizedDescription, error->domain).arg(error->code);
}

// Store answers go through here before they reach a caller's completion. Early exits for a missing
// client do not: those call the completion on the calling thread.
void onMain(std::function<void()> work) { platform::runOnMain(std::move(work)); }

} // namespace

// ---- instance and configuration -------------------------------------------------------------------

std::shared_ptr<AFAliyunOSSBridge> AFAliyunOSSBridge::sharedBridge()
{
    // The bridge has to be owned by a shared_ptr from the start, because the uploads call
    // shared_from_this() and that throws on an object no shared_ptr owns.
    return afupload::ossBridgeHolder().get([] { return std::make_shared<AFAliyunOSSBridge>(); });
}

QString AFAliyunOSSBridge::defaultEndpoint() { return QStringLiteral("https://") + AFOSSDefaultEndpointHost(); }

QString AFAliyunOSSBridge::defaultTokenURL()
{
    // The upload host as configured (https unless a local stand-in is configured): never turned
    // into plain http.
    return AFServiceHosts::address(AFServiceHosts::Role::Upload, QStringLiteral("/3.0/gettoken.php"));
}

// Built anew for each client, so a changed engine setting or certificate list is picked up by the
// next client that is created.
AFOSSClientConfiguration AFAliyunOSSBridge::clientConfiguration()
{
    AFOSSClientConfiguration configuration;
    configuration.maxRetryCount = 3;
    configuration.timeoutIntervalForRequest = 30;
    configuration.timeoutIntervalForResource = 86400;
    configuration.backgroundTransfer = false;
    // Every answer goes on to the main queue: it is taken there from the network thread at once,
    // not through a worker first (a part loop waits for each answer before its next part).
    configuration.answerQueue = platform::OperationQueue::mainQueue();
    // A positive engine setting replaces the 30 set above; zero or a negative value leaves it.
    const double idle = afupload::engineSettings().objectStoreIdleTimeout;
    if (idle > 0)
        configuration.timeoutIntervalForRequest = idle;
    // The authorities the request client trusts are the client's too.
    if (const auto session = AFNetworkManager::sharedManager()->session())
        configuration.additionalCACertificates = session->configuration().additionalCACertificates;
    return configuration;
}

// Makes neither a provider nor a client. The endpoint is filled already, so an upload on a bridge
// that was never set up can fetch credentials and build a client for the default host.
AFAliyunOSSBridge::AFAliyunOSSBridge()
    : m_endpoint(defaultEndpoint()),
      m_checkpointsWriter(platform::DispatchQueue::create(QStringLiteral("com.halvern.oss.checkpoints")))
{
    AFOSSClient::enableLog();
    loadCheckpoints();
}

AFAliyunOSSBridge::~AFAliyunOSSBridge() = default;

// The one way the setups and the recovery in ossClientLocked() make a client, so all of them share
// the same configuration. Callers treat a null result as a failed setup.
std::shared_ptr<AFOSSClient> AFAliyunOSSBridge::buildClient(const QString &endpoint,
                                                            const std::shared_ptr<AFOSSCredentialProvider> &provider) const
{
    return AFOSSClient::create(endpoint, provider, clientConfiguration());
}

// Works on the pointer it is given and takes no lock, unlike describeProvider().
QString AFAliyunOSSBridge::describeClient(const std::shared_ptr<AFOSSClient> &client) const
{
    return client ? client->description() : QStringLiteral("(null)");
}

// Locks m_lock itself, yet it is also called while the caller holds that lock, in
// setupWithTokenURL() and completeMultipartUpload(). The mutex therefore has to be recursive; a
// plain one would deadlock there.
QString AFAliyunOSSBridge::describeProvider() const
{
    std::lock_guard lock(m_lock);
    return m_credentialProvider ? m_credentialProvider->description() : QStringLiteral("(null)");
}

// ---- state ----------------------------------------------------------------------------------------

bool AFAliyunOSSBridge::isInitialized() const
{
    // The flag is written by the setups, the reset and the renewal. A client rebuilt by
    // ossClientLocked() does not change it, so ossClient() is the better test for whether a
    // request can be sent.
    std::lock_guard lock(m_lock);
    return m_isInitialized;
}

QString AFAliyunOSSBridge::endpoint() const
{
    std::lock_guard lock(m_lock);
    return m_endpoint;
}

// Filled by setupWithEndpoint(). Neither setupWithTokenURL() nor resetOSSClient() touches the key
// fields, so after those it still tells the last explicit key.
std::optional<QString> AFAliyunOSSBridge::accessKeyId() const
{
    std::lock_guard lock(m_lock);
    return m_accessKeyId;
}

// Tells only that a secret is present, so the value does not leave through this call. An empty
// string counts as none.
bool AFAliyunOSSBridge::hasAccessKeySecret() const
{
    std::lock_guard lock(m_lock);
    return m_accessKeySecret && !m_accessKeySecret->isEmpty();
}

// An empty token counts as none, the same rule by which setupWithEndpoint() picks its provider.
bool AFAliyunOSSBridge::hasSecurityToken() const
{
    std::lock_guard lock(m_lock);
    return m_securityToken && !m_securityToken->isEmpty();
}

// The caller shares ownership, so the provider it got stays valid after a reset or a renewal drops
// the bridge's own.
std::shared_ptr<AFOSSCredentialProvider> AFAliyunOSSBridge::credentialProvider() const
{
    std::lock_guard lock(m_lock);
    return m_credentialProvider;
}

qint64 AFAliyunOSSBridge::maxConcurrentPartUploads() const
{
    std::lock_guard lock(m_lock);
    return m_maxConcurrentPartUploads;
}

QStringList AFAliyunOSSBridge::uploadTaskNames() const
{
    // The task table has its own mutex, so listing uploads does not wait for a setup that holds
    // m_lock. resumableUploadFile() names its entries bucket_objectKey.checkpoint: bucket "b1" and
    // key "a.mp4" give "b1_a.mp4.checkpoint".
    std::lock_guard lock(m_uploadTasksMutex);
    return m_uploadTasks.keys();
}

// ---- setups, accessor and reset ---------------------------------------------------------------------

void AFAliyunOSSBridge::setupWithTokenURL(const std::optional<QString> &tokenURL, const std::optional<QString> &endpoint)
{
    // Held for the whole setup, so two simultaneous calls cannot both build a client: the second
    // finds the first one's and returns.
    std::lock_guard lock(m_lock);
    // The flag and a usable client are both needed to skip. A different token URL or endpoint is
    // then ignored; resetOSSClient() has to come first to switch.
    if (m_isInitialized) {
        if (const auto client = ossClientLocked()) {
            afupload::logInfo(QStringLiteral("[OSS Bridge] OSS客户端已初始化，跳过重复初始化 (ossClient=%1, credentialProvider=%2)")
                                  .arg(describeClient(client), describeProvider()));
            return;
        }
    }
    if (ossClientLocked()) {
        afupload::logInfo(QStringLiteral("[OSS Bridge] 清理旧的OSS客户端和凭证提供者"));
        m_ossClient.reset();
        m_credentialProvider.reset();
    }
    // A missing and an empty argument both fall back to the default, here and for the token
    // address below.
    m_endpoint = endpoint && !endpoint->isEmpty() ? *endpoint : defaultEndpoint();
    const QString address = tokenURL && !tokenURL->isEmpty() ? *tokenURL : defaultTokenURL();
    afupload::logInfo(QStringLiteral("[OSS Bridge] 开始初始化OSS客户端: tokenURL=%1, endpoint=%2")
                          .arg(AFLogRedaction::url(address), m_endpoint));

    // The token service's reply, read as the upload API reads it.
    auto fetch = [](const QString &url, AFOSSCredentialProvider::Completion completion) {
        // The lambda captures nothing of the bridge, so the provider that stores it holds no
        // reference back and the two do not keep each other alive.
        AFVexoUploadAPI::sharedAPI()->getUploadTokenWithURL(
            url, [completion](const std::optional<QString> &keyId, const std::optional<QString> &secret,
                              const std::optional<QString> &token, const platform::OptionalError &error) {
                // Credentials are passed on only when all three strings came; a key and secret
                // without a token give none.
                if (error || !keyId || !secret || !token)
                    return completion(std::nullopt, error);
                completion(AFOSSCredentials{*keyId, *secret, *token}, std::nullopt);
            });
    };
    m_credentialProvider = std::make_shared<AFOSSAuthServerCredentialProvider>(address, fetch);
    if (!m_credentialProvider) {
        afupload::logWarning(QStringLiteral("[OSS Bridge] ❌ 创建凭证提供者失败"));
        return;
    }
    m_ossClient = buildClient(m_endpoint, m_credentialProvider);
    if (m_ossClient) {
        m_isInitialized = true;
        afupload::logInfo(QStringLiteral("[OSS Bridge] ✅ OSS客户端初始化成功: endpoint=%1, ossClient=%2, retain count=%3")
                              .arg(m_endpoint, describeClient(m_ossClient))
                              .arg(m_ossClient.use_count()));
    } else {
        // The provider is kept, so the next ossClient() call tries once more to build a client
        // from it.
        afupload::logWarning(QStringLiteral("[OSS Bridge] ❌ OSS客户端初始化失败"));
        m_isInitialized = false;
    }
}

// Replaces whatever was set up before, with no check for an existing client, unlike
// setupWithTokenURL(). The credential fallback relies on this to put fresh credentials in place.
// Requests already under way hold their own reference to the old client.
void AFAliyunOSSBridge::setupWithEndpoint(const QString &endpoint, const QString &accessKeyId,
                                          const QString &accessKeySecret, const std::optional<QString> &securityToken)
{
    std::lock_guard lock(m_lock);
    m_endpoint = endpoint;
    m_accessKeyId = accessKeyId;
    m_accessKeySecret = accessKeySecret;
    m_securityToken = securityToken;
    // The token decides the kind of provider: a non-empty one signs as temporary credentials,
    // otherwise the plain key pair is used. The fallback passes an empty string when the service's
    // map has no SecurityToken, which ends in the key pair.
    if (securityToken && !securityToken->isEmpty())
        m_credentialProvider = std::make_shared<AFOSSStsTokenCredentialProvider>(accessKeyId, accessKeySecret, *securityToken);
    else
        m_credentialProvider = std::make_shared<AFOSSPlainKeyPairCredentialProvider>(accessKeyId, accessKeySecret);
    // Credentials that cannot sign make no client.
    m_ossClient = accessKeyId.isEmpty() || accessKeySecret.isEmpty() ? nullptr : buildClient(endpoint, m_credentialProvider);
    // The flag follows the client, so a setup that fails also clears an earlier success.
    m_isInitialized = bool(m_ossClient);
    if (m_ossClient)
        afupload::logInfo(QStringLiteral("[OSS Bridge] OSS客户端配置完成: endpoint=%1, ossClient=%2")
                              .arg(endpoint, describeClient(m_ossClient)));
    else
        afupload::logWarning(QStringLiteral("[OSS Bridge] ❌ OSS客户端配置失败"));
}

// More than a getter: it may build a client from the saved provider. Null is what sends
// initiateMultipartUpload() and uploadPart() to the credential fallback.
std::shared_ptr<AFOSSClient> AFAliyunOSSBridge::ossClient()
{
    std::lock_guard lock(m_lock);
    return ossClientLocked();
}

// The caller must hold m_lock, since this reads and may replace m_ossClient.
std::shared_ptr<AFOSSClient> AFAliyunOSSBridge::ossClientLocked()
{
    // Without a provider there is nothing to rebuild from and the result stays null. That is why
    // code that wants to be rid of a client must drop the provider as well.
    if (!m_ossClient && m_credentialProvider) {
        afupload::logInfo(QStringLiteral("[OSS Bridge] ossClient为nil，尝试使用保存的credentialProvider重新创建"));
        m_ossClient = buildClient(m_endpoint, m_credentialProvider);
        if (m_ossClient)
            afupload::logInfo(QStringLiteral("[OSS Bridge] ✅ 成功恢复OSS客户端"));
        else
            afupload::logWarning(QStringLiteral("[OSS Bridge] ❌ 无法恢复OSS客户端"));
    }
    return m_ossClient;
}

// The provider goes with the client; otherwise the next ossClient() would rebuild from it at once.
// The endpoint stays, and the fallback uses it for the client it builds next.
void AFAliyunOSSBridge::resetOSSClient()
{
    std::lock_guard lock(m_lock);
    m_isInitialized = false;
    m_ossClient.reset();
    m_credentialProvider.reset();
    afupload::logInfo(QStringLiteral("[OSS Bridge] 重置OSS客户端和凭证提供者，下次调用将重新初始化"));
}

// ---- the credential fallback and renewal ----------------------------------------------------------

void AFAliyunOSSBridge::fallbackClient(ClientCompletion completion)
{
    {
        // One fetch serves every caller that arrives while it runs. If three parts start without a
        // client, the first begins the fetch, the other two only join the list, and
        // finishFallback() answers all three.
        std::lock_guard lock(m_fallbackMutex);
        m_fallbackWaiting.append(std::move(completion));
        if (m_fallbackRunning)
            return;
        m_fallbackRunning = true;
    }
    // Weak, so the fetch alone does not keep the bridge alive. Completions waiting in the list may
    // do so: those of initiateMultipartUpload() and uploadPart() hold the bridge until
    // finishFallback() empties the list.
    std::weak_ptr<AFAliyunOSSBridge> weak = weak_from_this();
    // A credential source given in the engine settings takes precedence; the upload API is asked
    // only when there is none.
    auto source = afupload::engineSettings().temporaryCredentials;
    if (!source) {
        source = [](AFUploadEngineSettings::CredentialsCompletion completion) {
            AFVexoUploadAPI::sharedAPI()->getOSSSTSCredentialsWithCompletion(std::move(completion));
        };
    }
    source([weak](const std::optional<QVariantMap> &credentials, const platform::OptionalError &error) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (credentials && !error) {
                const QString keyId = credentials->value(QStringLiteral("AccessKeyId")).toString();
                const QString token = credentials->value(QStringLiteral("SecurityToken")).toString();
                afupload::logInfo(QStringLiteral("[OSS Bridge] ✅ 获取到STS凭证，初始化OSS客户端"));
                afupload::logInfo(QStringLiteral("[OSS Bridge] AccessKeyId: %1").arg(keyId));
                // Only the presence of the token is logged, not its value.
                afupload::logInfo(QStringLiteral("[OSS Bridge] SecurityToken存在: %1")
                                      .arg(token.isEmpty() ? QStringLiteral("NO") : QStringLiteral("YES")));
                // The endpoint of the last setup is kept, so a renewal changes the credentials and
                // not the host.
                QString endpoint = self->endpoint();
                if (endpoint.isEmpty())
                    endpoint = defaultEndpoint();
                // Must be done before finishFallback(): the waiting uploads only test the client
                // they are handed for null and then fetch it again with ossClient().
                self->setupWithEndpoint(endpoint, keyId, credentials->value(QStringLiteral("AccessKeySecret")).toString(), token);
                const std::shared_ptr<AFOSSClient> client = self->ossClient();
                return self->finishFallback(client, client ? platform::OptionalError() : bridgeError(QStringLiteral("OSS客户端初始化失败")));
            }
            afupload::logWarning(QStringLiteral("[OSS Bridge] ❌ 获取STS凭证失败: %1").arg(describeError(error)));
            // A source may fail without giving an error; the substitute makes sure the waiting
            // callers are told a reason.
            self->finishFallback(nullptr, error ? error : bridgeError(QStringLiteral("获取STS凭证失败")));
        });
}

// Ends the fetch for every waiting caller with the same result, success or failure.
void AFAliyunOSSBridge::finishFallback(const std::shared_ptr<AFOSSClient> &client, const platform::OptionalError &error)
{
    QList<ClientCompletion> waiting;
    {
        // The list is taken and the flag cleared under one lock. A caller that comes later
        // therefore starts a new fetch and cannot end up in a list nobody will answer.
        std::lock_guard lock(m_fallbackMutex);
        waiting.swap(m_fallbackWaiting);
        m_fallbackRunning = false;
    }
    // Run outside the mutex, because these completions start requests and a request may come back
    // to fallbackClient().
    for (const ClientCompletion &completion : waiting)
        completion(client, error);
}

// `failed` is the client whose request was refused. Comparing it with the current one keeps
// several refusals of the same credentials from each causing a fetch.
void AFAliyunOSSBridge::renewClient(const std::shared_ptr<AFOSSClient> &failed, ClientCompletion completion)
{
    {
        std::lock_guard lock(m_lock);
        // Say parts 3 and 4 were both sent with client A. Part 3 is refused, A is dropped and B is
        // built; when part 4's refusal arrives, the current client is B, not A, and part 4 gets B
        // without a fetch. If it arrives while the fetch still runs, the client is null and part 4
        // joins the waiting list below.
        if (m_ossClient && m_ossClient != failed) {
            // Another request already renewed the credentials.
            const std::shared_ptr<AFOSSClient> current = m_ossClient;
            completion(current, std::nullopt);
            return;
        }
        afupload::logWarning(QStringLiteral("[OSS Bridge] 凭证已失效，丢弃OSS客户端并重新获取STS凭证"));
        m_isInitialized = false;
        m_ossClient.reset();
        // If the provider stayed, ossClientLocked() would build a new client from the refused
        // credentials, and no upload would reach the fallback.
        m_credentialProvider.reset();
    }
    // Called after m_lock is released, so setupWithEndpoint() can take it on whichever thread the
    // credentials arrive.
    fallbackClient(std::move(completion));
}

// ---- initiate -------------------------------------------------------------------------------------

void AFAliyunOSSBridge::initiateMultipartUpload(const QString &objectKey, const QString &bucketName, TextCompletion completion)
{
    // Used here only to choose between the direct way and the fallback; the internal method takes
    // the client again.
    const std::shared_ptr<AFOSSClient> client = ossClient();
    afupload::logInfo(QStringLiteral("[OSS Bridge] initiateMultipartUpload - ossClient=%1, credentialProvider=%2, isInitialized=%3")
                          .arg(describeClient(client), describeProvider())
                          .arg(isInitialized() ? 1 : 0));
    if (client)
        return initiateMultipartUploadInternal(objectKey, bucketName, std::move(completion));
    afupload::logWarning(QStringLiteral("[OSS Bridge] ⚠️ OSS客户端为nil，从AFVexoUploadAPI获取STS凭证重新初始化..."));
    // Holds the bridge until the credentials arrive, so the upload that asked for them still gets
    // started.
    auto self = shared_from_this();
    fallbackClient([self, objectKey, bucketName, completion](const std::shared_ptr<AFOSSClient> &client,
                                                             const platform::OptionalError &error) {
        if (!client)
            return completion(std::nullopt, error);
        self->initiateMultipartUploadInternal(objectKey, bucketName, completion);
    });
}

// Sends the request once. A refusal of the credentials is handed to the caller as an error;
// renewal belongs to parts and completion.
void AFAliyunOSSBridge::initiateMultipartUploadInternal(const QString &objectKey, const QString &bucketName,
                                                        TextCompletion completion)
{
    // Read again because a reset can fall between the caller's check and this point; the request
    // then ends with the not-initialized error.
    const std::shared_ptr<AFOSSClient> client = ossClient();
    if (!client)
        return completion(std::nullopt, bridgeError(notInitializedText()));
    afupload::logInfo(QStringLiteral("[OSS Bridge] 初始化分片上传: %1").arg(objectKey));
    client->initiateMultipartUpload(bucketName, objectKey, QStringLiteral("application/octet-stream"),
                                    [completion](const std::optional<QString> &uploadId, const platform::OptionalError &error) {
                                        onMain([completion, uploadId, error] {
                                            // Success needs both an upload id and no error;
                                            // anything else is reported as a failure without an
                                            // id.
                                            if (uploadId && !error) {
                                                afupload::logInfo(QStringLiteral("[OSS Bridge] 初始化分片上传成功: %1").arg(*uploadId));
                                                return completion(uploadId, std::nullopt);
                                            }
                                            afupload::logWarning(QStringLiteral("[OSS Bridge] 初始化分片上传失败: %1").arg(describeError(error)));
                                            completion(std::nullopt, error);
                                        });
                                    });
}

// ---- upload part ----------------------------------------------------------------------------------

void AFAliyunOSSBridge::uploadPartData(const QByteArray &data, qint64 partNumber, const QString &uploadId,
                                       const QString &objectKey, const QString &bucketName, TextCompletion completion)
{
    // Differs from uploadPartFromFile() only in the body; both continue in uploadPart() and follow
    // the same fallback and renewal rules.
    uploadPart(AFOSSPartBody::bytes(data), partNumber, uploadId, objectKey, bucketName, std::move(completion));
}

void AFAliyunOSSBridge::uploadPartFromFile(const QString &filePath, qint64 offset, qint64 length, qint64 partNumber,
                                           const QString &uploadId, const QString &objectKey, const QString &bucketName,
                                           TextCompletion completion)
{
    uploadPart(AFOSSPartBody::fileRange(filePath, offset, length), partNumber, uploadId, objectKey, bucketName,
               std::move(completion));
}

// Makes sure there is a client before the part is sent. Both ways pass mayRenew as true, so even a
// part that had to wait for the fallback may still renew once.
void AFAliyunOSSBridge::uploadPart(const AFOSSPartBody &body, qint64 partNumber, const QString &uploadId,
                                   const QString &objectKey, const QString &bucketName, TextCompletion completion)
{
    const std::shared_ptr<AFOSSClient> client = ossClient();
    afupload::logInfo(QStringLiteral("[OSS Bridge] uploadPartData - ossClient=%1, credentialProvider=%2")
                          .arg(describeClient(client), describeProvider()));
    if (client)
        return uploadPartDataInternal(body, partNumber, uploadId, objectKey, bucketName, true, std::move(completion));
    afupload::logInfo(QStringLiteral("[OSS Bridge] OSS客户端未初始化，从AFVexoUploadAPI获取STS凭证..."));
    auto self = shared_from_this();
    fallbackClient([self, body, partNumber, uploadId, objectKey, bucketName, completion](
                       const std::shared_ptr<AFOSSClient> &client, const platform::OptionalError &error) {
        if (!client)
            return completion(std::nullopt, error);
        self->uploadPartDataInternal(body, partNumber, uploadId, objectKey, bucketName, true, completion);
    });
}

// mayRenew limits the repetition: the first send has true, and the send after a renewal has false.
// A part refused twice is thus sent twice from here and then fails with the second refusal,
// instead of fetching credentials without end.
void AFAliyunOSSBridge::uploadPartDataInternal(const AFOSSPartBody &body, qint64 partNumber, const QString &uploadId,
                                               const QString &objectKey, const QString &bucketName, bool mayRenew,
                                               TextCompletion completion)
{
    const std::shared_ptr<AFOSSClient> client = ossClient();
    if (!client)
        return completion(std::nullopt, bridgeError(notInitializedText()));
    afupload::logInfo(QStringLiteral("[OSS Bridge] 上传分片%1, 大小: %2 bytes").arg(partNumber).arg(body.size()));
    // Part numbers run from 1 to 10000, the store's own range. Checking before the call also makes
    // the narrowing to int below lossless.
    if (partNumber < 1 || partNumber > 10000) {
        const platform::Error error(AFOSSClientErrorDomain, AFOSSClientErrorInvalidArgument, QStringLiteral("无效的分片号"));
        return onMain([completion, error] { completion(std::nullopt, error); });
    }
    std::weak_ptr<AFAliyunOSSBridge> weak = weak_from_this();
    // The callback keeps the client that sent the part, because renewClient() has to compare
    // exactly that one with the current client. The bridge is held weakly.
    client->uploadPart(
        bucketName, objectKey, uploadId, int(partNumber), body, nullptr,
        [weak, client, body, partNumber, uploadId, objectKey, bucketName, mayRenew, completion](
            const std::optional<QString> &eTag, const platform::OptionalError &error) {
            const auto self = weak.lock();
            // When the bridge is gone there is no retry, but the caller still receives the refusal
            // through the branch below.
            if (self && mayRenew && isCredentialRefusal(error)) {
                afupload::logWarning(QStringLiteral("[OSS Bridge] 分片%1凭证被拒绝: %2").arg(partNumber).arg(describeError(error)));
                return self->renewClient(client, [weak, body, partNumber, uploadId, objectKey, bucketName, completion](
                                                     const std::shared_ptr<AFOSSClient> &renewed, const platform::OptionalError &fetchError) {
                    const auto again = weak.lock();
                    if (!renewed || !again)
                        return onMain([completion, fetchError] { completion(std::nullopt, fetchError); });
                    // Sends the same body under the same part number and upload id, with the
                    // client that ossClient() now returns.
                    again->uploadPartDataInternal(body, partNumber, uploadId, objectKey, bucketName, false, completion);
                });
            }
            onMain([completion, eTag, error, partNumber] {
                if (eTag && !error) {
                    afupload::logInfo(QStringLiteral("[OSS Bridge] 分片%1上传成功: %2").arg(partNumber).arg(*eTag));
                    return completion(eTag, std::nullopt);
                }
                afupload::logWarning(QStringLiteral("[OSS Bridge] 分片%1上传失败: %2").arg(partNumber).arg(describeError(error)));
                completion(std::nullopt, error);
            });
        });
}

// ---- complete -------------------------------------------------------------------------------------

void AFAliyunOSSBridge::completeMultipartUpload(const QString &uploadId, const QString &objectKey,
                                                const QString &bucketName, const QStringList &eTags,
                                                SuccessCompletion completion)
{
    std::shared_ptr<AFOSSClient> client;
    {
        // One lock covers the log line and the recovery, so the logged client is the state just
        // before ossClientLocked() may rebuild it.
        std::lock_guard lock(m_lock);
        afupload::logInfo(QStringLiteral("[OSS Bridge] completeMultipartUpload - ossClient=%1, credentialProvider=%2")
                              .arg(describeClient(m_ossClient), describeProvider()));
        if (!m_ossClient && m_credentialProvider)
            afupload::logInfo(QStringLiteral("[OSS Bridge] 尝试恢复OSS客户端..."));
        client = ossClientLocked();
    }
    // Without a client and a saved provider the completion fails here; it does not fetch
    // credentials as initiate and part do. Only a refusal by the store leads to a renewal.
    if (!client)
        return completion(false, bridgeError(notInitializedText()));
    completeWithClient(client, uploadId, objectKey, bucketName, eTags, true, std::move(completion));
}

// Takes the client as an argument, so the repeat after a renewal runs on the very client
// renewClient() delivered. mayRenew works as it does for parts: one repeat at most.
void AFAliyunOSSBridge::completeWithClient(const std::shared_ptr<AFOSSClient> &client, const QString &uploadId,
                                           const QString &objectKey, const QString &bucketName, const QStringList &eTags,
                                           bool mayRenew, SuccessCompletion completion)
{
    QList<AFOSSPart> parts;
    // The position in the list gives the part number, so eTags must hold every part in order and
    // without gaps: {"A", "B"} becomes part 1 with "A" and part 2 with "B".
    for (qsizetype i = 0; i < eTags.size(); ++i)
        parts.append(AFOSSPart{i + 1, eTags.at(i), -1});
    afupload::logInfo(QStringLiteral("[OSS Bridge] 完成分片上传: %1, 共%2个分片").arg(uploadId).arg(parts.size()));
    std::weak_ptr<AFAliyunOSSBridge> weak = weak_from_this();
    client->completeMultipartUpload(
        bucketName, objectKey, uploadId, parts,
        [weak, client, uploadId, objectKey, bucketName, eTags, mayRenew, completion](
            const std::optional<AFOSSClient::CompleteResult> &result, const platform::OptionalError &error) {
            const auto self = weak.lock();
            if (self && mayRenew && isCredentialRefusal(error)) {
                afupload::logWarning(QStringLiteral("[OSS Bridge] 完成分片上传凭证被拒绝: %1").arg(describeError(error)));
                return self->renewClient(client, [weak, uploadId, objectKey, bucketName, eTags, completion](
                                                     const std::shared_ptr<AFOSSClient> &renewed, const platform::OptionalError &fetchError) {
                    const auto again = weak.lock();
                    if (!renewed || !again)
                        return onMain([completion, fetchError] { completion(false, fetchError); });
                    again->completeWithClient(renewed, uploadId, objectKey, bucketName, eTags, false, completion);
                });
            }
            onMain([completion, result, error] {
                if (result && !error) {
                    afupload::logInfo(QStringLiteral("[OSS Bridge] 分片上传完成成功: %1").arg(result->location));
                    return completion(true, std::nullopt);
                }
                // A conflict is a failure unless it says that the object is there already. Code
                // -409 with FileAlreadyExists, or with a message containing "already exists" in
                // just that case, counts as success; any other -409 falls through to the failure
                // below.
                if (error && error->code == -409) {
                    QString message = error->userInfo.value(AFOSSErrorMessageKey).toString();
                    // The service's message may be missing, and then the general description is
                    // searched for the phrase instead.
                    if (message.isEmpty())
                        message = error->localizedDescription;
                    if (error->userInfo.value(AFOSSErrorCodeKey).toString() == QLatin1String("FileAlreadyExists")
                        || message.contains(QLatin1String("already exists"))) {
                        afupload::logInfo(QStringLiteral("[OSS Bridge] 文件已存在于OSS，视为上传成功"));
                        return completion(true, std::nullopt);
                    }
                }
                afupload::logWarning(QStringLiteral("[OSS Bridge] 完成分片上传失败: %1").arg(describeError(error)));
                completion(false, error);
            });
        });
}

// ---- resumable upload -----------------------------------------------------------------------------

std::optional<QString> AFAliyunOSSBridge::markerFilePath(const QString &name)
{
    // The bucket and object key come from the service: escaped into one file name of the folder.
    const QString fileName = QString::fromLatin1(platform::percentEncode(name));
    // May give no path; resumableUploadFile() then goes on without a marker file.
    return platform::safePathInFolder(platform::cachesDirectory(), fileName);
}

void AFAliyunOSSBridge::resumableUploadFile(const QString &filePath, const QString &objectKey, const QString &bucketName,
                                            const std::optional<QString> &uploadId, Progress progress,
                                            ETagCompletion completion)
{
    // A client must exist or be recoverable from the saved provider; this upload neither fetches
    // credentials by itself nor repeats after a refusal.
    const std::shared_ptr<AFOSSClient> client = ossClient();
    if (!client)
        return completion(false, std::nullopt, bridgeError(notInitializedText()));

    AFOSSClient::ResumableUploadRequest request;
    request.bucket = bucketName;
    request.objectKey = objectKey;
    request.filePath = filePath;
    request.partSize = kPartSize;
    request.recordDirectory = platform::cachesDirectory();

    // Serves twice: escaped, it names the marker file, and as it stands it is the key in
    // m_uploadTasks. Uploads of the same bucket and object key share both.
    const QString name = QStringLiteral("%1_%2.checkpoint").arg(bucketName, objectKey);
    const std::optional<QString> marker = markerFilePath(name);
    // The marker is written only for a given upload id. A failure to write it is not reported and
    // does not stop the upload.
    if (uploadId && marker) {
        QDir().mkpath(platform::cachesDirectory());
        // The atomic write keeps a reader from finding half a file, and mode 0600 limits it to the
        // owner.
        if (const auto data = platform::dataFromPropertyList(QVariantMap{{QStringLiteral("uploadId"), *uploadId}},
                                                             platform::PropertyListFormat::XML))
            platform::writeFileAtomically(*marker, *data, 0600);
    }
    if (progress) {
        // Reports come from the session's threads and from finished parts in no fixed order; the
        // caller sees the total only rise.
        auto delivered = std::make_shared<qint64>(-1); // touched on the main thread only
        // The counter is shared because the closure may be copied and all copies must see one
        // value. Totals arriving as 100, 300, 200 are delivered as 100 and 300; the late 200 is
        // dropped, and so is a repeated 300. Starting from -1 lets a first total of 0 through.
        request.progress = [progress, delivered](qint64 sent, qint64 total, qint64 expected) {
            onMain([progress, delivered, sent, total, expected] {
                if (total <= *delivered)
                    return;
                *delivered = total;
                progress(sent, total, expected);
            });
        };
    }

    // Registered before it starts, so that an answer at once still finds (and removes) it.
    std::weak_ptr<AFAliyunOSSBridge> weak = weak_from_this();
    // Lets the code after the call know whether the upload has already ended, perhaps before
    // resumableUpload() even returned its task.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto task = client->resumableUpload(request, [weak, name, marker, finished, completion](
                                                           const std::optional<QMap<QString, QString>> &fields,
                                                           const platform::OptionalError &error) {
        // Set before the removal, and the order matters. If the removal runs ahead of the
        // insertion below, the flag is already true, so the second check there sees it and takes
        // the entry out again. Set afterwards, a finished task could stay listed.
        finished->store(true);
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->m_uploadTasksMutex);
            self->m_uploadTasks.remove(name);
        }
        // A failed upload leaves its marker file in place; only success deletes it.
        if (error || !fields) {
            afupload::logWarning(QStringLiteral("[OSS Bridge] 上传失败: %1").arg(describeError(error)));
            return onMain([completion, error] { completion(false, std::nullopt, error); });
        }
        // A reply without this header is still a success; the caller then gets true with no ETag
        // instead of an empty string.
        const QString eTag = AFOSSClient::headerValue(*fields, QStringLiteral("Etag"));
        afupload::logInfo(QStringLiteral("[OSS Bridge] 上传成功: %1").arg(eTag));
        if (marker)
            QFile::remove(*marker);
        onMain([completion, eTag] {
            completion(true, eTag.isEmpty() ? std::nullopt : std::optional<QString>(eTag), std::nullopt);
        });
    });
    // An upload that ended within the call is not entered at all, since its callback has already
    // done the removal and nothing would clear the entry later.
    if (!finished->load()) {
        std::lock_guard lock(m_uploadTasksMutex);
        m_uploadTasks.insert(name, task);
        // It may have ended between the check and the lock: then it removed nothing yet.
        if (finished->load())
            m_uploadTasks.remove(name);
    }
}
