/*
 * Checks folder navigation in the shared manager: moves, history, breadcrumbs, scroll positions,
 * state snapshots and the two files that outlast a restart. A permitted move posts "will change",
 * finishes later from the event loop and then posts the history and "did change" notifications, so
 * the tests spin the loop until the completion has run or the manager is idle again. Refusals are
 * answered at once, before a notification goes out. The fixture records notifications in `posted`,
 * and tests clear that list before the step they want to look at. The file tests replace the
 * manager to make it load from a temporary home.
 */
#include "model/AFFileNode.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/temp_home.h"
#include "ui/core/AFNavigationManager.h"
#include "ui/core/AFUIKitCoreTestSeams.h"

#include <gtest/gtest.h>

#include <QFile>

#include <limits>

namespace {

// Allows a move unless its folder is listed in `refused`, and keeps a record of what the manager
// asked and reported.
class VetoDelegate : public AFNavigationManagerDelegate {
public:
    QStringList refused;
    QStringList asked;
    QList<QPair<QString, int>> navigated; // identifier, path length
    QList<QPair<QPointF, QString>> savedPositions;

    std::optional<bool> navigationManagerShouldNavigateToDirectory(AFNavigationManager &, const QString &directoryID) override
    {
        // Recorded before the verdict, so refused folders show up here as well.
        asked << directoryID;
        return !refused.contains(directoryID);
    }
    void navigationManagerDidNavigateToDirectory(AFNavigationManager &, const QString &directoryID, const AFFileNodeList &path) override
    {
        navigated << qMakePair(directoryID, int(path.size()));
    }
    void navigationManagerDidSaveScrollPosition(AFNavigationManager &, QPointF position, const QString &directoryID) override
    {
        savedPositions << qMakePair(position, directoryID);
    }
};

// `called` tells a completion that reported failure from one that has not run, since `success` is
// false in both cases.
struct Outcome {
    bool called = false;
    bool success = false;
    platform::OptionalError error;
};

class NavigationManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the old manager is dropped, the home directory is emptied, and then
        // the new manager is created. It loads its files on creation, so a later reset of the home
        // would leave it with another test's history.
        AFUIKitCoreTestSeams::resetSharedState();
        tests::TempHome::reset();
        manager = AFNavigationManager::sharedManager();
        for (const QString &name : {AFNavigationWillChangeNotification, AFNavigationDidChangeNotification,
                                    AFNavigationHistoryChangedNotification}) {
            // The observers are registered for this manager object and are not registered again by
            // restart(), so `posted` covers the manager created here.
            tokens << platform::NotificationCenter::defaultCenter().addObserver(
                name, manager.get(), nullptr, [this](const platform::Notification &n) { posted << n; });
        }
    }
    void TearDown() override
    {
        // The callbacks capture the fixture, so they have to be gone before it is destroyed.
        for (auto token : tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        manager.reset();
        AFUIKitCoreTestSeams::resetSharedState();
    }

    // Starts a move and waits for its completion.
    Outcome move(const QString &directoryID)
    {
        // Shared with the callback, so a completion that arrives after the wait has timed out
        // still writes to living memory.
        auto outcome = std::make_shared<Outcome>();
        manager->navigateToDirectory(directoryID, [outcome](bool success, const platform::OptionalError &error) {
            *outcome = Outcome{true, success, error};
        });
        // A refused move has already called back at this point, and the wait then ends at once.
        EXPECT_TRUE(tests::spinUntil([&] { return outcome->called; }));
        return *outcome;
    }
    // A failed ASSERT leaves this helper but not the test that called it, so later checks in the
    // test still run.
    void moves(const QStringList &directoryIDs)
    {
        for (const QString &id : directoryIDs)
            ASSERT_TRUE(move(id).success) << id.toStdString();
    }
    // Back, forward and history moves have no completion: wait until the move has ended.
    void settle() { ASSERT_TRUE(tests::spinUntil([&] { return !manager->isNavigating(); })); }
    // Reduces the record to names in posting order, which lets a test compare a whole sequence at
    // once.
    QStringList postedNames() const
    {
        QStringList names;
        for (const auto &n : posted)
            names << n.name;
        return names;
    }

    std::shared_ptr<AFNavigationManager> manager;
    QList<platform::NotificationCenter::Token> tokens;
    QList<platform::Notification> posted;
};

const QString kWill = AFNavigationWillChangeNotification;
const QString kDid = AFNavigationDidChangeNotification;
const QString kHistory = AFNavigationHistoryChangedNotification;

TEST_F(NavigationManagerTest, StartsAtTheRootWithEmptyHistory)
{
    EXPECT_EQ(manager.get(), AFNavigationManager::sharedManager().get());
    // "0" is the ID of the root folder. It is current from the start without being a history
    // entry.
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    EXPECT_EQ(manager->currentDirectoryName(), QStringLiteral("根目录"));
    EXPECT_TRUE(manager->currentPath().isEmpty());
    EXPECT_TRUE(manager->navigationHistory().isEmpty());
    // -1 goes with an empty history; the first finished move makes it 0.
    EXPECT_EQ(manager->historyIndex(), -1);
    EXPECT_EQ(manager->navigationState(), AFNavigationStateIdle);
    EXPECT_EQ(manager->maxHistoryCount(), 50u);
    EXPECT_FALSE(manager->canGoBack());
    EXPECT_FALSE(manager->canGoForward());
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("根目录 - Halvern"));
}

TEST_F(NavigationManagerTest, MoveToAFolderBuildsItsPathAndTellsEveryone)
{
    auto delegate = std::make_shared<VetoDelegate>();
    manager->setDelegate(delegate);
    const Outcome outcome = move(QStringLiteral("123"));
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.error);

    // A move by ID alone gives a path of one node, whatever the folder's real depth, and the
    // node's name is made from the ID: "123" becomes "文件夹_123".
    ASSERT_EQ(manager->currentPath().size(), 1);
    EXPECT_EQ(manager->currentPath().first()->fileID(), QStringLiteral("123"));
    EXPECT_EQ(manager->currentPath().first()->fileName(), QStringLiteral("文件夹_123"));
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("123"));
    EXPECT_EQ(manager->currentDirectoryName(), QStringLiteral("文件夹_123"));
    EXPECT_EQ(manager->navigationBarTitle(), QStringLiteral("文件夹_123"));
    EXPECT_EQ(manager->navigationState(), AFNavigationStateCompleted);
    EXPECT_FALSE(manager->isNavigating());
    EXPECT_TRUE(manager->pendingDirectoryID().isNull());

    const QList<QVariantMap> crumbs = manager->breadcrumbs();
    // The root is not part of the path but is put in front of the breadcrumbs, so one path node
    // gives two crumbs.
    ASSERT_EQ(crumbs.size(), 2);
    EXPECT_EQ(crumbs[0], (QVariantMap{{"title", QStringLiteral("根目录")}, {"directoryID", QStringLiteral("0")}, {"isRoot", true}}));
    EXPECT_EQ(crumbs[1], (QVariantMap{{"title", QStringLiteral("文件夹_123")}, {"directoryID", QStringLiteral("123")}, {"isRoot", false}}));
    EXPECT_EQ(manager->buildPathString(), QStringLiteral("根目录 > 文件夹_123"));
    EXPECT_EQ(manager->displayPath(), manager->buildPathString());
    EXPECT_EQ(manager->buildPathStringWithSeparator(QStringLiteral("/")), QStringLiteral("根目录/文件夹_123"));
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("根目录 > 文件夹_123 - Halvern"));

    EXPECT_EQ(delegate->asked, QStringList{QStringLiteral("123")});
    EXPECT_EQ(delegate->navigated, (QList<QPair<QString, int>>{{QStringLiteral("123"), 1}}));
    // The history notification comes before "did change", so an observer of the latter already
    // finds the history updated.
    EXPECT_EQ(postedNames(), (QStringList{kWill, kHistory, kDid}));
    EXPECT_EQ(posted[0].userInfo, (QVariantMap{{"directoryID", QStringLiteral("123")}}));
    // With one entry at index 0 there is nothing on either side, so both flags are false.
    EXPECT_EQ(posted[1].userInfo, (QVariantMap{{"canGoBack", false}, {"canGoForward", false}}));
    const QVariantMap did = posted[2].userInfo;
    EXPECT_EQ(did.value("directoryID"), QStringLiteral("123"));
    EXPECT_EQ(did.value("canGoBack"), false);
    EXPECT_EQ(did.value("canGoForward"), false);
    const QVariantList path = did.value("path").toList();
    ASSERT_EQ(path.size(), 1);
    // Compares shared pointers: the notification carries the very node held by the manager, not an
    // equal copy.
    EXPECT_EQ(path[0].value<AFFileNodePtr>(), manager->currentPath().first());

    // Back to the root: an empty path and the root's name.
    ASSERT_TRUE(move(QStringLiteral("0")).success);
    EXPECT_TRUE(manager->currentPath().isEmpty());
    EXPECT_EQ(manager->currentDirectoryName(), QStringLiteral("根目录"));
    EXPECT_EQ(manager->breadcrumbs().size(), 1);
    // The root becomes a history entry once it is the target of a move. The index is now 1, so
    // going back is possible.
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"123", "0"}));
    EXPECT_TRUE(manager->canGoBack());
}

TEST_F(NavigationManagerTest, RefusedMovesReportTheirErrorsAndChangeNothing)
{
    // Already there: success at once, nothing posted.
    Outcome here;
    // The completion runs inside the call, which is why its result can be checked without spinning
    // the loop.
    manager->navigateToDirectory(QStringLiteral("0"), [&](bool success, const platform::OptionalError &error) {
        here = Outcome{true, success, error};
    });
    EXPECT_TRUE(here.called);
    EXPECT_TRUE(here.success);
    EXPECT_TRUE(posted.isEmpty());

    // A second move while one is under way.
    Outcome first, second;
    // Starts a move and returns before it ends, so the next call meets a busy manager and is
    // answered on the spot. Both callbacks write to locals of this test, so the first move has to
    // finish before the test returns.
    manager->navigateToDirectory(QStringLiteral("1"), [&](bool s, const platform::OptionalError &e) { first = {true, s, e}; });
    manager->navigateToDirectory(QStringLiteral("2"), [&](bool s, const platform::OptionalError &e) { second = {true, s, e}; });
    ASSERT_TRUE(second.called);
    EXPECT_FALSE(second.success);
    ASSERT_TRUE(second.error);
    EXPECT_TRUE(second.error->is(AFNavigationManagerErrorDomain, AFNavigationErrorBusy));
    EXPECT_EQ(second.error->localizedDescription, QStringLiteral("正在导航中"));
    ASSERT_TRUE(tests::spinUntil([&] { return first.called; }));
    EXPECT_TRUE(first.success);
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("1"));

    // The delegate says no.
    auto delegate = std::make_shared<VetoDelegate>();
    delegate->refused << QStringLiteral("7");
    manager->setDelegate(delegate);
    // Drops what the finished move to "1" posted, so the check below sees the refused move alone.
    posted.clear();
    const Outcome refused = move(QStringLiteral("7"));
    EXPECT_FALSE(refused.success);
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->is(AFNavigationManagerErrorDomain, AFNavigationErrorRefused));
    EXPECT_EQ(refused.error->localizedDescription, QStringLiteral("导航被拒绝"));
    // The delegate is asked before "will change" goes out, so observers hear nothing of a refused
    // move.
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("1"));
    // Still the state of the earlier move to "1"; a refusal does not set a state of its own.
    EXPECT_EQ(manager->navigationState(), AFNavigationStateCompleted);
}

TEST_F(NavigationManagerTest, AMoveWhoseTargetChangedMeanwhileIsCancelled)
{
    Outcome outcome;
    manager->navigateToDirectory(QStringLiteral("5"), [&](bool s, const platform::OptionalError &e) { outcome = {true, s, e}; });
    // The pending ID is compared with the move's target when the move ends: 6 is not 5, so the
    // move gives up and leaves the current folder alone.
    manager->setPendingDirectoryID(QStringLiteral("6"));
    ASSERT_TRUE(tests::spinUntil([&] { return outcome.called; }));
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is(AFNavigationManagerErrorDomain, AFNavigationErrorCancelled));
    EXPECT_EQ(outcome.error->localizedDescription, QStringLiteral("导航已取消"));
    EXPECT_FALSE(manager->isNavigating());
    EXPECT_EQ(manager->navigationState(), AFNavigationStateNavigating);
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    // "Will change" was already out when the move was cancelled and no "did change" follows it, so
    // an observer can't count on the pair.
    EXPECT_EQ(postedNames(), QStringList{kWill});
}

TEST_F(NavigationManagerTest, BackAndForwardWalkTheHistoryAndANewMoveDropsTheForwardPart)
{
    moves({"A", "B", "C"});
    // From index 2 in A, B, C to index 1. Walking moves the index and leaves the entries as they
    // are.
    manager->goBack();
    settle();
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("B"));
    EXPECT_EQ(manager->historyIndex(), 1);
    EXPECT_TRUE(manager->canGoForward());
    manager->goForward();
    settle();
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("C"));
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "B", "C"}));

    tests::LogCapture log;
    // At the end of the history the call logs and starts no move, so there is nothing to wait for.
    manager->goForward();
    EXPECT_TRUE(log.contains(QStringLiteral("[导航] 无法前进，已在历史记录末尾")));

    manager->goBack();
    settle();
    manager->goBack();
    settle();
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(manager->historyIndex(), 0);
    manager->goBack();
    EXPECT_TRUE(log.contains(QStringLiteral("[导航] 无法后退，已在历史记录开始位置")));

    // Index 0 is current here, so B and C are cut off before D is added: A, D with index 1.
    moves({"D"});
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "D"}));
    EXPECT_EQ(manager->historyIndex(), 1);
}

TEST_F(NavigationManagerTest, HistoryKeepsTheLatestFiftyEntries)
{
    // One move more than the limit of 50: the entry "1" drops out at the front, and the last index
    // is 49.
    for (int i = 1; i <= 51; ++i)
        moves({QString::number(i)});
    const QStringList history = manager->navigationHistory();
    ASSERT_EQ(history.size(), 50);
    EXPECT_EQ(history.first(), QStringLiteral("2"));
    EXPECT_EQ(history.last(), QStringLiteral("51"));
    EXPECT_EQ(manager->historyIndex(), 49);
}

TEST_F(NavigationManagerTest, InvalidHistoryIndexesAreLoggedAndIgnored)
{
    moves({"A", "B"});
    posted.clear();
    // With two entries the valid indexes are 0 and 1, so these are the nearest ones outside on
    // both sides.
    for (qint64 index : {qint64(-1), qint64(2)}) {
        SCOPED_TRACE(index);
        tests::LogCapture log;
        manager->goToHistoryAtIndex(index);
        EXPECT_TRUE(log.contains(QStringLiteral("[导航] 无效的历史记录索引: %1").arg(index)));
        EXPECT_EQ(manager->historyIndex(), 1);
        EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("B"));
        EXPECT_FALSE(manager->isNavigating());
        EXPECT_TRUE(posted.isEmpty());
    }
}

// A history move that is refused must not leave the index on the target. It goes back to where the
// current folder stands in the history, or to the index before the move if the folder isn't there.
TEST_F(NavigationManagerTest, AFailedHistoryMoveReturnsToAWalkableIndex)
{
    const struct {
        const char *name;
        QString current;
        qint64 expectedIndex;
    } rows[] = {
        {"current folder in the history: its position", QStringLiteral("B"), 1},
        {"current folder not in the history: the index before the move", QStringLiteral("X"), 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        manager->setDelegate(nullptr);
        // Puts the same history and index in place for each row; restoring takes the current
        // folder as given, even "X", which is not an entry.
        manager->restoreState(QVariantMap{{"currentDirectoryID", row.current},
                                          {"navigationHistory", QStringList{"A", "B", "C"}},
                                          {"historyIndex", 2}});
        auto delegate = std::make_shared<VetoDelegate>();
        delegate->refused << QStringLiteral("A");
        manager->setDelegate(delegate);
        // The refusal comes back within the call, so the index can be checked without waiting.
        manager->goToHistoryAtIndex(0);
        EXPECT_EQ(delegate->asked, QStringList{QStringLiteral("A")});
        EXPECT_EQ(manager->historyIndex(), row.expectedIndex);
        // A failed lookup of "X" must not end up as an index; a value this large would lie outside
        // any history.
        EXPECT_NE(manager->historyIndex(), std::numeric_limits<qint64>::max());
        EXPECT_EQ(manager->currentDirectoryID(), row.current);
        EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "B", "C"}));
    }
}

TEST_F(NavigationManagerTest, ParentBreadcrumbAndRefreshMoves)
{
    auto a = std::make_shared<AFFileNode>();
    a->setFileID(QStringLiteral("10"));
    a->setFileName(QStringLiteral("照片"));
    // This node gets an ID but no name, and its title therefore falls back to "未知".
    auto b = std::make_shared<AFFileNode>();
    b->setFileID(QStringLiteral("11"));
    manager->setCurrentPath({a, b});
    // Setting a path makes its last node the current folder.
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("11"));
    EXPECT_EQ(manager->buildPathString(), QStringLiteral("根目录 > 照片 > 未知"));
    // Crumb 0 is the root, so path node 1 is crumb 2, and 3 is the first index past the end.
    EXPECT_EQ(manager->breadcrumbAtIndex(2)->value("title"), QStringLiteral("未知"));
    EXPECT_FALSE(manager->breadcrumbAtIndex(3).has_value());
    EXPECT_FALSE(manager->breadcrumbAtIndex(-1).has_value());

    manager->navigateToParentDirectory(); // two nodes: to the last but one
    settle();
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("10"));
    // The next call depends on this: with one node left, the parent is the root.
    ASSERT_EQ(manager->currentPath().size(), 1);
    manager->navigateToParentDirectory(); // one node: to the root
    settle();
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    posted.clear();
    manager->navigateToParentDirectory(); // no node: nothing
    // An index past the last crumb starts no move, so the state can be checked right away.
    manager->navigateWithBreadcrumb(5);
    EXPECT_FALSE(manager->isNavigating());
    EXPECT_TRUE(posted.isEmpty());

    moves({"42"});
    manager->navigateWithBreadcrumb(0);
    settle();
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));

    // A refresh moves to the same folder again; the history keeps its entries.
    const QStringList history = manager->navigationHistory();
    posted.clear();
    manager->refreshCurrentDirectory();
    settle();
    // Unlike navigateToDirectory() with the current ID, which succeeds at once and posts nothing,
    // a refresh runs a real move. No history notification is posted, because the folder is not
    // added a second time.
    EXPECT_EQ(postedNames(), (QStringList{kWill, kDid}));
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    EXPECT_EQ(manager->navigationHistory(), history);

    // A refused refresh keeps the current folder.
    auto delegate = std::make_shared<VetoDelegate>();
    delegate->refused << QStringLiteral("0");
    manager->setDelegate(delegate);
    manager->refreshCurrentDirectory();
    // The refusal is immediate, so no wait is needed; folder and title must be as they were before
    // the refresh.
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("根目录 - Halvern"));
}

TEST_F(NavigationManagerTest, PathNodesCanBeReplaced)
{
    moves({"5"});
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(QStringLiteral("5"));
    node->setFileName(QStringLiteral("文档"));
    // The index counts path nodes without the root, so 0 here is breadcrumb 1. The node is the
    // last of the path, so the folder name and the window title follow it.
    manager->updatePathNode(node, 0);
    EXPECT_EQ(manager->currentDirectoryName(), QStringLiteral("文档"));
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("根目录 > 文档 - Halvern"));
    // With one node, 1 and -1 lie just outside the path; these calls must leave the node in place.
    manager->updatePathNode(nullptr, 1);
    manager->updatePathNode(nullptr, -1);
    EXPECT_EQ(manager->currentPath().first(), node);
}

TEST_F(NavigationManagerTest, ScrollPositionsKeepAHundredEntries)
{
    auto delegate = std::make_shared<VetoDelegate>();
    manager->setDelegate(delegate);
    manager->saveScrollPosition(QPointF(1, 2), QStringLiteral("0"));
    manager->saveScrollPosition(QPointF(3, 4), QStringLiteral("1234"));
    // The two saves above and these 98 fill the limit of 100 exactly.
    for (int i = 0; i < 98; ++i)
        manager->saveScrollPosition(QPointF(i, i), QStringLiteral("f%1").arg(i));
    EXPECT_EQ(manager->scrollPositions().size(), 100);
    EXPECT_EQ(delegate->savedPositions.size(), 100);
    EXPECT_EQ(delegate->savedPositions.first(), qMakePair(QPointF(1, 2), QStringLiteral("0")));

    // The 101st position pushes out the one for "0", which was saved first and is also the lowest
    // key.
    manager->saveScrollPosition(QPointF(5, 5), QStringLiteral("g"));
    EXPECT_EQ(manager->scrollPositions().size(), 100);
    // A missing position reads as the origin, so a lookup can't tell "not saved" from a saved (0,
    // 0).
    EXPECT_EQ(manager->scrollPositionForDirectory(QStringLiteral("0")), QPointF(0, 0));
    EXPECT_EQ(manager->scrollPositionForDirectory(QStringLiteral("1234")), QPointF(3, 4));
    // The lookup of "1234" just above did not renew it: it is the next one to go.
    manager->saveScrollPosition(QPointF(6, 6), QStringLiteral("h"));
    EXPECT_EQ(manager->scrollPositionForDirectory(QStringLiteral("1234")), QPointF(0, 0));
    EXPECT_EQ(manager->scrollPositionForDirectory(QStringLiteral("h")), QPointF(6, 6));

    manager->clearScrollPositionForDirectory(QStringLiteral("h"));
    EXPECT_EQ(manager->scrollPositions().size(), 99);
    manager->clearScrollPositionForDirectory(QString());
    manager->clearAllScrollPositions();
    EXPECT_TRUE(manager->scrollPositions().isEmpty());

    // Switched off: nothing stored, every lookup at the origin.
    manager->saveScrollPosition(QPointF(7, 8), QStringLiteral("k"));
    manager->setRememberScrollPosition(false);
    manager->saveScrollPosition(QPointF(9, 9), QStringLiteral("m"));
    // The position for "k" stays stored while the feature is off, but lookups no longer return it;
    // "m" was not stored at all.
    EXPECT_EQ(manager->scrollPositions().size(), 1);
    EXPECT_EQ(manager->scrollPositionForDirectory(QStringLiteral("k")), QPointF(0, 0));
    EXPECT_EQ(manager->scrollPositionForDirectory(QStringLiteral("m")), QPointF(0, 0));
}

TEST_F(NavigationManagerTest, StateSnapshotsAndReset)
{
    moves({"A", "B"});
    manager->saveScrollPosition(QPointF(1.5, 2.5), QStringLiteral("A"));
    // A plain map that holds the folder, its name, the history, the index and the positions, the
    // last as a nested map from folder ID to point.
    const QVariantMap state = manager->saveState();
    EXPECT_EQ(state.value("currentDirectoryID"), QStringLiteral("B"));
    EXPECT_EQ(state.value("currentDirectoryName"), QStringLiteral("文件夹_B"));
    EXPECT_EQ(state.value("navigationHistory").toStringList(), (QStringList{"A", "B"}));
    EXPECT_EQ(state.value("historyIndex").toLongLong(), 1);
    EXPECT_EQ(state.value("scrollPositions").toMap().value("A").toPointF(), QPointF(1.5, 2.5));

    posted.clear();
    manager->reset();
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    EXPECT_EQ(manager->currentDirectoryName(), QStringLiteral("根目录"));
    // After a reset the root is a history entry at index 0, whereas a new manager without files
    // starts with no entries and -1.
    EXPECT_EQ(manager->navigationHistory(), QStringList{"0"});
    EXPECT_EQ(manager->historyIndex(), 0);
    EXPECT_TRUE(manager->scrollPositions().isEmpty());
    EXPECT_EQ(manager->navigationState(), AFNavigationStateIdle);
    EXPECT_EQ(postedNames(), QStringList{kHistory});

    posted.clear();
    manager->restoreState(state);
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("B"));
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "B"}));
    EXPECT_EQ(manager->historyIndex(), 1);
    EXPECT_EQ(manager->scrollPositionForDirectory(QStringLiteral("A")), QPointF(1.5, 2.5));
    // Restoring puts the values in place without a move, so no observer is told.
    EXPECT_TRUE(posted.isEmpty());

    // An absent state is ignored, but an empty map is applied: the folder falls back to the root,
    // while the history, missing from the map, stays as it was.
    manager->restoreState(std::nullopt);
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("B"));
    manager->restoreState(QVariantMap());
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    EXPECT_EQ(manager->currentDirectoryName(), QStringLiteral("根目录"));
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "B"}));
}

TEST_F(NavigationManagerTest, ClearingHistoryKeepsTheCurrentFolder)
{
    moves({"A", "B", "C"});
    manager->goBack();
    settle();
    posted.clear();
    // The index is 1 in A, B, C, so C is dropped and B stays current; going back to A remains
    // possible.
    manager->clearForwardHistory();
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "B"}));
    EXPECT_EQ(postedNames(), QStringList{kHistory});
    EXPECT_EQ(posted[0].userInfo, (QVariantMap{{"canGoBack", true}, {"canGoForward", false}}));
    posted.clear();
    manager->clearForwardHistory(); // nothing ahead: nothing happens
    EXPECT_TRUE(posted.isEmpty());
    // The current folder survives as the single entry, so the index stays valid at 0.
    manager->clearHistory();
    EXPECT_EQ(manager->navigationHistory(), QStringList{"B"});
    EXPECT_EQ(manager->historyIndex(), 0);
}

// Adds a restart to the navigation fixture. The temporary home is left alone by it, so the new
// manager reads what the old one wrote.
class NavigationFilesTest : public NavigationManagerTest {
protected:
    // A new shared manager, as at the next start.
    void restart()
    {
        // The fixture's own reference has to go as well, so that the old manager is released
        // before the new one loads the files.
        manager.reset();
        AFUIKitCoreTestSeams::resetSharedState();
        manager = AFNavigationManager::sharedManager();
    }
    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        // Stops this helper only, not the calling test. The file is closed when the helper
        // returns, so its data can be read by the next manager.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
};

TEST_F(NavigationFilesTest, HistoryAndPointsComeBackAfterARestart)
{
    const QString folder = platform::dataHomeDirectory() + QStringLiteral("/Halvern");
    EXPECT_EQ(AFNavigationManager::historyFilePath(), folder + QStringLiteral("/navigation_history.plist"));
    EXPECT_EQ(AFNavigationManager::scrollPositionsFilePath(), folder + QStringLiteral("/scroll_positions.plist"));

    moves({"A", "B", "C"});
    manager->goBack();
    settle();
    // Negative, fractional and large coordinates, compared with exact equality after the restart,
    // so the file must keep the full double precision.
    const QList<QPair<QString, QPointF>> points{{"A", {12.5, -3.25}}, {"B", {0, 1e6}}, {"C", {0.1, 0.2}}};
    for (const auto &[id, point] : points)
        manager->saveScrollPosition(point, id);

    for (const QString &path : {AFNavigationManager::historyFilePath(), AFNavigationManager::scrollPositionsFilePath()}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // The first eight bytes mark the binary property list format, which both files must use.
        EXPECT_TRUE(file.read(8) == "bplist00") << path.toStdString();
    }

    restart();
    EXPECT_EQ(manager->navigationHistory(), (QStringList{"A", "B", "C"}));
    // The index after goBack() was saved too, not just the entries.
    EXPECT_EQ(manager->historyIndex(), 1);
    // Loading the history is not a move: the new manager starts at the root although index 1
    // points to "B".
    EXPECT_EQ(manager->currentDirectoryID(), QStringLiteral("0"));
    EXPECT_TRUE(manager->currentPath().isEmpty());
    EXPECT_EQ(manager->scrollPositions().size(), 3);
    for (const auto &[id, point] : points) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(manager->scrollPositionForDirectory(id).x(), point.x());
        EXPECT_EQ(manager->scrollPositionForDirectory(id).y(), point.y());
    }
}

TEST_F(NavigationFilesTest, AHistoryFileWithOnlyAnIndexSetsTheIndex)
{
    const auto data = platform::dataFromPropertyList(QVariantMap{{"index", 3}});
    ASSERT_TRUE(data);
    writeFile(AFNavigationManager::historyFilePath(), *data);
    restart();
    EXPECT_TRUE(manager->navigationHistory().isEmpty());
    // The two keys are read independently: without "history" the list stays empty, and the index
    // is still taken as it stands.
    EXPECT_EQ(manager->historyIndex(), 3);
}

TEST_F(NavigationFilesTest, UnreadableFilesAreLoggedAndLeaveAnEmptyState)
{
    // Three depths of damage: bytes that don't parse, dictionaries whose values have the wrong
    // type (numbers for folder IDs, one coordinate for a point), and property lists whose top
    // level is an array or a string.
    const struct {
        const char *name;
        QByteArray history;
        QByteArray positions;
    } rows[] = {
        {"not property lists", "garbage", "bplist00 broken"},
        {"wrong shapes", *platform::dataFromPropertyList(QVariantMap{{"history", QVariantList{1, 2}}, {"index", 1}}),
         *platform::dataFromPropertyList(QVariantMap{{"A", QVariantList{1.0}}})},
        {"not dictionaries", *platform::dataFromPropertyList(QVariantList{"A"}), *platform::dataFromPropertyList(QStringLiteral("x"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(AFNavigationManager::historyFilePath(), row.history);
        writeFile(AFNavigationManager::scrollPositionsFilePath(), row.positions);
        // Has to exist before restart(), because the files are loaded, and the failures logged,
        // while the new manager is created.
        tests::LogCapture log;
        restart();
        EXPECT_TRUE(log.contains(QStringLiteral("[导航] 加载历史记录失败: ")));
        EXPECT_TRUE(log.contains(QStringLiteral("[导航] 加载滚动位置失败: ")));
        EXPECT_TRUE(manager->navigationHistory().isEmpty());
        // In the "wrong shapes" row the file does hold an index of 1, but a history of the wrong
        // type makes the whole file fail, so the index isn't taken either.
        EXPECT_EQ(manager->historyIndex(), -1);
        EXPECT_TRUE(manager->scrollPositions().isEmpty());
        // It works on as usual and replaces the files.
        moves({"A"});
        EXPECT_EQ(manager->navigationHistory(), QStringList{"A"});
        // The second restart proves that the move above replaced the unreadable history file with
        // a good one.
        restart();
        EXPECT_EQ(manager->navigationHistory(), QStringList{"A"});
        // Empties the home and loads again, so the next row doesn't begin with this row's files or
        // entries.
        tests::TempHome::reset();
        restart();
    }
}

TEST_F(NavigationFilesTest, AutoSaveOffWritesNoHistoryFile)
{
    manager->setAutoSaveHistory(false);
    moves({"A"});
    EXPECT_FALSE(QFile::exists(AFNavigationManager::historyFilePath()));
    // The switch covers the automatic saving after a move; an explicit save still writes the file.
    manager->saveHistoryToDisk();
    EXPECT_TRUE(QFile::exists(AFNavigationManager::historyFilePath()));
}

} // namespace
