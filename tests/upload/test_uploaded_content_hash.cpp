// The content hash that follows an upload's stored parts: it gives the file's SHA-1 when the file
// still holds what it held, another when a range not yet read changed, and nothing for a file that
// no longer holds the bytes.
#include "platform/crypto.h"
#include "tests/support/main_loop.h"
#include "upload/AFUploadedContentHash.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Repeatable pseudo-random bytes: the same size and seed give the same content. The arithmetic
// relies on unsigned wrap-around. The top byte of each value is used because the low bits of such
// a generator repeat after short periods, which would make parts of the file alike and hide a part
// read twice or out of order.
QByteArray patterned(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Upper case, to match the form in which the hash reports its digest.
QString upperSHA1(const QByteArray &bytes)
{
    return platform::crypto::sha1Hex(bytes, platform::crypto::HexCase::Upper);
}

// True only if the whole content was taken. A failed write returns -1, which matches no size,
// while an empty array writes 0 bytes and counts as success, as the empty-file row needs.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Keeps "not answered yet" apart from "answered with nothing", since an absent digest is a valid
// answer. Tests hold it by shared pointer, so an answer that comes after a failed assertion has
// left the test still has somewhere to go.
struct Outcome {
    bool called = false;
    std::optional<QString> sha1;
};

// Feeds the hash different steps, changes the file in some rows, then finishes. The digest must be
// that of the file as it stands at the end, whatever the steps were, and absent when the file no
// longer has the bytes asked for.
TEST(UploadedContentHashTest, TheDigestIsTheFilesWhateverTheSteps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 333 bytes past a whole number of MiB, so the part-by-part row leaves a short tail that only
    // finish() covers.
    const qint64 size = 5 * 1024 * 1024 + 333;
    const QByteArray bytes = patterned(size, 7);
    enum class Change { None, EditedAhead, Shrunk, Missing };
    const struct {
        const char *what;
        // Steps are offsets from the start of the file, not lengths: 2 << 20 after 1 << 20 adds
        // one more MiB, and a smaller or equal offset adds nothing.
        QList<qint64> steps; // extendTo calls before finish
        Change change;       // made after the steps, before finish
        bool expectOriginal;
        bool expectNothing;
    } rows[] = {
        {"no steps: the whole file at the end", {}, Change::None, true, false},
        {"part by part", {1 << 20, 2 << 20, 3 << 20, 4 << 20, 5 << 20}, Change::None, true, false},
        {"steps that go back or repeat change nothing", {2 << 20, 1 << 20, 2 << 20, size}, Change::None, true, false},
        {"small steps, then steps past the first ones' size", {4096, 4096 + 100, (1 << 20) + 4096 + 100, size}, Change::None,
         true, false},
        {"an edit past the parts read shows", {1 << 20}, Change::EditedAhead, false, false},
        {"a file cut short gives nothing", {1 << 20}, Change::Shrunk, false, true},
        {"a missing file gives nothing", {}, Change::Missing, false, true},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = dir.filePath(QStringLiteral("file%1.bin").arg(++n));
        ASSERT_TRUE(writeAll(path, bytes));
        auto hash = AFUploadedContentHash::create(path);
        for (const qint64 step : row.steps)
            hash->extendTo(step);
        // Whether or not the worker got to the steps yet, the change lies past them.
        tests::spinFor(std::chrono::milliseconds(20));
        if (row.change == Change::EditedAhead) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // The last ten bytes lie far beyond the 1 MiB step of this row. The edit keeps the
            // size, so a digest is still due, but of the new content.
            ASSERT_TRUE(file.seek(size - 10));
            ASSERT_EQ(file.write("0123456789", 10), 10);
        } else if (row.change == Change::Shrunk) {
            // One byte less is enough: finish() is still given the old size and cannot read that
            // far.
            ASSERT_TRUE(QFile::resize(path, size - 1));
        } else if (row.change == Change::Missing) {
            ASSERT_TRUE(QFile::remove(path));
        }
        auto outcome = std::make_shared<Outcome>();
        hash->finish(size, [outcome](const std::optional<QString> &sha1) {
            outcome->called = true;
            outcome->sha1 = sha1;
        });
        // The answer is delivered through the main loop, so the loop has to run while waiting for
        // it.
        ASSERT_TRUE(tests::spinUntil([&] { return outcome->called; }));
        if (row.expectNothing) {
            EXPECT_FALSE(outcome->sha1);
            continue;
        }
        ASSERT_TRUE(outcome->sha1);
        if (row.expectOriginal) {
            EXPECT_EQ(*outcome->sha1, upperSHA1(bytes));
        } else {
            // Differing from the old digest would also be true of a wrong one. The comparison with
            // the file's present content below settles that.
            EXPECT_NE(*outcome->sha1, upperSHA1(bytes));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(*outcome->sha1, upperSHA1(file.readAll())) << "the digest is the file's as it is now";
    }
}

TEST(UploadedContentHashTest, AShortRemainderWithNothingHandedOverIsHashedBeforeFinishReturns)
{
    // A small file's one part is checked at once, on the caller's thread; anything longer, or a
    // hash that already handed a step to its worker, answers later on the main queue. Either way
    // the digest is the file's as it is when read.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Taken from the class, so the rows on either side of the limit move with it when it changes.
    const qint64 limit = AFUploadedContentHash::kShortRemainder;
    const struct {
        const char *what;
        qint64 size;
        qint64 step; // an extendTo before finish, 0 for none
        bool missing;
        // Whether the callback has already run when finishHereIfShort() returns.
        bool expectHere;
        bool expectNothing;
    } rows[] = {
        {"one small part", 4096, 0, false, true, false},
        {"exactly the limit", limit, 0, false, true, false},
        {"an empty file", 0, 0, false, true, false},
        {"past the limit", limit + 1, 0, false, false, false},
        {"a step handed over first", 8192, 4096, false, false, false},
        {"a missing file gives nothing, at once", 4096, 0, true, true, true},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = dir.filePath(QStringLiteral("short%1.bin").arg(++n));
        const QByteArray bytes = patterned(row.size, quint32(n));
        ASSERT_TRUE(writeAll(path, bytes));
        auto hash = AFUploadedContentHash::create(path);
        if (row.step > 0)
            hash->extendTo(row.step);
        if (row.missing) {
            ASSERT_TRUE(QFile::remove(path));
        }
        auto outcome = std::make_shared<Outcome>();
        hash->finishHereIfShort(row.size, [outcome](const std::optional<QString> &sha1) {
            outcome->called = true;
            outcome->sha1 = sha1;
        });
        // Nothing has run the main loop since the call, so an answer sent through it cannot have
        // arrived, however quick the worker was. The flag is therefore set only if the callback
        // ran inside the call.
        EXPECT_EQ(outcome->called, row.expectHere);
        ASSERT_TRUE(tests::spinUntil([&] { return outcome->called; }));
        if (row.expectNothing) {
            EXPECT_FALSE(outcome->sha1);
            continue;
        }
        ASSERT_TRUE(outcome->sha1);
        EXPECT_EQ(*outcome->sha1, upperSHA1(bytes));
    }
}

TEST(UploadedContentHashTest, ACancelledOrDroppedHashNeverAnswers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    // No steps are handed over, so the full 3 MiB are still to be read when finish() is called and
    // the hash is stopped straight after it. Both passes can share the file because hashing only
    // reads it.
    ASSERT_TRUE(writeAll(path, patterned(3 * 1024 * 1024, 3)));
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "cancelled");
        auto hash = AFUploadedContentHash::create(path);
        // Shared with the callback, so it can still be read after the hash has been dropped.
        auto called = std::make_shared<bool>(false);
        hash->finish(3 * 1024 * 1024, [called](const std::optional<QString> &) { *called = true; });
        // Letting go of the test's reference must silence the answer just as cancel() does, so
        // pending work must not deliver on behalf of a hash that nobody holds.
        if (dropped)
            hash.reset();
        else
            hash->cancel();
        // Something that must not happen cannot be waited for, so the loop runs for a fixed time
        // in which a stray answer would be delivered and noticed.
        tests::spinFor(std::chrono::milliseconds(300));
        EXPECT_FALSE(*called);
    }
}

} // namespace
