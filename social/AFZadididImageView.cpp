/*
 * Paints one picture centred in a rounded clip, and fetches pictures by address through the shared
 * image cache. The setters store a value and ask for a repaint; loadImage sets no picture itself
 * but hands the result to the caller's function, which decides what to show. The expected address
 * ties the two ends of a load together: set at the start, checked and cleared at the end.
 */
#include "social/AFZadididImageView.h"

#include "ui/AFImageCacheManager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

AFZadididImageView::AFZadididImageView(QWidget *parent) : QWidget(parent) {}

void AFZadididImageView::setImage(const QImage &image)
{
    // A null image empties the view; paintEvent then draws just the border, if there is one.
    m_image = image;
    update();
}

void AFZadididImageView::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void AFZadididImageView::setBorder(qreal width, const QColor &color)
{
    m_borderWidth = width;
    m_borderColor = color;
    update();
}

void AFZadididImageView::setScalesUp(bool scalesUp)
{
    m_scalesUp = scalesUp;
    update();
}

void AFZadididImageView::loadImage(const QString &address, std::function<void(AFZadididImageView *, const QImage &)> apply)
{
    m_expectedAddress = address;
    // The callback can outlive the view, and QPointer turns null when the view is deleted.
    QPointer<AFZadididImageView> view(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, AFImageCacheImageTypeListThumbnail,
        [view, address, apply = std::move(apply)](const QImage &image, bool, const platform::OptionalError &) {
            if (!view || view->m_expectedAddress != address)
                return; // the view went away or shows another address by now
            // Cleared before apply runs, so that apply may start another load without losing the
            // new address. It also means that of two loads for the same non-empty address, the
            // second to end is dropped.
            view->m_expectedAddress.clear();
            apply(view, image);
        });
}

QImage AFZadididImageView::guestImage()
{
    static const QImage image = [] {
        QImage guest(80, 80, QImage::Format_ARGB32_Premultiplied);
        guest.fill(Qt::transparent);
        QPainter p(&guest);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 200, 205));
        p.drawEllipse(QRectF(0, 0, 80, 80));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(26, 14, 28, 28));
        // Reaches from 48 to 96 on an image 80 high, so the lower 16 are cut off and the rest
        // forms the shoulders under the head.
        p.drawEllipse(QRectF(12, 48, 56, 48));
        return guest;
    }();
    return image;
}

QImage AFZadididImageView::availableBadgeImage()
{
    static const QImage image = [] {
        QImage badge(28, 28, QImage::Format_ARGB32_Premultiplied);
        badge.fill(Qt::transparent);
        QPainter p(&badge);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(QColor(52, 199, 89));
        // The pen of 3 adds 1.5 around the circle, which then spans 0.5 to 27.5 and still fits the
        // 28 wide image.
        p.drawEllipse(QRectF(2, 2, 24, 24));
        return badge;
    }();
    return image;
}

void AFZadididImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        QSizeF size = m_image.size();
        // In an 80 by 80 view a 200 by 100 picture becomes 80 by 40. A 40 by 40 one grows to 80 by
        // 80, or keeps its size when scaling up is off.
        if (m_scalesUp || size.width() > bounds.width() || size.height() > bounds.height())
            size.scale(bounds.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(bounds.center());
        p.drawImage(target, m_image);
    }
    if (m_borderWidth > 0) {
        p.setClipping(false);
        p.setPen(QPen(m_borderColor, m_borderWidth));
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path moves in by half the width to keep the
        // whole border inside the view.
        const qreal inset = m_borderWidth / 2;
        p.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), m_cornerRadius, m_cornerRadius);
    }
}

void AFZadididImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_clicked) {
        // A copy is called, because the handler may set another handler and so destroy the stored
        // function while it is still running.
        const auto clicked = m_clicked;
        clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
