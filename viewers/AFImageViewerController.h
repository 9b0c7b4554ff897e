#pragma once

#include "model/AFFileNode.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;
class AFMagnifyingScrollArea;
namespace platform::ui {
class ProgressIndicator;
}

// The older zoomable image viewer: one cloud image at a time in a scroll view magnified between
// 0.1 and 10 times, a toolbar of four zoom buttons, pinch zoom, keys, paging through a list of
// records by their download addresses, a spinner and an error line. It loads from a web address,
// a local file or an image in memory.
//
//   loadImageFromURL ─ showLoading ─ GET ─ (main queue) ─ hideLoading ─ bytes | {"data": …}
//        ─ decode ─> loadImage ─> zoomToFit         (each failure: showError with its line)
//
// Only the newest load may show: a reply for a load that another load has since replaced is
// dropped. The window can be closed and shown again; the controller outlives it.
class AFImageViewerController : public QObject {
    Q_OBJECT
public:
    explicit AFImageViewerController(QObject *parent = nullptr);
    ~AFImageViewerController() override;

    QWidget *window() const;
    void showWindow();

    void loadImageFromURL(const QString &address);
    void loadImageFromPath(const QString &path);
    void loadImage(const QImage &image);

    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomToActualSize();
    void setZoomScale(double scale);

    void showNextImage();
    void showPreviousImage();

    // A pinch step: `began` marks its first event; `magnification` is the pinch so far (0 = none).
    void handleMagnification(bool began, double magnification);

    void showLoading();
    void hideLoading();
    void showError(const QString &message);

    void keyDown(QKeyEvent *event);

    AFFileNodePtr fileNode() const { return m_fileNode; }
    void setFileNode(const AFFileNodePtr &file) { m_fileNode = file; }
    AFFileNodeList imageFiles() const { return m_imageFiles; }
    void setImageFiles(const AFFileNodeList &files) { m_imageFiles = files; }
    qint64 currentImageIndex() const { return m_currentImageIndex; }
    void setCurrentImageIndex(qint64 index) { m_currentImageIndex = index; }
    QString windowTitle() const { return m_windowTitle; }
    void setWindowTitle(const QString &title) { m_windowTitle = title; }
    double currentZoomScale() const { return m_currentZoomScale; }
    bool isLoading() const { return m_isLoading; }
    QImage currentImage() const { return m_currentImage; }
    // The scroll view's own magnification (bounded to 0.1 ... 10).
    double magnification() const;

    // The window is closing: the image is let go. Called once per close.
    void windowWillClose();

private:
    void buildWindow();
    void page(int step);

    AFFileNodePtr m_fileNode;
    AFFileNodeList m_imageFiles;
    qint64 m_currentImageIndex = 0;
    QString m_windowTitle;
    double m_currentZoomScale = 1.0;
    bool m_isLoading = false;
    QImage m_currentImage;
    double m_initialMagnification = 1.0;
    // Bumped by every load; a reply carries the value of its own and is shown only while current.
    quint64 m_loadGeneration = 0;

    QPointer<QWidget> m_window;
    AFMagnifyingScrollArea *m_scrollView = nullptr;
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
    QLabel *m_errorLabel = nullptr;
};
