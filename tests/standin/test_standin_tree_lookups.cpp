// The stand-in drive's look-ups by content and by name stay true through every change of the
// drive: a file is found by its content only while it is live, and by its name only in the folder
// it is in now, under the name it has now.
#include "tools/standin/remote_tree.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonObject>
#include <QTimeZone>

#include <functional>

namespace {

// Holds the letters A to F in upper case, so the toLower() look-up further down really asks with a
// different spelling.
const QString kSha = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
const QString kOtherSha = QStringLiteral("89ABCDEF0123456789ABCDEF0123456789ABCDEF");

// A drive with a folder A holding one file of content kSha, 100 bytes, named "a.bin", and an
// empty folder B.
struct Drive {
    standin::RemoteTree tree;
    QString folderA;
    QString folderB;
    QString file;

    // The identifier "0" stands for the root here, so A and B sit side by side at the top. The
    // identifiers kept in the fields let a row name its entry after a rename or a move.
    Drive()
    {
        folderA = tree.addFolder(QStringLiteral("0"), QStringLiteral("A"));
        folderB = tree.addFolder(QStringLiteral("0"), QStringLiteral("B"));
        file = tree.addFile(folderA, QStringLiteral("a.bin"), 100, kSha);
    }
};

// One row: a change made to a fresh Drive, then what the look-ups must answer. The fields are
// filled by position, so reordering them changes the meaning of every row.
struct Case {
    const char *name;
    std::function<void(Drive &)> change;
    bool foundByContent;      // kSha, 100 bytes
    bool foundByOtherContent; // kOtherSha, 100 bytes
    const char *folder;       // "A" or "B": where "a.bin" or "b.bin" is looked for
    const char *fileName;
    bool foundByName;
};

TEST(StandinTreeLookups, FollowEveryChangeOfTheDrive)
{
    // Recycling differs by level. A recycled file leaves both look-ups, while recycling folder A
    // hides the file from the content look-up but still leaves "a.bin" to be found by name inside
    // A.
    const Case cases[] = {
        {"as added", [](Drive &) {}, true, false, "A", "a.bin", true},
        {"hidden", [](Drive &d) { d.tree.update(d.file, [](standin::RemoteEntry &e) { e.hidden = true; }); }, true, false,
         "A", "a.bin", true},
        {"recycled", [](Drive &d) { d.tree.recycle(d.file); }, false, false, "A", "a.bin", false},
        {"its folder recycled", [](Drive &d) { d.tree.recycle(d.folderA); }, false, false, "A", "a.bin", true},
        {"recycled and put back",
         [](Drive &d) {
             d.tree.recycle(d.file);
             d.tree.revert(d.file);
         },
         true, false, "A", "a.bin", true},
        {"put back after its folder was purged",
         [](Drive &d) {
             // Recycled on its own first, the file outlives the purge of A; a file still in A goes
             // with it, as the next row shows. With A gone, revert() has no old parent to use, so
             // the content is found again but A has no "a.bin".
             d.tree.recycle(d.file);
             d.tree.purge(d.folderA);
             d.tree.revert(d.file); // into the root
         },
         true, false, "A", "a.bin", false},
        {"purged with its folder", [](Drive &d) { d.tree.purge(d.folderA); }, false, false, "A", "a.bin", false},
        {"moved: gone from the old folder", [](Drive &d) { d.tree.move(d.file, d.folderB); }, true, false, "A", "a.bin",
         false},
        {"moved: in the new folder", [](Drive &d) { d.tree.move(d.file, d.folderB); }, true, false, "B", "a.bin", true},
        {"renamed: the old name", [](Drive &d) { d.tree.rename(d.file, QStringLiteral("b.bin")); }, true, false, "A",
         "a.bin", false},
        {"renamed: the new name", [](Drive &d) { d.tree.rename(d.file, QStringLiteral("b.bin")); }, true, false, "A",
         "b.bin", true},
        {"content changed",
         [](Drive &d) { d.tree.update(d.file, [](standin::RemoteEntry &e) { e.sha1 = kOtherSha; }); }, false, true, "A",
         "a.bin", true},
        {"size changed", [](Drive &d) { d.tree.update(d.file, [](standin::RemoteEntry &e) { e.size = 101; }); }, false,
         false, "A", "a.bin", true},
        {"moved by an update",
         [](Drive &d) { d.tree.update(d.file, [&d](standin::RemoteEntry &e) { e.parentID = d.folderB; }); }, true, false,
         "B", "a.bin", true},
        {"copied, then the original recycled",
         [](Drive &d) {
             // Two live files share the content for a moment. Recycling the original must take out
             // just that one, leaving the copy in B to answer by content and by name.
             d.tree.copy(d.file, d.folderB);
             d.tree.recycle(d.file);
         },
         true, false, "B", "a.bin", true},
        {"restored from a snapshot taken before it was renamed",
         [](Drive &d) {
             const QJsonObject before = d.tree.snapshot();
             d.tree.rename(d.file, QStringLiteral("b.bin"));
             // A failed ASSERT returns from this lambda, not from the test: the loop goes on to
             // the expectations, which then run on a drive that was not restored.
             ASSERT_TRUE(d.tree.restore(before));
         },
         true, false, "A", "a.bin", true},
        {"restored: the later name is gone",
         [](Drive &d) {
             // Pairs with the row above: restoring must bring back the old name and also drop the
             // one given after the snapshot, or the look-up by name would answer for both.
             const QJsonObject before = d.tree.snapshot();
             d.tree.rename(d.file, QStringLiteral("b.bin"));
             ASSERT_TRUE(d.tree.restore(before));
         },
         true, false, "A", "b.bin", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive for each row keeps one change from leaking into the next, so rows can be
        // added or reordered freely.
        Drive d;
        c.change(d);
        // Wrapped in QLatin1String to compare the text; == on the bare pointers would compare
        // addresses.
        const QString folder = QLatin1String(c.folder) == QLatin1String("A") ? d.folderA : d.folderB;
        EXPECT_EQ(d.tree.fileWithContent(kSha, 100).has_value(), c.foundByContent);
        // The answer must not depend on the case of the hash's letters, whether the file is found
        // or not.
        EXPECT_EQ(d.tree.fileWithContent(kSha.toLower(), 100).has_value(), c.foundByContent);
        EXPECT_EQ(d.tree.fileWithContent(kOtherSha, 100).has_value(), c.foundByOtherContent);
        EXPECT_EQ(d.tree.childNamed(folder, QLatin1String(c.fileName), false).has_value(), c.foundByName);
        // The last argument asks for a folder (true) or a file (false). The entry looked for is a
        // file in each row, so asking for a folder must find nothing even where the line above
        // succeeds.
        EXPECT_FALSE(d.tree.childNamed(folder, QLatin1String(c.fileName), true).has_value()) << "a file is not a folder";
    }
}

// A pick code names its entry until the entry is in the recycle bin or gone; a copy has one of its
// own.
TEST(StandinTreeLookups, APickCodeFindsItsEntryWhileTheEntryIsOutOfTheRecycleBin)
{
    struct PickCase {
        const char *name;
        std::function<void(Drive &)> change;
        // Whether the code read before the change still finds an entry after it.
        bool found;
    };
    const PickCase cases[] = {
        {"as added", [](Drive &) {}, true},
        {"hidden", [](Drive &d) { d.tree.update(d.file, [](standin::RemoteEntry &e) { e.hidden = true; }); }, true},
        {"renamed and moved",
         [](Drive &d) {
             d.tree.rename(d.file, QStringLiteral("b.bin"));
             d.tree.move(d.file, d.folderB);
         },
         true},
        {"recycled", [](Drive &d) { d.tree.recycle(d.file); }, false},
        {"recycled and put back",
         [](Drive &d) {
             d.tree.recycle(d.file);
             d.tree.revert(d.file);
         },
         true},
        {"purged with its folder", [](Drive &d) { d.tree.purge(d.folderA); }, false},
        {"copied, then the original recycled",
         [](Drive &d) {
             // Unlike the look-up by content, the copy does not step in here: the original's code
             // finds nothing once the original is recycled.
             d.tree.copy(d.file, d.folderB);
             d.tree.recycle(d.file);
         },
         false},
        {"restored from a snapshot taken before it was purged",
         [](Drive &d) {
             const QJsonObject before = d.tree.snapshot();
             d.tree.purge(d.folderA);
             ASSERT_TRUE(d.tree.restore(before));
         },
         true},
    };
    for (const PickCase &c : cases) {
        SCOPED_TRACE(c.name);
        Drive d;
        // Read before the change, because a row may purge the entry and leave nothing to read the
        // code from.
        const QString pickCode = d.tree.entry(d.file)->pickCode;
        ASSERT_FALSE(pickCode.isEmpty());
        c.change(d);
        const auto found = d.tree.entryByPickCode(pickCode);
        // ASSERT rather than EXPECT: a wrong answer ends the test here. When an entry is found,
        // its identifier must still be the original's, also after a rename, a move or a restore.
        ASSERT_EQ(found.has_value(), c.found);
        if (found)
            EXPECT_EQ(found->id, d.file);
    }

    // Checked outside the table, since it needs the identifier that copy() returns.
    Drive d;
    const auto copy = d.tree.copy(d.file, d.folderB);
    ASSERT_TRUE(copy.has_value());
    const QString copyPickCode = d.tree.entry(*copy)->pickCode;
    EXPECT_NE(copyPickCode, d.tree.entry(d.file)->pickCode);
    ASSERT_TRUE(d.tree.entryByPickCode(copyPickCode).has_value());
    EXPECT_EQ(d.tree.entryByPickCode(copyPickCode)->id, *copy);
    EXPECT_FALSE(d.tree.entryByPickCode(QStringLiteral("pc-none")).has_value());
}

TEST(StandinTreeLookups, ContentAndFolderAnswersMatchAWalkOfTheDrive)
{
    standin::RemoteTree tree;
    const QString a = tree.addFolder(QStringLiteral("0"), QStringLiteral("A"));
    const QString inner = tree.addFolder(a, QStringLiteral("inner"));
    // Added before the one in the root, so it has the lower identifier although it lies two
    // folders deep: depth must not decide which holder answers.
    const QString first = tree.addFile(inner, QStringLiteral("x.bin"), 100, kSha);
    const QString second = tree.addFile(QStringLiteral("0"), QStringLiteral("y.bin"), 100, kSha);
    // Differs in hash and size, so it takes no part in the content look-ups; it is here for the
    // listing and the count.
    tree.addFile(inner, QStringLiteral("w.bin"), 5, kOtherSha);
    tree.addFolder(inner, QStringLiteral("sub"));

    // Several holders: the lowest identifier answers.
    ASSERT_TRUE(tree.fileWithContent(kSha, 100).has_value());
    EXPECT_EQ(tree.fileWithContent(kSha, 100)->id, first);
    // Recycling the folder takes x.bin out of the content look-up, so the next holder, y.bin in
    // the root, must answer.
    tree.recycle(inner);
    EXPECT_EQ(tree.fileWithContent(kSha, 100)->id, second);

    // A folder's children: folders first, then by name, as before the look-ups were kept.
    tree.revert(inner);
    QStringList names;
    for (const standin::RemoteEntry &e : tree.children(inner))
        names << e.name;
    // The entries were added as x.bin, w.bin, sub, so an answer in order of insertion would fail.
    EXPECT_EQ(names, (QStringList{QStringLiteral("sub"), QStringLiteral("w.bin"), QStringLiteral("x.bin")}));
    EXPECT_EQ(tree.childNamed(a, QStringLiteral("inner"), true), inner);
    // The four are inner, x.bin, w.bin and sub: A itself is not counted, and y.bin lies outside
    // it.
    EXPECT_EQ(tree.descendants(a).size(), 4);
}

} // namespace

// A seeded drive reads the same in every run; what a person adds to a running service is dated
// when it is added.
TEST(StandinTree, ItemsAreDatedByTheirIdentifiersUntilTheWallClockIsTurnedOn)
{
    // A new tree starts with the wall clock off, so the first file gets a date from before 2024
    // whenever the test runs.
    standin::RemoteTree tree;
    const auto seeded = tree.entry(tree.addFile(QStringLiteral("0"), QStringLiteral("seeded.txt"), 10));
    ASSERT_TRUE(seeded);
    EXPECT_LT(seeded->createTime, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
    EXPECT_EQ(seeded->createTime, seeded->modifyTime);

    tree.stampWithWallClock();
    // The two clock readings bracket both additions. Times are whole seconds, so a stamp may equal
    // either reading, hence GE and LE rather than strict comparisons.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto file = tree.entry(tree.addFile(QStringLiteral("0"), QStringLiteral("today.txt"), 10));
    const auto folder = tree.entry(tree.addFolder(QStringLiteral("0"), QStringLiteral("today")));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(file && folder);
    for (const standin::RemoteEntry &e : {*file, *folder}) {
        EXPECT_GE(e.createTime, before) << e.name.toStdString();
        EXPECT_LE(e.createTime, after) << e.name.toStdString();
        EXPECT_EQ(e.modifyTime, e.createTime) << e.name.toStdString();
    }
}
