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

// A lock file as a process that died `ageSeconds` ago left it.
void writeLeftoverLock(int ageSeconds)
{
    QFile file(platform::singleInstanceLockPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime created = QDateTime::currentDateTime().addSecs(-ageSeconds);
    file.write(QByteArray("999999999\n") + created.toString(Qt::ISODateWithMs).toLatin1() + "\n");
}

} // namespace

struct LockAgeCase {
    const char *label;
    int ageSeconds;
    bool launches;
};
void PrintTo(const LockAgeCase &c, std::ostream *os) { *os << c.label; }

class SingleInstanceAppLockAge : public DelegateFixture, public ::testing::WithParamInterface<LockAgeCase> {};

TEST_P(SingleInstanceAppLockAge, BreaksOnlyLocksOlderThanAMinute)
{
    const LockAgeCase c = GetParam();
    writeLeftoverLock(c.ageSeconds);
    const bool launches = delegate->applicationWillFinishLaunching();
    EXPECT_EQ(launches, c.launches);
    if (c.launches) {
        ASSERT_NE(delegate->singletonLock(), nullptr);
        EXPECT_TRUE(delegate->singletonLock()->isHeldByThisObject());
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
        EXPECT_TRUE(delegate->fileMenu() == nullptr);
        EXPECT_TRUE(QFile::exists(platform::singleInstanceLockPath()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SingleInstanceAppLockAge,
                         ::testing::Values(LockAgeCase{"age30", 30, false}, LockAgeCase{"age61", 61, true}),
                         [](const auto &info) { return std::string(info.param.label); });

// Two real processes of the built application in one private home.
TEST_F(DelegateFixture, SingleInstanceAppSecondProcessActivatesTheFirstAndExits)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("tmp"));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("HALVERN_BUNDLE_DIR"));
    for (const QString &line : service.environment()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        env.insert(line.left(eq), line.mid(eq + 1));
    }
    const QString lockPath = home.path() + QStringLiteral("/tmp//com.vexo.Halvern-MacOS.lock");

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.start(QStringLiteral(HALVERN_APP_EXE), {});
    ASSERT_TRUE(first.waitForStarted());
    QByteArray firstLog;
    QObject::connect(&first, &QProcess::readyReadStandardError, [&] { firstLog += first.readAllStandardError(); });
    // Up once the login window is there (the lock is taken before).
    ASSERT_TRUE(spinUntil([&] { return firstLog.contains("showLoginWindow") || QFile::exists(lockPath); },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] { return firstLog.contains("qrcode"); }, std::chrono::seconds(20))) << firstLog.constData();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(HALVERN_APP_EXE), {});
    ASSERT_TRUE(second.waitForStarted());
    QByteArray secondLog;
    QObject::connect(&second, &QProcess::readyReadStandardError, [&] { secondLog += second.readAllStandardError(); });
    ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(20)))
        << secondLog.constData();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    secondLog += second.readAllStandardError();
    EXPECT_TRUE(secondLog.contains("[AFAppDelegate]")) << secondLog.constData();
    EXPECT_FALSE(secondLog.contains("getVer")) << "the second instance launched";

    ASSERT_TRUE(spinUntil([&] { return firstLog.contains(QStringLiteral("收到另一个实例的激活请求").toUtf8()); }))
        << firstLog.constData();
    EXPECT_EQ(first.state(), QProcess::Running);

    // The first quits in order on SIGTERM and releases the lock.
    first.terminate();
    ASSERT_TRUE(spinUntil([&] { return first.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(lockPath));
}
