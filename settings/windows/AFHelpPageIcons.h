#pragma once

#include <QColor>
#include <QPixmap>

// The help page's small drawings: the assistant's avatar, the service tiles' folder, and the input
// bar's add and send symbols.
namespace AFHelpPageIcons {

QPixmap guestAvatar(int side, const QColor &border);
QPixmap folder(int side, const QColor &tint);
QPixmap plus(int side, const QColor &color);
QPixmap play(int side, const QColor &color);

} // namespace AFHelpPageIcons
