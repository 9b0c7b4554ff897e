#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;
namespace platform::ui {
class ImageView;
}

// The older listen pages' cards: their look, their parts, and their covers: the address of a record's thumbnailURL loaded through
// the image cache and shown while the card still asks for that address; the placeholder at once
// for no address, the placeholder's name, or something that is no web address, and when the load
// gives no picture.
namespace AFListenItemCovers {

QPixmap placeholder(const QString &imageName);
void showCover(platform::ui::ImageView *view, const QString &address, const QString &placeholderName);

// A card's look: the background, corner radius 8 and a black shadow (0.1, offset (0, 2), radius 4).
void styleCard(QWidget *card, const QColor &background);
// The cover part of a card, scaling its picture to fit, in `frame`.
platform::ui::ImageView *makeCover(QWidget *card, const QString &objectName, const QRect &frame);
// A text part of a card: no interaction, clicks go to the card.
QLabel *makeTextField(QWidget *parent, const QString &objectName, const QFont &font, const QColor &color, Qt::Alignment alignment);

} // namespace AFListenItemCovers
