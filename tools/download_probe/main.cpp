// download_probe <url> <size> <local path> <threads> <resume folder> <task id> <sha1> [kill-when-verifying]
//
// Runs one download operation for a task of that identifier, with its resume files under
// <resume folder>, and exits 0 when the file is complete and verified (1 with the error on
// stderr otherwise). Tests kill it midway and start it again; with "kill-when-verifying" it kills
// itself once the whole file is there and being verified, before the rename into place.

#include "platform/allocator.h"
#include "tools/download_probe/run_download.h"

#include <cstdio>

int main(int argc, char **argv)
{
    platform::keepStreamingBuffersInHeap(); // as the application does
    QCoreApplication app(argc, argv);
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s <url> <size> <path> <threads> <resume folder> <task id> <sha1>\n", argv[0]);
        return 2;
    }
    downloadprobe::Download download;
    download.url = QString::fromLocal8Bit(argv[1]);
    download.size = QByteArray(argv[2]).toLongLong();
    download.path = QString::fromLocal8Bit(argv[3]);
    download.threads = QByteArray(argv[4]).toLongLong();
    download.resumeRoot = QString::fromLocal8Bit(argv[5]);
    download.taskID = QString::fromLocal8Bit(argv[6]);
    download.sha1 = QString::fromLocal8Bit(argv[7]);
    download.killWhenVerifying = argc > 8 && QByteArray(argv[8]) == "kill-when-verifying";
    const QString error = downloadprobe::runDownload(download);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
