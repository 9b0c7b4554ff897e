// The named upload queues: the registry, admission with its duplicate and network rules, the
// start rule, a task's work against the stand-in (SHA-1, init upload, the reply), the controls,
// the task file written and read back, and destroy.
#include "tests/upload/upload_test_support.h"

#include "net/AFNetworkStatusChecker.h"
#include "platform/file_util.h"
#include "platform/operation_queue.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadQueueManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <thread>

namespace {

using namespace std::chrono_literals;
// Used both to script replies for the init upload and to pick its requests out of those the
// service received.
const QString kInitPath = QStringLiteral("/4.0/initupload.php");

// The statuses the delegate heard, in order, on whichever thread.
struct StatusRecorder : AFUploadTaskDelegate {
    // Guards calls, because the delegate may be called on one thread while the test reads on
    // another.
    std::mutex mutex;
    QList<std::pair<QString, qint64>> calls;
    void uploadTaskDidChangeToStatus(const AFTransferTaskPtr &task, qint64 status) override
    {
        std::lock_guard lock(mutex);
        calls.append({task->taskName(), status});
    }
    // Returns a copy made under the lock, so a caller can compare or index it while further
    // statuses arrive.
    QList<std::pair<QString, qint64>> all()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A status checker that reads a network of the given link type.
std::shared_ptr<AFNetworkStatusChecker> checkerOn(qint64 connectionType)
{
    AFNetworkStatusCheckerOptions options;
    // The type is captured by value because the checker goes on calling this after checkerOn() has
    // returned.
    options.stateSource = [connectionType] {
        AFNetworkSystemState state;
        state.reachabilityReadable = true;
        state.reachable = true;
        state.reportedMedium = connectionType;
        return state;
    };
    auto checker = AFNetworkStatusChecker::create(options);
    // Waits for the first reading, so a manager that gets this checker does not decide on a
    // network that has not been read yet. The time stamp proves that a reading took place; the
    // type alone would not.
    EXPECT_TRUE(tests::spinUntil([&] {
        const AFNetworkStatusInfo info = checker->getNetworkStatusInfo();
        return info.lastUpdated.isValid() && info.connectionType == connectionType;
    }));
    return checker;
}

// Makes an upload task without a target folder. A test that wants one sets it afterwards, before
// the task is admitted.
AFTransferTaskPtr task(const QString &name, const QString &localPath)
{
    return AFTransferTask::uploadTaskWithName(name, localPath, QString());
}

// Tasks of these names under a folder, admitted to the manager.
QList<AFTransferTaskPtr> admit(AFUploadQueueManager &manager, const QStringList &names, const QString &folder)
{
    QList<AFTransferTaskPtr> tasks;
    for (const QString &name : names)
        tasks.append(task(name, folder + QLatin1Char('/') + name));
    // All tasks go in with one call, so the start rule sees the whole list. The returned list has
    // the order of the names, also for a task the manager might skip.
    manager.checkAndAddTaskArray(tasks);
    return tasks;
}

// Gives each test a user key, a Wi-Fi checker and one recorder that is shared by every queue the
// test opens through queue().
class UploadQueueManagerTest : public uploadtest::UploadServiceTest {
protected:
    void SetUp() override
    {
        // The base class comes first: the api() and upload() calls below work on what it has set
        // up.
        UploadServiceTest::SetUp();
        // The init upload signs with the user key, fetched once as the upload operation does.
        auto key = std::make_shared<uploadtest::TextResult>();
        api()->getUserKeyWithCompletion(uploadtest::into(key));
        // The key arrives asynchronously. Without this wait a test could start an init upload
        // before there is a key to sign it with.
        ASSERT_TRUE(uploadtest::waitFor(key));
        ASSERT_TRUE(key->value) << uploadtest::describe(key->error).toStdString();
        upload().setSecondCheck(false);
        wifi = checkerOn(AFNetworkConnectionTypeWiFi);
    }
    // Gets the manager from the registry and attaches the Wi-Fi checker and the recorder before a
    // test adds tasks. A test for another network replaces the checker afterwards.
    std::shared_ptr<AFUploadQueueManager> queue(const QString &identifier)
    {
        auto manager = AFUploadQueueManager::queueWithIdentifier(identifier);
        manager->setNetworkStatusChecker(wifi);
        manager->setDelegate(recorder);
        return manager;
    }
    // Waits until no task of the queue is running any more.
    bool settled(const std::shared_ptr<AFUploadQueueManager> &manager)
    {
        // Both numbers must be zero, since a paused task no longer counts as running while its
        // cancelled operation may still sit in the queue. Waiting, held and failed tasks do not
        // keep it from settling.
        return tests::spinUntil([&] { return manager->gainCurrentLoadingTask() == 0 && manager->uploadQueue().operationCount() == 0; },
                                20s);
    }
    // A local file whose content the service already holds (an instant upload).
    QString heldFile(const QString &name)
    {
        // The name is part of the content, so each held file has its own SHA-1. The same bytes go
        // to the service and to the local file, which is what makes the upload instant.
        const QByteArray bytes = QByteArray("held content of ") + name.toUtf8();
        upload().addContent(QStringLiteral("0"), name, bytes);
        return writeFile(name, bytes);
    }
    std::shared_ptr<AFNetworkStatusChecker> wifi;
    std::shared_ptr<StatusRecorder> recorder = std::make_shared<StatusRecorder>();
};

TEST_F(UploadQueueManagerTest, TheRegistryHandsOutOneManagerPerIdentifier)
{
    const auto defaultQueue = AFUploadQueueManager::queueWithIdentifier(QString());
    EXPECT_EQ(defaultQueue->identifier(), QStringLiteral("default"));
    EXPECT_EQ(AFUploadQueueManager::queueWithIdentifier(QStringLiteral("")), defaultQueue);
    EXPECT_EQ(AFUploadQueueManager::queueWithIdentifier(QStringLiteral("default")), defaultQueue);
    const auto photos = AFUploadQueueManager::queueWithIdentifier(QStringLiteral("photos"));
    EXPECT_NE(photos, defaultQueue);
    // Asking for a queue also makes it the current one, so the last identifier asked for decides
    // this.
    EXPECT_EQ(AFUploadQueueManager::currentQueue(), photos);
    EXPECT_EQ(photos->uploadQueue().name(), QStringLiteral("com.halvern.upload.photos"));
    EXPECT_EQ(photos->uploadQueue().maxConcurrentOperationCount(), 3);
    EXPECT_EQ(photos->maxConcurrentOperationCount(), 3);
    EXPECT_EQ(photos->handleNetWorkState(), 0);
    EXPECT_EQ(photos->tasksFilePath(), platform::documentsDirectory() + QStringLiteral("/UploadTasks/photos_tasks.plist"));
    EXPECT_TRUE(QFileInfo(platform::documentsDirectory() + QStringLiteral("/UploadTasks")).isDir());

    // The test still holds its pointer after destroy. The old object stays alive, so the
    // comparisons below cannot be fooled by a new manager at the same address.
    photos->destroy();
    EXPECT_NE(AFUploadQueueManager::currentQueue(), photos) << "the current queue was cleared";
    EXPECT_EQ(AFUploadQueueManager::currentQueue(), defaultQueue) << "then the default one is handed out";
    EXPECT_NE(AFUploadQueueManager::queueWithIdentifier(QStringLiteral("photos")), photos) << "a new one after destroy";
}

TEST_F(UploadQueueManagerTest, AnIdentifierThatIsNotAFileNameNamesNoFile)
{
    // Used as they are, the first would put its file beside the UploadTasks folder and the second
    // into a subfolder named a. The checks after the loop look in both places.
    for (const QString &identifier : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral("..")}) {
        SCOPED_TRACE(identifier.toStdString());
        const auto manager = queue(identifier);
        // With a limit of 0 the added task stays waiting, so its pending count can be checked
        // without any upload.
        manager->setMaxConcurrentOperationCount(0);
        EXPECT_TRUE(manager->tasksFilePath().isEmpty());
        manager->checkAndAddTaskArray({task(QStringLiteral("x"), QStringLiteral("/x"))});
        // Any write must be over before the disk is looked at, or a missing file would prove
        // nothing.
        manager->waitUntilSaved();
        EXPECT_EQ(manager->gainUploadingTaskCount(), 1) << "the queue still works in memory";
    }
    EXPECT_FALSE(QFileInfo::exists(platform::documentsDirectory() + QStringLiteral("/escape_tasks.plist")));
    EXPECT_FALSE(QFileInfo::exists(platform::documentsDirectory() + QStringLiteral("/UploadTasks/a")));
    EXPECT_TRUE(QDir(platform::documentsDirectory() + QStringLiteral("/UploadTasks")).isEmpty());
}

TEST_F(UploadQueueManagerTest, DuplicatePathsAreSkipped)
{
    const auto manager = queue(QStringLiteral("dups"));
    manager->setMaxConcurrentOperationCount(0); // nothing starts: only admission is looked at
    const auto first = task(QStringLiteral("a"), QStringLiteral("/files/a"));
    // The local path decides and not the name: "a again" has a new name but the path of the first
    // task, so it is dropped. Three tasks go in and two remain, with the earlier one kept.
    manager->checkAndAddTaskArray({first, task(QStringLiteral("a again"), QStringLiteral("/files/a")),
                                   task(QStringLiteral("b"), QStringLiteral("/files/b"))});
    ASSERT_EQ(manager->gainUploadingTaskCount(), 2);
    EXPECT_EQ(manager->uploadTasks().first(), first);
    // The same rule holds against tasks from an earlier call, not just within one array.
    manager->checkAndAddTaskArray({task(QStringLiteral("b later"), QStringLiteral("/files/b"))});
    EXPECT_EQ(manager->gainUploadingTaskCount(), 2) << "a path already pending keeps nothing";
    // An empty array is accepted and changes nothing.
    manager->checkAndAddTaskArray({});
    EXPECT_EQ(manager->gainUploadingTaskCount(), 2);
    EXPECT_EQ(manager->waitingTasksOfCount(), 2);
}

TEST_F(UploadQueueManagerTest, TheNetworkRuleHoldsTasksOffWiFiAndWiredUnlessLifted)
{
    struct Case {
        qint64 connectionType;
        qint64 handleNetWorkState;
        bool held;
    };
    // State 0 lets tasks through on Wi-Fi and Ethernet and holds them on cellular and unknown
    // networks. State 2 lifts the rule, so nothing is held on any of the four.
    const Case cases[] = {
        {AFNetworkConnectionTypeWiFi, 0, false},     {AFNetworkConnectionTypeWiFi, 2, false},
        {AFNetworkConnectionTypeEthernet, 0, false}, {AFNetworkConnectionTypeEthernet, 2, false},
        {AFNetworkConnectionTypeCellular, 0, true},  {AFNetworkConnectionTypeCellular, 2, false},
        {AFNetworkConnectionTypeUnknown, 0, true},   {AFNetworkConnectionTypeUnknown, 2, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1, state %2").arg(c.connectionType).arg(c.handleNetWorkState).toStdString());
        // Each case has its own identifier, net0 to net7, so no task or setting passes from one
        // case to the next.
        const auto manager = queue(QStringLiteral("net%1").arg(n++));
        // Replaces the Wi-Fi checker that queue() has just attached.
        manager->setNetworkStatusChecker(checkerOn(c.connectionType));
        manager->setHandleNetWorkState(c.handleNetWorkState);
        manager->setMaxConcurrentOperationCount(0);
        manager->uploadQueue().setSuspended(true); // the work does not run: only the start counts
        int direct = 0, onlyWifi = 0;
        const auto a = task(QStringLiteral("a"), QStringLiteral("/n/a"));
        const auto b = task(QStringLiteral("b"), QStringLiteral("/n/b"));
        // One of the two callbacks runs, once for the whole array. With two tasks in it the
        // counter still ends at 1.
        manager->checkAndAddTaskArray({a, b}, [&] { ++direct; }, [&] { ++onlyWifi; });
        EXPECT_EQ(direct, c.held ? 0 : 1);
        EXPECT_EQ(onlyWifi, c.held ? 1 : 0);
        // Status 8 marks a held task and 0 a waiting one.
        EXPECT_EQ(a->status(), c.held ? 8 : 0);
        EXPECT_EQ(b->status(), c.held ? 8 : 0);
        // A held task is never started by the start rule.
        manager->setMaxConcurrentOperationCount(3);
        manager->startUploadTaskIfNecessary();
        // There is room for three and two tasks are waiting, yet one call starts a single task. In
        // the held cases there is nothing it may start.
        EXPECT_EQ(manager->gainCurrentLoadingTask(), c.held ? 0 : 1);
        manager->cancelAllUploadTask();
    }
}

TEST_F(UploadQueueManagerTest, OnCellularNothingStartsAndLiftingTheRuleStartsTheFirstTask)
{
    const auto manager = queue(QStringLiteral("cell"));
    manager->setNetworkStatusChecker(checkerOn(AFNetworkConnectionTypeCellular));
    const auto held = task(QStringLiteral("held.txt"), heldFile(QStringLiteral("held.txt")));
    manager->checkAndAddTaskArray({held});
    EXPECT_EQ(held->status(), 8);
    EXPECT_TRUE(manager->uploadQueue().operations().empty());
    // Lifting the rule does not release tasks that are already held. The held task stands first in
    // the list and is still passed over for the next one.
    manager->setHandleNetWorkState(2);
    const auto next = task(QStringLiteral("next.txt"), heldFile(QStringLiteral("next.txt")));
    manager->checkAndAddTaskArray({next});
    EXPECT_EQ(next->status(), 1) << "the first waiting task starts";
    EXPECT_EQ(held->status(), 8);
    ASSERT_TRUE(settled(manager));
    EXPECT_EQ(next->status(), 4);
    manager->startTask(held); // only starting (or retrying) releases a held task
    ASSERT_TRUE(settled(manager));
    EXPECT_EQ(held->status(), 4);
}

TEST_F(UploadQueueManagerTest, ThreeTasksOneStartsAndTheNextWhenItEnds)
{
    const auto manager = queue(QStringLiteral("three"));
    QList<AFTransferTaskPtr> tasks;
    for (const QString &name : {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")})
        tasks.append(task(name, heldFile(name)));
    // The files exist and the service holds their content before this call, because the first task
    // starts within it.
    manager->checkAndAddTaskArray(tasks);
    // One task starts and the others wait, although a new queue's operation limit is above one.
    // The next start comes from the end of the task before.
    EXPECT_EQ(tasks[0]->status(), 1);
    EXPECT_EQ(tasks[1]->status(), 0);
    EXPECT_EQ(tasks[2]->status(), 0);
    EXPECT_EQ(manager->currentTask(), tasks[0]);
    EXPECT_EQ(manager->gainUploadingTask(), tasks[0]);
    // Completed tasks move into the history, so three entries there mean that the whole chain has
    // run.
    ASSERT_TRUE(tests::spinUntil([&] { return manager->historyTasks().size() == 3; }, 20s));
    // Each task started only after the one before it had ended.
    const QList<std::pair<QString, qint64>> expected{
        {QStringLiteral("one.txt"), 1}, {QStringLiteral("one.txt"), 4},   {QStringLiteral("two.txt"), 1},
        {QStringLiteral("two.txt"), 4}, {QStringLiteral("three.txt"), 1}, {QStringLiteral("three.txt"), 4},
    };
    // The comparison is exact: six calls, two per task. Being admitted as waiting is not reported,
    // so there is no entry with status 0.
    EXPECT_EQ(recorder->all(), expected);
    for (const AFTransferTaskPtr &t : tasks) {
        EXPECT_EQ(t->status(), 4);
        EXPECT_FALSE(t->fileID().isEmpty()) << "the service's file identifier";
    }
    EXPECT_EQ(manager->gainUploadingTaskCount(), 0);
    // The service filed them by their SHA-1, sent with topupload 1 into the root.
    const auto sent = requests(QStringLiteral("upload"), kInitPath);
    // One init upload per task. The size is asserted because first() below needs an entry.
    ASSERT_EQ(sent.size(), 3);
    const QUrlQuery form(QString::fromUtf8(plainBody(sent.first())));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("topupload")), QStringLiteral("1"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("target")), QStringLiteral("U_1_0"));
    // The form's fileid is the SHA-1 of the content, worked out here from the same bytes that
    // heldFile() wrote.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("fileid")), sha1Of(QByteArray("held content of one.txt")));
}

TEST_F(UploadQueueManagerTest, WhatATaskOfTheStandInEndsWith)
{
    struct Case {
        const char *name;
        // A function and not a path, so that the file is written, and for a held file stored at
        // the service, when its own case runs.
        std::function<QString()> localPath;
        std::optional<QByteArray> scripted; // the init-upload reply, when scripted
        qint64 status;
        std::optional<int> errorCode; // AFUploadError
        bool hasFileID;
    };
    const Case cases[] = {
        {"instant upload", [&] { return heldFile(QStringLiteral("i.bin")); }, std::nullopt, 4, std::nullopt, true},
        {"content the service must receive", [&] { return writeFile(QStringLiteral("n.bin"), "new bytes"); }, std::nullopt, 5,
         AFUploadQueueErrorNoFileID, false},
        {"no such file", [&] { return QStringLiteral("/no/such/file.bin"); }, std::nullopt, 5, AFUploadQueueErrorNoSHA1, false},
        {"instant without file_id", [&] { return writeFile(QStringLiteral("s.bin"), "scripted"); },
         QByteArray(R"({"statuscode":0,"status":2,"pickcode":"pc"})"), 4, std::nullopt, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is scripted before the task is admitted, since admission already starts the
        // work.
        if (c.scripted)
            tree().script(kInitPath, standin::ScriptedReply{200, *c.scripted, {{"Content-Type", "application/json"}}, 1});
        const auto manager = queue(QStringLiteral("work%1").arg(n++));
        const auto t = task(QStringLiteral("t"), c.localPath());
        manager->checkAndAddTaskArray({t});
        ASSERT_TRUE(settled(manager));
        EXPECT_EQ(t->status(), c.status);
        // The last case completes without a file ID: status 2 in the reply is enough for success.
        EXPECT_EQ(!t->fileID().isEmpty(), c.hasFileID);
        if (c.errorCode) {
            ASSERT_TRUE(t->error());
            EXPECT_EQ(t->error()->domain, AFUploadErrorDomain);
            EXPECT_EQ(t->error()->code, *c.errorCode);
        }
        // A completed task leaves the pending list for the history. A failed one stays pending,
        // where it can be retried.
        EXPECT_EQ(manager->historyTasks().contains(t), c.status == 4);
        EXPECT_EQ(manager->uploadTasks().contains(t), c.status != 4);
    }
}

TEST_F(UploadQueueManagerTest, TheTaskFolderGoesAsAnUploadTarget)
{
    const QString folderID = tree().addFolder(QStringLiteral("0"), QStringLiteral("dest"));
    const auto manager = queue(QStringLiteral("target"));
    const auto t = task(QStringLiteral("into.txt"), heldFile(QStringLiteral("into.txt")));
    // The target and the path are set before admission, because the task starts at once and the
    // request is built from them.
    t->setTargetID(folderID);
    t->setUploadPath(QStringLiteral("dest"));
    manager->checkAndAddTaskArray({t});
    ASSERT_TRUE(settled(manager));
    EXPECT_EQ(t->status(), 4) << (t->error() ? t->error()->localizedDescription.toStdString() : std::string());
    const auto sent = requests(QStringLiteral("upload"), kInitPath);
    ASSERT_EQ(sent.size(), 1);
    const QUrlQuery form(QString::fromUtf8(plainBody(sent.first())));
    // The target is the folder's ID behind the prefix U_1_. A task without a folder sends U_1_0,
    // as the test of three tasks shows.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("target")), QStringLiteral("U_1_%1").arg(folderID));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("path")), QStringLiteral("dest"));
}

TEST_F(UploadQueueManagerTest, ReplyTable)
{
    struct Case {
        const char *name;
        std::optional<QVariantMap> reply;
        platform::OptionalError error;
        qint64 status;
        QString fileID;
        std::optional<int> errorCode;
    };
    // Stands for a request that got no reply. Its code must reach the task unchanged instead of
    // being turned into an upload queue error.
    const platform::Error transport(platform::kURLErrorDomain, platform::URLErrorTimedOut, QStringLiteral("timed out"));
    const Case cases[] = {
        {"statuscode 2, no file_id", QVariantMap{{QStringLiteral("statuscode"), 2}}, std::nullopt, 4, QString(), std::nullopt},
        {"status 2, no file_id", QVariantMap{{QStringLiteral("statuscode"), 0}, {QStringLiteral("status"), 2}}, std::nullopt, 4,
         QString(), std::nullopt},
        {"file_id", QVariantMap{{QStringLiteral("statuscode"), 0}, {QStringLiteral("status"), 1}, {QStringLiteral("file_id"), QStringLiteral("77")}},
         std::nullopt, 4, QStringLiteral("77"), std::nullopt},
        {"numeric file_id", QVariantMap{{QStringLiteral("file_id"), 78}}, std::nullopt, 4, QStringLiteral("78"), std::nullopt},
        {"empty file_id", QVariantMap{{QStringLiteral("statuscode"), 0}, {QStringLiteral("status"), 1}, {QStringLiteral("file_id"), QString()}},
         std::nullopt, 5, QString(), AFUploadQueueErrorNoFileID},
        {"neither", QVariantMap{{QStringLiteral("statuscode"), 0}, {QStringLiteral("status"), 1}}, std::nullopt, 5, QString(),
         AFUploadQueueErrorNoFileID},
        {"an error", std::nullopt, transport, 5, QString(), platform::URLErrorTimedOut},
        {"nothing at all", std::nullopt, std::nullopt, 5, QString(), std::nullopt},
    };
    const auto manager = queue(QStringLiteral("replies"));
    // Keeps the queue from starting anything itself, so the status of each task comes from the
    // reply handed in below.
    manager->setMaxConcurrentOperationCount(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is part of the path. All cases share one manager and failed tasks stay
        // pending, so equal paths would be skipped as duplicates.
        const auto t = task(QString::fromLatin1(c.name), QStringLiteral("/r/") + QString::fromLatin1(c.name));
        manager->checkAndAddTaskArray({t});
        // Puts the task into the running state by hand, as it would be when a real reply arrives.
        t->setStatus(1);
        // An old ID shows that success replaces the field even when the reply has none: for
        // "statuscode 2, no file_id" it must end up empty and not "stale".
        t->setFileID(QStringLiteral("stale"));
        manager->handleInitUploadReply(t, c.reply, c.error);
        EXPECT_EQ(t->status(), c.status);
        if (c.status == 4) {
            EXPECT_EQ(t->fileID(), c.fileID);
        }
        // Turns a missing error into an empty optional, so one comparison covers all cases. With
        // neither a reply nor an error the task fails and carries no error at all.
        EXPECT_EQ(t->error() ? std::optional<int>(t->error()->code) : std::nullopt, c.errorCode);
        EXPECT_EQ(manager->historyTasks().contains(t), c.status == 4);
        EXPECT_EQ(manager->uploadTasks().contains(t), c.status != 4);
        ASSERT_FALSE(recorder->all().isEmpty());
        // The outcome must also have been the last thing reported to the delegate, with the same
        // status.
        EXPECT_EQ(recorder->all().last(), std::make_pair(t->taskName(), c.status));
    }
}

TEST_F(UploadQueueManagerTest, PausingAQueuedTaskCancelsItsOperation)
{
    const auto manager = queue(QStringLiteral("pause-queued"));
    // Suspended before the task is added: the task is started and its operation is queued, but the
    // work cannot begin before the pause.
    manager->uploadQueue().setSuspended(true);
    const auto t = task(QStringLiteral("p.txt"), heldFile(QStringLiteral("p.txt")));
    manager->checkAndAddTaskArray({t});
    ASSERT_EQ(manager->uploadQueue().operations().size(), 1u);
    // The operation carries the task's ID as its name, which ties the two together.
    EXPECT_EQ(manager->uploadQueue().operations().front()->name(), t->taskID());
    manager->pauseTask(t);
    EXPECT_EQ(t->status(), 3);
    // Both are accepted: the queue may drop a cancelled operation at once or keep it until its
    // turn comes.
    EXPECT_TRUE(manager->uploadQueue().operations().empty() || manager->uploadQueue().operations().front()->isCancelled());
    // Lets the queue run again, so that an operation the pause had missed would do its work now
    // and be noticed below.
    manager->uploadQueue().setSuspended(false);
    manager->uploadQueue().waitUntilAllOperationsAreFinished();
    // Gives a reply that might have been handed to the main queue the time to change the status.
    tests::spinFor(200ms);
    EXPECT_EQ(t->status(), 3) << "the work never ran";
    EXPECT_TRUE(requests(QStringLiteral("upload"), kInitPath).isEmpty());
    EXPECT_EQ(recorder->all().last(), std::make_pair(t->taskName(), qint64(3)));
}

TEST_F(UploadQueueManagerTest, APauseAfterTheWorkBeganIsOverwrittenByTheReply)
{
    const auto manager = queue(QStringLiteral("pause-late"));
    const auto t = task(QStringLiteral("late.txt"), heldFile(QStringLiteral("late.txt")));
    manager->checkAndAddTaskArray({t});
    // The reply is handed over on the main queue; without spinning it the request can be seen
    // arriving while its answer waits.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Sleeps instead of spinning, so the reply cannot be handled before the pause. The deadline
    // ends the loop if no request comes, and the assertion below then fails.
    while (requests(QStringLiteral("upload"), kInitPath).isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(requests(QStringLiteral("upload"), kInitPath).isEmpty());
    manager->pauseTask(t);
    EXPECT_EQ(t->status(), 3);
    // The pause holds until the main loop runs. Handling the waiting reply then replaces status 3,
    // unlike in the test before, where the work had not begun.
    ASSERT_TRUE(tests::spinUntil([&] { return t->status() != 3; }, 20s));
    EXPECT_EQ(t->status(), 4) << "the work that had begun runs on and records its outcome";
    EXPECT_TRUE(manager->historyTasks().contains(t));
}

TEST_F(UploadQueueManagerTest, Controls)
{
    const auto manager = queue(QStringLiteral("controls"));
    manager->setMaxConcurrentOperationCount(0);
    const auto tasks = admit(*manager, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
                             QStringLiteral("/c"));
    // References into the tasks list, which stays unchanged to the end of the test and so keeps
    // them valid.
    const auto &a = tasks[0], &b = tasks[1], &c = tasks[2], &d = tasks[3];
    // Three tasks get a status by hand: a is running, b paused and c failed. Just d is left
    // waiting, so the waiting count below is 1.
    a->setStatus(1);
    b->setStatus(3);
    c->setStatus(5);
    c->setError(platform::Error(AFUploadErrorDomain, -2));
    c->setRetryCount(2);
    EXPECT_EQ(manager->gainUploadingTask(), a);
    EXPECT_EQ(manager->gainCurrentLoadingTask(), 1);
    EXPECT_EQ(manager->waitingTasksOfCount(), 1);

    // A retry puts the failed task back to waiting, clears its error and raises the count from 2
    // to 3. It does not start here because the limit is 0.
    manager->retryTask(c);
    EXPECT_EQ(c->status(), 0);
    EXPECT_FALSE(c->error());
    EXPECT_EQ(c->retryCount(), 3);

    manager->cancelAllUploadTask();
    EXPECT_EQ(a->status(), 3) << "running becomes paused";
    // Brings every pending task back to waiting, and accepts a null completion. With a limit of 0
    // none goes on to running.
    manager->startAllUploadTaskWithCompletion(nullptr);
    for (const auto &t : {a, b, c, d})
        EXPECT_EQ(t->status(), 0);

    manager->removeTasksWithArray({a, b});
    EXPECT_EQ(manager->uploadTasks(), (QList<AFTransferTaskPtr>{c, d}));
    // Controls act on a task that is not pending too.
    manager->pauseTask(a);
    EXPECT_EQ(a->status(), 3);

    bool cleaned = false;
    // The completion runs before the call returns: the flag is checked at once, without spinning
    // the main loop.
    manager->cleanAllTasksWithCompletion([&] { cleaned = true; });
    EXPECT_TRUE(cleaned);
    EXPECT_EQ(manager->gainUploadingTaskCount(), 0);
    EXPECT_TRUE(manager->historyTasks().isEmpty());
    // The file is written in the background, so reading it before this wait could show an older
    // list.
    manager->waitUntilSaved();
    const auto saved = platform::propertyListFromData(*platform::readWholeFile(manager->tasksFilePath()));
    ASSERT_TRUE(saved);
    // Cleaning writes an empty list and does not remove the file.
    EXPECT_TRUE(saved->toList().isEmpty());
}

TEST_F(UploadQueueManagerTest, TheTaskFileIsWrittenAndReadBack)
{
    // Not const, because the variable later takes the second manager that reads the file.
    auto manager = queue(QStringLiteral("saved"));
    manager->setMaxConcurrentOperationCount(0);
    const auto tasks = admit(*manager, {QStringLiteral("running"), QStringLiteral("completed"), QStringLiteral("failed"),
                                        QStringLiteral("held")},
                             QStringLiteral("/s"));
    // The four tasks are given different states, so the file shows which of them are kept and
    // which change on the way.
    const auto &running = tasks[0], &completed = tasks[1], &failed = tasks[2], &held = tasks[3];
    running->setStatus(1);
    held->setStatus(8);
    completed->setStatus(1);
    manager->handleInitUploadReply(completed, QVariantMap{{QStringLiteral("file_id"), QStringLiteral("9")}}, std::nullopt);
    failed->setStatus(1);
    // A reply with neither a file ID nor a status that means success makes this task fail, which
    // gives it status 5.
    manager->handleInitUploadReply(failed, QVariantMap{{QStringLiteral("statuscode"), 0}}, std::nullopt);
    manager->destroy();
    // destroy() does not replace this wait: the file must be complete before a new manager for the
    // same identifier reads it.
    manager->waitUntilSaved();

    const QString path = platform::documentsDirectory() + QStringLiteral("/UploadTasks/saved_tasks.plist");
    ASSERT_TRUE(QFileInfo::exists(path));
    // Keeps the four read and write bits for group and others and expects none to be set, so the
    // list is for its owner.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // After destroy the registry makes a new manager, which loads the file as it is created.
    manager = queue(QStringLiteral("saved"));
    const QList<AFTransferTaskPtr> loaded = manager->uploadTasks();
    QMap<QString, qint64> statuses;
    for (const AFTransferTaskPtr &t : loaded)
        statuses.insert(t->taskName(), t->status());
    // The running task comes back as waiting, since its work did not survive, while failed and
    // held tasks keep their status. The completed one had moved to the history and is absent.
    EXPECT_EQ(statuses, (QMap<QString, qint64>{{QStringLiteral("running"), 0}, {QStringLiteral("failed"), 5},
                                               {QStringLiteral("held"), 8}}));
    // The first pending task is still the first after loading, with its old ID and path.
    EXPECT_EQ(loaded.first()->taskID(), running->taskID());
    EXPECT_EQ(loaded.first()->localPath(), running->localPath());
    EXPECT_TRUE(manager->historyTasks().isEmpty()) << "history is not saved";
    // Loading again appends the file's tasks once more.
    manager->loadSavedTasks();
    // Three tasks were loaded and three more are appended, which makes 6. The rule against
    // duplicate paths applies to admission and not to loading.
    EXPECT_EQ(manager->gainUploadingTaskCount(), 6);
}

TEST_F(UploadQueueManagerTest, ManySavesLeaveTheLatestState)
{
    const auto manager = queue(QStringLiteral("racing"));
    manager->setMaxConcurrentOperationCount(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread's number is captured by value, because the loop variable changes while the
        // threads run.
        threads.emplace_back([&, t] {
            // Four threads add 25 tasks each, and every path is different, so the duplicate rule
            // drops none of them. Each call may ask for a save while others are under way.
            for (int i = 0; i < 25; ++i)
                manager->checkAndAddTaskArray({task(QStringLiteral("t%1-%2").arg(t).arg(i), QStringLiteral("/race/%1/%2").arg(t).arg(i))});
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Comes after the joins, so that every save has been asked for before the wait begins.
    manager->waitUntilSaved();
    const auto saved = platform::propertyListFromData(*platform::readWholeFile(manager->tasksFilePath()));
    ASSERT_TRUE(saved);
    // All 100 tasks must be in the file. An older, shorter list written last would show up here as
    // a smaller number.
    EXPECT_EQ(saved->toList().size(), 100);
}

TEST_F(UploadQueueManagerTest, ADamagedOrTruncatedTaskFileGivesAnEmptyList)
{
    auto manager = queue(QStringLiteral("source"));
    manager->setMaxConcurrentOperationCount(0);
    manager->checkAndAddTaskArray({task(QStringLiteral("a"), QStringLiteral("/d/a")), task(QStringLiteral("b"), QStringLiteral("/d/b"))});
    manager->waitUntilSaved();
    // The bytes of a valid file with two tasks, from which the truncated and the partly damaged
    // cases are made.
    const QByteArray good = *platform::readWholeFile(manager->tasksFilePath());
    // The file is a list with one archive per task, so a single element can be replaced while the
    // other stays readable.
    QVariantList archives = platform::propertyListFromData(good)->toList();
    archives[0] = QByteArray("not an archive");
    struct Case {
        const char *name;
        QByteArray data;
        int tasks;
    };
    // Damage to the file as a whole, or a property list that is not a list, gives 0 tasks. One bad
    // element costs just that element, so 1 of 2 is left. The length 9 is given because the data
    // starts with a zero byte.
    const Case cases[] = {
        {"garbage", QByteArray("\x00\x01garbage", 9), 0},
        {"truncated", good.left(good.size() / 2), 0},
        {"empty", QByteArray(), 0},
        {"a dictionary", *platform::dataFromPropertyList(QVariantMap{{QStringLiteral("a"), 1}}), 0},
        {"one damaged element", *platform::dataFromPropertyList(archives), 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString identifier = QStringLiteral("damaged%1").arg(n++);
        // The file has to be there before the manager is asked for, since it is read at creation.
        // The call returns an error if it fails, so a false result means that the data was
        // written.
        ASSERT_FALSE(platform::writeFileAtomically(platform::documentsDirectory() + QStringLiteral("/UploadTasks/%1_tasks.plist").arg(identifier), c.data));
        EXPECT_EQ(queue(identifier)->gainUploadingTaskCount(), c.tasks);
    }
}

} // namespace
