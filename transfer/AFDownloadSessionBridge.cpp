/*
 * Carries URL session events to the download operations they belong to, and spreads one-stream
 * downloads over a few shared sessions. AFSharedDownloadSessions::take picks a session; a task
 * made on it is registered with add, and its events are then looked up by task identifier and
 * passed through its bridge to the operation. The completion event removes the entry, which also
 * lowers the count that the next take compares. Sessions hold their delegates weakly, so something
 * else must keep a delegate alive.
 */
#include "transfer/AFDownloadSessionBridge.h"

#include "model/AFLoginCookie.h"
#include "platform/operation_queue.h"
#include "transfer/AFMultiThreadDownloadOperation.h"

platform::URLSessionPtr makeDownloadSession(double idleTimeout, int connectionsPerHost,
                                            std::weak_ptr<platform::URLSessionDelegate> delegate)
{
    auto configuration = platform::URLSessionConfiguration::ephemeralConfiguration();
    configuration.timeoutIntervalForRequest = idleTimeout;
    configuration.timeoutIntervalForResource = 0;
    configuration.HTTPMaximumConnectionsPerHost = connectionsPerHost;
    configuration.maximumDataTaskBodySize = 0;
    platform::URLSessionPtr session = platform::URLSession::create(configuration, nullptr, std::move(delegate));
    // Installed before the session is handed out, so no task can be started on it without the
    // gate.
    AFLoginCookieGate::install(*session);
    return session;
}

void AFDownloadSessionBridge::taskDidCompleteWithError(platform::URLSession &, platform::URLSessionTask &task,
                                                       const platform::OptionalError &error)
{
    // The strong reference from lock() keeps the operation alive until its handler returns; once
    // the operation is gone, the event is dropped.
    if (auto operation = m_operation.lock()) {
        // A segmented download has a data task for each range being fetched, so the operation is
        // told which one ended; the download route passes only the error.
        if (task.kind() == platform::URLSessionTask::Kind::Download)
            operation->downloadDidComplete(error);
        else
            operation->dataTaskDidComplete(task, error);
    }
}

void AFDownloadSessionBridge::dataTaskDidReceiveResponse(platform::URLSession &, platform::URLSessionDataTask &task,
                                                         const platform::URLResponse &response)
{
    if (auto operation = m_operation.lock())
        operation->dataTaskDidReceiveResponse(task, response);
}

void AFDownloadSessionBridge::dataTaskDidWriteToFile(platform::URLSession &, platform::URLSessionDataTask &task,
                                                     qint64 totalWritten)
{
    if (auto operation = m_operation.lock())
        operation->dataTaskDidWriteToFile(task, totalWritten);
}

void AFDownloadSessionBridge::downloadTaskDidWriteData(platform::URLSession &, platform::URLSessionDownloadTask &task,
                                                       qint64, qint64 totalBytesWritten,
                                                       qint64 totalBytesExpectedToWrite)
{
    if (auto operation = m_operation.lock())
        operation->downloadDidWriteData(task, totalBytesWritten, totalBytesExpectedToWrite);
}

void AFDownloadSessionBridge::downloadTaskDidFinishDownloadingToURL(platform::URLSession &,
                                                                    platform::URLSessionDownloadTask &task,
                                                                    const QString &location)
{
    if (auto operation = m_operation.lock())
        operation->downloadDidFinish(task, location);
}

// ---- the shared session ------------------------------------------------------------------------

std::shared_ptr<AFSharedDownloadSession> AFSharedDownloadSession::create(double idleTimeout)
{
    // A shared_ptr must own the object before its session is made, because the session takes it as
    // a weak delegate and the constructor could not supply one. The constructor is private, hence
    // new instead of make_shared.
    std::shared_ptr<AFSharedDownloadSession> shared(new AFSharedDownloadSession(idleTimeout));
    shared->m_session = makeDownloadSession(idleTimeout, kConnectionsPerHost, shared);
    shared->m_session->delegateQueue()->setMaxConcurrentOperationCount(kDelegateWidth);
    return shared;
}

AFSharedDownloadSession::~AFSharedDownloadSession()
{
    if (m_session)
        m_session->invalidateAndCancel();
}

// Has to come before the task's first event, as an event that finds no bridge is dropped. A second
// add for the same identifier replaces the first.
void AFSharedDownloadSession::add(const platform::URLSessionTask &task, std::shared_ptr<AFDownloadSessionBridge> bridge)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bridges.insert(task.taskIdentifier(), std::move(bridge));
}

qsizetype AFSharedDownloadSession::runningCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bridges.size();
}

// Returns a copy of the pointer, so the lock is released before the bridge is called. Calling it
// under m_mutex would deadlock if the operation added another task from its handler, and would
// make events of separate tasks wait for each other. Null for a task that is not registered or has
// ended.
std::shared_ptr<AFDownloadSessionBridge> AFSharedDownloadSession::bridgeFor(const Task &task) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bridges.value(task.taskIdentifier());
}

void AFSharedDownloadSession::taskDidCompleteWithError(Session &session, Task &task, const Error &error)
{
    std::shared_ptr<AFDownloadSessionBridge> bridge;
    {
        // The task's last event: its bridge goes with it.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out before the bridge is told, so runningCount no longer includes this download
        // while its operation handles the end.
        bridge = m_bridges.take(task.taskIdentifier());
    }
    if (bridge)
        bridge->taskDidCompleteWithError(session, task, error);
}

void AFSharedDownloadSession::dataTaskDidReceiveResponse(Session &session, platform::URLSessionDataTask &task,
                                                         const platform::URLResponse &response)
{
    if (const auto bridge = bridgeFor(task))
        bridge->dataTaskDidReceiveResponse(session, task, response);
}

void AFSharedDownloadSession::dataTaskDidWriteToFile(Session &session, platform::URLSessionDataTask &task,
                                                     qint64 totalWritten)
{
    if (const auto bridge = bridgeFor(task))
        bridge->dataTaskDidWriteToFile(session, task, totalWritten);
}

void AFSharedDownloadSession::downloadTaskDidWriteData(Session &session, platform::URLSessionDownloadTask &task,
                                                       qint64 written, qint64 totalWritten, qint64 expected)
{
    if (const auto bridge = bridgeFor(task))
        bridge->downloadTaskDidWriteData(session, task, written, totalWritten, expected);
}

void AFSharedDownloadSession::downloadTaskDidFinishDownloadingToURL(Session &session,
                                                                    platform::URLSessionDownloadTask &task,
                                                                    const QString &location)
{
    if (const auto bridge = bridgeFor(task))
        bridge->downloadTaskDidFinishDownloadingToURL(session, task, location);
}

// ---- the sessions the downloads share ----------------------------------------------------------

AFSharedDownloadSessions::AFSharedDownloadSessions(double idleTimeout)
{
    for (int i = 0; i < kSessions; ++i)
        m_sessions.append(AFSharedDownloadSession::create(idleTimeout));
}

std::shared_ptr<AFSharedDownloadSession> AFSharedDownloadSessions::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<qsizetype> running;
    // runningCount locks the session's own mutex while m_mutex is held, so nothing may take the
    // two in the opposite order.
    for (const auto &session : std::as_const(m_sessions))
        running.append(session->runningCount());
    const int chosen = leastBusy(running, m_next);
    // With two idle sessions the first call picks 0 and sets m_next to 1, so a second call picks 1
    // even when the first download has not been added yet.
    m_next = (chosen + 1) % int(m_sessions.size());
    return m_sessions.at(chosen);
}

int AFSharedDownloadSessions::leastBusy(const QList<qsizetype> &running, int from)
{
    const int count = int(running.size());
    if (count == 0)
        return 0;
    // Brings a start outside the list into 0..count-1, negative ones too: with 3 sessions, -1
    // becomes 2 and 4 becomes 1.
    from = ((from % count) + count) % count;
    int best = from;
    for (int step = 1; step < count; ++step) {
        const int i = (from + step) % count;
        // Strictly fewer, so a tie stays with the one met first: counts 2, 1, 1 from index 2 give
        // 2, not 1.
        if (running.at(i) < running.at(best))
            best = i;
    }
    return best;
}
