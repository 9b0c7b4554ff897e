#pragma once

#include "net/webview/AFWebTypes.h"
#include "platform/ui/frame.h"

#include <QPointF>
#include <QWebEngineView>

#include <functional>

struct AFWebViewConfiguration;

// A web view whose top band moves the window instead of reaching the page: a press within
// draggableAreaHeight points of the top edge (the edge of greatest y in the view's bottom-left
// coordinates) starts a window drag, every other press goes to the page. The page's input is
// taken at the widget that renders it (the view's focus proxy), where the presses arrive.
//
// The page is made on the configuration's profile (the web-view helper's persistent profile when
// it names none) with its script settings and the web-view user agent. The page's context menu and
// script dialogs speak Chinese.
class AFDraggableWebView : public QWebEngineView {
    Q_OBJECT
public:
    static constexpr double kDefaultDraggableAreaHeight = 50.0;

    AFDraggableWebView(const platform::ui::Rect &frame, const AFWebViewConfiguration &configuration,
                       QWidget *parent = nullptr);
    ~AFDraggableWebView() override;

    double draggableAreaHeight() const { return m_draggableAreaHeight; }
    void setDraggableAreaHeight(double height) { m_draggableAreaHeight = height; }

    // Whether a press where the pointer is now would move the window.
    bool mouseDownCanMoveWindow() const;

    // What the page asks of its view. Unset handlers leave the view's own behaviour: its Chinese
    // dialogs (when the configuration answers them), no new windows, every navigation allowed.
    struct PageHandlers {
        std::function<void(const QString &message)> alert;
        std::function<bool(const QString &message)> confirm;
        // A main-frame navigation the page starts (link, form, redirect); false refuses it.
        std::function<bool(const QUrl &url, AFWebNavigationKind kind)> linkPolicy;
        // A server redirect of the main frame; false stops it (before the next hop is requested).
        std::function<bool(const QUrl &url)> redirectPolicy;
        // A request for a new window loads in this view.
        bool newWindowsInPlace = false;
    };
    const PageHandlers &pageHandlers() const { return m_pageHandlers; }
    PageHandlers &pageHandlers() { return m_pageHandlers; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A point in the view's bottom-left coordinates lies in the band.
    bool isInDraggableArea(QPointF location) const;
    // A press delivered to `receiver` (the view or its focus proxy); true when it moved the window.
    bool mouseDown(QWidget *receiver, QMouseEvent *event);
    void localizePageActions();

    double m_draggableAreaHeight = kDefaultDraggableAreaHeight;
    PageHandlers m_pageHandlers;
};
