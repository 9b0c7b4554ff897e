// Feeds arbitrary bytes to the reader of a folder's resume file (main.plist). What it accepts is
// applied to a task and walked as the scheduler would: admission order, byte sums, child folder
// paths, and a save of the result.
#include "platform/property_list.h"
#include "transfer/AFFolderChildIndex.h"
#include "transfer/AFFolderResumeData.h"
#include "transfer/AFFolderSchedulerRules.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto root = platform::propertyListFromData(bytes);
    if (!root)
        return 0;
    const auto restored = folder_resume::decode(*root, QStringLiteral("probe"));
    if (!restored)
        return 0;
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("probe"), QStringLiteral("pc"),
                                                           QStringLiteral("/nonexistent/fuzz"));
    task->setTaskID(QStringLiteral("probe"));
    folder_resume::apply(*task, *restored);
    AFFolderChildIndex index;
    index.rebuild(*task);
    (void)index.takeAdmissible(*task, 5, [](const AFFileNodePtr &) { return false; });
    for (const AFFileNodePtr &child : restored->childFiles)
        index.setProgress(child->fileID(), 0.5);
    for (const AFFileNodePtr &directory : restored->childDirectories)
        (void)folder_rules::relativePathForDirectory(directory, task->childDirectories(), task->rootFolderID());
    (void)task->pendingChildFiles();
    if (!platform::dataFromPropertyList(folder_resume::encode(*task, {})))
        __builtin_trap(); // whatever was read can be written again
    return 0;
}
