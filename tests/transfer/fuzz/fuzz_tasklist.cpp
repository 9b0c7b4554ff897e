// Feeds arbitrary bytes to the reader of the saved download list, strictly and in its
// compatibility form. Whatever comes back is walked as the manager would after loading.
#include "transfer/AFTaskListFile.h"

#include <cstddef>
#include <cstdint>

namespace {

void walk(const AFTransferTaskPtr &task)
{
    task->resetInterruptedChildFiles();
    (void)task->progress();
    (void)task->pendingChildFiles();
    (void)task->failedChildFiles();
    if (const auto files = task->childFiles()) {
        for (const AFFileNodePtr &file : *files)
            (void)task->relativePathForFile(file);
    }
    // Whatever was read can be written again.
    (void)AFTaskListFile::encode({task});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto &result : {AFTaskListFile::decode(bytes), AFTaskListFile::decodeCompatible(bytes)}) {
        if (result.tasks) {
            for (const AFTransferTaskPtr &task : *result.tasks)
                walk(task);
        } else if (!result.error || result.error->code == 0) {
            __builtin_trap(); // a failure without an error value
        }
    }
    return 0;
}
