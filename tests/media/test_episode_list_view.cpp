// The episode list view alone, offscreen.
#include "media/windows/AFEpisodeListView.h"
#include "model/AFFileNode.h"
#include "tests/support/qstring_printer.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// Keeps the node pointers rather than their names, so the tests can tell the very object that was
// sent from an equal one.
class Picks : public AFEpisodeListViewDelegate {
public:
    void episodeListViewDidSelectFileNode(AFEpisodeListView *, const std::shared_ptr<AFFileNode> &node) override { picked << node; }
    QList<std::shared_ptr<AFFileNode>> picked;
};

// Each call makes a new object. Two nodes with the same id and name are thus equal in content but
// different members as far as the list is concerned.
std::shared_ptr<AFFileNode> video(const QString &id, const QString &name)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(id);
    node->setFileName(name);
    return node;
}

TEST(EpisodeListView, SelectingMarksRevealsAndReportsOnlyMembers)
{
    // All 20 rows would fit in this height only at 10 pixels each, so row 15 should start out of
    // view and the later check shows real scrolling.
    AFEpisodeListView list(QRect(0, 0, 260, 200));
    auto picks = std::make_shared<Picks>();
    list.setDelegate(picks);
    EXPECT_EQ(list.tableView()->count(), 0) << "no rows before the first update";

    QList<std::shared_ptr<AFFileNode>> nodes;
    for (int i = 0; i < 20; ++i)
        nodes << video(QString::number(i), QStringLiteral("第%1集.mp4").arg(i + 1));
    list.updateWithFileNodes(nodes);
    list.show();
    EXPECT_EQ(list.tableView()->count(), 20);
    EXPECT_TRUE(picks->picked.isEmpty()) << "filling picks nothing";

    // A member: selected, revealed, reported, marked blue.
    list.selectFileNode(nodes.at(15));
    EXPECT_EQ(list.tableView()->currentRow(), 15);
    ASSERT_EQ(picks->picked.size(), 1);
    EXPECT_EQ(picks->picked.first(), nodes.at(15));
    EXPECT_TRUE(list.isMarked(15));
    EXPECT_FALSE(list.isMarked(0));
    const QRect rowRect = list.tableView()->visualItemRect(list.tableView()->item(15));
    EXPECT_TRUE(list.tableView()->viewport()->rect().intersects(rowRect)) << "scrolled into view";

    // An equal record that is another object: stored, but not found and nothing marked.
    const auto twin = video(QStringLiteral("15"), QStringLiteral("第16集.mp4"));
    list.selectFileNode(twin);
    EXPECT_EQ(list.selectedFileNode(), twin);
    EXPECT_EQ(picks->picked.size(), 1) << "nothing sent";
    EXPECT_EQ(list.tableView()->currentRow(), 15) << "the selection is unchanged";
    // The earlier mark on row 15 is cleared although row 15 stays the current row: the mark
    // follows the stored node, the selection follows the widget.
    for (int row = 0; row < 20; ++row)
        EXPECT_FALSE(list.isMarked(row));

    // A user's pick reports the row and does not move the blue mark.
    list.selectFileNode(nodes.at(2));
    // Stands for the user's pick by changing the current row directly, past selectFileNode().
    // Hence the report comes but the mark stays on row 2.
    list.tableView()->setCurrentRow(4);
    EXPECT_EQ(picks->picked.last(), nodes.at(4));
    EXPECT_TRUE(list.isMarked(2));
    EXPECT_FALSE(list.isMarked(4));
}

TEST(EpisodeListView, LongNamesEndInAnEllipsisShortOnesStandWhole)
{
    AFEpisodeListView list(QRect(0, 0, 200, 120));
    const QString longName = QStringLiteral("一部名字非常非常非常非常非常非常非常非常长的纪录片第一季第一集.mp4");
    list.updateWithFileNodes({video("1", longName), video("2", QStringLiteral("短.mp4"))});
    // The shown text must be shorter than the name as well as end in the ellipsis character, so
    // merely appending one would not pass.
    EXPECT_TRUE(list.displayedText(0).endsWith(QChar(0x2026))) << list.displayedText(0).toStdString();
    EXPECT_LT(list.displayedText(0).size(), longName.size());
    EXPECT_EQ(list.displayedText(1), QStringLiteral("短.mp4"));
    // Row 5 does not exist in a list of two; asking for it gives an empty text.
    EXPECT_TRUE(list.displayedText(5).isEmpty());
}

} // namespace
