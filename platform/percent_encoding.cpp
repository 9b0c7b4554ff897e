/*
 * Escapes text into form bodies and URL queries, and reads escapes back. Bodies and queries are
 * built by the same routine, joinItems, so a pair looks alike in both. The URL functions work on
 * encoded bytes throughout: the query is joined as bytes, placed into the encoded URL and parsed
 * once, which keeps an escaped "%2B" from turning into "+".
 */
#include "platform/percent_encoding.h"

#include <QUrlQuery>

namespace platform {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A separator goes in only when something stands before the pair, so an empty `existing` gives no
// leading "&". Adding b = "x y" to "a=1" gives "a=1&b=x%20y".
QByteArray joinItems(const QByteArray &existing, const QueryItems &items) {
    QByteArray query = existing;
    for (const auto &[key, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += percentEncode(key);
        query += '=';
        query += percentEncode(value);
    }
    return query;
}

QUrl withEncodedQuery(const QUrl &url, const QByteArray &query, bool hasQuery) {
    // Rebuild from the fully encoded form so that the escapes stay exactly as written.
    QByteArray encoded = url.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (hasQuery) {
        encoded += '?';
        encoded += query;
    }
    // The fragment goes last: a "?" written after "#" would belong to the fragment.
    if (url.hasFragment()) {
        encoded += '#';
        encoded += url.fragment(QUrl::FullyEncoded).toLatin1();
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

} // namespace

QByteArray percentEncodeBytes(QByteArrayView bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Room for the worst case, three bytes for one: "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

QByteArray percentEncode(const QString &text) { return percentEncodeBytes(text.toUtf8()); }

QString percentDecode(QByteArrayView encoded) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toByteArray()));
}

QByteArray formEncode(const QueryItems &items) { return joinItems({}, items); }

QByteArray formEncode(const QMap<QString, QString> &items) {
    QueryItems list;
    list.reserve(items.size());
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        list.append({it.key(), it.value()});
    return formEncode(list);
}

QUrl urlByAppendingQueryItems(const QUrl &url, const QueryItems &items) {
    if (items.isEmpty())
        return url;
    const QByteArray existing = url.hasQuery() ? url.query(QUrl::FullyEncoded).toLatin1() : QByteArray();
    return withEncodedQuery(url, joinItems(existing, items), true);
}

QUrl urlBySettingQueryItems(const QUrl &url, const QueryItems &items) {
    return withEncodedQuery(url, joinItems({}, items), !items.isEmpty());
}

} // namespace platform
