// The sendRequest family: the request client's main road.
#include "net/AFNetworkManager_p.h"

#include "model/AFConstants.h"
#include "model/AFLoginCookie.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "model/AFServiceHosts.h"
#include "platform/cookie_store.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

// One list serves both the raw byte scan in checkAccountStatusWithResponseData and the text search
// below. The scan converts the words with toLatin1(), so a new word must be plain ASCII, or the
// scan would miss replies that hold it.
const QStringList &accountStatusWords()
{
    static const QStringList words = {QStringLiteral("account_logout"), QStringLiteral("login_expired"),
                                      QStringLiteral("cookie_invalid"), QStringLiteral("auth_failed"),
                                      QStringLiteral("token_expired")};
    return words;
}

// A case-sensitive substring search: "err:token_expired(2)" matches, "Token_Expired" does not.
bool containsAccountStatusWord(const QString &text)
{
    for (const QString &word : accountStatusWords()) {
        if (text.contains(word))
            return true;
    }
    return false;
}

// The members of a reply that speak about the request's outcome (never its payload, "data").
bool errorMembersContainAccountStatusWord(const QJsonObject &object)
{
    // Object keys are case-sensitive, which is why "errno" and "errNo" both stand here. Lookups
    // are made at the top level of the reply.
    static const QStringList members = {QStringLiteral("error"),      QStringLiteral("msg"),
                                        QStringLiteral("message"),    QStringLiteral("errcode"),
                                        QStringLiteral("errno"),      QStringLiteral("errNo"),
                                        QStringLiteral("code"),       QStringLiteral("error_code"),
                                        QStringLiteral("errtype"),    QStringLiteral("error_msg")};
    for (const QString &name : members) {
        // An absent member, a number, a boolean or an array leaves the text empty and is passed
        // over. A nested object is written out compactly and searched whole, so
        // {"error":{"type":"login_expired"}} counts as a hit.
        const QJsonValue value = object.value(name);
        QString text;
        if (value.isString())
            text = value.toString();
        else if (value.isObject())
            text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        if (!text.isEmpty() && containsAccountStatusWord(text))
            return true;
    }
    return false;
}

// Inserts `suffix` (e.g. "&k_ec=...") before a fragment, if the address has one.
QString appendBeforeFragment(const QString &address, const QString &suffix)
{
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return address + suffix;
    return address.left(hash) + suffix + address.mid(hash);
}

// Guards the handler that signOutHandler() returns by reference; take it before reading or
// assigning through that reference.
std::mutex signOutMutex;
AFNetworkManager::SessionSignOutHandler &signOutHandler()
{
    static AFNetworkManager::SessionSignOutHandler handler;
    return handler;
}

void signOutInvalidSession()
{
    // The handler is copied under the lock and run after its release. Called under the lock, a
    // handler that itself used setSessionSignOutHandler would deadlock, since one thread cannot
    // lock a std::mutex twice. Without a handler nothing happens here, but the callers still post
    // the logout notification.
    AFNetworkManager::SessionSignOutHandler handler;
    {
        std::lock_guard<std::mutex> lock(signOutMutex);
        handler = signOutHandler();
    }
    if (handler)
        handler();
}

void postLogoutReason(const QString &reason)
{
    platform::runOnMain([reason] {
        platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification, nullptr,
                                                           {{QStringLiteral("reason"), reason}});
    });
}

QList<platform::HTTPCookie> replyCookies(const platform::URLResponsePtr &response)
{
    if (!response)
        return {};
    const QStringList values = response->setCookieValues();
    if (values.isEmpty())
        return {};
    // Each Set-Cookie value stays a separate entry: joining them with commas would be ambiguous,
    // as an Expires date contains a comma itself.
    QList<QByteArray> raw;
    for (const QString &value : values)
        raw << value.toUtf8();
    return platform::HTTPCookie::cookiesFromSetCookieHeaders(raw, response->url);
}

// The reply of a data task, handed to the main queue together with the client, which is null once
// the client has been released.
using MainQueueReply = std::function<void(const std::shared_ptr<AFNetworkManager> &self, const QByteArray &data,
                                          const platform::URLResponsePtr &response, const platform::OptionalError &error)>;

// The logged data task of a prepared request, not yet started; nothing when the session is gone.
platform::URLSessionDataTaskPtr dataTaskOnMain(AFNetworkManager &manager, const QString &method,
                                               const platform::URLRequest &request, MainQueueReply handle)
{
    const std::shared_ptr<platform::URLSession> session = manager.session();
    if (!session)
        return nullptr;
    afnet::log(QStringLiteral("[AFNetworkManager] %1 %2").arg(method, AFLogRedaction::url(request.url.toString())));
    // A weak pointer keeps a pending task from holding the client alive. The client must be owned
    // by a shared_ptr; otherwise weak_from_this() is empty and the reply looks as if the client
    // had been released.
    std::weak_ptr<AFNetworkManager> weak = manager.weak_from_this();
    // The task reports on the main queue itself: no stop on the session queue on the way.
    return session->dataTask(request, platform::OperationQueue::mainQueue(),
                             [weak, handle](const QByteArray &data, const platform::URLResponsePtr &response,
                                            const platform::OptionalError &error) {
                                 handle(weak.lock(), data, response, error);
                             });
}

// The reply bytes as the caller receives them: EC-decoded when asked for and possible (else as
// received), then put through the account-status check.
QByteArray acceptedReplyBytes(AFNetworkManager &self, const QByteArray &data, bool decodeReply)
{
    QByteArray bytes = data;
    if (decodeReply && !bytes.isEmpty()) {
        if (std::optional<QByteArray> decoded = self.decryptWithECVexo(bytes))
            bytes = *decoded;
    }
    // The check needs the decoded bytes, since an encoded reply would not show the status words.
    // It comes before the return, so a sign-out handler has been called by the time the caller's
    // completion gets the bytes, which are handed over either way.
    self.checkAccountStatusWithResponseData(bytes);
    return bytes;
}

} // namespace

std::optional<AFNetworkManager::PreparedRequest>
AFNetworkManager::prepareRequest(const QString &urlText, const QString &method, const Headers &callerHeaders,
                                 const std::optional<QByteArray> &body, const RequestOptions &options)
{
    QString address = urlText;
    std::optional<QByteArray> sendBody = body;

    // https for plain-http addresses of the service's domain (the scheme only: values inside
    // the query stay as the caller wrote them).
    if (options.canModifyUrl && address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        const QUrl parsed(address);
        if (parsed.isValid() && AFServiceHosts::isServiceDomainHost(parsed.host()))
            address = QStringLiteral("https://") + address.mid(7);
    }

    // M encoding of the body into the form field "data".
    if (options.needsMEncode && sendBody && !sendBody->isEmpty()) {
        // Runs before the EC step, which therefore encodes the finished "data=..." field rather
        // than the raw body. If no encoding comes back, the body stays as passed in.
        if (const std::optional<QByteArray> encoded = AFCryptoUtility::mVexoEncode(*sendBody))
            sendBody = QByteArrayLiteral("data=") + platform::percentEncode(QString::fromUtf8(*encoded));
    }

    // EC encoding and the reply-decoding flag.
    bool decodeReply = options.canEcEncode;
    // Parsed after the https rewrite, so the role checks see the rewritten address. Upload and
    // Lixian hosts are left out of EC both ways: nothing is encoded and the reply is not decoded.
    const QUrl target(address);
    if (!options.canEcEncode || AFServiceHosts::belongsToRole(target, AFServiceHosts::Role::Upload)
        || AFServiceHosts::belongsToRole(target, AFServiceHosts::Role::Lixian)) {
        decodeReply = false;
    } else if (method == QLatin1String("GET")) {
        const qsizetype question = address.indexOf(QLatin1Char('?'));
        // True with no "?" at all, or with text after it. In the first case an empty query is
        // encoded, just to get a token.
        if (question < 0 || question + 1 < address.size()) {
            QString query;
            if (question >= 0) {
                query = address.mid(question + 1);
                const qsizetype hash = query.indexOf(QLatin1Char('#'));
                if (hash >= 0)
                    query.truncate(hash);
            }
            QString token;
            const std::optional<QByteArray> encoded = encryptWithECVexo(query.toUtf8(), &token);
            // Without a token no k_ec is added, so the reply is then taken as plain.
            if (encoded && !token.isEmpty()) {
                const QString separator = question < 0 ? QStringLiteral("?k_ec=") : QStringLiteral("&k_ec=");
                address = appendBeforeFragment(address, separator + QString::fromLatin1(platform::percentEncode(token)));
            } else {
                decodeReply = false;
            }
        }
        // "?" as the last character: nothing is encoded and the flag stays.
    } else if (method == QLatin1String("POST")) {
        if (!sendBody || sendBody->isEmpty()) {
            decodeReply = false;
        } else {
            QString token;
            const std::optional<QByteArray> encoded = encryptWithECVexo(*sendBody, &token);
            if (encoded && !token.isEmpty()) {
                // Unlike GET, the encoded bytes themselves are sent, in place of the body, while
                // the token still travels in the address.
                sendBody = *encoded;
                const QString separator = address.contains(QLatin1Char('?')) ? QStringLiteral("&k_ec=") : QStringLiteral("?k_ec=");
                address = appendBeforeFragment(address, separator + QString::fromLatin1(platform::percentEncode(token)));
            } else {
                decodeReply = false;
            }
        }
    }

    // Headers: ours, then the caller's.
    Headers headers;
    // For a key present in both maps the caller's value wins, because insert() replaces. The
    // User-Agent is tested beforehand, so none is computed when the caller brings one.
    if (!callerHeaders.contains(QStringLiteral("User-Agent")))
        headers.insert(QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent());
    if (method == QLatin1String("POST"))
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
    for (auto it = callerHeaders.cbegin(); it != callerHeaders.cend(); ++it)
        headers.insert(it.key(), it.value());

    // The address must parse; then the login cookie for it, and the gate.
    const QUrl url(address, QUrl::StrictMode);
    // QUrl accepts a relative reference such as "files/desc" as valid, so scheme and host are
    // tested as well. On nullopt the send methods report invalidURLError.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    // These steps come after the merge so that they work with the caller's headers, a Cookie among
    // them, and the final address. Run earlier, entries they add could be overwritten by the loop
    // above.
    setCookieToHeaders(headers, url);
    AFLoginCookieGate::apply(url, headers);

    // The request.
    PreparedRequest prepared;
    prepared.request = platform::URLRequest(url, options.hasTimeout ? requestTimeout() : 0);
    // The time-out is also the whole request's limit: bytes that keep trickling do not extend it.
    prepared.request.totalTimeoutInterval = options.hasTimeout ? requestTimeout() : AFRequestOverallLimitWithoutTimeout;
    prepared.request.httpMethod = method;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        prepared.request.setValue(it.value(), it.key());
    if (sendBody)
        prepared.request.httpBody = *sendBody;
    prepared.decodeReply = decodeReply;
    return prepared;
}

AFNetworkManager::TaskPtr AFNetworkManager::sendRequest(const QString &url, const QString &method,
                                                        const Headers &headers, const std::optional<QByteArray> &body,
                                                        DataCompletion completion)
{
    return sendRequest(url, method, headers, body, RequestOptions{}, std::move(completion));
}

// The completion runs at once on the calling thread when the address is refused, and on the main
// queue once a reply arrives. Reply cases are tried in order: released client, transport error,
// 401, 2xx, other status.
AFNetworkManager::TaskPtr AFNetworkManager::sendRequest(const QString &url, const QString &method,
                                                        const Headers &headers, const std::optional<QByteArray> &body,
                                                        const RequestOptions &options, DataCompletion completion)
{
    std::optional<PreparedRequest> prepared = prepareRequest(url, method, headers, body, options);
    if (!prepared) {
        if (completion)
            completion(std::nullopt, afnet::invalidURLError());
        return nullptr;
    }
    const bool decodeReply = prepared->decodeReply;
    auto task = dataTaskOnMain(
        *this, method, prepared->request,
        [decodeReply, completion](const std::shared_ptr<AFNetworkManager> &self, const QByteArray &data,
                                  const platform::URLResponsePtr &response, const platform::OptionalError &error) {
            auto finish = [&](const std::optional<QByteArray> &bytes, const platform::OptionalError &e) {
                if (completion)
                    completion(bytes, e);
            };
            if (!self)
                return finish(std::nullopt, afnet::deallocatedError());
            if (error)
                return finish(std::nullopt, error);
            // A missing response counts as status 0 and ends as serverError(0).
            const int status = response ? response->statusCode : 0;
            // The sign-out handler is called before the caller hears of the 401. The body is not
            // examined here, so a 401 does not also go through the account-status check.
            if (status == 401) {
                signOutInvalidSession();
                postLogoutReason(QStringLiteral("cookie_expired"));
                return finish(std::nullopt,
                              afnet::makeError(AFErrorDomain, AFErrorNotLoggedIn, QStringLiteral("登录已失效，请重新登录"),
                                               {{QStringLiteral("statusCode"), 401},
                                                {QStringLiteral("reason"), QStringLiteral("cookie_expired")}}));
            }
            if (status >= 200 && status <= 299)
                return finish(acceptedReplyBytes(*self, data, decodeReply), std::nullopt);
            finish(std::nullopt, afnet::serverError(status));
        });
    if (!task)
        return nullptr;
    addActiveTask(task);
    task->resume();
    return task;
}

// Shares prepareRequest and the reply check with sendRequest but does not judge the status: a 401
// or 500 body arrives as data with its cookies. A sign-out follows here from status words in the
// body, not from the code 401.
AFNetworkManager::TaskPtr AFNetworkManager::sendRequestWithCookies(const QString &url, const QString &method,
                                                                   const Headers &headers,
                                                                   const std::optional<QByteArray> &body,
                                                                   const RequestOptions &options,
                                                                   CookieCompletion completion)
{
    std::optional<PreparedRequest> prepared = prepareRequest(url, method, headers, body, options);
    if (!prepared) {
        if (completion)
            completion(std::nullopt, {}, afnet::invalidURLError());
        return nullptr;
    }
    const bool decodeReply = prepared->decodeReply;
    // Whatever the HTTP status, the reply goes to the caller with its cookies.
    auto task = dataTaskOnMain(
        *this, method, prepared->request,
        [decodeReply, completion](const std::shared_ptr<AFNetworkManager> &self, const QByteArray &data,
                                  const platform::URLResponsePtr &response, const platform::OptionalError &error) {
            auto finish = [&](const std::optional<QByteArray> &bytes, const QList<platform::HTTPCookie> &cookies,
                              const platform::OptionalError &e) {
                if (completion)
                    completion(bytes, cookies, e);
            };
            if (!self)
                return finish(std::nullopt, {}, afnet::deallocatedError());
            if (error)
                return finish(std::nullopt, {}, error);
            const QList<platform::HTTPCookie> cookies = replyCookies(response);
            finish(acceptedReplyBytes(*self, data, decodeReply), cookies, std::nullopt);
        });
    if (!task)
        return nullptr;
    task->resume();
    return task;
}

void AFNetworkManager::setSessionSignOutHandler(SessionSignOutHandler handler)
{
    // One handler serves the whole process, not one client; setting another replaces it, and an
    // empty one switches the callback off.
    std::lock_guard<std::mutex> lock(signOutMutex);
    signOutHandler() = std::move(handler);
}

std::optional<QByteArray> AFNetworkManager::encryptWithECVexo(const QByteArray &data, QString *token)
{
    return AFCryptoUtility::ecVexoEncode(data, token);
}

std::optional<QByteArray> AFNetworkManager::decryptWithECVexo(const QByteArray &data)
{
    return AFCryptoUtility::ecVexoDecode(data);
}

void AFNetworkManager::checkAccountStatusWithResponseData(const QByteArray &data)
{
    // The words are plain ASCII: a reply that holds none of them, and no escape of an ASCII
    // character (\u00..) that could spell one, signs nobody out. A large listing is then not
    // parsed here for nothing.
    if (!data.contains("\\u00")) {
        bool anyWord = false;
        for (const QString &word : accountStatusWords())
            anyWord = anyWord || data.contains(word.toLatin1());
        if (!anyWord)
            return;
    }
    // Stateless makes a sequence cut off at the end an error instead of saving it for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to QString runs the conversion; decode() returns a lazy object, so with auto the
    // hasError() test would come too early.
    const QString text = decoder.decode(data);
    // Bytes that are not valid UTF-8, such as an image, sign nobody out.
    if (decoder.hasError())
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    bool signOut = false;
    if (parseError.error == QJsonParseError::NoError) {
        // A JSON reply: only its error members count; a file named "token_expired.txt" in the
        // payload signs nobody out.
        signOut = document.isObject() && errorMembersContainAccountStatusWord(document.object());
    } else {
        // A reply that is not JSON, such as an HTML page, has no members to pick from, so its
        // whole text is searched.
        signOut = containsAccountStatusWord(text);
    }
    if (!signOut)
        return;
    afnet::log(QStringLiteral("[AFNetworkManager] 检测到账号状态异常，退出登录"));
    signOutInvalidSession();
    postLogoutReason(QStringLiteral("session_invalid"));
}
