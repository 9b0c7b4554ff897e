#pragma once

// Helpers shared by the URL session tests.

#include "platform/url_session.h"

#include <QThread>

#include <mutex>
#include <optional>

namespace tests {

// The outcome of a data or download task, filled in on the delegate queue.
struct TaskOutcome {
    std::mutex mutex;
    bool done = false;
    QByteArray data;
    QString location;
    QByteArray fileContent; // a download's file, read inside the completion
    bool fileExistedInCompletion = false;
    platform::URLResponsePtr response;
    platform::OptionalError error;
    bool onMainThread = false;
    QThread *thread = nullptr;

    platform::URLSession::DataCompletion dataCompletion();
    platform::URLSession::DownloadCompletion downloadCompletion();
    bool isDone();
    int status();
    int errorCode(); // 0 without an error
};

// Records delegate events.
class RecordingDelegate : public platform::URLSessionDelegate {
public:
    std::mutex mutex;
    QList<qint64> written;        // totalBytesWritten of each progress event
    QList<qint64> expected;       // totalBytesExpectedToWrite of each
    QList<qint64> sent;           // totalBytesSent of each upload event
    QList<qint64> resumedAt;
    QList<qint64> writtenToFile;  // totalBytesWritten of each ranged write event
    int responseStatus = 0;       // of dataTaskDidReceiveResponse
    int responses = 0;            // dataTaskDidReceiveResponse calls
    QByteArray receivedData;
    int redirectsAsked = 0;
    bool refuseRedirects = false;
    bool completed = false;
    platform::OptionalError completionError;
    QString finishedLocation;
    QByteArray finishedContent;

    void taskWillPerformHTTPRedirection(platform::URLSession &, platform::URLSessionTask &,
                                        const platform::URLResponse &, const platform::URLRequest &newRequest,
                                        std::function<void(std::optional<platform::URLRequest>)> handler) override;
    void taskDidSendBodyData(platform::URLSession &, platform::URLSessionTask &, qint64, qint64 totalBytesSent,
                             qint64) override;
    void taskDidCompleteWithError(platform::URLSession &, platform::URLSessionTask &,
                                  const platform::OptionalError &error) override;
    void dataTaskDidReceiveData(platform::URLSession &, platform::URLSessionDataTask &, const QByteArray &data) override;
    void dataTaskDidReceiveResponse(platform::URLSession &, platform::URLSessionDataTask &,
                                    const platform::URLResponse &response) override;
    void dataTaskDidWriteToFile(platform::URLSession &, platform::URLSessionDataTask &, qint64 totalBytesWritten) override;
    void downloadTaskDidWriteData(platform::URLSession &, platform::URLSessionDownloadTask &, qint64,
                                  qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) override;
    void downloadTaskDidFinishDownloadingToURL(platform::URLSession &, platform::URLSessionDownloadTask &,
                                               const QString &location) override;
    void downloadTaskDidResumeAtOffset(platform::URLSession &, platform::URLSessionDownloadTask &, qint64 fileOffset,
                                       qint64) override;
    bool isCompleted();
};

// Runs a data task to its end, its outcome in `outcome` (a failed check when it does not end).
void runDataTask(const platform::URLSessionPtr &session, const platform::URLRequest &request, TaskOutcome &outcome);

// A configuration for tests: own cookie store, short time-outs.
platform::URLSessionConfiguration testConfiguration(double idleTimeoutSeconds = 10);

} // namespace tests
