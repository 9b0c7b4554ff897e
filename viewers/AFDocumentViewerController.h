#pragma once

#include "model/AFFileNode.h"
#include "viewers/AFDocumentWebView.h"

#include <QObject>
#include <QPointer>

class AFDocumentModel;

// One document's preview window ("文档查看器 - <name>", 1024 × 768, at least 800 × 600). A name
// that is no previewable document gets the "不支持的文档格式" alert instead, and the window is
// closed before it was ever shown (isClosed()).
class AFDocumentViewerController : public QObject, public AFDocumentWebViewDelegate {
    Q_OBJECT
public:
    explicit AFDocumentViewerController(const AFFileNodePtr &fileNode, QObject *parent = nullptr);
    ~AFDocumentViewerController() override;

    QWidget *window() const;
    void showWindow();
    void showViewer() { showWindow(); }
    AFFileNodePtr fileNode() const { return m_fileNode; }
    std::shared_ptr<AFDocumentModel> documentModel() const { return m_documentModel; }
    AFDocumentWebView *documentView() const { return m_documentView; }
    // The viewer closed its window while being made (the name is not a previewable document).
    bool isClosed() const { return m_closed; }

    void loadDocument();
    void showUnsupportedFormatAlert();
    // A modal warning alert with the one button "确定".
    static void showWarningAlert(const QString &message, const QString &informative);

    void documentWebViewDidFailWithError(AFDocumentWebView *view, const QString &description) override;
    void documentWebViewDidClickClose(AFDocumentWebView *view) override;

private:
    AFFileNodePtr m_fileNode;
    QPointer<QWidget> m_window;
    AFDocumentWebView *m_documentView = nullptr;
    std::shared_ptr<AFDocumentModel> m_documentModel;
    bool m_closed = false;
};
