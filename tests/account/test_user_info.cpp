/*
 * Checks the user record through its conversions and derived values: built from a service
 * dictionary, written back to one, passed through the automatic-login JSON and through a keyed
 * archive. Between these, tables of inputs pin down the membership rules, the size texts, the
 * cookie splitting and the lifetime of the upload key. The tests build their own users and do not
 * depend on each other; a log capture is used where the log tells which rule applied or must not
 * show a value.
 */
#include "model/AFUserInfo.h"
#include "platform/keyed_archive.h"
#include "tests/app/log_capture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Text that is not a JSON object gives an empty map without an error, so a typing mistake in an
// input looks like the case with nothing at all.
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// ---- userInfoWithDictionary ---------------------------------------------------------------------

struct DictionaryCase {
    const char *name;
    QVariantMap input;
    // A variant, because the id keeps the type it was sent in: 12345 stays a number, u-1 a text,
    // and a missing id becomes an empty text.
    QVariant userID;
    QString userName;
    QString avatarURL;
    qint64 vipLevel;
    QString vipLevelName;
    qint64 mark3;
    bool isExpired;
};

TEST(UserInfoTest, BuildsFromEveryDictionaryForm)
{
    // One second back is already expired; an hour ahead leaves room for a slow run.
    const qint64 past = nowSeconds() - 1;
    const qint64 future = nowSeconds() + 3600;
    // The rows fix which of two rival fields wins: user_id before uid, user_name before username,
    // face_m before the other face sizes, mark3 before mark, expire before is_expire. A null
    // user_id counts as absent. Numbers in vip are types and turn into levels, 99 into 3 and an
    // unknown 7 into 0, whereas a text in vip becomes the level name unless vip_info has one. A
    // missing name falls back to 用户.
    const DictionaryCase cases[] = {
        {"numeric user_id and username", json(R"({"user_id": 12345, "username": "alice"})"), QVariant(qint64(12345)),
         "alice", QString(), 0, QString(), 0, false},
        {"string user_id wins over uid", json(R"({"user_id": "u-1", "uid": 99, "user_name": "bob", "username": "x"})"),
         QVariant(QStringLiteral("u-1")), "bob", QString(), 0, QString(), 0, false},
        {"uid only", json(R"({"uid": "77"})"), QVariant(QStringLiteral("77")), "用户", QString(), 0, QString(), 0, false},
        {"nothing at all", json(R"({})"), QVariant(QStringLiteral("")), "用户", QString(), 0, QString(), 0, false},
        {"null user_id falls back to uid", json(R"({"user_id": null, "uid": 5})"), QVariant(qint64(5)), "用户",
         QString(), 0, QString(), 0, false},
        {"face string", json(R"({"face": "https://a/f.png"})"), QVariant(QStringLiteral("")), "用户",
         "https://a/f.png", 0, QString(), 0, false},
        {"face object, only face_l", json(R"({"face": {"face_l": "https://a/l.png"}})"), QVariant(QStringLiteral("")),
         "用户", "https://a/l.png", 0, QString(), 0, false},
        {"face object, face_m first", json(R"({"face": {"face_s": "s", "face_m": "m", "face_l": "l"}})"),
         QVariant(QStringLiteral("")), "用户", "m", 0, QString(), 0, false},
        {"face number", json(R"({"face": 3})"), QVariant(QStringLiteral("")), "用户", QString(), 0, QString(), 0, false},
        {"vip string without vip_info", json(R"({"vip": "年费VIP"})"), QVariant(QStringLiteral("")), "用户", QString(), 0,
         "年费VIP", 0, false},
        {"vip string with vip_info", json(R"({"vip": "年费VIP", "vip_info": {"level_name": "超级VIP"}})"),
         QVariant(QStringLiteral("")), "用户", QString(), 0, "超级VIP", 0, false},
        {"vip 99", json(R"({"vip": 99})"), QVariant(QStringLiteral("")), "用户", QString(), 3, QString(), 0, false},
        {"vip 1", json(R"({"vip": 1})"), QVariant(QStringLiteral("")), "用户", QString(), 1, QString(), 0, false},
        {"vip 2 as decimal", json(R"({"vip": 2.0})"), QVariant(QStringLiteral("")), "用户", QString(), 2, QString(), 0,
         false},
        {"vip unknown type", json(R"({"vip": 7})"), QVariant(QStringLiteral("")), "用户", QString(), 0, QString(), 0,
         false},
        {"mark only", json(R"({"mark": 1023})"), QVariant(QStringLiteral("")), "用户", QString(), 0, QString(), 1023,
         false},
        {"mark3 wins over mark", json(R"({"mark": 1023, "mark3": 10239})"), QVariant(QStringLiteral("")), "用户",
         QString(), 0, QString(), 10239, false},
        {"mark3 as text", json(R"({"mark3": "1048575"})"), QVariant(QStringLiteral("")), "用户", QString(), 0,
         QString(), 1048575, false},
        {"expire in the past beats is_expire false",
         QVariantMap{{QStringLiteral("expire"), past}, {QStringLiteral("is_expire"), false}},
         QVariant(QStringLiteral("")), "用户", QString(), 0, QString(), 0, true},
        {"expire in the future beats is_expire true",
         QVariantMap{{QStringLiteral("expire"), future}, {QStringLiteral("is_expire"), true}},
         QVariant(QStringLiteral("")), "用户", QString(), 0, QString(), 0, false},
        {"expire as text", QVariantMap{{QStringLiteral("expire"), QString::number(past)}}, QVariant(QStringLiteral("")),
         "用户", QString(), 0, QString(), 0, true},
        {"is_expire true, no expire", json(R"({"is_expire": true})"), QVariant(QStringLiteral("")), "用户", QString(),
         0, QString(), 0, true},
        {"is_expire as \"1\"", json(R"({"is_expire": "1"})"), QVariant(QStringLiteral("")), "用户", QString(), 0,
         QString(), 0, true},
        {"is_expire as \"0\"", json(R"({"is_expire": "0"})"), QVariant(QStringLiteral("")), "用户", QString(), 0,
         QString(), 0, false},
    };
    for (const DictionaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto user = AFUserInfo::userInfoWithDictionary(c.input);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->userID(), c.userID);
        EXPECT_EQ(user->userName(), c.userName);
        EXPECT_EQ(user->avatarURL(), c.avatarURL);
        EXPECT_EQ(user->vipLevel(), c.vipLevel);
        EXPECT_EQ(user->vipLevelName(), c.vipLevelName);
        EXPECT_EQ(user->mark3(), c.mark3);
        EXPECT_EQ(user->isExpired(), c.isExpired);
        // No row supplies these three: cookie and key must stay empty, while the login date is set
        // although no input names it.
        EXPECT_TRUE(user->cookie().isEmpty());
        EXPECT_TRUE(user->userKey().isEmpty());
        EXPECT_TRUE(user->lastLoginDate().isValid());
    }
}

TEST(UserInfoTest, ReadsSpaceDatesAndVerificationFlags)
{
    // Numbers arrive both as JSON numbers and as text, and flags as 1, as the text true or as a
    // boolean; all these forms have to be understood. The total is 2 x 1024^4 bytes, shown as 2.0
    // TB, and the used space 1024^3, shown as 1.0 GB.
    const auto user = AFUserInfo::userInfoWithDictionary(json(R"({
        "user_id": 1, "email": "a@b.c", "mobile": "138", "space_total": "2199023255552", "space_used": 1073741824,
        "file_count": 12, "folder_count": "3", "reg_time": 1600000000, "vip_end_time": "1700000000.5",
        "is_email_verified": 1, "is_mobile_verified": "true", "is_two_step": false})"));
    EXPECT_EQ(user->email(), QStringLiteral("a@b.c"));
    EXPECT_EQ(user->mobile(), QStringLiteral("138"));
    EXPECT_EQ(user->totalSpace(), 2199023255552LL);
    EXPECT_EQ(user->usedSpace(), 1073741824LL);
    EXPECT_EQ(user->availableSpace(), 2199023255552LL - 1073741824LL);
    EXPECT_EQ(user->fileCount(), 12);
    EXPECT_EQ(user->folderCount(), 3);
    EXPECT_EQ(user->registerDate().toSecsSinceEpoch(), 1600000000);
    // The fraction survives: 1700000000.5 seconds are 1700000000500 milliseconds.
    EXPECT_EQ(user->vipExpireDate().toMSecsSinceEpoch(), 1700000000500LL);
    EXPECT_TRUE(user->isEmailVerified());
    EXPECT_TRUE(user->isMobileVerified());
    EXPECT_FALSE(user->isTwoStepEnabled());
    EXPECT_DOUBLE_EQ(user->spaceUsagePercentage(), 100.0 * 1073741824.0 / 2199023255552.0);
    EXPECT_EQ(user->formattedTotalSpace(), QStringLiteral("2.0 TB"));
    EXPECT_EQ(user->formattedUsedSpace(), QStringLiteral("1.0 GB"));

    // With a total of 0 the percentage is 0 and not a division by zero. Available space is a plain
    // subtraction without a lower limit, so 0 - 10 gives -10, which is shown in bytes.
    AFUserInfo empty;
    EXPECT_DOUBLE_EQ(empty.spaceUsagePercentage(), 0.0);
    empty.setUsedSpace(10);
    EXPECT_EQ(empty.availableSpace(), -10);
    EXPECT_EQ(empty.formattedAvailableSpace(), QStringLiteral("-10 B"));
}

TEST(UserInfoTest, TheParsingLogMasksSecrets)
{
    // All three secret values contain the word SECRET, so a single search covers them. The name
    // cookie may appear in the log, its content may not; the face value of 5 provokes the warning
    // about an unknown format.
    tests::LogCapture log;
    AFUserInfo::userInfoWithDictionary(json(R"({"user_id": 1, "cookie": {"UID": "uid-SECRET", "SEID": "seid-SECRET"},
                                              "token": "tok-SECRET", "face": 5})"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔍 [AFUserInfo] 开始解析用户信息字典")));
    EXPECT_TRUE(log.contains(QStringLiteral("🔍 [AFUserInfo] userID=1, userName=用户")));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [AFUserInfo] face字段格式未知")));
    EXPECT_TRUE(log.contains(QStringLiteral("解析后 mark3: 0, isExpired: NO")));
    EXPECT_TRUE(log.contains(QStringLiteral("cookie")));
    EXPECT_FALSE(log.contains(QStringLiteral("SECRET")));
}

// ---- Membership --------------------------------------------------------------------------------

TEST(UserInfoTest, VipLevelAndTypeMapping)
{
    // Types and levels are two numberings: type 99 is level 3, while 3 as a type is unknown and
    // falls to level 0. backType is the type got from the level, so for unknown types the way back
    // gives 0 and not the original number.
    const struct {
        qint64 type, level, backType;
        const char *status;
    } cases[] = {{1, 1, 1, "月度VIP"}, {2, 2, 2, "年度VIP"}, {99, 3, 99, "终身VIP"}, {3, 0, 0, "普通用户"}, {0, 0, 0, "普通用户"},
                 {-1, 0, 0, "普通用户"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(AFUserInfo::vipLevelFromType(c.type), c.level);
        EXPECT_EQ(AFUserInfo::vipTypeFromLevel(c.level), c.backType);
        AFUserInfo user;
        user.setVipLevel(c.level);
        EXPECT_EQ(user.vipStatusDescription(), QString::fromUtf8(c.status));
    }
}

TEST(UserInfoTest, IsVipTruthTable)
{
    const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
    const QDateTime tomorrow = QDateTime::currentDateTimeUtc().addDays(1);
    // Two roads lead to true. A mark3 above 0 counts while the expired flag is off, even if the
    // level's date has passed. Otherwise the level decides: 3 holds in spite of yesterday's date,
    // level 1 passes without a date but not with yesterday's, and level 2 passes with tomorrow's.
    // The expired flag does not touch the level road, as the last row shows: mark3 1023 is
    // expired, yet level 2 until tomorrow still gives true.
    const struct {
        const char *name;
        qint64 mark3;
        bool expired;
        qint64 level;
        QDateTime expiry;
        bool vip;
    } cases[] = {
        {"mark3 set, not expired, level 0", 10239, false, 0, QDateTime(), true},
        {"mark3 set, not expired, level 1 expired date", 1, false, 1, yesterday, true},
        {"mark3 set but expired, level 0", 10239, true, 0, QDateTime(), false},
        {"level 0, mark3 0", 0, false, 0, QDateTime(), false},
        {"negative mark3, level 0", -5, false, 0, QDateTime(), false},
        {"level 1, expiry yesterday", 0, false, 1, yesterday, false},
        {"level 2, expiry tomorrow", 0, false, 2, tomorrow, true},
        {"level 3, expiry yesterday", 0, false, 3, yesterday, true},
        {"level 1, no expiry", 0, false, 1, QDateTime(), true},
        {"expired mark3, level 2, expiry tomorrow", 1023, true, 2, tomorrow, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFUserInfo user;
        user.setMark3(c.mark3);
        user.setIsExpired(c.expired);
        user.setVipLevel(c.level);
        user.setVipExpireDate(c.expiry);
        EXPECT_EQ(user.isVIP(), c.vip);
    }
}

TEST(UserInfoTest, MemberLevelDescriptionTruthTable)
{
    // The rows show the order of decision: expiry first, which beats even a name from the service;
    // then a non-empty name; then the known mark3 values, with 0 as a group of its own; then
    // vipLevel as a fallback, so mark3 5 with level 2 gives 年度VIP; and at last the ordinary
    // member.
    const struct {
        const char *name;
        QString levelName;
        bool expired;
        qint64 mark3;
        qint64 level;
        QString expected;
        // Needed beside the result because 普通会员 comes out of two branches, expired and unknown
        // type; the log line tells which one ran.
        QString logLine;
    } cases[] = {
        {"name from the service", "超级VIP", false, 0, 0, "超级VIP", "[会员等级判断] 使用API返回的VIP名称: 超级VIP"},
        {"name but expired", "超级VIP", true, 10239, 3, "普通会员", "[会员等级判断] 会员已过期，返回普通会员"},
        {"no name, expired", QString(), true, 0, 0, "普通会员", "[会员等级判断] 会员已过期，返回普通会员"},
        {"mark3 0", QString(), false, 0, 0, "原石用户", "[会员等级判断] 识别为原石用户 (mark3=0)"},
        {"mark3 1048575", QString(), false, 1048575, 0, "长期VIP", "[会员等级判断] 识别为长期VIP (mark3=1048575)"},
        {"mark3 10239", QString(), false, 10239, 0, "超级VIP", "[会员等级判断] 识别为超级VIP (mark3=10239)"},
        {"mark3 10235", QString(), false, 10235, 0, "年费VIP特级版", "[会员等级判断] 识别为年费VIP特级版 (mark3=10235)"},
        {"mark3 10231", QString(), false, 10231, 0, "年费VIP高级版", "[会员等级判断] 识别为年费VIP高级版 (mark3=10231)"},
        {"mark3 1023", QString(), false, 1023, 0, "年费VIP", "[会员等级判断] 识别为年费VIP (mark3=1023)"},
        {"mark3 1", QString(), false, 1, 0, "月费VIP", "[会员等级判断] 识别为月费VIP (mark3=1)"},
        {"mark3 11", QString(), false, 11, 0, "体验VIP", "[会员等级判断] 识别为体验VIP (mark3=11)"},
        {"mark3 12", QString(), false, 12, 0, "尝鲜VIP", "[会员等级判断] 识别为尝鲜VIP (mark3=12)"},
        {"empty name counts as none", "", false, 1023, 0, "年费VIP", "[会员等级判断] 识别为年费VIP (mark3=1023)"},
        {"unknown mark3, level 2", QString(), false, 5, 2, "年度VIP", "[会员等级判断] 未知mark3=5，使用vipLevel=2作为兜底"},
        {"unknown mark3, level 0", QString(), false, 5, 0, "普通会员",
         "[会员等级判断] 未知会员类型(mark3=5)，返回普通会员"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFUserInfo user;
        user.setVipLevelName(c.levelName);
        user.setIsExpired(c.expired);
        user.setMark3(c.mark3);
        user.setVipLevel(c.level);
        tests::LogCapture log;
        EXPECT_EQ(user.memberLevelDescription(), c.expected);
        EXPECT_TRUE(log.contains(c.logLine)) << log.joined().toStdString();
    }
}

// ---- Sizes, cookies, upload key ----------------------------------------------------------------

TEST(UserInfoTest, FormatBytesBoundaries)
{
    // The unit is chosen from the unrounded size in steps of 1024 and the number is rounded
    // afterwards. That is why 1048575, just under 1024 KB, reads 1024.0 KB and not 1.0 MB. Below
    // 1024, negative sizes included, the count is written whole and without a decimal.
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {-5, "-5 B"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {1099511627775LL, "1024.0 GB"},
        {1099511627776LL, "1.0 TB"},
        {5LL * 1099511627776LL, "5.0 TB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(AFUserInfo::formatBytes(c.bytes), QString::fromLatin1(c.text));
    }
}

TEST(UserInfoTest, LoginCookiesDictionary)
{
    const struct {
        const char *name;
        QString cookie;
        // Pieces are split at semicolons and then at their first equals sign. UID= therefore still
        // makes an entry, with an empty value, whereas the bare word flag makes none.
        QMap<QString, QString> expected;
    } cases[] = {
        {"the login form, five pairs and a trailing semicolon", "UID=u1; SEID=s1; CID=c1; KID=k1; user_id=42;",
         {{"UID", "u1"}, {"SEID", "s1"}, {"CID", "c1"}, {"KID", "k1"}, {"user_id", "42"}}},
        {"a second equals sign belongs to the value", "KID=a=b; UID=x", {{"KID", "a=b"}, {"UID", "x"}}},
        {"base64 padding is kept", "SEID=c2Vzc2lvbg==; UID=1", {{"SEID", "c2Vzc2lvbg=="}, {"UID", "1"}}},
        {"pieces without equals contribute nothing", "flag; ;UID=1;;", {{"UID", "1"}}},
        {"later pieces replace earlier ones", "UID=1; UID=2", {{"UID", "2"}}},
        {"empty value", "UID=; SEID=s", {{"UID", ""}, {"SEID", "s"}}},
        {"empty string", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFUserInfo user;
        user.setCookie(c.cookie);
        EXPECT_EQ(user.loginCookiesDictionary(), c.expected);
    }
}

TEST(UserInfoTest, UploadKeyIsValidForLessThanADay)
{
    // A fixed moment passed in as now makes the edges exact: an age of 86399 seconds is valid,
    // 86400 is not. An empty key is invalid even with a fresh timestamp.
    const qint64 now = 1'700'000'000;
    const struct {
        const char *name;
        QString key;
        double timestamp;
        bool valid;
    } cases[] = {
        {"86399 seconds old", "k", double(now - 86399), true},
        {"86400 seconds old", "k", double(now - 86400), false},
        {"fresh", "k", double(now), true},
        {"empty key", "", double(now), false},
        {"timestamp 0", "k", 0.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFUserInfo user;
        user.setUserKey(c.key);
        user.setUserKeyTimestamp(c.timestamp);
        EXPECT_EQ(user.isUserKeyValid(now), c.valid);
    }
    AFUserInfo current;
    current.setUserKey(QStringLiteral("k"));
    current.setUserKeyTimestamp(double(QDateTime::currentSecsSinceEpoch()));
    EXPECT_TRUE(current.isUserKeyValid());
}

// ---- Automatic-login JSON ------------------------------------------------------------------------

TEST(UserInfoTest, AutoLoginJsonRoundTrip)
{
    const auto numeric = AFUserInfo::userInfoWithDictionary(json(R"({"user_id": 12345, "username": "n"})"));
    numeric->setCookie(QStringLiteral("UID=1; SEID=2; CID=3; KID=4; user_id=12345;"));
    const QJsonObject written = QJsonDocument::fromJson(numeric->toAutoLoginJSON().toUtf8()).object();
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(written.value(QStringLiteral("uid")), QJsonValue(QStringLiteral("12345")));
    // The cookie sits one level down, in an object under cookie that has a cookie entry of its
    // own.
    EXPECT_EQ(written.value(QStringLiteral("cookie")).toObject().value(QStringLiteral("cookie")).toString(),
              numeric->cookie());

    // Compared through userIDString, because the JSON carries the id as text where the original
    // holds a number. The user name is not part of the JSON and stays empty, without the default
    // that the service dictionary would fill in.
    const auto back = AFUserInfo::userInfoWithAutoLoginJSON(numeric->toAutoLoginJSON());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->userIDString(), QStringLiteral("12345"));
    EXPECT_EQ(back->cookie(), numeric->cookie());
    EXPECT_TRUE(back->userName().isEmpty());

    // A user without a cookie still gets the cookie object, but an empty one, so a reader finds
    // the same shape.
    AFUserInfo noCookie;
    const QJsonObject bare = QJsonDocument::fromJson(noCookie.toAutoLoginJSON().toUtf8()).object();
    EXPECT_EQ(bare.value(QStringLiteral("uid")).toString(), QString());
    EXPECT_TRUE(bare.value(QStringLiteral("cookie")).isObject());
    EXPECT_TRUE(bare.value(QStringLiteral("cookie")).toObject().isEmpty());
}

TEST(UserInfoTest, AutoLoginJsonThatIsNotAnObjectGivesNothing)
{
    // An array and a bare text are valid JSON but no objects, and the last text lacks its closing
    // brace; each gives null instead of a half-filled user.
    for (const char *text : {"", "[]", "not json", "\"text\"", "{\"uid\": 1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(AFUserInfo::userInfoWithAutoLoginJSON(QString::fromUtf8(text)), nullptr);
    }
    // A cookie that is not an object is ignored while the rest is read: the user exists, with id 9
    // still a number and no cookie.
    const auto stringCookie = AFUserInfo::userInfoWithAutoLoginJSON(QStringLiteral(R"({"uid": 9, "cookie": "UID=1"})"));
    ASSERT_NE(stringCookie, nullptr);
    EXPECT_EQ(stringCookie->userID(), QVariant(qint64(9)));
    EXPECT_TRUE(stringCookie->cookie().isEmpty());
    // An empty object is enough for a user, so a non-null result does not prove that there is an
    // id; callers have to look at it.
    const auto noUid = AFUserInfo::userInfoWithAutoLoginJSON(QStringLiteral("{}"));
    ASSERT_NE(noUid, nullptr);
    EXPECT_EQ(noUid->userIDString(), QString());
}

// ---- Archive -----------------------------------------------------------------------------------

TEST(UserInfoTest, SecureArchiveRoundTripKeepsArchivedFieldsOnly)
{
    AFUserInfo::registerCodableClass();
    // One text id and one number beyond 32 bits, because both kinds must survive the archive
    // without being cut or turned into the other.
    for (const QVariant &id : {QVariant(QStringLiteral("u-123")), QVariant(qint64(9876543210LL))}) {
        SCOPED_TRACE(id.toString().toStdString());
        AFUserInfo user;
        user.setUserID(id);
        user.setUserName(QStringLiteral("名字"));
        user.setUserKey(QStringLiteral("upload-key"));
        user.setUserKeyTimestamp(123.0);
        user.setEmail(QStringLiteral("e@x"));
        user.setMobile(QStringLiteral("1"));
        user.setAvatarURL(QStringLiteral("https://a"));
        user.setVipLevel(2);
        user.setVipExpireDate(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
        user.setTotalSpace(5'000'000'000'000LL);
        user.setUsedSpace(3);
        user.setFileCount(4);
        user.setFolderCount(5);
        user.setRegisterDate(QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC));
        user.setLastLoginDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        user.setCookie(QStringLiteral("UID=a; SEID=b; CID=c; KID=d; user_id=1;"));
        user.setIsEmailVerified(true);
        // With the mobile flag left false, a decoder that mixed it up with the other two would be
        // noticed below.
        user.setIsTwoStepEnabled(true);
        user.setMark3(10239);
        user.setIsExpired(true);
        user.setVipLevelName(QStringLiteral("超级VIP"));

        std::optional<platform::Error> error;
        const QByteArray data = platform::archivedData(user, &error);
        ASSERT_FALSE(error.has_value());
        const auto back = platform::unarchivedObjectOfClass<AFUserInfo>(data, {QStringLiteral("AFUserInfo")}, &error);
        ASSERT_FALSE(error.has_value());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->userID(), id);
        // Variants holding different number types can compare equal, so the stored type is checked
        // separately.
        EXPECT_EQ(back->userID().metaType(), id.metaType());
        EXPECT_EQ(back->userName(), user.userName());
        EXPECT_EQ(back->email(), user.email());
        EXPECT_EQ(back->mobile(), user.mobile());
        EXPECT_EQ(back->avatarURL(), user.avatarURL());
        EXPECT_EQ(back->vipLevel(), 2);
        EXPECT_EQ(back->vipExpireDate(), user.vipExpireDate());
        EXPECT_EQ(back->totalSpace(), user.totalSpace());
        EXPECT_EQ(back->usedSpace(), 3);
        EXPECT_EQ(back->fileCount(), 4);
        EXPECT_EQ(back->folderCount(), 5);
        EXPECT_EQ(back->registerDate(), user.registerDate());
        EXPECT_EQ(back->lastLoginDate(), user.lastLoginDate());
        EXPECT_EQ(back->cookie(), user.cookie());
        EXPECT_TRUE(back->isEmailVerified());
        EXPECT_FALSE(back->isMobileVerified());
        EXPECT_TRUE(back->isTwoStepEnabled());
        EXPECT_EQ(back->mark3(), 10239);
        EXPECT_TRUE(back->isExpired());
        EXPECT_EQ(back->vipLevelName(), user.vipLevelName());
        // The upload key and its timestamp were set above but are not part of the archive, so a
        // decoded user starts without a valid key.
        EXPECT_TRUE(back->userKey().isEmpty());
        EXPECT_EQ(back->userKeyTimestamp(), 0.0);
    }
}

TEST(UserInfoTest, ArchiveDecodingRefusesWhatItDoesNotAllow)
{
    AFUserInfo::registerCodableClass();
    AFUserInfo user;
    user.setUserID(QStringLiteral("1"));
    const QByteArray data = platform::archivedData(user);
    std::optional<platform::Error> error;
    // The same kind of data decodes when AFUserInfo is allowed; here the list names another class,
    // so the result is null and the error is set.
    EXPECT_EQ(platform::unarchivedObjectOfClass<AFUserInfo>(data, {QStringLiteral("NSString")}, &error), nullptr);
    EXPECT_TRUE(error.has_value());
    // Cleared so that the error checked at the end comes from the second attempt, where the class
    // is permitted but half of the bytes are gone.
    error.reset();
    EXPECT_EQ(platform::unarchivedObjectOfClass<AFUserInfo>(data.left(data.size() / 2), {QStringLiteral("AFUserInfo")},
                                                             &error),
              nullptr);
    EXPECT_TRUE(error.has_value());
}

TEST(UserInfoTest, ToDictionaryUsesTheServiceNames)
{
    // Type 99 becomes level 3 on the way in and is turned back into 99 on the way out; the value
    // given as mark is held in mark3 and written as mark again.
    const auto user = AFUserInfo::userInfoWithDictionary(json(R"({"user_id": 5, "vip": 99, "mark": 11, "is_expire": 1})"));
    QVariantMap d = user->toDictionary();
    EXPECT_EQ(d.value(QStringLiteral("user_id")).toLongLong(), 5);
    EXPECT_EQ(d.value(QStringLiteral("user_name")).toString(), QStringLiteral("用户"));
    EXPECT_EQ(d.value(QStringLiteral("vip")).toLongLong(), 99);
    EXPECT_EQ(d.value(QStringLiteral("mark")).toLongLong(), 11);
    EXPECT_TRUE(d.value(QStringLiteral("is_expire")).toBool());
    // Fields without a value are left out, not written as empty entries.
    EXPECT_FALSE(d.contains(QStringLiteral("email")));
    EXPECT_FALSE(d.contains(QStringLiteral("cookie")));
    EXPECT_FALSE(d.contains(QStringLiteral("vip_end_time")));

    // Once a level name is set, vip carries this text in place of the number, a form that
    // userInfoWithDictionary also reads.
    user->setVipLevelName(QStringLiteral("终身VIP"));
    user->setCookie(QStringLiteral("UID=1;"));
    d = user->toDictionary();
    EXPECT_EQ(d.value(QStringLiteral("vip")).toString(), QStringLiteral("终身VIP"));
    EXPECT_EQ(d.value(QStringLiteral("cookie")).toString(), QStringLiteral("UID=1;"));
}

} // namespace
