// Writes a seed corpus for the download-queue task-file fuzzer into the folder given: sound files
// of a few tasks, an empty list and damaged forms.
#include "transfer/AFDownloadQueueTaskFile.h"

#include "platform/file_util.h"
#include "platform/property_list.h"

#include <QDir>

#include <cstdio>

// Encodes two download tasks and an empty list, then adds a cut copy of the first file and a list
// of entries of the wrong kind. A missing folder argument, or a folder that can't be created, ends
// the run with 1 before any seed is written.
int main(int argc, char **argv)
{
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "usage: transfer_fuzz_queue_tasks_seeds <folder>\n");
        return 1;
    }
    const auto write = [&folder](const QString &name, const QByteArray &data) {
        platform::writeFileAtomically(folder + QLatin1Char('/') + name, data);
    };

    auto a = AFTransferTask::downloadTaskWithName(QStringLiteral("a.bin"), QStringLiteral("https://h/a"), QStringLiteral("/d/a.bin"));
    a->setFileSHA1(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
    a->setTotalSize(41943040);
    a->setStatus(AFTransferTask::Running);
    a->setRetryCount(2);
    // Unlike the first task, this one has an empty address and carries a pick code instead.
    auto b = AFTransferTask::downloadTaskWithName(QStringLiteral("b"), QString(), QStringLiteral("/d/b"));
    b->setPickCode(QStringLiteral("pc"));
    b->setStatus(AFTransferTask::WaitingForWiFi);
    // If encoding fails this is empty, and the truncated seed made from it is empty too.
    const QByteArray both = AFDownloadQueueTaskFile::encode({a, b}).value_or(QByteArray());
    write(QStringLiteral("two.plist"), both);
    write(QStringLiteral("empty.plist"), AFDownloadQueueTaskFile::encode({}).value_or(QByteArray()));
    write(QStringLiteral("truncated.plist"), both.left(both.size() / 2));
    // A well-formed property list: only the types of its entries are wrong, so it gets past the
    // parsing of the format.
    write(QStringLiteral("mixed.plist"),
          platform::dataFromPropertyList(QVariantList{QStringLiteral("text"), QByteArray("bplist00"), 7}).value_or(QByteArray()));
    return 0;
}
