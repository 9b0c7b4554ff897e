// The login window: construction, modes, login actions, messages, the SMS countdown and the
// pointer tracking. The QR-code pane is in _qrcode.cpp, the look in _appearance.cpp.
#include "account/windows/AFLoginWindowController.h"
#include "account/windows/AFAccountWindowsShared_p.h"

#include "account/AFAuthenticationManager.h"
#include "account/AFCredentialManager.h"
#include "model/AFUserInfo.h"
#include "account/windows/AFTextButton.h"
#include "model/AFConstants.h"
#include "model/AFServiceHosts.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/tracking.h"
#include "ui/AFUITheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

Q_LOGGING_CATEGORY(lcLoginWindow, "halvern.account.loginwindow")

using namespace platform::ui;

namespace {

const QColor kLinkBlue = QColor::fromRgbF(0, 0.47f, 1.0f, 1.0f);
constexpr AutoresizingMask kKeepCentre = AutoresizingMask(Autoresizing::MinXMargin) | Autoresizing::MaxXMargin;

bool identifierInModeRange(const QWidget *child)
{
    bool ok = false;
    const int value = child->objectName().toInt(&ok);
    return ok && value >= 1000 && value <= 1999;
}

} // namespace

// ---- construction ----------------------------------------------------------------------------

AFLoginWindowController::AFLoginWindowController(QObject *parent, const WindowPreparation &prepareWindow)
    : QObject(parent)
{
    setupWindow();
    setupUI(prepareWindow);
    registerObservers();
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->generateDemoQRCode();
    });
}

AFLoginWindowController::~AFLoginWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(this);
    AFUITheme::removeThemeChangeObserver(this);
    if (m_smsCountdownTimer)
        m_smsCountdownTimer->stop();
    delete m_countryCodeWindowController;
    delete m_window.data();
}

void AFLoginWindowController::setupWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setObjectName(QStringLiteral("LoginWindow"));
    window->setWindowTitle(QString());
    // Not resizable: the user cannot change its size (the program still may, by setting its frame).
    setFrame(window, Rect(100, 100, 1000, 640));
    window->setFixedSize(1000, 640);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, AFUITheme::backgroundPrimary());
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    // Everything lies in a content view filling the window, so that a menu bar can go above it.
    auto *content = new QWidget(window);
    content->setObjectName(QStringLiteral("contentView"));
    setFrame(content, Rect(0, 0, 1000, 640));
    setAutoresizingMask(content, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    m_contentView = content;

    // The under-window material behind everything else.
    auto *effect = new LayerView(Rect(0, 0, 1000, 640), content);
    effect->setObjectName(QStringLiteral("visualEffectView"));
    effect->layer()->setBackgroundColor(colorWithAlpha(windowBackgroundColor(), 0.6));
    setAutoresizingMask(effect, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);

    window->installEventFilter(this);
    // Movable by dragging its background: presses that no control takes reach the content view.
    content->installEventFilter(this);
    centerWindow(window);
    AFUITheme::addThemeChangeObserver(this, &AFLoginWindowController::handleThemeChange);
}

void AFLoginWindowController::setupUI(const WindowPreparation &prepareWindow)
{
    setupModernMainContainer(m_contentView);
    setupModernLeftBranding();
    setupRightContent();
    updateContentForMode(m_currentMode);
    setupModernTextFieldEffects();
    loadSavedCredentials();
    performPageLoadAnimation();
    if (prepareWindow)
        prepareWindow(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFLoginWindowController::registerObservers()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    QPointer<AFLoginWindowController> weakSelf(this);
    center.addObserver(this, AFQRCodeURLGeneratedNotification, nullptr, nullptr,
                       [weakSelf](const platform::Notification &n) {
                           if (weakSelf)
                               weakSelf->qrCodeGenerated(n);
                       });
    center.addObserver(this, AFUserDidLoginNotification, nullptr, nullptr, [weakSelf](const platform::Notification &n) {
        if (weakSelf)
            weakSelf->loginSuccess(n);
    });
    center.addObserver(this, QStringLiteral("AFUserLoginFailedNotification"), nullptr, nullptr,
                       [weakSelf](const platform::Notification &n) {
                           if (weakSelf)
                               weakSelf->loginFailed(n);
                       });
}

QWidget *AFLoginWindowController::window() const { return m_window; }

void AFLoginWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFLoginWindowController::close()
{
    if (m_window)
        m_window->close();
}

QWidget *AFLoginWindowController::formChildWithIdentifier(const QString &identifier) const
{
    if (!m_rightContentView)
        return nullptr;
    for (QObject *child : m_rightContentView->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->objectName() == identifier)
            return widget;
    }
    return nullptr;
}

// ---- the form side ---------------------------------------------------------------------------

void AFLoginWindowController::setupRightContent()
{
    auto *form = new LayerView(Rect(kFormSideLeft, 0, 550, 640), m_mainContentView);
    form->setObjectName(QStringLiteral("rightContentView"));
    form->layer()->setBackgroundColor(Qt::white);
    setAutoresizingMask(form, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    addSubview(m_mainContentView, form);
    m_rightContentView = form;

    createQRCodeLoginControls();
    createAccountLoginControls();
    createSMSLoginControls();
    createCommonControls();
}

void AFLoginWindowController::createAccountLoginControls()
{
    auto *container = new QWidget(m_rightContentView);
    container->setObjectName(QStringLiteral("1001"));
    setFrame(container, Rect(125, 100, 300, 340));
    setAutoresizingMask(container, kKeepCentre);

    m_accountInputContainer = createInputContainerWithFrame(Rect(0, 260, 300, 44));
    addSubview(container, m_accountInputContainer);
    m_accountCountryCodeLabel = createLabel(m_selectedCountryCode, systemFont(14), secondaryLabelColor());
    m_accountCountryCodeLabel->setAlignment(Qt::AlignCenter);
    m_accountCountryCodeLabel->setObjectName(QStringLiteral("accountCountryCodeLabel"));
    setFrame(m_accountCountryCodeLabel, Rect(12, 15, 50, 18));
    addSubview(m_accountInputContainer, m_accountCountryCodeLabel);
    m_accountCountryCodeLabel->installEventFilter(this);
    auto *accountTracking = new TrackingArea(m_accountCountryCodeLabel, bounds(m_accountCountryCodeLabel),
                                             TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways,
                                             {{QStringLiteral("type"), QStringLiteral("accountCode")}});
    accountTracking->setEnteredHandler([this](TrackingArea &area) { mouseEntered(area); });
    accountTracking->setExitedHandler([this](TrackingArea &area) { mouseExited(area); });
    QLabel *arrow = createLabel(QStringLiteral("▼"), systemFont(10), secondaryLabelColor());
    setFrame(arrow, Rect(65, 16, 15, 15));
    addSubview(m_accountInputContainer, arrow);
    auto *separator = new LayerView(Rect(82, 10, 1, 24), m_accountInputContainer);
    separator->layer()->setBackgroundColor(separatorColor());

    m_accountField = createTextFieldWithPlaceholder(QStringLiteral("手机号/用户名/邮箱"));
    m_accountField->setObjectName(QStringLiteral("accountField"));
    setFrame(m_accountField, Rect(90, 12, 198, 20));
    addSubview(m_accountInputContainer, m_accountField);

    m_passwordInputContainer = createInputContainerWithFrame(Rect(0, 200, 300, 44));
    addSubview(container, m_passwordInputContainer);
    m_passwordField = new QLineEdit(m_passwordInputContainer);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setFrame(false);
    m_passwordField->setFont(systemFont(14));
    m_passwordField->setPlaceholderText(QStringLiteral("密码"));
    m_passwordField->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_passwordField->palette();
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
    setFrame(m_getSMSButton, Rect(200, 7, 90, 30));
    connect(m_getSMSButton, &QAbstractButton::clicked, this, [this] { sendSMSCode(); });

    QLabel *hint = createLabel(QStringLiteral("验证即登录，未注册将自动创建Vexo账号"), systemFont(12), secondaryLabelColor());
    hint->setAlignment(Qt::AlignCenter);
    setFrame(hint, Rect(0, 120, 300, 20));
    addSubview(container, hint);

    addSubview(m_rightContentView, container);
}

void AFLoginWindowController::createCommonControls()
{
    m_loginButton = new AFTextButton(QStringLiteral("登录"), m_rightContentView);
    m_loginButton->setObjectName(QStringLiteral("2000"));
    setFrame(m_loginButton, Rect(125, 140, 300, 44));
    setAutoresizingMask(m_loginButton, kKeepCentre);
    styleLoginButton(m_loginButton);
    m_loginButton->hide();
    connect(m_loginButton, &QAbstractButton::clicked, this, [this] { performLogin(); });

    m_errorLabel = createLabel(QString(), systemFont(12), systemRedColor());
    m_errorLabel->setObjectName(QStringLiteral("2001"));
    m_errorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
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
    setFrame(m_forgetPasswordButton, Rect(320, 190, 80, 24));
    setAutoresizingMask(m_forgetPasswordButton, kKeepCentre);
    m_forgetPasswordButton->hide();
    connect(m_forgetPasswordButton, &QAbstractButton::clicked, this, [this] { openHelpURL(); });

    m_autoLoginCheckbox = createCheckboxWithTitle(QStringLiteral("自动登录"));
    m_autoLoginCheckbox->setObjectName(QStringLiteral("2003"));
    m_autoLoginCheckbox->setParent(m_rightContentView);
    setFrame(m_autoLoginCheckbox, Rect(225, 35, 100, 24));
    setAutoresizingMask(m_autoLoginCheckbox, kKeepCentre);
    m_autoLoginCheckbox->show();
    connect(m_autoLoginCheckbox, &QCheckBox::clicked, this, [this] { autoLoginCheckboxChanged(); });

    setupBottomAgreement(m_rightContentView);
}

void AFLoginWindowController::setupBottomAgreement(QWidget *formSide)
{
    const QString sentence = QStringLiteral("登录即代表你已阅读并同意《Halvern用户服务协议》和《Halvern隐私政策》");
    const QFont font = systemFont(12);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(sentence);
    const double formWidth = bounds(formSide).width;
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

    const QString blue = systemBlueColor().name();
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%3</a>");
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
    m_agreementTextView->setOpenExternalLinks(false);
    m_agreementTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setFrame(m_agreementTextView, Rect(48, 8, rowWidth - 68, 20));
    connect(m_agreementTextView, &QLabel::linkActivated, this,
            [this](const QString &target) { textViewClickedOnLink(QUrl(target)); });
    addSubview(formSide, row);
}

// ---- modes -----------------------------------------------------------------------------------

void AFLoginWindowController::updateContentForMode(qint64 mode)
{
    if (!m_rightContentView)
        return;
    for (QObject *child : m_rightContentView->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && identifierInModeRange(widget))
            widget->hide();
    }
    QWidget *container = nullptr;
    if (mode >= 0 && mode <= 2)
        container = formChildWithIdentifier(QString::number(1000 + mode));
    if (container)
        container->show();

    switch (mode) {
    case 0:
        if (container)
            refreshQRCode();
        if (m_loginButton)
            m_loginButton->hide();
        if (m_rememberCheckbox)
            m_rememberCheckbox->hide();
        if (m_forgetPasswordButton)
            m_forgetPasswordButton->hide();
        break;
    case 1:
    case 2:
        if (m_loginButton) {
            m_loginButton->show();
            updateLoginButtonTitle(QStringLiteral("登录"));
        }
        if (m_rememberCheckbox)
            m_rememberCheckbox->setVisible(mode == 1);
        if (m_forgetPasswordButton)
            m_forgetPasswordButton->show();
        break;
    default:
        break;
    }
    if (m_autoLoginCheckbox)
        m_autoLoginCheckbox->show();
    updateTabButtonState(m_qrCodeTabButton, mode == 0);
    updateTabButtonState(m_smsTabButton, mode == 2);
    if (m_tabIndicator) {
        const Rect current = frame(m_tabIndicator);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.25);
            context.animateFrameOrigin(m_tabIndicator, mode == 0 ? 20 : 140, current.y);
        });
    }
    clearError();
}

void AFLoginWindowController::updateTabButtonState(AFTextButton *button, bool selected)
{
    if (!button || button->text().isEmpty())
        return;
    button->setContentTintColor(selected ? labelColor() : secondaryLabelColor());
    button->setFont(systemFont(16, selected ? QFont::Medium : QFont::Normal));
    button->setTitleColor(selected ? labelColor() : secondaryLabelColor());
}

void AFLoginWindowController::switchToSMSLogin()
{
    if (m_currentMode == 2)
        return;
    m_currentMode = 2;
    updateTabButtonState(qint64(2));
    updateContentForMode(2);
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf && weakSelf->m_phoneField)
            weakSelf->m_phoneField->setFocus(Qt::OtherFocusReason);
    });
}

void AFLoginWindowController::switchToAccountLogin()
{
    if (m_currentMode == 1)
        return;
    m_currentMode = 1;
    updateTabButtonState(qint64(1));
    updateContentForMode(1);
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf && weakSelf->m_accountField)
            weakSelf->m_accountField->setFocus(Qt::OtherFocusReason);
    });
}

void AFLoginWindowController::switchToQRCodeLogin()
{
    if (m_currentMode == 0)
        return;
    m_currentMode = 0;
    updateTabButtonState(qint64(0));
    updateContentForMode(0);
}

// ---- login actions ---------------------------------------------------------------------------

void AFLoginWindowController::performLogin()
{
    if (m_agreementCheckbox && m_agreementCheckbox->isChecked()) {
        if (m_currentMode == 1)
            accountLogin();
        else if (m_currentMode == 2)
            smsLogin();
        return;
    }
    showError(QStringLiteral("请先阅读并同意用户协议"));
    if (m_agreementCheckbox) {
        // The blink: down to 0.3 and back.
        QPointer<Layer> layer = Layer::of(m_agreementCheckbox);
        animateProperty(layer, "opacity", 0.3, 0.1, TimingFunction::Default, [layer] {
            if (layer)
                animateProperty(layer, "opacity", 1.0, 0.1);
        });
    }
}

void AFLoginWindowController::accountLogin()
{
    const QString account = m_accountField ? m_accountField->text() : QString();
    const QString password = m_passwordField ? m_passwordField->text() : QString();
    if (account.isEmpty() || password.isEmpty()) {
        showError(QStringLiteral("请输入账号和密码"));
        return;
    }
    m_loginButton->setEnabled(false);
    updateLoginButtonTitle(QStringLiteral("登录中..."));
    clearError();
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->loginWithAccount(
        account, password,
        [weakSelf, account, password](const AFAuthenticationManager::UserPtr &, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, account, password, error] {
                if (!weakSelf)
                    return;
                weakSelf->m_loginButton->setEnabled(true);
                weakSelf->updateLoginButtonTitle(QStringLiteral("登录"));
                if (error) {
                    weakSelf->showError(error->localizedDescription);
                    return;
                }
                auto credentials = AFCredentialManager::sharedManager();
                if (weakSelf->m_rememberCheckbox && weakSelf->m_rememberCheckbox->isChecked()) {
                    credentials->setRememberPassword(true);
                    credentials->saveCredentialsWithAccount(account, password);
                } else {
                    credentials->setRememberPassword(false);
                    credentials->clearCredentials();
                }
                weakSelf->loginSuccessfully();
            });
        });
}

QString AFLoginWindowController::countryForDiallingCode(const QString &code)
{
    static const QHash<QString, QString> countries{
        {QStringLiteral("+86"), QStringLiteral("CN")},  {QStringLiteral("+852"), QStringLiteral("HK")},
        {QStringLiteral("+853"), QStringLiteral("MO")}, {QStringLiteral("+886"), QStringLiteral("TW")},
        {QStringLiteral("+1"), QStringLiteral("US")},   {QStringLiteral("+81"), QStringLiteral("JP")},
        {QStringLiteral("+82"), QStringLiteral("KR")},  {QStringLiteral("+44"), QStringLiteral("GB")},
    };
    return countries.value(code, QStringLiteral("CN"));
}

void AFLoginWindowController::sendSMSCode()
{
    const QString mobile = m_phoneField ? m_phoneField->text() : QString();
    if (mobile.isEmpty()) {
        showError(QStringLiteral("请输入正确的手机号"));
        return;
    }
    m_getSMSButton->setEnabled(false);
    m_getSMSButton->setText(QStringLiteral("发送中..."));
    clearError();
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->sendSMSCodeToMobile(
        mobile, countryForDiallingCode(m_selectedCountryCode),
        [weakSelf](bool success, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, success, error] {
                if (!weakSelf)
                    return;
                if (success) {
                    weakSelf->startSMSCountdown();
                    return;
                }
                weakSelf->m_getSMSButton->setEnabled(true);
                weakSelf->m_getSMSButton->setText(QStringLiteral("获取验证码"));
                const QString message = error ? error->localizedDescription : QString();
                weakSelf->showError(message.isEmpty() ? QStringLiteral("发送失败，请重试") : message);
            });
        });
}

void AFLoginWindowController::startSMSCountdown()
{
    m_smsCountdown = 60;
    m_getSMSButton->setEnabled(false);
    m_getSMSButton->setText(QStringLiteral("%1秒").arg(m_smsCountdown));
    if (m_smsCountdownTimer)
        m_smsCountdownTimer->deleteLater();
    // The timer belongs to the controller: it goes away with it and never keeps it alive.
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] { smsCountdownTick(); });
    timer->start();
    m_smsCountdownTimer = timer;
}

void AFLoginWindowController::smsCountdownTick()
{
    --m_smsCountdown;
    if (m_smsCountdown < 1) {
        m_getSMSButton->setEnabled(true);
        m_getSMSButton->setText(QStringLiteral("获取验证码"));
        if (m_smsCountdownTimer) {
            m_smsCountdownTimer->stop();
            m_smsCountdownTimer->deleteLater();
        }
        m_smsCountdownTimer = nullptr;
        return;
    }
    m_getSMSButton->setText(QStringLiteral("%1秒").arg(m_smsCountdown));
}

void AFLoginWindowController::smsLogin()
{
    const QString mobile = m_phoneField ? m_phoneField->text() : QString();
    const QString code = m_smsCodeField ? m_smsCodeField->text() : QString();
    if (mobile.isEmpty()) {
        showError(QStringLiteral("请输入正确的手机号"));
        return;
    }
    if (code.isEmpty()) {
        showError(QStringLiteral("请输入验证码"));
        return;
    }
    m_loginButton->setEnabled(false);
    updateLoginButtonTitle(QStringLiteral("登录中..."));
    clearError();
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->loginWithMobile(
        mobile, code, [weakSelf](const AFAuthenticationManager::UserPtr &, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, error] {
                if (!weakSelf)
                    return;
                weakSelf->m_loginButton->setEnabled(true);
                weakSelf->updateLoginButtonTitle(QStringLiteral("登录"));
                if (error)
                    weakSelf->showError(error->localizedDescription);
                else
                    weakSelf->loginSuccessfully();
            });
        });
}

void AFLoginWindowController::saveAutoLoginIfTicked()
{
    if (!m_autoLoginCheckbox || !m_autoLoginCheckbox->isChecked())
        return;
    auto manager = AFAuthenticationManager::sharedManager();
    const AFAuthenticationManager::UserPtr user = manager->currentUser();
    if (user && user->hasUserID() && !user->cookie().isEmpty())
        manager->saveAutoLoginInfo(true, user);
}

void AFLoginWindowController::loginSuccessfully()
{
    saveAutoLoginIfTicked();
    platform::NotificationCenter::defaultCenter().post(AFUserDidLoginNotification);
    close();
}

void AFLoginWindowController::loginSuccess(const platform::Notification &)
{
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        weakSelf->saveAutoLoginIfTicked();
        weakSelf->close();
    });
}

void AFLoginWindowController::loginFailed(const platform::Notification &notification)
{
    const QVariant error = notification.userInfo.value(QStringLiteral("error"));
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf, error] {
        if (!weakSelf)
            return;
        // The error object's description; a plain text stands for itself.
        QString message;
        if (error.metaType() == QMetaType::fromType<platform::Error>())
            message = error.value<platform::Error>().localizedDescription;
        else if (error.metaType() == QMetaType::fromType<platform::OptionalError>())
            message = error.value<platform::OptionalError>().value_or(platform::Error()).localizedDescription;
        else if (error.typeId() == QMetaType::QVariantMap)
            message = error.toMap().value(QStringLiteral("NSLocalizedDescription")).toString();
        else if (error.canConvert<QString>())
            message = error.toString();
        if (message.isEmpty())
            message = QStringLiteral("登录失败");
        if (message.contains(QStringLiteral("二维码")) || message.contains(QStringLiteral("QR"))
            || message.contains(QStringLiteral("qr"))) {
            if (weakSelf->m_currentMode == 0)
                weakSelf->showQRCodeError();
            return;
        }
        weakSelf->showError(message);
    });
}

// ---- the error line --------------------------------------------------------------------------

namespace {

const char *const kErrorTextProperty = "AFErrorText";

} // namespace

void AFLoginWindowController::showError(const QString &message)
{
    if (!m_errorLabel)
        return;
    // The message (often the service's own words) is shown as text, never as markup, in 12 pt
    // system red, centred, with a line spacing of 2; like a text field, the line draws from the
    // top of its frame, clear of the automatic-login box below it.
    m_errorLabel->setProperty(kErrorTextProperty, message);
    m_errorLabel->setTextFormat(Qt::RichText);
    m_errorLabel->setText(QStringLiteral("<p style=\"margin:0; line-height:2px; -qt-line-height-type:line-distance;\">%1</p>")
                              .arg(message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    m_errorLabel->show();
    m_errorLabel->setFont(systemFont(12));
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::WindowText, systemRedColor());
    m_errorLabel->setPalette(palette);
    m_errorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPointer<QLabel> label = m_errorLabel;
    schedule(std::chrono::seconds(5), [label, message] {
        if (label && label->isVisible() && label->property(kErrorTextProperty).toString() == message)
            label->hide();
    });
}

void AFLoginWindowController::clearError()
{
    if (!m_errorLabel)
        return;
    m_errorLabel->hide();
    m_errorLabel->clear();
    m_errorLabel->setProperty(kErrorTextProperty, QString());
}

QString AFLoginWindowController::errorMessage() const
{
    return m_errorLabel && !m_errorLabel->isHidden() ? m_errorLabel->property(kErrorTextProperty).toString() : QString();
}

void AFLoginWindowController::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (const account_windows_detail::Scheduler scheduler = account_windows_detail::loginWindowScheduler()) {
        scheduler(delay, std::move(work));
        return;
    }
    platform::DispatchQueue::main()->after(delay, std::move(work));
}

// ---- pointer tracking ------------------------------------------------------------------------

void AFLoginWindowController::mouseEntered(TrackingArea &area)
{
    const QVariantMap info = area.userInfo();
    const QString type = info.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("accountCode") || type == QLatin1String("phoneCode")) {
        platform::ui::setCursor(area.view(), Qt::PointingHandCursor);
        return;
    }
    if (auto *button = qobject_cast<QWidget *>(info.value(QStringLiteral("button")).value<QObject *>())) {
        Layer *layer = Layer::of(button);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(AFUITheme::animationDurationForSpeed(150));
            context.animate(layer, "scale", 1.05);
            context.animate(layer, "shadowRadius", 12.0);
            context.animate(layer, "shadowOpacity", 0.25);
            context.animate(layer, "backgroundColor", colorWithAlpha(AFUITheme::primaryColor(), 0.9));
        });
        return;
    }
    platform::ui::setCursor(area.view(), Qt::PointingHandCursor);
    if (m_qrCodeImageView) {
        Layer *layer = Layer::of(m_qrCodeImageView);
        layer->setShadowColor(Qt::black);
        layer->setShadowOffset(QSizeF(0, -2));
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.15);
            context.animate(layer, "shadowOpacity", 0.1);
            context.animate(layer, "shadowRadius", 5.0);
        });
    }
}

void AFLoginWindowController::mouseExited(TrackingArea &area)
{
    const QVariantMap info = area.userInfo();
    const QString type = info.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("accountCode") || type == QLatin1String("phoneCode")) {
        platform::ui::setCursor(area.view(), Qt::ArrowCursor);
        return;
    }
    if (auto *button = qobject_cast<QWidget *>(info.value(QStringLiteral("button")).value<QObject *>())) {
        Layer *layer = Layer::of(button);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(AFUITheme::animationDurationForSpeed(150));
            context.animate(layer, "scale", 1.0);
            context.animate(layer, "shadowRadius", 8.0);
            context.animate(layer, "shadowOpacity", 0.15);
            context.animate(layer, "backgroundColor", AFUITheme::primaryColor());
        });
        return;
    }
    platform::ui::setCursor(area.view(), Qt::ArrowCursor);
    if (m_qrCodeImageView)
        animateProperty(Layer::of(m_qrCodeImageView), "shadowOpacity", 0.0, 0.15);
}

// ---- events ----------------------------------------------------------------------------------

bool AFLoginWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contentView && m_window
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // The window manager moves the window where it can; otherwise it follows the pointer.
            QWindow *handle = m_window->windowHandle();
            m_backgroundDrag = !(handle && handle->startSystemMove());
            m_dragStartPointer = global;
            m_dragStartWindow = m_window->pos();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_backgroundDrag && (mouse->buttons() & Qt::LeftButton)) {
            m_window->move(m_dragStartWindow + (global - m_dragStartPointer));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_backgroundDrag) {
            m_backgroundDrag = false;
            return true;
        }
    }
    if (watched == m_window && event->type() == QEvent::Resize) {
        // A change of size, not the first sizing when the window appears. Reported once the
        // window's views have taken their new sizes.
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (!resize->oldSize().isValid() || resize->oldSize() == resize->size())
            return QObject::eventFilter(watched, event);
        QPointer<AFLoginWindowController> weakSelf(this);
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->windowDidResize();
        });
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_accountCountryCodeLabel)
            accountCountryCodeClicked();
        else if (watched == m_phoneCountryCodeLabel)
            phoneCountryCodeClicked();
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        if (field && m_focusEffectFields.contains(field)) {
            if (event->type() == QEvent::FocusIn)
                textFieldDidBeginEditing(field);
            else
                textFieldDidEndEditing(field);
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- members that the window does not call ---------------------------------------------------

void AFLoginWindowController::setupLeftDecoration()
{
    if (!m_mainContentView)
        return;
    auto *panel = new LayerView(Rect(0, 0, 300, 640), m_mainContentView);
    setAutoresizingMask(panel, Autoresizing::MaxXMargin);
    Layer *layer = panel->layer();
    layer->setBackgroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.98f));
    Layer *gradient = layer->addSublayer();
    gradient->setFrame(Rect(0, 0, 300, 640));
    gradient->setAutoresizingMask(AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    Gradient fill;
    fill.colors = {QColor::fromRgbF(0.7f, 0.85f, 1.0f, 0.5f), QColor::fromRgbF(0.9f, 0.7f, 1.0f, 0.5f)};
    fill.startPoint = QPointF(0, 1);
    fill.endPoint = QPointF(1, 0);
    gradient->setGradient(fill);
    auto *group = new QWidget(panel);
    setFrame(group, Rect(75, 150, 150, 150));
    const struct {
        double size;
        QColor color;
    } rings[] = {{150, QColor::fromRgbF(0.5f, 0.8f, 1.0f, 0.5f)},
                 {100, QColor::fromRgbF(1.0f, 0.7f, 0.8f, 0.5f)},
                 {50, QColor(Qt::white)}};
    for (const auto &ring : rings) {
        auto *circle = new LayerView(Rect((150 - ring.size) / 2, (150 - ring.size) / 2, ring.size, ring.size), group);
        circle->layer()->setBackgroundColor(ring.color);
        circle->layer()->setCornerRadius(ring.size / 2);
    }
    QLabel *title = createLabel(QStringLiteral("安全存储"), systemFont(20, QFont::Medium), labelColor());
    title->setParent(panel);
    title->setAlignment(Qt::AlignCenter);
    setFrame(title, Rect(20, 100, 240, 30));
    QLabel *line = createLabel(QStringLiteral("加密存储，多重加固，严守隐私不外泄"), systemFont(12), secondaryLabelColor());
    line->setParent(panel);
    line->setAlignment(Qt::AlignCenter);
    setFrame(line, Rect(20, 70, 240, 20));
    addSubview(m_mainContentView, panel);
}

void AFLoginWindowController::updateRightLoginArea()
{
    updateTabButtonState(m_accountTabButton, m_currentMode == 1);
    updateTabButtonState(m_smsTabButton, m_currentMode != 1);
    if (m_tabIndicator) {
        const Rect current = frame(m_tabIndicator);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.25);
            context.animateFrameOrigin(m_tabIndicator, m_currentMode == 1 ? 0 : 150, current.y);
        });
    }
    clearError();
    const bool account = m_currentMode == 1;
    for (QWidget *view : {m_accountInputContainer, m_passwordInputContainer, static_cast<QWidget *>(m_rememberCheckbox)})
        if (view)
            view->setVisible(account);
    for (QWidget *view : {m_phoneInputContainer, m_smsCodeInputContainer})
        if (view)
            view->setVisible(!account);
    updateLoginButtonTitle(QStringLiteral("登录"));
    if (m_loginButton)
        m_loginButton->setEnabled(true);
    setupBottomLinks();
}

void AFLoginWindowController::setupBottomLinks()
{
    if (m_bottomLinks)
        removeFromSuperview(m_bottomLinks);
    delete m_bottomLinks.data();
    m_bottomLinks = nullptr;
}

void AFLoginWindowController::togglePasswordVisibility()
{
    if (!m_passwordField || !m_passwordInputContainer)
        return;
    const bool wasSecure = m_passwordField->echoMode() == QLineEdit::Password;
    const Rect fieldFrame = frame(m_passwordField);
    const QString text = m_passwordField->text();
    auto *replacement = new QLineEdit(m_passwordInputContainer);
    replacement->setEchoMode(wasSecure ? QLineEdit::Normal : QLineEdit::Password);
    replacement->setFrame(false);
    replacement->setFont(systemFont(14));
    replacement->setPlaceholderText(QStringLiteral("密码"));
    replacement->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = replacement->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    replacement->setPalette(palette);
    replacement->setText(text);
    setFrame(replacement, fieldFrame);
    delete m_passwordField;
    m_passwordField = replacement;
    replacement->show();
    if (!m_showPasswordButton)
        return;
    const QString icon = wasSecure ? QStringLiteral("hide.svg") : QStringLiteral("display.svg");
    const QPixmap image = loadSVGIcon(icon, QSizeF(16, 16));
    if (!image.isNull()) {
        m_showPasswordButton->setIcon(image);
        m_showPasswordButton->setText(QString());
    } else {
        m_showPasswordButton->setText(wasSecure ? QStringLiteral("👁🗨") : QStringLiteral("👁"));
    }
}

void AFLoginWindowController::showAlert(const QString &message)
{
    auto alert = std::make_shared<Alert>();
    alert->setAlertStyle(AlertStyle::Informational);
    alert->setMessageText(QStringLiteral("Halvern"));
    alert->setInformativeText(message);
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->beginSheetModalForWindow(m_window, [alert](int) {});
}

// ---- links -----------------------------------------------------------------------------------

void AFLoginWindowController::openURL(const QUrl &url)
{
    if (const auto opener = account_windows_detail::loginWindowURLOpener()) {
        opener(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

QUrl AFLoginWindowController::agreementURL() { return AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/agreement.html")); }
QUrl AFLoginWindowController::privacyURL() { return AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/privacy.html")); }
QUrl AFLoginWindowController::registerURL() { return AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/register")); }

QUrl AFLoginWindowController::helpURL()
{
    // The account-security web host: configurable like the service hosts.
    const QString configured = qEnvironmentVariable("HALVERN_HOST_SECURITY");
    return QUrl(configured.isEmpty() ? QStringLiteral("https://safe.vexo.com/") : configured);
}

bool AFLoginWindowController::textViewClickedOnLink(const QVariant &link)
{
    QUrl url;
    if (link.typeId() == QMetaType::QUrl)
        url = link.toUrl();
    else if (link.typeId() == QMetaType::QString)
        url = QUrl(link.toString());
    else
        return false;
    openURL(url);
    return true;
}

void AFLoginWindowController::openHelpURL() { openURL(helpURL()); }
void AFLoginWindowController::openRegisterURL() { openURL(registerURL()); }

void AFLoginWindowController::autoLoginCheckboxChanged()
{
    if (m_autoLoginCheckbox && m_autoLoginCheckbox->isChecked() && m_rememberCheckbox)
        m_rememberCheckbox->setChecked(true);
}
