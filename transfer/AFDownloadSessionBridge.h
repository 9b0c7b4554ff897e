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

    void taskDidCompleteWithError(platform::URLSession &session, platform::URLSessionTask &task,
                                  const platform::OptionalError &error) override;
    void dataTaskDidReceiveResponse(platform::URLSession &session, platform::URLSessionDataTask &task,
                                    const platform::URLResponse &response) override;
    void dataTaskDidReceiveData(platform::URLSession &session, platform::URLSessionDataTask &task,
                                const QByteArray &data) override;
    void downloadTaskDidWriteData(platform::URLSession &session, platform::URLSessionDownloadTask &task,
                                  qint64 bytesWritten, qint64 totalBytesWritten,
                                  qint64 totalBytesExpectedToWrite) override;
    void downloadTaskDidFinishDownloadingToURL(platform::URLSession &session, platform::URLSessionDownloadTask &task,
                                               const QString &location) override;

private:
    std::weak_ptr<AFMultiThreadDownloadOperation> m_operation;
};
