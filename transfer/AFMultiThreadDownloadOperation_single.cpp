// The single-stream mode: one download task of the URL session, continued from native resume
// data (which never holds credentials: each continuation sends the headers of now).
#include "transfer/AFMultiThreadDownloadOperation.h"

#include "platform/file_util.h"
#include "transfer/AFTransferLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kUserOnlyMode = 0600;
constexpr qint64 kMaxNativeResumeData = 1024 * 1024;

} // namespace

std::optional<QByteArray> AFMultiThreadDownloadOperation::loadNativeResumeData() const
{
    const QString path = m_task->resumeDataPath();
    const QString folder = AFDownloadResumeFile::directoryForTask(m_options.resumeFolders, m_task->taskID()).value_or(QString());
    // The path comes from the saved list: only a file inside the task's own resume folder is read.
    if (path.isEmpty() || folder.isEmpty() || !QFileInfo(path).absoluteFilePath().startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    auto data = platform::readWholeFile(path, nullptr, kMaxNativeResumeData);
    if (!data || data->isEmpty())
        return std::nullopt;
    return data;
}

void AFMultiThreadDownloadOperation::saveNativeResumeData(const QByteArray &data)
{
    const QString folder = getOrCreateTaskDirectory();
    if (folder.isEmpty())
        return;
    QString path = m_task->resumeDataPath();
    if (path.isEmpty() || !QFileInfo(path).absoluteFilePath().startsWith(folder + QLatin1Char('/'))) {
        path = folder + QLatin1Char('/') + AFDownloadResumeFile::kNativeResumeFileName;
        m_task->setResumeDataPath(path);
    }
    platform::writeFileAtomically(path, data, kUserOnlyMode);
}

void AFMultiThreadDownloadOperation::clearNativeResumeData()
{
    const QString path = m_task->resumeDataPath();
    if (!path.isEmpty() && QFileInfo(path).fileName() == AFDownloadResumeFile::kNativeResumeFileName)
        QFile::remove(path);
}

void AFMultiThreadDownloadOperation::startSingleThreadDownload()
{
    const QUrl url = requestURL();
    const platform::HTTPHeaders headers = requestHeaders(url);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_done || !m_urlSession)
        return;
    platform::URLSessionDownloadTaskPtr task;
    if (const auto resumeData = loadNativeResumeData()) {
        const auto info = platform::parseDownloadResumeData(*resumeData);
        // Resume data of another address (a new download address after a restart) is not used.
        if (info && info->url == url)
            task = m_urlSession->downloadTaskWithResumeData(*resumeData, headers);
    }
    if (!task) {
        platform::URLRequest request(url);
        request.headers = headers;
        task = m_urlSession->downloadTask(request);
    }
    m_downloadTask = task;
    if (task)
        task->resume();
}

void AFMultiThreadDownloadOperation::downloadDidWriteData(qint64 totalWritten, qint64 expected)
{
    double speed = 0;
    {
        std::lock_guard<std::mutex> progress(m_progressMutex);
        m_task->setTransferredSize(totalWritten);
        if (expected > 0)
            m_task->setTotalSize(expected);
        speed = advanceSpeedWindow(totalWritten);
    }
    postProgress(totalWritten, expected, speed);
}

void AFMultiThreadDownloadOperation::downloadDidFinish(platform::URLSessionDownloadTask &task, const QString &location)
{
    if (isStopped())
        return;
    const platform::URLResponsePtr response = task.response();
    const int status = response ? response->statusCode : 0;
    const qint64 expectedSize = m_task->totalSize();
    // A continued download is answered 206; the session has checked that the range continues
    // the bytes on disk (else it started again from zero and got a 200).
    if (status != 200 && status != 206) {
        finishWithError(platform::Error(AFDownloadError, status, QStringLiteral("服务器返回错误: %1").arg(status)),
                        Disposal::Discard);
        return;
    }
    const qint64 size = QFileInfo(location).size();
    if (expectedSize > 0 && size != expectedSize) {
        qCWarning(lcTransfer).noquote()
            << QStringLiteral("[完整性校验] 文件大小不符: 实际=%1, 期望=%2").arg(size).arg(expectedSize);
        finishWithError(platform::Error(AFMultiThreadDownloadError, AFDownloadErrorIncomplete,
                                        QStringLiteral("下载文件完整性验证失败")),
                        Disposal::Discard);
        return;
    }
    const QString temporary = temporaryFilePath();
    if (temporary.isEmpty()) {
        finishWithError(platform::Error(AFMultiThreadDownloadError, AFDownloadErrorInvalidFile, QStringLiteral("无法创建临时文件")),
                        Disposal::Discard);
        return;
    }
    QDir().mkpath(QFileInfo(temporary).absolutePath());
    if (QFileInfo::exists(temporary) || QFileInfo(temporary).isSymLink())
        QFile::remove(temporary);
    QFile downloaded(location);
    if (!downloaded.rename(temporary)) {
        finishWithError(platform::Error(platform::kCocoaErrorDomain, 512, downloaded.errorString()), Disposal::Discard);
        return;
    }
    performSHA1Verification();
}

void AFMultiThreadDownloadOperation::downloadDidComplete(const platform::OptionalError &error)
{
    if (!error)
        return; // the end of transfer has taken over
    const QByteArray resumeData = error->userInfo.value(platform::kURLSessionDownloadTaskResumeData).toByteArray();
    if (!resumeData.isEmpty())
        saveNativeResumeData(resumeData);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_done || m_stopping)
            return; // a pause, suspension or cancellation finishes the operation itself
    }
    if (error->code == platform::URLErrorCancelled && error->domain == platform::kURLErrorDomain) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_error)
            m_error = platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled, QStringLiteral("下载已暂停"));
        finish();
        return;
    }
    finishWithError(*error, Disposal::KeepForRetry);
}
