// "分享" on a live window against the stand-in service: from the selected rows to the new link's
// settings window, through the agreement dialog when the service asks for it.
#include "tests/fileactions/window/file_actions_window_fixture.h"

#include "fileactions/AFFileActionsState.h"
#include "platform/ui/modal.h"
#include "share/windows/AFShareDetailWindow.h"
#include "tests/app/log_capture.h"
#include "tests/browser/drive_features_support.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tools/standin/endpoints_share.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

#include <gtest/gtest.h>

namespace {

using fileactionstest::FileActionsWindowTest;
using namespace std::chrono_literals;
using tests::AlertAnswerer;

// Shares run against the service and are checked from both sides: the form fields it recorded, and
// the dialog, settings window or alert the user gets. The first send carries ignore_warn 0; if the
// service asks for agreement, confirming the dialog sends again with 1, and a link code then leads
// to the information and access list requests. Tests prepare the service and the dialog answerers
// first, then select rows, call the action and poll for an outcome. Requests, links and the kept
// settings window outlast a single case, so the loops compare counts taken beforehand and clear
// the window where it would disturb the next case.
const QString kSendPath = QStringLiteral("/share/send");
const QString kInfoPath = QStringLiteral("/share/shareinfo");
const QString kUsersPath = QStringLiteral("/share/access_user_list");

// How the test answers the agreement dialog.
enum class Agreement { Confirm, Cancel, CloseButton };

// Adds to the window fixture what sharing needs: the files' identifiers, a timer that answers the
// agreement dialog, and ways to find and close settings windows. The window kept in the actions'
// state and the windows on screen are looked up separately, since one can exist without the other.
class ShareActionWindowTest : public FileActionsWindowTest {
protected:
    void TearDown() override
    {
        // The timer goes first so that it cannot act while the windows are being closed. Deleting
        // is harmless when no answerer was made, as the QPointer is then null.
        delete m_answerer;
        // A shown settings window holds itself until it is closed.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("shareDetailWindow"))
                window->close();
        // Gives events posted by the closing a turn before the base fixture takes its own parts
        // down.
        tests::spinFor(1ms);
        FileActionsWindowTest::TearDown();
    }

    // Three files in the root, listed; their identifiers in `ids`, by name order a, b, c.
    void openWithThreeFiles()
    {
        // Later checks rely on this order: ids.at(0) is a.txt, ids.at(1) is b.txt and ids.at(2) is
        // c.txt.
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            ids << tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 100);
        openWithRows(3);
    }
    // Turns the row of `name` into one without a file record, carrying only `fid`.
    void keepOnlyFid(const QString &name, const QString &fid)
    {
        // Changes a copy of the rows and hands the whole list back. The name must be listed, since
        // replace() needs an index in range. Callers select their rows after this call, and an
        // empty `fid` gives a row with no identifier at all.
        QVariantList rows = drive().fileDataArray();
        rows.replace(rowOf(name), QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("fid"), fid}});
        drive().replaceDriveRows(rows);
    }
    platform::ui::TableView *table() { return drive().browserState().fileTableView; }

    // Holds the sends of the whole test, so loops over several cases subtract the number seen
    // before.
    QList<standin::RecordedRequest> sends() const { return requests(QStringLiteral("webapi"), kSendPath); }
    int requestsTo(const QString &path) const { return int(requests(QStringLiteral("webapi"), path).size()); }
    static QString formValue(const standin::RecordedRequest &request, const QString &key)
    {
        // Reads the body as a URL query. Full decoding turns "%2C" back into a comma, so a list of
        // ids can be compared with plain joined text; a key that is not there gives an empty
        // string.
        return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(key, QUrl::FullyDecoded);
    }

    // The settings windows on screen.
    static QList<QWidget *> shownSettingsWindows()
    {
        QList<QWidget *> out;
        // A closed window can remain among the top-level widgets until it is deleted, so only
        // visible ones count.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("shareDetailWindow") && window->isVisible())
                out << window;
        return out;
    }
    // The window kept last by the share action; null before the first share and after a reset, so
    // callers check it before use.
    std::shared_ptr<AFShareDetailWindow> settingsWindow() { return actions().fileActionsState().shareDetailWindow; }

    // Answers the agreement dialog the next time it runs (one answerer at a time: a new one
    // replaces the one waiting); agreementsShown counts the dialogs answered since.
    void answerAgreement(Agreement how)
    {
        delete m_answerer;
        agreementsShown = 0;
        // The timer is also the context of its connection, so deleting it ends the callback that
        // captures `this`.
        m_answerer = new QTimer;
        m_answerer->setInterval(10);
        QObject::connect(m_answerer, &QTimer::timeout, m_answerer, [this, how] {
            // The dialog is modal and holds up the code that opened it, so the answer has to come
            // from a timer firing in the dialog's own event loop.
            QWidget *dialog = platform::ui::modalWindow();
            // Any other modal window, such as an alert, is left alone, and the timer keeps polling
            // every 10 ms.
            if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String("shareConfirmDialog"))
                return;
            // Stopped before the dialog is touched, so one call of answerAgreement() answers one
            // dialog and counts it once.
            m_answerer->stop();
            ++agreementsShown;
            tests::screenshot(dialog, QStringLiteral("shareConfirmDialog"));
            // Closing by the title bar is a case of its own: it presses neither button, and the
            // tests expect it to differ from Cancel in the log.
            if (how == Agreement::CloseButton)
                dialog->close();
            else
                dialog->findChild<QPushButton *>(how == Agreement::Confirm ? QStringLiteral("confirmButton")
                                                                           : QStringLiteral("cancelButton"))
                    ->click();
        });
        m_answerer->start();
    }
    // Closes the settings windows on screen and forgets the one kept.
    void closeSettingsWindows()
    {
        for (QWidget *window : shownSettingsWindows())
            window->close();
        // Closing the windows alone could leave this reference set, and settingsWindow() would
        // then report the previous case's window.
        actions().fileActionsState().shareDetailWindow.reset();
    }

    QStringList ids;
    int agreementsShown = 0;
    // A QPointer becomes null by itself when the timer is destroyed, so the deletes above cannot
    // hit a timer that is already gone.
    QPointer<QTimer> m_answerer;
};

// Covers the path without a dialog from end to end: three rows, one of them without a file record,
// become one request, one link and one window.
TEST_F(ShareActionWindowTest, SelectedRowsAreSharedAndTheSettingsWindowOpens)
{
    drivetest::SourceArtwork artwork;
    openWithThreeFiles();
    // c.txt's row has no file record, only its "fid".
    keepOnlyFid(QStringLiteral("c.txt"), ids.at(2));
    // Kept to be compared with the selection after the share. The rows are looked up after c.txt's
    // row was replaced, and selected only then.
    const QList<qint64> selected{rowOf(QStringLiteral("a.txt")), rowOf(QStringLiteral("b.txt")), rowOf(QStringLiteral("c.txt"))};
    table()->selectRows(selected, false);
    standin::shareStandin(service).setConfirmationRequired(false);
    AlertAnswerer alerts;
    // No dialog is expected. Should one appear, it is cancelled and counted instead of holding the
    // test up.
    answerAgreement(Agreement::Cancel);

    actions().shareFiles();
    ASSERT_TRUE(tests::spinUntil([&] { return settingsWindow() && settingsWindow()->window()->isVisible(); }));

    ASSERT_EQ(sends().size(), 1);
    // All three ids travel in one field, separated by commas and in row order, c.txt's coming from
    // its bare "fid".
    EXPECT_EQ(formValue(sends().first(), QStringLiteral("file_ids")), ids.join(QLatin1Char(',')));
    EXPECT_EQ(formValue(sends().first(), QStringLiteral("user_id")), QStringLiteral("1001"));
    EXPECT_EQ(formValue(sends().first(), QStringLiteral("ignore_warn")), QStringLiteral("0"));
    EXPECT_EQ(agreementsShown, 0) << "a code in the first reply needs no agreement";
    EXPECT_TRUE(alerts.shown.isEmpty());
    // The stand-in holds the new link of the three files, and the window shows it, editable.
    const QList<standin::ShareLink> links = standin::shareStandin(service).links(QStringLiteral("1001"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().fileIDs, ids);
    const auto window = settingsWindow();
    EXPECT_EQ(window->shareCode(), links.first().shareCode);
    EXPECT_FALSE(window->readOnlyMode());
    // This key comes from the access list request, so the window was opened with the answers of
    // both detail requests combined.
    EXPECT_TRUE(window->shareInfo().contains(QStringLiteral("access_users")));
    EXPECT_EQ(requestsTo(kInfoPath), 1);
    EXPECT_EQ(requestsTo(kUsersPath), 1);
    EXPECT_EQ(table()->selectedRows(), selected) << "the selection stays as it was";
    tests::screenshot(window->window(), QStringLiteral("shareDetailWindowFromSelection"));
}

// Each case prepares the first reply and states which of three outcomes follows: agreement dialog,
// settings window or alert. The last case expects none of them, so its checks pass only if nothing
// at all appears.
TEST_F(ShareActionWindowTest, FirstRepliesLeadToTheWindowTheAgreementOrTheirAlert)
{
    openWithThreeFiles();
    struct Case {
        const char *name;
        std::function<void()> arrange; // scripts the first reply (or selects what the service refuses)
        QString alert;                 // "" none; a prefix when it ends with "："
        bool agreement;
        bool window;
    };
    // Only status and body are set; the other fields of the reply keep their defaults. The body
    // need not be valid JSON, which the transport and HTML cases use.
    const auto script = [this](int status, const QByteArray &body) {
        standin::ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        tree().script(kSendPath, reply);
    };
    const Case cases[] = {
        {"state true with a code", [] {}, {}, false, true},
        {"data without a code asks for agreement (then cancelled)",
         [this] { standin::shareStandin(service).setConfirmationRequired(true); }, {}, true, false},
        {"the service refuses a file that is gone, with its error",
         [this] { keepOnlyFid(QStringLiteral("c.txt"), QStringLiteral("987654")); }, QStringLiteral("错误|文件不存在或已删除"), false, false},
        {"state false without error", [&] { script(200, R"({"state":false,"errno":5})"); }, QStringLiteral("错误|分享失败"), false, false},
        {"transport error", [&] { script(500, "busy"); }, QStringLiteral("错误|分享失败："), false, false},
        {"not JSON", [&] { script(200, "<html>busy</html>"); }, QStringLiteral("错误|分享失败："), false, false},
        {"state true without data shows nothing", [&] { script(200, R"({"state":true})"); }, {}, false, false},
    };
    // Taken before any case changes a row. Each round puts it back, so the made-up id 987654 of
    // the third case does not leak into the later ones.
    const QVariantList listed = drive().fileDataArray();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::shareStandin(service).setConfirmationRequired(false);
        drive().replaceDriveRows(listed);
        c.arrange();
        // Selected after arrange(), because that may replace the rows.
        table()->selectRows({rowOf(QStringLiteral("c.txt"))}, false);
        closeSettingsWindows();
        const int sendsBefore = int(sends().size());
        const int infoBefore = requestsTo(kInfoPath);
        AlertAnswerer alerts;
        answerAgreement(Agreement::Cancel);

        actions().shareFiles();
        ASSERT_TRUE(tests::spinUntil([&] { return int(sends().size()) == sendsBefore + 1; }));
        (void)tests::spinUntil([&] { return !shownSettingsWindows().isEmpty() || !alerts.shown.isEmpty() || agreementsShown > 0; }, 2s);
        // The wait before this ends at the first outcome, and its result is ignored because the
        // last case has none. The pause lets a second outcome, such as an alert following a
        // window, still appear.
        tests::spinFor(150ms);

        EXPECT_EQ(agreementsShown, c.agreement ? 1 : 0);
        EXPECT_EQ(!shownSettingsWindows().isEmpty(), c.window);
        // The window must be both on screen and kept by the action, or neither.
        EXPECT_EQ(bool(settingsWindow()), c.window);
        // Details are asked for only once a code has arrived, so every case without a window must
        // leave this count unchanged.
        EXPECT_EQ(requestsTo(kInfoPath) - infoBefore, c.window ? 1 : 0);
        EXPECT_EQ(int(sends().size()), sendsBefore + 1) << "a cancelled agreement sends nothing more";
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char(';')).toStdString();
        } else {
            ASSERT_EQ(alerts.shown.size(), 1);
            // A full-width colon at the end marks a text that an error description must follow, so
            // the alert has to be longer than the prefix. Without it the whole text must match: a
            // refusal without an error text gives just "错误|分享失败".
            if (c.alert.endsWith(QStringLiteral("："))) {
                EXPECT_TRUE(alerts.shown.first().startsWith(c.alert)) << alerts.shown.first().toStdString();
                EXPECT_GT(alerts.shown.first().size(), c.alert.size()) << "the error's description follows";
            } else {
                EXPECT_EQ(alerts.shown.first(), c.alert);
            }
        }
    }
}

// Every case begins with the service asking for agreement. The table then varies the answer given
// and, when it is confirmed, what the second request gets back.
TEST_F(ShareActionWindowTest, TheAgreementDialogConfirmsCancelsOrIsClosed)
{
    drivetest::SourceArtwork artwork;
    openWithThreeFiles();
    struct Case {
        const char *name;
        Agreement answer;
        bool warnAgain;                         // the service warns after the agreement too
        std::optional<standin::ScriptedReply> second; // the confirmed request's scripted reply
        int sendsMade;
        bool window;
        QString alert;
        bool cancelLogged;
    };
    standin::ScriptedReply refusal;
    // The first request passes to the service, whose warning opens the dialog; the scripted
    // refusal is then the answer to the confirmed one.
    refusal.passFirst = 1;
    refusal.body = R"({"state":false,"error":"今日分享次数已达上限"})";
    standin::ScriptedReply broken;
    broken.passFirst = 1;
    broken.status = 502;
    broken.body = "bad gateway";
    // Only a confirmed dialog leads to a second request, hence 2 sends against 1. Cancel and the
    // title bar have the same effect on the service; the log line is what separates them.
    const Case cases[] = {
        {"confirmed", Agreement::Confirm, false, std::nullopt, 2, true, {}, false},
        {"cancelled", Agreement::Cancel, false, std::nullopt, 1, false, {}, true},
        {"closed by its title bar", Agreement::CloseButton, false, std::nullopt, 1, false, {}, false},
        {"a second warning", Agreement::Confirm, true, std::nullopt, 2, false, QStringLiteral("错误|创建分享失败，未获取到分享码"), false},
        {"the confirmed request refused", Agreement::Confirm, false, refusal, 2, false, QStringLiteral("错误|今日分享次数已达上限"), false},
        {"the confirmed request failing", Agreement::Confirm, false, broken, 2, false, QStringLiteral("错误|分享失败："), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::shareStandin(service).setConfirmationRequired(true);
        standin::shareStandin(service).setWarningRepeated(c.warnAgain);
        if (c.second)
            tree().script(kSendPath, *c.second);
        closeSettingsWindows();
        // Named as b, a but expected as a, b in the next line: the request lists the ids in row
        // order, not in the order of selecting.
        selectNamed({QStringLiteral("b.txt"), QStringLiteral("a.txt")});
        const QStringList wanted{ids.at(0), ids.at(1)};
        const int sendsBefore = int(sends().size());
        // Links made by earlier cases stay on the service, so only the difference counts.
        const int linksBefore = int(standin::shareStandin(service).links(QStringLiteral("1001")).size());
        tests::LogCapture log;
        AlertAnswerer alerts;
        answerAgreement(c.answer);

        actions().shareFiles();
        ASSERT_TRUE(tests::spinUntil([&] { return agreementsShown == 1; }));
        (void)tests::spinUntil([&] { return !shownSettingsWindows().isEmpty() || !alerts.shown.isEmpty(); }, c.sendsMade > 1 ? 3s : 300ms);
        // The wait before this is 3 s when a second reply must come, but 300 ms when nothing
        // should follow, where it is expected to run out. The pause then catches late extras.
        tests::spinFor(150ms);

        // Cuts off the requests of earlier cases, so index 0 is this case's first send and index 1
        // the confirmed one.
        const QList<standin::RecordedRequest> made = sends().mid(sendsBefore);
        ASSERT_EQ(made.size(), c.sendsMade);
        for (int i = 0; i < made.size(); ++i) {
            EXPECT_EQ(formValue(made.at(i), QStringLiteral("file_ids")), wanted.join(QLatin1Char(','))) << i;
            // The first request asks for the warning with 0; the one after the dialog suppresses
            // it with 1.
            EXPECT_EQ(formValue(made.at(i), QStringLiteral("ignore_warn")), i == 0 ? QStringLiteral("0") : QStringLiteral("1"));
        }
        EXPECT_EQ(!shownSettingsWindows().isEmpty(), c.window);
        // A window on screen must match exactly one new link on the service, and no window must
        // mean no new link.
        EXPECT_EQ(int(standin::shareStandin(service).links(QStringLiteral("1001")).size()) - linksBefore, c.window ? 1 : 0);
        EXPECT_EQ(log.contains(QStringLiteral("用户取消分享")), c.cancelLogged);
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char(';')).toStdString();
        } else {
            ASSERT_EQ(alerts.shown.size(), 1);
            // The prefix check serves both kinds of expected text, the full ones and the one
            // ending in a colon.
            EXPECT_TRUE(alerts.shown.first().startsWith(c.alert)) << alerts.shown.first().toStdString();
        }
    }
}

// The link is made in every case; what varies is the two requests that fetch its details. The
// table shows that they are not treated alike: a refused access list still opens the window, while
// refused information ends in an alert.
TEST_F(ShareActionWindowTest, DetailRepliesOpenTheWindowWithOrWithoutAccessUsersOrAlert)
{
    openWithThreeFiles();
    struct Case {
        const char *name;
        QString path; // the detail request scripted
        int status;
        QByteArray body;
        bool window;
        bool withUsers;
        QString alert; // a prefix when it ends with "："
    };
    // An access list that is valid JSON with state false only leaves the users out. A lost or
    // unreadable one fails the whole step, and the alert adds a description. Refused information
    // gives the fixed text alone, without the service's "分享不存在".
    const Case cases[] = {
        {"both answered", {}, 200, {}, true, true, {}},
        {"access list refused", kUsersPath, 200, R"({"state":false,"error":"无权限"})", true, false, {}},
        {"access list lost", kUsersPath, 500, "busy", false, false, QStringLiteral("错误|获取分享信息失败：")},
        {"access list not JSON", kUsersPath, 200, "<html>", false, false, QStringLiteral("错误|获取分享信息失败：")},
        {"information refused", kInfoPath, 200, R"({"state":false,"error":"分享不存在"})", false, false, QStringLiteral("错误|获取分享信息失败")},
        {"information without data", kInfoPath, 200, R"({"state":true})", false, false, QStringLiteral("错误|获取分享信息失败")},
    };
    standin::shareStandin(service).setConfirmationRequired(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        closeSettingsWindows();
        // An empty path scripts nothing, so the service itself answers both detail requests.
        if (!c.path.isEmpty()) {
            standin::ScriptedReply reply;
            reply.status = c.status;
            reply.body = c.body;
            tree().script(c.path, reply);
        }
        selectNamed({QStringLiteral("a.txt")});
        AlertAnswerer alerts;
        actions().shareFiles();
        ASSERT_TRUE(tests::spinUntil([&] { return !shownSettingsWindows().isEmpty() || !alerts.shown.isEmpty(); }));
        tests::spinFor(100ms);

        EXPECT_EQ(!shownSettingsWindows().isEmpty(), c.window);
        if (c.window) {
            ASSERT_TRUE(settingsWindow());
            // The key must be missing, not merely empty, when the access list was refused.
            EXPECT_EQ(settingsWindow()->shareInfo().contains(QStringLiteral("access_users")), c.withUsers);
            EXPECT_EQ(settingsWindow()->shareInfo().value(QStringLiteral("share_title")).toString(), QStringLiteral("a.txt"));
            EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char(';')).toStdString();
        } else {
            EXPECT_FALSE(settingsWindow());
            ASSERT_EQ(alerts.shown.size(), 1);
            if (c.alert.endsWith(QStringLiteral("："))) {
                EXPECT_TRUE(alerts.shown.first().startsWith(c.alert)) << alerts.shown.first().toStdString();
                EXPECT_GT(alerts.shown.first().size(), c.alert.size());
            } else {
                EXPECT_EQ(alerts.shown.first(), c.alert);
            }
        }
    }
}

// Each case removes one thing the action needs before it can send. All of them must end in exactly
// one alert, with the selection left as it was.
TEST_F(ShareActionWindowTest, NothingIsSentWithoutSelectionIdentifierOrUser)
{
    openWithThreeFiles();
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString alert;
    };
    // The order matters: the two cases that change the user come last, as nothing restores the
    // user between rounds. They select b.txt, because a.txt's row has lost its identifier by then.
    const Case cases[] = {
        {"nothing selected", [this] { table()->deselectAll(); }, QStringLiteral("错误|请先选择要分享的文件")},
        {"rows without identifiers",
         [this] {
             keepOnlyFid(QStringLiteral("a.txt"), QString());
             table()->selectRows({rowOf(QStringLiteral("a.txt"))}, false);
         },
         QStringLiteral("错误|无法获取文件信息")},
        {"signed out",
         [this] {
             selectNamed({QStringLiteral("b.txt")});
             AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
         },
         QStringLiteral("错误|请先登录")},
        {"a user without identifier",
         [this] {
             selectNamed({QStringLiteral("b.txt")});
             AFDataCenter::sharedDataCenter()->setCurrentUser(
                 AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_name"), QStringLiteral("无名")}}));
         },
         QStringLiteral("错误|请先登录")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Read after arrange(), so it is the selection the action itself starts from.
        const QList<qint64> selected = table()->selectedRows();
        AlertAnswerer alerts;
        actions().shareFiles();
        ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
        tests::spinFor(50ms);
        EXPECT_EQ(alerts.shown, QStringList{c.alert});
        EXPECT_EQ(table()->selectedRows(), selected);
    }
    // The count spans the whole test, so a single request from any case would be seen here.
    EXPECT_EQ(sends().size(), 0);
}

// The windows are deliberately not closed between the shares. The second share replaces the kept
// reference, so the first window can stay on screen only by holding itself.
TEST_F(ShareActionWindowTest, TwoSharesInARowLeaveBothWindowsOpen)
{
    openWithThreeFiles();
    standin::shareStandin(service).setConfirmationRequired(false);
    AlertAnswerer alerts;
    QStringList codes;
    for (const char *name : {"a.txt", "b.txt"}) {
        SCOPED_TRACE(name);
        selectNamed({QString::fromLatin1(name)});
        const int before = int(shownSettingsWindows().size());
        actions().shareFiles();
        // Counts the windows on screen rather than checking settingsWindow(), which in the second
        // round is already set by the first share.
        ASSERT_TRUE(tests::spinUntil([&] { return int(shownSettingsWindows().size()) == before + 1; }));
        codes << settingsWindow()->shareCode();
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(shownSettingsWindows().size(), 2) << "the first window stays on screen";
    ASSERT_EQ(codes.size(), 2);
    EXPECT_NE(codes.at(0), codes.at(1));
    EXPECT_EQ(settingsWindow()->shareCode(), codes.at(1)) << "the newer window is the one kept";
    EXPECT_EQ(settingsWindow()->shareInfo().value(QStringLiteral("share_title")).toString(), QStringLiteral("b.txt"));
}

// The main window is destroyed while a reply is still on its way, once for the send and once for
// the information request. The late reply must then open nothing and show no alert.
TEST_F(ShareActionWindowTest, RepliesAfterTheWindowClosedDoNothing)
{
    struct Case {
        const char *name;
        QString delayed; // the request whose reply comes after the window has gone
    };
    // Added once, outside the loop: the window is opened anew in each round, and adding the files
    // there would change the three rows it expects.
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 100);
    for (const Case &c : {Case{"the share reply", kSendPath}, Case{"the information reply", kInfoPath}}) {
        SCOPED_TRACE(c.name);
        openWithRows(3);
        standin::shareStandin(service).setConfirmationRequired(false);
        // The 600 ms leave time to destroy the window between the request's arrival and its reply.
        standin::shareStandin(service).delayNextReply(c.delayed, 600ms);
        const int delayedBefore = standin::shareStandin(service).delayedRepliesSent();
        const int infoBefore = requestsTo(kInfoPath);
        selectNamed({QStringLiteral("a.txt")});
        AlertAnswerer alerts;
        const int madeBefore = requestsTo(c.delayed);
        actions().shareFiles();
        // The request must have reached the service before the window goes, or there would be no
        // late reply to test.
        ASSERT_TRUE(tests::spinUntil([&] { return requestsTo(c.delayed) > madeBefore; }));
        window.reset(); // signed out: the main window goes
        ASSERT_TRUE(tests::spinUntil([&] { return standin::shareStandin(service).delayedRepliesSent() == delayedBefore + 1; }));
        // The counter above tells that the reply was sent; this pause lets the client's side
        // receive it as well.
        tests::spinFor(200ms);
        EXPECT_TRUE(shownSettingsWindows().isEmpty());
        EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char(';')).toStdString();
        // Only for the delayed send is the count unchanged; in the other round the information
        // request itself is the one already made.
        if (c.delayed == kSendPath) {
            EXPECT_EQ(requestsTo(kInfoPath), infoBefore) << "no details are asked for";
        }
    }
}

TEST_F(ShareActionWindowTest, BothMenusShareItemsRunTheShareAction)
{
    openWithThreeFiles();
    standin::shareStandin(service).setConfirmationRequired(false);
    AlertAnswerer alerts;
    // Finds the item by its object name, not by its text, so the text can be checked separately.
    // Returns null when the menu has no such item, which the caller asserts against.
    const auto shareItem = [](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions())
            if (action->objectName() == QLatin1String("shareFiles:"))
                return action;
        return nullptr;
    };
    // Lives outside the table because the second case returns its address, which has to stay valid
    // while the item is triggered.
    QMenu fileMenu;
    struct Case {
        const char *name;
        std::function<QMenu *()> menu;
    };
    const Case cases[] = {
        {"context menu", [&] { return drive().fileTableContextMenu(); }},
        {"File menu",
         [&] {
             // The builder adds items to the menu it is given, so it is emptied before being
             // filled.
             fileMenu.clear();
             actions().buildFileMenuItems(&fileMenu);
             return &fileMenu;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectNamed({QStringLiteral("c.txt")});
        const int before = int(sends().size());
        QAction *item = shareItem(c.menu());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("分享"));
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        // The reference is cleared at the end of each round, so a set one here means that this
        // round's share has brought its own window.
        ASSERT_TRUE(tests::spinUntil([&] { return int(sends().size()) == before + 1 && settingsWindow(); }));
        EXPECT_EQ(formValue(sends().last(), QStringLiteral("file_ids")), ids.at(2));
        actions().fileActionsState().shareDetailWindow.reset();
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// Calls the window's callbacks directly with made-up information, without a request to the
// service. Three different codes are used, one for each key that can carry an access code, so a
// leak of any of them can be told from the text.
TEST_F(ShareActionWindowTest, LoggedShareInformationHoldsNoAccessCode)
{
    openWithThreeFiles();
    const QVariantMap info{{QStringLiteral("share_code"), QStringLiteral("swlog01")},
                           {QStringLiteral("share_title"), QStringLiteral("报告.pdf")},
                           {QStringLiteral("receive_code"), QStringLiteral("Qz8w")},
                           {QStringLiteral("sys_receive_code"), QStringLiteral("Pk3m")},
                           {QStringLiteral("custom_receive_code"), QStringLiteral("Hx5v")}};
    auto window = std::make_shared<AFShareDetailWindow>(info);
    // Capturing starts after the window has been built, so the record covers the two callbacks
    // below.
    tests::LogCapture log;
    actions().shareDetailWindow(*window, info);
    // Stored before the close callback runs, as the last check is that closing the kept window
    // clears this reference.
    actions().fileActionsState().shareDetailWindow = window;
    actions().shareDetailWindowDidClose(*window);

    const QString all = log.joined();
    EXPECT_TRUE(all.contains(QStringLiteral("分享信息已更新: "))) << all.toStdString();
    // The key names may appear in the log; only the values belonging to them must not, which the
    // loop below checks one by one.
    EXPECT_TRUE(all.contains(QStringLiteral("swlog01")) && all.contains(QStringLiteral("receive_code"))) << "names and the link stay";
    for (const char *code : {"Qz8w", "Pk3m", "Hx5v"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(code))) << code;
    EXPECT_TRUE(all.contains(QStringLiteral("分享窗口已关闭")));
    EXPECT_FALSE(actions().fileActionsState().shareDetailWindow) << "closing the window kept clears the reference";
}

} // namespace
