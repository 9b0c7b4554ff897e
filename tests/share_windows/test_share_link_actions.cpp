// The share links page's row menu against the stand-in service: selection, renewal end to end,
// cancelling, the no-password switch, copying and the settings window, and what the log keeps.
#include "tests/share_windows/share_link_page_fixture.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/screenshot.h"

#include "share/windows/AFShareConfirmDialog.h"
#include "share/windows/AFShareDetailWindow.h"
#include "share/windows/AFShareSettingsRules.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

using sharetest::ShareLinkPageTest;
using sharetest::whenModal;

const QString kList = QStringLiteral("/share/slist");
const QString kReshare = QStringLiteral("/share/reshare");
const QString kUpdate = QStringLiteral("/share/updateshare");
const QString kInfo = QStringLiteral("/share/shareinfo");

QList<int> selectedRows(QTableView *table)
{
    QList<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no row order, so the rows are sorted to make the result
    // comparable.
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(ShareLinkPageTest, ARightClickOutsideTheSelectionSelectsThatRowAlone)
{
    seed(5);
    open();
    auto *table = child<AFContextMenuTableView>(QStringLiteral("shareLinkTable"));
    // Row 1 is then clicked inside this selection, which must stay as it is; row 3 lies outside
    // and must replace it.
    table->selectRowIndexes({0, 1}, false);
    ASSERT_NE(menuForRow(1), nullptr);
    EXPECT_EQ(selectedRows(table), QList<int>({0, 1}));
    QMenu *menu = menuForRow(3);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(selectedRows(table), QList<int>({3}));
    // Row 5 is one past the last of five. The page gives an answer, and that answer is "no menu":
    // an optional holding null, which differs from an empty optional.
    const std::optional<QMenu *> none = page->tableViewMenuForRow(table, 5);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, nullptr);

    QStringList titles;
    for (const QAction *action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"分享", "复制链接", "开启免密下载", "设置访问账号", "取消分享"}));
    // The fourth entry, 设置访问账号, is listed but can't be chosen.
    EXPECT_FALSE(menu->actions().at(3)->isEnabled());
    EXPECT_FALSE(menu->actions().at(0)->icon().isNull());
    // popup returns at once, unlike exec, so the test can give the menu time to be drawn, take the
    // picture and close it.
    menu->popup(page->view()->mapToGlobal(QPoint(200, 200)));
    tests::spinFor(std::chrono::milliseconds(50));
    tests::screenshot(menu, QStringLiteral("share_links_menu"));
    menu->close();
}

TEST_F(ShareLinkPageTest, RenewingAnExpiredLinkEndsInItsSettingsWindowAndAReload)
{
    // A renewed link may keep its code or get a new one, and the page must follow whichever the
    // service reports.
    for (const bool newCode : {false, true}) {
        SCOPED_TRACE(newCode ? "under a new code" : "under the old code");
        standin::shareLinksStandin(signedIn.service).setRenewUnderNewCode(newCode);
        // Links left by the pass before are put into state 0, so the page lists just the one
        // seeded next and row 0 is sure to be it.
        for (const auto &l : standin::shareStandin(signedIn.service).links(QStringLiteral("1001")))
            standin::shareStandin(signedIn.service).changeLink(l.shareCode, [](standin::ShareLink &x) { x.state = 0; });
        seed(1, [this](int, standin::ShareLink &l) { l.expireTime = now - kDay; });
        open();
        ASSERT_EQ(page->shareListData().size(), 1);
        QAction *renew = menuAction(0, "shareMenuItemClicked");
        ASSERT_NE(renew, nullptr);
        // The same menu action serves live and expired links; its title is what changes, 链接续期 here
        // and 分享 for a live link.
        EXPECT_EQ(renew->text(), QStringLiteral("链接续期"));
        // Opening the page has already asked for the list, and the second pass follows the
        // requests of the first, so later checks count from these values.
        const qsizetype lists = requestCount(kList);
        const qsizetype reshares = requestCount(kReshare);

        whenModal(QStringLiteral("shareConfirmDialog"),
                  [](QWidget *window) { window->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click(); });
        tests::AlertAnswerer alerts;
        renew->trigger();
        EXPECT_TRUE(tests::spinUntil([this] { return page->shareDetailWindow() != nullptr; }));
        settle();
        EXPECT_EQ(alerts.shown, QStringList({"续期成功|分享链接已成功续期15天"}));
        // Renewal takes two requests. The first, with ignore_warn=0, only checks; after the user
        // agrees in the dialog, the second repeats it with ignore_warn=1 and renews.
        ASSERT_EQ(requestCount(kReshare), reshares + 2);
        const auto requests = signedIn.requests(kReshare);
        EXPECT_EQ(requests.at(reshares).body, "share_code=sw000&ignore_warn=0&renewal_skip_login=0");
        EXPECT_EQ(requests.at(reshares + 1).body, "share_code=sw000&ignore_warn=1&renewal_skip_login=0");
        EXPECT_EQ(requests.at(reshares).header(QStringLiteral("Content-Type")),
                  QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));

        const auto window = page->shareDetailWindow();
        EXPECT_TRUE(window->readOnlyMode());
        const QString code = window->shareCode();
        // Under a new code the old link stays in state 0. The window and its request for share
        // information must use the new code, or they would show the dead link.
        if (newCode) {
            EXPECT_NE(code, QStringLiteral("sw000"));
            EXPECT_EQ(link(QStringLiteral("sw000"))->state, 0);
        } else {
            EXPECT_EQ(code, QStringLiteral("sw000"));
        }
        // Renewal adds 15 days. Testing for more than 14 leaves a day of room for the time between
        // the fixture's now and the renewal.
        EXPECT_GT(link(code)->expireTime, now + 14 * kDay);
        EXPECT_EQ(signedIn.requests(kInfo).last().queryValue(QStringLiteral("share_code")), code);
        EXPECT_EQ(requestCount(kList), lists + 1); // the current page again
        EXPECT_EQ(page->shareListData().first().value(QStringLiteral("share_state")).toInt(), 1);
        // Closed before the next pass, whose wait for a detail window could otherwise be met by
        // this one.
        window->window()->close();
    }
}

TEST_F(ShareLinkPageTest, ARenewalThatIsRefusedOrNotAgreedToEndsWithoutAWindow)
{
    // The places where a renewal can stop: at the check, at the renewal itself, or in the dialog
    // between them, by its button or by closing the window.
    enum class Step { RefusedCheck, RefusedRenewal, DialogCancelled, DialogClosed };
    struct Case {
        const char *name;
        Step step;
        int reshares;
        QStringList alerts;
    } cases[] = {
        {"refused check", Step::RefusedCheck, 1, {"续期失败|分享已违规"}},
        {"refused renewal", Step::RefusedRenewal, 2, {"续期失败|续期失败"}},
        {"agreement cancelled", Step::DialogCancelled, 1, {}},
        {"agreement closed", Step::DialogClosed, 1, {}},
    };
    // Seeded once for all cases. None of them may renew the link, so it is still expired when the
    // next case starts, as the last check of the loop confirms.
    seed(1, [this](int, standin::ShareLink &l) { l.expireTime = now - kDay; });
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedIn.service.clearRequests();
        standin::ScriptedReply reply;
        if (c.step == Step::RefusedCheck) {
            reply.body = R"({"state":false,"error":"分享已违规"})";
            signedIn.tree->script(kReshare, reply);
        } else if (c.step == Step::RefusedRenewal) {
            reply.body = R"({"state":false})";
            reply.passFirst = 1;
            signedIn.tree->script(kReshare, reply);
        }
        // A refused check must not bring up the dialog, so no handler is set that would be left
        // waiting for it.
        if (c.step != Step::RefusedCheck) {
            // The step is captured by value, since the handler runs later, once the dialog is
            // open.
            whenModal(QStringLiteral("shareConfirmDialog"), [step = c.step](QWidget *window) {
                if (step == Step::DialogClosed)
                    window->close();
                else if (step == Step::DialogCancelled)
                    window->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
                else
                    window->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
            });
        }
        tests::AlertAnswerer alerts;
        menuAction(0, "shareMenuItemClicked")->trigger();
        settle();
        // One request means the renewal stopped at the check or in the dialog; two mean the user
        // agreed and the service then refused.
        EXPECT_EQ(requestCount(kReshare), c.reshares);
        // A refusal shows the service's error text, or 续期失败 where the reply has none. Turning the
        // dialog down shows no alert at all.
        EXPECT_EQ(alerts.shown, c.alerts);
        EXPECT_EQ(page->shareDetailWindow(), nullptr);
        EXPECT_EQ(requestCount(kList), 0);
        EXPECT_LT(link(QStringLiteral("sw000"))->expireTime, now);
    }
}

TEST_F(ShareLinkPageTest, ALiveLinkOpensItsSettingsReadOnlyWithoutReloading)
{
    seed(1, [](int, standin::ShareLink &l) { l.customReceiveCode = QStringLiteral("mine1"); });
    open();
    // Opening a live link's settings must change neither this count nor the number of renewals.
    const qsizetype lists = requestCount(kList);
    QAction *share = menuAction(0, "shareMenuItemClicked");
    EXPECT_EQ(share->text(), QStringLiteral("分享"));
    share->trigger();
    EXPECT_TRUE(tests::spinUntil([this] { return page->shareDetailWindow() != nullptr; }));
    settle();
    const auto window = page->shareDetailWindow();
    EXPECT_TRUE(window->readOnlyMode());
    EXPECT_TRUE(window->window()->isVisible());
    // The row's own keys stay beside the service's.
    EXPECT_EQ(window->shareInfo().value(QStringLiteral("file_size")).toLongLong(), 1024);
    EXPECT_EQ(window->shareInfo().value(QStringLiteral("custom_receive_code")).toString(), QStringLiteral("mine1"));
    EXPECT_EQ(requestCount(kList), lists);
    EXPECT_EQ(requestCount(kReshare), 0);

    // A limit set in the window shows in the list once it is closed.
    auto *limit = window->window()->findChild<QLineEdit *>(QStringLiteral("receiveCountField"));
    ASSERT_NE(limit, nullptr);
    limit->setText(QStringLiteral("12"));
    // Return commits the field. The change reaches the service a little later, so the link there
    // is polled until it holds 12.
    QTest::keyClick(limit, Qt::Key_Return);
    ASSERT_TRUE(tests::spinUntil([this] { return link(QStringLiteral("sw000"))->receiveUserLimit == 12; }));
    EXPECT_EQ(requestCount(kList), lists);
    window->window()->close();
    // Saving the limit left the list alone; the reload comes with the closing of the window.
    ASSERT_TRUE(tests::spinUntil([&] { return requestCount(kList) == lists + 1; }));
    // A request is recorded before its reply has been put into the page, so the row's new value
    // needs a wait of its own.
    ASSERT_TRUE(tests::spinUntil([this] {
        return !page->shareListData().isEmpty()
               && page->shareListData().first().value(QStringLiteral("receive_user_limit")).toLongLong() == 12;
    }));
    EXPECT_EQ(page->shareDetailWindow(), nullptr);

    // A refused share information warns and opens nothing new.
    standin::ScriptedReply reply;
    // There is no error text in the reply, so the alert repeats its title as the message.
    reply.body = R"({"state":false})";
    signedIn.tree->script(kInfo, reply);
    tests::AlertAnswerer alerts;
    menuAction(0, "shareMenuItemClicked")->trigger();
    settle();
    EXPECT_EQ(alerts.shown, QStringList({"获取分享详情失败|获取分享详情失败"}));
    EXPECT_EQ(page->shareDetailWindow(), nullptr);
}

TEST_F(ShareLinkPageTest, CancellingTheLastLinkOfTheLastPageShowsTheNewLastPage)
{
    // At 20 links a page, 41 make pages of 20, 20 and 1. The single link on page 3 is sw000, the
    // first one seeded.
    seed(41);
    open();
    page->loadShareListForPage(3);
    settle();
    ASSERT_EQ(page->shareListData().size(), 1);
    // The answerer presses the button with this title, so the confirmation is accepted.
    tests::AlertAnswerer alerts(QStringLiteral("取消分享"));
    menuAction(0, "cancelShareMenuItemClicked")->trigger();
    settle();
    EXPECT_EQ(alerts.shown, QStringList({"确认取消分享|确定要取消文件 \"文件00.txt\" 的分享吗？", "取消成功|分享已成功取消"}));
    EXPECT_EQ(signedIn.requests(kUpdate).last().body, "share_code=sw000&action=cancel");
    EXPECT_EQ(link(QStringLiteral("sw000"))->state, 0);
    // With 40 links left page 3 no longer exists. The page must step back to page 2, which is
    // full, and not show an empty page.
    EXPECT_EQ(page->currentPage(), 2);
    EXPECT_EQ(page->totalPages(), 2);
    EXPECT_EQ(page->shareListData().size(), 20);
}

TEST_F(ShareLinkPageTest, KeepingTheShareSendsNothingAndRefusalsWarnWithoutReloading)
{
    seed(2);
    open();
    {
        // The inner block ends this answerer before the loop below sets up one that presses the
        // other button.
        tests::AlertAnswerer keep(QStringLiteral("保留"));
        menuAction(0, "cancelShareMenuItemClicked")->trigger();
        settle();
        EXPECT_EQ(keep.shown.size(), 1);
        EXPECT_EQ(requestCount(kUpdate), 0);
    }
    // A body that can't be parsed is reported like a plain refusal. "[1]" is valid JSON but not an
    // object, and gets the alert about an odd reply instead.
    struct Case {
        QByteArray body;
        QString alert;
    } cases[] = {
        {R"({"state":false})", QStringLiteral("取消分享失败|取消失败")},
        {"<html>", QStringLiteral("取消分享失败|取消失败")},
        {R"([1])", QStringLiteral("操作失败|服务器响应异常")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        standin::ScriptedReply reply;
        reply.body = c.body;
        signedIn.tree->script(kUpdate, reply);
        const qsizetype lists = requestCount(kList);
        tests::AlertAnswerer alerts(QStringLiteral("取消分享"));
        menuAction(0, "cancelShareMenuItemClicked")->trigger();
        settle();
        // The first alert is the question whether to cancel and the second the outcome. Both must
        // be there before at(1) is read.
        ASSERT_EQ(alerts.shown.size(), 2);
        EXPECT_EQ(alerts.shown.at(1), c.alert);
        EXPECT_EQ(requestCount(kList), lists);
    }
    // Row 0 is sw001, the last of the two seeded. After three failed attempts it is still shared.
    EXPECT_EQ(standin::shareStandin(signedIn.service).link(QStringLiteral("sw001"))->state, 1);
}

TEST_F(ShareLinkPageTest, TheNoPasswordSwitchChangesTheServiceAndTheTitleOnSuccessOnly)
{
    seed(1);
    open();
    QAction *item = menuAction(0, "noPasswordDownloadMenuItemClicked");
    EXPECT_EQ(item->text(), QStringLiteral("开启免密下载"));
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    settle();
    EXPECT_TRUE(link(QStringLiteral("sw000"))->noPassword);
    // This change goes out as JSON, while cancelling sends a form body to the same path. Comparing
    // parsed objects leaves the order of keys open but demands the number 1, not true.
    const QJsonObject sent = QJsonDocument::fromJson(signedIn.requests(kUpdate).last().body).object();
    EXPECT_EQ(sent, QJsonObject({{"share_code", "sw000"}, {"is_no_password", 1}}));
    // Fetched again because the title and the check mark are set when the menu is made, from the
    // row as it is then.
    item = menuAction(0, "noPasswordDownloadMenuItemClicked");
    EXPECT_EQ(item->text(), QStringLiteral("关闭免密下载"));
    EXPECT_TRUE(item->isChecked());

    standin::ScriptedReply reply;
    reply.body = R"({"state":false,"error":"操作失败"})";
    signedIn.tree->script(kUpdate, reply);
    const qsizetype lists = requestCount(kList);
    tests::AlertAnswerer alerts;
    item->trigger();
    settle();
    // A refused switch is silent: no alert, no reload, and the service keeps the value it had.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(requestCount(kList), lists);
    EXPECT_TRUE(link(QStringLiteral("sw000"))->noPassword);
    item->trigger();
    settle();
    EXPECT_FALSE(link(QStringLiteral("sw000"))->noPassword);
    EXPECT_EQ(menuAction(0, "noPasswordDownloadMenuItemClicked")->text(), QStringLiteral("开启免密下载"));
}

TEST_F(ShareLinkPageTest, CopyingTheLinkUsesTheLinkTextAndCodesArriveAsTyped)
{
    seed(1, [](int, standin::ShareLink &l) {
        // Both characters have a meaning in a query: & separates items and + can be read as a
        // space. The code must reach the row unchanged all the same.
        l.sysReceiveCode = QStringLiteral("a&b+");
        l.autoFillCode = true;
    });
    open();
    const QVariantMap row = page->shareListData().first();
    EXPECT_EQ(row.value(QStringLiteral("receive_code")).toString(), QStringLiteral("a&b+"));
    // Emptied first, so text from an earlier copy can't pass for this one.
    QApplication::clipboard()->clear();
    menuAction(0, "copyLinkMenuItemClicked")->trigger();
    const QString url = row.value(QStringLiteral("share_url")).toString();
    ASSERT_TRUE(url.contains(QLatin1Char('?'))); // the stand-in's address already carries a query
    const QString copied = QApplication::clipboard()->text();
    // The address is cut at its own '?' and gets one new query. There the code is percent-encoded,
    // a%26b%2B, so that it survives parsing; after the '#' it stands as typed, for a person to
    // read.
    EXPECT_EQ(copied, url.left(url.indexOf(QLatin1Char('?'))) + QStringLiteral("?password=a%26b%2B&#访问码：a&b+"));
    EXPECT_EQ(copied.count(QLatin1Char('?')), 1);
}

TEST_F(ShareLinkPageTest, TheRowCopiesPutTheLinkOrTheCodeAsTheyStand)
{
    seed(2, [](int, standin::ShareLink &l) { l.sysReceiveCode = QStringLiteral("k9&z"); });
    open();
    const QVariantMap row = page->shareListData().at(1);
    // Unlike the menu's copy, these put the bare link or the bare code on the clipboard. With two
    // links, row 2 is the first past the end, and neither it nor -1 may touch the clipboard.
    const struct {
        const char *what;
        std::function<void()> copy;
        QString expected; // empty: the clipboard keeps what it had
    } cases[] = {
        {"the link", [this] { page->copyShareLink(1); }, row.value(QStringLiteral("share_url")).toString()},
        {"the code", [this] { page->copyReceiveCode(1); }, QStringLiteral("k9&z")},
        {"a row past the list", [this] { page->copyShareLink(2); }, QString()},
        {"a negative row", [this] { page->copyReceiveCode(-1); }, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, so an untouched clipboard can be told from one overwritten with
        // empty text.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        c.copy();
        EXPECT_EQ(QApplication::clipboard()->text(), c.expected.isEmpty() ? QStringLiteral("before") : c.expected);
    }
    // An empty address would turn the first case into "the clipboard keeps what it had" and let it
    // pass without a copy.
    EXPECT_FALSE(row.value(QStringLiteral("share_url")).toString().isEmpty());
}

TEST_F(ShareLinkPageTest, TheLogOfTheActionsHoldsNoAccessCode)
{
    const QString code = QStringLiteral("zq7x");
    standin::shareLinksStandin(signedIn.service).setRenewUnderNewCode(true);
    // The link seeded first is the expired one and appears in row 1; row 0 is live.
    seed(2, [&](int i, standin::ShareLink &l) {
        l.sysReceiveCode = code;
        if (i == 0)
            l.expireTime = now - kDay;
    });
    // Capturing starts before the page is opened, so the lines logged while loading the list,
    // whose rows hold the code, are searched too.
    sharetest::LogCapture log;
    open();
    whenModal(QStringLiteral("shareConfirmDialog"),
              [](QWidget *window) { window->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click(); });
    {
        tests::AlertAnswerer alerts;
        menuAction(1, "shareMenuItemClicked")->trigger(); // the expired one: renewal
        EXPECT_TRUE(tests::spinUntil([this] { return page->shareDetailWindow() != nullptr; }));
        settle();
        // The renewal's window is closed before the live link's settings are opened from row 0.
        page->shareDetailWindow()->window()->close();
        menuAction(0, "shareMenuItemClicked")->trigger(); // settings window
        settle();
        menuAction(0, "copyLinkMenuItemClicked")->trigger();
    }
    {
        // A second answerer is needed because this confirmation has to be accepted by a button of
        // a given title.
        tests::AlertAnswerer alerts(QStringLiteral("取消分享"));
        menuAction(0, "cancelShareMenuItemClicked")->trigger();
        settle();
    }
    const QStringList lines = log.lines();
    // These three lines show that renewing, copying and the menu's calls did write to the log.
    // Without them, finding no code below would prove nothing.
    EXPECT_TRUE(log.contains(QStringLiteral("[续期响应-执行] 原始响应")));
    EXPECT_TRUE(log.contains(QStringLiteral("[复制链接] 复制格式 - autoFillRecvCode: YES")));
    EXPECT_TRUE(log.contains(QStringLiteral("[分享菜单] API回调")));
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(code));
    }
}

} // namespace
