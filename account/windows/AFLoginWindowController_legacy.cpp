// Earlier layouts of the login window, kept but not called by the window: the plain decoration
// side, the account/SMS switch of the form side, the password-visibility toggle and an alert.
#include "account/windows/AFLoginWindowController.h"

#include "account/windows/AFTextButton.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace platform::ui;

// Builds the panel from the back to the front: gradient, rings, then the two text lines. Without
// the main content view nothing is built.
void AFLoginWindowController::setupLeftDecoration()
{
    if (!m_mainContentView)
        return;
    auto *panel = new LayerView(Rect(0, 0, 300, 640), m_mainContentView);
    setAutoresizingMask(panel, Autoresizing::MaxXMargin);
    Layer *layer = panel->layer();
    layer->setBackgroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.98f));
    Layer *gradient = layer->addSublayer();
    gradient->setFrame(Rect(0, 0, 300, 640));
    // The gradient stretches with the panel in both directions, so it keeps covering the panel
    // when its size changes.
    gradient->setAutoresizingMask(AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    Gradient fill;
    fill.colors = {QColor::fromRgbF(0.7f, 0.85f, 1.0f, 0.5f), QColor::fromRgbF(0.9f, 0.7f, 1.0f, 0.5f)};
    // The start and end points are opposite corners in unit coordinates, which makes the blend run
    // along the diagonal.
    fill.startPoint = QPointF(0, 1);
    fill.endPoint = QPointF(1, 0);
    gradient->setGradient(fill);
    auto *group = new QWidget(panel);
    setFrame(group, Rect(75, 150, 150, 150));
    const struct {
        double size;
        QColor color;
    } rings[] = {{150, QColor::fromRgbF(0.5f, 0.8f, 1.0f, 0.5f)},
                 {100, QColor::fromRgbF(1.0f, 0.7f, 0.8f, 0.5f)},
                 {50, QColor(Qt::white)}};
    // The largest ring comes first, because later siblings are stacked above earlier ones and a
    // big ring would cover the small ones.
    for (const auto &ring : rings) {
        // Centres each ring in the 150-point group: size 100 gives an offset of (150 - 100) / 2 =
        // 25 and a corner radius of 50, which makes the square a circle.
        auto *circle = new LayerView(Rect((150 - ring.size) / 2, (150 - ring.size) / 2, ring.size, ring.size), group);
        circle->layer()->setBackgroundColor(ring.color);
        circle->layer()->setCornerRadius(ring.size / 2);
    }
    QLabel *title = createLabel(QStringLiteral("安全存储"), systemFont(20, QFont::Medium), labelColor());
    title->setParent(panel);
    title->setAlignment(Qt::AlignCenter);
    setFrame(title, Rect(20, 100, 240, 30));
    QLabel *line = createLabel(QStringLiteral("加密存储，多重加固，严守隐私不外泄"), systemFont(12), secondaryLabelColor());
    line->setParent(panel);
    line->setAlignment(Qt::AlignCenter);
    setFrame(line, Rect(20, 70, 240, 20));
    addSubview(m_mainContentView, panel);
}

// Brings tabs, indicator, input rows and button in line with m_currentMode. Mode 1 shows the
// account form; every other value, 0 included, shows the SMS form.
void AFLoginWindowController::updateRightLoginArea()
{
    updateTabButtonState(m_accountTabButton, m_currentMode == 1);
    updateTabButtonState(m_smsTabButton, m_currentMode != 1);
    if (m_tabIndicator) {
        const Rect current = frame(m_tabIndicator);
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.25);
            // Only the horizontal origin moves, to 0 or 150; the current y is passed back so that
            // the indicator stays on its line.
            context.animateFrameOrigin(m_tabIndicator, m_currentMode == 1 ? 0 : 150, current.y);
        });
    }
    // A message about the form being left would make no sense above the other one.
    clearError();
    const bool account = m_currentMode == 1;
    // The cast gives the list a single element type. Rows that were not created are null and are
    // skipped.
    for (QWidget *view : {m_accountInputContainer, m_passwordInputContainer, static_cast<QWidget *>(m_rememberCheckbox)})
        if (view)
            view->setVisible(account);
    for (QWidget *view : {m_phoneInputContainer, m_smsCodeInputContainer})
        if (view)
            view->setVisible(!account);
    updateLoginButtonTitle(QStringLiteral("登录"));
    if (m_loginButton)
        m_loginButton->setEnabled(true);
    setupBottomLinks();
}

// Takes existing links away and creates none. Deleting a null pointer does nothing, so the call
// may be repeated.
void AFLoginWindowController::setupBottomLinks()
{
    if (m_bottomLinks)
        removeFromSuperview(m_bottomLinks);
    delete m_bottomLinks.data();
    m_bottomLinks = nullptr;
}

// Replaces the password field by a new one with the opposite echo mode. Text, frame and the
// settings made below carry over; connections or properties attached to the old field end with it.
void AFLoginWindowController::togglePasswordVisibility()
{
    if (!m_passwordField || !m_passwordInputContainer)
        return;
    // Echo mode, frame and text must be read before the old field is deleted further down.
    const bool wasSecure = m_passwordField->echoMode() == QLineEdit::Password;
    const Rect fieldFrame = frame(m_passwordField);
    const QString text = m_passwordField->text();
    auto *replacement = new QLineEdit(m_passwordInputContainer);
    replacement->setEchoMode(wasSecure ? QLineEdit::Normal : QLineEdit::Password);
    replacement->setFrame(false);
    replacement->setFont(systemFont(14));
    replacement->setPlaceholderText(QStringLiteral("密码"));
    replacement->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = replacement->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    replacement->setPalette(palette);
    replacement->setText(text);
    setFrame(replacement, fieldFrame);
    // The member is pointed at the replacement straight after the delete, so that accountLogin and
    // later toggles read the field that is on screen.
    delete m_passwordField;
    m_passwordField = replacement;
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    replacement->show();
    if (!m_showPasswordButton)
        return;
    // The icon stands for the next click: once the password has become readable, the button offers
    // to hide it.
    const QString icon = wasSecure ? QStringLiteral("hide.svg") : QStringLiteral("display.svg");
    const QPixmap image = loadSVGIcon(icon, QSizeF(16, 16));
    if (!image.isNull()) {
        m_showPasswordButton->setIcon(image);
        // Clears a glyph that an earlier toggle may have set as a fallback, which would otherwise
        // stand beside the icon.
        m_showPasswordButton->setText(QString());
    } else {
        m_showPasswordButton->setText(wasSecure ? QStringLiteral("👁🗨") : QStringLiteral("👁"));
    }
}

void AFLoginWindowController::showAlert(const QString &message)
{
    auto alert = std::make_shared<Alert>();
    alert->setAlertStyle(AlertStyle::Informational);
    alert->setMessageText(QStringLiteral("Halvern"));
    alert->setInformativeText(message);
    alert->addButtonWithTitle(QStringLiteral("确定"));
    // The handler's copy of the shared pointer keeps the alert alive for as long as the handler
    // itself is kept; the local pointer ends with this method.
    alert->beginSheetModalForWindow(m_window, [alert](int) {});
}
