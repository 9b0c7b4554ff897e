/*
 * Shows one message as a dark rounded box and sizes the widget to the text. The constructor picks
 * one of two modes for good: a child overlay when a host widget is given, or else a top-level
 * window. Set-up and the opacity methods branch on that choice, because an overlay fades through
 * its layer and a window through Qt's window opacity. Calling setupWithMessage again changes the
 * message in place. Showing and positioning are left to the caller.
 */
#include "ui/AFToastWindow.h"

#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "ui/AFToastPlacement.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>

AFToastWindow::AFToastWindow(const QString &message, QWidget *overlayHost)
    : QWidget(overlayHost), m_overlay(overlayHost != nullptr)
{
    setObjectName(QStringLiteral("AFToastWindow"));
    if (!m_overlay) {
        // A tool-tip window: above the others, placed where asked, never activated.
        setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
                       | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // Set in both modes: an overlay gets none of the window flags above, so this attribute is what
    // lets clicks through to the host.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setupWithMessage(message);
}

void AFToastWindow::setupWithMessage(const QString &message)
{
    // The children are made once. Later calls change only text, geometry and mask, so pointers
    // from messageLabel() and contentView() stay valid.
    if (!m_contentView) {
        auto *content = new platform::ui::LayerView(this);
        content->setObjectName(QStringLiteral("contentView"));
        content->layer()->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.8f));
        content->layer()->setCornerRadius(AFToastPlacement::kCornerRadius);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_contentView = content;
        m_messageLabel = new QLabel(content);
        m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
        m_messageLabel->setFont(platform::ui::systemFont(AFToastPlacement::kFontSize));
        m_messageLabel->setAlignment(Qt::AlignCenter);
        m_messageLabel->setWordWrap(true);
        // Markup in a message is shown as typed, which also keeps the label in step with the
        // plain-text measurement below.
        m_messageLabel->setTextFormat(Qt::PlainText);
        m_messageLabel->setAttribute(Qt::WA_TranslucentBackground);
        m_messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette palette = m_messageLabel->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        m_messageLabel->setPalette(palette);
    }
    m_messageLabel->setText(message);
    const QFontMetricsF metrics(m_messageLabel->font());
    const QSizeF measured =
        metrics.boundingRect(QRectF(0, 0, AFToastPlacement::kWindowTextBoxWidth, AFToastPlacement::kWindowTextBoxHeight),
                             Qt::TextWordWrap, message)
            .size();
    const QSizeF size = AFToastPlacement::windowSize(measured);
    // Rounded up so that a fraction never cuts the text: a width of 183.2 becomes 184.
    resize(qCeil(size.width()), qCeil(size.height()));
    m_contentView->setGeometry(rect());
    const double padding = AFToastPlacement::kWindowPadding;
    // As high as the text and as wide as the window less both paddings: at width 240 and padding
    // 20 the label starts at x 20 and is 200 wide. toAlignedRect rounds outwards, so no part of a
    // line is lost.
    m_messageLabel->setGeometry(QRectF(padding, padding, width() - 2 * padding, measured.height()).toAlignedRect());
    if (!m_overlay) {
        // Without a compositor a window cannot be see-through: the mask keeps its corners round.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), AFToastPlacement::kCornerRadius, AFToastPlacement::kCornerRadius);
        // Rebuilt on each call because it follows rect(); a mask kept from a shorter message would
        // cut off a longer one.
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
}

qreal AFToastWindow::toastOpacity() const
{
    // The cast is there because this method is const and Layer::of is given a non-const widget;
    // only the opacity is read.
    return m_overlay ? platform::ui::Layer::of(const_cast<AFToastWindow *>(this))->opacity() : windowOpacity();
}

void AFToastWindow::setToastOpacity(qreal opacity)
{
    if (m_overlay)
        platform::ui::Layer::of(this)->setOpacity(opacity);
    else
        setWindowOpacity(opacity);
}

// Animates the same value that setToastOpacity sets and toastOpacity reads, so the three can be
// mixed. The property is looked up by name: "opacity" on the layer, "windowOpacity" on the widget.
void AFToastWindow::fadeTo(qreal to, double seconds, std::function<void()> completion)
{
    if (m_overlay)
        platform::ui::animateProperty(platform::ui::Layer::of(this), "opacity", to, seconds,
                                      platform::ui::TimingFunction::Default, std::move(completion));
    else
        platform::ui::animateProperty(this, "windowOpacity", to, seconds, platform::ui::TimingFunction::Default,
                                      std::move(completion));
}
