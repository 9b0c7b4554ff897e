#pragma once

#include "platform/error.h"
#include "platform/operation_queue.h"
#include "transfer/AFTransferTask.h"

#include <functional>
#include <memory>

// What the download manager needs of the operation that downloads one file of a task:
//
//   start (queue) → running ──pauseOperation──────────→ finished, task paused (3)
//                     │     ──suspendForScheduling────→ finished, task waiting (0)
//                     │     ──cancel──────────────────→ finished, error -999 "下载已暂停"
//                     ├── verifying (progress speed < 0)
//                     └── completed (task 4, no error) | failed (task 5, error set)
//
// The progress block runs on the main queue with (transferred, total, speed): a speed of 0 or
// more is bytes per second, below 0 and above -999 the negated fraction of the hash check done,
// -999 the failure signal. A block set with setProgressBlockOnReportingThread runs instead where
// the report is made (the download's own threads, before its completion block for the last
// report), for a receiver that is safe on any thread and has no need of the main queue. The operation's completion block (platform::Operation) runs once when
// it finishes, whatever the way. `cancel` here is the download's own cancellation (it saves its
// resume data and finishes); implementations also mark the base operation cancelled.
class AFDownloadOperation : public platform::Operation {
public:
    using ProgressBlock = std::function<void(qint64 transferred, qint64 total, double speed)>;

    virtual AFTransferTaskPtr task() const = 0;
    virtual platform::OptionalError error() const = 0;
    virtual void setProgressBlock(ProgressBlock block) = 0;
    // Operations that always report on the main queue keep doing so.
    virtual void setProgressBlockOnReportingThread(ProgressBlock block) { setProgressBlock(std::move(block)); }
    virtual void pauseOperation() = 0;
    virtual void suspendForScheduling() = 0;
    virtual void resumeOperation() = 0;
    virtual void cancel() = 0;
    virtual qint64 threadCount() const = 0;
};

using AFDownloadOperationPtr = std::shared_ptr<AFDownloadOperation>;

// Makes the operation for a task and a number of connections (none: no operation can be made).
using AFDownloadOperationFactory =
    std::function<AFDownloadOperationPtr(const AFTransferTaskPtr &task, qint64 threadCount)>;
