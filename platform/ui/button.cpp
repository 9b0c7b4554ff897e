/*
 * Lays out, paints and tracks a push button, and sends its action through a stored handler. A left
 * press goes through mouseDown() to trackMouse(), moves update the highlight, and every way a
 * press can finish (release, hiding, disabling, a new press) meets in endTracking(), which sends
 * the action first and runs the completion second. Painting and the public rectangles share
 * layoutContent(), so what is reported is what is drawn. Handlers may delete the button, so code
 * that runs after one must not touch members unchecked.
 */
#include "platform/ui/button.h"

#include "platform/ui/colors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace platform::ui {
namespace {

constexpr qreal kImageTitleGap = 4;   // between image and title, side by side
constexpr qreal kHuggingGap = 2;      // between image and title, one above the other
constexpr qreal kTitlePadding = 6;    // around a title in the size hint
constexpr qreal kHighlightOpacity = 0.6;
constexpr qreal kDisabledOpacity = 0.45;

} // namespace

Button::Button(QWidget *parent) : QWidget(parent)
{
    // A button never takes the keyboard focus: a click leaves it where it was (the list keeps its
    // arrow keys after a click on back or refresh), and Tab passes it by, as it draws no focus
    // ring. Space presses a button that the code gave the focus.
    setFocusPolicy(Qt::NoFocus);
    // The look does not depend on hovering, so entering and leaving need no repaint.
    setAttribute(Qt::WA_Hover, false);
    setFont(systemFont(13));
}

Button::~Button() = default;

QString Button::title() const
{
    return m_attributedTitle.string();
}

void Button::setTitle(const QString &title)
{
    m_attributedTitle = AttributedString(title);
    updateGeometry();
    update();
}

void Button::setAttributedTitle(const AttributedString &title)
{
    m_attributedTitle = title;
    updateGeometry();
    update();
}

// Alignment, image scaling, hugging and tint do not enter sizeHint(), so their setters repaint
// without calling updateGeometry().
void Button::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void Button::setImage(const Image &image)
{
    m_image = image;
    updateGeometry();
    update();
}

void Button::setImagePosition(ImagePosition position)
{
    m_imagePosition = position;
    updateGeometry();
    update();
}

void Button::setImageScaling(ImageScaling scaling)
{
    m_imageScaling = scaling;
    update();
}

void Button::setImageHugsTitle(bool hugs)
{
    m_imageHugsTitle = hugs;
    update();
}

void Button::setContentTintColor(const QColor &color)
{
    m_contentTintColor = color;
    update();
}

void Button::setAction(QObject *target, const QByteArray &name, ActionHandler handler)
{
    m_target = target;
    // The guarded pointer turns null when the target is destroyed. This flag tells that case, in
    // which nothing is sent, from an action set without a target, which is sent regardless.
    m_hasTarget = target != nullptr;
    m_actionName = name;
    m_handler = std::move(handler);
}

bool Button::sendAction()
{
    if (!m_handler || (m_hasTarget && !m_target))
        return false;
    // The handler may replace the action or delete the button: run a copy.
    const ActionHandler handler = m_handler;
    // The button may be gone after this call, so nothing below reads a member.
    handler(this);
    return true;
}

void Button::performClick()
{
    // sendAction() itself does not look at the enabled state; its callers here and in
    // endTracking() do.
    if (isEnabled())
        sendAction();
}

// ---- tracking ----------------------------------------------------------------------------------

void Button::mouseDown(QMouseEvent *event)
{
    if (isEnabled())
        trackMouse(event);
}

void Button::trackMouse(QMouseEvent *event, std::function<void(bool)> completion)
{
    // A press still being tracked is closed as ended outside, so its completion runs before the
    // new one takes its place.
    if (m_tracking)
        endTracking(false);
    // This returns at once; the move and release handlers carry the tracking on.
    m_tracking = true;
    m_trackingCompletion = std::move(completion);
    m_highlighted = rect().contains(event->position().toPoint());
    update();
}

void Button::endTracking(bool inside)
{
    if (!m_tracking)
        return;
    // The state is cleared before any callback runs. A handler that hides or disables the button
    // comes back into endTracking(), which then returns at once instead of finishing the same
    // press twice.
    m_tracking = false;
    m_highlighted = false;
    update();
    // Taken out of the member first, so that the action can start a new tracking with a completion
    // of its own.
    auto completion = std::move(m_trackingCompletion);
    m_trackingCompletion = nullptr;
    // The action may delete the button; the completion is then dropped.
    QPointer<Button> self(this);
    if (inside && isEnabled())
        sendAction();
    if (completion && self)
        completion(inside);
}

bool Button::event(QEvent *event)
{
    // A disabled widget gets no mouse events from Qt; a disabled button still sees its press.
    if (!isEnabled() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Handled here because QWidget::event() would discard the press of a disabled widget.
            // mouseDown() is virtual, so a subclass can react to it, while the default does
            // nothing.
            mouseDown(mouse);
            return true;
        }
    }
    return QWidget::event(event);
}

void Button::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored event is offered to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    mouseDown(event);
}

void Button::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt reports the second press of a double click as this event instead of a press. Passing it
    // on makes two quick clicks send two actions; when swallowed, no tracking starts and the
    // release that follows is ignored too.
    if (m_ignoresMultiClick) {
        event->accept();
        return;
    }
    mousePressEvent(event);
}

void Button::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        event->ignore();
        return;
    }
    // Qt keeps sending moves to the pressed widget while the button is down, so leaving and coming
    // back are both seen here. Only crossing the edge repaints.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != m_highlighted) {
        m_highlighted = inside;
        update();
    }
}

void Button::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another mouse button leaves the tracking of the primary one running.
    if (event->button() != Qt::LeftButton || !m_tracking) {
        event->ignore();
        return;
    }
    endTracking(rect().contains(event->position().toPoint()));
}

void Button::keyPressEvent(QKeyEvent *event)
{
    // The action goes out on the key press, and auto-repeat is left out so that holding Space
    // sends it once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        performClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Button::hideEvent(QHideEvent *event)
{
    // Without tracking this does nothing; with it, the press ends as outside and no action is
    // sent.
    endTracking(false);
    QWidget::hideEvent(event);
}

void Button::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endTracking(false);
    QWidget::changeEvent(event);
}

// ---- layout and drawing ------------------------------------------------------------------------

bool Button::showsImage() const
{
    return !m_image.isNull() && m_imagePosition != ImagePosition::NoImage;
}

bool Button::showsTitle() const
{
    return !m_attributedTitle.isEmpty() && m_imagePosition != ImagePosition::ImageOnly;
}

QSizeF Button::titleSize() const
{
    return m_attributedTitle.size(font());
}

// A 32x16 image in 16x16 is drawn 16x8 by both proportional modes. In 64x64, ProportionallyDown
// keeps 32x16 while ProportionallyUpOrDown gives 64x32.
QSizeF Button::imageDrawSize(const QSizeF &available) const
{
    const QSizeF natural = m_image.size();
    // An image with a zero side has no aspect ratio to scale by.
    if (natural.isEmpty())
        return {0, 0};
    switch (m_imageScaling) {
    case ImageScaling::None: return natural;
    case ImageScaling::AxesIndependently: return available;
    case ImageScaling::ProportionallyUpOrDown: return natural.scaled(available, Qt::KeepAspectRatio);
    case ImageScaling::ProportionallyDown:
        if (natural.width() > available.width() || natural.height() > available.height())
            return natural.scaled(available, Qt::KeepAspectRatio);
        return natural;
    }
    return natural;
}

// Rectangles that do not apply stay empty, which is how paintEvent() knows what to skip.
Button::Content Button::layoutContent(const QRectF &bounds) const
{
    Content content;
    const bool image = showsImage();
    const bool title = showsTitle();
    const QSizeF text = title ? titleSize() : QSizeF();
    if (image && title && m_imagePosition == ImagePosition::ImageLeft) {
        // The title is served first and the image gets the rest. In 100x20 with a 16x16 image and
        // a text 40 wide, the group is 60 wide and starts at 20; the title starts at 40 and its
        // rectangle runs to the right edge.
        const QSizeF available(std::max<qreal>(0, bounds.width() - text.width() - kImageTitleGap), bounds.height());
        const QSizeF drawn = imageDrawSize(available);
        const qreal width = drawn.width() + kImageTitleGap + text.width();
        const qreal left = bounds.left() + std::max<qreal>(0, (bounds.width() - width) / 2);
        content.image = QRectF(QPointF(left, bounds.top() + (bounds.height() - drawn.height()) / 2), drawn);
        content.title = QRectF(content.image.right() + kImageTitleGap, bounds.top(),
                               std::max<qreal>(0, bounds.right() - content.image.right() - kImageTitleGap),
                               bounds.height());
    } else if (image && title && m_imagePosition == ImagePosition::ImageAbove) {
        const QSizeF available(bounds.width(), std::max<qreal>(0, bounds.height() - text.height() - kHuggingGap));
        const QSizeF drawn = imageDrawSize(available);
        const qreal left = bounds.left() + (bounds.width() - drawn.width()) / 2;
        // In a height of 60 with an image of 20 and a text of 14, hugging centres a group of 36,
        // with the image at 12 and the title at 34. Otherwise the title sits at the bottom from
        // 46, and the image is centred above it at 13.
        if (m_imageHugsTitle) {
            const qreal height = drawn.height() + kHuggingGap + text.height();
            const qreal top = bounds.top() + (bounds.height() - height) / 2;
            content.image = QRectF(QPointF(left, top), drawn);
            content.title = QRectF(bounds.left(), content.image.bottom() + kHuggingGap, bounds.width(), text.height());
        } else {
            content.title = QRectF(bounds.left(), bounds.bottom() - text.height(), bounds.width(), text.height());
            const qreal top = bounds.top() + (content.title.top() - bounds.top() - drawn.height()) / 2;
            content.image = QRectF(QPointF(left, top), drawn);
        }
    } else if (image) {
        const QSizeF drawn = imageDrawSize(bounds.size());
        content.image = QRectF(QPointF(bounds.left() + (bounds.width() - drawn.width()) / 2,
                                       bounds.top() + (bounds.height() - drawn.height()) / 2),
                               drawn);
    } else if (title) {
        content.title = bounds;
    }
    return content;
}

QRectF Button::imageRect() const
{
    return layoutContent(QRectF(rect())).image;
}

QRectF Button::titleRect() const
{
    return layoutContent(QRectF(rect())).title;
}

QSize Button::sizeHint() const
{
    const bool image = showsImage();
    const bool title = showsTitle();
    const QSizeF text = title ? titleSize() : QSizeF(0, 0);
    // The hint takes the image at its natural size, whatever the scaling mode.
    const QSizeF picture = image ? m_image.size() : QSizeF(0, 0);
    QSizeF size;
    if (image && title && m_imagePosition == ImagePosition::ImageLeft)
        size = QSizeF(picture.width() + kImageTitleGap + text.width(), std::max(picture.height(), text.height()));
    else if (image && title && m_imagePosition == ImagePosition::ImageAbove)
        size = QSizeF(std::max(picture.width(), text.width()), picture.height() + kHuggingGap + text.height());
    else if (image)
        size = picture;
    else
        size = text;
    // A 16x16 image left of a 40x14.5 title gives 60x16, and 72x18 with the padding. Fractions are
    // rounded up so that the text is not cut.
    if (title)
        size += QSizeF(2 * kTitlePadding, 2);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize Button::minimumSizeHint() const
{
    // Lets a layout make the button smaller than its content.
    return {0, 0};
}

void Button::paintEvent(QPaintEvent *)
{
    const Content content = layoutContent(QRectF(rect()));
    if (content.image.isEmpty() && content.title.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The opacity covers image and title alike, and the disabled look wins over the highlight.
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    else if (m_highlighted)
        painter.setOpacity(kHighlightOpacity);
    if (!content.image.isEmpty())
        m_image.draw(painter, content.image, m_contentTintColor.isValid() ? m_contentTintColor : labelColor());
    if (!content.title.isEmpty()) {
        // Beside an image the title starts right after it; otherwise it takes the button's alignment.
        Qt::Alignment alignment = Qt::AlignVCenter | (m_alignment & Qt::AlignHorizontal_Mask);
        if (m_imagePosition == ImagePosition::ImageLeft && !content.image.isEmpty())
            alignment = Qt::AlignVCenter | Qt::AlignLeft;
        m_attributedTitle.draw(painter, content.title, font(), labelColor(), alignment);
    }
}

} // namespace platform::ui
