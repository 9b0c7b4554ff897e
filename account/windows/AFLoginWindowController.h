#pragma once

#include "account/windows/AFCountryCodeWindowController.h"
#include "account/windows/AFTextButton.h"
#include "platform/error.h"
#include "platform/ui/frame.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>


class QCheckBox;
class QLabel;
class QLineEdit;

class QWidget;
namespace platform {
struct Notification;
}
namespace platform::ui {
class ImageView;
class TrackingArea;
} // namespace platform::ui

// The login window: 1000 × 640, a rounded card with the branding side on its left and the form
// side on its right, and the two tabs "扫码登录" / "短信登录" above the card.
//
// Modes (currentMode): 0 QR code (after construction), 1 account and password (complete, but no
// control leads to it), 2 SMS code. The form side holds one container per mode ("1000" to
// "1002") and the common controls ("2000" login button, "2001" error line, "2002" remember box,
// "2003" automatic-login box, "2004" forgot-password link); updateContentForMode() shows the
// container and the common controls of a mode.
//
// QR pane: every request shows the loading picture and asks the authentication manager for a
// code; the code arrives by AFQRCodeURLGeneratedNotification; a failed request shows the network
// picture (transport errors) or the expired picture (anything else); a click asks again; a
// completed request signs the user in (loginSuccessfully: automatic-login record when ticked,
// AFUserDidLoginNotification, close).
//
// Construction builds and shows the window and requests two codes (the first mode update and the
// queued generateDemoQRCode). close() keeps the controller and its state.
class AFLoginWindowController : public QObject, public AFCountryCodeWindowControllerDelegate {
    Q_OBJECT
public:
    enum LoginMode { QRCodeMode = 0, AccountMode = 1, PasswordMode = AccountMode, SMSMode = 2 };
    // The picture the QR pane shows.
    enum class QRPicture { None, Loading, Code, Expired, Network };
    // Where the form side begins on the card; it covers the branding side from there on.
    static constexpr int kFormSideLeft = 300;

    // Called with the finished window just before it is first shown (a menu bar added there costs
    // no resize of a window already on screen).
    using WindowPreparation = std::function<void(QWidget *window)>;
    explicit AFLoginWindowController(QObject *parent = nullptr, const WindowPreparation &prepareWindow = {});
    ~AFLoginWindowController() override;

    QWidget *window() const;
    // The 1000 × 640 view that holds the window's content (the window may carry a menu bar above it).
    QWidget *contentView() const { return m_contentView; }
    void showWindow();
    void close();

    LoginMode currentMode() const { return LoginMode(m_currentMode); }
    void switchToQRCodeLogin();
    void switchToSMSLogin();
    void switchToAccountLogin();
    void updateContentForMode(qint64 mode);

    // The application delegate's message after a logout or an expired session: the error line.
    void showErrorMessage(const QString &message) { showError(message); }
    // The text of the error line while it shows, else empty.
    QString errorMessage() const;

    // ---- login actions -------------------------------------------------------------------------
    void performLogin();
    void sendSMSCode();
    void accountLogin();
    void smsLogin();
    void loginSuccessfully();
    void startSMSCountdown();
    // One tick of the countdown timer.
    void smsCountdownTick();
    void showError(const QString &message);
    void clearError();
    // The two-letter country sent with a code request for a calling code ("CN" when unknown).
    static QString countryForDiallingCode(const QString &code);

    // ---- QR-code pane --------------------------------------------------------------------------
    void generateDemoQRCode();
    void refreshQRCode();
    void qrCodeImageClicked();
    void showQRCodeLoading();
    void showQRCodeError();
    void showQRCodeNetworkError();
    // What a QR request's completion does, on the main queue.
    void handleQRCodeCompletion(const platform::OptionalError &error);
    QRPicture qrPicture() const { return m_qrPicture; }

    // ---- layout and appearance -----------------------------------------------------------------
    void createSimpleTabSwitcher();
    void updateTabButtonState(qint64 mode);
    void updateTabButtonState(AFTextButton *button, bool selected);
    QLabel *createLabel(const QString &text, const QFont &font, const QColor &color);
    QCheckBox *createCheckboxWithTitle(const QString &title);
    QWidget *createInputContainerWithFrame(const platform::ui::Rect &frame);
    QLineEdit *createTextFieldWithPlaceholder(const QString &placeholder);
    QLineEdit *createModernTextFieldWithPlaceholder(const QString &placeholder);
    void styleLoginButton(AFTextButton *button);
    void addModernHoverEffectsToButton(AFTextButton *button);
    void updateLoginButtonTitle(const QString &title);
    void updateModernTabButton(AFTextButton *button, bool selected, bool animated);
    void setupModernTextFieldEffects();
    void addModernFocusEffectsToTextField(QLineEdit *field);
    void textFieldDidBeginEditing(QLineEdit *field);
    void textFieldDidEndEditing(QLineEdit *field);
    QPixmap loadSVGIcon(const QString &name, QSizeF size) const;
    QPixmap loadSVGIconOnly(const QString &bareName, QSizeF size) const;
    QPixmap loadPNGIcon(const QString &bareName) const;
    platform::ui::ImageView *createSVGIconView(const QString &name, const platform::ui::Rect &frame) const;
    void performPageLoadAnimation();
    void performLeftBrandingAnimation();
    void performRightContentAnimation();
    void performModeTransitionAnimation(qint64 fromMode, qint64 toMode);
    void handleThemeChange(const platform::Notification &notification);
    void loadSavedCredentials();
    void accountCountryCodeClicked();
    void phoneCountryCodeClicked();
    void showCountryCodeSelector(QWidget *label);
    void countryCodeWindowControllerDidSelectCountry(AFCountryCodeWindowController *controller,
                                                     const QString &country, const QString &code) override;
    void countryCodeWindowControllerDidCancel(AFCountryCodeWindowController *controller) override;
    // A link of the agreement text: a text or a URL is opened (true); anything else is not handled.
    bool textViewClickedOnLink(const QVariant &link);
    void openHelpURL();
    void openRegisterURL();
    void autoLoginCheckboxChanged();
    void windowDidResize();

    // Alternative form builders, kept for other layouts of the form side.
    void setupQRCodeLoginContainer();
    void setupAccountLoginContainer();
    void setupSMSLoginContainer();
    void setupLoginButton();
    void setupErrorLabel();
    void setupBottomElements();
    void setupModernLoginFormContainer() {}

    // Earlier layouts, kept but not called by the window.
    void setupLeftDecoration();
    void updateRightLoginArea();
    void setupBottomLinks();
    void togglePasswordVisibility();
    void showAlert(const QString &message);

    // Pointer tracking of the country-code labels and the login button.
    void mouseEntered(platform::ui::TrackingArea &area);
    void mouseExited(platform::ui::TrackingArea &area);

    // ---- properties ----------------------------------------------------------------------------
    QString selectedCountryCode() const { return m_selectedCountryCode; }
    void setSelectedCountryCode(const QString &code) { m_selectedCountryCode = code; }
    qint64 smsCountdown() const { return m_smsCountdown; }
    QTimer *smsCountdownTimer() const { return m_smsCountdownTimer; }
    QWidget *mainContentView() const { return m_mainContentView; }
    QWidget *leftDecorationView() const { return m_leftDecorationView; }
    QWidget *rightContentView() const { return m_rightContentView; }
    platform::ui::ImageView *qrCodeImageView() const { return m_qrCodeImageView; }
    QCheckBox *autoLoginCheckbox() const { return m_autoLoginCheckbox; }
    QCheckBox *rememberCheckbox() const { return m_rememberCheckbox; }
    QCheckBox *agreementCheckbox() const { return m_agreementCheckbox; }
    AFTextButton *loginButton() const { return m_loginButton; }
    AFTextButton *forgetPasswordButton() const { return m_forgetPasswordButton; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QWidget *accountInputContainer() const { return m_accountInputContainer; }
    QLineEdit *accountField() const { return m_accountField; }
    QLabel *accountCountryCodeLabel() const { return m_accountCountryCodeLabel; }
    QWidget *passwordInputContainer() const { return m_passwordInputContainer; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QWidget *phoneInputContainer() const { return m_phoneInputContainer; }
    QLineEdit *phoneField() const { return m_phoneField; }
    QLabel *phoneCountryCodeLabel() const { return m_phoneCountryCodeLabel; }
    QWidget *smsCodeInputContainer() const { return m_smsCodeInputContainer; }
    QLineEdit *smsCodeField() const { return m_smsCodeField; }
    AFTextButton *getSMSButton() const { return m_getSMSButton; }
    AFTextButton *qrCodeTabButton() const { return m_qrCodeTabButton; }
    AFTextButton *smsTabButton() const { return m_smsTabButton; }
    QWidget *tabIndicator() const { return m_tabIndicator; }
    QWidget *tabBarContainer() const { return m_tabBarContainer; }
    QWidget *tabButtonContainer() const { return m_tabButtonContainer; }
    QWidget *agreementRow() const { return m_agreementRow; }
    QLabel *agreementTextView() const { return m_agreementTextView; }
    AFCountryCodeWindowController *countryCodeWindowController() const { return m_countryCodeWindowController; }
    // The direct child of the form side with that identifier.
    QWidget *formChildWithIdentifier(const QString &identifier) const;

    // ---- links ----------------------------------------------------------------------------------
    static QUrl helpURL();
    static QUrl registerURL();
    static QUrl agreementURL();
    static QUrl privacyURL();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupWindow();
    void setupUI(const WindowPreparation &prepareWindow);
    void setupModernMainContainer(QWidget *contentView);
    void setupTopTabBar(QWidget *view);
    void setupModernLeftBranding();
    void setupModernLogo();
    void setupModernDecorations();
    void setupRightContent();
    void createQRCodeLoginControls();
    void createAccountLoginControls();
    void createSMSLoginControls();
    void createCommonControls();
    void setupBottomAgreement(QWidget *formSide);
    void registerObservers();
    void loginSuccess(const platform::Notification &notification);
    void loginFailed(const platform::Notification &notification);
    void qrCodeGenerated(const platform::Notification &notification);
    void requestQRCode();
    void saveAutoLoginIfTicked();
    void setQRPicture(const QPixmap &picture, QRPicture state);
    static void schedule(std::chrono::milliseconds delay, std::function<void()> work);
    static void openURL(const QUrl &url);

    qint64 m_currentMode = 0;
    QString m_selectedCountryCode = QStringLiteral("+86");
    qint64 m_smsCountdown = 0;
    QPointer<QTimer> m_smsCountdownTimer;
    QRPicture m_qrPicture = QRPicture::None;

    QPointer<QWidget> m_window;
    QWidget *m_contentView = nullptr;
    QWidget *m_mainContentView = nullptr;
    QWidget *m_leftDecorationView = nullptr;
    QWidget *m_rightContentView = nullptr;
    platform::ui::ImageView *m_qrCodeImageView = nullptr;
    QCheckBox *m_autoLoginCheckbox = nullptr;
    QLabel *m_rightTitleLabel = nullptr;
    AFTextButton *m_loginButton = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_accountInputContainer = nullptr;
    QLineEdit *m_accountField = nullptr;
    QLabel *m_accountCountryCodeLabel = nullptr;
    QWidget *m_passwordInputContainer = nullptr;
    QLineEdit *m_passwordField = nullptr;
    AFTextButton *m_showPasswordButton = nullptr;
    QCheckBox *m_rememberCheckbox = nullptr;
    AFTextButton *m_forgetPasswordButton = nullptr;
    QWidget *m_phoneInputContainer = nullptr;
    QLineEdit *m_phoneField = nullptr;
    QLabel *m_phoneCountryCodeLabel = nullptr;
    QWidget *m_smsCodeInputContainer = nullptr;
    QLineEdit *m_smsCodeField = nullptr;
    AFTextButton *m_getSMSButton = nullptr;
    QPointer<QLabel> m_bottomLinks;
    QCheckBox *m_agreementCheckbox = nullptr;
    QWidget *m_agreementRow = nullptr;
    QLabel *m_agreementTextView = nullptr;
    AFCountryCodeWindowController *m_countryCodeWindowController = nullptr;
    QPointer<AFTextButton> m_qrCodeTabButton;
    QPointer<AFTextButton> m_smsTabButton;
    AFTextButton *m_accountTabButton = nullptr;
    QWidget *m_tabIndicator = nullptr;
    QWidget *m_tabBarContainer = nullptr;
    QWidget *m_tabButtonContainer = nullptr;
    QList<QLineEdit *> m_focusEffectFields;
    // Moving the window by dragging its background.
    bool m_backgroundDrag = false;
    QPoint m_dragStartPointer;
    QPoint m_dragStartWindow;
};
