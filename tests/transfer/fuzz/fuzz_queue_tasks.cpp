// libFuzzer target: the reader of a download queue's task file ("<identifier>_tasks.plist").
// Whatever it returns is checked as the queue checks it after loading, and can be written again.
#include "transfer/AFDownloadQueueManager.h"
#include "transfer/AFDownloadQueueTaskFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<AFTransferTaskPtr> tasks = AFDownloadQueueTaskFile::decode(bytes);
    for (const AFTransferTaskPtr &task : tasks) {
        if (!task)
            __builtin_trap(); // the reader never hands out an empty record
        (void)AFDownloadQueueManager::validateTask(task);
        (void)AFDownloadQueueManager::connectionCountForSize(task->totalSize());
        (void)task->progress();
    }
    (void)AFDownloadQueueTaskFile::encode(tasks);
    return 0;
}
