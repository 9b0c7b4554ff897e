#pragma once

#include "model/AFFileNode.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QWidget;
class AFRotatedImageView;
namespace platform::ui {
class ProgressIndicator;
}

// The simple image viewer: a dark window that pages through cloud images, loaded through the
// image cache from their signed "_0" thumbnail-host addresses, with the file name at the top and a
// floating toolbar at the bottom (previous, next, rotate right and left, actual size, fit, zoom in
// and out, download, delete).
//
//   loadImageAtCurrentIndex ─ address? ─ loadImageFromURL ─ cache (type 1) ─ image ─ fitToWindow
//        │                                                                  └ none ─ error picture
//        └ preloadAdjacentImages, updateNavigationButtons
//   downloadImage ─ download address ─ safe free name in Downloads ─ download task, toast
//   deleteImage ─ confirm ─ deleteFile ─ next entry | new last entry | close
//
// A picture is shown only for the entry it was asked for and only from the newest load, so that
// paging fast never puts one picture under another's name. Main thread only.
class AFSimpleImageViewerController : public QObject {
    Q_OBJECT
public:
    explicit AFSimpleImageViewerController(QObject *parent = nullptr);
    ~AFSimpleImageViewerController() override;

    QWidget *window() const;
    void showWindow();

    void loadImageAtCurrentIndex();
    void loadImageFromURL(const QString &address);
    QString generateImageURLForFile(const AFFileNodePtr &file) const;
    void preloadAdjacentImages();
    void updateNavigationButtons();
    void updateWindowTitle();
    void updateImageDisplay();
    void showErrorImage();

    // The toolbar's actions.
    void previousImage();
    void nextImage();
    void rotateRight();
    void rotateLeft();
    void actualSize();
    void fitToWindow();
    void zoomIn();
    void zoomOut();
    void downloadImage();
    void deleteImage();
    void shareImage() {}

    // The text a button shows when it has no icon.
    static QString getTitleForImageName(const QString &imageName);
    // The icon files of a button in the order they are tried: the PNG first when PNG icons are
    // forced, else the SVG files and then the PNG files. Only existing files are listed.
    static QStringList iconCandidatePaths(const QString &imageName);
    // The first candidate that loads, sized 24 × 24; a null icon when none does.
    static QIcon iconForImageName(const QString &imageName);

    AFFileNodePtr fileNode() const { return m_fileNode; }
    AFFileNodeList imageList() const { return m_imageList; }
    void setImageList(const AFFileNodeList &list) { m_imageList = list; }
    qint64 currentImageIndex() const { return m_currentImageIndex; }
    void setCurrentImageIndex(qint64 index) { m_currentImageIndex = index; }
    QImage originalImage() const { return m_originalImage; }
    QSizeF originalImageSize() const { return m_originalImageSize; }
    void setOriginalImageSize(const QSizeF &size) { m_originalImageSize = size; }
    double currentZoomLevel() const { return m_currentZoomLevel; }
    void setCurrentZoomLevel(double zoom) { m_currentZoomLevel = zoom; }
    double currentRotation() const { return m_currentRotation; }
    // The image view's unrotated frame in the document (origin and size).
    QRectF imageFrame() const { return m_imageFrame; }
    // The picture on screen: the last loaded image, the error picture or nothing.
    QImage shownImage() const;
    bool isShowingErrorImage() const { return m_showingError; }
    // Whether the decoded picture of the entry's address is kept for the next page.
    bool hasPreloadedImage(const AFFileNodePtr &file) const;

    // The window was resized or is closing.
    void windowDidResize();
    void windowWillClose();

private:
    void buildWindow();
    void buildToolbar(QWidget *content);
    void layoutOverlays();
    bool hasPicture() const;
    void applyZoomLevel();
    void applyRotation();
    void performDeleteOperation(const AFFileNodePtr &record);
    void showImage(const QImage &image);

    AFFileNodePtr m_fileNode;
    AFFileNodeList m_imageList;
    qint64 m_currentImageIndex = 0;
    QImage m_originalImage;
    QSizeF m_originalImageSize;
    double m_currentZoomLevel = 1.0;
    double m_currentRotation = 0;
    QRectF m_imageFrame;
    bool m_showingError = false;
    // Bumped by every load; a picture arrives with the value of its own load.
    quint64 m_loadGeneration = 0;
    // The decoded neighbours by address: the image cache keeps originals on disk only, and a
    // 20-megapixel picture takes as long to decode from there as to fetch.
    QHash<QString, QImage> m_preloadedImages;

    QPointer<QWidget> m_window;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_documentView = nullptr;
    AFRotatedImageView *m_imageView = nullptr;
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_toolbarContainer = nullptr;
    QAbstractButton *m_previousButton = nullptr;
    QAbstractButton *m_nextButton = nullptr;
};
