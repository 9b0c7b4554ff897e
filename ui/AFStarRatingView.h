#pragma once

#include "platform/ui/frame.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace platform::ui {
class ShapeLayer;
class TrackingArea;
} // namespace platform::ui

// A row of stars showing a whole-number rating. While interactive, hovering previews the rating
// under the pointer and a click sets it (clicking the current rating does nothing); with
// interactive off, presses, moves and exits go on to the view beneath. Each star is a shape layer
// drawn from the star outline in its own y-up square: filled stars in the system yellow, empty ones
// light grey with a grey outline.
class AFStarRatingView : public QWidget {
    Q_OBJECT
public:
    using RatingChangedBlock = std::function<void(qint64 rating)>;

    // Five stars.
    explicit AFStarRatingView(const platform::ui::Rect &frame, QWidget *parent = nullptr);
    AFStarRatingView(const platform::ui::Rect &frame, qint64 maxRating, QWidget *parent = nullptr);
    ~AFStarRatingView() override;

    qint64 maxRating() const { return m_maxRating; }
    // Rebuilds the stars; the previous ones leave the view.
    void setMaxRating(qint64 maxRating);
    qint64 rating() const { return m_rating; }
    // Clamped to 0 ... maxRating; does not call the callback.
    void setRating(qint64 rating);
    bool interactive() const { return m_interactive; }
    void setInteractive(bool interactive) { m_interactive = interactive; }
    double starSize() const { return m_starSize; }
    void setStarSize(double size);
    double starSpacing() const { return m_starSpacing; }
    void setStarSpacing(double spacing);
    // The rating under the pointer, 0 while the pointer is not over the row.
    qint64 hoverRating() const { return m_hoverRating; }
    RatingChangedBlock ratingChangedBlock() const { return m_ratingChangedBlock; }
    void setRatingChangedBlock(RatingChangedBlock block) { m_ratingChangedBlock = std::move(block); }

    // Lays out and colours every star.
    void updateStars();
    // The rating a point stands for (view coordinates, origin bottom left; only x counts).
    qint64 ratingForPoint(QPointF point) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupStars();
    void setupTrackingArea();
    void mouseExited();
    QPointF locationInView(const QMouseEvent &event) const;

    qint64 m_maxRating = 5;
    qint64 m_rating = 0;
    bool m_interactive = true;
    double m_starSize = 20;
    double m_starSpacing = 4;
    qint64 m_hoverRating = 0;
    RatingChangedBlock m_ratingChangedBlock;
    QList<QPointer<platform::ui::ShapeLayer>> m_starLayers;
    QPointer<platform::ui::TrackingArea> m_trackingArea;
};
