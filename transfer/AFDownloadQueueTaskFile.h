#pragma once

#include "transfer/AFTransferTask.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The form of a download queue's task file "<identifier>_tasks.plist": a binary property list
// whose root is an array of data blobs, each one AFTransferTask keyed archive (secure coding).
class AFDownloadQueueTaskFile {
public:
    // Tasks that cannot be archived are left out (logged). std::nullopt when the list itself
    // cannot be written.
    static std::optional<QByteArray> encode(const QList<AFTransferTaskPtr> &tasks);
    // The tasks of the file, in file order. A damaged, truncated or foreign file gives none;
    // elements that are not blobs are skipped, blobs that do not read back as a task are left out
    // (logged). Only the task record's own classes may occur.
    static QList<AFTransferTaskPtr> decode(const QByteArray &data);
};
