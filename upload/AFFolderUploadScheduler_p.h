#pragma once

// What the scheduler's sources share: the per-folder state and the delegate hop.
#include "platform/dispatch.h"
#include "upload/AFFolderUploadScheduler.h"

#include <QHash>
#include <QLoggingCategory>

#include <chrono>

// halvern.upload.scheduler: the passes and the targets, at debug level (off unless enabled).
Q_DECLARE_LOGGING_CATEGORY(lcUploadScheduler)

// What the scheduler keeps per folder task (on its queue).
struct AFFolderUploadScheduler::FolderState {
    QHash<QString, AFFileNodePtr> activeUploads; // fileID -> file handed on, outcome not yet in
    AFFileNodePtr largeFileUpload;               // the folder's large file in flight
    double lastSampleTime = 0;
    qint64 lastSampleSize = 0;
    // The pending files in start order, taken from the tree when a file may have become pending
    // again (scheduled, paused, reset); the passes in between go on from the first unstarted one.
    AFFileNodeList pending;
    qsizetype cursor = 0;
    bool pendingDirty = true;
    // When an outcome last computed the folder's progress (the tick computes it every second).
    std::chrono::steady_clock::time_point lastOutcomeProgress;
    // When a child's progress report last computed it, on the scheduler's clock (-1: never).
    double lastReportProgress = -1;

    // Running totals of the files that count, so that progress, status and completion cost the
    // files in flight rather than a walk of the whole tree. Outcomes keep them; anything else that
    // may change statuses behind them (scheduling, the restored record, a reset, a pause) sets
    // totalsDirty, and the next use counts the tree again.
    bool totalsDirty = true;
    qint64 totalBytes = 0;
    qint64 completedBytes = 0;
    qsizetype pendingFiles = 0; // waiting, in flight or paused
    qsizetype failedFiles = 0;
    qsizetype completedFiles = 0;
    // Files not completed whose progress counts: in flight once, or with progress of their own.
    QHash<const AFFileNode *, AFFileNodePtr> partialFiles;
};

template <typename Call>
void AFFolderUploadScheduler::tellDelegate(Call call)
{
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    std::weak_ptr<AFUploadSchedulerDelegate> weakDelegate = m_delegate;
    toMain([weakSelf, weakDelegate, call] {
        auto self = weakSelf.lock();
        auto receiver = weakDelegate.lock();
        if (self && receiver)
            call(self.get(), *receiver);
    });
}
