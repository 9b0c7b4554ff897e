/*
 * Opens a window for one file node and fills it with a document web view. The constructor builds
 * the window, registers itself as the view's delegate and then loads: the node is copied into a
 * document model, which goes to the view if the extension is supported, and otherwise an alert
 * appears and the window is closed for good. Later the view reports failures and close requests
 * back through the delegate methods.
 */
#include "viewers/AFDocumentViewerController.h"

#include "platform/ui/alert.h"
#include "platform/ui/frame.h"
#include "viewers/AFDocumentModel.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcDocumentView)

void AFDocumentViewerController::showWarningAlert(const QString &message, const QString &informative)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    // Blocks until the user answers, so whatever follows a call to this function waits for the
    // button.
    alert.runModal();
}

AFDocumentViewerController::AFDocumentViewerController(const AFFileNodePtr &fileNode, QObject *parent)
    : QObject(parent), m_fileNode(fileNode)
{
    // The window has no parent widget, so the destructor of this controller has to delete it.
    auto *window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setObjectName(QStringLiteral("documentViewerWindow"));
    window->setWindowTitle(QStringLiteral("文档查看器 - %1").arg(fileNode ? fileNode->fileName() : QString()));
    window->setMinimumSize(800, 600);
    window->resize(1024, 768);
    platform::ui::centerWindow(window);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_documentView = new AFDocumentWebView(window);
    m_documentView->setDelegate(this);
    layout->addWidget(m_documentView);
    // Comes last because loading needs the view, and an unsupported name closes the window from
    // inside the constructor.
    loadDocument();
}

AFDocumentViewerController::~AFDocumentViewerController()
{
    // Cleared before the window goes, so that the view cannot call back into a controller that is
    // being destroyed.
    if (m_documentView)
        m_documentView->setDelegate(nullptr);
    delete m_window.data();
}

QWidget *AFDocumentViewerController::window() const
{
    return m_window;
}

void AFDocumentViewerController::showWindow()
{
    if (!m_window || m_closed)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFDocumentViewerController::loadDocument()
{
    // Without a node there is no model and nothing to load; the window stays empty but can still
    // be shown.
    if (!m_fileNode)
        return;
    AFFileInfo info;
    info.setFileID(m_fileNode->fileID());
    info.setName(m_fileNode->fileName());
    info.setPickCode(m_fileNode->pickCode());
    info.setSha(m_fileNode->sha1());
    info.setSize(m_fileNode->fileSize());
    // Made before the support test, so documentModel() is set for an unsupported file too.
    m_documentModel = std::make_shared<AFDocumentModel>(info);
    if (AFDocumentModel::isSupportedDocument(m_fileNode->fileName())) {
        m_documentView->loadDocument(m_documentModel);
        return;
    }
    showUnsupportedFormatAlert();
}

void AFDocumentViewerController::showUnsupportedFormatAlert()
{
    showWarningAlert(QStringLiteral("不支持的文档格式"),
                QStringLiteral("暂时无法预览文件 \"%1\"").arg(m_fileNode ? m_fileNode->fileName() : QString()));
    // From here on showWindow() does nothing.
    m_closed = true;
    if (m_window)
        m_window->close();
}

void AFDocumentViewerController::documentWebViewDidFailWithError(AFDocumentWebView *, const QString &description)
{
    showWarningAlert(QStringLiteral("文档加载失败"), description);
}

void AFDocumentViewerController::documentWebViewDidClickClose(AFDocumentWebView *)
{
    // Closing only hides this window, and m_closed stays false, so showWindow() can bring it back.
    if (m_window)
        m_window->close();
}
