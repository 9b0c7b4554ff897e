// A download's local data deleted against real files in the test's temporary home: the file or
// folder of the task, symbolic links removed without entering them, an entry that cannot be
// removed stopping the walk, the protected folders refused, and the four traces of a task.
#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFDownloadDeletion.h"

#include "tests/support/qstring_printer.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs the deletion of a task's local data against real files, so every expectation is checked on
// disk as well as in the returned result. The fixture makes a download folder inside the temporary
// home, task() builds a task pointing at the path under test, and deletion() builds the object
// that treats the download folder as protected. The derived fixture further down reuses these
// helpers for the traces a task leaves in user defaults, the temporary folder, the resume-data
// folder and the property list. Tests build their paths from the fixture's home and downloads, so
// SetUp has to run first.
class DownloadDeletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tests::TempHome::path();
        downloads = home + QStringLiteral("/Downloads/Halvern下载");
        ASSERT_TRUE(QDir().mkpath(downloads));
    }

    // Makes the parent folders first, so a test can name a deep path in one call. A failed ASSERT
    // here leaves this helper but not the calling test, which then runs on without the file.
    static void write(const QString &path, const QByteArray &bytes = "data")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The factory wants a path, so it gets a placeholder that setLocalPath replaces at once. Going
    // through the setter lets a test hand in an empty path too, which the missing-path case needs.
    AFTransferTaskPtr task(const QString &path, bool folder)
    {
        auto made = AFTransferTask::downloadTaskWithName(QStringLiteral("task"), QStringLiteral("http://127.0.0.1/x"),
                                                         QStringLiteral("/placeholder"), folder ? AFTransferTask::Folder : AFTransferTask::File);
        made->setLocalPath(path);
        return made;
    }

    // An empty function means no simulated refusal. When one is given, it returns true for a path
    // whose removal should count as failed.
    AFDownloadDeletion deletion(std::function<bool(const QString &)> failRemoval = {})
    {
        AFDownloadDeletion::Options options;
        options.downloadFolder = downloads;
        options.failRemoval = std::move(failRemoval);
        return AFDownloadDeletion(options);
    }

    QString home, downloads;
};

TEST_F(DownloadDeletionTest, FileAndFolderOfTheTaskGo)
{
    const QString file = downloads + QStringLiteral("/movie.mp4");
    write(file);
    // The task pointer is a temporary, but it lives until the end of the full expression, so the
    // reference passed on stays valid during the call.
    const auto fileResult = deletion().deleteLocalFileForTask(*task(file, false));
    EXPECT_TRUE(fileResult.success);
    EXPECT_FALSE(QFileInfo::exists(file));

    const QString folder = downloads + QStringLiteral("/photos");
    write(folder + QStringLiteral("/a.jpg"));
    // The nested file needs a walk of more than one level, and the dot file below needs a listing
    // that includes hidden entries: leaving either behind would keep the folder from being
    // removed.
    write(folder + QStringLiteral("/deep/er/b.jpg"));
    write(folder + QStringLiteral("/.hidden"));
    const auto folderResult = deletion().deleteLocalFileForTask(*task(folder, true));
    EXPECT_TRUE(folderResult.success);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo(downloads).isDir());

    // Nothing at the path is no failure; no local path is error -1.
    EXPECT_TRUE(deletion().deleteLocalFileForTask(*task(folder, true)).success);
    const auto none = deletion().deleteLocalFileForTask(*task(QString(), false));
    EXPECT_FALSE(none.success);
    // Stops here if there is no error, because the next lines dereference it.
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code, AFDownloadDeletion::NoLocalPath);
    EXPECT_EQ(none.error->localizedDescription, QStringLiteral("本地文件路径为空"));
}

TEST_F(DownloadDeletionTest, LinksAreRemovedNotFollowed)
{
    const QString outside = home + QStringLiteral("/keep");
    write(outside + QStringLiteral("/precious.txt"));
    const QString folder = downloads + QStringLiteral("/album");
    write(folder + QStringLiteral("/a.jpg"));
    // QFile::link takes the target first and the link's name second. Both links lie inside the
    // doomed folder and point out of it, so a walk that followed them would delete precious.txt.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious.txt"), folder + QStringLiteral("/link-to-file")));
    EXPECT_TRUE(deletion().deleteLocalFileForTask(*task(folder, true)).success);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious.txt")));

    // The task's path itself a link to a folder: the link goes, the folder stays.
    const QString linked = downloads + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(outside, linked));
    EXPECT_TRUE(deletion().deleteLocalFileForTask(*task(linked, true)).success);
    // isSymLink looks at the link itself, whereas exists() would answer for the folder behind it.
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious.txt")));
}

TEST_F(DownloadDeletionTest, AnEntryThatCannotGoStopsTheWalkAndIsReported)
{
    const QString folder = downloads + QStringLiteral("/set");
    write(folder + QStringLiteral("/a/1.txt"));
    write(folder + QStringLiteral("/b/locked/2.txt"));
    write(folder + QStringLiteral("/c/3.txt"));
    // Locking a folder in the middle of the set gives the walk something to finish before the
    // failure and something left to reach after it.
    const QString locked = folder + QStringLiteral("/b/locked");
    std::function<bool(const QString &)> refuse;
    if (geteuid() == 0) {
        // Permissions do not stop the superuser: the read-only folder refuses through the hook,
        // as it would for anyone else.
        refuse = [](const QString &path) {
            // Removing an entry needs write permission on the folder that holds it, so the hook
            // looks at the parent. For b/locked/2.txt the parent is read-only and the hook returns
            // true; for a/1.txt the parent is writable and it returns false.
            return !(QFileInfo(QFileInfo(path).absolutePath()).permissions() & QFileDevice::WriteOwner);
        };
    }
    // Read and execute stay on so the walk can still list and enter the folder; without write, the
    // file in it cannot be unlinked.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto result = deletion(refuse).deleteLocalFileForTask(*task(folder, true));
    // Given back before the first assertion, since a failing ASSERT would return early and leave a
    // folder that cannot be emptied in the temporary home.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, AFDownloadDeletion::RemovalFailed);
    // The message has to name the entry that refused, not just the folder the task points to.
    EXPECT_TRUE(result.error->localizedDescription.contains(QStringLiteral("2.txt")));
    // These three checks rely on the walk taking a, b and c in name order.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/a"))); // before the failure: gone
    EXPECT_TRUE(QFileInfo::exists(locked + QStringLiteral("/2.txt")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/c/3.txt"))); // after it: kept
}

TEST_F(DownloadDeletionTest, ProtectedFoldersAreRefused)
{
    write(downloads + QStringLiteral("/inside.txt"));
    // The first three paths are spellings of one folder, so a plain string comparison with the
    // configured path would miss two of them. The rest contain the download folder, and removing
    // them would take it along.
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"the download folder", downloads},
        {"the download folder with a trailing slash", downloads + QStringLiteral("/")},
        {"the download folder through ..", downloads + QStringLiteral("/sub/..")},
        {"the folder above it", QFileInfo(downloads).absolutePath()},
        {"the home folder", home},
        {"the root", QStringLiteral("/")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = deletion().deleteLocalFileForTask(*task(c.path, true));
        EXPECT_FALSE(result.success);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, AFDownloadDeletion::ProtectedPath);
    }
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/inside.txt")));
    // The recursive delete is also called directly, to show that it refuses the folder without the
    // task-based entry point in front of it.
    const auto plain = deletion().deleteDirectoryRecursively(downloads);
    EXPECT_FALSE(plain.success);
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/inside.txt")));
    // A path that is no folder: error -2.
    const auto notFolder = deletion().deleteDirectoryRecursively(downloads + QStringLiteral("/inside.txt"));
    ASSERT_TRUE(notFolder.error);
    EXPECT_EQ(notFolder.error->code, AFDownloadDeletion::NotAFolder);
}

class DownloadTracesTest : public DownloadDeletionTest {
protected:
    QString plistPath() const { return platform::documentsDirectory() + QStringLiteral("/download_tasks.plist"); }
    void writeList(const QVariantList &entries)
    {
        QDir().mkpath(platform::documentsDirectory());
        const auto data = platform::dataFromPropertyList(entries, platform::PropertyListFormat::XML);
        ASSERT_TRUE(data);
        write(plistPath(), *data);
    }
    // The identifier doubles as the name, so entries stay distinct and can be compared as whole
    // maps.
    static QVariantMap entry(const QString &id) { return {{QStringLiteral("taskID"), id}, {QStringLiteral("name"), id}}; }
};

TEST_F(DownloadTracesTest, TheFourTracesGo)
{
    const auto t = task(downloads + QStringLiteral("/f.bin"), false);
    const QString id = t->taskID();
    write(downloads + QStringLiteral("/f.bin"));
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("x"), QStringLiteral("task_%1").arg(id));
    // Neighbours with the same prefix or folder are planted beside the defaults key and the resume
    // file, so a removal matching too broadly would show up.
    defaults.setObject(QStringLiteral("y"), QStringLiteral("task_other"));
    const QString temporary = platform::temporaryDirectory() + QLatin1Char('/') + id;
    write(temporary + QStringLiteral("/part"));
    const QString resume = AFDownloadTraces::standardResumeDataFolder() + QLatin1Char('/') + id + QStringLiteral(".resume");
    write(resume);
    write(AFDownloadTraces::standardResumeDataFolder() + QStringLiteral("/other.resume"));
    writeList({entry(QStringLiteral("other")), entry(id), entry(QStringLiteral("third"))});

    EXPECT_TRUE(AFDownloadTraces().removeTaskFromPersistentStorage(*t));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("task_%1").arg(id)).isValid());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("task_other")).isValid());
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_FALSE(QFileInfo::exists(resume));
    EXPECT_TRUE(QFileInfo::exists(AFDownloadTraces::standardResumeDataFolder() + QStringLiteral("/other.resume")));
    const auto data = platform::readWholeFile(plistPath());
    ASSERT_TRUE(data);
    const auto list = platform::propertyListFromData(*data);
    ASSERT_TRUE(list);
    // The wanted entry sat in the middle, so this also proves that the remaining two keep their
    // order.
    EXPECT_EQ(list->toList(), QVariantList({entry(QStringLiteral("other")), entry(QStringLiteral("third"))}));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/f.bin"))); // the downloaded file is not a trace
}

TEST_F(DownloadTracesTest, AListWithoutTheTaskIsNotRewritten)
{
    writeList({entry(QStringLiteral("a")), entry(QStringLiteral("b"))});
    const QDateTime before = QFileInfo(plistPath()).lastModified();
    // This is the time of the last metadata change, in milliseconds. Together with the
    // modification time it reveals a rewrite even when the content comes out identical.
    const qint64 inode = QFileInfo(plistPath()).fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch();
    const auto t = task(downloads + QStringLiteral("/f"), false);
    // False means that no entry matched, so there was nothing to write back.
    EXPECT_FALSE(AFDownloadTraces().removeTaskFromDatabase(*t));
    EXPECT_EQ(QFileInfo(plistPath()).lastModified(), before);
    EXPECT_EQ(QFileInfo(plistPath()).fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch(), inode);
}

TEST_F(DownloadTracesTest, AnIdentifierThatIsNoSafeNameTouchesNoFile)
{
    const QString victim = home + QStringLiteral("/victim");
    write(victim + QStringLiteral("/keep.txt"));
    const auto t = task(downloads + QStringLiteral("/f"), false);
    // An identifier from a tampered task list reaching out of the temporary folder.
    t->setTaskID(QStringLiteral("../victim"));
    // Writing the marker creates the temporary folder, so a path that climbs out of it with .. has
    // an existing folder to start from.
    write(platform::temporaryDirectory() + QStringLiteral("/marker"));
    EXPECT_TRUE(AFDownloadTraces().removeTaskFromPersistentStorage(*t));
    EXPECT_TRUE(QFileInfo::exists(victim + QStringLiteral("/keep.txt")));
    t->setTaskID(QString());
    // With an empty identifier, the folder path built from it would be the temporary folder
    // itself, so the call reports failure.
    EXPECT_FALSE(AFDownloadTraces().removeTaskFromPersistentStorage(*t));
}

} // namespace
