// Transfer statistics: task and day records, derived figures, periods and the store.
#include "transfer/AFTransferStatistics.h"

#include "platform/application_notifications.h"
#include "platform/file_util.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "tests/support/qstring_printer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each call of make() builds a new object on the same store path, so a test can write with one
// object and load with the next. The clock lambda reads the member now at each call, so assigning
// to now also moves time for objects that already exist.
class TransferStatisticsTest : public ::testing::Test {
protected:
    std::shared_ptr<AFTransferStatistics> make()
    {
        AFTransferStatistics::Options options;
        options.filePath = folder.path() + QStringLiteral("/Halvern/TransferStatistics.plist");
        options.now = [this] { return now; };
        return AFTransferStatistics::create(options);
    }
    QString storePath() const { return folder.path() + QStringLiteral("/Halvern/TransferStatistics.plist"); }

    QTemporaryDir folder;
    // A fixed noon keeps the day key constant and puts midnight more than an hour back, which the
    // period test relies on.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
};

TEST_F(TransferStatisticsTest, OnlyTheLastHundredSpeedsCount)
{
    const auto statistics = make();
    // Speeds 1 to 150 push out the first 50, leaving 51 to 150 with a mean of 100.5. The task "t"
    // was not started, yet its speeds are sampled and raise the day's peak.
    for (int i = 1; i <= 150; ++i)
        statistics->recordTaskProgress(QStringLiteral("t"), i, double(i));
    const auto samples = statistics->speedSamples();
    ASSERT_EQ(samples.size(), 100);
    EXPECT_EQ(samples.first(), 51.0);
    EXPECT_EQ(samples.last(), 150.0);
    EXPECT_DOUBLE_EQ(statistics->averageTransferSpeed(), (51.0 + 150.0) / 2);
    EXPECT_DOUBLE_EQ(statistics->todayStatistics().peakSpeed, 150.0);
    EXPECT_DOUBLE_EQ(statistics->currentSpeed(), 150.0);
}

TEST_F(TransferStatisticsTest, RecordsCountersAndErrorClasses)
{
    const auto statistics = make();
    // With nothing recorded the ratios have a zero divisor and must give 0.
    EXPECT_EQ(statistics->successRate(), 0);
    EXPECT_EQ(statistics->averageRetryCount(), 0);
    EXPECT_EQ(statistics->resumeSuccessRate(), 0);

    statistics->recordTaskStarted(QStringLiteral("up"), QStringLiteral("upload"));
    statistics->recordTaskStarted(QStringLiteral("down"), QStringLiteral("download"));
    statistics->recordTaskCompleted(QStringLiteral("up"), 100, 0);
    statistics->recordTaskCompleted(QStringLiteral("down"), 300, 2);
    // A completion without a start still adds its bytes and its count to the day, but leaves no
    // task record behind.
    statistics->recordTaskCompleted(QStringLiteral("unknown"), 50, 1);
    const auto up = statistics->statisticsForTask(QStringLiteral("up"));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(up->value(QStringLiteral("averageSpeed")).toDouble(), 0.0) << "duration 0";
    // 300 bytes in 2 seconds give 150.
    EXPECT_EQ(statistics->statisticsForTask(QStringLiteral("down"))->value(QStringLiteral("averageSpeed")).toDouble(), 150.0);
    EXPECT_FALSE(statistics->statisticsForTask(QStringLiteral("unknown"))) << "only a start makes a record";

    // The member pointer names the day counter that the error must raise, so one loop can check
    // all classes.
    struct Failure {
        const char *name;
        platform::OptionalError error;
        qint64 AFTransferStatisticsData::*counter;
    };
    // The domain is decided before the code: 401 is a network error in the URL domain and an
    // authentication error elsewhere. Whatever fits neither, a missing error included, goes to the
    // file errors.
    const Failure failures[] = {
        {"url domain", platform::Error(platform::kURLErrorDomain, 401), &AFTransferStatisticsData::networkErrors},
        {"401 elsewhere", platform::Error(QStringLiteral("AFNetworkError"), 401), &AFTransferStatisticsData::authErrors},
        {"403 elsewhere", platform::Error(QStringLiteral("AFNetworkError"), 403), &AFTransferStatisticsData::authErrors},
        {"other", platform::Error(QStringLiteral("AFNetworkError"), 500), &AFTransferStatisticsData::fileErrors},
        {"none", std::nullopt, &AFTransferStatisticsData::fileErrors},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        // Compared as a difference, because the last two rows raise the same counter.
        const qint64 before = statistics->todayStatistics().*f.counter;
        statistics->recordTaskFailed(QStringLiteral("f"), f.error);
        EXPECT_EQ(statistics->todayStatistics().*f.counter, before + 1);
    }

    const AFTransferStatisticsData today = statistics->todayStatistics();
    // Two starts face three completions and five failures, since reports for unstarted tasks count
    // too. The downloaded 350 are 300 from "down" and 50 from "unknown".
    EXPECT_EQ(today.totalTasks, 2);
    EXPECT_EQ(today.completedTasks, 3);
    EXPECT_EQ(today.failedTasks, 5);
    EXPECT_EQ(today.uploadedBytes, 100);
    EXPECT_EQ(today.downloadedBytes, 350) << "any other type, and no record, count as downloads";
    EXPECT_EQ(today.totalBytes, 450);
    EXPECT_EQ(today.runningTasks, 0) << "never below 0 when more end than started";
    EXPECT_EQ(statistics->activeTasks(), 0);
    // Three completions over two starts give 150 percent; the rate is not capped at 100.
    EXPECT_DOUBLE_EQ(statistics->successRate(), 150.0) << "completions over starts";

    statistics->recordTaskStarted(QStringLiteral("r"), QStringLiteral("download"));
    statistics->recordResumeStarted(QStringLiteral("r"), 1048576);
    statistics->recordResumeSuccess(QStringLiteral("r"));
    // A resume without a task record still counts for the day. That makes two resumes started and
    // one successful, hence 50 percent below, and 1048576 + 10 resumed bytes.
    statistics->recordResumeStarted(QStringLiteral("no-record"), 10);
    statistics->recordRetry(QStringLiteral("r"), 2);
    statistics->recordTaskCancelled(QStringLiteral("r"));
    EXPECT_DOUBLE_EQ(statistics->resumeSuccessRate(), 50.0);
    // One retry report is divided by three. The 2 passed to recordRetry is the task's own retry
    // count and is stored in its record, not added to the average.
    EXPECT_DOUBLE_EQ(statistics->averageRetryCount(), 1.0 / 3);
    const auto r = statistics->statisticsForTask(QStringLiteral("r"));
    EXPECT_EQ(r->value(QStringLiteral("retryCount")).toLongLong(), 2);
    EXPECT_EQ(r->value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(statistics->todayStatistics().resumedBytes, 1048586);
    EXPECT_EQ(statistics->todayStatistics().cancelledTasks, 1);
}

TEST_F(TransferStatisticsTest, PeriodsCountDaysFromTheirFirstInstant)
{
    const auto statistics = make();
    // The task counts are powers of two, so each sum shows exactly which days were included: 7 can
    // only be 1 + 2 + 4.
    const QList<QPair<int, int>> days{{0, 1}, {-1, 2}, {-6, 4}, {-20, 8}, {-40, 16}};
    const QDateTime today = now;
    for (const auto &[offset, tasks] : days) {
        // A start is filed under the day the clock shows, so now is moved before the tasks are
        // recorded and put back before the periods are asked for.
        now = today.addDays(offset);
        for (int i = 0; i < tasks; ++i)
            statistics->recordTaskStarted(QStringLiteral("d%1-%2").arg(offset).arg(i), QStringLiteral("download"));
    }
    now = today;
    struct Case {
        qint64 period;
        qint64 tasks;
    };
    // At noon the last hour begins at 11:00, after today's midnight, so even today is left out.
    // The week still takes in the day six days back, the month the one twenty days back, and the
    // unknown period 99 counts like the whole history.
    const Case cases[] = {{AFTransferStatisticsPeriodHour, 0}, {AFTransferStatisticsPeriodDay, 1},
                          {AFTransferStatisticsPeriodWeek, 1 + 2 + 4}, {AFTransferStatisticsPeriodMonth, 1 + 2 + 4 + 8},
                          {AFTransferStatisticsPeriodAll, 31}, {99, 31}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(statistics->statisticsForPeriod(c.period).totalTasks, c.tasks);
    }
    // One hour before 00:30 is 23:30 of the day before: today's midnight lies inside the hour,
    // yesterday's does not.
    now = QDateTime(today.date(), QTime(0, 30));
    EXPECT_EQ(statistics->statisticsForPeriod(AFTransferStatisticsPeriodHour).totalTasks, 1)
        << "the first hour after midnight includes today";
}

TEST_F(TransferStatisticsTest, TheStoreRoundTripsAndADamagedOneIsEmpty)
{
    {
        const auto statistics = make();
        statistics->recordTaskStarted(QStringLiteral("a"), QStringLiteral("upload"));
        statistics->recordTaskProgress(QStringLiteral("a"), 10, 2048);
        statistics->recordTaskCompleted(QStringLiteral("a"), 4096, 2);
        EXPECT_TRUE(statistics->saveStatistics()) << "the folder is made first";
    }
    const auto stored = platform::propertyListFromData(*platform::readWholeFile(storePath()));
    ASSERT_TRUE(stored);
    const QVariantMap day = stored->toMap().value(QStringLiteral("periodStatistics")).toMap().value(QStringLiteral("2026-03-10")).toMap();
    // The number of values stored per day; a new field in the day record changes it.
    EXPECT_EQ(day.size(), 14);
    EXPECT_TRUE(stored->toMap().contains(QStringLiteral("lastSaveTime")));

    {
        // Creating a second object on the same path loads what the first one saved.
        const auto statistics = make();
        EXPECT_EQ(statistics->todayStatistics().uploadedBytes, 4096);
        EXPECT_EQ(statistics->todayStatistics().peakSpeed, 2048);
        statistics->recordTaskFailed(QStringLiteral("a"), std::nullopt);
        EXPECT_EQ(statistics->statisticsForTask(QStringLiteral("a"))->value(QStringLiteral("status")).toString(),
                  QStringLiteral("failed")) << "a loaded record takes later reports";
    }

    // A day record that lacks a key, here the peak speed, reads as 0 for that value and keeps the
    // others.
    QVariantMap withoutPeak = day;
    withoutPeak.remove(QStringLiteral("peakSpeed"));
    EXPECT_EQ(AFTransferStatistics::deserializeStatisticsData(withoutPeak).peakSpeed, 0);
    EXPECT_EQ(AFTransferStatistics::deserializeStatisticsData(withoutPeak).uploadedBytes, 4096);

    // One sample is XML that breaks off, the other two bytes that form no property list. The
    // explicit length 2 is needed because the second sample begins with a NUL, where a plain C
    // string would end.
    for (const QByteArray &damaged : {QByteArray("<plist><dict><key>x"), QByteArray("\x00\x01", 2)}) {
        // The function returns an optional error, so false means that the write succeeded.
        ASSERT_FALSE(platform::writeFileAtomically(storePath(), damaged));
        const auto statistics = make();
        EXPECT_EQ(statistics->overallStatistics().totalTasks, 0);
        EXPECT_FALSE(statistics->statisticsForTask(QStringLiteral("a")));
    }
}

TEST_F(TransferStatisticsTest, ResetAndTerminationSave)
{
    const auto statistics = make();
    statistics->recordTaskStarted(QStringLiteral("a"), QStringLiteral("download"));
    // The save has to finish inside post(), as the file is looked for right afterwards. Nothing
    // earlier in the test writes the store.
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    ASSERT_TRUE(QFileInfo::exists(storePath())) << "termination saves";
    // The reset writes the store itself; no saveStatistics call follows before the file is read
    // again.
    statistics->resetAllStatistics();
    EXPECT_EQ(statistics->overallStatistics().totalTasks, 0);
    EXPECT_EQ(statistics->activeTasks(), 0);
    const auto stored = platform::propertyListFromData(*platform::readWholeFile(storePath()));
    EXPECT_TRUE(stored->toMap().value(QStringLiteral("taskStatistics")).toMap().isEmpty()) << "the reset is saved";
}

TEST(TransferStatisticsShared, LivesInTheApplicationSupportFolder)
{
    const auto statistics = AFTransferStatistics::sharedStatistics();
    // Both calls must return the same object, so that all users count into one set of figures and
    // one file.
    EXPECT_EQ(statistics, AFTransferStatistics::sharedStatistics());
    EXPECT_EQ(statistics->statisticsFilePath(),
              platform::dataHomeDirectory() + QStringLiteral("/Halvern/TransferStatistics.plist"));
}

} // namespace
