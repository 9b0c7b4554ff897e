// The file-state cache's changes: optimistic star and label updates, their requests and the
// roll-back when the service refuses them.
#include "files/AFFileStateManager.h"

#include "files/AFFileStateManager_p.h"
#include "net/AFNetworkManager.h"

#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"

#include <QLoggingCategory>

using namespace affilestate;

namespace {
// Changes star and label state in the cache first and asks the service afterwards. A single change
// runs on the serial queue: it edits the cached entry under a barrier on the concurrent queue,
// marks the file as syncing and sends the request from the main thread. The answer returns to the
// serial queue, leaves the syncing set, undoes the edit if refused, and reports on the main
// thread. A batch uses the same two request methods but does not edit the cache; it counts answers
// and reports once.
Q_LOGGING_CATEGORY(lcFileState, "halvern.files.state")

QString labelIDText(const std::optional<QVariantList> &labels)
{
    // Labels with the IDs 1 and 2 give "1,2". An absent list and an empty one both give an empty
    // text, so the request does not tell them apart.
    QStringList ids;
    if (labels) {
        for (const QVariant &label : *labels)
            ids << label.toMap().value(QStringLiteral("id")).toString();
    }
    return ids.join(QLatin1Char(','));
}

} // namespace

// ---- requests ----------------------------------------------------------------------------------

void AFFileStateManager::syncStarStatesToServer(const QStringList &fileIDs, bool isStarred, BoolCompletion completion)
{
    // Weak, since an answer may come after the manager is gone. Completions from
    // applyStarStateChange() hold the manager themselves, while those of a batch do not; the
    // completion is therefore still called without a manager, or the batch count would not reach
    // zero.
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    auto answered = [weak, fileIDs, completion](bool success, const platform::OptionalError &error) {
        const auto self = weak.lock();
        if (!self) {
            completion(false, error);
            return;
        }
        // The sender may answer on another thread, so the set is changed back on its own queue.
        // The IDs leave it before the completion runs, and the completion therefore runs on the
        // serial queue as well.
        self->m_syncQueue->async([self, fileIDs, success, error, completion] {
            for (const QString &id : fileIDs)
                self->m_syncingFileIDs.remove(id);
            completion(success, success ? std::nullopt : error);
        });
    };
    if (fileIDs.isEmpty()) {
        completion(true, std::nullopt);
        return;
    }
    StarSender sender;
    {
        // The sender is copied under the lock and called outside it, so a sender may itself use
        // the setters or now() without a deadlock.
        std::lock_guard<std::mutex> lock(m_hooksMutex);
        sender = m_starSender;
    }
    platform::runOnMain([sender, fileIDs, isStarred, answered] {
        if (sender) {
            sender(fileIDs, isStarred, answered);
            return;
        }
        AFFileOperationManager::sharedManager()->setStarredForFileIDs(isStarred, fileIDs, answered);
    });
}

void AFFileStateManager::syncLabelStateToServer(const QString &fileID, const std::optional<QVariantList> &labelNames,
                                                BoolCompletion completion)
{
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    auto answered = [weak, fileID, completion](bool success, const platform::OptionalError &error) {
        const auto self = weak.lock();
        if (!self) {
            completion(false, error);
            return;
        }
        // Same path as for stars: the completion runs on the serial queue, which is what lets the
        // roll-back in applyLabelStateChange() touch the syncing set directly.
        self->m_syncQueue->async([self, fileID, success, error, completion] {
            self->m_syncingFileIDs.remove(fileID);
            completion(success, error);
        });
    };
    LabelSender sender;
    {
        std::lock_guard<std::mutex> lock(m_hooksMutex);
        sender = m_labelSender;
    }
    const QString ids = labelIDText(labelNames);
    platform::runOnMain([sender, fileID, ids, answered] {
        if (sender)
            sender(fileID, ids, answered);
        else
            AFNetworkManager::sharedManager()->setFileLabels(fileID, ids, answered);
    });
}

// ---- changes -----------------------------------------------------------------------------------

void AFFileStateManager::applyStarStateChange(const QStringList &fileIDs, bool isStarred, BoolCompletion completion)
{
    if (fileIDs.isEmpty()) {
        if (completion)
            completion(false, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("文件ID数组为空")));
        return;
    }
    // The strong reference travels through the step and the request's completion, so the manager
    // lives until the answer is in and the roll-back can still run.
    auto self = shared_from_this();
    m_syncQueue->async([self, fileIDs, isStarred, completion] {
        // Optimistic update, remembering what each cached entry held before.
        QHash<QString, bool> previous;
        const QDateTime stamp = self->now();
        // Blocks the serial queue until the cache is edited, so the request goes out after the new
        // value is visible to readers.
        self->m_concurrentQueue->syncBarrier([&] {
            for (const QString &id : fileIDs) {
                auto it = self->m_stateCache.find(id);
                // Absent or expired entries are not edited and not remembered, so a refusal leaves
                // them alone. Their IDs are still marked as syncing and sent.
                if (it == self->m_stateCache.end() || self->expired(self->m_cacheTimestamps.value(id)))
                    continue;
                previous.insert(id, (*it)->isStarred());
                (*it)->setIsStarred(isStarred);
                // The edit counts as a write and starts a new 300-second lifetime.
                self->m_cacheTimestamps.insert(id, stamp);
            }
        });
        // Marked before the request is issued; in the other order an early answer could clear the
        // set first and leave the files syncing.
        for (const QString &id : fileIDs)
            self->m_syncingFileIDs.insert(id);

        self->syncStarStatesToServer(fileIDs, isStarred, [self, fileIDs, previous, completion](bool success,
                                                                                               const platform::OptionalError &error) {
            // Runs on the serial queue.
            if (!success) {
                // Each entry goes back to the value it had, so a mixed selection keeps its stars.
                self->m_concurrentQueue->syncBarrier([&] {
                    // Suppose A was starred and B was not, and starring both is refused: A goes
                    // back to true and B to false. An entry cleared in the meantime is not found
                    // and is not created again.
                    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
                        if (const auto entry = self->m_stateCache.value(it.key()))
                            entry->setIsStarred(it.value());
                    }
                });
                for (const QString &id : fileIDs)
                    self->m_syncingFileIDs.remove(id);
                qCWarning(lcFileState).noquote() << "star change refused; cached entries restored" << fileIDs;
            }
            platform::runOnMain([completion, success, error] {
                if (completion)
                    completion(success, error);
            });
        });
    });
}

void AFFileStateManager::applyLabelStateChange(const QString &fileID, const std::optional<QVariantList> &labelNames,
                                               BoolCompletion completion)
{
    if (fileID.isEmpty()) {
        if (completion)
            completion(false, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("文件ID为空")));
        return;
    }
    auto self = shared_from_this();
    m_syncQueue->async([self, fileID, labelNames, completion] {
        // This read also drops an expired entry, which is why the barrier below needs no expiry
        // test of its own. It returns a copy, so the labels remembered here do not change with the
        // edit.
        const AFFileNodePtr before = self->getCachedFileState(fileID);
        const std::optional<QVariantList> previous = before ? before->labelNames() : std::nullopt;
        const QDateTime stamp = self->now();
        self->m_concurrentQueue->syncBarrier([&] {
            if (const auto entry = self->m_stateCache.value(fileID)) {
                // An absent list is stored as absent, which clears the labels. A file that is not
                // cached gets no entry here, but its request is still sent.
                entry->setLabelNames(copyLabels(labelNames));
                self->m_cacheTimestamps.insert(fileID, stamp);
            }
        });
        self->m_syncingFileIDs.insert(fileID);
        self->syncLabelStateToServer(fileID, labelNames, [self, fileID, previous, completion](bool success,
                                                                                           const platform::OptionalError &error) {
            if (!success) {
                // Putting the labels back counts as a write too, so the entry gets a fresh
                // timestamp rather than its old one.
                const QDateTime restoredAt = self->now();
                self->m_concurrentQueue->syncBarrier([&] {
                    if (const auto entry = self->m_stateCache.value(fileID)) {
                        entry->setLabelNames(copyLabels(previous));
                        self->m_cacheTimestamps.insert(fileID, restoredAt);
                    }
                });
                self->m_syncingFileIDs.remove(fileID);
            }
            platform::runOnMain([completion, success, error] {
                if (completion)
                    completion(success, error);
            });
        });
    });
}

void AFFileStateManager::applyBatchStateChanges(const QList<AFFileStateChange> &changes, BatchCompletion completion)
{
    if (changes.isEmpty()) {
        if (completion)
            completion({}, {}, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("变更数组为空")));
        return;
    }
    // Shared by the callbacks of one batch and freed with the last of them. The mutex is needed
    // because a callback runs on the answering thread, not on the serial queue, once the manager
    // is gone.
    struct Batch {
        std::mutex mutex;
        QStringList succeeded;
        QStringList failed;
        int pending = 0;
    };
    auto batch = std::make_shared<Batch>();
    auto self = shared_from_this();
    m_syncQueue->async([self, changes, completion, batch] {
        QStringList star, unstar;
        QList<AFFileStateChange> labels;
        // Star changes are gathered by target value, so many files need at most two star requests,
        // while each label change needs its own. Other types go straight to the failed list; no
        // lock is needed yet because no request has been sent.
        for (const AFFileStateChange &change : changes) {
            if (change.changeType == 1)
                (change.changedValue.toBool() ? star : unstar) << change.fileID;
            else if (change.changeType == 2)
                labels << change;
            else
                batch->failed << change.fileID;
        }
        auto finishOne = [batch, completion] {
            bool last = false;
            QStringList succeeded, failed;
            {
                std::lock_guard<std::mutex> lock(batch->mutex);
                // The count drops and the lists are copied under one lock, so exactly one caller
                // sees zero and it sees the complete results.
                last = --batch->pending == 0;
                succeeded = batch->succeeded;
                failed = batch->failed;
            }
            if (!last)
                return;
            platform::runOnMain([completion, succeeded, failed] {
                platform::OptionalError error;
                // The error counts failed IDs, not failed requests: one refused star request for
                // three files plus one unsupported change gives 4. The succeeded IDs are passed
                // along even when an error is set.
                if (!failed.isEmpty())
                    error = stateError(AFFileStateManagerErrorChangesFailed, QStringLiteral("%1个文件状态变更失败").arg(failed.size()));
                if (completion)
                    completion(succeeded, failed, error);
            });
        };
        auto record = [batch](const QStringList &ids, bool success) {
            std::lock_guard<std::mutex> lock(batch->mutex);
            (success ? batch->succeeded : batch->failed) << ids;
        };
        {
            std::lock_guard<std::mutex> lock(batch->mutex);
            // One for the walk, one per non-empty star group, one per label change: two files to
            // star, one to unstar and three label changes give 1 + 1 + 1 + 3 = 6. It is set before
            // the first request, so an early answer cannot finish the batch.
            batch->pending = 1 + (star.isEmpty() ? 0 : 1) + (unstar.isEmpty() ? 0 : 1) + int(labels.size());
        }
        if (!star.isEmpty())
            self->syncStarStatesToServer(star, true, [record, finishOne, star](bool ok, const platform::OptionalError &) {
                // One request covers the group, so its files succeed or fail together. Recording
                // must come before finishOne(), which may take the final copy of the lists.
                record(star, ok);
                finishOne();
            });
        if (!unstar.isEmpty())
            self->syncStarStatesToServer(unstar, false, [record, finishOne, unstar](bool ok, const platform::OptionalError &) {
                record(unstar, ok);
                finishOne();
            });
        for (const AFFileStateChange &change : labels) {
            // An invalid or null value means no labels and becomes an absent list; anything else
            // goes through toList(), which gives an empty list for a value that is not one.
            const QVariant value = change.changedValue;
            const std::optional<QVariantList> list = value.isValid() && !value.isNull() ? std::optional<QVariantList>(value.toList())
                                                                                         : std::nullopt;
            const QString id = change.fileID;
            self->syncLabelStateToServer(id, list, [record, finishOne, id](bool ok, const platform::OptionalError &) {
                record({id}, ok);
                finishOne();
            });
        }
        // Gives back the extra count taken above. If the batch held nothing but unsupported types,
        // the count was 1 and this call alone delivers the report.
        finishOne(); // the walk itself
    });
}
