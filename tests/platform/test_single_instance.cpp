/*
 * Checks the two mechanisms that keep a program to one running instance per user: a lock file that
 * records its owner's process id, and a local socket on which a later start asks the running one
 * to activate. The lock tests share one path in the temporary folder, so each has to leave it
 * removed for the next. The channel tests keep the listener on the test's own thread and send the
 * request from another, because the listener answers only while its event loop turns. The runtime
 * folder variable and the file mask belong to the whole process, so tests that change them put
 * them back.
 */
#include "platform/single_instance.h"

#include "platform/process.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <future>
#include <thread>
#include <unistd.h>

using platform::ActivationChannel;
using platform::LockFile;

namespace {

QString lockPath() { return platform::temporaryDirectory() + QStringLiteral("test.lock"); }

// Runs requestActivation on another thread while this one spins the event loop for the listener.
bool requestWhileSpinning(const QString &name, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    // Captured by value, so the task on the other thread works on its own copies of the name and
    // the timeout.
    auto future = std::async(std::launch::async, [=] { return ActivationChannel::requestActivation(name, timeout); });
    // A zero wait only polls, which leaves the event loop free to turn. The extra five seconds let
    // a request that uses up its whole timeout return its own false: with 500 ms the limit here is
    // 5.5 s.
    EXPECT_TRUE(tests::spinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 timeout + std::chrono::seconds(5)));
    return future.get();
}

} // namespace

TEST(SingleInstance, LockPathLiesInTheUsersOwnRuntimeFolder)
{
    // The double slash belongs to the expected text. The comparison is by characters, so a path
    // cleaned to one slash would fail here although it names the same file.
    EXPECT_EQ(platform::singleInstanceLockPath(),
              platform::runtimeDirectory() + QStringLiteral("//com.vexo.Halvern-MacOS.lock"));
    // Two users who share the temporary folder have a lock (and a channel) each.
    const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QString first = platform::singleInstanceLockPath();
    const QString firstSocket = ActivationChannel::socketPath("com.vexo.Halvern-MacOS");
    // Only path strings are compared, so this folder need not exist.
    qputenv("XDG_RUNTIME_DIR", QByteArray("/run/user/4242"));
    const QString second = platform::singleInstanceLockPath();
    const QString secondSocket = ActivationChannel::socketPath("com.vexo.Halvern-MacOS");
    qputenv("XDG_RUNTIME_DIR", ownRuntime);
    EXPECT_NE(first, second);
    EXPECT_NE(firstSocket, secondSocket);
    EXPECT_FALSE(first.startsWith(platform::temporaryDirectory()));
    EXPECT_EQ(second, QStringLiteral("/run/user/4242//com.vexo.Halvern-MacOS.lock"));
}

TEST(SingleInstance, TheLockTellsWhetherItsOwnerStillRuns)
{
    LockFile mine(lockPath());
    ASSERT_TRUE(mine.tryLock());
    // The answer has three states: true, false, and no value when the file names no owner.
    // Comparing whole optionals keeps a contained false apart from a missing answer.
    EXPECT_EQ(mine.isOwnerRunning(), std::optional<bool>(true));
    EXPECT_TRUE(mine.unlock());

    // A process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    // Read while the process is still known to QProcess, which reports 0 as the id once it has
    // finished.
    const qint64 endedPid = ended.processId();
    // Waiting also collects the child. Until then an ended process still occupies its id.
    ASSERT_TRUE(ended.waitForFinished());
    EXPECT_FALSE(platform::isProcessRunning(endedPid));

    struct Case {
        const char *label;
        QByteArray content;
        std::optional<bool> running;
    };
    // The owner's id stands in decimal on the first line and a UTC date on the second. Both dated
    // rows carry the same old date yet expect different answers, so the id decides and not the
    // age.
    const Case cases[] = {
        {"ended owner", QByteArray::number(endedPid) + "\n2024-01-01T00:00:00.000Z\n", false},
        {"this process", QByteArray::number(qint64(::getpid())) + "\n2024-01-01T00:00:00.000Z\n", true},
        {"no owner recorded", QByteArray(), std::nullopt},
        {"not a number", QByteArray("someone\n"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(lockPath());
        QFile file(lockPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes the buffered bytes, so the LockFile below reads the full content.
        file.close();
        EXPECT_EQ(LockFile(lockPath()).isOwnerRunning(), c.running);
    }
    QFile::remove(lockPath());
}

TEST(SingleInstance, SecondTryLockFailsWhileHeld)
{
    LockFile first(lockPath());
    LockFile second(lockPath());
    // Holds only if the tests before this one removed the file at the shared path.
    EXPECT_FALSE(first.lockDate().has_value());
    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(first.tryLock()); // not re-entrant, as the distributed lock is not
    // Both objects live in this process, so the recorded id is also the id of the one that failed.
    // The refused unlock below therefore shows that holding is tracked per object, not per process
    // id.
    EXPECT_EQ(second.ownerProcessId(), qint64(::getpid()));
    EXPECT_FALSE(second.unlock()); // only the holder unlocks
    EXPECT_TRUE(QFileInfo::exists(lockPath()));
    EXPECT_TRUE(first.unlock());
    EXPECT_FALSE(QFileInfo::exists(lockPath()));
    EXPECT_TRUE(second.tryLock());
    EXPECT_TRUE(second.unlock());
}

TEST(SingleInstance, OnlyOneOfManyThreadsGetsTheLock)
{
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // The winner's object goes out of scope without unlocking. The file has to outlive it,
            // or a thread that starts later could win as well and the count would pass 1.
            LockFile lock(lockPath());
            if (lock.tryLock())
                ++winners;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(winners.load(), 1);
    // No holder is left to unlock, so a fresh object breaks the lock and clears the path for the
    // next test.
    EXPECT_TRUE(LockFile(lockPath()).breakLock());
}

TEST(SingleInstance, LockDateGivesTheAgeAndAStaleLockCanBeBroken)
{
    LockFile holder(lockPath());
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    ASSERT_TRUE(holder.tryLock());
    auto date = holder.lockDate();
    ASSERT_TRUE(date);
    EXPECT_GE(*date, before);
    EXPECT_LE(*date, QDateTime::currentDateTimeUtc());

    // A lock left by a dead process two minutes ago, written by something that kept no date.
    QFile::remove(lockPath());
    {
        // Left empty, so the date can come only from the file's modification time. The block
        // closes the file before its times are set.
        QFile stale(lockPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    const time_t twoMinutesAgo = time(nullptr) - 120;
    utimbuf times{twoMinutesAgo, twoMinutesAgo};
    ASSERT_EQ(::utime(QFile::encodeName(lockPath()).constData(), &times), 0);
    LockFile newcomer(lockPath());
    date = newcomer.lockDate();
    ASSERT_TRUE(date);
    const qint64 age = date->secsTo(QDateTime::currentDateTimeUtc());
    // One second under the 120 that were set, as slack for rounding. There is no upper bound,
    // since a slow run only adds to the age.
    EXPECT_GE(age, 119);
    // Age alone frees nothing: the lock stays taken until breakLock is called.
    EXPECT_FALSE(newcomer.tryLock());
    EXPECT_TRUE(newcomer.breakLock());
    EXPECT_FALSE(newcomer.lockDate().has_value());
    EXPECT_TRUE(newcomer.tryLock());
    EXPECT_TRUE(newcomer.unlock());
}

TEST(SingleInstance, ActivationRequestReachesTheListener)
{
    ActivationChannel channel;
    int activations = 0;
    ASSERT_TRUE(channel.listen("halvern-test", [&] { ++activations; }));
    EXPECT_TRUE(channel.isListening());
    EXPECT_TRUE(ActivationChannel::socketPath("halvern-test").startsWith(platform::runtimeDirectory()));
    EXPECT_TRUE(requestWhileSpinning("halvern-test"));
    // The request can return before the callback has run, so the count is waited for instead of
    // read at once.
    ASSERT_TRUE(tests::spinUntil([&] { return activations == 1; }));
    EXPECT_TRUE(requestWhileSpinning("halvern-test"));
    ASSERT_TRUE(tests::spinUntil([&] { return activations == 2; }));
}

TEST(SingleInstance, ActivationRequestIsFalseWhenNobodyListens)
{
    // Called directly, since there is no listener on this thread that needs the event loop.
    EXPECT_FALSE(ActivationChannel::requestActivation("nobody-here", std::chrono::milliseconds(500)));
    {
        ActivationChannel channel;
        ASSERT_TRUE(channel.listen("closed-again", [] {}));
    }
    EXPECT_FALSE(requestWhileSpinning("closed-again", std::chrono::milliseconds(500)));
}

TEST(SingleInstance, ASilentServerIsNotAnAnswer)
{
    // Something listens on the socket but never speaks our protocol.
    QLocalServer mute;
    // Connecting to this server succeeds, so the false below has to come from the missing answer
    // within 500 ms.
    ASSERT_TRUE(mute.listen(ActivationChannel::socketPath("mute")));
    EXPECT_FALSE(requestWhileSpinning("mute", std::chrono::milliseconds(500)));
}

TEST(SingleInstance, SecondListenerIsRefusedAndAStaleSocketIsReplaced)
{
    ActivationChannel first;
    ASSERT_TRUE(first.listen("one-owner", [] {}));
    ActivationChannel second;
    EXPECT_FALSE(second.listen("one-owner", [] {}));

    // A socket file left by an instance that died.
    const QString stale = ActivationChannel::socketPath("left-behind");
    {
        // A plain file is enough: nothing accepts connections there, which sets it apart from the
        // live owner above.
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ActivationChannel third;
    int activations = 0;
    ASSERT_TRUE(third.listen("left-behind", [&] { ++activations; }));
    EXPECT_TRUE(requestWhileSpinning("left-behind"));
    EXPECT_TRUE(tests::spinUntil([&] { return activations == 1; }));
}

TEST(SingleInstance, TheSocketIsTheUsersAloneWhateverItsFolderGrants)
{
    // A runtime folder only this user enters, and one that lets others in: either way nobody else
    // can reach the socket, and an activation request of ours gets through.
    const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
    const mode_t ownMask = ::umask(022); // files made here would be readable by all
    // Runs on every way out, including the early return of a failed ASSERT. Being declared before
    // the loop, it acts after the channel and folder of each round are gone.
    struct Restore {
        QByteArray runtime;
        mode_t mask;
        ~Restore()
        {
            qputenv("XDG_RUNTIME_DIR", runtime);
            ::umask(mask);
        }
    } restore{ownRuntime, ownMask};
    // 0700 & 077 is 0 and 0755 & 077 is 055, so the socket's own mode is checked only in the
    // second round, where the folder itself keeps nobody out.
    for (const mode_t folderMode : {mode_t(0700), mode_t(0755)}) {
        SCOPED_TRACE(folderMode);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), folderMode), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
        // Declared after the folder and so destroyed before it, while the socket's path still
        // exists.
        ActivationChannel channel;
        int activations = 0;
        ASSERT_TRUE(channel.listen("modes", [&] { ++activations; }));
        struct stat socketStat {};
        ASSERT_EQ(::stat(QFile::encodeName(ActivationChannel::socketPath("modes")).constData(), &socketStat), 0);
        if (folderMode & 077)
            EXPECT_EQ(socketStat.st_mode & 077, 0u) << "others may enter the folder, not use the socket";
        EXPECT_TRUE(requestWhileSpinning("modes"));
        EXPECT_TRUE(tests::spinUntil([&] { return activations == 1; }));
    }
}

TEST(SingleInstance, ChannelNamesMustBeSingleComponents)
{
    // A name with a separator gives an empty path, not a cleaned one, and listen below reports
    // failure for such a name.
    EXPECT_TRUE(ActivationChannel::socketPath("../escape").isEmpty());
    ActivationChannel channel;
    EXPECT_FALSE(channel.listen("a/b", [] {}));
}
