#pragma once

#include "model/AFErrors.h"
#include "platform/error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class DispatchQueue;
class OperationQueue;
class URLSession;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionDownloadTask;
struct URLRequest;
struct URLResponse;
struct HTTPCookie;
} // namespace platform

inline constexpr double AFRequestTimeout = 30;
inline constexpr double AFObjectStorageTimeout = 60;
inline constexpr int AFMaxRetryCount = 3;
// Overall limit of a sendRequest-family request sent without the time-out option: the idle
// time-out alone would let a server that trickles bytes hold it for ever.
inline constexpr double AFRequestOverallLimitWithoutTimeout = 300;
// Ceiling on a reply body of the sendRequest family, the JSON road and the object store (held in
// memory); downloads to disk have none.
inline constexpr qint64 AFMaximumReplySize = 128LL * 1024 * 1024;

// Methods of the JSON road.
enum AFHTTPMethod : int { AFHTTPMethodGET = 0, AFHTTPMethodPOST = 1, AFHTTPMethodPUT = 2, AFHTTPMethodDELETE = 3 };

// The one HTTP client of the service. One URL session (delegate queue "com.halvern.session", at
// most 5 at a time; shared cookie store; URL cache in <caches>/com.halvern.urlcache).
//
// Three roads share it:
// Every request of the first two roads has an overall limit as well as the idle time-out (the
// request time-out, or a few minutes without one), and every reply body a size ceiling.
//
//  - the sendRequest family: user agent, form content type and the login cookie (only to the
//    service's own hosts), https for plain-http addresses of the service's domain, the optional M
//    body encoding and EC encoding with its k_ec token, reply decoding, sign-out on 401 or on an
//    account-status word in a reply's error members; completions on the main queue;
//  - the JSON road (requestWithURL): parameters as query, JSON or form, up to three retries of
//    transport failures one second apart, session expiry (990001); completions on the main queue;
//  - the object-storage road (sendRequestWithHeaders): exactly the caller's headers, 60 s, the
//    store's XML error codes; completions on the session's delegate queue.
// Plus file upload and download operations with progress and a destination path.
//
// Every request of the session, on every road and every redirect, passes the login-cookie gate
// (AFLoginCookieGate) as it leaves: a Cookie header that carries the login goes only to an
// address that AFServiceHosts::acceptsLoginCookie accepts, whoever set it.
//
// sendRequest:  upgrade → M encode → EC decide/encode → headers + cookie → task → main queue:
//               gone(-999) | transport error | 401 sign-out | 2xx decode + status check | 1002
class AFNetworkManager : public std::enable_shared_from_this<AFNetworkManager> {
public:
    using Headers = QMap<QString, QString>;
    using TaskPtr = std::shared_ptr<platform::URLSessionTask>;
    using DataCompletion = std::function<void(const std::optional<QByteArray> &data, const platform::OptionalError &error)>;
    using CookieCompletion = std::function<void(const std::optional<QByteArray> &data,
                                                const QList<platform::HTTPCookie> &cookies,
                                                const platform::OptionalError &error)>;
    // A null QVariant stands for "nothing".
    using ResultCompletion = std::function<void(const QVariant &result, const platform::OptionalError &error)>;
    using ObjectStorageCompletion = std::function<void(const QByteArray &data, const Headers &headerFields,
                                                       const platform::OptionalError &error)>;
    struct ProgressRecord {
        qint64 totalUnitCount = 0;
        qint64 completedUnitCount = 0;
    };
    using Progress = std::function<void(const ProgressRecord &progress)>;

    static std::shared_ptr<AFNetworkManager> sharedManager();

    // What a session the service no longer accepts (a 401 on the sendRequest family, an
    // account-status word in a reply) does besides the request's own failure: the account engine
    // installs its sign-out here at start-up. With none installed, only the failure is reported.
    using SessionSignOutHandler = std::function<void()>;
    static void setSessionSignOutHandler(SessionSignOutHandler handler);

    AFNetworkManager();
    ~AFNetworkManager();
    AFNetworkManager(const AFNetworkManager &) = delete;
    AFNetworkManager &operator=(const AFNetworkManager &) = delete;

    // ---- the sendRequest family --------------------------------------------------------------
    // How one request of the family is treated. The defaults are those of the short form, so a
    // caller names only what it changes: sendRequest(url, "GET", {}, {}, {.canEcEncode = false}, ...).
    struct RequestOptions {
        bool needsMEncode = false; // a non-empty body goes M-encoded in the form field "data"
        bool canModifyUrl = true;  // a plain-http address of the service's domain goes over https
        bool canEcEncode = true;   // the query or body is EC-encoded and the reply decoded
        bool hasTimeout = true;    // the request time-out applies (none of its own when off)
    };

    TaskPtr sendRequest(const QString &url, const QString &method, const Headers &headers,
                        const std::optional<QByteArray> &body, DataCompletion completion);
    TaskPtr sendRequest(const QString &url, const QString &method, const Headers &headers,
                        const std::optional<QByteArray> &body, const RequestOptions &options,
                        DataCompletion completion);
    TaskPtr sendRequestWithCookies(const QString &url, const QString &method, const Headers &headers,
                                   const std::optional<QByteArray> &body, const RequestOptions &options,
                                   CookieCompletion completion);

    // ---- cookies and common headers ----------------------------------------------------------
    void setCookie(const QString &cookie);
    std::optional<QString> currentCookie() const;
    void clearAllCookies();
    Headers commonHeaders() const;
    void setCommonHeaders(const Headers &headers);

    // ---- tasks and life cycle ----------------------------------------------------------------
    void cancelAllRequests();
    void cancelRequestsWithURL(const QString &url);
    quint64 activeRequestCount() const;
    void cleanupNetworkResources();
    void reinitializeSession();
    std::shared_ptr<platform::URLSession> session() const;
    platform::OperationQueue *sessionQueue() const;

    // ---- the JSON road -----------------------------------------------------------------------
    TaskPtr requestWithURL(const QString &url, int method, const QVariantMap &parameters, ResultCompletion completion);
    TaskPtr requestWithURL(const QString &url, int method, const QVariantMap &parameters, int retryCount,
                           ResultCompletion completion);
    std::optional<platform::URLRequest> buildRequestWithURL(const QString &url, int method,
                                                            const QVariantMap &parameters) const;
    // Runs on the delegate queue: retries, parsing, session-expiry detection, completion.
    void handleResponse(const QByteArray &data, const std::shared_ptr<const platform::URLResponse> &response,
                        const platform::OptionalError &error, int retryCount, const platform::URLRequest &request,
                        ResultCompletion completion);
    static bool shouldRetryForError(const platform::OptionalError &error);
    static QString methodString(int method);
    static int methodFromString(const QString &method);
    static bool isHandlingSessionExpired();

    // ---- the object-storage road -------------------------------------------------------------
    TaskPtr sendRequestWithHeaders(const QString &url, const QString &method, const Headers &headers,
                                   const std::optional<QByteArray> &body, ObjectStorageCompletion completion);
    TaskPtr sendRequestWithHeaders(const QString &url, const QString &method, const Headers &headers,
                                   const std::optional<QByteArray> &body, Progress progress,
                                   ObjectStorageCompletion completion);
    static void handleResponseWithData(const QByteArray &data,
                                       const std::shared_ptr<const platform::URLResponse> &response,
                                       const platform::OptionalError &error, const ObjectStorageCompletion &completion);

    // ---- file operations ---------------------------------------------------------------------
    TaskPtr uploadFileWithURL(const QString &url, const QString &filePath, const QVariantMap &parameters,
                              Progress progress, ResultCompletion completion);
    TaskPtr uploadDataWithURL(const QString &url, const QByteArray &data, const QVariantMap &parameters,
                              ResultCompletion completion);
    TaskPtr downloadFileWithURL(const QString &url, const QString &destinationPath, Progress progress,
                                ResultCompletion completion);
    TaskPtr resumeDownloadWithURL(const QString &url, const QString &destinationPath, const QByteArray &resumeData,
                                  Progress progress, ResultCompletion completion);

    // ---- pin, labels and remarks (webapi; net/AFNetworkManager_labels.cpp, _remarks.cpp) -------
    // Replies are read by AFFileActionReplies; form and query values go through the strict
    // escaper. Completions run on the main queue.
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    // Pins (or unpins) an item in its folder: "/files/top". The completion gets the parsed reply
    // whatever its "state" (the caller reads it), or the transport or JSON error.
    TaskPtr setFileTopStatus(const QString &fileID, bool isTop, ResultCompletion completion);
    // The user's label records ({"id", "name", "color"}): the "list" inside the reply's "data" when
    // "state" is true; otherwise the reply's "message" (or "获取标签列表失败") and "code" as the
    // error. An empty keyword is not sent; a limit below 1 sends AFLabelListDefaultLimit.
    using LabelListCompletion = std::function<void(const std::optional<QVariantList> &labels, const platform::OptionalError &error)>;
    TaskPtr getLabelListWithKeyword(const QString &keyword, qint64 limit, LabelListCompletion completion);
    // Creates labels ("name", or "name" U+0007 "#rrggbb" for a coloured one), in order; the reply's
    // "data" on success.
    TaskPtr addLabels(const QStringList &labels, ResultCompletion completion);
    // Sets an item's labels: identifiers joined by "," (an empty text clears them). A refusal is
    // domain "AFNetworkManager", code -1, the reply's "error" or "设置文件标签失败".
    TaskPtr setFileLabels(const QString &fileID, const QString &labelIDs, BoolCompletion completion);
    // One page of the files that carry a label, newest first ("o" = "user_ptime", "asc" = "0"):
    // the parsed JSON reply whatever its "state", or the transport or JSON error.
    TaskPtr getFilesWithLabelID(const QString &labelID, qint64 offset, qint64 limit, ResultCompletion completion);
    static constexpr qint64 AFLabelListDefaultLimit = 11150;
    static constexpr qint64 AFLabelFilesDefaultLimit = 50;

    // An item's remark as plain text ("/files/desc"), and its replacement ("/files/edit",
    // "file_desc" = the HTML-escaped text in one paragraph). Without a signed-in user the
    // completion gets "用户未登录" at once, on the caller's thread, and nullptr is returned.
    using RemarksCompletion = std::function<void(const std::optional<QString> &remarks, const platform::OptionalError &error)>;
    TaskPtr getFileRemarks(const QString &fileID, RemarksCompletion completion);
    TaskPtr setFileRemarks(const QString &fileID, const QString &remarks, BoolCompletion completion);
    static QString stripHTMLTags(const QString &html);

    // ---- share links (webapi; net/AFNetworkManager_share.cpp) ----------------------------------
    // Each builds its request, sends it with sendRequest and hands the parsed JSON reply (any JSON
    // value) to the completion on the main thread, whatever its "state": the caller judges it. A
    // transport or status error, or the JSON parse error, arrives unchanged with a null result.
    // Form and query values go through the strict escaper.
    TaskPtr createShareWithUserID(const QString &userID, const QString &fileIDs, qint64 ignoreWarn,
                                  ResultCompletion completion);                          // POST /share/send
    TaskPtr getShareAccessUserListWithShareCode(const QString &shareCode, ResultCompletion completion); // GET
    TaskPtr getShareInfoWithShareCode(const QString &shareCode, ResultCompletion completion);           // GET
    // POST /share/updateshare with the parameters of shareSettingsBody (none: the share code alone).
    TaskPtr updateShareWithShareCode(const QString &shareCode, const std::optional<QVariantMap> &parameters,
                                     ResultCompletion completion);
    TaskPtr updateShareDurationWithShareCode(const QString &shareCode, qint64 shareDuration, ResultCompletion completion);
    TaskPtr updateShareReceiveCodeWithShareCode(const QString &shareCode, const QString &receiveCode,
                                                ResultCompletion completion);            // POST /share/updateReceiveCode
    TaskPtr setSkipLoginDownloadWithShareCode(const QString &shareCode, qint64 skipLogin,
                                              ResultCompletion completion);              // POST /share/skip_login_down
    // The settings form: "share_code=<code>", then "&key=value" for each of shareSettingsKeys()
    // present in the parameters, in that order (numbers in decimal, truth values 1 or 0); other
    // keys are not sent.
    static QByteArray shareSettingsBody(const QString &shareCode, const std::optional<QVariantMap> &parameters);
    static const QStringList &shareSettingsKeys();

    // Internal steps, public for the session delegate and for tests.
    void setCookieToHeaders(Headers &headers, const QUrl &url);
    std::optional<QByteArray> encryptWithECVexo(const QByteArray &data, QString *token);
    std::optional<QByteArray> decryptWithECVexo(const QByteArray &data);
    void checkAccountStatusWithResponseData(const QByteArray &data);
    static QString generateMockECVexoToken();

    class SessionDelegate;

private:
    struct PreparedRequest;
    std::optional<PreparedRequest> prepareRequest(const QString &url, const QString &method, const Headers &headers,
                                                  const std::optional<QByteArray> &body, const RequestOptions &options);
    void setupSession();
    void setupCommonHeaders();
    void addActiveTask(const TaskPtr &task);
    void removeActiveTask(quint64 identifier);
    TaskPtr startJSONTask(const platform::URLRequest &request, int retryCount, ResultCompletion completion);
    void registerTransfer(quint64 identifier, Progress progress, ResultCompletion completion);
    void finishDownload(platform::URLSessionDownloadTask &task, const QString &location);
    void failTransfer(quint64 identifier, const platform::OptionalError &error);
    void reportProgress(quint64 identifier, qint64 completed, qint64 total);
    void takeProgressHandler(quint64 identifier);
    double requestTimeout() const;

    mutable std::recursive_mutex m_lock; // the client's own lock: session life cycle
    std::shared_ptr<platform::URLSession> m_session;
    std::shared_ptr<platform::OperationQueue> m_sessionQueue;
    std::shared_ptr<SessionDelegate> m_delegate;

    mutable std::mutex m_headersMutex;
    Headers m_commonHeaders;

    std::shared_ptr<platform::DispatchQueue> m_networkQueue; // "com.halvern.network": guards m_activeTasks
    QHash<quint64, TaskPtr> m_activeTasks;

    mutable std::mutex m_handlersMutex;
    QHash<quint64, Progress> m_progressHandlers;
    QHash<quint64, ResultCompletion> m_completionHandlers;
};
