// The download engine as a command-line client, for bench/ranged_download_vs_aria2.sh (GNU time
// measures it whole, as it measures curl and aria2c):
//
//   ranged_download_client <url> <size> <output path> <threads> [sha1]
//
// Continues from the resume file beside the output when one is there (a run killed midway).

#include "bench/ranged_download_run.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <url> <size> <output path> <threads> [sha1]\n", argv[0]);
        return 2;
    }
    const QString error = bench::runRangedDownload(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toLongLong(),
                                                   QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]).toLongLong(),
                                                   argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
