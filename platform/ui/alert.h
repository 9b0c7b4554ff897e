#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include <QMessageBox>
class QWidget;

// Alerts in the manner of NSAlert: a message, an informative text and buttons in the order they
// were added; the response of the n-th button is AlertFirstButtonReturn + n (modal.h). Shown as
// an application-modal dialog or as a sheet (window-modal) on a window.

namespace platform::ui {

enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

class Alert {
public:
    Alert();
    ~Alert();
    Alert(const Alert &) = delete;
    Alert &operator=(const Alert &) = delete;

    void setAlertStyle(AlertStyle style) { m_style = style; }
    AlertStyle alertStyle() const { return m_style; }
    void setMessageText(const QString &text) { m_message = text; }
    QString messageText() const { return m_message; }
    void setInformativeText(const QString &text) { m_informative = text; }
    QString informativeText() const { return m_informative; }
    void addButtonWithTitle(const QString &title) { m_buttons << title; }
    QStringList buttonTitles() const { return m_buttons; }
    // A view shown between the texts and the buttons (an input field, say). The alert owns it;
    // it outlives the dialog, so that its values can be read after runModal() returns.
    void setAccessoryView(QWidget *view);
    QWidget *accessoryView() const { return m_accessory; }
    // The control that takes the keyboard focus once the alert shows (by default its first
    // button); a text field also gets its text selected. Usually the accessory or a child of it.
    void setInitialFirstResponder(QWidget *view) { m_initialFirstResponder = view; }
    QWidget *initialFirstResponder() const { return m_initialFirstResponder; }

    // Runs the alert application-modal; the button's response, or ModalResponseAbort when the
    // alert was closed without a button.
    int runModal();
    // Shows the alert as a sheet on `window` and returns at once; the completion gets the response.
    void beginSheetModalForWindow(QWidget *window, std::function<void(int response)> completion = {});

    // The dialog currently shown (tests press its buttons), or nullptr.
    QMessageBox *dialog() const { return m_box; }

private:
    QMessageBox *makeBox(QWidget *parent);

    AlertStyle m_style = AlertStyle::Warning;
    QString m_message;
    QString m_informative;
    QStringList m_buttons;
    QPointer<QWidget> m_accessory;
    QPointer<QWidget> m_initialFirstResponder;
    QPointer<QMessageBox> m_box;
};

// The alert dialog shown most recently that is still open (for tests), or nullptr.
QMessageBox *currentAlertDialog();

} // namespace platform::ui
