// The large-folder optimiser's answer to the resources: concurrency, the retry decision, release,
// throttle and restore, statistics, the report and the event log.
#include "tests/upload/large_folder_optimizer_fixture.h"

using namespace largefoldertest;

namespace {

TEST_F(LargeFolderOptimizerTest, ManualAdjustmentClampsAndReportsChangesOnly)
{
    struct Case {
        qint64 requested;
        qint64 stored;
        bool reported;
    };
    // Requests are clamped to the range 1 to 10. Whether a change is reported depends on the
    // clamped figure against the current one, so asking for 10 when 10 is already set stays
    // silent.
    const Case cases[] = {{0, 1, true}, {15, 10, true}, {10, 10, false}, {4, 4, true}, {-7, 1, true}};
    // The message names the old figure, so it has to be carried from row to row: the second row
    // must read "from 1 to 10".
    qint64 previous = optimizer->currentConcurrency();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        // The event log grows over the rows, so each row compares against the count taken just
        // before its own call.
        const int before = events(QStringLiteral("ConcurrencyAdjusted"));
        optimizer->adjustConcurrency(c.requested);
        EXPECT_EQ(optimizer->currentConcurrency(), c.stored);
        settle();
        const auto calls = recorder->taken();
        EXPECT_EQ(calls.size(), c.reported ? 1 : 0);
        EXPECT_EQ(events(QStringLiteral("ConcurrencyAdjusted")), before + (c.reported ? 1 : 0));
        if (c.reported && !calls.isEmpty()) {
            EXPECT_EQ(calls.first().value, c.stored);
            EXPECT_EQ(calls.first().text, QStringLiteral("Manual adjustment from %1 to %2").arg(previous).arg(c.stored));
            EXPECT_TRUE(calls.first().onMain);
        }
        previous = c.stored;
    }
}

TEST_F(LargeFolderOptimizerTest, AutomaticAdjustmentRows)
{
    // One reading of the monitor and the outcome expected from it. The steps of a case build on
    // each other, as the figure left by one is the starting point of the next.
    struct Step {
        double memory, cpu, load;
        qint64 figure;
        std::optional<QString> reason; // nullopt: no delegate call; "" marks the reasonless return
    };
    struct Case {
        const char *name;
        qint64 start;
        QList<Step> steps;
    };
    const QString more = QStringLiteral("Resources available, increasing concurrency");
    // Memory above the warning threshold of 500 outweighs the idle CPU and drops the figure to 1
    // in one go, while a busy CPU or a high load takes off one at a time. Idle resources add one
    // at a time up to the configured 3, but steady ones jump from 1 to 3 at once. Where a limit
    // already holds the figure, nothing is reported.
    const Case cases[] = {
        {"high memory drops to one", 3, {{600, 10, 0.1, 1, QStringLiteral("High memory usage: 600MB")}}},
        {"idle rises by one up to the ceiling", 1,
         {{150, 30, 0.5, 2, more}, {150, 30, 0.5, 3, more}, {150, 30, 0.5, 3, std::nullopt}}},
        {"steady returns to the ceiling at once", 1, {{300, 60, 1.5, 3, QString()}}},
        {"busy CPU lowers by one", 3, {{300, 95, 0.5, 2, QStringLiteral("High CPU usage: 95%")}}},
        {"high load lowers by one, not below one", 1, {{300, 50, 3.5, 1, std::nullopt}}},
        {"high load lowers by one", 2, {{300, 50, 3.25, 1, QStringLiteral("High system load: 3.25")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the figure directly makes no delegate call, so the calls counted below come from
        // the automatic adjustment alone.
        optimizer->setCurrentConcurrency(c.start);
        for (const Step &step : c.steps) {
            figures(step.memory, step.cpu, step.load);
            const int before = events(QStringLiteral("AutoAdjustedConcurrency"));
            optimizer->autoAdjustBasedOnResources();
            EXPECT_EQ(optimizer->currentConcurrency(), step.figure);
            settle();
            const auto calls = recorder->taken();
            ASSERT_EQ(calls.size(), step.reason ? 1 : 0);
            EXPECT_EQ(events(QStringLiteral("AutoAdjustedConcurrency")), before + (step.reason ? 1 : 0));
            if (!step.reason)
                continue;
            EXPECT_EQ(calls.first().value, step.figure);
            // For the steady return the delegate gets no reason at all rather than an empty text.
            EXPECT_EQ(calls.first().text, step.reason->isEmpty() ? std::nullopt : step.reason);
            const QVariantMap details = optimizer->optimizationEvents().last().toMap().value(QStringLiteral("details")).toMap();
            // A missing entry and an empty one both read as an empty string here, so the log check
            // does not tell them apart.
            EXPECT_EQ(details.value(QStringLiteral("reason")).toString(), step.reason->isEmpty() ? QString() : *step.reason);
            EXPECT_DOUBLE_EQ(details.value(QStringLiteral("memoryUsage")).toDouble(), step.memory);
        }
    }
    // Switched off: nothing moves.
    AFLargeFolderConfig config = optimizer->config();
    config.enableSmartScheduling = false;
    optimizer->setConfig(config);
    optimizer->setCurrentConcurrency(2);
    // Each of these readings would lower the figure if smart scheduling were on, so an unchanged 2
    // shows that the switch is honoured.
    figures(900, 99, 9);
    optimizer->autoAdjustBasedOnResources();
    EXPECT_EQ(optimizer->currentConcurrency(), 2);
}

TEST_F(LargeFolderOptimizerTest, RetryDecisions)
{
    struct Case {
        int code;
        qint64 retries;
        bool pressure;
        bool retry;
    };
    // The three negative codes and 500 to 599 are retried while fewer than three retries have been
    // made; 600 is already outside. Under memory pressure other codes such as 404 get a chance
    // too, but only with fewer than two retries behind them. Pressure does not lift the limit for
    // the negative codes either, as the last row with five retries shows.
    const Case cases[] = {
        {-1001, 0, false, true},  {-1001, 1, false, true}, {-1001, 2, false, true}, {-1001, 3, false, false},
        {-1009, 0, false, true},  {-1005, 2, false, true}, {500, 0, false, true},   {599, 1, false, true},
        {600, 0, false, false},   {404, 0, false, false},  {404, 0, true, true},    {404, 1, true, true},
        {404, 2, true, false},    {404, 3, true, false},   {-1001, 5, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 after %2, pressure %3").arg(c.code).arg(c.retries).arg(c.pressure).toStdString());
        // The monitor keeps its flag between rows, so it is set every time, also to false.
        monitor->setIsUnderMemoryPressure(c.pressure);
        EXPECT_EQ(optimizer->shouldRetryFile(fileNode(QStringLiteral("x"), 1), platform::Error(QStringLiteral("any"), c.code),
                                             c.retries),
                  c.retry);
    }
}

TEST_F(LargeFolderOptimizerTest, ThrottleSequenceAndRestore)
{
    struct Expected {
        qint64 batchSize;
        double interval;
        qint64 maxConcurrent;
    };
    // Each call works on the configuration left by the one before. The batch size is halved in
    // whole numbers with a floor of 5: 50, 25, 12, 6, then 3 raised to 5. The interval doubles
    // from 0.5 s and meets no ceiling in these five rounds. The maximum falls from 3 to 1 on the
    // first call and goes no lower.
    const Expected steps[] = {{25, 1.0, 1}, {12, 2.0, 1}, {6, 4.0, 1}, {5, 8.0, 1}, {5, 16.0, 1}};
    for (const Expected &e : steps) {
        optimizer->throttleResourceUsage();
        settle();
        const AFLargeFolderConfig config = optimizer->config();
        EXPECT_EQ(config.batchSize, e.batchSize);
        EXPECT_DOUBLE_EQ(config.batchInterval, e.interval);
        EXPECT_EQ(config.maxConcurrentBatches, e.maxConcurrent);
    }
    // Every call is logged, including the last one, where only the interval still changed.
    EXPECT_EQ(events(QStringLiteral("ThrottledResourceUsage")), 5);
    // Set low on purpose, so that it shows whether restoring touches the working figure as well as
    // the configuration.
    optimizer->setCurrentConcurrency(1);
    optimizer->restoreNormalResourceUsage();
    settle();
    const AFLargeFolderConfig config = optimizer->config();
    // One restore undoes all five throttles, because it goes back to the normal values and does
    // not reverse a single step.
    EXPECT_EQ(config.batchSize, 50);
    EXPECT_DOUBLE_EQ(config.batchInterval, 0.5);
    EXPECT_EQ(config.maxConcurrentBatches, 3);
    // Restoring only lifts the ceiling back to 3. The figure itself rises again through a later
    // adjustment, manual or automatic.
    EXPECT_EQ(optimizer->currentConcurrency(), 1) << "the figure keeps its value";
    EXPECT_EQ(events(QStringLiteral("RestoredNormalResourceUsage")), 1);
}

TEST_F(LargeFolderOptimizerTest, MemoryPressureDropsTheFigureReleasesAndThrottles)
{
    figures(612, 10, 0.1, true);
    const auto folder = folderWith(1000);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    // The optimiser holds these same batch objects, so setting the status here is enough to make
    // the folder ready for release.
    for (const AFBatchTaskPtr &batch : batches)
        batch->setStatus(AFBatchTask::Completed);
    // One call has three effects that are checked in turn: the figure drops to 1, the
    // configuration is throttled once (50 to 25) and finished folders are released.
    optimizer->handleMemoryPressure();
    settle();
    EXPECT_EQ(optimizer->currentConcurrency(), 1);
    EXPECT_EQ(optimizer->config().batchSize, 25);
    EXPECT_TRUE(optimizer->folderBatches().isEmpty()) << "a folder whose batches all completed is released";
    const auto calls = recorder->taken();
    QStringList kinds;
    for (const auto &call : calls)
        kinds.append(call.kind);
    // The drop in concurrency may bring delegate calls of its own, so the warning is looked up by
    // its kind and not by its position.
    EXPECT_TRUE(kinds.contains(QStringLiteral("warning")));
    for (const auto &call : calls) {
        if (call.kind == QStringLiteral("warning")) {
            EXPECT_EQ(call.text, QStringLiteral("Memory pressure detected: 612MB in use"));
        }
    }
    EXPECT_EQ(events(QStringLiteral("MemoryPressureDetected")), 1);
    EXPECT_EQ(events(QStringLiteral("ReleasedUnusedResources")), 1);
}

TEST_F(LargeFolderOptimizerTest, ReleaseKeepsUnfinishedFoldersAndTrimsLongLists)
{
    const auto done = folderWith(1000);
    const auto busy = folderWith(1000);
    for (const AFBatchTaskPtr &batch : optimizer->createBatchTasks(done))
        batch->setStatus(AFBatchTask::Cancelled);
    const AFBatchTaskList busyBatches = optimizer->createBatchTasks(busy);
    // One finished batch out of twenty is not enough: a folder is kept while it still has
    // unfinished batches.
    busyBatches[0]->setStatus(AFBatchTask::Completed);
    // Works on a copy of the map that is then written back, since the empty list could not come
    // from cutting a folder. A folder without batches is released as well.
    QMap<QString, AFBatchTaskList> batches = optimizer->folderBatches();
    batches.insert(QStringLiteral("empty"), {});
    optimizer->setFolderBatches(batches);
    QMap<QString, qint64> scores;
    for (int i = 0; i < 101; ++i)
        scores.insert(QString::number(i), i);
    optimizer->setFolderRiskScores(scores);
    // This list hides the fixture's events() counter for the rest of the test, so the log is read
    // through optimizationEvents() below.
    QVariantList events;
    for (int i = 0; i < 1001; ++i)
        events.append(QVariantMap{{QStringLiteral("event"), QStringLiteral("E%1").arg(i)}});
    optimizer->setOptimizationEvents(events);

    optimizer->releaseUnusedResources();
    settle();
    EXPECT_EQ(optimizer->folderBatches().keys(), QStringList{busy->taskID()});
    // The scores are cleared altogether, unlike the events, of which the newest are kept.
    EXPECT_TRUE(optimizer->folderRiskScores().isEmpty());
    const QVariantList left = optimizer->optimizationEvents();
    ASSERT_EQ(left.size(), 501) << "the newest 500, then the release's own event";
    // The entries run from E0 to E1000, and keeping the newest 500 of 1001 leaves E501 as the
    // oldest.
    EXPECT_EQ(left.first().toMap().value(QStringLiteral("event")).toString(), QStringLiteral("E501"));
    const QVariantMap details = left.last().toMap().value(QStringLiteral("details")).toMap();
    // Despite its key this figure counts folders: one folder is left, though it holds twenty
    // batches.
    EXPECT_EQ(details.value(QStringLiteral("remainingBatches")).toLongLong(), 1);
    EXPECT_EQ(details.value(QStringLiteral("remainingRiskScores")).toLongLong(), 0);
}

TEST_F(LargeFolderOptimizerTest, TheEventLogTrimsToItsNewestHalf)
{
    // The log may hold 10000 entries without being cut; it is the next one that sets off the trim.
    for (int i = 0; i < 10000; ++i)
        optimizer->logOptimizationEvent(QStringLiteral("E"), QVariantMap{{QStringLiteral("i"), i}});
    EXPECT_EQ(optimizer->optimizationEvents().size(), 10000);
    optimizer->logOptimizationEvent(QStringLiteral("Last"), std::nullopt);
    const QVariantList events = optimizer->optimizationEvents();
    // The newest 5000 old entries stay, numbered 5000 to 9999, and the new one comes on top.
    // Trimming half at a time keeps the cut from happening on every further event.
    ASSERT_EQ(events.size(), 5001);
    EXPECT_EQ(events.first().toMap().value(QStringLiteral("details")).toMap().value(QStringLiteral("i")).toInt(), 5000);
    const QVariantMap last = events.last().toMap();
    EXPECT_EQ(last.value(QStringLiteral("event")).toString(), QStringLiteral("Last"));
    // Without details the key is left out altogether, so readers must not count on it being there.
    EXPECT_FALSE(last.contains(QStringLiteral("details")));
    EXPECT_TRUE(last.value(QStringLiteral("timestamp")).toDateTime().isValid());
}

TEST_F(LargeFolderOptimizerTest, StatisticsAndReport)
{
    // The values are chosen so that rounding shows: the report turns 123.4 into 123, the peak of
    // 456.7 into 457, 45.67 into 45.7 and 0.876 into 0.88.
    figures(123.4, 45.67, 0.876);
    monitor->setPeakMemoryUsage(456.7);
    const QString empty = optimizer->generatePerformanceReport();
    // With nothing logged yet the report leaves out the whole events section, heading included.
    EXPECT_FALSE(empty.contains(QStringLiteral("Optimization Events:")));
    const auto folder = folderWith(1001);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    // The statistics go by the batches' present status, so setting it directly is enough to be
    // counted. The 18 batches still pending appear only in the total of 21.
    batches[0]->setStatus(AFBatchTask::Completed);
    batches[1]->setStatus(AFBatchTask::Running);
    batches[2]->setStatus(AFBatchTask::Running);
    optimizer->adjustConcurrency(7);
    const QVariantMap statistics = optimizer->optimizationStatistics();
    EXPECT_EQ(statistics.value(QStringLiteral("totalBatches")).toLongLong(), 21);
    EXPECT_EQ(statistics.value(QStringLiteral("completedBatches")).toLongLong(), 1);
    EXPECT_EQ(statistics.value(QStringLiteral("runningBatches")).toLongLong(), 2);
    EXPECT_EQ(statistics.value(QStringLiteral("currentConcurrency")).toLongLong(), 7);
    // Counts the folders that have batches on record, not the batches themselves.
    EXPECT_EQ(statistics.value(QStringLiteral("activeFolders")).toLongLong(), 1);
    EXPECT_EQ(statistics.value(QStringLiteral("eventCounts")).toMap(),
              (QVariantMap{{QStringLiteral("BatchesCreated"), 1}, {QStringLiteral("ConcurrencyAdjusted"), 1}}));
    // The statistics carry the reading unrounded; only the report shortens it.
    EXPECT_DOUBLE_EQ(statistics.value(QStringLiteral("resourceUsage")).toMap().value(QStringLiteral("cpuUsage")).toDouble(), 45.67);
    const QString expected = QStringLiteral(
        "=== Large Folder Optimizer Performance Report ===\n\n"
        "Batch Processing:\n"
        "  Total Batches: 21\n"
        "  Completed: 1\n"
        "  Running: 2\n"
        "  Current Concurrency: 7\n\n"
        "Resource Usage:\n"
        "  Memory: 123MB (Peak: 457MB)\n"
        "  CPU: 45.7%\n"
        "  System Load: 0.88\n"
        "  Active Connections: 0\n\n"
        "Optimization Events:\n"
        "  BatchesCreated: 1\n"
        "  ConcurrencyAdjusted: 1\n");
    // The whole text is compared, so blank lines, indentation, the order of events and the final
    // line break are all part of what is fixed here.
    EXPECT_EQ(optimizer->generatePerformanceReport(), expected);
}

} // namespace
