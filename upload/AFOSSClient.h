#pragma once

#include "platform/error.h"
#include "upload/AFOSSCredentialProvider.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class OperationQueue;
}

// The project's own client of the provider's object storage: multipart uploads (initiate, upload
// part, complete, list parts, abort) and the resumable upload of a local file, over URL sessions
// of its own (a few: parts in flight are sent side by side, parts sent one after another keep to
// one connection), signed with the store's version 1 header signature.
//
//   request: credentials (provider) -> sign (Date, x-oss-security-token, Authorization) -> send
//     transport error or 5xx: again, up to maxRetryCount more times, a little later each time
//     refused credentials with a provider that can fetch new ones: once more with new ones
//     other 4xx: the caller gets it, never sent again
//   resumable upload: record? -> list parts (or initiate) -> parts one by one, record after each
//     -> complete -> record removed; a file of at most one part goes up with one PUT
//
// A server's refusal is an error of AFOSSServerErrorDomain whose code is the negated HTTP status
// and whose user information carries the reply's "Code", "Message" and "RequestId". Transport
// failures come with the URL session's codes (NSURLErrorDomain: -1001 for a request that stayed
// silent past the idle time-out). Continuations run on the client's session queue, any thread.
// Every completion runs exactly once. The client's log (off until enableLog) shows no key secret,
// security token or Authorization value.
inline const QString AFOSSServerErrorDomain = QStringLiteral("AFOSSServerError");
inline const QString AFOSSClientErrorDomain = QStringLiteral("AFOSSClientError");
inline const QString AFOSSErrorCodeKey = QStringLiteral("Code");
inline const QString AFOSSErrorMessageKey = QStringLiteral("Message");
inline const QString AFOSSErrorRequestIdKey = QStringLiteral("RequestId");

enum AFOSSClientErrorCode : int {
    AFOSSClientErrorInvalidArgument = 1,  // bucket, object key, part number or upload identifier unusable
    AFOSSClientErrorNoCredentials = 2,    // the provider gave none
    AFOSSClientErrorUnusableReply = 3,    // a success reply without what it must carry
    AFOSSClientErrorFileUnreadable = 4,   // the resumable upload's local file
    AFOSSClientErrorCancelled = 5,        // a resumable upload cancelled by its caller
};

struct AFOSSClientConfiguration {
    int maxRetryCount = 3;
    double timeoutIntervalForRequest = 30;     // idle seconds
    double timeoutIntervalForResource = 86400; // whole request
    bool backgroundTransfer = false;           // none here; kept for what callers configure
    // PEM certificates trusted besides the system's (the request client's own).
    QList<QByteArray> additionalCACertificates;
    int maxConnectionsPerHost = 8;
    // URL sessions the requests spread over (each with a network thread of its own).
    int sessionCount = 4;
    // Where the answers run: none gives each session a serial queue of its own. An owner that
    // takes every answer on to one queue names it here, and saves a hand-off per request.
    platform::OperationQueue *answerQueue = nullptr;
};

struct AFOSSPart {
    qint64 partNumber = 0;
    QString eTag; // without quotes
    qint64 size = -1;
};

// What one part or object upload sends: bytes in memory, or a range of a local file that is read
// as it is sent (no copy of the part in memory; a file that no longer holds the range fails the
// request with NSURLErrorDomain -1021 and is never sent again).
struct AFOSSPartBody {
    QByteArray data;
    QString filePath; // when set, the body is `length` bytes of this file from `offset`
    qint64 offset = 0;
    qint64 length = 0;

    static AFOSSPartBody bytes(const QByteArray &data) { return {data, {}, 0, 0}; }
    static AFOSSPartBody fileRange(const QString &path, qint64 offset, qint64 length) { return {{}, path, offset, length}; }
    bool isFileRange() const { return !filePath.isEmpty(); }
    qint64 size() const { return isFileRange() ? length : data.size(); }
};

class AFOSSResumableUpload;

class AFOSSClient : public std::enable_shared_from_this<AFOSSClient> {
public:
    using Progress = std::function<void(qint64 bytesSent, qint64 totalBytesSent, qint64 totalBytesExpected)>;
    using TextCompletion = std::function<void(const std::optional<QString> &text, const platform::OptionalError &error)>;
    struct CompleteResult {
        QString location;
        QString eTag;
        QMap<QString, QString> headerFields;
    };
    using CompleteCompletion = std::function<void(const std::optional<CompleteResult> &result, const platform::OptionalError &error)>;
    using PartsCompletion = std::function<void(const std::optional<QList<AFOSSPart>> &parts, const platform::OptionalError &error)>;
    using DoneCompletion = std::function<void(const platform::OptionalError &error)>;
    // The reply's header fields (the bridge reads "Etag"; names are matched without regard to case).
    using ResumableCompletion =
        std::function<void(const std::optional<QMap<QString, QString>> &headerFields, const platform::OptionalError &error)>;

    struct ResumableUploadRequest {
        QString bucket;
        QString objectKey;
        QString filePath;
        qint64 partSize = 1024 * 1024;
        QString recordDirectory; // where the client keeps its resume records; none kept when empty
        Progress progress;
    };

    // Nothing without a provider or for an endpoint that is not an https address with a host.
    static std::shared_ptr<AFOSSClient> create(const QString &endpoint, std::shared_ptr<AFOSSCredentialProvider> provider,
                                               const AFOSSClientConfiguration &configuration);
    // Switches the clients' request log on (category "halvern.upload.objectstore").
    static void enableLog();
    static bool isLogEnabled();
    // A header value by name, without regard to case.
    static QString headerValue(const QMap<QString, QString> &fields, const QString &name);

    ~AFOSSClient();
    AFOSSClient(const AFOSSClient &) = delete;
    AFOSSClient &operator=(const AFOSSClient &) = delete;

    QString endpoint() const;
    std::shared_ptr<AFOSSCredentialProvider> credentialProvider() const;
    const AFOSSClientConfiguration &configuration() const;
    QString description() const;

    void initiateMultipartUpload(const QString &bucket, const QString &objectKey, const QString &contentType,
                                 TextCompletion completion);
    // Yields the part's ETag without quotes.
    void uploadPart(const QString &bucket, const QString &objectKey, const QString &uploadId, int partNumber,
                    const QByteArray &data, Progress progress, TextCompletion completion);
    void uploadPart(const QString &bucket, const QString &objectKey, const QString &uploadId, int partNumber,
                    const AFOSSPartBody &body, Progress progress, TextCompletion completion);
    // No upload-callback parameters are sent.
    void completeMultipartUpload(const QString &bucket, const QString &objectKey, const QString &uploadId,
                                 const QList<AFOSSPart> &parts, CompleteCompletion completion);
    // Every part, following the store's pages.
    void listParts(const QString &bucket, const QString &objectKey, const QString &uploadId, PartsCompletion completion);
    void abortMultipartUpload(const QString &bucket, const QString &objectKey, const QString &uploadId,
                              DoneCompletion completion);
    // A whole object in one PUT.
    void putObject(const QString &bucket, const QString &objectKey, const QByteArray &data, Progress progress,
                   ResumableCompletion completion);
    // Starts the upload; the handle cancels it.
    std::shared_ptr<AFOSSResumableUpload> resumableUpload(const ResumableUploadRequest &request,
                                                          ResumableCompletion completion);

    struct Core;

private:
    explicit AFOSSClient(std::shared_ptr<Core> core);
    std::shared_ptr<Core> m_core;
};

// One resumable upload in flight.
class AFOSSResumableUpload {
public:
    virtual ~AFOSSResumableUpload() = default;
    // Ends the upload with AFOSSClientErrorCancelled after the request in flight; the record stays.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};
