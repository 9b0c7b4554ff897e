#include "account/windows/AFLoginWindowController.h"

#include "account/AFAuthenticationManager.h"
#include "platform/notification_center.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

Q_LOGGING_CATEGORY(lcLoginWindow, "halvern.account.loginwindow")

namespace {
const char *kTabSelected = "background: #2677FF; color: white; border: 1px solid #2677FF; border-radius: 8px;";
const char *kTabNormal = "background: palette(button); color: #646A73; border: 1px solid #DEE0E3; border-radius: 8px;";
const char *kPrimaryButton = "background: #2677FF; color: white; border: none; border-radius: 12px; font-size: 14px;";
} // namespace

AFLoginWindowController::AFLoginWindowController(QObject *parent) : QObject(parent)
{
    buildWindow();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, AFQRCodeURLGeneratedNotification, nullptr, platform::DispatchQueue::main(),
        [this](const platform::Notification &notification) {
            showQRCodeImage(notification.userInfo.value(QStringLiteral("image")).toByteArray());
        });
}

AFLoginWindowController::~AFLoginWindowController()
{
    delete m_window.data();
}

QWidget *AFLoginWindowController::window() const
{
    return m_window;
}

void AFLoginWindowController::buildWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setObjectName(QStringLiteral("LoginWindow"));
    window->setWindowTitle(QStringLiteral("Halvern"));
    window->setFixedSize(900, 640);
    auto *root = new QHBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Branding side.
    auto *brand = new QWidget(window);
    brand->setFixedWidth(360);
    brand->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #4A8BFF, stop:1 #1A5CCC);"));
    auto *brandLayout = new QVBoxLayout(brand);
    brandLayout->addStretch();
    auto *logo = new QLabel(QStringLiteral("Vexo"), brand);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(QStringLiteral("color: white; font-size: 40px; font-weight: bold; background: transparent;"));
    auto *subtitle = new QLabel(QStringLiteral("网盘"), brand);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.9); font-size: 16px; background: transparent;"));
    brandLayout->addWidget(logo);
    brandLayout->addWidget(subtitle);
    brandLayout->addStretch();
    root->addWidget(brand);

    // Login side.
    auto *side = new QWidget(window);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(60, 40, 60, 40);
    auto *tabs = new QHBoxLayout;
    m_qrTab = new QPushButton(QStringLiteral("扫码登录"), side);
    m_smsTab = new QPushButton(QStringLiteral("短信登录"), side);
    for (QPushButton *tab : {m_qrTab, m_smsTab}) {
        tab->setFixedSize(100, 40);
        tabs->addWidget(tab);
    }
    tabs->addStretch();
    sideLayout->addLayout(tabs);
    connect(m_qrTab, &QPushButton::clicked, this, &AFLoginWindowController::switchToQRCodeLogin);
    connect(m_smsTab, &QPushButton::clicked, this, &AFLoginWindowController::switchToSMSLogin);

    m_errorLabel = new QLabel(side);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #D83931;"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    sideLayout->addWidget(m_errorLabel);

    m_stack = new QStackedWidget(side);
    // QR pane.
    auto *qrPane = new QWidget(m_stack);
    auto *qrLayout = new QVBoxLayout(qrPane);
    m_qrImageLabel = new QLabel(qrPane);
    m_qrImageLabel->setFixedSize(220, 220);
    m_qrImageLabel->setAlignment(Qt::AlignCenter);
    m_qrImageLabel->setStyleSheet(QStringLiteral("border: 1px solid #F5F6F7; background: white;"));
    m_qrStatusLabel = new QLabel(QStringLiteral("生成二维码中..."), qrPane);
    m_qrStatusLabel->setAlignment(Qt::AlignCenter);
    m_qrStatusLabel->setStyleSheet(QStringLiteral("color: #646A73;"));
    m_qrRefreshButton = new QPushButton(QStringLiteral("点击重试"), qrPane);
    m_qrRefreshButton->hide();
    auto *hint = new QLabel(QStringLiteral("请使用HalvernApp存储页面右上角扫一扫扫码登录"), qrPane);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #8F959E; font-size: 13px;"));
    qrLayout->addStretch();
    qrLayout->addWidget(m_qrImageLabel, 0, Qt::AlignHCenter);
    qrLayout->addWidget(m_qrStatusLabel);
    qrLayout->addWidget(m_qrRefreshButton, 0, Qt::AlignHCenter);
    qrLayout->addWidget(hint);
    qrLayout->addStretch();
    connect(m_qrRefreshButton, &QPushButton::clicked, this, &AFLoginWindowController::startQRCodeLogin);
    m_stack->addWidget(qrPane);

    // SMS pane.
    auto *smsPane = new QWidget(m_stack);
    auto *smsLayout = new QVBoxLayout(smsPane);
    m_mobileField = new QLineEdit(smsPane);
    m_mobileField->setPlaceholderText(QStringLiteral("请输入手机号"));
    auto *codeRow = new QHBoxLayout;
    m_codeField = new QLineEdit(smsPane);
    m_codeField->setPlaceholderText(QStringLiteral("请输入验证码"));
    m_sendCodeButton = new QPushButton(QStringLiteral("获取验证码"), smsPane);
    codeRow->addWidget(m_codeField, 1);
    codeRow->addWidget(m_sendCodeButton);
    m_smsLoginButton = new QPushButton(QStringLiteral("登录"), smsPane);
    m_smsLoginButton->setFixedHeight(44);
    m_smsLoginButton->setStyleSheet(QString::fromLatin1(kPrimaryButton));
    smsLayout->addStretch();
    smsLayout->addWidget(m_mobileField);
    smsLayout->addLayout(codeRow);
    smsLayout->addSpacing(16);
    smsLayout->addWidget(m_smsLoginButton);
    smsLayout->addStretch();
    connect(m_sendCodeButton, &QPushButton::clicked, this, &AFLoginWindowController::sendSMSCode);
    connect(m_smsLoginButton, &QPushButton::clicked, this, &AFLoginWindowController::loginWithSMS);
    m_stack->addWidget(smsPane);

    sideLayout->addWidget(m_stack, 1);
    root->addWidget(side, 1);
    updateTabs();
}

void AFLoginWindowController::updateTabs()
{
    m_qrTab->setStyleSheet(QString::fromLatin1(m_mode == QRCodeMode ? kTabSelected : kTabNormal));
    m_smsTab->setStyleSheet(QString::fromLatin1(m_mode == SMSMode ? kTabSelected : kTabNormal));
    m_stack->setCurrentIndex(m_mode == SMSMode ? 1 : 0);
}

void AFLoginWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (m_mode == QRCodeMode && !m_qrLoginRunning)
        startQRCodeLogin();
}

void AFLoginWindowController::close()
{
    if (m_qrLoginRunning) {
        AFAuthenticationManager::sharedManager()->stopPolling();
        m_qrLoginRunning = false;
    }
    if (m_window)
        m_window->close();
}

void AFLoginWindowController::switchToQRCodeLogin()
{
    m_mode = QRCodeMode;
    updateTabs();
    if (m_window && m_window->isVisible() && !m_qrLoginRunning)
        startQRCodeLogin();
}

void AFLoginWindowController::switchToSMSLogin()
{
    m_mode = SMSMode;
    updateTabs();
}

void AFLoginWindowController::showErrorMessage(const QString &message)
{
    m_errorLabel->setText(message);
    m_errorLabel->setVisible(!message.isEmpty());
}

QString AFLoginWindowController::errorMessage() const
{
    return m_errorLabel->isVisible() ? m_errorLabel->text() : QString();
}

QString AFLoginWindowController::qrStatusText() const
{
    return m_qrStatusLabel->text();
}

void AFLoginWindowController::startQRCodeLogin()
{
    m_qrLoginRunning = true;
    m_qrRefreshButton->hide();
    m_qrImageLabel->clear();
    m_qrStatusLabel->setText(QStringLiteral("生成二维码中..."));
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->loginWithQRCodeCompletion(
        [weakSelf](const AFAuthenticationManager::UserPtr &user, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            weakSelf->m_qrLoginRunning = false;
            if (error || !user) {
                weakSelf->m_qrImageLabel->clear();
                const bool expired = error && error->domain == QStringLiteral("QRCodeError") && error->code == 1003;
                weakSelf->m_qrStatusLabel->setText(expired ? QStringLiteral("二维码已失效\n点击刷新")
                                                           : QStringLiteral("网络异常"));
                weakSelf->m_qrRefreshButton->setText(expired ? QStringLiteral("点击刷新") : QStringLiteral("点击重试"));
                weakSelf->m_qrRefreshButton->show();
                return;
            }
            qCInfo(lcLoginWindow).noquote() << QStringLiteral("[AFLoginWindowController] 扫码登录成功");
        });
}

void AFLoginWindowController::showQRCodeImage(const QByteArray &image)
{
    QPixmap pixmap;
    if (!pixmap.loadFromData(image)) {
        m_qrStatusLabel->setText(QStringLiteral("网络异常"));
        return;
    }
    m_qrImageLabel->setPixmap(pixmap.scaled(m_qrImageLabel->size() - QSize(10, 10), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
    m_qrStatusLabel->clear();
}

void AFLoginWindowController::sendSMSCode()
{
    const QString mobile = m_mobileField->text().trimmed();
    if (mobile.isEmpty()) {
        showErrorMessage(QStringLiteral("请输入手机号"));
        return;
    }
    m_sendCodeButton->setEnabled(false);
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->sendSMSCodeToMobile(
        mobile, QStringLiteral("CN"), [weakSelf](bool success, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            weakSelf->m_sendCodeButton->setEnabled(true);
            if (!success)
                weakSelf->showErrorMessage(error ? error->localizedDescription : QStringLiteral("网络异常"));
            else
                weakSelf->showErrorMessage(QString());
        });
}

void AFLoginWindowController::loginWithSMS()
{
    const QString mobile = m_mobileField->text().trimmed();
    const QString code = m_codeField->text().trimmed();
    if (mobile.isEmpty() || code.isEmpty()) {
        showErrorMessage(mobile.isEmpty() ? QStringLiteral("请输入手机号") : QStringLiteral("请输入验证码"));
        return;
    }
    m_smsLoginButton->setEnabled(false);
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->loginWithMobile(
        mobile, code, [weakSelf](const AFAuthenticationManager::UserPtr &user, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            weakSelf->m_smsLoginButton->setEnabled(true);
            if (error || !user)
                weakSelf->showErrorMessage(error ? error->localizedDescription : QStringLiteral("网络异常"));
        });
}
