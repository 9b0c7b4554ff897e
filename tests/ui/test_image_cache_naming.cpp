/*
 * Checks how a picture's address, SHA-1 and type become a place in the cache, and how callers of
 * one key are gathered around one download, with no network or manager involved. For a file,
 * cacheKey first picks the SHA-1 or the address, fileNameForKey turns that key into a name that
 * cannot leave its folder, and cacheFileName adds the suffix, while folderForType chooses the
 * folder from the type alone. For a download, join tells its caller whether to start one, and take
 * hands back the recorded waiters and closes the key. Each test builds its own objects, so their
 * order is free.
 */
#include "ui/AFImageCacheManager.h"
#include "ui/AFImageCacheNaming.h"
#include "ui/AFImageDownloadWaiters.h"

#include "platform/crypto.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Exactly 40 hex digits in upper case. The near misses further down are cut from it or extended,
// so its length matters.
const QString kSHA1 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");

// The text is hashed as UTF-8; file names match only if the naming code uses the same encoding.
QString md5Of(const QString &text) { return platform::crypto::md5Hex(text.toUtf8()); }

} // namespace

TEST(ImageCacheNaming, KeyIsTheSHA1OnlyForListThumbnailsThatNameOne)
{
    const QString url = QStringLiteral("https://thumb.vexo.com/thumb/a.png");
    struct Case {
        const char *name;
        QString sha1;
        int type;
        QString expected;
    };
    // A null and an empty SHA-1 both count as none, and the address takes over. A SHA-1 given with
    // a type other than 0 must be ignored as well.
    const Case cases[] = {
        {"thumbnail with SHA-1", kSHA1, 0, kSHA1},
        {"thumbnail without SHA-1", QString(), 0, url},
        {"thumbnail with empty SHA-1", QStringLiteral(""), 0, url},
        {"full size ignores SHA-1", kSHA1, 1, url},
        {"poster ignores SHA-1", kSHA1, 2, url},
        {"unknown type ignores SHA-1", kSHA1, 7, url},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFImageCacheNaming::cacheKey(url, c.sha1, c.type), c.expected);
    }
}

TEST(ImageCacheNaming, OnlyFortyHexDigitsNameTheirOwnFile)
{
    struct Case {
        const char *name;
        QString key;
        bool ownName;
    };
    // A kept name stays letter for letter, case included. Each near miss breaks one condition: 39
    // and 41 digits the length, a final g the alphabet, and "../" plus 37 digits has the right
    // length but the wrong characters. The full-width digits are digits to Unicode, though not hex
    // digits in ASCII.
    const Case cases[] = {
        {"upper-case SHA-1", kSHA1, true},
        {"lower-case SHA-1", kSHA1.toLower(), true},
        {"39 digits", kSHA1.left(39), false},
        {"41 digits", kSHA1 + QLatin1Char('8'), false},
        {"40 characters, one not hex", kSHA1.left(39) + QLatin1Char('g'), false},
        {"parent folder", QStringLiteral("../x"), false},
        {"parent folder of 40", QStringLiteral("../") + kSHA1.left(37), false},
        {"separator", QStringLiteral("a/b"), false},
        {"absolute path", QStringLiteral("/etc/passwd"), false},
        {"address", QStringLiteral("https://thumb.vexo.com/a.png"), false},
        {"empty", QStringLiteral(""), false},
        {"full-width digits", QString(40, QChar(0xFF10)), false},
    };
    const QString folder = QDir::tempPath() + QStringLiteral("/images/thumbnails/list");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = AFImageCacheNaming::fileNameForKey(c.key);
        EXPECT_EQ(name, c.ownName ? c.key : md5Of(c.key));
        if (!c.ownName) {
            // A hashed name has 32 lower-case digits and a kept one 40, so the two kinds can never
            // collide in a folder.
            EXPECT_EQ(name.size(), 32);
            EXPECT_EQ(name, name.toLower());
        }
        // Whatever the key, its file lies directly in the type's folder.
        const QString path = QDir(folder).filePath(AFImageCacheNaming::cacheFileName(name));
        // cleanPath resolves any "..", so a name that climbs would show up here: "../x" used as it
        // stands would end in images/thumbnails instead of images/thumbnails/list.
        EXPECT_EQ(QFileInfo(QDir::cleanPath(path)).absolutePath(), folder);
        EXPECT_TRUE(path.endsWith(QStringLiteral(".cache")));
    }
}

TEST(ImageCacheNaming, AnAddressIsAlwaysNamedByItsMD5)
{
    // The address contains a full SHA-1, but the name must come from the whole text, query
    // included, and not from the digits inside it.
    const QString url = QStringLiteral("https://thumb.vexo.com/thumb/0/12/34/%1_100?s=abc&t=1").arg(kSHA1);
    EXPECT_EQ(AFImageCacheNaming::fileNameForURL(url), md5Of(url));
    EXPECT_EQ(AFImageCacheNaming::fileNameForKey(url), md5Of(url));
    // Even a SHA-1 given as an address is named by its MD5.
    EXPECT_EQ(AFImageCacheNaming::fileNameForURL(kSHA1), md5Of(kSHA1));
    // The expected names above come from this same helper, so a known MD5 value pins the helper
    // itself.
    EXPECT_EQ(md5Of(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(ImageCacheNaming, TypesHaveTheirFoldersAndStatisticsKeys)
{
    struct Case {
        int type;
        QString folder;
        QString statisticsKey;
    };
    // For an unknown type the two answers differ: the folder falls back to that of type 0, while
    // the statistics keep such types apart as "unknown".
    const Case cases[] = {
        {0, QStringLiteral("thumbnails/list"), QStringLiteral("thumbnailList")},
        {1, QStringLiteral("originals/fullsize"), QStringLiteral("originalFull")},
        {2, QStringLiteral("videos/posters"), QStringLiteral("videoPoster")},
        {7, QStringLiteral("thumbnails/list"), QStringLiteral("unknown")},
        {-1, QStringLiteral("thumbnails/list"), QStringLiteral("unknown")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(AFImageCacheNaming::folderForType(c.type), c.folder);
        EXPECT_EQ(AFImageCacheNaming::statisticsKeyForType(c.type), c.statisticsKey);
    }
}

TEST(ImageDownloadWaiters, FirstJoinerStartsAndWaitersComeBackInJoiningOrder)
{
    AFImageDownloadWaiters waiters;
    std::vector<int> calls;
    // The number n goes into the address, the priority and the recorded call, so that any one of
    // them can be checked against the others.
    auto waiter = [&calls](int n) {
        return AFImageDownloadWaiter{QStringLiteral("http://a/%1").arg(n), n,
                                     [&calls, n](const QImage &, bool, const platform::OptionalError &) { calls.push_back(n); }};
    };
    EXPECT_TRUE(waiters.join(QStringLiteral("k"), waiter(1)));
    EXPECT_FALSE(waiters.join(QStringLiteral("k"), waiter(2)));
    EXPECT_FALSE(waiters.join(QStringLiteral("k"), {})); // joins, not recorded
    EXPECT_FALSE(waiters.join(QStringLiteral("k"), waiter(3)));
    EXPECT_TRUE(waiters.join(QStringLiteral("other"), waiter(9)));
    // Four joins but three waiters, since the one without a completion is not recorded.
    EXPECT_EQ(waiters.waiterCount(QStringLiteral("k")), 3);
    EXPECT_EQ(waiters.pendingKeyCount(), 2);

    for (const AFImageDownloadWaiter &taken : waiters.take(QStringLiteral("k"))) {
        // The priority was set to n, so it rebuilds the address that this waiter joined with.
        EXPECT_EQ(taken.url, QStringLiteral("http://a/%1").arg(taken.priority)) << "each waiter keeps its own address";
        taken.completion(QImage(), false, std::nullopt);
    }
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(waiters.isPending(QStringLiteral("k")));
    // Taking a key that is no longer pending gives an empty list, not a failure.
    EXPECT_TRUE(waiters.take(QStringLiteral("k")).isEmpty());
    // The next request for the key starts a new download.
    EXPECT_TRUE(waiters.join(QStringLiteral("k"), waiter(4)));
}

TEST(ImageDownloadWaiters, AMissingFirstCompletionStillOpensTheDownload)
{
    AFImageDownloadWaiters waiters;
    // The answer is true although nothing is recorded: someone must still start the download, or
    // the key would stay open with no one loading it.
    EXPECT_TRUE(waiters.join(QStringLiteral("k"), {}));
    EXPECT_TRUE(waiters.isPending(QStringLiteral("k")));
    EXPECT_EQ(waiters.waiterCount(QStringLiteral("k")), 0);
    // False with a count of 0: whether to start depends on the key being open, not on the number
    // of waiters.
    EXPECT_FALSE(waiters.join(QStringLiteral("k"), {}));
    // Even with nobody to call, take is what closes the key.
    EXPECT_TRUE(waiters.take(QStringLiteral("k")).isEmpty());
    EXPECT_FALSE(waiters.isPending(QStringLiteral("k")));
}
