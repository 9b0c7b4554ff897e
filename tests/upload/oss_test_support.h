#pragma once

#include "tests/upload/upload_test_support.h"
#include "upload/AFAliyunOSSBridge.h"

#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace osstest {

// What a completion was called with, how often and whether on the main thread.
template <typename Value>
struct Outcome {
    mutable std::mutex mutex;
    int calls = 0;
    bool onMainThread = false;
    Value value{};
    platform::OptionalError error;

    bool done() const
    {
        std::lock_guard lock(mutex);
        return calls > 0;
    }
    void set(Value v, const platform::OptionalError &e);
};

struct ETagValue {
    bool success = false;
    std::optional<QString> eTag;
};
struct ETagListValue {
    bool success = false;
    std::optional<QStringList> eTags;
};

using TextOutcome = Outcome<std::optional<QString>>;
using SuccessOutcome = Outcome<bool>;
using ETagOutcome = Outcome<ETagValue>;
using ETagListOutcome = Outcome<ETagListValue>;

AFAliyunOSSBridge::TextCompletion into(const std::shared_ptr<TextOutcome> &outcome);
AFAliyunOSSBridge::SuccessCompletion into(const std::shared_ptr<SuccessOutcome> &outcome);
AFAliyunOSSBridge::ETagCompletion into(const std::shared_ptr<ETagOutcome> &outcome);
AFAliyunOSSBridge::ETagListCompletion into(const std::shared_ptr<ETagListOutcome> &outcome);

// Spins the main loop until the completion ran (false after the time-out).
template <typename Value>
bool waitFor(const std::shared_ptr<Outcome<Value>> &outcome, std::chrono::seconds timeout = std::chrono::seconds(60));
// Lets queued work run, then tells how often the completion ran in all.
template <typename Value>
int settledCalls(const std::shared_ptr<Outcome<Value>> &outcome);

// Bytes that differ from part to part (and from run to run of the same seed).
QByteArray patternedBytes(qint64 size, quint32 seed = 1);

// The stand-in's object store through the bridge, with a signed-in user.
class BridgeTest : public uploadtest::UploadServiceTest {
protected:
    std::shared_ptr<AFAliyunOSSBridge> bridge() { return AFAliyunOSSBridge::sharedBridge(); }
    QString bucket() { return upload().bucket(); }

    // Through the bridge, each waited for; the upload ID, ETag or success (test failure otherwise).
    QString initiate(const QString &key);
    std::shared_ptr<TextOutcome> uploadPart(const QByteArray &data, qint64 partNumber, const QString &uploadId,
                                            const QString &key);
    std::shared_ptr<SuccessOutcome> complete(const QString &uploadId, const QString &key, const QStringList &eTags);
    // Parts of 1 MiB one after another, then the completion; the outcome of the completion.
    std::shared_ptr<SuccessOutcome> uploadOneByOne(const QByteArray &data, const QString &key);

    // Object-store requests received: all, or the PUTs of one part of one upload.
    QList<standin::RecordedRequest> storeRequests() const { return requests(QStringLiteral("objectstore")); }
    int partPuts(const QString &uploadId, int partNumber) const;
    int completions(const QString &uploadId) const;
};

} // namespace osstest
