// Addresses asked ahead for a folder's next children: a start takes the answer (at once, or when
// it comes), never one of an earlier run or one too old, and a pause keeps only the starts that
// wait. The scheduler's look at the next children changes nothing in its order.
#include "transfer/AFChildAddressPrefetch.h"
#include "transfer/AFFolderChildIndex.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

using Reply = AFChildAddressPrefetch::Reply;

Reply replyFor(const QString &fileID) { return {fileID, QStringLiteral("http://127.0.0.1/file/") + fileID, {}, fileID + QStringLiteral(".bin"), std::nullopt}; }

TEST(ChildAddressPrefetch, AStartTakesOnlyAFreshAnswerOfItsOwnRun)
{
    struct Row {
        const char *name;
        bool answerFirst;   // the answer arrives before the start claims it
        quint64 claimRun;   // the run of the start (asked in run 1)
        qint64 claimAtMs;   // asked at 1000
        bool taken;         // the start takes the entry
        bool deliveredNow;  // ... and has its address on return
    };
    const qint64 old = 1000 + AFChildAddressPrefetch::kMaxAnswerAgeMs + 1;
    const Row rows[] = {
        {"answered, then started", true, 1, 1500, true, true},
        {"started while asking: the answer is handed over", false, 1, 1500, true, false},
        {"an answer of an earlier run", true, 2, 1500, false, false},
        {"a start of a later run while asking", false, 2, 1500, false, false},
        {"an answer too old", true, 1, old, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AFChildAddressPrefetch prefetch;
        ASSERT_TRUE(prefetch.beginAsking("F", "c1", 1, 1000));
        EXPECT_FALSE(prefetch.beginAsking("F", "c1", 1, 1001)) << "asked once";
        if (row.answerFirst)
            prefetch.answer("F", "c1", 1, replyFor("c1"));
        std::optional<Reply> got;
        const bool taken = prefetch.claim("F", "c1", row.claimRun, row.claimAtMs, [&](const Reply &r) { got = r; });
        EXPECT_EQ(taken, row.taken);
        EXPECT_EQ(got.has_value(), row.deliveredNow);
        if (!row.answerFirst)
            prefetch.answer("F", "c1", 1, replyFor("c1"));
        if (row.taken) {
            ASSERT_TRUE(got) << "the start has its address once the answer came";
            EXPECT_EQ(got->url, QStringLiteral("http://127.0.0.1/file/c1"));
            EXPECT_EQ(got->fileName, QStringLiteral("c1.bin"));
        } else {
            EXPECT_FALSE(got) << "a start that was refused asks itself";
        }
        EXPECT_FALSE(prefetch.claim("F", "c1", row.claimRun, row.claimAtMs, [](const Reply &) {}))
            << "an entry serves one start";
        EXPECT_EQ(prefetch.unclaimedCount("F"), 0);
    }
}

TEST(ChildAddressPrefetch, APauseDropsTheAnswersNobodyWaitsForAndKeepsTheWaitingStarts)
{
    AFChildAddressPrefetch prefetch;
    ASSERT_TRUE(prefetch.beginAsking("F", "waiting", 1, 0));
    ASSERT_TRUE(prefetch.beginAsking("F", "asked", 1, 0));
    ASSERT_TRUE(prefetch.beginAsking("F", "answered", 1, 0));
    ASSERT_TRUE(prefetch.beginAsking("G", "other", 1, 0));
    prefetch.answer("F", "answered", 1, replyFor("answered"));
    int delivered = 0;
    ASSERT_TRUE(prefetch.claim("F", "waiting", 1, 10, [&](const Reply &r) {
        ++delivered;
        EXPECT_EQ(r.fileID, QStringLiteral("waiting"));
    }));
    EXPECT_EQ(prefetch.unclaimedCount("F"), 2);
    EXPECT_EQ(prefetch.unclaimedCount("G"), 1);

    prefetch.forgetFolder("F");
    EXPECT_EQ(prefetch.unclaimedCount("F"), 0);
    EXPECT_EQ(prefetch.unclaimedCount("G"), 1) << "another folder keeps its entries";
    EXPECT_FALSE(prefetch.claim("F", "answered", 1, 10, [](const Reply &) { ADD_FAILURE() << "dropped"; }));
    prefetch.answer("F", "asked", 1, replyFor("asked")); // nobody asked for it any more: dropped
    EXPECT_FALSE(prefetch.claim("F", "asked", 1, 10, [](const Reply &) { ADD_FAILURE() << "dropped"; }));
    prefetch.answer("F", "waiting", 1, replyFor("waiting"));
    EXPECT_EQ(delivered, 1) << "the start that waited still gets its answer";

    // An error is an answer as any other: the start sees it as its own request's.
    ASSERT_TRUE(prefetch.beginAsking("F", "refused", 2, 0));
    Reply refused = replyFor("refused");
    refused.error = platform::Error(QStringLiteral("test"), 50003, QStringLiteral("文件不存在"));
    prefetch.answer("F", "refused", 2, refused);
    std::optional<Reply> got;
    ASSERT_TRUE(prefetch.claim("F", "refused", 2, 10, [&](const Reply &r) { got = r; }));
    ASSERT_TRUE(got && got->error);
    EXPECT_EQ(got->error->code, 50003);
}

TEST(FolderChildIndex, TheNextChildrenAreSeenSmallestFirstWithoutBeingTaken)
{
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("pc"), QStringLiteral("/tmp/f"));
    ASSERT_TRUE(task);
    AFFileNodeList children;
    const qint64 sizes[] = {50, 10, 40, 20, 30, 60};
    for (int i = 0; i < 6; ++i) {
        auto child = AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("root"), QStringLiteral("c%1.bin").arg(i));
        child->setFileSize(sizes[i]);
        children.append(child);
    }
    task->setChildFiles(children);
    for (const AFFileNodePtr &child : children)
        task->updateChildFileStatus(AFTransferTask::Waiting, child->fileID());
    AFFolderChildIndex index;
    index.rebuild(*task);
    const auto ids = [](const AFFileNodeList &list) {
        QStringList out;
        for (const AFFileNodePtr &child : list)
            out.append(child->fileID());
        return out;
    };
    const auto none = [](const AFFileNodePtr &) { return false; };
    const auto skipC3 = [](const AFFileNodePtr &child) { return child->fileID() == QStringLiteral("c3"); };
    EXPECT_EQ(ids(index.peekPending(*task, 3, none)), QStringList({"c1", "c3", "c4"}));
    EXPECT_EQ(ids(index.peekPending(*task, 3, skipC3)), QStringList({"c1", "c4", "c2"}));
    EXPECT_EQ(ids(index.peekPending(*task, 0, none)), QStringList());
    // A child no longer waiting is not among them; what was seen is what is taken next.
    task->updateChildFileStatus(AFTransferTask::Running, QStringLiteral("c1"));
    const QStringList seen = ids(index.peekPending(*task, 2, none));
    EXPECT_EQ(seen, QStringList({"c3", "c4"}));
    EXPECT_EQ(ids(index.takeAdmissible(*task, 2, none)), seen);
    EXPECT_EQ(ids(index.peekPending(*task, 5, none)), QStringList({"c2", "c0", "c5"}));
}

} // namespace
