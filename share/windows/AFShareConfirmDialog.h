#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

class AFShareConfirmDialog;

// Receives the answer of a share confirm dialog; both callbacks are optional.
class AFShareConfirmDialogDelegate {
public:
    virtual ~AFShareConfirmDialogDelegate() = default;
    virtual void shareConfirmDialogDidConfirm(AFShareConfirmDialog &dialog) { (void)dialog; }
    virtual void shareConfirmDialogDidCancel(AFShareConfirmDialog &dialog) { (void)dialog; }
};

// The small application-modal window that asks the user to confirm a share and to accept the
// sharing agreement before the service creates the link. It sends nothing: it reports Confirm
// (only with the agreement ticked) or Cancel to its delegate and leaves the request to its opener,
// which keeps its own context on the dialog as keyed values. Closing the window by its title bar
// ends the modal loop and reports nothing.
class AFShareConfirmDialog : public QObject {
    Q_OBJECT
public:
    // initWithFileInfo: the opener's object, kept for the opener and never shown.
    explicit AFShareConfirmDialog(const QVariantMap &fileInfo);
    ~AFShareConfirmDialog() override;

    void setDelegate(std::weak_ptr<AFShareConfirmDialogDelegate> delegate) { m_delegate = std::move(delegate); }
    QVariantMap fileInfo() const { return m_fileInfo; }
    bool ignoreWarn() const { return m_ignoreWarn; }
    QWidget *window() const { return m_window; }

    // The opener's own values ("fileIDs", "shareCode", ...), never read by the dialog.
    void setValue(const QString &key, const QVariant &value) { m_values.insert(key, value); }
    QVariant value(const QString &key) const { return m_values.value(key); }

    // Centres the window and runs it application-modal; returns once the loop has ended, after
    // any callback.
    void showWindow();

    void confirmButtonClicked();
    void cancelButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void finish();

    std::weak_ptr<AFShareConfirmDialogDelegate> m_delegate;
    QVariantMap m_fileInfo;
    bool m_ignoreWarn = false;
    QHash<QString, QVariant> m_values;
    QPointer<QWidget> m_window;
    QLabel *m_warningIcon = nullptr;
    QLabel *m_messageLabel = nullptr;
    QCheckBox *m_agreeCheckbox = nullptr;
    QLabel *m_agreementText = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
