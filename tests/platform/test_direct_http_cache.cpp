// The URL cache beside the direct transport: which requests pass it by, and what of a reply is
// kept and for how long.
#include "platform/direct_http_cache.h"

#include <QBuffer>
#include <QNetworkDiskCache>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The cache finds entries by URL, so storing, asking and reading back must all use this same
// address.
const QUrl kUrl(QStringLiteral("http://127.0.0.1:1/list?dir=1"));

// The cache needs its directory set before this call. The ASSERT leaves only this helper, not the
// calling test, which carries on after a failure here.
void putEntry(QNetworkDiskCache &cache) {
    QNetworkCacheMetaData entry;
    entry.setUrl(kUrl);
    entry.setSaveToDisk(true);
    // A day ahead keeps the entry fresh for the whole run.
    entry.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    QIODevice *body = cache.prepare(entry);
    ASSERT_NE(body, nullptr);
    body->write("old");
    // insert() commits the entry and takes the device over, so body must not be touched
    // afterwards; before this call the cache has nothing to find.
    cache.insert(body);
}

} // namespace

TEST(DirectHttpCache, RequestsPassTheCacheOnlyWhenItCannotAnswerThem) {
    // Declared before the cache so that it is destroyed after it, and the directory outlives its
    // user.
    QTemporaryDir folder;
    QNetworkDiskCache cache;
    cache.setCacheDirectory(folder.path());

    struct Case {
        const char *name;
        QNetworkRequest::CacheLoadControl load;
        bool save;
        // Sets kReaderStoresReplyAttribute on the request; when false the attribute stays unset
        // rather than being set to false.
        bool readerStores;
        bool entry; // the cache holds a reply for the address
        bool bypasses;
    };
    // With AlwaysNetwork the cache is passed by if nothing is saved or the reader stores the
    // reply, even when an entry exists. With PreferNetwork and a storing reader, the entry
    // decides: none means bypass, one means the cache is asked. PreferCache and AlwaysCache go to
    // the cache even when it is empty.
    const Case cases[] = {
        {"network only, nothing kept", QNetworkRequest::AlwaysNetwork, false, false, true, true},
        {"kept by Qt alone", QNetworkRequest::AlwaysNetwork, true, false, false, false},
        {"network preferred, kept by Qt alone", QNetworkRequest::PreferNetwork, true, false, false, false},
        {"kept by the reader, nothing cached", QNetworkRequest::PreferNetwork, true, true, false, true},
        {"kept by the reader, an entry to use or confirm", QNetworkRequest::PreferNetwork, true, true, true, false},
        {"kept by the reader, network only despite an entry", QNetworkRequest::AlwaysNetwork, true, true, true, true},
        {"cache preferred", QNetworkRequest::PreferCache, true, true, false, false},
        {"cache only", QNetworkRequest::AlwaysCache, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use one address, so an entry left from the previous case would change the
        // answer.
        cache.clear();
        if (c.entry)
            putEntry(cache);
        QNetworkRequest request(kUrl);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, c.load);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, c.save);
        if (c.readerStores)
            request.setAttribute(kReaderStoresReplyAttribute, true);
        EXPECT_EQ(bypassesURLCache(&cache, request), c.bypasses);
        EXPECT_TRUE(bypassesURLCache(nullptr, request)); // no cache: nothing to pass
    }
}

TEST(DirectHttpCache, WhatOfAReplyIsKept) {
    // A fixed time passed in as the present makes the expiry exact: max-age=600 must give
    // 12:10:00, whatever the clock of the machine says.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    using Fields = QList<QNetworkReply::RawHeaderPair>;
    struct Case {
        const char *name;
        int status;
        Fields fields;
        // True when the body was already decompressed. Content-Encoding and a Content-Length of 31
        // would then describe bytes that are no longer the ones stored, so both must go.
        bool decoded;
        bool kept;
        QDateTime expires;       // invalid: none
        QDateTime lastModified;  // invalid: none
        // This list must be complete: the loop at the end of the test requires every other field
        // of the case to be kept.
        QList<QByteArray> absent; // fields that are not kept
    };
    // Where max-age and Expires are both given, max-age decides: 60 seconds gives 12:01 the same
    // day, not noon on the next. A refused reply is marked by invalid metadata, so its dates are
    // left empty here and not compared.
    const Case cases[] = {
        {"max-age counts from now", 200, {{"Cache-Control", "public, max-age=600"}, {"Content-Type", "text/plain"}},
         false, true, now.addSecs(600), {}, {}},
        {"max-age wins over Expires", 200, {{"Expires", "Mon, 02 Mar 2026 12:00:00 GMT"}, {"Cache-Control", "max-age=60"}},
         false, true, now.addSecs(60), {}, {}},
        {"Expires alone", 200, {{"Expires", "Mon, 02 Mar 2026 12:00:00 GMT"}}, false, true,
         QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc()), {}, {}},
        {"Last-Modified read", 200, {{"Last-Modified", "Sun, 01 Feb 2026 08:30:00 GMT"}}, false, true, {},
         QDateTime(QDate(2026, 2, 1), QTime(8, 30), QTimeZone::utc()), {}},
        {"spaces around a date", 200, {{"Last-Modified", "  Sun, 01 Feb 2026 08:30:00 GMT "}}, false, true, {},
         QDateTime(QDate(2026, 2, 1), QTime(8, 30), QTimeZone::utc()), {}},
        // Dates in other forms, or not dates at all, count as none; the reply is still kept.
        {"a date of another form", 200, {{"Expires", "Sunday, 01-Feb-26 08:30:00 GMT"}}, false, true, {}, {}, {}},
        {"an offset instead of GMT", 200, {{"Expires", "Mon, 02 Mar 2026 12:00:00 +0000"}}, false, true, {}, {}, {}},
        {"no such day", 200, {{"Expires", "Mon, 30 Feb 2026 12:00:00 GMT"}}, false, true, {}, {}, {}},
        {"no such month", 200, {{"Expires", "Mon, 02 Mrz 2026 12:00:00 GMT"}}, false, true, {}, {}, {}},
        {"no such hour", 200, {{"Last-Modified", "Sun, 01 Feb 2026 24:30:00 GMT"}}, false, true, {}, {}, {}},
        {"letters for digits", 200, {{"Expires", "Mon, 02 Mar 2O26 12:00:00 GMT"}}, false, true, {}, {}, {}},
        {"Expires: 0", 200, {{"Expires", "0"}}, false, true, {}, {}, {}},
        {"connection fields and cookies dropped", 200,
         {{"Connection", "keep-alive"}, {"Keep-Alive", "timeout=5"}, {"Transfer-Encoding", "chunked"},
          {"Set-Cookie", "sid=1"}, {"Cache-Control", "max-age=5"}},
         false, true, now.addSecs(5), {}, {"Connection", "Keep-Alive", "Transfer-Encoding", "Set-Cookie"}},
        {"a decoded body keeps no encoding or length", 200,
         {{"Content-Encoding", "gzip"}, {"Content-Length", "31"}, {"Cache-Control", "max-age=5"}}, true, true,
         now.addSecs(5), {}, {"Content-Encoding", "Content-Length"}},
        {"a body as it came keeps both", 200, {{"Content-Encoding", "gzip"}, {"Content-Length", "31"}}, false, true, {}, {}, {}},
        {"no-store", 200, {{"Cache-Control", "max-age=60, no-store"}}, false, false, {}, {}, {}},
        {"no-cache", 200, {{"Cache-Control", "no-cache"}}, false, false, {}, {}, {}},
        {"Pragma: no-cache", 200, {{"Pragma", "no-cache"}, {"Cache-Control", "max-age=60"}}, false, false, {}, {}, {}},
        {"another status", 203, {{"Cache-Control", "max-age=60"}}, false, false, {}, {}, {}},
        {"an error", 404, {{"Cache-Control", "max-age=60"}}, false, false, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QNetworkCacheMetaData meta = urlCacheMetaData(kUrl, c.status, "OK", c.fields, c.decoded, now);
        // A mismatch ends the whole test, so later cases do not run.
        ASSERT_EQ(meta.isValid(), c.kept);
        if (!c.kept)
            continue;
        EXPECT_EQ(meta.url(), kUrl);
        EXPECT_TRUE(meta.saveToDisk());
        // Two invalid dates compare equal, which is how the cases without a date are checked.
        EXPECT_EQ(meta.expirationDate(), c.expires);
        EXPECT_EQ(meta.lastModified(), c.lastModified);
        EXPECT_EQ(meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        EXPECT_EQ(meta.attributes().value(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), QByteArray("OK"));
        // Header names are case-insensitive, so both sides are lowered before they are compared.
        QList<QByteArray> names;
        for (const auto &field : meta.rawHeaders())
            names << field.first.toLower();
        for (const QByteArray &name : c.absent)
            EXPECT_FALSE(names.contains(name.toLower())) << name.constData();
        for (const auto &field : c.fields) {
            // This lookup is case-sensitive, unlike the ones on the kept names: spell a name in
            // absent exactly as in fields, or the field is expected to be both gone and present.
            if (!c.absent.contains(field.first)) {
                EXPECT_TRUE(names.contains(field.first.toLower())) << field.first.constData();
            }
        }
    }
}

TEST(DirectHttpCache, AStoredReplyIsReadBackAsItWasKept) {
    QTemporaryDir folder;
    QNetworkDiskCache cache;
    cache.setCacheDirectory(folder.path());
    // Uses the real clock, as this metadata goes into an actual cache and is compared only with
    // itself, not with fixed dates.
    const QNetworkCacheMetaData meta = urlCacheMetaData(
        kUrl, 200, "OK", {{"Cache-Control", "max-age=60"}, {"Content-Type", "text/plain"}}, false,
        QDateTime::currentDateTimeUtc());
    storeInURLCache(&cache, meta, "the body");
    QIODevice *stored = cache.data(kUrl);
    // Must stop the test here, since the next line reads through the pointer.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->readAll(), QByteArray("the body"));
    // data() hands the device to its caller. Deleting it before clear() also releases whatever it
    // holds open on the cached entry.
    delete stored;
    // Compares the whole list, so the order and spelling of the fields must survive storage as
    // well.
    EXPECT_EQ(cache.metaData(kUrl).rawHeaders(), meta.rawHeaders());

    // Metadata that says "not kept" leaves the cache as it was.
    cache.clear();
    // Status 500 yields invalid metadata, like 203 and 404 in the test above, and storing with it
    // must do nothing. Since the cache was just cleared, an entry found afterwards could come only
    // from this call.
    storeInURLCache(&cache, urlCacheMetaData(kUrl, 500, "Error", {}, false, QDateTime::currentDateTimeUtc()), "x");
    EXPECT_FALSE(cache.metaData(kUrl).isValid());
}
