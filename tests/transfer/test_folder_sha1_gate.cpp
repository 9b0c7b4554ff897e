// The SHA-1 gate of folder children: one download per content over all folders, waiting children
// listed once with their own folder, and releases that pass over folders no longer running.
#include "transfer/AFFolderSHA1Gate.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

AFFileNodePtr child(const QString &id) { return AFFileNode::create(id, QStringLiteral("root"), id + QStringLiteral(".bin")); }

TEST(FolderSHA1Gate, OneChildPerContentAndEachWaitingChildListedOnceWithItsFolder)
{
    AFFolderSHA1Gate gate;
    const auto a = child("a"), b = child("b"), c = child("c");
    EXPECT_EQ(gate.enter("S", a, "F1"), AFFolderSHA1Gate::Entry::Entered);
    EXPECT_EQ(gate.enter("T", c, "F1"), AFFolderSHA1Gate::Entry::Entered) << "another content is not held back";
    EXPECT_EQ(gate.enter("S", b, "F2"), AFFolderSHA1Gate::Entry::Delayed);
    EXPECT_EQ(gate.enter("S", b, "F2"), AFFolderSHA1Gate::Entry::AlreadyListed);
    EXPECT_EQ(gate.enter("S", c, "F1"), AFFolderSHA1Gate::Entry::Delayed);
    EXPECT_TRUE(gate.isListed("S", "b", "F2"));
    EXPECT_FALSE(gate.isListed("S", "b", "F1"));

    // The release gives the oldest entry, with the folder it belongs to.
    const auto released = gate.release("S", [](const AFFolderSHA1Gate::Waiting &) { return true; });
    ASSERT_TRUE(released);
    EXPECT_EQ(released->child, b);
    EXPECT_EQ(released->folderTaskID, "F2");
    EXPECT_FALSE(gate.isHeld("S"));
    // Only the first waiting child started; the next release starts the next one.
    EXPECT_TRUE(gate.isListed("S", "c", "F1"));
    const auto next = gate.release("S", [](const AFFolderSHA1Gate::Waiting &) { return true; });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->child, c);
    EXPECT_FALSE(gate.release("S", [](const AFFolderSHA1Gate::Waiting &) { return true; }));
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
        gate.enter("S", child("w"), "F0");
        gate.enter("S", child("x"), "F1");
        gate.enter("S", child("y"), "F2");
        gate.enter("S", child("z"), "F3");
        const auto released = gate.release("S", [&](const AFFolderSHA1Gate::Waiting &w) { return row.running.contains(w.folderTaskID); });
        EXPECT_EQ(released ? released->child->fileID() : QString(), QString::fromLatin1(row.expected));
        qsizetype left = 0;
        while (gate.release("S", [](const AFFolderSHA1Gate::Waiting &) { return true; }))
            ++left;
        EXPECT_EQ(left, row.left);
    }
}

TEST(FolderSHA1Gate, ForgettingFreesTheContentAndDropsItsList)
{
    AFFolderSHA1Gate gate;
    gate.enter("S", child("a"), "F1");
    gate.enter("S", child("b"), "F1");
    gate.enter("T", child("c"), "F2");
    EXPECT_EQ(gate.heldAmong({"S", "T", "U"}), (QSet<QString>{"S", "T"}));
    const QList<AFFolderSHA1Gate::Waiting> dropped = gate.forget({"S"});
    ASSERT_EQ(dropped.size(), 1) << "the children that waited come back to the caller";
    EXPECT_EQ(dropped[0].child->fileID(), "b");
    EXPECT_EQ(dropped[0].folderTaskID, "F1");
    EXPECT_FALSE(gate.isHeld("S"));
    EXPECT_FALSE(gate.isListed("S", "b", "F1"));
    EXPECT_FALSE(gate.release("S", [](const AFFolderSHA1Gate::Waiting &) { return true; }));
    EXPECT_TRUE(gate.isHeld("T"));
}

} // namespace
