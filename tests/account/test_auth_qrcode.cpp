// QR-code login: token, image, polling and its limits, the status table, the cookie exchange and
// the full user information with its fallback.
#include "account/AFAccountTestSeams.h"
#include "account/AFImageData.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "platform/user_defaults.h"
#include "tests/account/test_auth_support.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"

#include <QBuffer>
#include <QImage>
#include <QUrlQuery>

#include <atomic>

using namespace authtest;

namespace {

// These paths start with a service segment, /qrcode or /passport, because the stub server answers
// for several services. The standin tests further down see the same status request without that
// segment, as /get/status.
const QString kTokenPath = QStringLiteral("/qrcode/api/1.0/os_mac/1.0/token");
const QString kImagePath = QStringLiteral("/qrcode/api/1.0/os_mac/1.0/qrcode");
const QString kStatusPath = QStringLiteral("/qrcode/get/status/");
const QString kCookiePath = QStringLiteral("/passport/app/1.0/os_mac/1.0/login/qrcode");
const QString kBaseInfoPath = QStringLiteral("/passport/app/1.0/os_mac/1.0/user/base_info");

// Encodes a real PNG in memory, so that it passes the check by headers and decodes. Other tests
// damage these bytes on purpose: one keeps 20 of them, one flips a bit pattern in byte 29.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

tests::StubReply image()
{
    tests::StubReply reply;
    reply.body = pngBytes();
    reply.contentType = "image/png";
    return reply;
}

// Both values are pasted into the JSON as they are, so they must hold no quote or backslash. The
// two-argument arg() replaces both places in one pass, so a percent sequence inside uid is not
// filled in again. The default sign holds "+", "/" and "=", which need care in a query.
QByteArray tokenJson(const QString &uid, const QString &sign = QStringLiteral("s+g/n="))
{
    return QStringLiteral(R"({"state":1,"data":{"uid":"%1","time":1700000000,"sign":"%2"}})").arg(uid, sign).toUtf8();
}

// The status goes in without quotes: "-2" becomes the JSON number -2. A caller who wants a JSON
// string has to pass the quotes too.
QByteArray statusJson(const QString &status)
{
    return QStringLiteral(R"({"state":1,"data":{"status":%1,"user_info":{}}})").arg(status).toUtf8();
}

// Fixture with a working token and picture already registered. It registers no status reply, so a
// test that gets as far as polling has to script that itself; tests replace the token or picture
// by registering the same path again.
class QRCodeTest : public StubAuthTest {
protected:
    void SetUp() override
    {
        StubAuthTest::SetUp();
        server.on(QStringLiteral("GET"), kTokenPath, tests::StubReply::json(tokenJson(QStringLiteral("U1"))));
        server.on(QStringLiteral("GET"), kImagePath, image());
    }
    int statusRequests() const { return int(server.requests(kStatusPath).size()); }
};

} // namespace

// Runs one complete login per row and checks that it ends with one error, after one announcement,
// with the timer gone and the poll silent. The rows share one manager, so each also shows that a
// new login can start after the previous one has failed.
TEST_F(QRCodeTest, ScriptedStatusSequencesEndTheLoginOnce)
{
    // The checks column is an exact count for the expiry row and a lower bound for the others.
    // Unknown and absent statuses share one message, while a reply with state 0 gives 1006 and
    // prefers the service's own message to the default text.
    const struct {
        const char *name;
        QList<QByteArray> replies;
        int code;
        const char *description;
        int checks;
    } cases[] = {
        {"waiting 24 times, then the code expires", {statusJson("1")}, 1003, "二维码已过期，请重新获取", 24},
        {"cancelled on the phone at the third check",
         {statusJson("0"), statusJson("1"), statusJson("-2")}, 1005, "已在手机端取消登录", 3},
        {"timed out", {statusJson("-1")}, 1005, "二维码已超时", 1},
        {"an unknown status", {statusJson("3")}, 1005, "二维码已失效或被取消", 1},
        {"no status", {R"({"state":1,"data":{}})"}, 1005, "二维码已失效或被取消", 1},
        {"state 0 without message", {R"({"state":0})"}, 1006, "查询状态失败", 1},
        {"state 0 with message", {R"({"state":0,"message":"参数错误"})"}, 1006, "参数错误", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<tests::StubReply> replies;
        for (const QByteArray &r : c.replies)
            replies << tests::StubReply::json(r);
        // The expiry row scripts a single reply but expects 24 checks, so the table relies on the
        // last reply of a sequence being repeated. In the cancelled row, a check sent after the
        // third likewise gets -2 again.
        server.onSequence(QStringLiteral("GET"), kStatusPath, replies);
        // Requests of the previous row would otherwise count towards this row's checks.
        server.clearRequests();
        // The code expires at the 25th tick whatever the answers: a case that ends on an answer
        // polls slowly enough that a busy machine answers first.
        AFAccountTestSeams::setQRCodePollInterval(std::chrono::milliseconds(c.code == 1003 ? 20 : 200));

        // Created before the login starts, so the announcement cannot slip past, and anew for each
        // row, so that a count of 1 means this row's code.
        NotificationLog announced(AFQRCodeURLGeneratedNotification);
        auto result = std::make_shared<UserResult>();
        auth()->loginWithQRCodeCompletion(recordInto(result));
        waitFor(result);
        // Has to be an ASSERT: the next lines dereference the optional error.
        ASSERT_TRUE(result->error.has_value());
        EXPECT_EQ(result->error->domain, QStringLiteral("QRCodeError"));
        EXPECT_EQ(result->error->code, c.code);
        EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.description));
        EXPECT_EQ(result->user, nullptr);
        EXPECT_EQ(announced.count(), 1);
        EXPECT_EQ(auth()->qrCodePollingTimer(), nullptr);
        EXPECT_TRUE(auth()->shouldStopPolling());

        // Checks go out every tick whether or not the previous answer is in, so a few may have
        // been on their way when the deciding answer came. Once those are answered, the poll is
        // silent: nothing more reaches the server.
        ASSERT_TRUE(waitForIdleClient());
        const int settled = statusRequests();
        tests::spinFor(std::chrono::milliseconds(150));
        EXPECT_EQ(statusRequests(), settled);
        // Expiry falls on the 25th tick, which ends the login instead of asking again: at 20 ms a
        // tick, 24 checks go out by about 480 ms and the end comes at about 500 ms. Rows ended by
        // an answer may overshoot, so they get a lower bound only.
        if (c.code == 1003) {
            EXPECT_EQ(settled, c.checks);
        } else {
            EXPECT_GE(settled, c.checks);
        }
        // Looked at last because waitFor returns at the first callback; a second ending of the
        // same login could only show up after the quiet spell.
        EXPECT_EQ(result->calls, 1);
    }
    EXPECT_FALSE(auth()->isLoggedIn());
    EXPECT_TRUE(launches.isEmpty());
}

// Covers the steps before polling: an incomplete token gives 1001, a refused one 1002, and a
// picture that fails the header check gives 1009 in a domain of its own, ImageError.
TEST_F(QRCodeTest, TokenAndImageFailuresEndTheLoginBeforeTheAnnouncement)
{
    // Each picture row keeps a good token, so that only the picture can be at fault. The truncated
    // one holds 20 bytes: the 8-byte PNG signature, 8 bytes of chunk length and type, and the
    // width, which cuts it off in the middle of the header.
    const struct {
        const char *name;
        tests::StubReply token;
        tests::StubReply picture;
        const char *domain;
        int code;
        const char *description;
    } cases[] = {
        {"token without time", tests::StubReply::json(R"({"state":1,"data":{"uid":"U1","sign":"s"}})"), image(),
         "QRCodeError", 1001, "获取二维码参数失败"},
        {"token refused", tests::StubReply::json(R"({"state":0})"), image(), "QRCodeError", 1002, "获取二维码token失败"},
        {"token refused with message", tests::StubReply::json(R"({"state":0,"message":"忙"})"), image(), "QRCodeError",
         1002, "忙"},
        {"image that is not one", tests::StubReply::json(tokenJson(QStringLiteral("U1"))),
         tests::StubReply::text("<html>not an image</html>"), "ImageError", 1009, "图片格式无效"},
        {"image truncated", tests::StubReply::json(tokenJson(QStringLiteral("U1"))),
         tests::StubReply{200, {}, pngBytes().left(20), "image/png"}, "ImageError", 1009, "图片格式无效"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.on(QStringLiteral("GET"), kTokenPath, c.token);
        server.on(QStringLiteral("GET"), kImagePath, c.picture);
        server.clearRequests();
        NotificationLog announced(AFQRCodeURLGeneratedNotification);
        // The lambda is called on the spot: it starts the login and hands waitFor the shared
        // result, which the callback holds as well.
        auto result = waitFor([&] {
            auto r = std::make_shared<UserResult>();
            auth()->loginWithQRCodeCompletion(recordInto(r));
            return r;
        }());
        ASSERT_TRUE(result->error.has_value());
        EXPECT_EQ(result->error->domain, QString::fromLatin1(c.domain));
        EXPECT_EQ(result->error->code, c.code);
        EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.description));
        // The announcement must wait until the picture has passed its check, and polling must not
        // begin before that. A listener therefore never gets a code it cannot show in these cases.
        EXPECT_EQ(announced.count(), 0);
        EXPECT_EQ(statusRequests(), 0);
    }
}

TEST_F(QRCodeTest, TokenValuesArePercentEncodedInTheImageAndStatusAddresses)
{
    // Values chosen to break a query built by plain joining: a raw "u+1&x=2" would split into uid
    // "u+1" and a separate item x with value 2.
    server.on(QStringLiteral("GET"), kTokenPath,
              tests::StubReply::json(tokenJson(QStringLiteral("u+1&x=2"), QStringLiteral("a+b/c=d&e"))));
    // Status -1 ends the login at its first answer, which keeps the test short once one status
    // request has been recorded.
    server.on(QStringLiteral("GET"), kStatusPath, tests::StubReply::json(statusJson("-1")));
    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithQRCodeCompletion(recordInto(r));
        return r;
    }());
    ASSERT_EQ(server.requests(kImagePath).size(), 1);
    const auto imageRequest = server.requests(kImagePath).first();
    EXPECT_EQ(imageRequest.queryValue(QStringLiteral("uid")), QStringLiteral("u+1&x=2"));
    EXPECT_EQ(imageRequest.queryValue(QStringLiteral("qrfrom")), QStringLiteral("1"));
    EXPECT_EQ(imageRequest.queryValue(QStringLiteral("client")), QStringLiteral("6"));
    // The item x would exist only if the "&" inside the uid had been sent raw.
    EXPECT_FALSE(imageRequest.query.hasQueryItem(QStringLiteral("x")));
    // At least one, not exactly one: ticks do not wait for answers, so a second check may leave
    // before the first reply ends the poll.
    ASSERT_GE(statusRequests(), 1);
    const auto status = server.requests(kStatusPath).first();
    EXPECT_EQ(status.queryValue(QStringLiteral("uid")), QStringLiteral("u+1&x=2"));
    EXPECT_EQ(status.queryValue(QStringLiteral("sign")), QStringLiteral("a+b/c=d&e"));
    // The time arrives as a JSON number and must leave as plain digits; a floating-point rendering
    // such as 1.7e+09 would fail here.
    EXPECT_EQ(status.queryValue(QStringLiteral("time")), QStringLiteral("1700000000"));
    // A "+" that arrived raw would read as a space on the service's side.
    EXPECT_TRUE(status.query.toString(QUrl::FullyEncoded).contains(QStringLiteral("%2B")));
}

// Starts a second login while the first is polling. The second must run to its own end, and the
// first must fall silent without its completion being called at all.
TEST_F(QRCodeTest, ANewCodeWhilePollingSilencesTheOldLogin)
{
    // Replies are handed out in order of arrival, so OLD belongs to the first login. The wait for
    // its announcement below makes sure that its token has been used before the second login asks.
    server.onSequence(QStringLiteral("GET"), kTokenPath,
                      {tests::StubReply::json(tokenJson(QStringLiteral("OLD"))),
                       tests::StubReply::json(tokenJson(QStringLiteral("NEW")))});
    // Atomic so that the handler may read it from whatever thread serves the request, and shared
    // so that the handler's own copy of the pointer keeps it alive after the test body has ended.
    auto newPolling = std::make_shared<std::atomic<bool>>(false);
    server.on(QStringLiteral("GET"), kStatusPath, [newPolling](const tests::RecordedRequest &request) {
        const QString uid = request.queryValue(QStringLiteral("uid"));
        if (uid == QLatin1String("NEW"))
            return tests::StubReply::json(statusJson("-2"));
        // The old code would report a time-out as soon as the new one polls.
        return tests::StubReply::json(statusJson(*newPolling ? "-1" : "0"));
    });

    NotificationLog announced(AFQRCodeURLGeneratedNotification);
    auto old = std::make_shared<UserResult>();
    auth()->loginWithQRCodeCompletion(recordInto(old));
    // Two checks show that the old poll is really running; replacing a login that had not begun to
    // poll would prove less.
    ASSERT_TRUE(tests::spinUntil([&] { return announced.count() == 1 && statusRequests() >= 2; }));

    auto fresh = std::make_shared<UserResult>();
    auth()->loginWithQRCodeCompletion(recordInto(fresh));
    // The flag is raised only after the second announcement. Raised earlier, the -1 could end the
    // old login before the new one has taken over, and its callback would then be in order.
    ASSERT_TRUE(tests::spinUntil([&] { return announced.count() == 2; }));
    *newPolling = true;
    waitFor(fresh);
    ASSERT_TRUE(fresh->error.has_value());
    EXPECT_EQ(fresh->error->localizedDescription, QStringLiteral("已在手机端取消登录"));
    tests::spinFor(std::chrono::milliseconds(150));
    // Being replaced is not reported as an error: the old completion gets no call, so a caller
    // must not count on one for each login it starts.
    EXPECT_EQ(old->calls, 0);
    EXPECT_EQ(fresh->calls, 1);
    EXPECT_EQ(announced.userInfos().at(1).value(QStringLiteral("uid")).toString(), QStringLiteral("NEW"));
}

// The order of replies is the reverse of the order of starts here: the older login's token comes
// in when the newer one is already polling, and must change nothing.
TEST_F(QRCodeTest, ATokenThatArrivesAfterANewerStartIsDropped)
{
    // The first start's token is slow; the second start finishes first and must keep its poll.
    tests::StubReply slow = tests::StubReply::json(tokenJson(QStringLiteral("SLOW")));
    // The slow request is seen by the server before the second start, so its reply is due within
    // 300 ms of that moment. The 400 ms spell below outlasts it by about 100 ms, which leaves time
    // for a wrong announcement to appear.
    slow.delay = std::chrono::milliseconds(300);
    server.onSequence(QStringLiteral("GET"), kTokenPath, {slow, tests::StubReply::json(tokenJson(QStringLiteral("FAST")))});
    server.on(QStringLiteral("GET"), kStatusPath, tests::StubReply::json(statusJson("0")));
    NotificationLog announced(AFQRCodeURLGeneratedNotification);
    auto first = std::make_shared<UserResult>();
    auth()->loginWithQRCodeCompletion(recordInto(first));
    // The slow reply goes to the first request the server sees: it must be the first start's.
    ASSERT_TRUE(tests::spinUntil([&] { return server.requests(kTokenPath).size() == 1; }));
    auto second = std::make_shared<UserResult>();
    auth()->loginWithQRCodeCompletion(recordInto(second));
    ASSERT_TRUE(tests::spinUntil([&] { return server.requests(kTokenPath).size() == 2 && statusRequests() >= 1; }));
    tests::spinFor(std::chrono::milliseconds(400));
    // An ASSERT, since first() needs an entry. A count of 2 would mean that the late token had
    // gone on to fetch and announce its own picture.
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.userInfos().first().value(QStringLiteral("uid")).toString(), QStringLiteral("FAST"));
    for (const auto &request : server.requests(kStatusPath))
        EXPECT_EQ(request.queryValue(QStringLiteral("uid")), QStringLiteral("FAST"));
    // Status 0 means go on waiting, so nothing has ended this login; the test stops the poll
    // itself instead of leaving it to run until the code expires.
    auth()->stopPolling();
}

// Takes the login past the poll and lets the exchange for cookies fail. None of these failures may
// sign anybody in or start a relaunch.
TEST_F(QRCodeTest, CookieExchangeFailures)
{
    // Status 2 is the answer that moves the login from polling to the POST for the cookies.
    server.on(QStringLiteral("GET"), kStatusPath, tests::StubReply::json(statusJson("2")));
    // Code 1009 here lies in the QRCodeError domain, while the same number in ImageError means a
    // bad picture. Callers have to compare domain and code together, as is() does below.
    const struct {
        const char *name;
        const char *reply;
        int code;
        const char *description;
    } cases[] = {
        {"no cookie", R"({"state":1,"data":{"user_id":1001}})", 1008, "登录成功但Cookie数据为空"},
        {"refused", R"({"state":0})", 1009, "获取Cookie失败"},
        {"refused with message", R"({"state":0,"message":"二维码未确认"})", 1009, "二维码未确认"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.on(QStringLiteral("POST"), kCookiePath, tests::StubReply::json(c.reply));
        auto result = waitFor([&] {
            auto r = std::make_shared<UserResult>();
            auth()->loginWithQRCodeCompletion(recordInto(r));
            return r;
        }());
        ASSERT_TRUE(result->error.has_value());
        EXPECT_TRUE(result->error->is(QStringLiteral("QRCodeError"), c.code));
        EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.description));
    }
    // Without a uid nothing is sent.
    auto missing = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        // Called directly with empty information, as the normal path through the token would
        // supply a uid. The missing uid is reported through the completion as 1007.
        auth()->fetchLoginCookiesWithQRCodeInfo({}, recordInto(r));
        return r;
    }());
    ASSERT_TRUE(missing->error.has_value());
    EXPECT_TRUE(missing->error->is(QStringLiteral("QRCodeError"), 1007));
    EXPECT_FALSE(auth()->isLoggedIn());
    EXPECT_TRUE(launches.isEmpty());
}

// The cookies are obtained but base_info refuses. The login still counts: the user is set,
// archived and announced, and only the relaunch is left out.
TEST_F(QRCodeTest, FullInformationFailureFallsBackToTheBasicUserWithoutRelaunch)
{
    server.on(QStringLiteral("GET"), kStatusPath, tests::StubReply::json(statusJson("2")));
    server.on(QStringLiteral("POST"), kCookiePath, tests::StubReply::json(loginReplyJson(QStringLiteral("1001")).toUtf8()));
    server.on(QStringLiteral("GET"), kBaseInfoPath, tests::StubReply::json(R"({"state":0,"message":"服务繁忙"})"));
    NotificationLog logins(AFUserDidLoginNotification);
    tests::LogCapture log;
    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithQRCodeCompletion(recordInto(r));
        return r;
    }());
    // User and error are both set in this outcome, so a caller that takes any error for a failed
    // login would turn away somebody who is signed in.
    ASSERT_NE(result->user, nullptr);
    ASSERT_TRUE(result->error.has_value());
    EXPECT_TRUE(result->error->is(QStringLiteral("AFAuthError"), 1002));
    EXPECT_EQ(result->error->localizedDescription, QStringLiteral("服务繁忙"));
    // The text is compared exactly, including the order of the pairs and the closing semicolon,
    // because the same string is sent as the Cookie header further down.
    EXPECT_EQ(result->user->cookie(),
              QStringLiteral("UID=1001_P2_1700000000; SEID=seid-secret-value; CID=cid-value; KID=kid-value; user_id=1001;"));
    EXPECT_EQ(auth()->currentUser(), result->user);
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().hasKey(AFUserDefaultsKeyUserInfo));
    ASSERT_EQ(logins.count(), 1);
    EXPECT_EQ(logins.userInfos().first().value(QStringLiteral("loginMode")).toString(), QStringLiteral("qrcode"));
    EXPECT_EQ(logins.userInfos().first().value(QStringLiteral("user")).value<AFUserInfoPtr>(), result->user);
    // This login is posted without a sender. An automatic login posts the same notification with
    // the manager as its sender, so observers cannot filter by sender and still see both.
    EXPECT_EQ(logins.objects().first(), nullptr);

    // base_info got the cookie string; the login form the token's uid and one address twice.
    ASSERT_EQ(server.requests(kBaseInfoPath).size(), 1);
    EXPECT_EQ(server.requests(kBaseInfoPath).first().header(QStringLiteral("Cookie")), result->user->cookie());
    const QUrlQuery form(QString::fromUtf8(server.requests(kCookiePath).first().body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("account")), QStringLiteral("U1"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("passwd")).size(), 16);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("device_id")), form.queryItemValue(QStringLiteral("mac")));
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("time")));
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("signVexo")));

    tests::spinFor(std::chrono::milliseconds(800)); // past the half second a relaunch would wait
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("seid-secret-value")));
}

TEST(QRCodeHelpers, RandomStringsDrawFromTheAlphabet)
{
    const QString a = AFAuthenticationManager::generateRandomString(16);
    // With 62 possible characters and 16 places there are about 4.8e28 strings, so two equal draws
    // point to a generator that repeats itself, not to chance.
    const QString b = AFAuthenticationManager::generateRandomString(16);
    EXPECT_EQ(a.size(), 16);
    EXPECT_NE(a, b);
    for (QChar c : a + b)
        EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) << int(c.unicode());
    EXPECT_TRUE(AFAuthenticationManager::generateRandomString(0).isEmpty());
}

TEST(QRCodeHelpers, ImagesAreJudgedByTheirHeaders)
{
    const QByteArray png = pngBytes();
    QByteArray badCrc = png;
    // In a PNG the checksum of the first chunk follows 8 bytes of signature, 4 of length, 4 of
    // type and 13 of data, so it begins at byte 29. XOR with a non-zero value is certain to change
    // it; the cast undoes the promotion to int.
    badCrc[29] = char(badCrc[29] ^ 0x55);
    EXPECT_TRUE(AFIsImageData(png));
    EXPECT_FALSE(AFIsImageData(badCrc));
    // Thirty bytes end inside that checksum, which runs up to byte 32: the header must be
    // complete, not merely begin correctly.
    EXPECT_FALSE(AFIsImageData(png.left(30)));
    EXPECT_FALSE(AFIsImageData(QByteArray(R"({"state":0})")));
    EXPECT_FALSE(AFIsImageData(QByteArray()));
    // The length is given because the literal holds zero bytes, at the first of which it would
    // otherwise end. There is no picture data after the header, so acceptance shows that only the
    // header is judged.
    EXPECT_TRUE(AFIsImageData(QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13)));
    EXPECT_TRUE(AFIsImageData(QByteArray("\xFF\xD8\xFF\xE0\x00\x10\xFF\xD9", 8)));
}

// ---- end to end against the stand-in --------------------------------------------------------------

using QRCodeStandinTest = StandinAuthTest;

// Follows a login from the announcement through confirmation to the relaunch, then checks that the
// log holds neither the cookie nor the token's values in clear.
TEST_F(QRCodeStandinTest, ConfirmedCodeSignsInWithTheFullUserAndRelaunches)
{
    NotificationLog announced(AFQRCodeURLGeneratedNotification);
    tests::LogCapture log;
    auto result = std::make_shared<UserResult>();
    auth()->loginWithQRCodeCompletion(recordInto(result));
    ASSERT_TRUE(tests::spinUntil([&] { return announced.count() == 1; }));
    const QVariantMap info = announced.userInfos().first();
    const QString uid = info.value(QStringLiteral("uid")).toString();
    EXPECT_TRUE(info.value(QStringLiteral("sign")).toString().contains(QLatin1Char('+')));
    EXPECT_FALSE(QImage::fromData(info.value(QStringLiteral("image")).toByteArray()).isNull());

    tests::spinFor(std::chrono::milliseconds(100)); // a few "0" answers first
    EXPECT_FALSE(result->done());
    ASSERT_TRUE(standin().confirmQRCode(uid));
    waitFor(result);
    // The streamed text dereferences the error, which is all right because gtest evaluates it only
    // when the assertion fails, that is, when an error is present.
    ASSERT_FALSE(result->error.has_value()) << qPrintable(result->error->localizedDescription);
    EXPECT_EQ(result->user->userIDString(), QStringLiteral("1001"));
    EXPECT_EQ(result->user->userName(), QStringLiteral("演示用户"));
    EXPECT_EQ(result->user->mark3(), 1);
    EXPECT_TRUE(result->user->cookie().startsWith(QStringLiteral("UID=1001_P2_")));
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser()->cookie(), result->user->cookie());
    EXPECT_EQ(auth()->qrCodePollingTimer(), nullptr);
    // The relaunch follows the completion after a delay, so the test has to spin for it; checking
    // right after waitFor would be too early.
    ASSERT_TRUE(tests::spinUntil([&] { return launches.size() == 1 && terminations == 1; }));
    const QString seid = result->user->loginCookiesDictionary().value(QStringLiteral("SEID"));
    EXPECT_FALSE(log.contains(seid));
    EXPECT_FALSE(log.contains(info.value(QStringLiteral("sign")).toString()));
    // The one-time uid is exchanged for the login cookie: it is a secret of the same rank.
    ASSERT_GE(uid.size(), 8);
    EXPECT_FALSE(log.contains(uid)) << qPrintable(log.joined());
    // The user's mobile number shows only its first three and last four digits.
    const QString mobile = result->user->mobile();
    // With 11 digits, the first 3 and last 4 shown leave exactly 4 hidden, which matches the four
    // stars expected in the log.
    ASSERT_EQ(mobile.size(), 11);
    EXPECT_FALSE(log.contains(mobile));
    EXPECT_TRUE(log.contains(mobile.left(3) + QStringLiteral("****") + mobile.right(4)));
}

// Another kind of login takes over from a running poll. The QR login's completion stays uncalled,
// just as when a newer code replaces an older one.
TEST_F(QRCodeStandinTest, PasswordLoginDuringAPollStopsItSilently)
{
    // Slow enough that the code cannot expire (25 ticks) before the password login is done.
    AFAccountTestSeams::setQRCodePollInterval(std::chrono::milliseconds(200));
    NotificationLog announced(AFQRCodeURLGeneratedNotification);
    auto qr = std::make_shared<UserResult>();
    auth()->loginWithQRCodeCompletion(recordInto(qr));
    // Counts by path prefix among all requests the service has recorded, since the password login
    // adds requests of its own.
    auto statusChecks = [&] {
        int n = 0;
        for (const auto &request : service.requests())
            n += request.path.startsWith(QLatin1String("/get/status")) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(tests::spinUntil([&] { return announced.count() == 1 && statusChecks() >= 2; }));

    const standin::AuthUser demo = standin::AuthStandin::demoUser();
    auto password = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithAccount(demo.account, demo.password, recordInto(r));
        return r;
    }());
    ASSERT_FALSE(password->error.has_value()) << qPrintable(password->error->localizedDescription);
    EXPECT_EQ(auth()->qrCodePollingTimer(), nullptr);
    EXPECT_TRUE(auth()->shouldStopPolling());
    // Checks already on their way are answered; after them nobody asks any more, so confirming
    // the old code now changes nothing.
    ASSERT_TRUE(waitForIdleClient());
    const int checks = statusChecks();
    // Confirms the abandoned code on purpose: if the poll were still alive, its next check would
    // find the confirmation and could replace the user who has just signed in.
    standin().confirmQRCode(announced.userInfos().first().value(QStringLiteral("uid")).toString());
    tests::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(statusChecks(), checks);
    EXPECT_EQ(qr->calls, 0);
    EXPECT_EQ(auth()->currentUser(), password->user);
}
