// Writes the seed corpus of the resume-packing fuzzer into the folder it is given: a packed
// record, a plain list below the threshold, a record stored bare, and a plain zlib stream.
#include "platform/keyed_archive.h"
#include "upload/AFResumeDataPacking.h"

#include <QFile>
#include <QString>
#include <QVariantList>

#include <cstdio>

namespace {
// Entries differ by index: with width 8, entry 7 has fileID "f7", uploadedSize 28672, uploadID
// "uuuuuuuu7" and lastChunk 2.
QVariantList entries(int count, int width)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(QVariantMap{{QStringLiteral("fileID"), QStringLiteral("f%1").arg(i)},
                                {QStringLiteral("uploadedSize"), qint64(i) * 4096},
                                {QStringLiteral("uploadID"), QString(width, QLatin1Char('u')) + QString::number(i)},
                                {QStringLiteral("lastChunk"), qint64(i % 5)}});
    return list;
}

// A short write counts as a failure, just like a file that cannot be opened.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

// Exits with 2 on wrong usage, 1 when a seed could not be written and 0 on success. The corpus
// folder must already exist, because opening a file does not create its parent.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The first two seeds differ only in their entry count, 100 against 3. The bare one skips
    // merge and archives a map directly, and the last compresses 448 repetitive bytes. The chain
    // stops at the first failed write, so later seeds are then not written.
    const bool ok = write(folder + QStringLiteral("/packed"), AFResumeDataPacking::merge(entries(100, 8), QStringLiteral("folder"), 100).data)
                    && write(folder + QStringLiteral("/plain"), AFResumeDataPacking::merge(entries(3, 8), QStringLiteral("folder"), 100).data)
                    && write(folder + QStringLiteral("/bare"), platform::archivedData(QVariant(QVariantMap{
                                                                   {QStringLiteral("files"), QVariantMap{{QStringLiteral("x"), QVariantMap()}}}})))
                    && write(folder + QStringLiteral("/zlib"), AFResumeDataPacking::compress(QByteArray("resume ").repeated(64)));
    return ok ? 0 : 1;
}
