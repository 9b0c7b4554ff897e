#pragma once

#include <QPixmap>
#include <QString>

class QWidget;
namespace platform::ui {
class ImageView;
}

// Covers of the older listen pages' cards: the address of a record's thumbnailURL loaded through
// the image cache and shown while the card still asks for that address; the placeholder at once
// for no address, the placeholder's name, or something that is no web address, and when the load
// gives no picture.
namespace AFListenItemCovers {

QPixmap placeholder(const QString &imageName);
void showCover(platform::ui::ImageView *view, const QString &address, const QString &placeholderName);

} // namespace AFListenItemCovers
