// The manager itself, its request routine, the sign step and the password and SMS logins.
#include "account/AFAuthenticationManager_p.h"
#include "account/AFAccountSharedInstances_p.h"

#include "account/AFDeviceIdentity.h"
#include "account/AFImageData.h"
#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "model/AFLogRedaction.h"
#include "model/AFSharedInstance.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "model/AFServiceHosts.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/percent_encoding.h"
#include "platform/url_session.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>

Q_LOGGING_CATEGORY(lcAuth, "halvern.account.auth")

AFSharedInstance<AFAuthenticationManager> &account_detail::authenticationManagerHolder()
{
    // Built on first use, so the holder is ready whichever source file asks first.
    static AFSharedInstance<AFAuthenticationManager> shared;
    return shared;
}

namespace {

// Completes on the main queue, never inside the caller's own call.
template <class Completion, class... Args>
void deliverLater(const Completion &completion, Args... args)
{
    if (!completion)
        return;
    // The arguments are captured by value, since the caller's locals are gone by the time the main
    // queue runs the block.
    platform::runOnMain([completion, args...] { completion(args...); });
}

// The device and signature fields that the password and SMS login forms share. The hardware
// address is asked for each field on its own.
QVariantMap signedDeviceForm(const AFAuthenticationManager &manager, const QString &time, const QString &sign)
{
    // `time` has to be the text of the very second that was signed; sendSignedForm() hands both
    // values to the form builder together.
    return QVariantMap{{QStringLiteral("network"), QStringLiteral("5")},
                       {QStringLiteral("device"), manager.getHostName()},
                       {QStringLiteral("device_id"), manager.getMacAddress()},
                       {QStringLiteral("mac"), manager.getMacAddress()},
                       {QStringLiteral("time"), time},
                       {QStringLiteral("signVexo"), sign}};
}

} // namespace

// ---- shared helpers -------------------------------------------------------------------------------

namespace afauth {

platform::Error makeError(const QString &domain, int code, const QString &description)
{
    return platform::Error(domain, code, description);
}

// Anything but a QVariantMap becomes an empty map, so a reply with a missing or wrongly typed part
// can be searched further without a test at each level.
QVariantMap mapValue(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// Judges the server's own verdict inside the body. Transport errors arrive separately in the
// `error` argument, and the reply handlers below test that first.
bool isSuccessReply(const QVariantMap &reply)
{
    return integerValue(reply.value(QStringLiteral("state"))) == 1;
}

QString replyMessage(const QVariantMap &reply, const QString &fallback)
{
    const QString message = stringValue(reply.value(QStringLiteral("message")));
    return message.isEmpty() ? fallback : message;
}

QString passportURL(const QString &path) { return AFServiceHosts::address(AFServiceHosts::Role::Passport, path); }
QString qrCodeURL(const QString &pathAndQuery) { return AFServiceHosts::address(AFServiceHosts::Role::QRCode, pathAndQuery); }
QString proapiURL(const QString &path) { return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, path); }

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

} // namespace afauth

using namespace afauth;

// ---- the instance ---------------------------------------------------------------------------------

std::shared_ptr<AFAuthenticationManager> AFAuthenticationManager::sharedManager()
{
    // The constructor runs inside the factory, so the archived session has been restored and the
    // crypto libraries are set up before the new manager is handed out.
    return account_detail::authenticationManagerHolder().get([] {
        auto manager = std::make_shared<AFAuthenticationManager>();
        AFCryptoUtility::initializeCryptoLibraries();
        return manager;
    });
}

void AFAuthenticationManager::installSessionSignOut()
{
    // The handler looks up the shared manager when it fires instead of capturing one. It therefore
    // reaches the current instance after a reset and keeps no old one alive.
    AFNetworkManager::setSessionSignOutHandler([] { sharedManager()->logout(); });
}

void account_detail::resetAuthenticationManager()
{
    // The factory returns null, so an existing manager is looked up without building one just to
    // stop it. The explicit stop matters because dropping the holder's reference need not end the
    // manager: callbacks of pending requests hold it through shared_from_this().
    if (auto current = account_detail::authenticationManagerHolder().get([] { return std::shared_ptr<AFAuthenticationManager>(); }))
        current->stopPolling();
    account_detail::authenticationManagerHolder().reset();
}

AFAuthenticationManager::AFAuthenticationManager()
{
    installSessionSignOut();
    // The user class is registered before the restore, which brings back an archived user. No
    // shared_ptr owns the object yet at this point, so code reached from the constructor must not
    // call shared_from_this(), which would throw.
    AFUserInfo::registerCodableClass();
    restoreSession();
}

AFAuthenticationManager::~AFAuthenticationManager() = default;

// ---- request routine ------------------------------------------------------------------------------

QByteArray AFAuthenticationManager::formBody(const QVariantMap &parameters)
{
    // A QVariantMap iterates in key order, so the pairs come out sorted whatever the order of
    // insertion: {"b": true, "a": 5} gives "a=5&b=1".
    QByteArrayList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QVariant &value = it.value();
        // QVariant would write a bool as "true" or "false"; the form carries 1 or 0 instead.
        const QString text = value.metaType().id() == QMetaType::Bool ? (value.toBool() ? QStringLiteral("1")
                                                                                         : QStringLiteral("0"))
                                                                       : value.toString();
        // The value is escaped but the key goes out as it is, so keys must be plain names without
        // "&", "=" or other reserved characters.
        pairs << it.key().toUtf8() + '=' + platform::percentEncode(text);
    }
    return pairs.join('&');
}

// Builds one request, sends it through the network client and reduces the reply to a single value:
// image bytes or parsed JSON. An explicit `bodyData` wins over `parameters`. Parameters become the
// body of a POST or the query of a GET; with another method they are not sent.
void AFAuthenticationManager::performUnifiedHTTPRequest(const QString &url, const QString &method,
                                                        const std::optional<QVariantMap> &parameters,
                                                        const std::optional<QByteArray> &bodyData, bool needsECVexo,
                                                        bool expectsImage, ResultCompletion completion)
{
    QString address = url;
    std::optional<QByteArray> body = bodyData;
    if (!body && parameters && !parameters->isEmpty()) {
        const QByteArray pairs = formBody(*parameters);
        if (method == QLatin1String("POST"))
            body = pairs;
        else if (method == QLatin1String("GET"))
            address = QStringLiteral("%1?%2").arg(address, QString::fromLatin1(pairs));
    }

    // This needs a body to encode. A request without one goes out unchanged, even with
    // `needsECVexo` set, but its reply may still be decoded below.
    if (needsECVexo && body) {
        QString token;
        const std::optional<QByteArray> encoded = encryptWithEcVexo(*body, &token);
        // The token is as necessary as the encoded bytes, since it travels with them in the
        // address; an empty one ends the request before anything is sent.
        if (!encoded || encoded->isEmpty() || token.isEmpty()) {
            deliverLater(completion, QVariant(), platform::OptionalError(makeError(AFECVexoErrorDomain, AFECVexoErrorEncodeFailed,
                                                                                   QStringLiteral("ECVexo加密失败"))));
            return;
        }
        body = *encoded;
        // The separator depends on what the address already holds. With token T, "/x" becomes
        // "/x?k_ec=T" and "/x?a=1" becomes "/x?a=1&k_ec=T".
        address += (address.contains(QLatin1Char('?')) ? QStringLiteral("&k_ec=") : QStringLiteral("?k_ec="))
                   + QString::fromLatin1(platform::percentEncode(token));
    }

    AFNetworkManager::Headers headers;
    headers.insert(QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent());
    if (method == QLatin1String("POST") && body) {
        headers.insert(QStringLiteral("Content-Type"),
                       needsECVexo ? QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8")
                                   : QStringLiteral("application/x-www-form-urlencoded"));
    }

    // The client reports a request it could not even build through the completion, but a
    // session that is gone only through a missing task: make sure the caller hears once.
    auto called = std::make_shared<bool>(false);
    // Handles the reply in a fixed order: transport error, empty data, image, plain JSON, encoded
    // JSON. The strong reference in `self` keeps the manager alive until the reply has come, even
    // if the shared instance is dropped meanwhile.
    auto onReply = [self = shared_from_this(), completion, needsECVexo, expectsImage,
                    called](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        *called = true;
        auto finish = [&](const QVariant &result, const platform::OptionalError &e) {
            if (completion)
                completion(result, e);
        };
        if (error)
            return finish(QVariant(), error);
        if (!data || data->isEmpty())
            return finish(QVariant(), makeError(AFNetworkErrorDomain, AFNetworkErrorNoData, QStringLiteral("服务器返回空数据")));
        // Both outcomes of this branch return, so a reply to an image request is not parsed as
        // JSON. Bytes that AFIsImageData() refuses end as AFImageErrorInvalid, whatever message
        // they may contain.
        if (expectsImage) {
            if (!AFIsImageData(*data))
                return finish(QVariant(), makeError(AFImageErrorDomain, AFImageErrorInvalid, QStringLiteral("图片格式无效")));
            return finish(QVariant(*data), std::nullopt);
        }
        QJsonParseError parseError;
        // Plain JSON is tried first even when the request was encoded, so an answer in clear text
        // is accepted as it is and the decoder sees just what failed to parse.
        const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
        if (parseError.error == QJsonParseError::NoError)
            return finish(document.toVariant(), std::nullopt);
        if (needsECVexo) {
            if (const std::optional<QByteArray> decoded = self->decryptWithEcVexo(*data)) {
                QJsonParseError second;
                const QJsonDocument again = QJsonDocument::fromJson(*decoded, &second);
                if (second.error == QJsonParseError::NoError)
                    return finish(again.toVariant(), std::nullopt);
            }
        }
        // A failed decode and a decoded text that is not JSON both end here, and the message is
        // that of the first parse, not of the second.
        finish(QVariant(), makeError(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError, parseError.errorString()));
    };

    // When this routine encoded the body itself, the client must not encode it again.
    const AFNetworkManager::TaskPtr task = AFNetworkManager::sharedManager()->sendRequest(
        address, method, headers, body, {.canEcEncode = !needsECVexo}, onReply);
    if (task) {
        task->resume();
    } else if (!*called) {
        deliverLater(completion, QVariant(),
                     platform::OptionalError(makeError(AFNetworkErrorDomain, AFNetworkErrorNoData, QStringLiteral("服务器返回空数据"))));
    }
}

std::optional<QByteArray> AFAuthenticationManager::encryptWithEcVexo(const QByteArray &data, QString *token)
{
    return AFCryptoUtility::ecVexoEncode(data, token);
}

std::optional<QByteArray> AFAuthenticationManager::decryptWithEcVexo(const QByteArray &data)
{
    return AFCryptoUtility::ecVexoDecode(data);
}

// ---- device identity and cookies ------------------------------------------------------------------

QString AFAuthenticationManager::getMacAddress() const { return AFDeviceIdentity::hardwareAddress(); }

QString AFAuthenticationManager::getHostName() const { return AFDeviceIdentity::hostName(); }

// Replaces the second "_" part with "P2" and keeps the others: "12_A1_34" becomes "12_P2_34", and
// "12_A1_34_5_6" becomes "12_P2_34_5_6". An empty text and one with fewer than three parts come
// back unchanged, the latter with a warning.
QString AFAuthenticationManager::standardizeUIDFormat(const QString &uid)
{
    if (uid.isEmpty())
        return uid;
    const QStringList parts = uid.split(QLatin1Char('_'));
    if (parts.size() < 3) {
        // The UID is part of the login cookie, so it passes through AFRedactedText() before it
        // reaches the log.
        qCWarning(lcAuth).noquote() << QStringLiteral("[UID格式] 无法识别的UID格式: %1").arg(AFRedactedText(uid));
        return uid;
    }
    if (parts.size() == 3)
        return QStringLiteral("%1_P2_%2").arg(parts.at(0), parts.at(2));
    return QStringLiteral("%1_P2_%2_%3").arg(parts.at(0), parts.at(2), parts.mid(3).join(QLatin1Char('_')));
}

// `user_id` is read from `data` itself, beside the `cookie` object and not inside it. Of the five
// values the UID alone is rewritten. An empty result tells completeLogin() to leave the new user's
// cookie alone.
std::optional<QString> AFAuthenticationManager::cookieStringFromLoginData(const QVariantMap &data)
{
    const QVariant cookieValue = data.value(QStringLiteral("cookie"));
    if (cookieValue.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap cookie = cookieValue.toMap();
    return QStringLiteral("UID=%1; SEID=%2; CID=%3; KID=%4; user_id=%5;")
        .arg(standardizeUIDFormat(stringValue(cookie.value(QStringLiteral("UID")))),
             stringValue(cookie.value(QStringLiteral("SEID"))), stringValue(cookie.value(QStringLiteral("CID"))),
             stringValue(cookie.value(QStringLiteral("KID"))), stringValue(data.value(QStringLiteral("user_id"))));
}

// ---- sign step ------------------------------------------------------------------------------------

void AFAuthenticationManager::fetchLoginDataSignWithCompletion(SignCompletion completion)
{
    // Neither parameters nor a body are given, so the POST goes out empty and without a
    // Content-Type header.
    performUnifiedHTTPRequest(
        passportURL(QStringLiteral("/app/1.0/os_mac/1.0/login/getSign")), QStringLiteral("POST"), std::nullopt,
        std::nullopt, false, false, [completion](const QVariant &result, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(QString(), error);
            const QVariantMap reply = mapValue(result);
            if (isSuccessReply(reply)) {
                const QVariant sign = mapValue(reply.value(QStringLiteral("data"))).value(QStringLiteral("sign"));
                // The type is tested as well as the length: a number or a JSON null in `sign`
                // counts as missing, although the server reported success.
                if (sign.metaType().id() != QMetaType::QString || sign.toString().isEmpty())
                    return completion(QString(), makeError(AFAuthErrorDomain, AFAuthErrorSignMissing,
                                                           QStringLiteral("Failed to parse sign data from response.")));
                return completion(sign.toString(), std::nullopt);
            }
            completion(QString(), makeError(AFAuthErrorDomain, AFAuthErrorSignRefused, replyMessage(reply, QStringLiteral("Failed to get login sign."))));
        });
}

bool AFAuthenticationManager::initSigVexoWithData(const QByteArray &blob)
{
    // The flag follows the latest blob. A failed call also cancels an earlier success, after which
    // calcSignVexoWithData() refuses to sign until a blob is accepted again.
    m_sigVexoInitialized = AFCryptoUtility::initializeSigVexoWithData(blob);
    qCInfo(lcAuth).noquote() << (m_sigVexoInitialized ? QStringLiteral("[AFAuthenticationManager] 签名系统初始化成功")
                                                      : QStringLiteral("[AFAuthenticationManager] 签名系统初始化失败"));
    return m_sigVexoInitialized;
}

// Needs a successful initSigVexoWithData() beforehand. Both failures return nothing to the caller;
// the log tells a missing initialization from a failed calculation.
std::optional<QString> AFAuthenticationManager::calcSignVexoWithData(const QString &message)
{
    if (!m_sigVexoInitialized) {
        qCWarning(lcAuth).noquote() << QStringLiteral("[AFAuthenticationManager] 签名系统未初始化");
        return std::nullopt;
    }
    const QString signature = AFCryptoUtility::signVexo(message);
    if (signature.isEmpty()) {
        qCWarning(lcAuth).noquote() << QStringLiteral("[AFAuthenticationManager] 签名计算失败");
        return std::nullopt;
    }
    return signature;
}

// The two parts are joined without a separator: account "user" at time 1000 gives the MD5 of
// "user1000".
QString AFAuthenticationManager::signedMessage(const QString &account, qint64 time)
{
    return platform::crypto::md5Hex((account + QString::number(time)).toUtf8());
}

// Chains the steps of a signed request: fetch the sign, install it, sign the text with the time,
// then post the form. The first failure ends the chain, and the builder runs only once a signature
// exists. `handler` is called without a test for empty, so callers must pass a real function and
// do their own test of the user's completion inside it.
void AFAuthenticationManager::sendSignedForm(const QString &signedText, const QString &path,
                                             SignedFormBuilder builder, ReplyHandler handler)
{
    fetchLoginDataSignWithCompletion([self = shared_from_this(), signedText, path, builder,
                                      handler](const QString &sign, const platform::OptionalError &error) {
        if (error)
            return handler(QVariant(), error);
        // The sign reply carries the blob as Base64 text. It is decoded and installed anew for
        // each signed request, so nothing here relies on an earlier initialization.
        const std::optional<QByteArray> blob = platform::crypto::base64Decode(sign.toLatin1());
        if (!blob || !self->initSigVexoWithData(*blob))
            return handler(QVariant(), makeError(AFAuthErrorDomain, AFAuthErrorSigVexoInit, QStringLiteral("Failed to initialize sigvexo library.")));
        // One reading of the clock serves both the signature and the form. A second reading could
        // fall into the next second, and the time sent would then differ from the time signed.
        const qint64 time = nowSeconds();
        const std::optional<QString> signature = self->calcSignVexoWithData(signedMessage(signedText, time));
        if (!signature)
            return handler(QVariant(), makeError(AFAuthErrorDomain, AFAuthErrorSignatureFailed, QStringLiteral("Failed to calculate signVexo.")));
        const QVariantMap form = builder(QString::number(time), *signature);
        self->performUnifiedHTTPRequest(passportURL(path), QStringLiteral("POST"), form, std::nullopt, false, false,
                                        handler);
    });
}

// ---- password and SMS logins ----------------------------------------------------------------------

void AFAuthenticationManager::loginWithAccount(const QString &account, const QString &password,
                                               UserCompletion completion)
{
    // The empty country and code id keep both fields out of the form.
    loginWithAccount(account, password, QString(), QString(), std::move(completion));
}

void AFAuthenticationManager::loginWithAccount(const QString &account, const QString &password,
                                               const QString &country, const QString &codeId,
                                               UserCompletion completion)
{
    // Hashed before the chain starts, so the builder that waits for the sign reply holds the
    // digest and not the password.
    const QString passwd = platform::crypto::sha1Hex(password.toUtf8());
    auto builder = [self = shared_from_this(), account, passwd, country, codeId](const QString &time,
                                                                                 const QString &sign) {
        QVariantMap form = signedDeviceForm(*self, time, sign);
        form.insert(QStringLiteral("account"), account);
        form.insert(QStringLiteral("passwd"), passwd);
        form.insert(QStringLiteral("app"), QStringLiteral("Mac"));
        form.insert(QStringLiteral("from_browser"), QStringLiteral("0"));
        // Unlike the SMS login, which falls back to "CN", a password login leaves the country out
        // when none is given.
        if (!country.isEmpty())
            form.insert(QStringLiteral("country"), country);
        if (!codeId.isEmpty())
            form.insert(QStringLiteral("code_id"), codeId);
        return form;
    };
    // `account` is used twice, as the signed text here and as the form's `account` field; the two
    // must stay the same text.
    sendSignedForm(account, QStringLiteral("/app/1.0/os_mac/1.0/login/login"), builder,
                   [self = shared_from_this(), completion](const QVariant &result, const platform::OptionalError &error) {
                       self->completeLogin(result, error, LoginKind::Password, completion);
                   });
}

void AFAuthenticationManager::sendSMSCodeToMobile(const QString &mobile, const QString &country,
                                                  SuccessCompletion completion)
{
    // The default is settled here and not in the builder, because the reply handler needs the same
    // country to remember it for the login that follows.
    const QString sentCountry = country.isEmpty() ? QStringLiteral("CN") : country;
    auto builder = [mobile, sentCountry](const QString &time, const QString &sign) {
        return QVariantMap{{QStringLiteral("mobile"), mobile},
                           {QStringLiteral("country"), sentCountry},
                           {QStringLiteral("tpl"), QStringLiteral("login_from_sms")},
                           {QStringLiteral("time"), time},
                           {QStringLiteral("signVexo"), sign},
                           {QStringLiteral("cv21"), QStringLiteral("2")}};
    };
    sendSignedForm(mobile, QStringLiteral("/app/1.0/os_mac/1.0/code/sms/mobile"), builder,
                   [self = shared_from_this(), mobile, sentCountry,
                    completion](const QVariant &result, const platform::OptionalError &error) {
                       if (!completion)
                           return;
                       if (error)
                           return completion(false, error);
                       const QVariantMap reply = mapValue(result);
                       if (isSuccessReply(reply)) {
                           // Recorded once the server has accepted the request, so a refused one
                           // leaves the earlier entry in place. The key is the number exactly as
                           // passed: a login that writes it differently will not find the entry,
                           // and a later accepted request for the same text replaces it.
                           self->m_smsCountryByMobile.insert(mobile, sentCountry);
                           return completion(true, std::nullopt);
                       }
                       // The error's code is the server's own `code`, narrowed to int, so it has
                       // meaning together with AFSMSErrorDomain alone.
                       completion(false, makeError(AFSMSErrorDomain, int(integerValue(reply.value(QStringLiteral("code")))),
                                                   replyMessage(reply, QStringLiteral("发送验证码失败"))));
                   });
}

// The caller's country comes first, then the remembered one, then "CN". If the code was requested
// with "US" and the login names no country, the result is "US"; for a number without an entry it
// is "CN". The entries are held in this manager, so a new manager starts without them.
QString AFAuthenticationManager::countryForSMSLogin(const QString &mobile, const QString &country) const
{
    if (!country.isEmpty())
        return country;
    const QString requested = m_smsCountryByMobile.value(mobile).toString();
    return requested.isEmpty() ? QStringLiteral("CN") : requested;
}

void AFAuthenticationManager::loginWithMobile(const QString &mobile, const QString &verifyCode,
                                              UserCompletion completion)
{
    loginWithMobile(mobile, verifyCode, QString(), QString(), std::move(completion));
}

void AFAuthenticationManager::loginWithMobile(const QString &mobile, const QString &verifyCode,
                                              const QString &country, const QString &codeId,
                                              UserCompletion completion)
{
    // Without a country of its own the login goes with the country the code was requested for.
    const QString sentCountry = countryForSMSLogin(mobile, country);
    auto builder = [self = shared_from_this(), mobile, verifyCode, sentCountry, codeId](const QString &time,
                                                                                        const QString &sign) {
        QVariantMap form = signedDeviceForm(*self, time, sign);
        form.insert(QStringLiteral("account"), mobile);
        // An SMS login has no password of its own: this field carries the same fixed text for each
        // number, and the code the user received goes into `code`.
        form.insert(QStringLiteral("passwd"), QStringLiteral("tobav"));
        form.insert(QStringLiteral("country"), sentCountry);
        form.insert(QStringLiteral("code"), verifyCode);
        if (!codeId.isEmpty())
            form.insert(QStringLiteral("code_id"), codeId);
        return form;
    };
    sendSignedForm(mobile, QStringLiteral("/app/1.0/os_mac/1.0/login/sms"), builder,
                   [self = shared_from_this(), completion](const QVariant &result, const platform::OptionalError &error) {
                       self->completeLogin(result, error, LoginKind::SMS, completion);
                   });
}

// Shared end of the password and SMS logins; `kind` affects just the message texts. The failure
// exits come before any state is changed, so a refused login leaves the current user, the saved
// session and a running QR-code poll as they were.
void AFAuthenticationManager::completeLogin(const QVariant &result, const platform::OptionalError &error,
                                            LoginKind kind, UserCompletion completion)
{
    auto fail = [&](const platform::Error &e) {
        if (completion)
            completion(nullptr, e);
    };
    if (error)
        return fail(*error);
    const QVariantMap reply = mapValue(result);
    if (!isSuccessReply(reply)) {
        const QString message = replyMessage(
            reply, kind == LoginKind::Password ? QStringLiteral("登录失败") : QStringLiteral("短信登录失败"));
        return fail(makeError(AFLoginErrorDomain, int(integerValue(reply.value(QStringLiteral("code")))), message));
    }

    const QVariantMap data = mapValue(reply.value(QStringLiteral("data")));
    UserPtr user = AFUserInfo::userInfoWithDictionary(data);
    // The cookie is set before the session is saved and before the data center receives the user,
    // so that neither works from a user who still lacks it.
    if (const std::optional<QString> cookie = cookieStringFromLoginData(data))
        user->setCookie(*cookie);
    // saveUserSession() takes no argument, so the new user has to be in place before it is called.
    m_currentUser = user;
    saveUserSession();
    // A QR-code poll may still be running beside the typed login. Left alone, it could complete a
    // second login over this one.
    if (m_qrCodePollingTimer)
        stopPolling();
    AFDataCenter::sharedDataCenter()->saveUserInfo(user);

    qCInfo(lcAuth).noquote() << (kind == LoginKind::Password
                                     ? QStringLiteral("✅ [登录] 密码登录成功: userName=%1, userID=%2")
                                     : QStringLiteral("✅ [登录] 短信登录成功: userName=%1, userID=%2"))
                                    .arg(user->userName(), user->userIDString());
    qCInfo(lcAuth).noquote() << QStringLiteral("🔄 [登录] 即将重启应用以确保数据完整性");
    // The caller hears of the success before the relaunch is scheduled, while the application is
    // still running normally.
    if (completion)
        completion(user, std::nullopt);
    scheduleRestart();
}

void AFAuthenticationManager::scheduleRestart()
{
    // Held weakly, so the pending block does not keep the manager alive; if the manager is gone
    // when the half second is over, no relaunch takes place.
    std::weak_ptr<AFAuthenticationManager> weak = weak_from_this();
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(500), [weak] {
        if (auto self = weak.lock())
            self->restartApplication();
    });
}
