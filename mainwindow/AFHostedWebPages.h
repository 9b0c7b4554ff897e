#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class AFHostedWebView;
class AFMainWindowContext;
class QWidget;
enum class AFHostedPage;

// The service's web pages hosted in the main window: album, credentials, notes, the life page
// and the social web page. Each page is a root view with the page's clip view and web view, its
// scripts, and the signed-in user's login cookies set before its first load; the shell places the
// roots and shows and hides them.
class AFHostedWebPages : public QObject {
    Q_OBJECT
public:
    AFHostedWebPages(AFMainWindowContext &context, QObject *parent = nullptr);

    // Builds album, credentials, notes or the life page, hidden and without a parent, and loads
    // it. Without the web-page module the root stays empty (the loader has logged why).
    QWidget *createHostedPage(AFHostedPage page);
    // The social web page, built anew at every call; the one before stays where the shell put it.
    QWidget *createSocialWebPage();
    // The page's current web view; nullptr before it is built or without the web-page module.
    AFHostedWebView *webView(AFHostedPage page) const;

    // Loads the page again in its web view (the life page with its scripts anew).
    void reloadHostedPage(AFHostedPage page);
    void loadBackupAlbumPageWithWebView(AFHostedWebView *webView);
    void loadSecretPageWithWebView(AFHostedWebView *webView);
    void loadNotesPageWithWebView(AFHostedWebView *webView);
    void loadLifeVIPPageWithWebView(AFHostedWebView *webView);
    // A page of one of the hosted web views finished loading.
    void webViewDidFinishNavigation(AFHostedWebView *webView);

private:
    QWidget *buildHostedWebPage(AFHostedPage page, const QString &objectName);

    AFMainWindowContext &m_context;
    QHash<int, QPointer<AFHostedWebView>> m_webViews; // by page
};
