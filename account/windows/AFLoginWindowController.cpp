// The login window: construction, modes, the pointer tracking, the window's events, the
// remembered credentials, the calling-code picker hand-off and the size change. The form side's
// controls are in _controls.cpp, the login actions in _login.cpp, the error line in _messages.cpp,
// the links in _links.cpp, the QR-code pane in _qrcode.cpp, the look in _appearance.cpp.
#include "account/windows/AFLoginWindowController.h"

#include "account/AFAuthenticationManager.h"
#include "account/AFCredentialManager.h"
#include "account/windows/AFTextButton.h"
#include "model/AFConstants.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/tracking.h"
#include "ui/AFUITheme.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

Q_LOGGING_CATEGORY(lcLoginWindow, "halvern.account.loginwindow")

using namespace platform::ui;

namespace {

// Tells the mode containers from other children by their object names. "1002" passes;
// "contentView" fails because toInt clears ok, and "2000" is out of range.
bool identifierInModeRange(const QWidget *child)
{
    bool ok = false;
    const int value = child->objectName().toInt(&ok);
    return ok && value >= 1000 && value <= 1999;
}

} // namespace

// ---- construction ----------------------------------------------------------------------------

AFLoginWindowController::AFLoginWindowController(QObject *parent, const WindowPreparation &prepareWindow)
    : QObject(parent)
{
    // setupWindow creates the content view that setupUI fills, so the order is fixed. setupUI also
    // shows the window, which means it is already on screen when the observers are registered.
    setupWindow();
    setupUI(prepareWindow);
    registerObservers();
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->generateDemoQRCode();
    });
}

AFLoginWindowController::~AFLoginWindowController()
{
    // Observers go first, so that no notification or theme change can reach the controller while
    // its window is being torn down.
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(this);
    AFUITheme::removeThemeChangeObserver(this);
    if (m_smsCountdownTimer)
        m_smsCountdownTimer->stop();
    // The picker was created without a parent, so nothing else frees it. It may still be null if
    // no calling code was ever clicked.
    delete m_countryCodeWindowController;
    delete m_window.data();
}

void AFLoginWindowController::setupWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setObjectName(QStringLiteral("LoginWindow"));
    window->setWindowTitle(QString());
    // Not resizable: the user cannot change its size (the program still may, by setting its frame).
    setFrame(window, Rect(100, 100, 1000, 640));
    // Pins the minimum and maximum size together, which is what takes resizing away from the user.
    window->setFixedSize(1000, 640);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, AFUITheme::backgroundPrimary());
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    // Everything lies in a content view filling the window, so that a menu bar can go above it.
    auto *content = new QWidget(window);
    content->setObjectName(QStringLiteral("contentView"));
    setFrame(content, Rect(0, 0, 1000, 640));
    setAutoresizingMask(content, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    m_contentView = content;

    // The under-window material behind everything else.
    auto *effect = new LayerView(Rect(0, 0, 1000, 640), content);
    // Created before the other children of the content view, because Qt stacks later siblings on
    // top of earlier ones.
    effect->setObjectName(QStringLiteral("visualEffectView"));
    effect->layer()->setBackgroundColor(colorWithAlpha(windowBackgroundColor(), 0.6));
    setAutoresizingMask(effect, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);

    // Both filters lead to eventFilter: the window's supplies resize events, the content view's
    // supplies the presses and moves for dragging.
    window->installEventFilter(this);
    // Movable by dragging its background: presses that no control takes reach the content view.
    content->installEventFilter(this);
    centerWindow(window);
    // Registered under this, the same key the destructor uses to remove it.
    AFUITheme::addThemeChangeObserver(this, &AFLoginWindowController::handleThemeChange);
}

void AFLoginWindowController::setupUI(const WindowPreparation &prepareWindow)
{
    // The containers and fields have to be built before the mode is applied and the credentials
    // are filled in, since both look up existing widgets and silently skip those that are absent.
    setupModernMainContainer(m_contentView);
    setupModernLeftBranding();
    setupRightContent();
    // Called directly because the switchTo functions return at once when their mode is already the
    // current one, so they could not set up the first view.
    updateContentForMode(m_currentMode);
    setupModernTextFieldEffects();
    loadSavedCredentials();
    performPageLoadAnimation();
    // The caller's hook gets the finished window while it is still hidden, so its changes do not
    // show as a visible jump.
    if (prepareWindow)
        prepareWindow(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFLoginWindowController::registerObservers()
{
    // Each observer is owned by this, for removal in the destructor, and also holds a weak pointer
    // that is tested before use.
    auto &center = platform::NotificationCenter::defaultCenter();
    QPointer<AFLoginWindowController> weakSelf(this);
    center.addObserver(this, AFQRCodeURLGeneratedNotification, nullptr, nullptr,
                       [weakSelf](const platform::Notification &n) {
                           if (weakSelf)
                               weakSelf->qrCodeGenerated(n);
                       });
    center.addObserver(this, AFUserDidLoginNotification, nullptr, nullptr, [weakSelf](const platform::Notification &n) {
        if (weakSelf)
            weakSelf->loginSuccess(n);
    });
    // The name is written out instead of using a constant, so it must stay equal to the string
    // used when the notification is posted.
    center.addObserver(this, QStringLiteral("AFUserLoginFailedNotification"), nullptr, nullptr,
                       [weakSelf](const platform::Notification &n) {
                           if (weakSelf)
                               weakSelf->loginFailed(n);
                       });
}

QWidget *AFLoginWindowController::window() const { return m_window; }

void AFLoginWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFLoginWindowController::close()
{
    // setupWindow does not set WA_DeleteOnClose, so closing by default only hides the window and
    // showWindow can bring it back.
    if (m_window)
        m_window->close();
}

QWidget *AFLoginWindowController::formChildWithIdentifier(const QString &identifier) const
{
    if (!m_rightContentView)
        return nullptr;
    // Searches direct children only and returns the first with that name; deeper widgets are not
    // found.
    for (QObject *child : m_rightContentView->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->objectName() == identifier)
            return widget;
    }
    return nullptr;
}

// ---- modes -----------------------------------------------------------------------------------

void AFLoginWindowController::updateContentForMode(qint64 mode)
{
    if (!m_rightContentView)
        return;
    // Hides all the numbered containers first, so that at most one is visible whatever mode was
    // shown before.
    for (QObject *child : m_rightContentView->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && identifierInModeRange(widget))
            widget->hide();
    }
    QWidget *container = nullptr;
    // Mode 0 is the QR code, 1 the account form and 2 the SMS form, held in containers named
    // "1000", "1001" and "1002". Any other value leaves container null, and no form is shown.
    if (mode >= 0 && mode <= 2)
        container = formChildWithIdentifier(QString::number(1000 + mode));
    if (container)
        container->show();

    switch (mode) {
    case 0:
        // The code is refreshed on each entry to this mode, but only when there is a container to
        // show it in.
        if (container)
            refreshQRCode();
        if (m_loginButton)
            m_loginButton->hide();
        if (m_rememberCheckbox)
            m_rememberCheckbox->hide();
        if (m_forgetPasswordButton)
            m_forgetPasswordButton->hide();
        break;
    case 1:
    case 2:
        if (m_loginButton) {
            m_loginButton->show();
            updateLoginButtonTitle(QStringLiteral("登录"));
        }
        // Only account mode offers to remember the login, which matches loadSavedCredentials
        // filling just the account and password fields.
        if (m_rememberCheckbox)
            m_rememberCheckbox->setVisible(mode == 1);
        if (m_forgetPasswordButton)
            m_forgetPasswordButton->show();
        break;
    default:
        break;
    }
    if (m_autoLoginCheckbox)
        m_autoLoginCheckbox->show();
    // Account mode matches neither test, so both tab buttons are then drawn unselected.
    updateTabButtonState(m_qrCodeTabButton, mode == 0);
    updateTabButtonState(m_smsTabButton, mode == 2);
    if (m_tabIndicator) {
        const Rect current = frame(m_tabIndicator);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.25);
            // Only x moves, to 20 for the QR code and 140 for the other modes; y is passed back
            // unchanged.
            context.animateFrameOrigin(m_tabIndicator, mode == 0 ? 20 : 140, current.y);
        });
    }
    // An error raised in the previous mode would make no sense beside the new form.
    clearError();
}

void AFLoginWindowController::updateTabButtonState(AFTextButton *button, bool selected)
{
    // A button without text is left alone, as is one that has not been created.
    if (!button || button->text().isEmpty())
        return;
    button->setContentTintColor(selected ? labelColor() : secondaryLabelColor());
    button->setFont(systemFont(16, selected ? QFont::Medium : QFont::Normal));
    button->setTitleColor(selected ? labelColor() : secondaryLabelColor());
}

void AFLoginWindowController::switchToSMSLogin()
{
    // Choosing the current mode again does nothing, so it neither clears a visible error nor moves
    // the focus.
    if (m_currentMode == 2)
        return;
    // The mode is stored before the update calls, so code they run that reads m_currentMode sees
    // the new value.
    m_currentMode = 2;
    updateTabButtonState(qint64(2));
    updateContentForMode(2);
    QPointer<AFLoginWindowController> weakSelf(this);
    // The focus request comes after updateContentForMode has shown the form, since a hidden field
    // cannot take keyboard input. Controller and field are both tested again when the block runs.
    platform::runOnMain([weakSelf] {
        if (weakSelf && weakSelf->m_phoneField)
            weakSelf->m_phoneField->setFocus(Qt::OtherFocusReason);
    });
}

void AFLoginWindowController::switchToAccountLogin()
{
    if (m_currentMode == 1)
        return;
    m_currentMode = 1;
    updateTabButtonState(qint64(1));
    updateContentForMode(1);
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf && weakSelf->m_accountField)
            weakSelf->m_accountField->setFocus(Qt::OtherFocusReason);
    });
}

void AFLoginWindowController::switchToQRCodeLogin()
{
    // Returning here also avoids an extra refreshQRCode, which updateContentForMode would
    // otherwise trigger.
    if (m_currentMode == 0)
        return;
    m_currentMode = 0;
    updateTabButtonState(qint64(0));
    updateContentForMode(0);
}

// ---- pointer tracking ------------------------------------------------------------------------

void AFLoginWindowController::mouseEntered(TrackingArea &area)
{
    // The area's userInfo decides the reaction: a calling-code type changes the cursor only, a
    // "button" entry gets the hover animation, and everything else is treated as the QR code
    // image.
    const QVariantMap info = area.userInfo();
    const QString type = info.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("accountCode") || type == QLatin1String("phoneCode")) {
        platform::ui::setCursor(area.view(), Qt::PointingHandCursor);
        return;
    }
    // The button travels in the variant as a QObject pointer. A missing entry gives null, which
    // sends control on to the QR code case.
    if (auto *button = qobject_cast<QWidget *>(info.value(QStringLiteral("button")).value<QObject *>())) {
        Layer *layer = Layer::of(button);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(AFUITheme::animationDurationForSpeed(150));
            context.animate(layer, "scale", 1.05);
            context.animate(layer, "shadowRadius", 12.0);
            context.animate(layer, "shadowOpacity", 0.25);
            context.animate(layer, "backgroundColor", colorWithAlpha(AFUITheme::primaryColor(), 0.9));
        });
        return;
    }
    platform::ui::setCursor(area.view(), Qt::PointingHandCursor);
    if (m_qrCodeImageView) {
        Layer *layer = Layer::of(m_qrCodeImageView);
        // Colour and offset are set at once and only opacity and radius are animated, so the
        // shadow fades in already in its place.
        layer->setShadowColor(Qt::black);
        layer->setShadowOffset(QSizeF(0, -2));
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.15);
            context.animate(layer, "shadowOpacity", 0.1);
            context.animate(layer, "shadowRadius", 5.0);
        });
    }
}

void AFLoginWindowController::mouseExited(TrackingArea &area)
{
    const QVariantMap info = area.userInfo();
    const QString type = info.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("accountCode") || type == QLatin1String("phoneCode")) {
        platform::ui::setCursor(area.view(), Qt::ArrowCursor);
        return;
    }
    // Undoes the hover look property by property. A property added to the animation in
    // mouseEntered needs its resting value here too, or it stays after the pointer has left.
    if (auto *button = qobject_cast<QWidget *>(info.value(QStringLiteral("button")).value<QObject *>())) {
        Layer *layer = Layer::of(button);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(AFUITheme::animationDurationForSpeed(150));
            context.animate(layer, "scale", 1.0);
            context.animate(layer, "shadowRadius", 8.0);
            context.animate(layer, "shadowOpacity", 0.15);
            context.animate(layer, "backgroundColor", AFUITheme::primaryColor());
        });
        return;
    }
    platform::ui::setCursor(area.view(), Qt::ArrowCursor);
    // Fading the opacity to zero is enough: the remaining shadow settings are invisible then, and
    // mouseEntered sets them again.
    if (m_qrCodeImageView)
        animateProperty(Layer::of(m_qrCodeImageView), "shadowOpacity", 0.0, 0.15);
}

// ---- events ----------------------------------------------------------------------------------

bool AFLoginWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A press on a calling code is the start of its click: taken here, it does not travel up to
    // the background, which would move the window (and hand the pointer to the window manager,
    // so that the click's release never came).
    if (event->type() == QEvent::MouseButtonPress && watched
        && (watched == m_accountCountryCodeLabel || watched == m_phoneCountryCodeLabel)) {
        // Both steps are needed: Qt offers a mouse press to the parent widget unless the event was
        // handled and is still accepted.
        event->accept();
        return true;
    }
    if (watched == m_contentView && m_window
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease)) {
        // The cast is valid because the condition above admits only the three mouse event types.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // The window manager moves the window where it can; otherwise it follows the pointer.
            QWindow *handle = m_window->windowHandle();
            // True only when there is no native window or the system refuses the move. When the
            // system takes over, the move and release branches below stay inactive.
            m_backgroundDrag = !(handle && handle->startSystemMove());
            m_dragStartPointer = global;
            m_dragStartWindow = m_window->pos();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_backgroundDrag && (mouse->buttons() & Qt::LeftButton)) {
            // Uses screen positions, because local ones shift as the window moves. A window at
            // (100, 100) pressed at (300, 200) and dragged to (340, 190) goes to (140, 90).
            // Working from the start values keeps rounding from adding up.
            m_window->move(m_dragStartWindow + (global - m_dragStartPointer));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_backgroundDrag) {
            m_backgroundDrag = false;
            return true;
        }
    }
    if (watched == m_window && event->type() == QEvent::Resize) {
        // A change of size, not the first sizing when the window appears. Reported once the
        // window's views have taken their new sizes.
        const auto *resize = static_cast<QResizeEvent *>(event);
        // Qt marks the first sizing with an invalid old size. Both cases still go on to normal
        // handling.
        if (!resize->oldSize().isValid() || resize->oldSize() == resize->size())
            return QObject::eventFilter(watched, event);
        QPointer<AFLoginWindowController> weakSelf(this);
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->windowDidResize();
        });
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // Completes the click whose press was taken at the top of this function. The event then
        // goes on to its label as usual.
        if (watched == m_accountCountryCodeLabel)
            accountCountryCodeClicked();
        else if (watched == m_phoneCountryCodeLabel)
            phoneCountryCodeClicked();
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        // Only fields listed in m_focusEffectFields get the effect. The event is not consumed, so
        // the line edit still does its own focus work, such as showing the cursor.
        if (field && m_focusEffectFields.contains(field)) {
            if (event->type() == QEvent::FocusIn)
                textFieldDidBeginEditing(field);
            else
                textFieldDidEndEditing(field);
        }
    }
    // The base version returns false, which lets the event reach its target.
    return QObject::eventFilter(watched, event);
}

// ---- remembered credentials, calling-code picker, resize ---------------------------------------

void AFLoginWindowController::loadSavedCredentials()
{
    // Works on an all or nothing basis: both checks must pass and both values must be present
    // before any field is touched, so the form never shows an account without its stored password.
    auto credentials = AFCredentialManager::sharedManager();
    if (!credentials->shouldRememberPassword() || !credentials->hasStoredCredentials())
        return;
    const QString account = credentials->getSavedAccount();
    const std::optional<QString> password = credentials->getSavedPassword();
    // isNull tells a missing account from an empty one, and the optional does the same for the
    // password; an empty but present value is still filled in.
    if (account.isNull() || !password)
        return;
    if (m_accountField)
        m_accountField->setText(account);
    if (m_passwordField)
        m_passwordField->setText(*password);
    if (m_rememberCheckbox)
        m_rememberCheckbox->setChecked(true);
}

void AFLoginWindowController::accountCountryCodeClicked() { showCountryCodeSelector(m_accountCountryCodeLabel); }

void AFLoginWindowController::phoneCountryCodeClicked() { showCountryCodeSelector(m_phoneCountryCodeLabel); }

void AFLoginWindowController::showCountryCodeSelector(QWidget *label)
{
    if (!m_countryCodeWindowController) {
        // Created on the first click and then reused, so the picker keeps its list and search text
        // between showings. It has no parent, which leaves its deletion to the destructor.
        m_countryCodeWindowController = new AFCountryCodeWindowController;
        m_countryCodeWindowController->setDelegate(this);
    }
    // A null label gives an empty rect and no view, in which case the picker opens without being
    // moved.
    m_countryCodeWindowController->showWindowRelativeToRect(label ? bounds(label) : Rect(), label);
}

void AFLoginWindowController::countryCodeWindowControllerDidSelectCountry(AFCountryCodeWindowController *,
                                                                          const QString &, const QString &code)
{
    // One code serves both forms: whichever label opened the picker, both are updated, so
    // switching between account and SMS login keeps the choice.
    m_selectedCountryCode = code;
    if (m_accountCountryCodeLabel)
        m_accountCountryCodeLabel->setText(code);
    if (m_phoneCountryCodeLabel)
        m_phoneCountryCodeLabel->setText(code);
}

// Nothing to undo, as the labels change only when a country is confirmed.
void AFLoginWindowController::countryCodeWindowControllerDidCancel(AFCountryCodeWindowController *) {}

void AFLoginWindowController::windowDidResize()
{
    if (!m_tabButtonContainer || !m_contentView)
        return;
    const Rect current = frame(m_tabButtonContainer);
    const double width = bounds(m_contentView).width;
    // Centres a 210 wide strip in the area right of x = 300. At width 1000 that is (1000 - 300 -
    // 210) / 2 + 300 = 545, with 245 free on each side. The y position is kept.
    setFrameOrigin(m_tabButtonContainer, (width - 300 - 210) / 2 + 300, current.y);
}
