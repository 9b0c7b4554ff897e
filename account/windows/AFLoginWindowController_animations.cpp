// The login window's animations: the card's entrance, the two sides sliding in, and the change
// from one mode's container to another's.
#include "account/windows/AFLoginWindowController.h"

#include "platform/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"
#include "ui/AFUITheme.h"

#include <QWidget>

using namespace platform::ui;

// ---- animations ------------------------------------------------------------------------------

void AFLoginWindowController::performPageLoadAnimation()
{
    if (!m_mainContentView)
        return;
    Layer *card = Layer::of(m_mainContentView);
    // The start values go in before the group begins, because each animate() call names just its
    // end value. The card therefore grows from 95% to full size while it fades in.
    card->setOpacity(0);
    card->setScale(0.95);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(AFUITheme::animationDurationForSpeed(350));
        context.setTimingFunction(TimingFunction::EaseOut);
        context.animate(card, "opacity", 1.0);
        context.animate(card, "scale", 1.0);
    });
    // The delayed blocks can run after the controller is gone, so they hold a QPointer, which
    // reads null by then, and do not capture `this`.
    QPointer<AFLoginWindowController> weakSelf(this);
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(100), [weakSelf] {
        if (weakSelf)
            weakSelf->performLeftBrandingAnimation();
    });
    // The form side starts 100 ms after the branding side. Each slide takes 250 ms, so they
    // overlap: the first runs from 100 to 350 ms, the second from 200 to 450 ms.
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(200), [weakSelf] {
        if (weakSelf)
            weakSelf->performRightContentAnimation();
    });
}

namespace {
// Slides a view's layer in from `fromX` points beside its place while it fades in.
void slideIn(QWidget *view, double fromX)
{
    if (!view)
        return;
    Layer *layer = Layer::of(view);
    layer->setTranslation(QPointF(fromX, 0));
    layer->setOpacity(0);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(0.25);
        context.setTimingFunction(TimingFunction::EaseOut);
        context.animate(layer, "translation", QPointF(0, 0));
        context.animate(layer, "opacity", 1.0);
    });
}
} // namespace

void AFLoginWindowController::performLeftBrandingAnimation() { slideIn(m_leftDecorationView, -100); }

void AFLoginWindowController::performRightContentAnimation() { slideIn(m_rightContentView, 100); }

// The mode being left is ignored; whichever container is visible counts as the outgoing one.
void AFLoginWindowController::performModeTransitionAnimation(qint64, qint64 toMode)
{
    if (!m_rightContentView)
        return;
    for (const QString &identifier : {QStringLiteral("1000"), QStringLiteral("1001"), QStringLiteral("1002")}) {
        QWidget *container = formChildWithIdentifier(identifier);
        if (!container || container->isHidden())
            continue;
        Layer *layer = Layer::of(container);
        // This moves and fades the layer only. The widget itself is not hidden here.
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.15);
            context.animate(layer, "opacity", 0.0);
            context.animate(layer, "translation", QPointF(0, -20));
        });
    }
    QPointer<AFLoginWindowController> weakSelf(this);
    // The 150 ms delay equals the 0.15 s fade-out, so the new container starts to appear as the
    // old one finishes. Change both together.
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(150), [weakSelf, toMode] {
        if (!weakSelf)
            return;
        // The identifier is derived from the mode: mode 2 gives "1002", the SMS container. A mode
        // without a container finds nothing, and the block ends there.
        QWidget *target = weakSelf->formChildWithIdentifier(QString::number(1000 + toMode));
        if (!target)
            return;
        target->show();
        Layer *layer = Layer::of(target);
        // Resetting opacity and offset also covers a target that the loop above has just faded
        // out, as when the mode did not change.
        layer->setOpacity(0);
        layer->setTranslation(QPointF(0, 20));
        AnimationContext::runAnimationGroup([&](AnimationContext &context) {
            context.setDuration(0.25);
            context.setTimingFunction(TimingFunction::EaseOut);
            context.animate(layer, "opacity", 1.0);
            context.animate(layer, "translation", QPointF(0, 0));
        });
    });
}
