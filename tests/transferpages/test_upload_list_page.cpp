// The recent-uploads page against the stand-in's upload history: page loads and the page bar,
// the jump field, the cells, "查看", "删除", "清空全部", and the mended faults (late page replies,
// deletes that finish after the rows changed, escaped record IDs, cookie values in the log).
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "tests/transferpages/transfer_pages_fixture.h"

#include "browser/BrowserState.h"
#include "tests/app/log_capture.h"
#include "tests/support/qstring_printer.h"
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"
#include "transferpages/AFUploadListPaging.h"

#include "transfer/AFTransferTask.h"
#include "upload/AFUploadManager.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrlQuery>

namespace transferpagestest {
namespace {

// Record counts below are written as multiples of this, so the expected page numbers follow from
// the arithmetic: 8 * P records fill eight pages, and P + 1 need two.
constexpr qint64 P = AFUploadListPaging::kPageSize;

class UploadListPageTest : public TransferPagesTest {
protected:
    // Returns a reference to the live state, so a lambda polled by spinUntil sees the current
    // values on each pass and not a snapshot.
    const AFUploadListState &lists() { return uploadList().state(); }

    // Records "r000" ... in the order the service lists them (newest first).
    void seed(qint64 count)
    {
        // Counts down because the record added last is listed first: seed(3) adds r002, r001,
        // r000, and r000 ends up in row 0. The records get no "id" here, so tests that need one
        // read it from the rows. A second call adds to the earlier records and repeats their
        // names.
        for (qint64 i = count - 1; i >= 0; --i)
            history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("r%1.txt").arg(i, 3, 10, QLatin1Char('0'))},
                                          {QStringLiteral("file_type"), 1},
                                          {QStringLiteral("file_size"), 1024 * (i + 1)},
                                          {QStringLiteral("file_id"), QString::number(9000 + i)},
                                          {QStringLiteral("parent_id"), QStringLiteral("0")}});
    }

    // Counts list requests sent so far. Tests take the value before an action and compare
    // afterwards, which shows whether the action caused a load or was answered locally.
    int listCount() const { return int(historyRequests(QStringLiteral("/history/list")).size()); }

    // Opens the page from the sidebar's panel and waits for its first page.
    void openPage()
    {
        open();
        openPageAgain();
    }

    // Waits for a different data pointer, since the mere presence of rows proves nothing on a
    // second visit: those of the earlier visit may still be there. On a first visit previous is
    // null and the first applied reply ends the wait, even if it holds no records.
    void openPageAgain()
    {
        // Every applied reply installs new rows.
        const QVariantList *previous = lists().uploadListData.get();
        window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近上传"));
        ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListData && lists().uploadListData.get() != previous; }));
    }

    // Loads a page and waits until it is the page shown.
    void goTo(qint64 page)
    {
        // The current page number changes when a reply is applied, not when the request goes out,
        // so the wait covers the new rows too. Asking for the page already shown would meet the
        // condition at once, without waiting for a reply.
        uploadList().loadUploadListPage(page);
        ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListCurrentPage == page; }));
    }

    // Reads the stored rows and not the table's cells, so a match here says nothing about what the
    // table draws.
    QStringList rowNames()
    {
        QStringList names;
        for (const QVariant &row : uploadRows())
            names << row.toMap().value(QStringLiteral("file_name")).toString();
        return names;
    }

    // The bar as a text: "< 1 2 ... 8 >" with [n] for the current page and ! for a disabled arrow.
    QString barText()
    {
        // isHidden() tells whether the bar itself was hidden; isVisible() would also be false
        // whenever a parent window is not on screen.
        QWidget *bar = lists().uploadListPaginationView;
        if (!bar || bar->isHidden())
            return QStringLiteral("<hidden>");
        QStringList parts;
        // Children come in the order Qt holds them, normally the order of creation, so the text
        // matches the bar from left to right as long as the bar is built in that order. The jump
        // field is neither a button nor a label and drops out by itself.
        for (QWidget *child : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto *button = qobject_cast<QPushButton *>(child)) {
                // The jump button would pass as a page button, so it has to be left out by name.
                if (button->objectName() == QLatin1String("uploadListJumpButton"))
                    continue;
                QString text = button->text();
                // Brackets go on before the mark, so a disabled current page would read "[1]!".
                // The expected texts have "[1]", which means the current page's button stays
                // enabled and its click must be ignored by the page itself.
                if (button->property("current").toBool())
                    text = QLatin1Char('[') + text + QLatin1Char(']');
                if (!button->isEnabled())
                    text += QLatin1Char('!');
                parts << text;
            } else if (auto *label = qobject_cast<QLabel *>(child)) {
                parts << label->text();
            }
        }
        return parts.join(QLatin1Char(' '));
    }

    // Takes the zero-based row within the page shown and the column's identifier, such as
    // "action", not its visible title. Gives null while there is no table.
    QWidget *cell(qint64 row, const QString &column)
    {
        return lists().uploadListTableView ? lists().uploadListTableView->cellView(row, column) : nullptr;
    }

    // Looks the button up by object name inside the row's "action" cell. Gives null if the cell or
    // the button is missing, so check the result before clicking where the row is not certain to
    // exist.
    QPushButton *rowButton(qint64 row, const char *name)
    {
        QWidget *actions = cell(row, QStringLiteral("action"));
        return actions ? actions->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }
};

// An empty history still produces a reply that installs an empty row list, which is what lets
// openPage() finish here.
TEST_F(UploadListPageTest, NoRecordsNoPagesAndTheRequestItSends)
{
    openPage();
    EXPECT_TRUE(uploadRows().isEmpty());
    EXPECT_EQ(lists().uploadListTotalPages, 0);
    EXPECT_EQ(barText(), QStringLiteral("<hidden>"));
    EXPECT_EQ(lists().uploadListTableView->numberOfRows(), 0);
    const standin::RecordedRequest request = historyRequests(QStringLiteral("/history/list")).last();
    // The same value goes out as "category" with a delete and as "type" with a clear, so the three
    // requests have to stay in step.
    EXPECT_EQ(request.queryValue(QStringLiteral("type")), QStringLiteral("4"));
    EXPECT_EQ(request.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(request.queryValue(QStringLiteral("limit")), QString::number(P));
    EXPECT_TRUE(request.header(QStringLiteral("Cookie")).contains(QStringLiteral("UID=")));
    EXPECT_FALSE(request.header(QStringLiteral("Referer")).isEmpty());
    // Built in a lambda called on the spot so the list can be const. The comparison covers the
    // order of the columns as well as their titles.
    const QStringList columns = [&] {
        QStringList titles;
        for (const auto &column : lists().uploadListTableView->columns())
            titles << column.title;
        return titles;
    }();
    EXPECT_EQ(columns, (QStringList{QStringLiteral("文件名"), QStringLiteral("添加时间"), QStringLiteral("大小"),
                                    QStringLiteral("进度"), QStringLiteral("操作")}));
}

// Checks the rounding at the boundary: P records make exactly one page and no bar, one more record
// makes two pages and brings the bar up.
TEST_F(UploadListPageTest, OnePageAtThePageSizeTwoPagesBeyondIt)
{
    seed(P);
    openPage();
    EXPECT_EQ(uploadRows().size(), P);
    EXPECT_EQ(lists().uploadListTotalPages, 1);
    EXPECT_EQ(barText(), QStringLiteral("<hidden>"));

    // Added last, so it takes row 0 and pushes the oldest record to page 2. That is why the table
    // still has P rows although P + 1 records exist.
    history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("newest.txt")}});
    uploadList().refreshUploadList(nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListTotalPages == 2; }));
    EXPECT_EQ(barText(), QStringLiteral("<! [1] 2 > 共 %1 条记录").arg(P + 1));
    EXPECT_EQ(rowNames().first(), QStringLiteral("newest.txt"));
    EXPECT_EQ(lists().uploadListTableView->numberOfRows(), P);
}

// The bar shows a window of five numbers around the current page, pushed inwards at the ends, plus
// the first and last page. Of ten pages, page 1 gives 1 to 5, page 5 gives 3 to 7, and page 9
// gives 6 to 10; "..." stands where numbers are left out.
TEST_F(UploadListPageTest, PageListsOfEightAndTenPages)
{
    seed(8 * P);
    openPage();
    EXPECT_EQ(barText(), QStringLiteral("<! [1] 2 3 4 5 ... 8 > 共 %1 条记录").arg(8 * P));

    // Comes on top of the 8 * P records already there, giving 10 * P. The repeated names do no
    // harm, as this test looks at counts and offsets.
    seed(2 * P); // ten pages now
    uploadList().refreshUploadList(nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListTotalPages == 10; }));
    EXPECT_EQ(barText(), QStringLiteral("<! [1] 2 3 4 5 ... 10 > 共 %1 条记录").arg(10 * P));
    goTo(5);
    EXPECT_EQ(barText(), QStringLiteral("< 1 ... 3 4 [5] 6 7 ... 10 > 共 %1 条记录").arg(10 * P));
    // The offset counts the records before the page: page 5 starts after 4 * P of them.
    EXPECT_EQ(historyRequests(QStringLiteral("/history/list")).last().queryValue(QStringLiteral("offset")), QString::number(4 * P));
    goTo(9);
    EXPECT_EQ(barText(), QStringLiteral("< 1 ... 6 7 8 [9] 10 > 共 %1 条记录").arg(10 * P));

    // The bar's own buttons: ">" then "<" and a page number.
    const int before = listCount();
    // The arrows carry negative numbers in their object names, -2 for next and -1 for previous, so
    // they cannot collide with real page numbers.
    find<QPushButton>(QStringLiteral("uploadListPageButton_-2"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListCurrentPage == 10; }));
    EXPECT_EQ(barText(), QStringLiteral("< 1 ... 6 7 8 9 [10] >! 共 %1 条记录").arg(10 * P));
    find<QPushButton>(QStringLiteral("uploadListPageButton_10"))->click(); // the page shown: nothing
    // Nothing happens that could be waited for, so a fixed pause gives an unwanted request time to
    // show up.
    tests::spinFor(100ms);
    // The one extra request belongs to the ">" click; the click on page 10 added none.
    EXPECT_EQ(listCount(), before + 1);
    find<QPushButton>(QStringLiteral("uploadListPageButton_-1"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListCurrentPage == 9; }));
}

TEST_F(UploadListPageTest, JumpFieldChecksItsPageAndEmptiesAfterwards)
{
    seed(3 * P);
    openPage();
    auto *field = find<QLineEdit>(QStringLiteral("uploadListJumpField"));
    auto *jump = find<QPushButton>(QStringLiteral("uploadListJumpButton"));
    ASSERT_TRUE(field && jump);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("页码"));
    // With three pages these are one below the range, no input, text that is not a number, and one
    // above the range.
    for (const QString &typed : {QStringLiteral("0"), QString(), QStringLiteral("abc"), QStringLiteral("4")}) {
        SCOPED_TRACE(typed.toStdString());
        // Made anew for each input, so the list of shown alerts starts empty. It is compared right
        // after the click, which means the alert is shown and answered before click() returns.
        AlertAnswerer alerts;
        const int before = listCount();
        field->setText(typed);
        jump->click();
        EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("页码无效|请输入 1 到 3 之间的页码")});
        EXPECT_EQ(field->text(), typed) << "the text stays";
        tests::spinFor(50ms);
        EXPECT_EQ(listCount(), before);
    }
    const int before = listCount();
    // Page 1 is a valid entry, so the field is emptied as after a real jump, even though no
    // request follows.
    field->setText(QStringLiteral("1"));
    jump->click();
    tests::spinFor(100ms);
    EXPECT_EQ(listCount(), before) << "the page shown is not asked for again";
    EXPECT_TRUE(field->text().isEmpty());

    field->setText(QStringLiteral("3"));
    jump->click();
    // Checked before the wait: the field is emptied when the jump is accepted, not when the reply
    // arrives.
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListCurrentPage == 3; }));
    // Names count from zero, newest first, so page 3 begins with number 2 * P.
    EXPECT_EQ(rowNames().first(), QStringLiteral("r%1.txt").arg(2 * P, 3, 10, QLatin1Char('0')));
}

TEST_F(UploadListPageTest, CellsShowPictureTimeSizeAndTheFinishedMark)
{
    // Built from local time because the cell shows local time as well, so the expected "03-04
    // 05:06" does not depend on the machine's time zone.
    const qint64 time = QDateTime(QDate(2026, 3, 4), QTime(5, 6)).toSecsSinceEpoch();
    // The size is given as a string on purpose of the check below: 1572864 is 1.5 * 1024 * 1024
    // and must come out as "1.50 MB".
    history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("plain.pdf")}, {QStringLiteral("file_type"), 1},
                                  {QStringLiteral("file_size"), QStringLiteral("1572864")}, {QStringLiteral("update_time"), time}});
    history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("movie.mkv")}, {QStringLiteral("file_type"), 1},
                                  {QStringLiteral("isv"), 1}, {QStringLiteral("vdi"), 0}, {QStringLiteral("def2"), 4}});
    history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("Photos")}, {QStringLiteral("file_type"), 0}});
    openPage();
    // An assertion that ends the test, because the row numbers below rely on this order: 0 is the
    // folder, 1 the movie, 2 the PDF.
    ASSERT_EQ(rowNames(), (QStringList{QStringLiteral("Photos"), QStringLiteral("movie.mkv"), QStringLiteral("plain.pdf")}));
    const auto text = [&](qint64 row, const char *column) {
        QWidget *view = cell(row, QString::fromLatin1(column));
        auto *label = view ? view->findChild<QLabel *>(QStringLiteral("uploadListText")) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    };
    // Compares the name kept in the label's "iconName" property, which avoids comparing pixels.
    const auto iconName = [&](qint64 row) {
        QWidget *view = cell(row, QStringLiteral("name"));
        auto *icon = view ? view->findChild<QLabel *>(QStringLiteral("uploadListIcon")) : nullptr;
        return icon ? icon->property("iconName").toString() : QStringLiteral("<none>");
    };
    EXPECT_EQ(text(0, "size"), QStringLiteral("文件夹"));
    EXPECT_EQ(iconName(0), QStringLiteral("folder"));
    EXPECT_EQ(iconName(1), QStringLiteral("1080p"));
    EXPECT_EQ(text(2, "size"), QStringLiteral("1.50 MB"));
    EXPECT_EQ(text(2, "time"), QStringLiteral("03-04 05:06"));
    EXPECT_EQ(iconName(2), QStringLiteral("pdf"));
    EXPECT_EQ(cell(2, QStringLiteral("name"))->objectName(), QStringLiteral("UploadListNameCell_2"));
    EXPECT_EQ(cell(2, QStringLiteral("name"))->findChild<QLabel *>(QStringLiteral("uploadListName"))->text(), QStringLiteral("plain.pdf"));
    // The column titled "进度" has the identifier "speed"; for these records it holds the finished
    // mark.
    QWidget *mark = cell(1, QStringLiteral("speed"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->findChild<QLabel *>(QStringLiteral("uploadListFinished"))->text(), QStringLiteral("上传成功"));
    ASSERT_TRUE(rowButton(1, "uploadListViewButton") && rowButton(1, "uploadListDeleteButton"));
    EXPECT_EQ(rowButton(1, "uploadListViewButton")->text(), QStringLiteral("查看"));
    EXPECT_EQ(rowButton(1, "uploadListDeleteButton")->text(), QStringLiteral("删除"));
}

TEST_F(UploadListPageTest, ViewOpensTheFolderOrTheFilesFolderAndSelectsTheFile)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Albums"));
    tree().addFile(folder, QStringLiteral("inside.jpg"), 10);
    const QString rootFile = tree().addFile(QStringLiteral("0"), QStringLiteral("top.txt"), 10);
    // A second file in the root, so that selecting just some row is not enough to pass.
    tree().addFile(QStringLiteral("0"), QStringLiteral("another.txt"), 10);
    history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("top.txt")}, {QStringLiteral("file_type"), 1},
                                  {QStringLiteral("file_id"), rootFile}, {QStringLiteral("parent_id"), QString()}});
    history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("Albums")}, {QStringLiteral("file_type"), 0},
                                  {QStringLiteral("file_id"), folder}, {QStringLiteral("parent_id"), QStringLiteral("0")}});
    // The folder's record was added last and is row 0; the file's record is row 1.
    openPage();
    ASSERT_TRUE(rowButton(0, "uploadListViewButton"));
    rowButton(0, "uploadListViewButton")->click();
    // Asks for the folder's ID and its single entry together, so the wait ends when the listing
    // has arrived and not merely when the ID has changed.
    ASSERT_TRUE(tests::spinUntil([&] {
        const QVariantList rows = window->page<AFDrivePage>().fileDataArray();
        return window->page<AFDrivePage>().currentCloudDirectoryID() == folder && rows.size() == 1;
    }));
    EXPECT_FALSE(find(QStringLiteral("uploadListPage"))) << "the drive page took the area";

    // A file without a parent opens the root and is selected a second later.
    openPageAgain();
    rowButton(1, "uploadListViewButton")->click();
    // The table is fetched again on each pass, and first() is reached only once exactly one row is
    // selected. The row is checked by its name, so the test does not depend on how the drive page
    // sorts the root.
    ASSERT_TRUE(tests::spinUntil([&] {
        const auto *table = window->page<AFDrivePage>().browserState().fileTableView.data();
        if (window->page<AFDrivePage>().currentCloudDirectoryID() != QLatin1String("0") || !table || table->selectedRows().size() != 1)
            return false;
        const qint64 row = table->selectedRows().first();
        return window->page<AFDrivePage>().fileDataArray().value(row).toMap().value(QStringLiteral("name")) == QLatin1String("top.txt");
    }));
}

TEST_F(UploadListPageTest, DeleteAsksThenRemovesOnlyThatRowAndKeepsTheTotals)
{
    // Two records beyond one page, so the bar is visible and its total can be compared after the
    // delete.
    seed(P + 2);
    openPage();
    const QString victim = uploadRows().at(3).toMap().value(QStringLiteral("id")).toString();
    AlertAnswerer alerts(QStringLiteral("取消"));
    rowButton(3, "uploadListDeleteButton")->click();
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("确认删除|确定要从上传列表中删除 \"r003.txt\" 吗？")});
    tests::spinFor(100ms);
    EXPECT_TRUE(historyRequests(QStringLiteral("/history/delete")).isEmpty()) << "cancelled";

    // Dropping the cancelled question lets the count of two below mean the new question and the
    // success message.
    alerts.shown.clear();
    alerts.setAnswer(QStringLiteral("删除"));
    rowButton(3, "uploadListDeleteButton")->click();
    // The row is taken out locally and no record from page 2 moves up to fill the page, hence P -
    // 1. The bar goes on saying P + 2 while the service already holds P + 1.
    ASSERT_TRUE(tests::spinUntil([&] { return uploadRows().size() == P - 1; }));
    ASSERT_TRUE(tests::spinUntil([&] { return alerts.shown.size() == 2; }));
    EXPECT_EQ(alerts.shown.last(), QStringLiteral("删除成功|已删除 \"r003.txt\" 的上传记录"));
    EXPECT_FALSE(rowNames().contains(QStringLiteral("r003.txt")));
    EXPECT_EQ(rowNames().at(3), QStringLiteral("r004.txt"));
    EXPECT_EQ(lists().uploadListTotalCount, P + 2) << "the totals stay until the next load";
    EXPECT_EQ(barText(), QStringLiteral("<! [1] 2 > 共 %1 条记录").arg(P + 2));
    EXPECT_EQ(history().records(kUserID).size(), P + 1);
    const auto sent = historyRequests(QStringLiteral("/history/delete")).last();
    // The body is form-encoded, so the ID is decoded before it is compared with the one read from
    // the row.
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(sent.body)).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), victim);
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(sent.body)).queryItemValue(QStringLiteral("category")), QStringLiteral("4"));
}

TEST_F(UploadListPageTest, MoreMenuRefreshesAndClearsEverything)
{
    seed(3);
    openPage();
    uploadList().showUploadListMoreMenu(find<QPushButton>(QStringLiteral("uploadListMoreButton")));
    auto *menu = find<QMenu>(QStringLiteral("uploadListMoreMenu"));
    ASSERT_TRUE(menu);
    QStringList titles;
    // Separators have no text of their own, so they are written as "-" to keep their position in
    // the comparison.
    for (QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("刷新"), QStringLiteral("-"), QStringLiteral("清空全部")}));
    int before = listCount();
    menu->actions().first()->trigger();
    ASSERT_TRUE(tests::spinUntil([&] { return listCount() > before; }));
    menu->close();

    AlertAnswerer alerts(QStringLiteral("清空"));
    uploadList().showUploadListMoreMenu(find<QPushButton>(QStringLiteral("uploadListMoreButton")));
    menu = find<QMenu>(QStringLiteral("uploadListMoreMenu"));
    // Taken before the trigger, so the reload that follows the clear can be told apart from the
    // earlier loads.
    before = listCount();
    menu->actions().last()->trigger();
    // The first alert is the question and the second reports success, so by now the service has
    // handled the clear and its records can be checked.
    ASSERT_TRUE(tests::spinUntil([&] { return alerts.shown.size() == 2; }));
    EXPECT_EQ(alerts.shown, (QStringList{QStringLiteral("确认清空|确定要清空所有上传记录吗？此操作不可恢复。"),
                                         QStringLiteral("清空成功|已清空所有上传记录")}));
    EXPECT_TRUE(history().records(kUserID).isEmpty());
    EXPECT_EQ(historyRequests(QStringLiteral("/os_mac/history/clean")).last().body, QByteArray("type=4"));
    // The reload's request goes out before its reply empties the rows and sets the total.
    ASSERT_TRUE(tests::spinUntil([&] { return listCount() > before && lists().uploadListTotalCount == 0; }))
        << "page 1 again";
    EXPECT_TRUE(uploadRows().isEmpty());
}

TEST_F(UploadListPageTest, UploadButtonOpensTheFileChooser)
{
    openPage();
    // Panels are answered here instead of shown.
    QList<QPointer<platform::ui::OpenPanel>> panels;
    // The panel is handed over and stays open after click() returns. That allows a second click
    // while it is open, and finish() later plays the user's choice.
    platform::ui::open_panel_seam::setPresenter([&panels](platform::ui::OpenPanel *panel) { panels << panel; });
    tests::LogCapture log;
    find<QPushButton>(QStringLiteral("uploadListUploadButton"))->click();
    EXPECT_TRUE(log.contains(QStringLiteral("触发上传文件")));
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.first()->options().title, QStringLiteral("选择要上传的文件"));
    EXPECT_TRUE(panels.first()->options().canChooseFiles);
    EXPECT_FALSE(panels.first()->options().canChooseDirectories);
    EXPECT_TRUE(panels.first()->options().allowsMultipleSelection);
    EXPECT_EQ(panels.first()->options().prompt, QStringLiteral("上传"));
    find<QPushButton>(QStringLiteral("uploadListUploadButton"))->click();
    EXPECT_EQ(panels.size(), 1) << "the open chooser comes to the front";

    // The chosen files become upload tasks into the drive folder shown.
    const QString local = QDir::temp().filePath(QStringLiteral("to-upload.txt"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    // Closing writes the content to disk before the chooser hands the file to the upload.
    file.close();
    panels.first()->finish(platform::ui::ModalResponseOK, {QUrl::fromLocalFile(local)});
    QStringList queued;
    // The list is rebuilt on each pass. It is searched for the path and not compared whole,
    // because the manager is shared and may hold other tasks.
    ASSERT_TRUE(tests::spinUntil([&] {
        queued.clear();
        for (const AFTransferTaskPtr &task : AFUploadManager::sharedManager()->getUploadTasks())
            queued << task->localPath();
        return queued.contains(local);
    })) << queued.join(QLatin1Char(',')).toStdString();
    platform::ui::open_panel_seam::setPresenter(nullptr);
}

// ---- mended faults ------------------------------------------------------------------------------

TEST_F(UploadListPageTest, APageReplyArrivingAfterTheNextPageWasAskedForIsIgnored)
{
    seed(3 * P);
    openPage();
    // The delay is tied to the request's offset, and P is the offset of page 2, so page 3 is
    // answered first.
    history().delayListReply(P, 600ms); // page 2 answers late
    uploadList().loadUploadListPage(2);
    uploadList().loadUploadListPage(3);
    ASSERT_TRUE(tests::spinUntil([&] { return lists().uploadListCurrentPage == 3; }));
    const QStringList third = rowNames();
    // Longer than the 600 ms delay, so the late reply falls within this pause and would replace
    // the rows if it were applied.
    tests::spinFor(900ms);
    EXPECT_EQ(lists().uploadListCurrentPage, 3);
    EXPECT_EQ(rowNames(), third);
    EXPECT_EQ(third.first(), QStringLiteral("r%1.txt").arg(2 * P, 3, 10, QLatin1Char('0')));
}

TEST_F(UploadListPageTest, AFailedLoadKeepsThePageShownAndItsArrows)
{
    seed(3 * P);
    openPage();
    goTo(2);
    tree().script(QStringLiteral("/history/list"), {500, QByteArray("{}"), {}, 1});
    uploadList().loadUploadListPage(3);
    // The three requests are the opening load, page 2 and the failing page 3. The count shows just
    // that the request arrived; the pause after it leaves time for the error reply to be handled.
    ASSERT_TRUE(tests::spinUntil([&] { return listCount() == 3; }));
    tests::spinFor(100ms);
    EXPECT_EQ(lists().uploadListCurrentPage, 2) << "the page shown stays the current one";
    const int before = listCount();
    // The arrow works from the current page: 2 + 1 gives page 3 and offset 2 * P. Had the failed
    // load moved the current page to 3, the offset would be 3 * P.
    find<QPushButton>(QStringLiteral("uploadListPageButton_-2"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return listCount() > before; }));
    EXPECT_EQ(historyRequests(QStringLiteral("/history/list")).last().queryValue(QStringLiteral("offset")), QString::number(2 * P))
        << "> after the failure asks for page 3, not 4";
}

TEST_F(UploadListPageTest, ADeleteFinishingAfterTheRowsChangedRemovesItsOwnRecordOrNone)
{
    // Five records beyond the first page leave page 2 with rows even after both deletes below.
    seed(P + 5);
    openPage();
    history().delayDeleteReply(400ms);
    AlertAnswerer alerts(QStringLiteral("确定"));

    // The rows shift (a refresh brought a new record to the front) before the reply arrives.
    const QString victim = uploadRows().at(2).toMap().value(QStringLiteral("id")).toString();
    // Called directly, which skips the question asked by the row's button, so the first alert to
    // appear is the one that follows the reply.
    uploadList().deleteUploadRecordWithID(victim, QStringLiteral("r002.txt"), 2);
    // Moves the victim from index 2 to 3, so the index passed above now points at r001.txt.
    // Removing by that index would take the wrong row; the record has to be found by its ID.
    lists().uploadListData->prepend(QVariantMap{{QStringLiteral("id"), QStringLiteral("fresh")},
                                                {QStringLiteral("file_name"), QStringLiteral("fresh.txt")}});
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_FALSE(rowNames().contains(QStringLiteral("r002.txt")));
    EXPECT_EQ(rowNames().mid(0, 4), (QStringList{QStringLiteral("fresh.txt"), QStringLiteral("r000.txt"),
                                                 QStringLiteral("r001.txt"), QStringLiteral("r003.txt")}));

    // Page 2 is shown before the reply of a page-1 delete: no row of page 2 goes.
    alerts.shown.clear();
    // Index 1 is r000.txt, because the prepended row still holds index 0.
    const QString other = uploadRows().at(1).toMap().value(QStringLiteral("id")).toString();
    uploadList().deleteUploadRecordWithID(other, QStringLiteral("r000.txt"), 1);
    goTo(2);
    const QStringList second = rowNames();
    // Outlasts the 400 ms delay of the delete reply, so an unwanted removal or message would have
    // appeared by the end of it.
    tests::spinFor(700ms);
    EXPECT_EQ(rowNames(), second);
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UploadListPageTest, ARecordIDHoldingAmpersandReachesTheServiceWhole)
{
    // Sent without escaping, the value would end at "&" and the service would read the ID "a",
    // which is the ID of the next record. "+" and "%" also have meanings of their own in a form
    // body.
    history().addRecord(kUserID, {{QStringLiteral("id"), QStringLiteral("a&b=1+2 %")}, {QStringLiteral("file_name"), QStringLiteral("odd.txt")}});
    history().addRecord(kUserID, {{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("file_name"), QStringLiteral("plain.txt")}});
    openPage();
    AlertAnswerer alerts(QStringLiteral("删除"));
    // Row 1 is odd.txt, since plain.txt was added later and is listed first.
    rowButton(1, "uploadListDeleteButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return uploadRows().size() == 1; }));
    ASSERT_EQ(history().records(kUserID).size(), 1);
    EXPECT_EQ(history().records(kUserID).first().value(QStringLiteral("id")).toString(), QStringLiteral("a"))
        << "the record named \"a\" is still there";
}

TEST_F(UploadListPageTest, NoCookieValueReachesTheLog)
{
    seed(2);
    // Starts before the page opens, so the first list request is captured too.
    tests::LogCapture log;
    openPage();
    AlertAnswerer alerts(QStringLiteral("删除"));
    rowButton(0, "uploadListDeleteButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return uploadRows().size() == 1; }));
    // Shows that the capture really holds request lines; with an empty log the checks below would
    // pass without proving anything.
    EXPECT_TRUE(log.contains(QStringLiteral("/history/list")));
    ASSERT_FALSE(sessionCookie.isEmpty());
    for (const QString &pair : sessionCookie.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Takes everything after the first "=", so a value that contains "=" itself stays whole:
        // "K=a=b" gives "a=b".
        const QString value = pair.section(QLatin1Char('='), 1).trimmed();
        // Very short values could turn up in a log line by chance, so they are not searched for.
        if (value.size() < 4)
            continue;
        SCOPED_TRACE(pair.toStdString());
        EXPECT_FALSE(log.contains(value));
    }
}

} // namespace
} // namespace transferpagestest

namespace transferpagestest {
namespace {

// Adds no members; it inherits the helpers and gives its tests a suite name of their own.
class UploadListSessionTest : public UploadListPageTest {};

TEST_F(UploadListSessionTest, NothingIsSentWithoutAUserAndAnUnknownSessionIsRefused)
{
    seed(2);
    // Uses open() and not openPage(), whose wait for a first reply could not end once the user is
    // signed out.
    open();
    signOut();
    {
        tests::LogCapture log;
        uploadList().showUploadListPage();
        tests::spinFor(100ms);
        EXPECT_EQ(listCount(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("用户未登录，无法获取上传列表")));
        // The arguments are arbitrary, since the call is expected to stop at the missing user
        // before they matter.
        uploadList().deleteUploadRecordWithID(QStringLiteral("1"), QStringLiteral("x"), 0);
        uploadList().clearAllUploadRecordsFromServer();
        EXPECT_TRUE(log.contains(QStringLiteral("用户未登录，无法删除上传记录")));
        EXPECT_TRUE(log.contains(QStringLiteral("用户未登录，无法清空上传记录")));
    }
    // A cookie the service does not know: the service refuses, the page only logs.
    signIn(kUserID, QStringLiteral("UID=1001_x; CID=c; SEID=s; KID=k"));
    tests::LogCapture log;
    uploadList().loadUploadListPage(1);
    ASSERT_TRUE(tests::spinUntil([&] { return log.contains(QStringLiteral("上传列表错误: 未登录")); }));
    EXPECT_FALSE(lists().uploadListData) << "no rows were installed";
    // Zero means that no page has been loaded yet; page numbers start at 1.
    EXPECT_EQ(lists().uploadListCurrentPage, 0);
}

} // namespace
} // namespace transferpagestest
