#include "tests/files/files_test_support.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "net/AFNetworkManager.h"
#include "model/AFServiceHosts.h"
#include "platform/cookie_store.h"
#include "platform/notification_center.h"
#include "tests/app/fresh_state.h"
#include "tests/support/temp_home.h"
#include "net/AFNetTestSeams.h"
#include "files/AFFilesTestSeams.h"

namespace filestest {

namespace {

standin::VexoService::Options serviceOptions(const QTemporaryDir &folder)
{
    standin::VexoService::Options options;
    options.dataFolder = folder.path();
    return options;
}

} // namespace

// The folder member is declared before the service, so it already exists when the service's
// options take its path.
FilesServiceTest::FilesServiceTest()
    : m_serviceData(tests::TempHome::path() + QStringLiteral("-standin-XXXXXX")), service(serviceOptions(m_serviceData))
{
}

void FilesServiceTest::SetUp()
{
    tests::startFromFreshInstall();
    ASSERT_TRUE(service.start());
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles()) {
        const QString name = AFServiceHosts::roleName(role);
        qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(),
                service.baseUrl(name).toString().toUtf8());
    }
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    platform::sharedCookieStore()->deleteAllCookies();
    m_tree = standin::RemoteTree::of(service);
    signIn();
}

void FilesServiceTest::TearDown()
{
    AFNetTestSeams::restartSharedInstances();
    AFFilesTestSeams::resetSharedState();
    tests::startFromFreshInstall();
}

void FilesServiceTest::signIn(const QString &userID, const QString &cookie)
{
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(userID);
    user->setCookie(cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
}

void FilesServiceTest::signOut() { AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr); }

QList<standin::RecordedRequest> FilesServiceTest::requests(const QString &role, const QString &path) const
{
    QList<standin::RecordedRequest> out;
    for (const auto &r : service.requests()) {
        if (r.role == role && r.path == path)
            out << r;
    }
    return out;
}

QString FilesServiceTest::rawQuery(const standin::RecordedRequest &request)
{
    // Keeps the percent escapes, so that tests can check the encoding itself.
    return request.query.query(QUrl::FullyEncoded);
}

FileListNotifications::FileListNotifications()
{
    m_token = platform::NotificationCenter::defaultCenter().addObserver(
        AFFileListDidUpdateNotification, nullptr, nullptr, [this](const platform::Notification &n) {
            m_directories << n.userInfo.value(QStringLiteral("directoryID")).toString();
        });
}

// The observer's callback writes through this, so it must be removed before the object goes.
FileListNotifications::~FileListNotifications() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

QStringList names(const AFFileNodeList &nodes)
{
    QStringList out;
    // A null entry becomes visible text, so the result keeps the length and order of the input.
    for (const auto &n : nodes)
        out << (n ? n->fileName() : QStringLiteral("<null>"));
    return out;
}

} // namespace filestest
