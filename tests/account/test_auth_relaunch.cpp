// The relaunch: the program is started with an argument vector (no shell), and the new process
// waits for the old one to end.
#include "account/AFAuthenticationManager.h"
#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "platform/process.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "platform/test_seams.h"
#include "account/AFAccountTestSeams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// Alive and not a zombie (a detached child may wait a while for whoever reaps orphans).
bool isRunning(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled. A zombie still
    // passes this test, which is why the state letter is read afterwards.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or a ")", so the last one
    // is sought. In "123 (sleep) S 1" it is at index 10 and the state letter two further on, at
    // 12.
    const qsizetype close = line.lastIndexOf(')');
    // A line that cannot be parsed counts as running, because the signal has already found the
    // process; only the states Z and X mean that it has ended.
    return close < 0 || close + 2 >= line.size() || (line.at(close + 2) != 'Z' && line.at(close + 2) != 'X');
}

class RelaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        AFAccountTestSeams::restartSharedInstances();
        // With an empty launcher set, these tests start a real process, which the probe's output
        // file then proves.
        AFAccountTestSeams::setRelaunchLauncher({});
        // Counts instead of ending the program, which here would be the test run itself. The
        // handler holds this fixture's address, so TearDown has to replace it before the fixture
        // goes.
        AFAuthenticationManager::setTerminationHandler([this] { ++terminations; });
        scratchDir = std::make_unique<QTemporaryDir>(); // inside the fresh temporary home
        ASSERT_TRUE(scratchDir->isValid());
        previousDirectory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(scratchDir->path())); // where a shell would run "$(touch ...)"
    }
    void TearDown() override
    {
        // Leaves the scratch directory first: it is deleted together with the fixture, and later
        // tests would otherwise run in a directory that no longer exists.
        QDir::setCurrent(previousDirectory);
        AFAuthenticationManager::setTerminationHandler({});
        // waitForRelaunchedParent records a process id that outlives the test; left in place, it
        // would make later tests look relaunched.
        AFAccountTestSeams::setRelaunchedFromProcessId(std::nullopt);
        platform::test_seams::setMainBundlePath(QString());
        AFAccountTestSeams::restartSharedInstances();
        tests::startFromFreshInstall();
    }

    // A bundle whose path holds a space, both quotes and a command substitution.
    QString makeBundle(bool withProgram)
    {
        // The touch inside the name uses a relative path. Run by a shell, it would create the
        // marker in the current directory, which SetUp has made the scratch directory, so that is
        // where the test looks for it.
        const QString bundle = scratchDir->path() + QStringLiteral("/Hal vern \"q' $(touch halvern-relaunch-marker)`id`");
        EXPECT_TRUE(QDir().mkpath(bundle + QStringLiteral("/bin")));
        // Without the program the bundle's bin directory stays empty, which is how a test brings
        // about a failed start.
        if (withProgram) {
            const QString program = bundle + QStringLiteral("/bin/Halvern");
            EXPECT_TRUE(QFile::copy(QStringLiteral(HALVERN_RELAUNCH_PROBE), program));
            ::chmod(QFile::encodeName(program).constData(), 0755);
        }
        platform::test_seams::setMainBundlePath(bundle);
        return bundle;
    }

    std::unique_ptr<QTemporaryDir> scratchDir;
    QString previousDirectory;
    int terminations = 0;
};

} // namespace

TEST_F(RelaunchTest, StartsTheBundleProgramWithAnArgumentVectorAndRunsNothingElse)
{
    const QString bundle = makeBundle(true);
    const QString output = scratchDir->path() + QStringLiteral("/probe-output.txt");
    // The started process inherits the environment and learns from this variable where to write;
    // it has to be set before the restart.
    qputenv("HALVERN_RELAUNCH_PROBE_OUTPUT", QFile::encodeName(output));

    AFAuthenticationManager::sharedManager()->restartApplication();
    ASSERT_TRUE(tests::spinUntil([&] { return QFile::exists(output); }));
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly three lines: the program's path, the flag and this process's id. A path split at its
    // space or quotes would give a different count or a different first line.
    ASSERT_EQ(lines.size(), 3) << qPrintable(lines.join(QLatin1Char('|')));
    EXPECT_EQ(lines.at(0), QFileInfo(bundle + QStringLiteral("/bin/Halvern")).canonicalFilePath());
    EXPECT_EQ(lines.at(1), QStringLiteral("--relaunched-from"));
    EXPECT_EQ(lines.at(2), QString::number(QCoreApplication::applicationPid()));
    EXPECT_TRUE(tests::spinUntil([&] { return terminations == 1; }));

    // Nothing of the path was ever run as a command.
    EXPECT_FALSE(QFile::exists(scratchDir->path() + QStringLiteral("/halvern-relaunch-marker")));
    EXPECT_FALSE(QFile::exists(bundle + QStringLiteral("/bin/halvern-relaunch-marker")));
    qunsetenv("HALVERN_RELAUNCH_PROBE_OUTPUT");
}

TEST_F(RelaunchTest, AFailedStartKeepsTheApplicationRunningAndDropsTheHandOver)
{
    makeBundle(false);
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("1001"));
    user->setCookie(QStringLiteral("UID=1001_P2_1; SEID=s; CID=c; KID=k; user_id=1001;"));
    auto manager = AFAuthenticationManager::sharedManager();
    // Gives the restart a session to hand over, so that the missing hand-over record further down
    // is a result of the failed start and not of nobody being signed in.
    manager->setCurrentUser(user);
    tests::LogCapture log;
    manager->restartApplication();
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [重启] 启动重启脚本失败")));
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().hasKey(AFRelaunchSessionHandoffKey));
    EXPECT_EQ(manager->currentUser(), user);
}

TEST_F(RelaunchTest, TheNewProcessWaitsForTheOldOne)
{
    // Not relaunched, or a pid that is our own: nothing to wait for.
    EXPECT_FALSE(AFAuthenticationManager::waitForRelaunchedParent({QStringLiteral("Halvern")}).has_value());
    EXPECT_FALSE(AFAuthenticationManager::relaunchedFromProcessId().has_value());
    // Waiting for our own process could only end by running out of time, so this id is treated as
    // if there were no parent.
    EXPECT_FALSE(AFAuthenticationManager::waitForRelaunchedParent(
                     {QStringLiteral("--relaunched-from"), QString::number(QCoreApplication::applicationPid())})
                     .has_value());
    EXPECT_FALSE(AFAuthenticationManager::waitForRelaunchedParent({QStringLiteral("--relaunched-from"), QStringLiteral("x")})
                     .has_value());

    // An old process that ends soon: the wait returns once it has gone.
    const std::optional<qint64> shortLived = platform::launchDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(shortLived.has_value());
    const auto waited = AFAuthenticationManager::waitForRelaunchedParent(
        {QStringLiteral("Halvern"), QStringLiteral("--relaunched-from"), QString::number(*shortLived)});
    // The returned id tells the caller that this is a relaunch; the old process, which sleeps for
    // 0.3 s, must have gone by then.
    ASSERT_EQ(waited, shortLived);
    EXPECT_EQ(AFAuthenticationManager::relaunchedFromProcessId(), shortLived);
    EXPECT_FALSE(isRunning(*shortLived));

    // One that does not end: the wait is bounded.
    const std::optional<qint64> stubborn = platform::launchDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(stubborn.has_value());
    // Also covers the spelling with "=" in a single argument. The limit of 100 ms stands against a
    // sleep of 30 s, so only the limit can end the wait.
    const auto bounded = AFAuthenticationManager::waitForRelaunchedParent(
        {QStringLiteral("--relaunched-from=") + QString::number(*stubborn)}, std::chrono::milliseconds(100));
    // Running out of time still returns the id: the result says who the parent was, not that it
    // has ended.
    EXPECT_EQ(bounded, stubborn);
    EXPECT_TRUE(isRunning(*stubborn)) << "still running after the bounded wait";
    ::kill(pid_t(*stubborn), SIGKILL);
}
