// The run command's wrapper ends with the status of the instance that ended last.
#include "tests/support/main_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

int runWrapped(const QString &script)
{
    QProcess process;
    process.start(QStringLiteral(HALVERN_LAST_EXIT), {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return process.exitCode();
}

// The names of the processes whose parent is `parent`, from /proc.
QStringList childNames(qint64 parent)
{
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == parent)
            names << QString::fromUtf8(line.mid(open + 1, close - open - 1));
    }
    return names;
}

} // namespace

TEST(LastExit, TheStatusIsThatOfTheProcessThatEndedLast)
{
    struct Row {
        const char *label;
        const char *script;
        int status;
    };
    const Row rows[] = {
        {"one process", "exit 3", 3},
        {"a detached successor outlives the first", "(setsid sh -c 'sleep 0.3; exit 7' &); exit 0", 7},
        {"a successor that fails after a clean first", "(setsid sh -c 'sleep 0.2; exit 1' &); exit 0", 1},
        {"a successor that ends cleanly after a failing first", "(setsid sh -c 'sleep 0.2; exit 0' &); exit 4", 0},
        {"ended by a signal", "kill -TERM $$", 128 + SIGTERM},
        // A helper of another program (a web engine's process) left behind and ending later.
        {"a helper ending last does not count", "(setsid sleep 0.3 &); exit 5", 5},
        {"nor after a successor", "(setsid sh -c '(setsid sleep 0.4 &); sleep 0.1; exit 6' &); exit 0", 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(runWrapped(QString::fromUtf8(row.script)), row.status);
    }
}

TEST(LastExit, InterruptReachesTheRunningInstance)
{
    // The detached instance, started before or while the interrupt comes, or the first while it
    // starts the next one on its way out: whichever instance runs is asked to quit, and nothing is
    // left running for a minute.
    const struct {
        const char *label;
        const char *script;
        QStringList childrenAtTheInterrupt; // the wrapper's, once the script has started
    } rows[] = {
        // The interrupt waits until the first has gone: sent while it still ran, both would be
        // asked at once and either could end last.
        {"the detached one sleeps", "(setsid sh -c 'sleep 60; exit 0' &); touch '%1'; exit 0", {QStringLiteral("sh")}},
        {"the first starts the next as it quits", "trap 'sh -c \"sleep 60; exit 0\" & exit 0' TERM; touch '%1'; sleep 60 & wait",
         {QStringLiteral("sh")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString started = folder.filePath(QStringLiteral("started"));
        QProcess process;
        process.start(QStringLiteral(HALVERN_LAST_EXIT),
                      {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QString::fromUtf8(row.script).arg(started)});
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(tests::spinUntil([&] { return QFileInfo::exists(started); }));
        ASSERT_TRUE(tests::spinUntil([&] { return childNames(process.processId()) == row.childrenAtTheInterrupt; }))
            << childNames(process.processId()).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), SIGINT);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 128 + SIGTERM) << "asked to quit with SIGTERM";
    }
}
