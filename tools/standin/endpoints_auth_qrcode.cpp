// The stand-in service's QR-code login: the token, its picture, its status (scripted, confirmed by
// a test, or aging on the service's QR clock) and the exchange of a confirmed code for cookies.
#include "tools/standin/endpoints_auth_p.h"

#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>

#include <chrono>
#include <mutex>

namespace standin::authside {

// Compared with "greater than": a code aged exactly 300 seconds still answers 0, one a millisecond
// older -1.
constexpr qint64 kQRCodeLifetimeSeconds = 300;

void AuthStandinImpl::qrToken(httplib::Response &response)
{
    QRToken token;
    token.uid = randomHex(12);
    token.time = QDateTime::currentSecsSinceEpoch();
    // The token's own signature; its "+", "/" and "=" only survive a client that escapes them.
    token.sign = QStringLiteral("q+") + QString::fromLatin1(QByteArray::fromHex(randomHex(10).toLatin1()).toBase64()) + QStringLiteral("/=");
    {
        std::lock_guard lock(m_mutex);
        // Read under the lock because setQRClock may replace the function at any moment.
        token.issuedAt = m_qrClock();
        token.script = m_script;
        // The table gets a copy. The reply below uses the local token after the lock is released,
        // while status requests change only the stored one.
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
    // The 32 hash bytes make the picture the same for the same uid. It only looks like a QR code:
    // the uid cannot be read back from it.
    const QByteArray seed = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256);
    QByteArray raw;
    raw.reserve(side * (side + 1));
    for (int y = 0; y < side; ++y) {
        raw.append('\0'); // filter: none
        for (int x = 0; x < side; ++x) {
            const int mx = x / scale, my = y / scale;
            // The three 7 x 7 corner marks: top left, top right from column 18, bottom left from
            // row 18.
            const bool finder = (mx < 7 && my < 7) || (mx >= modules - 7 && my < 7) || (mx < 7 && my >= modules - 7);
            bool dark;
            if (finder) {
                const int fx = mx < 7 ? mx : mx - (modules - 7), fy = my < 7 ? my : my - (modules - 7);
                // Dark outer ring (0 and 6) and dark 3 x 3 core (2 to 4), with a light ring at 1
                // and 5 between them.
                dark = fx == 0 || fy == 0 || fx == 6 || fy == 6 || (fx >= 2 && fx <= 4 && fy >= 2 && fy <= 4);
            } else {
                // There are 625 modules but only 256 hash bits, so the bits repeat: row 12, column
                // 10 is module 310, which takes bit 54, that is bit 6 of byte 6.
                const int bit = (my * modules + mx) % (seed.size() * 8);
                dark = (quint8(seed.at(bit / 8)) >> (bit % 8)) & 1;
            }
            raw.append(dark ? '\0' : '\xff');
        }
    }
    // PNG numbers have the highest byte first: 200 becomes 00 00 00 C8.
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    // The CRC-32 that PNG prescribes, computed bit by bit without a table.
    auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (char ch : bytes) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    // The length counts the payload alone, while the checksum also covers the four type letters. A
    // reader rejects the chunk if these are mixed up.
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
        // Any device_id will do as long as it is not empty. This refusal also carries HTTP status
        // 404, as the client expects an image and not JSON.
        if (!m_tokens.contains(uid) || field(query, QStringLiteral("device_id")).isEmpty())
            return reply(response, authFailure(40400, QStringLiteral("二维码不存在")), 404);
    }
    // Drawn outside the lock, since it depends on the uid alone.
    const QByteArray png = qrPicture(uid);
    response.status = 200;
    response.set_content(png.toStdString(), "image/png");
}

// Only differences between two readings mean anything. Changes to the system time do not affect
// them.
AuthStandin::QRClock AuthStandinImpl::steadyClock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
}

// The caller holds m_mutex, and the call may change the token. A script comes before everything
// else, then a confirmation, then automatic confirmation, and only then the expiry.
int AuthStandinImpl::qrStatusLocked(QRToken &token)
{
    if (!token.script.isEmpty()) {
        // The last entry is kept, so a scripted token stays scripted: {0, 1, 2} answers 0, 1, 2, 2
        // and so on.
        const int status = token.script.size() > 1 ? token.script.takeFirst() : token.script.first();
        // A scripted 2 without a phone still needs a user, or qrLogin would find nobody to log in.
        if (status == 2 && token.confirmedUser.isEmpty())
            token.confirmedUser = demoUser().userID;
        return status;
    }
    // Tested before the age, so a confirmed code goes on answering 2 after its lifetime.
    if (!token.confirmedUser.isEmpty())
        return 2;
    const std::chrono::milliseconds age = m_qrClock() - token.issuedAt;
    if (m_autoConfirm.count() > 0) {
        // With a delay of 1000 ms the answer is 0 up to 499 ms, 1 from 500 ms and 2 from 1000 ms.
        // The user is stored, so the code stays confirmed even if the delay is turned off later.
        // Codes do not expire in this mode.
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
    // The time is compared as text, so it must come back digit for digit. A "+" sent unescaped in
    // the sign arrives as a space and ends here.
    if (it == m_tokens.end() || QString::number(it->time) != field(query, QStringLiteral("time"))
        || it->sign != field(query, QStringLiteral("sign")))
        return reply(response, authFailure(40006, QStringLiteral("二维码参数错误")));
    const int status = qrStatusLocked(*it);
    // Opens the way for qrLogin and stays set, whatever a script answers afterwards.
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
    // The "account" field carries the uid of the code, not a user name.
    auto it = m_tokens.find(field(form, QStringLiteral("account")));
    if (it == m_tokens.end() || !it->decided || it->consumed)
        return reply(response, authFailure(40007, QStringLiteral("二维码未确认")));
    const QString userID = it->confirmedUser;
    const auto user = userWhere([&](const AuthUser &u) { return u.userID == userID; });
    // The token is not used up here, so the exchange can be repeated once the user has been added.
    if (!user)
        return reply(response, authFailure(40005, QStringLiteral("账号不存在")));
    // Set under the same lock as the test above, so of two simultaneous exchanges only one gets
    // cookies.
    it->consumed = true;
    reply(response, loginReply(*user));
}

} // namespace standin::authside
