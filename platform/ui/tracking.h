#pragma once

#include "platform/ui/frame.h"

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

// Pointer tracking in the manner of AppKit's tracking areas: a rectangle of a view that reports
// the pointer entering and leaving it to its owner, with the area's user information.
// The area is a rectangle of the window: a view of the same window laid over part of it (a bar
// floating above a list) takes the pointer from the view but not from the area, which reports the
// exit only when the pointer leaves the rectangle.
//
// The area belongs to its view (a child object of it) and goes away with it.

namespace platform::ui {

class TrackingArea : public QObject {
    Q_OBJECT
public:
    enum Option {
        MouseEnteredAndExited = 1 << 0,
        ActiveAlways = 1 << 1,        // report also while the window is not active
        ActiveInKeyWindow = 1 << 2,   // report only while the view's window is the active one
        InVisibleRect = 1 << 3,       // follow the view's visible rectangle; the rect is ignored
        CursorUpdate = 1 << 4,        // show cursor() while the pointer is inside
    };
    Q_DECLARE_FLAGS(Options, Option)

    using Handler = std::function<void(TrackingArea &area)>;

    // `rect` is in the view's bottom-left coordinates.
    TrackingArea(QWidget *view, const Rect &rect, Options options, const QVariantMap &userInfo = {});
    ~TrackingArea() override;

    QWidget *view() const { return m_view; }
    Rect rect() const;
    Options options() const { return m_options; }
    QVariantMap userInfo() const { return m_userInfo; }
    bool isInside() const { return m_inside; }

    // What the owner does on entry and exit (the owner's mouseEntered: and mouseExited:).
    void setEnteredHandler(Handler handler) { m_entered = std::move(handler); }
    void setExitedHandler(Handler handler) { m_exited = std::move(handler); }

    // With CursorUpdate: the cursor shown while inside (the view's cursor is restored on exit).
    void setCursor(const QCursor &cursor) { m_cursor = cursor; }
    QCursor cursor() const { return m_cursor; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update(bool inside);
    bool isActive() const;
    // The view under the pointer while the pointer is over the area's rectangle and on a view of
    // the area's window (this view or one laid over it); nullptr otherwise.
    QWidget *widgetUnderPointerInRect() const;
    // While covered, the application's pointer events tell when the pointer leaves the rectangle.
    void watchPointerElsewhere(bool watch);

    QPointer<QWidget> m_view;
    Rect m_rect;
    Options m_options;
    QVariantMap m_userInfo;
    Handler m_entered;
    Handler m_exited;
    QCursor m_cursor{Qt::PointingHandCursor};
    std::optional<QCursor> m_savedCursor;
    bool m_inside = false;
    bool m_watchingElsewhere = false;
};

// Replaces `area` with one over the view's bounds that reports the pointer entering and leaving,
// active whatever window is key: what a control's updateTrackingAreas does for its hover look.
void replaceHoverTrackingArea(QPointer<TrackingArea> &area, QWidget *view, std::function<void()> entered,
                              std::function<void()> exited);

// Sets the cursor shown over `view` (the pointing hand, the arrow ...), as the owner of a tracking
// area does when the pointer enters and leaves; the arrow clears the view's own cursor.
void setCursor(QWidget *view, Qt::CursorShape shape);

} // namespace platform::ui

Q_DECLARE_OPERATORS_FOR_FLAGS(platform::ui::TrackingArea::Options)
