#pragma once

#include "account/AFAuthenticationManager.h"
#include "model/AFUserInfo.h"
#include "tests/support/stub_server.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace authtest {

// A bundle of the test's own with the real libsigvexo (and, when asked, the stand-in libecvexo)
// in its Frameworks folder; it is the main bundle while it lives.
class TestBundle {
public:
    explicit TestBundle(bool withSigVexo = true, bool withEcVexo = false);
    ~TestBundle();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// What a user completion received.
struct UserResult {
    int calls = 0;
    AFUserInfoPtr user;
    platform::OptionalError error;
    bool done() const { return calls > 0; }
};
AFAuthenticationManager::UserCompletion recordInto(const std::shared_ptr<UserResult> &result);

// Collects the notifications of one name while it lives.
class NotificationLog {
public:
    explicit NotificationLog(const QString &name);
    ~NotificationLog();
    int count() const { return int(m_userInfos.size()); }
    const QList<QVariantMap> &userInfos() const { return m_userInfos; }
    const QList<const void *> &objects() const { return m_objects; }

private:
    quint64 m_token = 0;
    QList<QVariantMap> m_userInfos;
    QList<const void *> m_objects;
};

// Fresh preferences, client and manager for every test; relaunches are recorded instead of
// started, the poll runs every 20 ms.
class AuthTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<AFAuthenticationManager> auth() { return AFAuthenticationManager::sharedManager(); }
    // Waits for the completion and returns what it received.
    std::shared_ptr<UserResult> waitFor(const std::shared_ptr<UserResult> &result);
    // Waits until every request the client has started is answered: after that, the server has
    // seen all of them, however slowly a loaded machine delivered them.
    bool waitForIdleClient();
    // Drops the manager and the client, as a new process would start from the stored state.
    void restartProcess();
    // Replaces the test's bundle and reloads the libraries from it.
    void useBundle(bool withSigVexo, bool withEcVexo);

    std::unique_ptr<TestBundle> bundle;
    QList<QPair<QString, QStringList>> launches;
    int terminations = 0;
};

// Against the stand-in service on 127.0.0.1.
class StandinAuthTest : public AuthTest {
protected:
    void SetUp() override;
    standin::AuthStandin &standin() { return standin::authStandin(service); }
    standin::VexoService service;
};

// Against scripted replies; host roles live under "/<role>".
class StubAuthTest : public AuthTest {
protected:
    void SetUp() override;
    static QString at(const QString &role, const QString &path) { return QLatin1Char('/') + role + path; }
    tests::StubServer server;
};

QString loginReplyJson(const QString &userID, const QString &uid = QStringLiteral("1001_A1_1700000000"));

} // namespace authtest
