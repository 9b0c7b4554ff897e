// The large-folder optimiser against a resource monitor whose figures the test sets: the shared
// optimiser's defaults, the large test, analysis, risk, the batches it cuts and the file order.
#include "tests/upload/large_folder_optimizer_fixture.h"

#include "upload/AFUploadEngine.h"

using namespace largefoldertest;

namespace {

TEST_F(LargeFolderOptimizerTest, TheSharedOptimizerStartsWithTheDefaults)
{
    AFUploadEngineStartFresh();
    const auto shared = AFLargeFolderOptimizer::sharedOptimizer();
    // Comparing the pointers shows that repeated calls hand out one instance.
    EXPECT_EQ(shared, AFLargeFolderOptimizer::sharedOptimizer());
    const AFLargeFolderConfig config = shared->config();
    EXPECT_EQ(config.largeFolderFilesThreshold, 1000);
    EXPECT_EQ(config.batchSize, 50);
    EXPECT_DOUBLE_EQ(config.batchInterval, 0.5);
    EXPECT_EQ(config.maxConcurrentBatches, 3);
    EXPECT_EQ(config.resumeDataMergeThreshold, 100);
    EXPECT_EQ(config.memoryWarningThreshold, 500);
    EXPECT_TRUE(config.enableProgressiveLoading && config.enableSmartScheduling && config.enableResourceMonitoring);
    // The working figure starts at the configured maximum number of concurrent batches.
    EXPECT_EQ(shared->currentConcurrency(), 3);
    EXPECT_TRUE(shared->resourceMonitor()->isMonitoring());
    EXPECT_EQ(shared->optimizerQueue()->label(), QStringLiteral("com.halvern.largefolder.optimizer"));
    AFUploadEngineStartFresh();
}

TEST_F(LargeFolderOptimizerTest, LargeFolders)
{
    struct Case {
        const char *name;
        int files;
        qint64 itemType;
        bool large;
    };
    // The threshold of 1000 is inclusive, and the count alone is not enough: the task must also be
    // a folder.
    const Case cases[] = {
        {"1000 files", 1000, AFTransferTask::Folder, true},
        {"999 files", 999, AFTransferTask::Folder, false},
        {"a file task with 5000 children", 5000, AFTransferTask::File, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(optimizer->isLargeFolder(folderWith(c.files, 1, c.itemType)), c.large);
    }
    EXPECT_FALSE(optimizer->isLargeFolder(nullptr));
}

TEST_F(LargeFolderOptimizerTest, AnalysisOfSizesExtensionsAndComplexity)
{
    // Turns the asynchronous analysis into a plain call. The optional tells an empty result from a
    // callback that has not come yet, and the wait must keep the main queue turning because the
    // callback is delivered there. On a timeout the caller gets an empty map.
    auto analyse = [&](const AFTransferTaskPtr &folder) {
        std::optional<QVariantMap> result;
        bool onMain = false;
        optimizer->analyzeFolderStructure(folder, [&](const QVariantMap &analysis) {
            result = analysis;
            onMain = platform::isMainThread();
        });
        EXPECT_TRUE(tests::spinUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(onMain);
        return result.value_or(QVariantMap());
    };
    const QVariantMap empty = analyse(folderWith(0));
    EXPECT_EQ(empty.value(QStringLiteral("totalFiles")).toLongLong(), 0);
    EXPECT_EQ(empty.value(QStringLiteral("totalSize")).toLongLong(), 0);
    // With no files the average is 0 rather than a division by zero, and the recommended batch
    // size below is simply the configured 50.
    EXPECT_EQ(empty.value(QStringLiteral("averageSize")).toLongLong(), 0);
    EXPECT_EQ(empty.value(QStringLiteral("complexity")).toLongLong(), 0);
    EXPECT_EQ(empty.value(QStringLiteral("recommendedBatchSize")).toLongLong(), 50);

    auto folder = folderWith(0);
    // The sizes sit on the class limits. Small means below 1 MiB (a.TXT and e.), medium runs from
    // 1 MiB to just under 100 MiB (b.txt and c.mov), and exactly 100 MiB is already large (d).
    folder->setChildFiles(AFFileNodeList{fileNode(QStringLiteral("a.TXT"), MiB - 1), fileNode(QStringLiteral("b.txt"), MiB),
                                         fileNode(QStringLiteral("c.mov"), 100 * MiB - 1), fileNode(QStringLiteral("d"), 100 * MiB),
                                         fileNode(QStringLiteral("e."), 3)});
    const QVariantMap mixed = analyse(folder);
    EXPECT_EQ(mixed.value(QStringLiteral("smallFiles")).toLongLong(), 2);
    EXPECT_EQ(mixed.value(QStringLiteral("mediumFiles")).toLongLong(), 2);
    EXPECT_EQ(mixed.value(QStringLiteral("largeFiles")).toLongLong(), 1);
    const qint64 total = (MiB - 1) + MiB + (100 * MiB - 1) + 100 * MiB + 3;
    EXPECT_EQ(mixed.value(QStringLiteral("totalSize")).toLongLong(), total);
    // The average is a whole-number division: the total is 202 MiB + 1 byte, or 211812353, and a
    // fifth of it is cut to 42362470.
    EXPECT_EQ(mixed.value(QStringLiteral("averageSize")).toLongLong(), total / 5);
    // Extensions are folded to lower case, so a.TXT and b.txt share one entry. A name without a
    // dot, or one ending in a dot, adds no entry.
    EXPECT_EQ(mixed.value(QStringLiteral("fileTypes")).toMap(),
              (QVariantMap{{QStringLiteral("txt"), 2}, {QStringLiteral("mov"), 1}}));
    EXPECT_EQ(mixed.value(QStringLiteral("complexity")).toLongLong(), 0);

    struct Case {
        int files;
        qint64 size;
        int extensions;
        qint64 complexity;
    };
    // The file count gives the base: up to 100 files 0, above that 1, above 1000 2, and 3 at 5001.
    // Files of 1 MiB do not count as small, so those rows show the count alone. The last row adds
    // everything up: 3 for 6000 files, 2 for small files and 1 for 25 extensions make 6.
    const Case cases[] = {
        {100, MiB, 1, 0}, {101, MiB, 1, 1}, {1000, MiB, 1, 1}, {1001, MiB, 1, 2}, {5001, MiB, 1, 3},
        {101, 10, 1, 3},  // more than 80% small: +2
        {101, MiB, 21, 2}, // more than 20 extensions: +1
        {6000, 10, 25, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 files of %2 bytes, %3 extensions").arg(c.files).arg(c.size).arg(c.extensions).toStdString());
        auto task = folderWith(0);
        AFFileNodeList files;
        // The remainder cycles through the extensions, so each one occurs as long as there are at
        // least as many files: with 101 files and 21 extensions, e0 to e20 all appear.
        for (int i = 0; i < c.files; ++i)
            files.append(fileNode(QStringLiteral("f%1.e%2").arg(i).arg(i % c.extensions), c.size));
        task->setChildFiles(files);
        EXPECT_EQ(analyse(task).value(QStringLiteral("complexity")).toLongLong(), c.complexity);
    }
}

TEST_F(LargeFolderOptimizerTest, RiskScoresAndTheBatchSizeTheyLeave)
{
    struct Case {
        const char *name;
        int files;
        qint64 total;
        double cpu;
        bool pressure;
        double disk;
        qint64 score;
        qint64 batchSize; // of a configured 50
    };
    // Scores add up from the file count, total size, CPU, memory pressure and disk. The two rows
    // of 5001 files under pressure differ only in the CPU, so 81% is worth two points (7 against
    // 9). Scores up to 7 leave the batch size at 50, while 9 and above halve it to 25.
    const Case cases[] = {
        {"12,000 files, 11 GiB, CPU 85%", 12000, 11 * GiB, 85, false, 0, 10, 25},
        {"1000 files, nothing else", 1000, 1000, 0, false, 0, 0, 50},
        {"1001 files, 1 GiB + 1", 1001, GiB + 1001, 0, false, 0, 3, 50},
        {"5001 files, 5 GiB + 1", 5001, 5 * GiB + 5001, 0, false, 0, 6, 50},
        {"1001 files under pressure, disk busy", 1001, 1001, 0, true, 0.8, 7, 50},
        {"5001 files, pressure", 5001, 5001, 0, true, 0, 7, 50},
        {"5001 files, pressure, busy CPU", 5001, 5001, 81, true, 0, 9, 25},
        {"everything", 10001, 10 * GiB + 10001, 95, true, 0.9, 15, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        figures(0, c.cpu, 0, c.pressure, c.disk);
        auto folder = folderWith(c.files, c.total / c.files);
        // Put the remainder on the first file so that the total is exact.
        folder->childFiles()->first()->setFileSize(c.total / c.files + c.total % c.files);
        EXPECT_EQ(optimizer->evaluateTransferRisk(folder), c.score);
        // The score is not only returned but also kept under the folder's task ID.
        EXPECT_EQ(optimizer->folderRiskScores().value(folder->taskID()), c.score);
        const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
        ASSERT_FALSE(batches.isEmpty());
        // The batch size in effect can be read off the first batch, since only the last batch may
        // be shorter. The minimum covers folders with fewer files than one batch holds.
        EXPECT_EQ(batches.first()->files().size(), std::min<qint64>(c.batchSize, c.files));
    }
}

TEST_F(LargeFolderOptimizerTest, HalvingKeepsAtLeastTenFiles)
{
    figures(0, 95, 0, true, 0.9); // with 1001 files a score of 9
    // The halving is a whole-number division with a floor of 10: 21 gives 10, and 12 would give 6
    // but is raised to 10. Only the first pair spells out its type; the other braces take it over.
    for (const auto &[configured, expected] : {std::pair{50, 25}, {22, 11}, {21, 10}, {12, 10}}) {
        SCOPED_TRACE(configured);
        AFLargeFolderConfig config = optimizer->config();
        config.batchSize = configured;
        optimizer->setConfig(config);
        // No call to evaluateTransferRisk comes first, so createBatchTasks has to work out the
        // risk itself.
        EXPECT_EQ(optimizer->createBatchTasks(folderWith(1001)).first()->files().size(), expected);
    }
}

TEST_F(LargeFolderOptimizerTest, BatchesCutInOrder)
{
    const auto folder = folderWith(1001);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    // 1001 files in batches of 50 make 20 full batches and a last one with a single file.
    ASSERT_EQ(batches.size(), 21);
    for (int i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i]->batchIndex(), i);
        EXPECT_EQ(batches[i]->status(), AFBatchTask::Pending);
        // Batches are cut in the order of the child files, so batch i begins at file i * 50; batch
        // 3, for example, starts with f150.bin.
        EXPECT_EQ(batches[i]->files().first()->fileName(), QStringLiteral("f%1.bin").arg(i * 50));
        EXPECT_FALSE(batches[i]->batchID().isEmpty());
    }
    EXPECT_EQ(batches.last()->files().size(), 1);
    // The lists compare shared pointers, so the optimiser keeps the very objects it returned. A
    // status set on a returned batch is therefore seen by the optimiser too, which other tests
    // rely on.
    EXPECT_EQ(optimizer->folderBatches().value(folder->taskID()), batches);
    ASSERT_EQ(events(QStringLiteral("BatchesCreated")), 1);
    const QVariantMap details = optimizer->optimizationEvents().last().toMap().value(QStringLiteral("details")).toMap();
    EXPECT_EQ(details.value(QStringLiteral("folderID")).toString(), folder->taskID());
    EXPECT_EQ(details.value(QStringLiteral("totalFiles")).toLongLong(), 1001);
    EXPECT_EQ(details.value(QStringLiteral("batchCount")).toLongLong(), 21);
    EXPECT_EQ(details.value(QStringLiteral("batchSize")).toLongLong(), 50);

    // A small folder: one batch of everything, nothing recorded.
    const auto small = folderWith(7);
    const AFBatchTaskList one = optimizer->createBatchTasks(small);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first()->files().size(), 7);
    // Only folders that pass the large test are entered here, so a caller holding batches of a
    // small folder will not find them in this map.
    EXPECT_FALSE(optimizer->folderBatches().contains(small->taskID()));
    EXPECT_EQ(events(QStringLiteral("BatchesCreated")), 1);

    // A batch size below 1 is taken as 1 rather than looping for ever.
    AFLargeFolderConfig config = optimizer->config();
    config.batchSize = 0;
    optimizer->setConfig(config);
    EXPECT_EQ(optimizer->createBatchTasks(folderWith(1000)).size(), 1000);
}

TEST_F(LargeFolderOptimizerTest, SmallFilesFirstThenByExtensionAndName)
{
    const AFFileNodeList files{fileNode(QStringLiteral("b.txt"), 2 * MiB), fileNode(QStringLiteral("a.zip"), 10),
                               fileNode(QStringLiteral("Z.txt"), 10),      fileNode(QStringLiteral("a.txt"), 10),
                               fileNode(QStringLiteral("c.TXT"), MiB - 1), fileNode(QStringLiteral("a.mov"), MiB)};
    QStringList names;
    for (const AFFileNodePtr &file : AFLargeFolderOptimizer::prioritizeFiles(files))
        names.append(file->fileName());
    // Files below 1 MiB come first, so a.mov with exactly 1 MiB falls into the second group.
    // Within a group the extension decides, then the name, both with case respected: TXT sorts
    // before txt, which puts c.TXT in front, and Z.txt comes before a.txt. The analysis, by
    // contrast, folds the case of extensions.
    EXPECT_EQ(names, (QStringList{"c.TXT", "Z.txt", "a.txt", "a.zip", "a.mov", "b.txt"}));
}

} // namespace
