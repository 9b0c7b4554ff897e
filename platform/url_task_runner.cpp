// The task runner: starting a task, its requests, reading replies, time-outs, cancelling and
// completing it.
#include "platform/url_task_runner.h"

#include "platform/file_range_device.h"

#include "platform/cookie_store.h"
#include "platform/direct_http_cache.h"
#include "platform/direct_http_reply.h"
#include "platform/host_map.h"
#include "platform/operation_queue.h"
#include "platform/tsan.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimerEvent>

#include <unistd.h>

namespace platform {

namespace {

// Data events waiting on the delegate queue: reading pauses above the high mark and goes on below
// the low one; meanwhile the reply buffers at most kDataReadBufferSize.
constexpr qint64 kDataBacklogHigh = 8 * 1024 * 1024;
// The gap between the marks stops reading from toggling with each piece: a reader paused at 8 MiB
// waits until the delegate has worked the backlog down to 2 MiB.
constexpr qint64 kDataBacklogLow = 2 * 1024 * 1024;
constexpr qint64 kProgressIntervalMs = 100;
// How long a deferred report may wait for the event it goes with (within the interval that
// progress reports keep anyway).
constexpr qint64 kReportDelayMs = kProgressIntervalMs / 2;
constexpr qsizetype kMaxRedirectBody = 1024 * 1024;
constexpr qint64 kEncodedReadSize = 16 * 1024;

} // namespace

bool isHttpScheme(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString loggableUrl(const QUrl &url) {
    // Queries may carry tokens or signatures; only their presence is logged.
    QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (url.hasQuery())
        text += QStringLiteral("?<query>");
    return text;
}


// ---- runner ----

TaskRunner::TaskRunner(SessionEngine *engine, URLSessionTaskPtr task, QString hostKey)
    : m_engine(engine), m_flow(std::make_shared<DataFlow>()), m_task(std::move(task)), m_t(*m_task->d),
      m_hostKey(std::move(hostKey)), m_session(engine->session()) {
    // The flow is shared with closures on the delegate queue, which can outlive the runner. They
    // reach engine and runner through it alone, and the destructor clears the engine pointer.
    m_flow->engine = engine;
    m_flow->runner = this;
    m_isDownload = m_t.kind == URLSessionTask::Kind::Download;
    m_wantsCompletionBody = !m_isDownload && bool(m_t.dataCompletion);
    m_rangedWrite = !m_isDownload && m_t.rangedWrite.has_value();
    if (m_rangedWrite)
        m_rangedProgress = std::make_shared<RangedProgress>();
}

// A QBasicTimer repeats, so each one is stopped to fire once. The stop comes before the handler
// because onIdleTimeout may start its timer again.
void TaskRunner::timerEvent(QTimerEvent *event) {
    const int id = event->timerId();
    if (id == m_reportTimer.timerId()) {
        m_reportTimer.stop();
        m_t.channel->flush();
    } else if (id == m_idleTimer.timerId()) {
        m_idleTimer.stop();
        onIdleTimeout();
    } else if (id == m_resourceTimer.timerId()) {
        m_resourceTimer.stop();
        onResourceTimeout();
    } else {
        QObject::timerEvent(event);
    }
}

// The flag is set before abort() because aborting emits finished, and onFinished then reports a
// time-out instead of the abort's own error. If that did not complete the task, it is completed
// here.
void TaskRunner::onResourceTimeout() {
    m_timedOut = true;
    if (m_reply)
        m_reply->abort();
    if (!m_completed)
        complete(makeURLError(URLErrorTimedOut, m_t.currentRequest.url));
}

TaskRunner::~TaskRunner() {
    {
        // The lock waits for a delegate closure that is just posting to the engine; later closures
        // find a null engine and post nothing.
        std::lock_guard lock(m_flow->mutex);
        m_flow->engine = nullptr;
    }
    m_t.channel->flush(); // nothing deferred is left behind
    if (m_reply) {
        publishSlotsBeforeDisconnect();
        // Disconnected before abort(), so that the finished signal cannot call back into a runner
        // being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void TaskRunner::start() {
    URLRequest request;
    {
        std::lock_guard lock(m_t.mutex);
        request = m_t.currentRequest;
    }
    if (m_isDownload && m_t.invalidResumeData) {
        complete(makeURLError(URLErrorCannotCreateFile, request.url, QStringLiteral("续传数据无效。")));
        return;
    }
    // A missing scheme counts as a bad address, while one such as "ftp" counts as unsupported.
    if (!isHttpScheme(request.url)) {
        complete(makeURLError(request.url.scheme().isEmpty() ? URLErrorBadURL : URLErrorUnsupportedURL, request.url));
        return;
    }
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        complete(makeURLError(URLErrorBadURL, request.url));
        return;
    }
    // The smaller positive limit wins, and zero or less means no limit: session 60 s with request
    // 30 s gives 30 s, and so does session 0 with request 30 s.
    double resource = m_session.configuration.timeoutIntervalForResource;
    if (request.totalTimeoutInterval > 0 && (resource <= 0 || request.totalTimeoutInterval < resource))
        resource = request.totalTimeoutInterval;
    if (resource > 0)
        m_resourceTimer.start(int(qMin(resource * 1000.0, double(std::numeric_limits<int>::max()))), this);
    if (!m_isDownload) {
        // A request's non-zero ceiling replaces the session's, even when negative: -1 gives
        // m_bodyCeiling 0, which lifts the limit for this task.
        const qint64 ceiling = request.maximumBodySize != 0 ? request.maximumBodySize
                                                            : m_session.configuration.maximumDataTaskBodySize;
        m_bodyCeiling = ceiling > 0 ? ceiling : 0;
    }
    m_idleTimeoutMs = qint64(request.timeoutInterval * 1000.0);

    if (m_isDownload && !prepareDownloadFile())
        return;
    QString bodyFile = m_t.hasUploadBody ? m_t.uploadFilePath : request.httpBodyFilePath;
    if (!bodyFile.isEmpty()) {
        // A negative upload length means the whole file is sent rather than a range of it.
        const bool range = m_t.hasUploadBody && m_t.uploadFileLength >= 0;
        if (range)
            m_uploadFile = new FileRangeDevice(bodyFile, m_t.uploadFileOffset, m_t.uploadFileLength, this);
        else
            m_uploadFile = new QFile(bodyFile, this);
        if (!m_uploadFile->open(QIODevice::ReadOnly)) {
            const bool shrank = range && static_cast<FileRangeDevice *>(m_uploadFile)->fileShrank();
            complete(shrank ? makeURLError(URLErrorRequestBodyStreamExhausted, request.url)
                            : makeURLError(-1100, request.url, QStringLiteral("文件不存在：%1").arg(bodyFile)));
            return;
        }
        m_t.expectedToSend = m_uploadFile->size();
    }
    send(request);
}

// Handles a reply's head once. onReadyRead and onFinished call it too when the head has not been
// seen yet, so the body code can rely on the encoding, length and redirect flags set here.
void TaskRunner::onMetaData() {
    if (!m_reply || m_responseSeen)
        return;
    m_responseSeen = true;
    noteActivity();
    auto response = makeResponse(m_reply);
    const int status = response->statusCode;
    qCDebug(lcNet).noquote() << "task" << m_t.identifier << "status" << status << loggableUrl(response->url);
    // Done before the redirect branch returns, so the cookies of a 3xx reply are handled as well.
    storeCookies(m_reply, response->url);
    const QString encoding = response->headers.value(QStringLiteral("Content-Encoding")).trimmed().toLower();
    m_contentEncoded = !encoding.isEmpty() && encoding != QLatin1String("identity");
    m_contentLength = response->expectedContentLength;
    if (m_contentEncoded) {
        m_decoder = ContentDecoder::create(encoding);
        // An unknown encoding does not fail the task here but in decodeBody, when body bytes
        // arrive. A data or download reply that names one but has no body can still succeed.
        m_unsupportedEncoding = !m_decoder;
        if (m_decoder)
            m_decoder->setOutputLimit(m_bodyCeiling);
    }

    // A 304, or a 3xx without a Location, goes on as an ordinary response. A real redirect is only
    // noted here; onFinished acts on it once its body has been read.
    if (status >= 300 && status < 400 && status != 304 && response->headers.contains(QStringLiteral("Location"))) {
        m_redirecting = true;
        m_redirectResponse = response;
        return;
    }

    if (m_isDownload && m_rangeOffset > 0) {
        if (!takeResumedReply(*response))
            return;
    } else {
        // Content-Length counts encoded bytes while the received count is of decoded ones, so the
        // expected size of an encoded reply is unknown (-1).
        m_t.expectedToReceive = m_contentEncoded ? -1 : m_contentLength;
    }
    {
        std::lock_guard lock(m_t.mutex);
        m_t.response = response;
    }
    // Refuses an oversized body before reading it. An encoded length says nothing about the
    // decoded size, so those replies are checked while decoding. The response is already stored,
    // so a completion handler receives it with the error.
    if (m_bodyCeiling > 0 && !m_contentEncoded && m_contentLength > m_bodyCeiling) {
        failBody(URLErrorDataLengthExceedsMaximum,
                 QStringLiteral("the reply announces %1 bytes, more than %2").arg(m_contentLength).arg(m_bodyCeiling));
        return;
    }
    // Posted before any body piece, so the delegate sees the response first. The closure keeps the
    // task alive but holds session and delegate weakly, and the event is dropped if either is
    // gone.
    if (!m_isDownload && !m_t.dataCompletion) {
        auto task = m_task;
        auto weakSession = m_session.publicSession;
        auto weakDelegate = m_session.delegateRef();
        m_t.channel->post([task, weakSession, weakDelegate, response] {
            auto s = weakSession.lock();
            auto del = weakDelegate.lock();
            if (s && del)
                del->dataTaskDidReceiveResponse(*s, static_cast<URLSessionDataTask &>(*task), *response);
        });
    }
    if (m_rangedWrite)
        takeRangedReply(*response);
}

// Besides new data, this runs on resuming, when the delegate has caught up, and from onFinished
// for the rest of the body. It must therefore cope with finding nothing to read.
void TaskRunner::onReadyRead() {
    if (!m_reply || m_suspended || m_completed)
        return;
    noteActivity();
    if (!m_responseSeen)
        onMetaData();
    if (m_completed || !m_reply)
        return; // the response ended the task (its abort may finish it at once)
    // These bodies are not the task's result but are still read, since a full bounded buffer would
    // stall the reply before its end.
    if (m_redirecting || m_restartPending || m_refusedContinuation) {
        const QByteArray discarded = m_reply->readAll();
        // Keeps at most 1 MiB: with 1,000,000 bytes held and 100,000 arriving, the first 48,576
        // are added and the rest dropped.
        if (m_redirecting && m_redirectBody.size() < kMaxRedirectBody)
            m_redirectBody += discarded.left(kMaxRedirectBody - m_redirectBody.size());
        return;
    }
    if (m_bodyError)
        return;
    if (m_rangedWrite) {
        readRangedBody();
        return;
    }
    if (m_isDownload) {
        QByteArray &buffer = readBuffer();
        for (;;) {
            // Encoded replies are read in small pieces, so that what one piece decodes to stays small.
            const qint64 want = m_contentEncoded ? qMin<qint64>(kEncodedReadSize, buffer.size()) : buffer.size();
            const qint64 n = m_reply->read(buffer.data(), want);
            // Zero means nothing is buffered now and a negative value means a read error; a failed
            // reply is dealt with in onFinished.
            if (n <= 0)
                break;
            // Counts bytes as received, before decoding, for the comparison with Content-Length in
            // onFinished; m_fileBytes counts the decoded bytes written.
            m_replyBytes += n;
            const char *bytes = buffer.constData();
            qint64 length = n;
            QByteArray decoded;
            if (m_contentEncoded) {
                // fromRawData does not copy: the array points into the read buffer, which the next
                // read overwrites.
                if (!decodeBody(QByteArray::fromRawData(buffer.constData(), n), &decoded))
                    return;
                bytes = decoded.constData();
                length = decoded.size();
            }
            if (!writeToFile(bytes, length)) {
                // Set before abort(), so that onFinished reports the write failure rather than the
                // aborted reply.
                m_fileError = makeURLError(URLErrorCannotWriteToFile, m_t.currentRequest.url,
                                          QStringLiteral("无法写入文件：%1").arg(m_file.errorString()));
                m_reply->abort();
                return;
            }
            m_fileBytes += length;
        }
        m_t.received = m_fileBytes;
        postDownloadProgress(false);
        return;
    }
    // Checked before reading, so the bytes stay in Qt's buffer while the delegate is behind.
    if (throttleDataDelivery())
        return;
    const QByteArray raw = m_reply->readAll();
    if (raw.isEmpty())
        return;
    m_replyBytes += raw.size();
    QByteArray chunk;
    if (m_contentEncoded) {
        if (!decodeBody(raw, &chunk))
            return;
    } else {
        chunk = raw;
    }
    // Catches bodies whose size was not announced or only shows after decoding. With a ceiling of
    // 100 and 90 received, a 20-byte piece fails the task and is not delivered.
    if (m_bodyCeiling > 0 && m_t.received + chunk.size() > m_bodyCeiling) {
        failBody(URLErrorDataLengthExceedsMaximum, QStringLiteral("the reply body is larger than %1 bytes").arg(m_bodyCeiling));
        return;
    }
    // A decoder can take in bytes without yielding output yet; the delegate gets no empty piece
    // for that.
    if (chunk.isEmpty())
        return;
    m_t.received += chunk.size();
    if (m_wantsCompletionBody) {
        // The announced length is only a hint from the server, so at most 64 MiB is reserved up
        // front; a longer body grows the array as it arrives.
        if (m_body.isEmpty() && m_contentLength > 0)
            m_body.reserve(qMin<qint64>(m_contentLength, 64 * 1024 * 1024));
        m_body += chunk;
        return;
    }
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    auto flow = m_flow;
    const qint64 size = chunk.size();
    // Added before posting, since the closure may run at once on the other thread and subtract the
    // size.
    flow->pending += size;
    m_t.channel->post([task, weakSession, weakDelegate, chunk, flow, size] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->dataTaskDidReceiveData(*s, static_cast<URLSessionDataTask &>(*task), chunk);
        // fetch_sub returns the value before the subtraction, so taking size off again gives the
        // backlog left. With 3 MiB pending, a 1 MiB piece leaves 2 MiB, which is not above the low
        // mark, so reading may go on. The count drops even when the delegate is gone.
        if (flow->pending.fetch_sub(size) - size > kDataBacklogLow)
            return;
        std::lock_guard lock(flow->mutex);
        if (flow->throttled && flow->engine) {
            flow->throttled = false;
            // The runner is touched only on the engine's thread, where the QPointer shows whether
            // it still exists. onReadyRead is called directly because bytes already buffered bring
            // no new signal.
            SessionEngine::post(flow->engine, [runner = flow->runner] {
                if (runner)
                    runner->onReadyRead();
            });
        }
    });
}

// On false the task has already been failed and may be complete, so callers must return at once.
bool TaskRunner::decodeBody(const QByteArray &raw, QByteArray *decoded) {
    if (m_unsupportedEncoding) {
        failBody(URLErrorCannotDecodeRawData, QStringLiteral("the reply uses an encoding that was not asked for"));
        return false;
    }
    if (m_decoder->feed(raw, decoded))
        return true;
    if (m_decoder->limitExceeded())
        failBody(URLErrorDataLengthExceedsMaximum, m_decoder->errorText());
    else
        failBody(URLErrorCannotDecodeContentData, m_decoder->errorText());
    return false;
}

// The error is stored before abort() for onFinished to pick up. When the reply has already
// finished, abort() brings no further signal and the task is completed here.
void TaskRunner::failBody(int code, const QString &why) {
    qCInfo(lcNet).noquote() << "task" << m_t.identifier << "reply body refused:" << why;
    m_bodyError = makeURLError(code, m_t.currentRequest.url, why);
    if (m_reply)
        m_reply->abort();
    if (!m_completed)
        complete(m_bodyError);
}

void TaskRunner::onUploadProgress(qint64 sentBytes, qint64 total) {
    noteActivity();
    if (sentBytes <= 0 && total <= 0)
        return;
    m_t.sent = sentBytes;
    if (total > 0)
        m_t.expectedToSend = total;
    const bool last = total > 0 && sentBytes >= total;
    // A skipped signal is not lost, because the delta counts from the last report: with 100 bytes
    // reported, a skipped signal at 150 and the next report at 230, the delta is 130. The final
    // signal passes regardless of the interval.
    if (!last && m_uploadClock.isValid() && m_uploadClock.elapsed() < kProgressIntervalMs)
        return;
    const qint64 delta = sentBytes - m_uploadReported;
    // Also drops a repeated final signal, which would otherwise be reported twice.
    if (delta <= 0)
        return;
    m_uploadReported = sentBytes;
    m_uploadClock.restart();
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    if (weakDelegate.expired())
        return;
    auto event = [task, weakSession, weakDelegate, delta, sentBytes, total] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        if (s && del)
            del->taskDidSendBodyData(*s, *task, delta, sentBytes, total);
    };
    if (!last) {
        m_t.channel->post(std::move(event));
        return;
    }
    // The body's last bytes are reported with the answer that follows them (its head or the
    // task's end). An answer that keeps the task waiting does not keep the report.
    deferReport(std::move(event));
}

void TaskRunner::deferReport(std::function<void()> event) {
    m_t.channel->postDeferred(std::move(event));
    m_reportTimer.start(int(kReportDelayMs), this);
}

// Activity only restarts a clock, not this timer, which works out the rest when it fires. With a
// 60,000 ms limit and last data at 45,000, it fires at 60,000, finds 15,000 ms idle and waits
// another 45,000.
void TaskRunner::onIdleTimeout() {
    if (m_completed)
        return;
    // A suspended task does not read, so silence is no time-out; it looks again after a full
    // interval.
    if (m_suspended) {
        m_idleTimer.start(int(m_idleTimeoutMs), this);
        return;
    }
    const qint64 idle = m_lastActivity.elapsed();
    if (idle < m_idleTimeoutMs) {
        m_idleTimer.start(int(m_idleTimeoutMs - idle), this);
        return;
    }
    qCInfo(lcNet) << "task" << m_t.identifier << "timed out after" << idle << "ms without data";
    m_timedOut = true;
    if (m_reply)
        m_reply->abort();
    if (!m_completed)
        complete(makeURLError(URLErrorTimedOut, m_t.currentRequest.url));
}

bool TaskRunner::throttleDataDelivery() {
    if (m_wantsCompletionBody || m_draining || m_flow->pending.load() < kDataBacklogHigh)
        return false;
    // The closure reads and clears the throttled flag under this same lock. Without the second
    // check, the delegate could finish the backlog before the flag is set, and nothing would start
    // reading again.
    std::lock_guard lock(m_flow->mutex);
    // Checked again under the lock: the delegate may have caught up in between.
    if (m_flow->pending.load() < kDataBacklogHigh)
        return false;
    m_flow->throttled = true;
    m_reply->setReadBufferSize(kDataReadBufferSize);
    return true;
}

// The outcome flags come before the reply's own error, because a reply aborted by the runner
// reports only the abort. Their order decides which outcome wins when several are set; cancelling,
// for one, comes before file, body and time-out errors.
void TaskRunner::onFinished() {
    if (m_completed || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_idleTimer.stop();
    // This reply was dropped to ask again without a range, so its end is not the end of the task.
    if (m_restartPending) {
        m_restartPending = false;
        restartWithoutRange();
        return;
    }
    if (m_refusedContinuation && !m_cancelled) {
        Error refused = makeURLError(URLErrorBadServerResponse, m_t.currentRequest.url,
                                     QStringLiteral("服务器返回错误: %1").arg(m_refusedContinuation));
        refused.userInfo.insert(kURLSessionTaskHTTPStatus, m_refusedContinuation);
        complete(refused);
        return;
    }
    if (m_cancelled) {
        complete(makeURLError(URLErrorCancelled, m_t.currentRequest.url));
        return;
    }
    if (m_fileError) {
        complete(m_fileError);
        return;
    }
    if (m_bodyError) {
        complete(m_bodyError);
        return;
    }
    if (m_timedOut) {
        complete(makeURLError(URLErrorTimedOut, m_t.currentRequest.url));
        return;
    }
    // Whatever is still buffered (also while suspended or throttled) belongs to the body.
    m_suspended = false;
    m_draining = true;
    if (!m_responseSeen && reply->error() == QNetworkReply::NoError)
        onMetaData();
    // A connection that never carried a reply has no response and no body: only its error.
    if (m_responseSeen || !failedBeforeAnyReply(reply->error()))
        onReadyRead();
    // Reading the rest may have completed the task already, for instance through failBody.
    if (m_completed)
        return;
    if (m_fileError) {
        complete(m_fileError);
        return;
    }
    auto error = mapReplyError(reply);
    const QByteArray method = m_t.currentRequest.httpMethod.toUpper().toLatin1();
    // HEAD, 204 and 304 replies may state a length without having a body, and a redirect's body is
    // not counted in m_replyBytes, so these are exempt below. Otherwise 400 bytes of an announced
    // 1000 count as a lost connection even if Qt reports no error.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Content-Length counts the bytes on the wire, encoded or not: the check always applies.
    if (!error && m_contentLength >= 0 && m_replyBytes < m_contentLength && method != "HEAD" &&
        status != 304 && status != 204 && !m_redirecting) {
        qCInfo(lcNet) << "task" << m_t.identifier << "body ended after" << m_replyBytes << "of" << m_contentLength << "bytes";
        error = makeURLError(URLErrorNetworkConnectionLost, m_t.currentRequest.url);
    }
    // Finds a truncated encoded body even when no Content-Length was sent to compare with.
    if (!error && !m_redirecting && m_decoder && !m_decoder->finish()) {
        qCInfo(lcNet) << "task" << m_t.identifier << "encoded body ended before its end";
        error = makeURLError(URLErrorCannotDecodeContentData, m_t.currentRequest.url,
                             QStringLiteral("the compressed reply body is incomplete"));
    }
    if (error) {
        complete(error);
        return;
    }
    if (m_redirecting) {
        handleRedirect(m_redirectResponse);
        return;
    }
    // Must come before complete(), which detaches the reply and moves m_body away.
    keepInCache(reply);
    complete(std::nullopt);
}

void TaskRunner::keepInCache(QNetworkReply *reply) {
    // Qt's transport keeps what it fetched itself; a direct reply is kept here, whole and decoded.
    if (!dynamic_cast<DirectHttpReply *>(reply) || !reply->request().attribute(kReaderStoresReplyAttribute).toBool())
        return;
    QAbstractNetworkCache *cache = m_engine->manager()->cache();
    if (!cache)
        return;
    const QNetworkCacheMetaData metaData = urlCacheMetaData(
        reply->request().url(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), reply->rawHeaderPairs(),
        m_contentEncoded, QDateTime::currentDateTimeUtc());
    storeInURLCache(cache, metaData, m_body);
}

// The flags are set before abort() because onFinished and complete() read them. Without a handler
// no resume data is made and a download's partial file is deleted; on a completed task the handler
// is not called.
void TaskRunner::cancel(std::function<void(const QByteArray &)> resumeDataHandler) {
    if (m_completed)
        return;
    m_cancelled = true;
    if (resumeDataHandler) {
        m_resumeDataHandler = std::move(resumeDataHandler);
        m_wantResumeData = true;
    }
    if (m_reply)
        m_reply->abort();
    if (!m_completed)
        complete(makeURLError(URLErrorCancelled, m_t.currentRequest.url));
}

void TaskRunner::abortForShutdown() { cancel({}); }

// Suspending does not stop the transfer outright: reading ends and the buffer shrinks to 64 KiB,
// so Qt stops taking data from the socket when it is full. The resource timer keeps running. On
// resuming, a buffer size of 0 means unlimited.
void TaskRunner::setSuspended(bool suspended) {
    if (m_completed || m_suspended == suspended)
        return;
    m_suspended = suspended;
    if (m_reply)
        m_reply->setReadBufferSize(suspended ? 64 * 1024
                                             : (m_isDownload ? kDownloadReadBufferSize
                                                             : (m_wantsCompletionBody ? 0 : kDataReadBufferSize)));
    // The pause must not count as idle time, and bytes buffered meanwhile bring no new signal, so
    // they are read here.
    if (!suspended) {
        noteActivity();
        onReadyRead();
    }
}

void TaskRunner::detachReply() {
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared and disconnected before the abort, so neither a nested call nor the finished signal
    // can act on this reply again.
    m_reply = nullptr;
    publishSlotsBeforeDisconnect();
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    // Often inside the reply's own signal, so not deleted here: it goes with the runner, which the
    // engine deletes at the event loop's next turn once it completes (a second event for every
    // request otherwise).
    reply->setParent(this);
}

// The single end of a task, for success and failure alike: the first call decides the outcome and
// later ones return. The flag is set before anything else so that calls made during the clean-up
// find the task completed.
void TaskRunner::complete(std::optional<Error> error) {
    if (m_completed)
        return;
    m_completed = true;
    m_idleTimer.stop();
    m_resourceTimer.stop();
    m_reportTimer.stop(); // a deferred report goes with the completion
    detachReply();
    if (m_uploadFile)
        m_uploadFile->close();

    QByteArray resumeData;
    if (m_isDownload) {
        if (!error)
            postDownloadProgress(true);
        // A time-out or lost connection gets resume data, and so does a cancel that asked for it.
        // A plain cancel does not, and its partial file is removed below, as it is whenever the
        // resume data comes out empty.
        if (error && (error->code != URLErrorCancelled || m_wantResumeData))
            resumeData = makeResumeData();
        if (m_file.isOpen())
            m_file.close();
        if (error && resumeData.isEmpty() && !m_filePath.isEmpty())
            QFile::remove(m_filePath);
        if (error && !resumeData.isEmpty())
            error->userInfo.insert(kURLSessionDownloadTaskResumeData, resumeData);
        if (!error && m_bodyHash) {
            std::lock_guard lock(m_t.mutex);
            m_t.bodySHA1 = m_bodyHash->final();
        }
        m_bodyHash.reset();
    }
    if (m_rangedWrite) {
        postRangedProgress(); // before the completion, with the final count
        if (m_rangeFd >= 0)
            ::close(m_rangeFd);
        m_rangeFd = -1;
    }
    if (error)
        qCDebug(lcNet) << "task" << m_t.identifier << "completed with error" << error->code;
    else
        qCDebug(lcNet) << "task" << m_t.identifier << "completed";

    URLResponsePtr response;
    {
        std::lock_guard lock(m_t.mutex);
        m_t.error = error;
        response = m_t.response;
    }
    // Stored after the error and before the completion is posted, so handlers already see the task
    // as completed.
    m_t.state.store(URLSessionTask::State::Completed);

    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    const bool isDownload = m_isDownload;
    const QString path = m_filePath;
    QByteArray body = error ? QByteArray() : std::move(m_body); // no data with an error, as Foundation
    auto resumeHandler = std::move(m_resumeDataHandler);
    // One closure fixes the order: resume data, then the result, then the delegate's final event.
    // It must use only the local copies above, because naming a member would capture this, and the
    // engine deletes the runner soon after.
    m_t.channel->post([=] {
        if (resumeHandler)
            resumeHandler(resumeData);
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        auto &p = *task->d;
        if (isDownload) {
            if (!error) {
                // A completion handler takes the place of the delegate's file event. The path is
                // valid only during the call, so the receiver has to move or read the file before
                // returning.
                if (p.downloadCompletion)
                    p.downloadCompletion(path, response, std::nullopt);
                else if (s && del)
                    del->downloadTaskDidFinishDownloadingToURL(*s, static_cast<URLSessionDownloadTask &>(*task), path);
                QFile::remove(path); // gone unless moved away above
            } else if (p.downloadCompletion) {
                p.downloadCompletion(QString(), response, error);
            }
        } else if (p.dataCompletion) {
            p.dataCompletion(body, response, error);
        }
        // Sent after a completion handler has run too, not only for tasks that rely on the
        // delegate.
        if (s && del)
            del->taskDidCompleteWithError(*s, *task, error);
    });
    const quint64 id = m_t.identifier;
    // Cleared before the engine is told, so the task does not keep pointing to a runner about to
    // be deleted.
    m_t.runner = nullptr;
    m_engine->runnerFinished(this, m_hostKey);
    m_session.taskCompleted(id);
}

} // namespace platform
