// Loads against the stand-in service's thumbnail host and a picture server outside the service.
#include "tests/ui/image_cache_fixture.h"

#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "tests/support/main_loop.h"
#include "tools/standin/png_image.h"

#include <QDir>
#include <QFileInfo>

#include <thread>

using uitest::ImageCacheTest;
using uitest::Load;

namespace {

// The optional is tested before it is dereferenced, so a load that ended well yields false. The
// domain is compared too, because a number alone does not say whether the cache or the service
// reported the failure.
bool isCacheError(const platform::OptionalError &error, int code)
{
    return error && error->domain == AFImageCacheManagerErrorDomain && error->code == code;
}

} // namespace

TEST_F(ImageCacheTest, LoadsOfOneSHA1WhileItDownloadsShareOneRequestThenComeFromDisk)
{
    const QString sha1 = addPicture(QStringLiteral("a.jpg"));
    manager()->downloadQueue()->setSuspended(true); // the first download stays running
    Load first, second;
    manager()->loadImageFromURL(thumbnailURL(sha1), sha1, 0, recorder(first));
    // This load joins the waiters some time after the call returns, so the count has to be polled.
    // Seeing 1 before the second load is issued settles which of the two opened the download.
    ASSERT_TRUE(tests::spinUntil([&] { return manager()->pendingDownloads().waiterCount(sha1) == 1; }));
    manager()->loadImageFromURL(thumbnailURL(sha1, QStringLiteral("other")), sha1, 0, recorder(second));
    ASSERT_TRUE(tests::spinUntil([&] { return manager()->pendingDownloads().waiterCount(sha1) == 2; }));
    // Released only once both callers are waiting. If the queue ran earlier, the first download
    // could finish before the second load joined, and the second would then come from the disk or
    // make its own request.
    manager()->downloadQueue()->setSuspended(false);
    ASSERT_TRUE(waitFor(first));
    ASSERT_TRUE(waitFor(second));

    // The two loads used different addresses, so a single request shows that they were joined by
    // the SHA-1 and not by the address.
    EXPECT_EQ(thumbnailRequests().size(), 1);
    for (const Load *load : {&first, &second}) {
        EXPECT_EQ(load->calls, 1);
        EXPECT_TRUE(load->onMain);
        EXPECT_FALSE(load->fromDisk);
        EXPECT_FALSE(load->error);
        EXPECT_EQ(load->image.size(), QSize(16, 16));
    }
    // Copies of a QImage that share their pixels have the same cacheKey, while two separate
    // decodings of the same bytes would not. The check therefore asks for one decoded picture
    // handed to both, not merely for equal ones.
    EXPECT_EQ(first.image.cacheKey(), second.image.cacheKey()) << "both callers get the same picture";
    EXPECT_EQ(first.image, QImage::fromData(standin::makePngImage(sha1.toLatin1() + "_100")));

    // A third load of the SHA-1, under yet another address, is served from the disk.
    Load third;
    manager()->loadImageFromURL(thumbnailURL(sha1, QStringLiteral("third")), sha1, 0, recorder(third));
    ASSERT_TRUE(waitFor(third));
    EXPECT_TRUE(third.fromDisk);
    EXPECT_FALSE(third.error);
    EXPECT_TRUE(third.onMain);
    // QImage's comparison also looks at the pixel format, and a picture read back from its PNG
    // file may have another one than the downloaded image. Both sides are brought to RGB32 so that
    // only the pixels count.
    EXPECT_EQ(third.image.convertToFormat(QImage::Format_RGB32), first.image.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(thumbnailRequests().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(manager()->cacheFilePathForKey(sha1, 0)));
}

TEST_F(ImageCacheTest, AFailedAddressFailsOnlyItsOwnCallersOfTheSHA1)
{
    // The grid asks with the record's own address and the list with a signed one: the first to
    // fail must not take the other's picture with it.
    const QString sha1 = addPicture(QStringLiteral("c.jpg"));
    // One address has no scheme or host; the other is answered with a body that does not decode.
    // The rule is thus tried for a bad address as well as for a bad reply.
    const struct {
        const char *what;
        QString badAddress;
    } cases[] = {{"not an address", QStringLiteral("/thumb/") + sha1 + QStringLiteral("_100")},
                 {"not a picture", serviceAddress(QStringLiteral("/_standin/not-an-image"))}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        manager()->downloadQueue()->setSuspended(true);
        Load bad, good, sameBad;
        // The case's text is appended so that each round has its own key. With the bare SHA-1, the
        // picture saved in the first round would answer the second from the disk and no download
        // would be shared. The longer key, 54 characters for "not an address", is no longer a
        // plain SHA-1, so its file is named by an MD5.
        manager()->loadImageFromURL(c.badAddress, sha1 + QLatin1String(c.what), 0, recorder(bad));
        // The bad address must be the first to join, so that the running download is the one that
        // fails. Were the good one first, its success could serve all three callers and the
        // failure would never be met.
        ASSERT_TRUE(tests::spinUntil([&] { return manager()->pendingDownloads().waiterCount(sha1 + QLatin1String(c.what)) == 1; }));
        manager()->loadImageFromURL(c.badAddress, sha1 + QLatin1String(c.what), 0, recorder(sameBad));
        manager()->loadImageFromURL(thumbnailURL(sha1), sha1 + QLatin1String(c.what), 0, recorder(good));
        // The order of the last two joins does not matter, but both must be recorded before the
        // queue runs. A good caller arriving after the failure would simply start afresh and prove
        // nothing about sharing.
        ASSERT_TRUE(tests::spinUntil([&] { return manager()->pendingDownloads().waiterCount(sha1 + QLatin1String(c.what)) == 3; }));
        manager()->downloadQueue()->setSuspended(false);
        ASSERT_TRUE(waitFor(bad));
        ASSERT_TRUE(waitFor(sameBad));
        ASSERT_TRUE(waitFor(good));
        EXPECT_TRUE(bad.image.isNull());
        EXPECT_TRUE(bad.error);
        EXPECT_TRUE(sameBad.image.isNull()) << "a caller of the failed address shares its failure";
        EXPECT_FALSE(good.error);
        EXPECT_EQ(good.image, QImage::fromData(standin::makePngImage(sha1.toLatin1() + "_100")));
        // Exactly one call: the good caller must not first be told of the other address's failure
        // and then be called again with the picture.
        EXPECT_EQ(good.calls, 1);
        // The key has to be closed after mixed results too. If it stayed pending, the next load of
        // it would join a download that no longer runs and wait for ever.
        EXPECT_FALSE(manager()->pendingDownloads().isPending(sha1 + QLatin1String(c.what)));
    }
}

TEST_F(ImageCacheTest, WaitersAreCalledInTheOrderTheyJoined)
{
    const QString sha1 = addPicture(QStringLiteral("b.jpg"));
    const QString url = thumbnailURL(sha1);
    manager()->downloadQueue()->setSuspended(true);
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        manager()->loadImageFromURL(url, 0, [&order, i](const QImage &image, bool, const platform::OptionalError &) {
            // A failed call adds no number, so the wait for five entries below runs out instead of
            // passing with a gap.
            if (!image.isNull())
                order.push_back(i);
        });
    // This overload takes no SHA-1, so the address itself is the key. The caller is recorded
    // during the call, which is why the count is exact at once, without polling.
    EXPECT_EQ(manager()->pendingDownloads().waiterCount(url), 5);
    manager()->downloadQueue()->setSuspended(false);
    ASSERT_TRUE(tests::spinUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(thumbnailRequests().size(), 1);
}

TEST_F(ImageCacheTest, KeyAndFolderFollowTheTypeAndTheSHA1)
{
    struct Case {
        const char *name;
        bool withSHA1;
        int type;
        QString folder;
        bool keyedBySHA1;
    };
    // Folder and key are decided separately. Type 7 shows it: it falls back to the folder of type
    // 0 but does not get that type's SHA-1 key, so its file is named by the address even though a
    // SHA-1 was given.
    const Case cases[] = {
        {"thumbnail with SHA-1", true, 0, QStringLiteral("thumbnails/list"), true},
        {"thumbnail without SHA-1 keys by address", false, 0, QStringLiteral("thumbnails/list"), false},
        {"full size ignores the SHA-1", true, 1, QStringLiteral("originals/fullsize"), false},
        {"video poster ignores the SHA-1", true, 2, QStringLiteral("videos/posters"), false},
        {"type 7 writes under the list thumbnails", true, 7, QStringLiteral("thumbnails/list"), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sha1 = addPicture(QStringLiteral("pic%1.png").arg(++n));
        const QString url = thumbnailURL(sha1);
        Load load;
        manager()->loadImageFromURL(url, c.withSHA1 ? sha1 : QString(), c.type, recorder(load));
        ASSERT_TRUE(waitFor(load));
        ASSERT_FALSE(load.error) << load.error->localizedDescription.toStdString();
        // The caller can have its picture before the file is written, so the disk work is finished
        // before the folder is examined.
        drainDisk();
        const QString folder = QDir(manager()->cacheRootPath()).filePath(c.folder);
        // For type 0 with a SHA-1 the file is the 40 digits plus .cache; in the other cases it is
        // the 32-digit MD5 of the address plus .cache.
        const QString name = c.keyedBySHA1 ? sha1 : platform::crypto::md5Hex(url.toUtf8());
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral(".cache"))));
        // The count of one rules out a second copy saved under the other possible name.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter(QStringLiteral(".cache")).size(), 1);
        // The cached file is the picture as PNG.
        EXPECT_EQ(QImage(QDir(folder).filePath(name + QStringLiteral(".cache")), "PNG").size(), QSize(16, 16));

        // A second load under another address finds the file only when keyed by the SHA-1.
        const int before = int(thumbnailRequests().size());
        Load again;
        manager()->loadImageFromURL(thumbnailURL(sha1, QStringLiteral("again")), c.withSHA1 ? sha1 : QString(), c.type,
                                    recorder(again));
        ASSERT_TRUE(waitFor(again));
        EXPECT_EQ(again.fromDisk, c.keyedBySHA1);
        // Taken relative to the count before, because requests add up over the cases: the first
        // case stays at that number and the other four go one above it.
        EXPECT_EQ(int(thumbnailRequests().size()), before + (c.keyedBySHA1 ? 0 : 1));
        // Three of the cases write to thumbnails/list. Without clearing in between, the second of
        // them would find the first one's file there and the count of one file would fail. The
        // spin makes sure the clearing is over before the next load starts.
        bool cleared = false;
        manager()->clearAllCacheWithCompletion([&](bool, const platform::OptionalError &) { cleared = true; });
        ASSERT_TRUE(tests::spinUntil([&] { return cleared; }));
    }
}

TEST_F(ImageCacheTest, AnEmptyAddressFailsAtOnceOnTheCallingThreadAndStartsNothing)
{
    for (bool cachedLoad : {true, false}) {
        SCOPED_TRACE(cachedLoad ? "cached load" : "download");
        for (bool fromWorker : {false, true}) {
            SCOPED_TRACE(fromWorker ? "from a worker thread" : "from the main thread");
            Load load;
            // A default thread id stands for no thread, so comparing it with the caller's id below
            // also proves that the completion ran.
            std::thread::id calledOn;
            std::thread::id caller;
            auto run = [&] {
                caller = std::this_thread::get_id();
                // Notes the thread first and then passes everything on to the fixture's recorder,
                // which fills the Load as in the other tests.
                auto completion = [&](const QImage &image, bool fromDisk, const platform::OptionalError &error) {
                    calledOn = std::this_thread::get_id();
                    uitest::ImageCacheTest::recorder(load)(image, fromDisk, error);
                };
                if (cachedLoad)
                    manager()->loadImageFromURL(QString(), QStringLiteral("ABC"), 0, completion);
                else
                    manager()->loadImageFromURL(QStringLiteral(""), 0, completion);
                // Reported before the call returned.
                EXPECT_TRUE(load.done);
            };
            // Joining before the checks ends the worker's writes to load, calledOn and caller, so
            // they can be read here without a lock.
            if (fromWorker)
                std::thread(run).join();
            else
                run();
            EXPECT_EQ(load.calls, 1);
            EXPECT_EQ(calledOn, caller);
            EXPECT_TRUE(isCacheError(load.error, -1));
            EXPECT_EQ(load.error->localizedDescription, QStringLiteral("图片URL为空"));
            EXPECT_TRUE(load.image.isNull());
            EXPECT_FALSE(load.fromDisk);
        }
    }
    // Without a completion nothing happens either.
    manager()->loadImageFromURL(QString(), QString(), 0, nullptr);
    // The disk queue is empty too: an empty address is refused before the cache is searched,
    // although the cached load was given a key that could have been looked up.
    EXPECT_EQ(manager()->diskQueue()->operationCount(), 0);
    EXPECT_EQ(manager()->downloadQueue()->operationCount(), 0);
    EXPECT_EQ(manager()->pendingDownloads().pendingKeyCount(), 0);
    // That nothing was sent can only be seen after some time, so the main loop runs briefly to let
    // a stray request show itself.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ImageCacheTest, AddressesThatAreNotHTTPFailWithInvalidURL)
{
    // Different ways to be unusable: a scheme other than HTTP (ftp, file), an IPv6 bracket that is
    // never closed, no scheme at all, and a scheme with no host.
    const QString addresses[] = {
        QStringLiteral("ftp://127.0.0.1/a.png"),
        QStringLiteral("http://[::1"),
        QStringLiteral("not an address"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("http://"),
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        for (bool cachedLoad : {true, false}) {
            Load load;
            if (cachedLoad)
                manager()->loadImageFromURL(address, QString(), 0, recorder(load));
            else
                manager()->loadImageFromURL(address, 0, recorder(load));
            // Unlike the empty address, which is reported inside the call, this failure is waited
            // for and must arrive on the main thread. Callers cannot rely on one timing for both
            // kinds of bad address.
            ASSERT_TRUE(waitFor(load));
            EXPECT_TRUE(load.onMain);
            EXPECT_TRUE(isCacheError(load.error, -2));
            EXPECT_EQ(load.error->localizedDescription, QStringLiteral("无效的图片URL"));
        }
    }
    // Both servers are checked, so the refusal must come before either road is taken.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(images.requests().isEmpty());
}

TEST_F(ImageCacheTest, ABodyThatIsNoPictureFailsAndLeavesNoFile)
{
    // The same body is fetched from the service and from the outside server, because the two take
    // different roads to the network and both must end in the cache's own error -4.
    const QString addresses[] = {serviceAddress(QStringLiteral("/_standin/not-an-image")),
                                 images.url(QStringLiteral("/_standin/not-an-image")).toString()};
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        for (int type : {0, 1}) {
            Load load;
            manager()->loadImageFromURL(address, QString(), type, recorder(load));
            ASSERT_TRUE(waitFor(load));
            EXPECT_TRUE(isCacheError(load.error, -4));
            EXPECT_EQ(load.error->localizedDescription, QStringLiteral("无法解析图片数据"));
            EXPECT_TRUE(load.image.isNull());
            drainDisk();
            // Looked at only after the disk work has drained; a file written late would otherwise
            // slip past the check.
            EXPECT_FALSE(QFileInfo::exists(manager()->cacheFilePathForURL(address, type)));
        }
    }
    // Covers the whole cache, so a file left under another name or in another folder would be
    // noticed, which the check by path cannot do.
    EXPECT_EQ(manager()->totalCacheSize(), 0u);
}

TEST_F(ImageCacheTest, AMissingPictureIsTheServersErrorAndIsTriedAgainNextTime)
{
    // No picture is added under this SHA-1, so the thumbnail host answers 404.
    const QString sha1 = QStringLiteral("DEADBEEFDEADBEEFDEADBEEFDEADBEEFDEADBEEF");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Load load;
        manager()->loadImageFromURL(thumbnailURL(sha1), sha1, 0, recorder(load));
        ASSERT_TRUE(waitFor(load));
        // Must stop the test here, as the lines below dereference the optional.
        ASSERT_TRUE(load.error);
        // The request client's error reaches the caller unchanged: its domain, its code 1002 and
        // the HTTP status in userInfo are kept and not replaced by one of the cache's own codes.
        EXPECT_EQ(load.error->domain, QStringLiteral("com.halvern.error"));
        EXPECT_EQ(load.error->code, 1002);
        EXPECT_EQ(load.error->userInfo.value(QStringLiteral("statusCode")).toInt(), 404);
        // The count rises to 1 and then 2. A remembered failure, or a saved one, would leave it at
        // 1 on the second attempt.
        EXPECT_EQ(int(thumbnailRequests().size()), attempt);
        EXPECT_FALSE(manager()->pendingDownloads().isPending(sha1));
    }
}

TEST_F(ImageCacheTest, AMissingCompletionIsNotRecordedAndThePictureIsStillCached)
{
    // Alone: the load still downloads and caches.
    const QString alone = addPicture(QStringLiteral("alone.png"));
    manager()->loadImageFromURL(thumbnailURL(alone), alone, 0, nullptr);
    // Without a completion there is nothing to wait on, so the appearance of the file at this path
    // is the sign that the load has ended.
    const QString alonePath = manager()->cacheFilePathForKey(alone, 0);
    ASSERT_TRUE(tests::spinUntil([&] { return QFileInfo::exists(alonePath); }, std::chrono::seconds(20)));
    EXPECT_EQ(thumbnailRequests().size(), 1);

    // Joining a running download: not recorded, and the others are served as usual.
    const QString joined = addPicture(QStringLiteral("joined.png"));
    const QString url = thumbnailURL(joined);
    manager()->downloadQueue()->setSuspended(true);
    Load first, last;
    manager()->loadImageFromURL(url, 0, recorder(first));
    manager()->loadImageFromURL(url, 0, nullptr);
    // A key being pending and the number of its waiters are separate facts. After two calls the
    // download is open, but only the one with a completion is counted.
    EXPECT_TRUE(manager()->pendingDownloads().isPending(url));
    EXPECT_EQ(manager()->pendingDownloads().waiterCount(url), 1);
    manager()->loadImageFromURL(url, 0, recorder(last));
    EXPECT_EQ(manager()->pendingDownloads().waiterCount(url), 2);
    manager()->downloadQueue()->setSuspended(false);
    ASSERT_TRUE(waitFor(first));
    ASSERT_TRUE(waitFor(last));
    EXPECT_FALSE(first.error);
    EXPECT_FALSE(last.error);
    // One request for the lone picture and one shared by the three calls for the joined picture.
    EXPECT_EQ(thumbnailRequests().size(), 2);
    drainDisk();
    EXPECT_TRUE(QFileInfo::exists(manager()->cacheFilePathForURL(url, 0)));
    EXPECT_EQ(manager()->cachedImageForURL(url, 0).size(), QSize(16, 16));
}

TEST_F(ImageCacheTest, ADownloadDoesNotLookAtTheDiskFirstButIsCached)
{
    const QString sha1 = addPicture(QStringLiteral("c.png"));
    const QString url = thumbnailURL(sha1);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Load load;
        manager()->loadImageFromURL(url, 1, recorder(load));
        ASSERT_TRUE(waitFor(load));
        EXPECT_FALSE(load.error);
        EXPECT_FALSE(load.fromDisk);
        // The first attempt leaves a file behind, yet the second still makes a request: 1, then 2.
        // Code that wants the cached picture has to use the overload with a SHA-1 parameter, even
        // if that is empty.
        EXPECT_EQ(int(thumbnailRequests().size()), attempt);
        drainDisk();
        EXPECT_EQ(manager()->cachedImageForURL(url, 1).size(), QSize(16, 16));
    }
    // The type is part of a file's place. This picture lies under originals/fullsize, so asking
    // for type 0 finds nothing although the address is the same.
    EXPECT_TRUE(manager()->cachedImageForURL(url, 0).isNull());
    EXPECT_TRUE(manager()->cachedImageForURL(QString(), 1).isNull());
}

TEST_F(ImageCacheTest, AnUndecodableCacheFileIsAMissAndIsReplaced)
{
    const QString sha1 = addPicture(QStringLiteral("d.png"));
    // The junk is written to the very file the load will look up, so the load meets an existing
    // file that cannot be decoded. Opening it for writing also needs the type's folder to exist
    // before any load.
    const QString path = manager()->cacheFilePathForKey(sha1, 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    Load load;
    manager()->loadImageFromURL(thumbnailURL(sha1), sha1, 0, recorder(load));
    ASSERT_TRUE(waitFor(load));
    EXPECT_FALSE(load.error);
    EXPECT_FALSE(load.fromDisk);
    EXPECT_EQ(thumbnailRequests().size(), 1);
    drainDisk();
    // No format is named, and the .cache suffix gives Qt no hint, so the content decides. Had the
    // junk stayed, the image would be null and its size 0 by 0.
    EXPECT_EQ(QImage(path).size(), QSize(16, 16));
}
