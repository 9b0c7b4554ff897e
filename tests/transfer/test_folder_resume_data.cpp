// The folder resume file (main.plist): debounced and immediate saves, the round trip, refusal of
// damaged files, the check of completed children on disk, failed writes and a killed writer.
#include "tests/transfer/folder_scheduler_fixture.h"

#include "platform/property_list.h"
#include "transfer/AFFolderResumeData.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <sys/types.h>

using namespace tests;

namespace {

QVariantMap readPlist(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    EXPECT_TRUE(data.startsWith("bplist00")) << path.toStdString();
    return platform::propertyListFromData(data).value_or(QVariant()).toMap();
}

void writePlist(const QString &path, const QVariantMap &root)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(*platform::dataFromPropertyList(root));
}

void writeBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

} // namespace

// Child events within the delay end in one save; the delay timer is made once.
TEST_F(FolderSchedulerTest, ThreeCompletionsInASecondMakeOneSave)
{
    auto task = makeFolder(QStringLiteral("deb"), {1, 2, 3, 4, 5, 6});
    auto other = makeFolder(QStringLiteral("other"), {1, 2, 3, 4, 5, 6, 7});
    start(task);
    start(other);
    const qint64 before = scheduler->resumeDataWriteCount();
    for (int i = 0; i < 3; ++i)
        scheduler->childFileDidComplete(child(task, childID(QStringLiteral("deb"), i)));
    drain();
    EXPECT_EQ(timers.withInterval(kSaveDelay).size(), 1u);
    EXPECT_TRUE(scheduler->hasPendingResumeDataSave());
    EXPECT_EQ(scheduler->resumeDataWriteCount(), before);
    fireSaveTimer();
    // One save writes every folder of the list.
    EXPECT_EQ(scheduler->resumeDataWriteCount(), before + 2);
    EXPECT_FALSE(scheduler->hasPendingResumeDataSave());
    const QVariantMap saved = readPlist(scheduler->resumeDataFilePathForTask(task));
    EXPECT_EQ(saved.value(QStringLiteral("completedChildCount")).toLongLong(), 3);
    EXPECT_TRUE(QFileInfo::exists(scheduler->resumeDataFilePathForTask(other)));
    // The next event starts a new delay.
    scheduler->childFileDidComplete(child(task, childID(QStringLiteral("deb"), 3)));
    drain();
    EXPECT_EQ(timers.withInterval(kSaveDelay).size(), 2u);
}

TEST_F(FolderSchedulerTest, PauseSavesAtOnceAndCancelsThePendingSave)
{
    auto task = makeFolder(QStringLiteral("pause"), {1, 2, 3, 4, 5, 6});
    start(task);
    scheduler->childFileDidComplete(child(task, childID(QStringLiteral("pause"), 0)));
    drain();
    const auto pending = timers.liveWithInterval(kSaveDelay);
    ASSERT_EQ(pending.size(), 1u);
    const qint64 before = scheduler->resumeDataWriteCount();
    scheduler->pauseDownloadForTask(task);
    drain();
    EXPECT_EQ(scheduler->resumeDataWriteCount(), before + 1);
    EXPECT_TRUE(pending.front()->isCancelled());
    EXPECT_FALSE(scheduler->hasPendingResumeDataSave());
    const QVariantMap saved = readPlist(scheduler->resumeDataFilePathForTask(task));
    EXPECT_EQ(saved.value(QStringLiteral("status")).toLongLong(), AFTransferTask::Paused);
    const QVariantMap statuses = saved.value(QStringLiteral("childFileStatus")).toMap();
    EXPECT_EQ(statuses.value(childID(QStringLiteral("pause"), 0)).toLongLong(), AFTransferTask::Completed);
    EXPECT_EQ(statuses.value(childID(QStringLiteral("pause"), 1)).toLongLong(), AFTransferTask::Paused);
    EXPECT_EQ(QFileInfo(scheduler->resumeDataFilePathForTask(task)).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
}

TEST_F(FolderSchedulerTest, ResumeFileRoundTrip)
{
    auto task = makeFolder(QStringLiteral("rt"), {10, 20, 30});
    auto dirA = AFFileNode::create(QStringLiteral("A"), QStringLiteral("rt-root"), QStringLiteral("a"), true);
    auto dirB = AFFileNode::create(QStringLiteral("B"), QStringLiteral("A"), QString(), true);
    auto files = *task->childFiles();
    files[1]->setParentID(QStringLiteral("A"));
    files[2]->setSha1(QStringLiteral("ABCDEF"));
    task->setFolderStructureWithFiles(files, {dirA, dirB}, QStringLiteral("rt-root"));
    task->setCreateTime(QDateTime::fromMSecsSinceEpoch(1'650'000'000'250));
    task->updateChildFileStatus(AFTransferTask::Completed, childID(QStringLiteral("rt"), 0));
    task->updateChildFileProgress(1.0, childID(QStringLiteral("rt"), 0));
    task->updateChildFileStatus(AFTransferTask::Failed, childID(QStringLiteral("rt"), 1));
    task->updateChildFileProgress(0.25, childID(QStringLiteral("rt"), 2));
    writeBytes(*task->localPathForChildFile(files[0]), 10);
    {
        std::lock_guard<std::mutex> lock(listMutex);
        managerList.clear();
    }
    // Saved through the scheduler's list, as a paused folder would be.
    start(task);
    scheduler->pauseDownloadForTask(task);
    drain();
    const QVariantMap root = readPlist(scheduler->resumeDataFilePathForTask(task));
    for (const char *key : {"taskID", "taskName", "localPath", "folderPickCode", "status", "itemType", "originalFileName",
                            "folderName", "createTime", "lastSaveTime", "childFileStatus", "childFileProgress",
                            "completedChildCount", "failedChildCount", "activeChildCount", "childFiles",
                            "childDirectories", "rootFolderID", "isRunning", "maxConcurrentSmallFiles",
                            "smallFileSizeThreshold"})
        EXPECT_TRUE(root.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(root.value(QStringLiteral("createTime")).typeId(), QMetaType::Double);
    EXPECT_EQ(root.value(QStringLiteral("maxConcurrentSmallFiles")).toLongLong(), 5);
    EXPECT_EQ(root.value(QStringLiteral("smallFileSizeThreshold")).toLongLong(), 20971520);
    const QVariantMap entry = root.value(QStringLiteral("childFiles")).toList().value(0).toMap();
    EXPECT_EQ(entry.keys(), (QStringList{"fileID", "fileName", "fileSize", "isDirectory", "parentID", "pickCode", "sha1"}));
    EXPECT_EQ(entry.value(QStringLiteral("sha1")), QVariant(QStringLiteral("")));
    const QVariantMap directory = root.value(QStringLiteral("childDirectories")).toList().value(1).toMap();
    EXPECT_EQ(directory.value(QStringLiteral("fileName")), QVariant(QStringLiteral("")));

    auto fresh = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("rt"), QStringLiteral("pc"), task->localPath());
    fresh->setTaskID(task->taskID());
    ASSERT_TRUE(scheduler->loadResumeDataForTask(fresh));
    auto describe = [](const AFFileNodeList &list) {
        QStringList lines;
        for (const auto &f : list)
            lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                         .arg(f->fileID(), f->fileName())
                         .arg(f->fileSize())
                         .arg(f->pickCode(), f->sha1())
                         .arg(f->isDirectory())
                         .arg(f->parentID());
        return lines;
    };
    EXPECT_EQ(describe(*fresh->childFiles()), describe(*task->childFiles()));
    QStringList directories;
    const AFFileNodeList freshDirectories = fresh->childDirectories().value_or(AFFileNodeList{});
    for (const auto &d : freshDirectories)
        directories << d->fileID() + d->fileName() + d->parentID() + QString::number(d->isDirectory());
    EXPECT_EQ(directories, (QStringList{"Aart-root1", "BA1"}));
    const QStringList ids = task->childFileStatus().keys();
    for (const QString &id : ids) {
        EXPECT_EQ(fresh->childFileStatus().value(id).toLongLong(), task->childFileStatus().value(id).toLongLong());
        EXPECT_DOUBLE_EQ(fresh->childFileProgress().value(id).toDouble(), task->childFileProgress().value(id).toDouble());
    }
    EXPECT_EQ(fresh->childFileStatus().size(), 3);
    EXPECT_EQ(fresh->completedChildCount(), 1);
    EXPECT_EQ(fresh->failedChildCount(), 1);
    EXPECT_EQ(fresh->rootFolderID(), QStringLiteral("rt-root"));
    EXPECT_EQ(fresh->createTime(), task->createTime());
    EXPECT_EQ(fresh->totalSize(), 60);
}

// Saves that reuse the entries of the previous one write what a save from scratch writes, through
// every kind of change a child list sees between two saves.
TEST_F(FolderSchedulerTest, ReusedChildEntriesMatchAFreshEncodingAfterEveryChange)
{
    auto task = makeFolder(QStringLiteral("cache"), {1, 2, 3, 4, 5});
    const auto files = [&] { return task->childFiles().value_or(AFFileNodeList()); };
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"nothing", [] {}},
        {"a child renamed by the service", [&] { files()[1]->setFileName(QStringLiteral("renamed.bin")); }},
        {"a child's identifier refreshed", [&] { files()[2]->setFileID(QStringLiteral("new-id")); }},
        {"a size, a pick code, a digest, a parent changed",
         [&] {
             files()[0]->setFileSize(99);
             files()[3]->setPickCode(QString());
             files()[4]->setSha1(QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
             files()[1]->setParentID(QStringLiteral("elsewhere"));
         }},
        {"the list reordered", [&] {
             AFFileNodeList list = files();
             std::reverse(list.begin(), list.end());
             task->setChildFiles(list);
         }},
        {"a child replaced by an equal record", [&] {
             AFFileNodeList list = files();
             auto twin = AFFileNode::create(list[0]->fileID(), list[0]->parentID(), list[0]->fileName());
             twin->setFileSize(list[0]->fileSize());
             twin->setPickCode(list[0]->pickCode());
             list[0] = twin;
             task->setChildFiles(list);
         }},
        {"a child dropped and one added", [&] {
             AFFileNodeList list = files();
             list.removeAt(2);
             list.append(AFFileNode::create(QStringLiteral("added"), QStringLiteral("cache-root"), QStringLiteral("added.bin")));
             task->setChildFiles(list);
         }},
        {"folders listed, then one renamed", [&] {
             auto folder = AFFileNode::create(QStringLiteral("dir"), QStringLiteral("cache-root"), QStringLiteral("dir"));
             folder->setIsDirectory(true);
             task->setChildDirectories(AFFileNodeList{folder});
         }},
        {"a folder renamed", [&] { task->childDirectories()->first()->setFileName(QStringLiteral("dir2")); }},
        {"no children at all", [&] {
             task->setChildFiles(std::nullopt);
             task->setChildDirectories(AFFileNodeList{});
         }},
        {"children again", [&] { task->setChildFiles(AFFileNodeList{AFFileNode::create(QStringLiteral("x"), QString(), QStringLiteral("x"))}); }},
    };
    folder_resume::SchedulerState state;
    state.saveTime = 1.7e9;
    folder_resume::EntryCache cache;
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        const QVariantMap reused = folder_resume::encode(*task, state, &cache);
        const QVariantMap fresh = folder_resume::encode(*task, state);
        EXPECT_EQ(reused.value(QStringLiteral("childFiles")), fresh.value(QStringLiteral("childFiles")));
        EXPECT_EQ(reused.value(QStringLiteral("childDirectories")), fresh.value(QStringLiteral("childDirectories")));
        EXPECT_EQ(reused, fresh);
    }
}

TEST_F(FolderSchedulerTest, NamelessTaskWritesNoNameKeys)
{
    auto task = makeFolder(QStringLiteral("anon"), {1});
    task->setTaskName(QString());
    scheduler->saveResumeDataForTask(task);
    drain();
    const QVariantMap root = readPlist(scheduler->resumeDataFilePathForTask(task));
    EXPECT_EQ(root.value(QStringLiteral("taskName")), QVariant(QStringLiteral("")));
    EXPECT_FALSE(root.contains(QStringLiteral("originalFileName")));
    EXPECT_FALSE(root.contains(QStringLiteral("folderName")));
}

// Loading puts children that were in flight back to waiting and recounts from the map; a
// completed child must be on disk with its size.
TEST_F(FolderSchedulerTest, LoadChecksCompletedChildrenOnDiskAndRequeuesInterruptedOnes)
{
    struct Row {
        const char *name;
        qint64 bytesOnDisk; // -1: no file
        bool staysCompleted;
    };
    const Row rows[] = {{"whole", 100, true}, {"missing", -1, false}, {"one byte short", 99, false}, {"one byte over", 101, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        auto task = makeFolder(QStringLiteral("disk"), {100, 200, 300, 400});
        const QString done = childID(QStringLiteral("disk"), 0);
        const QVariantMap root{
            {"taskID", task->taskID()},
            {"childFileStatus", QVariantMap{{done, 4}, {childID("disk", 1), 1}, {childID("disk", 2), 2}, {childID("disk", 3), 5}}},
            {"childFileProgress", QVariantMap{{done, 1.0}, {childID("disk", 1), 0.5}}},
            // Counters as a crash left them: they are recounted, not believed.
            {"completedChildCount", 1}, {"failedChildCount", 1}, {"activeChildCount", 2},
            {"childFiles", folder_resume::encode(*task, {}).value(QStringLiteral("childFiles"))},
            {"childDirectories", QVariantList()},
            {"rootFolderID", QStringLiteral("disk-root")},
        };
        writePlist(scheduler->resumeDataFilePathForTask(task), root);
        if (row.bytesOnDisk >= 0)
            writeBytes(*task->localPathForChildFile(child(task, done)), row.bytesOnDisk);
        ASSERT_TRUE(scheduler->loadResumeDataForTask(task));
        EXPECT_EQ(statusOf(task, done), row.staysCompleted ? AFTransferTask::Completed : AFTransferTask::Waiting);
        EXPECT_DOUBLE_EQ(task->childFileProgress().value(done).toDouble(), row.staysCompleted ? 1.0 : 0.0);
        EXPECT_EQ(task->completedChildCount(), row.staysCompleted ? 1 : 0);
        EXPECT_EQ(statusOf(task, childID("disk", 1)), AFTransferTask::Waiting);
        EXPECT_EQ(statusOf(task, childID("disk", 2)), AFTransferTask::Waiting);
        EXPECT_EQ(task->activeChildCount(), 0);
        EXPECT_EQ(task->failedChildCount(), 1);
    }
}

// A file that is not this task's, or not whole, or holds a value of another type is refused whole:
// the folder starts from the structure it was given.
TEST_F(FolderSchedulerTest, DamagedResumeFilesAreRefusedWhole)
{
    auto probe = makeFolder(QStringLiteral("bad"), {100, 200});
    const QVariantMap good = folder_resume::encode(*probe, {});
    auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap root = good;
        root.insert(key, value);
        return root;
    };
    auto without = [&](const QString &key) {
        QVariantMap root = good;
        root.remove(key);
        return root;
    };
    QVariantList entries = good.value(QStringLiteral("childFiles")).toList();
    QVariantMap entry = entries.value(0).toMap();
    entry.insert(QStringLiteral("fileSize"), QStringLiteral("100"));
    QVariantList badSizeEntries{entry, entries.value(1)};
    struct Row {
        const char *name;
        QVariant root;
    };
    const Row rows[] = {
        {"foreign taskID", with("taskID", QStringLiteral("someone-else"))},
        {"taskID of another type", with("taskID", 7)},
        {"no child status map", without("childFileStatus")},
        {"no child progress map", without("childFileProgress")},
        {"status map of another type", with("childFileStatus", QVariantList{1, 2})},
        {"status value of another type", with("childFileStatus", QVariantMap{{childID("bad", 0), QStringLiteral("4")}})},
        {"progress value of another type", with("childFileProgress", QVariantMap{{childID("bad", 0), true}})},
        {"child list of another type", with("childFiles", QStringLiteral("x"))},
        {"entry that is not a map", with("childFiles", QVariantList{QStringLiteral("x")})},
        {"size that is a string", with("childFiles", badSizeEntries)},
        {"counter of another type", with("completedChildCount", QStringLiteral("1"))},
        {"root that is a list", QVariantList{good}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        auto task = makeFolder(QStringLiteral("bad"), {100, 200});
        task->setTaskID(probe->taskID());
        task->updateChildFileStatus(AFTransferTask::Completed, childID("bad", 1));
        const QVariantMap statuses = task->childFileStatus();
        const auto files = *task->childFiles();
        const QString path = scheduler->resumeDataFilePathForTask(task);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*platform::dataFromPropertyList(row.root));
        file.close();
        EXPECT_FALSE(scheduler->loadResumeDataForTask(task));
        EXPECT_EQ(task->childFileStatus(), statuses);
        EXPECT_EQ(*task->childFiles(), files);
        // Started, it schedules the children it was given.
        start(task);
        EXPECT_EQ(delegate->children("startChild"), QStringList{childID("bad", 0)});
    }
}

TEST_F(FolderSchedulerTest, UnsafeTaskIDNamesNoResumeFolder)
{
    auto task = makeFolder(QStringLiteral("x"), {1});
    for (const QString &id : {QStringLiteral("../escape"), QStringLiteral(".."), QStringLiteral("a/b"), QString()}) {
        SCOPED_TRACE(id.toStdString());
        task->setTaskID(id);
        EXPECT_TRUE(scheduler->resumeDataFilePathForTask(task).isEmpty());
        scheduler->saveResumeDataForTask(task);
        scheduler->clearResumeDataForTask(task);
        drain();
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(resumeFolder()).path() + QStringLiteral("/escape")));
    EXPECT_EQ(scheduler->resumeDataWriteCount(), 0);
}

// A failed step of the atomic write leaves the previous file, whole; a later save replaces it.
TEST_F(FolderSchedulerTest, FailedWriteStepLeavesTheOldFile)
{
    std::atomic<bool> failNow{false};
    for (const auto failing : {platform::AtomicWriteStep::Write, platform::AtomicWriteStep::Sync,
                               platform::AtomicWriteStep::Rename}) {
        SCOPED_TRACE(int(failing));
        failNow = false;
        restart([&failNow, failing](platform::AtomicWriteStep step) { return failNow.load() && step == failing; });
        auto task = makeFolder(QStringLiteral("w"), {1, 2});
        scheduler->saveResumeDataForTask(task);
        drain();
        const QString path = scheduler->resumeDataFilePathForTask(task);
        ASSERT_EQ(readPlist(path).value(QStringLiteral("completedChildCount")).toLongLong(), 0);

        task->updateChildFileStatus(AFTransferTask::Completed, childID("w", 0));
        failNow = true;
        scheduler->saveResumeDataForTask(task);
        drain();
        EXPECT_EQ(readPlist(path).value(QStringLiteral("completedChildCount")).toLongLong(), 0);
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"main.plist"});

        failNow = false;
        scheduler->saveResumeDataForTask(task);
        drain();
        EXPECT_EQ(readPlist(path).value(QStringLiteral("completedChildCount")).toLongLong(), 1);
    }
    restart(); // the hook refers to this case's flag
}

#ifdef FOLDER_RESUME_PROBE_PATH
// A helper process rewriting a big resume file is killed at a random moment: what it leaves loads.
TEST(FolderResumeKill, WriterKilledDuringASaveLeavesALoadableFile)
{
    const QString folder = TempHome::path() + QStringLiteral("/probe-resume");
    QDir(folder).removeRecursively();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess saver;
        saver.start(QStringLiteral(FOLDER_RESUME_PROBE_PATH), {QStringLiteral("save-loop"), folder});
        ASSERT_TRUE(saver.waitForStarted(10000));
        ASSERT_TRUE(saver.waitForReadyRead(20000)) << "the helper never wrote its file";
        QThread::msleep(QRandomGenerator::global()->bounded(5, 80));
        ::kill(pid_t(saver.processId()), SIGKILL);
        ASSERT_TRUE(saver.waitForFinished(10000));
        EXPECT_EQ(saver.exitStatus(), QProcess::CrashExit);

        QProcess loader;
        loader.start(QStringLiteral(FOLDER_RESUME_PROBE_PATH), {QStringLiteral("load"), folder});
        ASSERT_TRUE(loader.waitForFinished(30000));
        const QString out = QString::fromUtf8(loader.readAllStandardOutput()).trimmed();
        EXPECT_EQ(loader.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.startsWith(QStringLiteral("loaded "))) << out.toStdString();
    }
}
#endif

// A creation time no date can hold (a damaged file) leaves the task's own; a sound one is taken.
TEST_F(FolderSchedulerTest, CreateTimeBeyondAnyDateIsIgnored)
{
    const struct {
        const char *name;
        double createTime;
        bool taken;
    } rows[] = {{"sound", 1700000000.5, true}, {"huge", 7.71854e+21, false}, {"year 10000", 253402300800.0, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        auto task = makeFolder(QStringLiteral("when"), {100});
        const QDateTime before = task->createTime();
        writePlist(scheduler->resumeDataFilePathForTask(task),
                   QVariantMap{{"taskID", task->taskID()},
                               {"createTime", row.createTime},
                               {"childFileStatus", QVariantMap{{childID("when", 0), 0}}},
                               {"childFileProgress", QVariantMap()},
                               {"childFiles", folder_resume::encode(*task, {}).value(QStringLiteral("childFiles"))},
                               {"childDirectories", QVariantList()},
                               {"rootFolderID", QStringLiteral("when-root")}});
        ASSERT_TRUE(scheduler->loadResumeDataForTask(task));
        if (row.taken) {
            EXPECT_EQ(task->createTime().toMSecsSinceEpoch(), 1700000000500);
        } else {
            EXPECT_EQ(task->createTime(), before);
        }
    }
}
