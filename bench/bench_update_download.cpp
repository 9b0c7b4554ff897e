// The update manager's package download, in two processes so that the client's memory is its own
// (bench/update_download_vs_curl.sh drives both, and curl against the same address):
//
//   bench_update_download serve <MiB> <folder>
//     starts the stand-in over https, publishes a package of <MiB> MiB (version 9.0.0, signed with
//     the service's update key), writes <folder>/env (the addresses and the public key, NAME=value
//     lines), <folder>/certs.pem (the certificates to trust) and <folder>/url (the package's
//     address), prints "ready" and serves until it is killed.
//
//   bench_update_download client <certs.pem>
//     with the addresses in the environment: checks for the update, then downloads it with
//     AFUpgradeManager::startDownloadWithProgress until state 8 (signature fetched and verified).
//     A 1 ms timer beats on the main thread all along. Prints one line of key=value figures:
//     bytes, seconds to the last byte and to state 8, the longest gap between two beats (to the
//     last byte and to state 8, in ms), the number of beats, the peak RSS before the download and
//     at the end (MiB, VmHWM).
//
//   bench_update_download idle <seconds>
//     the same heartbeat with no download: the longest gap the machine alone gives.
#include "bench/bench_stats.h"
#include "net/AFNetTestSeams.h"
#include "platform/dispatch.h"
#include "settings/AFUpgradeManager.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_upgrade.h"
#include "tools/standin/service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// A 1 ms timer on the main thread and the longest gap between two of its beats.
struct Heartbeat {
    QElapsedTimer clock;
    QTimer timer;
    double lastBeat = 0;
    double longestGap = 0;
    double longestGapAt = 0; // when the longest gap began
    qint64 beats = 0;

    void start()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double now = bench::msSince(clock);
            if (now - lastBeat > longestGap) {
                longestGap = now - lastBeat;
                longestGapAt = lastBeat;
            }
            lastBeat = now;
            ++beats;
        });
        clock.start();
        timer.start();
    }
    double now() const { return bench::msSince(clock); }
    // The longest gap, counting the one still open at `at`.
    double longestGapUntil(double at) const { return std::max(longestGap, at - lastBeat); }
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int serve(qint64 mebibytes, const QString &folder)
{
    standin::VexoService::Options options;
    options.https = true;
    standin::VexoService service(options);
    if (!service.start())
        return 1;
    const standin::PublishedUpdate published = standin::publishUpdatePackage(
        service, QStringLiteral("9.0.0"), 0, standin::DownloadHost::contentFor(mebibytes * 1024 * 1024, 7));
    QByteArray env;
    for (const QString &line : service.environment())
        env += line.toUtf8() + '\n';
    QByteArray certs;
    for (const QByteArray &pem : service.certificatePems())
        certs += pem + '\n';
    if (!writeFile(folder + QStringLiteral("/env"), env) || !writeFile(folder + QStringLiteral("/certs.pem"), certs)
        || !writeFile(folder + QStringLiteral("/url"), published.url.toUtf8() + '\n'))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int client(const QString &certsPath)
{
    QFile certsFile(certsPath);
    if (!certsFile.open(QIODevice::ReadOnly))
        return 1;
    QList<QByteArray> certs;
    const QByteArray all = certsFile.readAll();
    static const QByteArray kEnd = "-----END CERTIFICATE-----";
    for (qsizetype from = 0, end; (end = all.indexOf(kEnd, from)) >= 0; from = end + kEnd.size())
        certs << all.mid(from, end + kEnd.size() - from).trimmed() + '\n';
    AFNetTestSeams::setTrustedCertificates(certs);

    auto manager = std::make_shared<AFUpgradeManager>();
    bool checked = false;
    bool newer = false;
    manager->checkForUpdateWithMethod(0, [&](bool has, const AFVersionInfoPtr &, const platform::OptionalError &) {
        newer = has;
        checked = true;
    });
    if (!bench::spinUntil([&] { return checked; }) || !newer) {
        std::fprintf(stderr, "the check found no update\n");
        return 1;
    }

    const double rssBefore = bench::peakResidentMegabytes();
    Heartbeat heartbeat;
    double longestGapToLastByte = 0;
    qint64 bytes = 0;
    double lastByteMs = 0;
    qint64 state = -1;
    double doneMs = 0;
    heartbeat.start();
    manager->startDownloadWithProgress(
        [&](double, qint64 written, qint64 expected) {
            if (written >= expected && expected > 0 && bytes < written) {
                bytes = written;
                lastByteMs = heartbeat.now();
                longestGapToLastByte = heartbeat.longestGapUntil(lastByteMs);
            }
        },
        [&](qint64 status, const platform::OptionalError &) {
            state = status;
            doneMs = heartbeat.now();
        });
    QEventLoop loop;
    QTimer::singleShot(1800000, &loop, &QEventLoop::quit);
    QObject::connect(&heartbeat.timer, &QTimer::timeout, &loop, [&] {
        if (state >= 0)
            loop.quit();
    });
    loop.exec();
    if (state != 8) {
        std::fprintf(stderr, "the download ended in state %lld\n", static_cast<long long>(state));
        return 1;
    }
    heartbeat.timer.stop();
    std::printf("bytes=%lld last_byte_s=%.3f verified_s=%.3f stall_to_last_byte_ms=%.2f stall_to_verified_ms=%.2f "
                "stall_from_ms=%.1f beats=%lld rss_before_mib=%.1f rss_peak_mib=%.1f\n",
                static_cast<long long>(bytes), lastByteMs / 1000, doneMs / 1000, longestGapToLastByte,
                heartbeat.longestGapUntil(doneMs), heartbeat.longestGapAt, static_cast<long long>(heartbeat.beats),
                rssBefore, bench::peakResidentMegabytes());
    return 0;
}

// The same heartbeat for `seconds` with nothing else to do: the machine's own stalls, for comparison.
int idle(double seconds)
{
    Heartbeat heartbeat;
    heartbeat.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("idle_s=%.1f idle_stall_ms=%.2f idle_beats=%lld\n", seconds, heartbeat.longestGapUntil(heartbeat.now()),
                static_cast<long long>(heartbeat.beats));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Halvern"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.vexo"));
    platform::DispatchQueue::main();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("serve"))
        return serve(arguments.at(2).toLongLong(), arguments.at(3));
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("client"))
        return client(arguments.at(2));
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("idle"))
        return idle(arguments.at(2).toDouble());
    std::fprintf(stderr, "usage: %s serve <MiB> <folder> | client <certs.pem> | idle <seconds>\n", argv[0]);
    return 2;
}
