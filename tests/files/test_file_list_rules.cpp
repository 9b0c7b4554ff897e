/*
 * Tests the list rules on their own, as plain functions and values without a manager or a service.
 * Sorting and filtering run over one small sample of folders and files, whose names, sizes, times
 * and kinds are chosen so that each sort key gives its own order. Paging is tested as a small
 * state machine: each case replays a list of steps and then reads the current page, whether more
 * may follow and which page to load next.
 */
#include "files/AFFileListPaging.h"
#include "files/AFFileListSorting.h"
#include "model/AFFileNode.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

namespace {

// The name doubles as the identifier. The minute is added to a fixed start time, so records are
// ordered in time by small numbers: minute 4 is 240 seconds after minute 0.
AFFileNodePtr record(const char *name, bool folder, qint64 size, qint64 minute, qint64 kind)
{
    auto node = AFFileNode::create(QString::fromUtf8(name), QStringLiteral("p"), QString::fromUtf8(name), folder);
    node->setFileSize(size);
    node->setModifyTime(QDateTime::fromSecsSinceEpoch(1700000000 + minute * 60, Qt::UTC));
    node->setFileType(kind);
    return node;
}

QStringList listNames(const AFFileNodeList &list)
{
    QStringList out;
    for (const auto &n : list)
        out << n->fileName();
    return out;
}

// Two folders and three files, in load order.
AFFileNodeList sample()
{
    // Load order differs from every sorted order below. The two folders tie on size 0, and two
    // images tie on kind, which shows how ties are settled.
    return {record("Folder10", true, 0, 3, AFFileNode::KindFolder), record("a10", false, 300, 2, AFFileNode::KindImage),
            record("folder2", true, 0, 1, AFFileNode::KindFolder), record("B1", false, 200, 0, AFFileNode::KindImage),
            record("a2", false, 100, 4, AFFileNode::KindDocument)};
}

TEST(FileListSortTest, EveryKeyInBothDirections)
{
    // Direction 0 is ascending; 1 and also -3 are descending. Keys without a meaning, 7 and -1
    // here, sort like the default. Ties differ by key: equal sizes keep load order both ways,
    // while equal kinds are ordered by name and turn round with the direction, so a10, B1 becomes
    // B1, a10.
    const struct {
        qint64 key, direction;
        QStringList order;
    } cases[] = {
        // Names by value of their numbers, ignoring case.
        {AFFileListSortName, 0, {"a2", "a10", "B1", "folder2", "Folder10"}},
        {AFFileListSortName, 1, {"Folder10", "folder2", "B1", "a10", "a2"}},
        // Equal sizes keep their load order in both directions.
        {AFFileListSortSize, 0, {"Folder10", "folder2", "a2", "B1", "a10"}},
        {AFFileListSortSize, 1, {"a10", "B1", "a2", "Folder10", "folder2"}},
        {AFFileListSortModifyTime, 0, {"B1", "folder2", "a10", "Folder10", "a2"}},
        {AFFileListSortModifyTime, 1, {"a2", "Folder10", "a10", "folder2", "B1"}},
        // Equal kinds by name; descending reverses both.
        {AFFileListSortKind, 0, {"folder2", "Folder10", "a10", "B1", "a2"}},
        {AFFileListSortKind, 1, {"a2", "B1", "a10", "Folder10", "folder2"}},
        // Folders first whatever the direction.
        {AFFileListSortDefault, 0, {"folder2", "Folder10", "a2", "a10", "B1"}},
        {AFFileListSortDefault, 1, {"Folder10", "folder2", "B1", "a10", "a2"}},
        {AFFileListSortDefault, -3, {"Folder10", "folder2", "B1", "a10", "a2"}},
        {7, 0, {"folder2", "Folder10", "a2", "a10", "B1"}},
        {-1, 1, {"Folder10", "folder2", "B1", "a10", "a2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " direction " << c.direction);
        EXPECT_EQ(listNames(AFSortFileList(sample(), c.key, c.direction)), c.order);
    }
}

TEST(FileListSortTest, ComparatorAndEdgeLists)
{
    const auto two = record("x2", false, 0, 0, 0), ten = record("x10", false, 0, 0, 0);
    const auto folder = record("z", true, 0, 0, 1);
    // With the default key the folder "z" precedes "x10" in both directions: only the order inside
    // each group is reversed. A null record compares as greater, so it goes to the end instead of
    // being dereferenced.
    const struct {
        qint64 key, direction;
        AFFileNodePtr a, b;
        int sign;
    } cases[] = {
        {AFFileListSortName, 0, two, ten, -1},
        {AFFileListSortName, 1, two, ten, 1},
        {AFFileListSortName, 0, two, two, 0},
        {AFFileListSortDefault, 0, ten, folder, 1},
        {AFFileListSortDefault, 1, ten, folder, 1},
        {AFFileListSortDefault, 1, folder, ten, -1},
        {AFFileListSortName, 0, nullptr, two, 1}, // a missing record last
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " direction " << c.direction);
        const int result = AFFileListComparatorFor(c.key, c.direction)(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since a comparator's contract is the sign and not the
        // size of the number.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    EXPECT_TRUE(AFSortFileList({}, AFFileListSortName, 0).isEmpty());
    EXPECT_EQ(AFSortFileList({two}, AFFileListSortName, 0), AFFileNodeList{two});
}

TEST(FileListFilterTest, KindsAndKeywords)
{
    using Kinds = std::optional<QList<qint64>>;
    // No kind list and an empty one both let everything through, whereas a list holding just the
    // unknown kind 42 keeps nothing. Kind and keyword must both match: kind 1 keeps two folders,
    // and "2" leaves folder2. The kept records stay in load order.
    const struct {
        const char *name;
        Kinds kinds;
        const char *keyword;
        QStringList kept;
    } cases[] = {
        {"nothing set", std::nullopt, "", {"Folder10", "a10", "folder2", "B1", "a2"}},
        {"empty kind list", Kinds(QList<qint64>{}), "", {"Folder10", "a10", "folder2", "B1", "a2"}},
        {"images", Kinds(QList<qint64>{AFFileNode::KindImage}), "", {"a10", "B1"}},
        {"images and documents", Kinds(QList<qint64>{2, 5}), "", {"a10", "B1", "a2"}},
        {"unknown kind", Kinds(QList<qint64>{42}), "", {}},
        {"keyword of another case", std::nullopt, "FOLDER", {"Folder10", "folder2"}},
        {"keyword inside the name", std::nullopt, "1", {"Folder10", "a10", "B1"}},
        {"kind and keyword together", Kinds(QList<qint64>{1}), "2", {"folder2"}},
        {"no match", std::nullopt, "xyz", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AFFileListFilter filter{c.kinds, QString::fromUtf8(c.keyword)};
        EXPECT_EQ(listNames(AFFilterFileList(sample(), filter)), c.kept);
    }
}

TEST(FileListFilterTest, LetterCaseBeyondAscii)
{
    // Accented Latin and Greek letters must match across case too, which a comparison limited to
    // ASCII would miss. An empty part is found in any text, but nothing is found in an empty text,
    // and a part longer than the text never matches.
    const struct {
        const char *text, *part;
        bool contains;
    } cases[] = {
        {"Été à Paris.txt", "été", true}, {"ÉTÉ", "été", true}, {"Ωμέγα", "ΩΜΈΓΑ", true},
        {"报告2024.docx", "报告", true},  {"anything", "", true}, {"", "a", false},
        {"report", "reports", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AFTextContainsIgnoringCase(QString::fromUtf8(c.text), QString::fromUtf8(c.part)), c.contains);
    }
}

TEST(FileListPagingTest, PagesMoreAndRetries)
{
    // Each step: "arrive N", "fail", "more" (load more, when it gives a page), "reset".
    const struct {
        const char *name;
        QStringList steps;
        qint64 currentPage;
        bool hasMore;
        std::optional<qint64> next;
    } cases[] = {
        {"fresh", {}, 0, true, 1},
        {"a full page", {"arrive 100"}, 0, true, 1},
        {"a short page", {"arrive 99"}, 0, false, std::nullopt},
        {"more than a page", {"arrive 150"}, 0, true, 1},
        {"second page asked", {"arrive 100", "more"}, 1, true, 2},
        {"second page short", {"arrive 100", "more", "arrive 0"}, 1, false, std::nullopt},
        {"a failed second page is asked again", {"arrive 100", "more", "fail"}, 1, true, 1},
        {"then loads", {"arrive 100", "more", "fail", "more", "arrive 100"}, 1, true, 2},
        {"a failed first page is asked again", {"fail"}, 0, true, 0},
        {"reset forgets the end and the failure", {"arrive 3", "reset"}, 0, true, 1},
        {"reset after a failure", {"arrive 100", "more", "fail", "reset"}, 0, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFFileListPaging paging;
        for (const QString &step : c.steps) {
            // The count starts after the seven characters of "arrive ". A step that is none of the
            // named ones is "more", which does nothing when there is no page left to ask for.
            if (step.startsWith(QLatin1String("arrive ")))
                paging.pageArrived(step.mid(7).toLongLong());
            else if (step == QLatin1String("fail"))
                paging.pageFailed();
            else if (step == QLatin1String("reset"))
                paging.reset();
            else if (const auto page = paging.nextPageToLoad())
                paging.pageRequested(*page);
        }
        EXPECT_EQ(paging.currentPage(), c.currentPage);
        EXPECT_EQ(paging.hasMorePages(), c.hasMore);
        EXPECT_EQ(paging.nextPageToLoad(), c.next);
    }
    // Page 0 starts the list afresh, while later pages are added to the records already loaded.
    EXPECT_TRUE(AFFileListPaging::replacesLoadedRecords(0));
    EXPECT_FALSE(AFFileListPaging::replacesLoadedRecords(1));
    EXPECT_EQ(AFFileListPaging().pageSize(), 100);
}

} // namespace
