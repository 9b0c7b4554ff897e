#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// An operation: a unit of work that can be cancelled before or while it runs. A long operation
// checks isCancelled() between units of work. Subclasses override main(); a plain block operation
// wraps a function.
//
// Life: queued → executing (main() runs unless cancelled first) → finished. An operation that is
// cancelled while queued never runs main(); it becomes finished when its queue drops it. An
// operation becomes ready once every dependency has finished; a queue starts only ready ones.
// An asynchronous operation (see AsynchronousOperation) stays executing after main() returns,
// until it reports completion itself.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    // Where a ready operation stands among the other ready ones of its queue: a higher priority
    // starts first, operations of one priority in the order added. Any integer is accepted; these
    // are the customary steps.
    enum QueuePriority : int {
        QueuePriorityVeryLow = -8,
        QueuePriorityLow = -4,
        QueuePriorityNormal = 0,
        QueuePriorityHigh = 4,
        QueuePriorityVeryHigh = 8,
    };

    Operation();
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // Marks the operation cancelled; an executing one is told through didCancel().
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }
    // True when every dependency has finished (cancelled dependencies included).
    bool isReady() const;

    virtual bool isAsynchronous() const { return false; }

    // A name the owner can find the operation by in its queue (OperationQueue::operations()).
    QString name() const;
    void setName(const QString &name);

    // Runs the operation on the calling thread, outside any queue: main() unless cancelled; a
    // synchronous operation has finished when this returns. Does nothing once started or queued.
    void start();

    int queuePriority() const { return m_queuePriority.load(); }
    // May change while the operation waits in its queue; it then counts at the next start.
    void setQueuePriority(int priority) { m_queuePriority.store(priority); }

    // Runs once the operation has finished (also when it was dropped after a cancel), on the
    // thread that finished it. Set it before adding the operation to a queue.
    void setCompletionBlock(std::function<void()> completion);
    // This operation starts only after `dependency` has finished. Add dependencies before adding
    // the operation to a queue; the dependency may live in any queue. No cycles.
    void addDependency(const std::shared_ptr<Operation> &dependency);
    // Blocks until the operation has finished (not from inside its own main()).
    void waitUntilFinished();

    static std::shared_ptr<Operation> block(std::function<void()> work);

protected:
    virtual void main() = 0;
    // Called once, on the cancelling thread, when an operation is cancelled while executing.
    virtual void didCancel() {}
    // Moves an executing operation to finished (once; later calls do nothing).
    void finish();

private:
    friend class OperationQueue;
    struct Links;
    void watchFinish(std::function<void()> watcher);
    void setReadinessHook(std::function<void()> hook);
    void readinessChanged();

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_enqueued{false};
    std::atomic<int> m_queuePriority{QueuePriorityNormal};
    std::unique_ptr<Links> m_links;
};

using OperationPtr = std::shared_ptr<Operation>;

// An operation whose work goes on after main() returns (a network transfer, a chain of
// callbacks). main() starts the work; the operation keeps its queue slot until completeOperation()
// is called, from any thread, exactly once counting (later calls do nothing). A cancel while
// executing reaches didCancel(); the operation still completes itself.
class AsynchronousOperation : public Operation {
public:
    bool isAsynchronous() const override { return true; }

protected:
    void completeOperation() { finish(); }
};

// Runs operations by queue priority, and in the order added within one priority, with at most
// `maxConcurrentOperationCount` at once (-1: as many as the worker pool allows). A suspended queue starts nothing new; running
// operations go on. cancelAllOperations marks every queued and running operation cancelled;
// queued ones are dropped without running main(). Changing the width takes effect at once.
// Operations run on the shared dispatch worker pool; the main queue runs them one at a time on
// the Qt event loop.
class OperationQueue {
public:
    // Which of the worker pool's priorities the queue's operations run at.
    enum class QualityOfService { UserInteractive, UserInitiated, Default, Utility, Background };

    explicit OperationQueue(QString name = {}, int maxConcurrentOperationCount = -1);
    ~OperationQueue(); // cancels what is queued and waits for running operations
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    // The main operation queue: operations run one at a time on the Qt event loop. Its width
    // stays 1.
    static OperationQueue *mainQueue();

    QString name() const;
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    QualityOfService qualityOfService() const;
    // Applies to operations started afterwards. The main queue keeps the main thread.
    void setQualityOfService(QualityOfService quality);
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // An operation joins one queue once; adding it again, or a finished one, does nothing.
    void addOperation(OperationPtr operation);
    void addOperation(std::function<void()> work);
    void cancelAllOperations();
    int operationCount() const; // queued plus running
    // The queued and running operations, running ones first, then in the order added.
    std::vector<OperationPtr> operations() const;
    // Blocks until nothing is queued or running (not to be called from one of its operations:
    // it returns at once there). On the main queue from the main thread it spins the event loop.
    void waitUntilAllOperationsAreFinished();

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace platform
