#pragma once

#include "platform/error.h"
#include "platform/operation_queue.h"
#include "platform/url_session.h"
#include "transfer/AFTransferTask.h"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// The older operation's notifications, on the default centre. Update: no object, "task" → the
// task; at most every 0.5 s over all operations while data arrives, and once at the end.
// Finish: object the task, no payload. Fail: object the task, "error" → the platform::Error.
inline const QString AFTransferTaskDidUpdateNotification = QStringLiteral("AFTransferTaskDidUpdateNotification");
inline const QString AFTransferTaskDidFinishNotification = QStringLiteral("AFTransferTaskDidFinishNotification");
inline const QString AFTransferTaskDidFailNotification = QStringLiteral("AFTransferTaskDidFailNotification");

inline const QString AFSingleStreamDownloadErrorDomain = QStringLiteral("com.halvern.error");
enum AFSingleStreamDownloadErrorCode : int {
    AFSingleStreamDownloadErrorNoAddress = 1002,   // "获取下载地址失败" / "无效的下载地址"
    AFSingleStreamDownloadErrorWriteFailed = 1011, // "写入文件失败: %@"
    // A reply to a resumed request that does not continue at the bytes on disk (a 206 elsewhere
    // or without Content-Range, or another success status): nothing of it is written.
    AFSingleStreamDownloadErrorUnexpectedReply = 1013,
    // An error status (400 and above) is reported with the status itself as the code.
};

// The older single-stream download: one task, one HTTP stream, resumable through
// "<localPath>.tmp" and a Range request. Nothing in the application makes it; it is complete for
// callers that want a plain resumable download.
//
//   main → "<local>.tmp" (its size is the resume offset) → fetchDownloadURLWithCompletion
//        (webapi "/files/download?pickcode=<remoteURL>" → "file_url")
//        → startDownloadFromURL (Range "bytes=<offset>-" when resuming)
//        → response: 206 whose Content-Range starts at the offset → append;
//                    200 → rewrite from 0; another answer → fail, nothing written
//        → data (cut at totalSize) → end: one rename of the .tmp over localPath
//   → completeWithError: completed (4) | failed (5), then an update and finish.
//
// cancel() finishes the operation at once and reports nothing; the task keeps its status. When
// the operation is released it removes a temporary file still left (a killed process leaves it,
// and the next operation for the same target resumes from it).
//
// Threads: main() on the queue's thread; the address reply on the main thread; session events on
// the session's own serial delegate queue.
class AFSingleStreamDownloadOperation : public platform::AsynchronousOperation, public platform::URLSessionDelegate {
public:
    explicit AFSingleStreamDownloadOperation(AFTransferTaskPtr task);
    ~AFSingleStreamDownloadOperation() override;

    AFTransferTaskPtr task() const { return m_task; }
    QString tempFilePath() const;

    void fetchDownloadURLWithCompletion(std::function<void(const QString &address, const platform::OptionalError &error)> completion);
    void startDownloadFromURL(const QString &address, qint64 offset);
    void completeWithError(const platform::OptionalError &error);

    // ---- URL session events ----
    void dataTaskDidReceiveResponse(platform::URLSession &session, platform::URLSessionDataTask &task,
                                    const platform::URLResponse &response) override;
    void dataTaskDidReceiveData(platform::URLSession &session, platform::URLSessionDataTask &task,
                                const QByteArray &data) override;
    void taskDidCompleteWithError(platform::URLSession &session, platform::URLSessionTask &task,
                                  const platform::OptionalError &error) override;

protected:
    void main() override;
    void didCancel() override;

private:
    // Decides whether the reply's body may be written, and where; an error when it may not.
    platform::OptionalError acceptResponse(const platform::URLResponse &response);
    void closeFile();
    void stopSession();
    void postUpdate(bool throttled);

    const AFTransferTaskPtr m_task;
    mutable std::mutex m_mutex;
    QString m_tempFilePath;
    QFile m_fileHandle;
    qint64 m_offset = 0;
    bool m_bodyAccepted = false; // the reply's body goes to the file
    bool m_completed = false;    // completeWithError ran, or the operation was cancelled
    platform::URLSessionPtr m_session;
    platform::URLSessionDataTaskPtr m_downloadTask;
};
