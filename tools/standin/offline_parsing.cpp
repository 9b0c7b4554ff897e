// What the stand-in's cloud downloads read of the links and torrents it is given.
#include "tools/standin/offline_parsing.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantList>
#include <QVariantMap>

namespace standin::offline {

// ---- torrents ---------------------------------------------------------------------------------

// A bencoded value: byte strings as QByteArray, integers, lists and dictionaries (keys as text).
// `infoSpan` receives the bytes of the top-level dictionary's "info" value.
namespace {

// Decodes the value at pos by its first character and calls itself for list items, dictionary keys
// and their values. On success pos is left just past the value, which is how the caller finds the
// next one; a failure anywhere fails the whole decode. In "d4:infoi7ee" the key ends at 7, its
// value covers 7 up to 10, and pos finishes at 11.
std::optional<QVariant> decodeBencode(const QByteArray &d, qsizetype &pos, int depth, QByteArray *infoSpan = nullptr)
{
    // The nesting of the input decides how deep the recursion goes, so it is cut off here: the
    // root is depth 0 and depth 64 is the last one decoded.
    if (pos >= d.size() || depth > 64)
        return std::nullopt;
    const char c = d.at(pos);
    if (c == 'i') {
        const qsizetype end = d.indexOf('e', pos);
        if (end < 0)
            return std::nullopt;
        bool ok = false;
        // Without digits, as in "ie", or with a number beyond 64 bits, ok stays false and the
        // value is refused.
        const qint64 value = d.mid(pos + 1, end - pos - 1).toLongLong(&ok);
        pos = end + 1;
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (c == 'l' || c == 'd') {
        ++pos;
        QVariantList list;
        QVariantMap map;
        while (pos < d.size() && d.at(pos) != 'e') {
            if (c == 'l') {
                auto item = decodeBencode(d, pos, depth + 1);
                if (!item)
                    return std::nullopt;
                list << *item;
                continue;
            }
            auto key = decodeBencode(d, pos, depth + 1);
            if (!key || key->typeId() != QMetaType::QByteArray)
                return std::nullopt;
            // Noted after the key and before the value, so that the span holds the value alone.
            const qsizetype valueStart = pos;
            auto value = decodeBencode(d, pos, depth + 1);
            if (!value)
                return std::nullopt;
            // Nested calls get no infoSpan, so an "info" key further down cannot set it. The raw
            // bytes are kept because the info hash is taken over them as they came; encoding the
            // sorted map again could give other bytes. If the key comes twice the last one wins,
            // here as in the map.
            if (infoSpan && depth == 0 && key->toByteArray() == "info")
                *infoSpan = d.mid(valueStart, pos - valueStart);
            map.insert(QString::fromUtf8(key->toByteArray()), *value);
        }
        if (pos >= d.size())
            return std::nullopt;
        ++pos;
        return c == 'l' ? QVariant(list) : QVariant(map);
    }
    // Whatever is left must be a byte string, its length in front: "4:name" has the colon at 1,
    // its bytes from 2, and moves pos on by 6.
    const qsizetype colon = d.indexOf(':', pos);
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 length = d.mid(pos, colon - pos).toLongLong(&ok);
    if (!ok || length < 0 || colon + 1 + length > d.size())
        return std::nullopt;
    const QByteArray value = d.mid(colon + 1, length);
    pos = colon + 1 + length;
    return QVariant(value);
}

} // namespace

std::optional<Torrent> readTorrent(const QByteArray &bytes)
{
    qsizetype pos = 0;
    QByteArray infoSpan;
    const auto root = decodeBencode(bytes, pos, 0, &infoSpan);
    // Bytes after the root value are not looked at. A root without "info" leaves the span empty
    // and is refused.
    if (!root || root->typeId() != QMetaType::QVariantMap || infoSpan.isEmpty())
        return std::nullopt;
    const QVariantMap info = root->toMap().value(QStringLiteral("info")).toMap();
    Torrent torrent;
    torrent.infoHash = QString::fromLatin1(QCryptographicHash::hash(infoSpan, QCryptographicHash::Sha1).toHex());
    torrent.name = QString::fromUtf8(info.value(QStringLiteral("name")).toByteArray());
    // An "info" that is no dictionary has become an empty map, so it ends here too.
    if (torrent.name.isEmpty())
        return std::nullopt;
    if (info.contains(QStringLiteral("files"))) {
        for (const QVariant &file : info.value(QStringLiteral("files")).toList()) {
            const QVariantMap entry = file.toMap();
            QStringList path;
            // The parts a and b.txt become "a/b.txt"; the torrent's own name is not put in front.
            for (const QVariant &part : entry.value(QStringLiteral("path")).toList())
                path << QString::fromUtf8(part.toByteArray());
            const qint64 length = entry.value(QStringLiteral("length")).toLongLong();
            torrent.files << qMakePair(path.join(QLatin1Char('/')), length);
            torrent.size += length;
        }
    } else {
        torrent.size = info.value(QStringLiteral("length")).toLongLong();
        // A single-file torrent has no "files" list, so its one entry takes the torrent's name and
        // whole size.
        torrent.files << qMakePair(torrent.name, torrent.size);
    }
    return torrent;
}

// ---- links ------------------------------------------------------------------------------------

bool takesLink(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
        || lower.startsWith(QLatin1String("ftp://"))) {
        const QUrl parsed(url, QUrl::StrictMode);
        return parsed.isValid() && !parsed.host().isEmpty();
    }
    if (lower.startsWith(QLatin1String("magnet:")))
        return lower.contains(QLatin1String("xt=urn:btih:"));
    if (lower.startsWith(QLatin1String("ed2k://")))
        return url.split(QLatin1Char('|')).size() >= 5;
    // The scheme alone is 10 characters, so something must follow it.
    return lower.startsWith(QLatin1String("thunder://")) && url.size() > 10;
}

QString nameOfLink(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("magnet:"))) {
        const QUrlQuery query(url.mid(url.indexOf(QLatin1Char('?')) + 1));
        const QString name = query.queryItemValue(QStringLiteral("dn"), QUrl::FullyDecoded);
        return name.isEmpty() ? QStringLiteral("magnet") : name;
    }
    if (lower.startsWith(QLatin1String("ed2k://")))
        return QUrl::fromPercentEncoding(url.split(QLatin1Char('|')).value(2).toUtf8());
    const QString last = QUrl(url).path().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return last.isEmpty() ? QStringLiteral("index.html") : last;
}

QString hashOfLink(const QString &url)
{
    const QString lower = url.toLower();
    const qsizetype btih = lower.indexOf(QLatin1String("xt=urn:btih:"));
    // The marker is 12 characters long. The btih is returned in lower case and ends at the next
    // "&", so magnets that differ only in later parameters share one hash.
    if (lower.startsWith(QLatin1String("magnet:")) && btih >= 0)
        return lower.mid(btih + 12).section(QLatin1Char('&'), 0, 0);
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
}

qint64 typeOfLink(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("magnet:")))
        return 2;
    if (lower.startsWith(QLatin1String("ed2k://")))
        return 3;
    // Only the very end of the link counts: "a.torrent?x=1" is 0, not 1.
    return lower.endsWith(QLatin1String(".torrent")) ? 1 : 0;
}

} // namespace standin::offline
