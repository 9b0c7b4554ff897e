// The buffered log output: what reaches standard error, in which order, and when. Each case runs
// in a child process, since the output is installed for the rest of a process's life.
#include "platform/log_output.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcLogTest, "halvern.logtest")

class LogOutputTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LogOutputTest, QueuedLinesAreWrittenAtExitInTheirOrderAndFormat)
{
    EXPECT_EXIT(
        {
            platform::installBufferedLogOutput();
            platform::installBufferedLogOutput(); // a second call changes nothing
            qCInfo(lcLogTest) << "first";
            qCDebug(lcLogTest) << "second";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "halvern.logtest: first\nhalvern.logtest: second\n");
}

TEST_F(LogOutputTest, AWarningIsWrittenAtOnceAfterTheLinesQueuedBeforeIt)
{
    // _exit skips the exit-time flush: what is on the stream was written when the warning came.
    EXPECT_EXIT(
        {
            platform::installBufferedLogOutput();
            qCInfo(lcLogTest) << "before";
            qCWarning(lcLogTest) << "failure";
            qCInfo(lcLogTest) << "after, may be lost with _exit";
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "halvern.logtest: before\nhalvern.logtest: failure\n");
}

TEST_F(LogOutputTest, ALoggedLineIsTheMessageItsCategoryStreamWouldHaveGivenAndOnlyWhenEnabled)
{
    // _exit: only what was written at once, or flushed, is on the stream.
    EXPECT_EXIT(
        {
            platform::installBufferedLogOutput();
            static QLoggingCategory quiet("halvern.logtest.quiet");
            quiet.setEnabled(QtInfoMsg, false);
            quiet.setEnabled(QtDebugMsg, false);
            const QString line = QStringLiteral("[上传API] 100%% \"quoted\"  two spaces, %1");
            struct Case {
                QtMsgType type;
                const QLoggingCategory &category;
            };
            for (const Case &c : {Case{QtInfoMsg, lcLogTest()}, Case{QtDebugMsg, lcLogTest()}, Case{QtInfoMsg, quiet},
                                  Case{QtDebugMsg, quiet}, Case{QtWarningMsg, quiet}}) {
                platform::logLine(c.type, c.category, line);
            }
            qCInfo(lcLogTest).noquote() << line; // the same message through the stream
            platform::flushLogOutput();
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^halvern.logtest: \\[上传API\\] 100%% \"quoted\"  two spaces, %1\n"
        "halvern.logtest: \\[上传API\\] 100%% \"quoted\"  two spaces, %1\n"
        "halvern.logtest.quiet: \\[上传API\\] 100%% \"quoted\"  two spaces, %1\n"
        "halvern.logtest: \\[上传API\\] 100%% \"quoted\"  two spaces, %1\n$");
}

// In the child: logs from several threads into `path` and exits 0 when every line is there,
// whole, and in the order its thread wrote it.
void logFromThreadsAndCheck(const QByteArray &path)
{
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    platform::installBufferedLogOutput();
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                qCInfo(lcLogTest).noquote() << QStringLiteral("t%1 %2").arg(t).arg(i);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    platform::flushLogOutput();
    QFile written(QString::fromLocal8Bit(path));
    if (!written.open(QIODevice::ReadOnly))
        ::_exit(2);
    int next[kThreads] = {};
    int lines = 0;
    const QByteArray prefix = "halvern.logtest: t";
    for (const QByteArray &line : written.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        ++lines;
        const QList<QByteArray> parts = line.mid(prefix.size()).split(' ');
        const int t = parts.value(0).toInt();
        if (!line.startsWith(prefix) || parts.size() != 2 || t < 0 || t >= kThreads || parts[1].toInt() != next[t]++)
            ::_exit(3); // a torn line, or one out of its thread's order
    }
    ::_exit(lines == kThreads * kLines ? 0 : 4);
}

TEST_F(LogOutputTest, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("stderr.txt")));
    EXPECT_EXIT(logFromThreadsAndCheck(path), ::testing::ExitedWithCode(0), "");
}

} // namespace
