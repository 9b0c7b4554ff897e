// The JSON road: parameters as query, JSON or form; retries; session expiry.
#include "net/AFNetworkManager_p.h"

#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "net/AFLogRedaction.h"
#include "model/AFServiceHosts.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/percent_encoding.h"

#include <QJsonArray>
#include <QStringDecoder>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace {

// Builds a request from an address and a parameter map, sends it as a data task and turns the
// reply into one QVariant result or an error. requestWithURL calls buildRequestWithURL and then
// startJSONTask, whose callback feeds handleResponse; that either delivers on the main queue or
// calls startJSONTask again with the same request and a raised count. This flag is shared by the
// whole process, so replies that report an expired session close together cause a single sign-out.
std::atomic<bool> g_isHandlingSessionExpired{false};

// Decides whether a POST or PUT goes as a form. The marker is looked for after the site's own base
// path, then, for the bare service domain, at the start of the whole path.
bool isOfflineWebInterface(const QUrl &url)
{
    const QString marker = QStringLiteral("/web/lixian");
    if (AFServiceHosts::belongsToRole(url, AFServiceHosts::Role::Site)) {
        const QString prefix = QUrl(AFServiceHosts::baseAddress(AFServiceHosts::Role::Site)).path();
        // Cuts the base path but keeps the slash that the marker begins with: with a base path of
        // "/x/", "/x/web/lixian" loses two characters and gives "/web/lixian", and "/x" without
        // the final slash gives the same.
        const QString path = url.path().mid(prefix.endsWith(QLatin1Char('/')) ? prefix.size() - 1 : prefix.size());
        if (path.startsWith(marker))
            return true;
    }
    return url.host().compare(AFServiceHosts::serviceDomain(), Qt::CaseInsensitive) == 0 && url.path().startsWith(marker);
}

// 990001 as a number or as a text that reads as that number.
bool isSessionExpiredCode(const QVariant &value)
{
    // A reply without the key yields an invalid QVariant, which counts as not expired.
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    return ok && number == 990001;
}

} // namespace

// Used when a reply arrives after the manager has gone, so the caller still gets an answer.
void afnet::reportDeallocated(const AFNetworkManager::ResultCompletion &completion)
{
    afnet::onMain([completion] {
        if (completion)
            completion(QVariant(), afnet::deallocatedError());
    });
}

QString AFNetworkManager::methodString(int method)
{
    switch (method) {
    case AFHTTPMethodPOST: return QStringLiteral("POST");
    case AFHTTPMethodPUT: return QStringLiteral("PUT");
    case AFHTTPMethodDELETE: return QStringLiteral("DELETE");
    // Any value outside the enum is sent as GET.
    default: return QStringLiteral("GET");
    }
}

// The comparison is exact and case-sensitive: "post" gives GET, like any other unknown text.
int AFNetworkManager::methodFromString(const QString &method)
{
    if (method == QLatin1String("POST"))
        return AFHTTPMethodPOST;
    if (method == QLatin1String("PUT"))
        return AFHTTPMethodPUT;
    if (method == QLatin1String("DELETE"))
        return AFHTTPMethodDELETE;
    return AFHTTPMethodGET;
}

bool AFNetworkManager::shouldRetryForError(const platform::OptionalError &error)
{
    // The codes below have their meaning only within the URL error domain; an equal number from
    // another domain must not trigger a retry.
    if (!error || error->domain != platform::kURLErrorDomain)
        return false;
    switch (error->code) {
    case platform::URLErrorTimedOut:
    case platform::URLErrorCannotConnectToHost:
    case platform::URLErrorNetworkConnectionLost:
    case platform::URLErrorNotConnectedToInternet:
        return true;
    default:
        return false;
    }
}

// True from the first expired reply until three seconds after the sign-out notifications have been
// posted.
bool AFNetworkManager::isHandlingSessionExpired() { return g_isHandlingSessionExpired.load(); }

// Only builds, never sends. Returns nullopt for an unusable address or for parameters that cannot
// become a JSON document.
std::optional<platform::URLRequest> AFNetworkManager::buildRequestWithURL(const QString &urlText, int method,
                                                                          const QVariantMap &parameters) const
{
    // Strict parsing rejects a malformed address instead of repairing it. A relative one such as
    // "/files/top" is still a valid QUrl, hence the separate scheme and host checks.
    QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;

    platform::QueryItems items;
    // QVariantMap iterates in key order, so the query or form pairs come out sorted by key, not in
    // the order the caller inserted them.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        items.append({it.key(), afnet::parameterText(it.value())});

    // Parameters go after the address's own query (callers keep "ct"/"ac" there).
    if (method == AFHTTPMethodGET && !items.isEmpty())
        url = platform::urlByAppendingQueryItems(url, items);

    platform::URLRequest request(url, requestTimeout());
    request.totalTimeoutInterval = requestTimeout(); // however steadily a reply trickles in
    request.httpMethod = methodString(method);
    // A copy, so removing the cookie below affects this request alone and not the client's shared
    // table.
    Headers headers = commonHeaders();
    // The table's cookie is the client's own login: only to the hosts that accept it.
    if (!AFServiceHosts::acceptsLoginCookie(url))
        headers.remove(QStringLiteral("Cookie"));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setValue(it.value(), it.key());

    if ((method == AFHTTPMethodPOST || method == AFHTTPMethodPUT) && !items.isEmpty()) {
        if (isOfflineWebInterface(url)) {
            const QByteArray body = platform::formEncode(items);
            // Origin and Referer come from the configured site address, not from the address being
            // requested.
            const QString site = AFServiceHosts::baseAddress(AFServiceHosts::Role::Site);
            request.httpBody = body;
            request.setValue(QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"), QStringLiteral("Content-Type"));
            request.setValue(QStringLiteral("application/json, text/javascript, */*; q=0.01"), QStringLiteral("Accept"));
            request.setValue(QStringLiteral("XMLHttpRequest"), QStringLiteral("X-Requested-With"));
            request.setValue(site, QStringLiteral("Origin"));
            request.setValue(site + QStringLiteral("/?tab=offline&mode=wangpan"), QStringLiteral("Referer"));
            afnet::log(QStringLiteral("离线下载API - 使用表单格式"));
            afnet::log(QStringLiteral("  请求体: %1").arg(AFLogRedaction::formText(QString::fromUtf8(body))));
        } else {
            // Converts the original parameters, not the text items, so types survive: the number 5
            // stays 5 in JSON, while the form carries it as text.
            const QJsonDocument document = QJsonDocument::fromVariant(parameters);
            if (document.isNull())
                return std::nullopt;
            request.httpBody = document.toJson(QJsonDocument::Compact);
            request.setValue(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
        }
    }
    return request;
}

AFNetworkManager::TaskPtr AFNetworkManager::requestWithURL(const QString &url, int method,
                                                           const QVariantMap &parameters, ResultCompletion completion)
{
    // Starting at 0 allows AFMaxRetryCount retries, so at most four attempts in all.
    return requestWithURL(url, method, parameters, 0, std::move(completion));
}

// retryCount is the number of retries already used: 2 leaves one, and 3 turns retrying off. The
// returned task is the first attempt's; each retry runs under a new task.
AFNetworkManager::TaskPtr AFNetworkManager::requestWithURL(const QString &url, int method,
                                                           const QVariantMap &parameters, int retryCount,
                                                           ResultCompletion completion)
{
    const std::optional<platform::URLRequest> request = buildRequestWithURL(url, method, parameters);
    if (!request) {
        // This failure is reported directly on the caller's thread, before the function returns.
        if (completion)
            completion(QVariant(), afnet::invalidParametersError());
        return nullptr;
    }
    TaskPtr task = startJSONTask(*request, retryCount, std::move(completion));
    // methodString would show an unknown method as GET; the log keeps the difference visible.
    const QString methodName = method >= AFHTTPMethodGET && method <= AFHTTPMethodDELETE ? methodString(method)
                                                                                         : QStringLiteral("UNKNOWN");
    afnet::log(QStringLiteral("🌐 [API请求] %1 %2").arg(methodName, AFLogRedaction::url(url)));
    if (!parameters.isEmpty())
        afnet::log(QStringLiteral("   📦 参数: %1").arg(AFLogRedaction::parameters(parameters)));
    return task;
}

AFNetworkManager::TaskPtr AFNetworkManager::startJSONTask(const platform::URLRequest &request, int retryCount,
                                                          ResultCompletion completion)
{
    const std::shared_ptr<platform::URLSession> currentSession = session();
    if (!currentSession)
        return nullptr;
    // A weak reference keeps a pending request from prolonging the manager's life. It requires a
    // manager owned by a shared_ptr; otherwise the lock fails and the caller gets the deallocated
    // error.
    std::weak_ptr<AFNetworkManager> weak = weak_from_this();
    auto task = currentSession->dataTask(
        request, [weak, retryCount, request, completion](const QByteArray &data, const platform::URLResponsePtr &response,
                                                         const platform::OptionalError &error) {
            auto self = weak.lock();
            if (!self) {
                afnet::reportDeallocated(completion);
                return;
            }
            self->handleResponse(data, response, error, retryCount, request, completion);
        });
    if (!task)
        return nullptr;
    // Recorded before it starts, so a task that finishes at once cannot complete before it is in
    // the table.
    addActiveTask(task);
    task->resume();
    return task;
}

// The checks run in a fixed order: transport error, status, empty body, non-JSON, array, object.
// Each call either schedules a retry or delivers once, never both.
void AFNetworkManager::handleResponse(const QByteArray &data, const std::shared_ptr<const platform::URLResponse> &response,
                                      const platform::OptionalError &error, int retryCount,
                                      const platform::URLRequest &request, ResultCompletion completion)
{
    const QString address = AFLogRedaction::url(request.url.toString());
    auto deliver = [completion](const QVariant &result, const platform::OptionalError &e) {
        afnet::onMain([completion, result, e] {
            if (completion)
                completion(result, e);
        });
    };

    if (error) {
        afnet::log(QStringLiteral("❌ [API响应] %1 错误: %2").arg(address, error->localizedDescription));
        // Counting from 0, failures at counts 0, 1 and 2 are retried; the one at count 3 reaches
        // the caller with its own error.
        if (retryCount < AFMaxRetryCount && shouldRetryForError(error)) {
            std::weak_ptr<AFNetworkManager> weak = weak_from_this();
            // The captured request is resent as built, with the headers and body of the first
            // attempt. The block already runs on the main queue, so it calls the completion
            // directly.
            platform::DispatchQueue::main()->after(std::chrono::seconds(1), [weak, request, retryCount, completion] {
                auto self = weak.lock();
                if (!self) {
                    if (completion)
                        completion(QVariant(), afnet::deallocatedError());
                    return;
                }
                afnet::log(QStringLiteral("🌐 [API请求] %1 %2 (重试 %3/%4)")
                               .arg(request.httpMethod, AFLogRedaction::url(request.url.toString()))
                               .arg(retryCount + 1)
                               .arg(AFMaxRetryCount));
                // A null task means that no callback will ever come, so the completion has to be
                // called here.
                if (!self->startJSONTask(request, retryCount + 1, completion) && completion)
                    completion(QVariant(), afnet::deallocatedError());
            });
            return;
        }
        deliver(QVariant(), error);
        return;
    }

    // Without a response the status is 0, which the range check below turns into a server error.
    const int status = response ? response->statusCode : 0;
    afnet::log(QStringLiteral("✅ [API响应] %1 状态码: %2").arg(address).arg(status));
    if (status < 200 || status > 299) {
        deliver(QVariant(), afnet::serverError(status));
        return;
    }
    if (data.isEmpty()) {
        // An empty 2xx body is a success with an empty map, not a null result.
        deliver(QVariantMap(), std::nullopt);
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Plain text or a bare value such as 42 is still a success, wrapped as {"response": "42"}.
    if (parseError.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray())) {
        afnet::log(QStringLiteral("   ⚠️ 响应数据非JSON格式"));
        // Stateless decoding counts a UTF-8 sequence cut off at the end as an error instead of
        // holding it for a next call. Undecodable bytes give an empty text, not replacement
        // characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(data);
        if (decoder.hasError())
            text = QStringLiteral("");
        deliver(QVariantMap{{QStringLiteral("response"), text}}, std::nullopt);
        return;
    }
    // Arrays have no error fields, so they skip the expiry check.
    if (document.isArray()) {
        afnet::log(QStringLiteral("   📥 响应数据: 数组包含%1个元素").arg(document.array().size()));
        deliver(document.array().toVariantList(), std::nullopt);
        return;
    }
    const QVariantMap reply = document.object().toVariantMap();
    afnet::log(QStringLiteral("   📥 响应数据: %1个字段").arg(reply.size()));
    if (reply.contains(QStringLiteral("state")))
        afnet::log(QStringLiteral("   📥 state: %1").arg(afnet::parameterText(reply.value(QStringLiteral("state")))));
    if (reply.contains(QStringLiteral("code")))
        afnet::log(QStringLiteral("   📥 code: %1").arg(afnet::parameterText(reply.value(QStringLiteral("code")))));
    if (reply.contains(QStringLiteral("message")))
        afnet::log(QStringLiteral("   📥 message: %1").arg(reply.value(QStringLiteral("message")).toString()));
    else if (reply.contains(QStringLiteral("msg")))
        afnet::log(QStringLiteral("   📥 message: %1").arg(reply.value(QStringLiteral("msg")).toString()));

    if (isSessionExpiredCode(reply.value(QStringLiteral("errcode"))) || isSessionExpiredCode(reply.value(QStringLiteral("errNo")))) {
        afnet::log(QStringLiteral("   ⚠️ 检测到990001错误码，用户需要重新登录"));
        bool expected = false;
        // Only the reply that flips the flag from false to true starts the sign-out; others
        // arriving meanwhile just deliver their own result.
        if (g_isHandlingSessionExpired.compare_exchange_strong(expected, true)) {
            QString message = reply.value(QStringLiteral("error")).toString();
            // The default text stands in only when the key is absent; an "error" that is present
            // but empty stays empty.
            if (!reply.contains(QStringLiteral("error")))
                message = QStringLiteral("登录已过期，请重新登录");
            std::weak_ptr<AFNetworkManager> weak = weak_from_this();
            platform::runOnMain([weak, message] {
                // User data and cookies are cleared before the notifications, so observers find
                // the user already signed out. If the manager has gone, only the cookie step is
                // skipped.
                AFDataCenter::sharedDataCenter()->clearUserInfo();
                if (auto self = weak.lock())
                    self->clearAllCookies();
                auto &center = platform::NotificationCenter::defaultCenter();
                center.post(AFUserDidLogoutNotification, nullptr, {{QStringLiteral("reason"), QStringLiteral("session_expired")}});
                center.post(AFUserSessionExpiredNotification, nullptr,
                            {{QStringLiteral("errcode"), 990001}, {QStringLiteral("message"), message}});
                // The delay absorbs late replies to requests sent before the sign-out: another
                // 990001 two seconds later is ignored, one after four seconds starts a new
                // sign-out.
                platform::DispatchQueue::main()->after(std::chrono::seconds(3), [] { g_isHandlingSessionExpired.store(false); });
            });
        }
    }
    // An expired reply is also delivered, without an error, so the caller must read its code
    // itself.
    deliver(reply, std::nullopt);
}
