// The stream relay's playlist rewriting.
#include "media/AFVideoStreamRelay_p.h"

namespace media_detail {

// Goes through the playlist line by line and swaps each address for one of the relay's,
// registering it under the token on the way. Blank lines and tags without an address pass through,
// and entries that cannot be relayed are left out.
QByteArray rewritePlaylist(AFVideoStreamRelay::Private &relay, const QString &token, const QByteArray &body, const QUrl &base)
{
    // An address of the playlist as one of the token's, or nothing when it is not http(s).
    auto relayed = [&](const QByteArray &reference) -> std::optional<QByteArray> {
        // Relative references are resolved against the playlist's own address; absolute ones stay
        // as they are.
        const QUrl target = base.resolved(QUrl::fromEncoded(reference.trimmed()));
        if (!isHttp(target))
            return std::nullopt;
        const int index = relay.addAddress(token, target);
        // The token was closed in the meantime, so the address is treated like one that cannot be
        // relayed.
        if (index < 0)
            return std::nullopt;
        return relay.relayAddress(token, index, target).toEncoded();
    };
    QList<QByteArray> out;
    for (QByteArray line : body.split('\n')) {
        // Lines that ended in CRLF come out with a plain LF.
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            out << line;
            continue;
        }
        if (!trimmed.startsWith('#')) {
            if (const auto address = relayed(trimmed)) {
                out << *address;
            } else if (!out.isEmpty() && (out.last().startsWith("#EXTINF") || out.last().startsWith("#EXT-X-STREAM-INF"))) {
                out.removeLast(); // the entry goes with its address
            }
            continue;
        }
        // Tags carrying URI="…" (keys, maps, renditions).
        QByteArray rewritten;
        qsizetype from = 0;
        bool keep = true;
        for (;;) {
            const qsizetype at = line.indexOf("URI=\"", from);
            if (at < 0)
                break;
            // For #EXT-X-KEY:METHOD=AES-128,URI="k.bin",IV=0x1, at is 26, start 31 and close 36:
            // the five characters between are replaced.
            const qsizetype start = at + 5;
            const qsizetype close = line.indexOf('"', start);
            if (close < 0)
                break;
            const auto address = relayed(line.mid(start, close - start));
            if (!address) {
                keep = false;
                break;
            }
            rewritten += line.mid(from, start - from) + *address;
            // The closing quote is not copied yet; it begins the next piece or the rest of the
            // line.
            from = close;
        }
        if (keep)
            out << rewritten + line.mid(from);
    }
    return out.join('\n');
}

} // namespace media_detail
