/*
 * Puts theme values on the layers and titles of existing widgets, and builds spacers, box-layout
 * stacks and timed animation groups. The numbers for radius, spacing, text style, shadow and speed
 * are keys that AFUITheme resolves, not final measures. A stack carries its cross-axis alignment
 * as a property on the widget, written when it is created and read when a view is added. No state
 * is kept between calls, and new widgets have no parent, so the caller must place or delete them.
 */
#include "ui/AFUIComponents.h"

#include "platform/ui/animation.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "ui/AFUITheme.h"

#include <QBoxLayout>

using platform::ui::Layer;

namespace {

constexpr qint64 kButtonRadius = 8;
constexpr qint64 kButtonTextStyle = 6;
constexpr qint64 kCardShadowLevel = 2;
constexpr char kStackAlignmentProperty[] = "afStackAlignment";

// Styles the title the button has now, so set the title before applying a button style.
void styleTitle(platform::ui::Button *button, const QColor &color)
{
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = color;
    attributes.font = AFUITheme::fontForTextStyle(kButtonTextStyle);
    button->setAttributedTitle(platform::ui::AttributedString(button->title(), attributes));
}

QWidget *createStack(QBoxLayout::Direction direction, qint64 spacing, Qt::Alignment alignment)
{
    auto *stack = new QWidget;
    auto *layout = new QBoxLayout(direction, stack);
    // Cleared because Qt would otherwise add the style's default margins and inset nested stacks.
    layout->setContentsMargins(0, 0, 0, 0);
    // The cast drops fractions: a theme spacing of 12.8 becomes 12.
    layout->setSpacing(int(AFUITheme::spacingForSize(spacing)));
    // QBoxLayout takes alignment per item and has no default for later ones, so it is remembered
    // here for addArrangedSubview.
    stack->setProperty(kStackAlignmentProperty, int(alignment));
    return stack;
}

} // namespace

void AFUIComponents::applyPrimaryButtonStyle(platform::ui::Button *button)
{
    Layer *layer = Layer::of(button);
    layer->setBackgroundColor(AFUITheme::primaryColor());
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(kButtonRadius));
    styleTitle(button, Qt::white);
}

// Covers each property the primary style sets, so it can be applied over that style.
void AFUIComponents::applySecondaryButtonStyle(platform::ui::Button *button)
{
    Layer *layer = Layer::of(button);
    layer->setBackgroundColor(platform::ui::clearColor());
    layer->setBorderWidth(1);
    layer->setBorderColor(AFUITheme::primaryColor());
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(kButtonRadius));
    styleTitle(button, AFUITheme::primaryColor());
}

void AFUIComponents::applyCardStyle(QWidget *view)
{
    Layer *layer = Layer::of(view);
    layer->setBackgroundColor(AFUITheme::backgroundCard());
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(kButtonRadius));
    layer->setBorderWidth(1);
    layer->setBorderColor(AFUITheme::borderLight());
    applyShadowToView(view, kCardShadowLevel);
}

void AFUIComponents::applyRoundedCornersToView(QWidget *view, qint64 radius)
{
    Layer::of(view)->setCornerRadius(AFUITheme::borderRadiusForSize(radius));
}

void AFUIComponents::applyShadowToView(QWidget *view, qint64 level)
{
    Layer *layer = Layer::of(view);
    const std::optional<platform::ui::Shadow> shadow = AFUITheme::shadowForLevel(level);
    if (!shadow)
        return;
    layer->setShadowColor(shadow->color);
    layer->setShadowOffset(shadow->offset);
    layer->setShadowRadius(shadow->blurRadius);
    // Full layer opacity leaves the strength of the shadow to the alpha of the theme's colour.
    layer->setShadowOpacity(1.0);
}

QWidget *AFUIComponents::createSpacerWithHeight(double height)
{
    auto *spacer = new QWidget;
    // Rounded to whole pixels, 7.5 to 8; the width stays free for the layout to decide.
    spacer->setFixedHeight(qRound(height));
    return spacer;
}

QWidget *AFUIComponents::createSpacerWithWidth(double width)
{
    auto *spacer = new QWidget;
    spacer->setFixedWidth(qRound(width));
    return spacer;
}

QWidget *AFUIComponents::createHorizontalStackWithSpacing(qint64 spacing)
{
    return createStack(QBoxLayout::LeftToRight, spacing, Qt::AlignVCenter);
}

QWidget *AFUIComponents::createVerticalStackWithSpacing(qint64 spacing)
{
    return createStack(QBoxLayout::TopToBottom, spacing, Qt::AlignHCenter);
}

void AFUIComponents::addArrangedSubview(QWidget *stack, QWidget *view)
{
    auto *layout = qobject_cast<QBoxLayout *>(stack->layout());
    // A widget without a box layout gives null here; the view is then not added and still belongs
    // to the caller.
    if (!layout)
        return;
    // An aligned view keeps its own size across the stack instead of stretching. On a box layout
    // without the property the value is 0, which means no alignment, and the view fills the space.
    layout->addWidget(view, 0, Qt::Alignment(stack->property(kStackAlignmentProperty).toInt()));
}

void AFUIComponents::animateView(QWidget *view, qint64 speed,
                                 const std::function<void(platform::ui::AnimationContext &)> &animations,
                                 std::function<void()> completion)
{
    Q_UNUSED(view)
    const double duration = AFUITheme::animationDurationForSpeed(speed);
    platform::ui::AnimationContext::runAnimationGroup(
        [&](platform::ui::AnimationContext &context) {
            // Set before the callback runs, so its changes use the theme's duration unless it sets
            // another one.
            context.setDuration(duration);
            // Calling an empty std::function would throw, hence the check.
            if (animations)
                animations(context);
        },
        std::move(completion));
}
