// A session task's state as its callers see it, and its controls: resume, suspend, cancel and
// a download's resume data. The work itself runs on the session's engine thread.
#include "platform/url_session_p.h"
#include "platform/url_task_runner.h"

#include <mutex>

namespace platform {
// ---- task ----

URLSessionTask::URLSessionTask(std::shared_ptr<Private> priv) : d(std::move(priv)) {}
URLSessionTask::~URLSessionTask() = default;

quint64 URLSessionTask::taskIdentifier() const { return d->identifier; }
URLSessionTask::Kind URLSessionTask::kind() const { return d->kind; }
URLSessionTask::State URLSessionTask::state() const { return d->state.load(); }

URLRequest URLSessionTask::originalRequest() const {
    // Returns a copy made under the mutex, so the caller's value stays whole even if the network
    // thread replaces the stored one right after.
    std::lock_guard lock(d->mutex);
    return d->originalRequest;
}
URLRequest URLSessionTask::currentRequest() const {
    std::lock_guard lock(d->mutex);
    return d->currentRequest;
}
URLResponsePtr URLSessionTask::response() const {
    std::lock_guard lock(d->mutex);
    return d->response;
}
OptionalError URLSessionTask::error() const {
    // completeWithoutRunner() marks the task Completed before it stores the error, so the
    // completion callback, not state(), tells a caller that the error is in place.
    std::lock_guard lock(d->mutex);
    return d->error;
}

// The four counters are separate atomics read without the mutex, so two calls in a row may
// describe different moments.
qint64 URLSessionTask::countOfBytesReceived() const { return d->received.load(); }
qint64 URLSessionTask::countOfBytesExpectedToReceive() const { return d->expectedToReceive.load(); }
qint64 URLSessionTask::countOfBytesSent() const { return d->sent.load(); }
qint64 URLSessionTask::countOfBytesExpectedToSend() const { return d->expectedToSend.load(); }

QString URLSessionTask::taskDescription() const {
    std::lock_guard lock(d->mutex);
    return d->description;
}
void URLSessionTask::setTaskDescription(const QString &description) {
    std::lock_guard lock(d->mutex);
    d->description = description;
}
QVariant URLSessionTask::property(const QString &key) const {
    std::lock_guard lock(d->mutex);
    return d->properties.value(key);
}
void URLSessionTask::setProperty(const QString &key, const QVariant &value) {
    std::lock_guard lock(d->mutex);
    d->properties.insert(key, value);
}

void URLSessionTask::resume() {
    auto session = d->session.lock();
    if (!session)
        return;
    // Only a Suspended task passes: a second resume(), or one after cancel() or completion,
    // changes nothing and posts no work.
    State expected = State::Suspended;
    if (!d->state.compare_exchange_strong(expected, State::Running))
        return;
    auto self = shared_from_this();
    // The first resume() hands the task to the engine exactly once; later ones only lift the
    // pause, since starting again would give one task two runners.
    if (!d->started.exchange(true)) {
        session->runOnEngine([self](SessionEngine &engine) { engine.startTask(self); });
    } else {
        session->runOnEngine([self](SessionEngine &) {
            // `runner` belongs to the network thread, so it is tested here and not in the caller.
            // It is null while the task still waits for a connection slot of its host.
            if (self->d->runner)
                self->d->runner->setSuspended(false);
        });
    }
}

void URLSessionTask::suspend() {
    auto session = d->session.lock();
    if (!session)
        return;
    State expected = State::Running;
    if (!d->state.compare_exchange_strong(expected, State::Suspended))
        return;
    auto self = shared_from_this();
    session->runOnEngine([self](SessionEngine &) {
        if (self->d->runner)
            self->d->runner->setSuspended(true);
    });
}

namespace {
// Moves a task that is neither completed nor already being cancelled to Canceling. A plain
// load-then-store would let a completion on the network thread in between be overwritten, and
// the task would then be completed a second time as cancelled.
bool beginCanceling(std::atomic<URLSessionTask::State> &state) {
    // A failed exchange reloads `s`, so the test runs again on the fresh value. If `s` was Running
    // and the network thread stores Completed meanwhile, the exchange fails, `s` becomes Completed
    // and the result is false.
    auto s = state.load();
    do {
        if (s == URLSessionTask::State::Completed || s == URLSessionTask::State::Canceling)
            return false;
    } while (!state.compare_exchange_weak(s, URLSessionTask::State::Canceling));
    return true;
}
} // namespace

void URLSessionTask::cancel() {
    auto session = d->session.lock();
    if (!session || !beginCanceling(d->state))
        return;
    auto self = shared_from_this();
    // With no handler, cancelTask() posts no resume data. A task without a runner is taken out of
    // the waiting lists and completed as cancelled there.
    session->runOnEngine([self](SessionEngine &engine) { engine.cancelTask(self, {}); });
}

void URLSessionDownloadTask::cancelByProducingResumeData(std::function<void(const QByteArray &)> completionHandler) {
    auto session = d->session.lock();
    if (!session || !beginCanceling(d->state)) {
        // A task already completed or being cancelled still answers, with empty data on its
        // channel, so the caller isn't left waiting. Once the session is gone the handler is not
        // called.
        if (completionHandler && session)
            d->channel->post([completionHandler] { completionHandler({}); });
        return;
    }
    auto self = shared_from_this();
    session->runOnEngine([self, completionHandler](SessionEngine &engine) {
        // Replaces a missing handler with one that does nothing, so the engine gets a callable
        // function here, unlike from cancel().
        engine.cancelTask(self, completionHandler ? completionHandler : [](const QByteArray &) {});
    });
}

void URLSessionDownloadTask::produceResumeData(std::function<void(const QByteArray &)> handler) {
    if (!handler)
        return;
    auto session = d->session.lock();
    if (!session)
        return;
    auto self = shared_from_this();
    // The state is left alone, so the download goes on. The engine answers with empty data if the
    // task has no runner or has completed.
    session->runOnEngine([self, handler](SessionEngine &engine) { engine.produceResumeData(self, handler); });
}

void URLSessionDownloadTask::setHashesBody(bool hashes) {
    // Written without the mutex, so it has to be called before the first resume().
    d->hashesBody = hashes;
}

std::optional<QByteArray> URLSessionDownloadTask::bodySHA1() const {
    std::lock_guard lock(d->mutex);
    return d->bodySHA1;
}

} // namespace platform
