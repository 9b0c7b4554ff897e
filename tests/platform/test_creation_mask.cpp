/*
 * Checks the file creation mask in two ways: parsed from the text of a process status file, and
 * changed through setFileCreationMask, with the kept value compared to the permissions new files
 * really get. The mask belongs to the whole process, so the second test saves it first and
 * restores it at the end.
 */
#include "platform/creation_mask.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(CreationMask, ReadFromTheStatusText)
{
    struct Case {
        const char *name;
        std::string text;
        mode_t expected;
    };
    // No row has 0123 as its parsed value, so getting it back proves that the fallback was taken.
    constexpr mode_t kFallback = 0123;
    const Case cases[] = {
        {"usual", "Name:\tx\nUmask:\t0022\nState:\tR\n", 022},
        {"strict", "Name:\tx\nUmask:\t0077\nState:\tR\n", 077},
        {"none", "Name:\tx\nUmask:\t0000\nState:\tR\n", 0},
        {"spaces after the colon", "Name:\tx\nUmask:   0027\n", 027},
        {"first line", "Umask:\t0007\nName:\tx\n", 007},
        {"last line without a newline", "Name:\tx\nUmask:\t0002", 002},
        {"bits beyond the permissions dropped", "Name:\tx\nUmask:\t07022\n", 022},
        {"missing", "Name:\tx\nState:\tR\n", kFallback},
        {"empty", "", kFallback},
        {"no digits", "Name:\tx\nUmask:\t\nState:\tR\n", kFallback},
        {"not octal", "Name:\tx\nUmask:\t0089\n", kFallback},
        {"too many digits", "Name:\tx\nUmask:\t00000022\n", kFallback},
        {"only inside a line", "Name:\tUmask:\t0077\n", kFallback},
        {"another field's tail", "XUmask:\t0077\nName:\tx\n", kFallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::creationMaskFromStatus(c.text, kFallback), c.expected);
    }
}

// What the kernel applies to a new file is what the kept mask says, through every change.
TEST(CreationMask, FollowsEveryChangeMadeThroughIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const mode_t saved = platform::fileCreationMask();
    int n = 0;
    for (const mode_t mask : {mode_t(077), mode_t(0), mode_t(027), mode_t(002)}) {
        SCOPED_TRACE(testing::Message() << "mask " << std::oct << mask);
        platform::setFileCreationMask(mask);
        EXPECT_EQ(platform::fileCreationMask(), mask);
        const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/f%1").arg(++n));
        // The mask acts only when a file is created, so O_EXCL and a new name each round rule out
        // an existing file.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        struct stat info {};
        ASSERT_EQ(::stat(path.constData(), &info), 0);
        // With mask 027, for example, 0666 becomes 0640: the group loses write, and others lose
        // everything.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
    // The setter returns the mask it replaces, here 002, the last one set by the loop.
    EXPECT_EQ(platform::setFileCreationMask(saved), mode_t(002));
    EXPECT_EQ(platform::fileCreationMask(), saved);
}

} // namespace
