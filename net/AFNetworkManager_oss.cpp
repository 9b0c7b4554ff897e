// The object-storage road and the file transfer operations.
#include "net/AFNetworkManager_p.h"

#include "net/AFLogRedaction.h"
#include "platform/dispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The object store's error code of a failed reply.
QString objectStorageErrorCode(const QString &text)
{
    // These two codes are searched for anywhere in the text and come before the element lookup.
    // They are recognised even when the reply has no <Code> element, and they win over a different
    // code inside one.
    if (text.contains(QLatin1String("PartNotSequential")))
        return QStringLiteral("PartNotSequential");
    if (text.contains(QLatin1String("PartAlreadyExist")))
        return QStringLiteral("PartAlreadyExist");
    // Only the first opening and the first closing tag are considered. For
    // "<Code>NoSuchKey</Code>" they lie at 0 and 15, so the text from 6 with length 15 - 0 - 6 = 9
    // is "NoSuchKey".
    const qsizetype open = text.indexOf(QLatin1String("<Code>"));
    const qsizetype close = text.indexOf(QLatin1String("</Code>"));
    // This rejects a missing opening tag, a missing closing tag (-1) and a closing tag that stands
    // before the opening one, so the length passed to mid is not negative.
    if (open >= 0 && close > open)
        return text.mid(open + 6, close - open - 6);
    // An empty result means that no code was found; handleResponseWithData then leaves the code
    // out of its error.
    return {};
}

// Shared by both sendRequestWithHeaders overloads. The body is left unset, because one overload
// stores it in the request and the other hands it to the upload task.
platform::URLRequest objectStorageRequest(const QUrl &url, const QString &method, const AFNetworkManager::Headers &headers)
{
    platform::URLRequest request(url, AFObjectStorageTimeout);
    request.httpMethod = method;
    // setValue takes the value first and the header name second, the reverse of the map's key and
    // value order.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setValue(it.value(), it.key());
    return request;
}

// A started data task whose reply is read by handleResponseWithData.
AFNetworkManager::TaskPtr startObjectStorageDataTask(platform::URLSession &session, const platform::URLRequest &request,
                                                     AFNetworkManager::ObjectStorageCompletion completion)
{
    // The closure captures the completion but no manager, since handleResponseWithData is called
    // without an instance. The reply is therefore delivered even if the manager has gone by then.
    auto task = session.dataTask(request, [completion](const QByteArray &data, const platform::URLResponsePtr &response,
                                                       const platform::OptionalError &error) {
        AFNetworkManager::handleResponseWithData(data, response, error, completion);
    });
    // A session task is created suspended and sends nothing until resumed. If none could be
    // created, the null goes back to the caller and the completion is not called.
    if (task)
        task->resume();
    return task;
}

} // namespace

// Turns an object-storage reply into data, header fields and an optional error. A status of 400 or
// more becomes an error even though the transfer itself succeeded. Data and headers are handed
// over in either case, so a caller must test the error before using the data.
void AFNetworkManager::handleResponseWithData(const QByteArray &data,
                                              const std::shared_ptr<const platform::URLResponse> &response,
                                              const platform::OptionalError &error,
                                              const ObjectStorageCompletion &completion)
{
    const Headers fields = response ? response->allHeaderFields() : Headers();
    // Without a response the status is 0, which falls below the threshold, so only the transport
    // error can then report the failure.
    const int status = response ? response->statusCode : 0;
    platform::OptionalError result = error;
    // An existing transport error takes precedence and is passed on unchanged, whatever the
    // status.
    if (status >= 400 && !error) {
        QString text;
        if (!data.isEmpty())
            text = QString::fromUtf8(data);
        const QString code = text.isEmpty() ? QString() : objectStorageErrorCode(text);
        // Each key is present only when it has content. A 409 whose text contains PartAlreadyExist
        // gives error code 409, that name under OSSErrorCode and the full text under
        // OSSErrorResponse; a 500 with no body gives an empty map.
        QVariantMap userInfo;
        if (!code.isEmpty())
            userInfo.insert(QStringLiteral("OSSErrorCode"), code);
        if (!text.isEmpty())
            userInfo.insert(QStringLiteral("OSSErrorResponse"), text);
        const QString description = code.isEmpty() ? QStringLiteral("OSS HTTP错误: %1").arg(status)
                                                   : QStringLiteral("OSS HTTP错误: %1 (%2)").arg(status).arg(code);
        result = afnet::makeError(AFNetworkManagerErrorDomain, status, description, userInfo);
    }
    if (completion)
        completion(data, fields, result);
}

// Sends a request whose optional body travels inside it, without progress. A null return, for no
// session or an unusable address, means nothing was sent and the completion will not be called.
AFNetworkManager::TaskPtr AFNetworkManager::sendRequestWithHeaders(const QString &url, const QString &method,
                                                                   const Headers &headers,
                                                                   const std::optional<QByteArray> &body,
                                                                   ObjectStorageCompletion completion)
{
    // The local shared pointer keeps this session alive until the task has been created, even if
    // the manager's session is replaced meanwhile.
    const std::shared_ptr<platform::URLSession> currentSession = session();
    const QUrl address(url);
    if (!currentSession || !address.isValid())
        return nullptr;
    platform::URLRequest request = objectStorageRequest(address, method, headers);
    if (body)
        request.httpBody = *body;
    return startObjectStorageDataTask(*currentSession, request, std::move(completion));
}

// The variant with upload progress. It registers the handler under the task's identifier, where
// reportProgress finds it, and removes it again when the reply arrives. A null return means, as
// above, that the completion will not be called.
AFNetworkManager::TaskPtr AFNetworkManager::sendRequestWithHeaders(const QString &url, const QString &method,
                                                                   const Headers &headers,
                                                                   const std::optional<QByteArray> &body,
                                                                   Progress progress, ObjectStorageCompletion completion)
{
    const std::shared_ptr<platform::URLSession> currentSession = session();
    const QUrl address(url);
    if (!currentSession || !address.isValid())
        return nullptr;
    const platform::URLRequest request = objectStorageRequest(address, method, headers);
    // With nothing to upload there is no progress to report, so a plain data task is used and the
    // progress handler is dropped.
    if (!body || body->isEmpty())
        return startObjectStorageDataTask(*currentSession, request, std::move(completion));
    std::weak_ptr<AFNetworkManager> weak = weak_from_this();
    // The completion needs the task's identifier, but it has to be built before the task exists.
    // This shared cell bridges the gap: it starts at 0 and is filled once the task has been
    // created.
    auto identifier = std::make_shared<std::atomic<quint64>>(0);
    auto task = currentSession->uploadTask(
        request, *body, [weak, identifier, completion](const QByteArray &data, const platform::URLResponsePtr &response,
                                                       const platform::OptionalError &error) {
            // The weak reference keeps a pending upload from prolonging the manager's life. If the
            // manager is gone, so is its handler table, and only the completion remains to be
            // called.
            if (auto self = weak.lock())
                self->takeProgressHandler(identifier->load());
            handleResponseWithData(data, response, error, completion);
        });
    if (!task)
        return nullptr;
    // The identifier and the handler must both be in place before resume. Otherwise a fast reply
    // could look up identifier 0 and leave the handler behind, or early progress could find no
    // handler.
    identifier->store(task->taskIdentifier());
    if (progress) {
        std::lock_guard lock(m_handlersMutex);
        m_progressHandlers.insert(task->taskIdentifier(), std::move(progress));
    }
    task->resume();
    return task;
}

// Drops a progress handler once its upload has answered. Removing an identifier that was never
// registered does nothing, so uploads without progress can call it too. It takes the mutex itself,
// so call it without holding m_handlersMutex.
void AFNetworkManager::takeProgressHandler(quint64 identifier)
{
    std::lock_guard lock(m_handlersMutex);
    m_progressHandlers.remove(identifier);
}

// Forwards the progress of one task to its handler on the main thread. Identifiers without a
// handler are ignored.
void AFNetworkManager::reportProgress(quint64 identifier, qint64 completed, qint64 total)
{
    Progress handler;
    {
        std::lock_guard lock(m_handlersMutex);
        // The handler is copied out under the lock and called outside it, so a handler that starts
        // another transfer does not run into a mutex held here.
        handler = m_progressHandlers.value(identifier);
    }
    if (!handler)
        return;
    // The record takes the total first, opposite to this method's parameters: 50 of 200 bytes
    // becomes ProgressRecord{200, 50}. The closure has its own copy of the handler, so removing
    // the table entry does not cancel a call already posted.
    platform::runOnMain([handler, completed, total] { handler(ProgressRecord{total, completed}); });
}

// ---- file operations ----------------------------------------------------------------------------

void AFNetworkManager::registerTransfer(quint64 identifier, Progress progress, ResultCompletion completion)
{
    // Both handlers go in under one lock, keyed by the task identifier. Empty ones are not stored,
    // so a lookup that finds nothing means the caller did not want that callback. Call this before
    // resuming the task.
    std::lock_guard lock(m_handlersMutex);
    if (progress)
        m_progressHandlers.insert(identifier, std::move(progress));
    if (completion)
        m_completionHandlers.insert(identifier, std::move(completion));
}

// Reads the file and passes its bytes to uploadDataWithURL. Failures found here call the
// completion directly, before this method returns null, so the caller must be ready for that.
AFNetworkManager::TaskPtr AFNetworkManager::uploadFileWithURL(const QString &url, const QString &filePath,
                                                              const QVariantMap &parameters, Progress,
                                                              ResultCompletion completion)
{
    // A directory fails this test just like a missing path. A file that exists but cannot be
    // opened is reported below with the same error code.
    if (!QFileInfo(filePath).isFile()) {
        if (completion)
            completion(QVariant(), afnet::makeError(AFErrorDomain, AFErrorFileNotFound, QStringLiteral("文件不存在")));
        return nullptr;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (completion)
            completion(QVariant(), afnet::makeError(AFErrorDomain, AFErrorFileNotFound, QStringLiteral("文件不存在")));
        return nullptr;
    }
    // The whole file is held in memory, and stays there while retries are possible, so memory use
    // grows with the file's size.
    return uploadDataWithURL(url, file.readAll(), parameters, std::move(completion));
}

// Uploads bytes by POST and repeats the upload after errors that shouldRetryForError accepts. The
// returned task is that of the first attempt; retries create tasks of their own that the caller
// never sees, so cancelling the returned one does not reach them.
AFNetworkManager::TaskPtr AFNetworkManager::uploadDataWithURL(const QString &url, const QByteArray &data,
                                                              const QVariantMap &parameters, ResultCompletion completion)
{
    std::optional<platform::URLRequest> request = buildRequestWithURL(url, AFHTTPMethodPOST, parameters);
    if (!request) {
        if (completion)
            completion(QVariant(), afnet::invalidParametersError());
        return nullptr;
    }
    request->setValue(QStringLiteral("application/octet-stream"), QStringLiteral("Content-Type"));
    request->httpBody.clear();
    const std::shared_ptr<platform::URLSession> currentSession = session();
    if (!currentSession)
        return nullptr;
    std::weak_ptr<AFNetworkManager> weak = weak_from_this();
    // A constant copy of the request is shared by all attempts, so each retry uses the same
    // address and headers.
    const platform::URLRequest sent = *request;
    // A retry sends the same bytes again. The starter holds itself only weakly; each attempt's
    // completion keeps it alive until the last attempt has answered.
    auto starter = std::make_shared<std::function<TaskPtr(int)>>();
    std::weak_ptr<std::function<TaskPtr(int)>> weakStarter = starter;
    *starter = [weak, sent, data, completion, weakStarter](int retryCount) -> TaskPtr {
        // This succeeds while somebody owns the starter: the enclosing method during the first
        // attempt, and the delayed block during a retry.
        auto starter = weakStarter.lock();
        auto self = weak.lock();
        if (!starter)
            return nullptr;
        if (!self)
            return nullptr;
        auto s = self->session();
        if (!s)
            return nullptr;
        // Capturing the starter strongly here is what keeps it available for a retry after
        // uploadDataWithURL has returned.
        auto task = s->uploadTask(sent, data, [weak, sent, completion, retryCount, starter](
                                                  const QByteArray &reply, const platform::URLResponsePtr &response,
                                                  const platform::OptionalError &error) {
            auto self = weak.lock();
            if (!self) {
                afnet::reportDeallocated(completion);
                return;
            }
            // retryCount begins at 0 and must stay below the limit, so the bytes are sent at most
            // AFMaxRetryCount + 1 times. With a limit of 3, the attempts numbered 0, 1 and 2 may
            // be followed by another, and attempt 3 is the last.
            if (error && retryCount < AFMaxRetryCount && shouldRetryForError(error)) {
                afnet::log(QStringLiteral("❌ [API响应] %1 错误: %2").arg(AFLogRedaction::url(sent.url.toString()), error->localizedDescription));
                // By now the caller already has its task, so a null from the starter would go
                // unnoticed. The block therefore reports a retry that could not start through the
                // completion.
                platform::DispatchQueue::main()->after(std::chrono::seconds(1), [starter, retryCount, completion] {
                    if (!(*starter)(retryCount + 1) && completion)
                        completion(QVariant(), afnet::deallocatedError());
                });
                // Returning here holds back the completion for this attempt; the next attempt, or
                // the block above, answers instead.
                return;
            }
            // Successes, errors not worth retrying and the last failed attempt all end here. The
            // limit itself is passed rather than retryCount, so the value does not depend on which
            // attempt answered.
            self->handleResponse(reply, response, error, AFMaxRetryCount, sent, completion);
        });
        if (task)
            task->resume();
        return task;
    };
    TaskPtr task = (*starter)(0);
    afnet::log(QStringLiteral("🌐 [API上传] POST %1").arg(AFLogRedaction::url(url)));
    // The size is divided as a double and shown with two decimals: 1536 bytes appear as "1.50 KB".
    afnet::log(QStringLiteral("   📤 上传数据大小: %1 KB").arg(double(data.size()) / 1024.0, 0, 'f', 2));
    if (!parameters.isEmpty())
        afnet::log(QStringLiteral("   📦 参数: %1").arg(AFLogRedaction::parameters(parameters)));
    return task;
}

// Starts a download that carries no completion closure of its own. The handlers wait in the
// manager's tables, and finishDownload or failTransfer fetches them by the task's identifier.
AFNetworkManager::TaskPtr AFNetworkManager::downloadFileWithURL(const QString &url, const QString &destinationPath,
                                                                Progress progress, ResultCompletion completion)
{
    const std::optional<platform::URLRequest> request = buildRequestWithURL(url, AFHTTPMethodGET, {});
    if (!request) {
        if (completion)
            completion(QVariant(), afnet::invalidParametersError());
        return nullptr;
    }
    const std::shared_ptr<platform::URLSession> currentSession = session();
    if (!currentSession)
        return nullptr;
    auto task = currentSession->downloadTask(*request);
    if (!task)
        return nullptr;
    // Registration and the destination property both have to precede resume, because
    // finishDownload reads them and a short download may end quickly. Progress and completion are
    // moved from here and must not be used afterwards.
    registerTransfer(task->taskIdentifier(), std::move(progress), std::move(completion));
    task->setProperty(QStringLiteral("destinationPath"), destinationPath);
    task->resume();
    afnet::log(QStringLiteral("🌐 [API下载] GET %1").arg(AFLogRedaction::url(url)));
    afnet::log(QStringLiteral("   📥 目标路径: %1").arg(destinationPath));
    return task;
}

// Continues an interrupted download from its resume data. The session creates a new task with its
// own identifier, so handlers and destination are set up again exactly as for a fresh download.
AFNetworkManager::TaskPtr AFNetworkManager::resumeDownloadWithURL(const QString &, const QString &destinationPath,
                                                                  const QByteArray &resumeData, Progress progress,
                                                                  ResultCompletion completion)
{
    const std::shared_ptr<platform::URLSession> currentSession = session();
    if (!currentSession)
        return nullptr;
    auto task = currentSession->downloadTaskWithResumeData(resumeData);
    if (!task)
        return nullptr;
    registerTransfer(task->taskIdentifier(), std::move(progress), std::move(completion));
    task->setProperty(QStringLiteral("destinationPath"), destinationPath);
    task->resume();
    return task;
}

// Moves the finished temporary file to its destination and then reports on the main thread. The
// move runs synchronously, before this method returns, because the session removes the temporary
// file; only the callback is posted.
void AFNetworkManager::finishDownload(platform::URLSessionDownloadTask &task, const QString &location)
{
    const quint64 identifier = task.taskIdentifier();
    const QString destination = task.property(QStringLiteral("destinationPath")).toString();
    ResultCompletion completion;
    {
        std::lock_guard lock(m_handlersMutex);
        // take removes the completion as it returns it, so a later failTransfer for the same
        // identifier finds nothing and the caller is not answered twice.
        completion = m_completionHandlers.take(identifier);
        m_progressHandlers.remove(identifier);
    }
    if (destination.isEmpty())
        return;
    platform::OptionalError moveError;
    // Creates missing parent folders. Its result is not checked, because a folder that could not
    // be created makes the rename and the copy fail, which sets moveError.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // QFile::rename and QFile::copy refuse to overwrite, so an old file has to go first. exists
    // follows links and is false for a dangling one, hence the separate isSymLink test; remove
    // then deletes the link, not its target.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        QFile::remove(destination);
    if (!QFile::rename(location, destination)) {
        // Across file systems: copy, then the session removes the temporary file.
        if (!QFile::copy(location, destination))
            moveError = afnet::makeError(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                         QStringLiteral("无法移动下载的文件到 %1").arg(destination));
    }
    // This check comes after the move, so the file reaches its destination even when nobody asked
    // to be told.
    if (!completion)
        return;
    platform::runOnMain([completion, moveError, destination] {
        if (moveError)
            completion(QVariant(), moveError);
        else
            completion(QVariantMap{{QStringLiteral("filePath"), destination}}, std::nullopt);
    });
}

// Ends a transfer that failed, reporting the error on the main thread.
void AFNetworkManager::failTransfer(quint64 identifier, const platform::OptionalError &error)
{
    // Without an error the tables stay untouched, so a call for a successful task does not take
    // the completion away from finishDownload.
    if (!error)
        return;
    ResultCompletion completion;
    {
        std::lock_guard lock(m_handlersMutex);
        // Both entries are removed under the lock and the callback is posted after it is released.
        // A second call for the same identifier gets an empty completion and does nothing.
        completion = m_completionHandlers.take(identifier);
        m_progressHandlers.remove(identifier);
    }
    // A download that fails before finishing reports its error instead of waiting for ever.
    if (completion)
        platform::runOnMain([completion, error] { completion(QVariant(), error); });
}
