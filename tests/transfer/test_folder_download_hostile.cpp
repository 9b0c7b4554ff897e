// Hostile folders for a folder download: children that share a name in one folder, or the name of
// a sub-folder there. Every cloud file ends as a file of its own, under names that stay the same
// at every start; none replaces another.
#include "tests/transfer/folder_download_fixture.h"

#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace tests {
namespace {

AFFileNodePtr file(const char *id, const char *parent, const char *name)
{
    return AFFileNode::create(QString::fromUtf8(id), QString::fromUtf8(parent), QString::fromUtf8(name), false);
}
AFFileNodePtr folder(const char *id, const char *parent, const char *name)
{
    return AFFileNode::create(QString::fromUtf8(id), QString::fromUtf8(parent), QString::fromUtf8(name), true);
}

TEST(FolderChildNamesTest, ChildrenThatShareANameInOneFolderGetFreeNamesThatStayTheSame)
{
    struct Row {
        const char *what;
        AFFileNodeList files;
        AFFileNodeList directories;
        QMap<QString, QString> expected; // file ID → relative path
    };
    const QList<Row> rows{
        {"two files of one name", {file("f2", "r", "a.txt"), file("f1", "r", "a.txt")}, {},
         {{"f1", "a.txt"}, {"f2", "a (1).txt"}}},
        {"three, and a real \"a (1).txt\" beside them",
         {file("f3", "r", "a.txt"), file("f1", "r", "a.txt"), file("f9", "r", "a (1).txt"), file("f2", "r", "a.txt")}, {},
         {{"f1", "a.txt"}, {"f2", "a (2).txt"}, {"f3", "a (3).txt"}, {"f9", "a (1).txt"}}},
        {"a file named as a sub-folder beside it", {file("f1", "r", "b"), file("f2", "B", "c")}, {folder("B", "r", "b")},
         {{"f1", "b (1)"}, {"f2", "b/c"}}},
        {"the same name in two folders is no clash", {file("f1", "r", "a.txt"), file("f2", "B", "a.txt")},
         {folder("B", "r", "B")}, {{"f1", "a.txt"}, {"f2", "B/a.txt"}}},
        {"a hidden name without extension", {file("f1", "r", ".env"), file("f2", "r", ".env")}, {},
         {{"f1", ".env"}, {"f2", ".env (1)"}}},
        {"names that differ only in case stay as they are", {file("f1", "r", "A.txt"), file("f2", "r", "a.txt")}, {},
         {{"f1", "A.txt"}, {"f2", "a.txt"}}},
        {"two sub-folders of one name, a folder inside the second, and a file named as its new name",
         {file("f1", "D1", "x.txt"), file("f2", "D2", "x.txt"), file("f3", "D3", "y"), file("f4", "r", "s (1)")},
         {folder("D2", "r", "s"), folder("D1", "r", "s"), folder("D3", "D2", "t")},
         {{"f1", "s/x.txt"}, {"f2", "s (1)/x.txt"}, {"f3", "s (1)/t/y"}, {"f4", "s (1) (1)"}}},
    };
    QTemporaryDir root;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Listed in one order, and at a later start in the reverse one.
        for (const bool reversed : {false, true}) {
            AFFileNodeList files = row.files;
            AFFileNodeList directories = row.directories;
            if (reversed) {
                std::reverse(files.begin(), files.end());
                std::reverse(directories.begin(), directories.end());
            }
            auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("p"), root.path());
            task->setFolderStructureWithFiles(files, directories, QStringLiteral("r"));
            QMap<QString, QString> paths;
            for (const AFFileNodePtr &f : files)
                paths.insert(f->fileID(), task->relativePathForFile(f).value_or(QStringLiteral("<refused>")));
            EXPECT_EQ(paths, row.expected) << (reversed ? "reversed" : "as listed");
        }
    }
}

class HostileFolderDownloadTest : public FolderDownloadTest {
protected:
    // The SHA-1s of the regular files below a folder, sorted.
    static QStringList contentHashesUnder(const QString &root)
    {
        QStringList hashes;
        for (const QString &entry : entriesUnder(root)) {
            const QString path = root + QLatin1Char('/') + entry;
            if (QFileInfo(path).isFile())
                hashes << sha1Of(path).toUpper();
        }
        hashes.sort();
        return hashes;
    }
};

TEST_F(HostileFolderDownloadTest, EveryChildOfAFolderWithSharedNamesLandsAndNoneIsLost)
{
    const QString cloud = tree().addFolder(QStringLiteral("0"), QStringLiteral("Shared names"));
    const QString sub = tree().addFolder(cloud, QStringLiteral("b"));
    const QString twin = tree().addFolder(cloud, QStringLiteral("b"));
    tree().addFolder(twin, QStringLiteral("empty"));
    QStringList expected;
    quint32 seed = 40;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("a.txt"), QStringLiteral("a.txt"),
                                QStringLiteral("a (1).txt"), QStringLiteral("b")}) {
        ++seed;
        addFile(cloud, name, 3000 + seed, seed);
    }
    addFile(sub, QStringLiteral("c.txt"), 1000, ++seed);
    addFile(twin, QStringLiteral("c.txt"), 1500, ++seed);
    for (const standin::RemoteEntry &e : tree().descendants(cloud, true)) {
        if (!e.isDirectory)
            expected << e.sha1.toUpper();
    }
    expected.sort();
    ASSERT_EQ(expected.size(), 7);

    const AFTransferTaskPtr task = addFolderTask(cloud, QStringLiteral("Shared names"));
    ASSERT_TRUE(task);
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(contentHashesUnder(task->localPath()), expected);
    // The two folders "b" keep apart (by identifier, the first keeps the name), and the file "b"
    // keeps clear of both.
    const bool subFirst = sub < twin;
    const QString subPath = subFirst ? QStringLiteral("/b") : QStringLiteral("/b (1)");
    const QString twinPath = subFirst ? QStringLiteral("/b (1)") : QStringLiteral("/b");
    EXPECT_EQ(QFileInfo(task->localPath() + subPath + QStringLiteral("/c.txt")).size(), 1000);
    EXPECT_EQ(QFileInfo(task->localPath() + twinPath + QStringLiteral("/c.txt")).size(), 1500);
    EXPECT_TRUE(QFileInfo(task->localPath() + twinPath + QStringLiteral("/empty")).isDir());
    EXPECT_TRUE(QFileInfo(task->localPath() + QStringLiteral("/b (2)")).isFile());
}

// Entries that stand at children's paths before the download: the user's own file, a hard link to
// a file elsewhere (at an empty child's path, which was once opened with truncation) and a symbolic
// link out of the folder. Each stays as it was; the child takes the next free name.
TEST_F(HostileFolderDownloadTest, AnEntryStandingAtAChildsPathIsNeverReplacedTruncatedOrFollowed)
{
    config->setMultiThreadThreshold(1024 * 1024); // the big child takes the two-connection road
    QTemporaryDir outside;
    const QString outsideFile = outside.path() + QStringLiteral("/elsewhere.txt");
    const QByteArray outsideBytes("bytes that live outside the folder");
    {
        QFile f(outsideFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(outsideBytes);
    }
    const QString cloud = tree().addFolder(QStringLiteral("0"), QStringLiteral("Standing"));
    const QString mine = addFile(cloud, QStringLiteral("mine.txt"), 40 * 1024, 51);
    const QString empty = addFile(cloud, QStringLiteral("empty.txt"), 0, 52);
    const QString linked = addFile(cloud, QStringLiteral("link.bin"), 3 * 1024 * 1024, 53);
    const QString plain = addFile(cloud, QStringLiteral("plain.txt"), 5000, 54);
    const AFTransferTaskPtr task = addFolderTask(cloud, QStringLiteral("Standing"));
    ASSERT_TRUE(task);
    const QString root = task->localPath();
    const QByteArray userBytes("the user's own notes");
    {
        QFile f(root + QStringLiteral("/mine.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(userBytes);
    }
    ASSERT_EQ(::link(QFile::encodeName(outsideFile).constData(), QFile::encodeName(root + QStringLiteral("/empty.txt")).constData()), 0);
    ASSERT_TRUE(QFile::link(outsideFile, root + QStringLiteral("/link.bin")));

    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    // What stood there is untouched.
    QFile own(root + QStringLiteral("/mine.txt"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), userBytes);
    QFile far(outsideFile);
    ASSERT_TRUE(far.open(QIODevice::ReadOnly));
    EXPECT_EQ(far.readAll(), outsideBytes);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/link.bin")).isSymLink());
    // The children landed beside it, with their cloud bytes.
    const struct {
        QString id;
        QString path;
    } landed[] = {{mine, QStringLiteral("mine (1).txt")}, {empty, QStringLiteral("empty (1).txt")},
                  {linked, QStringLiteral("link (1).bin")}, {plain, QStringLiteral("plain.txt")}};
    for (const auto &l : landed) {
        SCOPED_TRACE(l.path.toStdString());
        const QString path = root + QLatin1Char('/') + l.path;
        ASSERT_TRUE(QFileInfo(path).isFile());
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(sha1Of(path).toUpper(), tree().entry(l.id)->sha1.toUpper());
    }
}

} // namespace
} // namespace tests
