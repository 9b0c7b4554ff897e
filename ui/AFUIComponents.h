#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;

namespace platform::ui {
class AnimationContext;
class Button;
} // namespace platform::ui

// Styling of plain controls from the theme, and small builders: spacers, stacks and an animation
// group. Every colour, radius, spacing, shadow, font and duration comes from AFUITheme.
class AFUIComponents {
public:
    // Primary-coloured background, radius 8, the current title in white in text style 6. A later
    // plain title replaces the styled one.
    static void applyPrimaryButtonStyle(platform::ui::Button *button);
    // Clear background, 1-point primary border, radius 8, the current title in the primary colour.
    static void applySecondaryButtonStyle(platform::ui::Button *button);
    // Card background, radius 8, 1-point light border, the level-2 shadow.
    static void applyCardStyle(QWidget *view);
    static void applyRoundedCornersToView(QWidget *view, qint64 radius);
    // The theme's shadow of that level on the view's layer (opacity 1); a level without shadow
    // leaves the layer without one.
    static void applyShadowToView(QWidget *view, qint64 level);

    // Plain views fixed to that many points in one dimension.
    static QWidget *createSpacerWithHeight(double height);
    static QWidget *createSpacerWithWidth(double width);
    // Stacks: a view with a box layout; the horizontal one centres its views vertically, the
    // vertical one horizontally.
    static QWidget *createHorizontalStackWithSpacing(qint64 spacing);
    static QWidget *createVerticalStackWithSpacing(qint64 spacing);
    // Appends a view to a stack made above, aligned on the stack's cross axis.
    static void addArrangedSubview(QWidget *stack, QWidget *view);

    // An animation group lasting the theme's duration for `speed`: `animations` states the changes
    // (each becomes an animation), `completion` runs when the group ends. Either may be empty.
    static void animateView(QWidget *view, qint64 speed, const std::function<void(platform::ui::AnimationContext &)> &animations,
                            std::function<void()> completion);
};
