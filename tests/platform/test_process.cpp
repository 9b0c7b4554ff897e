/*
 * Runs real programs through platform::run(), which waits and collects the exit code and output,
 * and platform::launchDetached(), which hands back a process id. The detached programs report
 * through a file in a temporary directory, and the tests poll for it with spinUntil(). Marker
 * files that shell-like arguments would create show whether a shell ever interpreted them.
 */
#include "platform/process.h"

#include <unistd.h>

#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Process, ArgumentsReachTheProgramLiterally)
{
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/pwned");
    const QStringList arguments = {
        QStringLiteral("two words"),
        QStringLiteral("\"double\" and 'single' quotes"),
        QStringLiteral("$(touch %1)").arg(marker),
        QStringLiteral("`touch %1`; touch %1 && echo x | cat > %1").arg(marker),
        QStringLiteral("*"),
        QStringLiteral("$HOME"),
        QString(),
    };
    std::optional<platform::Error> error;
    // printf prints each argument on its own line between brackets.
    auto result = platform::run("printf", QStringList{"[%s]\\n"} + arguments, std::chrono::seconds(10), &error);
    ASSERT_TRUE(result.has_value()) << error->localizedDescription.toStdString();
    EXPECT_EQ(result->exitCode, 0);
    // printf applies its format again for each argument left over, so seven arguments give seven
    // lines, and the empty string shows up as "[]".
    QByteArray expected;
    for (const QString &a : arguments)
        expected += '[' + a.toUtf8() + "]\n";
    EXPECT_EQ(result->standardOutput, expected);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(Process, ReportsExitCodesStandardErrorAndInput)
{
    auto failing = platform::run("sh", {"-c", "echo oops >&2; exit 3"});
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->exitCode, 3);
    EXPECT_EQ(failing->standardError, "oops\n");

    // cat ends when its input ends, so a result here also needs run() to close the program's
    // standard input after writing.
    auto echoed = platform::run("cat", {}, std::chrono::seconds(10), nullptr, "fed through stdin");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->standardOutput, "fed through stdin");
}

TEST(Process, MissingProgramAndTimeoutAreErrors)
{
    std::optional<platform::Error> error;
    EXPECT_FALSE(platform::run("/nonexistent/program", {}, std::chrono::seconds(5), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::kProcessFailedToStart);

    // A program name with a space is a name, not a command line.
    EXPECT_FALSE(platform::run("echo hello", {}, std::chrono::seconds(5), &error));
    EXPECT_TRUE(error);

    // The 30-second sleep far outlasts the 200 ms limit, so the program cannot finish first.
    EXPECT_FALSE(platform::run("sleep", {"30"}, std::chrono::milliseconds(200), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::kProcessTimedOut);
}

TEST(Process, LaunchDetachedPassesArgumentsAndWorkingDirectory)
{
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/pwned");
    const QString out = dir.path() + QStringLiteral("/out.txt");
    const QString tricky = QStringLiteral("a b \"c\" $(touch %1)").arg(marker);
    std::optional<platform::Error> error;
    // sh -c with a fixed script; the tricky text arrives as $1 and is only ever quoted.
    auto pid = platform::launchDetached("sh", {"-c", "printf '%s|%s' \"$1\" \"$(pwd)\" > out.tmp && mv out.tmp out.txt", "sh", tricky},
                                        dir.path(), &error);
    ASSERT_TRUE(pid.has_value());
    EXPECT_GT(*pid, 0);
    // The script writes out.tmp and then renames it, so once out.txt exists its contents are
    // complete. Both names are relative, so the file appears here only if the working directory
    // was applied.
    ASSERT_TRUE(tests::spinUntil([&] { return QFileInfo::exists(out); }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The canonical path is compared because the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), tricky + '|' + QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_FALSE(QFileInfo::exists(marker));

    EXPECT_FALSE(platform::launchDetached("/nonexistent/program", {}, {}, &error));
    EXPECT_TRUE(error);
}

TEST(Process, LaunchDetachedHandsOnNoDescriptorButTheStandardOnes)
{
    // A descriptor this process holds without close-on-exec (a helper process's socket, say) must
    // not live on in the launched program, or whoever waits for it to close waits with it.
    int held[2];
    // Plain pipe() leaves close-on-exec unset on both ends, so an ordinary fork and exec would
    // pass them on.
    ASSERT_EQ(::pipe(held), 0);
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/fds.txt");
    const auto pid = platform::launchDetached(
        "sh", {"-c", "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done > fds.tmp && mv fds.tmp fds.txt"}, dir.path());
    ::close(held[0]);
    ::close(held[1]);
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(tests::spinUntil([&] { return QFileInfo::exists(out); }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList seen = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A descriptor keeps its number across exec, so an inherited pipe end would be listed under
    // the number still stored in held, even though this process has closed its own copy.
    EXPECT_FALSE(seen.contains(QString::number(held[0]))) << seen.join(u' ').toStdString();
    EXPECT_FALSE(seen.contains(QString::number(held[1]))) << seen.join(u' ').toStdString();
    // Guards the two checks above, which an empty listing would also pass: the loop's output is
    // redirected, so descriptor 1 must be there.
    EXPECT_TRUE(seen.contains(QStringLiteral("1")));
}
