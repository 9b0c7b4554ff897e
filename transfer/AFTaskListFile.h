#pragma once

#include "platform/error.h"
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
    // The root must be a list of tasks and nothing else: any other root, or an element that is
    // not a task, is a damaged file (4864).
    static ReadResult decode(const QByteArray &data);
    // The compatibility reading of a damaged file: the same allowed classes, but a list root whose
    // other elements are left out. Fails (4864) for anything that is not such a list.
    static ReadResult decodeCompatible(const QByteArray &data);
};
