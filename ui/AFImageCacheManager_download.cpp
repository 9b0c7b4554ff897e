// The image cache's downloads: the address check, the road by host, and the decoding of the reply.
#include "ui/AFImageCacheManager.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/image.h"
#include "platform/url_session.h"

#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcImageCache)

namespace {

// In seconds; it bounds the session's requests as well as the single request and its total time.
constexpr double kRequestTimeout = 30;
// A picture bigger than this is refused before it is decoded.
constexpr qint64 kMaximumPictureBytes = 64LL * 1024 * 1024;

// Whether the request client treats the address as one of the service's own: it upgrades plain
// http of the service's domain to https, then gives the login cookie by its host rule.
bool isServiceAddress(const QUrl &url)
{
    // Only a copy is upgraded for the test, so a plain http address of the service is judged as
    // the https request it will become. The caller still passes on the original text.
    QUrl requested = url;
    if (requested.scheme() == QLatin1String("http") && AFServiceHosts::isServiceDomainHost(requested.host()))
        requested.setScheme(QStringLiteral("https"));
    return AFServiceHosts::acceptsLoginCookie(requested);
}

// Without a user, a user ID or cookies the result is empty, and the request then goes out without
// a Cookie field instead of failing.
AFNetworkManager::Headers loginCookieFields()
{
    AFNetworkManager::Headers headers;
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || !user->hasUserID())
        return headers;
    const QMap<QString, QString> cookies = user->loginCookiesDictionary();
    if (cookies.isEmpty())
        return headers;
    QStringList pairs;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        pairs << QStringLiteral("%1=%2").arg(it.key(), it.value());
    headers.insert(QStringLiteral("Cookie"), pairs.join(QStringLiteral("; ")));
    return headers;
}

// A status of 404 gives the text "服务器错误: 404" and also the number 404 under "statusCode", so
// callers need not parse the message.
platform::Error statusError(int status)
{
    return platform::Error(AFErrorDomain, AFImageCacheServerErrorCode, QStringLiteral("服务器错误: %1").arg(status),
                           {{QStringLiteral("statusCode"), status}});
}

} // namespace

// Refused addresses are reported through notifyDownloadCompletion like any other outcome, so a
// load that never reaches the network still ends for its callers.
void AFImageCacheManager::performDownloadFromURL(const QString &url, const QString &cacheKey, int type)
{
    if (url.isEmpty())
        return notifyDownloadCompletion(cacheKey, url, type, {}, AFImageCacheError(AFImageCacheErrorEmptyURL));
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.scheme().startsWith(QLatin1String("http")))
        return notifyDownloadCompletion(cacheKey, url, type, {}, AFImageCacheError(AFImageCacheErrorInvalidURL));
    qCDebug(lcImageCache).noquote() << QStringLiteral("[AF] 开始下载图片: %1").arg(AFLogRedaction::url(url));
    // This choice decides who sees the login cookie: sendThroughService attaches it, and the
    // session for other hosts neither sends nor stores cookies.
    if (isServiceAddress(parsed))
        sendThroughService(url, cacheKey, type);
    else
        sendToOtherHost(url, cacheKey, type);
}

void AFImageCacheManager::sendThroughService(const QString &url, const QString &cacheKey, int type)
{
    std::weak_ptr<AFImageCacheManager> weak = weak_from_this();
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), loginCookieFields(), std::nullopt,
        [weak, cacheKey, url, type](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // Decoding a large picture must not hold the main thread.
            platform::DispatchQueue::global()->async([weak, cacheKey, url, type, data, error] {
                // Missing data becomes an empty array, which finishDownload reports as empty data
                // unless there is an error to report first.
                if (auto self = weak.lock())
                    self->finishDownload(cacheKey, url, type, data.value_or(QByteArray()), error);
            });
        });
}

// Created on first use and then shared. The lock covers both the test and the creation, so
// simultaneous first downloads cannot build two sessions.
std::shared_ptr<platform::URLSession> AFImageCacheManager::otherHostSession()
{
    std::lock_guard lock(m_sessionLock);
    if (!m_otherHostSession) {
        platform::URLSessionConfiguration configuration = platform::URLSessionConfiguration::ephemeralConfiguration();
        configuration.timeoutIntervalForRequest = kRequestTimeout;
        configuration.HTTPShouldSetCookies = false;
        configuration.HTTPCookieStorage = nullptr;
        configuration.userAgent = AFCryptoUtility::getUserAgent();
        // The limit is 67108864 bytes, applied by the session while loading, before finishDownload
        // could hand anything to the decoder.
        configuration.maximumDataTaskBodySize = kMaximumPictureBytes;
        m_otherHostSession = platform::URLSession::create(configuration);
        // A download begun over https must not continue over plain http because a server redirects
        // it.
        m_otherHostSession->setRedirectPolicy(platform::URLSession::refuseHTTPSToHTTPRedirects());
    }
    return m_otherHostSession;
}

void AFImageCacheManager::sendToOtherHost(const QString &url, const QString &cacheKey, int type)
{
    platform::URLRequest request(QUrl(url, QUrl::StrictMode), kRequestTimeout);
    request.totalTimeoutInterval = kRequestTimeout;
    request.httpShouldHandleCookies = false;
    std::weak_ptr<AFImageCacheManager> weak = weak_from_this();
    auto task = otherHostSession()->dataTask(
        request,
        [weak, cacheKey, url, type](const QByteArray &data, const platform::URLResponsePtr &response,
                                    const platform::OptionalError &error) {
            auto self = weak.lock();
            if (!self)
                return;
            // A reply without a response object counts as status 0, which lies outside 200 to 299
            // and so fails as a server error.
            const int status = response ? response->statusCode : 0;
            // A transport error keeps precedence over the status. For a bad status the body is
            // dropped, so a picture sent along with a 404 is neither shown nor cached.
            if (!error && (status < 200 || status > 299))
                return self->finishDownload(cacheKey, url, type, {}, statusError(status));
            self->finishDownload(cacheKey, url, type, data, error);
        });
    // Without a task the block above will not run, so the load has to be ended here.
    if (!task)
        return notifyDownloadCompletion(cacheKey, url, type, {},
                                        platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled));
    // A data task starts suspended; nothing is sent before this call.
    task->resume();
}

// Both roads end here. The order of the tests matters: a transport error also comes with empty
// data and would otherwise be reported as AFImageCacheErrorEmptyData.
void AFImageCacheManager::finishDownload(const QString &cacheKey, const QString &url, int type, const QByteArray &data,
                                         const platform::OptionalError &error)
{
    if (error)
        return notifyDownloadCompletion(cacheKey, url, type, {}, error);
    if (data.isEmpty())
        return notifyDownloadCompletion(cacheKey, url, type, {}, AFImageCacheError(AFImageCacheErrorEmptyData));
    const QImage image = platform::ui::imageFromData(data);
    if (image.isNull())
        return notifyDownloadCompletion(cacheKey, url, type, {}, AFImageCacheError(AFImageCacheErrorUndecodableData));
    // Saved under the key, not the address, so a SHA-1 key gives one file whichever address
    // delivered it. The write is only queued: the completion can run before the file exists, and
    // the picture is therefore passed along directly.
    cacheImageForKey(image, cacheKey, type);
    notifyDownloadCompletion(cacheKey, url, type, image, std::nullopt);
}
