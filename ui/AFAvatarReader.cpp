/*
 * Fetches a picture over HTTP and hands the decoded image to the main queue. The constructor sets
 * up a session with its limits and header rules, which the reads then share. read checks the
 * address, starts a task and passes success and failure alike through one deliver step.
 */
#include "ui/AFAvatarReader.h"

#include "platform/dispatch.h"
#include "platform/ui/image.h"
#include "platform/url_session.h"

#include <QUrl>

namespace {

const QString kCookieField = QStringLiteral("Cookie");
const QString kAuthorizationField = QStringLiteral("Authorization");

} // namespace

AFAvatarReader::AFAvatarReader() : AFAvatarReader(Options{}) {}

AFAvatarReader::AFAvatarReader(Options options) : m_options(options)
{
    platform::URLSessionConfiguration configuration = platform::URLSessionConfiguration::ephemeralConfiguration();
    // Idle and total limits are equal, so a server that keeps sending slowly is still cut off,
    // after 15 seconds by default.
    configuration.timeoutIntervalForRequest = m_options.timeoutSeconds;
    configuration.timeoutIntervalForResource = m_options.timeoutSeconds;
    configuration.HTTPShouldSetCookies = false;
    configuration.HTTPCookieStorage = nullptr;
    configuration.HTTPAdditionalHeaders = {};
    configuration.maximumDataTaskBodySize = m_options.maximumBytes;
    configuration.additionalCACertificates = m_options.trustedCertificates;
    m_session = platform::URLSession::create(configuration);
    m_session->setRedirectPolicy(platform::URLSession::refuseHTTPSToHTTPRedirects());
    // Whatever else sets them, no credential leaves for a picture host.
    m_session->setRequestHeaderFilter([](const QUrl &, platform::HTTPHeaders &headers) {
        headers.remove(kCookieField);
        headers.remove(kAuthorizationField);
    });
}

AFAvatarReader::~AFAvatarReader()
{
    if (m_session)
        m_session->invalidateAndCancel();
}

bool AFAvatarReader::isReadableAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: an http address without a host is refused, just as an ftp
    // one is.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void AFAvatarReader::read(const QString &address, Completion completion)
{
    // Captures the completion but not the reader, so a result can still be delivered after the
    // reader is gone. An empty completion is accepted and skipped.
    auto deliver = [completion = std::move(completion)](const QImage &image) {
        if (completion)
            platform::runOnMain([completion, image] { completion(image); });
    };
    if (!isReadableAddress(address))
        return deliver(QImage());
    platform::URLRequest request(QUrl(address, QUrl::StrictMode), m_options.timeoutSeconds);
    request.totalTimeoutInterval = m_options.timeoutSeconds;
    request.httpShouldHandleCookies = false;
    request.cachePolicy = platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    // The completion runs on the session's delegate queue, so the decoding stays off the main thread.
    auto task = m_session->dataTask(request, [deliver](const QByteArray &data, const platform::URLResponsePtr &response,
                                                       const platform::OptionalError &error) {
        // Without a response the status becomes 0 and fails the range test, leaving the image
        // null. A 204 reply passes that test, but its empty body is not decoded.
        const int status = response ? response->statusCode : 0;
        QImage image;
        if (!error && status >= 200 && status <= 299 && !data.isEmpty())
            image = platform::ui::imageFromData(data);
        deliver(image);
    });
    // With no task the handler above cannot run, so the null image is delivered here; otherwise
    // the caller would wait for a completion that never comes.
    if (!task)
        return deliver(QImage());
    task->resume();
}
