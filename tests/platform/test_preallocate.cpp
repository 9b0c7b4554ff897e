/*
 * Exercises platform::preallocateFile() on real files in temporary directories. An empty result
 * means success and a set one carries the error, so ASSERT_FALSE marks the calls expected to work.
 * One test compares the file's bytes before and after a call; the other provokes failures,
 * lowering the process-wide file-size limit for a single call.
 */
#include "platform/file_util.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PreallocateFile, GivesTheLengthAndKeepsTheBytesAlreadyThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    struct Row {
        QByteArray before; // null: no file
        qint64 size;
    };
    const std::vector<Row> rows = {{QByteArray(), 0}, {QByteArray(), 4096}, {"abc", 10}, {"abcdef", 4}, {"xyz", 3}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.before.size() << " bytes to " << row.size);
        QFile::remove(path);
        if (!row.before.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.before);
        }
        ASSERT_FALSE(platform::preallocateFile(path, row.size));
        const QByteArray after = readAll(path);
        ASSERT_EQ(after.size(), row.size);
        // left() covers both directions: "abc" to 10 keeps 3 bytes and expects 7 zeros after them,
        // while "abcdef" to 4 keeps "abcd" and expects an empty tail.
        const QByteArray kept = row.before.left(row.size);
        EXPECT_EQ(after.left(kept.size()), kept);
        EXPECT_EQ(after.mid(kept.size()), QByteArray(row.size - kept.size(), '\0'));
    }
}

TEST(PreallocateFile, RefusesWhatIsNotARegularFileAndReportsAFullDisk)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QFile::link(target, dir.filePath("link"));
    const auto throughLink = platform::preallocateFile(dir.filePath("link"), 10);
    ASSERT_TRUE(throughLink);
    EXPECT_FALSE(QFileInfo::exists(target)); // the link is never followed
    EXPECT_TRUE(platform::preallocateFile(dir.path(), 10));
    EXPECT_TRUE(platform::preallocateFile(dir.filePath("missing/f"), 10));
    EXPECT_TRUE(platform::preallocateFile(dir.filePath("negative"), -1));

    // A file-size limit stands in for a full disk: the reservation fails up front.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Lowering just the soft limit leaves the hard one in place, so the old value can be put back
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto full = platform::preallocateFile(dir.filePath("big"), 1024 * 1024);
    // Restored before the assertions, since a failing ASSERT returns at once and would leave the
    // 4096-byte limit on later tests in this process.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->domain, QStringLiteral("NSPOSIXErrorDomain"));
    EXPECT_NE(full->code, 0);
}

} // namespace
