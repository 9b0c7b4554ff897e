// Writes a seed corpus for the task-list fuzzer into the folder given: sound lists of file and
// folder tasks (with directories, errors and a file tree) and a few damaged forms.
#include "transfer/AFTaskListFile.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Writes five seed files for the saved task list. main builds a file task, a folder task and an
// upload task in memory, encodes them together and in parts through AFTaskListFile, and hands the
// bytes to write, which replaces a file of the same name. The folder is created first, because
// opening a file for writing does not create its parent directories.
void write(const QString &folder, const QString &name, const QByteArray &data)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: transfer_fuzz_tasklist_seeds <folder>\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    auto file = AFTransferTask::downloadTaskWithName(QStringLiteral("movie.mkv"), QStringLiteral("https://h/x"),
                                                     QStringLiteral("/d/movie.mkv"));
    file->setExpectedSHA1(QStringLiteral("ABCDEF"));
    file->setStatus(AFTransferTask::Running);
    auto folderTask = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("pc"), QStringLiteral("/d/F"));
    AFFileNodeList files;
    for (int i = 0; i < 4; ++i) {
        // c0 and c2 lie in the root R, c1 and c3 in the folder D. The sizes are 0, 100, 200 and
        // 300, so c0 is an empty file.
        auto child = AFFileNode::create(QStringLiteral("c%1").arg(i), i % 2 ? QStringLiteral("D") : QStringLiteral("R"),
                                        QStringLiteral("c%1.bin").arg(i));
        child->setFileSize(100 * i);
        files << child;
    }
    // The structure goes in before the updates below, which find their children by ID.
    folderTask->setFolderStructureWithFiles(files, {AFFileNode::create("D", "R", "Sub", true)}, QStringLiteral("R"));
    // Each of three children gets a different change: c0 is completed, c1 is half done and c2
    // holds an error with a nested dictionary. c3 stays as it was created.
    folderTask->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("c0"));
    folderTask->updateChildFileProgress(0.5, QStringLiteral("c1"));
    folderTask->setErrorForChildFile(platform::Error(QStringLiteral("AFDownloadError"), 404, QStringLiteral("gone"),
                                                     {{QStringLiteral("k"), 1}}),
                                     QStringLiteral("c2"));
    auto upload = AFTransferTask::uploadTaskWithName(QStringLiteral("u"), QStringLiteral("/u"), QStringLiteral("/r"), 1);
    auto tree = AFFileNode::create(QStringLiteral("t"), QString(), QStringLiteral("tree"), true);
    // One child under the tree's root gives the file tree a nested level to encode.
    tree->setChildren(AFFileNodeList{AFFileNode::create(QStringLiteral("t1"), QStringLiteral("t"), QStringLiteral("a"))});
    upload->setFileTree(tree);

    const QByteArray all = AFTaskListFile::encode({file, folderTask, upload});
    write(folder, QStringLiteral("list"), all);
    write(folder, QStringLiteral("file"), AFTaskListFile::encode({file}));
    write(folder, QStringLiteral("folder"), AFTaskListFile::encode({folderTask}));
    write(folder, QStringLiteral("empty"), AFTaskListFile::encode({}));
    // Half of the full list, rounded down, so the data breaks off before its end.
    write(folder, QStringLiteral("truncated"), all.left(all.size() / 2));
    return 0;
}
