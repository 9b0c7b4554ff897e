/*
 * Builds a download queue whose operations, retry delays and address lookups are all played by the
 * test. makeQueue wires the options so that what the queue asks for lands in the fixture's lists.
 * A test then waits for the fake operation of a task and ends it through completeDownload or
 * failDownload, which both return once the queue shows the outcome. The list of operations is
 * guarded by a mutex; the retry and address lists have none.
 */
#include "tests/transfer/download_queue_fixture.h"

#include <QFile>

namespace tests {

void DownloadQueueTest::SetUp()
{
    ASSERT_TRUE(m_downloads.isValid());
    ASSERT_TRUE(m_tasks.isValid());
}

void DownloadQueueTest::TearDown()
{
    // Pending saves are waited for because the tasks folder is a temporary directory that goes
    // away with the fixture.
    if (queue) {
        queue->cancelAllDownloadTask();
        queue->waitForPendingSaves();
    }
    queue.reset();
    // Lets blocks already posted to the main thread run while the fixture they may refer to still
    // exists.
    spinFor(std::chrono::milliseconds(1));
}

std::shared_ptr<AFDownloadQueueManager>
DownloadQueueTest::makeQueue(const std::function<void(AFDownloadQueueManager::Options &)> &adjust)
{
    AFDownloadQueueManager::Options options;
    options.tasksFolder = tasksFolder();
    options.downloadsFolder = downloads();
    options.handOverToTransferManager = false;
    options.operationFactory = [this](const AFTransferTaskPtr &task, qint64 threads) {
        auto operation = std::make_shared<FakeDownloadOperation>(task, threads);
        std::lock_guard lock(m_mutex);
        m_operations.append(operation);
        return operation;
    };
    // Nothing is timed: the work runs only when the test calls it, with the delay kept beside it
    // for checking.
    options.runAfter = [this](double seconds, std::function<void()> work) { retries.append({seconds, std::move(work)}); };
    options.fetchDownloadURL = [this](const AFFileNodePtr &file, AFDownloadQueueManager::DownloadURLCompletion completion) {
        addressRequests.append(file);
        const QString pickCode = file->pickCode();
        const auto it = addresses.constFind(pickCode);
        if (it == addresses.cend()) {
            platform::runOnMain([completion, file] {
                completion(file->fileID(), QString(), {}, QVariant(),
                           platform::Error(QStringLiteral("AFFileOperationError"), 50003, QStringLiteral("文件不存在")));
            });
            return;
        }
        // Copied now, since the test may change the map before the posted block runs.
        const QString address = *it;
        platform::runOnMain([completion, file, address] { completion(file->fileID(), address, {}, QVariant(), std::nullopt); });
    };
    // Runs after the defaults are set, so it can replace them. With another operationFactory,
    // operationFor finds nothing.
    if (adjust)
        adjust(options);
    queue = AFDownloadQueueManager::create(QStringLiteral("default"), options);
    queue->setDelegate(recorder);
    return queue;
}

AFTransferTaskPtr DownloadQueueTest::fileTask(const QString &name, qint64 size, const QString &sha1)
{
    // Everything is derived from the name: "a.bin" gives the file ID "id-a.bin", the pick code
    // "pc-a.bin" and the path <downloads>/a.bin. Tasks of one test therefore need different names.
    auto task = AFTransferTask::downloadTaskWithName(name, QStringLiteral("http://127.0.0.1:9/file/%1").arg(name),
                                                     downloads() + QLatin1Char('/') + name);
    task->setTotalSize(size);
    task->setFileID(QStringLiteral("id-") + name);
    task->setPickCode(QStringLiteral("pc-") + name);
    task->setFileSHA1(sha1);
    task->setStatus(AFTransferTask::Waiting);
    return task;
}

std::shared_ptr<FakeDownloadOperation> DownloadQueueTest::operationFor(const AFTransferTaskPtr &task) const
{
    std::lock_guard lock(m_mutex);
    // Newest first: a retried task can have several operations, and the latest is the one to
    // drive.
    for (auto it = m_operations.crbegin(); it != m_operations.crend(); ++it) {
        if ((*it)->task() == task)
            return *it;
    }
    return nullptr;
}

bool DownloadQueueTest::waitStarted(const AFTransferTaskPtr &task)
{
    return spinUntil([&] {
        const auto operation = operationFor(task);
        return operation && operation->hasStarted();
    });
}

void DownloadQueueTest::completeDownload(const AFTransferTaskPtr &task, const QByteArray &content)
{
    const auto operation = operationFor(task);
    ASSERT_TRUE(operation);
    // The file is written before the operation ends, so it is already in place when the queue
    // handles the completion.
    QFile file(task->localPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    operation->complete();
    ASSERT_TRUE(spinUntil([&] { return queue->historyTasks().contains(task); }));
}

void DownloadQueueTest::failDownload(const AFTransferTaskPtr &task, const platform::Error &error)
{
    const auto operation = operationFor(task);
    ASSERT_TRUE(operation);
    // A failure either puts the task in the failed list or schedules another attempt. The count is
    // taken before fail, so growth from 1 to 2, say, is seen as a new retry.
    const int before = retries.size();
    operation->fail(error);
    ASSERT_TRUE(spinUntil([&] { return queue->failedTasks().contains(task) || retries.size() > before; }));
}

} // namespace tests
