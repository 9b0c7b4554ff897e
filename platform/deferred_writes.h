#pragma once

#include "platform/dispatch.h"

#include <QByteArray>
#include <QString>

namespace platform {

// State files that nobody has to wait for are written on one queue, off the caller's thread, in
// the order asked. The preferences' writer uses the same queue.
DispatchQueuePtr deferredWriteQueue();

// Writes `data` to `path` atomically (see writeFileAtomically) on the deferred-write queue; a
// failure is logged.
void writeFileAtomicallyLater(const QString &path, QByteArray data, int mode = -1);

// Blocks until every deferred write asked for so far has been made: at quit, and before another
// process is started that reads these files. Returns at once on the queue itself.
void waitForDeferredWrites();

} // namespace platform
