#pragma once

// What a listen card shows of an item dictionary (an entry of a listen-list reply).

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace AFListenCardRules {

// The first present of song_title, title, name, n, else "未知音频"; a title equal to the item's n
// that holds a "." loses its last extension ("song.mp3" shows as "song").
QString titleText(const QVariantMap &item);
// The first present of artist, singer, album, else "未知艺术家".
QString artistText(const QVariantMap &item);
// "mm:ss" of d (whole seconds, a number or numeric text; minutes not wrapped at the hour) when
// above 0, else "--:--".
QString durationText(const QVariantMap &item);
// The cover address of the item's ico when it is an http(s) address with a host; nullopt for an
// absent or empty ico, a text that is no address, a file: address and the like.
std::optional<QUrl> coverAddress(const QVariantMap &item);

} // namespace AFListenCardRules
