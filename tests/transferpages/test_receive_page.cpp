// The recent-receives page against the stand-in service: loading and paging the history, the
// page-number bar, receiving share links with and without access codes, refresh, clear and the
// local row delete.
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "platform/ui/table_view.h"
#include "tests/app/log_capture.h"
#include "tests/files/files_test_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_receive.h"
#include "transfer/AFTransferTestSeams.h"
#include "transferpages/AFReceivePage.h"
#include "transferpages/AFServicePageBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

class ReceivePageTest : public filestest::FilesServiceTest {
protected:
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        AFTransferTestSeams::resetSharedState();
        cookie = standin::authStandin(service).openSession(QStringLiteral("1001"));
        signIn(QStringLiteral("1001"), cookie);
    }

    void TearDown() override
    {
        // The window goes first, while the service and the shared transfer state are still there.
        // The short spin runs the event loop once more before that state is reset and the base
        // fixture is taken down.
        window.reset();
        tests::spinFor(1ms);
        AFTransferTestSeams::resetSharedState();
        FilesServiceTest::TearDown();
    }

    standin::ReceiveStandin &receives() { return standin::receiveStandin(service); }

    void seed(int count)
    {
        for (int i = 1; i <= count; ++i) {
            standin::ReceivedEntry entry;
            // The number is padded to two digits, giving file-01.txt and so on. The receive time
            // grows with it, so the highest number is the newest record.
            entry.fileName = QStringLiteral("file-%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            entry.fileSize = 1000 + i;
            entry.receiveTime = 1700000000 + i;
            receives().addReceived(QStringLiteral("1001"), entry);
        }
    }

    // A window showing the recent-receives page with its first reply applied.
    void open()
    {
        AFMainWindowController::Options options;
        options.notificationCenter = &center;
        options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
        window = std::make_unique<AFMainWindowController>(std::move(options));
        bool driveShown = false;
        QObject::connect(&window->page<AFDrivePage>(), &AFDrivePage::fileListLoaded, [&] { driveShown = true; });
        window->windowDidLoad();
        window->window()->resize(1200, 750);
        window->window()->show();
        // The drive page opens first, as after a login; the user then picks "最近接收".
        ASSERT_TRUE(tests::spinUntil([&] { return driveShown; }));
        page().showReceiveFilesPage();
        // The bar may not exist yet, so it is checked for null before its visibility is asked.
        ASSERT_TRUE(tests::spinUntil([&] { return bar() && bar()->isVisible(); }));
    }

    AFReceivePage &page() { return window->page<AFReceivePage>(); }
    const ReceiveState &state() { return page().state(); }
    QWidget *bar() { return state().paginationView; }
    QStringList names()
    {
        QStringList out;
        for (const QVariant &row : page().receiveDataArray())
            out << row.toMap().value(QStringLiteral("fileName")).toString();
        return out;
    }
    QList<standin::RecordedRequest> listRequests() const { return requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/history/receive_list")); }
    // A missing bar or label gives an empty string, which lets this be polled while the page is
    // still being built.
    QString barText(const char *name)
    {
        auto *label = bar() ? bar()->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QString();
    }
    // Writes the bar as short texts: "(off)" marks a disabled button and "*" the current page, so
    // "<(off)", "1*", "2" means page 1 with no way back. Buttons are picked by their object name,
    // and the bar has to exist.
    QStringList barButtons()
    {
        QStringList out;
        for (QPushButton *button : bar()->findChildren<QPushButton *>())
            if (button->objectName().startsWith(QLatin1String("pageButton_")))
                out << button->text() + (button->isEnabled() ? QString() : QStringLiteral("(off)"))
                           + (button->property("current").toBool() ? QStringLiteral("*") : QString());
        return out;
    }
    // Presses the first button of the next alert (or the one named) and records what it said.
    void answerNextAlert(QStringList &seen, const QString &button = QString(), const QString &typed = QString())
    {
        // The answer comes from a timer because an alert may run its own event loop and block the
        // caller. If no dialog is open yet, the timer is armed again every 50 ms until one
        // appears. The list is captured by reference and has to outlive that wait.
        QTimer::singleShot(50ms, [this, &seen, button, typed] {
            QMessageBox *box = platform::ui::currentAlertDialog();
            if (!box) {
                answerNextAlert(seen, button, typed);
                return;
            }
            // Title and explanation are joined with a bar, so one string comparison covers both.
            seen << box->text() + QLatin1Char('|') + box->informativeText();
            // Only an alert with an access-code field takes the typed text; for others it is
            // ignored.
            if (auto *field = box->findChild<QLineEdit *>(QStringLiteral("receiveCodeField")))
                field->setText(typed);
            for (QAbstractButton *b : box->buttons())
                if (button.isEmpty() ? b == box->buttons().first() : b->text() == button) {
                    // The click can close the dialog, so the function returns at once and does not
                    // go on through its buttons.
                    b->click();
                    return;
                }
        });
    }
    void receive(const QString &text)
    {
        state().shareLinkField->setText(text);
        page().receiveShareLink();
    }

    QString cookie;
    platform::NotificationCenter center;
    // Declared after the notification centre and therefore destroyed before it, since the window
    // holds a pointer to the centre.
    std::unique_ptr<AFMainWindowController> window;
};

TEST_F(ReceivePageTest, PagesOfTheHistoryAndTheBar)
{
    seed(25);
    open();
    EXPECT_EQ(names().size(), 10);
    EXPECT_EQ(names().first(), QStringLiteral("file-25.txt")) << "newest first";
    // 25 records at 10 a page make two full pages and one of 5, so 3 pages.
    EXPECT_EQ(state().totalPages, 3);
    EXPECT_EQ(barText("pageTotalLabel"), QStringLiteral("共 25 条记录"));
    EXPECT_EQ(barButtons(), (QStringList{"<(off)", "1*", "2", "3", ">"}));
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(rawQuery(listRequests().last()), QStringLiteral("offset=0&limit=10"));
    // The table shows the rows' texts in its cells.
    auto *table = state().tableView.data();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->numberOfRows(), 10);
    auto *size = table->cellView(0, QStringLiteral("size"))->findChild<QLabel *>();
    // The first row is file-25.txt with 1000 + 25 = 1025 bytes; divided by 1024 that is 1.00 KB.
    EXPECT_EQ(size->text(), QStringLiteral("1.00 KB"));

    page().receivePaginationButtonClicked(AFServicePageBar::kNextTag);
    ASSERT_TRUE(tests::spinUntil([&] { return barButtons().contains(QStringLiteral("2*")); }));
    // The ten newest, 25 down to 16, are on page 1, so page 2 starts with 15.
    EXPECT_EQ(names().value(0), QStringLiteral("file-15.txt"));
    // The offset is the number of rows before the page: (2 - 1) * 10 = 10.
    EXPECT_EQ(rawQuery(listRequests().last()), QStringLiteral("offset=10&limit=10"));
    EXPECT_EQ(barButtons(), (QStringList{"<", "1", "2*", "3", ">"}));
    page().receivePaginationButtonClicked(2); // the current page: no request
    // The leading number is taken and the letter after it ignored, so this goes to page 3.
    page().receiveJumpToPage(QStringLiteral("3x"));
    ASSERT_TRUE(tests::spinUntil([&] { return barButtons().contains(QStringLiteral("3*")); }));
    EXPECT_EQ(names(), (QStringList{"file-05.txt", "file-04.txt", "file-03.txt", "file-02.txt", "file-01.txt"}));
    // One request for each page shown; the press on the current page would have made a fourth.
    EXPECT_EQ(listRequests().size(), 3);
    EXPECT_EQ(barButtons(), (QStringList{"<", "1", "2", "3*", ">(off)"}));

    // A picture for a person to compare with the layout, when asked for.
    if (const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR"); !folder.isEmpty())
        window->window()->grab().save(folder + QStringLiteral("/receive-page.png"));

    QStringList seen;
    answerNextAlert(seen);
    // The call returns only after its alert was answered, so the text can be checked right away
    // without spinning.
    page().receiveJumpToPage(QStringLiteral("9"));
    EXPECT_EQ(seen, QStringList{"页码无效|请输入1到3之间的页码"});
    EXPECT_EQ(listRequests().size(), 3);
}

TEST_F(ReceivePageTest, OnePageShowsOnlyTheTotal)
{
    seed(8);
    open();
    EXPECT_EQ(names().size(), 8);
    EXPECT_EQ(barText("pageTotalLabel"), QStringLiteral("共 8 条记录"));
    // The 8 records fit on one page of 10, so there is nothing to turn to and no page button is
    // made.
    EXPECT_TRUE(barButtons().isEmpty());
}

TEST_F(ReceivePageTest, AReplyForAnEarlierPageIsDropped)
{
    seed(25);
    open();
    // Page 2's reply is held back; page 3 is asked for meanwhile and answers first.
    tree().script(QStringLiteral("/os_mac/history/receive_list"),
                  {200, R"({"state":true,"data":{"total":25,"page_size":10,"list":[{"file_name":"late.txt"}]}})", {}, 1, 1500ms});
    page().receiveGoToPage(2);
    // Lets the request for page 2 reach the service first and use up the scripted reply, which
    // serves one request; page 3 then gets the service's normal answer.
    tests::spinFor(100ms);
    page().receiveGoToPage(3);
    ASSERT_TRUE(tests::spinUntil([&] { return names().value(0) == QLatin1String("file-05.txt"); }));
    // Longer than the 1500 ms delay, so the held-back reply has arrived by the time of the checks.
    tests::spinFor(2000ms);
    EXPECT_EQ(names().value(0), QStringLiteral("file-05.txt")) << "the late reply for page 2 is not applied";
    EXPECT_EQ(state().currentPage, 3);
}

TEST_F(ReceivePageTest, ReceivingLinksWithAndWithoutAccessCodes)
{
    receives().addShare(QStringLiteral("open1"), std::nullopt, {{QStringLiteral("open.txt"), 10, false, {}}});
    // The plus sign and the ampersand both have a meaning in an encoded query, so this code
    // survives only if it is escaped and decoded correctly.
    receives().addShare(QStringLiteral("lock1"), QStringLiteral("a+b&c"), {{QStringLiteral("相册"), 0, true, {}}});
    open();
    EXPECT_TRUE(names().isEmpty());

    // Capturing starts before the first link is received, so the log checks at the end cover all
    // the attempts.
    tests::LogCapture log;
    QStringList seen;
    answerNextAlert(seen);
    // The link sits between other words and a trailing space, as in a pasted message, and has to
    // be picked out of the text.
    receive(QStringLiteral("看看 https://vexo.example/s/open1 "));
    ASSERT_TRUE(tests::spinUntil([&] { return names() == QStringList{"open.txt"}; }));
    EXPECT_EQ(seen, QStringList{"接收成功|文件已成功接收到网盘"});
    EXPECT_TRUE(state().shareLinkField->text().isEmpty());
    EXPECT_EQ(tree().children(QStringLiteral("0")).size(), 1) << "saved into the drive's root";

    // A locked share: asked for the code, a wrong one asks again, an empty confirm sends nothing.
    seen.clear();
    answerNextAlert(seen, QStringLiteral("确定"), QStringLiteral("wrong"));
    receive(QStringLiteral("https://vexo.example/s/lock1"));
    ASSERT_TRUE(tests::spinUntil([&] { return seen.size() == 1; }));
    // Armed once the first question has been answered, so that it meets the second one, raised by
    // the refused code.
    answerNextAlert(seen, QStringLiteral("确定"), QString());
    ASSERT_TRUE(tests::spinUntil([&] { return seen.size() == 2; }));
    // Waits long enough for a request to show up if the empty confirmation had sent one.
    tests::spinFor(300ms);
    EXPECT_EQ(seen, (QStringList{"需要访问码|该分享需要访问码才能接收，请输入访问码：", "需要访问码|该分享需要访问码才能接收，请输入访问码："}));
    // The entries are the open share, the first try at the locked one without a code, and the
    // wrong code. A fourth entry would mean that the empty confirmation was sent.
    EXPECT_EQ(receives().receivedAccessCodes(), (QStringList{"", "", "wrong"}));

    // The code as typed in the link, escaped on the way and decoded by the service.
    seen.clear();
    answerNextAlert(seen);
    // In the link %2B stands for the plus sign and %26 for the ampersand. With the code included,
    // no question is asked and the success alert is the first to appear.
    receive(QStringLiteral("https://vexo.example/s/lock1?password=a%2Bb%26c"));
    ASSERT_TRUE(tests::spinUntil([&] { return names().size() == 2; }));
    EXPECT_EQ(seen, QStringList{"接收成功|文件已成功接收到网盘"});
    EXPECT_EQ(receives().receivedAccessCodes().last(), QStringLiteral("a+b&c"));
    EXPECT_FALSE(log.contains(QStringLiteral("a+b&c"))) << "the access code never reaches the log";
    EXPECT_FALSE(log.contains(QStringLiteral("wrong")));
}

TEST_F(ReceivePageTest, BadLinksAndRefusalsEndInOneAlert)
{
    open();
    // The first two cases end before any save: a text of blanks counts as empty, and the scheme is
    // matched with its case, so HTTPS in capitals is refused. The third has a valid form and is
    // turned down by the service, whose reason appears in the alert.
    const struct {
        const char *text;
        const char *alert;
    } cases[] = {
        {"   ", "请输入分享链接|请粘贴Vexo分享链接到输入框"},
        {"HTTPS://vexo.example/s/abc", "链接格式错误|请输入正确的Vexo分享链接"},
        {"https://vexo.example/s/nosuch", "接收失败|分享已取消或不存在"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QStringList seen;
        answerNextAlert(seen);
        receive(QString::fromUtf8(c.text));
        ASSERT_TRUE(tests::spinUntil([&] { return !seen.isEmpty(); }));
        EXPECT_EQ(seen, QStringList{QString::fromUtf8(c.alert)});
        EXPECT_EQ(state().shareLinkField->text(), QString::fromUtf8(c.text)) << "the field keeps its text";
    }
    // None of the three attempts may leave anything in the drive's root.
    EXPECT_TRUE(tree().children(QStringLiteral("0")).isEmpty());
}

TEST_F(ReceivePageTest, ARowDeleteRemovesItsRecordWhenAListReplyLandsDuringTheQuestion)
{
    seed(3);
    open();
    ASSERT_EQ(names(), (QStringList{"file-03.txt", "file-02.txt", "file-01.txt"}));
    struct Case {
        const char *name;
        const char *added;
        bool chosenStays; // false: the reply no longer holds the record asked about
        QStringList after;
    };
    // The second case starts from what the first left on the service: the row delete was local, so
    // a refresh brings back four records with file-04.txt on top. That one is asked about, then
    // taken off the service before the reply lands.
    const Case cases[] = {
        {"a new record above moves the chosen one down", "file-04.txt", true, {"file-04.txt", "file-02.txt", "file-01.txt"}},
        {"the chosen record gone from the reply: nothing removed", "file-05.txt", false,
         {"file-05.txt", "file-03.txt", "file-02.txt", "file-01.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page().refreshReceiveList();
        ASSERT_TRUE(tests::spinUntil([&] { return names().size() == receives().history(QStringLiteral("1001")).size(); }));
        const QString asked = names().first();
        // While the question is open the service's list changes and its reply lands.
        standin::ReceivedEntry entry;
        entry.fileName = QString::fromLatin1(c.added);
        // The base lies well above the seeded times, and the count grows between the cases:
        // 1700000103, then 1700000104. Each added record is therefore the newest and takes row 0.
        entry.receiveTime = 1700000100 + receives().history(QStringLiteral("1001")).size();
        receives().addReceived(QStringLiteral("1001"), entry);
        if (!c.chosenStays)
            receives().removeReceived(QStringLiteral("1001"), asked);
        QStringList seen;
        bool replied = false;
        // Fires while the question is open. It refreshes, waits until the new record is in row 0,
        // and only then arms the answer, so the confirmation meets a list that has already
        // changed.
        QTimer::singleShot(50ms, [&] {
            page().refreshReceiveList();
            replied = tests::spinUntil([&] { return names().value(0) == entry.fileName; });
            answerNextAlert(seen, QStringLiteral("删除"));
        });
        page().deleteReceiveFile(0);
        // Shows that the reply really landed before the answer; otherwise the result below would
        // prove nothing about the race.
        ASSERT_TRUE(replied);
        EXPECT_EQ(seen, QStringList{QStringLiteral("确认删除|确定要删除接收记录 \"%1\" 吗？").arg(asked)});
        // Deleting by the row number asked about would have removed the newly added record in both
        // cases. The record has to be found again by what it is, and if it is gone nothing is
        // removed.
        EXPECT_EQ(names(), c.after);
    }
}

TEST_F(ReceivePageTest, OpenAndCopyReadTheRowsNameAndChangeNothing)
{
    seed(2);
    open();
    ASSERT_EQ(names(), (QStringList{"file-02.txt", "file-01.txt"}));
    const QVariantList before = page().receiveDataArray();
    const qsizetype requestsBefore = service.requests().size();
    const struct {
        const char *name;
        // A pointer to a member function lets one loop run both actions with the same checks.
        void (AFReceivePage::*action)(qint64);
        // With two rows, 2 is the first index past the end and -1 lies before the start; both must
        // be ignored without a log line.
        qint64 row;
        const char *logged; // nullptr: nothing
    } cases[] = {
        {"open", &AFReceivePage::openReceiveFile, 1, "[最近接收] 打开文件: file-01.txt"},
        {"copy", &AFReceivePage::copyReceiveFile, 0, "[最近接收] 复制文件: file-02.txt"},
        {"open past the rows", &AFReceivePage::openReceiveFile, 2, nullptr},
        {"copy before the rows", &AFReceivePage::copyReceiveFile, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tests::LogCapture log;
        (page().*c.action)(c.row);
        tests::spinFor(20ms);
        // Other parts of the program may log during the wait, so only lines with this page's tag
        // are compared.
        const QStringList lines = log.messages().filter(QStringLiteral("[最近接收]"));
        EXPECT_EQ(lines, c.logged ? QStringList{QString::fromUtf8(c.logged)} : QStringList());
        EXPECT_EQ(page().receiveDataArray(), before);
        EXPECT_EQ(service.requests().size(), requestsBefore) << "nothing sent";
    }
}

TEST_F(ReceivePageTest, RefreshClearAndLocalDelete)
{
    seed(3);
    open();
    ASSERT_EQ(names().size(), 3);

    // Delete: one row goes locally after the question; the service keeps it.
    QStringList seen;
    answerNextAlert(seen, QStringLiteral("删除"));
    page().deleteReceiveFile(0);
    EXPECT_EQ(seen, QStringList{"确认删除|确定要删除接收记录 \"file-03.txt\" 吗？"});
    EXPECT_EQ(names(), (QStringList{"file-02.txt", "file-01.txt"}));
    // The delete touched the page's rows alone, which is why the refresh below can bring the row
    // back.
    EXPECT_EQ(receives().history(QStringLiteral("1001")).size(), 3);
    EXPECT_EQ(barText("pageTotalLabel"), QStringLiteral("共 3 条记录")) << "the total keeps its number";

    // Refresh brings it back.
    page().refreshReceiveList();
    ASSERT_TRUE(tests::spinUntil([&] { return names().size() == 3; }));

    // The checkbox marks its row only.
    page().receiveCheckboxClicked(1, true);
    EXPECT_TRUE(page().receiveDataArray().at(1).toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(page().receiveDataArray().at(0).toMap().value(QStringLiteral("selected")).toBool());

    // Clear: the sheet, then the service empties the history.
    page().clearReceiveList();
    QMessageBox *sheet = nullptr;
    // This call returns with its question still open, unlike the row delete, so the test can look
    // for the dialog itself and answer it directly.
    ASSERT_TRUE(tests::spinUntil([&] { return (sheet = platform::ui::currentAlertDialog()) != nullptr; }));
    EXPECT_EQ(sheet->text(), QStringLiteral("确认清空"));
    sheet->buttons().first()->click();
    // The rows and the total are awaited together, so the checks below do not run on a
    // half-updated page.
    ASSERT_TRUE(tests::spinUntil([&] { return names().isEmpty() && barText("pageTotalLabel") == QStringLiteral("共 0 条记录"); }))
        << names().join(u',').toStdString() << " / " << barText("pageTotalLabel").toStdString();
    EXPECT_TRUE(receives().history(QStringLiteral("1001")).isEmpty());
    const auto cleans = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/history/clean"));
    ASSERT_EQ(cleans.size(), 1);
    EXPECT_EQ(cleans.first().body, QByteArray("type=1,7&with_file=0"));
    // An empty history counts as no pages at all, not as one empty page.
    EXPECT_EQ(state().totalPages, 0);
}

TEST_F(ReceivePageTest, AFailedLoadKeepsTheRowsAndSays)
{
    seed(3);
    open();
    // The reply has an error status and a body that is not JSON, so there is no list to read from
    // it.
    tree().script(QStringLiteral("/os_mac/history/receive_list"), {500, "oops"});
    QStringList seen;
    answerNextAlert(seen);
    page().refreshReceiveList();
    ASSERT_TRUE(tests::spinUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{"加载失败|获取接收列表失败，请检查网络连接"});
    // The old rows stay on show, so a failed refresh does not look like an empty history.
    EXPECT_EQ(names().size(), 3);
}

} // namespace
