/*
 * Asks for a yes or no before a share and reports the answer to a delegate. The constructor builds
 * the window and its controls, then showWindow() stays in a modal loop until one of the answers
 * ends it. Buttons and keys meet in the same two handlers: Return acts as the confirm button and
 * Escape as the cancel button, both caught by the event filter. Either handler ends the loop first
 * and calls the delegate second. The delegate is held weakly, so an opener that has gone simply
 * gets no answer.
 */
#include "share/windows/AFShareConfirmDialog.h"

#include "share/windows/AFShareWindowParts.h"

#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/modal.h"
#include "platform/ui/standard_colors.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

using namespace platform::ui;
using namespace AFShareWindowParts;

namespace {

const QString kAgreement = QStringLiteral("《Halvern用户分享服务协议》");

} // namespace

AFShareConfirmDialog::AFShareConfirmDialog(const QVariantMap &fileInfo) : m_fileInfo(fileInfo)
{
    // The window has to exist before setupUI(), which places the controls in it.
    m_window = makeWindow(QStringLiteral("shareConfirmDialog"), QStringLiteral("信息提示"), 340, 200);
    m_window->installEventFilter(this);
    setupUI();
}

// m_window is a QPointer: if the window was destroyed earlier it is null, and the delete does
// nothing.
AFShareConfirmDialog::~AFShareConfirmDialog() { delete m_window; }

void AFShareConfirmDialog::setupUI()
{
    m_warningIcon = new QLabel;
    m_warningIcon->setObjectName(QStringLiteral("warningIcon"));
    m_warningIcon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), systemYellowColor(), 48));
    m_warningIcon->setAlignment(Qt::AlignCenter);
    // Centred across the 340 wide window: (340 - 48) / 2 = 146. The message below follows the same
    // sum, (340 - 200) / 2 = 70.
    place(m_window, m_warningIcon, Rect(146, 150, 48, 48));

    m_messageLabel = makeLabel(QStringLiteral("messageLabel"), QStringLiteral("确定分享文件吗？"), systemFont(14), labelColor());
    m_messageLabel->setAlignment(Qt::AlignCenter);
    place(m_window, m_messageLabel, Rect(70, 105, 200, 30));

    // The box with its title; the agreement's name is drawn as a link but only toggles the box.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("agreeRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_agreeCheckbox = new QCheckBox(QStringLiteral("阅读并同意"));
    m_agreeCheckbox->setObjectName(QStringLiteral("agreeCheckbox"));
    m_agreeCheckbox->setFont(systemFont(12));
    // Ticked from the start, so the user can confirm at once; the check in confirmButtonClicked()
    // matters after the box has been cleared.
    m_agreeCheckbox->setChecked(true);
    m_agreementText = new QLabel(QStringLiteral("<span style=\"color:%1; text-decoration:underline;\">%2</span>")
                                     .arg(systemBlueColor().name(), kAgreement.toHtmlEscaped()));
    m_agreementText->setObjectName(QStringLiteral("agreementText"));
    m_agreementText->setFont(systemFont(12));
    m_agreementText->setTextFormat(Qt::RichText);
    m_agreementText->setTextInteractionFlags(Qt::NoTextInteraction);
    // A QLabel has no clicked signal, so eventFilter() watches for the mouse release.
    m_agreementText->installEventFilter(this);
    layout->addWidget(m_agreeCheckbox);
    layout->addWidget(m_agreementText);
    layout->addStretch(1);
    place(m_window, row, Rect(50, 85, 280, 20));

    m_cancelButton = makePushButton(QStringLiteral("cancelButton"), QStringLiteral("取消"));
    place(m_window, m_cancelButton, Rect(80, 15, 90, 32));
    connect(m_cancelButton, &QPushButton::clicked, this, &AFShareConfirmDialog::cancelButtonClicked);

    m_confirmButton = makePushButton(QStringLiteral("confirmButton"), QStringLiteral("确定"), true);
    place(m_window, m_confirmButton, Rect(180, 15, 90, 32));
    connect(m_confirmButton, &QPushButton::clicked, this, &AFShareConfirmDialog::confirmButtonClicked);
}

void AFShareConfirmDialog::showWindow()
{
    presentWindow(m_window);
    // Focus is set before runModal(), which does not return until the dialog is over.
    m_confirmButton->setFocus(Qt::OtherFocusReason);
    runModal(m_window, ModalResponseAbort);
}

// Without the tick it shows a warning and returns with the modal loop still running, so the dialog
// stays open for another try.
void AFShareConfirmDialog::confirmButtonClicked()
{
    if (!m_agreeCheckbox->isChecked()) {
        Alert alert;
        alert.setAlertStyle(AlertStyle::Warning);
        alert.setMessageText(QStringLiteral("提示"));
        alert.setInformativeText(QStringLiteral("请先阅读并同意分享服务协议"));
        alert.addButtonWithTitle(QStringLiteral("确定"));
        alert.runModal();
        return;
    }
    // Set before the delegate is called, so ignoreWarn() already reads true in the confirm
    // callback. Cancelling leaves it as it was.
    m_ignoreWarn = true;
    finish();
    if (const auto delegate = m_delegate.lock())
        delegate->shareConfirmDialogDidConfirm(*this);
}

void AFShareConfirmDialog::cancelButtonClicked()
{
    finish();
    if (const auto delegate = m_delegate.lock())
        delegate->shareConfirmDialogDidCancel(*this);
}

// Ends the loop but deletes nothing: the delegate can still read fileInfo() and the keyed values
// afterwards.
void AFShareConfirmDialog::finish() { endModal(m_window); }

bool AFShareConfirmDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast, as only mouse events may be treated as QMouseEvent.
    if (watched == m_agreementText && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_agreeCheckbox->toggle();
        return true;
    }
    // Runs the button's own handler, so the key cannot get past the agreement check. Returning
    // true keeps the key from being handled a second time.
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
