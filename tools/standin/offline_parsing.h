#pragma once

// What the stand-in's cloud downloads read of the links and torrents it is given.
#include <QList>
#include <QPair>
#include <QByteArray>
#include <QString>

#include <optional>

namespace standin::offline {

struct Torrent {
    QString infoHash; // SHA-1 (hex) of the bencoded info dictionary
    QString name;
    qint64 size = 0;
    QList<QPair<QString, qint64>> files; // path, size
};
// None for bytes that are not a bencoded torrent with an info dictionary and a name.
std::optional<Torrent> readTorrent(const QByteArray &bytes);

// Whether the service takes the link: http, https and ftp with a host, magnet with a btih, ed2k
// of five parts, thunder.
bool takesLink(const QString &url);
QString nameOfLink(const QString &url);
// A magnet's btih, else the SHA-1 (hex) of the link.
QString hashOfLink(const QString &url);
qint64 typeOfLink(const QString &url);

} // namespace standin::offline
