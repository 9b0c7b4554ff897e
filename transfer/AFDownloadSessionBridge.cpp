#include "transfer/AFDownloadSessionBridge.h"

#include "transfer/AFMultiThreadDownloadOperation.h"

void AFDownloadSessionBridge::taskDidCompleteWithError(platform::URLSession &, platform::URLSessionTask &task,
                                                       const platform::OptionalError &error)
{
    if (auto operation = m_operation.lock()) {
        if (task.kind() == platform::URLSessionTask::Kind::Download)
            operation->downloadDidComplete(error);
        else
            operation->dataTaskDidComplete(task, error);
    }
}

void AFDownloadSessionBridge::dataTaskDidReceiveResponse(platform::URLSession &, platform::URLSessionDataTask &task,
                                                         const platform::URLResponse &response)
{
    if (auto operation = m_operation.lock())
        operation->dataTaskDidReceiveResponse(task, response);
}

void AFDownloadSessionBridge::dataTaskDidWriteToFile(platform::URLSession &, platform::URLSessionDataTask &task,
                                                     qint64 totalWritten)
{
    if (auto operation = m_operation.lock())
        operation->dataTaskDidWriteToFile(task, totalWritten);
}

void AFDownloadSessionBridge::downloadTaskDidWriteData(platform::URLSession &, platform::URLSessionDownloadTask &task,
                                                       qint64, qint64 totalBytesWritten,
                                                       qint64 totalBytesExpectedToWrite)
{
    if (auto operation = m_operation.lock())
        operation->downloadDidWriteData(task, totalBytesWritten, totalBytesExpectedToWrite);
}

void AFDownloadSessionBridge::downloadTaskDidFinishDownloadingToURL(platform::URLSession &,
                                                                    platform::URLSessionDownloadTask &task,
                                                                    const QString &location)
{
    if (auto operation = m_operation.lock())
        operation->downloadDidFinish(task, location);
}
