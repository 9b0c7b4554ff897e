/*
 * Places widgets by fractional frames whose y axis runs upwards from the parent's bottom edge, or
 * downwards in a flipped parent, and turns them into Qt's whole-pixel geometry. Each placed widget
 * carries its frame and the parent size that frame refers to as dynamic properties. setFrame()
 * stores both, has the parent watched for resizes and applies the geometry. When the parent is
 * resized, layoutSubviews() shares out the difference by the autoresizing mask, stores the new
 * pair and then has the constraints solved. Top-level windows use the primary screen's height for
 * the flip.
 */
#include "platform/ui/frame.h"

#include "platform/ui/layout_engine_p.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

// Its absence marks a child that layoutSubviews() leaves where Qt put it.
constexpr char kFrameProperty[] = "_halvern_frame";           // QRectF: x, y, width, height
constexpr char kParentSizeProperty[] = "_halvern_parentSize"; // QSizeF the frame refers to
constexpr char kMaskProperty[] = "_halvern_autoresizing";
constexpr char kFlippedProperty[] = "_halvern_flipped";

class SubviewLayoutFilter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // By the time the event arrives the widget already has its new size, so the children can
        // be laid out from it. The event itself goes on to the widget.
        if (event->type() == QEvent::Resize && watched->isWidgetType())
            layoutSubviews(static_cast<QWidget *>(watched));
        return false;
    }
};

SubviewLayoutFilter *layoutFilter()
{
    static auto *filter = new SubviewLayoutFilter; // lives for the process
    return filter;
}

std::optional<Rect> storedFrame(const QWidget *view)
{
    const QVariant value = view->property(kFrameProperty);
    if (!value.isValid())
        return std::nullopt;
    const QRectF r = value.toRectF();
    return Rect(r.x(), r.y(), r.width(), r.height());
}

void storeFrame(QWidget *view, const Rect &frame, QSizeF parentSize)
{
    view->setProperty(kFrameProperty, QRectF(frame.x, frame.y, frame.width, frame.height));
    view->setProperty(kParentSizeProperty, parentSize);
}

// The height a child's frame is flipped against; 0 for a flipped parent (no flip).
double flipHeight(const QWidget *view)
{
    const QWidget *parent = view->parentWidget();
    if (!parent || view->isWindow())
        return screenHeight();
    return isFlipped(parent) ? -1 : parent->height();
}

// A negative flip height marks a flipped parent, where y already runs downwards. Mirroring the
// frame about 0 first cancels the flip: y 20 with height 30 goes in as y -50 and comes out as top
// 50 - 30 = 20.
QRect geometryFor(const QWidget *view, const Rect &frame)
{
    const double h = flipHeight(view);
    if (h < 0)
        return toQtGeometry(Rect(frame.x, -frame.maxY(), frame.width, frame.height), 0);
    return toQtGeometry(frame, h);
}

Rect frameFor(const QWidget *view, const QRect &geometry)
{
    const double h = flipHeight(view);
    if (h < 0) {
        const Rect r = fromQtGeometry(geometry, 0);
        return Rect(r.x, -r.maxY(), r.width, r.height);
    }
    return fromQtGeometry(geometry, h);
}

// A window or an orphan gets an invalid size, which layoutSubviews() takes as having nothing to
// resize from.
QSizeF parentSizeOf(const QWidget *view)
{
    const QWidget *parent = view->parentWidget();
    return parent && !view->isWindow() ? QSizeF(parent->size()) : QSizeF();
}

bool hasSubviewFrames(const QWidget *view)
{
    for (QObject *child : view->children()) {
        if (child->isWidgetType() && child->property(kFrameProperty).isValid())
            return true;
    }
    return false;
}

void applyFrame(QWidget *view, const Rect &frame)
{
    const QRect geometry = geometryFor(view, frame);
    if (view->isWindow()) {
        // A window the user cannot resize (fixed size) still takes the size the program gives it.
        if (view->minimumSize() == view->maximumSize())
            view->setFixedSize(geometry.size());
        else
            view->resize(geometry.size());
        view->move(geometry.topLeft());
    } else {
        view->setGeometry(geometry);
    }
    // A hidden widget gets its resize event only when shown; place its children now.
    if (hasSubviewFrames(view))
        layoutSubviews(view);
}

// Shares a change in parent size among the flexible parts of one axis, in proportion to their old
// lengths. With pos 10, size 80 and a parent going from 100 to 200, a flexible size alone takes
// the whole 100 and becomes 180; two flexible margins of 10 take 50 each, so pos becomes 60. The
// far margin's share is not written anywhere: it is what pos and size leave over.
void axis(double &pos, double &size, double oldParent, double newParent, bool flexMin, bool flexSize,
          bool flexMax)
{
    const double delta = newParent - oldParent;
    const int count = int(flexMin) + int(flexSize) + int(flexMax);
    if (count == 0 || delta == 0)
        return;
    const double minMargin = pos;
    const double maxMargin = oldParent - pos - size;
    const double sum = (flexMin ? minMargin : 0) + (flexSize ? size : 0) + (flexMax ? maxMargin : 0);
    auto share = [&](double value) {
        // Proportions mean nothing when the flexible lengths add up to 0 or a flexible margin is
        // negative, as for a view reaching past its parent; the change is then split evenly.
        if (sum > 0 && value >= 0 && (!flexMin || minMargin >= 0) && (!flexMax || maxMargin >= 0))
            return delta * value / sum;
        return delta / count;
    };
    const double minShare = flexMin ? share(minMargin) : 0;
    const double sizeShare = flexSize ? share(size) : 0;
    pos += minShare;
    size = std::max(0.0, size + sizeShare);
}

} // namespace

// Rounds the edges, not the size, so that neighbours sharing a fractional edge meet without a gap
// or overlap: widths 0 to 10.5 and 10.5 to 21 both use 11. In a parent 100 high, y 20 with height
// 30 gives top 50 and bottom 80.
QRect toQtGeometry(const Rect &frame, double parentHeight)
{
    const int left = int(std::lround(frame.x));
    const int right = int(std::lround(frame.x + frame.width));
    const int top = int(std::lround(parentHeight - frame.y - frame.height));
    const int bottom = int(std::lround(parentHeight - frame.y));
    return QRect(left, top, right - left, bottom - top);
}

Rect fromQtGeometry(const QRect &geometry, double parentHeight)
{
    return Rect(geometry.x(), parentHeight - geometry.y() - geometry.height(), geometry.width(),
                geometry.height());
}

Rect autoresizedFrame(const Rect &frame, AutoresizingMask mask, QSizeF oldParentSize, QSizeF newParentSize)
{
    Rect r = frame;
    axis(r.x, r.width, oldParentSize.width(), newParentSize.width(), mask & Autoresizing::MinXMargin,
         mask & Autoresizing::WidthSizable, mask & Autoresizing::MaxXMargin);
    axis(r.y, r.height, oldParentSize.height(), newParentSize.height(), mask & Autoresizing::MinYMargin,
         mask & Autoresizing::HeightSizable, mask & Autoresizing::MaxYMargin);
    return r;
}

void setFrame(QWidget *view, const Rect &frame)
{
    if (!view)
        return;
    // Stored before it is applied, with the parent's present size, so that later resizes are
    // measured from this moment.
    storeFrame(view, frame, parentSizeOf(view));
    if (QWidget *parent = view->parentWidget(); parent && !view->isWindow())
        detail::watchSubviewLayout(parent);
    applyFrame(view, frame);
}

Rect frame(const QWidget *view)
{
    if (!view)
        return {};
    // The stored frame keeps fractions that the geometry has lost, but it counts only while it
    // still rounds to the widget's actual place. Once something else has moved the widget, the
    // geometry wins.
    if (auto stored = storedFrame(view); stored && geometryFor(view, *stored) == view->geometry())
        return *stored;
    return frameFor(view, view->geometry());
}

bool hasFrame(const QWidget *view)
{
    return view && storedFrame(view).has_value();
}

Rect bounds(const QWidget *view)
{
    if (!view)
        return {};
    const Rect f = frame(view);
    return Rect(0, 0, f.width, f.height);
}

void setFrameOrigin(QWidget *view, double x, double y)
{
    const Rect f = frame(view);
    setFrame(view, Rect(x, y, f.width, f.height));
}

void setFrameSize(QWidget *view, double width, double height)
{
    const Rect f = frame(view);
    setFrame(view, Rect(f.x, f.y, width, height));
}

void setAutoresizingMask(QWidget *view, AutoresizingMask mask)
{
    if (!view)
        return;
    view->setProperty(kMaskProperty, uint(mask.toInt()));
    // The mask needs a starting frame and parent size to work from, so a widget placed by Qt alone
    // has its present ones recorded.
    if (!view->property(kFrameProperty).isValid())
        storeFrame(view, frame(view), parentSizeOf(view));
    if (QWidget *parent = view->parentWidget(); parent && !view->isWindow())
        detail::watchSubviewLayout(parent);
}

AutoresizingMask autoresizingMask(const QWidget *view)
{
    return view ? AutoresizingMask::fromInt(int(view->property(kMaskProperty).toUInt())) : AutoresizingMask();
}

// Sets the flag without moving children that are already placed; it is read at the next
// conversion, so set it before giving them frames.
void setFlipped(QWidget *view, bool flipped)
{
    if (view)
        view->setProperty(kFlippedProperty, flipped);
}

bool isFlipped(const QWidget *view)
{
    return view && view->property(kFlippedProperty).toBool();
}

void addSubview(QWidget *parent, QWidget *child)
{
    if (!parent || !child)
        return;
    // Must be read before setParent(), which hides the child itself and would blur whether the
    // program had hidden it.
    const bool explicitlyHidden =
        child->testAttribute(Qt::WA_WState_ExplicitShowHide) && child->testAttribute(Qt::WA_WState_Hidden);
    const std::optional<Rect> remembered = storedFrame(child);
    if (child->parentWidget() != parent)
        child->setParent(parent);
    else
        child->raise();
    if (remembered) {
        // The same numbers are applied against the new parent, so the child keeps its distance
        // from that parent's origin, not its place on screen.
        setFrame(child, *remembered);
    } else {
        // A widget placed by Qt geometry alone keeps its top-left position.
        storeFrame(child, frameFor(child, child->geometry()), parentSizeOf(child));
        detail::watchSubviewLayout(parent);
    }
    if (!explicitlyHidden)
        child->show();
}

// Also ends the view's life: it leaves its parent at once and is deleted when control returns to
// the event loop, so callers must not keep the pointer.
void removeFromSuperview(QWidget *view)
{
    if (!view || !view->parentWidget())
        return;
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void layoutSubviews(QWidget *parent)
{
    if (!parent)
        return;
    const QSizeF size = parent->size();
    for (QObject *object : parent->children()) {
        if (!object->isWidgetType())
            continue;
        auto *child = static_cast<QWidget *>(object);
        if (child->isWindow() || detail::isPlacedByConstraints(child))
            continue;
        const std::optional<Rect> stored = storedFrame(child);
        if (!stored)
            continue;
        const QSizeF oldSize = child->property(kParentSizeProperty).toSizeF();
        Rect next = *stored;
        // Without a usable old size there is no difference to share out; the frame stays and takes
        // the present size as its starting point.
        if (oldSize.isValid() && !oldSize.isEmpty())
            next = autoresizedFrame(*stored, autoresizingMask(child), oldSize, size);
        // Frame and parent size are replaced together; updating one alone would apply the same
        // change again, or lose it, at the next resize. Keeping the unrounded frame stops rounding
        // errors from adding up.
        storeFrame(child, next, size);
        // Even an unchanged frame can need a new geometry: if an unflipped parent grows by 50, a
        // child with no mask keeps its y, and so its Qt top moves down by 50.
        const QRect geometry = geometryFor(child, next);
        if (geometry != child->geometry()) {
            child->setGeometry(geometry);
            if (hasSubviewFrames(child))
                layoutSubviews(child);
        }
    }
    // Comes after the loop, so the siblings placed by frames already have their new geometry.
    detail::solveConstraints(parent);
}

// The flip height for screen coordinates, whichever screen a window is on, so that frames on
// different screens share one origin.
double screenHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

// Flips twice: out of the view's own axis into Qt's local coordinates, then from Qt's global ones
// into screen coordinates. The result is in whole pixels.
Rect convertRectToScreen(const QWidget *view, const Rect &rect)
{
    if (!view)
        return rect;
    const QRect local = isFlipped(view) ? toQtGeometry(Rect(rect.x, -rect.maxY(), rect.width, rect.height), 0)
                                        : toQtGeometry(rect, view->height());
    const QRect global(view->mapToGlobal(local.topLeft()), local.size());
    return fromQtGeometry(global, screenHeight());
}

Rect convertRectFromScreen(const QWidget *view, const Rect &rect)
{
    if (!view)
        return rect;
    const QRect global = toQtGeometry(rect, screenHeight());
    const QRect local(view->mapFromGlobal(global.topLeft()), global.size());
    if (isFlipped(view)) {
        const Rect r = fromQtGeometry(local, 0);
        return Rect(r.x, -r.maxY(), r.width, r.height);
    }
    return fromQtGeometry(local, view->height());
}

Rect visibleFrameOfScreen(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        return {};
    return fromQtGeometry(screen->availableGeometry(), screenHeight());
}

void centerWindow(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    const QRect area = screen->availableGeometry();
    // The title bar the window manager puts above a framed window: what the platform says once
    // the window has its frame, an allowance before that.
    constexpr int kTitleBarAllowance = 30;
    int titleBar = 0;
    if (!(window->windowFlags() & Qt::FramelessWindowHint))
        titleBar = window->isVisible() && window->windowHandle() ? window->windowHandle()->frameMargins().top()
                                                                : kTitleBarAllowance;
    // A window larger than the screen (a laptop's) is made to fit, as far as its least size lets it.
    const QSize room(area.width(), area.height() - titleBar);
    // The minimum size has the last word: with room for 1280 by 690, a 1400 by 900 window becomes
    // 1280 by 690, but stays 700 high if that is its minimum.
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
    QPoint topLeft = area.center() - QPoint(window->width() / 2, window->height() / 2);
    topLeft.setX(std::max(area.left(), topLeft.x()));
    // Keeps the title bar and the window's lower edge inside the area. With an area from 0 to 719,
    // a 30 pixel title bar and a 690 high window, centring gives 14 and the limit 720 - 30 - 690 =
    // 0 pulls it up. The inner max keeps the upper limit from dropping below the lower one, which
    // std::clamp requires.
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - titleBar - window->height())));
    window->move(topLeft);
}

namespace detail {

void watchSubviewLayout(QWidget *parent)
{
    // Installing a filter again would move it ahead of those added since; the property makes
    // repeated calls do nothing.
    if (parent && !parent->property("_halvern_layoutWatched").toBool()) {
        parent->installEventFilter(layoutFilter());
        parent->setProperty("_halvern_layoutWatched", true);
    }
}

} // namespace detail
} // namespace platform::ui
