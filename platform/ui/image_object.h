#pragma once

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QRectF;

// An image in the manner of NSImage: a drawing (an SVG, kept as vectors and drawn sharp at any
// size) or a picture, the size in points at which it is drawn, a template flag and a name.
//
// A template image is drawn as a mask: only its opacity counts, and the control that shows it
// paints it in its content tint colour. Copies share the drawing; size, template flag and name
// belong to each copy, so resizing a copy leaves the original as it was.

namespace platform::ui {

class Image {
public:
    Image() = default;

    // A null image when the file is missing or does not decode. The name is the file's path.
    static Image fromFile(const QString &path);
    // SVG when the bytes hold an SVG document, otherwise any picture format Qt reads.
    static Image fromData(const QByteArray &data, const QString &name = {});
    static Image fromPixmap(const QPixmap &pixmap, const QString &name = {});
    // The application's named image: <Resources>/<name>.png, then .svg, then
    // <Resources>/images/<name>.png. Null when there is none or it does not decode.
    static Image named(const QString &name);

    bool isNull() const { return !m_data; }
    bool isVector() const;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // The drawing size in points; the natural size until setSize() changes it.
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size) { m_size = size; }
    QSizeF naturalSize() const;

    bool isTemplate() const { return m_template; }
    void setTemplate(bool isTemplate) { m_template = isTemplate; }

    // The image drawn at its size (or at `size`) for a device pixel ratio (0: the application's).
    QPixmap pixmap(QSizeF size = {}, qreal devicePixelRatio = 0) const;
    // As pixmap(), with a template image painted in `tint`; other images are not changed.
    QPixmap pixmapTinted(const QColor &tint, QSizeF size = {}, qreal devicePixelRatio = 0) const;
    // Draws into `target` (the painter's coordinates), a template image in `tint`.
    void draw(QPainter &painter, const QRectF &target, const QColor &tint = {}) const;

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
    QSizeF m_size;
    bool m_template = false;
    QString m_name;
};

} // namespace platform::ui
