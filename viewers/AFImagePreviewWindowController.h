#pragma once

#include "model/AFFileNode.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;
namespace platform::ui {
class ProgressIndicator;
}

// The image preview window: one picture at a time from a list of cloud images, paged with "◀" and
// "▶" (no wrap), the file name above and a status line below. A picture comes as the signed
// 800-pixel thumbnail, then 0.1 s later the original; a record without a thumbnail address but
// with a pick code is first fetched whole through the download address. Up to ten decoded
// pictures are kept by file identifier while the window is open.
//
//   loadCurrentImage ─ cached ──────────────────────────────────────────> displayImage
//        └ loadImageWithMultipleMethods ─ pick code, no thumbnail ─ downloadImageWithPickcode
//              │                                              └ nothing ─┐
//              └──────────────────────────── loadImageFromGeneratedURL <─┘
//                        thumbnail (800) ── 0.1 s ──> original (0)
//
// A reply is cached under the record it was asked for and shown only while that record is the
// one on screen, so a slow reply never paints over a picture paged to since.
class AFImagePreviewWindowController : public QObject {
    Q_OBJECT
public:
    AFImagePreviewWindowController(const AFFileNodeList &files, qint64 currentIndex, QObject *parent = nullptr);
    explicit AFImagePreviewWindowController(const AFFileNodePtr &file, QObject *parent = nullptr);
    ~AFImagePreviewWindowController() override;

    QWidget *window() const;
    void showWindow();
    void showPreviousImage();
    void showNextImage();
    void refreshCurrentImage();

    AFFileNodeList files() const { return m_files; }
    qint64 currentIndex() const { return m_currentIndex; }
    // Whether a decoded picture is kept for the file identifier.
    bool hasCachedImage(const QString &fileID) const { return m_imageCache.contains(fileID); }
    int cachedImageCount() const { return m_imageCache.count(); }

    // The window is closing: the cache is emptied.
    void windowWillClose();

private:
    using ImageCompletion = std::function<void(const QImage &image)>;

    void buildWindow();
    AFFileNodePtr currentRecord() const;
    bool isCurrent(const AFFileNodePtr &record) const;
    void loadCurrentImage();
    void loadImageWithMultipleMethods(const AFFileNodePtr &record);
    void downloadImageWithPickcode(const QString &pickCode, ImageCompletion completion);
    void loadImageFromGeneratedURL(const AFFileNodePtr &record);
    void loadImageFromURL(const AFFileNodePtr &record, const QString &address, bool isFullImage,
                          ImageCompletion completion);
    void storeImage(const AFFileNodePtr &record, const QImage &image, const QSize &originalSize);
    void displayImage(const AFFileNodePtr &record, const QImage &image, const QSize &originalSize);
    void showStatusFor(const AFFileNodePtr &record, const QString &status);
    void updateNavigationButtons();

    struct CachedImage {
        QImage image;
        QSize originalSize;
    };

    AFFileNodeList m_files;
    qint64 m_currentIndex = 0;
    QCache<QString, CachedImage> m_imageCache{10};
    QPointer<QWidget> m_window;
    class AFFittedImageView *m_imageView = nullptr;
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_previousButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QImage m_shownImage;
    // The record whose original the status announces ("正在加载高清图片..."): a picture shown from
    // the cache keeps that text only while it is that record's.
    AFFileNodePtr m_fullLoadRecord;
};
