/*
 * Runs file writes on a single named queue, created on first use; waiting for them means putting
 * an empty job behind those already queued and blocking until it has run.
 */
#include "platform/deferred_writes.h"

#include "platform/file_util.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeferredWrites, "halvern.platform.writes")

namespace platform {

DispatchQueuePtr deferredWriteQueue()
{
    // Never destroyed: writes may still be queued while the process exits.
    static auto *queue = new DispatchQueuePtr(DispatchQueue::create(QStringLiteral("com.halvern.deferred-writes")));
    return *queue;
}

void writeFileAtomicallyLater(const QString &path, QByteArray data, int mode)
{
    deferredWriteQueue()->async([path, data = std::move(data), mode] {
        if (auto error = writeFileAtomically(path, data, mode))
            qCWarning(lcDeferredWrites).noquote() << "could not write" << path << ":" << error->localizedDescription;
    });
}

void waitForDeferredWrites()
{
    const DispatchQueuePtr queue = deferredWriteQueue();
    // On the queue itself, sync would wait behind the very job that called it.
    if (queue->isCurrent())
        return;
    queue->sync([] {});
}

} // namespace platform
