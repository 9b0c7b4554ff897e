#pragma once

#include "mainwindow/AFHostedPageLayout.h"

#include <QPointer>
#include <QWidget>

// The view that cuts a hosted page's web view to the part the window shows: the web view sits
// larger than the clip, shifted up and left, and the clip shows only what falls inside it.
class AFHostedPageClipView : public QWidget {
    Q_OBJECT
public:
    AFHostedPageClipView(AFHostedPage page, QWidget *parent = nullptr);

    void setWebView(QWidget *webView);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeWebView();

    AFHostedPage m_page;
    QPointer<QWidget> m_webView;
};
