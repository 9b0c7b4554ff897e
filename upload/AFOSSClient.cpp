// The object-storage client: building, signing, sending with retries, and the multipart requests.
#include "upload/AFOSSClient_p.h"

#include "net/AFLogRedaction.h"
#include "platform/dispatch.h"
#include "platform/log_output.h"
#include "platform/percent_encoding.h"
#include "platform/url_session.h"
#include "upload/AFOSSBucketName.h"
#include "upload/AFVexoUploadAPI.h"

#include <QHash>

#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcObjectStore, "halvern.upload.objectstore")

namespace {

// One switch for the whole process, shared by all clients; atomic because requests read it from
// several threads.
std::atomic<bool> g_logEnabled{false};

// Replies the client reads (errors, part lists, results) stay small; part replies carry no body.
constexpr qint64 kMaximumReplySize = 8LL * 1024 * 1024;
// Pages of a part list followed at most: a multipart upload has at most 10,000 parts.
constexpr int kMaxListPages = 100;
// Limits both the part number accepted by uploadPart and the number of parts a listing may
// collect.
constexpr int kMaxParts = 10000;

std::chrono::milliseconds retryDelay(int attemptNumber)
{
    // The wait doubles from 200 ms: 400, 800, 1600, 3200 and then 6400 ms from attempt number 5
    // on. The cap also keeps the shift from overflowing.
    return std::chrono::milliseconds(200LL << std::min(attemptNumber, 5));
}

bool isRetryable(const platform::OptionalError &error, int status)
{
    // A body that could not be read whole will not be read whole next time either.
    if (error)
        return error->domain == platform::kURLErrorDomain && error->code != platform::URLErrorCancelled
            && error->code != platform::URLErrorRequestBodyStreamExhausted;
    // Without a transport error the status decides: 500 and above is worth another try, while a
    // 4xx, or 0 for a missing response, is not.
    return status >= 500;
}

QString headerLog(QMap<QString, QString> headers)
{
    return AFLogRedaction::headers(headers);
}

} // namespace

namespace afoss {

void log(const QString &line)
{
    if (g_logEnabled.load())
        platform::logLine(QtInfoMsg, lcObjectStore(), line);
}

std::optional<QUrl> objectUrl(const QString &endpointHost, const QString &bucket, const QString &objectKey,
                              const QList<QPair<QString, QString>> &query)
{
    // The bucket becomes part of the host name, so it is checked before the address is built. The
    // key limit counts UTF-8 bytes, not characters: 341 three-byte characters make 1023 and pass,
    // 342 do not.
    if (!afupload::isBucketName(bucket) || objectKey.isEmpty() || objectKey.toUtf8().size() > 1023)
        return std::nullopt;
    QStringList segments;
    // Encoding segment by segment keeps the key's slashes as path separators.
    for (const QString &segment : objectKey.split(QLatin1Char('/')))
        segments << QString::fromLatin1(platform::percentEncode(segment));
    QString address = QStringLiteral("https://%1.%2/%3").arg(bucket, endpointHost, segments.join(QLatin1Char('/')));
    QStringList items;
    // An empty value yields the bare name, as in "?uploads". Names are inserted unencoded, so they
    // must already be fit for a URL.
    for (const auto &[name, value] : query)
        items << (value.isEmpty() ? name : name + QLatin1Char('=') + QString::fromLatin1(platform::percentEncode(value)));
    if (!items.isEmpty())
        address += QLatin1Char('?') + items.join(QLatin1Char('&'));
    QUrl url(address, QUrl::StrictMode);
    // Checks that the assembled address still points at the bucket's own host. Passing
    // endpointHost through QUrl drops a port, which url.host() does not contain either.
    const QString expectedHost = bucket + QLatin1Char('.') + QUrl(QStringLiteral("https://") + endpointHost).host();
    if (!url.isValid() || url.host() != expectedHost)
        return std::nullopt;
    return url;
}

} // namespace afoss

// ---- the session's delegate: upload progress per task ------------------------------------------

struct AFOSSClient::Core::Delegate final : platform::URLSessionDelegate {
    // Guards the handler table, which sendSigned fills while session callbacks read and clear it.
    std::mutex mutex;
    QHash<quint64, Progress> progress;

    void taskDidSendBodyData(platform::URLSession &, platform::URLSessionTask &task, qint64 bytesSent,
                             qint64 totalBytesSent, qint64 totalBytesExpectedToSend) override
    {
        // The handler is copied under the lock and called after it is released, so a handler that
        // starts another upload does not deadlock on the same mutex.
        Progress handler;
        {
            std::lock_guard lock(mutex);
            handler = progress.value(task.taskIdentifier());
        }
        if (handler)
            handler(bytesSent, totalBytesSent, totalBytesExpectedToSend);
    }
    void taskDidCompleteWithError(platform::URLSession &, platform::URLSessionTask &task, const platform::OptionalError &) override
    {
        std::lock_guard lock(mutex);
        // Dropping the entry also releases whatever the handler captured; without this, the table
        // would grow with each upload.
        progress.remove(task.taskIdentifier());
    }
};

AFOSSClient::Core::~Core()
{
    // Requests under way hold the core through their callbacks, so this runs only after the last
    // of them has let go, possibly long after the client itself is gone.
    for (const auto &session : sessions)
        session->finishTasksAndInvalidate();
}

// Chooses the session with the fewest requests in flight and counts the new one. Each call must be
// matched by one releaseSession with the returned index, or that session looks busy for good.
size_t AFOSSClient::Core::takeSession()
{
    std::lock_guard lock(sessionsMutex);
    // The counters are sized on first use, since the sessions are added after the core is made.
    if (requestsInFlight.size() != sessions.size())
        requestsInFlight.assign(sessions.size(), 0);
    // Ties go to the lowest index: counts of 2, 1, 1 choose session 1. Index 0 exists because
    // create() makes at least one session.
    size_t best = 0;
    for (size_t i = 1; i < requestsInFlight.size(); ++i) {
        if (requestsInFlight[i] < requestsInFlight[best])
            best = i;
    }
    ++requestsInFlight[best];
    return best;
}

void AFOSSClient::Core::releaseSession(size_t index)
{
    std::lock_guard lock(sessionsMutex);
    // The checks keep a stray index or an extra release from reading out of bounds or taking a
    // count below zero.
    if (index < requestsInFlight.size() && requestsInFlight[index] > 0)
        --requestsInFlight[index];
}

// Starts the chain attempt, sendSigned and back to attempt on a retry. The answer is called once,
// when the chain ends with a result or a final error.
void AFOSSClient::Core::send(std::shared_ptr<const Request> request, Answer answer)
{
    attempt(std::move(request), 0, false, std::move(answer));
}

void AFOSSClient::Core::attempt(std::shared_ptr<const Request> request, int attemptNumber, bool credentialsRenewed,
                                Answer answer)
{
    // Credentials are asked for on each attempt, so a retry after a long wait does not reuse those
    // of the first. The callback holds the core, which keeps it alive until the provider answers.
    provider->credentials([self = shared_from_this(), request, attemptNumber, credentialsRenewed, answer](
                              const std::optional<AFOSSCredentials> &credentials, const platform::OptionalError &error) {
        // The provider's own error takes precedence; the generic one covers the case of neither
        // credentials nor error.
        if (error || !credentials) {
            answer({}, nullptr, error ? error : afoss::clientError(AFOSSClientErrorNoCredentials, QStringLiteral("没有可用的对象存储凭证")));
            return;
        }
        self->sendSigned(request, *credentials, attemptNumber, credentialsRenewed, answer);
    });
}

void AFOSSClient::Core::sendSigned(std::shared_ptr<const Request> request, const AFOSSCredentials &credentials,
                                   int attemptNumber, bool credentialsRenewed, Answer answer)
{
    // An unusable bucket or key ends the request here, before anything is signed and without a
    // retry.
    const std::optional<QUrl> url = afoss::objectUrl(endpointHost, request->bucket, request->objectKey, request->query);
    if (!url) {
        answer({}, nullptr, afoss::clientError(AFOSSClientErrorInvalidArgument, QStringLiteral("无效的存储空间或对象名")));
        return;
    }
    // The request is shared by all attempts and stays unchanged, so the date, token and signature
    // go into a copy made for this attempt.
    QMap<QString, QString> headers = request->headers;
    const QString date = AFVexoUploadAPI::currentGMTDateString();
    headers.insert(QStringLiteral("Date"), date);
    // The token has to be added before signing, because the signer is given these headers.
    if (!credentials.securityToken.isEmpty())
        headers.insert(QStringLiteral("x-oss-security-token"), credentials.securityToken);
    QMap<QString, QString> parameters;
    for (const auto &[name, value] : request->query)
        parameters.insert(name, value);
    // The date passed here is the same string as in the Date header; computing it twice could
    // straddle a second and make the two disagree.
    const std::optional<QString> signature = AFVexoUploadAPI::generateOSSSignatureWithMethod(
        request->method, headers.value(QStringLiteral("Content-MD5")), headers.value(QStringLiteral("Content-Type")),
        date, headers, request->bucket, request->objectKey, parameters, credentials.accessKeySecret);
    if (!signature) {
        answer({}, nullptr, afoss::clientError(AFOSSClientErrorNoCredentials, QStringLiteral("无法签名对象存储请求")));
        return;
    }
    // Added last, as it carries the signature over the other headers.
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("OSS %1:%2").arg(credentials.accessKeyId, *signature));

    platform::URLRequest urlRequest(*url);
    urlRequest.httpMethod = request->method;
    urlRequest.httpShouldHandleCookies = false;
    urlRequest.cachePolicy = platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        urlRequest.setValue(it.value(), it.key());
    // Attempts are logged counting from 1. The address and the headers, which by now include the
    // signature and token, go through the redaction helpers first.
    afoss::log(QStringLiteral("[OSS] %1 %2 (第%3次) %4")
                   .arg(request->method, AFLogRedaction::url(url->toString()))
                   .arg(attemptNumber + 1)
                   .arg(headerLog(headers)));

    auto self = shared_from_this();
    const size_t sessionIndex = takeSession();
    auto done = [self, sessionIndex, request, attemptNumber, credentialsRenewed, answer](
                    const QByteArray &data, const platform::URLResponsePtr &response, const platform::OptionalError &error) {
        // The slot is given back before anything else, so a waiting retry does not occupy a
        // session and a request started from the answer sees the true load.
        self->releaseSession(sessionIndex);
        const int status = response ? response->statusCode : 0;
        afoss::log(QStringLiteral("[OSS] %1 %2/%3 -> %4")
                       .arg(request->method, request->bucket, request->objectKey,
                            error ? QStringLiteral("%1 %2").arg(error->domain).arg(error->code) : QString::number(status)));
        // Only a 2xx is success. Redirects are not followed, so a 3xx reaches the refusal path
        // below.
        if (!error && status >= 200 && status < 300) {
            answer(data, response, std::nullopt);
            return;
        }
        // With maxRetryCount at 3 a request is sent up to four times, as attempts 0 to 3, not
        // counting a resend after renewed credentials.
        if (isRetryable(error, status) && attemptNumber < self->configuration.maxRetryCount) {
            platform::DispatchQueue::global()->after(retryDelay(attemptNumber), [self, request, attemptNumber, credentialsRenewed, answer] {
                self->attempt(request, attemptNumber + 1, credentialsRenewed, answer);
            });
            return;
        }
        if (error) {
            answer({}, response, error);
            return;
        }
        const platform::Error refusal = afoss::serverError(status, data);
        // A credential refusal is answered by one resend, provided invalidate() returns true. The
        // attempt number stays the same, so the renewal uses up no retry, and the flag set to true
        // prevents an endless loop when the new credentials are refused too.
        if (!credentialsRenewed && afoss::isCredentialError(refusal) && self->provider->invalidate()) {
            self->attempt(request, attemptNumber, true, answer);
            return;
        }
        answer({}, response, refusal);
    };

    const std::shared_ptr<platform::URLSession> session = sessions.at(sessionIndex);
    platform::URLSessionTaskPtr task;
    // A file range is passed on as path, offset and length instead of bytes in memory. hasBody is
    // tested rather than the size, so an empty object is still sent as an upload with a body.
    if (request->hasBody && request->body.isFileRange())
        task = session->uploadTaskFromFileRange(urlRequest, request->body.filePath, request->body.offset,
                                                request->body.length, done);
    else if (request->hasBody)
        task = session->uploadTask(urlRequest, request->body.data, done);
    else
        task = session->dataTask(urlRequest, done);
    // With no task there is no completion to give the slot back, so that happens here before the
    // answer.
    if (!task) {
        releaseSession(sessionIndex);
        answer({}, nullptr, afoss::clientError(AFOSSClientErrorCancelled, QStringLiteral("对象存储客户端已关闭")));
        return;
    }
    // Registered before resume(), so the first progress report already finds its handler. Each
    // retry is a new task, so the byte counts a handler sees start again.
    if (request->progress) {
        std::lock_guard lock(delegate->mutex);
        delegate->progress.insert(task->taskIdentifier(), request->progress);
    }
    task->resume();
}

// ---- the client ---------------------------------------------------------------------------------

std::shared_ptr<AFOSSClient> AFOSSClient::create(const QString &endpoint, std::shared_ptr<AFOSSCredentialProvider> provider,
                                                 const AFOSSClientConfiguration &configuration)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    // The endpoint must be a bare https host: a port or a lone "/" is accepted, while a path, a
    // query or user details are not, since the bucket is later put in front of the host. A refused
    // endpoint or a null provider gives nullptr.
    if (!provider || !url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || !url.userInfo().isEmpty())
        return nullptr;
    auto core = std::make_shared<Core>();
    core->endpoint = endpoint;
    // The port is kept only when one was written, as port() returns -1 otherwise; "Host:8443"
    // becomes "host:8443".
    core->endpointHost = url.host().toLower() + (url.port() != -1 ? QLatin1Char(':') + QString::number(url.port()) : QString());
    core->provider = std::move(provider);
    core->configuration = configuration;

    platform::URLSessionConfiguration session = platform::URLSessionConfiguration::ephemeralConfiguration();
    session.timeoutIntervalForRequest = configuration.timeoutIntervalForRequest;
    session.timeoutIntervalForResource = configuration.timeoutIntervalForResource;
    session.HTTPShouldSetCookies = false;
    session.URLCache.reset();
    session.requestCachePolicy = platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    session.maximumDataTaskBodySize = kMaximumReplySize;
    // Zero and negative settings become 1. The limit goes into each session's configuration, so 3
    // sessions with 4 connections each allow 12 in total.
    session.HTTPMaximumConnectionsPerHost = std::max(1, configuration.maxConnectionsPerHost);
    session.additionalCACertificates = configuration.additionalCACertificates;
    session.maximumRedirects = 0;
    core->delegate = std::make_shared<Core::Delegate>();
    // Requests spread over a few sessions: each has a network thread of its own, so parts in
    // flight are encrypted and sent side by side rather than on one thread.
    for (int i = 0; i < std::max(1, configuration.sessionCount); ++i) {
        // All sessions share one delegate and one answer queue, so callers see no difference
        // between them.
        auto made = platform::URLSession::create(session, configuration.answerQueue, core->delegate);
        // The store answers where it was asked; nothing is followed elsewhere.
        made->setRedirectPolicy([](const platform::URLRequest &, const platform::URLResponse &,
                                   const platform::URLRequest &) { return false; });
        core->sessions.push_back(std::move(made));
    }
    return std::shared_ptr<AFOSSClient>(new AFOSSClient(std::move(core)));
}

AFOSSClient::AFOSSClient(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

// Destroying the client does not cancel its requests: their callbacks hold the core, so they still
// finish and are answered.
AFOSSClient::~AFOSSClient() = default;

void AFOSSClient::enableLog() { g_logEnabled.store(true); }

bool AFOSSClient::isLogEnabled() { return g_logEnabled.load(); }

QString AFOSSClient::headerValue(const QMap<QString, QString> &fields, const QString &name)
{
    // Header names ignore case but the map's keys do not, hence the scan instead of a lookup:
    // "etag" also finds "ETag". The result is a null string if there is no such header.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QString();
}

QString AFOSSClient::endpoint() const { return m_core->endpoint; }

std::shared_ptr<AFOSSCredentialProvider> AFOSSClient::credentialProvider() const { return m_core->provider; }

const AFOSSClientConfiguration &AFOSSClient::configuration() const { return m_core->configuration; }

QString AFOSSClient::description() const
{
    return QStringLiteral("<AFOSSClient %1 %2>")
        .arg(m_core->endpoint, QStringLiteral("0x%1").arg(quintptr(this), 0, 16));
}

namespace {

// A request for an object of a bucket; with an upload ID, for that multipart upload of it.
std::shared_ptr<AFOSSClient::Core::Request> objectRequest(const QString &method, const QString &bucket,
                                                          const QString &objectKey, const QString &uploadId = QString())
{
    auto request = std::make_shared<AFOSSClient::Core::Request>();
    request->method = method;
    request->bucket = bucket;
    request->objectKey = objectKey;
    // An empty ID leaves the query out altogether, which makes this a request for the object
    // itself. Callers that mean a multipart upload must therefore refuse an empty ID first.
    if (!uploadId.isEmpty())
        request->query = {{QStringLiteral("uploadId"), uploadId}};
    return request;
}

platform::Error invalidUploadIdError()
{
    return afoss::clientError(AFOSSClientErrorInvalidArgument, QStringLiteral("无效的UploadId"));
}

} // namespace

void AFOSSClient::initiateMultipartUpload(const QString &bucket, const QString &objectKey, const QString &contentType,
                                          TextCompletion completion)
{
    auto request = objectRequest(QStringLiteral("POST"), bucket, objectKey);
    // The empty value makes objectUrl write the bare "?uploads", and the signer receives the same
    // parameter with an empty value.
    request->query = {{QStringLiteral("uploads"), QString()}};
    request->headers.insert(QStringLiteral("Content-Type"), contentType);
    m_core->send(request, [completion](const QByteArray &body, const platform::URLResponsePtr &, const platform::OptionalError &error) {
        if (error)
            return completion(std::nullopt, error);
        const std::optional<QString> uploadId = afoss::parseUploadId(body);
        // A successful status without an ID is reported as a failure, since no part could be sent
        // without one.
        if (!uploadId)
            return completion(std::nullopt, afoss::clientError(AFOSSClientErrorUnusableReply, QStringLiteral("初始化分片上传的回复中没有UploadId")));
        completion(uploadId, std::nullopt);
    });
}

void AFOSSClient::uploadPart(const QString &bucket, const QString &objectKey, const QString &uploadId, int partNumber,
                             const QByteArray &data, Progress progress, TextCompletion completion)
{
    uploadPart(bucket, objectKey, uploadId, partNumber, AFOSSPartBody::bytes(data), std::move(progress), std::move(completion));
}

void AFOSSClient::uploadPart(const QString &bucket, const QString &objectKey, const QString &uploadId, int partNumber,
                             const AFOSSPartBody &body, Progress progress, TextCompletion completion)
{
    // Valid part numbers run from 1 to 10000. As in the other argument checks, the completion is
    // called directly, before this method returns.
    if (partNumber < 1 || partNumber > kMaxParts || uploadId.isEmpty()) {
        completion(std::nullopt, afoss::clientError(AFOSSClientErrorInvalidArgument, QStringLiteral("无效的分片号或UploadId")));
        return;
    }
    auto request = objectRequest(QStringLiteral("PUT"), bucket, objectKey);
    request->query = {{QStringLiteral("partNumber"), QString::number(partNumber)}, {QStringLiteral("uploadId"), uploadId}};
    request->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
    request->body = body;
    request->hasBody = true;
    request->progress = std::move(progress);
    m_core->send(request, [completion](const QByteArray &, const platform::URLResponsePtr &response, const platform::OptionalError &error) {
        if (error)
            return completion(std::nullopt, error);
        // The ETag comes from the reply's header and is returned without quotes; the caller keeps
        // it with the part number for completeMultipartUpload.
        const QString eTag = afoss::unquotedETag(response ? response->valueForHTTPHeaderField(QStringLiteral("ETag")) : QString());
        // A part without an ETag counts as failed even though the store accepted it, because it
        // could not be named when the upload is completed.
        if (eTag.isEmpty())
            return completion(std::nullopt, afoss::clientError(AFOSSClientErrorUnusableReply, QStringLiteral("分片上传的回复中没有ETag")));
        completion(eTag, std::nullopt);
    });
}

void AFOSSClient::completeMultipartUpload(const QString &bucket, const QString &objectKey, const QString &uploadId,
                                          const QList<AFOSSPart> &parts, CompleteCompletion completion)
{
    if (uploadId.isEmpty()) {
        completion(std::nullopt, invalidUploadIdError());
        return;
    }
    auto request = objectRequest(QStringLiteral("POST"), bucket, objectKey, uploadId);
    request->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/xml"));
    // The document is built once here and kept in the request, so retries send the same part list.
    request->body = AFOSSPartBody::bytes(afoss::completeDocument(parts));
    request->hasBody = true;
    m_core->send(request, [completion](const QByteArray &body, const platform::URLResponsePtr &response, const platform::OptionalError &error) {
        if (error)
            return completion(std::nullopt, error);
        CompleteResult result = afoss::parseCompleteResult(body);
        if (response)
            result.headerFields = response->allHeaderFields();
        // The ETag in the reply's body is preferred; the header is consulted only when the body
        // has none.
        if (result.eTag.isEmpty())
            result.eTag = afoss::unquotedETag(headerValue(result.headerFields, QStringLiteral("ETag")));
        completion(result, std::nullopt);
    });
}

namespace {

// Fetches one page and, from its reply, asks for the next, so pages arrive strictly in order and
// the shared list needs no lock. The completion is called once, with all parts or with an error.
void listPage(const std::shared_ptr<AFOSSClient::Core> &core, const std::shared_ptr<const AFOSSClient::Core::Request> &base,
              qint64 marker, int page, std::shared_ptr<QList<AFOSSPart>> collected, AFOSSClient::PartsCompletion completion)
{
    // Each page starts from a fresh copy of the base request; appending to a shared one would pile
    // up a marker per page.
    auto request = std::make_shared<AFOSSClient::Core::Request>(*base);
    // Marker 0 stands for the first page and is not sent.
    if (marker > 0)
        request->query.append({QStringLiteral("part-number-marker"), QString::number(marker)});
    core->send(request, [core, base, marker, page, collected, completion](const QByteArray &body, const platform::URLResponsePtr &,
                                                                       const platform::OptionalError &error) {
        if (error)
            return completion(std::nullopt, error);
        const std::optional<afoss::PartsPage> parsed = afoss::parsePartsPage(body);
        if (!parsed)
            return completion(std::nullopt, afoss::clientError(AFOSSClientErrorUnusableReply, QStringLiteral("无法解析分片列表")));
        collected->append(parsed->parts);
        // A page that does not move on, or more parts than an upload can hold, ends the list.
        const bool more = parsed->truncated && parsed->nextMarker > marker && !parsed->parts.isEmpty();
        // Pages count from 0, so the list fails if page 99 still announces more. An overlong list
        // is an error rather than a shortened result, which a caller could mistake for the
        // complete set.
        if (collected->size() > kMaxParts || (more && page + 1 >= kMaxListPages))
            return completion(std::nullopt, afoss::clientError(AFOSSClientErrorUnusableReply, QStringLiteral("分片列表过长")));
        if (more)
            return listPage(core, base, parsed->nextMarker, page + 1, collected, completion);
        completion(*collected, std::nullopt);
    });
}

} // namespace

void AFOSSClient::listParts(const QString &bucket, const QString &objectKey, const QString &uploadId, PartsCompletion completion)
{
    if (uploadId.isEmpty()) {
        completion(std::nullopt, invalidUploadIdError());
        return;
    }
    std::shared_ptr<const Core::Request> base = objectRequest(QStringLiteral("GET"), bucket, objectKey, uploadId);
    listPage(m_core, base, 0, 0, std::make_shared<QList<AFOSSPart>>(), std::move(completion));
}

void AFOSSClient::abortMultipartUpload(const QString &bucket, const QString &objectKey, const QString &uploadId,
                                       DoneCompletion completion)
{
    // This check matters most here: without an upload ID the request would be a plain DELETE of
    // the object itself.
    if (uploadId.isEmpty()) {
        completion(invalidUploadIdError());
        return;
    }
    auto request = objectRequest(QStringLiteral("DELETE"), bucket, objectKey, uploadId);
    // An empty error means the store accepted the abort; a refusal, for example for an unknown
    // upload, is passed on as it is.
    m_core->send(request, [completion](const QByteArray &, const platform::URLResponsePtr &, const platform::OptionalError &error) {
        completion(error);
    });
}

void AFOSSClient::putObject(const QString &bucket, const QString &objectKey, const QByteArray &data, Progress progress,
                            ResumableCompletion completion)
{
    auto request = objectRequest(QStringLiteral("PUT"), bucket, objectKey);
    request->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
    // The object travels as a single in-memory body with no upload ID, and stays in the request
    // until the last retry is over.
    request->body = AFOSSPartBody::bytes(data);
    request->hasBody = true;
    request->progress = std::move(progress);
    m_core->send(request, [completion](const QByteArray &, const platform::URLResponsePtr &response, const platform::OptionalError &error) {
        if (error)
            return completion(std::nullopt, error);
        completion(response ? response->allHeaderFields() : QMap<QString, QString>(), std::nullopt);
    });
}
