// The single-stream mode: one download task of the URL session, continued from native resume
// data (which never holds credentials: each continuation sends the headers of now).
#include "transfer/AFMultiThreadDownloadOperation.h"

#include "platform/crypto.h"
#include "platform/file_util.h"
#include "transfer/AFDownloadPrefixHasher.h"
#include "transfer/AFDownloadSessionBridge.h"
#include "transfer/AFTransferLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int kUserOnlyMode = 0600;

} // namespace

QString AFMultiThreadDownloadOperation::partialFileFolder() const
{
    return QFileInfo(finalFilePath()).absolutePath();
}

QString AFMultiThreadDownloadOperation::nativeResumeDataPath() const
{
    const QString folder = resumeFolder().value_or(QString());
    if (folder.isEmpty())
        return QString();
    // The path comes from the saved list: only a file inside the task's own resume folder is used.
    const QString path = m_task->resumeDataPath();
    if (!path.isEmpty() && QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(folder + QLatin1Char('/')))
        return path;
    return AFDownloadResumeFile::nativeResumePath(folder);
}

std::optional<platform::DownloadResumeInfo> AFMultiThreadDownloadOperation::readNativeResumeData(QByteArray *data) const
{
    const QString path = nativeResumeDataPath();
    if (path.isEmpty() || QFileInfo(path).fileName() != AFDownloadResumeFile::kNativeResumeFileName)
        return std::nullopt;
    // The partial file it names is written to and cut to length when the download continues: it
    // must be one of ours, in the folder the download keeps it in, and not a link.
    bool absent = false;
    auto info = AFDownloadResumeFile::readNative(path, partialFileFolder(), data, &absent);
    if (absent)
        m_nativeResumeDataAbsent.store(true);
    return info;
}

void AFMultiThreadDownloadOperation::saveNativeResumeData(const QByteArray &data)
{
    if (getOrCreateTaskDirectory().isEmpty())
        return;
    const QString path = nativeResumeDataPath();
    if (path.isEmpty())
        return;
    // A child of a folder keeps it in a folder of its own inside the task's, made on first use.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent))
        return;
    m_task->setResumeDataPath(path);
    m_nativeResumeDataAbsent.store(false);
    platform::writeFileAtomically(path, data, kUserOnlyMode);
}

void AFMultiThreadDownloadOperation::clearNativeResumeData()
{
    if (const auto info = readNativeResumeData(nullptr))
        QFile::remove(info->partialFilePath);
    const QString path = nativeResumeDataPath();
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
    QByteArray resumeData;
    if (const auto info = readNativeResumeData(&resumeData)) {
        // Resume data of another address (a renewed one, after the last expired) continues there
        // only when it can tell the content is the same; else the download starts again.
        if (info->url != url)
            resumeData = platform::resumeDataForAddress(resumeData, url);
        if (!resumeData.isEmpty())
            task = m_urlSession->downloadTaskWithResumeData(resumeData, headers);
        else
            clearNativeResumeData();
    }
    m_singleStreamFresh = !task;
    if (!task) {
        platform::URLRequest request(url);
        request.headers = headers;
        // Beside the destination: the finished file moves into place without a copy.
        task = m_urlSession->downloadTaskIntoFolder(request, partialFileFolder());
    }
    if (task)
        task->setHashesBody(m_task->totalSize() <= kInPlaceCheckLimit);
    if (task && m_sharedSession)
        m_sharedSession->add(*task, m_bridge);
    m_downloadTask = task;
    if (task)
        task->resume();
}

void AFMultiThreadDownloadOperation::downloadDidWriteData(platform::URLSessionDownloadTask &task, qint64 totalWritten,
                                                          qint64 expected)
{
    // The body of an error reply (a "not found" page) is none of the file's: it counts for nothing,
    // and the end of the transfer reports the error.
    if (const platform::URLResponsePtr response = task.response();
        response && (response->statusCode < 200 || response->statusCode > 299))
        return;
    // A body is never let grow past the file: not an endless one without a length, not one that
    // comes encoded (asked as it is, a reply in another coding is another content).
    if (const platform::OptionalError refusal = refusalOfBody(task, totalWritten, expected)) {
        // The partial file the session wrote goes too: it is named by the resume data the cancel
        // hands over (only a file of ours, in our folder, is removed).
        const QString folder = partialFileFolder();
        task.cancelByProducingResumeData([folder](const QByteArray &data) {
            const auto info = data.isEmpty() ? std::nullopt : platform::parseDownloadResumeData(data);
            if (!info)
                return;
            if (AFDownloadResumeFile::isPartialFileIn(info->partialFilePath, folder))
                QFile::remove(info->partialFilePath);
        });
        finishWithError(*refusal, Disposal::Discard);
        return;
    }
    // The resume data is kept on disk while the bytes arrive, so that a process killed midway
    // continues from its partial file. On the delegate queue, as the handler below. Once every
    // byte is written there is nothing to continue (the end of the transfer follows): a small
    // file, whose first report is often its last, asks for none.
    const bool whole = expected > 0 && totalWritten >= expected;
    if (!whole && (!m_resumeSnapshotClock.isValid() || m_resumeSnapshotClock.elapsed() >= kResumeSnapshotIntervalMs)) {
        m_resumeSnapshotClock.start();
        std::weak_ptr<AFMultiThreadDownloadOperation> weak =
            std::static_pointer_cast<AFMultiThreadDownloadOperation>(shared_from_this());
        task.produceResumeData([weak](const QByteArray &data) {
            auto self = weak.lock();
            if (!self || data.isEmpty())
                return;
            std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
            if (self->m_done || self->m_verificationStarted)
                return;
            self->saveNativeResumeData(data);
            // A download from zero only ever appends to its partial file: what it holds can be
            // hashed while the rest arrives.
            if (self->m_singleStreamFresh) {
                if (const auto info = platform::parseDownloadResumeData(data))
                    self->startPrefixHasher(info->partialFilePath, info->bytesReceived);
            }
        });
    }
    double speed = 0;
    {
        std::lock_guard<std::mutex> progress(m_progressMutex);
        if (failIfTooSlow(totalWritten))
            return;
        if (m_prefixHasher)
            m_prefixHasher->advanceTo(totalWritten);
        m_task->setTransferredSize(totalWritten);
        if (expected > 0)
            m_task->setTotalSize(expected);
        speed = advanceSpeedWindow(totalWritten);
    }
    postProgress(totalWritten, expected, speed);
}

platform::OptionalError AFMultiThreadDownloadOperation::refusalOfBody(platform::URLSessionDownloadTask &task, qint64 written,
                                                                      qint64 expected) const
{
    if (const platform::URLResponsePtr response = task.response()) {
        const QString coding = response->valueForHTTPHeaderField(QStringLiteral("Content-Encoding")).trimmed();
        if (!coding.isEmpty() && coding.compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0)
            return platform::Error(AFMultiThreadDownloadError, AFDownloadErrorIncomplete,
                                   QStringLiteral("服务器返回了编码后的数据: %1").arg(coding.left(40)));
    }
    const qint64 known = m_task->totalSize();
    const qint64 limit = known > 0 ? known : expected;
    if (limit > 0 && written > limit) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[完整性校验] 数据超出文件大小: 已写入=%1, 期望=%2").arg(written).arg(limit);
        return platform::Error(AFMultiThreadDownloadError, AFDownloadErrorIncomplete, QStringLiteral("下载数据超出文件大小"));
    }
    return std::nullopt;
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
    if (status <= 0) {
        finishWithError(unreadableReply(), Disposal::Discard);
        return;
    }
    if (status != 200 && status != 206) {
        finishWithError(statusRefusal(status), Disposal::Discard);
        return;
    }
    const QByteArray from = QFile::encodeName(location);
    struct stat info {};
    const qint64 size = ::stat(from.constData(), &info) == 0 ? qint64(info.st_size) : 0;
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
    // Beside the partial file, whose folder therefore stands. rename(2) replaces whatever is in the
    // way in one step (a link is replaced, never followed); a move across file systems, or over a
    // folder, takes the long way.
    if (std::rename(from.constData(), QFile::encodeName(temporary).constData()) != 0) {
        const QFileInfo inTheWay(temporary);
        if (inTheWay.exists() || inTheWay.isSymLink())
            QFile::remove(temporary);
        QFile downloaded(location);
        if (!downloaded.rename(temporary)) {
            finishWithError(platform::Error(platform::kCocoaErrorDomain, 512, downloaded.errorString()), Disposal::Discard);
            return;
        }
    }
    const std::optional<QByteArray> received = task.bodySHA1();
    performSHA1Verification(received ? std::optional<QString>(platform::crypto::toHex(*received, platform::crypto::HexCase::Upper))
                                     : std::nullopt);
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
    // A continuation the server refused keeps its bytes (saved above) and fails as an error reply
    // does: under its HTTP status.
    if (const int status = error->userInfo.value(platform::kURLSessionTaskHTTPStatus).toInt(); status > 0) {
        finishWithError(statusRefusal(status), Disposal::KeepForRetry);
        return;
    }
    finishWithError(*error, Disposal::KeepForRetry);
}
