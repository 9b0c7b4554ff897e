/*
 * Joins an optimiser to a resource monitor whose figures are set by hand and to a delegate that
 * lists the calls it gets. A test sets the figures, drives the optimiser and calls settle before
 * it looks at results. Delegate calls are then read from the recorder, and the optimiser's own
 * event list is counted through events. The recorder's mutex guards its list when calls and reads
 * happen on different threads.
 */
#pragma once

// The large-folder optimiser's tests: file nodes and folders of them, a delegate that records its
// calls with the thread they came on, and a fixture with a resource monitor whose figures the test
// sets.
#include "upload/AFLargeFolderOptimizer.h"

#include "app/AFResourceMonitor.h"
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <utility>

namespace largefoldertest {

using namespace std::chrono_literals;
constexpr qint64 MiB = 1048576;
constexpr qint64 GiB = 1073741824;

// The name doubles as the file identifier, so nodes that must stay distinct need different names.
inline AFFileNodePtr fileNode(const QString &name, qint64 size)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileName(name);
    node->setFileSize(size);
    node->setFileID(name);
    return node;
}

// folderWith(3) holds f0.bin, f1.bin and f2.bin of 1024 bytes each. Only the child file list is
// set, not a file tree, and the destination is empty.
inline AFTransferTaskPtr folderWith(int count, qint64 sizeEach = 1024, qint64 itemType = AFTransferTask::Folder)
{
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("big"), QStringLiteral("/tmp/big"), QString(), itemType);
    AFFileNodeList files;
    for (int i = 0; i < count; ++i)
        files.append(fileNode(QStringLiteral("f%1.bin").arg(i), sizeEach));
    task->setChildFiles(files);
    return task;
}

// Keeps the delegate calls in the order they were added. The value is the batch index for "start",
// the new concurrency for "concurrency" and 0 for "warning"; the text carries the reason or the
// warning.
struct Recorder : AFLargeFolderOptimizerDelegate {
    struct Call {
        QString kind;
        qint64 value = 0;
        std::optional<QString> text;
        bool onMain = false;
    };
    std::mutex mutex;
    QList<Call> calls;
    void add(Call call)
    {
        // The thread has to be asked for here, on the thread that delivers the call; a later
        // reader would only learn about its own.
        call.onMain = platform::isMainThread();
        std::lock_guard lock(mutex);
        calls.append(call);
    }
    void optimizerDidStartBatch(AFLargeFolderOptimizer &, const AFBatchTaskPtr &batch, const AFTransferTaskPtr &) override
    {
        add({QStringLiteral("start"), batch->batchIndex(), std::nullopt});
    }
    void optimizerDidAdjustConcurrency(AFLargeFolderOptimizer &, qint64 concurrency, const std::optional<QString> &reason) override
    {
        add({QStringLiteral("concurrency"), concurrency, reason});
    }
    void optimizerDidDetectResourceWarning(AFLargeFolderOptimizer &, const QString &warning) override
    {
        add({QStringLiteral("warning"), 0, warning});
    }
    QList<Call> taken()
    {
        std::lock_guard lock(mutex);
        // Reading empties the list, so a second call returns just what came in between. count()
        // leaves the list as it is.
        return std::exchange(calls, {});
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

class LargeFolderOptimizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AFLargeFolderConfig config = AFLargeFolderConfig::defaultConfig();
        // Changed before the optimiser is built, so it starts with monitoring off.
        config.enableResourceMonitoring = false;
        optimizer = std::make_shared<AFLargeFolderOptimizer>(config);
        monitor = std::make_shared<AFResourceMonitor>();
        optimizer->setResourceMonitor(monitor);
        // The fixture holds its own reference, so the recorder lives through the test whatever the
        // optimiser keeps.
        recorder = std::make_shared<Recorder>();
        optimizer->setDelegate(recorder);
    }
    void setBatchInterval(double seconds)
    {
        // Changes one field of the current configuration and puts it back, so the other settings,
        // such as monitoring being off, stay.
        AFLargeFolderConfig config = optimizer->config();
        config.batchInterval = seconds;
        optimizer->setConfig(config);
    }
    void settle()
    {
        // The queue is drained first because its work may post to the main queue, which the short
        // spin then runs. Work posted back to the optimiser's queue during the spin is not waited
        // for.
        optimizer->optimizerQueue()->sync([] {});
        tests::spinFor(5ms);
    }
    // Sets all five figures each time: leaving out the last two arguments resets pressure to false
    // and disk to 0 rather than keeping earlier values.
    void figures(double memory, double cpu, double load, bool pressure = false, double disk = 0)
    {
        monitor->setCurrentMemoryUsage(memory);
        monitor->setCpuUsage(cpu);
        monitor->setSystemLoad(load);
        monitor->setIsUnderMemoryPressure(pressure);
        monitor->setDiskIOPressure(disk);
    }
    int events(const QString &name) const
    {
        int count = 0;
        // Each match adds 1, as the comparison's bool converts to an int.
        for (const QVariant &event : optimizer->optimizationEvents())
            count += event.toMap().value(QStringLiteral("event")).toString() == name;
        return count;
    }
    std::shared_ptr<AFLargeFolderOptimizer> optimizer;
    std::shared_ptr<AFResourceMonitor> monitor;
    std::shared_ptr<Recorder> recorder;
};

} // namespace largefoldertest
