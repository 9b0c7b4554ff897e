// The client half of contacts_backup_vs_curl.sh: backs up the address book of the contacts folder
// (the preference AFBackupContactsFolder, else <data home>/contacts) into the stand-in with the
// backup manager, `runs` times over (2 by default), and prints one line per run:
//
//   run=<i> contacts=<n> seconds=<start to completed> rss_kib=<resident set after the run> outcome=<complete|fail>
//
// Reads the hosts from the environment (the stand-in's env file) and signs in from
// HALVERN_BENCH_SESSION and HALVERN_BENCH_CA.
//
//   contacts_backup_client [runs]
#include "backup/AFBackupManager.h"
#include "bench/bench_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

class Runs : public AFBackupManagerDelegate {
public:
    Runs(std::shared_ptr<AFBackupManager> manager, int runs) : m_manager(std::move(manager)), m_runs(runs) {}

    void start()
    {
        m_outcome = QStringLiteral("none");
        m_clock.start();
        const AFBackupItemPtr contacts = m_manager->backupItems().first();
        contacts->setSelected(true);
        m_manager->startBackupWithItems({contacts});
    }

    void backupManagerDidCompleteBackupForItem(AFBackupManager &, const AFBackupItemPtr &item) override
    {
        m_seconds = double(m_clock.nsecsElapsed()) / 1e9;
        m_outcome = QStringLiteral("complete");
        m_contacts = item->totalSize().value_or(0) / 1024;
    }

    void backupManagerDidFailBackupForItem(AFBackupManager &, const AFBackupItemPtr &, const platform::OptionalError &error) override
    {
        m_seconds = double(m_clock.nsecsElapsed()) / 1e9;
        m_outcome = QStringLiteral("fail");
        std::fprintf(stderr, "failed: %s\n", qPrintable(error ? error->localizedDescription : QString()));
    }

    void backupManagerDidCompleteAllBackups(AFBackupManager &) override
    {
        std::printf("run=%d contacts=%lld seconds=%.3f rss_kib=%lld outcome=%s\n", ++m_done, static_cast<long long>(m_contacts),
                    m_seconds, static_cast<long long>(residentKiB()), qPrintable(m_outcome));
        std::fflush(stdout);
        if (m_outcome != QLatin1String("complete"))
            return QCoreApplication::exit(1);
        if (m_done == m_runs)
            return QCoreApplication::exit(0);
        start();
    }

private:
    std::shared_ptr<AFBackupManager> m_manager;
    int m_runs = 1;
    int m_done = 0;
    QElapsedTimer m_clock;
    double m_seconds = 0;
    qint64 m_contacts = 0;
    QString m_outcome;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::signInFromEnvironment()) {
        std::fprintf(stderr, "contacts_backup_client [runs] (needs HALVERN_BENCH_SESSION and HALVERN_BENCH_CA)\n");
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 2;
    auto manager = AFBackupManager::create();
    auto delegate = std::make_shared<Runs>(manager, runs);
    manager->setDelegate(delegate);
    QMetaObject::invokeMethod(&app, [&] { delegate->start(); }, Qt::QueuedConnection);
    return app.exec();
}
