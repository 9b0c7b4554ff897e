// A recorded launch and quit: which steps run, in which order, and what they leave behind.
#include "tests/app_windows/delegate_fixture.h"

#include "model/AFConstants.h"
#include "app/AFContractTestSuite.h"
#include "app/AFDifferentialTester.h"
#include "app/AFFeatureFlagManager.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "transfer/AFTransferManager.h"
#include "app/AFAppTestSeams.h"

using tests::DelegateFixture;
using tests::spinUntil;

namespace {

// The steps of `all` that are in `wanted`, in their recorded order.
QStringList only(const QStringList &all, const QStringList &wanted)
{
    // Repeated steps are kept, so a step that ran twice makes the comparison with the expected
    // list fail.
    QStringList result;
    for (const QString &step : all)
        if (wanted.contains(step))
            result << step;
    return result;
}

} // namespace

struct LaunchFlagsCase {
    const char *label;
    bool contractTesting;
    bool dependencyInjection;
};
void PrintTo(const LaunchFlagsCase &c, std::ostream *os) { *os << c.label; }

// Each row launches and quits a delegate of its own, so the recorded steps start empty.
class LaunchSequence : public DelegateFixture, public ::testing::WithParamInterface<LaunchFlagsCase> {};

// Follows one delegate from launch to quit: it plants state the launch must clear, waits for the
// delayed steps, compares the recorded order, then quits and compares the steps added since.
TEST_P(LaunchSequence, RunsItsStepsInOrderAndQuitsWithNoDownloadsInHalfTheSteps)
{
    const LaunchFlagsCase c = GetParam();
    AFAppTestSeams::resetSharedState();
    const auto flags = AFFeatureFlagManager::sharedManager();
    // Both flags are set explicitly before the launch, so a row depends neither on their defaults
    // nor on the other flag.
    flags->setFlag(AFFeatureContractTesting, c.contractTesting ? AFFeatureFlag::On : AFFeatureFlag::Off);
    flags->setFlag(AFFeatureDependencyInjection, c.dependencyInjection ? AFFeatureFlag::On : AFFeatureFlag::Off);

    // What the launch resets and cleans: the PNG-icon preference and an upload of a temporary file.
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    // Set to true so that reading false after the launch proves the reset.
    defaults.setBool(true, QStringLiteral("ForceUsePNGIcons"));
    const auto transfers = AFTransferManager::sharedManager();
    auto leftover = AFTransferTask::uploadTask(QStringLiteral("report.docx.tmp"), QStringLiteral("/tmp/report.docx.tmp"),
                                               QStringLiteral("/"));
    // Left paused, so that no upload is under way while the launch is watched.
    leftover->pause();
    transfers->addTask(leftover);
    // Makes sure the task was really listed; otherwise the empty list checked later would prove
    // nothing.
    ASSERT_EQ(transfers->allTasks().size(), 1);

    delegate->applicationDidFinishLaunching();
    // Read straight after the call without spinning: the preference is reset within the launch
    // itself, while the task is still there.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("ForceUsePNGIcons")));
    EXPECT_EQ(transfers->allTasks().size(), 1) << "the clean-up waits a second";

    // These two steps run on delays, the clean-up after a second and the daily prompt after two,
    // so once both are recorded the main sequence is complete. A timeout prints the steps reached
    // so far.
    ASSERT_TRUE(spinUntil([&] {
        const QStringList steps = delegate->recordedSteps();
        return steps.contains(QStringLiteral("cleanupTempFileUploadTasks")) && steps.contains(QStringLiteral("checkForAutoUpgrade"));
    }, std::chrono::seconds(10))) << qPrintable(delegate->recordedSteps().join(QLatin1Char(' ')));
    EXPECT_TRUE(transfers->allTasks().isEmpty()) << "the temporary upload is gone";

    const QStringList steps = delegate->recordedSteps();
    SCOPED_TRACE(steps.join(QLatin1Char(' ')).toStdString());
    // Only steps with a fixed order belong here. The self-checks run on another thread and may
    // land anywhere after the registration, so they are checked separately.
    const QStringList main = {QStringLiteral("setForceUsePNG"),          QStringLiteral("setupApplicationMenu"),
                              QStringLiteral("initializeRefactoringFramework"), QStringLiteral("registerCoreServices"),
                              QStringLiteral("initializeCryptoLibraries"), QStringLiteral("observeNotifications"),
                              QStringLiteral("checkForForceUpgrade"),    QStringLiteral("attemptAutoLogin"),
                              QStringLiteral("checkForAutoUpgrade")};
    EXPECT_EQ(only(steps, main), main);
    // The deferred clean-up comes after the launch sequence has asked for the upgrade.
    EXPECT_GT(steps.indexOf(QStringLiteral("cleanupTempFileUploadTasks")), steps.indexOf(QStringLiteral("checkForForceUpgrade")));
    // The self-checks run, off the main thread, only when their flags are on, after the services
    // are registered.
    const struct {
        const char *step;
        bool expected;
    } checks[] = {{"runStartupContractTests", c.contractTesting}, {"runDifferentialTests", c.dependencyInjection}};
    for (const auto &check : checks) {
        SCOPED_TRACE(check.step);
        // Gives -1 for a step that was not recorded, which is what a row with the flag off
        // expects.
        const qsizetype at = steps.indexOf(QString::fromLatin1(check.step));
        EXPECT_EQ(at >= 0, check.expected);
        if (at >= 0) {
            EXPECT_GT(at, steps.indexOf(QStringLiteral("registerCoreServices")));
        }
    }

    // Quitting with no downloads: nothing to pause, the state saved once, the lock released.
    int forceStatePosts = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Counts the posts, since a simple flag would hide a second one.
    platform::ObserverGuard guard(center, center.addObserver(AFForceStateAllDownloadTasks, nullptr, nullptr,
                                                             [&](const platform::Notification &) { ++forceStatePosts; }));
    // Remembers where the launch steps end, so that mid() below returns only what the quit added.
    const qsizetype quitStart = delegate->recordedSteps().size();
    delegate->terminate();
    ASSERT_TRUE(spinUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 0);
    // Compared in full and in order, so an additional step, such as one that pauses downloads,
    // would fail here.
    EXPECT_EQ(delegate->recordedSteps().mid(quitStart),
              (QStringList{QStringLiteral("applicationShouldTerminate"), QStringLiteral("cleanupNetworkResourcesOnExit"),
                           QStringLiteral("applicationWillTerminate"), QStringLiteral("saveApplicationState"),
                           QStringLiteral("forceStateTasks")}));
    EXPECT_EQ(forceStatePosts, 1);
}

// Covers all four combinations of the two flags. With contractChecksOnly, for example,
// runStartupContractTests must be recorded and runDifferentialTests must be absent.
INSTANTIATE_TEST_SUITE_P(Table, LaunchSequence,
                         ::testing::Values(LaunchFlagsCase{"bothSelfChecks", true, true},
                                           LaunchFlagsCase{"contractChecksOnly", true, false},
                                           LaunchFlagsCase{"differentialTestsOnly", false, true},
                                           LaunchFlagsCase{"noSelfChecks", false, false}),
                         [](const auto &info) { return std::string(info.param.label); });
