#pragma once

#include "tests/upload/oss_test_support.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadResumeManager.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace uploadtest {

// The operation's default part size.
constexpr qint64 kPart = 16 * 1024 * 1024;

// What one upload operation reported, in order, on the main thread.
struct OperationLog {
    struct Progress {
        qint64 transferred;
        qint64 total;
        double fraction;
    };
    QList<qint64> statuses;
    QList<platform::OptionalError> errors; // one per status report
    QList<Progress> progress;
    // Part progress only (not the zero reports while hashing).
    QList<double> partFractions() const;
    bool reported(qint64 status) const { return statuses.contains(status); }
    int count(qint64 status) const { return int(statuses.count(status)); }
    platform::OptionalError lastError() const { return errors.isEmpty() ? std::nullopt : errors.last(); }
};

// The stand-in service with its object store, and single-file upload operations over it.
class SingleUploadTest : public osstest::BridgeTest {
protected:
    using OperationPtr = std::shared_ptr<AFSingleThreadUploadOperation>;
    using Hook = std::function<void(AFSingleThreadUploadOperation &operation, OperationLog &log)>;

    void SetUp() override;

    // A task for a local file into the root folder (taskID given or new).
    std::shared_ptr<AFTransferTask> taskFor(const QString &path, const QString &taskID = QString());
    // An operation whose blocks fill `log`; `onStatus` and `onProgress` run after each report.
    OperationPtr operationFor(const std::shared_ptr<AFTransferTask> &task, const std::shared_ptr<OperationLog> &log,
                              Hook onStatus = {}, Hook onProgress = {});
    // Spins until the operation reported 4, 5 or 6, or paused (3); false after the time-out.
    static bool waitForOutcome(const std::shared_ptr<OperationLog> &log, int reportsBefore = 0);

    std::shared_ptr<AFUploadResumeManager> store() { return AFUploadResumeManager::sharedManager(); }
    bool recordExists(const QString &identifier);
    // Object-store requests that initiated an upload, and list-parts requests.
    int initiations() const;
    int listings(const QString &uploadId) const;
    // The SHA-1 of the object that a completion of this upload made in the store.
    std::optional<QString> storedSHA1(const QString &uploadId);
    // The upload identifier of the last initiation the store answered.
    QString lastUploadId() const;

    // A probe program run in a process of its own as the signed-in user, trusting the stand-in's
    // authority; `killWhen` is asked repeatedly with the output so far while it runs and kills it
    // when it answers true.
    struct ProbeRun {
        int exitCode = -1;
        bool crashed = false;
        QString output;
    };
    ProbeRun runProbe(const QString &program, const QStringList &arguments, const std::function<bool(const QString &output)> &killWhen = {});

private:
    QString m_probeCAFile;
};

} // namespace uploadtest
