/*
 * A web view with zoom and back/forward navigation by keyboard, wheel, touchpad gesture and mouse
 * button. Shortcuts call the zoom and history methods directly. Pointer input reaches the child
 * widget that draws the page, so the view filters its children's events and sends them, like its
 * own, through handleInput. What handleInput takes is kept from the page; the rest goes on
 * unchanged. The factory at the end builds such a view on the standard profile.
 */
#include "net/webview/windows/AFWebView.h"

#include "net/webview/AFWebViewHelper.h"
#include "platform/ui/frame.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QShortcut>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWheelEvent>

#include <algorithm>

namespace {

// A factor, not an amount: two steps up from 1.0 give 1.1 and 1.21, and as many steps down lead
// back.
constexpr double kMagnificationStep = 1.1;

} // namespace

AFWebView::AFWebView(QWebEngineProfile *profile, QWidget *parent) : QWebEngineView(profile, parent)
{
    // Zooming in has two entries because on many keyboards plus is the shifted equals key; Ctrl
    // with the unshifted key works too.
    const struct {
        QKeySequence key;
        std::function<void()> action;
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { setMagnification(magnification() * kMagnificationStep); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { setMagnification(magnification() * kMagnificationStep); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { setMagnification(magnification() / kMagnificationStep); }},
        {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setMagnification(1.0); }},
        {QKeySequence(Qt::ALT | Qt::Key_Left), [this] { goBack(); }},
        {QKeySequence(Qt::ALT | Qt::Key_Right), [this] { goForward(); }},
    };
    for (const auto &entry : shortcuts) {
        auto *shortcut = new QShortcut(entry.key, this);
        // The focus may sit in the child that draws the page, so the children must count as well.
        // The default context would also fire while another widget of the window has the focus.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, entry.action);
    }
    // Covers children the base class has already made; later ones are caught in event().
    watchRenderWidget();
}

QString AFWebView::customUserAgent() const
{
    return page() && page()->profile() ? page()->profile()->httpUserAgent() : QString();
}

// Shortcuts, wheel and pinch all come through here, so the permission and the limits hold for each
// of them, including the reset to 1.0.
void AFWebView::setMagnification(double magnification)
{
    if (!m_allowsMagnification)
        return;
    setZoomFactor(std::clamp(magnification, kMinimumMagnification, kMaximumMagnification));
}

// Returns whether there was a page to go back to; with no earlier entry nothing happens.
bool AFWebView::goBack()
{
    if (!history()->canGoBack())
        return false;
    back();
    return true;
}

bool AFWebView::goForward()
{
    if (!history()->canGoForward())
        return false;
    forward();
    return true;
}

void AFWebView::watchRenderWidget()
{
    // The page is drawn by a child widget that receives the pointer input; it appears (and may
    // be replaced) as the page loads.
    for (QObject *child : children()) {
        // Installing the same filter again does not double it, so a child met here and in event()
        // still has its input handled once.
        if (auto *widget = qobject_cast<QWidget *>(child))
            widget->installEventFilter(this);
    }
}

bool AFWebView::event(QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        if (auto *widget = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            widget->installEventFilter(this);
    }
    if (handleInput(event))
        return true;
    return QWebEngineView::event(event);
}

bool AFWebView::eventFilter(QObject *watched, QEvent *event)
{
    // Only direct children count, so a widget moved to another parent is left alone even if the
    // filter is still on it. Returning true keeps the event from the child.
    if (watched->parent() == this && handleInput(event))
        return true;
    return QWebEngineView::eventFilter(watched, event);
}

// Returns true when the event was used up here, false when it should go on to the page.
bool AFWebView::handleInput(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // A purely horizontal wheel move has a vertical delta of 0 and, without this test, would
        // count as zooming out.
        if (!(wheel->modifiers() & Qt::ControlModifier) || !m_allowsMagnification || wheel->angleDelta().y() == 0)
            return false;
        setMagnification(wheel->angleDelta().y() > 0 ? magnification() * kMagnificationStep
                                                     : magnification() / kMagnificationStep);
        return true;
    }
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && m_allowsMagnification) {
            // The gesture's value is a relative change: 0.05 at a magnification of 1.2 gives 1.26.
            setMagnification(magnification() * (1.0 + gesture->value()));
            return true;
        }
        if (gesture->gestureType() == Qt::SwipeNativeGesture && m_allowsNavigationGestures) {
            // A swipe to the right goes back, to the left forward.
            if (gesture->value() > 0)
                goBack();
            else if (gesture->value() < 0)
                goForward();
            // The swipe is used up even when the history has nowhere to go in that direction.
            return true;
        }
        return false;
    }
    // The mouse's back and forward buttons do not depend on m_allowsNavigationGestures, which
    // governs swipes only.
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::BackButton) {
            goBack();
            return true;
        }
        if (mouse->button() == Qt::ForwardButton) {
            goForward();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- the helper's view factory ------------------------------------------------------------------

AFWebView *AFWebViewHelper::createWebViewWithFrame(const platform::ui::Rect &frame, QWidget *parent)
{
    // The configuration is needed only during this call: it points to the shared profile without
    // owning it. The view belongs to `parent`, or to the caller when there is none.
    const std::shared_ptr<AFWebViewConfiguration> configuration = standardWebViewConfiguration();
    auto *view = new AFWebView(configuration->profile, parent);
    platform::ui::setFrame(view, frame);
    applyConfiguration(view->page(), *configuration);
    // This sets the user agent on the profile, so it applies to every page sharing that profile,
    // not just to this view.
    configureWebViewUserAgent(view->page());
    view->setAllowsMagnification(true);
    view->setAllowsBackForwardNavigationGestures(true);
    return view;
}
