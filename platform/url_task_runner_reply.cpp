// The replies of a task runner: the response made from Qt's reply, cookies, transport errors in
// the URL error codes, and redirects.
#include "platform/url_task_runner.h"

#include "platform/content_type.h"
#include "platform/cookie_store.h"
#include "platform/host_map.h"

#include <QNetworkInformation>
#include <QNetworkRequest>

namespace platform {

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// Only a definite Disconnected counts as offline. With no network information loaded, or any other
// reachability, the answer is false and errors are blamed on the host or the connection.
bool looksOffline() {
    if (auto *info = QNetworkInformation::instance())
        return info->reachability() == QNetworkInformation::Reachability::Disconnected;
    return false;
}

} // namespace

URLResponsePtr TaskRunner::makeResponse(QNetworkReply *reply) const {
    auto response = std::make_shared<URLResponse>();
    response->url = requestedUrlOfReply(*reply);
    // A reply that carries no HTTP status gives 0 here, since an unset attribute converts to 0.
    response->statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply->rawHeaderPairs()) {
        const QString name = QString::fromLatin1(pair.first);
        // Qt joins repeated Set-Cookie fields with newlines. They are split again so that each
        // cookie is a field of its own, and blank lines are dropped.
        if (pair.first.compare("set-cookie", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &line : pair.second.split('\n'))
                if (!line.trimmed().isEmpty())
                    response->headers.append(name, QString::fromUtf8(line.trimmed()));
        } else {
            response->headers.append(name, QString::fromUtf8(pair.second));
        }
    }
    bool ok = false;
    // A length that does not parse as a number, an empty one included, becomes -1 for unknown, so
    // a real length of 0 stays distinct from it.
    const qint64 length = response->headers.value(QStringLiteral("Content-Length")).trimmed().toLongLong(&ok);
    response->expectedContentLength = ok ? length : -1;
    ContentTypeParts contentType = splitContentType(response->headers.value(QStringLiteral("Content-Type")));
    response->mimeType = std::move(contentType.mimeType);
    response->textEncodingName = std::move(contentType.charset);
    return response;
}

void TaskRunner::storeCookies(QNetworkReply *reply, const QUrl &url) {
    const auto &cfg = m_session.configuration;
    // The session must allow cookies and have a store, and the request must want them handled; if
    // one of these fails, the reply's cookies are dropped.
    if (!cfg.HTTPShouldSetCookies || !cfg.HTTPCookieStorage || !m_t.currentRequest.httpShouldHandleCookies)
        return;
    // Several cookies arrive here still joined by newlines and are handed on as one element.
    const QByteArray raw = reply->rawHeader("Set-Cookie");
    if (!raw.isEmpty())
        cfg.HTTPCookieStorage->setCookiesFromResponse({raw}, url);
}

// True for failures to reach or agree with a host or proxy. A closed connection or a timeout gives
// false, since either can also come after the request was sent.
bool TaskRunner::failedBeforeAnyReply(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

// An empty result means the reply is to be treated as a response, not that Qt reported no error: a
// 404 also ends here with nullopt. The body check comes first because such a reply may carry a
// status too, which would otherwise hide the failure.
std::optional<Error> TaskRunner::mapReplyError(QNetworkReply *reply) const {
    const auto e = reply->error();
    if (e == QNetworkReply::NoError)
        return std::nullopt;
    const QUrl url = m_t.currentRequest.url;
    // The body's file could not give all it promised (it shrank, or a read failed): whatever the
    // server made of the shorter request, it is not the one the caller asked for.
    if (e == QNetworkReply::ContentReSendError) {
        qCInfo(lcNet).noquote() << "task" << m_t.identifier << "failed: the request body could not be read whole";
        return makeURLError(URLErrorRequestBodyStreamExhausted, url);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports HTTP statuses as errors: 404 falls in the first range and 503 in the second,
    // while 400 becomes ProtocolInvalidOperationError, which lies outside both and is named by
    // itself.
    const bool httpStatusError = (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
                                 (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError) ||
                                 e == QNetworkReply::ProtocolInvalidOperationError;
    if (status > 0 && httpStatusError)
        return std::nullopt; // an HTTP status is a response, not a transport failure
    int code = URLErrorUnknown;
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        code = URLErrorCannotConnectToHost;
        break;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        code = URLErrorNetworkConnectionLost;
        break;
    case QNetworkReply::HostNotFoundError:
        // A name lookup also fails when there is no network at all, so reachability decides which
        // of the two is reported.
        code = looksOffline() ? URLErrorNotConnectedToInternet : URLErrorCannotFindHost;
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        code = URLErrorTimedOut;
        break;
    case QNetworkReply::OperationCanceledError:
        code = URLErrorCancelled;
        break;
    case QNetworkReply::SslHandshakeFailedError: {
        code = URLErrorSecureConnectionFailed;
        // The list was filled by the sslErrors signal and is cleared by send(). One certificate
        // error among several is enough for the untrusted code, because later entries never set it
        // back; an empty list leaves the general handshake failure.
        for (const QSslError &s : m_sslErrors) {
            switch (s.error()) {
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::CertificateUntrusted:
            case QSslError::HostNameMismatch:
            case QSslError::CertificateExpired:
            case QSslError::CertificateNotYetValid:
            case QSslError::CertificateRevoked:
                code = URLErrorServerCertificateUntrusted;
                break;
            default:
                break;
            }
        }
        break;
    }
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        code = URLErrorNotConnectedToInternet;
        break;
    case QNetworkReply::ProtocolUnknownError:
        code = URLErrorUnsupportedURL;
        break;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownNetworkError:
        // Offline wins; otherwise a response already seen means the connection broke midway, and
        // none means it was never usefully made.
        code = looksOffline() ? URLErrorNotConnectedToInternet
                              : (m_responseSeen ? URLErrorNetworkConnectionLost : URLErrorCannotConnectToHost);
        break;
    default:
        // An error not listed above still counts as a response if a status arrived; without one
        // the code stays URLErrorUnknown.
        if (status > 0)
            return std::nullopt;
        break;
    }
    qCInfo(lcNet).noquote() << "task" << m_t.identifier << "failed:" << reply->errorString() << "->" << code;
    // Qt's own text is passed along only for the unknown code, where the code alone says nothing.
    return makeURLError(code, url, code == URLErrorUnknown ? reply->errorString() : QString());
}

// Decides whether and how the redirect is followed. Each path ends in complete() or in
// continueRedirect(), where an empty request means the redirect reply itself becomes the task's
// result.
void TaskRunner::handleRedirect(const URLResponsePtr &response) {
    detachReply();
    URLRequest current;
    URLRequest original;
    {
        std::lock_guard lock(m_t.mutex);
        current = m_t.currentRequest;
        original = m_t.originalRequest;
    }
    // Incremented before the test, and not reset by send(), so it counts across hops: with a
    // maximum of 5 the fifth redirect is followed and the sixth ends the task.
    if (++m_redirectCount > m_session.configuration.maximumRedirects) {
        complete(makeURLError(URLErrorHTTPTooManyRedirects, current.url));
        return;
    }
    const QUrl location =
        current.url.resolved(QUrl::fromEncoded(response->headers.value(QStringLiteral("Location")).trimmed().toUtf8()));
    if (!location.isValid() || !isHttpScheme(location)) {
        continueRedirect(std::nullopt, response);
        return;
    }
    URLRequest next = current;
    next.url = location;
    const int status = response->statusCode;
    const QString method = current.httpMethod.toUpper();
    // A 303 turns every method but HEAD into GET; 301 and 302 do so only for POST. A PUT answered
    // with 302, or a POST answered with 307, keeps its method and body.
    const bool toGet = (status == 303 && method != QLatin1String("HEAD")) ||
                       ((status == 301 || status == 302) && method == QLatin1String("POST"));
    if (toGet) {
        next.httpMethod = QStringLiteral("GET");
        next.httpBody.clear();
        next.httpBodyFilePath.clear();
        next.headers.remove(QStringLiteral("Content-Type"));
        next.headers.remove(QStringLiteral("Content-Length"));
        // The body must be forgotten before the host check below: a POST answered with 302 to
        // another host may then go on as a plain GET.
        m_t.hasUploadBody = false;
        if (m_uploadFile) {
            m_uploadFile->close();
            m_uploadFile->deleteLater();
            m_uploadFile = nullptr;
        }
    }
    // Only the host name counts here; a new port or scheme on the same host is not a change of
    // host.
    const bool hostChanges = current.url.host().compare(location.host(), Qt::CaseInsensitive) != 0;
    if (hostChanges && (!next.httpBody.isEmpty() || !next.httpBodyFilePath.isEmpty() || m_t.hasUploadBody)) {
        // A body kept across a redirect (307, 308) was written for the server it was sent to: a
        // login form would hand the account to whoever the redirect names. Not followed.
        qCInfo(lcNet).noquote() << "task" << m_t.identifier << "redirect with the body to another host refused:"
                                << loggableUrl(location);
        continueRedirect(std::nullopt, response);
        return;
    }
    if (!sameOrigin(current.url, location)) {
        // Credentials set by the caller are for the original server only.
        next.headers.remove(QStringLiteral("Authorization"));
        next.headers.remove(QStringLiteral("Proxy-Authorization"));
        if (hostChanges || location.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
            next.headers.remove(QStringLiteral("Cookie"));
    }
    URLSession::RedirectPolicy policy;
    {
        std::lock_guard lock(m_session.mutex);
        // Copied under the lock and called after it is released, so the policy does not run with
        // the session's mutex held.
        policy = m_session.redirectPolicy;
    }
    if (policy && !policy(original, *response, next)) {
        qCInfo(lcNet).noquote() << "task" << m_t.identifier << "redirect refused:" << loggableUrl(location);
        continueRedirect(std::nullopt, response);
        return;
    }
    auto delegate = m_session.lockedDelegate();
    auto publicSession = m_session.publicSession.lock();
    // With nobody to ask, the redirect is followed at once.
    if (!delegate || !publicSession) {
        continueRedirect(next, response);
        return;
    }
    // Time the delegate takes to answer must not count as an idle connection; send() starts the
    // timer again.
    m_idleTimer.stop();
    QPointer<TaskRunner> self(this);
    // The answer may come on any thread: it goes back through the session, which drops it once
    // the engine is shut down. `self` is only looked at on the engine's thread.
    std::weak_ptr<URLSession::Private> weakPrivate = m_session.weak_from_this();
    auto task = m_task;
    auto weakSession = m_session.publicSession;
    auto weakDelegate = m_session.delegateRef();
    // Runs after this function has returned, so everything is captured by value and the runner is
    // not touched directly.
    m_t.channel->post([=] {
        auto s = weakSession.lock();
        auto del = weakDelegate.lock();
        // The delegate may pass the request on, change it, or refuse with an empty value.
        auto answer = [self, weakPrivate, response](std::optional<URLRequest> decided) {
            if (auto priv = weakPrivate.lock()) {
                priv->runOnEngine([self, decided, response](SessionEngine &) {
                    if (self)
                        self->continueRedirect(decided, response);
                });
            }
        };
        if (s && del)
            del->taskWillPerformHTTPRedirection(*s, *task, *response, next, answer);
        else
            answer(next);
    });
}

void TaskRunner::continueRedirect(std::optional<URLRequest> next, const URLResponsePtr &response) {
    // The answer may come long after it was asked for, when the task has already ended.
    if (m_completed)
        return;
    // A cancel made while the delegate was deciding takes effect here, before a new request goes
    // out.
    if (m_cancelled) {
        complete(makeURLError(URLErrorCancelled, m_t.currentRequest.url));
        return;
    }
    if (!next) {
        // Refused: the redirect reply itself is the task's response.
        {
            std::lock_guard lock(m_t.mutex);
            m_t.response = response;
        }
        // The redirect's body was kept apart until now; once the redirect is refused it becomes
        // the task's body.
        m_body = m_redirectBody;
        if (m_isDownload && !m_redirectBody.isEmpty()) {
            // Bytes already in the file belong to another reply: cut them, which also restarts the
            // hash, so that the file holds just this body.
            cutFileTo(0);
            m_rangeOffset = 0;
            if (writeToFile(m_redirectBody.constData(), m_redirectBody.size()))
                m_fileBytes = m_redirectBody.size();
        }
        complete(std::nullopt);
        return;
    }
    // Clears the state of the previous reply and makes this the current request, against which a
    // further redirect is resolved.
    send(*next);
}

} // namespace platform
