// The transfer configuration store and its builder; remote documents against the stand-in.
#include "transfer/AFConfigurationBuilder.h"
#include "transfer/AFTransferConfiguration.h"

#include "model/AFServiceHosts.h"
#include "platform/file_util.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/endpoints_transfer.h"
#include "tools/standin/service.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Configuration = std::shared_ptr<AFTransferConfiguration>;

// Gives the messages of a failed validation, or an empty list when the configuration is valid, so
// a test can compare both outcomes in the same way. The messages travel in the error's userInfo
// under "errors".
QStringList validationMessages(const Configuration &configuration)
{
    platform::OptionalError error;
    if (configuration->validateConfiguration(&error))
        return {};
    EXPECT_TRUE(error);
    EXPECT_EQ(error->code, AFTransferConfigurationErrorInvalid);
    return error->userInfo.value(QStringLiteral("errors")).toStringList();
}

// Lays each row's overrides over the built-in defaults of the shared store and compares the
// messages word for word and in order.
TEST(TransferConfiguration, ValidationTable)
{
    struct Case {
        const char *name;
        QVariantMap overrides;
        QStringList messages;
    };
    // Chunk sizes may run from 1024 to 104857600 bytes and task counts from 1 to 10, both ends
    // included: 1023 and 104857601 fail by one. "none" is text without a number and fails the task
    // range. When both keys are wrong, the message for the tasks comes before the one for the
    // chunk size.
    const Case cases[] = {
        {"defaults", {}, {}},
        {"small chunk", {{QStringLiteral("ChunkSize"), 512}}, {QStringLiteral("ChunkSize 必须在1KB-100MB之间")}},
        {"huge chunk", {{QStringLiteral("ChunkSize"), 104857601}}, {QStringLiteral("ChunkSize 必须在1KB-100MB之间")}},
        {"too many tasks", {{QStringLiteral("MaxConcurrentTasks"), 11}}, {QStringLiteral("MaxConcurrentTasks 必须在1-10之间")}},
        {"no tasks", {{QStringLiteral("MaxConcurrentTasks"), QStringLiteral("none")}},
         {QStringLiteral("MaxConcurrentTasks 必须在1-10之间")}},
        {"both", {{QStringLiteral("MaxConcurrentTasks"), 0}, {QStringLiteral("ChunkSize"), 1023}},
         {QStringLiteral("MaxConcurrentTasks 必须在1-10之间"), QStringLiteral("ChunkSize 必须在1KB-100MB之间")}},
        {"bounds", {{QStringLiteral("MaxConcurrentTasks"), 10}, {QStringLiteral("ChunkSize"), 104857600}}, {}},
    };
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared, so the previous row's values must go first; otherwise the 512 of
        // "small chunk" would still be there for rows that set only the task count.
        configuration->clearAllOverrides();
        configuration->setValuesWithDictionary(c.overrides);
        EXPECT_EQ(validationMessages(configuration), c.messages);
        // The short check has to agree with the full validation: true exactly when there are no
        // messages.
        EXPECT_EQ(configuration->hasRequiredConfigurations(), c.messages.isEmpty());
        EXPECT_TRUE(configuration->missingRequiredKeys().isEmpty()) << "the built-in defaults hold every required key";
    }
}

// Separates two timings: a written value can be read back at once, while observers are told later,
// when the loop runs.
TEST(TransferConfiguration, OverridesAreReadAtOnceAndObserversSeeOldAndNew)
{
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    QList<QVariantList> heard;
    // Only the address of this variable matters. It identifies the observer, and the same address
    // removes it again further down.
    int observer = 0;
    configuration->addObserver(&observer, QStringLiteral("ChunkSize"),
                               [&](const QString &key, const QVariant &oldValue, const QVariant &newValue) {
                                   heard.append({key, oldValue, newValue});
                               });
    configuration->setValue(8192, QStringLiteral("ChunkSize"));
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("ChunkSize")), 8192) << "read right after the write";
    configuration->setValue(8192, QStringLiteral("ChunkSize")); // unchanged: still heard
    configuration->removeOverrideForKey(QStringLiteral("ChunkSize"));
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("ChunkSize")), 4194304) << "the base value again";
    // Must be an ASSERT: the lines below index three entries, which would not exist if a notice
    // were lost.
    ASSERT_TRUE(tests::spinUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard[0], (QVariantList{QStringLiteral("ChunkSize"), 4194304, 8192}));
    EXPECT_EQ(heard[1], (QVariantList{QStringLiteral("ChunkSize"), 8192, 8192}));
    // Removing an override reports an invalid new value, not the 4194304 that reads now return. An
    // observer that needs the value in force has to read the key again.
    EXPECT_EQ(heard[2], (QVariantList{QStringLiteral("ChunkSize"), 8192, QVariant()}));

    configuration->removeObserver(&observer);
    configuration->setValue(1, QStringLiteral("ChunkSize"));
    configuration->clearAllOverrides();
    // Notices arrive late, so the loop runs for a moment to let an unwanted one show up before the
    // count is checked.
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(heard.size(), 3) << "removed observers hear nothing";
}

// Shows when a typed read falls back to its default. For numbers and booleans only a missing key
// does so; strings and dictionaries also fall back when the stored value has another type.
TEST(TransferConfiguration, TypedReadsAndDefaultForms)
{
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    configuration->setValuesWithDictionary({{QStringLiteral("letters"), QStringLiteral("abc")},
                                            {QStringLiteral("digits"), QStringLiteral("42abc")},
                                            {QStringLiteral("number"), 30.5},
                                            {QStringLiteral("yes"), QStringLiteral("YES")},
                                            {QStringLiteral("list"), QVariantList{1, 2}},
                                            {QStringLiteral("address"), QStringLiteral("https://example.invalid/x")}});
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("absent"), 7), 7);
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("letters"), 7), 0) << "present without a number reads 0";
    // Leading digits are read and the rest is ignored, so "42abc" gives 42; the 30.5 on the next
    // line is cut to 30, not rounded up.
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("digits")), 42);
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("number")), 30);
    EXPECT_DOUBLE_EQ(configuration->doubleForKey(QStringLiteral("number")), 30.5);
    EXPECT_DOUBLE_EQ(configuration->timeIntervalForKey(QStringLiteral("absent"), 2.5), 2.5);
    EXPECT_TRUE(configuration->boolForKey(QStringLiteral("yes")));
    EXPECT_TRUE(configuration->boolForKey(QStringLiteral("absent"), true));
    // The key is present, so the default of true is not used: text that does not say yes reads as
    // false.
    EXPECT_FALSE(configuration->boolForKey(QStringLiteral("letters"), true));
    // A stored number is not turned into text; the caller gets the default instead.
    EXPECT_EQ(configuration->stringForKey(QStringLiteral("number"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(configuration->stringForKey(QStringLiteral("letters"), QStringLiteral("d")), QStringLiteral("abc"));
    EXPECT_EQ(configuration->arrayForKey(QStringLiteral("list"))->size(), 2);
    // The array and URL reads return an unset value for the wrong type, so callers have to test
    // the result before using it.
    EXPECT_FALSE(configuration->arrayForKey(QStringLiteral("letters")));
    EXPECT_EQ(configuration->dictionaryForKey(QStringLiteral("list"), QVariantMap{{QStringLiteral("k"), 1}}).size(), 1);
    EXPECT_EQ(configuration->URLForKey(QStringLiteral("address"))->host(), QStringLiteral("example.invalid"));
    EXPECT_FALSE(configuration->URLForKey(QStringLiteral("number")));

    EXPECT_FALSE(configuration->abTestValueForKey(QStringLiteral("color")).isValid()) << "no group";
    configuration->setABTestGroup(QStringLiteral("B"));
    // The test value is looked up under "ab_", the group, "_" and the name: group B and "color"
    // make ab_B_color. Without a group there is no key to look under, which is why the read before
    // setABTestGroup() finds nothing.
    configuration->setValue(QStringLiteral("blue"), QStringLiteral("ab_B_color"));
    EXPECT_EQ(configuration->abTestValueForKey(QStringLiteral("color")).toString(), QStringLiteral("blue"));
}

// A switch of environment writes that environment's preset into the base values, beneath the
// overrides.
TEST(TransferConfiguration, EnvironmentsSwitchPresetsUnderOverrides)
{
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    // Kept for comparison, since the actual address does not matter here: it must differ under
    // Development and return under Production.
    const QString productionBase = configuration->stringForKey(QStringLiteral("BaseURL"), QString());
    configuration->setValue(QStringLiteral("https://mine.invalid"), QStringLiteral("UploadURL"));
    configuration->switchToEnvironment(AFTransferEnvironmentDevelopment);
    EXPECT_EQ(configuration->environment(), AFTransferEnvironmentDevelopment);
    EXPECT_TRUE(configuration->boolForKey(QStringLiteral("DebugMode")));
    EXPECT_NE(configuration->stringForKey(QStringLiteral("BaseURL"), QString()), productionBase);
    EXPECT_TRUE(configuration->stringForKey(QStringLiteral("BaseURL"), QString()).startsWith(QStringLiteral("https://")));
    EXPECT_EQ(configuration->stringForKey(QStringLiteral("UploadURL"), QString()), QStringLiteral("https://mine.invalid"))
        << "overrides keep precedence";
    configuration->switchToEnvironment(AFTransferEnvironmentProduction);
    EXPECT_EQ(configuration->stringForKey(QStringLiteral("BaseURL"), QString()), productionBase);
    // The switch merges the preset over the base and does not empty it first. DebugMode set by
    // Development therefore outlives the return to Production, which has no value of its own for
    // it.
    EXPECT_TRUE(configuration->boolForKey(QStringLiteral("DebugMode"))) << "preset keys stay";
    // An unknown environment number gives an empty map, not the preset of some default
    // environment.
    EXPECT_TRUE(AFTransferConfiguration::configurationForEnvironment(9).isEmpty());
    EXPECT_TRUE(AFTransferConfiguration::configurationForEnvironment(AFTransferEnvironmentTest).value(QStringLiteral("MockMode")).toBool());
}

TEST(TransferConfiguration, VersionComparison)
{
    const QList<QPair<const char *, bool>> table{{"1.0.1", true}, {"1.0.0.0", true}, {"2", true}, {"1.0.0", false},
                                                 {"1.0", false}, {"0.9.9", false}, {"1.0.x", false}, {"1.a", false}, {"1.a.1", true}};
    for (const auto &[candidate, newer] : table) {
        SCOPED_TRACE(candidate);
        EXPECT_EQ(AFTransferConfiguration::isVersionNewer(QString::fromLatin1(candidate), QStringLiteral("1.0.0")), newer);
    }
    EXPECT_TRUE(AFTransferConfiguration::sharedConfiguration()->shouldUpdateToVersion(QStringLiteral("1.0.1")));
}

// Follows one store through a snapshot, an update, a restore, a rollback and a refused update. It
// expects the store to begin at version 1.0.0 with its default values.
TEST(TransferConfiguration, SnapshotsRestoreRollBackAndUpdates)
{
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    configuration->switchToEnvironment(AFTransferEnvironmentStaging);
    // Taken in Staging at version 1.0.0. The update, the switch to Production and the override
    // that follow give the restore something to undo and something to leave alone.
    const QString snapshot = configuration->createSnapshot();
    EXPECT_TRUE(configuration->listSnapshots().contains(snapshot));

    std::atomic<int> done{0};
    configuration->applyUpdate(QVariantMap{{QStringLiteral("version"), QStringLiteral("2.0.0")}, {QStringLiteral("MaxRetries"), 9}},
                               [&](bool success, const platform::OptionalError &error) {
                                   EXPECT_TRUE(success);
                                   EXPECT_FALSE(error);
                                   ++done;
                               });
    EXPECT_EQ(configuration->configurationVersion(), QStringLiteral("2.0.0"));
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("MaxRetries")), 9);
    configuration->switchToEnvironment(AFTransferEnvironmentProduction);
    configuration->setValue(5, QStringLiteral("RetryDelay"));

    ASSERT_TRUE(configuration->restoreSnapshot(snapshot));
    EXPECT_EQ(configuration->environment(), AFTransferEnvironmentStaging);
    // Version, environment and base values return together: the 9 that the update gave MaxRetries
    // is back to 3. Overrides are held apart and are not part of what is restored.
    EXPECT_EQ(configuration->configurationVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("MaxRetries")), 3);
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("RetryDelay")), 5) << "overrides made since stay";

    // The update kept a snapshot of its own at 1.0.0... and the rollback finds one by version.
    platform::OptionalError error;
    // Asking for a version that no snapshot carries fails with its own error code, different from
    // the one for an unknown snapshot name further down.
    EXPECT_FALSE(configuration->rollbackToVersion(QStringLiteral("7.7.7"), &error));
    EXPECT_EQ(error->code, AFTransferConfigurationErrorNoSnapshotForVersion);
    EXPECT_TRUE(configuration->rollbackToVersion(QStringLiteral("1.0.0")));
    EXPECT_FALSE(configuration->restoreSnapshot(QStringLiteral("nope"), &error));
    EXPECT_EQ(error->code, AFTransferConfigurationErrorNoSnapshot);

    // An update that is not a map is undone and reported.
    configuration->applyUpdate(QVariantList{1}, [&](bool success, const platform::OptionalError &updateError) {
        EXPECT_FALSE(success);
        ASSERT_TRUE(updateError);
        EXPECT_EQ(updateError->code, AFTransferConfigurationErrorUpdateFailed);
        ++done;
    });
    EXPECT_EQ(configuration->configurationVersion(), QStringLiteral("1.0.0"));
    // The loop is not run between the refused update and this check, so the completion must have
    // been called by the time applyUpdate() returns. Two calls are expected: one success, one
    // failure.
    EXPECT_EQ(done.load(), 2);
    configuration->deleteSnapshot(snapshot);
    EXPECT_FALSE(configuration->listSnapshots().contains(snapshot));
}

// Writes the configuration to a file and reads it back, then tries files that must be refused,
// each with the error code that tells the reason.
TEST(TransferConfiguration, FilesExportAndRefusedDocuments)
{
    QTemporaryDir dir;
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    const QString saved = dir.path() + QStringLiteral("/saved.json");
    configuration->setValue(77, QStringLiteral("CompressionLevel"));
    ASSERT_TRUE(configuration->saveConfigurationToFile(saved));
    // The reset drops the override as well as other changes, as the value 5 shows, so the 77 read
    // later can only have come from the file.
    configuration->resetToDefaults();
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("CompressionLevel")), 5);
    ASSERT_TRUE(configuration->loadConfigurationFromFile(saved));
    EXPECT_EQ(configuration->integerForKey(QStringLiteral("CompressionLevel")), 77) << "the export carried the override";

    struct Case {
        const char *name;
        QByteArray content;
        bool exists;
        int code;
    };
    // A missing file has the store's own error code. The rest share one code for corrupt data,
    // including "[1, 2]" and "42": they are valid JSON, but only an object can serve as a
    // configuration.
    const Case cases[] = {
        {"missing", {}, false, AFTransferConfigurationErrorUnreadableFile},
        {"not json", "{nope", true, platform::kPropertyListReadCorruptError},
        {"array", "[1, 2]", true, platform::kPropertyListReadCorruptError},
        {"number", "42", true, platform::kPropertyListReadCorruptError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + QStringLiteral("/%1.json").arg(QString::fromLatin1(c.name));
        if (c.exists) {
            // The write returns an error if it fails, so a false result is the good one here.
            ASSERT_FALSE(platform::writeFileAtomically(path, c.content));
        }
        platform::OptionalError error;
        EXPECT_FALSE(configuration->loadConfigurationFromFile(path, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
    }
}

// Runs a local service in place of the real host, so remote loading can be tested with documents
// that each test chooses.
class TransferConfigurationRemote : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        // The store finds its host through this variable, so it has to be set before the first
        // request, and only after the service has started and its address is known.
        qputenv("HALVERN_HOST_WEBAPI", service.baseUrl(QStringLiteral("webapi")).toString().toUtf8());
    }
    void TearDown() override { qunsetenv("HALVERN_HOST_WEBAPI"); }

    // Carries a result from the completion to the waiting test. The flag is atomic and set last,
    // so whoever sees it true also sees the success value and the error.
    struct Outcome {
        std::atomic<bool> done{false};
        bool success = false;
        platform::OptionalError error;
    };
    // Turns the callback into a call that waits. ASSERT_TRUE allows no return value here, so the
    // result comes back through the outcome argument.
    void loadRemote(const Configuration &configuration, Outcome &outcome)
    {
        configuration->loadRemoteConfigurationWithCompletion([&outcome](bool success, const platform::OptionalError &error) {
            outcome.success = success;
            outcome.error = error;
            outcome.done = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return outcome.done.load(); }));
    }
    standin::VexoService service;
};

TEST_F(TransferConfigurationRemote, ANewerDocumentIsMergedAnOlderOneOnlyReportsSuccess)
{
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    // The same version as the store's own. The load counts as a success because the document was
    // fetched and understood, but nothing of it is taken over.
    standin::setTransferConfigurationDocument(service, R"({"version": "1.0.0", "MaxRetries": 8})");
    {
        Outcome outcome;
        loadRemote(configuration, outcome);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(configuration->integerForKey(QStringLiteral("MaxRetries")), 3) << "not newer: not merged";
    }
    standin::setTransferConfigurationDocument(service, R"({"version": "1.1.0", "MaxRetries": 8})");
    {
        Outcome outcome;
        loadRemote(configuration, outcome);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(configuration->integerForKey(QStringLiteral("MaxRetries")), 8);
        EXPECT_EQ(configuration->configurationVersion(), QStringLiteral("1.1.0"));
    }
    // Valid JSON, but an array. Its text mentions 9.0.0, yet the version must stay at the 1.1.0
    // merged just before.
    standin::setTransferConfigurationDocument(service, R"(["version", "9.0.0"])");
    {
        Outcome outcome;
        loadRemote(configuration, outcome);
        EXPECT_FALSE(outcome.success) << "a document that is not an object is refused";
        EXPECT_EQ(configuration->configurationVersion(), QStringLiteral("1.1.0"));
    }
    const auto requests = service.requests();
    // Each load must have reached the service, so three requests are the least; the exact number
    // is left open.
    EXPECT_GE(std::count_if(requests.cbegin(), requests.cend(),
                            [](const standin::RecordedRequest &r) { return r.path == QStringLiteral("/config/transfer.json"); }),
              3);
}

// The check only reports: it hands back whether there is an update and the version it read,
// without loading a configuration.
TEST_F(TransferConfigurationRemote, TheUpdateCheckReadsTheLatestVersion)
{
    const auto configuration = AFTransferConfiguration::sharedConfiguration();
    struct Case {
        const char *name;
        QByteArray document; // empty: none set (404)
        bool update;
        std::optional<QString> version;
    };
    // The version is passed on even when it is not newer, as in "same", which relies on the store
    // being at 1.0.0. A document without latestVersion gives an unset version and no update.
    const Case cases[] = {
        {"newer", R"({"latestVersion": "1.2.0"})", true, QStringLiteral("1.2.0")},
        {"same", R"({"latestVersion": "1.0.0"})", false, QStringLiteral("1.0.0")},
        {"absent", R"({"other": 1})", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::setTransferVersionDocument(service, c.document);
        std::atomic<bool> done{false};
        // Starts as true, so the rows that expect false pass only if the completion really wrote
        // its answer.
        bool update = true;
        std::optional<QString> version;
        configuration->checkForUpdatesWithCompletion([&](bool hasUpdate, const std::optional<QString> &latest) {
            update = hasUpdate;
            version = latest;
            done = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return done.load(); }));
        EXPECT_EQ(update, c.update);
        EXPECT_EQ(version, c.version);
    }
}

// Shows that building applies the collected settings to the shared store and does not create a
// separate one, so effects of one build are still there for the next.
TEST(ConfigurationBuilder, BuildAppliesEnvironmentSettingsAndFeatures)
{
    const auto store = AFConfigurationBuilder::builder()->build();
    EXPECT_EQ(store->environment(), AFTransferEnvironmentProduction) << "an empty builder changes nothing";
    EXPECT_FALSE(store->valueForKey(QStringLiteral("DebugMode")).isValid());

    auto builder = AFConfigurationBuilder::builder();
    // Enabling and disabling move a feature between the two sets, so Turbo ends up only among the
    // disabled ones. The limit of 12 is outside the valid 1 to 10 on purpose: it makes the store
    // invalid for the check after the build.
    builder->withTimeout(30.5).withMaxConcurrent(12).enableFeature(QStringLiteral("Turbo")).disableFeature(QStringLiteral("Turbo"))
        .enableFeature(QStringLiteral("Preview")).addSource(3);
    EXPECT_EQ(builder->enabledFeatures(), QSet<QString>{QStringLiteral("Preview")});
    EXPECT_EQ(builder->disabledFeatures(), QSet<QString>{QStringLiteral("Turbo")});
    const auto built = builder->build();
    EXPECT_EQ(built, AFTransferConfiguration::sharedConfiguration());
    EXPECT_DOUBLE_EQ(built->doubleForKey(QStringLiteral("RequestTimeout")), 30.5);
    EXPECT_EQ(built->integerForKey(QStringLiteral("RequestTimeout")), 30);
    // The default passed is true, so a false result proves that the disabled feature was written
    // to the store and not just left out.
    EXPECT_FALSE(built->boolForKey(QStringLiteral("Turbo"), true)) << "the later call decides";
    EXPECT_TRUE(built->boolForKey(QStringLiteral("Preview")));
    EXPECT_FALSE(built->hasRequiredConfigurations()) << "build does not validate";

    const QString productionBase = built->stringForKey(QStringLiteral("BaseURL"), QString());
    // The returned store can be ignored, because built already points to the same shared object
    // and shows the change.
    AFConfigurationBuilder::builder()->withEnvironment(AFTransferEnvironmentDevelopment).build();
    EXPECT_TRUE(built->boolForKey(QStringLiteral("DebugMode")));
    EXPECT_NE(built->stringForKey(QStringLiteral("BaseURL"), QString()), productionBase);
    // The environment's preset brings a BaseURL of its own; the one given explicitly has to win
    // over it.
    AFConfigurationBuilder::builder()->withEnvironment(AFTransferEnvironmentProduction).withBaseURL(QStringLiteral("https://b.invalid")).build();
    EXPECT_EQ(built->stringForKey(QStringLiteral("BaseURL"), QString()), QStringLiteral("https://b.invalid"));
}

} // namespace
