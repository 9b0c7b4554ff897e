// The client half of folder_download_vs_curl.sh: downloads the stand-in's seeded folder with the
// download manager, as the application does, and prints one line of results:
//
//   files=<n> seconds=<s> status=<final status> list_writes=<n> list_write_ms=<total>/<max>
//   resume_writes=<n> resume_write_ms=<total>/<max>
//
// A write's duration runs from its first byte to the sync of its folder. Reads the hosts from the
// environment (the stand-in's env file), the folder's pick code from HALVERN_SEED_FOLDER_PICKCODE,
// and writes its M key to HALVERN_BENCH_MKEY_FILE for the stand-in to read. With
// HALVERN_BENCH_FOLDER_TASKS=n (default 1) it downloads the folder n times at once, as n folder
// tasks into <destination>-1 ... <destination>-n: files counts the children of all of them, and
// status is the first task's that did not complete (4 when all did). With
// HALVERN_BENCH_THREAD_CPU=1 it also writes, to standard error, the CPU seconds of each of its
// threads still alive at the end (the URL session threads, the main thread, the pool's workers):
// which thread a run's CPU went to.
//
//   folder_download_client --address-requests <pick codes> <config prefix> <workers> <folder>
//
// writes, for the curl run that does what the client must (the folder listed, then each child's
// address asked and its download), the curl config <config prefix>.listing: the client's two
// listing requests of the folder (its folders, then its files, with the same EC token and login
// cookie), and <workers> curl configs <config prefix>-<k>.cfg: the children of the stand-in's
// --seed-pick-codes file dealt in turn, each as the client's address request (the same M-encoded
// form body and login cookie) followed by the download of the address into <folder>. It writes
// the M key as a client run does; the bodies are valid while the stand-in holds that key.
#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "net/AFCryptoUtility.h"
#include "platform/percent_encoding.h"
#include "platform/allocator.h"
#include "platform/log_output.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

// Durations of the atomic writes seen through their step hook (one writer at a time per hook).
struct WriteTimes {
    std::mutex mutex;
    QElapsedTimer started;
    qint64 count = 0;
    qint64 totalNs = 0;
    qint64 maxNs = 0;

    std::function<bool(platform::AtomicWriteStep)> hook()
    {
        return [this](platform::AtomicWriteStep step) {
            std::lock_guard<std::mutex> lock(mutex);
            if (step == platform::AtomicWriteStep::Write) {
                started.start();
            } else if (step == platform::AtomicWriteStep::SyncFolder && started.isValid()) {
                const qint64 ns = started.nsecsElapsed();
                ++count;
                totalNs += ns;
                maxNs = std::max(maxNs, ns);
                started.invalidate();
            }
            return false;
        };
    }
};

// The manager's delegate, as the application always has one (its transfer page); this one draws
// nothing but has the run's end looked for as soon as the manager reports a change. Without a
// delegate the manager keeps posting notices that one is needed.
class QuietDelegate : public AFTransferManagerDelegate {
public:
    std::function<void()> check;
    void transferManagerDidUpdateTask(AFTransferManager *, const AFTransferTaskPtr &) override { look(); }
    void transferManagerDidCompleteTask(AFTransferManager *, const AFTransferTaskPtr &) override { look(); }
    void transferManagerDidFailTask(AFTransferManager *, const AFTransferTaskPtr &, const platform::Error &) override { look(); }

private:
    void look()
    {
        if (check)
            check();
    }
};

const char kCookie[] = "UID=42_a1; CID=c1; SEID=s1; KID=k1";

// Quotes a value for a curl config file.
QByteArray quoted(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + bytes + '"';
}

// "thread <id> <name> user=<s> system=<s>" for each thread of the process, to standard error.
void printThreadCPU()
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    QDirIterator threads(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (threads.hasNext()) {
        const QString folder = threads.next();
        QFile stat(folder + QStringLiteral("/stat"));
        QFile comm(folder + QStringLiteral("/comm"));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The fields after the name (which may hold spaces), from the state on: utime and stime are
        // the 12th and 13th of them.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        std::fprintf(stderr, "thread %s %s user=%.2f system=%.2f\n", qPrintable(QDir(folder).dirName()),
                     comm.readAll().trimmed().constData(), fields[11].toDouble() / tick, fields[12].toDouble() / tick);
    }
}

// The folder's listing as the client asks for it: its folders, then its files, each one page of
// 5,000 with the query's EC token added.
bool writeListingRequests(const QString &pickCode, const QString &path)
{
    QByteArray config;
    for (const char *endpoint : {"/os_mac/ufile/downfolders", "/os_mac/ufile/downfiles"}) {
        const QString query = QStringLiteral("pickcode=%1&per_page=5000&page=1")
                                  .arg(QString::fromLatin1(platform::percentEncode(pickCode)));
        QString token;
        if (!AFNetworkManager::sharedManager()->encryptWithECVexo(query.toUtf8(), &token) || token.isEmpty())
            return false;
        const QString address = AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QString::fromLatin1(endpoint)) + u'?'
                                + query + QStringLiteral("&k_ec=") + QString::fromLatin1(platform::percentEncode(token));
        if (!config.isEmpty())
            config += "next\n";
        config += "url = " + quoted(address) + "\ncookie = " + quoted(QString::fromLatin1(kCookie))
                  + "\noutput = \"/dev/null\"\n";
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(config) == config.size();
}

int writeAddressRequests(const QString &pickCode, const QString &pickCodesPath, const QString &prefix, int workers,
                         const QString &folder)
{
    QFile input(pickCodesPath);
    if (workers < 1 || !input.open(QIODevice::ReadOnly) || !writeListingRequests(pickCode, prefix + QStringLiteral(".listing")))
        return 2;
    const QString address = AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/ufile/downurl"));
    QList<QByteArray> configs(workers);
    int index = 0;
    while (!input.atEnd()) {
        const QList<QByteArray> fields = input.readLine().trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("pickcode"), QString::fromUtf8(fields[0])},
                                                          {QStringLiteral("app_ver"), QStringLiteral("1.0")}})
                                    .toJson(QJsonDocument::Compact);
        const std::optional<QByteArray> encoded = AFCryptoUtility::mVexoEncode(json);
        if (!encoded)
            return 2;
        QByteArray &config = configs[index % workers];
        ++index;
        const auto option = [&config](const char *name, const QString &value) {
            config += QByteArray(name) + " = " + quoted(value) + '\n';
        };
        if (!config.isEmpty())
            config += "next\n";
        option("url", address);
        option("data", QStringLiteral("data=") + QString::fromLatin1(platform::percentEncode(QString::fromUtf8(*encoded))));
        option("header", QStringLiteral("Content-Type: application/x-www-form-urlencoded"));
        option("cookie", QString::fromLatin1(kCookie));
        option("output", QStringLiteral("/dev/null"));
        config += "next\n";
        option("url", QString::fromUtf8(fields[1]));
        option("cookie", QStringLiteral("dl_token=") + QString::fromUtf8(fields[0]));
        option("output", QStringLiteral("%1/%2.bin").arg(folder).arg(index));
    }
    for (int k = 0; k < workers; ++k) {
        QFile file(QStringLiteral("%1-%2.cfg").arg(prefix).arg(k + 1));
        if (!file.open(QIODevice::WriteOnly) || file.write(configs[k]) != configs[k].size())
            return 2;
    }
    return index > 0 ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts.
    platform::keepStreamingBuffersInHeap();
    platform::installBufferedLogOutput();
    QCoreApplication app(argc, argv);
    const QString pickCode = qEnvironmentVariable("HALVERN_SEED_FOLDER_PICKCODE");
    const QString keyFile = qEnvironmentVariable("HALVERN_BENCH_MKEY_FILE");
    const QString destination = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + QStringLiteral("/folder");
    if (pickCode.isEmpty() || keyFile.isEmpty() || !AFCryptoUtility::mVexoEncode("key")) {
        std::fprintf(stderr, "needs HALVERN_SEED_FOLDER_PICKCODE, HALVERN_BENCH_MKEY_FILE and the M codec\n");
        return 2;
    }
    {
        QFile key(keyFile);
        if (!key.open(QIODevice::WriteOnly))
            return 2;
        key.write(AFCryptoUtility::currentMKey().toLatin1());
    }
    QThread::msleep(300); // the stand-in looks for the key every 50 ms
    if (argc == 6 && qstrcmp(argv[1], "--address-requests") == 0)
        return writeAddressRequests(pickCode, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]),
                                    QString::fromLocal8Bit(argv[5]));

    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("42"));
    user->setCookie(QString::fromLatin1(kCookie));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    WriteTimes listWrites, resumeWrites;
    AFFolderDownloadScheduler::Options schedulerOptions;
    schedulerOptions.failResumeWriteStep = resumeWrites.hook();
    auto scheduler = std::make_shared<AFFolderDownloadScheduler>(schedulerOptions);
    AFTransferManager::Options options;
    options.failWriteStep = listWrites.hook();
    options.folderScheduler = scheduler;
    auto manager = AFTransferManager::create(options);
    const auto delegate = std::make_shared<QuietDelegate>();
    manager->setDelegate(delegate);

    QElapsedTimer clock;
    clock.start();
    const int taskCount = std::max(1, qEnvironmentVariableIntValue("HALVERN_BENCH_FOLDER_TASKS"));
    QList<AFTransferTaskPtr> tasks;
    for (int i = 1; i <= taskCount; ++i) {
        const QString folder = taskCount == 1 ? destination : destination + QStringLiteral("-%1").arg(i);
        AFTransferTaskPtr task = manager->addFolderDownloadTaskWithName(QStringLiteral("Bench"), pickCode, folder);
        if (!task)
            return 2;
        tasks.append(task);
    }
    for (const AFTransferTaskPtr &task : std::as_const(tasks))
        manager->startTask(task);
    QTimer poll;
    bool ended = false;
    const auto hasEnded = [](const AFTransferTaskPtr &task) {
        const qint64 status = task->status();
        return status == AFTransferTask::Completed || status == AFTransferTask::Failed
               || status == AFTransferTask::PartiallyCompleted;
    };
    const auto checkEnd = [&] {
        if (ended || !std::all_of(tasks.cbegin(), tasks.cend(), hasEnded))
            return;
        ended = true;
        qint64 status = AFTransferTask::Completed;
        qint64 files = 0;
        for (const AFTransferTaskPtr &task : std::as_const(tasks)) {
            files += task->completedChildCount();
            if (status == AFTransferTask::Completed)
                status = task->status();
        }
        poll.stop();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        manager->waitForPendingSaves(std::chrono::seconds(30));
        scheduler->waitUntilIdle();
        std::printf("files=%lld seconds=%.3f status=%lld list_writes=%lld list_write_ms=%.1f/%.1f "
                    "resume_writes=%lld resume_write_ms=%.1f/%.1f\n",
                    static_cast<long long>(files), seconds, static_cast<long long>(status),
                    static_cast<long long>(listWrites.count), double(listWrites.totalNs) / 1e6,
                    double(listWrites.maxNs) / 1e6, static_cast<long long>(resumeWrites.count),
                    double(resumeWrites.totalNs) / 1e6, double(resumeWrites.maxNs) / 1e6);
        std::fflush(stdout);
        if (qEnvironmentVariableIntValue("HALVERN_BENCH_THREAD_CPU") == 1)
            printThreadCPU();
        QCoreApplication::exit(status == AFTransferTask::Completed ? 0 : 1);
    };
    delegate->check = checkEnd;
    // Also looked for on a timer, in case the end comes without a report.
    QObject::connect(&poll, &QTimer::timeout, checkEnd);
    poll.start(20);
    return app.exec();
}
