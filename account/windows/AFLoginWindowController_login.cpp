// The login window's login actions: account and password, the SMS code and its countdown, SMS
// login, and what a finished login does (the remembered password, the automatic-login record, the
// notifications of the authentication manager).
#include "account/windows/AFLoginWindowController.h"

#include "account/AFAuthenticationManager.h"
#include "account/AFCredentialManager.h"
#include "account/windows/AFTextButton.h"
#include "model/AFConstants.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"

#include <QCheckBox>
#include <QHash>
#include <QLineEdit>
#include <QTimer>

using namespace platform::ui;

// ---- login actions ---------------------------------------------------------------------------

void AFLoginWindowController::performLogin()
{
    // A missing checkbox counts as not agreed, so no login can start without a ticked box.
    if (m_agreementCheckbox && m_agreementCheckbox->isChecked()) {
        // In mode 0, the QR code, the button starts nothing: that login is completed by
        // handleQRCodeCompletion.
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
        // The way back starts in the completion of the way down, so the two don't overlap. The
        // layer may be gone by then, which is why it is held by a QPointer.
        animateProperty(layer, "opacity", 0.3, 0.1, TimingFunction::Default, [layer] {
            if (layer)
                animateProperty(layer, "opacity", 1.0, 0.1);
        });
    }
}

// Checks the input, locks the button, sends the request and finishes on the main thread. A field
// that doesn't exist counts as empty.
void AFLoginWindowController::accountLogin()
{
    const QString account = m_accountField ? m_accountField->text() : QString();
    const QString password = m_passwordField ? m_passwordField->text() : QString();
    if (account.isEmpty() || password.isEmpty()) {
        showError(QStringLiteral("请输入账号和密码"));
        return;
    }
    // Locked until the answer comes, so a second click can't send a second login. The completion
    // unlocks it for success and failure alike.
    m_loginButton->setEnabled(false);
    updateLoginButtonTitle(QStringLiteral("登录中..."));
    clearError();
    // The answer may come after the controller is gone; the weak pointer turns it into a no-op
    // then.
    QPointer<AFLoginWindowController> weakSelf(this);
    AFAuthenticationManager::sharedManager()->loginWithAccount(
        account, password,
        [weakSelf, account, password](const AFAuthenticationManager::UserPtr &, const platform::OptionalError &error) {
            // Widgets may be touched only on the main thread. The controller is tested inside the
            // block, because a test made before the hop could be out of date when the block runs.
            platform::runOnMain([weakSelf, account, password, error] {
                if (!weakSelf)
                    return;
                weakSelf->m_loginButton->setEnabled(true);
                weakSelf->updateLoginButtonTitle(QStringLiteral("登录"));
                // A failed login returns here, before the credential store is touched, so what was
                // remembered earlier stays.
                if (error) {
                    weakSelf->showError(error->localizedDescription);
                    return;
                }
                auto credentials = AFCredentialManager::sharedManager();
                // Saves the captured account and password, the pair that was accepted, not the
                // fields' present text, which may have been edited meanwhile. An unticked or
                // missing box wipes what was remembered before.
                if (weakSelf->m_rememberCheckbox && weakSelf->m_rememberCheckbox->isChecked()) {
                    credentials->setRememberPassword(true);
                    credentials->saveCredentialsWithAccount(account, password);
                } else {
                    credentials->setRememberPassword(false);
                    credentials->clearCredentials();
                }
                // Comes last, because it closes the window after the checkboxes have been read.
                weakSelf->loginSuccessfully();
            });
        });
}

// The key includes the plus sign: "+81" gives JP, while "1" without the plus misses the US entry
// and falls back to CN, as does any code not in the table.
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

// Only an empty number is refused here. The button goes from "sending" either into the countdown
// or, on failure, back to its first title.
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
                // On success the button stays disabled: the countdown takes it over and enables it
                // again at its end.
                if (success) {
                    weakSelf->startSMSCountdown();
                    return;
                }
                weakSelf->m_getSMSButton->setEnabled(true);
                weakSelf->m_getSMSButton->setText(QStringLiteral("获取验证码"));
                // A failure without an error object and one with an empty description both end in
                // the general text.
                const QString message = error ? error->localizedDescription : QString();
                weakSelf->showError(message.isEmpty() ? QStringLiteral("发送失败，请重试") : message);
            });
        });
}

// Starts at 60 and shows that value at once; the first tick, a second later, shows 59. The 60th
// tick reaches 0 and frees the button, so a new code can be asked for after about a minute.
void AFLoginWindowController::startSMSCountdown()
{
    m_smsCountdown = 60;
    m_getSMSButton->setEnabled(false);
    m_getSMSButton->setText(QStringLiteral("%1秒").arg(m_smsCountdown));
    // An earlier timer is dropped before the new one is stored; two running timers would count the
    // shared m_smsCountdown down twice as fast.
    if (m_smsCountdownTimer)
        m_smsCountdownTimer->deleteLater();
    // The timer belongs to the controller: it goes away with it and never keeps it alive.
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] { smsCountdownTick(); });
    timer->start();
    m_smsCountdownTimer = timer;
}

// Counts first and tests afterwards: from 2 it shows 1, from 1 it reaches 0 and ends the countdown
// without ever showing 0.
void AFLoginWindowController::smsCountdownTick()
{
    --m_smsCountdown;
    if (m_smsCountdown < 1) {
        m_getSMSButton->setEnabled(true);
        m_getSMSButton->setText(QStringLiteral("获取验证码"));
        if (m_smsCountdownTimer) {
            m_smsCountdownTimer->stop();
            // This code runs inside the timer's own timeout signal, so the timer must not be
            // deleted directly; deleteLater waits for the event loop.
            m_smsCountdownTimer->deleteLater();
        }
        m_smsCountdownTimer = nullptr;
        return;
    }
    m_getSMSButton->setText(QStringLiteral("%1秒").arg(m_smsCountdown));
}

// Runs like accountLogin, with the same lock and the same hop to the main thread, but leaves the
// credential store alone, as there is no password to remember.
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

// Reads the user from the manager, so it must run after the manager has set its current user. With
// an unticked box it returns early and leaves an earlier record as it is.
void AFLoginWindowController::saveAutoLoginIfTicked()
{
    if (!m_autoLoginCheckbox || !m_autoLoginCheckbox->isChecked())
        return;
    auto manager = AFAuthenticationManager::sharedManager();
    const AFAuthenticationManager::UserPtr user = manager->currentUser();
    // A record without a user ID or without a cookie is not written, even though the box is
    // ticked.
    if (user && user->hasUserID() && !user->cookie().isEmpty())
        manager->saveAutoLoginInfo(true, user);
}

// The automatic-login record is written before the notification goes out, so an observer that
// looks for it finds it. Closing comes last.
void AFLoginWindowController::loginSuccessfully()
{
    saveAutoLoginIfTicked();
    platform::NotificationCenter::defaultCenter().post(AFUserDidLoginNotification);
    close();
}

// The notification-driven counterpart of loginSuccessfully: it saves the record and closes, but
// posts nothing itself.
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
    // The value is taken out before the hop, so the block carries its own copy and doesn't depend
    // on the notification's lifetime.
    const QVariant error = notification.userInfo.value(QStringLiteral("error"));
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf, error] {
        if (!weakSelf)
            return;
        // The error object's description; a plain text stands for itself.
        QString message;
        // The sender may pass the error in several shapes. The exact types are tested first and
        // string conversion, the widest test, last. An empty optional is replaced by a default
        // Error, so reading its description is defined.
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
        // Messages about the QR code belong on the picture, not in the error line. In mode 0 the
        // expired picture is shown; in the other modes the message is dropped, so a code that runs
        // out doesn't disturb someone typing a password.
        if (message.contains(QStringLiteral("二维码")) || message.contains(QStringLiteral("QR"))
            || message.contains(QStringLiteral("qr"))) {
            if (weakSelf->m_currentMode == 0)
                weakSelf->showQRCodeError();
            return;
        }
        weakSelf->showError(message);
    });
}

void AFLoginWindowController::autoLoginCheckboxChanged()
{
    // The link goes one way: ticking automatic login also ticks "remember password", while
    // unticking it leaves that box alone.
    if (m_autoLoginCheckbox && m_autoLoginCheckbox->isChecked() && m_rememberCheckbox)
        m_rememberCheckbox->setChecked(true);
}
