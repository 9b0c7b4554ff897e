#pragma once

#include "net/webview/AFWebTypes.h"
#include "platform/error.h"
#include "ui/AFPageViewController.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class AFVideoShelfWebViewController;
class QLabel;

namespace platform::ui {
class Button;
class ProgressIndicator;
class TimerSource;
} // namespace platform::ui

// Receiver of the video-shelf page's events; every callback is optional.
class AFVideoShelfWebViewControllerDelegate {
public:
    virtual ~AFVideoShelfWebViewControllerDelegate() = default;
    // The user closed the page (close button, or back with no history): the receiver takes the
    // page's view away and drops the page.
    virtual void videoShelfWebViewControllerDidClose(AFVideoShelfWebViewController *) { }
    // A navigation failed (before or after the page began to arrive); loading has stopped, so
    // loadVideoShelfPage() loads again.
    virtual void videoShelfWebViewControllerDidFailWithError(AFVideoShelfWebViewController *, const platform::Error &)
    {
    }
    virtual void videoShelfWebViewControllerDidFinishLoad(AFVideoShelfWebViewController *) { }
};

// The service's video shelf as a web page: a toolbar (back, reload, title, spinner, close) over a
// web view on the application's standard profile. The service's cookies of the process are
// copied into the view's store, and the page loads once the store holds them. Links to other
// hosts leave the view: an http(s) one opens in the default browser, any other scheme nowhere.
// A new window loads in place; the page's alert and confirm are asked as alerts. 1.0 s after every
// finished navigation a script hides the site's own left panel.
//
//   view() ── cookies copied ──(stored)──> loadVideoShelfPage ──> loading ──finish──> idle
//                                                ^                   └────fail──────> idle, delegate
//                                                └──── (ignored while loading) ────────┘
class AFVideoShelfWebViewController : public AFPageViewController {
    Q_OBJECT
public:
    struct Options {
        // Opens an address in the default browser; the desktop's opener when empty.
        std::function<void(const QUrl &url)> openURL;
        // Where the panel-hiding script's delay runs; the main run loop when empty.
        platform::ui::TimerSource *timerSource = nullptr;
    };

    static AFVideoShelfWebViewController *videoShelfController(QObject *parent = nullptr);
    explicit AFVideoShelfWebViewController(QObject *parent = nullptr);
    AFVideoShelfWebViewController(Options options, QObject *parent = nullptr);
    ~AFVideoShelfWebViewController() override;

    void setDelegate(std::weak_ptr<AFVideoShelfWebViewControllerDelegate> delegate)
    {
        m_delegate = std::move(delegate);
    }

    AFHostedWebView *webView() const { return m_webView; }
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);

    // Loads the shelf page, unless a navigation is in progress or the cookies are still being
    // stored (the page loads after them).
    void loadVideoShelfPage();
    void refreshPage();
    void goBack();
    void closeView();

protected:
    void loadView(QWidget *view) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void viewDidLoad();
    void viewDidAppear();
    void setupUI();
    void createToolbar();
    void createWebView();
    void setupConstraints();
    void configureWebView();
    void injectUserCookies();
    void injectCustomCSS();
    void performCSSInjection();

    void webViewDidStartProvisionalNavigation();
    void webViewDidCommitNavigation();
    void webViewDidFinishNavigation();
    void webViewDidFailNavigation(int httpStatus, const QString &description);
    bool decidePolicyForNavigation(const QUrl &url, AFWebNavigationKind kind);
    void runJavaScriptAlertPanel(const QString &message);
    bool runJavaScriptConfirmPanel(const QString &message);

    std::shared_ptr<AFVideoShelfWebViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    Options m_options;
    std::weak_ptr<AFVideoShelfWebViewControllerDelegate> m_delegate;
    bool m_isLoading = false;
    bool m_cookiesPending = false;
    bool m_committed = false;

    QPointer<QWidget> m_rootView;
    QPointer<AFHostedWebView> m_webView;
    QPointer<QWidget> m_toolbarView;
    QPointer<platform::ui::Button> m_backButton;
    QPointer<platform::ui::Button> m_refreshButton;
    QPointer<platform::ui::Button> m_closeButton;
    QPointer<QLabel> m_titleLabel;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
};
