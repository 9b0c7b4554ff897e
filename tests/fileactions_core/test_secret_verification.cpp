// The secret-space client's key and token checks: what is sent, what is kept where, and the order
// of the completion and the delegate.
#include "tests/fileactions_core/secret_fixture.h"

#include "tests/app/log_capture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace secrettest {
namespace {

const QString kKeyCheckPath = QStringLiteral("/app/1.0/os_mac/21.6.0/user/security_key_check");
const QString kTokenCheckPath = QStringLiteral("/proapi/3.0/index.php");
// The account name in the secret store. The same text is also the preferences key whose absence
// the tests check.
const QString kTokenAccount = QStringLiteral("AFSecretFileToken");

// Writes pending preferences out first, so that the bytes are those a reader of the disk would
// see. A file that cannot be opened gives an empty array.
QByteArray preferencesFile()
{
    platform::UserDefaults::standardUserDefaults().synchronize();
    QFile file(platform::UserDefaults::standardUserDefaults().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each row starts with the token "old" both in memory and in the secret store, which makes a kept,
// a replaced and a dropped token distinguishable afterwards.
TEST_F(SecretClientTest, KeyChecksKeepTheTokenInTheSecretStoreAndTellTheDelegateAfterTheCompletion)
{
    struct Case {
        const char *name;
        QString key;
        QByteArray scripted; // a scripted reply of the key check, or none
        bool passportDown;   // the passport host does not answer
        bool succeeds;
        int code;            // of the error, when it fails
        QString description; // of the error, when it fails ("" for the request layer's own)
        bool sends;
        QString storedToken; // "<new>": a fresh token from the stand-in
        // The completion comes first. The delegate hears only of an answer from the service: an
        // empty key and a transport failure end with the completion alone.
        QStringList events;
    };
    const QList<Case> cases = {
        {"empty key", QString(), {}, false, false, AFSecretFileManagerErrorRefused, QStringLiteral("安全密钥不能为空"), false,
         QStringLiteral("old"), {QStringLiteral("completion:0")}},
        {"refused", QStringLiteral("wrong"), {}, false, false, 40101, QStringLiteral("安全密钥错误"), true, QStringLiteral("old"),
         {QStringLiteral("completion:0"), QStringLiteral("delegate:failed:40101")}},
        {"refused without texts", kKey, R"({"state":false})", false, false, 0, QStringLiteral("验证失败"), true, QStringLiteral("old"),
         {QStringLiteral("completion:0"), QStringLiteral("delegate:failed:0")}},
        {"accepted", kKey, {}, false, true, 0, {}, true, QStringLiteral("<new>"),
         {QStringLiteral("completion:1"), QStringLiteral("delegate:verified")}},
        {"accepted without token", kKey, R"({"state":true,"data":{}})", false, true, 0, {}, true, QString(),
         {QStringLiteral("completion:1"), QStringLiteral("delegate:verified")}},
        {"transport failure", kKey, {}, true, false, 0, {}, true, QStringLiteral("old"), {QStringLiteral("completion:0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFFileActionsCoreTestSeams::resetSharedState();
        store->secrets.clear();
        auto m = manager();
        m->setSecretToken(QStringLiteral("old"));
        store->secrets[kTokenAccount] = QStringLiteral("old");
        // Drops whatever the set-up has recorded, so that the list holds this check's entries
        // only.
        events.clear();
        if (!c.scripted.isEmpty())
            tree->script(kKeyCheckPath, standin::ScriptedReply{200, c.scripted, {}, 1});
        // Points the passport role at a loopback port where no service is expected to listen, so
        // that the connection fails.
        if (c.passportDown)
            qputenv("HALVERN_HOST_PASSPORT", "http://127.0.0.1:1");
        const int before = requestCount(kKeyCheckPath);
        bool done = false;
        platform::OptionalError error;
        m->verifySecurityKey(c.key, [&](bool ok, const platform::OptionalError &e) {
            events << QStringLiteral("completion:%1").arg(ok ? 1 : 0);
            error = e;
            done = true;
        });
        waitFor(done);
        // Puts the service's own addresses back for the next row. It has to follow the wait, or
        // the request could still reach the running service.
        service.exportEnvironment();
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(m->isVerified(), c.succeeds);
        EXPECT_EQ(requestCount(kKeyCheckPath) - before, c.sends && !c.passportDown ? 1 : 0);
        if (!c.succeeds) {
            ASSERT_TRUE(error.has_value());
            if (c.passportDown) {
                // A transport failure keeps the error domain of the layer it came from; only
                // refusals by the service or the client itself use the manager's domain.
                EXPECT_NE(error->domain, AFSecretFileManagerErrorDomain);
            } else {
                EXPECT_EQ(error->domain, AFSecretFileManagerErrorDomain);
                EXPECT_EQ(error->code, c.code);
                EXPECT_EQ(error->localizedDescription, c.description);
            }
        }
        // The count is asked first because operator[] would create an empty entry for an account
        // that is absent.
        const QString stored = store->secrets.count(kTokenAccount) ? store->secrets[kTokenAccount] : QString();
        // A fresh token cannot be written in the table, so it is checked by its properties:
        // present, different from "old" and the same in memory as in the store.
        if (c.storedToken == QLatin1String("<new>")) {
            EXPECT_FALSE(stored.isEmpty());
            EXPECT_NE(stored, QStringLiteral("old"));
            EXPECT_EQ(m->secretToken(), stored);
        } else {
            // Covers the rows that keep "old" and also the accepted reply without a token, after
            // which the old token must be gone.
            EXPECT_EQ(stored, c.storedToken);
        }
        // The token and the key never reach the preferences file.
        EXPECT_FALSE(defaults().hasKey(QStringLiteral("AFSecretFileToken")));
        const QByteArray file = preferencesFile();
        EXPECT_FALSE(file.contains("AFSecretFileToken"));
        // Every byte array contains the empty one, so without this guard a row that stores no
        // token would fail.
        if (!stored.isEmpty()) {
            EXPECT_FALSE(file.contains(stored.toUtf8()));
        }
    }
}

TEST_F(SecretClientTest, TheKeyCheckSendsTheKeyAsTypedAndTheDeviceName)
{
    auto m = verifiedManager();
    const auto checks = standin::hiddenModeStandin(service).deviceIDs();
    // Reaching a verified manager takes exactly one key check, so there is one recorded device
    // name to compare.
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks.first(), AFSecretFileManager::currentDeviceIdentifier());
    EXPECT_FALSE(checks.first().contains(QLatin1Char(' ')));
    EXPECT_EQ(m->securityKey(), kKey);
    for (const auto &r : service.requests()) {
        if (r.path != kKeyCheckPath)
            continue;
        EXPECT_TRUE(r.header(QStringLiteral("Content-Type")).contains(QStringLiteral("application/json")));
        // The key check is what obtains the token, so this first request goes out without the
        // token header.
        EXPECT_TRUE(r.header(QStringLiteral("X-Secret-Token")).isEmpty());
    }
}

TEST_F(SecretClientTest, NeitherTheKeyNorTheTokenReachesTheLog)
{
    // Turns on debug output of every category, so that the most detailed messages are searched as
    // well.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    QString token;
    QStringList lines;
    {
        // The capture has to exist before the key check runs inside verifiedManager, or the lines
        // most likely to hold the key would be missed.
        tests::LogCapture capture;
        auto m = verifiedManager();
        token = m->secretToken();
        bool done = false;
        // Adds a request made with the token in hand. Its result does not matter here, only what
        // is logged about it.
        m->fetchHiddenFilesWithCompletion([&](const QVariantList &, const platform::OptionalError &) { done = true; });
        waitFor(done);
        lines = capture.messages();
    }
    QLoggingCategory::setFilterRules(QString());
    // Every string contains the empty string, so an empty token would make the search below
    // meaningless.
    ASSERT_FALSE(token.isEmpty());
    // With no captured lines the loop would pass without having looked at anything.
    EXPECT_FALSE(lines.isEmpty()) << "the requests are logged";
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
    }
}

// The pretty name wins unless it is empty or blank: two spaces with the host "box" give "box".
// Inner spaces become underscores, so "build host" gives "build_host", while an apostrophe stays.
// With neither name the result is "macOS".
TEST_F(SecretClientTest, DeviceNamesUseThePrettyNameThenTheHostNameWithUnderscores)
{
    const struct {
        QString pretty, host, expected;
    } cases[] = {
        {QStringLiteral("Alice's Laptop"), QStringLiteral("alice-pc"), QStringLiteral("Alice's_Laptop")},
        {QString(), QStringLiteral("build host"), QStringLiteral("build_host")},
        {QStringLiteral("  "), QStringLiteral("box"), QStringLiteral("box")},
        {QString(), QString(), QStringLiteral("macOS")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AFSecretFileManager::deviceIdentifier(c.pretty, c.host), c.expected) << c.pretty.toStdString();
}

TEST_F(SecretClientTest, StartUpChecksAKeptTokenAndDropsOnlyARefusedOne)
{
    // A real token of the stand-in, from an accepted key check.
    QString token;
    {
        auto m = verifiedManager();
        token = m->secretToken();
        ASSERT_FALSE(token.isEmpty());
    }
    // Only a clear refusal removes the kept token. When the host cannot be reached the token stays
    // for a later try, but the manager remains unverified.
    const struct {
        const char *name;
        QString kept;
        bool myHostDown;
        bool verified;
        bool tokenKept;
    } cases[] = {
        {"accepted", token, false, true, true},
        {"refused", QStringLiteral("stale-token"), false, false, false},
        {"transport failure", token, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFFileActionsCoreTestSeams::resetSharedState();
        // The token has to be in the store before the manager is created, because the start-up
        // check takes it from there.
        store->secrets[kTokenAccount] = c.kept;
        if (c.myHostDown)
            qputenv("HALVERN_HOST_MY", "http://127.0.0.1:1");
        const int before = requestCount(kTokenCheckPath);
        auto m = manager();
        // The check runs by itself; wait until it has been answered (or has failed).
        if (c.myHostDown)
            tests::spinFor(std::chrono::milliseconds(300));
        else {
            ASSERT_TRUE(tests::spinUntil([&] { return requestCount(kTokenCheckPath) > before; }));
        }
        // The count rises when the request arrives, which is before the client has handled the
        // reply; this leaves time for that.
        tests::spinFor(std::chrono::milliseconds(50));
        service.exportEnvironment();
        EXPECT_EQ(m->isVerified(), c.verified);
        EXPECT_EQ(store->secrets.count(kTokenAccount) == 1, c.tokenKept);
        EXPECT_EQ(m->secretToken().isEmpty(), !c.tokenKept);
    }
    for (const auto &r : service.requests())
        if (r.path == kTokenCheckPath) {
            EXPECT_EQ(r.queryValue(QStringLiteral("method")), QStringLiteral("check_secret_token"));
            EXPECT_FALSE(r.header(QStringLiteral("X-Secret-Token")).isEmpty());
        }
}

TEST_F(SecretClientTest, ATokenLeftInThePreferencesMovesIntoTheSecretStore)
{
    // These setters take the value first and the key second. Both values must be in place before
    // the manager is created, since it moves and loads them while starting.
    defaults().setString(QStringLiteral("legacy-token"), QStringLiteral("AFSecretFileToken"));
    defaults().setBool(true, QStringLiteral("AFSecretFileHiddenMode"));
    auto m = manager();
    EXPECT_FALSE(defaults().hasKey(QStringLiteral("AFSecretFileToken")));
    // Read before the event loop runs: the check that follows refuses this token and removes it
    // from the store again.
    EXPECT_EQ(store->secrets[kTokenAccount], QStringLiteral("legacy-token"));
    EXPECT_TRUE(m->isHiddenModeEnabled());
    // The moved token is checked like any other kept one; the stand-in never issued it.
    ASSERT_TRUE(tests::spinUntil([&] { return requestCount(kTokenCheckPath) > 0; }));
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(m->isVerified());
    EXPECT_EQ(store->secrets.count(kTokenAccount), 0u);
}

TEST_F(SecretClientTest, ForgettingTheVerificationClearsTokenKeyAndListButNotHiddenMode)
{
    auto m = verifiedManager();
    bool done = false;
    // Hidden mode is switched on first, so that its survival after the clearing can be seen.
    m->toggleHiddenMode(true, [&](bool ok, const platform::OptionalError &) {
        EXPECT_TRUE(ok);
        done = true;
    });
    waitFor(done);
    // Takes effect before it returns; the checks below run without waiting.
    m->clearSecurityVerification();
    EXPECT_FALSE(m->isVerified());
    EXPECT_TRUE(m->secretToken().isEmpty());
    EXPECT_TRUE(m->securityKey().isEmpty());
    EXPECT_TRUE(m->hiddenFiles().isEmpty());
    EXPECT_TRUE(m->isHiddenModeEnabled());
    EXPECT_EQ(store->secrets.count(kTokenAccount), 0u);
}

} // namespace
} // namespace secrettest
