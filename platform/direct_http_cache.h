#pragma once

// The URL cache beside the direct HTTP/1.1 transport.
//
// Qt's HTTP implementation looks a GET up in the disk cache and stores its reply there itself.
// The direct transport does neither, so a GET that could use the cache went through Qt's, with
// its worker thread and byte-wise head reading, although almost every such reply is never kept
// (the session's cache keeps only replies that say how long they stay fresh). A reader that
// stores what it received itself (storeInURLCache) marks its requests with
// kReaderStoresReplyAttribute; such a request goes direct while the cache holds nothing for its
// address, since then the network answers it anyway. One the cache could answer stays with Qt.

#include <QDateTime>
#include <QNetworkCacheMetaData>
#include <QNetworkReply>
#include <QNetworkRequest>

class QAbstractNetworkCache;

namespace platform {

// Set (true) on a request whose reader hands a complete reply to storeInURLCache.
constexpr auto kReaderStoresReplyAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 18);

// Whether `request` can go past `cache` to the network without Qt's cache handling: no cache,
// a request that neither reads nor keeps anything there, or one whose reader keeps the reply
// itself and that the cache cannot answer (no entry for its address, the network preferred).
bool bypassesURLCache(QAbstractNetworkCache *cache, const QNetworkRequest &request);

// What a reply's head is kept under: the address, status, reason and header fields, less those
// that describe one connection or the encoding the body came in (`bodyDecoded`: the kept body is
// the decoded one), with the time it stops being fresh (max-age from `now`, else Expires) and
// the Last-Modified time. Invalid metadata for a reply that is not to be kept: a status other
// than 200, or "no-store" in the request or the reply.
QNetworkCacheMetaData urlCacheMetaData(const QUrl &url, int status, const QByteArray &reason,
                                       const QList<QNetworkReply::RawHeaderPair> &headers, bool bodyDecoded,
                                       const QDateTime &now);

// Keeps `body` under `metaData` when the cache takes it (it may turn it away, as the session's
// cache turns away replies without a freshness lifetime).
void storeInURLCache(QAbstractNetworkCache *cache, const QNetworkCacheMetaData &metaData, const QByteArray &body);

} // namespace platform
