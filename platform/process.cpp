#include "platform/process.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <limits>
#include <csignal>
#include <sys/types.h>

Q_LOGGING_CATEGORY(lcProcess, "halvern.platform.process")

namespace platform {

std::optional<qint64> launchDetached(const QString &program, const QStringList &arguments,
                                     const QString &workingDirectory, std::optional<Error> *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    qint64 pid = 0;
    if (program.isEmpty() || !process.startDetached(&pid)) {
        qCWarning(lcProcess) << "could not start" << program;
        if (error)
            *error = Error(kCocoaErrorDomain, kProcessFailedToStart, QStringLiteral("could not start %1").arg(program));
        return std::nullopt;
    }
    if (error)
        error->reset();
    return pid;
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
