// The cloud download client's maintenance requests against the stand-in's task store.
#include "tests/offline/offline_fixture.h"

#include "platform/notification_center.h"

#include <gtest/gtest.h>

namespace {

using offlinetest::OfflineTest;

const QString kMaintenanceLinkA = QStringLiteral("https://example.com/files/a.zip");
const QString kMaintenanceLinkB = QStringLiteral("https://example.com/files/b.zip");

// Adds a way to start from known cached records and to find one of them by its link.
class OfflineMaintenanceTest : public OfflineTest {
public:
    // Adds the links and lists them: the cached records.
    AFOfflineTaskList seed(const QStringList &links)
    {
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_FALSE(addLinks(links).error);
        // Lets the list fetch started by the add finish first, so it cannot replace the cached
        // records after the caller has received them.
        settle();
        const auto listed = fetchTasks();
        EXPECT_TRUE(listed.value.has_value());
        return listed.value.value_or(AFOfflineTaskList());
    }
    // Returns the very record from the list, not a copy, or null when no task has the link. Tests
    // use it so as not to depend on the list's order.
    AFOfflineTaskPtr byURL(const AFOfflineTaskList &tasks, const QString &url)
    {
        for (const auto &task : tasks)
            if (task->url() == url)
                return task;
        return nullptr;
    }
    QString user() const { return QString::fromLatin1(kUser); }
};

// The service deletes by ID, but the cache drops a record only if it is the same object.
TEST_F(OfflineMaintenanceTest, DeleteRemovesTheTaskAndOnlyThatRecordFromTheCache)
{
    const auto tasks = seed({kMaintenanceLinkA, kMaintenanceLinkB});
    const AFOfflineTaskPtr a = byURL(tasks, kMaintenanceLinkA);
    ASSERT_TRUE(a);
    // Another record with the same ID is not the cached one.
    auto copy = std::make_shared<AFOfflineTask>(*a);
    std::vector<platform::ObserverGuard> guards;
    QVariantList deleted;
    auto &center = platform::NotificationCenter::defaultCenter();
    guards.emplace_back(center, center.addObserver(AFOfflineTaskDidDeleteNotification, nullptr, nullptr,
                                                   [&](const platform::Notification &n) { deleted << n.userInfo.value("task"); }));
    const auto result = waitForBool([&](auto done) { manager->deleteTask(copy, done); });
    EXPECT_TRUE(result.value);
    EXPECT_EQ(manager->cachedTasks().size(), 2); // the copy was never cached
    EXPECT_EQ(store().tasks(user()).size(), 1);
    ASSERT_EQ(deleted.size(), 1);
    // The notification hands on the object the caller passed in, here the copy.
    EXPECT_EQ(deleted.first().value<AFOfflineTaskPtr>(), copy);

    const auto fields = fieldsOf(requestsFor(QStringLiteral("task_del")).first());
    EXPECT_EQ(fields.value("hash[0]"), a->taskID());
    EXPECT_EQ(fields.value("flag"), QStringLiteral("0"));

    // Deleting it again: the service has no such task, so nothing changes here either.
    const auto again = waitForBool([&](auto done) { manager->deleteTask(a, done); });
    // The copy's deletion already removed the task on the service, so this call is refused, and
    // the record stays cached even though it is now the right object.
    EXPECT_FALSE(again.value);
    ASSERT_TRUE(again.error.has_value());
    EXPECT_EQ(again.error->localizedDescription, QStringLiteral("任务不存在"));
    EXPECT_TRUE(manager->cachedTasks().contains(a));
}

// The bare refusal has no text of its own, so the general one for deletion is shown.
TEST_F(OfflineMaintenanceTest, RefusedDeleteKeepsTheCache)
{
    const auto tasks = seed({kMaintenanceLinkA});
    store().scriptNext(QStringLiteral("task_del"), R"({"state": false})");
    const auto result = waitForBool([&](auto done) { manager->deleteTask(tasks.first(), done); });
    EXPECT_FALSE(result.value);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->localizedDescription, QStringLiteral("删除任务失败"));
    // Leaves time for a late change to the cache before it is compared.
    settle();
    // Compares shared pointers, so the same objects must still be there in the same order.
    EXPECT_EQ(manager->cachedTasks(), tasks);
    EXPECT_EQ(store().tasks(user()).size(), 1);
}

// Covers three inputs: an empty list, a task without an ID, and two real tasks in one request.
TEST_F(OfflineMaintenanceTest, DeleteSeveral)
{
    const auto tasks = seed({kMaintenanceLinkA, kMaintenanceLinkB});
    signedIn.service.clearRequests();
    // Nothing to delete counts as success, whereas a list without a single usable ID is an error.
    // Neither sends a request, which the check on the cleared log confirms.
    const auto none = waitForBool([&](auto done) { manager->deleteTasks({}, done); });
    EXPECT_TRUE(none.value);
    const auto withoutIDs
        = waitForBool([&](auto done) { manager->deleteTasks({std::make_shared<AFOfflineTask>()}, done); });
    EXPECT_FALSE(withoutIDs.value);
    EXPECT_EQ(withoutIDs.error.value_or(platform::Error()).localizedDescription, QStringLiteral("没有有效的任务ID"));
    EXPECT_TRUE(signedIn.service.requests().isEmpty());

    const auto both = waitForBool([&](auto done) { manager->deleteTasks(tasks, done); });
    EXPECT_TRUE(both.value);
    const auto fields = fieldsOf(requestsFor(QStringLiteral("task_del")).first());
    // Compared as sets, since it does not matter which ID goes under which index.
    EXPECT_EQ(QSet<QString>({fields.value("hash[0]"), fields.value("hash[1]")}),
              QSet<QString>({tasks.at(0)->taskID(), tasks.at(1)->taskID()}));
    settle();
    EXPECT_TRUE(store().tasks(user()).isEmpty());
    // Here the cached objects themselves were passed, so both records leave the cache.
    EXPECT_TRUE(manager->cachedTasks().isEmpty());
}

// Takes one task to finished and the other to failed, then checks the counts, the clearing and the
// history.
TEST_F(OfflineMaintenanceTest, FinishedTaskLandsInItsFolderAndClearingMovesItToTheHistory)
{
    const QString folder = signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("云下载"));
    ASSERT_FALSE(addLinks({kMaintenanceLinkA, kMaintenanceLinkB}, folder).error);
    settle();
    const auto tasks = fetchTasks().value.value_or(AFOfflineTaskList());
    const AFOfflineTaskPtr a = byURL(tasks, kMaintenanceLinkA);
    const AFOfflineTaskPtr b = byURL(tasks, kMaintenanceLinkB);
    ASSERT_TRUE(a && b);
    // Task a goes through running (1) to finished (2), while b fails (-1). Finishing is what puts
    // a.zip into the chosen folder.
    ASSERT_TRUE(store().setTaskStatus(user(), a->taskID(), 1));
    ASSERT_TRUE(store().setTaskStatus(user(), a->taskID(), 2));
    ASSERT_TRUE(store().setTaskStatus(user(), b->taskID(), -1));
    ASSERT_TRUE(signedIn.tree->childNamed(folder, QStringLiteral("a.zip"), false).has_value());

    // Four counts and a flag that turns 1 only on an answer without error. All slots start at
    // zero, so after an error the wait below runs out instead of passing.
    auto counts = std::make_shared<std::array<qint64, 5>>();
    manager->fetchTaskCountWithCompletion([counts](qint64 total, qint64 failed, qint64 finished, qint64 downloading,
                                                   const platform::OptionalError &error) {
        *counts = {total, failed, finished, downloading, error ? 0 : 1};
    });
    ASSERT_TRUE(tests::spinUntil([&] { return (*counts)[4] == 1; }));
    // Two tasks in total, one failed, one finished, none downloading, and the success flag.
    EXPECT_EQ(*counts, (std::array<qint64, 5>{2, 1, 1, 0, 1}));

    EXPECT_TRUE(waitForBool([&](auto done) { manager->clearCompletedTasksWithCompletion(done); }).value);
    const auto remaining = store().tasks(user());
    ASSERT_EQ(remaining.size(), 1);
    // Clearing took only the finished task; the failed one stays in the list.
    EXPECT_EQ(remaining.first().value("status").toInt(), -1);

    auto history = std::make_shared<offlinetest::Answer<std::optional<AFOfflineTaskList>>>();
    // The first page is 1, and the request must ask for 50 entries.
    manager->fetchCompletedTasksWithPage(1, [history](const std::optional<AFOfflineTaskList> &tasks,
                                                      const platform::OptionalError &error) { *history = {true, tasks, error}; });
    ASSERT_TRUE(tests::spinUntil([&] { return history->done; }));
    ASSERT_TRUE(history->value && history->value->size() == 1);
    EXPECT_EQ(history->value->first()->taskID(), a->taskID());
    EXPECT_EQ(history->value->first()->status(), AFOfflineTask::StatusFinished);
    EXPECT_EQ(fieldsOf(requestsFor(QStringLiteral("task_del_history")).first()).value("page_size"), QStringLiteral("50"));

    // A failed task is restarted by adding its link again.
    ASSERT_FALSE(addLinks({kMaintenanceLinkB}).error);
    // The status went from -1 back to 0, which means waiting.
    EXPECT_EQ(store().tasks(user()).first().value("status").toInt(), 0);
}

// A refresh updates the caller's object in place but must not overwrite its name or size.
TEST_F(OfflineMaintenanceTest, RefreshTaskCopiesOnlyTheProgress)
{
    const auto tasks = seed({kMaintenanceLinkA});
    // A copy of its own, so the changes seen below come from the refresh and not from an update of
    // the cached record.
    auto mine = std::make_shared<AFOfflineTask>(*tasks.first());
    // Values the service does not have; if the refresh copied too much, they would be lost.
    mine->setName(QStringLiteral("我的名字"));
    mine->setFileSize(7);
    // Running in the store brings the progress figures expected below, such as 50 percent and 60
    // for the time left.
    ASSERT_TRUE(store().setTaskStatus(user(), mine->taskID(), 1));
    EXPECT_TRUE(waitForBool([&](auto done) { manager->refreshTask(mine, done); }).value);
    EXPECT_EQ(mine->status(), AFOfflineTask::StatusDownloading);
    EXPECT_EQ(mine->percentDone(), 50);
    EXPECT_EQ(mine->downloadSpeed(), 1048576);
    EXPECT_EQ(mine->peers(), 3);
    EXPECT_EQ(mine->leftTime(), 60);
    EXPECT_GT(mine->downloadedSize(), 0);
    EXPECT_EQ(mine->name(), QStringLiteral("我的名字"));
    EXPECT_EQ(mine->fileSize(), 7);

    auto stranger = std::make_shared<AFOfflineTask>();
    stranger->setTaskID(QStringLiteral("nope"));
    const auto missing = waitForBool([&](auto done) { manager->refreshTask(stranger, done); });
    EXPECT_FALSE(missing.value);
    EXPECT_EQ(missing.error.value_or(platform::Error()).localizedDescription, QStringLiteral("任务不存在"));
    // A task the service does not know is reported as missing, and the object keeps its initial
    // status.
    EXPECT_EQ(stranger->status(), 0);
}

// File numbers start at 0, so selecting 0 and 2 leaves out 1.mkv.
TEST_F(OfflineMaintenanceTest, TorrentFilesAndTheirSelection)
{
    const auto torrent = offlinetest::makeTorrent(QStringLiteral("合集"), 10,
                                                  {QStringLiteral("0.mkv"), QStringLiteral("1.mkv"), QStringLiteral("2.mkv")});
    const auto added = addTorrent(torrent.bytes);
    ASSERT_TRUE(added.value);
    EXPECT_TRUE(waitForBool([&](auto done) { manager->selectFiles({0, 2}, added.value, done); }).value);
    const auto fields = fieldsOf(requestsFor(QStringLiteral("set_file_status")).first());
    EXPECT_EQ(fields.value("wanted"), QStringLiteral("0,2"));
    // Tells a field sent empty from one left out, which its value alone would not show.
    EXPECT_TRUE(fields.contains("unwanted"));
    EXPECT_EQ(fields.value("unwanted"), QString());

    auto files = std::make_shared<offlinetest::Answer<QVariant>>();
    // The list comes back as a plain variant, one map per file in the torrent's order.
    manager->fetchFileListForTask(added.value, [files](const QVariant &list, const platform::OptionalError &error) {
        *files = {true, list, error};
    });
    ASSERT_TRUE(tests::spinUntil([&] { return files->done; }));
    const QVariantList list = files->value.toList();
    ASSERT_EQ(list.size(), 3);
    // File 1 was not among the selected numbers, so its flag is 0.
    EXPECT_EQ(list.at(1).toMap().value("wanted").toInt(), 0);
    EXPECT_EQ(list.at(2).toMap().value("wanted").toInt(), 1);

    // The selection decides what reaches the drive.
    ASSERT_TRUE(store().setTaskStatus(user(), torrent.infoHash, 2));
    // The torrent was added without a folder, so its own folder appears directly under the root
    // "0".
    const auto holder = signedIn.tree->childNamed(QStringLiteral("0"), QStringLiteral("合集"), true);
    ASSERT_TRUE(holder.has_value());
    QStringList names;
    for (const auto &entry : signedIn.tree->children(*holder))
        names << entry.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("0.mkv"), QStringLiteral("2.mkv")}));

    auto link = std::make_shared<AFOfflineTask>(); // no info hash: not a torrent
    signedIn.service.clearRequests();
    // Refused before anything is sent, as the check on the cleared request log shows.
    EXPECT_FALSE(waitForBool([&](auto done) { manager->selectFiles({1}, link, done); }).value);
    EXPECT_TRUE(signedIn.service.requests().isEmpty());
}

// A session with a cookie refreshes; without one the refresh fails and a new login is asked for.
TEST_F(OfflineMaintenanceTest, SessionRefresh)
{
    // The optional tells "no answer yet" apart from the answer false.
    auto answer = std::make_shared<std::optional<bool>>();
    manager->refreshAuthenticationAndRetry([answer](bool ok) { *answer = ok; });
    ASSERT_TRUE(tests::spinUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE(**answer);

    AFDataCenter::sharedDataCenter()->currentUser()->setCookie(QString());
    QVariantList reasons;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(QStringLiteral("AFUserNeedsReloginNotification"), nullptr, nullptr,
                                                             [&](const platform::Notification &n) {
                                                                 reasons << n.userInfo.value("reason");
                                                             }));
    // Without this the true from the first call would still be there and could pass for an answer.
    answer->reset();
    manager->refreshAuthenticationAndRetry([answer](bool ok) { *answer = ok; });
    // No spinning here: with the cookie gone, the callback runs before the call returns.
    ASSERT_TRUE(answer->has_value());
    EXPECT_FALSE(**answer);
    // The notification was posted by then as well, and exactly once.
    EXPECT_EQ(reasons, QVariantList{QStringLiteral("Cookie已失效")});
}

} // namespace
