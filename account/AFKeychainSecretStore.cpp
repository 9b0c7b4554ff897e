/*
 * Turns the asynchronous jobs of QtKeychain into blocking calls. The four public methods each wrap
 * the making of one job in a closure and hand it to runJob, which starts it on the main thread,
 * waits and returns a copy of the outcome. The waiting differs by thread: a nested event loop on
 * the main thread, a semaphore elsewhere. The methods then map the outcome to their own result,
 * with an unfinished job counting as a failure.
 */
#include "account/AFKeychainSecretStore.h"

#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcKeychain, "halvern.account.keychain")

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text;
};

// Held through a shared_ptr by both the waiting call and the job's handler, so a job that finishes
// after the time-out still writes into live memory.
struct SharedOutcome {
    std::mutex mutex;
    JobOutcome outcome;
    platform::Semaphore done;
};

// Runs one keychain job to its end (or the time-out) and gives its outcome. The job lives on the
// main thread, whose event loop carries the secret service's replies.
JobOutcome runJob(const std::function<QKeychain::Job *()> &make, std::chrono::milliseconds timeout)
{
    auto shared = std::make_shared<SharedOutcome>();
    auto start = [shared, make]() -> QKeychain::Job * {
        QKeychain::Job *job = make();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [shared](QKeychain::Job *finishedJob) {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->outcome.finished = true;
                shared->outcome.error = finishedJob->error();
                shared->outcome.errorString = finishedJob->errorString();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finishedJob))
                    shared->outcome.text = read->textData();
            }
            // Signalled after the lock is released, so the woken thread doesn't run straight into
            // a held mutex. The main-thread branch doesn't wait on this semaphore.
            shared->done.signal();
        });
        job->start();
        return job;
    };

    // Without an application object there is no event loop to carry the reply. The default outcome
    // has finished == false, which the callers treat as a failure.
    if (!QCoreApplication::instance())
        return {};
    if (platform::isMainThread()) {
        QKeychain::Job *job = start();
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            finished = shared->outcome.finished;
        }
        // If the job has already reported, its finished signal won't come again, and the loop
        // would run for the whole time-out.
        if (!finished) {
            QEventLoop loop;
            // Connected after the handler that records the outcome. Qt calls slots in the order of
            // connection, so the outcome is filled in before the loop quits.
            QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
            // Clicks and key presses are held back while waiting, so the user can't start another
            // action in the middle of this call. Other events still run.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    } else {
        platform::runOnMain([start] { start(); });
        platform::BlockingWaitScope blocking;
        shared->done.wait(timeout);
    }
    // The lock is needed even after a time-out, because the job may be finishing on the main
    // thread at this moment.
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->outcome;
}

} // namespace

AFKeychainSecretStore::AFKeychainSecretStore(QString serviceName, std::chrono::milliseconds timeout)
    : m_serviceName(std::move(serviceName)), m_timeout(timeout)
{
}

// Reads a probe key and looks at whether the service answers, not at the value. EntryNotFound is
// therefore as good as NoError.
bool AFKeychainSecretStore::isAvailable()
{
    const QString service = m_serviceName;
    const JobOutcome outcome = runJob(
        [service] {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(QStringLiteral("__availability_probe__"));
            return job;
        },
        m_timeout);
    return outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}

std::optional<QString> AFKeychainSecretStore::readSecret(const QString &account)
{
    const QString service = m_serviceName;
    const JobOutcome outcome = runJob(
        [service, account] {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeout);
    // A missing entry is an ordinary result and isn't logged. A time-out also gives nullopt
    // without a log line.
    if (!outcome.finished || outcome.error != QKeychain::NoError) {
        if (outcome.finished && outcome.error != QKeychain::EntryNotFound)
            qCWarning(lcKeychain).noquote() << "secret service read failed:" << outcome.errorString;
        return std::nullopt;
    }
    return outcome.text;
}

bool AFKeychainSecretStore::writeSecret(const QString &account, const QString &secret)
{
    const QString service = m_serviceName;
    const JobOutcome outcome = runJob(
        [service, account, secret] {
            auto *job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setTextData(secret);
            return job;
        },
        m_timeout);
    if (!outcome.finished || outcome.error != QKeychain::NoError) {
        qCWarning(lcKeychain).noquote() << "secret service write failed:"
                                        << (outcome.finished ? outcome.errorString : QStringLiteral("no answer"));
        return false;
    }
    return true;
}

// Deleting an account that has no entry succeeds, so calling this twice in a row gives true both
// times.
bool AFKeychainSecretStore::deleteSecret(const QString &account)
{
    const QString service = m_serviceName;
    const JobOutcome outcome = runJob(
        [service, account] {
            auto *job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeout);
    return outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}
