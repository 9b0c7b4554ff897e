// Whole-file SHA-1 of AFSHAUtility against OpenSSL's own speed. bench/sha1_vs_sha1sum.sh runs it
// on a 1 GiB file next to `sha1sum` in the same run; by itself it makes a file of
// HALVERN_BENCH_SHA1_MIB MiB (default 256) in the temporary folder.
#include "net/AFSHAUtility.h"
#include "platform/crypto.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

QString benchFile(qint64 *size)
{
    const QString given = qEnvironmentVariable("HALVERN_BENCH_SHA1_FILE");
    if (!given.isEmpty()) {
        *size = QFile(given).size();
        return given;
    }
    static QTemporaryDir dir;
    static QString path;
    static qint64 made = 0;
    if (path.isEmpty()) {
        const qint64 mib = qEnvironmentVariableIntValue("HALVERN_BENCH_SHA1_MIB") > 0
                               ? qEnvironmentVariableIntValue("HALVERN_BENCH_SHA1_MIB")
                               : 256;
        path = dir.path() + QStringLiteral("/bench.bin");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (qint64 i = 0; i < mib; ++i)
            file.write(block);
        made = mib << 20;
    }
    *size = made;
    return path;
}

long maxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_AFSHAUtilityFile(benchmark::State &state)
{
    qint64 size = 0;
    const QString path = benchFile(&size);
    const long before = maxResidentKiB();
    for (auto _ : state) {
        std::optional<QString> digest = AFSHAUtility::calculateSHA1ForFileAtPath(path);
        benchmark::DoNotOptimize(digest);
        if (!digest)
            state.SkipWithError("could not hash the file");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["rss_growth_KiB"] = double(maxResidentKiB() - before);
}
BENCHMARK(BM_AFSHAUtilityFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// OpenSSL's SHA-1 over bytes already in memory: the ceiling for any file hasher.
void BM_OpenSSLSha1Memory(benchmark::State &state)
{
    QByteArray block(1 << 20, 'x');
    const qint64 blocks = 256;
    for (auto _ : state) {
        platform::crypto::Sha1 sha1;
        for (qint64 i = 0; i < blocks; ++i)
            sha1.update(block);
        benchmark::DoNotOptimize(sha1.final());
    }
    state.SetBytesProcessed(state.iterations() * blocks * block.size());
}
BENCHMARK(BM_OpenSSLSha1Memory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
