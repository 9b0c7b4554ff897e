/*
 * Checks how the sign-in record is saved, aged, read back and cleared in the preferences. The
 * record takes two keys, one for the encoded user data and one for the time of saving, and the
 * tests look at both directly as well as through the manager. Time comes from a variable of the
 * fixture, so thirty days pass by an assignment. Reading is not passive: it removes a record that
 * is expired or cannot be decoded, so the order of checks within a test matters.
 */
#include "account/AFAutoLoginManager.h"
#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "platform/crypto.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr double kDay = 86400.0;
// The quarter second shows that fractions survive storage; 0.25 has an exact binary form, so no
// rounding blurs the comparison.
constexpr double kNow = 1'750'000'000.25;

platform::UserDefaults &autoLoginPrefs()
{
    return platform::UserDefaults::standardUserDefaults();
}

// The cookie carries the text SESSION-SECRET as a marker, which the privacy test later looks for
// in the log and the status text.
AFUserInfoPtr signedInUser(const QVariant &id)
{
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(id);
    user->setUserName(QStringLiteral("someone"));
    user->setCookie(QStringLiteral("UID=u; SEID=SESSION-SECRET; CID=c; KID=k; user_id=%1;").arg(id.toString()));
    return user;
}

class AutoLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        manager = AFAutoLoginManager::sharedManager();
        // The closure reads the member at each call, so a test moves time by assigning to now.
        manager->setClock([this] { return now; });
    }
    void TearDown() override { tests::startFromFreshInstall(); }

    std::shared_ptr<AFAutoLoginManager> manager;
    double now = kNow;
};

TEST_F(AutoLoginTest, SavedRecordHoldsTheJsonInBase64AndTheTime)
{
    manager->saveAutoLoginInfo(signedInUser(QStringLiteral("u42")));
    const QString encoded = autoLoginPrefs().stringForKey(AF_AUTO_LOGIN_INFO);
    const auto bytes = platform::crypto::base64Decode(encoded.toLatin1());
    ASSERT_TRUE(bytes.has_value());
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    EXPECT_EQ(object.value(QStringLiteral("uid")).toString(), QStringLiteral("u42"));
    // The cookie text sits one level down, in an object that is itself stored under "cookie".
    EXPECT_EQ(object.value(QStringLiteral("cookie")).toObject().value(QStringLiteral("cookie")).toString(),
              QStringLiteral("UID=u; SEID=SESSION-SECRET; CID=c; KID=k; user_id=u42;"));
    EXPECT_DOUBLE_EQ(autoLoginPrefs().doubleForKey(AF_AUTO_LOGIN_TIME), kNow);
    EXPECT_DOUBLE_EQ(manager->lastLoginTimestamp(), kNow);

    const auto back = manager->getSavedAutoLoginInfo();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->userIDString(), QStringLiteral("u42"));
    EXPECT_EQ(back->cookie(), QStringLiteral("UID=u; SEID=SESSION-SECRET; CID=c; KID=k; user_id=u42;"));
    // The record does not carry the name: the user was saved as "someone" and comes back without
    // one.
    EXPECT_TRUE(back->userName().isEmpty());
}

TEST_F(AutoLoginTest, ValidForThirtyDaysEitherWay)
{
    // The distance counts in both directions, so a clock set back by 29 days keeps the record and
    // one set back by 31 days does not. The limit itself is still valid: 30 * 86,400 = 2,592,000
    // seconds pass, and 2,592,001 do not.
    const struct {
        const char *name;
        double age; // seconds between the save and "now"
        bool valid;
    } cases[] = {
        {"29 days ago", 29 * kDay, true},
        {"exactly 30 days ago", 30 * kDay, true},
        {"30 days and a second ago", 30 * kDay + 1, false},
        {"31 days ago", 31 * kDay, false},
        {"29 days in the future", -29 * kDay, true},
        {"31 days in the future", -31 * kDay, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the start before saving, since the save stamps the record with now and the
        // previous case has moved it.
        now = kNow;
        manager->saveAutoLoginInfo(signedInUser(QStringLiteral("u1")));
        now = kNow + c.age;
        // Both questions come before the read below, which deletes an expired record and would
        // leave nothing to ask about.
        EXPECT_EQ(manager->isAutoLoginInfoExpired(), !c.valid);
        EXPECT_EQ(manager->hasValidAutoLoginInfo(), c.valid);
        const auto user = manager->getSavedAutoLoginInfo();
        EXPECT_EQ(user != nullptr, c.valid);
        // An expired record is removed by the read, both keys.
        EXPECT_EQ(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_INFO), c.valid);
        EXPECT_EQ(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_TIME), c.valid);
    }
}

TEST_F(AutoLoginTest, MissingTimeStampIsExpired)
{
    manager->saveAutoLoginInfo(signedInUser(QStringLiteral("u1")));
    // Leaves the user data without its time. The time then reads as 0.0, and a stored 0.0 is
    // treated in the same way.
    autoLoginPrefs().removeObject(AF_AUTO_LOGIN_TIME);
    EXPECT_TRUE(manager->isAutoLoginInfoExpired());
    EXPECT_FALSE(manager->hasValidAutoLoginInfo());
    EXPECT_EQ(manager->lastLoginTimestamp(), 0.0);
    autoLoginPrefs().setDouble(0.0, AF_AUTO_LOGIN_TIME);
    EXPECT_TRUE(manager->isAutoLoginInfoExpired());
    // The data itself could be decoded, yet without a usable time the read refuses it and removes
    // it.
    EXPECT_EQ(manager->getSavedAutoLoginInfo(), nullptr);
    EXPECT_FALSE(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_INFO));
}

TEST_F(AutoLoginTest, UndecodableRecordsAreClearedOnRead)
{
    // The rows fail at different stages: the base64 decoding, the text encoding, the JSON parsing,
    // and last a valid document that is an array where an object is expected.
    const struct {
        const char *name;
        QString stored;
    } cases[] = {
        {"not base64", QStringLiteral("***not base64***")},
        {"base64 with white space", QStringLiteral("eyJ1aWQiOiIxIn0= ")},
        {"bytes that are not UTF-8", QString::fromLatin1(platform::crypto::base64Encode(QByteArray("\xff\xfe\xfd", 3)))},
        {"a JSON array", QString::fromLatin1(platform::crypto::base64Encode("[1,2]"))},
        {"not JSON", QString::fromLatin1(platform::crypto::base64Encode("hello"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are written anew because the read in the previous case removed them. The time
        // equals the fixture's clock, so the age is zero and only the content can cause the
        // refusal.
        autoLoginPrefs().setString(c.stored, AF_AUTO_LOGIN_INFO);
        autoLoginPrefs().setDouble(kNow, AF_AUTO_LOGIN_TIME);
        // The check does not decode the record.
        EXPECT_TRUE(manager->hasValidAutoLoginInfo());
        EXPECT_EQ(manager->getSavedAutoLoginInfo(), nullptr);
        EXPECT_FALSE(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_INFO));
        EXPECT_FALSE(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_TIME));
    }
    // Nothing stored: nothing returned, nothing changed.
    autoLoginPrefs().setDouble(kNow, AF_AUTO_LOGIN_TIME);
    // With no data stored the read returns before any clearing, so the lone time stays, unlike
    // after a record that cannot be decoded.
    EXPECT_EQ(manager->getSavedAutoLoginInfo(), nullptr);
    EXPECT_TRUE(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_TIME));
}

TEST_F(AutoLoginTest, WhichUsersAreSaved)
{
    // A numeric identifier is accepted and stored as text. The comparison with a QJsonValue string
    // below would fail for the number 12345.
    manager->saveAutoLoginInfo(signedInUser(QVariant(qint64(12345))));
    auto saved = manager->getSavedAutoLoginInfo();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->userIDString(), QStringLiteral("12345"));
    const auto json = platform::crypto::base64Decode(autoLoginPrefs().stringForKey(AF_AUTO_LOGIN_INFO).toLatin1());
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(*json).object().value(QStringLiteral("uid")), QJsonValue(QStringLiteral("12345")));

    // An empty identifier, a missing one or no user: nothing saved, the earlier record stays.
    now = kNow + 100;
    // The clock has moved on by 100 seconds, so a save that wrongly went through would show in the
    // time as well as in the identifier.
    manager->saveAutoLoginInfo(signedInUser(QStringLiteral("")));
    manager->saveAutoLoginInfo(signedInUser(QVariant()));
    manager->saveAutoLoginInfo(nullptr);
    EXPECT_DOUBLE_EQ(manager->lastLoginTimestamp(), kNow);
    EXPECT_EQ(manager->getSavedAutoLoginInfo()->userIDString(), QStringLiteral("12345"));

    manager->clearAutoLoginInfo();
    EXPECT_FALSE(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_INFO));
    EXPECT_FALSE(autoLoginPrefs().hasKey(AF_AUTO_LOGIN_TIME));
}

TEST_F(AutoLoginTest, TheRecordIsPrivateToTheUserAndNeverLogged)
{
    // Capturing starts before the save, so that whatever the save logs is included.
    tests::LogCapture log;
    manager->saveAutoLoginInfo(signedInUser(QStringLiteral("u1")));
    const QString status = manager->debugStatusInfo();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(platform::UserDefaults::standardFilePath()).constData(), &info), 0);
    // The mask leaves only the permission bits of the mode: the owner may read and write, and
    // nobody else has access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(log.contains(QStringLiteral("SESSION-SECRET")));
    EXPECT_FALSE(status.contains(QStringLiteral("SESSION-SECRET")));
}

TEST_F(AutoLoginTest, DebugStatusText)
{
    // Without a record the text says both "not valid" and "expired", and it ends after the line
    // for the user.
    EXPECT_EQ(manager->debugStatusInfo(), QStringLiteral("[AFAutoLoginManager 状态]\n有效自动登录信息: 否\n信息是否过期: 是\n"
                                                         "上次登录时间: 无记录\n保存的用户信息: 无"));
    const auto user = signedInUser(QStringLiteral("u7"));
    manager->saveAutoLoginInfo(user);
    // One and a half days, which the text below shows with one decimal as 1.5.
    now = kNow + 1.5 * kDay;
    const QString status = manager->debugStatusInfo();
    EXPECT_TRUE(status.startsWith(QStringLiteral("[AFAutoLoginManager 状态]\n有效自动登录信息: 是\n信息是否过期: 否\n上次登录时间: ")));
    // The saved moment in the medium date and time style of the current locale.
    const QLocale previous;
    // The default locale belongs to the whole process, so it is put back right after the one call
    // that needs it.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString chinese = manager->debugStatusInfo();
    QLocale::setDefault(previous);
    // The clock counts seconds and Qt wants milliseconds: 1,750,000,000.25 becomes
    // 1,750,000,000,250. The pattern stops at seconds, so the fraction does not show.
    const QDateTime saved = QDateTime::fromMSecsSinceEpoch(qint64(kNow * 1000.0)).toLocalTime();
    EXPECT_TRUE(chinese.contains(QStringLiteral("上次登录时间: %1\n").arg(saved.toString(QStringLiteral("yyyy年M月d日 HH:mm:ss")))))
        << qPrintable(chinese);
    EXPECT_TRUE(status.contains(QStringLiteral("距离上次登录: 1.5天\n")));
    // The name is reported as unknown because the status describes the saved record, which has
    // none, and not the user passed to the save.
    EXPECT_TRUE(status.contains(QStringLiteral("保存的用户ID: u7\n保存的用户名: 未知\n")));
    // Only the length of the cookie is given, which keeps its content out of the text.
    EXPECT_TRUE(status.endsWith(QStringLiteral("Cookie长度: %1字符").arg(user->cookie().size())));
}

} // namespace
