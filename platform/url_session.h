#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// The URL session: data, upload and download tasks over HTTP(S) in the manner of Foundation's
// URL loading system, built on Qt Network. Each session runs its QNetworkAccessManager on a
// thread of its own; completions and delegate events run on the session's delegate queue (an
// OperationQueue), in order for any one task. Transport failures are reported with Foundation's
// URL error codes (platform/error.h) and carry the failing address under
// "NSErrorFailingURLStringKey".
//
// Reply bodies: data and upload tasks offer "gzip, deflate" and decode the body themselves; a
// body that cannot be decoded fails the task (-1016 corrupt or cut short, -1015 an encoding not
// offered), and the bytes received are always checked against Content-Length. Downloads ask for
// the identity encoding (a server that encodes anyway is decoded as above, without resume data).
namespace platform {

class CookieStore;
class OperationQueue;

// A task whose request body could not be read whole: its file shrank or a read failed (beside
// the other URLError codes of error.h).
constexpr int URLErrorRequestBodyStreamExhausted = -1021;

// HTTP header fields: ordered, names compared without regard to case.
class HTTPHeaders {
public:
    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<QPair<QString, QString>> fields);

    // Replaces every field of that name (an empty value removes it, as Foundation does).
    void set(const QString &name, const QString &value);
    // Adds a further value: a field already present gets ", value" appended.
    void add(const QString &name, const QString &value);
    // Appends a separate field even when the name is present (Set-Cookie of a reply).
    void append(const QString &name, const QString &value);
    void remove(const QString &name);
    bool contains(const QString &name) const;
    // The first field of that name, or an empty text.
    QString value(const QString &name) const;
    // Every field of that name, in order.
    QStringList values(const QString &name) const;
    const QList<QPair<QString, QString>> &fields() const { return m_fields; }
    // One entry per name (repeated names joined with ", "), as Foundation's dictionaries are.
    QMap<QString, QString> toMap() const;
    bool isEmpty() const { return m_fields.isEmpty(); }

private:
    QList<QPair<QString, QString>> m_fields;
};

struct URLRequest {
    enum class CachePolicy {
        UseProtocolCachePolicy,       // the URL cache by the HTTP rules
        ReloadIgnoringLocalCacheData, // always the network
        ReturnCacheDataElseLoad,      // a cached reply when there is one, however old
        ReturnCacheDataDontLoad,      // only the cache
    };

    URLRequest() = default;
    explicit URLRequest(QUrl url, double timeoutInterval = 0) : url(std::move(url)), timeoutInterval(timeoutInterval) {}

    QUrl url;
    QString httpMethod = QStringLiteral("GET");
    HTTPHeaders headers;
    QByteArray httpBody;
    QString httpBodyFilePath; // sent instead of httpBody when set
    // Idle time-out in seconds for this request; 0 uses the session's timeoutIntervalForRequest.
    double timeoutInterval = 0;
    // Overall limit in seconds for the whole task, redirects included, however steadily bytes
    // arrive: the task fails with -1001 past it. 0 leaves only the session's
    // timeoutIntervalForResource; the shorter of the two applies.
    double totalTimeoutInterval = 0;
    // Most bytes a data or upload task's reply body may decode to before the task fails with
    // -1103; 0 uses the session's maximumDataTaskBodySize, a negative value lifts the ceiling.
    qint64 maximumBodySize = 0;
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
    bool httpShouldHandleCookies = true;

    void setValue(const QString &value, const QString &field) { headers.set(field, value); }
    void addValue(const QString &value, const QString &field) { headers.add(field, value); }
    QString valueForHTTPHeaderField(const QString &field) const { return headers.value(field); }
};

struct URLResponse {
    QUrl url;
    int statusCode = 0;
    HTTPHeaders headers; // Set-Cookie fields kept one per cookie
    qint64 expectedContentLength = -1; // -1: unknown
    QString mimeType;          // "text/html" (lower case, without parameters)
    QString textEncodingName;  // the charset parameter, lower case, or empty

    QString valueForHTTPHeaderField(const QString &field) const { return headers.value(field); }
    QMap<QString, QString> allHeaderFields() const { return headers.toMap(); }
    QStringList setCookieValues() const { return headers.values(QStringLiteral("Set-Cookie")); }
    // A file name from Content-Disposition, else the last path component, else "Unknown".
    QString suggestedFilename() const;
};

using URLResponsePtr = std::shared_ptr<const URLResponse>;

struct URLCacheConfiguration {
    qint64 memoryCapacity = 0; // accepted for completeness; replies are cached on disk only
    qint64 diskCapacity = 0;
    QString diskPath;          // folder; created when missing
};

struct URLSessionConfiguration {
    // 60 s idle time-out, 7 days resource time-out, the shared cookie store, no cache.
    static URLSessionConfiguration defaultConfiguration();
    // No cookie store, no cache.
    static URLSessionConfiguration ephemeralConfiguration();

    // Idle time-out: a task fails with -1001 when no bytes moved in either direction for this
    // many seconds. Not a total deadline.
    double timeoutIntervalForRequest = 60;
    // Total time a task may take, in seconds; 0 or less for no limit.
    double timeoutIntervalForResource = 7 * 24 * 3600;
    // Headers added to every request that does not set them itself.
    HTTPHeaders HTTPAdditionalHeaders;
    // User-Agent for requests without one (neither in the request nor the additional headers).
    QString userAgent = QStringLiteral("Halvern");
    // Cookies: when set and a store is given, requests that allow it get the store's cookies for
    // their address and every reply's Set-Cookie values are stored.
    bool HTTPShouldSetCookies = true;
    std::shared_ptr<CookieStore> HTTPCookieStorage;
    std::optional<URLCacheConfiguration> URLCache;
    URLRequest::CachePolicy requestCachePolicy = URLRequest::CachePolicy::UseProtocolCachePolicy;
    int HTTPMaximumConnectionsPerHost = 6;
    // Ceiling on the decoded reply body of a data or upload task (held in memory or handed to the
    // delegate); past it the task fails with -1103 (NSURLErrorDataLengthExceedsMaximum). 0 or less
    // for none. Downloads write to disk and have no ceiling.
    static constexpr qint64 kDefaultMaximumDataTaskBodySize = 256LL * 1024 * 1024;
    qint64 maximumDataTaskBodySize = kDefaultMaximumDataTaskBodySize;
    int maximumRedirects = 16;
    // PEM certificates trusted in addition to the system's (verification stays on).
    QList<QByteArray> additionalCACertificates;
};

class URLSession;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionUploadTask;
class URLSessionDownloadTask;

using URLSessionPtr = std::shared_ptr<URLSession>;
using URLSessionTaskPtr = std::shared_ptr<URLSessionTask>;
using URLSessionDataTaskPtr = std::shared_ptr<URLSessionDataTask>;
using URLSessionUploadTaskPtr = std::shared_ptr<URLSessionUploadTask>;
using URLSessionDownloadTaskPtr = std::shared_ptr<URLSessionDownloadTask>;

// Key of the resume data in the error of a download that ended early (cancelled or failed).
inline const QString kURLSessionDownloadTaskResumeData = QStringLiteral("NSURLSessionDownloadTaskResumeData");
// Key of the HTTP status in the error of a continued download that the server refused (the
// partial file stays, and the error carries resume data for it).
inline const QString kURLSessionTaskHTTPStatus = QStringLiteral("HTTPStatusCode");
inline const QString kErrorFailingURLStringKey = QStringLiteral("NSErrorFailingURLStringKey");

// Events of a session's tasks, all called on the delegate queue. Every method has a default.
// A task made with a completion handler does not get the response and data events
// (dataTaskDidReceiveResponse, dataTaskDidReceiveData, downloadTaskDidFinishDownloadingToURL);
// it still gets redirects, progress and taskDidCompleteWithError (after its completion).
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    virtual void sessionDidBecomeInvalidWithError(URLSession &session, const OptionalError &error) {}

    // Decide on a redirect: call `completionHandler` (from any thread) with the request to follow
    // (it may be changed) or with nullopt to refuse; a refused redirect completes the task with the
    // redirect reply as its response and no error.
    virtual void taskWillPerformHTTPRedirection(URLSession &session, URLSessionTask &task, const URLResponse &response,
                                                const URLRequest &newRequest,
                                                std::function<void(std::optional<URLRequest>)> completionHandler) {
        completionHandler(newRequest);
    }
    virtual void taskDidSendBodyData(URLSession &session, URLSessionTask &task, qint64 bytesSent,
                                     qint64 totalBytesSent, qint64 totalBytesExpectedToSend) {}
    virtual void taskDidCompleteWithError(URLSession &session, URLSessionTask &task, const OptionalError &error) {}

    virtual void dataTaskDidReceiveResponse(URLSession &session, URLSessionDataTask &task, const URLResponse &response) {}
    virtual void dataTaskDidReceiveData(URLSession &session, URLSessionDataTask &task, const QByteArray &data) {}
    // A ranged write task wrote its body up to `totalBytesWritten` bytes past the range's first
    // byte: events are merged while the delegate queue is busy, and the last one before the
    // completion gives the final count.
    virtual void dataTaskDidWriteToFile(URLSession &session, URLSessionDataTask &task, qint64 totalBytesWritten) {}

    // Progress of a download, at most about every 100 ms (and once at the end).
    virtual void downloadTaskDidWriteData(URLSession &session, URLSessionDownloadTask &task, qint64 bytesWritten,
                                          qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) {}
    // The file at `location` is removed when this returns; move it away to keep it.
    virtual void downloadTaskDidFinishDownloadingToURL(URLSession &session, URLSessionDownloadTask &task,
                                                       const QString &location) {}
    virtual void downloadTaskDidResumeAtOffset(URLSession &session, URLSessionDownloadTask &task, qint64 fileOffset,
                                               qint64 expectedTotalBytes) {}
};

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { Running, Suspended, Canceling, Completed };
    enum class Kind { Data, Upload, Download };
    static constexpr qint64 kTransferSizeUnknown = -1;

    virtual ~URLSessionTask();
    URLSessionTask(const URLSessionTask &) = delete;
    URLSessionTask &operator=(const URLSessionTask &) = delete;

    quint64 taskIdentifier() const;
    Kind kind() const;
    State state() const;
    URLRequest originalRequest() const;
    URLRequest currentRequest() const; // after redirects
    URLResponsePtr response() const;   // null until the headers arrived
    OptionalError error() const;       // set once completed with an error

    qint64 countOfBytesReceived() const;
    qint64 countOfBytesExpectedToReceive() const; // -1 when unknown
    qint64 countOfBytesSent() const;
    qint64 countOfBytesExpectedToSend() const;

    QString taskDescription() const;
    void setTaskDescription(const QString &description);
    // Free-form values attached by the caller (for example a destination path).
    QVariant property(const QString &key) const;
    void setProperty(const QString &key, const QVariant &value);

    // Starts a new task (tasks are made suspended) or continues a suspended one. Harmless when
    // running or completed.
    void resume();
    // Stops reading until resume(); the idle time-out does not run while suspended.
    void suspend();
    // Ends the task with -999 (NSURLErrorCancelled).
    void cancel();

    struct Private;
protected:
    explicit URLSessionTask(std::shared_ptr<Private> d);
    std::shared_ptr<Private> d;
    friend class URLSession;
    friend class SessionEngine;
    friend class TaskRunner;
};

class URLSessionDataTask : public URLSessionTask {
public:
    using URLSessionTask::URLSessionTask;
};

class URLSessionUploadTask : public URLSessionDataTask {
public:
    using URLSessionDataTask::URLSessionDataTask;
};

class URLSessionDownloadTask : public URLSessionTask {
public:
    using URLSessionTask::URLSessionTask;
    // Cancels the task and hands over resume data (empty when the download cannot be continued:
    // nothing received yet, or not a GET), on the delegate queue before the task's completion.
    void cancelByProducingResumeData(std::function<void(const QByteArray &resumeData)> completionHandler);
    // Hands over resume data for the bytes on disk now, without stopping the task: on the delegate
    // queue, in order with the task's events. Empty before the reply's headers arrived, once the
    // task completed, or when the download cannot be continued. A caller that keeps it can
    // continue the download after the process was killed: the continuation asks for the bytes
    // after those in the partial file (however many it holds by then), under the validators
    // saved here.
    void produceResumeData(std::function<void(const QByteArray &resumeData)> handler);

    // Asked before resume(): the task keeps the SHA-1 of the bytes it writes to its file, so that
    // a caller checking the finished file need not read it back. bodySHA1() gives the 20 bytes
    // once the download finished, when this task wrote the file from its first byte; nullopt when
    // it continued a partial file, before the end, or when not asked.
    void setHashesBody(bool hashes);
    std::optional<QByteArray> bodySHA1() const;
};

// Where a ranged write task puts its body: bytes first..last of a resource of totalSize bytes,
// written at their own offsets of filePath (an existing file, neither created, cut nor followed
// through a link).
struct RangedWriteTarget {
    QString filePath;
    qint64 first = 0;
    qint64 last = -1;
    qint64 totalSize = -1;
};

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    using DataCompletion =
        std::function<void(const QByteArray &data, const URLResponsePtr &response, const OptionalError &error)>;
    using DownloadCompletion =
        std::function<void(const QString &location, const URLResponsePtr &response, const OptionalError &error)>;
    // Synchronous redirect policy, run on the session's network thread before the delegate is
    // asked; return false to refuse the redirect.
    using RedirectPolicy = std::function<bool(const URLRequest &original, const URLResponse &redirectResponse,
                                              const URLRequest &newRequest)>;
    // The last word on a request's header fields, run on the session's network thread for every
    // request that leaves (the first one and each redirect), after the cookie store's cookies
    // were added: it may change or remove any field.
    using RequestHeaderFilter = std::function<void(const QUrl &url, HTTPHeaders &headers)>;

    // `delegateQueue` null: the session makes a serial queue of its own. The delegate is held
    // weakly (a caller that owns its delegate otherwise can pass a shared_ptr with a no-op deleter).
    static URLSessionPtr create(const URLSessionConfiguration &configuration, OperationQueue *delegateQueue = nullptr,
                                std::weak_ptr<URLSessionDelegate> delegate = {});
    // The process's session: default configuration, no delegate, its own delegate queue.
    static URLSessionPtr sharedSession();

    ~URLSession(); // invalidates and cancels what is still running
    URLSession(const URLSession &) = delete;
    URLSession &operator=(const URLSession &) = delete;

    const URLSessionConfiguration &configuration() const;
    OperationQueue *delegateQueue() const;
    std::shared_ptr<URLSessionDelegate> delegate() const;
    void setRedirectPolicy(RedirectPolicy policy);
    // True when `policy` refuses redirects from https to http (a ready-made RedirectPolicy).
    static RedirectPolicy refuseHTTPSToHTTPRedirects();
    void setRequestHeaderFilter(RequestHeaderFilter filter);
    bool hasRequestHeaderFilter() const;

    // Tasks are made suspended; call resume(). After invalidation every maker returns null.
    URLSessionDataTaskPtr dataTask(const URLRequest &request, DataCompletion completion = {});
    URLSessionDataTaskPtr dataTask(const QUrl &url, DataCompletion completion = {});
    // A data task whose reports (its completion, and the delegate's calls about it) run on
    // `reportQueue` (null: the delegate queue) in the order they happen: a caller that wants
    // the answer on its own queue gets it there without a stop on the delegate queue first. The
    // queue must outlive the task. The session's own end is still reported on the delegate queue,
    // which does not wait for these reports.
    URLSessionDataTaskPtr dataTask(const URLRequest &request, OperationQueue *reportQueue, DataCompletion completion);
    URLSessionUploadTaskPtr uploadTask(const URLRequest &request, const QByteArray &body, DataCompletion completion = {});
    URLSessionUploadTaskPtr uploadTaskFromFile(const URLRequest &request, const QString &filePath,
                                               DataCompletion completion = {});
    // The body is `length` bytes of the file from `offset`, read from the file as they are sent.
    // A file that no longer holds the whole range fails the task with
    // URLErrorRequestBodyStreamExhausted, whatever part of it went out.
    URLSessionUploadTaskPtr uploadTaskFromFileRange(const URLRequest &request, const QString &filePath, qint64 offset,
                                                    qint64 length, DataCompletion completion = {});
    // A data task that asks for target's bytes (it sets Range itself) and writes them into the
    // target file on the session's thread, as they arrive: reading goes only as fast as the
    // writing, so nothing piles up in memory. Only a 206 whose Content-Range starts at the first
    // byte, ends inside the range and totals totalSize (and whose Content-Length is the range's)
    // is written; any other reply is handed to the delegate and its body dropped. Bytes past the
    // range are not written. The delegate hears dataTaskDidReceiveResponse and
    // dataTaskDidWriteToFile, not dataTaskDidReceiveData. A failed write fails the task with
    // -3003 (NSURLErrorCannotWriteToFile).
    URLSessionDataTaskPtr rangedWriteTask(const URLRequest &request, const RangedWriteTarget &target);
    URLSessionDownloadTaskPtr downloadTask(const URLRequest &request, DownloadCompletion completion = {});
    URLSessionDownloadTaskPtr downloadTask(const QUrl &url, DownloadCompletion completion = {});
    // A download whose partial file is kept in `partialFolder` (made when missing) rather than the
    // temporary folder: a folder beside the destination lets the finished file move into place
    // without a copy, and the resume data names a file there. A continuation from that resume
    // data that finds the partial file gone starts again in the same folder.
    URLSessionDownloadTaskPtr downloadTaskIntoFolder(const URLRequest &request, const QString &partialFolder,
                                                     DownloadCompletion completion = {});
    // Continues a download from resume data with a Range request (If-Range with the saved ETag or
    // Last-Modified) for the bytes after those in the partial file. A server that ignores the
    // range (200), or a 206 whose Content-Range does not start at the bytes on disk or does not
    // end inside the saved total, or whose validators (ETag, Last-Modified) changed, makes the
    // download start again from zero.
    // Resume data never holds Cookie, Authorization or Proxy-Authorization fields: the second form
    // sets `freshHeaders` (the credentials of now) on the continued request.
    URLSessionDownloadTaskPtr downloadTaskWithResumeData(const QByteArray &resumeData,
                                                         DownloadCompletion completion = {});
    URLSessionDownloadTaskPtr downloadTaskWithResumeData(const QByteArray &resumeData, const HTTPHeaders &freshHeaders,
                                                         DownloadCompletion completion = {});

    QList<URLSessionTaskPtr> allTasks() const; // tasks not yet completed
    // Lets running tasks finish, then invalidates; no new tasks.
    void finishTasksAndInvalidate();
    // Cancels every task and invalidates.
    void invalidateAndCancel();
    bool isInvalidated() const;

    struct Private;
private:
    URLSession();
    std::shared_ptr<Private> d;
};

// Reads resume data: the address, the partial file and how many bytes it holds. For callers that
// keep resume data and want to show what is on disk.
struct DownloadResumeInfo {
    QUrl url;
    QString partialFilePath;
    qint64 bytesReceived = 0;
    qint64 expectedTotalBytes = -1;
    QString etag;
    QString lastModified;
};
std::optional<DownloadResumeInfo> parseDownloadResumeData(const QByteArray &resumeData);
// The same resume data continuing at another address of the same resource (a renewed link).
// Empty when it cannot: unreadable, or without a validator (ETag or Last-Modified) by which the
// continued bytes are known to be of the content on disk.
QByteArray resumeDataForAddress(const QByteArray &resumeData, const QUrl &address);

} // namespace platform
