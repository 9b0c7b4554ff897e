// The URL cache beside the direct transport: which requests may pass it by, and what a reader
// keeps of a reply.
#include "platform/direct_http_cache.h"

#include <QAbstractNetworkCache>
#include <QIODevice>
#include <QLocale>
#include <QTimeZone>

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

QDateTime httpDate(const QByteArray &value) {
    // RFC 1123 dates, which is what servers send; others count as none.
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    date.setTimeZone(QTimeZone::utc());
    return date;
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
