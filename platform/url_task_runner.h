#pragma once

// The network-thread half of the URL session: the engine that owns the QNetworkAccessManager and
// one runner per task in flight. Private to platform/.

#include "platform/content_decoding.h"
#include "platform/crypto.h"
#include "platform/dispatch_inbox.h"
#include "platform/url_session_p.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace platform {

class DirectHttpAccessManager;

// For the runner's files: an http or https address; an address fit for the log (no query values,
// no user information).
bool isHttpScheme(const QUrl &url);
QString loggableUrl(const QUrl &url);

class SessionEngine : public QObject {
public:
    explicit SessionEngine(std::shared_ptr<URLSession::Private> session);
    ~SessionEngine() override;

    // Runs `work` on the engine's thread through its event queue (from any thread), in the order
    // posted; work posted while earlier work waits goes with it. Work still queued when the
    // engine is deleted is dropped.
    static void post(SessionEngine *engine, std::function<void()> work);

    URLSession::Private &session() const { return *m_session; }
    QNetworkAccessManager *manager();
    // Every address a request of the session goes to (one with user information keeps its
    // manager from serving another session).
    void noteAddress(const QUrl &url);
    // Deletes the managers this engine thread kept for later sessions; run on it before it ends.
    static void releaseIdleManagers();
    // The session's extra authorities and those of SSL_CERT_FILE, read at the first request that
    // needs them (on the engine thread: parsing them is slow and starts the TLS back end).
    const QList<QSslCertificate> &extraCertificates();
    // The TLS set-up of the session's https requests when it has extra authorities (nullptr
    // without): made once, so every request and pooled connection shares the same one.
    const QSslConfiguration *sslConfiguration();

    void startTask(const URLSessionTaskPtr &task);
    // Cancels a task wherever it is (not started, waiting for a connection slot, running).
    void cancelTask(const URLSessionTaskPtr &task, std::function<void(const QByteArray &)> resumeDataHandler);
    // Resume data for a download in flight, without stopping it (empty when it has none).
    void produceResumeData(const URLSessionTaskPtr &task, std::function<void(const QByteArray &)> handler);
    void runnerFinished(TaskRunner *runner, const QString &hostKey);
    void shutdown();

    // Completes a task that never reached the network (or whose runner is gone).
    void completeWithoutRunner(const URLSessionTaskPtr &task, const Error &error);

protected:
    bool event(QEvent *event) override;

private:
    void launch(const URLSessionTaskPtr &task);
    static QString hostKey(const QUrl &url);
    void reapFinishedRunners();

    std::weak_ptr<URLSession::Private> m_weakSession;
    URLSession::Private *m_session;
    void releaseManager();

    QNetworkAccessManager *m_manager = nullptr;
    bool m_managerKeepsCredentials = false;
    QList<QSslCertificate> m_extraCertificates;
    bool m_extraCertificatesRead = false;
    std::optional<QSslConfiguration> m_sslConfiguration;
    QHash<QString, int> m_activePerHost;
    QHash<QString, QList<URLSessionTaskPtr>> m_waiting;
    QList<TaskRunner *> m_runners;
    QList<TaskRunner *> m_finishedRunners; // deleted by m_reaper
    QTimer m_reaper;
    WorkInbox m_inbox;
};

// Runs one task: sends its request (and the requests of redirects), feeds the body to memory,
// the delegate or the download file, keeps the idle and resource timers, and completes the task.
//
//   start -> send -> [metadata: response | redirect | resume check] -> data... -> finished
//        redirect: decide (policy, delegate) -> send again or complete with the 3xx response
//        resume:   206 at the right offset -> append;  200 -> write from zero;
//                  206 elsewhere or changed validators -> send again without a range
class TaskRunner : public QObject {
public:
    TaskRunner(SessionEngine *engine, URLSessionTaskPtr task, QString hostKey);
    ~TaskRunner() override;

    void start();
    void cancel(std::function<void(const QByteArray &)> resumeDataHandler);
    void setSuspended(bool suspended);
    void produceResumeData(std::function<void(const QByteArray &)> handler);
    void abortForShutdown();

private:
    // What Qt buffers of a reply: a download's, and a data task's (its pieces stay small).
    static constexpr qint64 kDownloadReadBufferSize = 8 * 1024 * 1024;
    static constexpr qint64 kDataReadBufferSize = 2 * 1024 * 1024;

    // ---- requests (url_task_runner_request.cpp) ----
    void send(const URLRequest &request);
    // A request with a body (from `device`, or from `bytes` when given), through the direct
    // transport when it takes it, else through the manager's sendCustomRequest.
    QNetworkReply *sendCustom(QNetworkAccessManager *nam, DirectHttpAccessManager *direct, QNetworkRequest &request,
                              const QByteArray &method, QIODevice *device, const QByteArray *bytes);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void keepInCache(QNetworkReply *reply); // a direct reply the URL cache may keep
    void onUploadProgress(qint64 sent, qint64 total);
    void onIdleTimeout();
    void onResourceTimeout();
    void timerEvent(QTimerEvent *event) override;
    // A data task's pieces wait on the delegate queue: past a backlog the reply is not read (Qt
    // stops reading the socket once its bounded buffer is full) until the delegate caught up.
    struct DataFlow {
        std::mutex mutex;
        SessionEngine *engine = nullptr; // cleared when the runner goes
        QPointer<TaskRunner> runner;
        std::atomic<qint64> pending{0};
        bool throttled = false;
    };
    bool throttleDataDelivery();
    void noteActivity() { m_lastActivity.restart(); }
    // Queues a delegate event that an event of the task soon follows (the answer to a body sent
    // whole, the end of a body received whole): it goes to the delegate queue with that one, or
    // after a short while if none comes.
    void deferReport(std::function<void()> event);

    // ---- the download file and ranged writes (url_task_runner_download.cpp) ----
    bool prepareDownloadFile();
    // Where a download's and a ranged write's bytes are read to on their way to the file.
    static QByteArray &readBuffer();
    // A ranged write task's reply: opens the file when the reply answers the range asked for.
    void takeRangedReply(const URLResponse &response);
    // Writes what the reply has at the range's offsets (or drops a refused reply's body).
    void readRangedBody();
    void postRangedProgress();
    // A reply to a continued download: true when it continues the partial file (or replaces it
    // from zero with a 200); false when the request was dropped to ask again without a range.
    bool takeResumedReply(const URLResponse &response);
    bool writeToFile(const char *data, qint64 length);
    // Keeps the file's first `offset` bytes and writes on from there.
    void cutFileTo(qint64 offset);
    // The body's hash (when asked for) starts again for a file written from its first byte; it is
    // dropped for one that continues bytes written before.
    void restartBodyHash(bool fromFirstByte);
    // Decodes a raw piece of the body when the reply is encoded; false (with the task's failure
    // set) when it cannot be decoded or grows past the ceiling.
    bool decodeBody(const QByteArray &raw, QByteArray *decoded);
    void failBody(int code, const QString &why);
    void handleRedirect(const URLResponsePtr &response);
    void continueRedirect(std::optional<URLRequest> next, const URLResponsePtr &response);
    void restartWithoutRange();
    void storeCookies(QNetworkReply *reply, const QUrl &url);
    URLResponsePtr makeResponse(QNetworkReply *reply) const;
    std::optional<Error> mapReplyError(QNetworkReply *reply) const;
    // Errors of a connection that never got as far as a reply (refused, no host, no network).
    static bool failedBeforeAnyReply(QNetworkReply::NetworkError error);
    void postDownloadProgress(bool force);
    void complete(std::optional<Error> error);
    QByteArray makeResumeData() const;
    void detachReply();

    SessionEngine *m_engine;
    std::shared_ptr<DataFlow> m_flow;
    URLSessionTaskPtr m_task;
    URLSessionTask::Private &m_t;
    QString m_hostKey;
    URLSession::Private &m_session;
    bool m_isDownload = false;
    bool m_wantsCompletionBody = false;

    QPointer<QNetworkReply> m_reply;
    QIODevice *m_uploadFile = nullptr; // the body of a file upload: the whole file or a range of it
    // Timers of the runner itself rather than QTimer objects: a request makes and ends one
    // runner, and each QTimer was an object of its own to make, connect and delete. Each fires once.
    QBasicTimer m_idleTimer;
    QBasicTimer m_resourceTimer;
    QBasicTimer m_reportTimer; // flushes a deferred report (deferReport)
    QElapsedTimer m_lastActivity;
    qint64 m_idleTimeoutMs = 0;

    // Outcome flags set before a reply is aborted.
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_restartPending = false;
    bool m_completed = false;
    bool m_suspended = false;
    bool m_draining = false; // the reply finished: what it buffered is read whatever the backlog
    std::function<void(const QByteArray &)> m_resumeDataHandler;
    bool m_wantResumeData = false;

    // Current reply state.
    bool m_redirecting = false;
    bool m_responseSeen = false;
    bool m_contentEncoded = false;
    std::unique_ptr<ContentDecoder> m_decoder;   // set while the reply's encoding is undone
    bool m_unsupportedEncoding = false;
    qint64 m_bodyCeiling = 0;                    // decoded bytes a data task may receive; 0: none
    std::optional<Error> m_bodyError;            // decoding failure or ceiling, set before abort
    qint64 m_contentLength = -1;
    qint64 m_replyBytes = 0;
    int m_redirectCount = 0;
    QByteArray m_body;
    QByteArray m_redirectBody;
    URLResponsePtr m_redirectResponse;

    // Ranged write state.
    struct RangedProgress {
        std::atomic<qint64> written{0};
        std::atomic<bool> pending{false};
        qint64 delivered = 0; // on the delegate queue only
    };
    bool m_rangedWrite = false;
    bool m_rangeAccepted = false;
    int m_rangeFd = -1;
    qint64 m_rangeWritten = 0;
    std::shared_ptr<RangedProgress> m_rangedProgress;

    // Download state.
    QFile m_file;
    QString m_filePath;
    qint64 m_rangeOffset = 0; // bytes already on disk asked from the server
    qint64 m_resumeTotal = -1; // the resource's size saved with the resume data; -1: unknown
    int m_refusedContinuation = 0; // the HTTP status of an error answering a continuation
    QString m_validatorEtag;
    QString m_validatorLastModified;
    qint64 m_fileBytes = 0;
    std::optional<crypto::Sha1> m_bodyHash; // of every byte written since the file's first
    qint64 m_progressReported = 0;
    QElapsedTimer m_progressClock;
    qint64 m_uploadReported = 0;
    QElapsedTimer m_uploadClock;
    QList<QSslError> m_sslErrors;
    std::optional<Error> m_fileError;
};

} // namespace platform
