#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Receives the result of an access-code dialog.
class AFAccessCodeDialogDelegate {
public:
    virtual ~AFAccessCodeDialogDelegate() = default;
    virtual void accessCodeDialogDidConfirm(const QString &code) = 0;
    virtual void accessCodeDialogDidCancel() = 0;
};

// The small application-modal window in which the user types a custom access code for a share
// link (4 to 8 letters, marks or numbers). It only checks the code's form and reports it; it
// sends nothing. Confirm (or Return) with a valid code reports the code as typed, Cancel reports
// a cancel; closing the window by its title bar ends the modal loop and reports nothing.
class AFAccessCodeDialog : public QObject {
    Q_OBJECT
public:
    // initWithCurrentCode: an absent code shows an empty field. Nothing is shown yet.
    explicit AFAccessCodeDialog(const std::optional<QString> &currentCode);
    ~AFAccessCodeDialog() override;

    void setDelegate(std::weak_ptr<AFAccessCodeDialogDelegate> delegate) { m_delegate = std::move(delegate); }
    QString currentCode() const { return m_currentCode; }
    QWidget *window() const { return m_window; }

    // Centres the window and runs it application-modal; returns once the loop has ended, after
    // any callback.
    void showDialog();
    // Whether the code is acceptable; sets the error line either way.
    bool validateCode(const QString &code);

    void confirmButtonClicked();
    void cancelButtonClicked();
    void controlTextDidChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    // Ends the modal loop and orders the window out.
    void finish();

    std::weak_ptr<AFAccessCodeDialogDelegate> m_delegate;
    QString m_currentCode;
    QPointer<QWidget> m_window;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_codeField = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
