// The upload target cache: lookups, derivations one at a time per key, storing and clearing.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "tests/app/fresh_state.h"
#include "tests/support/main_loop.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadTargetManager.h"

#include <gtest/gtest.h>

namespace {

// Runs lookups against the shared target manager and checks the targets they yield, the cache they
// fill and the keys they lock meanwhile. A test starts a lookup, whose completion fills a Lookup
// record, and finish spins the main loop until that has happened. Cache hits and incomplete
// arguments complete before start returns, while a derivation needs the loop. Entries are keyed by
// task, file and block joined with underscores. As the manager is shared, the fixture resets the
// application and the upload engine around each test.
struct Lookup {
    bool done = false;
    // Counts completions, so that a lookup answered twice does not pass for one answered once.
    int calls = 0;
    bool onMain = false;
    AFUploadTargetPtr target;
    // Optional, so that a completion handing over no path can be told from one handing over an
    // empty path.
    std::optional<QString> path;
    platform::OptionalError error;
};

class UploadTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        AFUploadEngineStartFresh();
        // A derivation needs a logged-in user and fails with code 1003 without one, so each test
        // begins with a user set.
        auto user = std::make_shared<AFUserInfo>();
        user->setUserID(QStringLiteral("7"));
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    }
    void TearDown() override
    {
        // Gives work still waiting on the main loop a chance to run before the state it uses is
        // reset.
        tests::spinFor(std::chrono::milliseconds(1));
        AFUploadEngineStartFresh();
        tests::startFromFreshInstall();
    }
    std::shared_ptr<AFUploadTargetManager> manager() { return AFUploadTargetManager::sharedManager(); }

    // Starts a lookup; the result fills in when its completion runs.
    std::shared_ptr<Lookup> start(const QString &task, const QString &file, const QString &parent, const QString &block = QStringLiteral("b1"))
    {
        // The completion holds a share of the record, so a late answer still has somewhere to
        // write after a test has ended early.
        auto lookup = std::make_shared<Lookup>();
        manager()->getTargetForTask(task, file, parent, block,
                                    [lookup](const AFUploadTargetPtr &target, const std::optional<QString> &path,
                                             const platform::OptionalError &error) {
                                        lookup->target = target;
                                        lookup->path = path;
                                        lookup->error = error;
                                        lookup->onMain = platform::isMainThread();
                                        ++lookup->calls;
                                        lookup->done = true;
                                    });
        return lookup;
    }
    std::shared_ptr<Lookup> finish(const std::shared_ptr<Lookup> &lookup)
    {
        // This is an EXPECT because an ASSERT returns without a value and cannot be used in a
        // function that returns one. After a timeout the caller gets the unfinished record.
        EXPECT_TRUE(tests::spinUntil([&] { return lookup->done; }));
        return lookup;
    }
};

TEST_F(UploadTargetTest, DerivedTargetsAreCachedAndServedAtOnce)
{
    struct Case {
        const char *name;
        const char *parent;
        const char *expected;
    };
    // The target is U_1_, the parent and the task: parent 1234 with task T1 gives U_1_1234_T1, and
    // an empty parent counts as 0.
    const Case cases[] = {
        {"under a parent folder", "1234", "U_1_1234_T1"},
        {"without a parent", "", "U_1_0_T1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = finish(start(QStringLiteral("T1"), QStringLiteral("a.txt"), QString::fromLatin1(c.parent)));
        ASSERT_FALSE(first->error);
        ASSERT_TRUE(first->target);
        EXPECT_TRUE(first->onMain);
        EXPECT_EQ(first->target->target(), QString::fromLatin1(c.expected));
        EXPECT_EQ(first->target->path(), QString());
        // Comparing the optional with an empty string also requires that it holds a value; an
        // absent path would not be equal.
        EXPECT_EQ(first->path, QString());
        EXPECT_FALSE(first->target->isLocked());
        EXPECT_FALSE(first->target->lockTime().isValid());
        EXPECT_TRUE(manager()->lockedTargets().isEmpty());

        // The second lookup is answered from the cache, at once and on this thread.
        const auto second = start(QStringLiteral("T1"), QStringLiteral("a.txt"), QString::fromLatin1(c.parent));
        // The loop has not been spun since start, so the completion can only have run inside the
        // call.
        EXPECT_TRUE(second->done);
        EXPECT_EQ(second->target, first->target);
        // Both cases use the key T1_a.txt_b1, which does not include the parent. Without clearing,
        // the second would be served U_1_1234_T1 from the cache.
        manager()->clearAllTargetCache();
    }
}

TEST_F(UploadTargetTest, ACachedDirectoryEntryIsTheStartingPoint)
{
    // The parts are joined with slashes into the target U_1_55/photos, and the last part becomes
    // the path. The block dir marks the entry as a directory's, which is where a derivation looks
    // for its start.
    manager()->setTargetForTask(QStringLiteral("T"), QStringLiteral("photos"), {QStringLiteral("U_1_55"), QStringLiteral("photos")},
                                QStringLiteral("dir"));
    manager()->setTargetForTask(QStringLiteral("T"), QStringLiteral("photos/2024"), {QStringLiteral("U_1_56"), QStringLiteral("2024")},
                                QStringLiteral("dir"));
    struct Case {
        const char *file;
        const char *parent;
        const char *target;
        const char *path;
    };
    // For photos/2024/c.jpg the walk passes photos and reaches photos/2024, whose entry
    // U_1_56/2024 gets _T appended. For other/photos/d.jpg it ends at other, so the later photos
    // is not tried and the start is U_1_0. The last case finds its directory through the parent
    // argument.
    const Case cases[] = {
        {"photos/b.jpg", "", "U_1_55/photos_T", "photos"},
        {"photos/2024/c.jpg", "", "U_1_56/2024_T", "2024"},
        // The walk stops at the first directory without an entry.
        {"other/photos/d.jpg", "", "U_1_0_T", ""},
        {"e.jpg", "photos", "U_1_55/photos_T", "photos"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto lookup = finish(start(QStringLiteral("T"), QString::fromUtf8(c.file), QString::fromUtf8(c.parent)));
        ASSERT_TRUE(lookup->target);
        EXPECT_EQ(lookup->target->target(), QString::fromUtf8(c.target));
        EXPECT_EQ(lookup->target->path(), QString::fromUtf8(c.path));
        EXPECT_EQ(lookup->path, QString::fromUtf8(c.path));
    }
}

TEST_F(UploadTargetTest, ALookupDuringADerivationGetsItsResult)
{
    const auto first = start(QStringLiteral("T"), QStringLiteral("a.txt"), QStringLiteral("9"));
    // Let the derivation begin (its key is then taken), then ask again for the same key.
    ASSERT_TRUE(tests::spinUntil([&] { return manager()->lockedTargets().contains(QStringLiteral("T_a.txt_b1")); }));
    const auto second = start(QStringLiteral("T"), QStringLiteral("a.txt"), QStringLiteral("9"));
    const auto other = start(QStringLiteral("T"), QStringLiteral("b.txt"), QStringLiteral("9"));
    // The key is held by the first lookup's derivation, so the second has to wait for that result
    // and must not start its own.
    EXPECT_FALSE(second->done);
    finish(first);
    finish(second);
    finish(other);
    ASSERT_TRUE(first->target);
    EXPECT_EQ(second->target, first->target);
    // Both targets would read U_1_9_T, as parent and task are the same, but the file is part of
    // the key, so each key has an object of its own.
    EXPECT_NE(other->target, first->target);
    EXPECT_EQ(other->target->target(), QStringLiteral("U_1_9_T"));
    // All three have finished and so were called at least once; a sum of 3 therefore means exactly
    // once each.
    EXPECT_EQ(first->calls + second->calls + other->calls, 3);
    EXPECT_EQ(manager()->targetCache().size(), 2);
}

TEST_F(UploadTargetTest, MissingArgumentsAndMissingUserAreErrors)
{
    struct Case {
        const char *task;
        const char *file;
        const char *block;
    };
    for (const Case &c : {Case{"", "f", "b"}, Case{"t", "", "b"}, Case{"t", "f", ""}}) {
        SCOPED_TRACE(std::string(c.task) + "|" + c.file + "|" + c.block);
        const auto lookup = start(QString::fromLatin1(c.task), QString::fromLatin1(c.file), QString(), QString::fromLatin1(c.block));
        // Incomplete arguments are refused inside the call, before any key is locked or work
        // queued, so there is no need to spin.
        EXPECT_TRUE(lookup->done);
        ASSERT_TRUE(lookup->error);
        EXPECT_EQ(lookup->error->domain, AFUploadTargetManagerErrorDomain);
        EXPECT_EQ(lookup->error->code, 1001);
        EXPECT_EQ(lookup->error->localizedDescription, QStringLiteral("参数不完整"));
    }

    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    const auto refused = finish(start(QStringLiteral("T"), QStringLiteral("a.txt"), QString()));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, 1003);
    EXPECT_EQ(refused->error->localizedDescription, QStringLiteral("用户未登录"));
    EXPECT_FALSE(refused->target);
    // A failed derivation has to release its key, or the next lookup of the same key would wait
    // for a result that does not come. Nothing is cached either, so the failure is not served
    // again once a user is back.
    EXPECT_TRUE(manager()->lockedTargets().isEmpty());
    EXPECT_TRUE(manager()->targetCache().isEmpty());

    // The next lookup derives again.
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("7"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    const auto again = finish(start(QStringLiteral("T"), QStringLiteral("a.txt"), QString()));
    EXPECT_FALSE(again->error);
    EXPECT_EQ(again->target->target(), QStringLiteral("U_1_0_T"));
}

TEST_F(UploadTargetTest, StoringDeletingAndClearing)
{
    manager()->setTargetForTask(QStringLiteral("T"), QStringLiteral("f"), {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")},
                                QStringLiteral("b"));
    const AFUploadTargetPtr stored = manager()->targetCache().value(QStringLiteral("T_f_b"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->target(), QStringLiteral("x/y/z"));
    EXPECT_EQ(stored->path(), QStringLiteral("z"));
    // Missing arguments store nothing.
    manager()->setTargetForTask(QString(), QStringLiteral("f"), {QStringLiteral("x")}, QStringLiteral("b"));
    // An empty list of parts counts as a missing argument, just as the empty task above does, so
    // the count stays at 1.
    manager()->setTargetForTask(QStringLiteral("T"), QStringLiteral("g"), {}, QStringLiteral("b"));
    EXPECT_EQ(manager()->targetCache().size(), 1);

    for (const char *task : {"T", "T_2", "T2", "TT"})
        manager()->setTargetForTask(QString::fromLatin1(task), QStringLiteral("file"), {QStringLiteral("t")}, QStringLiteral("b"));
    // Clearing goes by the prefix T_, which takes T_f_b, T_file_b and T_2_file_b, and leaves
    // T2_file_b and TT_file_b because no underscore follows their first T.
    manager()->clearTargetCacheForTask(QStringLiteral("T"));
    QStringList keys = manager()->targetCache().keys();
    // Sorted so that the comparison does not rest on the order in which the cache hands out its
    // keys.
    keys.sort();
    // "T_2"'s keys begin with "T_" too.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("T2_file_b"), QStringLiteral("TT_file_b")}));

    manager()->deleteTargetForTask(QStringLiteral("T2"), QStringLiteral("file"), QStringLiteral("b"));
    // With an empty block no key can be formed, so this removes nothing and TT_file_b stays.
    manager()->deleteTargetForTask(QStringLiteral("TT"), QStringLiteral("file"), QString());
    EXPECT_EQ(manager()->targetCache().keys(), QStringList{QStringLiteral("TT_file_b")});
    manager()->clearAllTargetCache();
    EXPECT_TRUE(manager()->targetCache().isEmpty());
}

TEST_F(UploadTargetTest, SmallRules)
{
    EXPECT_EQ(AFUploadTargetManager::generateCacheKey(QStringLiteral("t"), QStringLiteral("a/b"), QStringLiteral("dir")),
              QStringLiteral("t_a/b_dir"));
    EXPECT_EQ(AFUploadTargetManager::generateInitialTarget(QStringLiteral("42")), QStringLiteral("U_1_42"));
    EXPECT_EQ(AFUploadTargetManager::generateInitialTarget(QString()), QStringLiteral("U_1_0"));

    struct Extract {
        std::optional<QString> path;
        std::optional<QString> parent;
        QString expected;
    };
    // What follows the parent's ID in the path is kept: /root/12/photos/a.jpg with parent 12 gives
    // /photos/a.jpg. The whole path comes back when the parent is absent, is not found in it or
    // has nothing after it, and a missing path gives an empty string.
    const Extract extracts[] = {
        {QStringLiteral("/root/12/photos/a.jpg"), QStringLiteral("12"), QStringLiteral("/photos/a.jpg")},
        {QStringLiteral("/root/a.jpg"), QStringLiteral("99"), QStringLiteral("/root/a.jpg")},
        {QStringLiteral("/root/12"), QStringLiteral("12"), QStringLiteral("/root/12")},
        {QStringLiteral("/root/a.jpg"), std::nullopt, QStringLiteral("/root/a.jpg")},
        {std::nullopt, QStringLiteral("12"), QString()},
    };
    for (const Extract &e : extracts) {
        SCOPED_TRACE(e.path.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(AFUploadTargetManager::extractFileNameFromPath(e.path, e.parent), e.expected);
    }
    // When the second argument is false the flag is 0 whatever the first one is; when it is true,
    // the first chooses between 1 and 2.
    EXPECT_EQ(AFUploadTargetManager::determineTopUploadFlag(true, false), 0);
    EXPECT_EQ(AFUploadTargetManager::determineTopUploadFlag(false, false), 0);
    EXPECT_EQ(AFUploadTargetManager::determineTopUploadFlag(true, true), 1);
    EXPECT_EQ(AFUploadTargetManager::determineTopUploadFlag(false, true), 2);
}

} // namespace
