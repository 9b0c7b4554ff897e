/*
 * Hashes small files written to the temporary home and compares the digests from AFSHAUtility with
 * values computed in memory by platform::crypto or, for the empty file, written out. The
 * synchronous form runs through a helper that also gathers progress, because the reports travel
 * over the main queue and arrive while the test spins the loop. The asynchronous form delivers its
 * result there too, so that test waits for flags set by its callbacks. The rest covers chunk
 * sizes, error codes and digest verification.
 */
#include "net/AFCryptoUtility.h"
#include "net/AFSHAUtility.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

// The QFile is closed when the function returns, which flushes the content, so the path can be
// hashed at once. WriteOnly truncates, so a second call with the same name replaces the file.
QString writeSample(const QString &name, const QByteArray &content)
{
    const QString path = tests::TempHome::path() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// The fixed seed gives the same bytes on each run, so a failing size can be reproduced.
QByteArray pseudoRandom(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xFF);
    return bytes;
}

// Runs the synchronous form and collects the progress reports it posts to the main queue.
struct HashRun {
    std::optional<QString> digest;
    platform::OptionalError error;
    QList<double> progress;
};
HashRun hashWithProgress(const QString &path)
{
    HashRun run;
    // The progress callback holds a reference to run. The spin below lets the queued reports
    // execute while run still exists.
    run.digest = AFSHAUtility::calculateSHA1ForFileAtPath(path, [&](double f) { run.progress << f; }, &run.error);
    // Every report was posted before the call returned: one pass of the loop delivers them.
    tests::spinFor(std::chrono::milliseconds(50));
    return run;
}

} // namespace

TEST(SHAUtility, EmptyFileGivesTheEmptyDigestWithTwoReports)
{
    const QString path = writeSample(QStringLiteral("empty.bin"), {});
    const HashRun run = hashWithProgress(path);
    ASSERT_TRUE(run.digest);
    EXPECT_EQ(*run.digest, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_FALSE(run.error);
    // With no chunk to read, the start and the end are still reported.
    EXPECT_EQ(run.progress, (QList<double>{0.0, 1.0}));
    EXPECT_EQ(AFCryptoUtility::sha1HashOfFile(path), run.digest) << "both forms share one reader";
}

TEST(SHAUtility, ChunkBoundariesGiveTheRightDigestAndChunking)
{
    struct Case {
        qsizetype size;
        qint64 chunk;
    };
    // The sizes sit one byte below, at and above a limit: 16384 is one full chunk, and 1048576 is
    // the size at which the chunk grows from 16384 to 262144. The last case is 1572864 bytes,
    // exactly six large chunks.
    const QList<Case> cases = {
        {1, 16384},           {16383, 16384},       {16384, 16384},        {16385, 16384},
        {1048575, 16384},     {1048576, 262144},    {1048577, 262144},     {1048576 + 262144 * 2, 262144},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(AFSHAUtility::chunkSizeForFileSize(c.size), c.chunk);
        const QByteArray content = pseudoRandom(c.size);
        const QString path = writeSample(QStringLiteral("f%1.bin").arg(c.size), content);
        const HashRun run = hashWithProgress(path);
        ASSERT_TRUE(run.digest);
        EXPECT_EQ(*run.digest, platform::crypto::sha1Hex(content, platform::crypto::HexCase::Upper));
        EXPECT_EQ(AFCryptoUtility::sha1HashOfFile(path), run.digest);
        // Every chunk of these files adds at least one percent, so each is reported: the start,
        // one report per chunk, and the final 1.0.
        const qint64 chunks = (c.size + c.chunk - 1) / c.chunk;
        // Worked through for 16385 bytes: (16385 + 16383) / 16384 gives 2 chunks, so 4 reports are
        // due. 1048575 bytes give 64 chunks and 66 reports.
        if (c.size / double(c.chunk) <= 100) {
            EXPECT_EQ(run.progress.size(), chunks + 2);
        }
        ASSERT_FALSE(run.progress.isEmpty());
        EXPECT_EQ(run.progress.first(), 0.0);
        EXPECT_EQ(run.progress.last(), 1.0);
        // Equal neighbours pass as sorted, so the last chunk may report 1.0 just before the final
        // 1.0.
        EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    }
    // The next step, at 100 MiB, is checked by number alone, without writing a file that large.
    EXPECT_EQ(AFSHAUtility::chunkSizeForFileSize(104857599), 262144);
    EXPECT_EQ(AFSHAUtility::chunkSizeForFileSize(104857600), 1048576);
}

TEST(SHAUtility, FailuresCarryTheirCodes)
{
    platform::OptionalError error;
    EXPECT_FALSE(AFSHAUtility::calculateSHA1ForFileAtPath(tests::TempHome::path() + "/missing", {}, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFSHAUtilityErrorDomain, -1));
    EXPECT_EQ(error->localizedDescription, "文件不存在");

    const QString unreadable = writeSample(QStringLiteral("locked.bin"), "secret");
    // An empty permission set takes read access from the owner too, so the file exists but cannot
    // be opened: -3 rather than -1.
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    if (::geteuid() != 0) { // root reads anything
        error.reset();
        EXPECT_FALSE(AFSHAUtility::calculateSHA1ForFileAtPath(unreadable, {}, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, -3);
        EXPECT_EQ(error->localizedDescription, "无法打开文件");
    }
    // Cleared so that the error of the previous call cannot satisfy the checks. A folder exists,
    // so it gets the code for a failed open, not the one for a missing file.
    error.reset();
    EXPECT_FALSE(AFSHAUtility::calculateSHA1ForFileAtPath(tests::TempHome::path(), {}, &error)) << "a folder";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -3);
    // Callers may pass no error pointer; the missing digest is then the sole sign of failure.
    EXPECT_FALSE(AFSHAUtility::calculateSHA1ForFileAtPath(tests::TempHome::path() + "/missing", {}, nullptr));
}

TEST(SHAUtility, AsyncFormDeliversOnTheMainQueue)
{
    const QByteArray content = pseudoRandom(300000);
    const QString path = writeSample(QStringLiteral("async.bin"), content);
    bool done = false;
    bool onMain = false;
    std::optional<QString> digest;
    QList<double> progress;
    AFSHAUtility::calculateSHA1ForFileAtPath(path, [&](double f) { progress << f; },
                                             [&](const std::optional<QString> &d, const platform::OptionalError &e) {
                                                 onMain = platform::isMainThread();
                                                 digest = d;
                                                 EXPECT_FALSE(e);
                                                 done = true;
                                             });
    // Waits for the completion and for the last progress report, whichever comes first. Both
    // callbacks write to locals of this test, so leaving with one still queued would let it write
    // to variables that are gone.
    ASSERT_TRUE(tests::spinUntil([&] { return done && !progress.isEmpty() && progress.last() == 1.0; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(digest, platform::crypto::sha1Hex(content, platform::crypto::HexCase::Upper));

    bool failed = false;
    AFSHAUtility::calculateSHA1ForFileAtPath(path + ".missing", {}, [&](const std::optional<QString> &d, const platform::OptionalError &e) {
        EXPECT_FALSE(d);
        EXPECT_TRUE(e && e->code == -1);
        failed = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return failed; }));
}

TEST(SHAUtility, VerifyComparesIgnoringCase)
{
    const QString path = writeSample(QStringLiteral("v.bin"), "hello");
    const QString upper = platform::crypto::sha1Hex("hello", platform::crypto::HexCase::Upper);
    EXPECT_TRUE(AFSHAUtility::verifyFileAtPath(path, upper));
    EXPECT_TRUE(AFSHAUtility::verifyFileAtPath(path, upper.toLower()));
    EXPECT_FALSE(AFSHAUtility::verifyFileAtPath(path, platform::crypto::sha1Hex("other")));
    // A null expected digest passes before the file matters: even a missing file verifies. With a
    // digest given, the same missing file fails.
    EXPECT_TRUE(AFSHAUtility::verifyFileAtPath(path + ".missing", QString())) << "no expectation: nothing to check";
    EXPECT_FALSE(AFSHAUtility::verifyFileAtPath(path + ".missing", upper));
}
