#pragma once

#include "platform/ui/frame.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// A popover in the manner of AppKit's transient NSPopover: a small borderless window that holds a
// content view, shown next to a rectangle of a view and closed by a click outside it (or Escape).

namespace platform::ui {

enum class RectEdge { MinX, MinY, MaxX, MaxY }; // MinY: below the rectangle, MaxY: above it

class Popover : public QObject {
    Q_OBJECT
public:
    explicit Popover(QObject *parent = nullptr);
    ~Popover() override;

    // The popover takes ownership of the content; its size is the popover's size.
    void setContentView(QWidget *content);
    QWidget *contentView() const;
    void setContentSize(double width, double height);

    // `rect` in `view`'s bottom-left coordinates (an empty rect: the view's bounds). The popover
    // is centred on the rect along the edge and lies on the other side of the edge, 4 points off.
    void show(const Rect &rect, QWidget *view, RectEdge preferredEdge);
    void close();
    bool isShown() const;
    // The popover's window (for positioning checks and tests).
    QWidget *window() const { return m_window; }

    void setDidCloseHandler(std::function<void()> handler) { m_didClose = std::move(handler); }
    // Whether showing fades the popover in (off by default).
    bool animates() const { return m_animates; }
    void setAnimates(bool animates) { m_animates = animates; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_content;
    std::function<void()> m_didClose;
    bool m_animates = false;
};

} // namespace platform::ui
