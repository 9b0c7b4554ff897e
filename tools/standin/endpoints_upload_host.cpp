// The upload side's handlers on the service's own hosts: the user's upload key and folders by
// name (proapi), and the upload host's init upload, upload information, credentials and callback.
#include "tools/standin/endpoints_upload_p.h"

#include "tools/standin/codec.h"
#include "tools/standin/ec_road.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_history.h"
#include "tools/standin/service.h"
#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace standin {

namespace {

using uploadside::sha1Upper;
using upload::UploadState;

// Applies in both directions: a form stamped 300 seconds ago or ahead passes, 301 is refused.
constexpr qint64 kFormTimeWindowSeconds = 300;

QMap<QString, QString> readForm(const QByteArray &text) { return readWebForm(text); }

// An EC-road GET: the token covers the query written before k_ec.
bool ecQueryValid(const httplib::Request &request, bool *encoded)
{
    const std::string token = request.has_param("k_ec") ? request.get_param_value("k_ec") : std::string();
    *encoded = !token.empty();
    // A query with no k_ec, or an empty one, counts as valid and plain; `encoded` is false by
    // then, so userInfo answers in bare JSON.
    if (token.empty())
        return true;
    // Taken from the raw target, since the token covers the text as it was sent; rebuilding it
    // from decoded parameters could change its bytes.
    const auto question = request.target.find('?');
    std::string plain = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    // For "a=1&k_ec=T" k is 4, and erasing from 3 drops the "&" too, leaving "a=1". With k at 0
    // there is no "&" before it, and k - 1 would wrap around.
    const auto k = plain.rfind("k_ec=");
    if (k != std::string::npos)
        plain.erase(k == 0 ? 0 : k - 1);
    return codec::ecToken(plain) == token;
}

// Refusals travel in the JSON body: the callers in this file leave the HTTP status at 200, so a
// client has to read the code or state inside. `encoded` mirrors the request, so an encoded
// question gets an encoded answer.
void answer(httplib::Response &response, const QJsonObject &body, bool encoded, int status = 200)
{
    const std::string json = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    response.status = status;
    if (encoded)
        response.set_content(codec::ecEncode(json), "application/octet-stream");
    else
        response.set_content(json, "application/json; charset=utf-8");
}

QJsonObject initRefusal(qint64 code, const QString &message)
{
    return {{QStringLiteral("statuscode"), code}, {QStringLiteral("statusmsg"), message}};
}

// The object store takes its callback settings as base64 of JSON, so init upload hands out
// `callback` and `callback_var` ready to send; its `oss` object repeats the same values unencoded.
QString base64Json(const QJsonObject &object)
{
    return QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64());
}

} // namespace

// The login is found from the Cookie header alone; the handlers treat nullopt as not logged in.
std::optional<AuthUser> UploadStandinImpl::sessionUser(const httplib::Request &request) const
{
    return authStandin(*m_service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
}

// ---- proapi ---------------------------------------------------------------------------------------

void UploadStandinImpl::userInfo(const httplib::Request &request, httplib::Response &response)
{
    bool encoded = false;
    if (!ecQueryValid(request, &encoded))
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("请求无法解码")}}, false);
    const auto user = sessionUser(request);
    if (!user)
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("errcode"), 401},
                                 {QStringLiteral("error"), QStringLiteral("登录已失效")}}, encoded);
    // The key is made on a user's first request and then kept, so signatures built with it stay
    // valid. Looking up and filling happen under one lock, so two first requests get the same key.
    // initUploadReply refuses a user without a key, so this request has to come before an init
    // upload.
    const QString key = locked([&] {
        QString &stored = m_state->userKeys[user->userID];
        if (stored.isEmpty())
            stored = randomHex(16);
        return stored;
    });
    answer(response, {{QStringLiteral("state"), true}, {QStringLiteral("user_id"), user->userID},
                      {QStringLiteral("user_name"), user->userName}, {QStringLiteral("userkey"), key}}, encoded);
}

void UploadStandinImpl::addPath(const httplib::Request &request, httplib::Response &response)
{
    bool encoded = false;
    const std::optional<QByteArray> body = ecPostBody(request, &encoded);
    // Captures `encoded` by reference, so each refusal follows what ecPostBody found out about the
    // request.
    auto refuse = [&](qint64 code, const QString &message) {
        answer(response, {{QStringLiteral("errCode"), code}, {QStringLiteral("errMsg"), message}}, encoded);
    };
    if (!body)
        return refuse(990001, QStringLiteral("请求无法解码"));
    const auto user = sessionUser(request);
    const QMap<QString, QString> form = readForm(*body);
    if (!user || form.value(QStringLiteral("user_id")) != user->userID)
        return refuse(990002, QStringLiteral("用户未登录"));
    // The default applies only when parent_id is absent; an empty value is passed to isFolder as
    // it is.
    const QString parent = form.value(QStringLiteral("parent_id"), QStringLiteral("0"));
    const QString name = form.value(QStringLiteral("path"));
    if (!m_tree->isFolder(parent))
        return refuse(20001, QStringLiteral("父目录不存在"));
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return refuse(20003, QStringLiteral("文件夹名称无效"));
    // Test and countdown share one lock, so parallel requests cannot use up the same refusal. With
    // a count of 2, two requests are refused and the third removes the entry and goes on. The []
    // lookup inserts a zero for each new name, and the removal keeps these from piling up; `left`
    // must not be touched after it. The checks above come first, so an invalid request uses up no
    // refusal.
    const bool refused = locked([&] {
        int &left = m_state->refusedFolderNames[name];
        if (left <= 0) {
            m_state->refusedFolderNames.remove(name);
            return false;
        }
        --left;
        return true;
    });
    if (refused)
        return refuse(20004, QStringLiteral("文件夹创建失败"));
    // Counts answers, not new folders: asking twice for the same name under one parent returns the
    // same cid and counts twice.
    locked([&] { ++m_state->folderCreations; });
    if (const std::optional<QString> existing = m_tree->childNamed(parent, name, true))
        return answer(response, {{QStringLiteral("errCode"), 0}, {QStringLiteral("errMsg"), QString()},
                                 {QStringLiteral("cid"), *existing}}, encoded);
    const QString cid = m_tree->addFolder(parent, name);
    answer(response, {{QStringLiteral("errCode"), 0}, {QStringLiteral("errMsg"), QString()}, {QStringLiteral("cid"), cid}}, encoded);
}

// ---- upload host ----------------------------------------------------------------------------------

void UploadStandinImpl::initUpload(const httplib::Request &request, httplib::Response &response)
{
    bool encoded = false;
    const std::optional<QByteArray> body = ecPostBody(request, &encoded);
    if (!body)
        return answer(response, initRefusal(990001, QStringLiteral("请求无法解码")), false);
    const auto user = sessionUser(request);
    // A missing session is answered by HTTP status 401 and an empty body, unlike the JSON refusals
    // of the other handlers.
    if (!user) {
        response.status = 401;
        return;
    }
    answer(response, initUploadReply(*user, readForm(*body)), encoded);
}

// The checks run in order and the first failure decides the code: user, fields, age, signature,
// token, target folder, then a second check's answer. Refusals go through `reject`, which also
// counts them. A form that passes ends in one of three ways: status 2, filed at once; 701, proof
// wanted; status 1, bytes to be sent to the object store.
QJsonObject UploadStandinImpl::initUploadReply(const AuthUser &user, const QMap<QString, QString> &form)
{
    auto reject = [&](qint64 code, const QString &message) {
        locked([&] { ++m_state->rejectedForms; });
        return initRefusal(code, message);
    };
    const QString userID = form.value(QStringLiteral("userid"));
    if (userID != user.userID)
        return reject(990002, QStringLiteral("用户不匹配"));
    static const QRegularExpression sha1Rule(QStringLiteral("^[0-9A-F]{40}$"));
    const QString fileID = form.value(QStringLiteral("fileid"));
    const QString fileName = form.value(QStringLiteral("filename"));
    bool sizeOk = false;
    const qint64 size = form.value(QStringLiteral("filesize")).toLongLong(&sizeOk);
    bool timeOk = false;
    const qint64 t = form.value(QStringLiteral("t")).toLongLong(&timeOk);
    // Only presence is asked for; a value may be empty. Without this test a missing field would
    // read as empty text and surface later as a wrong signature.
    for (const char *name : {"quickid", "pickcode", "appid", "json", "isp", "target", "sig", "path", "topupload"}) {
        if (!form.contains(QString::fromLatin1(name)))
            return reject(990003, QStringLiteral("参数错误: %1").arg(QString::fromLatin1(name)));
    }
    // Size 0 is allowed, while "-1" and "12a" are refused. The digest has to be upper case because
    // content is filed and looked up in that form.
    if (!sha1Rule.match(fileID).hasMatch() || fileName.isEmpty() || !sizeOk || size < 0 || !timeOk)
        return reject(990003, QStringLiteral("参数错误"));
    if (qAbs(QDateTime::currentSecsSinceEpoch() - t) > kFormTimeWindowSeconds)
        return reject(990004, QStringLiteral("请求已过期"));

    const QString target = form.value(QStringLiteral("target"));
    // Both are copied under one lock, so a simultaneous setSigConstant cannot fall between the two
    // reads.
    const auto [key, constant] = locked([&] { return std::make_pair(m_state->userKeys.value(userID), m_state->sigConstant); });
    // The fields are joined in this fixed order without separators. The signature hashes twice:
    // this text first, then the user key, that digest and the constant together.
    const QString first = userID + fileID + form.value(QStringLiteral("quickid")) + form.value(QStringLiteral("pickcode"))
                          + target + form.value(QStringLiteral("appid"));
    // An empty key means the user has not fetched one from user info yet, so the form is refused
    // whatever its sig says.
    if (key.isEmpty() || form.value(QStringLiteral("sig")) != sha1Hex(key + sha1Hex(first) + constant))
        return reject(990005, QStringLiteral("签名错误"));
    const QString signKey = form.value(QStringLiteral("sign_key"));
    const QString signVal = form.value(QStringLiteral("sign_val"));
    // Checked only when sent. The token also covers sign_key and sign_val, which are empty in a
    // first request and filled in the answer to a 701, so a client has to compute a new token for
    // that second request.
    if (form.contains(QStringLiteral("token"))) {
        const std::string expected = codec::uploadToken(
            quint32(userID.toLongLong()), quint64(quint32(t)), size, fileID.toStdString(),
            (signKey + signVal).toStdString(), form.value(QStringLiteral("appversion")).toStdString());
        if (form.value(QStringLiteral("token")).toStdString() != expected)
            return reject(990006, QStringLiteral("token错误"));
    }
    static const QRegularExpression targetRule(QStringLiteral("^U_1_(\\d+)$"));
    const QRegularExpressionMatch targetMatch = targetRule.match(target);
    // "U_1_25" gives folder "25"; "U_1_" and "U_2_25" do not match, leave the id empty and are
    // refused.
    const QString folderID = targetMatch.hasMatch() ? targetMatch.captured(1) : QString();
    if (folderID.isEmpty() || !m_tree->isFolder(folderID))
        return reject(990007, QStringLiteral("目标目录不存在"));

    // Makes a new entry for content already held, without any transfer. It is recorded in the
    // upload history but does not add to filedObjects, which fileObject counts.
    auto instant = [&]() {
        const QString id = m_tree->addFile(folderID, fileName, size, fileID);
        const auto entry = m_tree->entry(id);
        if (entry)
            uploadHistory(*m_service).recordUpload(userID, *entry);
        return QJsonObject{{QStringLiteral("statuscode"), 0}, {QStringLiteral("status"), 2},
                           {QStringLiteral("statusmsg"), QString()}, {QStringLiteral("pickcode"), entry ? entry->pickCode : QString()},
                           {QStringLiteral("file_id"), id}};
    };

    // The answer to a second check.
    if (!signVal.isEmpty() || !signKey.isEmpty()) {
        // The challenge is copied out, so the lock is not held while the content is read and
        // hashed.
        const std::optional<upload::Challenge> challenge = locked([&]() -> std::optional<upload::Challenge> {
            const auto it = m_state->challenges.constFind(signKey);
            if (it == m_state->challenges.constEnd())
                return std::nullopt;
            return *it;
        });
        const std::optional<QByteArray> bytes = contentOf(fileID);
        // The proof has to match what the challenge was made for, down to the exact range text, so
        // it cannot serve another user, file or size. The content is read again and must still be
        // there.
        if (!challenge || challenge->userID != userID || challenge->sha1 != fileID || challenge->size != size
            || challenge->range != form.value(QStringLiteral("sign_check")) || !bytes)
            return reject(990008, QStringLiteral("二次验证失败"));
        const QStringList range = challenge->range.split(QLatin1Char('-'));
        const qint64 from = range.value(0).toLongLong();
        const qint64 to = range.value(1).toLongLong();
        // Both ends of the range are inclusive: "10-19" gives mid(10, 10), ten bytes, whose SHA-1
        // is compared in upper-case hex.
        if (signVal != sha1Upper(bytes->mid(from, to - from + 1)))
            return reject(990008, QStringLiteral("二次验证失败"));
        // Removed only after a correct proof: a wrong one leaves the challenge open for another
        // try, while a sign_key already used is refused with 990008 afterwards.
        locked([&] { m_state->challenges.remove(signKey); });
        return instant();
    }

    // Content the service holds.
    if (heldEntry(fileID, size)) {
        const std::optional<QByteArray> bytes = contentOf(fileID);
        // Proof is possible only when the bytes are held at the declared size; an entry known just
        // by digest and size is filed at once. The test for size > 0 also protects the draw below,
        // which needs a range that is not empty.
        const bool prove = locked([&] { return m_state->secondCheck; }) && bytes && bytes->size() == size && size > 0;
        if (!prove)
            return instant();
        // `from` lies between 0 and size - 1, and `to` adds less than min(size - from, 4096), so
        // the range holds 1 to 4096 bytes and ends inside the content. With size 10000 and from
        // 9000, `to` is at most 9999.
        const qint64 from = QRandomGenerator::global()->bounded(size);
        const qint64 to = from + QRandomGenerator::global()->bounded(qMin<qint64>(size - from, 4096));
        upload::Challenge challenge{userID, fileID, size, QStringLiteral("%1-%2").arg(from).arg(to)};
        const QString challengeKey = randomHex(8);
        locked([&] { m_state->challenges.insert(challengeKey, challenge); });
        return {{QStringLiteral("statuscode"), 701}, {QStringLiteral("statusmsg"), QStringLiteral("需要二次验证")},
                {QStringLiteral("sign_key"), challengeKey}, {QStringLiteral("sign_check"), challenge.range}};
    }

    // Content to upload: an object key of its own and the callback that files it.
    const QString bucket = this->bucket();
    // The random part gives each request its own key, so starting the same file twice does not
    // overwrite the first issued record.
    const QString objectKey = QStringLiteral("%1/%2/%3/%4").arg(userID, fileID.left(2), randomHex(6), fileName);
    const QString callbackToken = randomHex(12);
    // Registered before the reply goes out, because both the callback and fileObject look the
    // object up here. User, folder and file name are taken from this record later, not from the
    // callback. The empty last field marks the object as not yet filed.
    locked([&] {
        m_state->issued.insert(UploadState::objectName(bucket, objectKey),
                               upload::IssuedObject{userID, folderID, fileName, callbackToken, QString()});
    });
    const QString callbackUrl = m_service->baseUrl(QStringLiteral("upload")).toString() + QStringLiteral("/3.0/uploadcallback.php");
    // The ${...} marks are filled in by the object store, with ${x:cb} coming from callback_var.
    // Of the resulting fields, callback() reads bucket, object and cb, so these names have to
    // agree with it.
    const QString callbackBody = QStringLiteral("bucket=${bucket}&object=${object}&etag=${etag}&size=${size}&mime=${mimeType}&cb=${x:cb}");
    const QJsonObject vars{{QStringLiteral("x:cb"), callbackToken}};
    return {{QStringLiteral("statuscode"), 0},
            {QStringLiteral("status"), 1},
            {QStringLiteral("statusmsg"), QString()},
            {QStringLiteral("bucket"), bucket},
            {QStringLiteral("object"), objectKey},
            {QStringLiteral("callback"), base64Json({{QStringLiteral("callbackUrl"), callbackUrl},
                                                     {QStringLiteral("callbackBody"), callbackBody}})},
            {QStringLiteral("callback_var"), base64Json(vars)},
            {QStringLiteral("oss"), QJsonObject{{QStringLiteral("callback_url"), callbackUrl},
                                                {QStringLiteral("callback_body"), callbackBody},
                                                {QStringLiteral("callback_vars"), vars}}}};
}

void UploadStandinImpl::uploadInfo(const httplib::Request &request, httplib::Response &response)
{
    if (!sessionUser(request))
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("未登录")}}, false);
    const auto [endpoint, tokenURL] = locked([&] { return std::make_pair(m_state->infoEndpoint, m_state->tokenURL); });
    // The default address is used only when none was set; an empty text counts as set and is sent
    // as it is. Without an endpoint the field is left out altogether.
    QJsonObject body{{QStringLiteral("gettokenurl"),
                      tokenURL.value_or(m_service->baseUrl(QStringLiteral("upload")).toString() + QStringLiteral("/3.0/gettoken.php"))}};
    if (endpoint)
        body.insert(QStringLiteral("endpoint"), *endpoint);
    answer(response, body, false);
}

void UploadStandinImpl::token(const httplib::Request &request, httplib::Response &response)
{
    const auto user = sessionUser(request);
    if (!user)
        return answer(response, {{QStringLiteral("StatusCode"), QStringLiteral("401")},
                                 {QStringLiteral("ErrorMessage"), QStringLiteral("未登录")}}, false);
    upload::Credential credential{randomHex(15), QStringLiteral("CAIS") + randomHex(48), user->userID, QDateTime()};
    const QString keyId = QStringLiteral("STS.") + randomHex(10).toUpper();
    // The lifetime is shared state, so the expiry is computed under the lock; changing the
    // lifetime later does not affect this credential. It is stored before the answer leaves, so
    // the key is known by the client's first request to the object store.
    locked([&] {
        credential.expires = QDateTime::currentDateTimeUtc().addSecs(m_state->credentialLifetime);
        m_state->credentials.insert(keyId, credential);
        ++m_state->issuedCredentials;
    });
    // StatusCode is text here, not a number. The expiry was taken in UTC, so its ISO form ends in
    // "Z".
    answer(response, {{QStringLiteral("StatusCode"), QStringLiteral("200")},
                      {QStringLiteral("AccessKeyId"), keyId},
                      {QStringLiteral("AccessKeySecret"), credential.secret},
                      {QStringLiteral("SecurityToken"), credential.securityToken},
                      {QStringLiteral("Expiration"), credential.expires.toString(Qt::ISODate)}}, false);
}

void UploadStandinImpl::callback(const httplib::Request &request, httplib::Response &response)
{
    // No session is looked up: the request comes from the object store, and the `cb` token issued
    // with the object key identifies it.
    const QMap<QString, QString> form = readForm(QByteArray::fromStdString(request.body));
    const QString bucket = form.value(QStringLiteral("bucket"));
    const QString key = form.value(QStringLiteral("object"));
    // The token has to belong to this very bucket and key; an empty stored token matches nothing.
    const bool genuine = locked([&] {
        const auto it = m_state->issued.constFind(UploadState::objectName(bucket, key));
        return it != m_state->issued.constEnd() && !it->callbackToken.isEmpty()
               && it->callbackToken == form.value(QStringLiteral("cb"));
    });
    if (!genuine)
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("code"), 10001},
                                 {QStringLiteral("message"), QStringLiteral("回调校验失败")}}, false);
    // Called outside the locked block, since fileObject takes the state's mutex itself. nullopt
    // here includes an object whose upload is not complete yet, which is answered with 10002.
    const std::optional<RemoteEntry> entry = fileObject(bucket, key);
    if (!entry)
        return answer(response, {{QStringLiteral("state"), false}, {QStringLiteral("code"), 10002},
                                 {QStringLiteral("message"), QStringLiteral("文件尚未上传完成")}}, false);
    // A repeated callback for an object already filed succeeds with the same entry and is counted
    // again here, while filedObjects stays as it was.
    locked([&] { ++m_state->callbacksReceived; });
    answer(response, {{QStringLiteral("state"), true}, {QStringLiteral("message"), QString()},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("file_id"), entry->id},
                                                           {QStringLiteral("pick_code"), entry->pickCode},
                                                           {QStringLiteral("sha1"), entry->sha1},
                                                           {QStringLiteral("file_size"), entry->size}}}}, false);
}

} // namespace standin
