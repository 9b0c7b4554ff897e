// The client side of bench/oss_upload_vs_curl.sh, run under GNU time against a halvern-standin
// process started by the script.
//
//   oss_upload_client bridge FILE KEY   uploads FILE through the object-store bridge's parallel road
//                                       (4 parts in flight) and prints "seconds bytes"
//   oss_upload_client put FILE KEY      one whole-object PUT through the object-storage client
//   oss_upload_client parts FILE KEY    1 MiB parts through the client alone, HALVERN_BENCH_PARTS at a time
//   oss_upload_client operation FILE    uploads FILE into the drive through the single-file upload
//                                       operation (16 MiB parts, one at a time) and prints
//                                       "hashSeconds partSeconds totalSeconds bytes parts partsOnlySeconds"
//                                       (partSeconds: everything after the hash; partsOnlySeconds: the
//                                       parts alone, first answer to last scaled to all parts)
//   oss_upload_client sign-put KEY      prints the URL and headers of one signed whole-object PUT,
//                                       one per line, for curl
//
// Reads the stand-in's host addresses from the environment (HALVERN_HOST_*, HALVERN_HOST_MAP),
// the object store's authority from HALVERN_BENCH_CA and the demo session ("user id" and "cookie"
// lines) from HALVERN_BENCH_SESSION.
#include "bench/bench_session.h"
#include "net/AFNetworkManager.h"
#include "platform/file_util.h"
#include "upload/AFAliyunOSSBridge.h"
#include "upload/AFOSSClient.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFVexoUploadAPI.h"
#include "net/AFNetTestSeams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

// Prints to standard error, so standard output carries result figures only. It returns 1 so that a
// function can end with `return fail(...)`. The callbacks ignore that value and end the event loop
// themselves.
int fail(const QString &message)
{
    std::fprintf(stderr, "oss_upload_client: %s\n", qPrintable(message));
    return 1;
}

// The default applies only when the variable is not set at all; a variable set to an empty string
// gives an empty bucket name.
QString bucketName() { return qEnvironmentVariable("HALVERN_BENCH_BUCKET", QStringLiteral("halvern-standin")); }

// Starts the upload, then waits in the event loop until a callback calls exit(). The exit status
// comes from `status`, which stays 1 unless the whole upload succeeds, and not from the value
// exec() returns.
int uploadThroughBridge(const QString &path, const QString &key)
{
    const auto bridge = AFAliyunOSSBridge::sharedBridge();
    // An unset, non-numeric or zero HALVERN_BENCH_PARTS reads as 0, and a negative one also fails
    // the test, so all of these give 4 parts in flight.
    bridge->setMaxConcurrentPartUploads(qEnvironmentVariableIntValue("HALVERN_BENCH_PARTS") > 0 ? qEnvironmentVariableIntValue("HALVERN_BENCH_PARTS") : 4);
    QElapsedTimer clock;
    // Started before the initiating request, so the printed time covers that round trip as well as
    // the parts.
    clock.start();
    int status = 1;
    // The callbacks refer to this function's locals. That holds because the function does not
    // return until the event loop below has ended, so a return before exec() would leave them
    // dangling.
    bridge->initiateMultipartUpload(key, bucketName(), [&, bridge](const std::optional<QString> &uploadId,
                                                                   const platform::OptionalError &error) {
        if (!uploadId) {
            fail(QStringLiteral("initiate: %1").arg(error ? error->localizedDescription : QString()));
            return QCoreApplication::exit(1);
        }
        bridge->doMultipartUpload(path, key, bucketName(), *uploadId, 1, {}, nullptr,
                                  [&](bool success, const std::optional<QStringList> &, const platform::OptionalError &error) {
                                      if (!success) {
                                          fail(QStringLiteral("upload: %1").arg(error ? error->localizedDescription : QString()));
                                          return QCoreApplication::exit(1);
                                      }
                                      status = 0;
                                      std::printf("%.3f %lld\n", double(clock.nsecsElapsed()) / 1e9,
                                                  static_cast<long long>(QFile(path).size()));
                                      QCoreApplication::exit(0);
                                  });
    });
    QCoreApplication::exec();
    return status;
}

// One whole-object PUT through the object-storage client (the URL session's own pace).
int putThroughClient(const QString &path, const QString &key)
{
    const auto bridge = AFAliyunOSSBridge::sharedBridge();
    // Must come before ossClient() is asked for; the client is then checked for null together with
    // the file.
    bridge->setupWithTokenURL(std::nullopt, std::nullopt);
    const auto client = bridge->ossClient();
    QFile file(path);
    if (!client || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("no client or no file"));
    // The whole file is in memory before the clock starts, so reading the disk is not part of the
    // figure.
    const QByteArray data = file.readAll();
    QElapsedTimer clock;
    clock.start();
    int status = 1;
    client->putObject(bucketName(), key, data, nullptr,
                      [&](const std::optional<QMap<QString, QString>> &fields, const platform::OptionalError &error) {
                          // Hands the result to the application object's thread, where the event
                          // loop runs, so status, the output and exit() are dealt with there. The
                          // two results are captured by value, because the references given to the
                          // callback need not outlive it; the locals can go by reference while
                          // exec() holds this frame.
                          QMetaObject::invokeMethod(QCoreApplication::instance(), [&, fields, error] {
                              if (!fields) {
                                  fail(QStringLiteral("put: %1").arg(error ? error->localizedDescription : QString()));
                                  return QCoreApplication::exit(1);
                              }
                              status = 0;
                              std::printf("%.3f %lld\n", double(clock.nsecsElapsed()) / 1e9, static_cast<long long>(data.size()));
                              QCoreApplication::exit(0);
                          });
                      });
    QCoreApplication::exec();
    return status;
}

// The object-storage client alone: 1 MiB parts of FILE, HALVERN_BENCH_PARTS at a time, no bridge.
int partsThroughClient(const QString &path, const QString &key)
{
    // Runs `inFlight` independent chains over one shared part counter. Each finished part starts
    // the next from its own callback, so the number in flight stays constant until the parts run
    // out.
    const auto bridge = AFAliyunOSSBridge::sharedBridge();
    bridge->setupWithTokenURL(std::nullopt, std::nullopt);
    const auto client = bridge->ossClient();
    QFile file(path);
    if (!client || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("no client or no file"));
    const QByteArray data = file.readAll();
    // Unset or invalid gives 1 part at a time here, unlike the bridge mode, which falls back to 4.
    const int inFlight = std::max(1, qEnvironmentVariableIntValue("HALVERN_BENCH_PARTS"));
    // Rounds up so that a short tail gets its own part: with a part size of 4, 10 bytes give (10 +
    // 3) / 4 = 3 parts, and 8 bytes give 11 / 4 = 2.
    const qint64 partCount = (data.size() + AFAliyunOSSBridge::kPartSize - 1) / AFAliyunOSSBridge::kPartSize;
    QElapsedTimer clock;
    int status = 1;
    client->initiateMultipartUpload(bucketName(), key, QStringLiteral("application/octet-stream"),
                                    [&](const std::optional<QString> &uploadId, const platform::OptionalError &) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&, uploadId] {
            if (!uploadId)
                return QCoreApplication::exit(1);
            // Started only once the upload id is known, so this figure leaves out the initiating
            // request that the bridge mode counts.
            clock.start();
            // Parts handed out and parts answered are counted separately, since answers may arrive
            // in a different order from the sends. Both are atomic so that callbacks on different
            // threads can share them.
            auto next = std::make_shared<std::atomic<qint64>>(0);
            auto done = std::make_shared<std::atomic<qint64>>(0);
            // Allocated empty first, because the function assigned to it captures this pointer in
            // order to call itself again.
            auto send = std::make_shared<std::function<void()>>();
            *send = [&, uploadId, next, done, send] {
                // fetch_add returns the old value, so part numbers start at 1 and no two calls get
                // the same one.
                const qint64 n = next->fetch_add(1) + 1;
                // A chain ends here once the parts have run out. With 3 parts and 2 in flight, the
                // chains take parts 1 and 2, the first to finish takes 3, and the other draws 4
                // and stops.
                if (n > partCount)
                    return;
                // Part n starts at byte (n - 1) * kPartSize, so part 1 starts at 0. mid() cuts the
                // last part off at the end of the data.
                client->uploadPart(bucketName(), key, *uploadId, int(n),
                                   data.mid((n - 1) * AFAliyunOSSBridge::kPartSize, AFAliyunOSSBridge::kPartSize), nullptr,
                                   [&, done, send](const std::optional<QString> &eTag, const platform::OptionalError &) {
                                       // A part without an ETag stops the process at once. If it
                                       // were merely skipped, `done` would never reach partCount
                                       // and the event loop would go on waiting.
                                       if (!eTag)
                                           std::abort();
                                       // Just one callback sees the count reach partCount, so the
                                       // result is printed once, whichever part happens to be
                                       // answered last. The time ends with that answer.
                                       if (done->fetch_add(1) + 1 == partCount) {
                                           QMetaObject::invokeMethod(QCoreApplication::instance(), [&] {
                                               status = 0;
                                               std::printf("%.3f %lld\n", double(clock.nsecsElapsed()) / 1e9,
                                                           static_cast<long long>(data.size()));
                                               QCoreApplication::exit(0);
                                           });
                                           return;
                                       }
                                       (*send)();
                                   });
            };
            // Starts the chains. Any beyond the number of parts return at once.
            for (int i = 0; i < inFlight; ++i)
                (*send)();
        });
    });
    QCoreApplication::exec();
    return status;
}

// Fetches temporary credentials and signs with them, but does not send the PUT itself. The address
// is printed first and the headers follow.
int signPut(const QString &key)
{
    int status = 1;
    AFVexoUploadAPI::sharedAPI()->getOSSSTSCredentialsWithCompletion([&](const std::optional<QVariantMap> &credentials,
                                                                        const platform::OptionalError &error) {
        if (!credentials) {
            fail(QStringLiteral("credentials: %1").arg(error ? error->localizedDescription : QString()));
            return QCoreApplication::exit(1);
        }
        // Kept in one variable because the Date header and the signed date must be the same
        // string.
        const QString date = AFVexoUploadAPI::currentGMTDateString();
        AFVexoUploadAPI::Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")},
                                         {QStringLiteral("Date"), date},
                                         {QStringLiteral("x-oss-security-token"), credentials->value("SecurityToken").toString()}};
        // Signs the headers gathered so far, the security token included, so these must not change
        // between here and the printing.
        const auto signature = AFVexoUploadAPI::generateOSSSignatureWithMethod(
            QStringLiteral("PUT"), QString(), headers.value("Content-Type"), date, headers, bucketName(), key, {},
            credentials->value("AccessKeySecret").toString());
        const auto address = AFVexoUploadAPI::objectAddress(bucketName(), key, {});
        if (!signature || !address) {
            fail(QStringLiteral("cannot sign"));
            return QCoreApplication::exit(1);
        }
        // Added after signing, as its value contains the signature.
        headers.insert(QStringLiteral("Authorization"),
                       QStringLiteral("OSS %1:%2").arg(credentials->value("AccessKeyId").toString(), *signature));
        std::printf("%s\n", qPrintable(*address));
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            std::printf("%s: %s\n", qPrintable(it.key()), qPrintable(it.value()));
        status = 0;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    return status;
}

} // namespace

// The single-file upload operation on FILE: hashing (with its main-queue progress), then the parts.
int uploadThroughOperation(const QString &path)
{
    auto task = AFTransferTask::uploadTaskWithName(QFileInfo(path).fileName(), path, QStringLiteral("0"));
    task->setTotalSize(QFileInfo(path).size());
    auto operation = AFSingleThreadUploadOperation::initWithTask(task);
    operation->setMaxSegments(5000);
    QElapsedTimer clock;
    clock.start();
    // -1 means the hash is not finished; both blocks below test for it.
    qint64 hashedAt = -1;
    // When each part's answer came (the operation reports once a part is stored).
    QList<qint64> partsStoredAt;
    qint64 lastTransferred = 0;
    int status = 1;
    operation->setProgressBlock([&](qint64 transferred, qint64, double) {
        // Records a time only when the count has grown since the last report and hashing is over,
        // so a repeated report adds no entry.
        if (transferred > lastTransferred && hashedAt >= 0)
            partsStoredAt << clock.nsecsElapsed();
        lastTransferred = transferred;
    });
    operation->setStatusBlock([&](qint64 taskStatus, const platform::OptionalError &error) {
        // The end of hashing is taken from the first Running report at which the operation has its
        // SHA-1 while the task's is still empty. The last condition keeps later reports from
        // moving the time.
        if (taskStatus == AFTransferTask::Running && task->fileSHA1().isEmpty() && !operation->fileSHA1().isEmpty() && hashedAt < 0)
            hashedAt = clock.nsecsElapsed();
        if (taskStatus == AFTransferTask::Completed) {
            status = 0;
            const double total = double(clock.nsecsElapsed()) / 1e9;
            const double hash = double(hashedAt) / 1e9;
            // The parts alone, from the first answer to the last, scaled to all of them.
            const qsizetype stored = partsStoredAt.size();
            // The time from first to last answer covers one part fewer than were stored, hence the
            // scaling: 5 answers at 2, 3, 4, 5 and 6 seconds span 4 seconds, and 4 * 5 / 4 = 5
            // seconds for all five. With fewer than two answers there is no span, and 0 is
            // printed.
            const double parts = stored > 1 ? double(partsStoredAt.last() - partsStoredAt.first()) / 1e9 * double(stored)
                                                  / double(stored - 1)
                                            : 0.0;
            std::printf("%.3f %.3f %.3f %lld %lld %.3f\n", hash, total - hash, total, static_cast<long long>(task->totalSize()),
                        static_cast<long long>(operation->totalSegments()), parts);
            QCoreApplication::exit(0);
        } else if (taskStatus == AFTransferTask::Failed) {
            fail(QStringLiteral("operation: %1").arg(error ? error->localizedDescription : QString()));
            QCoreApplication::exit(1);
        }
    });
    // Started after both blocks are set, so that no early report is missed.
    operation->start();
    QCoreApplication::exec();
    return status;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (!bench::signInFromEnvironment())
        return fail(QStringLiteral("HALVERN_BENCH_SESSION and HALVERN_BENCH_CA must name readable files"));
    // Stays 2 when no mode matches, as the value of fail() is dropped there. A wrong command line
    // can thus be told from a failed sign-in or upload, which gives 1.
    int status = 2;
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("bridge"))
        status = uploadThroughBridge(arguments.at(2), arguments.at(3));
    else if (arguments.size() == 4 && arguments.at(1) == QLatin1String("parts"))
        status = partsThroughClient(arguments.at(2), arguments.at(3));
    else if (arguments.size() == 4 && arguments.at(1) == QLatin1String("put"))
        status = putThroughClient(arguments.at(2), arguments.at(3));
    else if (arguments.size() == 3 && arguments.at(1) == QLatin1String("operation"))
        status = uploadThroughOperation(arguments.at(2));
    else if (arguments.size() == 3 && arguments.at(1) == QLatin1String("sign-put"))
        status = signPut(arguments.at(2));
    else
        fail(QStringLiteral("usage: oss_upload_client bridge FILE KEY | sign-put KEY"));
    // The clients and their sessions go while the application object is still there.
    AFUploadEngineStartFresh();
    AFNetTestSeams::restartSharedInstances();
    std::fflush(stdout);
    return status;
}
