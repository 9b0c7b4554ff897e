/*
 * Builds the fixture for image cache tests and a hand-driven replacement for the UI kit's delayed
 * main-queue work. SetUp resets shared state, starts the local servers, points the service
 * addresses at them and signs in a user; TearDown undoes the shared parts. Tests add pictures,
 * form their addresses, then load with recorder and waitFor.
 */
#include "tests/ui/image_cache_fixture.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "platform/user_defaults.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "ui/AFUIKitTestSeams.h"
#include "net/AFNetTestSeams.h"
#include "platform/test_seams.h"
#include "app/AFAppTestSeams.h"

namespace uitest {

ManualScheduler::ManualScheduler()
{
    // The hook captures this, so the scheduler must stay at one address while installed; the
    // destructor replaces the hook with an empty one.
    AFUIKitTestSeams::setMainQueueScheduler([this](std::chrono::milliseconds delay, std::function<void()> work) {
        m_steps.push_back({delay, std::move(work)});
    });
}

ManualScheduler::~ManualScheduler() { AFUIKitTestSeams::setMainQueueScheduler({}); }

void ManualScheduler::runAll()
{
    // A step may schedule another, which grows m_steps and can move its storage. Hence the index,
    // the size read anew on each turn, and the work moved to a local before it runs.
    for (size_t i = 0; i < m_steps.size(); ++i) {
        std::function<void()> work = std::move(m_steps[i].work);
        if (work)
            work();
    }
}

void ImageCacheTest::SetUp()
{
    tests::spinFor(std::chrono::milliseconds(1));
    AFUIKitTestSeams::resetSharedState();
    AFNetTestSeams::restartSharedInstances();
    AFAppTestSeams::resetSharedState();
    platform::test_seams::restartSharedInstances();
    tests::TempHome::reset();
    // A failed start ends SetUp and skips the test body, but TearDown still runs. The servers must
    // be up before their base addresses are read below.
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(images.start());
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles())
        qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(),
                service.baseUrl(AFServiceHosts::roleName(role)).toString().toUtf8());
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    platform::sharedCookieStore()->deleteAllCookies();
    tree = standin::RemoteTree::of(service);

    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("42"));
    user->setCookie(QStringLiteral("UID=42_a1; CID=c1; SEID=s1; KID=k1"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
}

void ImageCacheTest::TearDown()
{
    // Environment variables and shared instances outlive the fixture object, so they are put back
    // here for the next test.
    AFUIKitTestSeams::resetSharedState();
    AFNetTestSeams::restartSharedInstances();
    AFNetworkManager::setSessionSignOutHandler(nullptr);
    AFAppTestSeams::resetSharedState();
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles())
        qunsetenv(AFServiceHosts::environmentVariable(role).toLatin1().constData());
    qunsetenv("HALVERN_SERVICE_DOMAIN");
    platform::test_seams::restartSharedInstances();
    tests::TempHome::reset();
}

QString ImageCacheTest::addPicture(const QString &name)
{
    const QString id = tree->addFile(QStringLiteral("0"), name, 1000);
    return tree->entry(id)->sha1;
}

QString ImageCacheTest::thumbnailURL(const QString &sha1, const QString &signature) const
{
    // For a SHA-1 starting ABCDE the path is /thumb/A/BC/DE/, then the whole SHA-1 and _100. The
    // fixed t means that equal arguments give equal addresses.
    return serviceAddress(QStringLiteral("/thumb/%1/%2/%3/%4_100?s=%5&t=1700000000")
                              .arg(sha1.mid(0, 1), sha1.mid(1, 2), sha1.mid(3, 2), sha1, signature));
}

QString ImageCacheTest::serviceAddress(const QString &path) const
{
    return service.baseUrl(QStringLiteral("thumb")).toString() + path;
}

QList<standin::RecordedRequest> ImageCacheTest::thumbnailRequests() const
{
    QList<standin::RecordedRequest> out;
    for (const standin::RecordedRequest &request : service.requests()) {
        if (request.role == QLatin1String("thumb") && request.path.startsWith(QLatin1String("/thumb/")))
            out << request;
    }
    return out;
}

AFImageCacheCompletion ImageCacheTest::recorder(Load &load)
{
    // Counting calls apart from done lets a test notice a completion that ran twice.
    return [&load](const QImage &image, bool fromDisk, const platform::OptionalError &error) {
        ++load.calls;
        load.done = true;
        load.onMain = platform::isMainThread();
        load.image = image;
        load.fromDisk = fromDisk;
        load.error = error;
    };
}

bool ImageCacheTest::waitFor(const Load &load)
{
    // Gives false after 20 seconds. A Load that is already done returns true, so use a fresh one
    // for a second load.
    return tests::spinUntil([&] { return load.done; }, std::chrono::seconds(20));
}

void ImageCacheTest::drainDisk() { manager()->diskQueue()->waitUntilAllOperationsAreFinished(); }

} // namespace uitest
