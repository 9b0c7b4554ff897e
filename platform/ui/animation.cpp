/*
 * Turns stated changes of properties and frames into Qt animations that run together.
 * runAnimationGroup() makes a context on the stack, lets the callback add animations to its group,
 * then starts the group, which lives on until it stops and then deletes itself. animate() also
 * records each property animation in a map shared by all groups, so that a newer change can find
 * and cancel the older one. The map has no lock, so calls must stay on one thread.
 */
#include "platform/ui/animation.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHash>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

namespace platform::ui {
namespace {

QEasingCurve curveFor(TimingFunction timing)
{
    switch (timing) {
    case TimingFunction::Linear: return QEasingCurve::Linear;
    case TimingFunction::EaseIn: return QEasingCurve::InCubic;
    case TimingFunction::EaseOut: return QEasingCurve::OutCubic;
    case TimingFunction::EaseInEaseOut: return QEasingCurve::InOutCubic;
    case TimingFunction::Default: break;
    }
    return QEasingCurve::InOutQuad;
}

// Adding 0.5 rounds to the nearest millisecond: 0.0006 s gives int(1.1) = 1. Negative lengths
// become 0.
int milliseconds(double seconds)
{
    return std::max(0, int(seconds * 1000 + 0.5));
}

// The running animation of each (target, property): a new change of the property replaces it, as
// a layer's implicit animation replaces the one in flight, so the last change always wins.
QHash<QPair<const QObject *, QByteArray>, QPointer<QPropertyAnimation>> &runningAnimations()
{
    static QHash<QPair<const QObject *, QByteArray>, QPointer<QPropertyAnimation>> running;
    return running;
}

void cancelRunningAnimation(const QObject *target, const QByteArray &property)
{
    const QPointer<QPropertyAnimation> old = runningAnimations().take(qMakePair(target, property));
    if (!old)
        return;
    // Taking the last animation out stops a running group, so the old group's completion can run
    // right here, before the new change is applied.
    if (QAnimationGroup *group = old->group())
        group->removeAnimation(old);
    if (old->targetObject())
        old->stop();
    old->deleteLater();
}

} // namespace

AnimationContext::AnimationContext() : m_group(new QParallelAnimationGroup(QCoreApplication::instance())) {}

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext &)> &changes,
                                         std::function<void()> completion)
{
    AnimationContext context;
    QParallelAnimationGroup *group = context.m_group;
    if (changes)
        changes(context);
    // Stopped: at the end, or when newer changes replaced all of its animations.
    QObject::connect(group, &QAbstractAnimation::stateChanged, group,
                     [group, completion = std::move(completion)](QAbstractAnimation::State state) {
                         if (state != QAbstractAnimation::Stopped)
                             return;
                         if (completion)
                             completion();
                         group->deleteLater();
                     });
    // A group left empty, as after changes with a duration of 0, lasts 0 ms and stops inside
    // start(). The handler must therefore be connected before, and the completion then runs before
    // this function returns.
    group->start();
}

void AnimationContext::animate(QObject *target, const QByteArray &property, const QVariant &to)
{
    if (!target)
        return;
    // Cancelled even when the new value is set directly; otherwise the old animation's next step
    // would overwrite it.
    cancelRunningAnimation(target, property);
    if (m_duration <= 0) {
        target->setProperty(property.constData(), to);
        return;
    }
    auto *animation = new QPropertyAnimation(target, property);
    animation->setDuration(milliseconds(m_duration));
    animation->setEasingCurve(curveFor(m_timing));
    // Read after the cancel, so the change goes on from the current value: an opacity on its way
    // to 1 and now at 0.6 starts from 0.6.
    animation->setStartValue(target->property(property.constData()));
    animation->setEndValue(to);
    m_group->addAnimation(animation);
    // A target that goes away takes its animation out of the group (the group still completes).
    QObject::connect(target, &QObject::destroyed, animation, [animation] {
        if (QAnimationGroup *group = animation->group())
            group->removeAnimation(animation);
        animation->deleteLater();
    });
    auto &running = runningAnimations();
    for (auto it = running.begin(); it != running.end();)
        it = it.value() ? std::next(it) : running.erase(it);
    running.insert(qMakePair(static_cast<const QObject *>(target), property), animation);
}

void AnimationContext::animateFrame(QWidget *view, const Rect &to)
{
    if (!view)
        return;
    if (m_duration <= 0) {
        setFrame(view, to);
        return;
    }
    const Rect from = frame(view);
    // The QRectF only carries the four numbers of a Rect: halfway along a linear curve, an x going
    // from 0 to 100 is 50.
    auto *animation = new QVariantAnimation;
    animation->setDuration(milliseconds(m_duration));
    animation->setEasingCurve(curveFor(m_timing));
    animation->setStartValue(QRectF(from.x, from.y, from.width, from.height));
    animation->setEndValue(QRectF(to.x, to.y, to.width, to.height));
    QObject::connect(animation, &QVariantAnimation::valueChanged, view,
                     [view = QPointer<QWidget>(view)](const QVariant &value) {
                         if (!view)
                             return;
                         const QRectF r = value.toRectF();
                         setFrame(view, Rect(r.x(), r.y(), r.width(), r.height()));
                     });
    m_group->addAnimation(animation);
}

void AnimationContext::animateFrameOrigin(QWidget *view, double x, double y)
{
    const Rect f = frame(view);
    animateFrame(view, Rect(x, y, f.width, f.height));
}

void animateProperty(QObject *target, const QByteArray &property, const QVariant &to, double seconds,
                     TimingFunction timing, std::function<void()> completion)
{
    // Capturing by reference works because the callback runs before this returns. A null target
    // adds nothing, and the completion still runs.
    AnimationContext::runAnimationGroup(
        [&](AnimationContext &context) {
            context.setDuration(seconds);
            context.setTimingFunction(timing);
            context.animate(target, property, to);
        },
        std::move(completion));
}

} // namespace platform::ui
