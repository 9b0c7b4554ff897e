// The login window's control factories (labels, boxes, input containers, text fields), the login
// button's style and hover effects, and the focus effects of the text fields.
#include "account/windows/AFLoginWindowController.h"

#include "account/windows/AFTextButton.h"
#include "platform/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/tracking.h"
#include "ui/AFUITheme.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

using namespace platform::ui;

namespace {

// The input container's fill follows the appearance whenever it changes.
class InputContainerView : public LayerView {
public:
    // Resolves the fill once at construction, so the view has the right colour before any change
    // event arrives.
    explicit InputContainerView(const Rect &frame) : LayerView(frame) { resolveFill(); }

protected:
    void changeEvent(QEvent *event) override
    {
        // A switch of appearance can reach a widget as either a palette or a style change, so both
        // trigger the refresh. The base class still receives every event.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            resolveFill();
        LayerView::changeEvent(event);
    }

private:
    // Reads the colours afresh on each call instead of caching them. Only the fill is redone; the
    // border colour set in createInputContainerWithFrame() is left as it was.
    void resolveFill() { layer()->setBackgroundColor(isDarkAppearance() ? controlBackgroundColor() : QColor(Qt::white)); }
};

// Sets three roles because widgets draw text with different ones: labels and check boxes use
// WindowText, push buttons ButtonText and line edits Text. The palette is edited as a copy, so it
// has to be set back.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace
// ---- factories -------------------------------------------------------------------------------

QLabel *AFLoginWindowController::createLabel(const QString &text, const QFont &font, const QColor &color)
{
    // Returned without a parent, so the caller must parent it. Until then nothing owns the label,
    // and showing it would open a separate window.
    auto *label = new QLabel(text);
    label->setFont(font);
    setTextColor(label, color);
    label->setAutoFillBackground(false);
    // Turns off QLabel's default link handling as well as selection, leaving the label as plain
    // display text.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// Like createLabel(), returns a widget without a parent; the caller also sets the object name,
// frame and any connection.
QCheckBox *AFLoginWindowController::createCheckboxWithTitle(const QString &title)
{
    auto *box = new QCheckBox(title);
    box->setFont(systemFont(13));
    setTextColor(box, secondaryLabelColor());
    return box;
}

// Returns a box without a parent whose frame is already set. A caller that reparents it with
// setParent() must set the frame again, as place() does.
QWidget *AFLoginWindowController::createInputContainerWithFrame(const Rect &frame)
{
    auto *container = new InputContainerView(frame);
    Layer *layer = container->layer();
    layer->setCornerRadius(6);
    layer->setBorderWidth(1);
    layer->setBorderColor(colorWithWhite(0.85));
    return container;
}

// Makes a frameless line edit whose look comes from its layer: Qt's own frame, the macOS focus
// ring and the Base fill are all switched off. The caller has to give it a parent and a frame.
QLineEdit *AFLoginWindowController::createTextFieldWithPlaceholder(const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setFont(AFUITheme::fontForTextStyle(6));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, AFUITheme::textPrimary());
    palette.setColor(QPalette::PlaceholderText, AFUITheme::textTertiary());
    field->setPalette(palette);
    Layer *layer = Layer::of(field);
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(4));
    layer->setBackgroundColor(AFUITheme::backgroundTertiary());
    layer->setBorderWidth(1);
    layer->setBorderColor(AFUITheme::borderLight());
    // An empty placeholder leaves the field's placeholder untouched.
    if (!placeholder.isEmpty())
        field->setPlaceholderText(placeholder);
    return field;
}

// Starts from the plain field and overrides its corners, fill, border, font and text colours. The
// missing frame, hidden focus ring and transparent Base carry over from
// createTextFieldWithPlaceholder().
QLineEdit *AFLoginWindowController::createModernTextFieldWithPlaceholder(const QString &placeholder)
{
    QLineEdit *field = createTextFieldWithPlaceholder(placeholder);
    Layer *layer = Layer::of(field);
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(8));
    layer->setBackgroundColor(AFUITheme::backgroundCard());
    layer->setBorderWidth(1.5);
    layer->setBorderColor(colorWithAlpha(AFUITheme::borderLight(), 0.6));
    field->setFont(systemFont(14));
    // Starts from the field's current palette, so the transparent Base set by the plain factory is
    // kept.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, AFUITheme::textPrimary());
    palette.setColor(QPalette::PlaceholderText, colorWithAlpha(AFUITheme::textSecondary(), 0.7));
    field->setPalette(palette);
    return field;
}

// ---- the login button ------------------------------------------------------------------------

void AFLoginWindowController::styleLoginButton(AFTextButton *button)
{
    // A null button is ignored. Each call on a real one adds another gradient sublayer and another
    // tracking area, so style a button once.
    if (!button)
        return;
    Layer *layer = Layer::of(button);
    layer->setBackgroundColor(AFUITheme::primaryColor());
    layer->setCornerRadius(12);
    layer->setBorderWidth(0);
    layer->setShadowColor(AFUITheme::primaryColor());
    layer->setShadowOpacity(0.25);
    layer->setShadowOffset(QSizeF(0, 4));
    layer->setShadowRadius(12);
    // Index 0 puts the gradient beneath any other sublayers of the button.
    Layer *gradientLayer = layer->insertSublayer(0);
    // The bounds are copied once, so the button needs its final frame before styling. Both
    // callers, createCommonControls() and setupLoginButton(), set it first.
    gradientLayer->setFrame(bounds(button));
    Gradient gradient;
    gradient.colors = {AFUITheme::primaryColor(), colorWithAlpha(AFUITheme::primaryColor(), 0.9),
                       AFUITheme::primaryDarkColor()};
    // Locations pair with the colours by index: the full primary colour at 0, its 0.9-alpha form
    // halfway and the dark one at 1. The x of both end points is 0, so the blend runs along the
    // height only.
    gradient.locations = {0, 0.5, 1.0};
    gradient.startPoint = QPointF(0, 0);
    gradient.endPoint = QPointF(0, 1);
    gradientLayer->setGradient(gradient);
    gradientLayer->setCornerRadius(12);
    addModernHoverEffectsToButton(button);
    // updateLoginButtonTitle() writes to m_loginButton whatever button is being styled, so any
    // other button must not reach it.
    if (button == m_loginButton)
        updateLoginButtonTitle(button->text());
}

void AFLoginWindowController::addModernHoverEffectsToButton(AFTextButton *button)
{
    // The button travels in the area's data as a QObject pointer, a type QVariant supports
    // directly, so a reader has to cast it back. The "button" key separates these areas from the
    // country-code labels, which carry "type".
    auto *area = new TrackingArea(button, bounds(button),
                                  TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow
                                      | TrackingArea::InVisibleRect,
                                  {{QStringLiteral("button"), QVariant::fromValue<QObject *>(button)}});
    area->setEnteredHandler([this](TrackingArea &a) { mouseEntered(a); });
    area->setExitedHandler([this](TrackingArea &a) { mouseExited(a); });
}

void AFLoginWindowController::updateLoginButtonTitle(const QString &title)
{
    // Does nothing until the login button has been created.
    if (!m_loginButton)
        return;
    m_loginButton->setFont(AFUITheme::fontForTextStyle(5));
    m_loginButton->setAttributedTitle(title, Qt::white);
}

// ---- focus effects ---------------------------------------------------------------------------

void AFLoginWindowController::setupModernTextFieldEffects()
{
    // The job holds a QPointer rather than a raw this. If the controller is destroyed before the
    // job runs, the pointer turns null and the job returns.
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        // The members are read when the job runs, not when it is requested. A field that has not
        // been built is null and skipped.
        for (QLineEdit *field :
             {weakSelf->m_accountField, weakSelf->m_passwordField, weakSelf->m_phoneField, weakSelf->m_smsCodeField})
            if (field)
                weakSelf->addModernFocusEffectsToTextField(field);
    });
}

void AFLoginWindowController::addModernFocusEffectsToTextField(QLineEdit *field)
{
    // The list makes repeated calls harmless: a field already in it is not connected a second
    // time.
    if (!field || m_focusEffectFields.contains(field))
        return;
    m_focusEffectFields << field;
    // Drops the pointer when the field dies. Otherwise a new field allocated at the same address
    // would look registered and get no effects. Only the pointer's value is used, since the
    // QLineEdit part is already gone when destroyed fires.
    connect(field, &QObject::destroyed, this, [this, field] { m_focusEffectFields.removeAll(field); });
    // QLineEdit has no signal for gaining focus, so the controller has to see the field's focus
    // events through its event filter.
    field->installEventFilter(this);
}

void AFLoginWindowController::textFieldDidBeginEditing(QLineEdit *field)
{
    Layer *layer = Layer::of(field);
    // Shadow colour and offset are set at once, outside the animation; the shadow itself fades in
    // with the opacity below.
    layer->setShadowColor(AFUITheme::primaryColor());
    layer->setShadowOffset(QSizeF(0, 3));
    // The block captures the local layer pointer by reference, so it relies on being run before
    // this method returns.
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(AFUITheme::animationDurationForSpeed(150));
        context.animate(layer, "borderWidth", 2.5);
        context.animate(layer, "borderColor", AFUITheme::primaryColor());
        context.animate(layer, "shadowOpacity", 0.2);
        context.animate(layer, "shadowRadius", 12.0);
    });
    // Applied outside the group, so the fill changes at once while the border and shadow animate.
    layer->setBackgroundColor(colorWithAlpha(AFUITheme::backgroundCard(), 1.0));
}

void AFLoginWindowController::textFieldDidEndEditing(QLineEdit *field)
{
    Layer *layer = Layer::of(field);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(AFUITheme::animationDurationForSpeed(150));
        // Width 1 and borderLight() are the values createTextFieldWithPlaceholder() gives a field,
        // so a field from that factory gets its resting border back.
        context.animate(layer, "borderWidth", 1.0);
        context.animate(layer, "borderColor", AFUITheme::borderLight());
        // Zero opacity is enough to hide the shadow, so its colour, offset and radius can stay as
        // textFieldDidBeginEditing() left them.
        context.animate(layer, "shadowOpacity", 0.0);
    });
}
