// The recycle-bin window offscreen against the stand-in's recycle bin: what it shows, what is
// enabled, and what reaches the service; sheets are answered by the tests.
#include "fileactions/AFRecycleBinWindowController.h"

#include "platform/test_seams.h"
#include "platform/ui/alert.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// These paths are passed to requests() to see what was sent and to tree->script() to fix what
// comes back. The window's calls are told apart by path, so a count on one path is not disturbed
// by traffic on another.
const QString kListPath = QStringLiteral("/os_mac/rb");
const QString kRevertPath = QStringLiteral("/os_mac/rb/revert");
const QString kPurgePath = QStringLiteral("/os_mac/rb/secret_del");

// Holds the window helpers for the tests below. They find widgets by object name and read what is
// drawn in the cells, so renaming a widget breaks them even if the behaviour stays. Results are
// checked on three sides: the window, the recorded requests and the entries in `tree`.
class RecycleBinWindowTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // started service.
        ASSERT_TRUE(start());
        // The build must define the macro as a string literal, as QStringLiteral takes nothing
        // else.
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
    }

    QStringList seedRecycled(int count) { return tests::seedRecycled(*tree, count); }

    // The window shown, its first page listed with `rows` rows.
    std::unique_ptr<AFRecycleBinWindowController> open(int rows)
    {
        auto controller = std::make_unique<AFRecycleBinWindowController>();
        controller->showRecycleBinWindow();
        // The rows arrive while the main loop spins, so nothing may be read before this wait.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
        // timeout the controller is still returned and the test goes on.
        EXPECT_TRUE(tests::spinUntil([&] { return !requests(kListPath).isEmpty() && table(*controller)->numberOfRows() == rows; }));
        return controller;
    }

    static platform::ui::TableView *table(const AFRecycleBinWindowController &c)
    {
        // Gives null if no child has this type and name; the other helpers use the result
        // unchecked.
        return c.window()->findChild<platform::ui::TableView *>(QStringLiteral("recycleBinTableView"));
    }
    static QStringList shownNames(const AFRecycleBinWindowController &c)
    {
        // Reads the tooltip rather than the label's text. A missing cell or label adds an empty
        // string, so the list keeps one item per row and an index in it is still a row number.
        QStringList names;
        for (qint64 row = 0; row < table(c)->numberOfRows(); ++row) {
            QWidget *cell = table(c)->cellView(row, QStringLiteral("fileName"));
            QLabel *label = cell ? cell->findChild<QLabel *>(QStringLiteral("fileName")) : nullptr;
            names << (label ? label->toolTip() : QString());
        }
        return names;
    }
    static QCheckBox *tick(const AFRecycleBinWindowController &c, qint64 row)
    {
        // Null when the row has no cell or the cell has no box. click() reports that; tests that
        // read the state directly rely on the row being there.
        QWidget *cell = table(c)->cellView(row, QStringLiteral("checkbox"));
        return cell ? cell->findChild<QCheckBox *>() : nullptr;
    }
    static void click(QAbstractButton *button)
    {
        // A fatal assertion leaves just this helper; the calling test carries on with its next
        // line.
        ASSERT_NE(button, nullptr);
        // QAbstractButton::click() does nothing on a disabled button, so a click meant to act
        // needs an enabled one.
        button->click();
        // Lets work queued by the click run before the caller looks at the result.
        tests::spinFor(5ms);
    }
    static QPushButton *button(const AFRecycleBinWindowController &c, const char *name)
    {
        return c.window()->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    static QCheckBox *selectAll(const AFRecycleBinWindowController &c)
    {
        return c.window()->findChild<QCheckBox *>(QStringLiteral("recycleBinSelectAll"));
    }
    // The titles of the paging bar, "..." for an ellipsis; empty while the bar is hidden.
    static QStringList barItems(const AFRecycleBinWindowController &c)
    {
        // The current page comes back in brackets: two pages with the first current give "<",
        // "[1]", "2", ">". Tests use this both to check the bar and to wait for a page change.
        QWidget *bar = c.window()->findChild<QWidget *>(QStringLiteral("recycleBinPaginationView"));
        QStringList items;
        if (!bar || bar->isHidden())
            return items;
        QWidget *row = bar->findChild<QWidget *>(QStringLiteral("recycleBinPaginationItems"));
        // children() follows the order in which the widgets were added, not their positions, so
        // the titles read left to right only if the bar adds them that way. Children that are
        // neither button nor label, such as a layout, are passed over.
        for (QObject *child : row->children()) {
            if (auto *b = qobject_cast<QPushButton *>(child))
                items << (b->property("current").toBool() ? QStringLiteral("[%1]").arg(b->text()) : b->text());
            else if (auto *l = qobject_cast<QLabel *>(child))
                items << l->text();
        }
        return items;
    }
    static QPushButton *barButton(const AFRecycleBinWindowController &c, const QString &title)
    {
        // The arrows and the page numbers share one object name, so the title decides. The match
        // is on the plain text: the current page is found as "1", not "[1]". A page that the bar
        // leaves out gives null.
        for (auto *b : c.window()->findChildren<QPushButton *>(QStringLiteral("recycleBinPageButton")))
            if (b->text() == title)
                return b;
        return nullptr;
    }
    // Waits for the sheet, then presses `title` on it; "message|informative" of the sheet.
    static QString answerSheet(const QString &title)
    {
        QMessageBox *box = nullptr;
        // The predicate also stores the box it finds, so the code below works on the very dialog
        // that ended the wait.
        EXPECT_TRUE(tests::spinUntil([&] { return (box = platform::ui::currentAlertDialog()) != nullptr; }));
        if (!box)
            return {};
        // Read before the press, because the box may be gone once it has been answered.
        const QString text = box->text() + QLatin1Char('|') + box->informativeText();
        // If no button bears the title nothing is pressed and no failure is recorded here; the
        // test then fails at its next wait or check.
        for (QAbstractButton *b : box->buttons())
            if (b->text() == title)
                b->click();
        tests::spinFor(10ms);
        return text;
    }
    static QStringList sortedRids(const standin::RecordedRequest &r)
    {
        // Takes the ids from the "rid" array of the JSON body and sorts them, so tests don't
        // depend on the order of sending. A missing array gives an empty list, which fails the
        // comparison with the expected ids.
        QStringList ids;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.body).object().value(QLatin1String("rid")).toArray())
            ids << v.toString();
        ids.sort();
        return ids;
    }
    static QStringList sorted(QStringList ids)
    {
        // The list was passed by value, so the caller's order, which matches the rows, is left
        // alone.
        ids.sort();
        return ids;
    }

    // With HALVERN_SCREENSHOT_DIR naming a folder, draws the window into "<name>.png" there.
    static void snapshot(const AFRecycleBinWindowController &c, const QString &name)
    {
        const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        // Gives pending layout and painting a chance to run before the window is grabbed.
        tests::spinFor(50ms);
        c.window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

TEST_F(RecycleBinWindowTest, TheWindowShowsItsBarsColumnsAndRows)
{
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("文档"));
    const QString doc = tree->addFile(folder, QStringLiteral("报告.pdf"), 1048576);
    const QString bare = tree->addFile(QStringLiteral("0"), QStringLiteral("README"), 1023);
    const QString sub = tree->addFolder(QStringLiteral("0"), QStringLiteral("照片"));
    for (const QString &id : {doc, bare, sub})
        tree->recycle(id);
    // Set after recycling, so these values are the ones that stand. They fall from 300 to 100 at
    // the end, in the order in which the rows are expected below: latest first.
    tree->update(doc, [](standin::RemoteEntry &e) { e.recycleTime = 1700000300; });
    tree->update(bare, [](standin::RemoteEntry &e) { e.recycleTime = 1700000200; });
    tree->update(sub, [](standin::RemoteEntry &e) { e.recycleTime = 1700000100; });
    auto c = open(3);
    QWidget *w = c->window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("回收站"));
    EXPECT_EQ(w->size(), QSize(1000, 700));
    EXPECT_EQ(w->minimumSize(), QSize(800, 500));
    EXPECT_EQ(w->findChild<QWidget *>(QStringLiteral("recycleBinControlsArea"))->height(), 50);
    const struct {
        const char *name;
        QString title;
        QSize size;
    } buttons[] = {{"recycleBinClearButton", QStringLiteral("清空回收站"), {100, 28}},
                   {"recycleBinRestoreButton", QStringLiteral("还原"), {60, 28}},
                   {"recycleBinDeleteButton", QStringLiteral("删除"), {60, 28}}};
    // Checks the order from left to right: each control must start beyond the right edge of the
    // one before, beginning with the select-all box. The array above must therefore list the
    // buttons in screen order.
    int previousRight = selectAll(*c)->geometry().right();
    EXPECT_EQ(selectAll(*c)->x(), 16);
    for (const auto &b : buttons) {
        QPushButton *control = button(*c, b.name);
        ASSERT_NE(control, nullptr) << b.name;
        EXPECT_EQ(control->text(), b.title);
        EXPECT_EQ(control->size(), b.size);
        // Enabled although no row is ticked; pressing restore or delete then leads to an alert, as
        // NothingTickedIsRefusedWithoutARequest shows.
        EXPECT_TRUE(control->isEnabled());
        EXPECT_GT(control->x(), previousRight) << b.name;
        previousRight = control->geometry().right();
    }
    QStringList titles;
    for (int i = 0; i < table(*c)->model()->columnCount(); ++i)
        titles << table(*c)->model()->headerData(i, Qt::Horizontal).toString();
    // The first title is empty: it belongs to the column of tick boxes.
    EXPECT_EQ(titles, (QStringList{QString(), QStringLiteral("文件名"), QStringLiteral("原位置"), QStringLiteral("大小"),
                                   QStringLiteral("种类"), QStringLiteral("修改时间")}));
    EXPECT_EQ(table(*c)->columnWidth(0), 40);

    EXPECT_EQ(shownNames(*c), (QStringList{QStringLiteral("报告.pdf"), QStringLiteral("README"), QStringLiteral("照片")}));
    const auto text = [&](qint64 row, const char *column) {
        auto *label = qobject_cast<QLabel *>(table(*c)->cellView(row, QString::fromLatin1(column)));
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(text(0, "position"), QStringLiteral("文档"));
    // 1048576 is 1024 × 1024, so exactly 1.0 MB, while 1023 is one short of the first unit step
    // and stays in bytes.
    EXPECT_EQ(text(0, "size"), QStringLiteral("1.0 MB"));
    EXPECT_EQ(text(1, "size"), QStringLiteral("1023 B"));
    EXPECT_EQ(text(0, "type"), QStringLiteral("PDF"));
    // README has no extension to name a kind by, so it gets the general word for a file; the
    // folder has a word of its own.
    EXPECT_EQ(text(1, "type"), QStringLiteral("文件"));
    EXPECT_EQ(text(2, "type"), QStringLiteral("文件夹"));
    // The column headed as modification time shows the recycle time set above. The expected text
    // is built in local time too, so the check holds in any time zone.
    EXPECT_EQ(text(0, "modifyTime"), QDateTime::fromSecsSinceEpoch(1700000300).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QWidget *icon = table(*c)->cellView(0, QStringLiteral("fileName"))->findChild<QLabel *>(QStringLiteral("recycleBinIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(32, 32));
    EXPECT_TRUE(barItems(*c).isEmpty()) << "one page: no bar";
    click(tick(*c, 1));
    snapshot(*c, QStringLiteral("recycle-bin-window"));
}

TEST_F(RecycleBinWindowTest, FortyOneEntriesShowTwoPagesAndPagesMove)
{
    // A page holds 40 entries, so 41 make two pages with a single row on the second.
    const QStringList ids = seedRecycled(41);
    auto c = open(40);
    EXPECT_EQ(barItems(*c), (QStringList{QStringLiteral("<"), QStringLiteral("[1]"), QStringLiteral("2"), QStringLiteral(">")}));
    EXPECT_FALSE(barButton(*c, QStringLiteral("<"))->isEnabled());
    EXPECT_TRUE(barButton(*c, QStringLiteral(">"))->isEnabled());
    click(barButton(*c, QStringLiteral(">")));
    // The row count dropping from 40 to 1 shows that the reply for page 2 has been applied, not
    // just asked for.
    ASSERT_TRUE(tests::spinUntil([&] { return table(*c)->numberOfRows() == 1; }));
    // The offset counts entries, not pages: page 2 starts at (2 − 1) × 40 = 40.
    EXPECT_EQ(requests(kListPath).last().queryValue(QStringLiteral("offset")), QStringLiteral("40"));
    EXPECT_EQ(requests(kListPath).last().queryValue(QStringLiteral("limit")), QStringLiteral("40"));
    EXPECT_EQ(requests(kListPath).last().queryValue(QStringLiteral("user_id")), QStringLiteral("1001"));
    EXPECT_EQ(barItems(*c), (QStringList{QStringLiteral("<"), QStringLiteral("1"), QStringLiteral("[2]"), QStringLiteral(">")}));
    EXPECT_FALSE(barButton(*c, QStringLiteral(">"))->isEnabled());

    // Exactly forty: one page again, and the bar goes.
    tree->purgeRecycled(ids.last());
    // The window still stands on page 2, which has just lost its one entry. The 40 left fill one
    // page, so the reload must also cope with a current page that no longer exists.
    c->loadRecycleBinData();
    ASSERT_TRUE(tests::spinUntil([&] { return barItems(*c).isEmpty(); }));
}

TEST_F(RecycleBinWindowTest, TheBarShowsEllipsesAroundTheCurrentPage)
{
    seedRecycled(400); // ten pages
    auto c = open(40);
    // The bar shows five neighbouring pages, shifted to stay within 1 to 10: page 1 gives 1–5,
    // page 6 gives 4–8 and page 8 gives 6–10. The first and last page are added when outside that
    // run, with an ellipsis for the gap.
    EXPECT_EQ(barItems(*c).join(QLatin1Char(' ')), QStringLiteral("< [1] 2 3 4 5 ... 10 >"));
    // Page 6 can't be reached in one step: with page 1 current the bar offers 1 to 5 and 10, and
    // barButton() would find nothing. Going to 5 first brings 6 into view.
    click(barButton(*c, QStringLiteral("5")));
    ASSERT_TRUE(tests::spinUntil([&] { return barItems(*c).contains(QStringLiteral("[5]")); }));
    click(barButton(*c, QStringLiteral("6")));
    ASSERT_TRUE(tests::spinUntil([&] { return barItems(*c).contains(QStringLiteral("[6]")); }));
    EXPECT_EQ(barItems(*c).join(QLatin1Char(' ')), QStringLiteral("< 1 ... 4 5 [6] 7 8 ... 10 >"));
    snapshot(*c, QStringLiteral("recycle-bin-window-pages"));
    click(barButton(*c, QStringLiteral("8")));
    ASSERT_TRUE(tests::spinUntil([&] { return barItems(*c).contains(QStringLiteral("[8]")); }));
    EXPECT_EQ(barItems(*c).join(QLatin1Char(' ')), QStringLiteral("< 1 ... 6 7 [8] 9 10 >"));
}

TEST_F(RecycleBinWindowTest, TicksDriveTheSelectAllBox)
{
    seedRecycled(3);
    auto c = open(3);
    QCheckBox *all = selectAll(*c);
    // One or two ticks out of three make the box mixed; the third, at row 2, turns it fully on.
    for (qint64 row = 0; row < 3; ++row) {
        click(tick(*c, row));
        EXPECT_EQ(all->checkState(), row < 2 ? Qt::PartiallyChecked : Qt::Checked) << row;
    }
    click(tick(*c, 1));
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
    click(all); // mixed → on: every row ticked
    EXPECT_EQ(all->checkState(), Qt::Checked);
    for (qint64 row = 0; row < 3; ++row)
        EXPECT_TRUE(tick(*c, row)->isChecked()) << row;
    // From fully on, a click must clear all rows at once and not stop at the mixed state.
    click(all);
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
    for (qint64 row = 0; row < 3; ++row)
        EXPECT_FALSE(tick(*c, row)->isChecked()) << row;
}

TEST_F(RecycleBinWindowTest, RestoreSendsTheTickedEntriesWithoutAsking)
{
    // The tests take ids[i] to be the entry shown in row i, so ticking rows 0 and 2 must send
    // ids[0] and ids[2].
    const QStringList ids = seedRecycled(3);
    auto c = open(3);
    click(tick(*c, 0));
    click(tick(*c, 2));
    click(button(*c, "recycleBinRestoreButton"));
    // Three rows less two restored leave one; the wait ends once the window has caught up with the
    // change.
    ASSERT_TRUE(tests::spinUntil([&] { return table(*c)->numberOfRows() == 1; }));
    // Both entries travel in a single request.
    ASSERT_EQ(requests(kRevertPath).size(), 1);
    EXPECT_EQ(sortedRids(requests(kRevertPath).first()), sorted({ids[0], ids[2]}));
    EXPECT_FALSE(tree->entry(ids[0])->recycled);
    EXPECT_TRUE(tree->entry(ids[1])->recycled);
    EXPECT_FALSE(tree->entry(ids[2])->recycled);
    // The one row left was never ticked, and the box must not keep the mixed state from before.
    EXPECT_EQ(selectAll(*c)->checkState(), Qt::Unchecked);
}

TEST_F(RecycleBinWindowTest, NothingTickedIsRefusedWithoutARequest)
{
    seedRecycled(2);
    auto c = open(2);
    // Set up before the clicks, so it is already there for the first alert. It records texts as
    // "message|informative", which is why the expected ones below end in a bare bar.
    tests::AlertAnswerer answerer;
    click(button(*c, "recycleBinRestoreButton"));
    click(button(*c, "recycleBinDeleteButton"));
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 2; }));
    EXPECT_EQ(answerer.shown, (QStringList{QStringLiteral("请选择要还原的文件|"), QStringLiteral("请选择要删除的文件|")}));
    EXPECT_TRUE(requests(kRevertPath).isEmpty());
    EXPECT_TRUE(requests(kPurgePath).isEmpty());
}

TEST_F(RecycleBinWindowTest, DeletePurgesTheEntriesItsQuestionNamedEvenWhenAListReplyCameMeanwhile)
{
    const QStringList ids = seedRecycled(3);
    auto c = open(3);
    click(tick(*c, 0));
    click(tick(*c, 1));
    click(button(*c, "recycleBinDeleteButton"));
    // A list reply while the sheet is open empties the ticks.
    const auto before = requests(kListPath).size();
    // Called directly, as a refresh from elsewhere would arrive while the question is still open.
    c->loadRecycleBinData();
    // The request is recorded before its reply is applied, so the cleared tick is waited for as
    // well; it proves the window has really taken in the new list.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kListPath).size() > before && !tick(*c, 0)->isChecked(); }));
    // The question still speaks of 2 files although no row is ticked by now. What is purged must
    // be the entries picked when the question was put, not the ticks at the time of the answer.
    EXPECT_EQ(answerSheet(QStringLiteral("删除")), QStringLiteral("确认删除|确定要彻底删除选中的 2 个文件吗？此操作不可恢复。"));
    ASSERT_TRUE(tests::spinUntil([&] { return table(*c)->numberOfRows() == 1; }));
    ASSERT_EQ(requests(kPurgePath).size(), 1);
    const auto &sent = requests(kPurgePath).first();
    EXPECT_EQ(sent.queryValue(QStringLiteral("rb_pass")), QStringLiteral("52013")) << "the list's rb_pass";
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object().value(QLatin1String("action")).toString(), QStringLiteral("remove"));
    EXPECT_EQ(sortedRids(sent), sorted({ids[0], ids[1]}));
    // A purged entry is gone from the tree altogether, while an untouched one is still there and
    // marked as recycled.
    EXPECT_FALSE(tree->entry(ids[0]).has_value());
    EXPECT_FALSE(tree->entry(ids[1]).has_value());
    EXPECT_TRUE(tree->entry(ids[2])->recycled);
}

TEST_F(RecycleBinWindowTest, CancelSendsNothing)
{
    const QStringList ids = seedRecycled(2);
    auto c = open(2);
    click(tick(*c, 0));
    click(button(*c, "recycleBinDeleteButton"));
    answerSheet(QStringLiteral("取消"));
    click(button(*c, "recycleBinClearButton"));
    EXPECT_EQ(answerSheet(QStringLiteral("取消")), QStringLiteral("清空回收站|确定要清空回收站吗？此操作不可恢复。"));
    // A request that must not come can't be waited for, so a stray one is given 100 ms to show up
    // before the count is checked.
    tests::spinFor(100ms);
    EXPECT_TRUE(requests(kPurgePath).isEmpty());
    EXPECT_EQ(tree->recycledEntries().size(), 2);
}

TEST_F(RecycleBinWindowTest, EmptyingPurgesTheWholeBin)
{
    seedRecycled(3);
    auto c = open(3);
    click(button(*c, "recycleBinClearButton"));
    answerSheet(QStringLiteral("清空"));
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kPurgePath).size() == 1 && table(*c)->numberOfRows() == 0; }));
    // The whole object is compared, so the body may hold nothing but the action; a list of ids
    // beside it would fail.
    EXPECT_EQ(QJsonDocument::fromJson(requests(kPurgePath).first().body).object(),
              (QJsonObject{{QStringLiteral("action"), QStringLiteral("clean")}}));
    EXPECT_TRUE(tree->recycledEntries().isEmpty());
}

TEST_F(RecycleBinWindowTest, ARefusalShowsTheServicesText)
{
    seedRecycled(2);
    auto c = open(2);
    // Both refusals come with HTTP status 200 and "state" false, so the window has to judge by the
    // body. The first brings an error text, the second none, which makes the window use its own
    // wording.
    tree->script(kRevertPath, standin::ScriptedReply{200, R"({"state":false,"error":"文件已过期"})", {}, 1});
    tree->script(kPurgePath, standin::ScriptedReply{200, R"({"state":false})", {}, 1});
    // Given the title of the button that confirms emptying; without that press no purge request
    // would go out to be refused.
    tests::AlertAnswerer answerer(QStringLiteral("清空"));
    click(tick(*c, 0));
    click(button(*c, "recycleBinRestoreButton"));
    // Waiting for the first alert before the next click fixes the order of the recorded texts.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
    click(button(*c, "recycleBinClearButton"));
    // Three in all: the failed restore, the question before emptying and the failed emptying.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 3; }));
    EXPECT_EQ(answerer.shown, (QStringList{QStringLiteral("还原失败|文件已过期"), QStringLiteral("清空回收站|确定要清空回收站吗？此操作不可恢复。"),
                                           QStringLiteral("清空失败|清空回收站失败")}));
    EXPECT_EQ(tree->recycledEntries().size(), 2);
}

TEST_F(RecycleBinWindowTest, AnOlderPagesLateReplyIsDropped)
{
    seedRecycled(120);
    auto c = open(40);
    // Page 2's answer is held back until page 3's has been shown.
    tree->script(kListPath, standin::ScriptedReply{200, R"({"state":true,"count":120,"rb_pass":1,"data":[{"id":"late","file_name":"late.txt"}]})",
                                                  {}, 1, 600ms});
    click(barButton(*c, QStringLiteral("2")));
    // Page 2's request must be in before page 3 is asked for, or page 3 could be the one to take
    // the delayed reply. The count is 2 because open() already caused one.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kListPath).size() == 2; }));
    click(barButton(*c, QStringLiteral("3")));
    ASSERT_TRUE(tests::spinUntil([&] { return barItems(*c).contains(QStringLiteral("[3]")); }));
    const QStringList page3 = shownNames(*c);
    // Longer than the 600 ms delay, counted from a later moment, so the old reply has had its
    // chance to overwrite the rows.
    tests::spinFor(900ms); // the late answer has come by now
    EXPECT_EQ(shownNames(*c), page3);
    EXPECT_FALSE(shownNames(*c).contains(QStringLiteral("late.txt")));
    // Page 3 starts at entry 2 × 40 = 80, and the seeded names count from zero.
    EXPECT_EQ(page3.first(), QStringLiteral("f080.txt"));
}

TEST_F(RecycleBinWindowTest, AListReplyWithErrnoLeavesTheRows)
{
    seedRecycled(2);
    auto c = open(2);
    click(tick(*c, 0));
    // The errno is 0 and the data an empty list: taken as a normal reply, it would clear the
    // table. The second reply can't be parsed at all. The loop below makes one reload for each.
    tree->script(kListPath, standin::ScriptedReply{200, R"({"errno":0,"count":0,"data":[]})", {}, 1});
    tree->script(kListPath, standin::ScriptedReply{200, "not json", {}, 1});
    for (int i = 0; i < 2; ++i) {
        const auto before = requests(kListPath).size();
        c->loadRecycleBinData();
        ASSERT_TRUE(tests::spinUntil([&] { return requests(kListPath).size() > before; }));
        // The wait above ends when the request is recorded; this gives the reply time to arrive
        // and be dealt with.
        tests::spinFor(100ms);
        EXPECT_EQ(table(*c)->numberOfRows(), 2);
        // A good reply clears the ticks, as the delete test shows, so a tick that survives means
        // the reply was not applied at all.
        EXPECT_TRUE(tick(*c, 0)->isChecked());
    }
}

} // namespace
