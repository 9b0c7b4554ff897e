#include "media/windows/AFListenItemCovers.h"

#include "platform/ui/image.h"
#include "ui/AFImageCacheManager.h"

#include <QHash>
#include <QPointer>
#include <QUrl>

namespace AFListenItemCovers {

QPixmap placeholder(const QString &imageName)
{
    static QHash<QString, QPixmap> images;
    auto it = images.find(imageName);
    if (it == images.end())
        it = images.insert(imageName, platform::ui::imageNamed(imageName));
    return *it;
}

void showCover(platform::ui::ImageView *view, const QString &address, const QString &placeholderName)
{
    view->setProperty("coverAddress", address);
    view->setImage(placeholder(placeholderName));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (address.isEmpty() || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    QPointer<platform::ui::ImageView> guard(view);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, QString(), AFImageCacheImageTypeListThumbnail, [guard, address](const QImage &image, bool, const platform::OptionalError &) {
            // A card that now shows another record keeps what it shows.
            if (!guard || guard->property("coverAddress").toString() != address || image.isNull())
                return;
            guard->setImage(QPixmap::fromImage(image));
        });
}

} // namespace AFListenItemCovers
