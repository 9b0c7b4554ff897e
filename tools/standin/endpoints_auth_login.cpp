// The stand-in service's signed logins: libsigvexo sign blobs, the check of a signed form, password
// login, the SMS code and SMS login.
#include "tools/standin/endpoints_auth_p.h"

#include "libsigvexo/r15.h"
#include "libsigvexo/sig.h"
#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace standin::authside {

// The limit is inclusive and counts both ways: a form stamped 300 seconds before or after the
// service's clock passes, one of 301 seconds does not.
constexpr qint64 kSignatureWindowSeconds = 300;
// A form can be signed with one of the last eight blobs; once a ninth is handed out, the oldest no
// longer verifies.
constexpr int kRecentBlobs = 8;

// The result is 32 lower-case hex digits of the UTF-8 text. The library signs these digits, not
// the 16 raw bytes, so a client must build the same text.
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// ---- libsigvexo blobs ------------------------------------------------------------------------------

// The signature library keeps one installation per process: every use of it here is serialised.
std::mutex &signatureLibraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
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
    // Replaces the last four random bytes. The upper bound of bounded() is exclusive, so the id
    // runs from 1 to 0x7FFFFFFE and cannot be zero.
    put32(&record[36], random->bounded(1u, 0x7FFFFFFFu));

    std::vector<uint8_t> data(dataLength);
    for (auto &b : data)
        b = uint8_t(random->bounded(256));
    // Each record byte takes a five-byte cell: the offset at which the byte lies, then the byte.
    // The first cell holds offset 4 and the byte at 4, the second starts at 5 and holds offset 9,
    // and the fortieth ends at 199.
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
    // Anything but the full 6 * 512 = 3072 bytes counts as failure; getSign turns the empty blob
    // into error 50000.
    if (written != int32_t(n * blockLength))
        return {};

    std::vector<uint32_t> shares(n);
    for (uint32_t i = 0; i < n; ++i)
        shares[i] = i;
    // Fisher-Yates shuffle: i + 1 is exclusive, so an entry may also stay where it is and every
    // order can come up.
    for (uint32_t i = n - 1; i > 0; --i)
        std::swap(shares[i], shares[random->bounded(i + 1)]);

    // Twelve header bytes (k, n, block length), then six slots of 512 data bytes and a four-byte
    // share number: 12 + 6 * 516 = 3108 bytes.
    QByteArray blob(int(12 + n * (blockLength + 4)), '\0');
    auto *out = reinterpret_cast<uint8_t *>(blob.data());
    put32(out, k);
    put32(out + 4, n);
    put32(out + 8, uint32_t(blockLength));
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t *share = out + 12 + i * (blockLength + 4);
        // The number stored behind a block is its place before the shuffle, which lets a reader
        // sort the shares again. If shares[0] is 5, the slot at offset 12 gets the block from
        // offset 2560 and the number 5.
        std::memcpy(share, &blocks[shares[i] * blockLength], blockLength);
        put32(share + blockLength, shares[i]);
    }
    return blob;
}

// Installing the blob and computing with it happen under one lock; otherwise another thread could
// install its own blob in between and this signature would belong to that one. A failure of either
// step gives an empty text.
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

// When this returns nothing, the response is already filled in and the caller only has to return.
// It takes m_mutex itself, so callers must not hold that mutex yet.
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
        // Stored before the check, so lastForm also shows a form that is then refused. A body that
        // cannot be decoded is neither stored nor counted as rejected.
        m_lastForms.insert(pathSuffix, form);
        // The copy lets the signatures be computed without m_mutex, so other handlers need not
        // wait for the signature library.
        blobs = m_blobs;
    }
    const QString time = field(form, QStringLiteral("time"));
    const QString signature = field(form, QStringLiteral("signVexo"));
    bool timeOk = false;
    const qint64 seconds = time.toLongLong(&timeOk);
    bool verified = false;
    // An empty signature has to be refused here: signatureFor returns an empty text on failure,
    // and the two would compare equal.
    if (timeOk && qAbs(QDateTime::currentSecsSinceEpoch() - seconds) <= kSignatureWindowSeconds && !signature.isEmpty()) {
        // The time goes in as the text received, right behind the decoded field: mobile
        // 13800000000 and time 1700000000 give the MD5 of "138000000001700000000".
        const QString message = md5Hex(field(form, signedField) + time);
        // The form does not say which blob it was signed with, so each recent one is tried, newest
        // first.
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
    // Made before m_mutex is taken, because encoding may have to wait for the signature library's
    // own lock.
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
    // The lock is held from this search until loginReply has finished, so the user list and the
    // sessions cannot change in between.
    const auto user = userWhere([&](const AuthUser &u) {
        // Without the empty check, a form with no account could match a user who has no password
        // login name.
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
    // Padded to six digits, so a draw of 42 becomes "000042".
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    {
        std::lock_guard lock(m_mutex);
        // A newer code replaces the earlier one for the same number, together with its country.
        m_smsCodes.insert(mobile, {code, country});
    }
    // Nothing here sends a message: a person reads the code from this line, a test from smsCode().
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
    // The country must equal the one given when the code was sent, and passwd must be this fixed
    // word. A failed try leaves the code in place.
    if (sent == m_smsCodes.end() || sent->first != field(*form, QStringLiteral("code"))
        || sent->second != field(*form, QStringLiteral("country")) || field(*form, QStringLiteral("passwd")) != QLatin1String("tobav"))
        return reply(response, authFailure(40003, QStringLiteral("验证码错误")));
    const auto user = userWhere([&](const AuthUser &u) { return !u.mobile.isEmpty() && u.mobile == mobile; });
    if (!user)
        return reply(response, authFailure(40005, QStringLiteral("账号不存在")));
    // Removed only once the user is found, so a code serves one login and an unknown number keeps
    // its code. The iterator is still valid because m_mutex has been held since the lookup.
    m_smsCodes.erase(sent);
    reply(response, loginReply(*user));
}

} // namespace standin::authside
