// The login window's form side: one container per mode, the common controls (login button,
// error line, the two boxes, the forgotten-password link) and the agreement row.
#include "account/windows/AFLoginWindowController.h"

#include "account/windows/AFTextButton.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/tracking.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

using namespace platform::ui;

namespace {

// Builds the white form side of the login window and fills it with the account and SMS containers,
// the controls the modes share and the agreement row. setupRightContent() is the entry point: it
// stores m_rightContentView, which the other builders use as parent, and then calls them in order.
// The builders keep their widgets in members, and clicks return to the controller through lambdas
// such as those calling performLogin() and sendSMSCode(). Most frames are fixed numbers worked out
// for a form 550 wide, while the agreement row takes its width from its text.
const QColor kLinkBlue = QColor::fromRgbF(0, 0.47f, 1.0f, 1.0f);
// Both side margins may stretch while the width stays fixed. A 300-wide item at x 125 has 125 left
// on each side of the 550-wide form, so it starts out centred.
constexpr AutoresizingMask kKeepCentre = AutoresizingMask(Autoresizing::MinXMargin) | Autoresizing::MaxXMargin;

} // namespace

// ---- the form side ---------------------------------------------------------------------------

void AFLoginWindowController::setupRightContent()
{
    // The frame is given at construction because setupBottomAgreement() later reads the form's
    // width from its bounds.
    auto *form = new LayerView(Rect(kFormSideLeft, 0, 550, 640), m_mainContentView);
    form->setObjectName(QStringLiteral("rightContentView"));
    form->layer()->setBackgroundColor(Qt::white);
    setAutoresizingMask(form, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    addSubview(m_mainContentView, form);
    // Must be set before the builders below run, since they create their widgets as children of
    // m_rightContentView.
    m_rightContentView = form;

    createQRCodeLoginControls();
    createAccountLoginControls();
    createSMSLoginControls();
    // Runs after the containers because Qt stacks later siblings on top. The login button at y
    // 140–184 lies inside the containers' 100–440 span, so a container added later would cover it
    // and take its clicks.
    createCommonControls();
}

void AFLoginWindowController::createAccountLoginControls()
{
    // The container is not hidden here, unlike the one setupAccountLoginContainer() makes under
    // the same object name.
    auto *container = new QWidget(m_rightContentView);
    container->setObjectName(QStringLiteral("1001"));
    setFrame(container, Rect(125, 100, 300, 340));
    setAutoresizingMask(container, kKeepCentre);

    m_accountInputContainer = createInputContainerWithFrame(Rect(0, 260, 300, 44));
    addSubview(container, m_accountInputContainer);
    // The label copies the text of m_selectedCountryCode now; a later change of that member has to
    // be written to the label as well.
    m_accountCountryCodeLabel = createLabel(m_selectedCountryCode, systemFont(14), secondaryLabelColor());
    m_accountCountryCodeLabel->setAlignment(Qt::AlignCenter);
    m_accountCountryCodeLabel->setObjectName(QStringLiteral("accountCountryCodeLabel"));
    setFrame(m_accountCountryCodeLabel, Rect(12, 15, 50, 18));
    addSubview(m_accountInputContainer, m_accountCountryCodeLabel);
    // QLabel has no clicked signal, so the controller has to watch the label's events through its
    // event filter.
    m_accountCountryCodeLabel->installEventFilter(this);
    // The area takes the label's bounds (50 by 18), so the label's frame must be set first. The
    // "type" entry tells this area from the phone label's, because both report to the same
    // mouseEntered() and mouseExited().
    auto *accountTracking = new TrackingArea(m_accountCountryCodeLabel, bounds(m_accountCountryCodeLabel),
                                             TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways,
                                             {{QStringLiteral("type"), QStringLiteral("accountCode")}});
    accountTracking->setEnteredHandler([this](TrackingArea &area) { mouseEntered(area); });
    accountTracking->setExitedHandler([this](TrackingArea &area) { mouseExited(area); });
    QLabel *arrow = createLabel(QStringLiteral("▼"), systemFont(10), secondaryLabelColor());
    setFrame(arrow, Rect(65, 16, 15, 15));
    addSubview(m_accountInputContainer, arrow);
    // The line sits at x 82, between the arrow's end at 80 and the field's start at 90. Its height
    // of 24 leaves 10 above and below in the 44-high box.
    auto *separator = new LayerView(Rect(82, 10, 1, 24), m_accountInputContainer);
    separator->layer()->setBackgroundColor(separatorColor());

    m_accountField = createTextFieldWithPlaceholder(QStringLiteral("手机号/用户名/邮箱"));
    m_accountField->setObjectName(QStringLiteral("accountField"));
    setFrame(m_accountField, Rect(90, 12, 198, 20));
    addSubview(m_accountInputContainer, m_accountField);

    m_passwordInputContainer = createInputContainerWithFrame(Rect(0, 200, 300, 44));
    addSubview(container, m_passwordInputContainer);
    // Built by hand rather than with createTextFieldWithPlaceholder(), so it gets none of the
    // border, corner radius or fill which that factory puts on a field's layer.
    m_passwordField = new QLineEdit(m_passwordInputContainer);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setFrame(false);
    m_passwordField->setFont(systemFont(14));
    m_passwordField->setPlaceholderText(QStringLiteral("密码"));
    m_passwordField->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_passwordField->palette();
    // QLineEdit paints its Base colour behind the text; making it transparent lets the container's
    // fill show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_passwordField->setPalette(palette);
    setFrame(m_passwordField, Rect(12, 12, 276, 20));

    addSubview(m_rightContentView, container);
}

void AFLoginWindowController::createSMSLoginControls()
{
    auto *container = new QWidget(m_rightContentView);
    container->setObjectName(QStringLiteral("1002"));
    setFrame(container, Rect(125, 100, 300, 340));
    setAutoresizingMask(container, kKeepCentre);

    m_phoneInputContainer = createInputContainerWithFrame(Rect(0, 260, 300, 44));
    addSubview(container, m_phoneInputContainer);
    m_phoneCountryCodeLabel = createLabel(m_selectedCountryCode, systemFont(14), labelColor());
    m_phoneCountryCodeLabel->setAlignment(Qt::AlignCenter);
    m_phoneCountryCodeLabel->setObjectName(QStringLiteral("phoneCountryCodeLabel"));
    setFrame(m_phoneCountryCodeLabel, Rect(12, 12, 50, 20));
    addSubview(m_phoneInputContainer, m_phoneCountryCodeLabel);
    m_phoneCountryCodeLabel->installEventFilter(this);
    // Passes an empty rectangle and sets InVisibleRect instead of handing over the label's bounds.
    // Unlike the account label's area, this one is asked to be active only in the key window.
    auto *phoneTracking = new TrackingArea(m_phoneCountryCodeLabel, Rect(),
                                           TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow
                                               | TrackingArea::InVisibleRect,
                                           {{QStringLiteral("type"), QStringLiteral("phoneCode")}});
    phoneTracking->setEnteredHandler([this](TrackingArea &area) { mouseEntered(area); });
    phoneTracking->setExitedHandler([this](TrackingArea &area) { mouseExited(area); });
    QLabel *arrow = createLabel(QStringLiteral("▼"), systemFont(10), secondaryLabelColor());
    arrow->setAlignment(Qt::AlignCenter);
    setFrame(arrow, Rect(62, 12, 15, 20));
    addSubview(m_phoneInputContainer, arrow);
    // Taller than the account row's line: 30 high from y 7, which leaves 7 above and below in the
    // 44-high box.
    auto *separator = new LayerView(Rect(80, 7, 1, 30), m_phoneInputContainer);
    separator->layer()->setBackgroundColor(separatorColor());

    m_phoneField = createTextFieldWithPlaceholder(QStringLiteral("手机号/用户名/邮箱"));
    m_phoneField->setObjectName(QStringLiteral("phoneField"));
    setFrame(m_phoneField, Rect(90, 12, 198, 20));
    addSubview(m_phoneInputContainer, m_phoneField);

    m_smsCodeInputContainer = createInputContainerWithFrame(Rect(0, 200, 300, 44));
    addSubview(container, m_smsCodeInputContainer);
    m_smsCodeField = createTextFieldWithPlaceholder(QStringLiteral("验证码"));
    m_smsCodeField->setObjectName(QStringLiteral("smsCodeField"));
    setFrame(m_smsCodeField, Rect(12, 12, 180, 20));
    addSubview(m_smsCodeInputContainer, m_smsCodeField);
    m_getSMSButton = new AFTextButton(QStringLiteral("获取验证码"), m_smsCodeInputContainer);
    m_getSMSButton->setObjectName(QStringLiteral("getSMSButton"));
    m_getSMSButton->setFont(systemFont(13));
    m_getSMSButton->setTitleColor(kLinkBlue);
    // Spans x 200–290, clear of the code field, which ends at 12 + 180 = 192.
    setFrame(m_getSMSButton, Rect(200, 7, 90, 30));
    // Passing this as the context object makes Qt drop the connection when the controller is
    // destroyed, so the lambda cannot run on a dead one.
    connect(m_getSMSButton, &QAbstractButton::clicked, this, [this] { sendSMSCode(); });

    QLabel *hint = createLabel(QStringLiteral("验证即登录，未注册将自动创建Vexo账号"), systemFont(12), secondaryLabelColor());
    hint->setAlignment(Qt::AlignCenter);
    // Container y 120–140 is form y 220–240, since the container starts at 100. That keeps the
    // hint clear of the login button (140–184) and of the remember and forgotten-password row
    // (190–214).
    setFrame(hint, Rect(0, 120, 300, 20));
    addSubview(container, hint);

    addSubview(m_rightContentView, container);
}

// Creates the controls that sit directly on the form rather than in a mode container. The login
// button, error line, remember box and forgotten-password link start hidden; the automatic-login
// box and the agreement row do not.
void AFLoginWindowController::createCommonControls()
{
    m_loginButton = new AFTextButton(QStringLiteral("登录"), m_rightContentView);
    m_loginButton->setObjectName(QStringLiteral("2000"));
    setFrame(m_loginButton, Rect(125, 140, 300, 44));
    setAutoresizingMask(m_loginButton, kKeepCentre);
    // Has to follow both the member assignment and setFrame(): styling copies the button's bounds
    // into the gradient layer, and sets the title only if the button is already m_loginButton.
    styleLoginButton(m_loginButton);
    // An explicit hide() survives the form being shown, so the button stays invisible until
    // something calls show() on it.
    m_loginButton->hide();
    connect(m_loginButton, &QAbstractButton::clicked, this, [this] { performLogin(); });

    m_errorLabel = createLabel(QString(), systemFont(12), systemRedColor());
    m_errorLabel->setObjectName(QStringLiteral("2001"));
    m_errorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // createLabel() returns a label without a parent. The form takes ownership here, and the frame
    // is set afterwards because setParent() moves a widget to (0, 0).
    m_errorLabel->setParent(m_rightContentView);
    // Between the agreement row and the automatic-login box (35–59), so that a message never
    // covers the box.
    setFrame(m_errorLabel, Rect(125, 60, 300, 20));
    setAutoresizingMask(m_errorLabel, kKeepCentre);
    m_errorLabel->hide();

    m_rememberCheckbox = createCheckboxWithTitle(QStringLiteral("记住密码"));
    m_rememberCheckbox->setObjectName(QStringLiteral("2002"));
    m_rememberCheckbox->setParent(m_rightContentView);
    setFrame(m_rememberCheckbox, Rect(125, 190, 100, 24));
    setAutoresizingMask(m_rememberCheckbox, kKeepCentre);
    m_rememberCheckbox->hide();

    m_forgetPasswordButton = new AFTextButton(QStringLiteral("忘记密码"), m_rightContentView);
    m_forgetPasswordButton->setObjectName(QStringLiteral("2004"));
    m_forgetPasswordButton->setFont(systemFont(12));
    m_forgetPasswordButton->setTitleColor(kLinkBlue);
    // Shares the y 190–214 row with the remember box, which ends at x 225, well before this link
    // starts at 320.
    setFrame(m_forgetPasswordButton, Rect(320, 190, 80, 24));
    setAutoresizingMask(m_forgetPasswordButton, kKeepCentre);
    m_forgetPasswordButton->hide();
    connect(m_forgetPasswordButton, &QAbstractButton::clicked, this, [this] { openHelpURL(); });

    m_autoLoginCheckbox = createCheckboxWithTitle(QStringLiteral("自动登录"));
    m_autoLoginCheckbox->setObjectName(QStringLiteral("2003"));
    m_autoLoginCheckbox->setParent(m_rightContentView);
    // Centred in the 550-wide form: (550 - 100) / 2 = 225.
    setFrame(m_autoLoginCheckbox, Rect(225, 35, 100, 24));
    setAutoresizingMask(m_autoLoginCheckbox, kKeepCentre);
    // Qt does not show a child added to a parent that is already visible, so the box asks for it
    // explicitly.
    m_autoLoginCheckbox->show();
    // clicked fires on a user's click but not on setChecked(), so setting the box from code does
    // not call autoLoginCheckboxChanged().
    connect(m_autoLoginCheckbox, &QCheckBox::clicked, this, [this] { autoLoginCheckboxChanged(); });

    setupBottomAgreement(m_rightContentView);
}

// Sizes the row by measuring the plain sentence, then shows the same words as rich text with two
// links. The two wordings and the font must stay in step, or the row no longer fits its text.
void AFLoginWindowController::setupBottomAgreement(QWidget *formSide)
{
    const QString sentence = QStringLiteral("登录即代表你已阅读并同意《Halvern用户服务协议》和《Halvern隐私政策》");
    const QFont font = systemFont(12);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(sentence);
    const double formWidth = bounds(formSide).width;
    // The extra 68 is 48 before the text (20 inset, 20 box, 8 gap) and 20 after it. Text 400 wide
    // gives a 468 row at x 41 in a 550 form. Text 460 wide would need 528, so the cap of 550 - 40
    // = 510 applies and the row keeps 20 on each side.
    const double rowWidth = std::min(textWidth + 28 + 40, formWidth - 40);

    auto *row = new LayerView(Rect((formWidth - rowWidth) / 2, 80, rowWidth, 35), formSide);
    row->setObjectName(QStringLiteral("agreementRow"));
    row->layer()->setBackgroundColor(Qt::white);
    row->layer()->setCornerRadius(6);
    row->layer()->setBorderWidth(1);
    row->layer()->setBorderColor(colorWithWhite(0.9));
    setAutoresizingMask(row, kKeepCentre);
    m_agreementRow = row;

    m_agreementCheckbox = new QCheckBox(row);
    m_agreementCheckbox->setObjectName(QStringLiteral("agreementCheckbox"));
    setFrame(m_agreementCheckbox, Rect(20, 9, 20, 20));

    // name() gives the #rrggbb form that the style attribute accepts; any alpha in the colour is
    // not carried over.
    const QString blue = systemBlueColor().name();
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%3</a>");
    // The arg() overload taking several strings replaces all markers in one pass. With chained
    // calls, a URL holding an escape such as %20 would have that text taken for a marker.
    const QString html = QStringLiteral("<span style=\"color:%1;\">登录即代表你已阅读并同意%2和%3</span>")
                             .arg(secondaryLabelColor().name(),
                                  link.arg(agreementURL().toString(), blue, QStringLiteral("《Halvern用户服务协议》")),
                                  link.arg(privacyURL().toString(), blue, QStringLiteral("《Halvern隐私政策》")));
    m_agreementTextView = new QLabel(row);
    m_agreementTextView->setObjectName(QStringLiteral("agreementTextView"));
    m_agreementTextView->setFont(font);
    m_agreementTextView->setTextFormat(Qt::RichText);
    m_agreementTextView->setText(html);
    m_agreementTextView->setContentsMargins(0, 0, 0, 0);
    m_agreementTextView->setIndent(0);
    // With this set to true, QLabel would open the link itself and not emit linkActivated, so
    // textViewClickedOnLink() would not be called.
    m_agreementTextView->setOpenExternalLinks(false);
    // Replaces the whole flag set, so link access has to be listed along with text selection or
    // the links stop reacting to the mouse.
    m_agreementTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // The width is the row less the same 68, so an uncapped row gives the label exactly the
    // measured text width.
    setFrame(m_agreementTextView, Rect(48, 8, rowWidth - 68, 20));
    connect(m_agreementTextView, &QLabel::linkActivated, this,
            [this](const QString &target) { textViewClickedOnLink(QUrl(target)); });
    addSubview(formSide, row);
}
