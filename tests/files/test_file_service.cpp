/*
 * Drives the file service through its shared instance and checks four things it keeps in step: the
 * folder lists, the id index, the copy saved in the preferences and the notifications it posts.
 * Changes are queued and a read waits for those queued before it, so a test may read straight
 * after a write, but calls settle() or reads once before it looks at the preferences directly. The
 * fixture resets to a fresh install around each test, and several tables reset again before each
 * row. A restart is imitated inside the process by restart(), and once done for real with a second
 * process.
 */
#include "app/AFFeatureFlagManager.h"
#include "files/AFFileServiceImpl.h"
#include "model/AFConstants.h"
#include "model/AFFileNode.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <mutex>

namespace {

using NodeList = AFFileService::NodeList;

// Looked up on each call instead of being kept, because restart() resets the standard object and a
// stored reference could go stale.
platform::UserDefaults &prefs() { return platform::UserDefaults::standardUserDefaults(); }

// Every notification of one name, with the thread it came on.
class Posted {
public:
    // The observer captures this object's address, so a Posted has to stay where it is for as long
    // as it is registered.
    explicit Posted(const QString &name)
    {
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [this](const platform::Notification &n) {
                // Posts arrive on the service's own thread while the test reads from the main one.
                // Filling the three lists under one lock keeps them parallel: entry i of each
                // describes the same notification.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_userInfos << n.userInfo;
                m_onMain << platform::isMainThread();
                // Samples the preferences at the moment of posting, which is the only way to tell
                // "saved, then posted" from "saved some time later".
                m_savedAtPost << prefs().hasKey(AFFileServiceCacheKey);
            });
    }
    // Ends the callback's use of this object before its members are destroyed.
    ~Posted() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    // Hands out a copy made under the lock, so the caller can walk it while further notifications
    // come in.
    QList<QVariantMap> userInfos() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_userInfos;
    }
    QList<bool> onMain() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_onMain;
    }
    QList<bool> savedAtPost() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_savedAtPost;
    }

private:
    mutable std::mutex m_mutex;
    platform::NotificationCenter::Token m_token = 0;
    QList<QVariantMap> m_userInfos;
    QList<bool> m_onMain;
    QList<bool> m_savedAtPost;
};

class FileServiceTest : public ::testing::Test {
protected:
    // Reset on both sides: before, so that nothing left by an earlier test counts here, and after,
    // so that nothing of this test reaches the next.
    void SetUp() override { tests::startFromFreshInstall(); }
    void TearDown() override { tests::startFromFreshInstall(); }

    // Fetched anew on each use, since restart() replaces the shared instance and a pointer kept
    // across it would still reach the old one.
    std::shared_ptr<AFFileServiceImpl> service() { return AFFileServiceImpl::sharedService(); }
    // Waits for the queued changes (a read is admitted only after the barriers before it).
    void settle() { service()->fileWithID(QStringLiteral("settle")); }
    // A new instance reading the preference file again, as after a restart.
    void restart()
    {
        // The queued changes have to land first. Dropping the instance and the preferences object
        // with work still queued could lose the very save that the new instance is meant to read.
        settle();
        AFFileServiceImpl::resetForTesting();
        platform::UserDefaults::resetStandardForTesting();
    }
    void setIndexing(bool enhanced)
    {
        AFFeatureFlagManager::sharedManager()->setFlag(AFFeatureEnhancedFileIndexing, enhanced ? 1 : 0);
    }
    // Without a name the id doubles as the name, so a test passes one only where the two must
    // differ. The parent matters for addFile(), which picks the folder by it.
    static AFFileNodePtr node(const char *id, const char *parent, const char *name = nullptr)
    {
        return AFFileNode::create(QString::fromUtf8(id), QString::fromUtf8(parent), QString::fromUtf8(name ? name : id));
    }
    // Keeps the order of the list, so comparing ids also checks the order of the folder.
    static QStringList ids(const NodeList &list)
    {
        QStringList out;
        for (const auto &n : list)
            out << n->fileID();
        return out;
    }
};

TEST_F(FileServiceTest, AbsentAndUnknownFoldersAnswerEmptyAndAreNeverTheRoot)
{
    // The root gets a record first. If an absent folder id fell back to "0", this record would
    // show up in the answers below.
    const auto a = node("a", "0");
    service()->updateFiles({a}, QStringLiteral("0"));
    settle();
    tests::LogCapture log;
    // QString tells a null string from an empty one, yet both mean "absent" to the service, so
    // each is tried.
    for (const QString &absent : {QString(), QString(QLatin1String(""))}) {
        SCOPED_TRACE(absent.isNull() ? "null" : "empty");
        EXPECT_TRUE(service()->filesInDirectory(absent).isEmpty());
        EXPECT_EQ(service()->fileWithID(absent), nullptr);
        service()->updateFiles({node("x", "0")}, absent);
    }
    // One refused update for each of the two spellings. The reads with an absent id answer empty
    // without logging this message.
    EXPECT_EQ(log.count(QStringLiteral("❌ AFFileService: 目录ID不能为空")), 2);
    EXPECT_TRUE(service()->filesInDirectory(QStringLiteral("never-listed")).isEmpty());
    EXPECT_EQ(service()->filesInDirectory(QStringLiteral("0")), NodeList{a}); // the root untouched
    // The refused update leaves no trace in the index either, not just in the folder lists.
    EXPECT_EQ(service()->fileWithID(QStringLiteral("x")), nullptr);
}

// In both modes the second update replaces the folder's list. The modes differ in what follows:
// enhanced indexing also drops the missing records from the index, saves and posts, while legacy
// indexing does none of these.
TEST_F(FileServiceTest, UpdatesUnderEnhancedAndLegacyIndexing)
{
    const auto a = node("a", "d"), b = node("b", "d"), c = node("c", "d");
    const struct {
        const char *name;
        bool enhanced;
        NodeList second; // after {a, b, c}
        // Whether ids that are missing from the second list also leave the id index.
        bool dropsRecords;
        bool saves;
    } cases[] = {
        {"enhanced, shorter list", true, {b}, true, true},
        {"legacy, shorter list", false, {b}, false, false},
        {"enhanced, no list", true, {}, true, true},
        {"legacy, no list", false, {}, false, false},
    };
    for (const auto &c0 : cases) {
        SCOPED_TRACE(c0.name);
        // Needed for each row: the key saved by an enhanced row would otherwise still be there for
        // the legacy row after it, which expects none.
        tests::startFromFreshInstall();
        setIndexing(c0.enhanced);
        // Registered after the reset, so just the posts of this row are collected.
        Posted updates(AFFileListDidUpdateNotification);
        tests::LogCapture log;
        service()->updateFiles({a, b, c}, QStringLiteral("d"));
        service()->updateFiles(c0.second, QStringLiteral("d"));
        // This read also acts as the barrier for the checks below: it is answered after both
        // updates, so the log, the preferences and the posts are complete by then.
        EXPECT_EQ(ids(service()->filesInDirectory(QStringLiteral("d"))), ids(c0.second));
        // a and c are absent from the second list in all rows, so their fate depends on the mode
        // alone.
        for (const auto &dropped : {a, c})
            EXPECT_EQ(service()->fileWithID(dropped->fileID()), c0.dropsRecords ? nullptr : dropped);
        // b needs both conditions: with {b} it stays in either mode, and with {} it goes under
        // enhanced indexing but is still found under legacy indexing.
        EXPECT_EQ(service()->fileWithID(QStringLiteral("b")), c0.second.isEmpty() && c0.dropsRecords ? nullptr : b);
        EXPECT_EQ(prefs().hasKey(AFFileServiceCacheKey), c0.saves);

        const QString tag = c0.enhanced ? QStringLiteral(" (增强索引)") : QString();
        EXPECT_TRUE(log.contains(QStringLiteral("✅ AFFileService: 已更新目录 d 的 3 个文件") + tag));
        // The count is that of the new list, not of the change: 1 for {b} and 0 for the empty
        // list.
        EXPECT_TRUE(log.contains(QStringLiteral("✅ AFFileService: 已更新目录 d 的 %1 个文件").arg(c0.second.size()) + tag));
        EXPECT_EQ(log.count(QStringLiteral("(增强索引)")), c0.enhanced ? 2 : 0);
        if (!c0.enhanced) {
            EXPECT_TRUE(updates.userInfos().isEmpty());
            continue;
        }
        // Posted inside the write: on the queue's thread, after the save.
        ASSERT_EQ(updates.userInfos().size(), 2);
        // One post for each update, in queue order, so the last one belongs to the second update.
        const QVariantMap last = updates.userInfos().last();
        EXPECT_EQ(last.value(QStringLiteral("directoryID")).toString(), QStringLiteral("d"));
        EXPECT_EQ(last.value(QStringLiteral("fileCount")).toULongLong(), quint64(c0.second.size()));
        // toULongLong() would convert other number types as well, so the stored type is checked
        // separately.
        EXPECT_EQ(last.value(QStringLiteral("fileCount")).typeId(), QMetaType::ULongLong);
        EXPECT_EQ(updates.onMain(), (QList<bool>{false, false}));
        EXPECT_EQ(updates.savedAtPost(), (QList<bool>{true, true}));
    }
}

TEST_F(FileServiceTest, ARecordThatMovedToAnotherFolderStaysFindable)
{
    setIndexing(true);
    // Two distinct objects share the id "m". Telling them apart is what shows which of the folders
    // the index entry came from.
    const auto moved = node("m", "from");
    service()->updateFiles({moved, node("k", "from")}, QStringLiteral("from"));
    const auto arrived = node("m", "to");
    service()->updateFiles({arrived}, QStringLiteral("to"));
    // The new list of "from" no longer holds "m", which would normally drop the id from the index.
    // By now the entry belongs to "to", so it must stay and still be the second object.
    service()->updateFiles({node("k", "from")}, QStringLiteral("from"));
    EXPECT_EQ(service()->fileWithID(QStringLiteral("m")), arrived);
}

// The row decides by id and parent: a known id is swapped where it stands, a new id goes to the
// end of its parent's list, and an empty parent leaves the lists alone.
TEST_F(FileServiceTest, AddingReplacesInPlaceAppendsOrOnlyIndexes)
{
    setIndexing(true);
    const auto a = node("a", "d"), b = node("b", "d"), c = node("c", "d");
    const struct {
        const char *name;
        AFFileNodePtr added;
        QStringList names; // of folder "d" afterwards
    } cases[] = {
        {"known id: same position", node("b", "d", "b-renamed"), {"a", "b-renamed", "c"}},
        {"new id: at the end", node("n", "d"), {"a", "b", "c", "n"}},
        {"no parent: indexed only", node("p", ""), {"a", "b", "c"}},
    };
    for (const auto &c0 : cases) {
        SCOPED_TRACE(c0.name);
        tests::startFromFreshInstall();
        service()->updateFiles({a, b, c}, QStringLiteral("d"));
        settle();
        // Clears whatever the setup saved, after waiting for it, so the key can come back only
        // through addFile().
        prefs().removeObject(AFFileServiceCacheKey);
        tests::LogCapture log;
        service()->addFile(c0.added);
        QStringList names;
        // Names are compared instead of ids, because a replaced record keeps the id "b" and only
        // its name tells the new object from the old.
        for (const auto &n : service()->filesInDirectory(QStringLiteral("d")))
            names << n->fileName();
        EXPECT_EQ(names, c0.names);
        EXPECT_EQ(service()->fileWithID(c0.added->fileID()), c0.added);
        EXPECT_TRUE(prefs().hasKey(AFFileServiceCacheKey)); // saved in every case
        EXPECT_TRUE(log.contains(
            QStringLiteral("✅ AFFileService: 已添加文件 %1 (ID: %2)").arg(c0.added->fileName(), c0.added->fileID())));
    }

    tests::LogCapture log;
    // A null record and a record without an id are refused with the same message, one each. No
    // settle() comes before the count, so the refusal has to be logged by the time addFile()
    // returns.
    service()->addFile(nullptr);
    service()->addFile(node("", "d"));
    EXPECT_EQ(log.count(QStringLiteral("❌ AFFileService: 文件或文件ID不能为空")), 2);
}

TEST_F(FileServiceTest, RemovingTakesTheRecordOutOfIndexAndFolder)
{
    setIndexing(true);
    const auto a = node("a", "d"), b = node("b", "d");
    service()->updateFiles({a, b}, QStringLiteral("d"));
    // Waits for the setup's save before removing its key; otherwise the save could land afterwards
    // and the "nothing saved" check would see it.
    settle();
    prefs().removeObject(AFFileServiceCacheKey);

    tests::LogCapture log;
    service()->removeFileWithID(QStringLiteral("unknown"));
    service()->removeFileWithID(QString());
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ AFFileService: 文件 unknown 不存在，无法删除")));
    // Counts by the prefix of the "does not exist" message. One hit means the unknown id was
    // reported and the null id was passed over without it.
    EXPECT_EQ(log.count(QStringLiteral("AFFileService: 文件")), 1);
    EXPECT_FALSE(prefs().hasKey(AFFileServiceCacheKey)); // nothing saved

    service()->removeFileWithID(QStringLiteral("a"));
    // The read waits for the removal, so the preferences and the log can be checked right after
    // it.
    EXPECT_EQ(service()->filesInDirectory(QStringLiteral("d")), NodeList{b});
    EXPECT_EQ(service()->fileWithID(QStringLiteral("a")), nullptr);
    EXPECT_TRUE(prefs().hasKey(AFFileServiceCacheKey));
    EXPECT_TRUE(log.contains(QStringLiteral("🗑️ AFFileService: 已删除文件 a (ID: a)")));
}

TEST_F(FileServiceTest, ClearingEmptiesMemoryAndBothPreferenceKeys)
{
    setIndexing(true);
    service()->setCloudDownloadDirectoryID(QStringLiteral("cloud"));
    // Setting the cloud folder alone stays in memory; it is this update's save that writes both
    // keys.
    service()->updateFiles({node("a", "cloud")}, QStringLiteral("cloud"));
    settle();
    // Proves that the key was there, so its absence after clearing means something.
    ASSERT_EQ(prefs().stringForKey(AFFileServiceCloudDownloadDirectoryKey), QStringLiteral("cloud"));

    Posted cleared(AFFileDataDidClearNotification);
    tests::LogCapture log;
    service()->clearAllFiles();
    settle();
    EXPECT_FALSE(prefs().hasKey(AFFileServiceCacheKey));
    EXPECT_FALSE(prefs().hasKey(AFFileServiceCloudDownloadDirectoryKey));
    EXPECT_TRUE(service()->cloudDownloadDirectoryID().isEmpty());
    EXPECT_TRUE(service()->filesInDirectory(QStringLiteral("cloud")).isEmpty());
    EXPECT_EQ(service()->fileWithID(QStringLiteral("a")), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("🧹 AFFileService: 已清除所有文件数据")));
    // Exactly one post, with an empty map as its user info.
    EXPECT_EQ(cleared.userInfos(), QList<QVariantMap>{QVariantMap()});
    EXPECT_EQ(cleared.onMain(), QList<bool>{false});

    // An empty memory could hide data left in the preference file. Reading it again with a new
    // instance would bring such data back.
    restart();
    EXPECT_TRUE(service()->cloudDownloadDirectoryID().isEmpty());
    EXPECT_TRUE(service()->filesInDirectory(QStringLiteral("cloud")).isEmpty());
}

TEST_F(FileServiceTest, CacheAndCloudFolderSurviveARestart)
{
    setIndexing(true);
    service()->setCloudDownloadDirectoryID(QStringLiteral("cloud"));
    // Memory only until the next save.
    EXPECT_FALSE(prefs().hasKey(AFFileServiceCloudDownloadDirectoryKey));
    // A directory with a non-ASCII name, so that both the directory flag and the text have to
    // survive the archive.
    const auto folder = AFFileNode::create(QStringLiteral("f"), QStringLiteral("cloud"), QStringLiteral("文件夹"), true);
    service()->updateFiles({folder, node("a", "cloud", "a.txt")}, QStringLiteral("cloud"));
    // Folder "f" was never listed; adding a file whose parent it is creates a list for it holding
    // just that file.
    service()->addFile(node("b", "f", "b.txt"));

    // Capturing starts before the restart, because the load messages are logged when the new
    // instance comes up.
    tests::LogCapture log;
    restart();
    EXPECT_EQ(service()->cloudDownloadDirectoryID(), QStringLiteral("cloud"));
    EXPECT_EQ(ids(service()->filesInDirectory(QStringLiteral("cloud"))), (QStringList{"f", "a"}));
    EXPECT_EQ(ids(service()->filesInDirectory(QStringLiteral("f"))), QStringList{"b"});
    const auto loaded = service()->fileWithID(QStringLiteral("f"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isDirectory());
    EXPECT_EQ(loaded->fileName(), QStringLiteral("文件夹"));
    // The index is rebuilt from the lists: the same record object in both.
    EXPECT_EQ(service()->filesInDirectory(QStringLiteral("cloud")).first(), loaded);
    EXPECT_TRUE(log.contains(QStringLiteral("✅ AFFileService: 已加载文件缓存数据")));
    // Three records: f and a from the list of "cloud", and b from the list of "f".
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 AFFileService: 已重建文件索引，共 3 个文件")));

    // A saved folder stays when the memory value is unset and the next save comes.
    service()->setCloudDownloadDirectoryID(QString());
    service()->addFile(node("c", "cloud"));
    settle();
    EXPECT_EQ(prefs().stringForKey(AFFileServiceCloudDownloadDirectoryKey), QStringLiteral("cloud"));
}

TEST_F(FileServiceTest, ANewProcessOnTheSameHomeReadsTheSavedCache)
{
    setIndexing(true);
    service()->setCloudDownloadDirectoryID(QStringLiteral("cloud"));
    service()->updateFiles({node("a", "cloud", "第一"), node("b", "cloud", "second")}, QStringLiteral("cloud"));
    settle();
    // The other process sees the preference file and not this process's memory, so the values have
    // to be written out before it starts.
    ASSERT_TRUE(prefs().synchronize());

    QProcess probe;
    // The arguments are the folders to print. "0" was never listed, which gives the empty "0="
    // line in the expected output.
    probe.start(QStringLiteral(HALVERN_FILE_SERVICE_PROBE), {QStringLiteral("cloud"), QStringLiteral("0")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The last line lists the user's files. They come from the saved cloud folder, so a and b
    // appear there even though the root is empty.
    EXPECT_EQ(lines, (QStringList{"cloudDownloadDirectoryID=cloud", "cloud=a:第一,b:second", "0=", "user=a,b"}));
}

// A class that must never be built from a saved cache.
std::atomic<int> g_foreignBuilt{0};
class ForeignRecord : public platform::Codable {
public:
    QString className() const override { return QStringLiteral("AFForeignRecord"); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override { coder.encodeString(QStringLiteral("x"), QStringLiteral("y")); }
};

TEST_F(FileServiceTest, SavedDataThatIsNotAMapOfRecordsLeavesTheCacheEmpty)
{
    // The factory is registered under the name that className() writes into the archive. If the
    // two differed, the factory could not be found and a count of zero would prove nothing.
    platform::registerCodableClass(QStringLiteral("AFForeignRecord"), [](platform::KeyedUnarchiver &) -> platform::CodablePtr {
        ++g_foreignBuilt;
        return std::make_shared<ForeignRecord>();
    });
    AFFileNode::registerCodableClass();
    const auto record = QVariant::fromValue(platform::CodablePtr(AFFileNode::create("a", "0", "a")));
    const auto foreign = QVariant::fromValue(platform::CodablePtr(std::make_shared<ForeignRecord>()));
    const struct {
        const char *name;
        QByteArray data;
        // Whether loading reports an error. Unreadable bytes and foreign classes do; a readable
        // archive of another shape than a map is dropped without a message.
        bool logged;
    } cases[] = {
        {"bytes that are no archive", QByteArray("not an archive at all"), true},
        {"a foreign class beside a record", platform::archivedData(QVariant(QVariantMap{{"0", QVariantList{record, foreign}}})), true},
        {"a foreign class as the root", platform::archivedData(ForeignRecord()), true},
        {"an archived list, not a map", platform::archivedData(QVariant(QVariantList{record})), false},
        {"an archived text", platform::archivedData(QVariant(QStringLiteral("0"))), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: if archiving had failed, the row would test missing data and
        // pass for the wrong reason.
        ASSERT_FALSE(c.data.isEmpty());
        tests::startFromFreshInstall();
        prefs().setData(c.data, AFFileServiceCacheKey);
        prefs().setString(QStringLiteral("kept"), AFFileServiceCloudDownloadDirectoryKey);
        tests::LogCapture log;
        // The data was put straight into the preferences, so the service has to start again to
        // read it.
        restart();
        EXPECT_TRUE(service()->filesInDirectory(QStringLiteral("0")).isEmpty());
        EXPECT_EQ(service()->fileWithID(QStringLiteral("a")), nullptr);
        // The cloud folder has its own key and loads even when the cached records are refused.
        EXPECT_EQ(service()->cloudDownloadDirectoryID(), QStringLiteral("kept"));
        EXPECT_EQ(log.contains(QStringLiteral("❌ AFFileService: 加载文件缓存失败: ")), c.logged);
        EXPECT_FALSE(log.contains(QStringLiteral("已加载文件缓存数据")));
    }
    // Holds over all the rows: a foreign class is turned away before its factory runs, not built
    // and then thrown out.
    EXPECT_EQ(g_foreignBuilt.load(), 0);
}

TEST_F(FileServiceTest, UserFilesComeOnTheMainQueueFromTheCloudFolderOrZero)
{
    const auto root = node("r", "0"), cloud = node("c", "cloud");
    service()->updateFiles({root}, QStringLiteral("0"));
    service()->updateFiles({cloud}, QStringLiteral("cloud"));
    // With no cloud folder set the root "0" is used. A folder that is set but has nothing cached
    // gives an empty list and does not fall back to the root.
    const struct {
        const char *cloudFolder;
        NodeList expected;
    } cases[] = {{nullptr, {root}}, {"cloud", {cloud}}, {"nothing-cached", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cloudFolder ? c.cloudFolder : "none");
        service()->setCloudDownloadDirectoryID(c.cloudFolder ? QString::fromUtf8(c.cloudFolder) : QString());
        bool done = false, onMain = false;
        NodeList files;
        // Starts out holding an error, so the check for none passes only if the completion really
        // replaced it.
        platform::OptionalError error = platform::Error();
        service()->getUserFilesWithCompletion([&](const NodeList &list, std::optional<platform::Error> e) {
            done = true;
            onMain = platform::isMainThread();
            files = list;
            error = e;
        });
        // The completion is delivered on the main queue, which is this thread. A blocking wait
        // would keep it from ever running, so the loop is spun.
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        EXPECT_TRUE(onMain);
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(files, c.expected);
    }
}

} // namespace
