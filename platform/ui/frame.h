#pragma once

#include <QFlags>
#include <QRectF>

class QWidget;

// Frames with the origin at the bottom left of the parent, as AppKit states them.
//
// A frame set through setFrame() is remembered in points (doubles) together with the parent size
// it refers to. Whenever the parent changes size, every child with a remembered frame is moved
// and resized by its autoresizing mask and keeps its distance from the parent's bottom edge unless
// the mask says otherwise. A window (a widget without parent) is placed in screen coordinates with
// the origin at the bottom left of the primary screen.

namespace platform::ui {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr Rect() = default;
    constexpr Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(double px, double py) const { return px >= x && px < maxX() && py >= y && py < maxY(); }
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    bool operator==(const Rect &) const = default;
};

// The autoresizing rules of AppKit: which margins and sizes absorb a change of the parent's size.
// With none of the three set on an axis the frame stays as it is (fixed left and bottom margins).
// With more than one, the change is shared among them in proportion to their current values.
enum class Autoresizing : unsigned {
    None = 0,
    MinXMargin = 1 << 0,
    WidthSizable = 1 << 1,
    MaxXMargin = 1 << 2,
    MinYMargin = 1 << 3,
    HeightSizable = 1 << 4,
    MaxYMargin = 1 << 5,
};
Q_DECLARE_FLAGS(AutoresizingMask, Autoresizing)
Q_DECLARE_OPERATORS_FOR_FLAGS(AutoresizingMask)

// Bottom-left frame <-> Qt's top-left geometry inside a parent of the given height. Edges are
// rounded to whole pixels, so adjacent frames stay adjacent.
QRect toQtGeometry(const Rect &frame, double parentHeight);
Rect fromQtGeometry(const QRect &geometry, double parentHeight);
// Autoresizing arithmetic alone: the frame after the parent went from oldSize to newSize.
Rect autoresizedFrame(const Rect &frame, AutoresizingMask mask, QSizeF oldParentSize, QSizeF newParentSize);

void setFrame(QWidget *view, const Rect &frame);
// The remembered frame when it still matches the widget's geometry, else the geometry flipped.
Rect frame(const QWidget *view);
// Whether the view's place is kept as a frame (set by setFrame, addSubview or an autoresizing mask).
bool hasFrame(const QWidget *view);
// The view's own coordinate space: origin 0, 0 and its size.
Rect bounds(const QWidget *view);
void setFrameOrigin(QWidget *view, double x, double y);
void setFrameSize(QWidget *view, double width, double height);

void setAutoresizingMask(QWidget *view, AutoresizingMask mask);
AutoresizingMask autoresizingMask(const QWidget *view);

// A flipped view places its children from its top left (like NSView's isFlipped).
void setFlipped(QWidget *view, bool flipped);
bool isFlipped(const QWidget *view);

// Makes `child` a subview of `parent`, placing it at its remembered frame; it shows unless it was
// hidden explicitly.
void addSubview(QWidget *parent, QWidget *child);
void removeFromSuperview(QWidget *view);

// Re-applies the autoresizing masks and the anchor constraints of the children of `parent` now.
void layoutSubviews(QWidget *parent);

// Converts a rectangle from `view`'s bottom-left coordinates to screen coordinates (bottom left
// of the primary screen), and back.
Rect convertRectToScreen(const QWidget *view, const Rect &rect);
Rect convertRectFromScreen(const QWidget *view, const Rect &rect);
// The height that top-level frames are flipped against (the primary screen's height).
double screenHeight();

// The available area (without panels and docks) of the screen that shows `window`, in screen
// coordinates; an empty rectangle without a window or a screen.
Rect visibleFrameOfScreen(const QWidget *window);

// Centres a window on the primary screen's available area, made smaller first where it is larger
// than that area and its minimum size allows.
void centerWindow(QWidget *window);

} // namespace platform::ui
