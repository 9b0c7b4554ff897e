#pragma once

#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/transfer/fake_download_operation.h"
#include "transfer/AFDownloadQueueManager.h"

#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace tests {

// What a download queue told its delegate, in order (main thread).
struct QueueRecorder : AFDownloadTaskDelegate {
    QList<QPair<QString, qint64>> statuses;      // task name, status
    QList<QPair<QString, float>> progress;       // task name, fraction
    QList<QPair<QString, float>> speeds;         // task name, bytes per second
    int completedAll = 0;

    void downloadTaskDidChangeToStatus(const AFTransferTaskPtr &task, qint64 status) override
    {
        statuses.append({task->taskName(), status});
    }
    void downloadTaskDidChangeToProgress(const AFTransferTaskPtr &task, float value) override
    {
        progress.append({task->taskName(), value});
    }
    void downloadTaskDidChangeToSpeed(const AFTransferTaskPtr &task, float value) override
    {
        speeds.append({task->taskName(), value});
    }
    void completedAllDownloadTask() override { ++completedAll; }
    QList<qint64> statusesOf(const QString &name) const
    {
        QList<qint64> list;
        for (const auto &entry : statuses) {
            if (entry.first == name)
                list.append(entry.second);
        }
        return list;
    }
};

// A download queue of its own (not in the registry) with fake operations, a scripted address
// service, retries collected instead of timed, and temporary task and download folders.
class DownloadQueueTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the queue (loading its task file); `adjust` may change the options first.
    std::shared_ptr<AFDownloadQueueManager> makeQueue(const std::function<void(AFDownloadQueueManager::Options &)> &adjust = {});
    // A waiting file task with an address and a path in the downloads folder.
    AFTransferTaskPtr fileTask(const QString &name, qint64 size = 1000, const QString &sha1 = QString());
    std::shared_ptr<FakeDownloadOperation> operationFor(const AFTransferTaskPtr &task) const;
    // Completes or fails the task's operation and waits until the queue took the result.
    void completeDownload(const AFTransferTaskPtr &task, const QByteArray &content = QByteArray("data"));
    void failDownload(const AFTransferTaskPtr &task, const platform::Error &error);
    // Waits until the operation queue started the task's operation.
    bool waitStarted(const AFTransferTaskPtr &task);
    QString downloads() const { return m_downloads.path(); }
    // Made by the queue when it first asks for its file.
    QString tasksFolder() const { return m_tasks.path() + QStringLiteral("/DownloadTasks"); }
    QString tasksFile() const { return tasksFolder() + QStringLiteral("/default_tasks.plist"); }

    std::shared_ptr<AFDownloadQueueManager> queue;
    std::shared_ptr<QueueRecorder> recorder = std::make_shared<QueueRecorder>();
    // Retries scheduled by the queue: delay and work, in order.
    QList<QPair<double, std::function<void()>>> retries;
    // Address replies: pick code → (address, error); a missing pick code answers an error.
    QHash<QString, QString> addresses;
    QList<AFFileNodePtr> addressRequests;

private:
    QTemporaryDir m_downloads;
    QTemporaryDir m_tasks;
    mutable std::mutex m_mutex;
    QList<std::shared_ptr<FakeDownloadOperation>> m_operations;
};

} // namespace tests
