/*
 * Checks how the credential manager splits what it remembers: the account and the remember choice
 * go to the preferences, the password to a secret store. The first fixture wipes the saved state,
 * hands its own in-memory store to the account code and only then asks for the shared manager, so
 * a test can compare the manager's answers with the raw store and the raw preferences. The last
 * fixture repeats the round trip with the keychain-backed store, for which a session bus and a
 * secret service must be reachable.
 */
#include "account/AFCredentialManager.h"
#include "account/AFKeychainSecretStore.h"
#include "account/AFSecretStore.h"
#include "model/AFConstants.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/memory_secret_store.h"
#include "account/AFAccountTestSeams.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

platform::UserDefaults &credentialPrefs()
{
    return platform::UserDefaults::standardUserDefaults();
}

using tests::MemorySecretStore;

// Synchronizing first puts pending values on disk, so the bytes read here include what the manager
// has just saved. A file that cannot be opened gives empty bytes rather than an error.
QByteArray preferencesFileBytes()
{
    credentialPrefs().synchronize();
    QFile file(platform::UserDefaults::standardFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CredentialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        store = std::make_shared<MemorySecretStore>();
        AFAccountTestSeams::useSecretStore(store);
        manager = AFCredentialManager::sharedManager();
    }
    void TearDown() override { tests::startFromFreshInstall(); }

    std::shared_ptr<MemorySecretStore> store;
    std::shared_ptr<AFCredentialManager> manager;
};

TEST_F(CredentialTest, PasswordGoesToTheSecretStoreNotThePreferences)
{
    // Lengths of 11 and 16 characters, seven Chinese characters that take 21 bytes in UTF-8, and
    // an empty text. The last one is empty but not null, which is the difference between a
    // password that is saved and one that is refused.
    const QStringList passwords = {QStringLiteral("pw-11chars!"), QStringLiteral("sixteen-chars-pw"),
                                   QStringLiteral("密码很长的中文"), QStringLiteral("")};
    for (const QString &password : passwords) {
        SCOPED_TRACE(password.toStdString());
        tests::LogCapture log;
        manager->saveCredentialsWithAccount(QStringLiteral("13800000000"), password);
        EXPECT_EQ(manager->getSavedAccount(), QStringLiteral("13800000000"));
        EXPECT_EQ(manager->getSavedPassword(), std::optional<QString>(password));
        EXPECT_TRUE(manager->hasStoredCredentials()); // an empty password counts as a value
        EXPECT_EQ(store->secrets.at(QStringLiteral("13800000000")), password);
        EXPECT_FALSE(credentialPrefs().hasKey(AFCredentialKeyPassword));
        // An empty byte array is found in any content, so searching for an empty password would
        // fail the check without a leak.
        if (!password.isEmpty()) {
            EXPECT_FALSE(preferencesFileBytes().contains(password.toUtf8()));
            EXPECT_FALSE(log.contains(password));
        }
    }
}

TEST_F(CredentialTest, MissingAccountOrPasswordChangesNothing)
{
    manager->saveCredentialsWithAccount(QStringLiteral("a"), QStringLiteral("p"));
    // A null account or a null password makes the whole save a no-op: b does not become the
    // account even though its name was given, and the pair a and p stays.
    manager->saveCredentialsWithAccount(QString(), QStringLiteral("other"));
    manager->saveCredentialsWithAccount(QStringLiteral("b"), QString());
    EXPECT_EQ(manager->getSavedAccount(), QStringLiteral("a"));
    EXPECT_EQ(manager->getSavedPassword(), std::optional<QString>(QStringLiteral("p")));
    EXPECT_EQ(store->secrets.size(), 1u);
}

TEST_F(CredentialTest, AnotherAccountReplacesTheFirstOnesSecret)
{
    manager->saveCredentialsWithAccount(QStringLiteral("first"), QStringLiteral("p1"));
    manager->saveCredentialsWithAccount(QStringLiteral("second"), QStringLiteral("p2"));
    // Secrets are keyed by account, so p2 does not overwrite p1 by itself; the previous account's
    // entry has to be removed, or the old password would stay behind.
    EXPECT_EQ(store->secrets.count(QStringLiteral("first")), 0u);
    EXPECT_EQ(manager->getSavedPassword(), std::optional<QString>(QStringLiteral("p2")));
}

TEST_F(CredentialTest, RememberOffClearsAccountAndPasswordButKeepsTheChoice)
{
    EXPECT_FALSE(manager->shouldRememberPassword());
    manager->setRememberPassword(true);
    manager->saveCredentialsWithAccount(QStringLiteral("a"), QStringLiteral("p"));
    EXPECT_TRUE(manager->shouldRememberPassword());

    manager->setRememberPassword(false);
    // The choice is stored as an explicit false and its key stays, unlike the account key, which
    // is removed.
    EXPECT_TRUE(credentialPrefs().hasKey(AFCredentialKeyRemember));
    EXPECT_FALSE(manager->shouldRememberPassword());
    EXPECT_FALSE(credentialPrefs().hasKey(AFCredentialKeyAccount));
    EXPECT_TRUE(store->secrets.empty());
    EXPECT_FALSE(manager->hasStoredCredentials());
    EXPECT_TRUE(manager->getSavedAccount().isNull());
    EXPECT_EQ(manager->getSavedPassword(), std::nullopt);
}

TEST_F(CredentialTest, ClearCredentialsKeepsTheChoice)
{
    manager->setRememberPassword(true);
    manager->saveCredentialsWithAccount(QStringLiteral("a"), QStringLiteral("p"));
    manager->clearCredentials();
    EXPECT_TRUE(manager->shouldRememberPassword());
    EXPECT_FALSE(manager->hasStoredCredentials());
    EXPECT_TRUE(store->secrets.empty());
}

TEST_F(CredentialTest, WithoutASecretServiceThePasswordIsNotRemembered)
{
    manager->saveCredentialsWithAccount(QStringLiteral("a"), QStringLiteral("p"));
    // The first save succeeded, so p was in the store before it became unavailable. The second
    // save still records the account, yet neither the new nor the earlier password may come back.
    store->available = false;
    manager->saveCredentialsWithAccount(QStringLiteral("a"), QStringLiteral("new-password"));
    EXPECT_EQ(manager->getSavedAccount(), QStringLiteral("a"));
    EXPECT_EQ(manager->getSavedPassword(), std::nullopt);
    EXPECT_FALSE(manager->hasStoredCredentials());
    EXPECT_FALSE(preferencesFileBytes().contains("new-password"));
}

TEST_F(CredentialTest, APasswordLeftInThePreferencesIsRemovedAtStart)
{
    credentialPrefs().setString(QStringLiteral("bGNhFHG9FDQroSfkqrEfhNH="), AFCredentialKeyPassword);
    credentialPrefs().setString(QStringLiteral("old-account"), AFCredentialKeyAccount);
    // SetUp created a manager before these two values were written, so the store is installed
    // again to get one whose start sees them.
    AFAccountTestSeams::useSecretStore(store);
    const auto fresh = AFCredentialManager::sharedManager();
    EXPECT_FALSE(credentialPrefs().hasKey(AFCredentialKeyPassword));
    EXPECT_EQ(fresh->getSavedAccount(), QStringLiteral("old-account"));
    EXPECT_FALSE(fresh->hasStoredCredentials());
}

TEST_F(CredentialTest, SharedManagerIsCreatedOnceUnderConcurrency)
{
    AFAccountTestSeams::useSecretStore(store);
    // Sized up front so that each thread writes its own element and nothing reallocates; no lock
    // is needed, because the elements are read after the joins.
    std::vector<std::shared_ptr<AFCredentialManager>> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = AFCredentialManager::sharedManager(); });
    for (auto &t : threads)
        t.join();
    for (const auto &m : seen)
        EXPECT_EQ(m, seen.front());
}

// ---- Against a real secret service --------------------------------------------------------------
// Runs when a session bus with a secret service is reachable (see the CredentialKeychain entry of
// tests/account/CMakeLists.txt, which starts one); skipped otherwise.
class CredentialKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        // The CTest entry that starts a secret service sets HALVERN_REQUIRE_SECRET_SERVICE: there a
        // missing service is a failure, not a reason to skip.
        const bool required = !qEnvironmentVariableIsEmpty("HALVERN_REQUIRE_SECRET_SERVICE");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            // Both FAIL and GTEST_SKIP return from SetUp, and the test body is then not run, so it
            // does not meet a null keychain.
            if (required)
                FAIL() << "no session bus";
            GTEST_SKIP() << "no session bus";
        }
        // A random service name for each test keeps its entries apart from those of other runs.
        keychain = std::make_shared<AFKeychainSecretStore>(
            QStringLiteral("com.vexo.Halvern-MacOS.test-%1").arg(QUuid::createUuid().toString(QUuid::Id128)),
            std::chrono::seconds(5));
        if (!keychain->isAvailable()) {
            if (required)
                FAIL() << "no secret service on the session bus";
            GTEST_SKIP() << "no secret service on the session bus";
        }
    }
    void TearDown() override { tests::startFromFreshInstall(); }
    std::shared_ptr<AFKeychainSecretStore> keychain;
};

TEST_F(CredentialKeychainTest, PasswordRoundTripsThroughTheSecretService)
{
    AFAccountTestSeams::useSecretStore(keychain);
    const auto manager = AFCredentialManager::sharedManager();
    manager->setRememberPassword(true);
    manager->saveCredentialsWithAccount(QStringLiteral("keychain-user"), QStringLiteral("s3cret-密码"));
    EXPECT_EQ(manager->getSavedPassword(), std::optional<QString>(QStringLiteral("s3cret-密码")));
    EXPECT_TRUE(manager->hasStoredCredentials());
    EXPECT_FALSE(preferencesFileBytes().contains(QStringLiteral("s3cret").toUtf8()));

    // Read from another thread: the job runs on the main loop, so spin it while waiting.
    std::optional<QString> fromThread;
    // Only the flag is atomic: the result is written before the thread ends and read after the
    // join, which orders the two accesses.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        fromThread = keychain->readSecret(QStringLiteral("keychain-user"));
        done = true;
    });
    // Joining straight away would block the main loop that the read depends on, so the join comes
    // after this wait.
    EXPECT_TRUE(tests::spinUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(fromThread, std::optional<QString>(QStringLiteral("s3cret-密码")));

    manager->setRememberPassword(false);
    EXPECT_EQ(keychain->readSecret(QStringLiteral("keychain-user")), std::nullopt);
    EXPECT_FALSE(manager->hasStoredCredentials());
}

} // namespace
