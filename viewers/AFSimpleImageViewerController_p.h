#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>

namespace simpleimageviewer {
// The clock originals are signed by, in seconds since the epoch; empty means the real one.
std::function<qint64()> &signingClock();
} // namespace simpleimageviewer

// The picture of the simple image viewer. Its geometry is the box the turned frame covers; it
// draws the picture into the unrotated frame turned about the centre. The loaded image fills its
// frame; the error picture is only ever scaled down.
class AFRotatedImageView : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage &image, bool scaleUp)
    {
        if (image.cacheKey() != m_image.cacheKey()) {
            m_image = image;
            // A copy at screen size for drawing the picture small: a large original is not scaled
            // down from all of its pixels on every frame.
            m_reduced = image.width() > kReducedSide || image.height() > kReducedSide
                            ? image.scaled(kReducedSide, kReducedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            : image;
        }
        m_scaleUp = scaleUp;
        update();
    }
    QImage image() const { return m_image; }
    // The unrotated frame (in the parent's coordinates) and the clockwise turn in degrees.
    void setFrame(const QRectF &frame, double rotation)
    {
        m_frameSize = frame.size();
        m_rotation = rotation;
        QTransform turn;
        turn.rotate(rotation);
        const QRectF box = turn.mapRect(QRectF(QPointF(0, 0), frame.size()).translated(-frame.width() / 2, -frame.height() / 2));
        setGeometry(box.translated(frame.center()).toAlignedRect());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull() || m_frameSize.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_rotation);
        QSizeF drawn = QSizeF(m_image.size()).scaled(m_frameSize, Qt::KeepAspectRatio);
        if (!m_scaleUp && (drawn.width() > m_image.width() || drawn.height() > m_image.height()))
            drawn = m_image.size();
        const QRectF target(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn);
        if (drawn.width() > m_reduced.width() || drawn.height() > m_reduced.height()) {
            painter.drawImage(target, m_image); // enlarged: from the original's own pixels
            return;
        }
        // Reduced pictures are scaled once per size: a resize or a scroll only draws them again.
        const QSize size = drawn.toSize();
        if (m_scaled.size() != size || m_scaledFrom != m_reduced.cacheKey()) {
            m_scaled = m_reduced.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaledFrom = m_reduced.cacheKey();
        }
        painter.drawImage(target.topLeft(), m_scaled);
    }

private:
    static constexpr int kReducedSide = 2048;
    QImage m_image;
    QImage m_reduced;
    QImage m_scaled;
    qint64 m_scaledFrom = 0;
    bool m_scaleUp = true;
    QSizeF m_frameSize;
    double m_rotation = 0;
};
