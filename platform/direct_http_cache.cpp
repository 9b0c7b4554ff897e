// The URL cache beside the direct transport: which requests may pass it by, and what a reader
// keeps of a reply.
#include "platform/direct_http_cache.h"

#include <QAbstractNetworkCache>
#include <QIODevice>

#include <cstring>
#include <optional>

namespace platform {

namespace {

bool hasToken(const QByteArray &value, const QByteArray &token) {
    for (const QByteArray &piece : value.split(',')) {
        if (piece.trimmed().toLower().split('=').first().trimmed() == token)
            return true;
    }
    return false;
}

// The number of a directive such as "max-age=60"; nothing when absent or not a number.
std::optional<qint64> directiveNumber(const QByteArray &value, const QByteArray &name) {
    for (const QByteArray &piece : value.split(',')) {
        const QList<QByteArray> parts = piece.trimmed().split('=');
        if (parts.size() != 2 || parts.first().trimmed().toLower() != name)
            continue;
        bool ok = false;
        const qint64 number = parts.last().trimmed().replace('"', QByteArray()).toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// The number written by `count` digits at `text`; -1 when one of them is not a digit.
int fixedNumber(const char *text, int count) {
    int number = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

// The place of a three-letter name in `names` (three letters each), or -1.
int nameIndex(const char *names, int count, const char *text) {
    for (int i = 0; i < count; ++i) {
        if (std::memcmp(names + 3 * i, text, 3) == 0)
            return i;
    }
    return -1;
}

// RFC 1123 dates ("Sun, 06 Nov 1994 08:49:37 GMT"), which is what servers send; any other form
// counts as none. Read by hand: a general date parser took a good part of every request's time.
QDateTime httpDate(const QByteArray &raw) {
    const QByteArray value = raw.trimmed();
    if (value.size() != 29)
        return {};
    const char *text = value.constData();
    if (text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
        text[22] != ':' || text[25] != ' ' || std::memcmp(text + 26, "GMT", 3) != 0)
        return {};
    if (nameIndex("MonTueWedThuFriSatSun", 7, text) < 0)
        return {};
    const int month = nameIndex("JanFebMarAprMayJunJulAugSepOctNovDec", 12, text + 8);
    const int year = fixedNumber(text + 12, 4);
    const int day = fixedNumber(text + 5, 2);
    const int hour = fixedNumber(text + 17, 2);
    const int minute = fixedNumber(text + 20, 2);
    const int second = fixedNumber(text + 23, 2);
    if (month < 0 || year < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return {};
    const QDate date(year, month + 1, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

bool isConnectionField(const QByteArray &lower) {
    return lower == "connection" || lower == "keep-alive" || lower == "proxy-authenticate" ||
           lower == "proxy-authorization" || lower == "te" || lower == "trailer" || lower == "trailers" ||
           lower == "transfer-encoding" || lower == "upgrade" || lower == "set-cookie";
}

} // namespace

bool bypassesURLCache(QAbstractNetworkCache *cache, const QNetworkRequest &request) {
    if (!cache)
        return true;
    const auto load = request.attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork).toInt();
    const bool save = request.attribute(QNetworkRequest::CacheSaveControlAttribute, true).toBool();
    if (load == QNetworkRequest::AlwaysNetwork && !save)
        return true;
    if (!request.attribute(kReaderStoresReplyAttribute, false).toBool())
        return false;
    if (load != QNetworkRequest::AlwaysNetwork && load != QNetworkRequest::PreferNetwork)
        return false;
    // An entry the network would be asked to confirm, or that answers by itself, is Qt's to use.
    return load == QNetworkRequest::AlwaysNetwork ||
           !cache->metaData(request.url()).isValid();
}

QNetworkCacheMetaData urlCacheMetaData(const QUrl &url, int status, const QByteArray &reason,
                                       const QList<QNetworkReply::RawHeaderPair> &headers, bool bodyDecoded,
                                       const QDateTime &now) {
    if (status != 200)
        return {};
    QNetworkCacheMetaData::RawHeaderList kept;
    QByteArray cacheControl;
    QByteArray expires;
    QByteArray lastModified;
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower();
        if (isConnectionField(lower))
            continue;
        if (bodyDecoded && (lower == "content-encoding" || lower == "content-length"))
            continue;
        if (lower == "cache-control")
            cacheControl = value;
        else if (lower == "expires")
            expires = value;
        else if (lower == "last-modified")
            lastModified = value;
        else if (lower == "pragma" && hasToken(value, "no-cache"))
            return {};
        kept.append({name, value});
    }
    if (hasToken(cacheControl, "no-store") || hasToken(cacheControl, "no-cache"))
        return {};
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setRawHeaders(kept);
    if (const std::optional<qint64> maxAge = directiveNumber(cacheControl, "max-age"))
        metaData.setExpirationDate(now.addSecs(*maxAge));
    else if (!expires.isEmpty())
        metaData.setExpirationDate(httpDate(expires));
    if (!lastModified.isEmpty())
        metaData.setLastModified(httpDate(lastModified));
    metaData.setSaveToDisk(true);
    metaData.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, status},
                            {QNetworkRequest::HttpReasonPhraseAttribute, reason}});
    return metaData;
}

void storeInURLCache(QAbstractNetworkCache *cache, const QNetworkCacheMetaData &metaData, const QByteArray &body) {
    if (!cache || !metaData.isValid())
        return;
    QIODevice *device = cache->prepare(metaData);
    if (!device)
        return;
    if (device->write(body) != body.size()) {
        cache->remove(metaData.url());
        return;
    }
    cache->insert(device);
}

} // namespace platform
