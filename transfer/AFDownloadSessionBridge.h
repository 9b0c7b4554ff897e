#pragma once

#include "platform/url_session.h"

#include <memory>

class AFMultiThreadDownloadOperation;

// The URL session's delegate for one download operation: hands each event to the operation while
// it is alive (the session holds its delegate weakly, the bridge holds the operation weakly).
class AFDownloadSessionBridge : public platform::URLSessionDelegate {
public:
    explicit AFDownloadSessionBridge(std::weak_ptr<AFMultiThreadDownloadOperation> operation)
        : m_operation(std::move(operation)) {}

    // Each event goes to the operation, if it is still there.
    using Session = platform::URLSession;
    using Task = platform::URLSessionTask;
    using Error = platform::OptionalError;
    void taskDidCompleteWithError(Session &, Task &, const Error &) override;
    void dataTaskDidReceiveResponse(Session &, platform::URLSessionDataTask &, const platform::URLResponse &) override;
    void dataTaskDidWriteToFile(Session &, platform::URLSessionDataTask &, qint64) override;
    void downloadTaskDidWriteData(Session &, platform::URLSessionDownloadTask &, qint64, qint64, qint64) override;
    void downloadTaskDidFinishDownloadingToURL(Session &, platform::URLSessionDownloadTask &, const QString &) override;

private:
    std::weak_ptr<AFMultiThreadDownloadOperation> m_operation;
};
