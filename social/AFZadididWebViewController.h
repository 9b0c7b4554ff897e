#pragma once

#include "platform/ui/progress_indicator.h"
#include "ui/AFPageViewController.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QUrl>

// The community section ("江湖") as a web page, signed in with the current user's login cookies.
// A script injected into every frame leaves only the site's main column; after every finished
// navigation the column is fitted again and the page is checked for an expired login, which
// signs the user out ("webview_cookie_expired") and forgets the profile's cookies.
class AFZadididWebViewController : public AFPageViewController {
    Q_OBJECT
public:
    static constexpr double kDraggableAreaHeight = 60.0;

    explicit AFZadididWebViewController(QObject *parent = nullptr);
    ~AFZadididWebViewController() override;

    AFHostedWebView *webView() const { return m_webView; }
    qint64 currentPageType() const { return m_currentPageType; }
    platform::ui::ProgressIndicator *loadingIndicator() const { return m_loadingIndicator; }

    void loadZadididPage(qint64 pageType);
    static QUrl getURLForPageType(qint64 pageType);
    // Loads the page type of the button's tag and marks that button.
    void navigationButtonClicked(QAbstractButton *sender);
    void setNavButtons(const QList<QAbstractButton *> &buttons);
    void refreshCurrentPage();
    void refreshData() { refreshCurrentPage(); }

    void checkWebViewForCookieExpiration(const QUrl &url, const QString &title);
    void handleCookieExpiration();

protected:
    void loadView(QWidget *view) override;

private:
    void setupWebView(QWidget *root);
    void setupLoadingIndicator(QWidget *root);
    // Hands the login cookies to the store, then loads `url` once they are stored.
    void loadWithCookies(const QUrl &url);

    void webViewDidStartProvisionalNavigation();
    void webViewDidFinishNavigation(const QUrl &url, const QString &title);
    void webViewDidFailProvisionalNavigation(int httpStatus, const QString &description);

    QPointer<AFHostedWebView> m_webView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QList<QPointer<QAbstractButton>> m_navButtons;
    qint64 m_currentPageType = 0;
};
