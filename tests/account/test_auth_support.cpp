/*
 * Builds the surroundings in which the login tests run and takes them down again. A temporary
 * bundle supplies the signing libraries, and the shared client and manager are restarted after it
 * is in place. The seams for relaunching and terminating are replaced by recorders that write into
 * the fixture, so TearDown has to remove them before the fixture goes. The derived fixtures run
 * the common setup first and then point the client at a server through environment variables.
 * Completions and notifications are recorded into plain objects that the tests inspect.
 */
#include "tests/account/test_auth_support.h"

#include "account/AFAutoLoginManager.h"
#include "model/AFConstants.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "model/AFServiceHosts.h"
#include "platform/cookie_store.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/url_session.h"
#include "tests/app/fresh_state.h"
#include "tests/support/main_loop.h"
#include "net/AFNetTestSeams.h"
#include "platform/test_seams.h"
#include "app/AFAppTestSeams.h"
#include "account/AFAccountTestSeams.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace authtest {

namespace {
// A void function of its own because ASSERT_TRUE returns from the function it stands in, which a
// constructor does not allow. A failed copy is reported, but the constructor carries on.
void copyLibrary(const QString &from, const QString &to)
{
    ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(from);
    ::chmod(QFile::encodeName(to).constData(), 0755);
}
} // namespace

TestBundle::TestBundle(bool withSigVexo, bool withEcVexo)
{
    const QString frameworks = m_dir.path() + QStringLiteral("/Frameworks");
    QDir().mkpath(frameworks);
    ::chmod(QFile::encodeName(frameworks).constData(), 0755);
    if (withSigVexo)
        copyLibrary(QStringLiteral(HALVERN_TEST_SIGVEXO), frameworks + QStringLiteral("/libsigvexo.so"));
    if (withEcVexo)
        copyLibrary(QStringLiteral(HALVERN_TEST_ECVEXO), frameworks + QStringLiteral("/libecvexo.so"));
    // Set last, when the folder and its libraries are in place.
    platform::test_seams::setMainBundlePath(m_dir.path());
}

// Runs before m_dir is destroyed, so the override is gone before the folder is deleted.
TestBundle::~TestBundle() { platform::test_seams::setMainBundlePath(QString()); }

// The completion shares ownership of the result, so one that arrives late still has a valid object
// to write to. A repeated call raises calls and replaces the earlier user and error.
AFAuthenticationManager::UserCompletion recordInto(const std::shared_ptr<UserResult> &result)
{
    return [result](const AFUserInfoPtr &user, const platform::OptionalError &error) {
        ++result->calls;
        result->user = user;
        result->error = error;
    };
}

NotificationLog::NotificationLog(const QString &name)
{
    // The observer holds this object's address, so the destructor has to remove it by its token.
    m_token = platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, nullptr, [this](const platform::Notification &n) {
            m_userInfos << n.userInfo;
            m_objects << n.object;
        });
}

NotificationLog::~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

void AuthTest::SetUp()
{
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    tests::startFromFreshInstall();
    platform::sharedCookieStore()->deleteAllCookies();
    bundle = std::make_unique<TestBundle>();
    // Done after the new bundle has become the main bundle, so that what is loaded next comes from
    // it.
    AFCryptoUtility::cleanup();
    AFNetTestSeams::restartSharedInstances();
    AFAccountTestSeams::restartSharedInstances();
    AFAccountTestSeams::setQRCodePollInterval(std::chrono::milliseconds(20));
    AFAccountTestSeams::setRelaunchedFromProcessId(std::nullopt);
    // Reports success with a made-up process id, so the caller goes on as if the relaunch had
    // worked.
    AFAccountTestSeams::setRelaunchLauncher(
        [this](const QString &program, const QStringList &arguments, std::optional<platform::Error> *) {
            launches.append({program, arguments});
            return std::optional<qint64>(4242);
        });
    AFAuthenticationManager::setTerminationHandler([this] { ++terminations; });
}

void AuthTest::TearDown()
{
    // The instances go first, while the bundle they worked with still exists; the handlers that
    // point into this fixture are cleared next.
    AFAccountTestSeams::restartSharedInstances();
    AFAccountTestSeams::setRelaunchLauncher({});
    AFAuthenticationManager::setTerminationHandler({});
    AFAccountTestSeams::setRelaunchedFromProcessId(std::nullopt);
    AFNetTestSeams::restartSharedInstances();
    bundle.reset();
    tests::startFromFreshInstall();
}

std::shared_ptr<UserResult> AuthTest::waitFor(const std::shared_ptr<UserResult> &result)
{
    // On a timeout the test fails but the result is still returned, with calls at 0 and no user.
    EXPECT_TRUE(tests::spinUntil([&] { return result->done(); }, std::chrono::seconds(20)));
    return result;
}

bool AuthTest::waitForIdleClient()
{
    return tests::spinUntil(
        [] {
            // A client without a session has nothing under way and counts as idle.
            const std::shared_ptr<platform::URLSession> session = AFNetworkManager::sharedManager()->session();
            return !session || session->allTasks().isEmpty();
        },
        std::chrono::seconds(20));
}

void AuthTest::restartProcess()
{
    // Gives events that are already queued a chance to run before the instances are dropped.
    // Preferences and bundle stay; cookies are removed, so a later sign-in has to come from stored
    // state.
    tests::spinFor(std::chrono::milliseconds(1));
    AFAccountTestSeams::restartSharedInstances();
    AFNetTestSeams::restartSharedInstances();
    AFAppTestSeams::resetSharedState();
    AFAccountTestSeams::restartSharedInstances();
    platform::sharedCookieStore()->deleteAllCookies();
}

void AuthTest::useBundle(bool withSigVexo, bool withEcVexo)
{
    bundle.reset(); // before the new one: the old one clears the main-bundle override as it goes
    bundle = std::make_unique<TestBundle>(withSigVexo, withEcVexo);
    AFCryptoUtility::cleanup();
    AFNetTestSeams::restartSharedInstances();
    AFAccountTestSeams::restartSharedInstances();
}

void StandinAuthTest::SetUp()
{
    AuthTest::SetUp();
    // The service must be running before its addresses are exported.
    ASSERT_TRUE(service.start());
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
}

void StubAuthTest::SetUp()
{
    AuthTest::SetUp();
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles()) {
        // Gives each role its own path on the one stub server, the same "/<role>" prefix that at()
        // builds.
        const QString base = server.baseUrl().toString() + QLatin1Char('/') + AFServiceHosts::roleName(role);
        qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(), base.toUtf8());
    }
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
}

// userID is inserted without quotes and must be a JSON value itself: 42 becomes a number, while a
// string has to bring its quotes. uid is quoted here.
QString loginReplyJson(const QString &userID, const QString &uid)
{
    return QStringLiteral(R"({"state":1,"data":{"user_id":%1,"user_name":"someone","cookie":)"
                          R"({"UID":"%2","SEID":"seid-secret-value","CID":"cid-value","KID":"kid-value"}}})")
        .arg(userID, uid);
}

} // namespace authtest
