/*
 * Checks the cache of per-file state, meaning stars and labels, and the changes made through it: a
 * change shows in the cache at once, goes out through a sender, and is kept or undone by the
 * answer. FileStateTest installs its own clock and senders, so expiry and refusals happen on
 * demand. FileStateRefreshTest instead goes through the drive's web interface and counts the list
 * requests made. Both fixtures reset the shared state before and after a test, because the manager
 * is one shared object. Answers that come later are awaited by spinning the main loop, while those
 * promised before the call returns are checked without waiting.
 */
#include "tests/files/files_test_support.h"

#include "files/AFFileStateManager.h"
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "files/AFFilesTestSeams.h"

#include <QUrlQuery>

using filestest::FilesServiceTest;

namespace {

class FileStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the manager is fetched and fitted with the clock and the senders, so that
        // the reset cannot undo them.
        AFFilesTestSeams::resetSharedState();
        manager = AFFileStateManager::sharedManager();
        // Reads the fixture's clock on each call, so moving that member moves the manager's time
        // at once and no test has to sleep.
        manager->setClock([this] { return clock; });
        // Records the request and answers before returning. The flag is read when the request is
        // sent, so a test sets starAccepted before it starts the change.
        manager->setStarSender([this](const QStringList &ids, bool value, AFFileStateManager::BoolCompletion done) {
            starRequests << QPair<QStringList, bool>(ids, value);
            done(starAccepted, starAccepted ? platform::OptionalError() : platform::Error("AFVexoAPIError", 1, "refused"));
        });
        // Labels reach the sender as one text, not as the list of maps that the cache holds.
        manager->setLabelSender([this](const QString &id, const QString &labels, AFFileStateManager::BoolCompletion done) {
            labelRequests << QPair<QString, QString>(id, labels);
            done(labelAccepted, labelAccepted ? platform::OptionalError() : platform::Error("AFNetworkManager", -1, "设置文件标签失败"));
        });
    }
    // The clock and the senders point into this fixture, so the shared state is reset while the
    // fixture still exists.
    void TearDown() override { AFFilesTestSeams::resetSharedState(); }
    AFFileNodePtr file(const QString &id, bool starred)
    {
        auto n = AFFileNode::create(id, "p", id);
        n->setIsStarred(starred);
        return n;
    }
    // Turns the asynchronous change into a blocking call that returns the success flag; the error
    // itself is not looked at.
    bool change(const QStringList &ids, bool value)
    {
        bool done = false, ok = false;
        manager->applyStarStateChange(ids, value, [&](bool success, const platform::OptionalError &) {
            ok = success;
            done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return ok;
    }
    // A fixed instant, so ages are exact and the limits can be tested to the second.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    std::shared_ptr<AFFileStateManager> manager;
    bool starAccepted = true;
    bool labelAccepted = true;
    QList<QPair<QStringList, bool>> starRequests;
    QList<QPair<QString, QString>> labelRequests;
};

TEST_F(FileStateTest, CopiesExpireAfterThreeHundredSeconds)
{
    const auto original = file("a", true);
    // Set so that the copy has something to leave out: its parent must come back null, not "dir".
    original->setParentID("dir");
    manager->cacheFileState(original);
    const auto cached = manager->getCachedFileState("a");
    ASSERT_TRUE(cached);
    EXPECT_NE(cached, original);
    EXPECT_TRUE(cached->parentID().isNull()); // only the state fields are carried
    // Each read hands out a copy of its own, so editing one must not reach the cache.
    cached->setIsStarred(false);
    EXPECT_TRUE(manager->getCachedFileState("a")->isStarred());
    EXPECT_EQ(manager->getStarMenuTitle({"a"}), "取消星标");

    // The limit itself still counts as valid: an entry aged 300 seconds is returned and one aged
    // 301 is not.
    clock = clock.addSecs(300);
    EXPECT_TRUE(manager->getCachedFileState("a"));
    clock = clock.addSecs(1);
    EXPECT_FALSE(manager->getCachedFileState("a"));
    // An expired entry counts as unstarred for the menu title, although the file was cached with a
    // star.
    EXPECT_EQ(manager->getStarMenuTitle({"a"}), "星标");
}

TEST_F(FileStateTest, RefusedStarChangeRestoresEachEntry)
{
    manager->cacheFileStates({file("s", true), file("u", false)});
    // A single unstarred file is enough to offer starring. The title changes to the removing form
    // once all the files are starred.
    EXPECT_EQ(manager->getStarMenuTitle({"s", "u"}), "星标");
    // An empty selection still gets a title, but the operation itself is not permitted for it.
    EXPECT_EQ(manager->getStarMenuTitle({}), "星标");
    EXPECT_FALSE(manager->canPerformStarOperation({}));

    starAccepted = false;
    // While the change runs, both cached entries count as starred. The refusal has to put back the
    // former value of each: s had its star already and u had none. Just inverting the request
    // would wrongly unstar s.
    EXPECT_FALSE(change({"s", "u", "uncached"}, true));
    EXPECT_TRUE(manager->getCachedFileState("s")->isStarred());  // kept its star
    EXPECT_FALSE(manager->getCachedFileState("u")->isStarred()); // back to unstarred
    // A file that was not cached has no former state, and the failed change leaves no entry behind
    // for it.
    EXPECT_FALSE(manager->getCachedFileState("uncached"));
    // A refusal also ends the change, so the files are free for another try.
    EXPECT_TRUE(manager->canPerformStarOperation({"s", "u", "uncached"}));

    starAccepted = true;
    EXPECT_TRUE(change({"s", "u"}, true));
    EXPECT_EQ(manager->getStarMenuTitle({"s", "u"}), "取消星标");
    // Both files travel in one request, in the order given.
    EXPECT_EQ(starRequests.last(), (QPair<QStringList, bool>({"s", "u"}, true)));
}

TEST_F(FileStateTest, LabelChangesBatchesAndNotification)
{
    manager->cacheFileState(file("l", false));
    // A label is a map with an id, a name and a colour, and the cache gives the list back in the
    // same form.
    const QVariantList labels{QVariantMap{{"id", "3"}, {"name", "red"}, {"color", "#f00"}}};
    bool done = false;
    manager->applyLabelStateChange("l", labels, [&](bool ok, const platform::OptionalError &) {
        EXPECT_TRUE(ok);
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(manager->getCachedFileState("l")->labelNames(), labels);

    // An absent list clears the labels and sends an empty text; a refusal restores them.
    labelAccepted = false;
    done = false;
    manager->applyLabelStateChange("l", std::nullopt, [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(e);
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(labelRequests.last(), (QPair<QString, QString>("l", "")));
    EXPECT_EQ(manager->getCachedFileState("l")->labelNames(), labels);
    // As with stars, a refused label change frees its file again.
    EXPECT_TRUE(manager->canPerformLabelOperation("l"));

    AFFileStateChange odd;
    odd.fileID = "x";
    // A type that the batch does not apply. Its file ends up in the failed list, and the other
    // change still goes through.
    odd.changeType = 3;
    AFFileStateChange unstar;
    unstar.fileID = "y";
    unstar.changeType = 1; // absent changedValue: unstar
    done = false;
    QStringList succeeded, failed;
    platform::OptionalError error;
    // The star sender still accepts here; only the label sender was told to refuse. So y succeeds,
    // x fails, and the single completion carries both lists.
    manager->applyBatchStateChanges({odd, unstar}, [&](const QStringList &s, const QStringList &f, const platform::OptionalError &e) {
        succeeded = s;
        failed = f;
        error = e;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(succeeded, QStringList{"y"});
    EXPECT_EQ(failed, QStringList{"x"});
    ASSERT_TRUE(error);
    // The summary error belongs to the batch and not to a sender, and its text counts the failed
    // files, here 1.
    EXPECT_EQ(error->code, -2);
    EXPECT_EQ(error->localizedDescription, "1个文件状态变更失败");
    // The value actually sent for the change without changedValue was false.
    EXPECT_FALSE(starRequests.last().second);

    // Decides whether a view should take over an update. The view that caused it is left out
    // through sourceContextID, an update aimed at another context is not for this one, and one
    // that names no files has nothing to apply.
    const QVariantMap labelUpdate{{"fileIDs", QStringList{"l"}}, {"changeType", 2}, {"sourceContextID", "labelManager"}};
    EXPECT_TRUE(AFFileStateManager::shouldApplyUpdate(labelUpdate, "mainWindow"));
    EXPECT_FALSE(AFFileStateManager::shouldApplyUpdate(labelUpdate, "labelManager"));
    EXPECT_FALSE(AFFileStateManager::shouldApplyUpdate({{"fileIDs", QStringList{"l"}}, {"contextID", "other"}}, "mainWindow"));
    EXPECT_FALSE(AFFileStateManager::shouldApplyUpdate({{"fileIDs", QStringList{}}}, "mainWindow"));
}


TEST_F(FileStateTest, ViewContextRegistryKeepsTheLastRegistration)
{
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    manager->registerViewContext("ctx", "dir1", first);
    // Five seconds later, so that the registration time tells the second registration from the
    // first.
    clock = clock.addSecs(5);
    manager->registerViewContext("ctx", "dir2", second);
    manager->registerViewContext(QString(), "dir3", first); // no identifier: ignored
    // Removing an unknown identifier must leave the entry for "ctx" as it is.
    manager->unregisterViewContext("not registered");

    auto context = manager->viewContext("ctx");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->contextID, "ctx");
    EXPECT_EQ(context->directoryID, "dir2");
    // The entry holds a weak pointer, so the controller has to be locked before use.
    EXPECT_EQ(context->viewController.lock(), second);
    EXPECT_EQ(context->registrationTime, clock);
    EXPECT_FALSE(manager->viewContext(QString()));

    // The registry does not own the controller.
    EXPECT_EQ(second.use_count(), 1);
    second.reset();
    // The entry outlives its controller. It stays registered with an expired pointer until it is
    // removed, so a caller has to check what lock() returns.
    EXPECT_TRUE(manager->viewContext("ctx")->viewController.expired());

    manager->unregisterViewContext("ctx");
    EXPECT_FALSE(manager->viewContext("ctx"));
}

TEST_F(FileStateTest, LatestStateAnswersAtOnceFromTheCache)
{
    const QDateTime start = clock;
    // Turns the clock back to cache "old", then restores it. The entry is then 301 seconds old,
    // one past the limit, while "fresh" has age zero.
    clock = start.addSecs(-301);
    manager->cacheFileState(file("old", true));
    clock = start;
    const auto original = file("fresh", true);
    manager->cacheFileState(original);

    // An expired entry is reported just like one that never existed. An empty id has its own text,
    // but all the failures share the code -1.
    const struct {
        const char *fileID;
        bool found;
        const char *error;
    } cases[] = {
        {"", false, "文件ID为空"},
        {"missing", false, "文件状态缓存不存在"},
        {"old", false, "文件状态缓存不存在"}, // expired
        {"fresh", true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileID);
        bool called = false;
        AFFileNodePtr state;
        platform::OptionalError error;
        manager->getLatestFileState(QString::fromUtf8(c.fileID), [&](const AFFileNodePtr &f, const platform::OptionalError &e) {
            called = true;
            state = f;
            error = e;
        });
        ASSERT_TRUE(called); // on the caller's thread, before returning
        if (c.found) {
            ASSERT_TRUE(state);
            EXPECT_FALSE(error);
            // Here too the caller gets a copy, not the object that was cached.
            EXPECT_NE(state, original);
            EXPECT_TRUE(state->isStarred());
        } else {
            EXPECT_FALSE(state);
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is("AFFileStateManager", -1));
            EXPECT_EQ(error->localizedDescription, QString::fromUtf8(c.error));
        }
    }
}

// An absent list and an empty one are different values, and order counts as well. The "equal
// records" row builds its red label anew, so equality has to come from the contents.
TEST(FileStateLabelsTest, LabelListsCompareByValueInOrder)
{
    using Labels = std::optional<QVariantList>;
    const QVariant red = QVariantMap{{"id", "1"}, {"name", "red"}, {"color", "#f00"}};
    const QVariant blue = QVariantMap{{"id", "2"}, {"name", "blue"}, {"color", "#00f"}};
    const struct {
        const char *name;
        Labels labels, other;
        bool equal;
    } cases[] = {
        {"both absent", std::nullopt, std::nullopt, true},
        {"absent and empty", std::nullopt, QVariantList{}, false},
        {"empty and absent", QVariantList{}, std::nullopt, false},
        {"both empty", QVariantList{}, QVariantList{}, true},
        {"equal records", QVariantList{red, blue}, QVariantList{QVariantMap{{"id", "1"}, {"name", "red"}, {"color", "#f00"}}, blue}, true},
        {"other order", QVariantList{red, blue}, QVariantList{blue, red}, false},
        {"more labels", QVariantList{red}, QVariantList{red, blue}, false},
        {"other colour", QVariantList{red}, QVariantList{QVariantMap{{"id", "1"}, {"name", "red"}, {"color", "#e00"}}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFFileStateManager::isLabelsEqual(c.labels, c.other), c.equal);
    }
}

TEST_F(FileStateTest, ValidationFindsAndClearsEntriesThatDisagree)
{
    const QVariantList red{QVariantMap{{"id", "1"}, {"name", "red"}, {"color", "#f00"}}};
    const QVariantList blue{QVariantMap{{"id", "2"}, {"name", "blue"}, {"color", "#00f"}}};
    const struct {
        const char *fileID;
        // False means that the file is never cached. There is then nothing to disagree with, so
        // "uncached" counts as consistent although its star and labels differ from a blank state.
        bool cached;
        bool cachedStar;
        // The "labelsGone" row sets an absent list against an empty one, which counts as a
        // disagreement by the same rule as in the comparison of label lists.
        std::optional<QVariantList> cachedLabels;
        bool givenStar;
        std::optional<QVariantList> givenLabels;
        bool consistent;
    } cases[] = {
        {"same", true, true, red, true, red, true},
        {"star", true, true, red, false, red, false},
        {"labels", true, false, red, false, blue, false},
        {"labelsGone", true, false, std::nullopt, false, QVariantList{}, false},
        {"uncached", false, false, std::nullopt, true, blue, true},
    };
    // The expected ids are gathered in the order of the given files, and the result is compared in
    // that order too: star, labels, labelsGone.
    AFFileNodeList given;
    QStringList expected;
    for (const auto &c : cases) {
        if (c.cached) {
            auto cachedFile = file(c.fileID, c.cachedStar);
            cachedFile->setLabelNames(c.cachedLabels);
            manager->cacheFileState(cachedFile);
        }
        auto givenFile = file(c.fileID, c.givenStar);
        givenFile->setLabelNames(c.givenLabels);
        given << givenFile;
        if (!c.consistent)
            expected << c.fileID;
    }
    given << AFFileNode::create(QString(), "p", "no identifier"); // skipped

    // An empty list answers at once.
    bool called = false;
    manager->validateFileStatesConsistency({}, [&](bool consistent, const QStringList &ids) {
        called = true;
        EXPECT_TRUE(consistent);
        EXPECT_TRUE(ids.isEmpty());
    });
    EXPECT_TRUE(called);

    // Starts as consistent, so a false afterwards can only have come from the completion.
    bool done = false, consistent = true, onMain = false;
    QStringList inconsistent;
    manager->validateFileStatesConsistency(given, [&](bool ok, const QStringList &ids) {
        onMain = platform::isMainThread();
        consistent = ok;
        inconsistent = ids;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(consistent);
    EXPECT_EQ(inconsistent, expected);

    // The update step drops exactly the entries that disagree.
    manager->validateAndUpdateCachedFiles(given, "dir");
    ASSERT_TRUE(tests::spinUntil([&] {
        for (const QString &id : expected) {
            if (manager->getCachedFileState(id))
                return false;
        }
        return true;
    }));
    // Shows that the entries are dropped one by one and the cache is not simply emptied.
    EXPECT_TRUE(manager->getCachedFileState("same"));
}

// The permission query is what lets a caller refuse a second star change while the first is in
// flight; the answer frees the files again.
TEST_F(FileStateTest, ChangesInFlightBlockFurtherChangesOfTheirFiles)
{
    // The senders below keep the answer callback instead of calling it, so a change stays in
    // flight until the test itself gives the answer.
    AFFileStateManager::BoolCompletion heldStar, heldLabel;
    manager->setStarSender([&](const QStringList &, bool, AFFileStateManager::BoolCompletion done) { heldStar = done; });
    manager->setLabelSender([&](const QString &, const QString &, AFFileStateManager::BoolCompletion done) { heldLabel = done; });
    // Only a is cached. b takes part without an entry, which shows that the block does not depend
    // on the cache.
    manager->cacheFileState(file("a", false));

    bool starDone = false, starOk = false;
    ASSERT_EQ(manager->getStarMenuTitle({"a"}), "星标");
    manager->applyStarStateChange({"a", "b"}, true, [&](bool ok, const platform::OptionalError &) {
        starOk = ok;
        starDone = true;
    });
    // Once the sender has been called the request is out, and the files must already count as
    // busy.
    ASSERT_TRUE(tests::spinUntil([&] { return bool(heldStar); }));
    EXPECT_EQ(manager->getStarMenuTitle({"a"}), "取消星标"); // optimistic
    // One busy file blocks the whole selection, as in {"c", "a"}, while c alone is free. The empty
    // selection is refused because it is empty, not because of the change.
    const struct {
        QStringList ids;
        bool allowed;
    } whileInFlight[] = {
        {{"a"}, false}, {{"b"}, false}, {{"c", "a"}, false}, {{"c"}, true}, {{}, false},
    };
    for (const auto &c : whileInFlight) {
        SCOPED_TRACE(c.ids.join(',').toStdString());
        EXPECT_EQ(manager->canPerformStarOperation(c.ids, "ctx"), c.allowed);
    }
    // The block covers both kinds of change: a star change in flight also bars labels on the same
    // file, and the label change on c below bars its star.
    EXPECT_FALSE(manager->canPerformLabelOperation("a"));

    bool labelDone = false;
    manager->applyLabelStateChange("c", QVariantList{}, [&](bool, const platform::OptionalError &) { labelDone = true; });
    ASSERT_TRUE(tests::spinUntil([&] { return bool(heldLabel); }));
    EXPECT_FALSE(manager->canPerformLabelOperation("c"));
    EXPECT_FALSE(manager->canPerformStarOperation({"c"}));
    // The caller hears nothing until the sender answers, even though the cache already shows the
    // new star.
    EXPECT_FALSE(starDone);

    heldStar(true, std::nullopt);
    ASSERT_TRUE(tests::spinUntil([&] { return starDone; }));
    EXPECT_TRUE(starOk);
    EXPECT_TRUE(manager->canPerformStarOperation({"a", "b"}));
    // The star answer frees a and b only. c still waits for its label answer, so a selection that
    // contains it stays blocked.
    EXPECT_FALSE(manager->canPerformStarOperation({"a", "c"}));
    heldLabel(true, std::nullopt);
    ASSERT_TRUE(tests::spinUntil([&] { return labelDone; }));
    EXPECT_TRUE(manager->canPerformLabelOperation("c"));
    // After acceptance the value set at the start simply stays; nothing is rolled back.
    EXPECT_EQ(manager->getStarMenuTitle({"a"}), "取消星标");
}

// Smart refresh against the stand-in drive.
class FileStateRefreshTest : public FilesServiceTest {
protected:
    void SetUp() override
    {
        // The drive comes up before the shared state is reset, and tearing down goes the other way
        // round, so the manager's state is dropped while the drive is still there.
        FilesServiceTest::SetUp();
        AFFilesTestSeams::resetSharedState();
    }
    void TearDown() override
    {
        AFFilesTestSeams::resetSharedState();
        FilesServiceTest::TearDown();
    }
    struct Refresh {
        bool done = false;
        bool onMain = false;
        QStringList names;
        platform::OptionalError error;
    };
    // Runs one refresh and waits for its answer. The result lives in a shared object that the
    // callback owns too, so an answer arriving after the wait has given up still writes to valid
    // memory.
    Refresh refresh(const QString &directory, bool force)
    {
        auto r = std::make_shared<Refresh>();
        AFFileStateManager::sharedManager()->smartRefreshFileList(directory, force,
                                                                  [r](const AFFileNodeList &files, const platform::OptionalError &e) {
                                                                      r->onMain = platform::isMainThread();
                                                                      r->names = filestest::names(files);
                                                                      r->error = e;
                                                                      r->done = true;
                                                                  });
        EXPECT_TRUE(tests::spinUntil([&] { return r->done; }));
        return *r;
    }
    // Counts the list requests of the whole test so far, so the checks compare running totals: an
    // unchanged number means the cache answered.
    int listRequests() { return requests("webapi", "/files").size(); }
};

TEST_F(FileStateRefreshTest, SmartRefreshAnswersFromTheCacheOrAsksTheService)
{
    const QString folder = tree().addFolder("0", "Docs");
    // Added before a.txt, so the sorted answer below cannot come from the order of adding. Its
    // star shows that a refresh carries state into the cache.
    const QString b = tree().addFile("0", "b.txt", 1);
    tree().addFile("0", "a.txt", 1);
    tree().update(b, [](standin::RemoteEntry &e) { e.starred = true; });
    // Lives in the subfolder only, which lets the test see which directory an answer is for.
    tree().addFile(folder, "inside.txt", 1);
    auto state = AFFileStateManager::sharedManager();

    // Empty cache, no directory: the first page of the root from the service, which fills the cache.
    Refresh r = refresh(QString(), false);
    ASSERT_FALSE(r.error);
    EXPECT_TRUE(r.onMain);
    EXPECT_EQ(r.names, (QStringList{"Docs", "a.txt", "b.txt"}));
    ASSERT_EQ(listRequests(), 1);
    const QUrlQuery query = requests("webapi", "/files").last().query;
    // No directory was given, so the request asks for the root, "0".
    EXPECT_EQ(query.queryItemValue("cid"), "0");
    EXPECT_EQ(query.queryItemValue("offset"), "0");
    EXPECT_EQ(query.queryItemValue("limit"), "100");
    EXPECT_EQ(query.queryItemValue("o"), "file_name");
    EXPECT_EQ(query.queryItemValue("asc"), "1");
    ASSERT_TRUE(state->getCachedFileState(b));
    EXPECT_TRUE(state->getCachedFileState(b)->isStarred());

    // A filled cache answers without a request, whatever the directory.
    r = refresh(folder, false);
    ASSERT_FALSE(r.error);
    EXPECT_TRUE(r.onMain);
    // Sorted first, as nothing here fixes the order in which the cache lists its files.
    r.names.sort();
    EXPECT_EQ(r.names, (QStringList{"Docs", "a.txt", "b.txt"}));
    EXPECT_EQ(listRequests(), 1);

    // Forced: the service, for the directory asked.
    r = refresh(folder, true);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.names, QStringList{"inside.txt"});
    ASSERT_EQ(listRequests(), 2);
    EXPECT_EQ(requests("webapi", "/files").last().query.queryItemValue("cid"), folder);

    // A failing service hands its error over and caches nothing.
    state->clearAllCachedStates();
    // The reply has status 200 and reports its failure in the body through "state", so the error
    // has to be read from there.
    tree().script("/files", standin::ScriptedReply{200, R"({"state":false,"errno":20001,"error":"目录不存在"})", {}, 1});
    r = refresh("0", false);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(r.names.isEmpty());
    EXPECT_TRUE(state->getCachedFilesForDirectory("0").isEmpty());
}

} // namespace
