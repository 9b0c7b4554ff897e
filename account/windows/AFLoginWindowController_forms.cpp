// A second set of builders for the login window's form side: one container per mode centred in
// the form side (280 wide), the login button, the error line and the two bottom boxes.
#include "account/windows/AFLoginWindowController.h"

#include "account/windows/AFTextButton.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/tracking.h"
#include "ui/AFUITheme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace platform::ui;

namespace {

// Builds the QR code, account and SMS containers, then the login button, error line and bottom
// boxes, placing them by the form's current width instead of a fixed 550. Each setup method
// returns at once if m_rightContentView is null, so the form must exist first. The widgets go into
// the same members that the builders in the controls file fill, so whichever set runs last decides
// what those members point to. Widgets are mostly created without a parent and handed to place(),
// which attaches them and sets their geometry.
constexpr AutoresizingMask kKeepSides = AutoresizingMask(Autoresizing::MinXMargin) | Autoresizing::MaxXMargin;

// Makes the 280-wide box that holds one mode. A form 550 wide gives x = (550 - 280) / 2 = 135. The
// width is read once, so later resizing is left to the autoresizing mask.
QWidget *modeContainer(QWidget *form, const QString &identifier, bool shown)
{
    const double w = bounds(form).width;
    auto *container = new QWidget(form);
    container->setObjectName(identifier);
    setFrame(container, Rect((w - 280) / 2, 180, 280, 300));
    setAutoresizingMask(container, kKeepSides);
    // Hidden explicitly, so that showing the form does not bring up this mode as well.
    if (!shown)
        container->hide();
    addSubview(form, container);
    return container;
}

// Attaches a widget and sets its geometry. The order matters: setParent() hands ownership to the
// parent and moves the widget to (0, 0), so a frame set earlier would lose its position.
void place(QWidget *parent, QWidget *child, const Rect &frame)
{
    child->setParent(parent);
    setFrame(child, frame);
    setAutoresizingMask(child, kKeepSides);
    addSubview(parent, child);
}

} // namespace

void AFLoginWindowController::setupQRCodeLoginContainer()
{
    if (!m_rightContentView)
        return;
    QWidget *container = modeContainer(m_rightContentView, QStringLiteral("1000"), true);
    m_qrCodeImageView = new ImageView;
    m_qrCodeImageView->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    // This is a plain callback without the context object that connect() takes, so the image view
    // must not outlive the controller.
    m_qrCodeImageView->setClickHandler([this] { qrCodeImageClicked(); });
    // Centred across the container: (280 - 140) / 2 = 70. The hint below takes y 40–60, which
    // leaves 10 between them.
    place(container, m_qrCodeImageView, Rect(70, 70, 140, 140));
    QLabel *hint = createLabel(QStringLiteral("使用Vexo手机客户端扫描二维码登录"), systemFont(12), AFUITheme::textSecondary());
    hint->setAlignment(Qt::AlignCenter);
    place(container, hint, Rect(0, 40, 280, 20));
    // Called last, once m_qrCodeImageView has been assigned and placed.
    generateDemoQRCode();
}

namespace {

// The calling-code row shared by the account and the phone containers.
struct CodeRow {
    // These are plain pointers that own nothing. The widgets already belong to their Qt parents
    // when a CodeRow is returned, so copying or dropping one is harmless.
    QWidget *container;
    QLabel *label;
    QLineEdit *field;
};

} // namespace

void AFLoginWindowController::setupAccountLoginContainer()
{
    if (!m_rightContentView)
        return;
    QWidget *container = modeContainer(m_rightContentView, QStringLiteral("1001"), false);
    // Builds the row and returns its parts for the caller to store in members. Only the account
    // row goes through it; setupSMSLoginContainer() repeats the same frames inline, so a layout
    // change has to be made in both.
    auto codeRow = [&](const QString &type, const QString &placeholder) {
        QWidget *box = createInputContainerWithFrame(Rect(0, 120, 280, 44));
        place(container, box, Rect(0, 120, 280, 44));
        QLabel *label = createLabel(m_selectedCountryCode, systemFont(14), AFUITheme::textSecondary());
        label->setAlignment(Qt::AlignCenter);
        place(box, label, Rect(12, 15, 60, 18));
        label->installEventFilter(this);
        // Created after place(), so that the label's bounds are already 60 by 18 when they are
        // handed over.
        auto *area = new TrackingArea(label, bounds(label), TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways,
                                      {{QStringLiteral("type"), type}});
        area->setEnteredHandler([this](TrackingArea &a) { mouseEntered(a); });
        area->setExitedHandler([this](TrackingArea &a) { mouseExited(a); });
        QLabel *arrow = createLabel(QStringLiteral("▼"), systemFont(10), AFUITheme::textSecondary());
        place(box, arrow, Rect(50, 16, 15, 15));
        auto *separator = new LayerView;
        separator->layer()->setBackgroundColor(separatorColor());
        place(box, separator, Rect(75, 10, 1, 24));
        QLineEdit *field = createTextFieldWithPlaceholder(placeholder);
        place(box, field, Rect(85, 12, 180, 20));
        return CodeRow{box, label, field};
    };
    const CodeRow account = codeRow(QStringLiteral("accountCode"), QStringLiteral("手机号/用户名/邮箱"));
    m_accountInputContainer = account.container;
    m_accountCountryCodeLabel = account.label;
    m_accountField = account.field;

    m_passwordInputContainer = createInputContainerWithFrame(Rect(0, 60, 280, 44));
    place(container, m_passwordInputContainer, Rect(0, 60, 280, 44));
    // Skips the text field factory, so the field gets no layer border or fill of its own, and its
    // transparent Base shows the container behind it.
    m_passwordField = new QLineEdit;
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setFrame(false);
    m_passwordField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_passwordField->setFont(AFUITheme::fontForTextStyle(6));
    m_passwordField->setPlaceholderText(QStringLiteral("密码"));
    QPalette palette = m_passwordField->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_passwordField->setPalette(palette);
    // The width of 256 is the 280-wide box less 12 on each side.
    place(m_passwordInputContainer, m_passwordField, Rect(12, 12, 256, 20));
}

void AFLoginWindowController::setupSMSLoginContainer()
{
    if (!m_rightContentView)
        return;
    QWidget *container = modeContainer(m_rightContentView, QStringLiteral("1002"), false);
    // The factory and place() are given the same frame because place() reparents the box, which
    // resets its position.
    m_phoneInputContainer = createInputContainerWithFrame(Rect(0, 120, 280, 44));
    place(container, m_phoneInputContainer, Rect(0, 120, 280, 44));
    m_phoneCountryCodeLabel = createLabel(m_selectedCountryCode, systemFont(14), AFUITheme::textSecondary());
    m_phoneCountryCodeLabel->setAlignment(Qt::AlignCenter);
    place(m_phoneInputContainer, m_phoneCountryCodeLabel, Rect(12, 15, 60, 18));
    m_phoneCountryCodeLabel->installEventFilter(this);
    auto *area = new TrackingArea(m_phoneCountryCodeLabel, bounds(m_phoneCountryCodeLabel),
                                  TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways,
                                  {{QStringLiteral("type"), QStringLiteral("phoneCode")}});
    area->setEnteredHandler([this](TrackingArea &a) { mouseEntered(a); });
    area->setExitedHandler([this](TrackingArea &a) { mouseExited(a); });
    place(m_phoneInputContainer, createLabel(QStringLiteral("▼"), systemFont(10), AFUITheme::textSecondary()),
          Rect(50, 16, 15, 15));
    auto *separator = new LayerView;
    separator->layer()->setBackgroundColor(separatorColor());
    place(m_phoneInputContainer, separator, Rect(75, 10, 1, 24));
    m_phoneField = createTextFieldWithPlaceholder(QStringLiteral("手机号"));
    place(m_phoneInputContainer, m_phoneField, Rect(85, 12, 180, 20));

    m_smsCodeInputContainer = createInputContainerWithFrame(Rect(0, 60, 280, 44));
    place(container, m_smsCodeInputContainer, Rect(0, 60, 280, 44));
    m_smsCodeField = createTextFieldWithPlaceholder(QStringLiteral("验证码"));
    place(m_smsCodeInputContainer, m_smsCodeField, Rect(12, 12, 150, 20));
    m_getSMSButton = new AFTextButton(QStringLiteral("获取验证码"));
    m_getSMSButton->setFont(systemFont(13));
    connect(m_getSMSButton, &QAbstractButton::clicked, this, [this] { sendSMSCode(); });
    // Starts at x 170, 8 after the code field ends at 12 + 150 = 162, and stops 10 short of the
    // box's edge.
    place(m_smsCodeInputContainer, m_getSMSButton, Rect(170, 7, 100, 30));
}

void AFLoginWindowController::setupLoginButton()
{
    if (!m_rightContentView)
        return;
    const double w = bounds(m_rightContentView).width;
    auto *button = new AFTextButton(QStringLiteral("登录"));
    button->setObjectName(QStringLiteral("2000"));
    // Must come before styleLoginButton(), which copies the button's bounds into its gradient. At
    // y 130–174 the button lies outside the mode containers, which start at 180.
    place(m_rightContentView, button, Rect((w - 280) / 2, 130, 280, 44));
    // Assigned before styling because styleLoginButton() sets the title only when the button is
    // m_loginButton.
    m_loginButton = button;
    styleLoginButton(button);
    connect(button, &QAbstractButton::clicked, this, [this] { performLogin(); });
    button->hide();
}

void AFLoginWindowController::setupErrorLabel()
{
    if (!m_rightContentView)
        return;
    const double w = bounds(m_rightContentView).width;
    m_errorLabel = createLabel(QString(), systemFont(12), systemRedColor());
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setObjectName(QStringLiteral("2001"));
    // Spans y 110–130, ending exactly where the login button starts. It begins empty and hidden.
    place(m_rightContentView, m_errorLabel, Rect((w - 280) / 2, 110, 280, 20));
    m_errorLabel->hide();
}

void AFLoginWindowController::setupBottomElements()
{
    if (!m_rightContentView)
        return;
    const double w = bounds(m_rightContentView).width;
    m_rememberCheckbox = createCheckboxWithTitle(QStringLiteral("记住密码"));
    // With a form 550 wide this box covers x 175–275 and the automatic-login box x 285–385, a gap
    // of 10.
    place(m_rightContentView, m_rememberCheckbox, Rect((w - 200) / 2, 50, 100, 20));
    // Overrides the mask that place() has just set, so it has to come after that call.
    setAutoresizingMask(m_rememberCheckbox, Autoresizing::None);
    m_rememberCheckbox->hide();
    m_autoLoginCheckbox = createCheckboxWithTitle(QStringLiteral("自动登录"));
    place(m_rightContentView, m_autoLoginCheckbox, Rect((w - 200) / 2 + 110, 50, 100, 20));
    // Also replaces the mask from place(). Unlike the remember box, this one is not hidden.
    setAutoresizingMask(m_autoLoginCheckbox, Autoresizing::None);
}
