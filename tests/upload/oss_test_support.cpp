/*
 * Turns the bridge's asynchronous answers into outcomes a test can wait for and inspect. A
 * completion made by into stores its result in a shared outcome under a mutex, and waitFor runs
 * the main loop until that has happened. The BridgeTest helpers build on this to start, fill and
 * complete multipart uploads, and count the requests the store recorded. Apart from initiate and
 * uploadOneByOne, which also expect no error from their steps, they leave judging the result to
 * the caller.
 */
#include "tests/upload/oss_test_support.h"

#include "platform/dispatch.h"
#include "tests/support/main_loop.h"

#include <QRandomGenerator>

namespace osstest {

// A repeated call overwrites the value and error but still raises the count, so a completion that
// fires twice shows as 2. The thread noted is the one the completion ran on.
template <typename Value>
void Outcome<Value>::set(Value v, const platform::OptionalError &e)
{
    std::lock_guard lock(mutex);
    value = std::move(v);
    error = e;
    onMainThread = platform::isMainThread();
    ++calls;
}

// The completion shares ownership of the outcome, so an answer that arrives after the test stopped
// waiting still has a live object to write to.
AFAliyunOSSBridge::TextCompletion into(const std::shared_ptr<TextOutcome> &outcome)
{
    return [outcome](const std::optional<QString> &text, const platform::OptionalError &error) { outcome->set(text, error); };
}

AFAliyunOSSBridge::SuccessCompletion into(const std::shared_ptr<SuccessOutcome> &outcome)
{
    return [outcome](bool success, const platform::OptionalError &error) { outcome->set(success, error); };
}

// The flag and the tag are packed into one value, because set takes a single value beside the
// error.
AFAliyunOSSBridge::ETagCompletion into(const std::shared_ptr<ETagOutcome> &outcome)
{
    return [outcome](bool success, const std::optional<QString> &eTag, const platform::OptionalError &error) {
        outcome->set(ETagValue{success, eTag}, error);
    };
}

AFAliyunOSSBridge::ETagListCompletion into(const std::shared_ptr<ETagListOutcome> &outcome)
{
    return [outcome](bool success, const std::optional<QStringList> &eTags, const platform::OptionalError &error) {
        outcome->set(ETagListValue{success, eTags}, error);
    };
}

// Spins the main loop instead of blocking, so completions delivered on the main queue can run
// while the test waits. Returns false when the time runs out.
template <typename Value>
bool waitFor(const std::shared_ptr<Outcome<Value>> &outcome, std::chrono::seconds timeout)
{
    return tests::spinUntil([&] { return outcome->done(); }, timeout);
}

// Waits the full 150 ms even if an answer is already there, to give an unwanted second call time
// to be counted.
template <typename Value>
int settledCalls(const std::shared_ptr<Outcome<Value>> &outcome)
{
    tests::spinFor(std::chrono::milliseconds(150));
    std::lock_guard lock(outcome->mutex);
    return outcome->calls;
}

// The template bodies live in this source file, so other files can link only against the value
// types listed here. A new outcome type needs its own line for the struct, waitFor and
// settledCalls.
template struct Outcome<std::optional<QString>>;
template struct Outcome<bool>;
template struct Outcome<ETagValue>;
template struct Outcome<ETagListValue>;
template bool waitFor(const std::shared_ptr<TextOutcome> &, std::chrono::seconds);
template bool waitFor(const std::shared_ptr<SuccessOutcome> &, std::chrono::seconds);
template bool waitFor(const std::shared_ptr<ETagOutcome> &, std::chrono::seconds);
template bool waitFor(const std::shared_ptr<ETagListOutcome> &, std::chrono::seconds);
template int settledCalls(const std::shared_ptr<TextOutcome> &);
template int settledCalls(const std::shared_ptr<SuccessOutcome> &);
template int settledCalls(const std::shared_ptr<ETagOutcome> &);
template int settledCalls(const std::shared_ptr<ETagListOutcome> &);

// The same size and seed give the same bytes. Whole 32-bit words are filled first and the rest
// byte by byte: 10 bytes are two words, then bytes 8 and 9.
QByteArray patternedBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    auto *words = reinterpret_cast<quint32 *>(bytes.data());
    const qint64 count = size / 4;
    generator.fillRange(words, qsizetype(count));
    for (qint64 i = count * 4; i < size; ++i)
        bytes[qsizetype(i)] = char(generator.bounded(256));
    return bytes;
}

// A failed start is recorded as a test failure but does not stop the test; the caller then gets an
// empty identifier.
QString BridgeTest::initiate(const QString &key)
{
    auto outcome = std::make_shared<TextOutcome>();
    bridge()->initiateMultipartUpload(key, bucket(), into(outcome));
    EXPECT_TRUE(waitFor(outcome));
    std::lock_guard lock(outcome->mutex);
    EXPECT_FALSE(outcome->error) << uploadtest::describe(outcome->error).toStdString();
    return outcome->value.value_or(QString());
}

// Only the arrival of an answer is expected here, not its success, so tests can also use it for
// parts that should be refused.
std::shared_ptr<TextOutcome> BridgeTest::uploadPart(const QByteArray &data, qint64 partNumber, const QString &uploadId,
                                                    const QString &key)
{
    auto outcome = std::make_shared<TextOutcome>();
    bridge()->uploadPartData(data, partNumber, uploadId, key, bucket(), into(outcome));
    EXPECT_TRUE(waitFor(outcome));
    return outcome;
}

std::shared_ptr<SuccessOutcome> BridgeTest::complete(const QString &uploadId, const QString &key, const QStringList &eTags)
{
    auto outcome = std::make_shared<SuccessOutcome>();
    bridge()->completeMultipartUpload(uploadId, key, bucket(), eTags, into(outcome));
    EXPECT_TRUE(waitFor(outcome));
    return outcome;
}

std::shared_ptr<SuccessOutcome> BridgeTest::uploadOneByOne(const QByteArray &data, const QString &key)
{
    const QString uploadId = initiate(key);
    QStringList eTags;
    // Part numbers start at 1 and the last part may be shorter: data of two and a half part sizes
    // goes up as parts 1, 2 and a half-sized 3. Empty data sends no part and completes with an
    // empty tag list.
    for (qint64 offset = 0, n = 1; offset < data.size(); offset += AFAliyunOSSBridge::kPartSize, ++n) {
        const auto part = uploadPart(data.mid(offset, AFAliyunOSSBridge::kPartSize), n, uploadId, key);
        std::lock_guard lock(part->mutex);
        EXPECT_FALSE(part->error) << uploadtest::describe(part->error).toStdString();
        // A failed part still adds an empty tag, which keeps each tag at the position of its part
        // number.
        eTags << part->value.value_or(QString());
    }
    return complete(uploadId, key, eTags);
}

// Counts attempts whatever their reply, so a part that was sent again counts twice. Numbers are
// compared as whole text, so part 1 does not match part 10.
int BridgeTest::partPuts(const QString &uploadId, int partNumber) const
{
    int count = 0;
    for (const standin::RecordedRequest &r : storeRequests()) {
        if (r.method == QLatin1String("PUT") && r.queryValue(QStringLiteral("uploadId")) == uploadId
            && r.queryValue(QStringLiteral("partNumber")) == QString::number(partNumber))
            ++count;
    }
    return count;
}

// The POST that starts an upload has no uploadId in its query yet, so it is not counted here.
int BridgeTest::completions(const QString &uploadId) const
{
    int count = 0;
    for (const standin::RecordedRequest &r : storeRequests()) {
        if (r.method == QLatin1String("POST") && r.queryValue(QStringLiteral("uploadId")) == uploadId)
            ++count;
    }
    return count;
}

} // namespace osstest
