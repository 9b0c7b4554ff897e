// halvern-standin: the stand-in Vexo service for local runs.
//
//   halvern-standin [--port N] [--separate-ports] [--data DIR] [--env-file FILE]
//
// Prints one "HALVERN_HOST_<ROLE>=<address>" line per host role (and writes them to the
// env file when asked), then serves until SIGINT or SIGTERM.
#include "tools/standin/service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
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
    parser.addOptions({portOption, separateOption, dataOption, envOption});
    parser.process(app);

    standin::VexoService::Options options;
    options.basePort = quint16(parser.value(portOption).toUInt());
    options.separatePorts = parser.isSet(separateOption);
    options.dataFolder = parser.value(dataOption);
    standin::VexoService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "halvern-standin: could not listen on 127.0.0.1\n");
        return 1;
    }

    const QStringList env = service.environment();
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
    const int rc = app.exec();
    service.stop();
    return rc;
}
