#include "tests/account_windows/login_window_fixture.h"

#include "account/AFAuthenticationManager.h"
#include "account/windows/AFCountryCodeManager.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "model/AFServiceHosts.h"
#include "platform/cookie_store.h"
#include "platform/standard_paths.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "tests/app/fresh_state.h"
#include "tests/support/main_loop.h"
#include "net/AFNetTestSeams.h"
#include "platform/test_seams.h"
#include "account/AFAccountTestSeams.h"
#include "account/windows/AFAccountWindowsTestSeams.h"
#include "tests/support/refusing_port.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace logintest {

TestBundle::TestBundle(bool withSigVexo)
{
    const QString frameworks = m_dir.path() + QStringLiteral("/Frameworks");
    QDir().mkpath(frameworks);
    QDir().mkpath(m_dir.path() + QStringLiteral("/Resources"));
    if (withSigVexo) {
        const QString target = frameworks + QStringLiteral("/libsigvexo.so");
        // EXPECT and not ASSERT, because ASSERT returns from the function and does not compile in
        // a constructor.
        EXPECT_TRUE(QFile::copy(QStringLiteral(HALVERN_TEST_SIGVEXO), target));
        ::chmod(QFile::encodeName(target).constData(), 0755);
    }
    platform::test_seams::setMainBundlePath(m_dir.path());
}

// The path is cleared while m_dir still exists, since members are destroyed after this body. The
// process is thus not left with a bundle path to a folder that is gone.
TestBundle::~TestBundle() { platform::test_seams::setMainBundlePath(QString()); }

void LoginWindowFixture::SetUp()
{
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    tests::startFromFreshInstall();
    platform::sharedCookieStore()->deleteAllCookies();
    bundle = std::make_unique<TestBundle>();
    AFCryptoUtility::cleanup();
    AFNetTestSeams::restartSharedInstances();
    AFAccountTestSeams::restartSharedInstances();
    AFAccountWindowsTestSeams::resetSharedState();
    AFAccountTestSeams::setRelaunchedFromProcessId(std::nullopt);
    // No process is started. The call is counted and answered with the made-up id 4242, so the
    // code under test carries on as after a successful launch.
    AFAccountTestSeams::setRelaunchLauncher(
        [this](const QString &, const QStringList &, std::optional<platform::Error> *) {
            ++relaunches;
            return std::optional<qint64>(4242);
        });
    // Does nothing, so a requested termination leaves the test process running.
    AFAuthenticationManager::setTerminationHandler([] {});
    AFAccountWindowsTestSeams::setLoginWindowURLOpener([this](const QUrl &url) { openedURLs << url; });
    AFAccountWindowsTestSeams::setLoginWindowScheduler({});
    // A fatal failure in SetUp makes the framework skip the test body. The environment can be
    // exported only once the service is up.
    ASSERT_TRUE(service.start());
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
}

void LoginWindowFixture::TearDown()
{
    // Gives already queued main loop work a chance to run before the instances it may use are
    // replaced.
    tests::spinFor(std::chrono::milliseconds(1));
    AFAccountTestSeams::restartSharedInstances();
    // The launcher and the URL opener capture this, so they must be gone before the fixture is
    // destroyed.
    AFAccountTestSeams::setRelaunchLauncher({});
    AFAuthenticationManager::setTerminationHandler({});
    AFAccountWindowsTestSeams::setLoginWindowURLOpener({});
    AFAccountWindowsTestSeams::setLoginWindowScheduler({});
    AFNetTestSeams::restartSharedInstances();
    bundle.reset();
    service.stop();
}

void LoginWindowFixture::useBundle(bool withSigVexo)
{
    // The old bundle must go first. Assigning directly would build the new one, set its path, and
    // then run the old destructor, which clears that path again.
    bundle.reset();
    bundle = std::make_unique<TestBundle>(withSigVexo);
    AFCryptoUtility::cleanup();
    AFNetTestSeams::restartSharedInstances();
    AFAccountTestSeams::restartSharedInstances();
}

std::unique_ptr<AFLoginWindowController> LoginWindowFixture::makeWindow()
{
    auto window = std::make_unique<AFLoginWindowController>();
    // The tab switcher is built on the main queue after construction.
    EXPECT_TRUE(tests::spinUntil([&] { return window->qrCodeTabButton() && window->qrCodeTabButton()->parent() == window->contentView(); }));
    // The entrance animation has ended (the form side slides in 0.2 s after construction).
    EXPECT_TRUE(tests::spinUntil([&] {
        auto atRest = [](QWidget *view) {
            platform::ui::Layer *layer = platform::ui::Layer::existing(view);
            // A view that has no layer yet counts as not at rest, so the wait goes on until the
            // layer exists and has reached its final values.
            return layer && layer->opacity() == 1.0 && layer->translation().isNull();
        };
        platform::ui::Layer *card = platform::ui::Layer::existing(window->mainContentView());
        return card && card->opacity() == 1.0 && card->scale() == 1.0 && atRest(window->rightContentView())
               && atRest(window->leftDecorationView());
    }));
    return window;
}

// Matches the end of the path, so a suffix "/b" counts "/a/b" but not "/b/c". Requests are counted
// from the service's whole list, not from the last call.
int LoginWindowFixture::requestCount(const QString &pathSuffix) const
{
    int count = 0;
    for (const auto &request : service.requests())
        count += request.path.endsWith(pathSuffix) ? 1 : 0;
    return count;
}

void OfflineLoginWindowFixture::SetUp()
{
    // Must run first, because it exports the addresses of the working service, and the loop below
    // replaces them for every role.
    LoginWindowFixture::SetUp();
    // A port where connections are refused.
    ASSERT_NE(dead.port(), 0);
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles())
        qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(), dead.url().toUtf8());
}

} // namespace logintest
