// The SHA-1 gate of folder children: one download per content over all folders, waiting children
// listed once with their own folder, releases that pass over folders no longer running, and holds
// that belong to one child of one folder.
#include "transfer/AFFolderSHA1Gate.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

AFFileNodePtr child(const QString &id) { return AFFileNode::create(id, QStringLiteral("root"), id + QStringLiteral(".bin")); }

const auto anyone = [](const AFFolderSHA1Gate::Waiting &) { return true; };

TEST(FolderSHA1Gate, OneChildPerContentAndEachWaitingChildListedOnceWithItsFolder)
{
    AFFolderSHA1Gate gate;
    const auto a = child("a"), b = child("b"), c = child("c");
    EXPECT_EQ(gate.enter("S", a, "F1"), AFFolderSHA1Gate::Entry::Entered);
    EXPECT_EQ(gate.enter("T", c, "F1"), AFFolderSHA1Gate::Entry::Entered) << "another content is not held back";
    EXPECT_EQ(gate.enter("S", b, "F2"), AFFolderSHA1Gate::Entry::Delayed);
    EXPECT_EQ(gate.enter("S", b, "F2"), AFFolderSHA1Gate::Entry::AlreadyListed);
    EXPECT_EQ(gate.enter("S", c, "F1"), AFFolderSHA1Gate::Entry::Delayed);
    EXPECT_EQ(gate.enter("S", a, "F1"), AFFolderSHA1Gate::Entry::Entered) << "the holder does not wait behind itself";
    EXPECT_TRUE(gate.isListed("S", "b", "F2"));
    EXPECT_FALSE(gate.isListed("S", "b", "F1"));

    // The release gives the oldest entry, with the folder it belongs to.
    const auto released = gate.release("S", a, "F1", anyone);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->child, b);
    EXPECT_EQ(released->folderTaskID, "F2");
    EXPECT_FALSE(gate.isHeld("S"));
    // Only the first waiting child started; its own release starts the next one.
    EXPECT_TRUE(gate.isListed("S", "c", "F1"));
    EXPECT_EQ(gate.enter("S", b, "F2"), AFFolderSHA1Gate::Entry::Entered);
    const auto next = gate.release("S", b, "F2", anyone);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->child, c);
    EXPECT_FALSE(gate.nextWaiting("S", anyone));
}

TEST(FolderSHA1Gate, AReleasePassesOverFoldersThatNoLongerRun)
{
    const struct {
        const char *name;
        QSet<QString> running; // folders that still run
        const char *expected;  // the child started, or "" for none
        qsizetype left;        // entries still waiting
    } rows[] = {
        {"the first folder runs", {"F1", "F2", "F3"}, "x", 2},
        {"the first folder is gone", {"F2", "F3"}, "y", 1},
        {"only the last runs", {"F3"}, "z", 0},
        {"none runs", {}, "", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AFFolderSHA1Gate gate;
        const auto holder = child("w");
        gate.enter("S", holder, "F0");
        gate.enter("S", child("x"), "F1");
        gate.enter("S", child("y"), "F2");
        gate.enter("S", child("z"), "F3");
        const auto released = gate.release("S", holder, "F0", [&](const AFFolderSHA1Gate::Waiting &w) {
            return row.running.contains(w.folderTaskID);
        });
        EXPECT_EQ(released ? released->child->fileID() : QString(), QString::fromLatin1(row.expected));
        qsizetype left = 0;
        while (gate.nextWaiting("S", anyone))
            ++left;
        EXPECT_EQ(left, row.left);
    }
}

// Two folders over the same cloud folder hold children of one identifier and one content: what
// one folder's child or the folder itself does leaves the other folder's hold alone.
TEST(FolderSHA1Gate, AHoldBelongsToOneChildOfOneFolder)
{
    struct Gate {
        AFFolderSHA1Gate gate;
        AFFileNodePtr first = child("a");  // of F1, holds S
        AFFileNodePtr second = child("a"); // of F2, the same identifier, waits for S
        Gate()
        {
            gate.enter("S", first, "F1");
            gate.enter("S", second, "F2");
        }
    };
    {
        SCOPED_TRACE("the twin of the other folder fails before it downloads");
        Gate g;
        EXPECT_FALSE(g.gate.release("S", g.second, "F2", anyone));
        EXPECT_TRUE(g.gate.isHeldBy("S", g.first, "F1"));
        EXPECT_FALSE(g.gate.isListed("S", "a", "F2")) << "its own place goes";
    }
    {
        SCOPED_TRACE("a child of the holder's folder with another record releases nothing");
        Gate g;
        EXPECT_FALSE(g.gate.release("S", child("a"), "F1", anyone));
        EXPECT_TRUE(g.gate.isHeldBy("S", g.first, "F1"));
        EXPECT_TRUE(g.gate.isListed("S", "a", "F2"));
    }
    {
        SCOPED_TRACE("the other folder is paused, started again or cancelled");
        Gate g;
        EXPECT_EQ(g.gate.forgetFolder("F2"), QSet<QString>());
        EXPECT_TRUE(g.gate.isHeldBy("S", g.first, "F1"));
        EXPECT_FALSE(g.gate.isListed("S", "a", "F2"));
    }
    {
        SCOPED_TRACE("the holder's folder is paused");
        Gate g;
        EXPECT_EQ(g.gate.forgetFolder("F1"), QSet<QString>{"S"});
        EXPECT_FALSE(g.gate.isHeld("S"));
        const auto next = g.gate.nextWaiting("S", anyone);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->child, g.second);
        EXPECT_EQ(next->folderTaskID, "F2");
    }
    {
        SCOPED_TRACE("the holder was named anew by its address reply");
        Gate g;
        g.first->setFileID("renamed");
        const auto next = g.gate.release("S", g.first, "F1", anyone);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->child, g.second);
    }
}

TEST(FolderSHA1Gate, ForgettingAFolderFreesItsContentsAndDropsItsWaitingChildren)
{
    AFFolderSHA1Gate gate;
    gate.enter("S", child("a"), "F1");
    gate.enter("S", child("b"), "F1");
    gate.enter("T", child("c"), "F2");
    gate.enter("T", child("d"), "F1");
    EXPECT_EQ(gate.forgetFolder("F1"), QSet<QString>{"S"});
    EXPECT_FALSE(gate.isHeld("S"));
    EXPECT_FALSE(gate.isListed("S", "b", "F1"));
    EXPECT_FALSE(gate.isListed("T", "d", "F1"));
    EXPECT_FALSE(gate.nextWaiting("S", anyone));
    EXPECT_TRUE(gate.isHeld("T"));
}

} // namespace
