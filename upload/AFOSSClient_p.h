#pragma once

// The object-storage client's inner parts, shared by its source files and its tests; not for use
// elsewhere in the application.

#include "upload/AFOSSClient.h"

#include <QLoggingCategory>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <vector>

namespace platform {
class URLSession;
struct URLResponse;
} // namespace platform

Q_DECLARE_LOGGING_CATEGORY(lcObjectStore)

namespace afoss {

// ---- replies (hostile input: bounded, never trusted) ---------------------------------------------

struct ErrorReply {
    QString code;
    QString message;
    QString requestId;
};
// The fields of an <Error> document; empty fields for anything else.
ErrorReply parseErrorReply(const QByteArray &body);
// The text of InitiateMultipartUploadResult's UploadId; nothing when absent or empty.
std::optional<QString> parseUploadId(const QByteArray &body);
struct PartsPage {
    QList<AFOSSPart> parts;
    bool truncated = false;
    qint64 nextMarker = 0;
};
// A ListPartsResult page; nothing when the document is not one.
std::optional<PartsPage> parsePartsPage(const QByteArray &body);
// Location and ETag of a CompleteMultipartUploadResult (empty when absent).
AFOSSClient::CompleteResult parseCompleteResult(const QByteArray &body);
// <CompleteMultipartUpload> with the parts in the order given.
QByteArray completeDocument(const QList<AFOSSPart> &parts);
QString unquotedETag(QString value);

// The error a refusal gives: code -status, "Code", "Message" and "RequestId" in the user information.
platform::Error serverError(int status, const QByteArray &body);
platform::Error clientError(int code, const QString &description);
// True for a refusal of the credentials themselves: -403, or the store's codes InvalidAccessKeyId,
// SecurityTokenExpired and InvalidSecurityToken.
bool isCredentialError(const platform::Error &error);

// ---- addresses -------------------------------------------------------------------------------

// "https://<bucket>.<host>/<key segments, percent-encoded>?<query>"; nothing for a bucket that is
// not one DNS label or an empty key.
std::optional<QUrl> objectUrl(const QString &endpointHost, const QString &bucket, const QString &objectKey,
                              const QList<QPair<QString, QString>> &query);

void log(const QString &line);

} // namespace afoss

// What the client's requests share: the endpoint, the provider, the configuration and the session.
struct AFOSSClient::Core : std::enable_shared_from_this<AFOSSClient::Core> {
    struct Request {
        QString method;
        QString bucket;
        QString objectKey;
        QList<QPair<QString, QString>> query;
        QMap<QString, QString> headers; // Content-Type and the like; Date and the signature are added
        AFOSSPartBody body;
        bool hasBody = false;
        Progress progress;
    };
    using Answer = std::function<void(const QByteArray &body, const std::shared_ptr<const platform::URLResponse> &response,
                                      const platform::OptionalError &error)>;

    QString endpoint;
    QString endpointHost; // host[:port]
    std::shared_ptr<AFOSSCredentialProvider> provider;
    AFOSSClientConfiguration configuration;
    std::vector<std::shared_ptr<platform::URLSession>> sessions;
    std::mutex sessionsMutex;
    std::vector<int> requestsInFlight; // per session, under sessionsMutex
    struct Delegate;
    std::shared_ptr<Delegate> delegate;

    ~Core();
    // The session with the fewest requests in flight, the first of them on a tie: requests sent
    // one after another keep to one session and so to its kept-alive connection, while requests
    // sent side by side spread over the sessions. `release` gives the place back.
    size_t takeSession();
    void releaseSession(size_t index);
    // Sends with credentials, retries and the credential refresh; `answer` gets a 2xx reply, or
    // the error (a refusal already turned into a server error).
    void send(std::shared_ptr<const Request> request, Answer answer);

private:
    void attempt(std::shared_ptr<const Request> request, int attemptNumber, bool credentialsRenewed, Answer answer);
    void sendSigned(std::shared_ptr<const Request> request, const AFOSSCredentials &credentials, int attemptNumber,
                    bool credentialsRenewed, Answer answer);
};
