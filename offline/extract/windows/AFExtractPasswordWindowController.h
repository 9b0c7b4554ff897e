#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;


// Asks for the password of a protected archive. The callback runs only after "确定" (or Return)
// with a non-empty password, exactly as typed; "取消", Escape and the close button end it without.
// The controller deletes itself once its window has closed.
class AFExtractPasswordWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFExtractPasswordWindowController(const QString &fileName);
    ~AFExtractPasswordWindowController() override;

    void showWindowWithCompletion(std::function<void(const QString &password, bool cancelled)> completion);
    void confirmAction();
    void cancelAction();
    void clearPassword();
    void controlTextDidChange();

    QWidget *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void closeWindow();

    QString m_fileName;
    std::function<void(const QString &, bool)> m_completionBlock;
    QPointer<QWidget> m_window;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_closing = false;
};
