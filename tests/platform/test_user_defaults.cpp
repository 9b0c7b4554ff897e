/*
 * Checks a property-list backed settings store from its typed reads down to the file on disk. Most
 * tests change one instance, let it write through synchronize(), its destructor or the deferred
 * write queue, and then open a second instance on the same path to see what really reached the
 * file. Others put damaged, missing or changing files under the store, or compare inode numbers to
 * learn whether a write took place. Files live under the temporary home, and a test that opens
 * several stores for different purposes gives them different names.
 */
#include "platform/user_defaults.h"

#include "platform/deferred_writes.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "platform/test_seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using platform::PropertyListFormat;
using platform::UserDefaults;

namespace {

QString defaultsPath(const QString &name = QStringLiteral("prefs.plist"))
{
    return tests::TempHome::path() + QStringLiteral("/.config/") + name;
}

// Lists the copies the store sets aside next to a file, such as "prefs.plist.corrupt-" plus a
// suffix. The result holds bare file names, so a caller must add the folder to open one.
QStringList corruptCopies(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
}

} // namespace

TEST(UserDefaults, MissingKeysReadAsEmptyValues)
{
    UserDefaults defaults(defaultsPath());
    EXPECT_FALSE(defaults.objectForKey("nothing").isValid());
    EXPECT_FALSE(defaults.hasKey("nothing"));
    EXPECT_EQ(defaults.integerForKey("nothing"), 0);
    EXPECT_FALSE(defaults.boolForKey("nothing"));
    EXPECT_EQ(defaults.doubleForKey("nothing"), 0.0);
    // Stricter than the checks for data, arrays and dictionaries: the string must be null, not
    // merely empty.
    EXPECT_TRUE(defaults.stringForKey("nothing").isNull());
    EXPECT_FALSE(defaults.dateForKey("nothing").isValid());
    EXPECT_TRUE(defaults.dataForKey("nothing").isEmpty());
    EXPECT_TRUE(defaults.arrayForKey("nothing").isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey("nothing").isEmpty());
}

// The table pins down how each stored kind reads as the others. 2.9 reads as the integer 2, cut
// off rather than rounded, and "YES" is true as a bool but 0 as a number.
TEST(UserDefaults, TypedReadsConvertLikeNumbersDo)
{
    UserDefaults defaults(defaultsPath());
    defaults.setObject(QStringLiteral("42"), "numericString");
    defaults.setObject(QStringLiteral("YES"), "yesString");
    defaults.setObject(QStringLiteral("soup"), "word");
    defaults.setDouble(2.9, "real");
    defaults.setBool(true, "flag");
    defaults.setInteger(-5, "negative");
    struct Case {
        const char *key;
        qint64 integer;
        bool boolean;
        double real;
    };
    for (const Case &c : std::vector<Case>{{"numericString", 42, true, 42.0}, {"yesString", 0, true, 0.0},
                                           {"word", 0, false, 0.0}, {"real", 2, true, 2.9},
                                           {"flag", 1, true, 1.0}, {"negative", -5, true, -5.0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.integerForKey(c.key), c.integer);
        EXPECT_EQ(defaults.boolForKey(c.key), c.boolean);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key), c.real);
    }
    // Wrong kinds give the empty value rather than a guess.
    EXPECT_TRUE(defaults.dateForKey("word").isNull());
    EXPECT_TRUE(defaults.dictionaryForKey("flag").isEmpty());
}

TEST(UserDefaults, ValuesSurviveARestartInBothFormats)
{
    // A whole number of seconds, so the XML form, whose dates carry no fraction of a second, can
    // give back an equal value.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        SCOPED_TRACE(format == PropertyListFormat::XML ? "xml" : "binary");
        // Each format has its own file, so the second pass cannot read values left by the first.
        const QString path = defaultsPath(format == PropertyListFormat::XML ? "x.plist" : "b.plist");
        {
            // Nothing calls synchronize() here. The end of this scope destroys the instance, and
            // that alone must bring the values to disk before `second` opens the file.
            UserDefaults first(path, format);
            first.setString(QStringLiteral("/home/u/Downloads/Halvern下载"), "AFUserDefaultsKeyDownloadPath");
            first.setInteger(3, "AFMaxConcurrentDownloads");
            first.setBool(true, "AFShowHiddenFiles");
            first.setDouble(0.25, "ratio");
            first.setDate(when, "LastUpdatePromptDate");
            // The length is given because the data starts with a zero byte. Without it the
            // QByteArray would stop there and be empty; with it all 8 bytes count, the zero and
            // the seven letters.
            first.setData(QByteArray("\0archive", 8), "AFUserDefaultsKeyUserInfo");
            first.setObject(QStringList{"a", "b"}, "list");
            first.setObject(QVariantMap{{"k", 1}}, "map");
            first.setString(QStringLiteral("gone"), "removed");
            // The key is set and removed within the same instance, so the reloaded store must not
            // know it.
            first.removeObject("removed");
        }
        UserDefaults second(path, format);
        EXPECT_EQ(second.stringForKey("AFUserDefaultsKeyDownloadPath"), QStringLiteral("/home/u/Downloads/Halvern下载"));
        EXPECT_EQ(second.integerForKey("AFMaxConcurrentDownloads"), 3);
        EXPECT_TRUE(second.boolForKey("AFShowHiddenFiles"));
        EXPECT_DOUBLE_EQ(second.doubleForKey("ratio"), 0.25);
        EXPECT_EQ(second.dateForKey("LastUpdatePromptDate"), when);
        EXPECT_EQ(second.dataForKey("AFUserDefaultsKeyUserInfo"), QByteArray("\0archive", 8));
        EXPECT_EQ(second.stringArrayForKey("list"), (QStringList{"a", "b"}));
        EXPECT_EQ(second.dictionaryForKey("map"), (QVariantMap{{"k", qint64(1)}}));
        EXPECT_FALSE(second.hasKey("removed"));
    }
}

TEST(UserDefaults, FileIsReadableByTheUserOnly)
{
    UserDefaults defaults(defaultsPath());
    defaults.setString(QStringLiteral("secret"), "AFSecurityFlag");
    // Without this the write might still be waiting in the queue, and stat would find no file.
    ASSERT_TRUE(defaults.synchronize());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(defaults.filePath()).constData(), &st), 0);
    // The mask drops the file-type bits: a regular file's 0100600 becomes 0600, read and write for
    // the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An invalid QVariant means two things here. Inside a list it has no property-list form and the
// call is refused; as the whole value it asks for removal, which succeeds even though the key is
// absent.
TEST(UserDefaults, RefusesValuesWithoutAPropertyListForm)
{
    UserDefaults defaults(defaultsPath());
    EXPECT_FALSE(defaults.setObject(QVariantList{1, QVariant()}, "bad"));
    EXPECT_FALSE(defaults.hasKey("bad"));
    EXPECT_TRUE(defaults.setObject(QVariant(), "bad")); // null removes
}

TEST(UserDefaults, CorruptFileIsKeptAsideAndDefaultsStartEmpty)
{
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"garbage", QByteArray("this is not a property list")},
        {"truncated binary", QByteArray("bplist00\xd1\x01\x02", 11)},
        {"root is not a dictionary", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")},
        // Nested far too deep, with the closing tags in a comment ahead of the opening ones.
        {"deep nesting behind a comment",
         QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><!--") + QByteArray("</array>").repeated(300000) +
             "-->" + QByteArray("<array>").repeated(300000) + "</plist>"},
    };
    // Each case gets a file named after it, "truncated binary" becoming truncated_binary.plist, so
    // the count of copies below sees only its own.
    for (const auto &[name, content] : cases) {
        SCOPED_TRACE(name);
        const QString path = defaultsPath(QString::fromLatin1(name).replace(' ', '_') + QStringLiteral(".plist"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
        const QStringList aside = corruptCopies(path);
        // Fatal on a mismatch, because first() below must not be called on an empty list.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy must match byte for byte, so nothing of the user's file is lost when the store
        // starts afresh.
        EXPECT_EQ(kept.readAll(), content);
        // The application goes on with a working store.
        defaults.setInteger(7, "after");
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(UserDefaults(path).integerForKey("after"), 7);
    }
}

// Four writers and two readers share one instance. Each writer has its own two keys, so the final
// values do not depend on how the threads interleave.
TEST(UserDefaults, ConcurrentWritersAndReadersKeepTheFileSound)
{
    const QString path = defaultsPath();
    UserDefaults defaults(path);
    constexpr int kWriters = 4;
    constexpr int kWrites = 100;
    std::atomic<bool> readersOk{true};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i) {
                defaults.setInteger(i, QStringLiteral("writer%1").arg(w));
                // The map carries its writer's number, which lets a reader recognise a value that
                // turned up under the wrong key.
                defaults.setObject(QVariantMap{{"w", w}, {"i", i}}, QStringLiteral("map%1").arg(w));
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!stop) {
                for (int w = 0; w < kWriters; ++w) {
                    const QVariantMap map = defaults.dictionaryForKey(QStringLiteral("map%1").arg(w));
                    // An empty map is no error: the reader may look before that writer's first
                    // write.
                    if (!map.isEmpty() && map.value("w").toInt() != w)
                        readersOk = false;
                }
            }
        });
    }
    // The writers fill the first four slots of `threads` and the readers the rest. Writers are
    // joined first, then `stop` is set, then readers are joined; joining a reader before `stop`
    // would wait forever.
    for (int w = 0; w < kWriters; ++w)
        threads[size_t(w)].join();
    stop = true;
    for (size_t i = kWriters; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_TRUE(readersOk);
    ASSERT_TRUE(defaults.synchronize());

    UserDefaults reloaded(path);
    // Checked after `reloaded` has opened the file, since opening is what would set a damaged one
    // aside.
    EXPECT_TRUE(corruptCopies(path).isEmpty());
    for (int w = 0; w < kWriters; ++w) {
        // Each writer counts from 0 to 99, so its last write must be the one on disk.
        EXPECT_EQ(reloaded.integerForKey(QStringLiteral("writer%1").arg(w)), kWrites - 1);
        EXPECT_EQ(reloaded.dictionaryForKey(QStringLiteral("map%1").arg(w)).value("i").toInt(), kWrites - 1);
    }
}

TEST(UserDefaults, StandardInstanceLivesInTheConfigFolderAndCanBeReset)
{
    const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvern/com.vexo.Halvern-MacOS.plist");
    EXPECT_EQ(UserDefaults::standardFilePath(), expected);
    UserDefaults::standardUserDefaults().setInteger(50, "AFUserDefaultsKeyFilesPerPage");
    ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    EXPECT_TRUE(QFileInfo::exists(expected));
    EXPECT_EQ(&UserDefaults::standardUserDefaults(), &UserDefaults::standardUserDefaults());
    // The file is removed between two restarts. A value still held in memory, or written back to
    // the file afterwards, would make the last check fail.
    platform::test_seams::restartSharedInstances();
    QFile::remove(expected);
    platform::test_seams::restartSharedInstances();
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("AFUserDefaultsKeyFilesPerPage"));
}

namespace {
// Gives the file's inode number, or 0 when stat fails. Different numbers mean a different file
// under the same path, but only while the earlier file is still held open; a freed number may be
// handed out again.
ino_t fileIdentity(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

// A refused batch must leave no trace. Its valid entry "fresh" is not stored, and "removed" is
// still there although the batch asked for its removal.
TEST(UserDefaults, SeveralKeysAreSetTogetherOrNotAtAll)
{
    const QString path = defaultsPath();
    {
        UserDefaults defaults(path);
        defaults.setString(QStringLiteral("old"), "replaced");
        defaults.setBool(true, "removed");
        // One value without a property-list form refuses the whole batch.
        EXPECT_FALSE(defaults.setObjects({{"fresh", 1}, {"bad", QVariantList{1, QVariant()}}, {"removed", QVariant()}}));
        EXPECT_FALSE(defaults.hasKey("fresh"));
        EXPECT_FALSE(defaults.hasKey("bad"));
        EXPECT_TRUE(defaults.hasKey("removed"));
        // The same kind of batch without the bad entry adds, replaces and removes in one call.
        EXPECT_TRUE(defaults.setObjects({{"fresh", 3}, {"replaced", QStringLiteral("new")}, {"removed", QVariant()}}));
    }
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.integerForKey("fresh"), 3);
    EXPECT_EQ(reloaded.stringForKey("replaced"), QStringLiteral("new"));
    EXPECT_FALSE(reloaded.hasKey("removed"));
}

TEST(UserDefaults, OnlyAChangeRewritesTheFile)
{
    // Every write replaces the file (a new inode); setting what is already stored leaves it alone.
    const QString path = defaultsPath();
    UserDefaults defaults(path);
    defaults.setBool(false, "ForceUsePNGIcons");
    defaults.setInteger(3, "AFMaxConcurrentDownloads");
    // Settles the two starting values on disk, so that the inode taken next is a steady point to
    // compare with.
    ASSERT_TRUE(defaults.synchronize());
    const ino_t written = fileIdentity(path);
    ASSERT_NE(written, ino_t(0));
    // The rows run in order on one store and build on each other: the last removes the key that
    // the row before it added, and the changed bool relies on the stored false.
    const struct {
        const char *label;
        std::function<void()> set;
        bool rewrites;
    } cases[] = {
        {"same bool", [&] { defaults.setBool(false, "ForceUsePNGIcons"); }, false},
        {"same integer in a batch", [&] { defaults.setObjects({{"AFMaxConcurrentDownloads", 3}}); }, false},
        {"removing an absent key", [&] { defaults.setObjects({{"absent", QVariant()}}); }, false},
        {"changed bool", [&] { defaults.setBool(true, "ForceUsePNGIcons"); }, true},
        {"new key in a batch", [&] { defaults.setObjects({{"AFMaxConcurrentUploads", 2}}); }, true},
        {"removing a present key", [&] { defaults.setObjects({{"AFMaxConcurrentUploads", QVariant()}}); }, true},
    };
    ino_t before = written;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Holding the old file open keeps its inode number from being reused by the next write.
        const int hold = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        c.set();
        // Makes a pending write happen before the inode is read. For the unchanged rows it also
        // shows that synchronize() itself does not rewrite a file that is up to date.
        ASSERT_TRUE(defaults.synchronize());
        const ino_t after = fileIdentity(path);
        ::close(hold);
        EXPECT_EQ(after != before, c.rewrites);
        // Each row is measured against the file the previous row left, not against the first one.
        before = after;
    }
    // Unwritten or not, the file holds what the store holds.
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.dictionaryRepresentation(), defaults.dictionaryRepresentation());
}

TEST(UserDefaults, ChangesReachTheFileWithoutWaitingForIt)
{
    const QString path = defaultsPath();
    UserDefaults defaults(path);
    defaults.setInteger(42, "AFMaxConcurrentDownloads");
    // Written by the writer queue, without synchronize().
    EXPECT_TRUE(tests::spinUntil([&] { return UserDefaults(path).integerForKey("AFMaxConcurrentDownloads") == 42; }));

    // A file where the folder should be: the change is held in memory, and synchronize() says
    // the file does not hold it, until the folder can be made.
    const QString blocker = defaultsPath(QStringLiteral("blocker"));
    // The parent of this path is a regular file, so no folder can be made there and the write has
    // to fail.
    const QString blocked = blocker + QStringLiteral("/prefs.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker).absolutePath()));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    UserDefaults unwritable(blocked);
    unwritable.setInteger(1, "key");
    EXPECT_EQ(unwritable.integerForKey("key"), 1);
    EXPECT_FALSE(unwritable.synchronize());
    ASSERT_TRUE(QFile::remove(blocker));
    // No value has changed since the failed attempt. The earlier change must therefore still count
    // as unwritten for this call to put it on disk.
    EXPECT_TRUE(unwritable.synchronize());
    EXPECT_EQ(UserDefaults(blocked).integerForKey("key"), 1);
}

TEST(UserDefaults, AReaderNeverMovesAsideAFileThatAppearsWhileItLooks)
{
    // One thread keeps removing and writing the file again; readers opening it meanwhile find it
    // missing or whole, and neither is damage to move aside.
    const QString path = defaultsPath();
    {
        UserDefaults seed(path);
        seed.setInteger(7, "round");
        ASSERT_TRUE(seed.synchronize());
    }
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The exact bytes of a sound file, which the writer thread puts back again and again.
    const QByteArray whole = source.readAll();
    // Written under a second name in the same folder and then renamed, so the real path never
    // shows a half-written file.
    const QString staged = path + QStringLiteral(".staged");
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        while (!stop) {
            // Opens the gap in which readers find no file at all.
            QFile::remove(path);
            QFile file(staged);
            if (file.open(QIODevice::WriteOnly) && file.write(whole) == whole.size()) {
                // Closing flushes QFile's buffer, so the file is complete before the rename makes
                // it visible.
                file.close();
                ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData());
            }
        }
    });
    for (int round = 0; round < 3000; ++round) {
        // Each round opens the file afresh, because looking at the file while it opens is the
        // moment under test.
        UserDefaults reader(path);
        const qint64 value = reader.integerForKey("round");
        // 0 is what a missing file gives and 7 is the value in the whole file; nothing else can be
        // right.
        if (value != 0 && value != 7) {
            ADD_FAILURE() << "read " << value;
            // Leaves the loop rather than the test, so the writer is still stopped and joined.
            // Destroying a std::thread that has not been joined ends the process.
            break;
        }
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(corruptCopies(path).isEmpty()) << corruptCopies(path).join(QLatin1Char(' ')).toStdString();
}

// Each round stores a new number and destroys the instance at once, without synchronize(). If the
// destructor left the write undone, round 5 would read the 4 of the round before.
TEST(UserDefaults, DestroyedInstanceWritesWhatIsLeft)
{
    const QString path = defaultsPath();
    for (int round = 0; round < 20; ++round) {
        {
            UserDefaults defaults(path);
            defaults.setInteger(round, "round");
        }
        ASSERT_EQ(UserDefaults(path).integerForKey("round"), round);
    }
    // An instance that changed nothing writes no file.
    const QString untouched = defaultsPath(QStringLiteral("untouched.plist"));
    { UserDefaults defaults(untouched); }
    EXPECT_FALSE(QFileInfo::exists(untouched));
}

TEST(UserDefaults, AQueuedWriteDoesNotBringBackAFileRemovedAfterASynchronize)
{
    const QString path = defaultsPath();
    UserDefaults defaults(path);
    // Hold the writer back, so that the change's own write is still queued.
    platform::Semaphore release;
    // Occupies the write queue until `release` is signalled. The time limit frees the queue even
    // if the signal never comes.
    platform::deferredWriteQueue()->async([&] { release.wait(std::chrono::seconds(10)); });
    defaults.setInteger(50, "AFUserDefaultsKeyFilesPerPage");
    // Must bring the change to disk although the write queued for it is still held back.
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(QFile::remove(path));
    release.signal();
    // Lets the queued write have its turn first; checking earlier would pass simply because it had
    // not run yet. Once it runs, it must see that synchronize() has already written its change.
    platform::waitForDeferredWrites();
    EXPECT_FALSE(QFileInfo::exists(path));
    // Asked for, the write is made again.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(path).integerForKey("AFUserDefaultsKeyFilesPerPage"), 50);
}
