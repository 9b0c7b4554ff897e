// Writes a seed corpus for the folder resume-file fuzzer into the folder given: the files of a few
// folder tasks (with child folders, every child status, missing pick codes) and damaged forms.
#include "platform/property_list.h"
#include "transfer/AFFolderResumeData.h"

#include <QFile>

#include <cstdio>

namespace {

// Builds small folder tasks in memory, encodes them with folder_resume::encode and stores the
// property lists as seed files. main takes each task from the folder function and passes the
// encoded map to write, which serialises it. The last two seeds are copies of the small one with a
// single key replaced, so the rest of their content stays sound.
void write(const QString &folder, const QString &name, const QVariant &root)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (const auto data = platform::dataFromPropertyList(root); data && file.open(QIODevice::WriteOnly))
        file.write(*data);
}

AFTransferTaskPtr folder(int children, bool withDirectories)
{
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("probe"), QStringLiteral("pc"), QStringLiteral("/d"));
    task->setTaskID(QStringLiteral("probe"));
    AFFileNodeList files, directories;
    if (withDirectories) {
        directories.append(AFFileNode::create(QStringLiteral("A"), QStringLiteral("root"), QStringLiteral("a"), true));
        // B lies in A and A in the root, so the path of a file in B has two folders to resolve.
        directories.append(AFFileNode::create(QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("b"), true));
    }
    for (int i = 0; i < children; ++i) {
        // With directories, odd children go into B and even ones into the root; without them all
        // sit in the root.
        auto file = AFFileNode::create(QStringLiteral("c%1").arg(i), withDirectories && i % 2 ? QStringLiteral("B") : QStringLiteral("root"),
                                       QStringLiteral("f%1").arg(i));
        file->setFileSize(100 * i);
        // Of twelve children, c0, c3, c6 and c9 keep no pick code.
        if (i % 3)
            file->setPickCode(QStringLiteral("p%1").arg(i));
        files.append(file);
    }
    task->setFolderStructureWithFiles(files, directories, QStringLiteral("root"));
    // Children are addressed by ID here, so the structure has to be set first. Twelve children run
    // through the status values 0 to 7 and then 0 to 3 again, while progress cycles through 0,
    // 0.25, 0.5, 0.75 and 1. The two cycles are independent: c5 gets status 5 with progress 0.
    for (int i = 0; i < children; ++i) {
        task->updateChildFileStatus(i % 8, QStringLiteral("c%1").arg(i));
        task->updateChildFileProgress(double(i % 5) / 4.0, QStringLiteral("c%1").arg(i));
    }
    return task;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 64;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QVariantMap small = folder_resume::encode(*folder(3, false), {});
    write(out, QStringLiteral("small"), small);
    write(out, QStringLiteral("tree"), folder_resume::encode(*folder(12, true), {}));
    write(out, QStringLiteral("empty"), folder_resume::encode(*folder(0, false), {}));
    QVariantMap foreign = small;
    // The fuzz target decodes with the ID "probe", which this file does not carry.
    foreign.insert(QStringLiteral("taskID"), QStringLiteral("other"));
    write(out, QStringLiteral("foreign"), foreign);
    QVariantMap damaged = small;
    damaged.insert(QStringLiteral("childFiles"), QVariantList{QStringLiteral("x"), 3});
    write(out, QStringLiteral("damaged"), damaged);
    return 0;
}
