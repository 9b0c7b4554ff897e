// The shared-files page that nothing opens: its header, tabs, traffic line and ten columns over an
// empty table; the share cells' icons, colours and checkboxes; the starred-file cells.
#include "tests/mainwindow/main_window_fixture.h"

#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFSharedFilesPage.h"

#include "platform/test_seams.h"
#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/table_view.h"
#include "tests/mainwindow/recycle_bin_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

using namespace std::chrono_literals;

// These tests drive the shared-files page through a controller and read the result back from its
// widgets: object names, geometry, palette colours and rendered pixels. Tests of the whole page
// begin with openPage(), while the cell tests only call make() and ask the page object for single
// cells, which the test then owns. Rows come from the page's share data array: the table shows
// them after reloadData(), and ticking a checkbox writes back into that array. Widgets are looked
// up by name from the window, so the object names are part of what is pinned here.
class SharedFilesPageTest : public mainwindowtest::MainWindowTest {
protected:
    // The base fixture is set up first, and the bundle path is then pointed at the source tree
    // before a test can create its controller.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
    }

    // The window is shown before the page is opened, and the short spin lets pending events run,
    // so that callers read settled geometry.
    AFMainWindowController *openPage()
    {
        AFMainWindowController *controller = make();
        show(controller);
        shares(controller).showSharedFilesPage();
        tests::spinFor(20ms);
        return controller;
    }
    static AFSharedFilesPage &shares(AFMainWindowController *controller) { return controller->page<AFSharedFilesPage>(); }
    template <typename T = QWidget>
    static T *find(AFMainWindowController *controller, const char *name)
    {
        // The search goes through the whole widget tree and gives null when the name is missing or
        // the widget has another type, so callers assert the pointer before using it.
        return controller->window()->findChild<T *>(QString::fromLatin1(name));
    }
    // The colour a button shows at its left end, beside its title.
    static QColor fill(QWidget *button) { return button->grab().toImage().pixelColor(6, button->height() / 2); }
    // A missing label gives an invalid QColor, which equals none of the expected colours: the
    // comparison fails instead of the test crashing.
    static QColor textColor(QWidget *cell, const char *name)
    {
        auto *label = cell->findChild<QLabel *>(QString::fromLatin1(name));
        // Asking for the label's own foreground role reads the palette entry it really draws its
        // text with, even if that role was changed.
        return label ? label->palette().color(label->foregroundRole()) : QColor();
    }
};

TEST_F(SharedFilesPageTest, HeaderTabsTrafficLineAndTenColumnsOverAnEmptyTable)
{
    AFMainWindowController *controller = openPage();
    QWidget *page = find(controller, "sharedFilesPageContainer");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisibleTo(controller->window()));
    // geometry() is relative to the parent and rect() starts at 0,0, so equality means the page
    // sits at the area's origin and has its full size.
    EXPECT_EQ(page->geometry(), controller->fileMainArea()->rect()) << "the whole file main area";
    QWidget *header = find(controller, "sharedFilesPageHeader");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->geometry(), QRect(0, 0, page->width(), 44));

    auto *share = find<QPushButton>(controller, "shareTab");
    auto *publicShare = find<QPushButton>(controller, "publicShareTab");
    auto *details = find<QPushButton>(controller, "flowDetailsButton");
    auto *buy = find<QPushButton>(controller, "buyFlowButton");
    auto *traffic = find<QLabel>(controller, "trafficLabel");
    ASSERT_TRUE(share && publicShare && details && buy && traffic);
    EXPECT_EQ(share->text(), QStringLiteral("分享"));
    EXPECT_EQ(publicShare->text(), QStringLiteral("共享"));
    EXPECT_EQ(details->text(), QStringLiteral("流量消耗明细"));
    EXPECT_EQ(buy->text(), QStringLiteral("购买流量"));
    EXPECT_EQ(traffic->text(), QStringLiteral("免登录下载流量：剩0.00B/总0.00B"));
    // The tabs run from the left edge: 16 margin + 60 width + 8 gap puts the second one at 84.
    // Vertically 8 + 28 + 8 fills the header's 44.
    EXPECT_EQ(share->geometry(), QRect(16, 8, 60, 28));
    EXPECT_EQ(publicShare->geometry(), QRect(84, 8, 60, 28));
    // The right-hand group is measured from the header's right edge, so it follows the width. With
    // a header 800 wide, the buy button starts at 704, the details button at 596, and the traffic
    // text ends at 580.
    EXPECT_EQ(buy->geometry(), QRect(header->width() - 16 - 80, 8, 80, 28));
    EXPECT_EQ(details->geometry(), QRect(buy->x() - 8 - 100, 8, 100, 28));
    // QRect::right() is x + width - 1, hence the + 1 to get the true edge.
    EXPECT_EQ(traffic->geometry().right() + 1, details->x() - 16);

    // The selection is checked by an exact match of one rendered pixel, so a tint or gradient at
    // that spot would fail here.
    EXPECT_EQ(fill(share), platform::ui::systemBlueColor()) << "分享 starts selected";
    EXPECT_NE(fill(publicShare), platform::ui::systemBlueColor());

    auto *table = find<platform::ui::TableView>(controller, "shareTableView");
    ASSERT_TRUE(table);
    // The table starts where the 44-high header ends, without gap or overlap.
    EXPECT_EQ(table->geometry().top(), 44);
    QStringList titles;
    for (const auto &column : table->columns())
        titles << column.title;
    EXPECT_EQ(titles, (QStringList{"文件名", "分享状态", "免登录下载状态", "接收次数", "免登录下载流量统计", "访问账号", "分享到期时间",
                                   "分享时间", "大小", "已接收次数"}));
    EXPECT_EQ(table->numberOfRows(), 0);
    
    // "共享" takes the selection; the traffic buttons keep their look and the table stays empty.
    const QImage detailsBefore = details->grab().toImage();
    const QImage buyBefore = buy->grab().toImage();
    publicShare->click();
    EXPECT_EQ(fill(publicShare), platform::ui::systemBlueColor());
    EXPECT_NE(fill(share), platform::ui::systemBlueColor());
    EXPECT_EQ(table->numberOfRows(), 0);
    // Both clicks are compared with images taken before them, pixel for pixel, so a traffic button
    // that took on a selected look would be noticed.
    details->click();
    buy->click();
    EXPECT_EQ(details->grab().toImage(), detailsBefore);
    EXPECT_EQ(buy->grab().toImage(), buyBefore);
    // Going back to the first tab shows that the selection moves in both directions and that one
    // tab at a time is blue.
    share->click();
    EXPECT_EQ(fill(share), platform::ui::systemBlueColor());
    EXPECT_NE(fill(publicShare), platform::ui::systemBlueColor());

    // Every visit builds the page anew.
    shares(controller).showSharedFilesPage();
    // The spin gives deferred deletions time to run before the containers are counted. Widget
    // pointers fetched before this second visit belong to the earlier page and must not be used
    // from here on.
    tests::spinFor(20ms);
    EXPECT_EQ(controller->fileMainArea()->findChildren<QWidget *>(QStringLiteral("sharedFilesPageContainer"),
                                                                  Qt::FindDirectChildrenOnly).size(),
              1);
}

TEST_F(SharedFilesPageTest, ShareCellsShowStatusColoursAndIcons)
{
    // The page is not opened in this test: the cell functions need only the record, the column
    // identifier and the row.
    AFMainWindowController *controller = make();
    // Expired is red and normal is green; the third status stands for a text without a colour of
    // its own, which keeps the ordinary label colour.
    const struct {
        const char *status;
        QColor colour;
    } statuses[] = {{"已过期", platform::ui::systemRedColor()},
                    {"正常", platform::ui::systemGreenColor()},
                    {"审核中", platform::ui::labelColor()}};
    for (const auto &s : statuses) {
        SCOPED_TRACE(s.status);
        // The unique_ptr deletes the cell, so it has to come back without a parent that would
        // delete it as well.
        std::unique_ptr<QWidget> cell(shares(controller).createShareCellForIdentifier(
            QStringLiteral("shareStatus"), {{QStringLiteral("shareStatus"), QString::fromUtf8(s.status)}}, 4));
        // The name is "Share" + identifier + "Cell_" + row, with the identifier's case kept, which
        // gives the doubled "Shareshare".
        EXPECT_EQ(cell->objectName(), QStringLiteral("ShareshareStatusCell_4"));
        EXPECT_EQ(cell->findChild<QLabel *>(QStringLiteral("shareCellText"))->text(), QString::fromUtf8(s.status));
        EXPECT_EQ(textColor(cell.get(), "shareCellText"), s.colour);
    }
    std::unique_ptr<QWidget> size(shares(controller).createShareCellForIdentifier(QStringLiteral("size"), {}, 0));
    EXPECT_TRUE(size->findChild<QLabel *>(QStringLiteral("shareCellText"))->text().isEmpty()) << "absent: empty";

    // One record for each way to an icon: category 2 for several files, the directory flag,
    // category 0 for a folder, a file extension, and nothing to go by at all.
    const QVariantMap records[] = {
        {{"fileName", "三个文件"}, {"file_category", 2}},
        {{"fileName", "照片"}, {"isDirectory", true}},
        {{"fileName", "文档"}, {"file_category", 0}},
        {{"fileName", "a.pdf"}, {"fileExtension", "pdf"}},
        {{"fileName", "README"}},
    };
    for (const QVariantMap &record : records) {
        SCOPED_TRACE(record.value("fileName").toString().toStdString());
        std::unique_ptr<QWidget> cell(shares(controller).createShareCellForIdentifier(QStringLiteral("fileName"), record, 2));
        // The file-name column has its own spelling, with a capital F, unlike the names built from
        // the raw identifier.
        EXPECT_EQ(cell->objectName(), QStringLiteral("ShareFileNameCell_2"));
        auto *name = cell->findChild<QLabel *>(QStringLiteral("shareFileName"));
        auto *icon = cell->findChild<QLabel *>(QStringLiteral("shareIcon"));
        auto *box = cell->findChild<QCheckBox *>(QStringLiteral("shareCheckbox"));
        ASSERT_TRUE(name && icon && box);
        EXPECT_EQ(name->text(), record.value("fileName").toString());
        EXPECT_FALSE(icon->pixmap().isNull()) << "every record gets an icon";
        EXPECT_EQ(icon->size(), QSize(20, 23));
        // None of these records has a "selected" key, and a missing key means unticked.
        EXPECT_FALSE(box->isChecked());
    }
}

TEST_F(SharedFilesPageTest, TickingARowStoresItWithoutRebuildingTheTable)
{
    AFMainWindowController *controller = openPage();
    auto *table = find<platform::ui::TableView>(controller, "shareTableView");
    ASSERT_TRUE(table);
    shares(controller).setShareDataArray({QVariantMap{{"fileName", "a.txt"}, {"fileExtension", "txt"}},
                                   QVariantMap{{"fileName", "b.txt"}, {"selected", true}}});
    // The test reloads the table itself after setting the array, then spins so that the row cells
    // exist before they are fetched.
    table->reloadData();
    tests::spinFor(20ms);
    ASSERT_EQ(table->numberOfRows(), 2);
    // This pointer is kept to compare with the row's cell after the click; a rebuilt row would
    // give a different widget.
    QWidget *cell = table->cellView(0, QStringLiteral("fileName"));
    ASSERT_TRUE(cell);
    auto *box = cell->findChild<QCheckBox *>(QStringLiteral("shareCheckbox"));
    ASSERT_TRUE(box);
    // The stored "selected" flag sets the initial tick: the second row has it, the first does not.
    EXPECT_TRUE(table->cellView(1, QStringLiteral("fileName"))->findChild<QCheckBox *>()->isChecked());
    box->click();
    tests::spinFor(20ms);
    EXPECT_TRUE(shares(controller).shareDataArray().at(0).toMap().value(QStringLiteral("selected")).toBool());
    // Storing the tick must change one key and leave the rest of the row's map as it was.
    EXPECT_EQ(shares(controller).shareDataArray().at(0).toMap().value(QStringLiteral("fileName")).toString(), QStringLiteral("a.txt"));
    EXPECT_EQ(table->cellView(0, QStringLiteral("fileName")), cell) << "the same cell: no reload";
    // Unticking uses the same box again, which works because the first click left the cell alive;
    // the flag must go back to false.
    box->click();
    EXPECT_FALSE(shares(controller).shareDataArray().at(0).toMap().value(QStringLiteral("selected")).toBool());
    // A row outside the list does nothing.
    shares(controller).shareItemCheckboxClicked(5, true);
    shares(controller).shareItemCheckboxClicked(-1, true);
    // Index 5 is past the two rows and -1 is before them; neither may append an entry to the list.
    EXPECT_EQ(shares(controller).shareDataArray().size(), 2);
}

TEST_F(SharedFilesPageTest, StarredFileCells)
{
    AFMainWindowController *controller = make();
    const QVariantMap record{{"fileName", "收藏夹"}, {"size", "12 KB"}, {"selected", true}};
    // For this column the returned widget is the checkbox itself, not a container around one, so
    // it is cast rather than searched for.
    std::unique_ptr<QWidget> check(shares(controller).createStarredFileCellForIdentifier(QStringLiteral("checkbox"), record, 3));
    auto *box = qobject_cast<QCheckBox *>(check.get());
    ASSERT_TRUE(box) << "a bare checkbox";
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->text().isEmpty());
    // The capture has to exist before the click. The logged tag is the row number given at
    // creation, 3, and one click must log exactly one line.
    mainwindowtest::LogCapture log;
    box->click();
    EXPECT_EQ(log.count(QStringLiteral("[AFMainWindowController] 星标文件checkbox被点击，tag: 3")), 1);

    std::unique_ptr<QWidget> name(shares(controller).createStarredFileCellForIdentifier(QStringLiteral("fileName"), record, 3));
    EXPECT_EQ(name->objectName(), QStringLiteral("StarredFileNameCell_3"));
    EXPECT_EQ(name->findChild<QLabel *>(QStringLiteral("starredFileName"))->text(), QStringLiteral("收藏夹"));
    auto *folder = name->findChild<QLabel *>(QStringLiteral("starredFolderIcon"));
    auto *star = name->findChild<QLabel *>(QStringLiteral("starredStar"));
    ASSERT_TRUE(folder && star);
    EXPECT_EQ(folder->size(), QSize(22, 22));
    EXPECT_EQ(star->size(), QSize(16, 16));
    // A null pixmap would give an image without pixels, and the search below would then fail
    // without showing the real cause.
    ASSERT_FALSE(star->pixmap().isNull());
    // The star is painted yellow.
    const QImage starImage = star->pixmap().toImage();
    // One fully opaque pixel of the exact yellow is enough, so blended edge pixels do not matter.
    // Alpha is tested separately because QColor::rgb() leaves the transparency out.
    bool yellow = false;
    for (int y = 0; y < starImage.height() && !yellow; ++y)
        for (int x = 0; x < starImage.width() && !yellow; ++x)
            yellow = starImage.pixelColor(x, y).alpha() == 255 && starImage.pixelColor(x, y).rgb() == platform::ui::systemYellowColor().rgb();
    EXPECT_TRUE(yellow);

    std::unique_ptr<QWidget> size(shares(controller).createStarredFileCellForIdentifier(QStringLiteral("size"), record, 3));
    // Plain columns keep the identifier's case here too: "Starred" + "size" + "Cell_3".
    EXPECT_EQ(size->objectName(), QStringLiteral("StarredsizeCell_3"));
    EXPECT_EQ(size->findChild<QLabel *>(QStringLiteral("starredCellText"))->text(), QStringLiteral("12 KB"));
}

} // namespace
