/*
 * Drives the transfer manager through its public calls, with fake download operations in place of
 * real transfers and a recording delegate that logs what it is told. A typical test adds tasks,
 * starts them, makes the fakes report progress, complete or fail, and then checks task status,
 * delegate events, posted notifications and files on disk. Many of these effects arrive after the
 * call returns, so expected ones are awaited with spinUntil, while settle or spinFor gives an
 * unwanted one time to show up before its absence is checked. Queue limits come from the shared
 * config and, in one test, from the user defaults as well.
 */
#include "tests/transfer/manager_fixture.h"

#include "model/AFConstants.h"
#include "platform/url_session_p.h"
#include "platform/user_defaults.h"
#include "transfer/AFDownloadResumeFile.h"

#include <QDir>
#include <QFile>

using tests::ManagerTest;
using tests::spinFor;
using tests::spinUntil;
using tests::TempHome;

namespace {

// Builds a task without the manager, so a test can put it in a given status before adding it.
// Upload selects an upload; another type value gives a download, for which localPath is the
// destination instead of the source.
AFTransferTaskPtr task(qint64 type, const QString &localPath, qint64 status)
{
    auto t = type == AFTransferTask::Upload
                 ? AFTransferTask::uploadTask(QStringLiteral("n"), localPath, QStringLiteral("/cloud"))
                 : AFTransferTask::downloadTask(QStringLiteral("n"), QStringLiteral("http://127.0.0.1/f"), localPath);
    t->setStatus(status);
    return t;
}

} // namespace

TEST(TransferManagerNames, TemporaryFileNames)
{
    // Each pair is a file name and whether it counts as temporary. The negative rows mark the
    // edges: matching is case-sensitive, so "a.TMP" is kept although "a.tmp" is skipped, and "tmp"
    // without a dot is an ordinary name.
    const std::pair<const char *, bool> rows[] = {
        {"a.downloading", true}, {"a.tmp", true},     {"a.temp", true},  {"a.bak", true},     {"a.cache", true},
        {"a.crdownload", true},  {"a.part", true},    {"a.download", true}, {"a.partial", true}, {"~$doc.docx", true},
        {".~lock.odt#", true},   {"a.TMP", false},    {"", false},       {"movie.mp4", false}, {"tmp", false},
    };
    for (const auto &[name, skip] : rows)
        EXPECT_EQ(AFTransferManager::shouldSkipTempFile(QString::fromLatin1(name)), skip) << name;
}

TEST_F(ManagerTest, CleanupRemovesOnlyUploadsOfTemporaryFiles)
{
    // The four tasks separate the two conditions of the cleanup, which are being an upload and
    // having a temporary name. z.mp4 fails the name test, and w.tmp matches it but is a download,
    // so both must survive.
    const auto runningTemp = task(AFTransferTask::Upload, QStringLiteral("/home/u/x.part"), AFTransferTask::Running);
    const auto pausedTemp = task(AFTransferTask::Upload, QStringLiteral("/home/u/~$y.doc"), AFTransferTask::Paused);
    const auto keptUpload = task(AFTransferTask::Upload, QStringLiteral("/home/u/z.mp4"), AFTransferTask::Waiting);
    const auto keptDownload = task(AFTransferTask::Download, QStringLiteral("/home/u/w.tmp"), AFTransferTask::Running);
    for (const auto &t : {runningTemp, pausedTemp, keptUpload, keptDownload})
        manager->addTask(t);

    // Declared before the guard because the observer captures it by reference; locals are
    // destroyed in reverse order, so the guard goes first.
    int removedPosts = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(AFTransferManagerTaskRemovedNotification, manager.get(), nullptr,
                                                             [&](const platform::Notification &n) {
                                                                 // The post carries no task because a single one
                                                                 // stands for the whole batch.
                                                                 EXPECT_TRUE(n.userInfo.isEmpty());
                                                                 ++removedPosts;
                                                             }));
    // Both temporary uploads count as removed, the paused one included, and the survivors must
    // keep the order in which they were added.
    EXPECT_EQ(manager->cleanupTempFileUploadTasks(), 2);
    EXPECT_EQ(manager->allTasks(), (QList<AFTransferTaskPtr>{keptUpload, keptDownload}));
    ASSERT_TRUE(spinUntil([&] { return runningTemp->status() == AFTransferTask::Cancelled; }));
    // Leaving the list does not by itself change a status: the running upload is cancelled, while
    // the paused one stays as it was.
    EXPECT_EQ(pausedTemp->status(), AFTransferTask::Paused);
    ASSERT_TRUE(spinUntil([&] { return removedPosts == 1; }));

    // With nothing left to remove, the call returns 0 and must not post. An absent post can't be
    // awaited, so the loop is spun for a fixed time before the count is read again.
    EXPECT_EQ(manager->cleanupTempFileUploadTasks(), 0);
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(removedPosts, 1);
}

TEST_F(ManagerTest, AddingAnnouncesAndDoesNotStart)
{
    int added = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(AFTransferManagerTaskAddedNotification, manager.get(), nullptr,
                                                             [&](const platform::Notification &n) {
                                                                 EXPECT_TRUE(n.userInfo.value(AFTransferManagerTaskKey)
                                                                                 .value<AFTransferTaskPtr>());
                                                                 ++added;
                                                             }));
    AFTransferManager::DownloadDetails details;
    // A negative size must not reach the task: -5 goes in and totalSize() is expected to be 0.
    details.totalSize = -5;
    details.expectedSHA1 = QStringLiteral("");
    details.videoType = 0;
    const auto a = manager->addDownloadTask(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("/d/a"), 0, details);
    const auto b = manager->addDownloadTask(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("/d/a"), 0, details);
    // An addition is announced both by notification and through the delegate, so both counts have
    // to reach two.
    ASSERT_TRUE(spinUntil([&] { return added == 2 && delegate->count("add") == 2; }));
    // Compares the pointers: two calls with identical arguments must yield two separate tasks.
    EXPECT_NE(a, b) << "no search for duplicates";
    EXPECT_EQ(a->totalSize(), 0);
    // isNull() is stricter than isEmpty() in Qt, so this asks for a digest that is absent, not
    // merely one without characters.
    EXPECT_TRUE(a->expectedSHA1().isNull());
    EXPECT_EQ(a->status(), AFTransferTask::Waiting);
    // No operation exists yet, which shows that adding is separate from starting.
    EXPECT_TRUE(fakes.made().isEmpty());
    // A null name is refused with a null task, so callers have to check the result.
    EXPECT_FALSE(manager->addDownloadTask(QString(), QStringLiteral("u"), QStringLiteral("/d/a"), 0, details));
}

TEST_F(ManagerTest, AdmissionAgainstTheLimit)
{
    QList<AFTransferTaskPtr> running;
    QList<std::shared_ptr<tests::FakeDownloadOperation>> operations;
    // Fills three slots. Both the tasks and their operations are kept, because the test later
    // completes one operation and looks at its own task.
    for (int i = 0; i < 3; ++i) {
        running << addDownload(QStringLiteral("r%1").arg(i));
        operations << startRunning(running.last());
    }
    const auto fourth = addDownload(QStringLiteral("w0"));
    const auto fifth = addDownload(QStringLiteral("w1"));
    // Started in the reverse of list order on purpose. If the manager queued by request, the fifth
    // would run next; the checks below want the fourth, which comes first in the list.
    manager->startTask(fifth);
    manager->startTask(fourth);
    settle();
    EXPECT_EQ(fourth->status(), AFTransferTask::Waiting);
    // The start found no free slot, yet the delegate still gets one update for the task, whose
    // status remains Waiting.
    EXPECT_EQ(delegate->countFor("update", fourth), 1);
    EXPECT_EQ(fakes.made().size(), 3);

    // One completes: the first waiting download in list order starts.
    operations[1]->complete();
    ASSERT_TRUE(spinUntil([&] { return running[1]->status() == AFTransferTask::Completed && fakes.forTask(fourth); }));
    ASSERT_TRUE(spinUntil([&] { return delegate->countFor("complete", running[1]) == 1; }));
    // One completion frees one slot, so the fifth must still be without an operation.
    EXPECT_FALSE(fakes.forTask(fifth));
    EXPECT_TRUE(running[1]->finishTime().isValid());
    EXPECT_FALSE(manager->operationForTaskID(running[1]->taskID()));
    // The two remaining originals plus the fourth make 3, so the freed slot is filled and the
    // limit is not exceeded.
    EXPECT_EQ(manager->runningTasksCount(), 3);
}

TEST_F(ManagerTest, VerifyingDownloadTakesNoSlot)
{
    config->setMaxConcurrentTasks(1);
    const auto first = addDownload(QStringLiteral("v"));
    const auto operation = startRunning(first);
    // A negative progress value signals verification, with its magnitude as the fraction done:
    // -0.5 turns the task to Verifying with verifyProgress 0.5.
    operation->report(100, 100, -0.5);
    ASSERT_TRUE(spinUntil([&] { return first->status() == AFTransferTask::Verifying; }));
    EXPECT_DOUBLE_EQ(first->verifyProgress(), 0.5);
    // The limit is one, so this task can run beside the first only if a verifying download is left
    // out of the count.
    const auto second = addDownload(QStringLiteral("w"));
    manager->startTask(second);
    // The operation is made before the task is marked running: both, while the first verifies.
    ASSERT_TRUE(spinUntil([&] { return fakes.forTask(second) != nullptr && second->status() == AFTransferTask::Running; }));
    EXPECT_EQ(first->status(), AFTransferTask::Verifying);
}

TEST_F(ManagerTest, LimitChangesFollowThePreference)
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    // The preference has to be stored before resetToDefaults(), which takes the limit from it. The
    // assertion after it stops the test early if the starting limit is not the 3 that the rest
    // relies on.
    defaults.setInteger(3, AFMaxDownloadTasks);
    config->resetToDefaults();
    ASSERT_EQ(config->maxConcurrentTasks(), 3);
    QList<AFTransferTaskPtr> tasks;
    QList<std::shared_ptr<tests::FakeDownloadOperation>> operations;
    for (int i = 0; i < 3; ++i) {
        tasks << addDownload(QStringLiteral("t%1").arg(i));
        operations << startRunning(tasks.last());
    }
    int configPosts = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(AFTransferConfigDidChangeNotification, config.get(), nullptr,
                                                             [&](const platform::Notification &) { ++configPosts; }));
    struct Row {
        // The stored preference and the value in the notification are set separately, so a row can
        // make them disagree.
        qint64 preference;
        QVariant notified;
        int posts; // config changes so far
    };
    // 0 and 6 are ignored whatever the preference says; the same value posts nothing.
    const Row ignored[] = {{1, 0, 0}, {1, 6, 0}, {3, 3, 0}};
    // In the first row the preference says 1 but the notification says 0. Acting on the preference
    // alone would shrink the queue to 1, so a width still at 3 shows that the notified value is
    // checked too.
    for (const Row &row : ignored) {
        SCOPED_TRACE(row.notified.toString().toStdString());
        defaults.setInteger(row.preference, AFMaxDownloadTasks);
        center.post(AFSettingsDidChangeNotification, nullptr, {{QStringLiteral("maxDownloadTasks"), row.notified}});
        settle();
        EXPECT_EQ(configPosts, row.posts);
        EXPECT_EQ(manager->operationQueueWidth(), 3);
    }

    defaults.setInteger(1, AFMaxDownloadTasks);
    center.post(AFSettingsDidChangeNotification, nullptr, {{QStringLiteral("maxDownloadTasks"), 1}});
    // Going from 3 to 1 keeps the first task in the list and sends the other two back to Waiting.
    // Waiting matters here: it lets them restart by themselves when the limit rises, which a
    // paused task would not be expected to do.
    ASSERT_TRUE(spinUntil([&] {
        return tasks[1]->status() == AFTransferTask::Waiting && tasks[2]->status() == AFTransferTask::Waiting;
    }));
    EXPECT_EQ(configPosts, 1);
    EXPECT_EQ(manager->operationQueueWidth(), 1);
    EXPECT_EQ(tasks[0]->status(), AFTransferTask::Running);
    // The status may change before the displaced operation has finished, so its end is awaited
    // separately.
    EXPECT_TRUE(operations[1]->isFinished() || spinUntil([&] { return operations[1]->isFinished(); }));

    defaults.setInteger(3, AFMaxDownloadTasks);
    center.post(AFSettingsDidChangeNotification, nullptr, {{QStringLiteral("maxDownloadTasks"), 3}});
    // No startTask call is made here; raising the limit must by itself restart the tasks that were
    // pushed back.
    ASSERT_TRUE(spinUntil([&] {
        return tasks[1]->status() == AFTransferTask::Running && tasks[2]->status() == AFTransferTask::Running;
    }));
    // One post for 3 to 1 and one for 1 to 3; the ignored rows added none.
    EXPECT_EQ(configPosts, 2);
    EXPECT_NE(fakes.forTask(tasks[1]), operations[1]) << "a finished operation is not reused";
}

TEST_F(ManagerTest, RequestsThatDoNotFitAreIgnored)
{
    struct Row {
        const char *name;
        qint64 status;
        // A pointer to member function, so retry, pause and start can share one loop; it is called
        // on the fixture's manager below.
        void (AFTransferManager::*request)(const AFTransferTaskPtr &);
        qint64 expected;
    };
    // Retry moves the three unsuccessful end states back to Waiting. The other rows must leave the
    // status alone: completed work is not retried, a waiting task has nothing to pause, and
    // finished or cancelled tasks do not start directly.
    const Row rows[] = {
        {"retry failed", AFTransferTask::Failed, &AFTransferManager::retryTask, AFTransferTask::Waiting},
        {"retry cancelled", AFTransferTask::Cancelled, &AFTransferManager::retryTask, AFTransferTask::Waiting},
        {"retry partial", AFTransferTask::PartiallyCompleted, &AFTransferManager::retryTask, AFTransferTask::Waiting},
        {"retry completed", AFTransferTask::Completed, &AFTransferManager::retryTask, AFTransferTask::Completed},
        {"pause waiting", AFTransferTask::Waiting, &AFTransferManager::pauseTask, AFTransferTask::Waiting},
        {"start completed", AFTransferTask::Completed, &AFTransferManager::startTask, AFTransferTask::Completed},
        {"start cancelled", AFTransferTask::Cancelled, &AFTransferManager::startTask, AFTransferTask::Cancelled},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Underscores keep each name in one piece when the started names are joined with spaces in
        // the failure message.
        const auto t = addDownload(QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        // Sets the status directly, so the row begins there without going through the manager's
        // own transitions.
        t->setStatus(row.status);
        (manager.get()->*row.request)(t);
        settle();
        EXPECT_EQ(t->status(), row.expected);
    }
    QStringList started;
    for (const auto &operation : fakes.made())
        started << operation->task()->taskName();
    EXPECT_TRUE(started.isEmpty()) << "retrying does not start: " << started.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ManagerTest, PauseCancelAndOperationOutcomes)
{
    const auto paused = addDownload(QStringLiteral("p"));
    const auto pausedOperation = startRunning(paused);
    manager->pauseTask(paused);
    ASSERT_TRUE(spinUntil([&] { return pausedOperation->isFinished(); }));
    // Finishing the paused operation may still deliver a late result; the wait makes sure it does
    // not overwrite Paused.
    settle();
    EXPECT_EQ(paused->status(), AFTransferTask::Paused);
    // The manager must let go of the old operation, or the restart below could pick up a finished
    // one.
    EXPECT_FALSE(manager->operationForTaskID(paused->taskID()));

    // Starting it again makes a new operation.
    const auto again = startRunning(paused);
    EXPECT_NE(again, pausedOperation);

    const auto failing = addDownload(QStringLiteral("f"));
    const auto failingOperation = startRunning(failing);
    int failedPosts = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(AFTransferManagerTaskFailedNotification, manager.get(), nullptr,
                                                             [&](const platform::Notification &) { ++failedPosts; }));
    // The progress value -999.0 marks failure, and it alone moves the task to Failed, before any
    // error object has arrived.
    failingOperation->report(10, 100, -999.0);
    ASSERT_TRUE(spinUntil([&] { return failing->status() == AFTransferTask::Failed; }));
    // The task is already Failed at this point, but the error must still be stored on it and the
    // failure announced to both observers and delegate.
    failingOperation->fail(platform::Error(QStringLiteral("AFDownloadError"), 404, QStringLiteral("服务器返回错误: 404")));
    ASSERT_TRUE(spinUntil([&] { return failedPosts == 1 && delegate->countFor("fail", failing) == 1; }));
    ASSERT_TRUE(failing->error());
    EXPECT_EQ(failing->error()->code, 404);

    // A cancelled download ends cancelled and loses its resume folder.
    const auto cancelled = addDownload(QStringLiteral("c"));
    const auto cancelledOperation = startRunning(cancelled);
    // Resume data lies in a folder named after the task ID. It is created by hand so that its
    // deletion can be observed.
    const QString resume = manager->transferResumeDataFolder() + QLatin1Char('/') + cancelled->taskID();
    ASSERT_TRUE(QDir().mkpath(resume));
    manager->cancelTask(cancelled);
    ASSERT_TRUE(spinUntil([&] { return cancelledOperation->isFinished() && !QFileInfo::exists(resume); }));
    settle();
    // The operation's cancellation (-999) arrives after the cancel and leaves the task paused.
    EXPECT_EQ(cancelled->status(), AFTransferTask::Paused);
    // A cancellation reaches the manager as an operation error, but it must not be reported to the
    // delegate as a failed transfer.
    EXPECT_EQ(delegate->countFor("fail", cancelled), 0);
}

TEST_F(ManagerTest, RemoveAndClear)
{
    const auto running = addDownload(QStringLiteral("r"));
    const auto operation = startRunning(running);
    // A task ID may have a folder under either resume root, one for single files and one for
    // folder downloads. Removal must clear both, even for this plain file task.
    const QString fileResume = manager->transferResumeDataFolder() + QLatin1Char('/') + running->taskID();
    const QString folderResume = manager->folderResumeDataFolder() + QLatin1Char('/') + running->taskID();
    ASSERT_TRUE(QDir().mkpath(fileResume));
    ASSERT_TRUE(QDir().mkpath(folderResume));
    // The cleanup notification identifies the task by its ID string, so an observer needs no task
    // pointer to drop what it holds.
    QString cleanedID;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(AFTransferTaskMemoryCleanupNotification, manager.get(), nullptr,
                                                             [&](const platform::Notification &n) {
                                                                 cleanedID = n.userInfo.value(QStringLiteral("taskID")).toString();
                                                             }));
    manager->removeTask(running);
    ASSERT_TRUE(spinUntil([&] { return delegate->countFor("remove", running) == 1 && operation->isFinished(); }));
    ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(fileResume) && !QFileInfo::exists(folderResume); }));
    settle();
    EXPECT_TRUE(manager->allTasks().isEmpty());
    EXPECT_EQ(cleanedID, running->taskID());
    // The cancellation that follows the removal sends one more update after the removal.
    const auto &events = delegate->m_events;
    // Finds the removal first, so that the search below looks at later events and not at the
    // updates sent while the task was running.
    auto removal = std::find_if(events.begin(), events.end(), [&](const auto &e) { return e.kind == "remove"; });
    EXPECT_TRUE(std::any_of(removal, events.end(), [&](const auto &e) { return e.kind == "update" && e.task == running; }));
    manager->removeTask(running); // not in the list any more: nothing
    settle();
    EXPECT_EQ(delegate->countFor("remove", running), 1);

    // Clearing at logout keeps resume folders and tells the delegate once, with no task.
    const auto kept = addDownload(QStringLiteral("k"));
    const QString keptResume = manager->transferResumeDataFolder() + QLatin1Char('/') + kept->taskID();
    ASSERT_TRUE(QDir().mkpath(keptResume));
    // Remembers the length of the event log, so that the check covers just what clearAllTasks()
    // causes.
    const auto before = delegate->m_events.size();
    manager->clearAllTasks();
    // Waits for the first new event and then settles, so that a surplus event would also be in the
    // log before the exact count is checked.
    ASSERT_TRUE(spinUntil([&] { return delegate->m_events.size() > before; }));
    settle();
    // Lists the new events as text for the failure message; it takes no part in the check itself.
    std::string after;
    for (size_t i = before; i < delegate->m_events.size(); ++i)
        after += delegate->m_events[i].kind + (delegate->m_events[i].task ? " " + delegate->m_events[i].task->taskName().toStdString() : " null") + "; ";
    ASSERT_EQ(delegate->m_events.size(), before + 1) << after;
    EXPECT_EQ(delegate->m_events.back().kind, "update");
    // A null task means that the list as a whole changed, so delegates must accept an update
    // without a task.
    EXPECT_EQ(delegate->m_events.back().task, nullptr);
    EXPECT_TRUE(manager->allTasks().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(keptResume));

    // Removing everything empties TransferResumeData but keeps dot entries (and so the folder).
    const auto last = addDownload(QStringLiteral("l"));
    ASSERT_TRUE(QDir().mkpath(manager->transferResumeDataFolder() + QStringLiteral("/.keep")));
    manager->removeAllTasks();
    // This folder belongs to a task that clearAllTasks() already dropped from the list. Its
    // deletion shows that removeAllTasks() sweeps the directory instead of visiting the folders of
    // listed tasks.
    ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(keptResume); }));
    EXPECT_TRUE(QFileInfo::exists(manager->transferResumeDataFolder() + QStringLiteral("/.keep")));
    // A task that was never started is also marked Cancelled when everything is removed.
    EXPECT_EQ(last->status(), AFTransferTask::Cancelled);
    EXPECT_TRUE(manager->allTasks().isEmpty());
}

TEST_F(ManagerTest, ARemovedUnfinishedDownloadLeavesNoneOfItsPartialFiles)
{
    // Creates a file with the seven bytes of "partial" and returns false if opening or writing
    // fails, so a broken setup stops the test at its ASSERT.
    const auto put = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("partial") == 7;
    };
    // A file paused while it was verified, one that completed (what stands beside it now is
    // another download's), and one whose name holds a link to a file elsewhere.
    const auto paused = addDownload(QStringLiteral("paused.bin"));
    const auto done = addDownload(QStringLiteral("done.bin"));
    // The Completed status is what protects the .downloading file beside this task's target when
    // the task is removed.
    done->setStatus(AFTransferTask::Completed);
    const auto linked = addDownload(QStringLiteral("linked.bin"));
    const QString elsewhere = TempHome::path() + QStringLiteral("/elsewhere.bin");
    ASSERT_TRUE(put(paused->localPath() + QStringLiteral(".downloading")));
    ASSERT_TRUE(put(done->localPath() + QStringLiteral(".downloading")));
    ASSERT_TRUE(put(elsewhere));
    // QFile::link creates the link at its second argument, so the partial file's name is itself
    // the link and its target lies outside the download.
    ASSERT_TRUE(QFile::link(elsewhere, linked->localPath() + QStringLiteral(".downloading")));

    // A folder with a child that completed and two that did not, one of them in a subfolder.
    const QString folderPath = TempHome::path() + QStringLiteral("/Folder");
    ASSERT_TRUE(QDir().mkpath(folderPath + QStringLiteral("/Sub")));
    const auto child = [](const char *id, const char *parent, const char *name) {
        auto file = AFFileNode::create(QString::fromLatin1(id), QString::fromLatin1(parent), QString::fromLatin1(name), false);
        file->setFileSize(10);
        return file;
    };
    const auto folder = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("Folder"), QStringLiteral("p"), folderPath);
    // Parent IDs give the paths: a and b hang from root "r", while c hangs from "S", the folder
    // Sub, so c belongs at Folder/Sub/c.bin.
    folder->setFolderStructureWithFiles({child("a", "r", "a.bin"), child("b", "r", "b.bin"), child("c", "S", "c.bin")},
                                        {AFFileNode::create(QStringLiteral("S"), QStringLiteral("r"), QStringLiteral("Sub"), true)},
                                        QStringLiteral("r"));
    // Child a is completed and b failed; c keeps its initial status and stands for a child that
    // was not finished either.
    folder->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("a"));
    folder->updateChildFileStatus(AFTransferTask::Failed, QStringLiteral("b"));
    manager->addTask(folder);
    ASSERT_TRUE(spinUntil([&] { return delegate->countFor("add", folder) == 1; }));
    for (const char *name : {"/a.bin", "/a.bin.downloading", "/b.bin.downloading", "/Sub/c.bin.downloading"})
        ASSERT_TRUE(put(folderPath + QString::fromLatin1(name)));

    // One-stream partial files that resume data names: the paused file's and child b's go; one
    // named by c's resume data outside c's folder is not theirs and stays.
    const auto nameInResumeData = [](const QString &resumeFolder, const QString &partial) {
        platform::ResumeState state;
        state.request.url = QUrl(QStringLiteral("http://127.0.0.1/file"));
        state.partialFilePath = partial;
        // Matches the seven bytes that put() writes, so the record agrees with the file it names.
        state.bytesReceived = 7;
        QFile record(resumeFolder + QLatin1Char('/') + AFDownloadResumeFile::kNativeResumeFileName);
        const QByteArray bytes = platform::encodeResumeData(state);
        return QDir().mkpath(resumeFolder) && record.open(QIODevice::WriteOnly) && record.write(bytes) == bytes.size();
    };
    const QString pausedPartial = TempHome::path() + QStringLiteral("/HalvernDownload_p1.tmp");
    // Both child partials lie directly in Folder. That is b's own directory but not c's, which is
    // Folder/Sub, so the same location is right for one and wrong for the other.
    const QString childPartial = folderPath + QStringLiteral("/HalvernDownload_b1.tmp");
    const QString notChildsPartial = folderPath + QStringLiteral("/HalvernDownload_c1.tmp");
    for (const QString &partial : {pausedPartial, childPartial, notChildsPartial})
        ASSERT_TRUE(put(partial));
    // Records of a folder download sit one level deeper, under the task ID and then the child ID,
    // as in .../b and .../c.
    const QString childResume = manager->folderResumeDataFolder() + QLatin1Char('/') + folder->taskID();
    ASSERT_TRUE(nameInResumeData(manager->transferResumeDataFolder() + QLatin1Char('/') + paused->taskID(), pausedPartial));
    ASSERT_TRUE(nameInResumeData(childResume + QStringLiteral("/b"), childPartial));
    ASSERT_TRUE(nameInResumeData(childResume + QStringLiteral("/c"), notChildsPartial));

    for (const auto &task : {paused, done, linked, folder})
        manager->removeTask(task);
    // An empty list does not prove that the files are gone, so the test settles before it looks at
    // the disk.
    ASSERT_TRUE(spinUntil([&] { return manager->allTasks().isEmpty(); }));
    settle();
    EXPECT_FALSE(QFileInfo::exists(paused->localPath() + QStringLiteral(".downloading")));
    EXPECT_TRUE(QFileInfo::exists(done->localPath() + QStringLiteral(".downloading")));
    // Asks for the link itself, because QFileInfo::exists() follows links and would report on the
    // target, which is checked next.
    EXPECT_TRUE(QFileInfo(linked->localPath() + QStringLiteral(".downloading")).isSymLink()) << "a link is not ours";
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_FALSE(QFileInfo::exists(folderPath + QStringLiteral("/b.bin.downloading")));
    EXPECT_FALSE(QFileInfo::exists(folderPath + QStringLiteral("/Sub/c.bin.downloading")));
    EXPECT_TRUE(QFileInfo::exists(folderPath + QStringLiteral("/a.bin"))) << "a completed child stays";
    EXPECT_TRUE(QFileInfo::exists(folderPath + QStringLiteral("/a.bin.downloading"))) << "not the completed child's";
    EXPECT_FALSE(QFileInfo::exists(pausedPartial));
    EXPECT_FALSE(QFileInfo::exists(childPartial));
    EXPECT_TRUE(QFileInfo::exists(notChildsPartial)) << "c's download would not take it up either";
}

TEST_F(ManagerTest, UpdatesWaitForADelegate)
{
    const auto t = addDownload(QStringLiteral("x"));
    manager->setDelegate({});
    int needs = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(AFTransferManagerNeedsDelegate, manager.get(), nullptr,
                                                             [&](const platform::Notification &) { ++needs; }));
    manager->notifyTaskUpdated(t);
    // Read without spinning, so the request for a delegate must be posted before
    // notifyTaskUpdated() returns.
    EXPECT_EQ(needs, 1);
    // Earlier updates for this task may already be in the log, so the retry is measured as exactly
    // one more.
    const int updatesBefore = delegate->countFor("update", t);
    manager->setDelegate(delegate); // arrives before the retry
    ASSERT_TRUE(spinUntil([&] { return delegate->countFor("update", t) == updatesBefore + 1; }));

    // With a provider (the main window), the update adopts it at once.
    manager->setDelegate({});
    auto adopted = std::make_shared<tests::RecordingDelegate>();
    // The lambda holds its own shared pointer, so the delegate it hands out stays alive as long as
    // the provider does.
    manager->setDelegateProvider([adopted] { return adopted; });
    manager->notifyTaskUpdated(t);
    // Checked at once, without waiting for a retry: the provider is consulted inside the call, and
    // needs stays at 1 because no request had to be posted.
    EXPECT_EQ(adopted->countFor("update", t), 1);
    EXPECT_EQ(manager->delegate(), adopted);
    EXPECT_EQ(needs, 1);
}

TEST_F(ManagerTest, ThreadCountFollowsTheThreshold)
{
    // The threshold is 200 * 1024 * 1024 = 209715200 bytes and is inclusive: one byte less gives
    // one thread, the exact size gives two, and a size of 0 stays at one.
    const std::pair<qint64, qint64> rows[] = {{209715199, 1}, {209715200, 2}, {0, 1}};
    for (const auto &[size, threads] : rows) {
        const auto t = addDownload(QStringLiteral("s%1").arg(size), size);
        // Makes the operation directly instead of starting the task, so the thread count can be
        // read without a queue slot.
        const auto operation = manager->createOperationForTask(t);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->threadCount(), threads) << size;
    }
    // An upload yields no download operation, so the result has to be checked for null.
    const auto upload = AFTransferTask::uploadTask(QStringLiteral("u"), QStringLiteral("/u"), QStringLiteral("/r"));
    EXPECT_FALSE(manager->createOperationForTask(upload));
}

TEST_F(ManagerTest, AFailedDownloadFreesItsSlotForTheNextWaitingOne)
{
    config->setMaxConcurrentTasks(1);
    const auto first = addDownload(QStringLiteral("first"));
    const auto operation = startRunning(first);
    const auto second = addDownload(QStringLiteral("second"));
    // This start is refused for lack of a slot, but it leaves the task Waiting and therefore
    // eligible once the first one ends.
    manager->startTask(second);
    settle();
    ASSERT_EQ(second->status(), AFTransferTask::Waiting);
    EXPECT_FALSE(fakes.forTask(second));
    // Here fail() comes without a failing progress report before it, so the error alone must mark
    // the task Failed and release its slot.
    operation->fail(platform::Error(QStringLiteral("AFDownloadError"), 503, QStringLiteral("服务器返回错误: 503")));
    ASSERT_TRUE(spinUntil([&] { return delegate->countFor("fail", first) == 1; }));
    // The operation for the second task does not exist until the slot is free, so the pointer is
    // tested before hasStarted() is called on it.
    ASSERT_TRUE(spinUntil([&] { return fakes.forTask(second) && fakes.forTask(second)->hasStarted(); }));
    EXPECT_EQ(first->status(), AFTransferTask::Failed);
    EXPECT_EQ(second->status(), AFTransferTask::Running);
}
