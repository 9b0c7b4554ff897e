#pragma once

#include "platform/dispatch.h"
#include "transfer/AFDownloadOperation.h"
#include "transfer/AFTransferManager.h"

#include <QList>

#include <condition_variable>
#include <mutex>

namespace tests {

// A download operation driven by the test: it runs (task status 1) until the test completes or
// fails it, or until it is paused, suspended or cancelled, as the real operation does.
class FakeDownloadOperation : public AFDownloadOperation {
public:
    FakeDownloadOperation(AFTransferTaskPtr task, qint64 threads) : m_task(std::move(task)), m_threads(threads) {}

    AFTransferTaskPtr task() const override { return m_task; }
    qint64 threadCount() const override { return m_threads; }
    platform::OptionalError error() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }
    void setProgressBlock(ProgressBlock block) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress = std::move(block);
    }
    void pauseOperation() override { stop(AFTransferTask::Paused, std::nullopt); }
    void suspendForScheduling() override { stop(AFTransferTask::Waiting, std::nullopt); }
    void resumeOperation() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_resumes;
    }
    void cancel() override
    {
        platform::Operation::cancel();
        stop(-1, platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled, QStringLiteral("下载已暂停")));
    }

    // ---- driving it ----
    void complete() { stop(AFTransferTask::Completed, std::nullopt); }
    void fail(const platform::Error &error) { stop(AFTransferTask::Failed, error); }
    // Posts a progress report to the main queue, as the real operation does.
    void report(qint64 transferred, qint64 total, double speed)
    {
        ProgressBlock block;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            block = m_progress;
        }
        if (block)
            platform::runOnMain([block, transferred, total, speed] { block(transferred, total, speed); });
    }
    bool hasStarted() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }
    int resumes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_resumes;
    }

protected:
    void main() override
    {
        // The task runs before anyone can see the operation started: a cancel right after the
        // start must not be overwritten by it.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stopped) {
                m_task->setStatus(AFTransferTask::Running);
                m_task->setError(std::nullopt);
            }
            m_started = true;
        }
        platform::BlockingWaitScope blocking;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopped && !isCancelled())
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
    }

private:
    void stop(qint64 status, const platform::OptionalError &error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        m_error = error;
        if (status >= 0)
            m_task->setStatus(status);
        else if (m_task->status() != AFTransferTask::Completed && m_task->status() != AFTransferTask::Failed)
            m_task->setStatus(AFTransferTask::Paused);
        if (status == AFTransferTask::Failed)
            m_task->setError(error);
        m_wake.notify_all();
        // A queued operation that never ran ends here too.
        if (!m_started)
            platform::Operation::cancel();
    }

    AFTransferTaskPtr m_task;
    qint64 m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    ProgressBlock m_progress;
    platform::OptionalError m_error;
    bool m_started = false;
    bool m_stopped = false;
    int m_resumes = 0;
};

// Makes fake operations for a manager and keeps them for the test.
class FakeOperations {
public:
    // The factory holds the list, not this object: a manager can outlive the test that made it
    // (work it queued may still ask for an operation), and must then never reach a freed fixture.
    void install(const std::shared_ptr<AFTransferManager> &manager)
    {
        manager->setDownloadOperationFactory([state = m_state](const AFTransferTaskPtr &task, qint64 threads) {
            auto operation = std::make_shared<FakeDownloadOperation>(task, threads);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->made.append(operation);
            return operation;
        });
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->made.clear();
    }
    QList<std::shared_ptr<FakeDownloadOperation>> made() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->made;
    }
    std::shared_ptr<FakeDownloadOperation> forTask(const AFTransferTaskPtr &task) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (auto it = m_state->made.crbegin(); it != m_state->made.crend(); ++it) {
            if ((*it)->task() == task)
                return *it;
        }
        return nullptr;
    }

private:
    struct State {
        std::mutex mutex;
        QList<std::shared_ptr<FakeDownloadOperation>> made;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tests
