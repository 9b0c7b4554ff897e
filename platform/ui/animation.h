#pragma once

#include "platform/ui/frame.h"

#include <QByteArray>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class QParallelAnimationGroup;

// Animations in the manner of AppKit's animation context: set a duration and a timing function,
// state the changes, and every change becomes an animation from the current value to the new one,
// all running together; an optional completion runs when they have finished.
//
//     AnimationContext::runAnimationGroup([&](AnimationContext &context) {
//         context.setDuration(0.35);
//         context.setTimingFunction(TimingFunction::EaseOut);
//         context.animate(Layer::of(card), "opacity", 1.0);
//         context.animate(Layer::of(card), "scale", 1.0);
//     });
//
// Any Qt property can be animated (layer.h makes the layer's styling properties); frames are
// animated in bottom-left coordinates. A duration of 0 applies the changes at once. A new change of
// a property replaces the animation of that property still in flight (from its current value), so
// the last change wins; a group whose animations were all replaced ends and runs its completion.

namespace platform::ui {

enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

class AnimationContext {
public:
    static void runAnimationGroup(const std::function<void(AnimationContext &)> &changes,
                                  std::function<void()> completion = {});

    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    TimingFunction timingFunction() const { return m_timing; }
    void setTimingFunction(TimingFunction timing) { m_timing = timing; }

    void animate(QObject *target, const QByteArray &property, const QVariant &to);
    void animateFrame(QWidget *view, const Rect &to);
    void animateFrameOrigin(QWidget *view, double x, double y);

private:
    AnimationContext();
    double m_duration = 0.25; // AppKit's default
    TimingFunction m_timing = TimingFunction::Default;
    QParallelAnimationGroup *m_group;
};

// One property animation from its current value; returns at once. The completion runs when the
// animation ends (also when the target goes away first).
void animateProperty(QObject *target, const QByteArray &property, const QVariant &to, double seconds,
                     TimingFunction timing = TimingFunction::Default, std::function<void()> completion = {});

} // namespace platform::ui
