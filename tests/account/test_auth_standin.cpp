// The stand-in service's login side: real sign blobs, verified signed forms, QR codes that confirm
// themselves for local runs, and the executable's --auto-confirm-qr option.
#include "net/AFCryptoUtility.h"
#include "platform/crypto.h"
#include "tests/account/test_auth_support.h"
#include "tests/support/main_loop.h"

#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <httplib.h>

#include <atomic>

using namespace authtest;

namespace {

// A plain HTTP client for one role of the stand-in.
class RoleClient {
public:
    // The base may carry a path of its own, which get() and post() put in front of the path they
    // are given.
    RoleClient(standin::VexoService &service, const QString &role) : m_base(service.baseUrl(role))
    {
    }
    RoleClient(const QUrl &base) : m_base(base) {}
    // Hands back the reply parsed as a JSON object. A body that is not JSON, such as a picture,
    // gives an empty object, so the caller reads it through raw. When no reply arrives the result
    // is empty too, and status and raw keep their earlier values.
    QJsonObject get(const QString &pathAndQuery, const QByteArray &cookie = {}, int *status = nullptr,
                    QByteArray *raw = nullptr)
    {
        httplib::Client client(m_base.host().toStdString(), m_base.port());
        client.set_url_encode(false); // queries go exactly as the test wrote them
        httplib::Headers headers;
        if (!cookie.isEmpty())
            headers.emplace("Cookie", cookie.toStdString());
        auto res = client.Get((m_base.path() + pathAndQuery).toStdString(), headers);
        if (!res)
            return {};
        if (status)
            *status = res->status;
        if (raw)
            *raw = QByteArray::fromStdString(res->body);
        return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    }
    // The form must be encoded already, as formBody() does; it goes out unchanged. No reply gives
    // an empty object, whose "state" reads as 0 just like a refusal, so the tests also compare
    // "code".
    QJsonObject post(const QString &path, const QByteArray &form)
    {
        httplib::Client client(m_base.host().toStdString(), m_base.port());
        auto res = client.Post((m_base.path() + path).toStdString(), form.toStdString(), "application/x-www-form-urlencoded");
        return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object() : QJsonObject();
    }

private:
    QUrl m_base;
};

const QString kPassport = QStringLiteral("/app/1.0/os_mac/1.0");

} // namespace

using StandinAuthServiceTest = StandinAuthTest;

// Follows the order a client needs: fetch the blob, load the library, install the blob, then sign.
// The signed forms go back to the service that issued the blob, so a match shows that both sides
// compute the same signature.
TEST_F(StandinAuthServiceTest, SignBlobsInstallInTheRealLibraryAndFormsAreVerified)
{
    RoleClient passport(service, QStringLiteral("passport"));
    const QJsonObject sign = passport.post(kPassport + QStringLiteral("/login/getSign"), {});
    ASSERT_EQ(sign.value(QStringLiteral("state")).toInt(), 1);
    const auto blob = platform::crypto::base64Decode(
        sign.value(QStringLiteral("data")).toObject().value(QStringLiteral("sign")).toString().toLatin1());
    ASSERT_TRUE(blob.has_value());
    AFCryptoUtility::initializeCryptoLibraries();
    ASSERT_TRUE(AFCryptoUtility::initializeSigVexoWithData(*blob)) << "the client's libsigvexo takes the blob";

    const standin::AuthUser demo = standin::AuthStandin::demoUser();
    // Time and signature are separate arguments so that a case can pair a signature with a time it
    // was not made for. The password travels as SHA-1 hex, not as plain text.
    auto form = [&](qint64 time, const QString &signature) {
        return AFAuthenticationManager::formBody({{QStringLiteral("account"), demo.account},
                                                  {QStringLiteral("passwd"), platform::crypto::sha1Hex(demo.password.toUtf8())},
                                                  {QStringLiteral("time"), QString::number(time)},
                                                  {QStringLiteral("signVexo"), signature}});
    };
    // Read once: the signature covers this exact second, and a second reading could differ from
    // the one that was signed.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString good = AFCryptoUtility::signVexo(AFAuthenticationManager::signedMessage(demo.account, now));
    // The forged case below has the same 42 characters, so it is refused for its content and not
    // for its length.
    ASSERT_EQ(good.size(), 42);

    // Each refused row breaks one thing. "signature of another time" sends now + 1 with the
    // signature for now; "ten minutes old" is signed correctly for now - 600, so only its age
    // counts against it; "unsigned" lacks the password and time as well as the signature.
    const struct {
        const char *name;
        QByteArray body;
        int state;
        int code;
    } cases[] = {
        {"signed now", form(now, good), 1, 0},
        {"signature of another time", form(now + 1, good), 0, 40002},
        {"ten minutes old", form(now - 600, AFCryptoUtility::signVexo(AFAuthenticationManager::signedMessage(demo.account, now - 600))), 0, 40002},
        {"forged", form(now, QString(42, QLatin1Char('0'))), 0, 40002},
        {"unsigned", AFAuthenticationManager::formBody({{QStringLiteral("account"), demo.account}}), 0, 40002},
    };
    int rejected = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = passport.post(kPassport + QStringLiteral("/login/login"), c.body);
        EXPECT_EQ(reply.value(QStringLiteral("state")).toInt(), c.state);
        if (c.state == 1) {
            EXPECT_TRUE(reply.value(QStringLiteral("data")).toObject().contains(QStringLiteral("cookie")));
        } else {
            EXPECT_EQ(reply.value(QStringLiteral("code")).toInt(), c.code);
            ++rejected;
        }
    }
    // The fixture makes a new service for each test, so the count starts at zero. The four refused
    // rows must each add one to it, the unsigned form included, and the accepted login none.
    EXPECT_EQ(standin().rejectedSignatures(), rejected);
}

TEST_F(StandinAuthServiceTest, QRCodesConfirmThemselvesInTheLocalRunMode)
{
    // The codes age by a clock the test moves on, so a slow machine sees every step.
    auto clock = std::make_shared<std::atomic<qint64>>(0);
    // Shorthand for the value the service reads. It is atomic because get() blocks this thread
    // while the service answers on another one.
    std::atomic<qint64> &nowMs = *clock;
    // The lambda holds its own share of the clock: the service is a fixture member and outlives
    // the locals of this test. The clock is set before the token is requested, so the first code
    // is issued at 0 ms.
    standin().setQRClock([clock] { return std::chrono::milliseconds(clock->load()); });
    standin().setAutoConfirmQRAfter(std::chrono::milliseconds(300));
    RoleClient qrcode(service, QStringLiteral("qrcode"));
    const QJsonObject token = qrcode.get(QStringLiteral("/api/1.0/os_mac/1.0/token")).value(QStringLiteral("data")).toObject();
    const QString uid = token.value(QStringLiteral("uid")).toString();
    ASSERT_FALSE(uid.isEmpty());

    // The picture decodes; an unknown token has none.
    QByteArray picture;
    int status = 0;
    // The returned object is ignored because the body is a PNG; only the status and the raw bytes
    // matter here.
    qrcode.get(QStringLiteral("/api/1.0/os_mac/1.0/qrcode?qrfrom=1&client=6&uid=%1&device_id=AABBCCDDEEFF").arg(uid), {},
               &status, &picture);
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(QImage::fromData(picture, "PNG").isNull());
    // status still holds 200 from the request before, so a request that got no reply would fail
    // the next check as well.
    qrcode.get(QStringLiteral("/api/1.0/os_mac/1.0/qrcode?uid=nope&device_id=A"), {}, &status);
    EXPECT_EQ(status, 404);

    // Waiting, scanned after half the delay, confirmed after all of it, and never backwards, not
    // even past the five minutes a code that nobody confirmed lives.
    const QString query = AFAuthenticationManager::formBody({{QStringLiteral("uid"), uid},
                                                             {QStringLiteral("time"), QString::number(token.value(QStringLiteral("time")).toInteger())},
                                                             {QStringLiteral("sign"), token.value(QStringLiteral("sign")).toString()}});
    // With a delay of 300 ms the scan falls at 150 ms: 149 still waits and 150 is scanned, 299 is
    // scanned and 300 confirmed. The last step, 301,000 ms, lies one second past the five minutes.
    // The user is named from the scan on, not only after the confirmation.
    const struct {
        qint64 atMs;
        int status;
        bool named; // the reply names the user
    } steps[] = {{0, 0, false}, {149, 0, false}, {150, 1, true}, {299, 1, true}, {300, 2, true}, {301 * 1000, 2, true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.atMs);
        // Moving the clock replaces sleeping; the next poll is answered for exactly this moment.
        nowMs = step.atMs;
        const QJsonObject reply = qrcode.get(QStringLiteral("/get/status/?") + query);
        // "state" tells whether the request was accepted, while "status" inside "data" is the
        // progress of the code.
        EXPECT_EQ(reply.value(QStringLiteral("state")).toInt(), 1);
        const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("status")).toInt(), step.status);
        EXPECT_EQ(data.contains(QStringLiteral("user_info")), step.named);
    }

    // Without the local run mode a code waits for its phone, then expires after five minutes.
    standin().setAutoConfirmQRAfter(std::chrono::milliseconds(0));
    // The clock stands at 301,000 ms after the steps above, so the ages below are counted from
    // there and not from zero.
    const qint64 issuedMs = nowMs;
    const QJsonObject unconfirmed = qrcode.get(QStringLiteral("/api/1.0/os_mac/1.0/token")).value(QStringLiteral("data")).toObject();
    const QString unconfirmedQuery = AFAuthenticationManager::formBody(
        {{QStringLiteral("uid"), unconfirmed.value(QStringLiteral("uid")).toString()},
         {QStringLiteral("time"), QString::number(unconfirmed.value(QStringLiteral("time")).toInteger())},
         {QStringLiteral("sign"), unconfirmed.value(QStringLiteral("sign")).toString()}});
    // The limit is inclusive: at 300,000 ms the code still waits with status 0, and one
    // millisecond later it reports -1.
    for (const auto &[afterMs, expected] : {std::pair<qint64, int>{0, 0}, {300 * 1000, 0}, {300 * 1000 + 1, -1}}) {
        SCOPED_TRACE(afterMs);
        nowMs = issuedMs + afterMs;
        EXPECT_EQ(qrcode.get(QStringLiteral("/get/status/?") + unconfirmedQuery)
                      .value(QStringLiteral("data")).toObject().value(QStringLiteral("status")).toInt(),
                  expected);
    }

    // The raw "+" of an unescaped token would read as a space: the service refuses it.
    QString raw = QStringLiteral("uid=%1&time=%2&sign=%3")
                      .arg(uid, QString::number(token.value(QStringLiteral("time")).toInteger()),
                           token.value(QStringLiteral("sign")).toString());
    // The escaped query for this same token was accepted with state 1 in the steps above, so the
    // missing escaping is what differs. The check relies on get() leaving the query as written; an
    // encoding client would hide the case.
    EXPECT_EQ(qrcode.get(QStringLiteral("/get/status/?") + raw).value(QStringLiteral("state")).toInt(), 0);
}

// Runs the client's own login, polling included, rather than single requests. The QR clock is left
// alone here, so the 200 ms really pass while waitFor() spins the main loop.
TEST_F(StandinAuthServiceTest, AClientSignsInByQRCodeWithoutAPhone)
{
    standin().setAutoConfirmQRAfter(std::chrono::milliseconds(200));
    // The lambda is called on the spot: it starts the login and hands the still empty result to
    // waitFor(), and the completion fills that same object later.
    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithQRCodeCompletion(recordInto(r));
        return r;
    }());
    ASSERT_FALSE(result->error.has_value()) << qPrintable(result->error->localizedDescription);
    EXPECT_EQ(result->user->userName(), standin::AuthStandin::demoUser().userName);
    EXPECT_EQ(standin().activeSessionCount(), 1);
}

// Uses no fixture, because the service runs in a process of its own and is reached only through
// the address it prints.
TEST(StandinAuthExecutable, AutoConfirmOptionLetsAPersonSignIn)
{
    QProcess standinProcess;
    standinProcess.start(QStringLiteral(HALVERN_STANDIN_EXE), {QStringLiteral("--auto-confirm-qr"), QStringLiteral("0.2")});
    ASSERT_TRUE(standinProcess.waitForStarted());
    QString qrcodeBase;
    // canReadLine() lets only complete lines through, so a half-written address is not taken. The
    // prefix has 20 characters, hence mid(20).
    ASSERT_TRUE(tests::spinUntil([&] {
        while (standinProcess.canReadLine()) {
            const QString line = QString::fromUtf8(standinProcess.readLine()).trimmed();
            if (line.startsWith(QLatin1String("HALVERN_HOST_QRCODE=")))
                qrcodeBase = line.mid(20);
        }
        return !qrcodeBase.isEmpty();
    }));
    // Braces are needed: with parentheses this line would declare a function instead of a client.
    RoleClient qrcode{QUrl(qrcodeBase)};
    const QJsonObject token = qrcode.get(QStringLiteral("/api/1.0/os_mac/1.0/token")).value(QStringLiteral("data")).toObject();
    const QString query = AFAuthenticationManager::formBody({{QStringLiteral("uid"), token.value(QStringLiteral("uid")).toString()},
                                                             {QStringLiteral("time"), QString::number(token.value(QStringLiteral("time")).toInteger())},
                                                             {QStringLiteral("sign"), token.value(QStringLiteral("sign")).toString()}});
    // A missing reply or field reads as status 0, so the loop simply polls again until the
    // confirmation shows or the time runs out.
    EXPECT_TRUE(tests::spinUntil([&] {
        return qrcode.get(QStringLiteral("/get/status/?") + query).value(QStringLiteral("data")).toObject().value(QStringLiteral("status")).toInt() == 2;
    }));
    standinProcess.terminate(); // the server lets open keep-alive connections run out first
    if (!standinProcess.waitForFinished(20000))
        standinProcess.kill();

    // A delay that is not a number must end the program with exit code 2 instead of starting the
    // service.
    QProcess refused;
    refused.start(QStringLiteral(HALVERN_STANDIN_EXE), {QStringLiteral("--auto-confirm-qr"), QStringLiteral("soon")});
    ASSERT_TRUE(refused.waitForFinished(5000));
    EXPECT_EQ(refused.exitCode(), 2);
}
