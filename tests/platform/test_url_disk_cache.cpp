// The URL session's disk cache: what it keeps, and that its memory of the addresses it holds
// answers as the disk does, across a new cache on the same folder, removals and clearing.
#include "platform/url_disk_cache.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace platform;

namespace {

// The two addresses differ in the query alone, so a cache that looked at the path only would mix
// them up. Nothing connects to them; they serve as keys.
const QUrl kKept(QStringLiteral("http://127.0.0.1:1/avatar?uid=1"));
const QUrl kOther(QStringLiteral("http://127.0.0.1:1/avatar?uid=2"));

// Stores `body` under `url` with the given Cache-Control; false when the cache turned it away.
bool store(FreshnessOnlyCache &cache, const QUrl &url, const QByteArray &cacheControl, const QByteArray &body = "bytes") {
    QNetworkCacheMetaData entry;
    entry.setUrl(url);
    // Asks for storage on disk, so the entry itself gives no reason for refusal other than its
    // Cache-Control.
    entry.setSaveToDisk(true);
    if (!cacheControl.isEmpty())
        entry.setRawHeaders({{"Cache-Control", cacheControl}});
    // The device stays the cache's property: it is filled and handed back through insert, and is
    // not deleted here. Null means the entry was refused, and then there is nothing to insert.
    QIODevice *device = cache.prepare(entry);
    if (!device)
        return false;
    device->write(body);
    cache.insert(device);
    return true;
}

// Each call builds a cache with no memory of earlier ones, so its answers about a folder come from
// the files there. The directory has to be set before the first entry is stored or looked up.
std::unique_ptr<FreshnessOnlyCache> cacheIn(const QString &folder) {
    auto cache = std::make_unique<FreshnessOnlyCache>();
    cache->setCacheDirectory(folder);
    return cache;
}

// data hands the device over to the caller, hence the unique_ptr. A missing entry and an empty
// body look alike, so the tests store bodies that are not empty.
QByteArray bodyOf(FreshnessOnlyCache &cache, const QUrl &url) {
    std::unique_ptr<QIODevice> device(cache.data(url));
    return device ? device->readAll() : QByteArray();
}

} // namespace

// An entry is kept when max-age is above zero and none of no-store, no-cache or private stands
// beside it. "no-store, max-age=60" is refused although it names a lifetime.
TEST(URLDiskCache, KeepsOnlyRepliesThatSayHowLongTheyStayFresh) {
    struct Case {
        const char *name;
        QByteArray cacheControl;
        bool kept;
    };
    const Case cases[] = {
        {"max-age", "max-age=60", true},
        {"max-age among others", "public, max-age=60", true},
        {"max-age 0", "max-age=0", false},
        {"no lifetime", {}, false},
        {"no-store", "no-store, max-age=60", false},
        {"no-cache", "no-cache, max-age=60", false},
        {"private", "private, max-age=60", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same address, so it needs a folder of its own; otherwise an entry
        // kept by an earlier case could answer for it.
        QTemporaryDir folder;
        auto cache = cacheIn(folder.path());
        EXPECT_EQ(store(*cache, kKept, c.cacheControl), c.kept);
        EXPECT_EQ(cache->metaData(kKept).isValid(), c.kept);
        // What the disk holds, as a cache that starts on the folder finds it.
        EXPECT_EQ(cacheIn(folder.path())->metaData(kKept).isValid(), c.kept);
    }
}

// Each case starts from a folder holding kKept, applies one change, then compares the changed
// cache with a new one opened on the same folder. A memory that drifted from the disk makes the
// two disagree.
TEST(URLDiskCache, AnswersAsTheDiskDoesThroughEveryChange) {
    struct Case {
        const char *name;
        std::function<void(FreshnessOnlyCache &, const QString &folder)> change;
        bool keptHeld;  // kKept
        bool otherHeld; // kOther
    };
    const Case cases[] = {
        {"stored", [](FreshnessOnlyCache &, const QString &) {}, true, false},
        {"removed", [](FreshnessOnlyCache &cache, const QString &) { EXPECT_TRUE(cache.remove(kKept)); }, false, false},
        {"removed under its address with a fragment",
         [](FreshnessOnlyCache &cache, const QString &) { EXPECT_TRUE(cache.remove(QUrl(kKept.toString() + "#top"))); },
         false, false},
        {"a stranger removed", [](FreshnessOnlyCache &cache, const QString &) { EXPECT_FALSE(cache.remove(kOther)); },
         true, false},
        {"another stored", [](FreshnessOnlyCache &cache, const QString &) { EXPECT_TRUE(store(cache, kOther, "max-age=60")); },
         true, true},
        {"stored again", [](FreshnessOnlyCache &cache, const QString &) { EXPECT_TRUE(store(cache, kKept, "max-age=60", "new")); },
         true, false},
        {"cleared", [](FreshnessOnlyCache &cache, const QString &) { cache.clear(); }, false, false},
        {"a prepared entry abandoned, not inserted",
         [](FreshnessOnlyCache &cache, const QString &) {
             // Prepares an entry but never inserts it. remove then returns true, unlike in the
             // stranger's case, because it drops the entry in progress. The device goes with it
             // and must not be touched afterwards.
             QNetworkCacheMetaData entry;
             entry.setUrl(kOther);
             entry.setSaveToDisk(true);
             entry.setRawHeaders({{"Cache-Control", "max-age=60"}});
             QIODevice *device = cache.prepare(entry);
             ASSERT_NE(device, nullptr);
             device->write("part");
             EXPECT_TRUE(cache.remove(kOther));
         },
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        {
            // Stored by an earlier cache: the one under test finds it on the disk.
            auto earlier = cacheIn(folder.path());
            ASSERT_TRUE(store(*earlier, kKept, "max-age=60"));
        }
        auto cache = cacheIn(folder.path());
        // This lookup comes before the change on purpose: a cache that remembered the answer
        // without updating it would still report kKept after a removal or clearing.
        EXPECT_TRUE(cache->metaData(QUrl(kKept.toString() + "#top")).isValid()) << "the fragment is not part of the address";
        c.change(*cache, folder.path());
        EXPECT_EQ(cache->metaData(kKept).isValid(), c.keptHeld);
        EXPECT_EQ(cache->metaData(kOther).isValid(), c.otherHeld);
        EXPECT_EQ(bodyOf(*cache, kKept).isEmpty(), !c.keptHeld);
        // The changed cache is still alive here, so its changes must already be on disk and not
        // wait for its destruction.
        auto later = cacheIn(folder.path());
        EXPECT_EQ(later->metaData(kKept).isValid(), c.keptHeld);
        EXPECT_EQ(later->metaData(kOther).isValid(), c.otherHeld);
    }
}
