/*
 * Builds the parts of a listen card and fills its cover. showCover puts up a scaled placeholder at
 * once, then asks the shared image cache for the real picture and swaps it in when it arrives. The
 * view's "coverAddress" property links a late answer to the record the card shows by then.
 * Placeholders stay in static hashes for the life of the program, one keyed by name and one by
 * name and size.
 */
#include "media/windows/AFListenItemCovers.h"

#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "ui/AFImageCacheManager.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QUrl>

namespace AFListenItemCovers {

// Whatever the lookup gives is kept, even a null picture, so each name is looked up once.
QPixmap placeholder(const QString &imageName)
{
    static QHash<QString, QPixmap> images;
    auto it = images.find(imageName);
    if (it == images.end())
        it = images.insert(imageName, platform::ui::imageNamed(imageName));
    return *it;
}

namespace {

// The picture at the size the view shows it, so that painting (every scroll frame) draws it
// without scaling.
QPixmap fitted(const QPixmap &image, const QSize &size)
{
    // Scaling to an empty size would give a null pixmap, so a view without a size yet gets the
    // picture unscaled.
    if (image.isNull() || size.isEmpty())
        return image;
    // The proportions hold: a 200x100 picture in a 100x100 view becomes 100x50.
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap fittedPlaceholder(const QString &imageName, const QSize &size)
{
    static QHash<QPair<QString, QPair<int, int>>, QPixmap> images;
    const auto key = qMakePair(imageName, qMakePair(size.width(), size.height()));
    auto it = images.find(key);
    if (it == images.end())
        it = images.insert(key, fitted(placeholder(imageName), size));
    return *it;
}

} // namespace

void showCover(platform::ui::ImageView *view, const QString &address, const QString &placeholderName)
{
    // Stored before the address is checked, so that an unusable address also makes an answer still
    // under way for the previous record no longer match.
    view->setProperty("coverAddress", address);
    // Uses the view's present size, so its geometry should be set before this call.
    view->setImage(fittedPlaceholder(placeholderName, view->size()));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Something like "/a.png" or an ftp address stops here and the placeholder stays.
    if (address.isEmpty() || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    // The view may be destroyed before the load ends; the guard then reads as null.
    QPointer<platform::ui::ImageView> guard(view);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, QString(), AFImageCacheImageTypeListThumbnail, [guard, address](const QImage &image, bool, const platform::OptionalError &) {
            // A card that now shows another record keeps what it shows.
            if (!guard || guard->property("coverAddress").toString() != address || image.isNull())
                return;
            guard->setImage(fitted(QPixmap::fromImage(image), guard->size()));
        });
}

void styleCard(QWidget *card, const QColor &background)
{
    auto *layer = platform::ui::Layer::of(card);
    layer->setBackgroundColor(background);
    layer->setCornerRadius(8);
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.1);
    layer->setShadowOffset(QSizeF(0, 2));
    layer->setShadowRadius(4);
}

// The card owns the cover as its Qt parent, and `frame` is in the card's coordinates. Mouse events
// pass through to the card.
platform::ui::ImageView *makeCover(QWidget *card, const QString &objectName, const QRect &frame)
{
    auto *cover = new platform::ui::ImageView(card);
    cover->setObjectName(objectName);
    cover->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setGeometry(frame);
    return cover;
}

QLabel *makeTextField(QWidget *parent, const QString &objectName, const QFont &font, const QColor &color, Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    // Changes only the role the label draws its text with; the rest of its palette is kept.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(alignment);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace AFListenItemCovers
