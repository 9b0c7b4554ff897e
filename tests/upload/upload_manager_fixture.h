#pragma once

#include "platform/notification_center.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadManager.h"
#include "upload/AFUploadScheduler.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace uploadmanagertest {

// An upload operation that sends nothing: it leaves its queue at once and stays registered with
// the manager; the test reports its statuses through handleTaskStatusChange, as its status block
// would.
class QuietUploadOperation : public AFSingleThreadUploadOperation {
public:
    using AFSingleThreadUploadOperation::AFSingleThreadUploadOperation;

protected:
    void main() override { completeOperation(); }
};

// One ordered log of what the manager told its delegate and posted: "delegate.add A",
// "note.added A", "delegate.update A", ...
struct EventLog {
    QStringList events;
    QStringList named(const QString &prefix) const { return events.filter(prefix); }
};

class RecordingDelegate : public AFUploadManagerDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<EventLog> log) : m_log(std::move(log)) {}
    void uploadManagerDidAddTask(AFUploadManager *, const AFTransferTaskPtr &task) override { note("delegate.add", task); }
    void uploadManagerDidUpdateTask(AFUploadManager *, const AFTransferTaskPtr &task) override { note("delegate.update", task); }
    void uploadManagerDidCompleteTask(AFUploadManager *, const AFTransferTaskPtr &task) override { note("delegate.complete", task); }
    void uploadManagerDidFailTask(AFUploadManager *, const AFTransferTaskPtr &task, const platform::OptionalError &) override
    {
        note("delegate.fail", task);
    }
    void uploadManagerDidRemoveTask(AFUploadManager *, const AFTransferTaskPtr &task) override { note("delegate.remove", task); }

private:
    void note(const char *what, const AFTransferTaskPtr &task)
    {
        m_log->events.append(QStringLiteral("%1 %2").arg(QLatin1String(what), task->taskName()));
    }
    std::shared_ptr<EventLog> m_log;
};

// A folder scheduler driven by the test: it records the manager's requests and the child outcomes.
class ScriptedScheduler : public AFUploadScheduler {
public:
    QStringList calls;
    // Runs when the folder is resumed or retried, with the call's name.
    std::function<void(const QString &call, const AFTransferTaskPtr &task)> onRestart;
    void scheduleFolderUpload(const AFTransferTaskPtr &) override { calls.append(QStringLiteral("schedule")); }
    void pauseUploadForTask(const AFTransferTaskPtr &) override { calls.append(QStringLiteral("pause")); }
    void resumeUploadForTask(const AFTransferTaskPtr &task) override { restart(QStringLiteral("resume"), task); }
    void cancelUploadForTask(const AFTransferTaskPtr &) override { calls.append(QStringLiteral("cancel")); }
    void retryUploadForTask(const AFTransferTaskPtr &task) override { restart(QStringLiteral("retry"), task); }
    void restart(const QString &call, const AFTransferTaskPtr &task)
    {
        calls.append(call);
        if (onRestart)
            onRestart(call, task);
    }
    std::optional<QString> getCachedTargetForPath(const QString &) override { return std::nullopt; }
    void childFileDidPauseWithError(const AFFileNodePtr &file, const platform::Error &error) override
    {
        calls.append(QStringLiteral("child paused %1 %2 %3").arg(file->fileName(), error.domain).arg(error.code));
    }
    void childFileDidFailWithErrorForTask(const AFFileNodePtr &file, const platform::Error &,
                                          const AFTransferTaskPtr &) override
    {
        calls.append(QStringLiteral("child failed %1").arg(file->fileName()));
    }
    void childFileDidComplete(const AFFileNodePtr &file) override
    {
        calls.append(QStringLiteral("child completed %1").arg(file->fileName()));
    }
};

class UploadManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A manager with quiet operations and scripted schedulers; its delegate and observers log.
    std::shared_ptr<AFUploadManager> makeManager(AFUploadManager::Options options = {});
    AFUploadManager::Options quietOptions();
    // A local file of `size` bytes (name relative to the test's folder, folders made on the way).
    QString writeFile(const QString &name, qint64 size = 10);
    QString folderPath(const QString &name = QString()) const;
    // Adds a file task and returns it (the last task of the list).
    AFTransferTaskPtr addFile(const QString &name, qint64 size = 10);

    std::shared_ptr<AFUploadManager> manager;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<RecordingDelegate> delegate;
    QList<std::shared_ptr<ScriptedScheduler>> schedulers;
    QStringList startedOperations; // names of the tasks operations were made for
    int listWrites = 0;            // atomic writes of either list file
    QTemporaryDir files;

private:
    QList<platform::NotificationCenter::Token> m_tokens;
};

} // namespace uploadmanagertest
