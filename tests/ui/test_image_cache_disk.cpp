// The image cache's folder over a run: statistics, clearing, removal at termination, and the order
// in which queued downloads start.
#include "tests/ui/image_cache_fixture.h"

#include "net/AFLogRedaction.h"
#include "platform/application_notifications.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <mutex>

using uitest::ImageCacheTest;
using uitest::Load;

namespace {

// Turns a clear call with a completion into a blocking step: `clear` receives the completion and
// passes it to the manager, and the main loop is spun until it has run. The return value says only
// that the completion came; whether clearing worked goes to `success`.
bool clearAndWait(const std::function<void(AFImageCacheClearCompletion)> &clear, bool *success = nullptr)
{
    bool done = false;
    clear([&](bool ok, const platform::OptionalError &) {
        done = true;
        if (success)
            *success = ok;
    });
    return tests::spinUntil([&] { return done; });
}

} // namespace

TEST_F(ImageCacheTest, AnEmptyCacheReportsZerosAndTheFoldersExist)
{
    const QString root = QDir(platform::cachesDirectory()).filePath(QStringLiteral("Halvern/Images"));
    EXPECT_EQ(manager()->cacheRootPath(), root);
    for (const char *folder : {"thumbnails/list", "originals/fullsize", "videos/posters"})
        EXPECT_TRUE(QFileInfo(QDir(root).filePath(QString::fromLatin1(folder))).isDir()) << folder;
    const QVariantMap disk = manager()->diskCacheStatistics();
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical and not in type
    // order.
    EXPECT_EQ(disk.keys(), (QStringList{QStringLiteral("originalFull"), QStringLiteral("thumbnailList"),
                                        QStringLiteral("total"), QStringLiteral("videoPoster")}));
    for (auto it = disk.cbegin(); it != disk.cend(); ++it)
        EXPECT_EQ(it.value().toULongLong(), 0u) << it.key().toStdString();
    const QVariantMap memory = manager()->memoryCacheStatistics();
    EXPECT_EQ(memory, (QVariantMap{{QStringLiteral("count"), 0}, {QStringLiteral("currentCount"), 0},
                                   {QStringLiteral("totalCostLimit"), 0}}));
}

TEST_F(ImageCacheTest, SizesCountTheCachedFilesOfEachType)
{
    const QString a = addPicture(QStringLiteral("a.png"));
    const QString b = addPicture(QStringLiteral("b.png"));
    Load thumb, full;
    manager()->loadImageFromURL(thumbnailURL(a), a, 0, recorder(thumb));
    manager()->loadImageFromURL(thumbnailURL(b), b, 1, recorder(full));
    ASSERT_TRUE(waitFor(thumb));
    ASSERT_TRUE(waitFor(full));
    // A load can report its image before the file is on disk, so sizes are read only after the
    // disk queue has emptied.
    drainDisk();
    const quint64 thumbSize = QFileInfo(manager()->cacheFilePathForKey(a, 0)).size();
    // The type 0 file is found by its key, the type 1 file by its address, although both loads
    // were given a key. With files of 90 and 110 bytes the total would have to be 200.
    const quint64 fullSize = QFileInfo(manager()->cacheFilePathForURL(thumbnailURL(b), 1)).size();
    ASSERT_GT(thumbSize, 0u);
    ASSERT_GT(fullSize, 0u);
    const QVariantMap disk = manager()->diskCacheStatistics();
    EXPECT_EQ(disk.value(QStringLiteral("thumbnailList")).toULongLong(), thumbSize);
    EXPECT_EQ(disk.value(QStringLiteral("originalFull")).toULongLong(), fullSize);
    EXPECT_EQ(disk.value(QStringLiteral("videoPoster")).toULongLong(), 0u);
    EXPECT_EQ(disk.value(QStringLiteral("total")).toULongLong(), thumbSize + fullSize);
    EXPECT_EQ(manager()->cacheSizeForType(0), thumbSize);
    EXPECT_EQ(manager()->totalCacheSize(), thumbSize + fullSize);
    // A missing folder counts as empty instead of raising an error.
    EXPECT_EQ(AFImageCacheManager::directorySizeAtPath(QStringLiteral("/nonexistent/halvern")), 0u);
}

TEST_F(ImageCacheTest, ClearingRemovesWhatItNamesAndKeepsTheFolders)
{
    const QImage image = [] {
        QImage i(4, 4, QImage::Format_RGB32);
        i.fill(Qt::red);
        return i;
    }();
    // One entry per type, key0 to key2, so that clearing one type can be told from clearing all.
    auto fill = [&] {
        for (int type : {0, 1, 2})
            manager()->cacheImageForKey(image, QStringLiteral("key%1").arg(type), type);
        drainDisk();
    };
    fill();
    for (int type : {0, 1, 2})
        ASSERT_GT(manager()->cacheSizeForType(type), 0u);

    bool success = false;
    ASSERT_TRUE(clearAndWait([&](auto done) { manager()->clearCacheForType(1, done); }, &success));
    EXPECT_TRUE(success);
    EXPECT_EQ(manager()->cacheSizeForType(1), 0u);
    EXPECT_GT(manager()->cacheSizeForType(0), 0u);
    EXPECT_GT(manager()->cacheSizeForType(2), 0u);
    EXPECT_TRUE(QFileInfo(manager()->cacheDirectoryPathForType(1)).isDir());

    ASSERT_TRUE(clearAndWait([&](auto done) { manager()->clearAllCacheWithCompletion(done); }, &success));
    EXPECT_TRUE(success);
    EXPECT_EQ(manager()->totalCacheSize(), 0u);
    for (int type : {0, 1, 2})
        EXPECT_TRUE(QFileInfo(manager()->cacheDirectoryPathForType(type)).isDir());

    // A type folder that is gone is reported as cleared and not made again.
    QDir(manager()->cacheDirectoryPathForType(2)).removeRecursively();
    ASSERT_TRUE(clearAndWait([&](auto done) { manager()->clearCacheForType(2, done); }, &success));
    EXPECT_TRUE(success);
    EXPECT_FALSE(QFileInfo::exists(manager()->cacheDirectoryPathForType(2)));
}

// The entry eight days old goes and the one just written stays, so the age limit lies between.
TEST_F(ImageCacheTest, ClearingExpiredEntriesKeepsTheWeekOld)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (const char *key : {"old", "recent"})
        manager()->cacheImageForKey(image, QString::fromLatin1(key), 0);
    drainDisk();
    const QString old = manager()->cacheFilePathForKey(QStringLiteral("old"), 0);
    const QString recent = manager()->cacheFilePathForKey(QStringLiteral("recent"), 0);
    // Backdating has to follow drainDisk, because a write still in the queue would give the file a
    // new time. setFileTime needs an open file, and ReadWrite opens it without truncating the
    // picture.
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-8), QFileDevice::FileModificationTime));
    file.close();
    bool success = false;
    ASSERT_TRUE(clearAndWait([&](auto done) { manager()->clearExpiredCacheWithCompletion(done); }, &success));
    EXPECT_TRUE(success);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
}

TEST_F(ImageCacheTest, TerminationRemovesTheRootAndTheNextUseMakesItAgain)
{
    const QString sha1 = addPicture(QStringLiteral("t.png"));
    Load load;
    manager()->loadImageFromURL(thumbnailURL(sha1), sha1, 0, recorder(load));
    ASSERT_TRUE(waitFor(load));
    // Posted while the picture's write may still be queued: nothing is put back afterwards.
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    const QString root = manager()->cacheRootPath();
    // Checked with no wait after the post, so the removal has to finish inside the notification
    // call. The second check, once the disk queue is empty, catches a late write that would bring
    // the folder back.
    EXPECT_FALSE(QFileInfo::exists(root));
    drainDisk();
    EXPECT_FALSE(QFileInfo::exists(root));

    // A later picture brings its folder back.
    Load later;
    manager()->loadImageFromURL(thumbnailURL(sha1), sha1, 0, recorder(later));
    ASSERT_TRUE(waitFor(later));
    // The file went with the root, so this load has to download again.
    EXPECT_FALSE(later.fromDisk);
    drainDisk();
    EXPECT_TRUE(QFileInfo::exists(manager()->cacheFilePathForKey(sha1, 0)));
}

namespace {

// Qt calls the message handler on whichever thread logs, so the list is shared between threads and
// needs the lock.
std::mutex startedMutex;
QStringList &startedDownloads()
{
    static QStringList started;
    return started;
}
// Kept at file scope because a message handler is a plain function and cannot capture. It stays
// null until qInstallMessageHandler has returned, which is why the handler tests it before
// forwarding.
QtMessageHandler previousHandler = nullptr;

// Matching messages are stored as the text after the marker and go no further; others pass on to
// the previous handler without the lock held.
void noteDownloadStart(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString marker = QStringLiteral("[AF] 开始下载图片: ");
    if (message.startsWith(marker)) {
        std::lock_guard lock(startedMutex);
        startedDownloads() << message.mid(marker.size());
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// Queues eight preloads first and three ordinary loads after them on a suspended queue, then
// releases it. The three must overtake the eight, and within each group the order of adding is
// kept: ord0 to ord2, then pre0 to pre7.
TEST_F(ImageCacheTest, QueuedOrdinaryLoadsStartBeforeQueuedPreloads)
{
    // The start order is read from the log, so debug output of this category has to be on before
    // the first download.
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.ui.imagecache.debug=true"));
    startedDownloads().clear();
    previousHandler = qInstallMessageHandler(noteDownloadStart);

    QStringList preloads, ordinary;
    for (int i = 0; i < 8; ++i)
        preloads << thumbnailURL(addPicture(QStringLiteral("pre%1.png").arg(i)));
    for (int i = 0; i < 3; ++i)
        ordinary << thumbnailURL(addPicture(QStringLiteral("ord%1.png").arg(i)));

    // The queue is full: nothing it holds can start. One at a time afterwards, so that the start
    // order is the queue's own.
    manager()->downloadQueue()->setSuspended(true);
    EXPECT_EQ(manager()->downloadQueue()->maxConcurrentOperationCount(), 6);
    // With six running at once the order of the log lines would depend on thread timing; with one,
    // each start waits for the previous download to end.
    manager()->downloadQueue()->setMaxConcurrentOperationCount(1);
    manager()->preloadImagesFromURLs(preloads, 1);
    int finished = 0;
    for (const QString &url : ordinary)
        manager()->loadImageFromURL(url, 1, [&](const QImage &image, bool, const platform::OptionalError &) {
            // A null image is not counted, so a load that yields none makes the wait below run
            // into its time limit instead of passing.
            finished += image.isNull() ? 0 : 1;
        });
    manager()->downloadQueue()->setSuspended(false);
    // Preloads report to no callback here, so their end is seen from the pending key count falling
    // to zero.
    ASSERT_TRUE(tests::spinUntil([&] { return finished == 3 && manager()->pendingDownloads().pendingKeyCount() == 0; },
                                 std::chrono::seconds(20)));
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());

    // The log masks the signature of each signed address.
    QStringList expected;
    for (const QString &url : ordinary + preloads)
        expected << AFLogRedaction::url(url);
    std::lock_guard lock(startedMutex);
    EXPECT_EQ(startedDownloads(), expected);
    // Preloads are cached all the same.
    drainDisk();
    for (const QString &url : preloads)
        EXPECT_FALSE(manager()->cachedImageForURL(url, 1).isNull()) << url.toStdString();
}

// Pins the setup of both queues: disk work is narrower and of lower quality of service than
// downloads, 3 against 6 and Utility against UserInitiated.
TEST_F(ImageCacheTest, QueuesHaveTheirNamesWidthsAndQualities)
{
    using QoS = platform::OperationQueue::QualityOfService;
    EXPECT_EQ(manager()->diskQueue()->name(), QStringLiteral("AFImageCacheManager.DiskQueue"));
    EXPECT_EQ(manager()->diskQueue()->maxConcurrentOperationCount(), 3);
    EXPECT_EQ(manager()->diskQueue()->qualityOfService(), QoS::Utility);
    EXPECT_EQ(manager()->downloadQueue()->name(), QStringLiteral("AFImageCacheManager.DownloadQueue"));
    EXPECT_EQ(manager()->downloadQueue()->maxConcurrentOperationCount(), 6);
    EXPECT_EQ(manager()->downloadQueue()->qualityOfService(), QoS::UserInitiated);
}

// A link planted at the cache path points to a file outside the cache. Writing through it would
// overwrite that file, so the link itself has to be replaced.
TEST_F(ImageCacheTest, AWriteReplacesTheEntryItselfAndLeavesNothingElse)
{
    const QString sha1 = addPicture(QStringLiteral("link.png"));
    const QString path = manager()->cacheFilePathForKey(sha1, 0);
    const QString outside = QDir(tests::TempHome::path()).filePath(QStringLiteral("outside.txt"));
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep me");
    target.close();
    ASSERT_TRUE(QFile::link(outside, path));

    Load load;
    manager()->loadImageFromURL(thumbnailURL(sha1), sha1, 0, recorder(load));
    ASSERT_TRUE(waitFor(load));
    // The link's target could not be decoded: a miss, downloaded and written in the link's place.
    EXPECT_FALSE(load.fromDisk);
    drainDisk();
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QImage(path).size(), QSize(16, 16));
    QFile check(outside);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep me"));
    // Hidden and System widen the listing, so that a leftover temporary file or dangling link
    // would appear beside the one expected entry.
    EXPECT_EQ(QDir(manager()->cacheDirectoryPathForType(0)).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{QFileInfo(path).fileName()});
}
