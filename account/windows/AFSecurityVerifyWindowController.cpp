/*
 * Runs a modal prompt for the security key and hands the answer to a completion. A request
 * replaces the held controller, shows its window and stays in a modal loop; a cancel, a close or a
 * confirmed non-empty key leads to finish(), which stops the loop, hides the window and calls the
 * completion. m_finished lets the first of these decide, so later ones change nothing. After the
 * loop a delayed task releases the controller.
 */
#include "account/windows/AFSecurityVerifyWindowController.h"

#include "model/AFLogRedaction.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/modal.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcSecurityVerify, "halvern.account.securityverify")

using namespace platform::ui;

namespace {

// The one open window; replaced by the next request, dropped after its loop ended.
std::unique_ptr<AFSecurityVerifyWindowController> &currentController()
{
    static std::unique_ptr<AFSecurityVerifyWindowController> controller;
    return controller;
}

QLabel *makeLabel(const QString &objectName, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The parent is set before the frame because QWidget::setParent moves the child to (0, 0); the
// other way round the position would be lost.
void place(QWidget *parent, QWidget *child, const Rect &frame)
{
    child->setParent(parent);
    setFrame(child, frame);
    addSubview(parent, child);
}

} // namespace

void AFSecurityVerifyWindowController::showVerifyWindowWithCompletion(Completion completion)
{
    showVerifyWindowWithCompletion(std::move(completion), Hooks{});
}

void AFSecurityVerifyWindowController::showVerifyWindowWithCompletion(Completion completion, const Hooks &hooks)
{
    auto &slot = currentController();
    // The new controller is built before the old one is destroyed. Destroying the old one clears
    // the QPointer that its own call, if still in its loop, checks after runModal.
    slot = std::make_unique<AFSecurityVerifyWindowController>(hooks);
    AFSecurityVerifyWindowController *controller = slot.get();
    controller->m_completionBlock = std::move(completion);
    QPointer<QWidget> window = controller->m_window;
    centerWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
    controller->windowDidLoad();
    if (hooks.didShow) {
        QPointer<AFSecurityVerifyWindowController> shown(controller);
        // A zero timer fires once events are processed again, that is inside the loop runModal
        // starts below. With the window as its context, it is dropped if the window goes first.
        QTimer::singleShot(0, window, [shown, didShow = hooks.didShow] {
            if (shown)
                didShow(*shown);
        });
    }
    QPointer<AFSecurityVerifyWindowController> weak(controller);
    runModal(window, ModalResponseAbort);
    if (!weak)
        return; // replaced by a request made inside the loop
    // Whatever ended the loop, the caller has its answer once.
    controller->finish(false);
    // The check keeps a late task from dropping a newer request: if window A ends and B opens 50
    // ms later, A is destroyed at once, `weak` is null when its 100 ms are up, and B stays.
    controller->schedule(kReleaseDelay, [weak] {
        auto &current = currentController();
        if (weak && current.get() == weak.data())
            current.reset();
    });
}

AFSecurityVerifyWindowController *AFSecurityVerifyWindowController::current() { return currentController().get(); }

AFSecurityVerifyWindowController::AFSecurityVerifyWindowController(Hooks hooks) : m_hooks(std::move(hooks))
{
    createWindow();
    setupUI();
}

// The labels, the field and the buttons are children of the window and go with it.
AFSecurityVerifyWindowController::~AFSecurityVerifyWindowController() { delete m_window; }

void AFSecurityVerifyWindowController::createWindow()
{
    m_window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_window->setObjectName(QStringLiteral("securityVerifyWindow"));
    m_window->setWindowTitle(QStringLiteral("安全验证"));
    m_window->setFixedSize(400, 200);
    m_window->installEventFilter(this);
}

void AFSecurityVerifyWindowController::setupUI()
{
    m_titleLabel = makeLabel(QStringLiteral("titleLabel"), QStringLiteral("请输入安全密钥"), boldSystemFont(16), labelColor());
    m_titleLabel->setAlignment(Qt::AlignCenter);
    place(m_window, m_titleLabel, Rect(20, 140, 360, 24));

    m_messageLabel = makeLabel(QStringLiteral("messageLabel"), QStringLiteral("进入隐藏模式需要验证您的安全密钥"),
                               systemFont(13), secondaryLabelColor());
    m_messageLabel->setAlignment(Qt::AlignCenter);
    place(m_window, m_messageLabel, Rect(20, 110, 360, 20));

    m_passwordField = new QLineEdit;
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setPlaceholderText(QStringLiteral("请输入安全密钥"));
    place(m_window, m_passwordField, Rect(50, 70, 300, 24));

    m_errorLabel = makeLabel(QStringLiteral("errorLabel"), QString(), systemFont(12), systemRedColor());
    place(m_window, m_errorLabel, Rect(50, 45, 300, 18));
    m_errorLabel->hide();

    m_cancelButton = new QPushButton(QStringLiteral("取消"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    place(m_window, m_cancelButton, Rect(150, 10, 80, 30));
    connect(m_cancelButton, &QPushButton::clicked, this, &AFSecurityVerifyWindowController::cancelButtonClicked);

    m_confirmButton = new QPushButton(QStringLiteral("确认"));
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    // The window is a plain QWidget, and Qt gives default buttons the Return key only within a
    // QDialog, so eventFilter() handles the key itself.
    m_confirmButton->setDefault(true);
    place(m_window, m_confirmButton, Rect(240, 10, 80, 30));
    connect(m_confirmButton, &QPushButton::clicked, this, &AFSecurityVerifyWindowController::confirmButtonClicked);
}

void AFSecurityVerifyWindowController::windowDidLoad() { m_passwordField->setFocus(Qt::OtherFocusReason); }

// Installed on the window, which also receives the key presses that a child leaves unaccepted, so
// Return typed in the password field arrives here.
bool AFSecurityVerifyWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::KeyPress) {
            // Return anywhere in the window confirms, as the default button's key equivalent.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                confirmButtonClicked();
                return true;
            }
        } else if (event->type() == QEvent::Close) {
            // The title bar's close button answers as "取消" does.
            finish(false);
            return false;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AFSecurityVerifyWindowController::confirmButtonClicked()
{
    // Once an answer is given, a late click or Return must not overwrite m_verifyCode.
    if (m_finished)
        return;
    const QString key = m_passwordField->text();
    // Nothing is trimmed, so a single space counts as a key; an empty field leaves the window and
    // its loop open for another try.
    if (key.isEmpty()) {
        showError(QStringLiteral("请输入安全密钥"));
        return;
    }
    m_verifyCode = key;
    qCInfo(lcSecurityVerify).noquote() << QStringLiteral("[安全验证] 保存的验证码: %1").arg(AFRedactedText(m_verifyCode));
    finish(true);
}

void AFSecurityVerifyWindowController::cancelButtonClicked() { finish(false); }

void AFSecurityVerifyWindowController::finish(bool success)
{
    if (m_finished)
        return;
    // Set before the steps below, so that a call arriving through hide() or the completion returns
    // at the check above.
    m_finished = true;
    // finish() also runs after the loop has returned, and another window may be modal by then; its
    // loop must not be stopped.
    if (modalWindow() == m_window)
        stopModal(success ? ModalResponseOK : ModalResponseCancel);
    if (m_window)
        m_window->hide();
    if (!m_completionBlock)
        return;
    // Moved to a local first, so the callable outlives this controller if the completion opens
    // another request and so replaces it. A moved-from std::function has no specified content,
    // hence the explicit null.
    const Completion completion = std::move(m_completionBlock);
    m_completionBlock = nullptr;
    if (success) {
        qCInfo(lcSecurityVerify).noquote()
            << QStringLiteral("[安全验证] 执行回调，success=YES, verifyCode=%1").arg(AFRedactedText(m_verifyCode));
        completion(true, m_verifyCode);
    } else {
        completion(false, QString());
    }
}

void AFSecurityVerifyWindowController::showError(const QString &message)
{
    m_errorLabel->setText(message);
    m_errorLabel->show();
    // The window, and the label with it, can be gone before the 3000 ms are up.
    QPointer<QLabel> label(m_errorLabel);
    schedule(kErrorVisibleTime, [label] {
        if (label)
            label->hide();
    });
}

void AFSecurityVerifyWindowController::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (m_hooks.scheduler)
        m_hooks.scheduler(delay, std::move(work));
    else
        platform::DispatchQueue::main()->after(delay, std::move(work));
}
