// The cloud download client against the stand-in service: the add roads, the task list, the
// quota and the refresh timer.
#include "tests/offline/offline_fixture.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "model/AFReloginNotification.h"
#include "platform/notification_center.h"

#include <gtest/gtest.h>

namespace {

using offlinetest::OfflineTest;

const QString kLinkA = QStringLiteral("https://example.com/files/a.zip");
// The dn parameter is percent-encoded; the task made from this link must be named "Second One".
const QString kLinkB = QStringLiteral("magnet:?xt=urn:btih:1111111111111111111111111111111111111111&dn=Second%20One");
const QString kLinkC = QStringLiteral("ed2k://|file|third.iso|2048|ABCDEF0123|/");

// Names of notifications posted while it lives, with their user info.
class Posted {
public:
    // Registers one observer per name. The callbacks capture this, so the object has to stay where
    // it was built for as long as the guards live.
    explicit Posted(const QStringList &names)
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : names)
            m_guards.emplace_back(center, center.addObserver(name, nullptr, nullptr, [this](const platform::Notification &n) {
                                      // Both lists grow together, so an index in seen and the same
                                      // index in userInfo belong to one notification.
                                      seen << n.name;
                                      userInfo << n.userInfo;
                                  }));
    }
    QStringList seen;
    QList<QVariantMap> userInfo;

private:
    // Declared last and therefore destroyed first: the observers are gone before the two lists
    // they write to.
    std::vector<platform::ObserverGuard> m_guards;
};

// Follows a single link through the whole road: sign, add, notification, list fetch and cache.
TEST_F(OfflineTest, OneLinkSignsAddsCachesAndFetchesTheList)
{
    const QString folder = signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("下载"));
    // Has to exist before the add, or the first notification could be posted with no one
    // listening.
    Posted posted({AFOfflineTaskDidAddNotification, AFOfflineTaskListDidUpdateNotification});
    // The first entry is no link and is dropped; the second has a tab and a newline around it that
    // must be trimmed. One link is left, which selects the signed one-link road.
    const auto answer = addLinks({QStringLiteral("  not a link "), QStringLiteral("\t") + kLinkA + QStringLiteral("\n")}, folder);
    ASSERT_FALSE(answer.error) << answer.error->localizedDescription.toStdString();
    ASSERT_TRUE(answer.value && answer.value->size() == 1);
    const AFOfflineTaskPtr task = answer.value->first();
    const QList<QJsonObject> stored = store().tasks(QString::fromLatin1(kUser));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(task->taskID(), stored.first().value("info_hash").toString());
    EXPECT_EQ(task->infoHash(), task->taskID());
    EXPECT_EQ(task->name(), QStringLiteral("a.zip"));
    EXPECT_EQ(task->url(), kLinkA);
    EXPECT_EQ(task->saveDirectoryID(), folder);
    EXPECT_EQ(stored.first().value("wp_path_id").toString(), folder);

    // The sign step came first and its fields went with the add. (The list fetched after the add
    // asks for a sign of its own, which may already have come.)
    QStringList order;
    // Keeps just the two actions whose order matters here; the list fetch and other requests would
    // blur the comparison.
    for (const auto &r : signedIn.service.requests())
        if (const QString action = r.queryValue(QStringLiteral("ac")); action == "space" || action == "add_task_url")
            order << action;
    // At least two, not exactly two, because the sign for the list fetch may already be among
    // them.
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.mid(0, 2), (QStringList{"space", "add_task_url"}));
    const auto adds = requestsFor(QStringLiteral("add_task_url"));
    ASSERT_EQ(adds.size(), 1);
    const auto fields = fieldsOf(adds.first());
    EXPECT_EQ(fields.value("url"), kLinkA);
    // On this road savepath is "0" although a folder was given; the folder travels in wp_path_id
    // alone.
    EXPECT_EQ(fields.value("savepath"), QStringLiteral("0"));
    EXPECT_EQ(fields.value("wp_path_id"), folder);
    EXPECT_EQ(fields.value("uid"), QString::fromLatin1(kUser));
    EXPECT_FALSE(fields.value("sign").isEmpty());

    // The answer of the add arrives before the list fetch is done, so the cache can be checked
    // only after this notification.
    ASSERT_TRUE(tests::spinUntil([&] { return posted.seen.contains(AFOfflineTaskListDidUpdateNotification); }));
    EXPECT_EQ(posted.seen.first(), AFOfflineTaskDidAddNotification);
    EXPECT_EQ(requestsFor(QStringLiteral("task_lists")).size(), 1);
    const AFOfflineTaskList cached = manager->cachedTasks();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.first()->taskID(), task->taskID());
}

// With more than one link there is a request per link without a signature, and the answer holds
// just the accepted tasks.
TEST_F(OfflineTest, SeveralLinksEachGetARequestAndOnlyAcceptedOnesBecomeTasks)
{
    ASSERT_FALSE(addLinks({kLinkA}).error);
    // The one-link road ends in a list fetch, signed first: both are in before the count starts.
    ASSERT_TRUE(tests::spinUntil([&] { return !requestsFor(QStringLiteral("task_lists")).isEmpty(); }));
    settle();
    // Drops the requests of the first add, so the counts below belong to the second one alone.
    signedIn.service.clearRequests();

    // Of the five entries two are blank and are skipped, which leaves three requests. kLinkA is
    // refused as a duplicate, so two tasks come back. A refused link does not turn the whole
    // answer into an error while another one is accepted.
    const auto answer = addLinks({kLinkA, QString(), kLinkB, QStringLiteral("   "), kLinkC});
    ASSERT_FALSE(answer.error) << answer.error->localizedDescription.toStdString();
    ASSERT_TRUE(answer.value.has_value());
    ASSERT_EQ(answer.value->size(), 2); // kLinkA is there already
    EXPECT_EQ(answer.value->at(0)->url(), kLinkB);
    EXPECT_EQ(answer.value->at(0)->name(), QStringLiteral("Second One"));
    EXPECT_EQ(answer.value->at(0)->type(), AFOfflineTask::TypeMagnet);
    EXPECT_EQ(answer.value->at(1)->url(), kLinkC);
    EXPECT_EQ(answer.value->at(1)->type(), AFOfflineTask::TypeED2K);

    const auto adds = requestsFor(QStringLiteral("add_task_url"));
    ASSERT_EQ(adds.size(), 3);
    QStringList sent;
    for (const auto &request : adds) {
        const auto fields = fieldsOf(request);
        sent << fields.value("url");
        // Unlike the one-link road, savepath is empty here and no sign field is sent; with no
        // folder given, wp_path_id falls back to "0".
        EXPECT_EQ(fields.value("savepath"), QString());
        EXPECT_EQ(fields.value("wp_path_id"), QStringLiteral("0"));
        EXPECT_FALSE(fields.contains("sign"));
    }
    // The requests go out together, so they may arrive in any order; the answer keeps the links'.
    sent.sort();
    QStringList links{kLinkA, kLinkB, kLinkC};
    links.sort();
    EXPECT_EQ(sent, links);
    // The adds fetch no signature of their own: the only ones are those that sign the list fetch
    // that follows them, which may already be on its way when the answer comes.
    settle();
    EXPECT_FALSE(requestsFor(QStringLiteral("task_lists")).isEmpty());
    // One signature per list fetch. An add that signed itself would make the left side larger.
    EXPECT_EQ(requestsFor(QStringLiteral("space")).size(), requestsFor(QStringLiteral("task_lists")).size());
    // One task from the first add and two from the second.
    EXPECT_EQ(store().tasks(QString::fromLatin1(kUser)).size(), 3);
}

// Equal links within one call are not merged: both are sent, and the service decides about the
// second.
TEST_F(OfflineTest, AllLinksRefusedFailsAndTwoEqualLinksSendTwoRequests)
{
    const auto answer = addLinks({kLinkA, kLinkA});
    ASSERT_EQ(requestsFor(QStringLiteral("add_task_url")).size(), 2);
    // The first made the task; the second was refused as already there.
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(answer.value->size(), 1);

    settle();
    // Now both requests are refused as duplicates. With no accepted task the answer is an error
    // with the general text, not the text for a single duplicate.
    const auto again = addLinks({kLinkA, kLinkA});
    EXPECT_FALSE(again.value.has_value());
    ASSERT_TRUE(again.error.has_value());
    EXPECT_EQ(again.error->localizedDescription, QStringLiteral("添加任务失败"));
}

// Bad input and a missing user are reported without any traffic; the one check at the end covers
// both calls.
TEST_F(OfflineTest, RefusalsBeforeAnyRequest)
{
    // Three ways to be no link: a plain file name, a scheme without a host, and an empty string.
    const auto noLink = addLinks({QStringLiteral("report.pdf"), QStringLiteral("http://"), QString()});
    ASSERT_TRUE(noLink.error.has_value());
    EXPECT_EQ(noLink.error->localizedDescription, QStringLiteral("没有有效的下载链接"));

    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    const auto signedOut = addLinks({kLinkA});
    ASSERT_TRUE(signedOut.error.has_value());
    EXPECT_EQ(signedOut.error->localizedDescription, QStringLiteral("用户未登录"));
    EXPECT_EQ(signedOut.error->code, -1);
    EXPECT_TRUE(signedIn.service.requests().isEmpty());
}

// Each row yields an error code and a user-facing text, and code 99 in addition asks for a new
// login.
TEST_F(OfflineTest, ServiceRefusalsOfOneLink)
{
    const struct {
        const char *scripted; // nullptr: the store's own answer
        // What is left of the quota. With 0 the store itself refuses with 10008; the other rows
        // have 5 left, so the scripted reply is the reason for the refusal.
        qint64 surplus;
        int code;
        const char *text;
    } cases[] = {
        {nullptr, 0, 10008, "配额不足，请购买配额后继续使用"},
        {R"({"state":false,"errno":911})", 5, 911, "链接格式错误或不支持"},
        {R"({"state":false,"errno":10007})", 5, 10007, "任务已存在"},
        {R"({"state":false,"errno":99})", 5, 99, "登录已失效，请重新登录"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        store().setQuota(QString::fromLatin1(kUser), 1500, c.surplus);
        if (c.scripted)
            store().scriptNext(QStringLiteral("add_task_url"), c.scripted);
        // Built anew in each pass, so the count starts at zero for every row.
        Posted relogin({AFUserNeedsReloginNotification});
        const auto answer = addLinks({kLinkB});
        ASSERT_TRUE(answer.error.has_value());
        EXPECT_EQ(answer.error->code, c.code);
        EXPECT_EQ(answer.error->localizedDescription, QString::fromUtf8(c.text));
        // Gives a notification that comes after the answer time to arrive; without the wait, the
        // expected zero would prove little.
        tests::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(relogin.seen.size(), c.code == 99 ? 1 : 0);
        if (c.code == 99) {
            EXPECT_EQ(relogin.userInfo.first().value("reason").toString(), QStringLiteral("离线下载需要重新登录"));
        }
    }
    // None of the four refusals may leave a task behind, neither in the store nor in the cache.
    EXPECT_TRUE(store().tasks(QString::fromLatin1(kUser)).isEmpty());
    EXPECT_TRUE(manager->cachedTasks().isEmpty());
}

// A reply may accept the link without naming a hash. The task then gets an ID starting with temp_,
// while its info hash stays empty instead of repeating that ID.
TEST_F(OfflineTest, AcceptedReplyWithoutHashGetsATemporaryID)
{
    store().scriptNext(QStringLiteral("add_task_url"), R"({"state":true})");
    const auto answer = addLinks({kLinkA});
    ASSERT_TRUE(answer.value && answer.value->size() == 1);
    EXPECT_TRUE(answer.value->first()->taskID().startsWith(QStringLiteral("temp_")));
    EXPECT_TRUE(answer.value->first()->infoHash().isEmpty());
}

// The task ID has to equal the hash computed for the generated torrent, so that later requests by
// ID find the same task.
TEST_F(OfflineTest, TorrentTravelsAsMultipartAndIsKnownByItsInfoHash)
{
    const QString folder = signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("种子"));
    const auto torrent = offlinetest::makeTorrent(QStringLiteral("合集"), 4096, {QStringLiteral("a.mkv"), QStringLiteral("b.mkv")});
    const auto answer = addTorrent(torrent.bytes, folder);
    ASSERT_FALSE(answer.error) << answer.error->localizedDescription.toStdString();
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->taskID(), torrent.infoHash);
    EXPECT_EQ(answer.value->infoHash(), torrent.infoHash);
    EXPECT_EQ(answer.value->type(), AFOfflineTask::TypeTorrent);
    EXPECT_EQ(answer.value->saveDirectoryID(), folder);
    const auto stored = store().tasks(QString::fromLatin1(kUser));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().value("name").toString(), QStringLiteral("合集"));
    EXPECT_EQ(stored.first().value("wp_path_id").toString(), folder);
    const auto sent = requestsFor(QStringLiteral("add_task_bt"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().header("Content-Type").startsWith(QStringLiteral("multipart/form-data; boundary=")));

    // Here info is the number 3 instead of a dictionary, and the outer dictionary is never closed.
    const auto broken = addTorrent("d4:infoi3e", folder);
    ASSERT_TRUE(broken.error.has_value());
    EXPECT_EQ(broken.error->localizedDescription, QStringLiteral("种子文件无效"));
    // An empty object is not enough to accept a torrent, although judgeAdd accepts the same reply
    // for a link.
    store().scriptNext(QStringLiteral("add_task_bt"), "{}");
    const auto silent = addTorrent(torrent.bytes);
    ASSERT_TRUE(silent.error.has_value());
    EXPECT_EQ(silent.error->localizedDescription, QStringLiteral("添加BT任务失败"));
}

// Each successful fetch replaces the cache; a failed one leaves the last good list in place.
TEST_F(OfflineTest, TaskListSkipsEntriesThatAreNotObjectsAndFailuresKeepTheCache)
{
    ASSERT_FALSE(addLinks({kLinkA, kLinkB}).error);
    settle();
    const auto listed = fetchTasks();
    ASSERT_TRUE(listed.value && listed.value->size() == 2);
    ASSERT_EQ(manager->cachedTasks().size(), 2);

    // A bare array with three entries, of which only the object becomes a task. The cache shrinks
    // from two records to this one.
    store().scriptNext(QStringLiteral("task_lists"), R"([{"hash":"x","status":1}, "junk", 5])");
    const auto bare = fetchTasks();
    ASSERT_TRUE(bare.value && bare.value->size() == 1);
    EXPECT_EQ(bare.value->first()->taskID(), QStringLiteral("x"));

    // An HTML page instead of JSON is read as a lost login, hence code 99.
    store().scriptNext(QStringLiteral("task_lists"), "<!DOCTYPE html><html>登录</html>", "text/html");
    const auto page = fetchTasks();
    ASSERT_TRUE(page.error.has_value());
    EXPECT_EQ(page.error->code, 99);
    EXPECT_EQ(page.error->localizedDescription, QStringLiteral("需要重新登录"));
    // Still the single task "x" from the fetch before, so the failure did not empty the cache.
    ASSERT_EQ(manager->cachedTasks().size(), 1);
    EXPECT_EQ(manager->cachedTasks().first()->taskID(), QStringLiteral("x"));
}

// Used is derived from the two stored numbers: 1500 in total less 1499 left gives 1.
TEST_F(OfflineTest, Quota)
{
    store().setQuota(QString::fromLatin1(kUser), 1500, 1499);
    auto ask = [&] {
        // Shared with the callback, so a reply that comes after the wait has given up still writes
        // to live memory.
        auto answer = std::make_shared<offlinetest::Answer<std::optional<QVariantMap>>>();
        manager->fetchQuotaInfoWithCompletion([answer](const std::optional<QVariantMap> &quota, const platform::OptionalError &error) {
            *answer = {true, quota, error};
        });
        EXPECT_TRUE(tests::spinUntil([&] { return answer->done; }));
        return *answer;
    };
    const auto quota = ask();
    ASSERT_TRUE(quota.value.has_value());
    EXPECT_EQ(quota.value->value("used").toLongLong(), 1);
    EXPECT_EQ(quota.value->value("remain").toLongLong(), 1499);
    EXPECT_EQ(quota.value->value("total").toLongLong(), 1500);
    ASSERT_FALSE(addLinks({kLinkA}).error);
    // The accepted link cost one unit: 1499 becomes 1498.
    EXPECT_EQ(ask().value->value("remain").toLongLong(), 1498);
    // Missing numbers read as zero, whereas the HTML body below is an error.
    store().scriptNext(QStringLiteral("get_quota_package_info"), "{}");
    EXPECT_EQ(ask().value->value("remain").toLongLong(), 0);
    store().scriptNext(QStringLiteral("get_quota_package_info"), "<html>", "text/html");
    EXPECT_TRUE(ask().error.has_value());
}

// Walks through four states: empty cache, waiting task, running task and signed out. Only the
// third may cause fetches.
TEST_F(OfflineTest, TimerFetchesOnlyWhileATaskRunsAndSomeoneIsSignedIn)
{
    const auto listRequests = [&] { return requestsFor(QStringLiteral("task_lists")).size(); };
    // Moving the clock makes the timer due; the short real wait then lets any request reach the
    // service.
    clock->advance(AFOfflineManager::kRefreshInterval * 2);
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(listRequests(), 0); // empty cache

    const auto added = addLinks({kLinkA});
    ASSERT_FALSE(added.error);
    settle();
    // Taken after settle, so the fetch that belongs to the add is not mistaken for one by the
    // timer.
    const qsizetype afterAdd = listRequests();
    clock->advance(AFOfflineManager::kRefreshInterval);
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(listRequests(), afterAdd); // waiting, not running

    // This changes the service's record only. The fetch on the next line carries the running state
    // into the cache, where the timer can see it.
    ASSERT_TRUE(store().setTaskStatus(QString::fromLatin1(kUser), added.value->first()->taskID(), 1));
    ASSERT_FALSE(fetchTasks().error);
    const qsizetype running = listRequests();
    clock->advance(AFOfflineManager::kRefreshInterval * 2);
    // Two intervals have passed, so exactly two more fetches are due.
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() == running + 2; }));

    // The logout notification and the removal of the user together leave an empty cache and no one
    // to fetch for.
    platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification);
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    settle();
    EXPECT_TRUE(manager->cachedTasks().isEmpty());
    const qsizetype afterLogout = listRequests();
    clock->advance(AFOfflineManager::kRefreshInterval * 3);
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(listRequests(), afterLogout);
    // The timer itself goes on after a logout; its ticks just fetch nothing.
    EXPECT_TRUE(clock->isRunning());
}

// Cookie names may be logged, their values and the signature may not.
TEST_F(OfflineTest, AddLogsCarryNoCookieValueOrSignature)
{
    // Starts before the add, since the lines of interest are written while the request is made.
    offlinetest::LogCapture log;
    ASSERT_FALSE(addLinks({kLinkA}).error);
    settle();
    const QString text = log.text();
    // Shows that the request was logged at all; the checks for absent text would also pass on an
    // empty log.
    EXPECT_TRUE(text.contains(QStringLiteral("离线下载API请求:")));
    const auto cookies = AFDataCenter::sharedDataCenter()->currentUser()->loginCookiesDictionary();
    ASSERT_FALSE(cookies.isEmpty());
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(text.contains(it.key()));
        EXPECT_FALSE(text.contains(it.value())) << "cookie value in the log";
    }
    const QString sign = fieldsOf(requestsFor(QStringLiteral("add_task_url")).first()).value("sign");
    // Any text contains the empty string, so an empty signature would make the next check
    // meaningless.
    ASSERT_FALSE(sign.isEmpty());
    EXPECT_FALSE(text.contains(sign)) << "signature in the log";
}

} // namespace
