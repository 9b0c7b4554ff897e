#pragma once

#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

// Images from files and the bundle, and an image view, in the manner of NSImage and NSImageView.

namespace platform::ui {

// An SVG file is drawn at `size` (its own size when `size` is empty); a raster file is scaled to
// `size` when one is given. A null pixmap when the file is missing or does not decode.
QPixmap loadImage(const QString &path, QSizeF size = {});
// Encoded image data (PNG, JPEG, GIF, ...), its format named from its signature when it has a
// well-known one; a null image when it does not decode.
QImage imageFromData(const QByteArray &data);
// Loads every image-format plug-in now; from any thread once the application object exists. Qt
// loads them all at once, on whichever thread first has a reader sniff a picture's format.
void loadImagePlugins();
// The application's named image: <Resources>/<name>.png, then .svg, then
// <Resources>/images/<name>.png. Null when there is none.
QPixmap imageNamed(const QString &name);

enum class ImageScaling { ProportionallyDown, AxesIndependently, None, ProportionallyUpOrDown };

class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image);
    ImageScaling imageScaling() const { return m_scaling; }
    void setImageScaling(ImageScaling scaling);

    // A click (press and release inside), as a click gesture recogniser reports it.
    void setClickHandler(std::function<void()> handler) { m_clicked = std::move(handler); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_image;
    ImageScaling m_scaling = ImageScaling::ProportionallyDown;
    std::function<void()> m_clicked;
    bool m_pressed = false;
};

} // namespace platform::ui
