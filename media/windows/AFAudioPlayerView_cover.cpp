/*
 * Puts a track's cover picture into the audio view and keeps its rotation in step with playback
 * decisions. An address is checked, handed to the shared image cache, and the picture is accepted
 * only if that address is still the one in m_pendingCoverURL. The rotation functions each change
 * the cover view's rotation object and then call rotationChanged() on the same view.
 * applyCoverAction turns a decision from AFAudioPlayerRules into one of those calls.
 */
#include "media/windows/AFAudioPlayerView.h"

#include "media/windows/AFAudioPlayerRules.h"
#include "media/windows/AFCoverImageView.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFImageCacheManager.h"

#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcAudioPlayerView)

QImage AFAudioPlayerView::defaultCoverImage()
{
    // A QImage made this way starts with undefined pixels; the opaque gradient over the whole
    // rectangle gives each of them a value.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // 45 degrees: from the bottom-left corner to the top-right one.
    QLinearGradient gradient(QPointF(0, 200), QPointF(200, 0));
    gradient.setColorAt(0, QColor::fromRgbF(0.2f, 0.3f, 0.5f, 1.0f));
    gradient.setColorAt(1, QColor::fromRgbF(0.4f, 0.5f, 0.7f, 1.0f));
    painter.fillRect(image.rect(), gradient);
    const platform::ui::Image play = platform::ui::systemSymbolImage(QStringLiteral("play.fill"));
    if (!play.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(0.5);
        // An 80-pixel symbol in a 200-pixel image is centred by starting at (200 - 80) / 2 = 60.
        painter.drawPixmap(QRect(60, 60, 80, 80), play.pixmap(QSizeF(80, 80), 1));
    }
    return image;
}

void AFAudioPlayerView::loadCoverImageFromURL(const QString &address)
{
    if (address.isEmpty())
        return;
    // Only the latest track's cover may be shown; an earlier one still on its way is dropped.
    m_pendingCoverURL = address;
    // The pending address has already been replaced, so even an address refused below stops an
    // earlier load from putting up its picture.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcAudioPlayerView).noquote() << QStringLiteral("[音频播放] 封面地址不是 http(s)，不加载");
        return;
    }
    // The callback may outlive the view, so it holds a QPointer, which turns null when the view is
    // destroyed.
    QPointer<AFAudioPlayerView> self(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, QString(), AFImageCacheImageTypeFullSize,
        [self, address](const QImage &image, bool, const platform::OptionalError &) {
            if (!self || image.isNull() || self->m_pendingCoverURL != address)
                return;
            self->m_coverImageView->setImageFadingIn(image);
            // Rotation may have been wanted before the picture came; one that already has its
            // animation is left alone, not restarted.
            if (self->m_shouldRotate && !self->m_coverImageView->rotation().hasAnimation()) {
                qCDebug(lcAudioPlayerView).noquote()
                    << QStringLiteral("[旋转动画] 封面加载完成，检测到应该旋转但动画未运行，重新启动");
                self->startCoverRotation();
            }
        });
}

void AFAudioPlayerView::startCoverRotation()
{
    m_coverImageView->rotation().start();
    m_coverImageView->rotationChanged();
}

void AFAudioPlayerView::pauseCoverRotation()
{
    m_coverImageView->rotation().pause();
    m_coverImageView->rotationChanged();
}

void AFAudioPlayerView::resumeCoverRotation()
{
    m_coverImageView->rotation().resume();
    m_coverImageView->rotationChanged();
}

void AFAudioPlayerView::stopCoverRotation()
{
    m_coverImageView->rotation().stop();
    m_coverImageView->rotationChanged();
}

void AFAudioPlayerView::applyCoverAction(int action)
{
    // A number that matches none of the enumerators falls out of the switch and changes nothing.
    switch (AFAudioPlayerRules::CoverAction(action)) {
    case AFAudioPlayerRules::CoverAction::Start:
        return startCoverRotation();
    case AFAudioPlayerRules::CoverAction::Pause:
        return pauseCoverRotation();
    case AFAudioPlayerRules::CoverAction::Stop:
        return stopCoverRotation();
    case AFAudioPlayerRules::CoverAction::None:
        return;
    }
}
