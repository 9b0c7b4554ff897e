#include "platform/process.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <limits>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcProcess, "halvern.platform.process")

namespace platform {

namespace {

// Closes every descriptor from `first` up, but `keep`. Between fork and exec: system calls only.
void closeDescriptorsFrom(int first, int keep, int highest)
{
    const auto closeRange = [highest](int from, int to) {
        if (from > to)
            return;
        if (::syscall(SYS_close_range, unsigned(from), unsigned(to), 0u) == 0)
            return;
        for (int fd = from; fd <= to && fd <= highest; ++fd)
            ::close(fd);
    };
    closeRange(first, keep - 1);
    closeRange(keep + 1, std::numeric_limits<int>::max());
}

bool readWhole(int fd, void *into, size_t size)
{
    auto *bytes = static_cast<char *>(into);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

void writeWhole(int fd, const void *from, size_t size)
{
    const auto *bytes = static_cast<const char *>(from);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= size_t(n);
    }
}

} // namespace

// Started through a process in between that ends at once, so that the program is nobody's child
// here and leaves no zombie. It gets standard input, output and error and nothing else of ours:
// a descriptor this process holds (a socket of a helper process, a lock file) must not live on in
// it, or whatever waits for that descriptor to close waits as long as the program runs.
std::optional<qint64> launchDetached(const QString &program, const QStringList &arguments,
                                     const QString &workingDirectory, std::optional<Error> *error)
{
    const auto fail = [&]() -> std::optional<qint64> {
        qCWarning(lcProcess) << "could not start" << program;
        if (error)
            *error = Error(kCocoaErrorDomain, kProcessFailedToStart, QStringLiteral("could not start %1").arg(program));
        return std::nullopt;
    };
    const QString executable = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (program.isEmpty() || executable.isEmpty())
        return fail();
    // Everything the children use is made before the fork.
    const QByteArray path = QFile::encodeName(executable);
    const QByteArray folder = QFile::encodeName(workingDirectory);
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int highest = int(std::clamp(::sysconf(_SC_OPEN_MAX), 1024L, 1L << 20));

    // The report: the program's pid from the process in between, then, only if the exec failed,
    // its errno. The exec closes the report's end in the program.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail();
    const pid_t between = ::fork();
    if (between < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return fail();
    }
    if (between == 0) {
        ::setsid();
        const pid_t started = ::_Fork(); // no fork handlers in a child of a threaded process
        if (started == 0) {
            // The report's end above the standard three (it is below them when one was closed).
            const int reporting = report[1] >= 3 ? report[1] : ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
            closeDescriptorsFrom(3, reporting >= 3 ? reporting : 2, highest);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            if (folder.isEmpty() || ::chdir(folder.constData()) == 0)
                ::execv(path.constData(), argv.data());
            const int failure = errno;
            writeWhole(reporting, &failure, sizeof failure);
            ::_exit(127);
        }
        writeWhole(report[1], &started, sizeof started);
        ::_exit(started > 0 ? 0 : 1);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t started = -1;
    int failure = 0;
    const bool forked = readWhole(report[0], &started, sizeof started) && started > 0;
    const bool execFailed = forked && readWhole(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (!forked || execFailed)
        return fail();
    if (error)
        error->reset();
    return qint64(started);
}

std::optional<ProcessResult> run(const QString &program, const QStringList &arguments,
                                 std::chrono::milliseconds timeout, std::optional<Error> *error,
                                 const QByteArray &standardInput, const QString &workingDirectory)
{
    auto fail = [&](int code, const QString &why) -> std::optional<ProcessResult> {
        if (error)
            *error = Error(kCocoaErrorDomain, code, why);
        return std::nullopt;
    };
    if (program.isEmpty())
        return fail(kProcessFailedToStart, QStringLiteral("no program given"));
    QDeadlineTimer deadline(timeout);
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        return fail(kProcessFailedToStart, QStringLiteral("could not start %1: %2").arg(program, process.errorString()));
    if (!standardInput.isEmpty())
        process.write(standardInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        process.kill();
        process.waitForFinished(5000);
        return fail(kProcessTimedOut, QStringLiteral("%1 did not finish in time").arg(program));
    }
    ProcessResult result;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (error)
        error->reset();
    return result;
}

bool isProcessRunning(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true; // no /proc: trust kill()
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close >= 0 && close + 2 < line.size()) {
        const char state = line.at(close + 2);
        return state != 'Z' && state != 'X';
    }
    return true;
}

} // namespace platform
