#pragma once

#include "media/windows/AFCoverRotation.h"

#include <QImage>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// The player's round cover: the picture scaled to fit, clipped to a circle with a thin light
// border, turned by its rotation (AFCoverRotation) and faded in when a new picture arrives. A
// frame timer repaints it only while it turns.
class AFCoverImageView : public QWidget {
    Q_OBJECT
public:
    explicit AFCoverImageView(QWidget *parent = nullptr);
    ~AFCoverImageView() override;

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // Shows the picture with an opacity fade from 0 to 1 over 0.3 s.
    void setImageFadingIn(const QImage &image);
    double opacity() const { return m_opacity; }

    AFCoverRotation &rotation() { return m_rotation; }
    const AFCoverRotation &rotation() const { return m_rotation; }
    // Replaces the rotation's clock (tests); the current turn is dropped.
    void setRotationClock(AFCoverRotation::Clock clock);
    // Call after changing the rotation: starts or stops the frame timer and repaints.
    void rotationChanged();
    bool isAnimatingFrames() const;

    // Paints one frame into `painter` at the widget's size (also what paintEvent does).
    void paintCover(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void prepareCircle();

    QImage m_image;
    QImage m_circle; // the picture fitted into the widget's circle, with its border, at the device ratio
    double m_opacity = 1.0;
    AFCoverRotation m_rotation;
    QTimer *m_frameTimer = nullptr;
    QVariantAnimation *m_fade = nullptr;
};
