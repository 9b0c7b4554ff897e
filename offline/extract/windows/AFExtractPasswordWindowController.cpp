/*
 * Shows a small window that takes an archive password and hands it to a one-time callback. Typing
 * switches the clear and confirm buttons. Confirming moves the callback out, closes the window and
 * then calls it, while cancelling drops it uncalled. Both endings set m_closing, which keeps the
 * close event from ending the controller a second time. The controller must be created with new,
 * since it frees itself through deleteLater().
 */
#include "offline/extract/windows/AFExtractPasswordWindowController.h"

#include "offline/extract/windows/AFExtractWindowParts_p.h"
#include "offline/windows/AFFloatingWindowPresenter.h"
#include "platform/ui/colors.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

using namespace AFExtractWindowParts;

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 240;

} // namespace

AFExtractPasswordWindowController::AFExtractPasswordWindowController(const QString &fileName) : m_fileName(fileName)
{
    setupUI();
}

// Takes the child widgets along with the window; m_window is a QPointer, so it is null here if the
// window went first.
AFExtractPasswordWindowController::~AFExtractPasswordWindowController()
{
    delete m_window;
}

void AFExtractPasswordWindowController::setupUI()
{
    m_window = makeWindow(QStringLiteral("extractPasswordWindow"), QStringLiteral("云解压"), kWidth, kHeight);
    m_window->installEventFilter(this);

    m_titleLabel = new QLabel(m_fileName, m_window);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(platform::ui::systemFont(15, QFont::Medium));
    m_titleLabel->setStyleSheet(QStringLiteral("color: rgb(51,51,51);"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setGeometry(40, 30, kWidth - 80, 20);

    m_hintLabel = new QLabel(QStringLiteral("该压缩包已设置密码保护，请输入密码后才能进行云解压"), m_window);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setFont(platform::ui::systemFont(13));
    m_hintLabel->setStyleSheet(QStringLiteral("color: rgb(102,102,102);"));
    m_hintLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setGeometry(40, 65, kWidth - 80, 36);

    auto *box = new QWidget(m_window);
    box->setObjectName(QStringLiteral("inputBox"));
    box->setGeometry(40, 126, kWidth - 80, 36);
    box->setAttribute(Qt::WA_StyledBackground);
    // The #inputBox selector keeps the border on the box itself; a bare rule would also apply to
    // the button and the field inside it.
    box->setStyleSheet(QStringLiteral("#inputBox { background: white; border: 1px solid rgb(217,217,217); border-radius: 4px; }"));

    const int boxWidth = kWidth - 80;
    m_clearButton = new QPushButton(QStringLiteral("✕"), box);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setFont(platform::ui::systemFont(16));
    m_clearButton->setFlat(true);
    // Clicking the button leaves the keyboard focus where it was, in the field.
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(153,153,153); border: none; background: transparent; }"));
    m_clearButton->setGeometry(boxWidth - 10 - 20, 8, 20, 20);
    m_clearButton->hide();
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearPassword(); });

    m_passwordField = new QLineEdit(box);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setPlaceholderText(QStringLiteral("请输入密码"));
    m_passwordField->setFont(platform::ui::systemFont(14));
    m_passwordField->setFrame(false);
    m_passwordField->setContextMenuPolicy(Qt::NoContextMenu);
    m_passwordField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_passwordField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // 360 less the margins, the button and a gap gives 315, so the field ends at 325, 5 pixels
    // short of the clear button at 330.
    m_passwordField->setGeometry(10, 6, boxWidth - 10 - 20 - 5 - 10, 24);
    connect(m_passwordField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    connect(m_passwordField, &QLineEdit::returnPressed, this, [this] { confirmAction(); });

    m_cancelButton = makeButton(m_window, QStringLiteral("cancelButton"), QStringLiteral("取消"), false);
    m_cancelButton->move(kWidth / 2 - 50 - 45, kHeight - 30 - 32);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    m_confirmButton = makeButton(m_window, QStringLiteral("confirmButton"), QStringLiteral("确定"), true);
    m_confirmButton->move(kWidth / 2 + 50 - 45, kHeight - 30 - 32);
    // No textChanged has come yet, so the state for an empty field is set by hand.
    m_confirmButton->setEnabled(false);
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirmAction(); });
}

void AFExtractPasswordWindowController::showWindowWithCompletion(std::function<void(const QString &, bool)> completion)
{
    m_completionBlock = std::move(completion);
    AFPresentFloatingWindow(m_window);
    m_passwordField->setFocus(Qt::OtherFocusReason);
}

void AFExtractPasswordWindowController::controlTextDidChange()
{
    const bool empty = m_passwordField->text().isEmpty();
    m_clearButton->setVisible(!empty);
    m_confirmButton->setEnabled(!empty);
}

void AFExtractPasswordWindowController::clearPassword()
{
    m_passwordField->setText(QString());
    m_clearButton->hide();
    m_confirmButton->setEnabled(false);
    m_passwordField->setFocus(Qt::OtherFocusReason);
}

void AFExtractPasswordWindowController::confirmAction()
{
    const QString password = m_passwordField->text();
    if (password.isEmpty())
        return;
    // Moved out so that it can run only once. One Return may arrive both as the field's
    // returnPressed and as a key press on the window; the second call then finds no callback and
    // m_closing already set.
    auto completion = std::exchange(m_completionBlock, nullptr);
    // Closed before the callback runs, so that a window opened by the callback does not share the
    // screen with this one.
    closeWindow();
    if (completion)
        completion(password, false);
}

void AFExtractPasswordWindowController::cancelAction()
{
    m_completionBlock = nullptr;
    closeWindow();
}

void AFExtractPasswordWindowController::closeWindow()
{
    if (m_closing)
        return;
    // Set before close(), which delivers the close event to eventFilter() at once; the filter
    // would otherwise take it for the title bar's button.
    m_closing = true;
    if (m_window)
        m_window->close();
    // Deferred, because the call can come from a signal of a widget that the destructor deletes
    // with the window.
    deleteLater();
}

// Sees the keys that the focused child left unhandled. Escape and Return are swallowed here,
// whereas the close event goes on to Qt so that the window does close.
bool AFExtractPasswordWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Escape) {
                cancelAction();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                confirmAction();
                return true;
            }
        } else if (event->type() == QEvent::Close && !m_closing) {
            // The title bar's close button: as "取消".
            m_completionBlock = nullptr;
            m_closing = true;
            deleteLater();
        }
    }
    return QObject::eventFilter(watched, event);
}
