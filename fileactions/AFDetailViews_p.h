#pragma once

// Small helpers of the detail panel's views (fileactions/ only).
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <functional>

// Runs `handler` on a left click (press and release inside) on `view`.
class AFDetailClickFilter : public QObject {
public:
    AFDetailClickFilter(QWidget *view, std::function<void()> handler) : QObject(view), m_handler(std::move(handler))
    {
        view->installEventFilter(this);
        view->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *view = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_pressed = true;
        if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
            m_pressed = false;
            if (view->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                m_handler();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
    bool m_pressed = false;
};

// Calls `layout` whenever `view` changes size; a size change that `layout` itself makes (the
// content area's height follows its rows) does not call it again.
class AFDetailResizeHook : public QObject {
public:
    AFDetailResizeHook(QWidget *view, std::function<void()> layout) : QObject(view), m_layout(std::move(layout))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && !m_laying) {
            m_laying = true;
            m_layout();
            m_laying = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_layout;
    bool m_laying = false;
};
