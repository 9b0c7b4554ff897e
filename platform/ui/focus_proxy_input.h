#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The input of a view that hands its events to a focus proxy child, as a web view hands them to
// the widget that renders its page: the view itself never sees the presses and moves. The handler
// sees every event delivered to the view's current focus proxy (to the view itself while it has
// none) before the receiver does, and consumes it by returning true. The filter follows the proxy
// when the view makes or replaces it. It belongs to the view (a child object) and goes with it.

namespace platform::ui {

class FocusProxyInput : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(QWidget *receiver, QEvent *event)>;

    FocusProxyInput(QWidget *view, Handler handler);
    ~FocusProxyInput() override;

    // The widget watched now: the focus proxy, or the view while it has none.
    QWidget *receiver() const { return m_receiver; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_receiver;
    Handler m_handler;
};

} // namespace platform::ui
