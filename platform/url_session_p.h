#pragma once

// Internals shared by the URL session's files; not for use outside platform/.

#include "platform/url_session.h"

#include <QLoggingCategory>

#include <atomic>
#include <deque>
#include <mutex>

class QThread;

#include "platform/tsan.h"

Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace platform {

class SessionEngine;
class TaskRunner;

// Runs one task's events on the delegate queue in the order they were posted, while events of
// different tasks may run side by side on a queue wider than one.
class EventChannel : public std::enable_shared_from_this<EventChannel> {
public:
    EventChannel(OperationQueue *queue, std::shared_ptr<OperationQueue> keepAlive)
        : m_queue(queue), m_keepAlive(std::move(keepAlive)) {}
    void post(std::function<void()> event);
    // Queues `event` behind the others without waking the delegate queue for it: it runs with
    // the next event posted, or once flush() is called.
    void postDeferred(std::function<void()> event);
    // Wakes the delegate queue for deferred events that still wait.
    void flush();

private:
    void schedule();
    void drain();
    OperationQueue *m_queue;
    std::shared_ptr<OperationQueue> m_keepAlive;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_events;
    bool m_scheduled = false;
};

// What resume data holds.
struct ResumeState {
    URLRequest request;
    QString partialFilePath;
    qint64 bytesReceived = 0;
    qint64 expectedTotalBytes = -1;
    QString etag;
    QString lastModified;
};
QByteArray encodeResumeData(const ResumeState &state);
std::optional<ResumeState> decodeResumeData(const QByteArray &data);

struct URLSessionTask::Private {
    quint64 identifier = 0;
    Kind kind = Kind::Data;
    std::weak_ptr<URLSession::Private> session;
    std::shared_ptr<EventChannel> channel;

    mutable std::mutex mutex;
    URLRequest originalRequest;
    URLRequest currentRequest;
    URLResponsePtr response;
    OptionalError error;
    QString description;
    QVariantMap properties;

    // Suspended -> Running <-> Suspended; Running/Suspended -> Canceling (compare-and-swap, so a
    // cancel never overwrites Completed); the network thread stores Completed.
    std::atomic<State> state{State::Suspended};
    std::atomic<bool> started{false};
    std::atomic<qint64> received{0};
    std::atomic<qint64> expectedToReceive{-1};
    std::atomic<qint64> sent{0};
    std::atomic<qint64> expectedToSend{0};

    // How the body is sent (upload tasks; a data task uses the request's own body).
    QByteArray uploadBody;
    QString uploadFilePath;
    qint64 uploadFileOffset = 0;
    qint64 uploadFileLength = -1; // -1: the whole file
    bool hasUploadBody = false;

    URLSession::DataCompletion dataCompletion;
    URLSession::DownloadCompletion downloadCompletion;
    std::optional<ResumeState> resumeFrom; // download from resume data
    QString partialFolder;                 // where a new partial file goes; empty: the temporary folder
    std::optional<RangedWriteTarget> rangedWrite; // a data task writing its body into a file
    bool invalidResumeData = false;
    bool hashesBody = false;                // set before the task starts
    std::optional<QByteArray> bodySHA1;     // under `mutex`: set by the network thread at the end

    // Network thread only.
    TaskRunner *runner = nullptr;
};

struct URLSession::Private : std::enable_shared_from_this<URLSession::Private> {
    URLSessionConfiguration configuration;
    OperationQueue *delegateQueue = nullptr;
    std::shared_ptr<OperationQueue> ownQueue;
    std::weak_ptr<URLSession> publicSession;
    std::shared_ptr<EventChannel> sessionChannel;

    // Set in create(); cleared by shutdown() while other threads may be posting work.
    std::mutex engineMutex;
    QThread *thread = nullptr;
    SessionEngine *engine = nullptr;

    mutable std::mutex mutex;
    QHash<quint64, URLSessionTaskPtr> tasks; // not yet completed
    bool invalidated = false;
    bool invalidationReported = false;
    URLSession::RedirectPolicy redirectPolicy;
    URLSession::RequestHeaderFilter requestHeaderFilter;
    // Read on the network thread and by callers, dropped on the delegate queue after invalidation.
    std::weak_ptr<URLSessionDelegate> delegate;
    std::atomic<quint64> nextIdentifier{1};

    std::weak_ptr<URLSessionDelegate> delegateRef() const {
        std::lock_guard lock(mutex);
        return delegate;
    }
    std::shared_ptr<URLSessionDelegate> lockedDelegate() const { return delegateRef().lock(); }
    // Runs `work` on the network thread; dropped once the session has shut down.
    void runOnEngine(std::function<void(SessionEngine &)> work);
    void taskCompleted(quint64 identifier);
    void reportInvalidIfDone();
    void shutdown();
};

// Builds an error of the URL domain with the failing address attached.
Error makeURLError(int code, const QUrl &url, const QString &description = {});

} // namespace platform
