#pragma once

// Shared between the request client's source files; not for use elsewhere.

#include "net/AFNetworkManager.h"
#include "platform/url_session.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNetworkManager)

// The session's delegate: forwards the events to the client while it exists.
class AFNetworkManager::SessionDelegate : public platform::URLSessionDelegate {
public:
    explicit SessionDelegate(std::weak_ptr<AFNetworkManager> manager) : m_manager(std::move(manager)) {}

    void taskWillPerformHTTPRedirection(platform::URLSession &session, platform::URLSessionTask &task,
                                        const platform::URLResponse &response, const platform::URLRequest &newRequest,
                                        std::function<void(std::optional<platform::URLRequest>)> completionHandler) override;
    void taskDidSendBodyData(platform::URLSession &session, platform::URLSessionTask &task, qint64 bytesSent,
                             qint64 totalBytesSent, qint64 totalBytesExpectedToSend) override;
    void taskDidCompleteWithError(platform::URLSession &session, platform::URLSessionTask &task,
                                  const platform::OptionalError &error) override;
    void downloadTaskDidWriteData(platform::URLSession &session, platform::URLSessionDownloadTask &task,
                                  qint64 bytesWritten, qint64 totalBytesWritten,
                                  qint64 totalBytesExpectedToWrite) override;
    void downloadTaskDidFinishDownloadingToURL(platform::URLSession &session, platform::URLSessionDownloadTask &task,
                                               const QString &location) override;

private:
    std::weak_ptr<AFNetworkManager> m_manager;
};

struct AFNetworkManager::PreparedRequest {
    platform::URLRequest request;
    bool decodeReply = false;
};

namespace afnet {

// The Content-Type of the form bodies the client sends.
inline const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");

platform::Error makeError(const QString &domain, int code, const QString &description, const QVariantMap &userInfo = {});
platform::Error deallocatedError();
platform::Error invalidURLError();        // 1004 "无效的URL"
platform::Error invalidParametersError(); // 1004 "无效的请求参数"
platform::Error serverError(int status);  // 1002 "服务器错误: %ld"
void log(const QString &line);
bool isMainThreadNow();
// Runs `work` on the main thread: at once when already there, else through the main queue.
void onMain(std::function<void()> work);
// The text of a parameter value as the query and form bodies carry it.
QString parameterText(const QVariant &value);
// Tells a JSON-road completion, on the main thread, that the client was released before the
// reply came.
void reportDeallocated(const AFNetworkManager::ResultCompletion &completion);

} // namespace afnet
