// The login side of the stand-in service (see endpoints_auth.h).
#include "tools/standin/endpoints_auth.h"

#include "libsigvexo/r15.h"
#include "libsigvexo/sig.h"
#include "tools/standin/codec.h"
#include "tools/standin/service.h"

#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace standin {

namespace {

const QString kPassportPrefix = QStringLiteral("/app/1.0/os_mac/1.0");
constexpr qint64 kSignatureWindowSeconds = 300;
constexpr qint64 kQRCodeLifetimeSeconds = 300;
constexpr int kRecentBlobs = 8;

// ---- small helpers ---------------------------------------------------------------------------------

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Reads "a=1&b=2" the way common web servers do: "+" is a space, %XX an escaped byte.
QList<QPair<QString, QString>> parseForm(const QByteArray &text) { return readWebFormPairs(text); }

QString field(const QList<QPair<QString, QString>> &fields, const QString &name)
{
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return {};
}

QByteArray rawQuery(const httplib::Request &request)
{
    const auto question = request.target.find('?');
    return question == std::string::npos ? QByteArray() : QByteArray::fromStdString(request.target.substr(question + 1));
}

// A POST body, EC-decoded when the client encoded it (k_ec in the query).
std::optional<QByteArray> formBody(const httplib::Request &request)
{
    const QString token = field(parseForm(rawQuery(request)), QStringLiteral("k_ec"));
    if (token.isEmpty())
        return QByteArray::fromStdString(request.body);
    const std::optional<std::string> plain = codec::ecDecode(request.body);
    if (!plain || codec::ecToken(*plain) != token.toStdString())
        return std::nullopt;
    return QByteArray::fromStdString(*plain);
}

QMap<QString, QString> cookieJar(const QString &header)
{
    QMap<QString, QString> result;
    for (const QString &piece : header.split(QLatin1Char(';'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq > 0)
            result.insert(piece.left(eq).trimmed(), piece.mid(eq + 1).trimmed());
    }
    return result;
}

QMap<QString, QString> cookies(const httplib::Request &request)
{
    return cookieJar(QString::fromStdString(request.get_header_value("Cookie")));
}

void reply(httplib::Response &response, const QJsonObject &body, int status = 200)
{
    replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact), status);
}

QJsonObject authFailure(int code, const QString &message)
{
    return {{QStringLiteral("state"), 0}, {QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

// ---- libsigvexo blobs ------------------------------------------------------------------------------

// The signature library keeps one installation per process: every use of it here is serialised.
std::mutex &signatureLibraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A parameter blob: data whose first 200 bytes chain to a 40-byte record (key byte, four
// starting words, a non-zero key id), split into k data blocks and n - k parity blocks; every
// share goes into the blob in a shuffled order.
QByteArray makeSignBlob()
{
    constexpr uint32_t k = 4, n = 6;
    constexpr size_t dataLength = 2048;
    QRandomGenerator *random = QRandomGenerator::system();

    std::array<uint8_t, 40> record{};
    for (auto &b : record)
        b = uint8_t(random->bounded(256));
    put32(&record[36], random->bounded(1u, 0x7FFFFFFFu));

    std::vector<uint8_t> data(dataLength);
    for (auto &b : data)
        b = uint8_t(random->bounded(256));
    uint32_t pos = 0;
    for (uint8_t b : record) {
        put32(&data[pos], pos + 4);
        data[pos + 4] = b;
        pos += 5;
    }

    const size_t blockLength = dataLength / k;
    std::vector<uint8_t> work(data);
    work.resize(dataLength + k + 2);
    std::vector<uint8_t> blocks(n * blockLength + 1);
    std::lock_guard lock(signatureLibraryMutex());
    const int32_t written = encode(work.data(), int32_t(dataLength), nullptr, 0, blocks.data(), uint16_t(k), uint16_t(n));
    if (written != int32_t(n * blockLength))
        return {};

    std::vector<uint32_t> shares(n);
    for (uint32_t i = 0; i < n; ++i)
        shares[i] = i;
    for (uint32_t i = n - 1; i > 0; --i)
        std::swap(shares[i], shares[random->bounded(i + 1)]);

    QByteArray blob(int(12 + n * (blockLength + 4)), '\0');
    auto *out = reinterpret_cast<uint8_t *>(blob.data());
    put32(out, k);
    put32(out + 4, n);
    put32(out + 8, uint32_t(blockLength));
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t *share = out + 12 + i * (blockLength + 4);
        std::memcpy(share, &blocks[shares[i] * blockLength], blockLength);
        put32(share + blockLength, shares[i]);
    }
    return blob;
}

QString signatureFor(const QByteArray &blob, const QString &message)
{
    std::lock_guard lock(signatureLibraryMutex());
    if (sig_init(blob.constData(), uint32_t(blob.size())) != 0)
        return {};
    const QByteArray bytes = message.toUtf8();
    char out[2048] = {};
    if (sig_calc(bytes.constData(), uint32_t(bytes.size()), out) < 1)
        return {};
    return QString::fromLatin1(out);
}

// ---- the state -----------------------------------------------------------------------------------

struct Session {
    QString userID;
    QString uidTime;
    QString cid;
    QString kid;
};

struct QRToken {
    QString uid;
    qint64 time = 0;
    QString sign;
    std::chrono::milliseconds issuedAt{0}; // on the service's QR clock
    QList<int> script;
    QString confirmedUser; // set once a phone confirmed
    bool decided = false;  // status 2 was answered
    bool consumed = false; // exchanged for cookies
};

class AuthStandinImpl final : public AuthStandin {
public:
    AuthStandinImpl() { m_users.append(demoUser()); }

    void setAvatarBase(const QString &base) override
    {
        std::lock_guard lock(m_avatarMutex);
        m_avatarBase = base;
    }
    void addUser(const AuthUser &user) override
    {
        std::lock_guard lock(m_mutex);
        m_users.append(user);
    }
    QString smsCode(const QString &mobile) const override
    {
        std::lock_guard lock(m_mutex);
        return m_smsCodes.value(mobile).first;
    }
    QString smsCountry(const QString &mobile) const override
    {
        std::lock_guard lock(m_mutex);
        return m_smsCodes.value(mobile).second;
    }
    void scriptQRStatuses(const QList<int> &statuses) override
    {
        std::lock_guard lock(m_mutex);
        m_script = statuses;
    }
    bool confirmQRCode(const QString &uid, const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tokens.find(uid);
        if (it == m_tokens.end())
            return false;
        it->confirmedUser = userID.isEmpty() ? demoUser().userID : userID;
        return true;
    }
    void setAutoConfirmQRAfter(std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        m_autoConfirm = delay;
    }
    void setQRClock(QRClock clock) override
    {
        std::lock_guard lock(m_mutex);
        m_qrClock = clock ? std::move(clock) : steadyClock();
    }
    QStringList issuedQRTokens() const override
    {
        std::lock_guard lock(m_mutex);
        return m_tokenOrder;
    }
    int activeSessionCount() const override
    {
        std::lock_guard lock(m_mutex);
        return int(m_sessions.size());
    }
    void endAllSessions() override
    {
        std::lock_guard lock(m_mutex);
        m_sessions.clear();
    }
    int rejectedSignatures() const override
    {
        std::lock_guard lock(m_mutex);
        return m_rejected;
    }
    int issuedSignBlobs() const override
    {
        std::lock_guard lock(m_mutex);
        return m_blobsIssued;
    }
    QList<QPair<QString, QString>> lastForm(const QString &pathSuffix) const override
    {
        std::lock_guard lock(m_mutex);
        return m_lastForms.value(pathSuffix);
    }
    QString openSession(const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        const auto user = userWhere([&](const AuthUser &u) { return u.userID == userID; });
        if (!user)
            return {};
        const QJsonObject cookie = loginReply(*user).value(QStringLiteral("data")).toObject().value(QStringLiteral("cookie")).toObject();
        QStringList pairs;
        for (const char *name : {"UID", "SEID", "CID", "KID"})
            pairs << QString::fromLatin1(name) + QLatin1Char('=') + cookie.value(QString::fromLatin1(name)).toString();
        return pairs.join(QStringLiteral("; "));
    }
    std::optional<AuthUser> userForCookieHeader(const QString &cookieHeader) const override
    {
        std::lock_guard lock(m_mutex);
        return sessionUserOf(cookieJar(cookieHeader));
    }

    void install(VexoService &service);

private:
    // Handlers run on the servers' threads; each takes m_mutex for what it touches.
    void getSign(httplib::Response &response);
    void passwordLogin(const httplib::Request &request, httplib::Response &response);
    void sendSMSCode(const httplib::Request &request, httplib::Response &response);
    void smsLogin(const httplib::Request &request, httplib::Response &response);
    void qrToken(httplib::Response &response);
    void qrImage(const httplib::Request &request, httplib::Response &response);
    void qrStatus(const httplib::Request &request, httplib::Response &response);
    void qrLogin(const httplib::Request &request, httplib::Response &response);
    void baseInfo(const httplib::Request &request, httplib::Response &response);
    void loginInfo(const httplib::Request &request, httplib::Response &response);
    void logout(const httplib::Request &request, httplib::Response &response);
    void checkSSO(const httplib::Request &request, httplib::Response &response);

    // The decoded form of a signed POST when its signature over `signedField` + time verifies.
    std::optional<QList<QPair<QString, QString>>> verifiedForm(const httplib::Request &request,
                                                               const QString &signedField, const QString &pathSuffix,
                                                               httplib::Response &response);
    QJsonObject loginReply(const AuthUser &user);
    std::optional<AuthUser> sessionUser(const httplib::Request &request) const;
    std::optional<AuthUser> sessionUserOf(const QMap<QString, QString> &jar) const;
    std::optional<AuthUser> userWhere(const std::function<bool(const AuthUser &)> &match) const;
    int qrStatusLocked(QRToken &token);
    static QRClock steadyClock();

    // A face given as a path lies on the avatar base (the service's thumbnail host unless set); a
    // full address stays as it is.
    QString faceAddress(const AuthUser &user) const;

    VexoService *m_service = nullptr;
    mutable std::mutex m_avatarMutex;
    QString m_avatarBase; // under m_avatarMutex
    mutable std::mutex m_mutex;
    QList<AuthUser> m_users;
    std::deque<QByteArray> m_blobs; // newest first
    int m_blobsIssued = 0;
    int m_rejected = 0;
    QHash<QString, QPair<QString, QString>> m_smsCodes; // mobile -> (code, country)
    QHash<QString, Session> m_sessions;                // by SEID
    QHash<QString, QRToken> m_tokens;
    QStringList m_tokenOrder;
    QList<int> m_script;
    std::chrono::milliseconds m_autoConfirm{0};
    QRClock m_qrClock = steadyClock();
    QHash<QString, QList<QPair<QString, QString>>> m_lastForms;
};

} // namespace

AuthUser AuthStandin::demoUser()
{
    AuthUser user;
    user.userID = QStringLiteral("1001");
    user.account = QStringLiteral("demo@example.com");
    user.password = QStringLiteral("halvern-demo");
    user.mobile = QStringLiteral("13800000000");
    user.userName = QStringLiteral("演示用户");
    user.face = QStringLiteral("/face/1001.png"); // on the thumbnail host (endpoints_avatars.cpp)
    user.mark = 1;
    user.mark3 = 1;
    user.expire = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
    user.sizeTotal = 1099511627776LL;
    user.sizeUsed = 274877906944LL;
    return user;
}

namespace {

std::optional<AuthUser> AuthStandinImpl::userWhere(const std::function<bool(const AuthUser &)> &match) const
{
    for (const AuthUser &user : m_users) {
        if (match(user))
            return user;
    }
    return std::nullopt;
}

QJsonObject AuthStandinImpl::loginReply(const AuthUser &user)
{
    Session session;
    session.userID = user.userID;
    session.uidTime = QString::number(QDateTime::currentSecsSinceEpoch());
    session.cid = randomHex(8);
    session.kid = randomHex(8);
    const QString seid = randomHex(16);
    m_sessions.insert(seid, session);
    const QJsonObject cookie{{QStringLiteral("UID"), QStringLiteral("%1_A1_%2").arg(user.userID, session.uidTime)},
                             {QStringLiteral("SEID"), seid},
                             {QStringLiteral("CID"), session.cid},
                             {QStringLiteral("KID"), session.kid}};
    const QJsonObject data{{QStringLiteral("user_id"), user.userID.toLongLong()},
                           {QStringLiteral("user_name"), user.userName},
                           {QStringLiteral("mobile"), user.mobile},
                           {QStringLiteral("face"), faceAddress(user)},
                           {QStringLiteral("cookie"), cookie}};
    return {{QStringLiteral("state"), 1}, {QStringLiteral("data"), data}};
}

std::optional<AuthUser> AuthStandinImpl::sessionUser(const httplib::Request &request) const
{
    return sessionUserOf(cookies(request));
}

std::optional<AuthUser> AuthStandinImpl::sessionUserOf(const QMap<QString, QString> &jar) const
{
    auto it = m_sessions.find(jar.value(QStringLiteral("SEID")));
    if (it == m_sessions.end())
        return std::nullopt;
    // UID "<user_id>_<any>_<time>": the client may have rewritten the middle part.
    const QStringList uid = jar.value(QStringLiteral("UID")).split(QLatin1Char('_'));
    if (uid.size() < 3 || uid.at(0) != it->userID || uid.at(2) != it->uidTime)
        return std::nullopt;
    if (jar.value(QStringLiteral("CID")) != it->cid || jar.value(QStringLiteral("KID")) != it->kid)
        return std::nullopt;
    const QString userID = it->userID;
    return userWhere([&](const AuthUser &u) { return u.userID == userID; });
}

std::optional<QList<QPair<QString, QString>>> AuthStandinImpl::verifiedForm(const httplib::Request &request,
                                                                            const QString &signedField,
                                                                            const QString &pathSuffix,
                                                                            httplib::Response &response)
{
    const std::optional<QByteArray> body = formBody(request);
    if (!body) {
        reply(response, authFailure(40000, QStringLiteral("请求无法解码")));
        return std::nullopt;
    }
    const QList<QPair<QString, QString>> form = parseForm(*body);
    std::deque<QByteArray> blobs;
    {
        std::lock_guard lock(m_mutex);
        m_lastForms.insert(pathSuffix, form);
        blobs = m_blobs;
    }
    const QString time = field(form, QStringLiteral("time"));
    const QString signature = field(form, QStringLiteral("signVexo"));
    bool timeOk = false;
    const qint64 seconds = time.toLongLong(&timeOk);
    bool verified = false;
    if (timeOk && qAbs(QDateTime::currentSecsSinceEpoch() - seconds) <= kSignatureWindowSeconds && !signature.isEmpty()) {
        const QString message = md5Hex(field(form, signedField) + time);
        for (const QByteArray &blob : blobs) {
            if (signatureFor(blob, message) == signature) {
                verified = true;
                break;
            }
        }
    }
    if (!verified) {
        std::lock_guard lock(m_mutex);
        ++m_rejected;
        reply(response, authFailure(40002, QStringLiteral("签名校验失败")));
        return std::nullopt;
    }
    return form;
}

void AuthStandinImpl::getSign(httplib::Response &response)
{
    const QByteArray blob = makeSignBlob();
    if (blob.isEmpty())
        return reply(response, authFailure(50000, QStringLiteral("签名参数生成失败")));
    {
        std::lock_guard lock(m_mutex);
        m_blobs.push_front(blob);
        while (m_blobs.size() > kRecentBlobs)
            m_blobs.pop_back();
        ++m_blobsIssued;
    }
    reply(response, {{QStringLiteral("state"), 1},
                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("sign"), QString::fromLatin1(blob.toBase64())}}}});
}

void AuthStandinImpl::passwordLogin(const httplib::Request &request, httplib::Response &response)
{
    const auto form = verifiedForm(request, QStringLiteral("account"), QStringLiteral("login/login"), response);
    if (!form)
        return;
    const QString account = field(*form, QStringLiteral("account"));
    const QString passwd = field(*form, QStringLiteral("passwd"));
    std::lock_guard lock(m_mutex);
    const auto user = userWhere([&](const AuthUser &u) {
        return !u.account.isEmpty() && u.account == account && sha1Hex(u.password) == passwd;
    });
    if (!user)
        return reply(response, authFailure(40001, QStringLiteral("账号或密码错误")));
    reply(response, loginReply(*user));
}

void AuthStandinImpl::sendSMSCode(const httplib::Request &request, httplib::Response &response)
{
    const auto form = verifiedForm(request, QStringLiteral("mobile"), QStringLiteral("code/sms/mobile"), response);
    if (!form)
        return;
    if (field(*form, QStringLiteral("tpl")) != QLatin1String("login_from_sms"))
        return reply(response, authFailure(40004, QStringLiteral("模板错误")));
    const QString mobile = field(*form, QStringLiteral("mobile"));
    const QString country = field(*form, QStringLiteral("country"));
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    {
        std::lock_guard lock(m_mutex);
        m_smsCodes.insert(mobile, {code, country});
    }
    qInfo("[standin] SMS code for %s (%s): %s", qPrintable(mobile), qPrintable(country), qPrintable(code));
    reply(response, {{QStringLiteral("state"), 1}});
}

void AuthStandinImpl::smsLogin(const httplib::Request &request, httplib::Response &response)
{
    const auto form = verifiedForm(request, QStringLiteral("account"), QStringLiteral("login/sms"), response);
    if (!form)
        return;
    const QString mobile = field(*form, QStringLiteral("account"));
    std::lock_guard lock(m_mutex);
    const auto sent = m_smsCodes.find(mobile);
    if (sent == m_smsCodes.end() || sent->first != field(*form, QStringLiteral("code"))
        || sent->second != field(*form, QStringLiteral("country")) || field(*form, QStringLiteral("passwd")) != QLatin1String("tobav"))
        return reply(response, authFailure(40003, QStringLiteral("验证码错误")));
    const auto user = userWhere([&](const AuthUser &u) { return !u.mobile.isEmpty() && u.mobile == mobile; });
    if (!user)
        return reply(response, authFailure(40005, QStringLiteral("账号不存在")));
    m_smsCodes.erase(sent);
    reply(response, loginReply(*user));
}

void AuthStandinImpl::qrToken(httplib::Response &response)
{
    QRToken token;
    token.uid = randomHex(12);
    token.time = QDateTime::currentSecsSinceEpoch();
    // The token's own signature; its "+", "/" and "=" only survive a client that escapes them.
    token.sign = QStringLiteral("q+") + QString::fromLatin1(QByteArray::fromHex(randomHex(10).toLatin1()).toBase64()) + QStringLiteral("/=");
    {
        std::lock_guard lock(m_mutex);
        token.issuedAt = m_qrClock();
        token.script = m_script;
        m_tokens.insert(token.uid, token);
        m_tokenOrder << token.uid;
    }
    reply(response, {{QStringLiteral("state"), 1},
                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("uid"), token.uid},
                                                          {QStringLiteral("time"), token.time},
                                                          {QStringLiteral("sign"), token.sign}}}});
}

// A PNG of a 25 x 25 pattern drawn from the token (8 pixels a module, grey scale).
QByteArray qrPicture(const QString &uid)
{
    constexpr int modules = 25, scale = 8, side = modules * scale;
    const QByteArray seed = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256);
    QByteArray raw;
    raw.reserve(side * (side + 1));
    for (int y = 0; y < side; ++y) {
        raw.append('\0'); // filter: none
        for (int x = 0; x < side; ++x) {
            const int mx = x / scale, my = y / scale;
            const bool finder = (mx < 7 && my < 7) || (mx >= modules - 7 && my < 7) || (mx < 7 && my >= modules - 7);
            bool dark;
            if (finder) {
                const int fx = mx < 7 ? mx : mx - (modules - 7), fy = my < 7 ? my : my - (modules - 7);
                dark = fx == 0 || fy == 0 || fx == 6 || fy == 6 || (fx >= 2 && fx <= 4 && fy >= 2 && fy <= 4);
            } else {
                const int bit = (my * modules + mx) % (seed.size() * 8);
                dark = (quint8(seed.at(bit / 8)) >> (bit % 8)) & 1;
            }
            raw.append(dark ? '\0' : '\xff');
        }
    }
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (char ch : bytes) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto chunk = [&](const char *type, const QByteArray &payload) {
        const QByteArray body = QByteArray(type) + payload;
        return be32(quint32(payload.size())) + body + be32(crc(body));
    };
    QByteArray header = be32(side) + be32(side);
    header.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0)); // 8-bit grey
    const QByteArray zlibStream = qCompress(raw, 9).mid(4); // qCompress puts a length before the zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlibStream) + chunk("IEND", {});
}

void AuthStandinImpl::qrImage(const httplib::Request &request, httplib::Response &response)
{
    const auto query = parseForm(rawQuery(request));
    const QString uid = field(query, QStringLiteral("uid"));
    {
        std::lock_guard lock(m_mutex);
        if (!m_tokens.contains(uid) || field(query, QStringLiteral("device_id")).isEmpty())
            return reply(response, authFailure(40400, QStringLiteral("二维码不存在")), 404);
    }
    const QByteArray png = qrPicture(uid);
    response.status = 200;
    response.set_content(png.toStdString(), "image/png");
}

AuthStandin::QRClock AuthStandinImpl::steadyClock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
}

int AuthStandinImpl::qrStatusLocked(QRToken &token)
{
    if (!token.script.isEmpty()) {
        const int status = token.script.size() > 1 ? token.script.takeFirst() : token.script.first();
        if (status == 2 && token.confirmedUser.isEmpty())
            token.confirmedUser = demoUser().userID;
        return status;
    }
    if (!token.confirmedUser.isEmpty())
        return 2;
    const std::chrono::milliseconds age = m_qrClock() - token.issuedAt;
    if (m_autoConfirm.count() > 0) {
        if (age >= m_autoConfirm) {
            token.confirmedUser = demoUser().userID;
            return 2;
        }
        return age >= m_autoConfirm / 2 ? 1 : 0;
    }
    return age > std::chrono::seconds(kQRCodeLifetimeSeconds) ? -1 : 0;
}

void AuthStandinImpl::qrStatus(const httplib::Request &request, httplib::Response &response)
{
    const auto query = parseForm(rawQuery(request));
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(field(query, QStringLiteral("uid")));
    if (it == m_tokens.end() || QString::number(it->time) != field(query, QStringLiteral("time"))
        || it->sign != field(query, QStringLiteral("sign")))
        return reply(response, authFailure(40006, QStringLiteral("二维码参数错误")));
    const int status = qrStatusLocked(*it);
    if (status == 2)
        it->decided = true;
    QJsonObject data{{QStringLiteral("status"), status}};
    if (status >= 1)
        data.insert(QStringLiteral("user_info"), QJsonObject{{QStringLiteral("user_name"), demoUser().userName}});
    reply(response, {{QStringLiteral("state"), 1}, {QStringLiteral("data"), data}});
}

void AuthStandinImpl::qrLogin(const httplib::Request &request, httplib::Response &response)
{
    const std::optional<QByteArray> body = formBody(request);
    if (!body)
        return reply(response, authFailure(40000, QStringLiteral("请求无法解码")));
    const auto form = parseForm(*body);
    std::lock_guard lock(m_mutex);
    m_lastForms.insert(QStringLiteral("login/qrcode"), form);
    auto it = m_tokens.find(field(form, QStringLiteral("account")));
    if (it == m_tokens.end() || !it->decided || it->consumed)
        return reply(response, authFailure(40007, QStringLiteral("二维码未确认")));
    const QString userID = it->confirmedUser;
    const auto user = userWhere([&](const AuthUser &u) { return u.userID == userID; });
    if (!user)
        return reply(response, authFailure(40005, QStringLiteral("账号不存在")));
    it->consumed = true;
    reply(response, loginReply(*user));
}

void AuthStandinImpl::baseInfo(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    const auto user = sessionUser(request);
    if (!user)
        return reply(response, authFailure(40101, QStringLiteral("未登录")));
    const QJsonObject data{{QStringLiteral("user_id"), user->userID.toLongLong()},
                           {QStringLiteral("user_name"), user->userName},
                           {QStringLiteral("mobile"), user->mobile},
                           {QStringLiteral("face"), QJsonObject{{QStringLiteral("face_m"), faceAddress(*user)}}},
                           {QStringLiteral("vip"), user->mark3 > 0 ? 1 : 0},
                           {QStringLiteral("mark3"), user->mark3}};
    reply(response, {{QStringLiteral("state"), 1}, {QStringLiteral("data"), data}});
}

void AuthStandinImpl::loginInfo(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    const auto user = sessionUser(request);
    if (!user)
        return reply(response, {{QStringLiteral("state"), false}, {QStringLiteral("message"), QStringLiteral("未登录")}});
    QJsonObject data{{QStringLiteral("user_name"), user->userName},
                     {QStringLiteral("face"), faceAddress(*user)},
                     {QStringLiteral("mobile"), user->mobile},
                     {QStringLiteral("mark"), user->mark},
                     {QStringLiteral("mark3"), user->mark3},
                     {QStringLiteral("sapce"),
                      QJsonObject{{QStringLiteral("1"), QJsonObject{{QStringLiteral("size_total"), QString::number(user->sizeTotal)},
                                                                    {QStringLiteral("size_used"), QString::number(user->sizeUsed)}}}}}};
    if (user->expire)
        data.insert(QStringLiteral("expire"), *user->expire);
    reply(response, {{QStringLiteral("state"), true}, {QStringLiteral("data"), data}});
}

void AuthStandinImpl::logout(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    if (!sessionUser(request))
        return reply(response, authFailure(40101, QStringLiteral("未登录")));
    m_sessions.remove(cookies(request).value(QStringLiteral("SEID")));
    reply(response, {{QStringLiteral("state"), 1}});
}

void AuthStandinImpl::checkSSO(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    // This check speaks the other way round: state 0 is a valid session.
    if (!sessionUser(request)) {
        return reply(response, {{QStringLiteral("state"), 1}, {QStringLiteral("code"), 40101},
                                {QStringLiteral("message"), QStringLiteral("未登录")}});
    }
    reply(response, {{QStringLiteral("state"), 0}, {QStringLiteral("message"), QStringLiteral("ok")}});
}

QString AuthStandinImpl::faceAddress(const AuthUser &user) const
{
    if (!m_service || !user.face.startsWith(QLatin1Char('/')))
        return user.face;
    QString base;
    {
        std::lock_guard lock(m_avatarMutex); // callers may hold m_mutex
        base = m_avatarBase;
    }
    return (base.isEmpty() ? m_service->baseUrl(QStringLiteral("thumb")).toString() : base) + user.face;
}

void AuthStandinImpl::install(VexoService &service)
{
    m_service = &service;
    using Request = httplib::Request;
    using Response = httplib::Response;
    const QString passport = QStringLiteral("passport");
    auto path = [](const QString &suffix) { return QRegularExpression::escape(kPassportPrefix + suffix); };
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/getSign")),
                  [this](const Request &, Response &res) { getSign(res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/login")),
                  [this](const Request &req, Response &res) { passwordLogin(req, res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/code/sms/mobile")),
                  [this](const Request &req, Response &res) { sendSMSCode(req, res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/sms")),
                  [this](const Request &req, Response &res) { smsLogin(req, res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/qrcode")),
                  [this](const Request &req, Response &res) { qrLogin(req, res); });
    service.route(passport, QStringLiteral("GET"), path(QStringLiteral("/user/base_info")),
                  [this](const Request &req, Response &res) { baseInfo(req, res); });
    service.route(passport, QStringLiteral("GET"), path(QStringLiteral("/logout/logout")),
                  [this](const Request &req, Response &res) { logout(req, res); });
    service.route(passport, QStringLiteral("GET"), path(QStringLiteral("/check/sso")),
                  [this](const Request &req, Response &res) { checkSSO(req, res); });

    const QString qrcode = QStringLiteral("qrcode");
    service.route(qrcode, QStringLiteral("GET"), QStringLiteral("/api/1\\.0/os_mac/1\\.0/token"),
                  [this](const Request &, Response &res) { qrToken(res); });
    service.route(qrcode, QStringLiteral("GET"), QStringLiteral("/api/1\\.0/os_mac/1\\.0/qrcode"),
                  [this](const Request &req, Response &res) { qrImage(req, res); });
    service.route(qrcode, QStringLiteral("GET"), QStringLiteral("/get/status/?"),
                  [this](const Request &req, Response &res) { qrStatus(req, res); });

    service.route(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/user/login_info"),
                  [this](const Request &req, Response &res) { loginInfo(req, res); });
}

} // namespace

} // namespace standin

Q_DECLARE_METATYPE(std::shared_ptr<standin::AuthStandin>)

namespace standin {

namespace {
const QString kAuthStateKey = QStringLiteral("auth");
}

void installAuthEndpoints(VexoService &service)
{
    auto auth = std::make_shared<AuthStandinImpl>();
    auth->install(service);
    std::lock_guard lock(service.state().mutex);
    service.state().values[kAuthStateKey] = QVariant::fromValue(std::shared_ptr<AuthStandin>(auth));
}

AuthStandin &authStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kAuthStateKey).value<std::shared_ptr<AuthStandin>>();
}

} // namespace standin
