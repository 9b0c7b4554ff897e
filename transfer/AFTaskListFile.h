#pragma once

#include "platform/error.h"
#include "platform/file_util.h"
#include "transfer/AFTransferTask.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

// The form of "TransferTasks.plist": a keyed archive whose root is an ordered list of
// AFTransferTask records. Reading is always secure: only the classes of allowedClasses() may
// occur, and damage of any kind is an error (NSCocoaErrorDomain 4864), never a crash.
class AFTaskListFile {
public:
    struct ReadResult {
        std::optional<QList<AFTransferTaskPtr>> tasks; // set on success
        platform::OptionalError error;                 // set on failure
    };

    static const QStringList &allowedClasses();
    // Empty data (and `error` set) when the list cannot be archived.
    static QByteArray encode(const QList<AFTransferTaskPtr> &tasks, platform::OptionalError *error = nullptr);
    // The same file written into `path` (replaced atomically under `options`), each task archived
    // into it as it comes: a folder task with many files is never held archived in memory. The
    // error of the archive or of the write; `path` is left as it was on any error.
    static platform::OptionalError write(const QString &path, const QList<AFTransferTaskPtr> &tasks,
                                         const platform::AtomicWriteOptions &options);
    // The root must be a list of tasks and nothing else: any other root, or an element that is
    // not a task, is a damaged file (4864).
    static ReadResult decode(const QByteArray &data);
    // The compatibility reading of a damaged file: the same allowed classes, but a list root whose
    // other elements are left out. Fails (4864) for anything that is not such a list.
    static ReadResult decodeCompatible(const QByteArray &data);
};
