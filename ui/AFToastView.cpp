/*
 * Lays a coloured message banner over a parent widget and removes it after a while. showMessage
 * builds the toast on the main queue and chains fade-in, wait and fade-out, each begun when the
 * one before ends. m_message keeps the full text while the label may hold a shortened one, so
 * every layout starts again from the whole message.
 */
#include "ui/AFToastView.h"

#include "platform/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "ui/AFMainQueueScheduler.h"
#include "ui/AFToastPlacement.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>

AFToastView::AFToastView(QWidget *parent) : platform::ui::LayerView(parent)
{
    setObjectName(QStringLiteral("AFToastView"));
    setupUI();
}

void AFToastView::setupUI()
{
    // These colours stand only until setMessage puts in those of a style.
    layer()->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.8f));
    layer()->setCornerRadius(AFToastPlacement::kCornerRadius);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setFont(platform::ui::systemFont(AFToastPlacement::kFontSize));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_messageLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    // Plain text shows markup in a message as typed, which also matches the width that
    // layoutInParent measures.
    m_messageLabel->setTextFormat(Qt::PlainText);
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_messageLabel->setPalette(palette);
}

void AFToastView::setMessage(const QString &message, int style)
{
    m_style = style;
    m_message = message;
    const AFToastAppearance appearance = AFToastPlacement::appearanceForStyle(style);
    layer()->setBackgroundColor(appearance.background);
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, appearance.text);
    m_messageLabel->setPalette(palette);
    m_messageLabel->setText(message);
    // Before attachTo there is no parent and this does nothing; attachTo then does the first
    // layout.
    layoutInParent();
}

void AFToastView::attachTo(QWidget *parentView)
{
    setParent(parentView);
    // The filter lets the banner follow the parent's size without the parent knowing about it.
    parentView->installEventFilter(this);
    layoutInParent();
    raise();
    // setParent hides a widget, so it has to be shown again.
    show();
}

void AFToastView::layoutInParent()
{
    QWidget *parentView = parentWidget();
    if (!parentView)
        return;
    const QFontMetricsF metrics(m_messageLabel->font());
    const QRectF frame = AFToastPlacement::bannerFrame(parentView->size(), metrics.horizontalAdvance(m_message));
    // toAlignedRect rounds outwards, so the whole-pixel geometry covers all of a fractional frame.
    setGeometry(frame.toAlignedRect());
    // A message too long for the widest banner ends in an ellipsis.
    const double textWidth = AFToastPlacement::bannerTextWidth(frame.width());
    // A message measuring 500 gets a banner of 400 and is cut to 368; one measuring 100 has 168 to
    // itself and stays whole.
    m_messageLabel->setText(metrics.elidedText(m_message, Qt::ElideRight, textWidth));
    m_messageLabel->setGeometry(QRectF(AFToastPlacement::kBannerSidePadding, AFToastPlacement::kBannerEndPadding,
                                       textWidth, frame.height() - 2 * AFToastPlacement::kBannerEndPadding)
                                    .toAlignedRect());
}

bool AFToastView::eventFilter(QObject *watched, QEvent *event)
{
    // The parent already has its new size when Qt sends this event, so the layout can read it
    // directly.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        layoutInParent();
    // The event is only watched here; the base class decides whether it goes on to the parent.
    return platform::ui::LayerView::eventFilter(watched, event);
}

void AFToastView::showMessage(const QString &message, int style, double duration, QWidget *parentView)
{
    if (message.isNull() || !parentView)
        return;
    // The parent may be destroyed before the main queue gets to the block, and the QPointer then
    // reads null.
    QPointer<QWidget> parent(parentView);
    platform::runOnMain([message, style, duration, parent] {
        if (!parent)
            return;
        QPointer<AFToastView> toast = new AFToastView();
        toast->setMessage(message, style);
        toast->attachTo(parent);
        platform::ui::Layer *layer = toast->layer();
        layer->setOpacity(0);
        // The wait starts when the fade-in has ended, so a toast with a duration of 2 s is there
        // for about 2.6 s in all.
        platform::ui::animateProperty(layer, "opacity", 1.0, AFToastPlacement::kFadeSeconds,
                                      platform::ui::TimingFunction::EaseOut, [toast, duration] {
            // The parent deletes the toast along with itself, which can happen between any two
            // steps, so each step tests the pointer again.
            if (!toast)
                return;
            AFMainQueueScheduler::after(AFMainQueueScheduler::fromSeconds(duration), [toast] {
                if (!toast)
                    return;
                platform::ui::animateProperty(toast->layer(), "opacity", 0.0, AFToastPlacement::kFadeSeconds,
                                              platform::ui::TimingFunction::EaseIn, [toast] {
                    if (toast)
                        toast->deleteLater();
                });
            });
        });
    });
}

// The four shorthands take their duration from durationForStyle, so a change there reaches them
// all.
void AFToastView::showInfo(const QString &message, QWidget *parentView)
{
    showMessage(message, AFToastStyleInfo, AFToastPlacement::durationForStyle(AFToastStyleInfo), parentView);
}

void AFToastView::showSuccess(const QString &message, QWidget *parentView)
{
    showMessage(message, AFToastStyleSuccess, AFToastPlacement::durationForStyle(AFToastStyleSuccess), parentView);
}

void AFToastView::showWarning(const QString &message, QWidget *parentView)
{
    showMessage(message, AFToastStyleWarning, AFToastPlacement::durationForStyle(AFToastStyleWarning), parentView);
}

void AFToastView::showError(const QString &message, QWidget *parentView)
{
    showMessage(message, AFToastStyleError, AFToastPlacement::durationForStyle(AFToastStyleError), parentView);
}
