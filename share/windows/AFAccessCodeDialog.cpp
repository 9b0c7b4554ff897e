/*
 * Builds the access-code window in the constructor and runs it modally from showDialog(). An event
 * filter on the window sends Return and Escape to the same handlers the two buttons use. A code
 * has to pass validateCode(), which writes its verdict into the error line, and typing clears that
 * line again. Both handlers end the modal loop first and then report to the delegate, which is
 * held weakly and may be gone by then.
 */
#include "share/windows/AFAccessCodeDialog.h"

#include "share/windows/AFShareSettingsRules.h"
#include "share/windows/AFShareWindowParts.h"

#include "platform/ui/colors.h"
#include "platform/ui/modal.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

using namespace platform::ui;
using namespace AFShareWindowParts;

AFAccessCodeDialog::AFAccessCodeDialog(const std::optional<QString> &currentCode)
    : m_currentCode(currentCode.value_or(QString()))
{
    m_window = makeWindow(QStringLiteral("accessCodeDialog"), QStringLiteral("设置自定义访问码"), 360, 180);
    m_window->installEventFilter(this);
    setupUI();
}

// m_window is a QPointer: if the window was destroyed earlier it is null, and deleting null does
// nothing.
AFAccessCodeDialog::~AFAccessCodeDialog() { delete m_window; }

void AFAccessCodeDialog::setupUI()
{
    m_titleLabel = makeLabel(QStringLiteral("titleLabel"), QStringLiteral("请输入自定义访问码（4-8位数字或字母）"), systemFont(13),
                             labelColor());
    place(m_window, m_titleLabel, Rect(20, 120, 320, 20));

    m_codeField = new QLineEdit(m_currentCode);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    m_codeField->setFont(systemFont(13));
    m_codeField->setPlaceholderText(QStringLiteral("请输入4-8位访问码"));
    place(m_window, m_codeField, Rect(20, 80, 320, 24));
    // textEdited comes from the user's typing, not from setText(), so a code set by the program
    // leaves the error line alone.
    connect(m_codeField, &QLineEdit::textEdited, this, &AFAccessCodeDialog::controlTextDidChange);

    m_errorLabel = makeLabel(QStringLiteral("errorLabel"), QString(), systemFont(11), systemRedColor());
    place(m_window, m_errorLabel, Rect(20, 55, 320, 20));

    m_cancelButton = makePushButton(QStringLiteral("cancelButton"), QStringLiteral("取消"));
    place(m_window, m_cancelButton, Rect(180, 15, 80, 32));
    connect(m_cancelButton, &QPushButton::clicked, this, &AFAccessCodeDialog::cancelButtonClicked);

    m_confirmButton = makePushButton(QStringLiteral("confirmButton"), QStringLiteral("确定"), true);
    place(m_window, m_confirmButton, Rect(270, 15, 80, 32));
    connect(m_confirmButton, &QPushButton::clicked, this, &AFAccessCodeDialog::confirmButtonClicked);
}

void AFAccessCodeDialog::showDialog()
{
    presentWindow(m_window);
    // Focus has to be set first, because runModal() does not return until the dialog is over.
    m_codeField->setFocus(Qt::OtherFocusReason);
    runModal(m_window, ModalResponseAbort);
}

bool AFAccessCodeDialog::validateCode(const QString &code)
{
    // An empty message means the code is acceptable; writing it to the label then wipes an earlier
    // error.
    const QString error = AFShareSettingsRules::accessCodeError(code);
    m_errorLabel->setText(error);
    return error.isEmpty();
}

void AFAccessCodeDialog::confirmButtonClicked()
{
    const QString code = m_codeField->text();
    // A refused code leaves the window open with its message, and the delegate hears nothing.
    if (!validateCode(code))
        return;
    finish();
    // The locked pointer keeps the delegate alive for the length of the call.
    if (const auto delegate = m_delegate.lock())
        delegate->accessCodeDialogDidConfirm(code);
}

void AFAccessCodeDialog::cancelButtonClicked()
{
    finish();
    if (const auto delegate = m_delegate.lock())
        delegate->accessCodeDialogDidCancel();
}

void AFAccessCodeDialog::controlTextDidChange() { m_errorLabel->clear(); }

void AFAccessCodeDialog::finish() { endModal(m_window); }

bool AFAccessCodeDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && isReturnKey(event)) {
        confirmButtonClicked(); // the confirm button's key equivalent
        return true;
    }
    // A modal window that only the mouse could leave: Escape cancels, as 取消 does.
    if (watched == m_window && isEscapeKey(event)) {
        cancelButtonClicked();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
