// Data sent through the bridge on each of its roads reads back from the stand-in's object store
// with the source's SHA-1, at the sizes around the part size and one that takes many parts.
#include "tests/upload/oss_test_support.h"

#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "upload/AFOSSUploadManager.h"

#include <QDir>

using namespace osstest;

namespace {

// One mebibyte, 1048576 bytes. The test's sizes lie one byte below it, on it and one byte above
// it, where a split that is off by one would lose or repeat a byte and change the SHA-1.
constexpr qint64 kRoundTripMiB = 1024 * 1024;

class RoundTripTest : public BridgeTest {};

TEST_F(RoundTripTest, EveryRoadKeepsTheBytesAtEverySize)
{
    // Zero covers the empty object. Cut at 1 MiB, 40000000 bytes make 38 full parts and a last one
    // of 154112 bytes, many more than the four uploads allowed at once.
    const qint64 sizes[] = {0, kRoundTripMiB - 1, kRoundTripMiB, kRoundTripMiB + 1, 40000000};
    bridge()->setMaxConcurrentPartUploads(4);
    quint32 seed = 7;
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        // The seed is raised before use, so the five sizes get the patterns 8 to 12 and no two
        // rounds ask for the same one.
        const QByteArray bytes = patternedBytes(size, ++seed);
        const QString expected = sha1Of(bytes);
        const QString stem = QStringLiteral("round/%1").arg(size);

        {
            SCOPED_TRACE("parts one by one");
            const QString key = stem + QStringLiteral("/parts.bin");
            // The outcome is read without a wait here, so the helper must not return before the
            // upload has settled.
            auto done = uploadOneByOne(bytes, key);
            ASSERT_TRUE(done->value) << uploadtest::describe(done->error).toStdString();
            EXPECT_EQ(upload().objectSHA1(bucket(), key), expected);
        }
        {
            SCOPED_TRACE("the parallel road");
            const QString key = stem + QStringLiteral("/parallel.bin");
            const QString path = writeFile(QStringLiteral("parallel-%1.bin").arg(size), bytes);
            // The parallel road does not open the upload itself: the id must come from an initiate
            // for the same key.
            const QString uploadId = initiate(key);
            auto outcome = std::make_shared<ETagListOutcome>();
            bridge()->doMultipartUpload(path, key, bucket(), uploadId, 1, {}, nullptr, into(outcome));
            ASSERT_TRUE(waitFor(outcome));
            ASSERT_TRUE(outcome->value.success) << uploadtest::describe(outcome->error).toStdString();
            EXPECT_EQ(settledCalls(outcome), 1);
            EXPECT_EQ(upload().objectSHA1(bucket(), key), expected);
            QFile::remove(path);
        }
        {
            SCOPED_TRACE("uploadData through the resumable road");
            const QString key = stem + QStringLiteral("/whole.bin");
            auto outcome = std::make_shared<SuccessOutcome>();
            // Shared with the callback and not a local, because a progress report may still arrive
            // after a failed assertion has left this block.
            auto progressed = std::make_shared<std::atomic<qint64>>(0);
            AFOSSUploadManager::sharedManager()->uploadData(
                bytes, key, bucket(),
                [progressed](qint64, qint64 total, qint64) { progressed->store(total); }, into(outcome));
            ASSERT_TRUE(waitFor(outcome));
            ASSERT_TRUE(outcome->value) << uploadtest::describe(outcome->error).toStdString();
            EXPECT_TRUE(outcome->onMainThread);
            EXPECT_EQ(upload().objectSHA1(bucket(), key), expected);
            // The last progress report may come after the completion; it comes.
            EXPECT_TRUE(tests::spinUntil([&] { return progressed->load() == size; }, std::chrono::seconds(10)))
                << progressed->load();
        }
        // Each size starts with an empty store and an empty request list, so nothing from the last
        // round can stand in for a missing upload.
        upload().clearObjects();
        service().clearRequests();
    }
    // The sweep runs after all five uploadData calls, each of which has reported its end by then.
    const QStringList leftovers = QDir(platform::temporaryDirectory()).entryList({QStringLiteral("oss_upload_*")});
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(", ").toStdString();
}

} // namespace
