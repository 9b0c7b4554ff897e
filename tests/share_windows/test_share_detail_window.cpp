// The share settings window against the stand-in service: what it shows, what it sends, and how it
// undoes a refused change.
#include "tests/share_windows/share_window_fixture.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/screenshot.h"

#include "share/windows/AFShareDurationSegment.h"
#include "share/windows/AFShareSettingsRules.h"

#include "platform/ui/modal.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using sharetest::ShareWindowTest;
using sharetest::whenModal;

// Period, access code, auto fill and receive limit all go to kUpdate and are told apart by their
// form fields. Only download without login uses kSkip, so the two can be counted separately.
const QString kUpdate = QStringLiteral("/share/updateshare");
const QString kSkip = QStringLiteral("/share/skip_login_down");

// Takes the expected link from the same rules class the application has, so these tests check
// which code and setting the window shows, not how the link is spelled. The result is dereferenced
// unchecked, so the arguments must be ones shareLinkText gives a link for.
QString linkText(const QString &code, bool autoFill, const QString &url)
{
    return *AFShareSettingsRules::shareLinkText(url, code, autoFill);
}

TEST_F(ShareWindowTest, FillsOnceFromTheShareInfoAndSendsNothing)
{
    // Sets a custom code but leaves the receive code alone, so the system code ab12 stays in
    // force: both codes are shown, and the system radio is the checked one.
    seedLink([](standin::ShareLink &l) {
        l.customReceiveCode = QStringLiteral("mine");
        l.receiveUserLimit = 12;
        l.skipLogin = true;
        l.duration = -1;
        l.expireTime = 0;
    });
    const QVariantMap info = fetchShareInfo();
    open(info);
    QWidget *w = window->window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("分享文件"));
    EXPECT_EQ(w->size(), QSize(600, 560));
    EXPECT_EQ(child<QLabel>(QStringLiteral("fileNameLabel"))->text(), QStringLiteral("项目资料"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("fileSizeLabel"))->text(), QStringLiteral("文件大小：2.00 KB"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("systemCodeField"))->text(), QStringLiteral("ab12"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("customCodeField"))->text(), QStringLiteral("mine"));
    EXPECT_TRUE(child<QRadioButton>(QStringLiteral("systemCodeRadio"))->isChecked());
    EXPECT_FALSE(child<QRadioButton>(QStringLiteral("customCodeRadio"))->isChecked());
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("receiveCountField"))->text(), QStringLiteral("12"));
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("allowGuestCheckbox"))->isChecked());
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("autoFillCodeCheckbox"))->isChecked());
    EXPECT_EQ(child<QLabel>(QStringLiteral("expireTimeLabel"))->text(), QString()); // no expiry
    // The period opens on the share's own: "长期".
    EXPECT_EQ(child<AFShareDurationSegment>(QStringLiteral("durationSegment"))->selectedSegment(), 5);
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("shareUrlField"))->text(),
              linkText(QStringLiteral("ab12"), true, info.value(QStringLiteral("share_url")).toString()));
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("shareUrlField"))->isReadOnly());
    tests::screenshot(w, QStringLiteral("share_detail_window"));
    // Filling the controls must not look like the user changing them. The wait gives any request
    // sent by mistake time to arrive before the count.
    settle();
    EXPECT_EQ(requestCount(kUpdate) + requestCount(kSkip), 0);
}

TEST_F(ShareWindowTest, ThePeriodShownIsTheSharesOwnAndTheWarningHasRoomForAllItsLines)
{
    // Segments are numbered by position, not by days: 1 day is 0, 7 days is 3, 15 days is 4, and
    // -1, a share without expiry, is 5.
    const struct {
        qint64 days;
        int segment;
    } cases[] = {{7, 3}, {1, 0}, {15, 4}, {-1, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        seedLink([&](standin::ShareLink &l) { l.duration = c.days; });
        // The read-only window comes first, so the one left open for the warning checks below is
        // the editable one.
        for (bool readOnly : {true, false}) {
            open(fetchShareInfo(), readOnly);
            EXPECT_EQ(child<AFShareDurationSegment>(QStringLiteral("durationSegment"))->selectedSegment(), c.segment);
        }
    }
    auto *warning = child<QLabel>(QStringLiteral("warningLabel"));
    // heightForWidth gives the height the wrapped text needs at the width the label really got. A
    // smaller label would cut off its last lines.
    EXPECT_GE(warning->height(), warning->heightForWidth(warning->width())) << "no line of the warning is cut";
    QWidget *strip = child<QWidget>(QStringLiteral("warningStrip"));
    EXPECT_TRUE(strip->rect().contains(warning->geometry()));
    // A widget's geometry is relative to its parent, so this comparison holds only while the strip
    // and the icon have the same parent.
    EXPECT_LE(strip->geometry().bottom(), child<QLabel>(QStringLiteral("fileIcon"))->geometry().top()) << "above the shared item";
    settle();
    EXPECT_EQ(requestCount(kUpdate), 0);
}

TEST_F(ShareWindowTest, ReadOnlyDisablesPeriodAndCodesButStillSendsTheRest)
{
    open(fetchShareInfo(), true);
    EXPECT_FALSE(child<AFShareDurationSegment>(QStringLiteral("durationSegment"))->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(QStringLiteral("systemCodeRadio"))->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(QStringLiteral("customCodeRadio"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("codeSettingButton"))->isEnabled());
    tests::screenshot(window->window(), QStringLiteral("share_detail_window_read_only"));
    // Disabled controls ignore clicks, so the two handlers are called directly. They have to turn
    // the change down themselves, because being disabled only stops the user's own input.
    window->durationSegmentChanged(0);
    window->codeRadioChanged(child<QRadioButton>(QStringLiteral("customCodeRadio")));
    child<QCheckBox>(QStringLiteral("autoFillCodeCheckbox"))->click();
    // Waits for the service's copy of the link to change, which proves that the request arrived
    // and was carried out, not merely that the box was redrawn.
    ASSERT_TRUE(tests::spinUntil([&] { return !link()->autoFillCode; }));
    EXPECT_EQ(lastForm(kUpdate).value(QStringLiteral("auto_fill_recvcode")), QStringLiteral("0"));
    auto *limit = child<QLineEdit>(QStringLiteral("receiveCountField"));
    limit->setText(QStringLiteral("3"));
    // Setting the text alone does not count as user input; the Return key is what commits the
    // limit.
    QTest::keyClick(limit, Qt::Key_Return);
    ASSERT_TRUE(tests::spinUntil([&] { return link()->receiveUserLimit == 3; }));
    settle();
    // The two are auto fill and the receive limit. The wait before the count leaves time for a
    // request from the period or the code, had there been one.
    EXPECT_EQ(requestCount(kUpdate), 2); // the period and the code sent nothing
}

TEST_F(ShareWindowTest, PeriodSuccessShowsTheNewExpiry)
{
    open(fetchShareInfo());
    auto *segment = child<AFShareDurationSegment>(QStringLiteral("durationSegment"));
    auto *expiry = child<QLabel>(QStringLiteral("expireTimeLabel"));
    segment->segment(3)->click(); // 7天
    // The service changes before its reply is handled by the window, so the label needs a wait of
    // its own. That wait reads the expiry anew each time, since the service works it out when it
    // takes the change.
    ASSERT_TRUE(tests::spinUntil([&] { return link()->duration == 7; }));
    ASSERT_TRUE(tests::spinUntil([&] { return expiry->text() == AFShareSettingsRules::expiryText(link()->expireTime); }));
    // The window's own copy of the share info must follow an accepted change, because a refused
    // one is undone from the stored duration.
    EXPECT_EQ(window->shareInfo().value(QStringLiteral("share_duration")).toLongLong(), 7);
    segment->segment(5)->click(); // 长期
    ASSERT_TRUE(tests::spinUntil([&] { return expiry->text() == QStringLiteral("过期时间：长期有效"); }));
    EXPECT_EQ(link()->duration, -1);
    EXPECT_EQ(window->shareInfo().value(QStringLiteral("share_duration")).toLongLong(), -1);
    EXPECT_EQ(segment->selectedSegment(), 5);
    // A reply without an entry for this share changes nothing.
    refuseNext(kUpdate, R"({"state":true,"data":{"other":{"share_ex_time":1}}})");
    // This reply says state true, but its only entry is for "other". It is therefore neither a new
    // expiry nor a refusal: the label keeps 长期有效, and the segment stays at 0 where a refusal would
    // have put it back to 5.
    segment->segment(0)->click();
    settle();
    EXPECT_EQ(expiry->text(), QStringLiteral("过期时间：长期有效"));
    EXPECT_EQ(segment->selectedSegment(), 0);
}

// A refused period goes back to the segment of the duration in the share info. Segment 1 is
// clicked in every case and is never the expected one, so a segment that did not move back cannot
// pass.
TEST_F(ShareWindowTest, PeriodRefusalRestoresFromTheStoredDuration)
{
    struct Case {
        const char *name;
        QVariant duration; // invalid: missing
        int segment;
    };
    // A missing duration and 0 name no period, and both fall back to segment 4, the one for 15
    // days. Only -1 selects segment 5.
    const QList<Case> cases = {{"15", 15, 4}, {"no expiry", -1, 5}, {"missing", QVariant(), 4}, {"0", 0, 4}, {"7", 7, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only this copy of the info is altered. The service keeps its own duration, so the
        // segment restored below can only come from what the window was given.
        QVariantMap info = fetchShareInfo();
        if (c.duration.isValid())
            info.insert(QStringLiteral("share_duration"), c.duration);
        else
            info.remove(QStringLiteral("share_duration"));
        open(info);
        auto *segment = child<AFShareDurationSegment>(QStringLiteral("durationSegment"));
        const qsizetype before = requestCount(kUpdate);
        refuseNext(kUpdate);
        segment->segment(1)->click();
        // The click shows at once, before the reply is in; the refusal then moves the segment
        // back.
        EXPECT_EQ(segment->selectedSegment(), 1);
        ASSERT_TRUE(tests::spinUntil([&] { return segment->selectedSegment() == c.segment; }));
        settle();
        // One request in all. Putting the segment back must not act like another choice and send a
        // second change.
        EXPECT_EQ(requestCount(kUpdate), before + 1);
        EXPECT_EQ(segment->selectedSegment(), c.segment);
    }
}

TEST_F(ShareWindowTest, CustomRadioWithoutCodeAsksForOneThenSendsIt)
{
    const QVariantMap info = fetchShareInfo();
    open(info);
    auto *custom = child<QRadioButton>(QStringLiteral("customCodeRadio"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("customCodeField"))->text(), QStringLiteral("未设置"));
    const QString code = QStringLiteral("新码2024");
    // Has to be set up before the click, since the click blocks in the dialog's modal session and
    // this callback is what ends it.
    whenModal(QStringLiteral("accessCodeDialog"), [&](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("codeField"))->insert(code);
        dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    });
    custom->click(); // returns once the dialog has closed
    EXPECT_TRUE(custom->isChecked());
    EXPECT_FALSE(child<QRadioButton>(QStringLiteral("systemCodeRadio"))->isChecked());
    EXPECT_EQ(child<QLabel>(QStringLiteral("customCodeField"))->text(), code);
    ASSERT_TRUE(tests::spinUntil([&] { return link()->receiveCode == code; }));
    // The form marks the code as custom, so the service is told its kind as well as its text.
    EXPECT_EQ(lastForm(kUpdate).value(QStringLiteral("is_custom_code")), QStringLiteral("1"));
    auto *field = child<QLineEdit>(QStringLiteral("shareUrlField"));
    ASSERT_TRUE(tests::spinUntil([&] { return field->text() == linkText(code, true, info.value(QStringLiteral("share_url")).toString()); }));
    // The password in the link is percent-encoded UTF-8, where 新 is the three bytes E6 96 B0. The
    // part after the # is meant for reading and keeps the characters as they are.
    EXPECT_TRUE(field->text().contains(QStringLiteral("password=%E6%96%B0")));
    EXPECT_TRUE(field->text().endsWith(QStringLiteral("#访问码：新码2024")));
    // The window still holds its dialog after it has closed.
    EXPECT_NE(window->codeDialog(), nullptr);
}

TEST_F(ShareWindowTest, CancelledDialogReturnsToTheSystemCodeAndSendsNothing)
{
    // Left without a code, by its button or by its title bar: the link keeps the system code, and
    // so do the radios.
    const std::pair<const char *, std::function<void(QWidget *)>> roads[] = {
        {"cancel button", [](QWidget *dialog) { dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click(); }},
        {"title bar", [](QWidget *dialog) { dialog->close(); }},
    };
    // Both ways out must end alike, although the title bar gives the dialog no button click to act
    // on.
    for (const auto &[road, leave] : roads) {
        SCOPED_TRACE(road);
        open(fetchShareInfo());
        whenModal(QStringLiteral("accessCodeDialog"), leave);
        child<QRadioButton>(QStringLiteral("customCodeRadio"))->click();
        EXPECT_TRUE(child<QRadioButton>(QStringLiteral("systemCodeRadio"))->isChecked());
        EXPECT_FALSE(child<QRadioButton>(QStringLiteral("customCodeRadio"))->isChecked());
        EXPECT_EQ(window->receiveCode(), QStringLiteral("ab12"));
        settle();
        // The count is not reset between the two rounds, so zero here covers every round so far.
        EXPECT_EQ(requestCount(kUpdate), 0);
    }
}

// Opens the dialog by its own button, not by the custom radio. Closing it from the title bar must
// also end the modal session; if that stayed on, the other windows would take no more input.
TEST_F(ShareWindowTest, DialogClosedByItsTitleBarLeavesTheAppAnswering)
{
    open(fetchShareInfo());
    whenModal(QStringLiteral("accessCodeDialog"), [](QWidget *dialog) { dialog->close(); });
    child<QPushButton>(QStringLiteral("codeSettingButton"))->click();
    EXPECT_EQ(platform::ui::modalWindow(), nullptr);
    EXPECT_TRUE(child<QRadioButton>(QStringLiteral("systemCodeRadio"))->isChecked());
    // The window still answers.
    child<QCheckBox>(QStringLiteral("autoFillCodeCheckbox"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !link()->autoFillCode; }));
}

// The clicked radio is checked first and the refusal swaps the pair back. In "custom refused",
// customAfter is false: right after the click the custom radio is checked, and once the reply is
// in it is not. "system refused" runs the other way round.
TEST_F(ShareWindowTest, RefusedCodeChangesSwapTheRadiosBack)
{
    struct Case {
        const char *name;
        bool customInForce;
        const char *clicked;
        bool customAfter;
    };
    const QList<Case> cases = {
        {"custom refused", false, "customCodeRadio", false},
        {"system refused", true, "systemCodeRadio", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The custom code is present in both cases, so choosing its radio sends a change at once
        // and does not open the dialog to ask for one. The receive code decides which of the two
        // is in force.
        seedLink([&](standin::ShareLink &l) {
            l.customReceiveCode = QStringLiteral("cust1");
            l.receiveCode = c.customInForce ? QStringLiteral("cust1") : QStringLiteral("ab12");
        });
        open(fetchShareInfo());
        auto *field = child<QLineEdit>(QStringLiteral("shareUrlField"));
        // Kept so that the link can be compared after the refusal: it must return to the code in
        // force together with the radios.
        const QString before = field->text();
        refuseNext(kUpdate);
        const qsizetype sent = requestCount(kUpdate);
        child<QRadioButton>(QString::fromLatin1(c.clicked))->click();
        EXPECT_EQ(child<QRadioButton>(QStringLiteral("customCodeRadio"))->isChecked(), !c.customAfter);
        ASSERT_TRUE(tests::spinUntil([&] { return child<QRadioButton>(QStringLiteral("customCodeRadio"))->isChecked() == c.customAfter; }));
        EXPECT_EQ(child<QRadioButton>(QStringLiteral("systemCodeRadio"))->isChecked(), !c.customAfter);
        EXPECT_EQ(window->receiveCode(), c.customAfter ? QStringLiteral("cust1") : QStringLiteral("ab12"));
        // The custom code stays on show whichever code is in force, so a refusal does not lose it.
        EXPECT_EQ(child<QLabel>(QStringLiteral("customCodeField"))->text(), QStringLiteral("cust1"));
        EXPECT_EQ(field->text(), before);
        EXPECT_EQ(requestCount(kUpdate), sent + 1);
    }
}

TEST_F(ShareWindowTest, RefusedAutoFillRevertsTheBoxAndTheLink)
{
    open(fetchShareInfo());
    auto *box = child<QCheckBox>(QStringLiteral("autoFillCodeCheckbox"));
    auto *field = child<QLineEdit>(QStringLiteral("shareUrlField"));
    const QString withCode = field->text();
    // Makes sure the link had the code to begin with; otherwise its absence after the click would
    // prove nothing.
    ASSERT_TRUE(withCode.contains(QStringLiteral("?password=ab12")));
    refuseNext(kUpdate);
    box->click();
    EXPECT_FALSE(field->text().contains(QStringLiteral("?password=")));     // redrawn at once
    ASSERT_TRUE(tests::spinUntil([&] { return box->isChecked(); })); // then undone
    EXPECT_EQ(field->text(), withCode);
    // The refused change never reached the stored link, so the box and the service agree again.
    EXPECT_TRUE(link()->autoFillCode);
}

TEST_F(ShareWindowTest, ReceiveLimitSendsOnlyAPositiveLeadingNumber)
{
    open(fetchShareInfo());
    auto *field = child<QLineEdit>(QStringLiteral("receiveCountField"));
    struct Case {
        QString text;
        std::optional<qint64> sent;
    };
    // The leading digits count: "12ab" sends 12 and leaves the text as typed. "0", "-3" and "abc"
    // give no positive number, so nothing is sent and the field is emptied.
    const QList<Case> cases = {{QStringLiteral("12ab"), 12}, {QStringLiteral("0"), {}}, {QStringLiteral("-3"), {}}, {QStringLiteral("abc"), {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const qsizetype before = requestCount(kUpdate);
        field->setFocus();
        field->setText(c.text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(requestCount(kUpdate), before + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(lastForm(kUpdate).value(QStringLiteral("receive_user_limit")), QString::number(*c.sent));
            EXPECT_EQ(link()->receiveUserLimit, *c.sent);
            EXPECT_EQ(field->text(), c.text);
        } else {
            EXPECT_TRUE(field->text().isEmpty());
        }
    }
    // A refused limit empties the field.
    refuseNext(kUpdate);
    field->setText(QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(tests::spinUntil([&] { return field->text().isEmpty(); }));
    // The refused 5 left the service at 12, the limit accepted in the first case.
    EXPECT_EQ(link()->receiveUserLimit, 12);
}

// Each case clicks the box once from off to on, and the service decides. The box stays ticked only
// where download without login is on in the service afterwards; a refusal unticks it and shows one
// alert.
TEST_F(ShareWindowTest, DownloadWithoutLoginRefusals)
{
    struct Case {
        const char *name;
        std::function<void(ShareWindowTest &)> prepare;
        bool tickedAfter;
        // Each entry is an alert's title and its text, joined by a bar.
        QStringList alerts;
        bool onInService;
    };
    const QList<Case> cases = {
        {"not VIP", [](ShareWindowTest &) {}, false, {QStringLiteral("权限不足|开启免登录下载需要升级VIP")}, false},
        {"no flow",
         [](ShareWindowTest &t) {
             standin::shareStandin(t.signedIn.service).setVip(QStringLiteral("1001"), true);
             standin::shareStandin(t.signedIn.service).setFlowExhausted(QStringLiteral("1001"), true);
         },
         false, {QStringLiteral("权限不足|免登录下载流量不足，请购买流量")}, false},
        {"already on", [](ShareWindowTest &t) { t.seedLink([](standin::ShareLink &l) { l.skipLogin = true; }); }, true, {}, true},
        {"VIP", [](ShareWindowTest &t) { standin::shareStandin(t.signedIn.service).setVip(QStringLiteral("1001"), true); }, true, {}, true},
        {"server error",
         [](ShareWindowTest &t) {
             standin::ScriptedReply reply;
             reply.status = 502;
             reply.body = "{}";
             t.signedIn.tree->script(kSkip, reply);
         },
         false, {QStringLiteral("设置失败|设置免登录下载失败，请稍后重试")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seedLink();
        // The VIP and flow settings belong to the user and not to the link, so seeding the link
        // again would leave them as the previous case set them. They are reset before the case
        // makes its own changes.
        standin::shareStandin(signedIn.service).setVip(QStringLiteral("1001"), false);
        standin::shareStandin(signedIn.service).setFlowExhausted(QStringLiteral("1001"), false);
        QVariantMap info = fetchShareInfo();
        c.prepare(*this);
        info.insert(QStringLiteral("skip_login_state"), QStringLiteral("0")); // the window believes it is off
        open(info);
        // Must exist before the click, so that an alert is answered and noted as soon as it
        // appears.
        tests::AlertAnswerer answerer;
        auto *box = child<QCheckBox>(QStringLiteral("allowGuestCheckbox"));
        const qsizetype before = requestCount(kSkip);
        box->click();
        ASSERT_TRUE(tests::spinUntil([&] { return requestCount(kSkip) == before + 1; }));
        settle();
        // Where no alert is expected this is true at once. The settle() before it is what gives an
        // unwanted alert time to show up.
        ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == c.alerts.size(); }));
        EXPECT_EQ(answerer.shown, c.alerts);
        EXPECT_EQ(box->isChecked(), c.tickedAfter);
        // The request asks for "on" in each case, also where the service then says no.
        EXPECT_EQ(lastForm(kSkip).value(QStringLiteral("skip_login")), QStringLiteral("1"));
        EXPECT_EQ(link()->skipLogin, c.onInService);
    }
}

// Two changes overlap and their replies come in reverse order. If the window applied the late
// reply to the first, it would show cust1 while the service has ab12.
TEST_F(ShareWindowTest, OnlyTheLatestCodeReplyApplies)
{
    seedLink([](standin::ShareLink &l) { l.customReceiveCode = QStringLiteral("cust1"); });
    const QVariantMap info = fetchShareInfo();
    open(info);
    sharetest::LogCapture log(QStringLiteral("halvern.share"));
    // The first change is carried out at once by the service, but its reply comes late.
    standin::shareStandin(signedIn.service).delayNextReply(kUpdate, std::chrono::milliseconds(600));
    child<QRadioButton>(QStringLiteral("customCodeRadio"))->click();
    // Makes sure the service has carried out the first change before the second is sent, so the
    // final ab12 is the work of the second click.
    ASSERT_TRUE(tests::spinUntil([&] { return link()->receiveCode == QStringLiteral("cust1"); }));
    child<QRadioButton>(QStringLiteral("systemCodeRadio"))->click();
    // Counts replies that have left the service. The settle() after it lets the window receive the
    // reply, and only then does an unchanged window mean anything.
    ASSERT_TRUE(tests::spinUntil([&] { return standin::shareStandin(signedIn.service).delayedRepliesSent() == 1; }));
    settle(); // the late reply has come and gone
    EXPECT_TRUE(child<QRadioButton>(QStringLiteral("systemCodeRadio"))->isChecked());
    EXPECT_FALSE(child<QRadioButton>(QStringLiteral("customCodeRadio"))->isChecked());
    EXPECT_EQ(window->receiveCode(), QStringLiteral("ab12"));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("shareUrlField"))->text(),
              linkText(QStringLiteral("ab12"), true, info.value(QStringLiteral("share_url")).toString()));
    EXPECT_EQ(link()->receiveCode, QStringLiteral("ab12"));
    // The window's own log names no code.
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("cust1")));
}

TEST_F(ShareWindowTest, AShownWindowOutlivesItsOpenerUntilClosed)
{
    open(fetchShareInfo());
    // A weak pointer watches the window's lifetime without prolonging it, and the QPointer turns
    // null when the widget is destroyed.
    std::weak_ptr<AFShareDetailWindow> weak = window;
    QPointer<QWidget> widget = window->window();
    window.reset(); // the opener lets go
    // With the opener's pointer gone, something else must own the shown window, or it would vanish
    // under the user. Closing it ends that ownership, as the wait for expiry below shows.
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(widget->isVisible());
    // The widget is searched directly because the fixture's window pointer has just been emptied.
    widget->findChild<QCheckBox *>(QStringLiteral("autoFillCodeCheckbox"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !link()->autoFillCode; }));
    widget->close();
    ASSERT_TRUE(tests::spinUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(widget.isNull());

    // Escape closes it as its close button does.
    open(fetchShareInfo());
    weak = window;
    widget = window->window();
    window.reset();
    // The key goes to the link field, which is read-only, so Escape has to work from inside a text
    // field as well.
    QTest::keyClick(widget->findChild<QLineEdit *>(QStringLiteral("shareUrlField")), Qt::Key_Escape);
    // The close may already have destroyed the widget, so the pointer is tested before it is used.
    EXPECT_FALSE(widget && widget->isVisible());
    ASSERT_TRUE(tests::spinUntil([&] { return weak.expired(); }));

    // Held by its opener, a closed window stays.
    open(fetchShareInfo());
    weak = window;
    window->window()->close();
    tests::spinFor(std::chrono::milliseconds(20));
    // Here the window was not let go, and that one owner is enough: closing only gives up the
    // window's hold on itself.
    EXPECT_FALSE(weak.expired());
}

TEST_F(ShareWindowTest, CopyPutsTheLinkOnTheClipboard)
{
    open(fetchShareInfo());
    auto *button = child<QPushButton>(QStringLiteral("linkCopyButton"));
    button->click();
    EXPECT_EQ(QApplication::clipboard()->text(), child<QLineEdit>(QStringLiteral("shareUrlField"))->text());
    EXPECT_EQ(button->text(), QStringLiteral("已复制"));
    // The copied label is temporary, so this waits up to five seconds for the button to return to
    // its first text.
    EXPECT_TRUE(tests::spinUntil([&] { return button->text() == QStringLiteral("复制"); }, std::chrono::seconds(5)));
}

} // namespace
