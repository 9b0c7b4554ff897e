/*
 * Exercises feature flags from their defaults through the JSON file, direct changes and a remote
 * reply to the final on/off answer. The manager is a shared instance that saves its table to disk
 * with deferred writes, so the file helpers wait for those before reading. A fresh install
 * surrounds each test, and dropping the shared instance stands in for a relaunch. State 0 is off,
 * 1 is on and 2 is a partial rollout, decided by a random draw or, when a user is given, by a
 * stable hash. Random draws are replaced by fixed ones where the exact boundary matters.
 */
#include "model/AFConstants.h"
#include "app/AFFeatureFlagManager.h"
#include "platform/dispatch.h"
#include "platform/standard_paths.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"
#include "app/AFAppTestSeams.h"

#include <QDir>
#include "platform/deferred_writes.h"
#include "tests/support/refusing_port.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QStringList kDefaultNames = {QStringLiteral("dependency_injection"), QStringLiteral("contract_testing"),
                                   QStringLiteral("new_audio_player"), QStringLiteral("enhanced_user_service"),
                                   QStringLiteral("enhanced_file_indexing")};

// Returns the root object of the saved file. A file that cannot be opened or parsed gives an empty
// object, so the caller's own expectations fail instead of the helper.
QJsonObject readFlagFile(const QString &path)
{
    // Saves are deferred; without this wait the read could see the previous content or no file at
    // all.
    platform::waitForDeferredWrites();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Finds the first entry with this name. Entries that are not objects convert to empty ones and are
// passed over. No match gives an empty object, whose missing keys read as 0 or empty text.
QJsonObject flagObject(const QJsonObject &root, const QString &name)
{
    for (const QJsonValue &value : root.value(QStringLiteral("flags")).toArray()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    }
    return {};
}

// Returns void because ASSERT_TRUE leaves the function with a plain return; a failure ends this
// helper but not the calling test. The file is closed when the local QFile goes away, so the bytes
// are written out before the caller loads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class FeatureFlagTest : public ::testing::Test {
protected:
    void SetUp() override { tests::startFromFreshInstall(); }
    void TearDown() override { tests::startFromFreshInstall(); }

    // Works out the location separately from the manager, so that the first test can compare the
    // two.
    static QString expectedPath()
    {
        return QDir(platform::dataHomeDirectory()).filePath(QStringLiteral("Halvern/feature_flags.json"));
    }
};

TEST_F(FeatureFlagTest, FirstLaunchWritesTheFiveDefaultsAllOn)
{
    // Fetching the manager for the first time is enough to create the file; nothing here asks for
    // a save.
    const auto manager = AFFeatureFlagManager::sharedManager();
    EXPECT_EQ(manager->configurationPath(), expectedPath());
    const QJsonObject root = readFlagFile(expectedPath());
    ASSERT_EQ(root.value(QStringLiteral("flags")).toArray().size(), 5);
    // The time has to be written with a zero offset from UTC, whatever the machine's time zone is.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                    .match(root.value(QStringLiteral("updated_at")).toString())
                    .hasMatch());

    const struct {
        QString name;
        double rollout;
        QString description;
    } defaults[] = {
        {QStringLiteral("dependency_injection"), 1.0, QStringLiteral("启用依赖注入容器")},
        {QStringLiteral("contract_testing"), 0.0, QStringLiteral("启用API契约测试")},
        {QStringLiteral("new_audio_player"), 1.0, QStringLiteral("新版音频播放器")},
        {QStringLiteral("enhanced_user_service"), 1.0, QStringLiteral("增强用户服务验证")},
        {QStringLiteral("enhanced_file_indexing"), 1.0, QStringLiteral("增强文件索引系统")},
    };
    for (const auto &d : defaults) {
        SCOPED_TRACE(d.name.toStdString());
        // contract_testing shows that state 1 ignores the rollout: its rollout is 0.0 and it is
        // still enabled.
        EXPECT_TRUE(manager->isFeatureEnabled(d.name));
        EXPECT_EQ(manager->stateForFlag(d.name), 1);
        const QJsonObject object = flagObject(root, d.name);
        EXPECT_EQ(object.value(QStringLiteral("state")).toInt(), 1);
        EXPECT_DOUBLE_EQ(object.value(QStringLiteral("rollout")).toDouble(), d.rollout);
        EXPECT_EQ(object.value(QStringLiteral("description")).toString(), d.description);
        EXPECT_TRUE(object.value(QStringLiteral("metadata")).isObject());
    }
    EXPECT_EQ(manager->allFlags().size(), 5);
    // An unknown name is simply off and reads as state 0, the same as a flag that was switched
    // off.
    EXPECT_FALSE(manager->isFeatureEnabled(QStringLiteral("never_registered")));
    EXPECT_EQ(manager->stateForFlag(QStringLiteral("never_registered")), 0);
}

TEST_F(FeatureFlagTest, ValuesEditedInTheFileTakeEffectAtTheNextLaunch)
{
    // Called for its side effect of writing the default file, which is then edited.
    AFFeatureFlagManager::sharedManager();
    // Reading also waits for the pending save, which could otherwise land on top of the edit made
    // below.
    QJsonObject root = readFlagFile(expectedPath());
    QJsonArray flags;
    // Only the name and the state are given, and the other four defaults are left out of the file
    // altogether. The load has to merge this into the defaults, not replace the table with it.
    flags.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("enhanced_user_service")}, {QStringLiteral("state"), 0}});
    flags.append(QJsonObject{{QStringLiteral("state"), 0}}); // no name: changes nothing
    flags.append(QStringLiteral("not an object"));
    root.insert(QStringLiteral("flags"), flags);
    writeFile(expectedPath(), QJsonDocument(root).toJson());

    // Without dropping the shared manager the next call would return the one already in memory,
    // and the edited file would not be read.
    AFAppTestSeams::resetSharedState();
    const auto manager = AFFeatureFlagManager::sharedManager();
    EXPECT_FALSE(manager->isFeatureEnabled(QStringLiteral("enhanced_user_service")));
    EXPECT_TRUE(manager->isFeatureEnabled(QStringLiteral("dependency_injection")));
    EXPECT_EQ(manager->allFlags().size(), 5);
    // The merged table is written back.
    EXPECT_EQ(readFlagFile(expectedPath()).value(QStringLiteral("flags")).toArray().size(), 5);
    // Shows that the edit survives the write-back: the merged table carries state 0, not the
    // default 1.
    EXPECT_EQ(flagObject(readFlagFile(expectedPath()), QStringLiteral("enhanced_user_service"))
                  .value(QStringLiteral("state"))
                  .toInt(),
              0);
}

TEST_F(FeatureFlagTest, UnreadableFilesAreIgnored)
{
    const auto manager = AFFeatureFlagManager::sharedManager();
    const QString path = QDir(platform::dataHomeDirectory()).filePath(QStringLiteral("other.json"));
    // In turn: broken JSON, "flags" as an object instead of an array, an array at the root, and a
    // name that is a number. Each must leave the five defaults as they were.
    for (const QByteArray &bytes : {QByteArray("{ not json"), QByteArray(R"({"flags": {"name": "x"}})"),
                                    QByteArray(R"([1, 2, 3])"), QByteArray(R"({"flags": [{"name": 5, "state": 0}]})")}) {
        SCOPED_TRACE(bytes.toStdString());
        writeFile(path, bytes);
        manager->loadConfigurationFromFile(path);
        EXPECT_EQ(manager->allFlags().size(), 5);
        for (const QString &name : kDefaultNames)
            EXPECT_TRUE(manager->isFeatureEnabled(name));
    }
    // A missing file is treated like a damaged one: the table stays as it is.
    manager->loadConfigurationFromFile(QStringLiteral("/nonexistent/feature_flags.json"));
    EXPECT_EQ(manager->allFlags().size(), 5);

    writeFile(path, R"({"flags": [{"name": "beta", "state": 2, "rollout": 7.5, "description": "d", "metadata": {"k": 1}}]})");
    manager->loadConfigurationFromFile(path);
    const auto beta = manager->flagNamed(QStringLiteral("beta"));
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->state, 2);
    EXPECT_DOUBLE_EQ(beta->rolloutPercentage, 7.5); // read as written, not clamped
    EXPECT_EQ(beta->metadata.value(QStringLiteral("k")).toInt(), 1);

    // State and rollout are read as reply values: numbers, numeric texts and booleans alike.
    writeFile(path, R"({"flags": [{"name": "a", "state": "1", "rollout": "0.25"}, {"name": "b", "state": " 2x", "rollout": true},
                                  {"name": "c", "state": true, "rollout": "none"}, {"name": "d", "state": 1.9, "rollout": null}]})");
    manager->loadConfigurationFromFile(path);
    // Expected values for the texts above. " 2x" gives 2 because leading space is skipped and
    // reading stops at the x; 1.9 is cut to 1; true counts as 1. "none" and null hold no number
    // and give 0.0.
    const struct {
        const char *name;
        qint64 state;
        double rollout;
    } read[] = {{"a", 1, 0.25}, {"b", 2, 1.0}, {"c", 1, 0.0}, {"d", 1, 0.0}};
    for (const auto &r : read) {
        SCOPED_TRACE(r.name);
        const auto flag = manager->flagNamed(QString::fromLatin1(r.name));
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->state, r.state);
        EXPECT_DOUBLE_EQ(flag->rolloutPercentage, r.rollout);
    }
}

TEST_F(FeatureFlagTest, RolloutIsClampedWhenSet)
{
    const auto manager = AFFeatureFlagManager::sharedManager();
    // Values outside 0 to 1 move to the nearer end: 1.5 becomes 1.0 and -0.2 becomes 0.0. The ends
    // themselves are kept.
    const struct {
        double given;
        double stored;
    } cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.0, 0.0}, {0.25, 0.25}, {1.0, 1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        manager->setFlag(QStringLiteral("rollout_test"), 2, c.given);
        EXPECT_DOUBLE_EQ(manager->flagNamed(QStringLiteral("rollout_test"))->rolloutPercentage, c.stored);
        // The file has to hold the clamped value too, or the next launch would load the number as
        // it was given.
        EXPECT_DOUBLE_EQ(flagObject(readFlagFile(expectedPath()), QStringLiteral("rollout_test"))
                             .value(QStringLiteral("rollout"))
                             .toDouble(),
                         c.stored);
    }
    manager->setFlag(QStringLiteral("contract_testing"), 0);
    // Leaving out the rollout stores 1.0, replacing this flag's default of 0.0. The description is
    // not an argument of the call and survives the change.
    EXPECT_DOUBLE_EQ(manager->flagNamed(QStringLiteral("contract_testing"))->rolloutPercentage, 1.0);
    EXPECT_EQ(manager->flagNamed(QStringLiteral("contract_testing"))->flagDescription, QStringLiteral("启用API契约测试"));
    EXPECT_FALSE(manager->isFeatureEnabled(QStringLiteral("contract_testing")));
}

TEST_F(FeatureFlagTest, StatesOtherThanOnAndRolloutAreOff)
{
    const auto manager = AFFeatureFlagManager::sharedManager();
    // The rollout is 1.0 throughout, so only the state can be what turns the flag off, both with
    // and without a user.
    for (const qint64 state : {0, 3, -1, 99}) {
        SCOPED_TRACE(state);
        manager->setFlag(QStringLiteral("f"), state, 1.0);
        EXPECT_FALSE(manager->isFeatureEnabled(QStringLiteral("f")));
        EXPECT_FALSE(manager->isFeatureEnabledForUser(QStringLiteral("f"), QStringLiteral("u1")));
    }
    manager->registerFlag(AFFeatureFlag{}); // no name: ignored
    // Five defaults plus "f". Setting "f" four times replaced one entry, and the nameless flag
    // added none.
    EXPECT_EQ(manager->allFlags().size(), 6);
}

TEST_F(FeatureFlagTest, PartialRolloutDrawsPerCheck)
{
    const auto manager = AFFeatureFlagManager::sharedManager();
    manager->setFlag(QStringLiteral("zero"), 2, 0.0);
    manager->setFlag(QStringLiteral("full"), 2, 1.0);
    // The real random source is in use here, and the outcome must not depend on it: a rollout of
    // 0.0 is never greater than a draw, and 1.0 is greater than even 9999 / 10000.
    for (int i = 0; i < 500; ++i) {
        ASSERT_FALSE(manager->isFeatureEnabled(QStringLiteral("zero")));
        ASSERT_TRUE(manager->isFeatureEnabled(QStringLiteral("full")));
    }

    // YES exactly when the rollout is greater than the draw / 10000.
    int draw = 0;
    // The lambda reads the local variable by reference, so the loop below picks the next draw by
    // assigning to it. The source must not be called after this test body has returned.
    manager->setRandomSource([&] { return draw; });
    manager->setFlag(QStringLiteral("half"), 2, 0.5);
    // With a rollout of 0.5, draw 4999 gives 0.5 > 0.4999 and is on, while 5000 gives 0.5 > 0.5
    // and is off. The comparison is strict, so exactly 5000 of the 10000 draws enable the flag.
    const struct {
        int draw;
        bool enabled;
    } cases[] = {{0, true}, {4999, true}, {5000, false}, {9999, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.draw);
        draw = c.draw;
        EXPECT_EQ(manager->isFeatureEnabled(QStringLiteral("half")), c.enabled);
    }
}

TEST_F(FeatureFlagTest, ConsistentHashIsTheLeadingMd5WordOverTheRange)
{
    // MD5("") = d41d8cd9..., MD5("abc") = 90015098...
    EXPECT_DOUBLE_EQ(AFFeatureFlagManager::consistentHashForString(QString()), double(0xd41d8cd9u) / 4294967295.0);
    // The first four digest bytes are read with the highest byte first: 0x90015098 is 2416005272,
    // and divided by 4294967295, the largest 32-bit value, it gives about 0.5625. The result
    // therefore lies between 0 and 1, both included. Changing the byte order or the divisor would
    // move users in or out of running rollouts.
    EXPECT_DOUBLE_EQ(AFFeatureFlagManager::consistentHashForString(QStringLiteral("abc")),
                     double(0x90015098u) / 4294967295.0);
}

TEST_F(FeatureFlagTest, RolloutForAUserIsTheSameOnEveryCheck)
{
    const auto manager = AFFeatureFlagManager::sharedManager();
    manager->setFlag(QStringLiteral("beta"), 2, 0.5);
    int enabledUsers = 0;
    for (int u = 0; u < 200; ++u) {
        const QString user = QStringLiteral("user-%1").arg(u);
        // The hashed text is the flag name, an underscore and the user, for example "beta_user-7".
        // With the name included, the same user can land differently for another flag.
        const bool expected =
            AFFeatureFlagManager::consistentHashForString(QStringLiteral("beta_%1").arg(user)) < 0.5;
        // Repeated checks must agree with the hash each time; a random draw would soon differ from
        // it.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(manager->isFeatureEnabledForUser(QStringLiteral("beta"), user), expected) << user.toStdString();
        enabledUsers += expected ? 1 : 0;
    }
    // Makes sure that both answers occurred among the 200 users. If all had come out alike, the
    // loop would not tell hashing from a constant answer.
    EXPECT_GT(enabledUsers, 0);
    EXPECT_LT(enabledUsers, 200);

    manager->setFlag(QStringLiteral("beta"), 2, 1.0);
    EXPECT_TRUE(manager->isFeatureEnabledForUser(QStringLiteral("beta"), QStringLiteral("anyone")));
    // No hash is below 0.0, so a zero rollout shuts out every user.
    manager->setFlag(QStringLiteral("beta"), 2, 0.0);
    EXPECT_FALSE(manager->isFeatureEnabledForUser(QStringLiteral("beta"), QStringLiteral("anyone")));
    // Without a user the per-check draw decides.
    manager->setRandomSource([] { return 0; });
    // The fixed draw of 0 makes this certain: 0.3 > 0 / 10000 holds.
    manager->setFlag(QStringLiteral("beta"), 2, 0.3);
    EXPECT_TRUE(manager->isFeatureEnabledForUser(QStringLiteral("beta"), QString()));
    EXPECT_FALSE(manager->isFeatureEnabledForUser(QStringLiteral("unknown"), QStringLiteral("u")));
    // This flag is in state 1, so the user is let in without regard to the rollout.
    EXPECT_TRUE(manager->isFeatureEnabledForUser(QStringLiteral("new_audio_player"), QStringLiteral("u")));
}

TEST_F(FeatureFlagTest, UsageCountersCountPerNameAndUser)
{
    const auto manager = AFFeatureFlagManager::sharedManager();
    tests::LogCapture log;
    manager->trackFeatureUsage(QStringLiteral("new_audio_player"), QStringLiteral("u1"));
    manager->trackFeatureUsage(QStringLiteral("new_audio_player"), QStringLiteral("u1"));
    manager->trackFeatureUsage(QStringLiteral("new_audio_player"), QString());
    // Usage with a user is counted under the name, an underscore and the user; without one it goes
    // under the bare name. The two counters are separate, so the third call does not raise the
    // first one.
    EXPECT_EQ(manager->usageCount(QStringLiteral("new_audio_player_u1")), 2);
    EXPECT_EQ(manager->usageCount(QStringLiteral("new_audio_player")), 1);
    // The counters are read straight away, but the log lines may arrive later. Waiting for all
    // three keeps the text checks below from running too early.
    ASSERT_TRUE(tests::spinUntil([&] { return log.count(QStringLiteral("Feature new_audio_player used by")) == 3; }));
    EXPECT_TRUE(log.contains(QStringLiteral("Feature new_audio_player used by user u1. Total: 2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Feature new_audio_player used by user anonymous. Total: 1")));
}

TEST_F(FeatureFlagTest, RemoteConfigurationIsAppliedAndSaved)
{
    const auto manager = AFFeatureFlagManager::sharedManager();
    tests::StubServer server;
    server.on(QStringLiteral("GET"), QStringLiteral("/flags"),
              tests::StubReply::json(R"({"flags": [{"name": "remote_flag", "state": 1, "rollout": 1.0}]})"));
    // The body is not JSON, so the load has to report failure although the server answered.
    server.on(QStringLiteral("GET"), QStringLiteral("/broken"), tests::StubReply::text("<html>"));

    struct Result {
        bool done = false;
        bool success = false;
        bool onMain = false;
        std::optional<platform::Error> error;
    };
    auto load = [&](const QString &address) {
        // Shared with the callback so that a reply arriving after the wait has given up still
        // writes to living memory, not to a stack frame that is gone.
        auto result = std::make_shared<Result>();
        manager->loadConfigurationFromRemote(address, [result](bool success, std::optional<platform::Error> error) {
            result->done = true;
            result->success = success;
            result->onMain = platform::isMainThread();
            result->error = error;
        });
        // Keeps the main loop running while waiting, since the completion is expected on the main
        // thread. EXPECT is used because the lambda returns a value, which the fatal ASSERT form
        // does not allow.
        EXPECT_TRUE(tests::spinUntil([&] { return result->done; }));
        return *result;
    };

    const Result ok = load(server.url(QStringLiteral("/flags")).toString());
    EXPECT_TRUE(ok.success);
    EXPECT_FALSE(ok.error.has_value());
    EXPECT_TRUE(ok.onMain);
    EXPECT_TRUE(manager->isFeatureEnabled(QStringLiteral("remote_flag")));
    // Nothing asks for a save here: applying a remote configuration stores the table by itself, so
    // the flag is there at the next launch.
    EXPECT_FALSE(flagObject(readFlagFile(expectedPath()), QStringLiteral("remote_flag")).isEmpty());

    const Result broken = load(server.url(QStringLiteral("/broken")).toString());
    EXPECT_FALSE(broken.success);
    EXPECT_TRUE(broken.error.has_value());
    EXPECT_TRUE(broken.onMain);

    // Kept as a local so that it lives until the load below has finished.
    const tests::RefusingPort closed;
    const quint16 port = closed.port();
    ASSERT_NE(port, 0);
    // No reply arrives at all in this case, yet the completion must still be called, with an
    // error, or the wait inside load would run out.
    const Result unreachable = load(QStringLiteral("http://127.0.0.1:%1/flags").arg(port));
    EXPECT_FALSE(unreachable.success);
    EXPECT_TRUE(unreachable.error.has_value());
}

} // namespace
