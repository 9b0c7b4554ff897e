#pragma once

#include <QWebEngineView>

class QWebEngineProfile;

// The application's web view, as AFWebViewHelper::createWebViewWithFrame builds it: the configured
// user agent (the web-view user agent, which replaces the whole header), magnification by the
// user (pinch where the platform reports one, Ctrl with the wheel, Ctrl+"+", Ctrl+"-", Ctrl+"0"),
// and back/forward navigation by a swipe where the platform reports one, else by the mouse's
// back and forward buttons and Alt+Left / Alt+Right.
class AFWebView : public QWebEngineView {
    Q_OBJECT
public:
    static constexpr double kMinimumMagnification = 0.25;
    static constexpr double kMaximumMagnification = 5.0;

    AFWebView(QWebEngineProfile *profile, QWidget *parent = nullptr);

    // The user agent the view sends (its profile's).
    QString customUserAgent() const;

    bool allowsMagnification() const { return m_allowsMagnification; }
    void setAllowsMagnification(bool allows) { m_allowsMagnification = allows; }
    bool allowsBackForwardNavigationGestures() const { return m_allowsNavigationGestures; }
    void setAllowsBackForwardNavigationGestures(bool allows) { m_allowsNavigationGestures = allows; }

    // The page's zoom, kept within the limits above; ignored while magnification is not allowed.
    void setMagnification(double magnification);
    double magnification() const { return zoomFactor(); }

    bool goBack();
    bool goForward();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Pointer and gesture input of the view and of the widget that renders the page.
    bool handleInput(QEvent *event);
    void watchRenderWidget();

    bool m_allowsMagnification = true;
    bool m_allowsNavigationGestures = true;
};
