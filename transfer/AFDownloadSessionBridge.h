#pragma once

#include "platform/url_session.h"

#include <QHash>
#include <QList>

#include <memory>
#include <mutex>

class AFMultiThreadDownloadOperation;

// A download's URL session: the idle time-out catches stalls, nothing limits the whole transfer (a
// large file may take hours), bodies go to files, and every request passes the login-cookie gate.
platform::URLSessionPtr makeDownloadSession(double idleTimeout, int connectionsPerHost,
                                            std::weak_ptr<platform::URLSessionDelegate> delegate);

// The URL session's delegate for one download operation: hands each event to the operation while
// it is alive (the session holds its delegate weakly, the bridge holds the operation weakly).
class AFDownloadSessionBridge : public platform::URLSessionDelegate {
public:
    explicit AFDownloadSessionBridge(std::weak_ptr<AFMultiThreadDownloadOperation> operation)
        : m_operation(std::move(operation)) {}

    // Each event goes to the operation, if it is still there.
    using Session = platform::URLSession;
    using Task = platform::URLSessionTask;
    using Error = platform::OptionalError;
    void taskDidCompleteWithError(Session &, Task &, const Error &) override;
    void dataTaskDidReceiveResponse(Session &, platform::URLSessionDataTask &, const platform::URLResponse &) override;
    void dataTaskDidWriteToFile(Session &, platform::URLSessionDataTask &, qint64) override;
    void downloadTaskDidWriteData(Session &, platform::URLSessionDownloadTask &, qint64, qint64, qint64) override;
    void downloadTaskDidFinishDownloadingToURL(Session &, platform::URLSessionDownloadTask &, const QString &) override;

private:
    std::weak_ptr<AFMultiThreadDownloadOperation> m_operation;
};

// One URL session that the one-stream downloads of a manager share, as the delegate of its
// session: each event goes to the bridge registered for its task, until the task's end. A small
// file then costs no session of its own (a delegate queue made and dropped, an engine started and
// waited for at its end). The session is invalidated when the last holder lets it go.
class AFSharedDownloadSession : public platform::URLSessionDelegate {
public:
    // More connections to one host than the manager runs one-stream downloads at once (ten tasks,
    // five children of a folder each): a download never waits for another's connection.
    static constexpr int kConnectionsPerHost = 64;
    // Downloads whose events are handled at once (each task's events stay in order).
    static constexpr int kDelegateWidth = 8;

    static std::shared_ptr<AFSharedDownloadSession> create(double idleTimeout);
    ~AFSharedDownloadSession() override;

    double idleTimeout() const { return m_idleTimeout; }
    const platform::URLSessionPtr &session() const { return m_session; }
    // Hands the task's events to `bridge` from now until the task has ended.
    void add(const platform::URLSessionTask &task, std::shared_ptr<AFDownloadSessionBridge> bridge);
    // Downloads whose task runs on the session now (added and not yet ended).
    qsizetype runningCount() const;

    using Session = platform::URLSession;
    using Task = platform::URLSessionTask;
    using Error = platform::OptionalError;
    void taskDidCompleteWithError(Session &, Task &, const Error &) override;
    void dataTaskDidReceiveResponse(Session &, platform::URLSessionDataTask &, const platform::URLResponse &) override;
    void dataTaskDidWriteToFile(Session &, platform::URLSessionDataTask &, qint64) override;
    void downloadTaskDidWriteData(Session &, platform::URLSessionDownloadTask &, qint64, qint64, qint64) override;
    void downloadTaskDidFinishDownloadingToURL(Session &, platform::URLSessionDownloadTask &, const QString &) override;

private:
    explicit AFSharedDownloadSession(double idleTimeout) : m_idleTimeout(idleTimeout) {}
    std::shared_ptr<AFDownloadSessionBridge> bridgeFor(const Task &task) const;

    const double m_idleTimeout;
    platform::URLSessionPtr m_session;
    mutable std::mutex m_mutex;
    QHash<quint64, std::shared_ptr<AFDownloadSessionBridge>> m_bridges; // by task identifier
};

// The sessions that the one-stream downloads of a manager share: a few, each with a network thread
// of its own. A folder's files download five at a time, and each file is made, written and hashed
// on the thread of its session: on one thread, the five wait for each other there. A download
// takes the session with the fewest downloads running.
class AFSharedDownloadSessions {
public:
    static constexpr int kSessions = 2;

    explicit AFSharedDownloadSessions(double idleTimeout);

    // The session for the next download: the one with the fewest downloads running; among equals,
    // the first after the one handed out last (downloads started together are not yet running).
    std::shared_ptr<AFSharedDownloadSession> take();

    // The rule take() follows: the index of the fewest in `running` (downloads on each session),
    // looked for from index `from` on, round the end.
    static int leastBusy(const QList<qsizetype> &running, int from);

private:
    std::mutex m_mutex;
    QList<std::shared_ptr<AFSharedDownloadSession>> m_sessions;
    int m_next = 0;
};
