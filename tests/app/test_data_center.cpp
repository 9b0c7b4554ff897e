/*
 * Exercises the data center, which holds the current user, the settings, the cached folder lists
 * with an index by identifier, and the thumbnails. Each test starts from an empty home and, where
 * persistence matters, calls relaunch() to drop the shared objects and read the stored preferences
 * again. Settings are checked twice, through the getter and in the preferences, because the two
 * may differ on purpose. Change notifications arrive through the main loop, so tests spin it
 * before counting them. The last test runs readers on several threads against one writer.
 */
#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "model/AFFileNode.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "platform/test_seams.h"
#include "app/AFAppTestSeams.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using NodeList = AFDataCenter::NodeList;

// Asks for the shared object on every call. A reference kept across relaunch() would belong to the
// instance from before it.
platform::UserDefaults &prefs()
{
    return platform::UserDefaults::standardUserDefaults();
}

// For identifier 42 and the default suffix the cookie is "UID=u42; SEID=sx; CID=c; KID=k;
// user_id=42;". The identifier appears in it twice, so a test can tell whether a cookie and a user
// belong together.
AFUserInfoPtr makeUser(const QString &id, const QString &cookieSuffix = QStringLiteral("x"))
{
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(id);
    user->setUserName(QStringLiteral("name-%1").arg(id));
    user->setCookie(QStringLiteral("UID=u%1; SEID=s%2; CID=c; KID=k; user_id=%1;").arg(id, cookieSuffix));
    return user;
}

// Counts AFFileListDidUpdateNotification deliveries and where they ran.
struct FileListObserver {
    FileListObserver()
    {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            AFFileListDidUpdateNotification, nullptr, nullptr, [this](const platform::Notification &n) {
                payloads.append(n.userInfo);
                allOnMain = allOnMain && platform::isMainThread();
            });
    }
    ~FileListObserver() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    platform::NotificationCenter::Token token = 0;
    QList<QVariantMap> payloads;
    // Once a delivery has come on another thread this stays false, whatever follows.
    bool allOnMain = true;
};

class DataCenterTest : public ::testing::Test {
protected:
    // The reset runs on both sides of a test, so leftovers neither reach this test nor pass from
    // it to a later one.
    void SetUp() override { tests::startFromFreshInstall(); }
    void TearDown() override { tests::startFromFreshInstall(); }

    // Unlike a fresh install, the home folder is kept, so the new data center finds what the old
    // one stored. Callers must replace their old pointer with the returned one; the old object is
    // no longer the shared instance.
    std::shared_ptr<AFDataCenter> relaunch()
    {
        AFAppTestSeams::resetSharedState();
        platform::test_seams::restartSharedInstances();
        return AFDataCenter::sharedDataCenter();
    }
};

TEST_F(DataCenterTest, FreshInstallStoresDefaultsAndCreatesDownloadFolder)
{
    // The first access creates the data center, and that is what writes the defaults checked
    // below.
    auto store = AFDataCenter::sharedDataCenter();
    const QString expected = QDir(platform::downloadsDirectory()).filePath(QStringLiteral("Halvern下载"));
    EXPECT_EQ(prefs().stringForKey(AFUserDefaultsKeyDownloadPath), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(store->downloadPath(), expected);
    EXPECT_EQ(prefs().integerForKey(AFMaxConcurrentDownloads), 3);
    EXPECT_EQ(prefs().integerForKey(AFMaxConcurrentUploads), 2);
    EXPECT_EQ(store->maxConcurrentDownloads(), 3);
    EXPECT_EQ(store->maxConcurrentUploads(), 2);
    // The page size has a default in its getter only; nothing is stored until it is set.
    EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyFilesPerPage));
    EXPECT_EQ(store->filesPerPage(), 50);
    EXPECT_FALSE(store->autoLogin());
    EXPECT_FALSE(store->showHiddenFiles());
    EXPECT_FALSE(store->isHiddenModeEnabled());
    EXPECT_EQ(store->currentUser(), nullptr);
    EXPECT_FALSE(store->isLoggedIn());
    EXPECT_TRUE(store->securityFlag().isNull());
}

TEST_F(DataCenterTest, LaterLaunchesKeepStoredSettingsAndDoNotRecreateTheFolder)
{
    auto store = AFDataCenter::sharedDataCenter();
    const QString folder = store->downloadPath();
    store->setMaxConcurrentDownloads(7);
    store->setMaxConcurrentUploads(0);
    // With the path already stored, the next launch must not create the folder again, so it is
    // removed here to make that visible.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    store = relaunch();
    EXPECT_EQ(store->downloadPath(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(store->maxConcurrentDownloads(), 7);
    EXPECT_EQ(store->maxConcurrentUploads(), 0); // stored as given, not replaced by the default
}

TEST_F(DataCenterTest, SettersStoreValuesAsGivenAndWriteThrough)
{
    auto store = AFDataCenter::sharedDataCenter();
    // Zero is written to the preferences unchanged, while the getter answers 50. The two are
    // checked apart because the correction happens on reading.
    store->setFilesPerPage(0);
    EXPECT_TRUE(prefs().hasKey(AFUserDefaultsKeyFilesPerPage));
    EXPECT_EQ(prefs().integerForKey(AFUserDefaultsKeyFilesPerPage), 0);
    EXPECT_EQ(store->filesPerPage(), 50);
    store->setFilesPerPage(-3);
    EXPECT_EQ(prefs().integerForKey(AFUserDefaultsKeyFilesPerPage), -3);
    store->setAutoLogin(true);
    store->setDownloadPath(QStringLiteral("/nowhere/in/particular"));

    // A new launch reads the same values from the file.
    store = relaunch();
    EXPECT_EQ(prefs().integerForKey(AFUserDefaultsKeyFilesPerPage), -3);
    EXPECT_TRUE(store->autoLogin());
    EXPECT_EQ(store->downloadPath(), QStringLiteral("/nowhere/in/particular"));

    // A null path removes the key and does not store an empty string.
    store->setDownloadPath(QString());
    EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyDownloadPath));
}

// A page size is divided by: whatever is stored, the getter never answers 0 or less.
TEST_F(DataCenterTest, PageSizeFallsBackToFiftyForZeroOrLess)
{
    auto store = AFDataCenter::sharedDataCenter();
    const struct {
        qint64 stored;
        qint64 answered;
    } cases[] = {{0, 50}, {-1, 50}, {-3, 50}, {1, 1}, {20, 20}, {500, 500}};
    // The static function must give the same answer as the getter for the same stored number,
    // including the smallest value accepted as it is, 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        store->setFilesPerPage(c.stored);
        EXPECT_EQ(prefs().integerForKey(AFUserDefaultsKeyFilesPerPage), c.stored); // stored as given
        EXPECT_EQ(store->filesPerPage(), c.answered);
        EXPECT_EQ(AFDataCenter::effectiveFilesPerPage(c.stored), c.answered);
    }
    // The fallback must also hold for a negative value read back from the file by a new instance.
    store->setFilesPerPage(-7);
    store = relaunch();
    EXPECT_EQ(store->filesPerPage(), 50);
}

TEST_F(DataCenterTest, HiddenModeSettingAndNotifications)
{
    auto store = AFDataCenter::sharedDataCenter();
    FileListObserver observer;

    // Mode 1 turns hidden mode on and mode 2 turns it off, while the flag text is stored next to
    // it.
    store->setHiddenModeSetting(QStringLiteral("flag-1"), 1);
    EXPECT_TRUE(store->isHiddenModeEnabled());
    EXPECT_EQ(prefs().stringForKey(AFSecurityFlag), QStringLiteral("flag-1"));

    store->setHiddenModeSetting(QStringLiteral("flag-2"), 2);
    EXPECT_FALSE(store->isHiddenModeEnabled());

    store->setIsHiddenModeEnabled(false); // a write that changes nothing still notifies
    // Three calls, three notifications: setting flag and mode together announces itself once, not
    // once for each value.
    ASSERT_TRUE(tests::spinUntil([&] { return observer.payloads.size() == 3; }));
    EXPECT_TRUE(observer.allOnMain);
    // These notifications name no folder, unlike those sent when a folder's list is updated.
    for (const QVariantMap &payload : std::as_const(observer.payloads))
        EXPECT_TRUE(payload.isEmpty());

    // A null flag removes the key, and the getter below then answers a null string.
    store->setSecurityFlag(QString());
    EXPECT_FALSE(prefs().hasKey(AFSecurityFlag));
    store->setIsHiddenModeEnabled(true);
    // Both variables start with values the getter cannot return here, so the checks show that it
    // wrote to them.
    QString flag = QStringLiteral("unchanged");
    qint64 mode = -1;
    store->getHiddenModeSetting(&flag, &mode);
    EXPECT_TRUE(flag.isNull());
    EXPECT_EQ(mode, 1);
    store->getHiddenModeSetting(nullptr, nullptr); // both out-parameters are optional
}

TEST_F(DataCenterTest, ShowHiddenFilesFiltersDotNamesAndNotifies)
{
    auto store = AFDataCenter::sharedDataCenter();
    FileListObserver observer;
    const NodeList files = {AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral(".hidden")),
                            AFFileNode::create(QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("shown.txt")),
                            AFFileNode::create(QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("a.b"))};
    // A null folder identifier stands for the root folder "0", both for storing here and for
    // reading further down.
    store->updateFiles(files, QString());

    const NodeList visible = store->filesInDirectory(QStringLiteral("0"));
    // Only a leading dot hides a name: ".hidden" is left out, while "a.b" stays.
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible[0], files[1]);
    EXPECT_EQ(visible[1], files[2]);

    store->setShowHiddenFiles(true);
    // The filter works on reading. The hidden record was stored all along and comes back without a
    // new update.
    EXPECT_EQ(store->filesInDirectory(QString()), files);
    // The first notification comes from updateFiles and names the folder; the second comes from
    // the changed setting and names none.
    ASSERT_TRUE(tests::spinUntil([&] { return observer.payloads.size() == 2; }));
    EXPECT_EQ(observer.payloads[0].value(QStringLiteral("directoryID")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(observer.payloads[1].isEmpty());
}

TEST_F(DataCenterTest, UpdateFilesStoresIndexesAndNamesTheFolder)
{
    auto store = AFDataCenter::sharedDataCenter();
    FileListObserver observer;
    const auto a = AFFileNode::create(QStringLiteral("a"), QStringLiteral("f1"), QStringLiteral("a.txt"));
    // A record without an identifier can be listed in its folder but cannot be found through the
    // index.
    const auto noID = AFFileNode::create(QString(), QStringLiteral("f1"), QStringLiteral("anonymous"));
    store->updateFiles({a, noID}, QStringLiteral("f1"));
    // An empty list still counts as an update and is announced, under the root identifier "0".
    store->updateFiles({}, QString());

    EXPECT_EQ(store->filesInDirectory(QStringLiteral("f1")), (NodeList{a, noID}));
    EXPECT_EQ(store->fileWithID(QStringLiteral("a")), a);
    // Null and empty identifiers are both looked up, because QString tells them apart.
    EXPECT_EQ(store->fileWithID(QString()), nullptr);
    EXPECT_EQ(store->fileWithID(QStringLiteral("")), nullptr);
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("unknown")).isEmpty());

    ASSERT_TRUE(tests::spinUntil([&] { return observer.payloads.size() == 2; }));
    EXPECT_EQ(observer.payloads[0].value(QStringLiteral("directoryID")).toString(), QStringLiteral("f1"));
    EXPECT_EQ(observer.payloads[1].value(QStringLiteral("directoryID")).toString(), QStringLiteral("0"));
}

TEST_F(DataCenterTest, AddFileReplacesTheRecordOfTheSameIdentifier)
{
    auto store = AFDataCenter::sharedDataCenter();
    const auto first = AFFileNode::create(QStringLiteral("x"), QStringLiteral("p"), QStringLiteral("first"));
    const auto second = AFFileNode::create(QStringLiteral("x"), QStringLiteral("p"), QStringLiteral("second"));
    store->addFile(first);
    store->addFile(second);
    // The second record takes the place of the first in the list as well as in the index;
    // appending it would give a size of 2.
    EXPECT_EQ(store->filesInDirectory(QStringLiteral("p")), NodeList{second});
    EXPECT_EQ(store->fileWithID(QStringLiteral("x")), second);

    // Ignored: no record, or a record without identifier. Indexed only: a record without parent.
    store->addFile(nullptr);
    store->addFile(AFFileNode::create(QString(), QStringLiteral("p"), QStringLiteral("no id")));
    const auto orphan = AFFileNode::create(QStringLiteral("o"), QString(), QStringLiteral("orphan"));
    store->addFile(orphan);
    // The record without an identifier did not enter the folder, and the one without a parent went
    // to the index only.
    EXPECT_EQ(store->filesInDirectory(QStringLiteral("p")).size(), 1);
    EXPECT_EQ(store->fileWithID(QStringLiteral("o")), orphan);
}

TEST_F(DataCenterTest, RemovingAFolderRemovesEverythingCachedBelowIt)
{
    // The tree is 0 -> F, K; F -> S, f1; S -> s1, s2. Removing F has to go two levels down.
    auto store = AFDataCenter::sharedDataCenter();
    const auto folder = AFFileNode::create(QStringLiteral("F"), QStringLiteral("0"), QStringLiteral("folder"), true);
    const auto keep = AFFileNode::create(QStringLiteral("K"), QStringLiteral("0"), QStringLiteral("keep.txt"));
    const auto sub = AFFileNode::create(QStringLiteral("S"), QStringLiteral("F"), QStringLiteral("sub"), true);
    const auto inF = AFFileNode::create(QStringLiteral("f1"), QStringLiteral("F"), QStringLiteral("in-folder.txt"));
    const auto inS1 = AFFileNode::create(QStringLiteral("s1"), QStringLiteral("S"), QStringLiteral("in-sub-1"));
    const auto inS2 = AFFileNode::create(QStringLiteral("s2"), QStringLiteral("S"), QStringLiteral("in-sub-2"));
    store->updateFiles({folder, keep}, QStringLiteral("0"));
    store->updateFiles({sub, inF}, QStringLiteral("F"));
    store->updateFiles({inS1, inS2}, QStringLiteral("S"));
    // The thumbnail belongs to a file on the deepest level, to show that thumbnails go together
    // with the records.
    store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(10, 10), {}}), QStringLiteral("s1"));

    store->removeFileWithID(QStringLiteral("F"));

    // Index entries are checked one by one, since clearing the lists alone would leave them
    // behind.
    for (const char *id : {"F", "S", "f1", "s1", "s2"})
        EXPECT_EQ(store->fileWithID(QString::fromLatin1(id)), nullptr) << id;
    EXPECT_EQ(store->fileWithID(QStringLiteral("K")), keep);
    EXPECT_EQ(store->filesInDirectory(QStringLiteral("0")), NodeList{keep});
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("F")).isEmpty());
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("S")).isEmpty());
    EXPECT_EQ(store->thumbnailForFileID(QStringLiteral("s1")), nullptr);

    // Repeating the removal or passing a null identifier must leave the remaining list as it is.
    store->removeFileWithID(QStringLiteral("F")); // already gone: nothing happens
    store->removeFileWithID(QString());
    EXPECT_EQ(store->filesInDirectory(QStringLiteral("0")), NodeList{keep});
}

TEST_F(DataCenterTest, RemovingAFolderThatListsItselfEnds)
{
    auto store = AFDataCenter::sharedDataCenter();
    // Folder L lists itself and A, and A lists L again. A removal that followed children without
    // noticing folders already visited would go A, L, A, L and not end.
    const auto loop = AFFileNode::create(QStringLiteral("L"), QStringLiteral("L"), QStringLiteral("loop"), true);
    const auto a = AFFileNode::create(QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("a"), true);
    const auto backToLoop = AFFileNode::create(QStringLiteral("L"), QStringLiteral("A"), QStringLiteral("loop"), true);
    store->updateFiles({loop, a}, QStringLiteral("L"));
    store->updateFiles({backToLoop}, QStringLiteral("A"));
    store->removeFileWithID(QStringLiteral("A"));
    EXPECT_EQ(store->fileWithID(QStringLiteral("A")), nullptr);
    // L goes too, because it is listed inside the removed folder A.
    EXPECT_EQ(store->fileWithID(QStringLiteral("L")), nullptr);
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("A")).isEmpty());
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("L")).isEmpty());
}

TEST_F(DataCenterTest, ClearUserInfoKeepsTheSecurityFlag)
{
    auto store = AFDataCenter::sharedDataCenter();
    store->saveUserInfo(makeUser(QStringLiteral("42")));
    // The cookie and the hidden mode are written straight to the preferences, so their removal can
    // be checked whether or not the data center stored them.
    prefs().setString(QStringLiteral("UID=1"), AFUserDefaultsKeyCookie);
    prefs().setBool(true, AFHiddenModeEnabled);
    store->setSecurityFlag(QStringLiteral("secure"));
    store->setIsHiddenModeEnabled(true);
    store->updateFiles({AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("f"))}, QStringLiteral("0"));
    store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(1, 1), {}}), QStringLiteral("1"));
    // Confirms that the archive exists before the clearing; its absence afterwards would otherwise
    // mean little.
    ASSERT_TRUE(prefs().hasKey(AFUserDefaultsKeyUserInfo));

    store->clearUserInfo();

    EXPECT_EQ(store->currentUser(), nullptr);
    EXPECT_FALSE(store->isLoggedIn());
    EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyUserInfo));
    EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyCookie));
    EXPECT_FALSE(prefs().hasKey(AFHiddenModeEnabled));
    // The security flag is the one stored value expected to outlive the clearing, while hidden
    // mode itself is switched off.
    EXPECT_EQ(prefs().stringForKey(AFSecurityFlag), QStringLiteral("secure"));
    EXPECT_FALSE(store->isHiddenModeEnabled());
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("0")).isEmpty());
    EXPECT_EQ(store->fileWithID(QStringLiteral("1")), nullptr);
    EXPECT_EQ(store->thumbnailCache().count(), 0);
}

TEST_F(DataCenterTest, SavedUserIsLoadedAtTheNextLaunch)
{
    auto store = AFDataCenter::sharedDataCenter();
    // A null user neither replaces the current one nor writes an archive.
    store->saveUserInfo(nullptr); // ignored
    EXPECT_EQ(store->currentUser(), nullptr);
    EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyUserInfo));

    const auto user = makeUser(QStringLiteral("1001"));
    user->setMark3(1023);
    user->setVipLevelName(QStringLiteral("年费VIP"));
    user->setUserKey(QStringLiteral("upload-key"));
    store->saveUserInfo(user);
    // In the running instance the same object is handed back; only after a relaunch is it a
    // decoded copy.
    EXPECT_EQ(store->currentUser(), user);
    EXPECT_TRUE(store->isLoggedIn());
    EXPECT_EQ(store->currentCookie(), user->cookie());
    // The value is "s" followed by the default suffix "x" from makeUser.
    EXPECT_EQ(store->currentLoginCookies().value(QStringLiteral("SEID")), QStringLiteral("sx"));

    store = relaunch();
    const auto loaded = store->currentUser();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->userID(), QVariant(QStringLiteral("1001")));
    EXPECT_EQ(loaded->cookie(), user->cookie());
    EXPECT_EQ(loaded->mark3(), 1023);
    EXPECT_EQ(loaded->vipLevelName(), QStringLiteral("年费VIP"));
    // The upload key is not restored from the archive, unlike the other fields checked here, so it
    // is empty after a launch.
    EXPECT_TRUE(loaded->userKey().isEmpty());
}

TEST_F(DataCenterTest, UndecodableUserArchiveIsClearedAtCreation)
{
    // Three ways to fail: bytes that are no archive, a property list header of 8 characters
    // followed by 3 stray bytes, and a well-formed archive that holds a string where a user is
    // expected.
    const QList<QByteArray> broken = {
        QByteArray("not an archive at all"),
        QByteArray("bplist00\x01\x02\x03", 11),
        platform::archivedData(QVariant(QStringLiteral("a plain string, not a user"))),
    };
    for (const QByteArray &data : broken) {
        // Shown as hex because the data need not be printable, and limited to the first 20 bytes.
        SCOPED_TRACE(data.left(20).toHex().toStdString());
        prefs().setData(data, AFUserDefaultsKeyUserInfo);
        // The capture has to start before relaunch(), since decoding and its log message happen
        // while the data center is created.
        tests::LogCapture log;
        auto store = relaunch();
        EXPECT_EQ(store->currentUser(), nullptr);
        // The broken entry is removed, so the next launch does not run into it again.
        EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyUserInfo));
        EXPECT_TRUE(log.contains(QStringLiteral("[AFDataCenter] 反序列化用户信息失败: ")));
    }
}

TEST_F(DataCenterTest, PreferencesHoldingTheCookieAreReadableByTheUserOnly)
{
    auto store = AFDataCenter::sharedDataCenter();
    tests::LogCapture log;
    // The suffix ends up inside the cookie as an easily found text, which the last check looks for
    // in the log.
    store->saveUserInfo(makeUser(QStringLiteral("7"), QStringLiteral("SECRET-SESSION-VALUE")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(platform::UserDefaults::standardFilePath()).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0600 is read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.contains(QStringLiteral("[AFDataCenter] 保存用户信息: userID=7, vipLevelName=(null), mark3=0, isExpired=NO")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AFDataCenter] 用户信息已保存到UserDefaults")));
    EXPECT_FALSE(log.contains(QStringLiteral("SECRET-SESSION-VALUE")));
}

TEST_F(DataCenterTest, ThumbnailCostRuleAndLimits)
{
    auto store = AFDataCenter::sharedDataCenter();
    const auto &cache = store->thumbnailCache();
    EXPECT_EQ(cache.name(), QStringLiteral("com.halvern.thumbnails"));
    EXPECT_EQ(cache.countLimit(), 500);
    EXPECT_EQ(cache.totalCostLimit(), 52428800);

    // The cost is width * height * 4, cut to a whole number at the end only: 10.5 * 10.5 * 4 =
    // 441, where cutting the area first would give 440. In the same way 1.9 * 1 * 4 = 7.6 gives 7,
    // and 0.3 * 0.3 * 4 = 0.36 gives 0.
    const struct {
        QSizeF size;
        qint64 cost;
    } costs[] = {{{100, 50}, 20000}, {{10.5, 10.5}, 441}, {{0.3, 0.3}, 0}, {{1.9, 1}, 7}};
    for (const auto &c : costs) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        EXPECT_EQ(AFThumbnailCache::costForImage(AFThumbnailImage{c.size, {}}), c.cost);
    }

    store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(100, 50), {}}), QStringLiteral("id"));
    EXPECT_EQ(cache.totalCost(), 20000);
    EXPECT_NE(store->thumbnailForFileID(QStringLiteral("id")), nullptr);
    store->cacheThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(1, 1), {}}),
                          QStringLiteral("https://thumb.example/a.jpg"));
    EXPECT_NE(store->cachedThumbnailForURL(QStringLiteral("https://thumb.example/a.jpg")), nullptr);
    store->setThumbnail(nullptr, QStringLiteral("ignored"));
    store->setThumbnail(std::make_shared<AFThumbnailImage>(), QString());
    // Thumbnails stored by file identifier and by address share one cache, so these two count
    // together; the null image and the null identifier added nothing.
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(store->thumbnailForFileID(QString()), nullptr);

    // The count limit: the least recently used entry goes first.
    store->clearThumbnailCache();
    // One entry more than the limit of 500, so exactly one has to go: the first, which has not
    // been read since it was stored.
    for (int i = 0; i < 501; ++i)
        store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(1, 1), {}}), QString::number(i));
    EXPECT_EQ(cache.count(), 500);
    EXPECT_EQ(store->thumbnailForFileID(QStringLiteral("0")), nullptr);
    EXPECT_NE(store->thumbnailForFileID(QStringLiteral("500")), nullptr);

    // The cost limit: two 3000 x 3000 images (36 MB each) do not fit together.
    store->clearThumbnailCache();
    // 3000 * 3000 * 4 = 36000000, so two images need 72000000 against the limit of 52428800.
    // Storing the second pushes out the first.
    store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(3000, 3000), {}}), QStringLiteral("big1"));
    store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(3000, 3000), {}}), QStringLiteral("big2"));
    EXPECT_EQ(store->thumbnailForFileID(QStringLiteral("big1")), nullptr);
    EXPECT_NE(store->thumbnailForFileID(QStringLiteral("big2")), nullptr);
    EXPECT_LE(cache.totalCost(), 52428800);
}

TEST_F(DataCenterTest, SavedFileListsComeBackAtTheNextLaunch)
{
    auto store = AFDataCenter::sharedDataCenter();
    // The size is above 52428800 even with nothing cached, so later checks compare with this
    // starting value and not with zero.
    const quint64 emptySize = store->cacheSize();
    EXPECT_GT(emptySize, 52428800u);
    // Four folders are filled, but only the lists of "0", "recent" and "starred" are saved;
    // "other" is there to show that it is left out.
    for (const QString &folder : {QStringLiteral("0"), QStringLiteral("recent"), QStringLiteral("starred"),
                                  QStringLiteral("other")}) {
        store->updateFiles({AFFileNode::create(folder + QStringLiteral("-1"), folder, QStringLiteral("one"), true),
                            AFFileNode::create(folder + QStringLiteral("-2"), folder, QStringLiteral("two"))},
                           folder);
    }
    EXPECT_GT(store->cacheSize(), emptySize);
    // The lists are written by this call; without it the relaunch below would have nothing to
    // read.
    store->saveData();
    ASSERT_TRUE(prefs().hasKey(AFFileCacheData));

    store = relaunch();
    for (const QString &folder : {QStringLiteral("0"), QStringLiteral("recent"), QStringLiteral("starred")}) {
        SCOPED_TRACE(folder.toStdString());
        const NodeList files = store->filesInDirectory(folder);
        ASSERT_EQ(files.size(), 2);
        EXPECT_EQ(files[0]->fileName(), QStringLiteral("one"));
        EXPECT_TRUE(files[0]->isDirectory());
        EXPECT_EQ(files[1]->parentID(), folder);
        // The index is rebuilt with the lists and must point to the same object as the list does,
        // not to a second copy.
        EXPECT_EQ(store->fileWithID(folder + QStringLiteral("-2")), files[1]);
    }
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("other")).isEmpty());

    // Unreadable saved lists are ignored.
    prefs().setData(QByteArray("garbage"), AFFileCacheData);
    store = relaunch();
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("0")).isEmpty());
}

TEST_F(DataCenterTest, ClearMemoryCacheKeepsOnlyTheRootList)
{
    auto store = AFDataCenter::sharedDataCenter();
    // One record sits in the root folder and one in another folder, so the two kinds of list can
    // be told apart after the clearing.
    const auto root = AFFileNode::create(QStringLiteral("r"), QStringLiteral("0"), QStringLiteral("r"));
    const auto deep = AFFileNode::create(QStringLiteral("d"), QStringLiteral("x"), QStringLiteral("d"));
    store->updateFiles({root}, QStringLiteral("0"));
    store->updateFiles({deep}, QStringLiteral("x"));
    store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(1, 1), {}}), QStringLiteral("r"));
    store->clearMemoryCache();
    EXPECT_EQ(store->filesInDirectory(QStringLiteral("0")), NodeList{root});
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("x")).isEmpty());
    // As a result a record can still be found by identifier although no folder lists it any more.
    EXPECT_EQ(store->fileWithID(QStringLiteral("d")), deep); // the index is not touched
    EXPECT_EQ(store->thumbnailCache().count(), 0);
}

TEST_F(DataCenterTest, ClearAllDataForgetsUserAndFiles)
{
    auto store = AFDataCenter::sharedDataCenter();
    store->saveUserInfo(makeUser(QStringLiteral("9")));
    store->updateFiles({AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("f"))}, QStringLiteral("0"));
    // Writes the saved lists first, so that the missing key below shows a removal.
    store->saveData();
    store->setSecurityFlag(QStringLiteral("kept"));
    store->clearAllData();
    EXPECT_EQ(store->currentUser(), nullptr);
    EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyUserInfo));
    EXPECT_FALSE(prefs().hasKey(AFFileCacheData));
    // The queued clearing of the files runs before any later read.
    EXPECT_TRUE(store->filesInDirectory(QStringLiteral("0")).isEmpty());
    EXPECT_EQ(store->fileWithID(QStringLiteral("1")), nullptr);
    EXPECT_EQ(store->securityFlag(), QStringLiteral("kept"));
}

TEST_F(DataCenterTest, CloudDownloadDirectoryIsAPlainProperty)
{
    auto store = AFDataCenter::sharedDataCenter();
    // Before it is set the value is null, not the root identifier "0".
    EXPECT_TRUE(store->cloudDownloadDirectoryID().isNull());
    store->setCloudDownloadDirectoryID(QStringLiteral("12345"));
    EXPECT_EQ(store->cloudDownloadDirectoryID(), QStringLiteral("12345"));
}

// Eight readers on one writer: every snapshot a reader takes is whole (the user's cookie
// belongs to that user; a folder list is one whole generation), and nothing races.
TEST_F(DataCenterTest, EightReadersAgainstOneWriter)
{
    // The shared pointer is taken once, before the threads start, and outlives them, so the
    // threads only compete for the data center's contents and not for its creation.
    auto store = AFDataCenter::sharedDataCenter();
    constexpr int kGenerations = 300;
    constexpr int kListSize = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};

    // The four records of one list carry the same name, such as "gen7", so a list mixed from two
    // updates shows up as differing names.
    auto listFor = [](int generation) {
        NodeList list;
        for (int i = 0; i < kListSize; ++i)
            list << AFFileNode::create(QStringLiteral("g%1-%2").arg(generation).arg(i), QStringLiteral("dir"),
                                       QStringLiteral("gen%1").arg(generation));
        return list;
    };

    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r) {
        // The reader's number is captured by value because the loop variable changes while the
        // threads run; the rest is shared by reference and must live until they are joined.
        readers.emplace_back([&, r] {
            while (!stop.load()) {
                // Takes the user once and does every check on that object. Asking the store again
                // could return a later user and report a mismatch that is none.
                if (const auto user = store->currentUser()) {
                    const QString id = user->userIDString();
                    // The text matches the end of the cookie built by makeUser. The parsed cookies
                    // are checked too, since they are derived from the same string.
                    if (!user->cookie().endsWith(QStringLiteral("user_id=%1;").arg(id))
                        || user->loginCookiesDictionary().value(QStringLiteral("user_id")) != id)
                        ++torn;
                }
                const QString folder = store->cloudDownloadDirectoryID();
                // Empty is allowed, because the reader may come before the first write.
                if (!folder.isEmpty() && !folder.startsWith(QStringLiteral("cloud-")))
                    ++torn;
                const NodeList files = store->filesInDirectory(QStringLiteral("dir"));
                // An empty list is a valid state before the first update and after
                // clearUserInfo(), so only lists with content are checked, and these must have all
                // four records.
                if (!files.isEmpty()) {
                    if (files.size() != kListSize)
                        ++torn;
                    for (const auto &node : files) {
                        if (node->fileName() != files.front()->fileName())
                            ++torn;
                    }
                }
                (void)store->fileWithID(QStringLiteral("g1-0"));
                (void)store->isHiddenModeEnabled();
                (void)store->isLoggedIn();
                // Only the even-numbered readers touch the thumbnail cache, so half of the threads
                // skip that call.
                if (r % 2 == 0)
                    (void)store->thumbnailForFileID(QStringLiteral("t"));
                ++reads;
            }
        });
    }

    for (int g = 0; g < kGenerations; ++g) {
        // Each user is finished before it is handed to the store and is not changed afterwards, so
        // readers can use it without a lock of their own.
        const auto user = makeUser(QString::number(g));
        // Every tenth generation also goes through the archive and the preferences, 30 times in
        // all; the others change only the current user.
        if (g % 10 == 0)
            store->saveUserInfo(user);
        else
            store->setCurrentUser(user);
        store->setCloudDownloadDirectoryID(QStringLiteral("cloud-%1").arg(g));
        store->updateFiles(listFor(g), QStringLiteral("dir"));
        // Adding and removing a record in another folder changes the shared index while the
        // readers look things up, without affecting the list they check.
        store->addFile(AFFileNode::create(QStringLiteral("extra"), QStringLiteral("other"), QStringLiteral("e")));
        store->removeFileWithID(QStringLiteral("extra"));
        store->setIsHiddenModeEnabled(g % 2 == 0);
        store->setThumbnail(std::make_shared<AFThumbnailImage>(AFThumbnailImage{QSizeF(2, 2), {}}), QStringLiteral("t"));
        // Runs six times, at generations 0, 50, 100, 150, 200 and 250, so the readers also meet a
        // store that has just been emptied.
        if (g % 50 == 0)
            store->clearUserInfo();
    }
    stop = true;
    // The threads must have ended before the counters are read and before the locals they refer to
    // go away.
    for (auto &reader : readers)
        reader.join();
    tests::spinFor(std::chrono::milliseconds(10)); // deliver the queued notifications

    EXPECT_EQ(torn.load(), 0);
    // Without a single completed pass, zero torn snapshots would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

} // namespace
