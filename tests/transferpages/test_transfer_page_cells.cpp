// The transfer page's row cells: status, buttons and names, drawn and as views, and how updates
// redraw them, offscreen against the stand-in.
#include "tests/transferpages/transfer_page_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"
#include "tests/support/screenshot.h"

#include "model/AFFileNode.h"
#include "platform/ui/colors.h"
#include "platform/ui/progress_indicator.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/AFTransferDrawnCells.h"
#include "transferpages/AFTransferRowRecords.h"
#include "tools/standin/image_server.h"

#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTest>

#include <string>

using namespace transferpagestest;

namespace {

// ---- cells ------------------------------------------------------------------------------------

class TransferCellsTest : public TransferPageTest {};

// Builds the record a cell is made from, with a fresh task inside. The status goes only into the
// record and not into the task, and progressPercent is fixed at 40.0, which is where the 40 % in
// the bar checks comes from. Any type other than Download gives an upload task.
QVariantMap rowOf(qint64 status, const QString &statusText, const QString &progress, qint64 type = AFTransferTask::Download)
{
    auto task = type == AFTransferTask::Download
                    ? AFTransferTask::downloadTaskWithName(QStringLiteral("a.bin"), QStringLiteral("http://127.0.0.1:9/a"), QStringLiteral("/tmp/a.bin"))
                    : AFTransferTask::uploadTaskWithName(QStringLiteral("a.bin"), QStringLiteral("/tmp/a.bin"), QStringLiteral("0"));
    return {{QStringLiteral("status"), status},         {QStringLiteral("statusText"), statusText},
            {QStringLiteral("progress"), progress},     {QStringLiteral("progressPercent"), 40.0},
            {QStringLiteral("fileName"), QStringLiteral("a.bin")}, {QStringLiteral("size"), QStringLiteral("1 B/2 B")},
            {QStringLiteral("task"), QVariant::fromValue(task)}};
}

// Whether some pixel of `rect` in `image` (painted on white) is close to `color` laid over white
// (text is drawn with soft edges).
bool paintsColour(const QImage &image, const QRect &rect, const QColor &color)
{
    // Works out the colour that is really seen when a translucent colour lies on white. Black at
    // alpha 0.85, for example, gives 0 * 0.85 + 255 * 0.15, about 38 per channel.
    const qreal a = color.alphaF();
    const auto over = [a](int c) { return int(c * a + 255 * (1 - a)); };
    const QColor target(over(color.red()), over(color.green()), over(color.blue()));
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The three channel differences are added up: 19 off in each makes 57 and matches, 20
            // off in each makes 60 and does not.
            if (std::abs(p.red() - target.red()) + std::abs(p.green() - target.green()) + std::abs(p.blue() - target.blue()) < 60)
                return true;
        }
    // Also the result for an empty rectangle, as the loops then never run.
    return false;
}

// Paints the cell without a table or a widget. The cell's rectangle starts at (0, 0) and fills the
// image, so coordinates from layout() with the same bounds can be used directly as pixel
// positions.
QImage painted(const platform::ui::TableCell &cell, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.paint(painter, QRect(QPoint(0, 0), size), false);
    return image;
}

// Runs one record per status case through the page's cell factory and checks symbol or bar, label,
// colour and geometry, first on the cell's own values and then on painted pixels.
TEST_F(TransferCellsTest, StatusCellsShowTheirCaseTextAndColour)
{
    open();
    // The first two records contradict themselves on purpose. A running status with the progress
    // text 100% must read as finished, although progressPercent still says 40, and a status of 5
    // keeps its red cross even when its text says paused. The verifying case takes its label from
    // the progress text, the running one from the status text.
    const struct {
        const char *what;
        QVariantMap row;
        const char *indicator; // a symbol's name, "bar", or "spinner" (a view)
        const char *label;
        QColor color;
    } cases[] = {
        {"status 1 with 100%", rowOf(1, QStringLiteral("下载中"), QStringLiteral("100%")), "checkmark.circle.fill", "已完成",
         platform::ui::systemGreenColor()},
        {"status 5 with 已暂停", rowOf(5, QStringLiteral("已暂停"), QStringLiteral("失败")), "xmark.circle.fill", "已暂停",
         platform::ui::systemRedColor()},
        {"paused", rowOf(3, QStringLiteral("已暂停"), QStringLiteral("已暂停 40.0%")), "bar", "已暂停",
         platform::ui::secondaryLabelColor()},
        {"verifying", rowOf(2, QStringLiteral("校验中"), QStringLiteral("校验中...40%")), "spinner", "校验中...40%",
         platform::ui::systemOrangeColor()},
        {"running", rowOf(1, QStringLiteral("1.2 MB/s"), QStringLiteral("40.0%")), "bar", "1.2 MB/s",
         platform::ui::systemBlueColor()},
    };
    // The width of 200 is the status column's own width in the table.
    const QRect bounds(0, 0, 200, 60);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<platform::ui::TableCell> drawn = window->page<AFTransferPage>().createTransferDrawnCell(QStringLiteral("status"), c.row, 0);
        // Converted to std::string because == on two character pointers would compare addresses
        // and not the text.
        if (c.indicator == std::string("spinner")) {
            // The verifying case turns its spinner: a view, with its label.
            ASSERT_FALSE(drawn);
            // The factory hands back a view without a parent here, so the test owns it and deletes
            // it at the end of the case.
            std::unique_ptr<QWidget> cell(window->page<AFTransferPage>().createTransferCellForIdentifier(QStringLiteral("status"), c.row, 0));
            cell->resize(bounds.size());
            cell->show();
            EXPECT_TRUE(cell->findChild<platform::ui::ProgressIndicator *>(QStringLiteral("transferStatusSpinner")));
            auto *label = cell->findChild<QLabel *>(QStringLiteral("transferStatusLabel"));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), QString::fromUtf8(c.label));
            EXPECT_EQ(label->palette().color(QPalette::WindowText), c.color);
            continue;
        }
        // The cast also gives null when no drawn cell came back, so the assertion below covers
        // both a missing cell and one of the wrong class.
        auto *status = dynamic_cast<AFTransferStatusCell *>(drawn.get());
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status.label, QString::fromUtf8(c.label));
        EXPECT_EQ(status->labelColor(), c.color);
        const AFTransferStatusCell::Layout layout = status->layout(bounds);
        const QImage image = painted(*status, bounds.size());
        EXPECT_TRUE(paintsColour(image, layout.label, c.color)) << "the label in its colour";
        if (c.indicator == std::string("bar")) {
            EXPECT_TRUE(status->symbol().isEmpty());
            EXPECT_EQ(status->barValue(), 40);
            // The bar keeps 8 free on both sides, 200 - 2 * 8 = 184, and is 6 high.
            EXPECT_EQ(layout.bar, QRect(8, 8, 184, 6));
            // The label fills what is left under the bar: it starts at 18, after a gap of 4, and
            // ends 8 above the cell's lower edge, at 52.
            EXPECT_EQ(layout.label.top(), 8 + 6 + 4);
            EXPECT_EQ(layout.label.bottom() + 1, 60 - 8);
            // The fill reaches 40 % of the track: blue before, the grey track after.
            EXPECT_EQ(image.pixelColor(8 + 184 * 35 / 100, 11).rgb(), platform::ui::systemBlueColor().rgb());
            // The fill ends near x = 8 + 73.6, about 81. The samples at 72 and 90 lie well clear
            // of that edge, and y = 11 is in the middle of the bar's rows 8 to 13.
            EXPECT_EQ(image.pixelColor(8 + 184 * 45 / 100, 11).rgb(), platform::ui::colorWithWhite(0.85).rgb());
        } else {
            EXPECT_EQ(status->symbol(), QString::fromLatin1(c.indicator));
            // The symbol is centred in the height: (60 - 16) / 2 = 22.
            EXPECT_EQ(layout.image, QRect(8, 22, 16, 16));
            EXPECT_EQ(layout.label.left(), 8 + 16 + 4);
            EXPECT_TRUE(layout.bar.isEmpty());
        }
    }
    // An unknown column still gets a view, just an empty one, so the caller has something to
    // place. The drawn factory answers null instead, the same answer it gives for a cell that has
    // to be a view.
    std::unique_ptr<QWidget> other(window->page<AFTransferPage>().createTransferCellForIdentifier(QStringLiteral("nothing"), rowOf(1, {}, {}), 0));
    EXPECT_TRUE(other->children().isEmpty());
    EXPECT_FALSE(window->page<AFTransferPage>().createTransferDrawnCell(QStringLiteral("nothing"), rowOf(1, {}, {}), 0));
}

// Makes the action cell for a range of statuses, checks which of its three buttons are shown, then
// clicks the shown ones and compares the signals sent.
TEST_F(TransferCellsTest, RowButtonsFollowTheStatusAndSendTheirAction)
{
    open();
    QStringList sent;
    QObject::connect(&window->page<AFTransferPage>(), &AFTransferPage::transferRowActionRequested,
                     [&](const QString &action, qint64 row, bool download) {
                         // Writes a signal as action:row:table, so pausing row 3 of the downloads
                         // reads pause:3:d.
                         sent << QStringLiteral("%1:%2:%3").arg(action).arg(row).arg(download ? QStringLiteral("d") : QStringLiteral("u"));
                     });
    const struct {
        qint64 status;
        qint64 type;
        const char *statusText;
        const char *startPause; // accessible name, nullptr: hidden
        bool folder;
    } cases[] = {
        {1, AFTransferTask::Download, "1.2 MB/s", "暂停", false}, // a running file shows its speed, and its pause button
        {2, AFTransferTask::Download, "校验中", "暂停", false},
        {2, AFTransferTask::Upload, "计算SHA1", nullptr, false},
        {3, AFTransferTask::Upload, "已暂停", "继续", false},
        {5, AFTransferTask::Download, "Connection refused", "继续", false},
        {7, AFTransferTask::Download, "部分完成 | 1/2 文件", "继续", false},
        {4, AFTransferTask::Download, "已完成", nullptr, true},
        {0, AFTransferTask::Download, "等待下载", nullptr, false},
    };
    // The status alone does not decide the first button: with status 2 a download can be paused,
    // while an upload shows neither pause nor resume. Statuses 3, 5 and 7 offer resume, 4 offers
    // the folder button, and 0 leaves only delete.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statusText);
        sent.clear();
        std::unique_ptr<QWidget> cell(window->page<AFTransferPage>().createTransferCellForIdentifier(
            QStringLiteral("action"), rowOf(c.status, QString::fromUtf8(c.statusText), QString(), c.type), 3));
        cell->resize(120, 60);
        // isVisible() is false for children of a window that is not shown, so without this the
        // visibility checks below would fail for buttons that are meant to be there.
        cell->show();
        EXPECT_EQ(cell->objectName(), QStringLiteral("TransferActionCell_3"));
        auto *startPause = cell->findChild<QPushButton *>(QStringLiteral("transferRowStartPauseButton"));
        auto *remove = cell->findChild<QPushButton *>(QStringLiteral("transferRowDeleteButton"));
        auto *folder = cell->findChild<QPushButton *>(QStringLiteral("transferRowOpenFolderButton"));
        ASSERT_TRUE(startPause && remove && folder);
        EXPECT_EQ(startPause->isVisible(), c.startPause != nullptr);
        EXPECT_TRUE(remove->isVisible() && remove->isEnabled());
        EXPECT_EQ(remove->toolTip(), QStringLiteral("删除任务"));
        // A hidden start button gives up its place: delete moves from 40 to the left margin at 8.
        EXPECT_EQ(remove->x(), c.startPause ? 40 : 8);
        EXPECT_EQ(folder->isVisible(), c.folder);
        QStringList expected;
        const QString table = c.type == AFTransferTask::Download ? QStringLiteral("d") : QStringLiteral("u");
        if (c.startPause) {
            EXPECT_EQ(startPause->accessibleName(), QString::fromUtf8(c.startPause));
            QTest::mouseClick(startPause, Qt::LeftButton);
            expected << (c.startPause == std::string("暂停") ? QStringLiteral("pause:3:") : QStringLiteral("resume:3:")) + table;
        }
        QTest::mouseClick(remove, Qt::LeftButton);
        expected << QStringLiteral("delete:3:") + table;
        if (c.folder) {
            EXPECT_EQ(folder->toolTip(), QStringLiteral("在Finder中显示"));
            QTest::mouseClick(folder, Qt::LeftButton);
            expected << QStringLiteral("openFolder:3:") + table;
        }
        // The whole list is compared, so a click that sends twice or sends a second action fails
        // as well.
        EXPECT_EQ(sent, expected);
    }
}

// Checks the drawn name cell for three video types, one of them without a quality badge: where
// icon, badge and name lie, and which part of the cell reacts to the pointer.
TEST_F(TransferCellsTest, NameCellsCarryIconBadgeAndFolderCount)
{
    open();
    const struct {
        qint64 videoType;
        const char *badge;
    } cases[] = {{6, nullptr}, {100, "原画"}, {2, "高清"}};
    const QRect bounds(0, 0, 300, 60);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.videoType);
        QVariantMap row = rowOf(1, QStringLiteral("下载中"), QStringLiteral("1%"));
        row.insert(QStringLiteral("videoType"), c.videoType);
        std::unique_ptr<platform::ui::TableCell> drawn = window->page<AFTransferPage>().createTransferDrawnCell(QStringLiteral("fileName"), row, 0);
        auto *cell = dynamic_cast<AFTransferNameCell *>(drawn.get());
        ASSERT_TRUE(cell);
        // Fatal on a mismatch, because the badge is dereferenced below and an empty optional must
        // not be.
        ASSERT_EQ(cell->badge.has_value(), c.badge != nullptr);
        const AFTransferNameCell::Layout layout = cell->layout(bounds);
        // The holder is centred in the height, (60 - 30) / 2 = 15, and is 5 wider than the icon,
        // which sits at its left edge.
        EXPECT_EQ(layout.holder, QRect(2, 15, 35, 30));
        EXPECT_EQ(layout.icon, QRect(2, 15, 30, 30));
        const QImage image = painted(*cell, bounds.size());
        if (c.badge) {
            EXPECT_EQ(*cell->badge, QString::fromUtf8(c.badge));
            EXPECT_EQ(layout.badge.height(), 12);
            // 25 is only a minimum, as the badge may be wider for a longer text.
            EXPECT_GE(layout.badge.width(), 25);
            // The badge hangs over the holder's upper right corner by 2 in both directions: the
            // holder ends at 2 + 35 = 37 and the badge at 39, while its top is at 13 instead of
            // 15.
            EXPECT_EQ(layout.badge.right() + 1, 2 + 35 + 2);
            EXPECT_EQ(layout.badge.top(), 15 - 2);
            EXPECT_TRUE(paintsColour(image, layout.badge, QColor(51, 153, 255))) << "the badge's blue";
        } else {
            EXPECT_TRUE(layout.badge.isEmpty());
        }
        // The record carries no thumbnail, so this must be an ordinary file icon.
        EXPECT_FALSE(cell->icon.isNull());
        EXPECT_EQ(cell->toolTip(layout.icon.center(), bounds), QStringLiteral("点击显示文件位置"));
        EXPECT_TRUE(cell->toolTip(layout.name.center(), bounds).isEmpty());
        // Only the icon counts as a control; the name does not, which leaves clicks on it to the
        // table's row selection.
        EXPECT_TRUE(cell->hitsControl(layout.icon.center(), bounds));
        EXPECT_FALSE(cell->hitsControl(layout.name.center(), bounds));
        EXPECT_EQ(cell->name, QStringLiteral("a.bin"));
        // The name starts 8 after the holder, at 45, and stops 8 before the right edge, at 292.
        // The badge ends at 39, so the two do not meet.
        EXPECT_EQ(layout.name.left(), 2 + 35 + 8);
        EXPECT_EQ(layout.name.right() + 1, 300 - 8);
        EXPECT_TRUE(paintsColour(image, layout.name, platform::ui::labelColor())) << "the name is drawn";
    }
}

// Works on a real table with two finished downloads, because hover and selection need the table to
// pass pointer events on to the drawn cell.
TEST_F(TransferCellsTest, ADrawnIconShowsItsFileWithoutTouchingTheSelectionAndDarkensUnderThePointer)
{
    open();
    addDownload(QStringLiteral("a.bin"), AFTransferTask::Completed, 1000);
    addDownload(QStringLiteral("b.bin"), AFTransferTask::Completed, 1000);
    showPage(1);
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    ASSERT_EQ(downloads->numberOfRows(), 2);
    // What the icon sends, without the file manager's answer (the actions have tests of their own).
    QObject::disconnect(&window->page<AFTransferPage>(), &AFTransferPage::transferRowActionRequested, &window->page<AFTransferPage>(),
                        &AFTransferPage::handleTransferRowAction);
    QStringList sent;
    QObject::connect(&window->page<AFTransferPage>(), &AFTransferPage::transferRowActionRequested,
                     [&](const QString &action, qint64 row, bool download) {
                         sent << QStringLiteral("%1:%2:%3").arg(action).arg(row).arg(download ? QStringLiteral("d") : QStringLiteral("u"));
                     });
    // The other row is selected first, so that a click on row 0's icon that wrongly selected its
    // row would show.
    downloads->selectRows({1}, false);
    const auto *cell = dynamic_cast<const AFTransferNameCell *>(downloads->cell(0, QStringLiteral("fileName")));
    ASSERT_TRUE(cell);
    // visualRect() is in viewport coordinates, so the icon's position from layout() can be used
    // both for the mouse events and for reading pixels from the grabbed viewport.
    const QRect rect = downloads->visualRect(downloads->model()->index(0, downloads->columnIndex(QStringLiteral("fileName"))));
    const QPoint icon = cell->layout(rect).icon.center();
    // Under the pointer the icon lies on a darker square.
    const auto iconLightness = [&] {
        const QImage image = downloads->viewport()->grab().toImage();
        // Adds up the lightness over the whole icon square, so a darker background shows in the
        // sum whatever the icon looks like.
        qint64 sum = 0;
        const QRect square = cell->layout(rect).icon;
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                sum += image.pixelColor(x, y).lightness();
        return sum;
    };
    const qint64 before = iconLightness();
    QMouseEvent move(QEvent::MouseMove, icon, downloads->viewport()->mapToGlobal(icon), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The move is sent straight to the viewport with no button held, which makes it a hover.
    // sendEvent() returns after the event is handled, so the next grab can already show the
    // change.
    QCoreApplication::sendEvent(downloads->viewport(), &move);
    EXPECT_LT(iconLightness(), before);
    EXPECT_EQ(downloads->cell(0, QStringLiteral("fileName"))->toolTip(icon, rect), QStringLiteral("点击显示文件位置"));
    QTest::mouseClick(downloads->viewport(), Qt::LeftButton, {}, icon);
    EXPECT_EQ(sent, QStringList{QStringLiteral("showFile:0:d")});
    EXPECT_EQ(downloads->selectedRows(), QList<qint64>{1}) << "the click belongs to the icon";
    // 60 to the right of the cell's centre is well inside the name and far from the icon at the
    // left edge.
    QTest::mouseClick(downloads->viewport(), Qt::LeftButton, {}, rect.center() + QPoint(60, 0));
    EXPECT_EQ(sent.size(), 1) << "a click on the name selects the row";
    EXPECT_EQ(downloads->selectedRows(), QList<qint64>{0});
}

// Sends progress updates for one running download and checks that the drawn cells follow while the
// checkbox and button widgets stay the same objects. Then a change of status must replace the
// buttons and nothing else that is a view.
TEST_F(TransferCellsTest, AProgressUpdateRedrawsItsRowAndKeepsItsViews)
{
    open();
    // Put in as a reload finds it, so the engine leaves it alone: only the updates below move it.
    AFTransferManager::sharedManager()->setDelegate({});
    // Added while the manager has no delegate, so the page is not told of the addition.
    // setupTransferManager() comes after it and before the page is shown.
    auto task = addDownload(QStringLiteral("a.bin"), AFTransferTask::Running, 100, 1000);
    window->page<AFTransferPage>().setupTransferManager();
    showPage(1);
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    ASSERT_TRUE(tests::spinUntil([&] { return downloads->cellView(0, QStringLiteral("action")) != nullptr; }));
    ASSERT_TRUE(settleTable(downloads)); // a rebuild still under way would make the views again
    // A QPointer becomes null when its widget is deleted. That tells a kept view from a new one,
    // even if the new one were to land at the same address.
    QPointer<QWidget> checkbox = downloads->cellView(0, QStringLiteral("checkbox"));
    QPointer<QWidget> actions = downloads->cellView(0, QStringLiteral("action"));
    ASSERT_TRUE(checkbox && actions);
    // Looked up again at each use, since an update may put a new drawn cell in place of the old
    // one and leave a stored pointer dangling.
    const auto statusOf = [&] { return dynamic_cast<const AFTransferStatusCell *>(downloads->cell(0, QStringLiteral("status"))); };
    for (int percent : {20, 45, 70}) {
        SCOPED_TRACE(percent);
        // The total is 1000, so 20 percent means 200 transferred.
        task->setTransferredSize(percent * 10);
        window->page<AFTransferPage>().transferManagerDidUpdateTask(task);
        // The update must be in the table after a single turn of the event loop, with no longer
        // wait.
        oneTurn();
        const AFTransferStatusCell *status = statusOf();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->barValue(), percent);
        const auto *size = dynamic_cast<const AFTransferTextCell *>(downloads->cell(0, QStringLiteral("size")));
        ASSERT_TRUE(size);
        // Compared with the page's own record and not with a fixed text, so the check is that
        // table and data agree, whatever the size format.
        EXPECT_EQ(size->text, window->page<AFTransferPage>().downloadDataArray().at(0).toMap().value(QStringLiteral("size")).toString());
        EXPECT_EQ(downloads->cellView(0, QStringLiteral("checkbox")), checkbox.data()) << "no view made again";
        EXPECT_EQ(downloads->cellView(0, QStringLiteral("action")), actions.data());
    }
    // A change of status gives the row its other button.
    task->setStatus(AFTransferTask::Paused);
    // The pause button has to become a resume button, which an update of the drawn cells alone
    // cannot do.
    window->page<AFTransferPage>().transferManagerDidUpdateTask(task);
    oneTurn();
    EXPECT_TRUE(actions.isNull()) << "the row buttons were made again";
    QWidget *now = downloads->cellView(0, QStringLiteral("action"));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->findChild<QPushButton *>(QStringLiteral("transferRowStartPauseButton"))->accessibleName(), QStringLiteral("继续"));
    EXPECT_EQ(downloads->cellView(0, QStringLiteral("checkbox")), checkbox.data());
    ASSERT_TRUE(statusOf());
    EXPECT_EQ(statusOf()->status.label, QStringLiteral("已暂停"));
}

// What the table's viewport paints, as the sum of its paint events' regions.
class PaintedRegion : public QObject {
public:
    // The filter sees the viewport's events from here until this object is destroyed, when Qt
    // removes it by itself. A new object therefore starts with an empty region.
    explicit PaintedRegion(QWidget *viewport) { viewport->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        // False lets the event go on to the viewport, so watching does not stop the painting.
        return false;
    }
};

// Changes one task at a time and compares the area the viewport repaints with the cells whose
// content changed. One file and one folder are used because a folder's name cell also depends on
// its number of child files.
TEST_F(TransferCellsTest, AnUpdatePutsInAndRepaintsOnlyTheDrawnCellsThatChanged)
{
    open();
    AFTransferManager::sharedManager()->setDelegate({});
    auto file = addDownload(QStringLiteral("a.bin"), AFTransferTask::Running, 100, 1000);
    auto folder = AFTransferTask::downloadTaskWithName(QStringLiteral("photos"), QStringLiteral("http://127.0.0.1:9/photos"),
                                                       tests::TempHome::path() + QStringLiteral("/photos"), 1);
    folder->setStatus(AFTransferTask::Running);
    folder->setTotalSize(1000);
    // Makes a list of the given length with distinct ids and names; in this test only the length
    // matters to what the row shows.
    const auto childFiles = [](int count) {
        AFFileNodeList files;
        for (int i = 0; i < count; ++i)
            files << AFFileNode::create(QStringLiteral("f%1").arg(i), QStringLiteral("0"), QStringLiteral("f%1.txt").arg(i));
        return files;
    };
    folder->setChildFiles(childFiles(2));
    addAnnounced(folder);
    window->page<AFTransferPage>().setupTransferManager();
    showPage(1);
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    // The folder is the second row, so once its name cell exists both rows are in the table.
    ASSERT_TRUE(tests::spinUntil([&] { return downloads->cell(1, QStringLiteral("fileName")) != nullptr; }));
    const auto rectOf = [&](qint64 row, const char *column) {
        return downloads->visualRect(downloads->model()->index(int(row), downloads->columnIndex(QString::fromLatin1(column))));
    };
    const auto nameOf = [&](qint64 row) {
        const auto *cell = dynamic_cast<const AFTransferNameCell *>(downloads->cell(row, QStringLiteral("fileName")));
        // An empty string for a missing cell turns the problem into a failed comparison instead of
        // a crash; barOf() does the same with -1, which no percentage can equal.
        return cell ? cell->name : QString();
    };
    const auto sizeOf = [&](qint64 row) {
        const auto *cell = dynamic_cast<const AFTransferTextCell *>(downloads->cell(row, QStringLiteral("size")));
        return cell ? cell->text : QString();
    };
    const auto barOf = [&](qint64 row) {
        const auto *cell = dynamic_cast<const AFTransferStatusCell *>(downloads->cell(row, QStringLiteral("status")));
        return cell ? cell->barValue() : -1;
    };
    ASSERT_TRUE(settleTable(downloads)); // the first frames, and the rebuilds the two additions started
    // The order matters, since a step is judged against the state the earlier ones left. The third
    // step keeps the folder at 300, so only its new file count can cause a repaint. The fourth
    // repeats the file's 450 and must paint nothing. The last goes to 455, which changes the size
    // text but still makes 45 whole percent, so the status cell stays as it is.
    const struct {
        const char *what;
        AFTransferTaskPtr task;
        qint64 row;
        qint64 done;
        int children; // 0: as they are
        bool name, size, status; // the cells repainted
    } steps[] = {
        {"a file progressed", file, 0, 450, 0, false, true, true},
        {"a folder progressed", folder, 1, 300, 0, false, true, true},
        {"a folder that found more files", folder, 1, 300, 3, true, false, true},
        {"a file's figures unchanged", file, 0, 450, 0, false, false, false},
        {"a file past one percent less than a whole one", file, 0, 455, 0, false, true, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.task->setTransferredSize(step.done);
        if (step.children > 0)
            step.task->setChildFiles(childFiles(step.children));
        // Created anew for the step and before the update, so it holds only the painting that this
        // update causes.
        PaintedRegion painted(downloads->viewport());
        window->page<AFTransferPage>().transferManagerDidUpdateTask(step.task);
        oneTurn();
        // Paint events arrive later than the update that asks for them. The extra time also gives
        // an unwanted repaint the chance to show up.
        tests::spinFor(30ms);
        const QVariantMap record = window->page<AFTransferPage>().downloadDataArray().at(step.row).toMap();
        EXPECT_EQ(nameOf(step.row), AFTransferCellRules::nameText(record));
        EXPECT_EQ(sizeOf(step.row), record.value(QStringLiteral("size")).toString());
        // Whole-number division drops the fraction: 455 * 100 / 1000 is 45.
        EXPECT_EQ(barOf(step.row), int(step.done * 100 / 1000));
        // Both regions are in viewport coordinates. The comparison works both ways: a changed cell
        // that was not painted fails, and so does an unchanged one that was.
        EXPECT_EQ(painted.region.intersects(rectOf(step.row, "fileName")), step.name);
        EXPECT_EQ(painted.region.intersects(rectOf(step.row, "size")), step.size);
        EXPECT_EQ(painted.region.intersects(rectOf(step.row, "status")), step.status);
        // With two rows, 1 - row is the other one.
        EXPECT_FALSE(painted.region.intersects(rectOf(1 - step.row, "fileName"))) << "the other row stays";
    }
    // The count comes from the third step, which raised the child files from 2 to 3.
    EXPECT_EQ(nameOf(1), QStringLiteral("📁 photos (3 个文件)"));
    tests::screenshot(downloads->window(), QStringLiteral("transfer-downloads-after-updates"));
}

// Sends twenty quick updates to a running video row and counts the thumbnail requests, because an
// update that rebuilds the name cell could easily ask for the picture again.
TEST_F(TransferCellsTest, ARunningVideoRowAsksForItsThumbnailOnceNotPerUpdate)
{
    standin::ImageServer images;
    ASSERT_TRUE(images.start());
    open();
    auto task = addDownload(QStringLiteral("clip.mp4"), AFTransferTask::Running, 10, 1000);
    // The address and the category are set before the page is shown, so the row's record has both
    // when the table is first built.
    task->setThumbnailURL(images.url(QStringLiteral("/images/clip.png")).toString());
    task->setFileCategory(QStringLiteral("video"));
    showPage(1);
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    for (int i = 0; i < 20; ++i) {
        // Goes from 10 to 200 in steps of 10, so from the second round on the update carries a
        // real change. The short spins let the download of the picture run between updates, so
        // they may come before, during and after its arrival.
        task->setTransferredSize(10 + i * 10);
        window->page<AFTransferPage>().transferManagerDidUpdateTask(task);
        tests::spinFor(5ms);
    }
    ASSERT_TRUE(tests::spinUntil([&] {
        const auto *cell = dynamic_cast<const AFTransferNameCell *>(downloads->cell(0, QStringLiteral("fileName")));
        // Both are needed: the flag says the cell is in thumbnail form, the icon that there is a
        // picture to draw.
        return cell && cell->showsThumbnail && !cell->icon.isNull();
    }));
    // Counted at both ends: the page must ask once, and the server must receive once. Waiting for
    // the picture first makes sure that the one request has finished.
    EXPECT_EQ(page().thumbnailRequestCount, 1);
    EXPECT_EQ(images.requests().size(), 1);
}

} // namespace
