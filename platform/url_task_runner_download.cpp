// The download half of a task runner: the partial file, continuing it from resume data, and the
// resume data of what is on disk.
#include "platform/url_task_runner.h"

#include "platform/content_range.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qint64 kFileChunkSize = 2 * 1024 * 1024;
constexpr qint64 kDownloadProgressIntervalMs = 100;

} // namespace

// One buffer for the reads of every runner of the thread: a runner empties it before it returns,
// and the runners of a thread never run at once. A buffer of each runner's own cost every
// download its allocation, and its pages faulted in, once more.
QByteArray &TaskRunner::readBuffer() {
    thread_local QByteArray buffer(kFileChunkSize, Qt::Uninitialized);
    return buffer;
}

bool TaskRunner::prepareDownloadFile() {
    if (m_t.resumeFrom) {
        const ResumeState &rs = *m_t.resumeFrom;
        m_file.setFileName(rs.partialFilePath);
        if (!rs.partialFilePath.isEmpty() && QFileInfo(rs.partialFilePath).isFile() &&
            !QFileInfo(rs.partialFilePath).isSymLink() && m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            // The partial file holds the reply's bytes in order, written one after another: after
            // a kill it may hold more than the resume data counted, and all of it is good. A file
            // already whole asks again for its last byte, so that the reply still says the
            // resource is unchanged.
            qint64 offset = m_file.size();
            m_resumeTotal = rs.expectedTotalBytes > 0 ? rs.expectedTotalBytes : -1;
            if (m_resumeTotal > 0 && offset >= m_resumeTotal)
                offset = m_resumeTotal - 1;
            cutFileTo(offset);
            m_filePath = rs.partialFilePath;
            m_rangeOffset = offset;
            m_fileBytes = offset;
            m_progressReported = offset;
            m_validatorEtag = rs.etag;
            m_validatorLastModified = rs.lastModified;
            return true;
        }
        // The partial file is gone: download from the start into a new file.
        m_file.setFileName(QString());
    }
    QString folder = m_t.partialFolder.isEmpty() ? QDir::tempPath() : m_t.partialFolder;
    // A new file of a name of its own (mode 0600), opened once; its folder is made only when it
    // is missing.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/HalvernDownload_XXXXXX.tmp"));
    const QByteArray pattern = name;
    int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!QDir().mkpath(folder)) {
            complete(makeURLError(URLErrorCannotCreateFile, m_t.currentRequest.url,
                                  QStringLiteral("无法创建文件夹：%1").arg(folder)));
            return false;
        }
        name = pattern;
        fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    }
    if (fd < 0) {
        complete(makeURLError(URLErrorCannotCreateFile, m_t.currentRequest.url));
        return false;
    }
    m_filePath = QFile::decodeName(name);
    m_file.setFileName(m_filePath);
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(m_filePath);
        m_filePath.clear();
        complete(makeURLError(URLErrorCannotCreateFile, m_t.currentRequest.url));
        return false;
    }
    restartBodyHash(true);
    return true;
}

bool TaskRunner::takeResumedReply(const URLResponse &response) {
    const int status = response.statusCode;
    if (status == 206 || status == 416) {
        const auto range = parseContentRange(response.headers.value(QStringLiteral("Content-Range")));
        const QString etag = response.headers.value(QStringLiteral("ETag"));
        const QString modified = response.headers.value(QStringLiteral("Last-Modified"));
        const bool validatorsHold = (m_validatorEtag.isEmpty() || etag.isEmpty() || etag == m_validatorEtag) &&
                                    (m_validatorLastModified.isEmpty() || modified.isEmpty() ||
                                     modified == m_validatorLastModified);
        // The bytes that follow those on disk, of a resource of the size saved (when both know it).
        const bool continues = status == 206 && range && range->first == m_rangeOffset &&
                               (m_resumeTotal < 0 || range->total < 0 || range->total == m_resumeTotal) &&
                               (m_contentLength < 0 || m_contentLength == range->last - range->first + 1);
        if (!continues || !validatorsHold) {
            // Not the bytes that follow what is on disk (or nothing left to send): fetch the whole
            // file again.
            qCInfo(lcNet) << "task" << m_t.identifier << "range reply does not continue the partial file; restarting";
            m_restartPending = true;
            m_reply->abort();
            return false;
        }
        qint64 total = range->total;
        if (total < 0 && m_contentLength >= 0)
            total = m_rangeOffset + m_contentLength;
        m_t.expectedToReceive = total;
        m_t.received = m_rangeOffset;
        const qint64 offset = m_rangeOffset;
        auto task = m_task;
        auto weakSession = m_session.publicSession;
        auto weakDelegate = m_session.delegateRef();
        m_t.channel->post([task, weakSession, weakDelegate, offset, total] {
            auto s = weakSession.lock();
            auto del = weakDelegate.lock();
            if (s && del)
                del->downloadTaskDidResumeAtOffset(*s, static_cast<URLSessionDownloadTask &>(*task), offset, total);
        });
        return true;
    }
    if (status >= 400) {
        // An error page in answer to the continuation (an expired address, a refused login) says
        // nothing of the bytes on disk: they stay as they are, the page is not written, and the
        // download ends in an error under the reply's status, with resume data for those bytes.
        qCInfo(lcNet) << "task" << m_t.identifier << "continuation refused with HTTP" << status << "; the partial file is kept";
        m_refusedContinuation = status;
        {
            std::lock_guard lock(m_t.mutex);
            m_t.response = std::make_shared<URLResponse>(response);
        }
        m_reply->abort();
        return false;
    }
    // The server sent the whole resource: write it from the start.
    cutFileTo(0);
    m_fileBytes = 0;
    m_rangeOffset = 0;
    m_progressReported = 0;
    m_t.received = 0;
    m_t.expectedToReceive = m_contentEncoded ? -1 : m_contentLength;
    return true;
}

bool TaskRunner::writeToFile(const char *data, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const qint64 n = m_file.write(data + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    if (m_bodyHash)
        m_bodyHash->update(data, length);
    return true;
}

void TaskRunner::cutFileTo(qint64 offset) {
    m_file.resize(offset);
    m_file.seek(offset);
    restartBodyHash(offset == 0);
}

void TaskRunner::restartBodyHash(bool fromFirstByte) {
    // Bytes written before this task are not hashed here.
    if (fromFirstByte && m_t.hashesBody)
        m_bodyHash.emplace();
    else
        m_bodyHash.reset();
}

void TaskRunner::restartWithoutRange() {
    detachReply();
    m_rangeOffset = 0;
    m_validatorEtag.clear();
    m_validatorLastModified.clear();
    cutFileTo(0);
    m_fileBytes = 0;
    m_progressReported = 0;
    m_t.received = 0;
    URLRequest request;
    {
        std::lock_guard lock(m_t.mutex);
        request = m_t.currentRequest;
    }
    send(request);
}

void TaskRunner::postDownloadProgress(bool force) {
    if (!force && m_progressClock.isValid() && m_progressClock.elapsed() < kDownloadProgressIntervalMs)
        return;
    const qint64 delta = m_fileBytes - m_progressReported;
    if (delta <= 0)
        return;
    m_progressReported = m_fileBytes;
    m_progressClock.restart();
    auto weakDelegate = m_session.delegateRef();
    if (weakDelegate.expired())
        return;
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    const qint64 written = m_fileBytes;
    const qint64 expected = m_t.expectedToReceive.load();
    auto event = [task, weakSession, weakDelegate, delta, written, expected] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->downloadTaskDidWriteData(*s, static_cast<URLSessionDownloadTask &>(*task), delta, written, expected);
    };
    // A body that has arrived whole is followed by the task's end at once: the report goes with it.
    if (!force && m_contentLength >= 0 && m_replyBytes >= m_contentLength) {
        deferReport(std::move(event));
        return;
    }
    m_t.channel->post(std::move(event));
}

QByteArray TaskRunner::makeResumeData() const {
    // Bytes decoded from an encoded reply do not line up with ranges of the resource.
    if (!m_isDownload || m_filePath.isEmpty() || m_fileBytes <= 0 || m_contentEncoded)
        return {};
    URLRequest request;
    URLResponsePtr response;
    {
        std::lock_guard lock(m_t.mutex);
        request = m_t.currentRequest;
        response = m_t.response;
    }
    if (request.httpMethod.compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0)
        return {};
    // An error page is not part of the resource; one that refused a continuation left the bytes
    // on disk those of the resume data it continued.
    const bool refused = m_refusedContinuation != 0;
    if (!refused && response && (response->statusCode < 200 || response->statusCode > 299))
        return {};
    ResumeState state;
    state.request = request;
    state.request.headers.remove(QStringLiteral("Range"));
    state.request.headers.remove(QStringLiteral("If-Range"));
    state.partialFilePath = m_filePath;
    state.bytesReceived = m_fileBytes;
    state.expectedTotalBytes = refused ? m_resumeTotal : m_t.expectedToReceive.load();
    if (response && !refused) {
        state.etag = response->headers.value(QStringLiteral("ETag"));
        state.lastModified = response->headers.value(QStringLiteral("Last-Modified"));
    } else {
        state.etag = m_validatorEtag;
        state.lastModified = m_validatorLastModified;
    }
    return encodeResumeData(state);
}

void TaskRunner::produceResumeData(std::function<void(const QByteArray &)> handler) {
    // Only once the reply in hand was taken as the resource's bytes.
    const bool settled = !m_completed && m_responseSeen && !m_redirecting && !m_restartPending;
    const QByteArray data = settled ? makeResumeData() : QByteArray();
    m_t.channel->post([handler = std::move(handler), data] { handler(data); });
}


void TaskRunner::takeRangedReply(const URLResponse &response) {
    const RangedWriteTarget &target = *m_t.rangedWrite;
    const auto range = parseContentRange(response.headers.value(QStringLiteral("Content-Range")));
    // Decoded bytes do not line up with the resource's offsets.
    const bool answers = response.statusCode == 206 && !m_contentEncoded && range && range->first == target.first &&
                         range->last <= target.last && range->total == target.totalSize &&
                         (m_contentLength < 0 || m_contentLength == range->last - range->first + 1);
    if (!answers) {
        qCInfo(lcNet) << "task" << m_t.identifier << "range reply refused; its body is not written";
        return;
    }
    m_rangeFd = ::open(QFile::encodeName(target.filePath).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_rangeFd < 0) {
        m_fileError = makeURLError(URLErrorCannotWriteToFile, m_t.currentRequest.url,
                                   QStringLiteral("无法打开文件：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        m_reply->abort();
        return;
    }
    m_rangeAccepted = true;
}

void TaskRunner::readRangedBody() {
    if (!m_rangeAccepted) {
        m_replyBytes += m_reply->readAll().size();
        return;
    }
    const RangedWriteTarget &target = *m_t.rangedWrite;
    const qint64 length = target.last - target.first + 1;
    QByteArray &buffer = readBuffer();
    for (;;) {
        const qint64 n = m_reply->read(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        m_replyBytes += n;
        const char *data = buffer.constData();
        qint64 left = qMin(n, length - m_rangeWritten); // bytes past the range are not written
        qint64 offset = target.first + m_rangeWritten;
        while (left > 0) {
            const ssize_t written = ::pwrite(m_rangeFd, data, size_t(left), off_t(offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                const int err = written < 0 ? errno : ENOSPC;
                m_fileError = makeURLError(URLErrorCannotWriteToFile, m_t.currentRequest.url,
                                           QStringLiteral("无法写入文件：%1").arg(QString::fromLocal8Bit(std::strerror(err))));
                m_reply->abort();
                return;
            }
            data += written;
            left -= written;
            offset += written;
            m_rangeWritten += written;
        }
    }
    m_t.received = m_rangeWritten;
    postRangedProgress();
}

void TaskRunner::postRangedProgress() {
    if (!m_rangedProgress)
        return;
    m_rangedProgress->written.store(m_rangeWritten);
    // One event waits on the delegate queue at a time; it reports the count of when it runs.
    if (m_rangeWritten == 0 || m_rangedProgress->pending.exchange(true))
        return;
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    m_t.channel->post([task, weakSession, weakDelegate, progress = m_rangedProgress] {
        progress->pending.store(false);
        const qint64 written = progress->written.load();
        if (written == progress->delivered)
            return; // an earlier event told this count already
        progress->delivered = written;
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->dataTaskDidWriteToFile(*s, static_cast<URLSessionDataTask &>(*task), written);
    });
}

} // namespace platform
