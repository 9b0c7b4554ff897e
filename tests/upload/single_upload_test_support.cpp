/*
 * Creates single-file upload tasks and operations, logs what the operations report, and works out
 * from the store's recorded requests what was really sent. The operation's blocks append to a
 * shared OperationLog, and waitForOutcome polls that log while it spins the main loop. The request
 * helpers tell the kinds of request apart by method and query item. runProbe polls a child process
 * in the same way and collects its output.
 */
#include "tests/upload/single_upload_test_support.h"

#include "tests/support/main_loop.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

namespace uploadtest {

QList<double> OperationLog::partFractions() const
{
    QList<double> fractions;
    for (const Progress &p : progress) {
        if (p.transferred > 0)
            fractions << p.fraction;
    }
    return fractions;
}

void SingleUploadTest::SetUp()
{
    BridgeTest::SetUp();
}

std::shared_ptr<AFTransferTask> SingleUploadTest::taskFor(const QString &path, const QString &taskID)
{
    auto task = AFTransferTask::uploadTaskWithName(QFileInfo(path).fileName(), path, QStringLiteral("0"));
    // Taken from the disk, so the file has to exist with its final size by now; QFileInfo gives 0
    // for a missing file.
    task->setTotalSize(QFileInfo(path).size());
    if (!taskID.isEmpty())
        task->setTaskID(taskID);
    return task;
}

SingleUploadTest::OperationPtr SingleUploadTest::operationFor(const std::shared_ptr<AFTransferTask> &task,
                                                              const std::shared_ptr<OperationLog> &log, Hook onStatus,
                                                              Hook onProgress)
{
    auto operation = AFSingleThreadUploadOperation::initWithTask(task);
    // The operation keeps the blocks, so a strong pointer captured in them would form a cycle and
    // the operation would never be freed.
    std::weak_ptr<AFSingleThreadUploadOperation> weak = operation;
    operation->setStatusBlock([log, weak, onStatus](qint64 status, const platform::OptionalError &error) {
        // Status and error are appended together, so equal indexes in the two lists belong to one
        // report. Both are in the log before the hook runs, and they are logged even when the
        // operation is already gone.
        log->statuses << status;
        log->errors << error;
        if (auto op = weak.lock(); op && onStatus)
            onStatus(*op, *log);
    });
    operation->setProgressBlock([log, weak, onProgress](qint64 transferred, qint64 total, double fraction) {
        log->progress << OperationLog::Progress{transferred, total, fraction};
        if (auto op = weak.lock(); op && onProgress)
            onProgress(*op, *log);
    });
    return operation;
}

bool SingleUploadTest::waitForOutcome(const std::shared_ptr<OperationLog> &log, int reportsBefore)
{
    return tests::spinUntil(
        [&] {
            // Starts after the reports the caller has already seen. With 3 reports logged up to a
            // pause, passing 3 keeps that old Paused from ending the wait for the resumed run.
            for (qsizetype i = reportsBefore; i < log->statuses.size(); ++i) {
                const qint64 s = log->statuses[i];
                if (s == AFTransferTask::Paused || s == AFTransferTask::Completed || s == AFTransferTask::Failed
                    || s == AFTransferTask::Cancelled)
                    return true;
            }
            return false;
        },
        std::chrono::seconds(120));
}

bool SingleUploadTest::recordExists(const QString &identifier)
{
    // Pending writes and removals have to reach the disk first, or the answer would depend on
    // timing.
    store()->waitUntilIdle();
    const std::optional<QString> path = store()->singleFileResumeDataPath(identifier);
    return path && QFileInfo::exists(*path);
}

int SingleUploadTest::initiations() const
{
    int count = 0;
    for (const standin::RecordedRequest &r : storeRequests()) {
        // In the object store's protocol an initiation is a POST with `uploads` in the query,
        // while a completion is a POST with `uploadId`.
        if (r.method == QLatin1String("POST") && r.query.hasQueryItem(QStringLiteral("uploads")))
            ++count;
    }
    return count;
}

int SingleUploadTest::listings(const QString &uploadId) const
{
    int count = 0;
    for (const standin::RecordedRequest &r : storeRequests()) {
        if (r.method == QLatin1String("GET") && r.queryValue(QStringLiteral("uploadId")) == uploadId)
            ++count;
    }
    return count;
}

std::optional<QString> SingleUploadTest::storedSHA1(const QString &uploadId)
{
    for (const standin::RecordedRequest &r : storeRequests()) {
        // A POST with this upload ID is the completion, and its path names the object:
        // "/a%20b.bin" loses the slash and is decoded to the key "a b.bin". Without a completion
        // the result is empty.
        if (r.method == QLatin1String("POST") && r.queryValue(QStringLiteral("uploadId")) == uploadId)
            return upload().objectSHA1(bucket(), QUrl::fromPercentEncoding(r.path.mid(1).toUtf8()));
    }
    return std::nullopt;
}

QString SingleUploadTest::lastUploadId() const
{
    QString uploadId;
    for (const standin::RecordedRequest &r : storeRequests()) {
        // The ID is read from request queries, and an initiation has none there yet. The result
        // therefore changes with the first later request of an upload, such as a part.
        const QString id = r.queryValue(QStringLiteral("uploadId"));
        if (!id.isEmpty())
            uploadId = id;
    }
    return uploadId;
}

SingleUploadTest::ProbeRun SingleUploadTest::runProbe(const QString &program, const QStringList &arguments,
                                                     const std::function<bool(const QString &output)> &killWhen)
{
    if (m_probeCAFile.isEmpty())
        m_probeCAFile = writeFile(QStringLiteral("authority.pem"), upload().authorityPem());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVERN_PROBE_USER"), userID);
    environment.insert(QStringLiteral("HALVERN_PROBE_COOKIE"), cookie);
    environment.insert(QStringLiteral("HALVERN_PROBE_CA_FILE"), m_probeCAFile);
    process.setProcessEnvironment(environment);
    // One stream for both channels, so killWhen also sees what the probe writes to its error
    // output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted());
    QString output;
    const bool ended = tests::spinUntil(
        [&] {
            output += QString::fromUtf8(process.readAll());
            if (process.state() == QProcess::NotRunning)
                return true;
            // A kill does not end the loop at once. The process must first be seen as not running,
            // so that the exit status read below is final.
            if (killWhen && killWhen(output))
                process.kill();
            return false;
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(ended);
    if (!ended) {
        // After a time-out the process is ended and waited for, which gives it an exit status
        // before it is read.
        process.kill();
        process.waitForFinished();
    }
    ProbeRun run;
    // On Unix a process ended by kill() counts as crashed, so this is also true after killWhen has
    // answered true.
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    // Picks up what arrived after the last read in the loop.
    run.output = output + QString::fromUtf8(process.readAll());
    return run;
}

} // namespace uploadtest
