// Verification of an update package: platform::crypto::verifyEcdsaSha256FileSignature (as the
// update manager runs it) against `openssl dgst -sha256 -verify`, on the same file and signature,
// 5 runs each, median in milliseconds. The package is made in a temporary folder (default 1 GiB;
// the first argument gives another size in MiB) and signed with `openssl dgst -sign`.
//
// Aim: ≤ 1.2× the openssl command.
// Run: ./bench_update_verify [MiB]
#include "bench/bench_stats.h"
#include "platform/crypto.h"
#include "tools/standin/endpoints_upgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kRuns = 5;

// True only when the file opened and took the full byte count. The QFile closes on return, so the
// openssl process started later reads complete contents.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Blocks for up to 600000 ms (ten minutes). A failed start, a timeout, a crash or a nonzero exit
// code all give false; the exit status is tested first because the exit code means something only
// after a normal exit.
bool runOpenssl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An argument that isn't a number converts to 0, which leaves the package empty.
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("Halvern_9.0.0.deb"));
    {
        // The inner scope closes the file, flushing its buffer before openssl signs it by path.
        QFile file(package);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < mebibytes; ++i) {
            // Fills the block with a repeatable pattern that shifts from one block to the next: i
            // = 1, j = 2 gives 131 + 14 = 145.
            for (qsizetype j = 0; j < block.size(); ++j)
                block[j] = char((i * 131 + j * 7) & 0xff);
            file.write(block);
        }
    }
    const standin::UpdateKeyPair key = standin::makeUpdateKeyPair();
    const QString privatePem = folder.filePath(QStringLiteral("private.pem"));
    const QString publicPem = folder.filePath(QStringLiteral("public.pem"));
    const QString signature = folder.filePath(QStringLiteral("package.sig"));
    // The order matters: signing reads the private key from disk, so `||` runs openssl only after
    // both key files are written.
    if (!writeFile(privatePem, key.privatePem) || !writeFile(publicPem, key.publicPem)
        || !runOpenssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), privatePem,
                        QStringLiteral("-out"), signature, package}))
        return 1;
    QFile sigFile(signature);
    sigFile.open(QIODevice::ReadOnly);
    const QByteArray signatureBytes = sigFile.readAll();

    QList<double> mine, theirs;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        const bool verified = platform::crypto::verifyEcdsaSha256FileSignature(package, signatureBytes, key.publicPem);
        mine << clock.nsecsElapsed() / 1e6;
        // Restarting here keeps our time out of openssl's figure, which does include starting its
        // process.
        clock.restart();
        const bool openssl = runOpenssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"), publicPem,
                                         QStringLiteral("-signature"), signature, package});
        theirs << clock.nsecsElapsed() / 1e6;
        // One failed verification ends the benchmark, so the medians cover only successful runs.
        if (!verified || !openssl) {
            std::fprintf(stderr, "verification failed (ours %d, openssl %d)\n", verified, openssl);
            return 1;
        }
    }
    // A ratio below 1 means ours is faster: 90 ms against 100 ms prints 0.90. The 1e-6 floor
    // prevents division by zero.
    std::printf("%lld MiB: verify median %8.1f ms | openssl dgst -verify median %8.1f ms | ratio %.2f\n",
                static_cast<long long>(mebibytes), bench::percentile(mine, 0.5), bench::percentile(theirs, 0.5),
                bench::percentile(mine, 0.5) / std::max(1e-6, bench::percentile(theirs, 0.5)));
    return 0;
}
