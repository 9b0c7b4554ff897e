#include "tests/upload/upload_test_support.h"

#include "app/AFDataCenter.h"
#include "files/AFFileOperationManager.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "tests/app/fresh_state.h"
#include "tests/support/main_loop.h"
#include "tools/standin/codec.h"
#include "tools/standin/endpoints_auth.h"
#include "upload/AFUploadEngine.h"
#include "net/AFNetTestSeams.h"
#include "files/AFFilesTestSeams.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace uploadtest {

namespace {
std::mutex &resultMutex()
{
    // One lock serves the results of every type; a function-local static is initialised once, even
    // when threads race to the first call.
    static std::mutex mutex;
    return mutex;
}

template <typename Result>
bool waitForResult(const std::shared_ptr<Result> &result)
{
    // Spinning rather than blocking keeps the main loop delivering replies. The lock is held just
    // for the read of done, so a completion on another thread can get in between two checks.
    return tests::spinUntil([&] {
        std::lock_guard lock(resultMutex());
        return result->done;
    }, std::chrono::seconds(20));
}

template <typename Result>
int settled(const std::shared_ptr<Result> &result)
{
    // The extra 100 ms give a second, unwanted call of the completion time to arrive; a test that
    // expects one call then sees 2 here.
    tests::spinFor(std::chrono::milliseconds(100));
    std::lock_guard lock(resultMutex());
    return result->calls;
}
} // namespace

void UploadServiceTest::SetUp()
{
    // Comes first because it empties the home, where the service then creates its data folder.
    tests::startFromFreshInstall();
    m_files = std::make_unique<QTemporaryDir>();
    m_service = std::make_unique<standin::VexoService>();
    ASSERT_TRUE(m_service->start());
    m_service->exportEnvironment();
    upload().exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    platform::sharedCookieStore()->deleteAllCookies();
    AFNetTestSeams::setTrustedCertificates({upload().authorityPem()});
    AFUploadEngineStartFresh();
    AFFilesTestSeams::resetSharedState();
    // Needs m_files, whose path it uses to name a folder without libraries.
    useEcVexo(false);
    m_tree = standin::RemoteTree::of(*m_service);
    // Last, because the session is opened on the running service and the user is stored in shared
    // state that the resets above must not touch afterwards.
    signIn();
}

void UploadServiceTest::TearDown()
{
    // Let replies still queued for the main loop arrive before the instances go.
    tests::spinFor(std::chrono::milliseconds(1));
    AFNetTestSeams::resetSharedState();
    AFUploadEngineStartFresh();
    AFFilesTestSeams::resetSharedState();
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    qunsetenv("HALVERN_HOST_MAP");
    // Unloads after the variable is cleared, so no library picked by this test stays loaded for
    // the next one.
    AFCryptoUtility::cleanup();
    m_service.reset();
    m_files.reset();
    tests::startFromFreshInstall();
}

void UploadServiceTest::signIn()
{
    userID = standin::AuthStandin::demoUser().userID;
    cookie = standin::authStandin(*m_service).openSession(userID);
    ASSERT_FALSE(cookie.isEmpty());
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(userID);
    user->setCookie(cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
}

void UploadServiceTest::signOut() { AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr); }

void UploadServiceTest::useEcVexo(bool enabled)
{
    if (enabled)
        qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
    else
        qputenv("HALVERN_DEV_FRAMEWORKS_DIR", m_files->path().toUtf8() + "/no-libraries");
    // Drops whatever an earlier call loaded, so the initialisation below has to look in the folder
    // just set; its result must equal enabled, which also proves that no library turned up from
    // elsewhere.
    AFCryptoUtility::cleanup();
    ASSERT_EQ(AFCryptoUtility::initializeCryptoLibraries(), enabled);
}

QList<standin::RecordedRequest> UploadServiceTest::requests(const QString &role, const QString &path) const
{
    QList<standin::RecordedRequest> all = m_service->requests();
    QList<standin::RecordedRequest> out;
    for (const auto &r : all) {
        // An empty path matches each request of the role; the order of the service's list is kept.
        if (r.role == role && (path.isEmpty() || r.path == path))
            out << r;
    }
    return out;
}

QByteArray UploadServiceTest::plainBody(const standin::RecordedRequest &request)
{
    // The k_ec query item marks an encoded body; without it the bytes are returned as they came. A
    // body that fails to decode gives an empty array, the same as an empty body.
    if (!request.query.hasQueryItem(QStringLiteral("k_ec")))
        return request.body;
    const std::optional<std::string> plain = standin::codec::ecDecode(request.body.toStdString());
    return plain ? QByteArray::fromStdString(*plain) : QByteArray();
}

QString UploadServiceTest::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_files->path() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QString UploadServiceTest::sha1Of(const QByteArray &bytes)
{
    // toHex gives lower-case digits, hence the toUpper.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
}

AFVexoUploadAPI::ReplyCompletion into(const std::shared_ptr<ReplyResult> &result)
{
    return [result](const std::optional<QVariantMap> &value, const platform::OptionalError &error) {
        // The fields are written together under the lock, so a waiter that sees done also sees the
        // value and error of that call. A repeated call overwrites them and raises calls. The
        // lambda shares ownership of the result, which stays valid even if the test has stopped
        // waiting.
        std::lock_guard lock(resultMutex());
        result->value = value;
        result->error = error;
        ++result->calls;
        result->done = true;
    };
}

AFVexoUploadAPI::TextCompletion into(const std::shared_ptr<TextResult> &result)
{
    return [result](const std::optional<QString> &value, const platform::OptionalError &error) {
        std::lock_guard lock(resultMutex());
        result->value = value;
        result->error = error;
        ++result->calls;
        result->done = true;
    };
}

AFVexoUploadAPI::SuccessCompletion into(const std::shared_ptr<SuccessResult> &result)
{
    return [result](bool success, const platform::OptionalError &error) {
        std::lock_guard lock(resultMutex());
        result->success = success;
        result->error = error;
        ++result->calls;
        result->done = true;
    };
}

bool waitFor(const std::shared_ptr<ReplyResult> &result) { return waitForResult(result); }
bool waitFor(const std::shared_ptr<TextResult> &result) { return waitForResult(result); }
bool waitFor(const std::shared_ptr<SuccessResult> &result) { return waitForResult(result); }
int settledCalls(const std::shared_ptr<ReplyResult> &result) { return settled(result); }
int settledCalls(const std::shared_ptr<TextResult> &result) { return settled(result); }
int settledCalls(const std::shared_ptr<SuccessResult> &result) { return settled(result); }

QString describe(const platform::OptionalError &error)
{
    if (!error)
        return QStringLiteral("no error");
    // Gives domain, code and description separated by spaces, for use in failure messages.
    return QStringLiteral("%1 %2 %3").arg(error->domain).arg(error->code).arg(error->localizedDescription);
}

} // namespace uploadtest
