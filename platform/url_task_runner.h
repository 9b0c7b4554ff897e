#pragma once

// The network-thread half of the URL session: the engine that owns the QNetworkAccessManager and
// one runner per task in flight. Private to platform/.

#include "platform/url_session_p.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>

class QNetworkAccessManager;

namespace platform {

class SessionEngine : public QObject {
public:
    explicit SessionEngine(std::shared_ptr<URLSession::Private> session);
    ~SessionEngine() override;

    // Runs `work` on the engine's thread through its event queue (from any thread). Work still
    // queued when the engine is deleted is dropped.
    static void post(SessionEngine *engine, std::function<void()> work);

    URLSession::Private &session() const { return *session_; }
    QNetworkAccessManager *manager();
    const QList<QSslCertificate> &extraCertificates() const { return extraCertificates_; }

    void startTask(const URLSessionTaskPtr &task);
    // Cancels a task wherever it is (not started, waiting for a connection slot, running).
    void cancelTask(const URLSessionTaskPtr &task, std::function<void(const QByteArray &)> resumeDataHandler);
    void runnerFinished(TaskRunner *runner, const QString &hostKey);
    void shutdown();

    // Completes a task that never reached the network (or whose runner is gone).
    void completeWithoutRunner(const URLSessionTaskPtr &task, const Error &error);

protected:
    bool event(QEvent *event) override;

private:
    void launch(const URLSessionTaskPtr &task);
    static QString hostKey(const QUrl &url);

    std::weak_ptr<URLSession::Private> weakSession_;
    URLSession::Private *session_;
    QNetworkAccessManager *manager_ = nullptr;
    QList<QSslCertificate> extraCertificates_;
    QHash<QString, int> activePerHost_;
    QHash<QString, QList<URLSessionTaskPtr>> waiting_;
    QList<TaskRunner *> runners_;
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
    void abortForShutdown();

private:
    void send(const URLRequest &request);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onUploadProgress(qint64 sent, qint64 total);
    void onIdleTimeout();
    void noteActivity() { lastActivity_.restart(); }

    bool prepareDownloadFile();
    bool writeToFile(const char *data, qint64 length);
    void handleRedirect(const URLResponsePtr &response);
    void continueRedirect(std::optional<URLRequest> next, const URLResponsePtr &response);
    void restartWithoutRange();
    void storeCookies(QNetworkReply *reply, const QUrl &url);
    URLResponsePtr makeResponse(QNetworkReply *reply) const;
    std::optional<Error> mapReplyError(QNetworkReply *reply) const;
    void postDownloadProgress(bool force);
    void complete(std::optional<Error> error);
    QByteArray makeResumeData() const;
    void detachReply();

    SessionEngine *engine_;
    URLSessionTaskPtr task_;
    URLSessionTask::Private &t_;
    QString hostKey_;
    URLSession::Private &session_;
    bool isDownload_ = false;
    bool wantsCompletionBody_ = false;

    QPointer<QNetworkReply> reply_;
    QFile *uploadFile_ = nullptr;
    QTimer idleTimer_;
    QTimer resourceTimer_;
    QElapsedTimer lastActivity_;
    qint64 idleTimeoutMs_ = 0;

    // Outcome flags set before a reply is aborted.
    bool cancelled_ = false;
    bool timedOut_ = false;
    bool restartPending_ = false;
    bool completed_ = false;
    bool suspended_ = false;
    std::function<void(const QByteArray &)> resumeDataHandler_;
    bool wantResumeData_ = false;

    // Current reply state.
    bool redirecting_ = false;
    bool responseSeen_ = false;
    bool contentEncoded_ = false;
    qint64 contentLength_ = -1;
    qint64 replyBytes_ = 0;
    int redirectCount_ = 0;
    QByteArray body_;
    QByteArray redirectBody_;
    URLResponsePtr redirectResponse_;

    // Download state.
    QFile file_;
    QString filePath_;
    qint64 rangeOffset_ = 0; // bytes already on disk asked from the server
    QString validatorEtag_;
    QString validatorLastModified_;
    qint64 fileBytes_ = 0;
    qint64 progressReported_ = 0;
    QElapsedTimer progressClock_;
    QByteArray readBuffer_;
    qint64 uploadReported_ = 0;
    QElapsedTimer uploadClock_;
    QList<QSslError> sslErrors_;
    std::optional<Error> fileError_;
};

} // namespace platform
