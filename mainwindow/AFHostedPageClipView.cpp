/*
 * Keeps a hosted page's web view at its page's oversized, shifted rectangle, placing it when it is
 * handed over and again whenever the clip is resized.
 */
#include "mainwindow/AFHostedPageClipView.h"

#include <QResizeEvent>

AFHostedPageClipView::AFHostedPageClipView(AFHostedPage page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("hostedPageClipView"));
}

void AFHostedPageClipView::setWebView(QWidget *webView)
{
    m_webView = webView;
    if (webView) {
        webView->setParent(this);
        placeWebView();
        webView->show();
    }
}

void AFHostedPageClipView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeWebView();
}

void AFHostedPageClipView::placeWebView()
{
    // A resize can come before a web view is set or after it is destroyed.
    if (!m_webView)
        return;
    const AFHostedPageGeometry rect = hostedWebViewRect(m_page, width(), height());
    m_webView->setGeometry(qRound(rect.x), qRound(rect.y), qRound(rect.width), qRound(rect.height));
}
