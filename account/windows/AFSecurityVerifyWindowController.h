#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The small application-modal window that asks for the account's security key before hidden
// files are shown. It only collects the key: confirming hands back (true, the key exactly as
// typed), cancelling or closing the window hands back (false, a null string), once, before
// showVerifyWindowWithCompletion returns. The key is never logged in clear.
class AFSecurityVerifyWindowController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool success, const QString &verifyCode)>;
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    // What a caller (a test) may put in place of the defaults for one window.
    struct Hooks {
        // Runs delayed work (hiding the error line, dropping the window); default the main queue.
        Scheduler scheduler;
        // Called inside the modal loop once the window is up, e.g. to type and press.
        std::function<void(AFSecurityVerifyWindowController &)> didShow;
    };

    static constexpr std::chrono::milliseconds kErrorVisibleTime{3000};
    static constexpr std::chrono::milliseconds kReleaseDelay{100};

    static void showVerifyWindowWithCompletion(Completion completion);
    static void showVerifyWindowWithCompletion(Completion completion, const Hooks &hooks);
    // The open window's controller, until shortly after its modal loop ended.
    static AFSecurityVerifyWindowController *current();

    explicit AFSecurityVerifyWindowController(Hooks hooks = {});
    ~AFSecurityVerifyWindowController() override;

    QWidget *window() const { return m_window; }
    QString verifyCode() const { return m_verifyCode; }

    void confirmButtonClicked();
    void cancelButtonClicked();
    void showError(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindow();
    void setupUI();
    void windowDidLoad();
    // Ends the modal loop, hides the window and calls the completion, the first time only.
    void finish(bool success);
    void schedule(std::chrono::milliseconds delay, std::function<void()> work);

    Hooks m_hooks;
    Completion m_completionBlock;
    QString m_verifyCode;
    bool m_finished = false;
    QPointer<QWidget> m_window;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_errorLabel = nullptr;
};
