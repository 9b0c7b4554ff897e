#pragma once

#include "ui/hostedweb/AFHostedWebView.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class AFDocumentModel;
class AFDocumentWebView;

class QLabel;
namespace platform::ui {
class ProgressIndicator;
}

// What the document view tells its owner; every callback is optional.
class AFDocumentWebViewDelegate {
public:
    virtual ~AFDocumentWebViewDelegate() = default;
    virtual void documentWebViewDidStartLoading(AFDocumentWebView *view) {}
    virtual void documentWebViewDidFinishLoading(AFDocumentWebView *view) {}
    virtual void documentWebViewDidFailWithError(AFDocumentWebView *view, const QString &description) {}
    virtual void documentWebViewProgressChanged(AFDocumentWebView *view, double progress) {}
    virtual void documentWebViewDidClickClose(AFDocumentWebView *view) {}
};

// The service's preview page of one document in a web view, with a spinner while it loads and an
// error line when it fails. The signed-in user's login cookies go into the view's cookie store
// first; the page loads once the store has taken the last of them.
//
//   loadDocument ─ local file ───────────────────────────────> load
//        ├ previewURL set ─> loadPreviewURL ─> setupCookiesAndLoadURL ─ (cookies stored) ─> load
//        └ fetchPreviewURLForDocument ─ (main queue) ─┘
class AFDocumentWebView : public QWidget {
    Q_OBJECT
public:
    explicit AFDocumentWebView(QWidget *parent = nullptr);
    ~AFDocumentWebView() override;

    void setDelegate(AFDocumentWebViewDelegate *delegate) { m_delegate = delegate; }
    std::shared_ptr<AFDocumentModel> currentDocument() const { return m_currentDocument; }
    // Whether the web-page module gave a web view.
    bool hasWebView() const { return m_webView != nullptr; }

    void loadDocument(const std::shared_ptr<AFDocumentModel> &document);
    void fetchPreviewURLForDocument(const std::shared_ptr<AFDocumentModel> &document);
    void loadPreviewURL(const QString &address);
    void setupCookiesAndLoadURL(const QUrl &url);
    // Copies the cookies as setupCookiesAndLoadURL does and loads nothing.
    void setupCookiesForURL(const QUrl &url);

    void showLoading();
    void hideLoading();
    void showError(const QString &message);
    void hideError();
    void reload();
    void stopLoading();
    void clear();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void copyCookies(const QUrl &url, std::function<void()> then);
    void loadURL(const QUrl &url);

    AFDocumentWebViewDelegate *m_delegate = nullptr;
    QPointer<AFHostedWebView> m_webView;
    std::shared_ptr<AFDocumentModel> m_currentDocument;
    QWidget *m_loadingCover = nullptr; // the view's background over the web view while it loads
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
    QLabel *m_errorLabel = nullptr;
};
