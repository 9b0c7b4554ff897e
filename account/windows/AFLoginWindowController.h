#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;


// The login window: sign in by QR code (the default mode) or by SMS code.
//
// QR mode: showing the window starts a QR-code login; the code's image arrives with
// AFQRCodeURLGeneratedNotification; an expired or failed code offers a refresh. A completed
// login is taken over by the authentication manager (login notification, relaunch).
class AFLoginWindowController : public QObject {
    Q_OBJECT
public:
    // The values of the window's current mode.
    enum LoginMode { QRCodeMode = 0, PasswordMode = 1, SMSMode = 2 };

    explicit AFLoginWindowController(QObject *parent = nullptr);
    ~AFLoginWindowController() override;

    QWidget *window() const;
    // Shows the window, brings it to the front and activates it.
    void showWindow();
    void close();

    LoginMode currentMode() const { return m_mode; }
    void switchToQRCodeLogin();
    void switchToSMSLogin();

    // Shows a message above the login controls (e.g. why the session ended).
    void showErrorMessage(const QString &message);
    QString errorMessage() const;
    QString qrStatusText() const;

    void startQRCodeLogin();

private:
    void buildWindow();
    void updateTabs();
    void showQRCodeImage(const QByteArray &image);
    void sendSMSCode();
    void loginWithSMS();

    QPointer<QWidget> m_window;
    LoginMode m_mode = QRCodeMode;
    bool m_qrLoginRunning = false;
    QStackedWidget *m_stack = nullptr;
    QPushButton *m_qrTab = nullptr;
    QPushButton *m_smsTab = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_qrImageLabel = nullptr;
    QLabel *m_qrStatusLabel = nullptr;
    QPushButton *m_qrRefreshButton = nullptr;
    QLineEdit *m_mobileField = nullptr;
    QLineEdit *m_codeField = nullptr;
    QPushButton *m_sendCodeButton = nullptr;
    QPushButton *m_smsLoginButton = nullptr;
};
