/*
 * Checks that only one instance of the application runs at a time, first inside the test process
 * and then with real processes. Both levels turn on the lock file, which records the owner's
 * process id and the time of its creation. The first level plants such a file, calls the
 * delegate's launch callbacks and reads the decision from the delegate and from exitCode. The
 * second starts the built application in a private home and judges it by its standard error, its
 * exit code and whether the lock file exists.
 */
#include "tests/app_windows/delegate_fixture.h"

#include "platform/single_instance.h"
#include "platform/standard_paths.h"
#include "tests/support/temp_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

using tests::DelegateFixture;
using tests::spinUntil;

namespace {

// A lock file as another process left it `ageSeconds` ago; `ownerPid` 0 records no owner.
void writeLeftoverLock(int ageSeconds, qint64 ownerPid)
{
    // The first line holds the owner's process id and the second the time of creation. The age is
    // thus written into the content and does not depend on the file's own timestamp. With no owner
    // the first line stays empty but is still there, so the time remains on the second line. The
    // file is closed, and so written out, when the function returns.
    QFile file(platform::singleInstanceLockPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime created = QDateTime::currentDateTime().addSecs(-ageSeconds);
    file.write((ownerPid > 0 ? QByteArray::number(ownerPid) : QByteArray()) + "\n"
               + created.toString(Qt::ISODateWithMs).toLatin1() + "\n");
}

// Ended is a process that did exist and is gone, Running one that is alive during the launch, and
// Unknown a lock without a process id.
enum class Owner { Ended, Running, Unknown };

} // namespace

struct LockAgeCase {
    const char *label;
    Owner owner;
    int ageSeconds;
    // The expected answer of applicationWillFinishLaunching(): true when the old lock is broken
    // and taken over.
    bool launches;
};
// GoogleTest finds this function by the argument's type and prints the label in messages instead
// of the bytes of the struct.
void PrintTo(const LockAgeCase &c, std::ostream *os) { *os << c.label; }

class SingleInstanceAppLockAge : public DelegateFixture, public ::testing::WithParamInterface<LockAgeCase> {};

// A lock whose owner has ended is stale at any age (a crash leaves one behind); a running or
// unknown owner keeps it for a minute.
TEST_P(SingleInstanceAppLockAge, BreaksLocksOfEndedOwnersAndOthersAfterAMinute)
{
    const LockAgeCase c = GetParam();
    QProcess owner;
    qint64 ownerPid = 0;
    if (c.owner != Owner::Unknown) {
        // A real child process supplies a process id that is certain to exist; it sleeps far
        // longer than the launch decision takes.
        owner.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(owner.waitForStarted());
        ownerPid = owner.processId();
        if (c.owner == Owner::Ended) {
            owner.kill();
            // Waiting also collects the ended child. A killed child that nobody has waited for
            // keeps its process id in the system and could still pass for a running owner.
            ASSERT_TRUE(owner.waitForFinished());
        }
    }
    writeLeftoverLock(c.ageSeconds, ownerPid);
    const bool launches = delegate->applicationWillFinishLaunching();
    // The child is ended only now, because a running owner has to be alive while the delegate
    // decides.
    if (owner.state() != QProcess::NotRunning) {
        owner.kill();
        owner.waitForFinished();
    }
    EXPECT_EQ(launches, c.launches);
    if (c.launches) {
        ASSERT_NE(delegate->singletonLock(), nullptr);
        EXPECT_TRUE(delegate->singletonLock()->isHeldByThisObject());
        // The old lock was not merely ignored: it has been replaced by one that names this
        // process.
        EXPECT_EQ(delegate->singletonLock()->ownerProcessId(), qint64(::getpid()));
        EXPECT_FALSE(delegate->isTerminationQueued());
    } else {
        // Termination is queued, not performed inside the callback.
        EXPECT_TRUE(delegate->isTerminationQueued());
        EXPECT_FALSE(exitCode.has_value());
        ASSERT_TRUE(spinUntil([&] { return exitCode.has_value(); }));
        EXPECT_EQ(*exitCode, 0);
        // The launch sequence does not run in an ending instance, and the lock stays.
        delegate->applicationDidFinishLaunching();
        // No File menu exists, which shows that the launch callback returned before it set up the
        // menus.
        EXPECT_TRUE(delegate->fileMenu() == nullptr);
        EXPECT_TRUE(QFile::exists(platform::singleInstanceLockPath()));
    }
}

// The ages lie on both sides of the minute: 30 seconds is well inside it, even on a slow machine,
// and 61 is just past it. Only an ended owner makes no difference between the two.
INSTANTIATE_TEST_SUITE_P(Table, SingleInstanceAppLockAge,
                         ::testing::Values(LockAgeCase{"endedOwnerAge30", Owner::Ended, 30, true},
                                           LockAgeCase{"endedOwnerAge61", Owner::Ended, 61, true},
                                           LockAgeCase{"runningOwnerAge30", Owner::Running, 30, false},
                                           LockAgeCase{"runningOwnerAge61", Owner::Running, 61, true},
                                           LockAgeCase{"unknownOwnerAge30", Owner::Unknown, 30, false},
                                           LockAgeCase{"unknownOwnerAge61", Owner::Unknown, 61, true}),
                         [](const auto &info) { return std::string(info.param.label); });

// Real processes of the built application in one private home.
class SingleInstanceAppProcesses : public DelegateFixture {
protected:
    void SetUp() override
    {
        // Comes first, because the service's environment is read at the end of this method.
        DelegateFixture::SetUp();
        ASSERT_TRUE(m_home.isValid());
        QDir(m_home.path()).mkpath(QStringLiteral("tmp"));
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        // The runtime directory has to be private to its user, and Qt complains about one with
        // wider permissions.
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        // Home, temporary and XDG directories all point into the private home, so the processes
        // share one lock with each other but none with an instance that the user is running.
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("TMPDIR"), m_home.path() + QStringLiteral("/tmp"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        // Lets the windows open without a display.
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A value inherited from the environment of the test run would otherwise reach the
        // application.
        m_env.remove(QStringLiteral("HALVERN_BUNDLE_DIR"));
        for (const QString &line : service.environment()) {
            // Splits at the first equals sign only, so a value may contain more of them: "A=b=c"
            // gives the name A and the value b=c.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            m_env.insert(line.left(eq), line.mid(eq + 1));
        }
    }

    // The doubled slash names the same file as a single one would.
    QString lockPath() const { return m_home.path() + QStringLiteral("/run//com.vexo.Halvern-MacOS.lock"); }

    // Starts the application; its standard error collects into `log`.
    void start(QProcess &process, QByteArray &log)
    {
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // Both the process and the log are captured by reference; the log fills while the caller
        // waits in spinUntil().
        QObject::connect(&process, &QProcess::readyReadStandardError, [&] { log += process.readAllStandardError(); });
        process.start(QStringLiteral(HALVERN_APP_EXE), {});
        ASSERT_TRUE(process.waitForStarted());
    }

    // Up once the login window asks for its QR code (the lock is taken before).
    static bool waitUntilUp(QByteArray &log) { return spinUntil([&] { return log.contains("qrcode"); }, std::chrono::seconds(20)); }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

TEST_F(SingleInstanceAppProcesses, SecondProcessActivatesTheFirstAndExits)
{
    QProcess first;
    QByteArray firstLog;
    start(first, firstLog);
    // The second process must not start earlier: until the first one holds the lock, either of
    // them could win it.
    ASSERT_TRUE(waitUntilUp(firstLog)) << firstLog.constData();
    ASSERT_TRUE(QFile::exists(lockPath()));

    QProcess second;
    QByteArray secondLog;
    start(second, secondLog);
    ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(20)))
        << secondLog.constData();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Fetches what was still unread when the process ended, so that the checks below see the whole
    // log.
    secondLog += second.readAllStandardError();
    EXPECT_TRUE(secondLog.contains("[AFAppDelegate]")) << secondLog.constData();
    EXPECT_FALSE(secondLog.contains("getVer")) << "the second instance launched";

    ASSERT_TRUE(spinUntil([&] { return firstLog.contains(QStringLiteral("收到另一个实例的激活请求").toUtf8()); }))
        << firstLog.constData();
    // The request must only bring the first instance forward, not end it.
    EXPECT_EQ(first.state(), QProcess::Running);

    // The first quits in order on SIGTERM and releases the lock.
    first.terminate();
    ASSERT_TRUE(spinUntil([&] { return first.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // An orderly exit removes the lock file, unlike the kill in the next test.
    EXPECT_FALSE(QFile::exists(lockPath()));
}

// After a crash the lock stays behind; starting again at once brings the application up.
TEST_F(SingleInstanceAppProcesses, StartingAgainRightAfterACrashLaunches)
{
    QProcess crashed;
    QByteArray crashedLog;
    start(crashed, crashedLog);
    ASSERT_TRUE(waitUntilUp(crashedLog)) << crashedLog.constData();
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished());
    ASSERT_TRUE(QFile::exists(lockPath())) << "a killed process cannot remove its lock";

    QProcess again;
    QByteArray againLog;
    start(again, againLog);
    // The wait gives up after 20 seconds, well under the minute for which a running owner's lock
    // is kept. Success therefore means that the owner was found to have ended, not that the lock
    // grew old.
    ASSERT_TRUE(waitUntilUp(againLog)) << againLog.constData();
    EXPECT_TRUE(againLog.contains(QStringLiteral("单实例锁的持有进程已结束").toUtf8())) << againLog.constData();
    EXPECT_EQ(again.state(), QProcess::Running);
    // The lock now names the new process, so it was taken over and not just passed by.
    EXPECT_EQ(platform::LockFile(lockPath()).ownerProcessId(), again.processId());

    again.terminate();
    ASSERT_TRUE(spinUntil([&] { return again.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(lockPath()));
}
