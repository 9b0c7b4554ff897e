// halvern-standin: the stand-in Vexo service for local runs.
//
//   halvern-standin [--port N] [--separate-ports] [--data DIR] [--env-file FILE]
//                   [--auto-confirm-qr SECONDS] [--upload-rate-limit BYTES] [--demo-session FILE]
//                   [--seed-folder NAME:COUNTxBYTES[,COUNTxBYTES...]] [--seed-list FILE] [--seed-pick-codes FILE]
//                   [--m-key-file FILE]
//                   [--request-summary FILE] [--demo-drive] [--https-roles ROLE[,ROLE...]]
//
// --auto-confirm-qr plays the phone: every QR code shows as scanned after half the delay and is
// confirmed as the demo user after the whole delay, so a person can sign in on this machine.
// --upload-rate-limit caps what the object store receives per connection (bytes a second);
// --demo-session signs the demo user in and writes its user id and Cookie header, one a line.
// --seed-folder adds a folder at the root holding files of real bytes (e.g. "Bench:2000x65536,4x52428800");
// its pick code is printed as HALVERN_SEED_FOLDER_PICKCODE, and --seed-list writes the download
// address of each of its files, one a line; --seed-pick-codes writes "<pick code> <address>" for each
// of them, one a line, in the same order (the benchmarks ask for each file's address as the client
// does). --m-key-file names a file from which the M key of
// the client is read whenever it changes (the key is made by the client at run time).
// --request-summary writes, every second and when the stand-in stops, one "<count> <role> <method>
// <path>" line per route it answered, most asked first (the benchmarks count a client's requests
// with it).
// --demo-drive (with --data) keeps the drive in the data folder across runs, and seeds it with
// the demo tree on the first run (tools/standin/demo_drive.h); it is written every few seconds
// when it changed, and when the stand-in stops.
// --https-roles serves those roles over https at a loopback address of their own, 127.0.0.2, with
// a certificate issued by an authority made in <data>/page-certificates (for the pages the client
// always asks for over https: album, credentials, vip, site, message, videoshelf). The service's
// domain is then 127.0.0.2 (HALVERN_SERVICE_DOMAIN in the printed environment): the web pages get
// the login cookies, and the other roles, plain http at 127.0.0.1, are not hosts of that domain,
// which the client would upgrade to https.
// Prints one "HALVERN_HOST_<ROLE>=<address>" line per host role, the object store's https host
// and the HALVERN_HOST_MAP that reaches it (and writes them to the env file when asked), then
// serves until SIGINT or SIGTERM.
#include "tools/standin/demo_drive.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_hidden.h"
#include "tools/standin/endpoints_upgrade.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/certificates.h"
#include "tools/standin/endpoints_upload.h"
#include "tools/standin/service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Requests counted by route as they come (the summary is written every second: counting the
// whole record each time would cost more the longer the stand-in runs).
class RouteTally {
public:
    void count(const standin::RecordedRequest &request)
    {
        // Object keys vary per file: past three segments a path counts by its first one, and the
        // names of its query items tell the object store's steps apart.
        const QStringList segments = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString route = segments.size() > 3 ? QStringLiteral("/%1/…").arg(segments.first()) : request.path;
        QStringList names;
        for (const auto &item : request.query.queryItems())
            names << item.first;
        names.sort();
        if (segments.size() > 3 && !names.isEmpty())
            route += QLatin1Char('?') + names.join(QLatin1Char('&'));
        const QString key = QStringLiteral("%1 %2 %3").arg(request.role.isEmpty() ? QStringLiteral("-") : request.role, request.method, route);
        std::lock_guard lock(m_mutex);
        ++m_counts[key];
    }

    QHash<QString, qint64> counts() const
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, qint64> m_counts;
};

void writeRequestSummary(const QHash<QString, qint64> &counts, const QString &path)
{
    QList<QPair<qint64, QString>> lines;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        lines.append({it.value(), it.key()});
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const auto &line : lines)
        file.write(QStringLiteral("%1 %2\n").arg(line.first).arg(line.second).toUtf8());
    file.commit();
}

int signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halvern-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in Vexo service on 127.0.0.1"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("First port (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption separateOption(QStringLiteral("separate-ports"), QStringLiteral("One port per host role."));
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder for file contents."), QStringLiteral("dir"));
    QCommandLineOption envOption(QStringLiteral("env-file"), QStringLiteral("Write the host addresses to this file."),
                                 QStringLiteral("file"));
    QCommandLineOption autoConfirmOption(QStringLiteral("auto-confirm-qr"),
                                         QStringLiteral("Confirm every QR code by itself after this many seconds."),
                                         QStringLiteral("seconds"));
    QCommandLineOption rateOption(QStringLiteral("upload-rate-limit"),
                                  QStringLiteral("Bytes a second the object store receives per connection."),
                                  QStringLiteral("bytes"));
    QCommandLineOption sessionOption(QStringLiteral("demo-session"),
                                     QStringLiteral("Sign the demo user in and write its user id and cookie here."),
                                     QStringLiteral("file"));
    QCommandLineOption seedOption(QStringLiteral("seed-folder"), QStringLiteral("A folder of files to add."),
                                  QStringLiteral("name:countxbytes,..."));
    QCommandLineOption seedListOption(QStringLiteral("seed-list"), QStringLiteral("Write the seeded files' addresses here."),
                                      QStringLiteral("file"));
    QCommandLineOption seedPickCodesOption(QStringLiteral("seed-pick-codes"),
                                           QStringLiteral("Write the seeded files' pick codes and addresses here."),
                                           QStringLiteral("file"));
    QCommandLineOption mKeyOption(QStringLiteral("m-key-file"), QStringLiteral("Read the client's M key from this file."),
                                  QStringLiteral("file"));
    QCommandLineOption summaryOption(QStringLiteral("request-summary"),
                                     QStringLiteral("Write the number of requests per route here when stopping."),
                                     QStringLiteral("file"));
    QCommandLineOption demoDriveOption(QStringLiteral("demo-drive"),
                                       QStringLiteral("Keep the drive in the data folder; seed the demo drive on the first run."));
    QCommandLineOption httpsRolesOption(QStringLiteral("https-roles"),
                                        QStringLiteral("Serve these host roles over https (comma-separated)."),
                                        QStringLiteral("roles"));
    QCommandLineOption offerUpdateOption(QStringLiteral("offer-update"),
                                         QStringLiteral("Offer an update to this version (a small signed package)."),
                                         QStringLiteral("version"));
    QCommandLineOption securityKeyOption(QStringLiteral("demo-security-key"),
                                         QStringLiteral("Give the demo user this security key (hidden mode)."), QStringLiteral("key"));
    parser.addOptions({portOption, separateOption, dataOption, envOption, autoConfirmOption, rateOption, sessionOption,
                       seedOption, seedListOption, seedPickCodesOption, mKeyOption, summaryOption, demoDriveOption, httpsRolesOption,
                       offerUpdateOption, securityKeyOption});
    parser.process(app);
    const bool demoDrive = parser.isSet(demoDriveOption);
    if (demoDrive && parser.value(dataOption).isEmpty()) {
        std::fprintf(stderr, "halvern-standin: --demo-drive needs --data\n");
        return 2;
    }

    std::optional<double> autoConfirmSeconds;
    if (parser.isSet(autoConfirmOption)) {
        bool ok = false;
        autoConfirmSeconds = parser.value(autoConfirmOption).toDouble(&ok);
        if (!ok || *autoConfirmSeconds < 0) {
            std::fprintf(stderr, "halvern-standin: --auto-confirm-qr needs a number of seconds\n");
            return 2;
        }
    }

    standin::VexoService::Options options;
    options.basePort = quint16(parser.value(portOption).toUInt());
    options.separatePorts = parser.isSet(separateOption);
    options.dataFolder = parser.value(dataOption);
    options.keepAliveSeconds = 5;
    // A client keeps more connections alive than 16 (its service requests, several download
    // sessions, idle ones kept for later): the next would wait for one of them to time out.
    options.workerThreads = 128;
    std::optional<QTemporaryDir> pageCertificatesHome; // the pages' authority without --data, removed at exit
    if (parser.isSet(httpsRolesOption)) {
        options.httpsRoles = parser.value(httpsRolesOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // An update package is fetched over https only: the offer serves the download host so.
        if (parser.isSet(offerUpdateOption) && !options.httpsRoles.contains(QStringLiteral("download")))
            options.httpsRoles << QStringLiteral("download");
        options.httpsRolesAddress = QStringLiteral("127.0.0.2");
        for (const QString &role : std::as_const(options.httpsRoles)) {
            if (!standin::VexoService::roles().contains(role)) {
                std::fprintf(stderr, "halvern-standin: --https-roles: no host role \"%s\"\n", qPrintable(role));
                return 2;
            }
        }
        if (options.dataFolder.isEmpty())
            pageCertificatesHome.emplace();
        const QString folder = (pageCertificatesHome ? pageCertificatesHome->path() : options.dataFolder)
                               + QStringLiteral("/page-certificates");
        const auto authority = standin::CertificateAuthority::create(folder);
        if (authority)
            options.certificate = authority->issue({options.httpsRolesAddress}, QStringLiteral("pages"));
        if (!options.certificate) {
            std::fprintf(stderr, "halvern-standin: could not make the pages' certificate in %s\n", qPrintable(folder));
            return 1;
        }
        std::fprintf(stderr, "halvern-standin: %s served over https; their certificate is issued by %s/authority.pem\n",
                     qPrintable(options.httpsRoles.join(QStringLiteral(", "))), qPrintable(folder));
    }
    standin::VexoService service(options);
    // Counted from the first request on: a client may start as soon as the addresses are out.
    auto tally = std::make_shared<RouteTally>();
    if (parser.isSet(summaryOption))
        service.setRequestObserver([tally](const standin::RecordedRequest &request) { tally->count(request); });
    if (!service.start()) {
        std::fprintf(stderr, "halvern-standin: could not listen on 127.0.0.1\n");
        return 1;
    }

    if (demoDrive) {
        QString error;
        const bool seeding = !QFile::exists(standin::DemoDrive::savedDrivePath(service));
        if (!standin::DemoDrive::open(service, &error)) {
            std::fprintf(stderr, "halvern-standin: %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "halvern-standin: %s the demo drive in %s\n", seeding ? "seeded" : "loaded",
                     qPrintable(standin::DemoDrive::savedDrivePath(service)));
        auto *saver = new QTimer(&app);
        QObject::connect(saver, &QTimer::timeout, &app, [&service] { standin::DemoDrive::save(service); });
        saver->start(2000);
    }

    if (autoConfirmSeconds) {
        standin::authStandin(service).setAutoConfirmQRAfter(std::chrono::milliseconds(qint64(*autoConfirmSeconds * 1000)));
        const standin::AuthUser demo = standin::AuthStandin::demoUser();
        std::fprintf(stderr, "halvern-standin: QR codes confirm themselves after %g s as %s (account %s)\n",
                     *autoConfirmSeconds, qPrintable(demo.userName), qPrintable(demo.account));
    }

    if (parser.isSet(offerUpdateOption)) {
        const QString version = parser.value(offerUpdateOption);
        const QByteArray package = QStringLiteral("Halvern %1: a package of the stand-in service, for trying the update window.\n")
                                       .arg(version)
                                       .toUtf8();
        // The package is a file of the drive, kept out of the user's sight (hidden), and made
        // anew on each start rather than once more beside the last one.
        const auto tree = standin::RemoteTree::of(service);
        const QString packageName = QStringLiteral("Halvern_%1.deb").arg(version);
        if (const auto earlier = tree->childNamed(QStringLiteral("0"), packageName, false))
            tree->purge(*earlier);
        const standin::PublishedUpdate update = standin::publishUpdatePackage(service, version, 0, package);
        tree->update(update.fileID, [](standin::RemoteEntry &e) { e.hidden = true; });
        std::fprintf(stderr, "halvern-standin: offering the update %s at %s\n", qPrintable(version), qPrintable(update.url));
    }
    if (parser.isSet(securityKeyOption)) {
        standin::hiddenModeStandin(service).setSecurityKey(standin::AuthStandin::demoUser().userID, parser.value(securityKeyOption));
        std::fprintf(stderr, "halvern-standin: the demo user's security key is set (hidden mode)\n");
    }

    if (parser.isSet(rateOption))
        standin::uploadStandin(service).setUploadRateLimit(parser.value(rateOption).toLongLong());
    if (parser.isSet(sessionOption)) {
        const QString userID = standin::AuthStandin::demoUser().userID;
        const QString cookie = standin::authStandin(service).openSession(userID);
        QSaveFile file(parser.value(sessionOption));
        file.setDirectWriteFallback(false);
        if (cookie.isEmpty() || !file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "halvern-standin: could not write the demo session\n");
            return 1;
        }
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(userID.toUtf8() + '\n' + cookie.toUtf8() + '\n');
        file.commit();
    }

    QStringList seeded;
    if (parser.isSet(seedOption)) {
        const QString spec = parser.value(seedOption);
        const qsizetype colon = spec.indexOf(QLatin1Char(':'));
        auto tree = standin::RemoteTree::of(service);
        auto host = standin::DownloadHost::of(service);
        const QString folder = tree->addFolder(QStringLiteral("0"), colon > 0 ? spec.left(colon) : QStringLiteral("Seed"));
        QStringList addresses, pickCodes;
        quint32 seed = 1;
        for (const QString &group : spec.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = group.split(QLatin1Char('x'));
            const qint64 count = parts.value(0).toLongLong();
            const qint64 bytes = parts.value(1).toLongLong();
            for (qint64 i = 0; i < count; ++i, ++seed) {
                const QString id = host->addFile(folder, QStringLiteral("file-%1-%2.bin").arg(bytes).arg(i, 5, 10, QLatin1Char('0')),
                                                 bytes, seed);
                addresses << host->addressOf(id);
                pickCodes << tree->entry(id)->pickCode + QLatin1Char(' ') + addresses.last();
            }
        }
        seeded << QStringLiteral("HALVERN_SEED_FOLDER_PICKCODE=%1").arg(tree->entry(folder)->pickCode);
        if (parser.isSet(seedListOption)) {
            QSaveFile list(parser.value(seedListOption));
            if (list.open(QIODevice::WriteOnly)) {
                list.write(addresses.join(QLatin1Char('\n')).toUtf8() + '\n');
                list.commit();
            }
        }
        if (parser.isSet(seedPickCodesOption)) {
            QSaveFile list(parser.value(seedPickCodesOption));
            if (list.open(QIODevice::WriteOnly)) {
                list.write(pickCodes.join(QLatin1Char('\n')).toUtf8() + '\n');
                list.commit();
            }
        }
    }
    if (parser.isSet(mKeyOption)) {
        if (const auto tree = standin::RemoteTree::of(service))
            tree->setMKeyFile(parser.value(mKeyOption));
    }
    // Seeded: from here on the drive changes as a person uses it.
    if (const auto tree = standin::RemoteTree::of(service))
        tree->stampWithWallClock();

    // The object store: its https host and the host map that reaches it here.
    QStringList env = service.environment();
    const standin::UploadStandin &upload = standin::uploadStandin(service);
    env.removeIf([](const QString &line) { return line.startsWith(QLatin1String("HALVERN_HOST_OSS=")); });
    env += upload.environment();
    // The client asks for pictures over https: the users' avatars come from the object store's
    // https host, whose authority the run command trusts.
    standin::authStandin(service).setAvatarBase(QStringLiteral("https://avatars.%1").arg(upload.endpointHost()));
    env += seeded;
    if (!options.httpsRolesAddress.isEmpty())
        env << QStringLiteral("HALVERN_SERVICE_DOMAIN=%1").arg(options.httpsRolesAddress);
    std::fprintf(stderr, "halvern-standin: the object store's certificate is issued by %s/upload-certificates/authority.pem\n",
                 qPrintable(service.state().dataFolder));
    if (parser.isSet(envOption)) {
        QSaveFile file(parser.value(envOption));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(env.join(QLatin1Char('\n')).toUtf8() + '\n');
            file.commit();
        }
    }
    for (const QString &line : env)
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);

    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    // The summary is also written as it grows, for a script that waits for a request to come.
    if (parser.isSet(summaryOption)) {
        auto *summaryTimer = new QTimer(&app);
        QObject::connect(summaryTimer, &QTimer::timeout, &app, [tally, path = parser.value(summaryOption)] {
            writeRequestSummary(tally->counts(), path);
        });
        summaryTimer->start(1000);
    }
    const int rc = app.exec();
    service.stop();
    if (parser.isSet(summaryOption))
        writeRequestSummary(tally->counts(), parser.value(summaryOption));
    if (demoDrive)
        standin::DemoDrive::save(service);
    return rc;
}
