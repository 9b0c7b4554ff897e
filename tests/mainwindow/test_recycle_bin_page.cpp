// The recycle-bin page against the stand-in: the list in pages of 40, its six columns and paging
// bar, jumps, ticks and selection, restoring, deleting, emptying, failures and overtaken replies.
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "tests/mainwindow/recycle_bin_fixture.h"

#include "browser/BrowserState.h"
#include "platform/ui/colors.h"
#include "tools/standin/http_server.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <httplib.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using mainwindowtest::AlertAnswerer;
using mainwindowtest::LogCapture;

// Helpers that read the page as the user sees it: cells, check boxes, the paging bar and the
// colours of its buttons. They look the widgets up again on each call instead of keeping pointers,
// because a reload can replace rows and buttons. A widget that is not there gives null, false or a
// marker text, not a crash.
class RecycleBinPageTest : public mainwindowtest::RecycleBinTest {
protected:
    // Null when there is no table or the table gives no view for the row, so callers that go
    // further check it first.
    static QWidget *cell(AFMainWindowController *controller, qint64 row, const char *column)
    {
        platform::ui::TableView *t = table(controller);
        return t ? t->cellView(row, QString::fromLatin1(column)) : nullptr;
    }
    static QCheckBox *checkbox(AFMainWindowController *controller, qint64 row)
    {
        QWidget *c = cell(controller, row, "recycleBinCheckbox");
        return c ? c->findChild<QCheckBox *>() : nullptr;
    }
    static QString cellText(AFMainWindowController *controller, qint64 row, const char *column)
    {
        // The two markers tell a row without a cell from a cell without the expected label, so a
        // failed comparison shows which of them it was.
        QWidget *c = cell(controller, row, column);
        if (!c)
            return QStringLiteral("<no cell>");
        // The button comes first because the location column shows its text on one. The other
        // columns use a label whose object name equals the column's identifier.
        if (auto *button = c->findChild<QPushButton *>())
            return button->text();
        auto *label = c->findChild<QLabel *>(QString::fromLatin1(column));
        return label ? label->text() : QStringLiteral("<no text>");
    }
    // The paging bar's items between "<" and ">" and the total, as shown, left to right.
    static QStringList barItems(AFMainWindowController *controller)
    {
        QStringList items;
        QWidget *row = controller->window()->findChild<QWidget *>(QStringLiteral("recycleBinPaginationRow"));
        if (!row || !row->layout())
            return items;
        // Goes by layout order, which is the order on screen. An item without a widget gives null,
        // and the casts then skip it, as they skip widgets of other kinds.
        for (int i = 0; i < row->layout()->count(); ++i) {
            QWidget *w = row->layout()->itemAt(i)->widget();
            if (auto *button = qobject_cast<QPushButton *>(w))
                items << button->text();
            else if (auto *label = qobject_cast<QLabel *>(w))
                items << label->text();
        }
        return items;
    }
    // The tag is the page number for a numbered button, -1 for "<" and -2 for ">".
    static QPushButton *pageButton(AFMainWindowController *controller, qint64 tag)
    {
        return controller->window()->findChild<QPushButton *>(QStringLiteral("recycleBinPageButton_%1").arg(tag));
    }
    // The colour a button shows beside its title.
    static QColor fill(QPushButton *button)
    {
        // Five pixels in from the left edge at half height: inside the button, but clear of the
        // centred title, whose pixels would give the text's colour.
        return button->grab().toImage().pixelColor(5, button->height() / 2);
    }
    static bool barShown(AFMainWindowController *controller)
    {
        QWidget *bar = controller->window()->findChild<QWidget *>(QStringLiteral("recycleBinPaginationView"));
        // Asks whether the bar would show if the window did, so the answer depends on the bar and
        // its parents inside the window and not on the window itself.
        return bar && bar->isVisibleTo(controller->window());
    }
    // Returns nothing because ASSERT_TRUE needs a void function. A failure leaves only this
    // helper, and the test goes on. The short wait lets the click's effect on the selection
    // settle.
    void clickBox(AFMainWindowController *controller, qint64 row)
    {
        QCheckBox *box = checkbox(controller, row);
        ASSERT_TRUE(box) << "row " << row;
        box->click();
        tests::spinFor(30ms);
    }
};

TEST_F(RecycleBinPageTest, FortyItemsAPageInSixColumnsWithThePagingBar)
{
    signIn();
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("文档"));
    // One more than a page holds, so there are two pages: rows 0 to 39 on the first and a single
    // item on the second.
    const QStringList ids = seedRecycled(41, folder);
    AFMainWindowController *controller = openPage(40);
    ASSERT_EQ(itemIDs(controller), ids.mid(0, 40));
    const auto first = requests(QStringLiteral("/os_mac/rb")).first();
    EXPECT_EQ(first.queryValue(QStringLiteral("user_id")), QStringLiteral("1001"));
    EXPECT_EQ(first.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(first.queryValue(QStringLiteral("limit")), QStringLiteral("40"));

    platform::ui::TableView *t = table(controller);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->numberOfRows(), 40);
    QStringList titles;
    for (const auto &column : t->columns())
        titles << column.title;
    EXPECT_EQ(titles, (QStringList{QString(), "文件名", "原位置", "大小", "种类", "修改时间"}));
    EXPECT_EQ(cellText(controller, 0, "recycleBinFileName"), QStringLiteral("f000.txt"));
    EXPECT_EQ(cellText(controller, 0, "recycleBinPosition"), QStringLiteral("文档"));
    EXPECT_EQ(cellText(controller, 1, "recycleBinSize"), QStringLiteral("101 B"));
    EXPECT_EQ(cellText(controller, 0, "recycleBinType"), QStringLiteral("TXT"));
    // The expected text is made from the same time stamp in local time, so the test does not
    // depend on the machine's time zone.
    EXPECT_EQ(cellText(controller, 0, "recycleBinModifyTime"),
              QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QLabel *icon = cell(controller, 0, "recycleBinFileName")->findChild<QLabel *>(QStringLiteral("recycleBinIcon"));
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->pixmap().isNull());

    // Two pages: the bar with "<" (off), 1 (current, blue with a white number), 2, ">" and the total.
    EXPECT_TRUE(barShown(controller));
    EXPECT_EQ(barItems(controller), (QStringList{"<", "1", "2", ">", QStringLiteral("共 41 条记录")}));
    EXPECT_FALSE(pageButton(controller, -1)->isEnabled());
    EXPECT_TRUE(pageButton(controller, -2)->isEnabled());
    EXPECT_EQ(fill(pageButton(controller, 1)), platform::ui::systemBlueColor());
    EXPECT_NE(fill(pageButton(controller, 2)), platform::ui::systemBlueColor());

    // ">" loads the second page.
    pageButton(controller, -2)->click();
    ASSERT_TRUE(tests::spinUntil([&] { return itemIDs(controller) == QStringList{ids.last()}; }));
    // The offset is (page - 1) * 40, so page 2 starts at 40.
    EXPECT_EQ(requests(QStringLiteral("/os_mac/rb")).last().queryValue(QStringLiteral("offset")), QStringLiteral("40"));
    EXPECT_EQ(bin(controller).state().recycleBinCurrentPage, 2);
    EXPECT_TRUE(pageButton(controller, -1)->isEnabled());
    EXPECT_FALSE(pageButton(controller, -2)->isEnabled());
    EXPECT_EQ(fill(pageButton(controller, 2)), platform::ui::systemBlueColor());

    // The current page's own button reloads it.
    const int before = listRequests();
    pageButton(controller, 2)->click();
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() == before + 1; }));
    EXPECT_EQ(requests(QStringLiteral("/os_mac/rb")).last().queryValue(QStringLiteral("offset")), QStringLiteral("40"));
}

TEST_F(RecycleBinPageTest, TheBarFollowsTheCountAndJumpsAreClamped)
{
    signIn();
    AFMainWindowController *controller = openPage();
    // One scripted reply per load (a reply not taken waits for the next load).
    auto scriptCount = [&](qint64 count) {
        tree->script(QStringLiteral("/os_mac/rb"),
                     standin::ScriptedReply{200, QStringLiteral(R"({"state":true,"count":%1,"rb_pass":0,"data":[]})").arg(count).toUtf8(), {}, 1});
    };
    // The bar appears only when there is more than one page: 40 items still fill one exactly, and
    // 41 need a second.
    const struct {
        qint64 count;
        bool shown;
    } counts[] = {{0, false}, {40, false}, {41, true}};
    for (const auto &c : counts) {
        SCOPED_TRACE(c.count);
        scriptCount(c.count);
        reloadAndWait(controller);
        EXPECT_EQ(barShown(controller), c.shown);
    }

    // Ten pages, on page 5: 1 ... 3 4 5 6 7 ... 10.
    scriptCount(400);
    // The last reply said 41 items, that is two pages, yet page 5 is asked for as it is: the
    // button path does not clamp to the known total. The reply's count of 400 then gives 400 / 40
    // = 10 pages.
    bin(controller).recycleBinPaginationButtonClicked(5);
    ASSERT_TRUE(tests::spinUntil([&] { return bin(controller).state().recycleBinTotalPages == 10 && barItems(controller).size() == 12; }));
    // The current page has two neighbours on each side, here 3 to 7. The first and last pages stay
    // in reach, with dots where numbers are left out.
    EXPECT_EQ(barItems(controller), (QStringList{"<", "1", "...", "3", "4", "5", "6", "7", "...", "10", ">", QStringLiteral("共 400 条记录")}));
    EXPECT_EQ(fill(pageButton(controller, 5)), platform::ui::systemBlueColor());

    auto *field = controller->window()->findChild<QLineEdit *>(QStringLiteral("recycleBinJumpField"));
    auto *jump = controller->window()->findChild<QPushButton *>(QStringLiteral("recycleBinJumpButton"));
    ASSERT_TRUE(field && jump);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("页码"));
    // The rows build on each other, starting from page 5. "0" is raised to 1 and loads; "-3", "ab"
    // and the empty text also mean 1, which is already current, so nothing is sent. "99" is
    // lowered to 10 and loads once, and its repeat does not. "4" then loads with offset (4 - 1) *
    // 40 = 120.
    const struct {
        const char *typed;
        qint64 page;
        bool loads;
    } jumps[] = {{"0", 1, true}, {"-3", 1, false}, {"ab", 1, false}, {"", 1, false}, {"99", 10, true}, {"99", 10, false}, {"4", 4, true}};
    for (const auto &j : jumps) {
        SCOPED_TRACE(j.typed);
        // Looked up again in each round, because the bar may have been rebuilt by the reply to the
        // jump before.
        field = controller->window()->findChild<QLineEdit *>(QStringLiteral("recycleBinJumpField"));
        jump = controller->window()->findChild<QPushButton *>(QStringLiteral("recycleBinJumpButton"));
        ASSERT_TRUE(field && jump);
        field->setText(QString::fromUtf8(j.typed));
        // Scripted even for a jump that sends nothing. The unused reply waits for a later load and
        // does no harm there, since all of them carry the same count.
        scriptCount(400);
        const int before = listRequests();
        jump->click();
        EXPECT_TRUE(field->text().isEmpty()) << "the field is emptied every time";
        // Read straight after the click: the page number changes at once and does not wait for the
        // reply.
        EXPECT_EQ(bin(controller).state().recycleBinCurrentPage, j.page);
        if (j.loads) {
            ASSERT_TRUE(tests::spinUntil([&] { return listRequests() == before + 1; }));
            EXPECT_EQ(requests(QStringLiteral("/os_mac/rb")).last().queryValue(QStringLiteral("offset")),
                      QString::number((j.page - 1) * 40));
            tests::spinFor(100ms);
        } else {
            tests::spinFor(100ms);
            EXPECT_EQ(listRequests(), before);
        }
    }
}

TEST_F(RecycleBinPageTest, TicksFollowTheSelectionAndRestoreSendsTheTickedItems)
{
    const QString cookie = signIn();
    const QString a = tree->addFolder(QStringLiteral("0"), QStringLiteral("A"));
    const QString b = tree->addFolder(QStringLiteral("0"), QStringLiteral("B"));
    QStringList ids = seedRecycled(1, a, QStringLiteral("x"));
    ids += seedRecycled(1, b, QStringLiteral("y"));
    ids += seedRecycled(1, a, QStringLiteral("z"));
    // The times fall by a second for each item: 1700000000, 1699999999, 1699999998. The bin lists
    // the latest deletion first, so row i shows ids[i], which the rest of the test relies on.
    for (int i = 0; i < 3; ++i) // listed in this order: the first deleted last
        tree->update(ids[i], [i](standin::RemoteEntry &e) { e.recycleTime = 1700000000 - i; });
    AFMainWindowController *controller = openPage(3);
    platform::ui::TableView *t = table(controller);
    ASSERT_TRUE(t);

    clickBox(controller, 0);
    EXPECT_EQ(t->selectedRows(), QList<qint64>{0}) << "ticking selects the row";
    EXPECT_EQ(bin(controller).state().recycleBinSelectedItems, QSet<QString>{ids[0]});

    // Selecting rows ticks their boxes.
    t->selectRows({0, 1, 2}, false);
    // The boxes and the set of ticked ids follow the selection through the event loop, so they are
    // read only after it has turned.
    tests::spinFor(30ms);
    EXPECT_EQ(bin(controller).state().recycleBinSelectedItems.size(), 3);
    for (qint64 row = 0; row < 3; ++row)
        EXPECT_TRUE(checkbox(controller, row) && checkbox(controller, row)->isChecked()) << row;

    // Unticking deselects.
    clickBox(controller, 1);
    QList<qint64> rows = t->selectedRows();
    // Sorted because only the set of rows matters here, not the order in which the table reports
    // them.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<qint64>{0, 2}));
    EXPECT_FALSE(checkbox(controller, 1)->isChecked());
    EXPECT_EQ(bin(controller).state().recycleBinSelectedItems, (QSet<QString>{ids[0], ids[2]}));

    LogCapture log;
    AlertAnswerer answerer;
    bin(controller).restoreRecycleFiles();
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("还原成功|已成功还原 2 个文件到原位置")}) << "no question first";
    const auto reverts = requests(QStringLiteral("/os_mac/rb/revert"));
    ASSERT_EQ(reverts.size(), 1);
    // Each id is followed by a comma, the last one too. The ids come in row order, although the
    // ticked items are kept in a QSet, which has no fixed order.
    EXPECT_EQ(reverts[0].body, QStringLiteral("user_id=1001&tid=%1,%2,").arg(ids[0], ids[2]).toUtf8());
    EXPECT_EQ(reverts[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
    EXPECT_FALSE(tree->entry(ids[0])->recycled);
    EXPECT_EQ(tree->entry(ids[0])->parentID, a);
    EXPECT_FALSE(tree->entry(ids[2])->recycled);
    EXPECT_EQ(tree->entry(ids[2])->parentID, a);
    EXPECT_TRUE(tree->entry(ids[1])->recycled) << "the unticked item stays in the bin";
    ASSERT_TRUE(tests::spinUntil([&] { return itemIDs(controller) == QStringList{ids[1]}; })) << "the page is reloaded";
    EXPECT_TRUE(bin(controller).state().recycleBinSelectedItems.isEmpty());

    // The log names the request and its headers, never the cookie's values.
    EXPECT_EQ(log.count(QStringLiteral("还原回收站文件 - URL:")), 1);
    const QString logged = LogCapture::lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(logged.contains(QStringLiteral("Cookie")));
    for (const QString &pair : cookie.split(QStringLiteral("; "))) {
        // Takes all that follows the first "=", so a value that contains "=" itself stays whole.
        const QString value = pair.section(QLatin1Char('='), 1);
        // An empty value would be found in any text and make the next check fail for the wrong
        // reason.
        ASSERT_FALSE(value.isEmpty());
        EXPECT_FALSE(logged.contains(value)) << pair.toStdString();
    }

    // Nothing ticked: a word and no request.
    const struct {
        void (AFRecycleBinPage::*action)();
        QString message;
    } empty[] = {{&AFRecycleBinPage::restoreRecycleFiles, QStringLiteral("请选择要还原的文件|")},
                 {&AFRecycleBinPage::deleteRecycleFiles, QStringLiteral("请选择要删除的文件|")}};
    for (const auto &e : empty) {
        SCOPED_TRACE(e.message.toStdString());
        answerer.shown.clear();
        // Counts requests to all addresses, so a reload would be noticed as well as a restore or a
        // delete.
        const qsizetype sent = service.requests().size();
        (bin(controller).*e.action)();
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
        EXPECT_EQ(answerer.shown.first(), e.message);
        tests::spinFor(50ms);
        EXPECT_EQ(service.requests().size(), sent);
    }
}

TEST_F(RecycleBinPageTest, DeletePurgesTheItemsTickedWhenTheSheetOpenedEvenAfterAListReply)
{
    signIn();
    const QStringList ids = seedRecycled(4);
    AFMainWindowController *controller = openPage(4);
    clickBox(controller, 0);
    clickBox(controller, 1);
    ASSERT_EQ(bin(controller).state().recycleBinSelectedItems, (QSet<QString>{ids[0], ids[1]}));

    // No AlertAnswerer is alive in this test, so the sheet stays open and the list can be reloaded
    // beneath it.
    bin(controller).deleteRecycleFiles();
    QMessageBox *sheet = platform::ui::currentAlertDialog();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QStringLiteral("确认删除"));
    EXPECT_EQ(sheet->informativeText(), QStringLiteral("确定要彻底删除选中的 2 个文件吗？此操作不可恢复。"));
    QStringList buttons;
    for (QAbstractButton *button : sheet->buttons())
        buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("删除"), QStringLiteral("取消")}));

    // A list reply while the sheet is open empties the ticked set.
    reloadAndWait(controller);
    ASSERT_TRUE(bin(controller).state().recycleBinSelectedItems.isEmpty());
    // The first button is "删除", as checked above. The ids must have been taken when the sheet
    // opened: the ticked set is empty by now, and reading it here would leave nothing to name.
    sheet->buttons().first()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return itemIDs(controller) == QStringList{ids[2], ids[3]}; }));
    const auto purges = requests(QStringLiteral("/os_mac/rb/secret_del"));
    ASSERT_EQ(purges.size(), 1);
    // The distinction matters, because a body with an empty tid on this same address empties the
    // whole bin.
    EXPECT_EQ(purges[0].body, QStringLiteral("user_id=1001&tid=%1,%2,").arg(ids[0], ids[1]).toUtf8());
    EXPECT_FALSE(tree->entry(ids[0]));
    EXPECT_FALSE(tree->entry(ids[1]));
    EXPECT_EQ(tree->recycledEntries().size(), 2) << "the rest stays in the bin";
}

TEST_F(RecycleBinPageTest, CancellingSendsNothingAndEmptyingEmptiesTheBin)
{
    signIn();
    seedRecycled(3);
    AFMainWindowController *controller = openPage(3);
    {
        // Each answerer lives in its own block, so it is gone before the next one is made and no
        // two of them answer the same alert.
        AlertAnswerer cancel(QStringLiteral("取消"));
        bin(controller).clearRecycleBin();
        ASSERT_TRUE(tests::spinUntil([&] { return !cancel.shown.isEmpty(); }));
        EXPECT_EQ(cancel.shown.first(), QStringLiteral("清空回收站|确定要清空回收站吗？此操作不可恢复。"));
        tests::spinFor(100ms);
    }
    {
        AlertAnswerer cancel(QStringLiteral("取消"));
        // Something has to be ticked, or the page would only say that nothing is selected and the
        // question to cancel would not come up.
        clickBox(controller, 0);
        bin(controller).deleteRecycleFiles();
        ASSERT_TRUE(tests::spinUntil([&] { return !cancel.shown.isEmpty(); }));
        tests::spinFor(100ms);
    }
    // Deleting and emptying share this address, so one check covers both cancelled questions.
    EXPECT_TRUE(requests(QStringLiteral("/os_mac/rb/secret_del")).isEmpty());
    EXPECT_EQ(tree->recycledEntries().size(), 3);

    AlertAnswerer answerer; // "清空", then the result's "确定"
    bin(controller).clearRecycleBin();
    // Two alerts are expected: the question, then the result. Waiting for just one would go on
    // before the request was answered.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 2; }));
    EXPECT_EQ(answerer.shown.last(), QStringLiteral("清空成功|回收站已清空"));
    const auto purges = requests(QStringLiteral("/os_mac/rb/secret_del"));
    ASSERT_EQ(purges.size(), 1);
    // No ids after tid= stands for the whole bin, in contrast to the comma-ended list that a
    // delete of ticked items sends.
    EXPECT_EQ(purges[0].body, QByteArray("user_id=1001&tid="));
    EXPECT_TRUE(tree->recycledEntries().isEmpty());
    ASSERT_TRUE(tests::spinUntil([&] { return bin(controller).state().recycleBinItems.isEmpty() && table(controller)->numberOfRows() == 0; }));
}

TEST_F(RecycleBinPageTest, RefusedActionsShowTheirAlertsAndKeepTheList)
{
    signIn();
    const QStringList ids = seedRecycled(2);
    AFMainWindowController *controller = openPage(2);
    struct Case {
        const char *name;
        QString path;
        standin::ScriptedReply reply;
        void (AFRecycleBinPage::*action)();
        QString message;     // the result alert's message
        QString informative; // empty: any text
    };
    const QString revert = QStringLiteral("/os_mac/rb/revert");
    const QString purge = QStringLiteral("/os_mac/rb/secret_del");
    // A server error needs only some detail text. A refusal shows the service's own error text
    // when there is one and a fixed text for the action otherwise; the state 0 counts as a refusal
    // just like false.
    const Case cases[] = {
        {"restore, server error", revert, {500, "oops", {}, 1}, &AFRecycleBinPage::restoreRecycleFiles, QStringLiteral("还原失败"), {}},
        {"restore refused", revert, {200, R"({"state":false,"error":"服务繁忙"})", {}, 1}, &AFRecycleBinPage::restoreRecycleFiles,
         QStringLiteral("还原失败"), QStringLiteral("服务繁忙")},
        {"restore refused silently", revert, {200, R"({"state":false})", {}, 1}, &AFRecycleBinPage::restoreRecycleFiles,
         QStringLiteral("还原失败"), QStringLiteral("还原文件失败")},
        {"delete, server error", purge, {500, "oops", {}, 1}, &AFRecycleBinPage::deleteRecycleFiles, QStringLiteral("删除失败"), {}},
        {"delete refused", purge, {200, R"({"state":0})", {}, 1}, &AFRecycleBinPage::deleteRecycleFiles, QStringLiteral("删除失败"),
         QStringLiteral("删除文件失败")},
        {"emptying refused", purge, {200, R"({"state":false,"error":"稍后再试"})", {}, 1}, &AFRecycleBinPage::clearRecycleBin,
         QStringLiteral("清空失败"), QStringLiteral("稍后再试")},
        {"emptying, server error", purge, {500, "oops", {}, 1}, &AFRecycleBinPage::clearRecycleBin, QStringLiteral("清空失败"), {}},
    };
    // Ticked once for all the cases. A refused action must keep the ticks, and the later restore
    // and delete cases need them to get as far as sending a request.
    clickBox(controller, 1);
    const QSet<QString> ticked{ids[1]};
    ASSERT_EQ(bin(controller).state().recycleBinSelectedItems, ticked);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree->script(c.path, c.reply);
        const int listed = listRequests();
        // A new answerer for each case starts with an empty record, so the wait cannot be met by
        // the alert of the case before.
        AlertAnswerer answerer;
        (bin(controller).*c.action)();
        // Looks at the last alert because the number differs: restoring asks nothing first, while
        // deleting and emptying put a question before the result.
        ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() >= 1 && answerer.shown.last().startsWith(c.message); }));
        const QString informative = answerer.shown.last().section(QLatin1Char('|'), 1);
        if (c.informative.isEmpty()) {
            EXPECT_FALSE(informative.isEmpty());
        } else {
            EXPECT_EQ(informative, c.informative);
        }
        tests::spinFor(100ms);
        EXPECT_EQ(listRequests(), listed) << "no reload";
        EXPECT_EQ(itemIDs(controller), ids);
        EXPECT_EQ(bin(controller).state().recycleBinSelectedItems, ticked);
        EXPECT_EQ(tree->recycledEntries().size(), 2);
    }
}

TEST_F(RecycleBinPageTest, AFailedListLeavesTheRows)
{
    signIn();
    const QStringList ids = seedRecycled(2);
    AFMainWindowController *controller = openPage(2);
    // The presence of errno marks a failure even when its value is 0, so that reply must not empty
    // the list. The two replies after the loop have neither errno nor state and are accepted.
    const struct {
        const char *name;
        standin::ScriptedReply reply;
    } cases[] = {
        {"server error", {500, "", {}, 1}},
        {"errno 0", {200, R"({"errno":0,"count":0,"data":[]})", {}, 1}},
        {"errno with text", {200, R"({"errno":990001,"error":"未登录","count":0,"data":[]})", {}, 1}},
        {"not JSON", {200, "<html>", {}, 1}},
        {"empty body", {200, "", {}, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tree->script(QStringLiteral("/os_mac/rb"), c.reply);
        // The rows were there before the request, so they prove something only once the reply has
        // been handled.
        reloadAndWait(controller);
        EXPECT_EQ(itemIDs(controller), ids);
        EXPECT_EQ(table(controller)->numberOfRows(), 2);
    }
    // A data member that is not a list gives an empty page; entries that are not objects are skipped.
    tree->script(QStringLiteral("/os_mac/rb"), {200, R"({"count":2,"data":{"id":"9"}})", {}, 1});
    reloadAndWait(controller);
    EXPECT_TRUE(itemIDs(controller).isEmpty());
    tree->script(QStringLiteral("/os_mac/rb"), {200, R"({"count":2,"data":["x",{"id":"9","dtime":1700000000}]})", {}, 1});
    reloadAndWait(controller);
    // One row, though the reply gives a count of 2: the rows come from the usable entries and not
    // from the count.
    EXPECT_EQ(itemIDs(controller), QStringList{QStringLiteral("9")});
    EXPECT_EQ(cellText(controller, 0, "recycleBinModifyTime"),
              QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

TEST_F(RecycleBinPageTest, ALocationOpensTheFormerFolderAtItsFirstPage)
{
    signIn();
    AFMainWindowController *controller = make();
    QStringList listed;
    // Stands in for the drive page's listing: it notes folder and page and answers nothing, so no
    // drive request is sent. It is set before the window is shown, and the list it refers to is a
    // local of this test.
    controller->page<AFDrivePage>().browserState().lister = [&listed](const QString &folderID, qint64 page, qint64, const QString &, bool, auto) {
        listed << QStringLiteral("%1@%2").arg(folderID).arg(page);
    };
    show(controller);
    tree->script(QStringLiteral("/os_mac/rb"),
                 {200, R"({"count":3,"data":[{"id":"1","cid":"0"},{"id":"2"},{"id":"3","cid":123,"parent_name":"照片"}]})", {}, 1});
    controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    ASSERT_TRUE(tests::spinUntil([&] { return bin(controller).state().recycleBinItems.size() == 3; }));
    EXPECT_EQ(cellText(controller, 1, "recycleBinPosition"), QStringLiteral("根目录"));
    // Forgets the listings made while the window was opened, so what follows can come only from
    // the clicks on a location.
    listed.clear();
    LogCapture log;
    // Row 0 has the parent id "0" and row 1 has none. Both stand for the root folder, so a click
    // lists nothing, writes one line to the log and leaves the bin on screen.
    for (qint64 row : {0, 1}) {
        SCOPED_TRACE(row);
        QWidget *position = cell(controller, row, "recycleBinPosition");
        ASSERT_TRUE(position);
        position->findChild<QPushButton *>()->click();
        tests::spinFor(30ms);
        EXPECT_TRUE(listed.isEmpty());
        EXPECT_TRUE(controller->window()->findChild<QWidget *>(QStringLiteral("recycleBinPageContainer")));
    }
    EXPECT_EQ(log.count(QStringLiteral("无法跳转：父目录ID为空或为根目录")), 2);

    cell(controller, 2, "recycleBinPosition")->findChild<QPushButton *>()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !listed.isEmpty(); }));
    // The lister counts pages from 0 while currentPage() below counts from 1, so "@0" and 1 mean
    // the same first page. The parent id came as the number 123 and is used as text.
    EXPECT_EQ(listed, QStringList{QStringLiteral("123@0")}) << "the folder's first page";
    EXPECT_EQ(controller->page<AFDrivePage>().currentCloudDirectoryID(), QStringLiteral("123"));
    EXPECT_EQ(controller->page<AFDrivePage>().currentPage(), 1);
    EXPECT_EQ(controller->page<AFDrivePage>().browserState().navigation.history().last(), QStringLiteral("123"));
    QWidget *browser = controller->window()->findChild<QWidget *>(QStringLiteral("fileBrowserArea"));
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->isVisibleTo(controller->window()));
}

// Page 1 asked first and answered last: the rows are page 2's.
TEST_F(RecycleBinPageTest, AListReplyOvertakenByANewerRequestIsDropped)
{
    // A server of its own, because the order of the two replies has to be turned round. The
    // handler sleeps only for offset 0, so the answer for page 2 overtakes the one for page 1.
    standin::HttpServer server;
    server.route(QStringLiteral("GET"), QStringLiteral("/os_mac/rb"), [](const httplib::Request &request, httplib::Response &response) {
        const bool first = request.get_param_value("offset") == "0";
        if (first)
            std::this_thread::sleep_for(400ms);
        const std::string id = first ? "page1" : "page2";
        response.set_content(R"({"state":true,"count":80,"data":[{"id":")" + id + R"("}]})", "application/json");
    });
    ASSERT_TRUE(server.start());
    // Set before signing in and before the window is made, so that their requests go to this
    // server.
    qputenv("HALVERN_HOST_PROAPI", server.baseUrl().toString().toUtf8());
    signIn();
    AFMainWindowController *controller = make();
    show(controller);
    controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    // Sent while the request for page 1, started by opening the bin, is still held back by the
    // handler.
    bin(controller).recycleBinPaginationButtonClicked(2);
    auto listed = [&server] {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == QLatin1String("/os_mac/rb") ? 1 : 0;
        return n;
    };
    // Both conditions are needed: two requests have arrived, and one answer has filled the list.
    // Since page 1 sleeps for 400 ms, that answer is expected to be page 2's.
    ASSERT_TRUE(tests::spinUntil([&] { return listed() == 2 && !bin(controller).state().recycleBinItems.isEmpty(); }));
    tests::spinFor(700ms); // the first reply has come and gone
    EXPECT_EQ(itemIDs(controller), QStringList{QStringLiteral("page2")});
    EXPECT_EQ(bin(controller).state().recycleBinCurrentPage, 2);
    server.stop();
}

TEST_F(RecycleBinPageTest, ANarrowListKeepsItsColumnsLeastWidthsAndScrollsSideways)
{
    signIn();
    seedRecycled(3, tree->addFolder(QStringLiteral("0"), QStringLiteral("文档")));
    AFMainWindowController *controller = openPage(3);
    platform::ui::TableView *t = table(controller);
    ASSERT_TRUE(t);
    // Wide enough: the columns share the width and nothing scrolls. Narrower than the columns at
    // their least: they keep it, and the list scrolls sideways to the last one.
    const int least = 40 + 200 + 100 + 80 + 80 + 120;
    for (const int width : {least + 200, least - 150}) {
        SCOPED_TRACE(width);
        // Equal least and greatest widths pin the table to this size, so the layout around it
        // cannot stretch or shrink it.
        t->setMinimumWidth(width);
        t->setMaximumWidth(width);
        ASSERT_TRUE(tests::spinUntil([&] { return t->width() == width; }));
        const bool narrow = width < least;
        // One comparison serves both widths: the scroll bar has to appear at 470 and to be hidden
        // at 820.
        EXPECT_TRUE(tests::spinUntil([&] { return t->horizontalScrollBar()->isVisible() == narrow; }));
        if (narrow) {
            // Column 1 is the file name and column 5 the time of change. Each stays at its own
            // term of the sum instead of being squeezed into the narrow table.
            EXPECT_EQ(t->columnWidth(1), 200);
            EXPECT_EQ(t->columnWidth(5), 120);
        } else {
            EXPECT_GT(t->columnWidth(1), 200);
        }
    }
}

} // namespace
