/*
 * Converts the queue's tasks to bytes and back, keeping no state of its own. Each task is archived
 * separately and wrapped in one list, so a task that cannot be written or read is lost alone,
 * without its neighbours. The manager encodes on its persistence queue and decodes when it loads
 * saved tasks.
 */
#include "transfer/AFDownloadQueueTaskFile.h"

#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "transfer/AFTaskListFile.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDownloadQueue)

std::optional<QByteArray> AFDownloadQueueTaskFile::encode(const QList<AFTransferTaskPtr> &tasks)
{
    QVariantList blobs;
    for (const AFTransferTaskPtr &task : tasks) {
        platform::OptionalError error;
        const QByteArray blob = platform::archivedData(*task, &error);
        // An empty blob is the sign of failure here; the error only supplies the log text.
        if (blob.isEmpty()) {
            qCCritical(lcDownloadQueue).noquote()
                << QStringLiteral("Failed to archive task: %1").arg(error ? error->localizedDescription : QString());
            continue;
        }
        blobs.append(blob);
    }
    // An empty task list still gives an empty array, so saving an emptied queue replaces the old
    // tasks.
    return platform::dataFromPropertyList(blobs, platform::PropertyListFormat::Binary);
}

QList<AFTransferTaskPtr> AFDownloadQueueTaskFile::decode(const QByteArray &data)
{
    AFTransferTask::registerCodableClass();
    const auto root = platform::propertyListFromData(data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return {};
    QList<AFTransferTaskPtr> tasks;
    for (const QVariant &element : root->toList()) {
        if (element.typeId() != QMetaType::QByteArray)
            continue;
        platform::OptionalError error;
        auto task = platform::unarchivedObjectOfClass<AFTransferTask>(element.toByteArray(),
                                                                      AFTaskListFile::allowedClasses(), &error);
        if (!task) {
            qCCritical(lcDownloadQueue).noquote()
                << QStringLiteral("Failed to unarchive task: %1").arg(error ? error->localizedDescription : QString());
            continue;
        }
        tasks.append(task);
    }
    return tasks;
}
