// The login window's modes: which controls each mode shows, the tabs, and switching.
#include "account/windows/AFTextButton.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"
#include "ui/AFUITheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace logintest;
using platform::ui::frame;
using platform::ui::Layer;
using platform::ui::Rect;

namespace {

// Null counts as not shown. isHidden() reads the widget's own hidden state, so a control inside a
// hidden container can still count as shown here.
bool shown(const QWidget *widget) { return widget && !widget->isHidden(); }

// Selection is read from the tab's layer colour, the same thing a user sees. A tab without a layer
// yields false, so it counts as unselected.
bool tabSelected(AFTextButton *tab)
{
    Layer *layer = Layer::existing(tab);
    return layer && layer->backgroundColor() == AFUITheme::primaryColor();
}

} // namespace

using LoginWindowModes = LoginWindowFixture;

TEST_F(LoginWindowModes, EachModeShowsItsContainerAndCommonControls)
{
    // The window opens in the QR-code mode, the starting point the order of the rows below depends
    // on.
    auto login = makeWindow();
    EXPECT_EQ(login->currentMode(), AFLoginWindowController::QRCodeMode);

    struct Row {
        const char *name;
        std::function<void()> enter;
        qint64 mode;
        bool qr, account, sms, loginButton, remember, forgot;
        bool qrTab, smsTab;
        // The expected x of the tab indicator once it has come to rest, compared exactly.
        double indicatorX;
    };
    // The QR row comes last because the window starts in that mode, and asking for the current
    // mode again does nothing. The account mode selects neither tab, and its indicator stays at
    // 140, where the SMS mode put it. The two indicator positions lie 140 - 20 = 120 apart, the
    // same distance as the tabs, 530 - 410.
    const Row rows[] = {
        {"sms", [&] { login->switchToSMSLogin(); }, 2, false, false, true, true, false, true, false, true, 140},
        {"account", [&] { login->switchToAccountLogin(); }, 1, false, true, false, true, true, true, false, false, 140},
        {"qr", [&] { login->switchToQRCodeLogin(); }, 0, true, false, false, false, false, false, true, false, 20},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Planted before the switch so that the empty error line checked further down proves the
        // switch cleared it.
        login->showError(QStringLiteral("之前的消息"));
        row.enter();
        EXPECT_EQ(login->currentMode(), row.mode);
        EXPECT_EQ(shown(login->formChildWithIdentifier(QStringLiteral("1000"))), row.qr);
        EXPECT_EQ(shown(login->formChildWithIdentifier(QStringLiteral("1001"))), row.account);
        EXPECT_EQ(shown(login->formChildWithIdentifier(QStringLiteral("1002"))), row.sms);
        EXPECT_EQ(shown(login->loginButton()), row.loginButton);
        EXPECT_EQ(shown(login->rememberCheckbox()), row.remember);
        EXPECT_EQ(shown(login->forgetPasswordButton()), row.forgot);
        EXPECT_TRUE(shown(login->autoLoginCheckbox()));
        EXPECT_TRUE(shown(login->agreementRow()));
        // The text matters only in modes that show the button, so the QR row skips it.
        if (row.loginButton) {
            EXPECT_EQ(login->loginButton()->text(), QStringLiteral("登录"));
        }
        EXPECT_EQ(tabSelected(login->qrCodeTabButton()), row.qrTab);
        EXPECT_EQ(tabSelected(login->smsTabButton()), row.smsTab);
        EXPECT_TRUE(login->errorMessage().isEmpty()) << "a mode change clears the error line";
        // Waited for rather than read once, because the indicator may reach its place after the
        // switch has returned.
        EXPECT_TRUE(tests::spinUntil([&] { return frame(login->tabIndicator()).x == row.indicatorX; }));
    }
}

TEST_F(LoginWindowModes, TheSwitcherTabsAreTheOnesAboveTheCardAndTheyChangeTheMode)
{
    auto login = makeWindow();
    AFTextButton *qrTab = login->qrCodeTabButton();
    AFTextButton *smsTab = login->smsTabButton();
    // Frames count y upwards from the bottom edge. The card ends at 80 + 480 = 560 and the tabs
    // start at 580, so they sit 20 above it.
    EXPECT_EQ(frame(qrTab), Rect(410, 580, 100, 40));
    EXPECT_EQ(frame(smsTab), Rect(530, 580, 100, 40));
    EXPECT_EQ(frame(login->mainContentView()), Rect(75, 80, 850, 480));
    // The decoration takes half of the card's width: 850 / 2 = 425.
    EXPECT_EQ(frame(login->leftDecorationView()).width, 425);
    EXPECT_TRUE(tabSelected(qrTab));
    EXPECT_EQ(qrTab->titleColor(), QColor(Qt::white));

    // click() runs its handlers before it returns, so mode and colours can be checked without a
    // wait.
    smsTab->click();
    EXPECT_EQ(login->currentMode(), AFLoginWindowController::SMSMode);
    EXPECT_TRUE(tabSelected(smsTab));
    EXPECT_FALSE(tabSelected(qrTab));
    qrTab->click();
    EXPECT_EQ(login->currentMode(), AFLoginWindowController::QRCodeMode);
    EXPECT_TRUE(tabSelected(qrTab));
}

TEST_F(LoginWindowModes, TheSMSTabPressedTwiceKeepsFieldsAndFocus)
{
    auto login = makeWindow();
    login->smsTabButton()->click();
    // Entering the SMS mode moves the focus to the phone field, possibly a little later. Waiting
    // for that here stops a late move from taking the focus off the code field below.
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::focusWidget() == login->phoneField(); }));
    login->phoneField()->setText(QStringLiteral("13800000000"));
    login->smsCodeField()->setText(QStringLiteral("1234"));
    login->smsCodeField()->setFocus();
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::focusWidget() == login->smsCodeField(); }));
    // Lets requests left from opening the window come in before they are counted, so that they are
    // not blamed on the second press.
    tests::spinFor(std::chrono::milliseconds(50));
    // Counts issued QR tokens, not SMS codes.
    const qsizetype codeRequests = auth().issuedQRTokens().size();

    login->smsTabButton()->click();
    // The checks below expect nothing to happen, so work queued by the press gets time to run
    // first.
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(login->currentMode(), AFLoginWindowController::SMSMode);
    EXPECT_EQ(login->phoneField()->text(), QStringLiteral("13800000000"));
    EXPECT_EQ(login->smsCodeField()->text(), QStringLiteral("1234"));
    EXPECT_EQ(QApplication::focusWidget(), login->smsCodeField()) << "the focus is not moved a second time";
    EXPECT_EQ(auth().issuedQRTokens().size(), codeRequests) << "no code is requested";
}

TEST_F(LoginWindowModes, ReturningToTheQRCodeModeFetchesAFreshCode)
{
    auto login = makeWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return auth().issuedQRTokens().size() >= 2; }))
        << "opening the window requests two codes";
    // Both opening requests must be answered before the baseline is taken. A late second answer
    // would otherwise pass for the new request expected below.
    ASSERT_TRUE(tests::spinUntil([&] { return login->qrPicture() == AFLoginWindowController::QRPicture::Code; }));
    const qsizetype issued = auth().issuedQRTokens().size();

    login->switchToSMSLogin();
    login->switchToQRCodeLogin();
    // Checked without a wait: the switch itself must put up the loading picture, before an answer
    // can arrive.
    EXPECT_EQ(login->qrPicture(), AFLoginWindowController::QRPicture::Loading);
    EXPECT_TRUE(tests::spinUntil([&] { return auth().issuedQRTokens().size() == issued + 1; }));
    EXPECT_TRUE(tests::spinUntil([&] { return login->qrPicture() == AFLoginWindowController::QRPicture::Code; }));

    login->switchToQRCodeLogin(); // already the mode: nothing
    // A repeated request would take the count to issued + 2, so it gets time to show up before the
    // count is read again.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(auth().issuedQRTokens().size(), issued + 1);
}

TEST_F(LoginWindowModes, CloseKeepsTheControllerAndItsState)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    login->phoneField()->setText(QStringLiteral("13800000000"));
    // Closing only hides the window. The controller stays usable, and showWindow() brings back the
    // same fields in the same mode.
    login->close();
    EXPECT_FALSE(login->window()->isVisible());
    login->showWindow();
    EXPECT_TRUE(login->window()->isVisible());
    EXPECT_EQ(login->currentMode(), AFLoginWindowController::SMSMode);
    EXPECT_EQ(login->phoneField()->text(), QStringLiteral("13800000000"));
}
