// What a download sends (address, headers, cookies per host) and a pause while the file is checked.
#include "tests/transfer/download_fixture.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "tests/support/main_loop.h"

#include <QFileInfo>

namespace tests {
namespace {

// The three bytes over 3 MiB make the size odd, so two ranges cannot be equal: 3145731 / 2 is
// 1572865 with one byte left over.
constexpr qint64 kSize = 3 * 1024 * 1024 + 3;

// Builds one operation per address without running it, then reads its request URL and headers.
// Each row states both what must be sent and what must stay out, so a cookie that leaks fails as
// surely as one that is missing.
TEST_F(DownloadOperationTest, CookiesGoOnlyWhereTheyBelong)
{
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("42"));
    user->setCookie(QStringLiteral("UID=42_a1; CID=c1; SEID=s1; KID=k1"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    // The rows are built from the configured service domain, so they follow it if it changes.
    const QString domain = AFServiceHosts::serviceDomain();
    const QString standinOrigin = service.baseUrl(QStringLiteral("download")).toString();

    platform::HTTPCookie serviceCookie;
    serviceCookie.name = QStringLiteral("dl_sign");
    serviceCookie.value = QStringLiteral("s");
    serviceCookie.domain = QLatin1Char('.') + domain;
    serviceCookie.secure = true;
    platform::HTTPCookie hostCookie;
    hostCookie.name = QStringLiteral("dl_token");
    hostCookie.value = QStringLiteral("t");
    hostCookie.domain = QStringLiteral("127.0.0.1");

    struct Row {
        QString address;
        QString sentTo;      // the address after the upgrade of plain service addresses
        bool login;
        QStringList cookies; // download cookies sent
    };
    // The two lookalike hosts guard the domain match: one starts with the service domain, the
    // other ends with it but has no dot in between. A plain prefix or suffix test would hand them
    // the login. The http lookalike also stays http, since only service addresses are upgraded.
    const std::vector<Row> rows = {
        {"https://cdn." + domain + "/f?t=1", "https://cdn." + domain + "/f?t=1", true, {"dl_sign=s"}},
        {"http://cdn." + domain + "/f?t=1", "https://cdn." + domain + "/f?t=1", true, {"dl_sign=s"}},
        {"https://evil.example/f", "https://evil.example/f", false, {}},
        {"https://" + domain + ".evil.example/f", "https://" + domain + ".evil.example/f", false, {}},
        {"http://evil" + domain + "/f", "http://evil" + domain + "/f", false, {}},
        {standinOrigin + "/file/1", standinOrigin + "/file/1", true, {"dl_token=t"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        auto task = AFTransferTask::downloadTaskWithName("f", row.address, destination() + "/f");
        task->setDownloadCookies({serviceCookie, hostCookie});
        const auto operation = makeOperation(task, 1);
        const QUrl url = operation->requestURL();
        EXPECT_EQ(url.toString(), row.sentTo);
        // The headers are asked for the upgraded URL. That is why the plain http row still expects
        // the secure cookie.
        const QString cookie = operation->requestHeaders(url).value(QStringLiteral("Cookie"));
        EXPECT_EQ(cookie.contains(QStringLiteral("SEID=s1")), row.login) << cookie.toStdString();
        // Both names are checked in every row, so an empty list means that neither cookie may
        // appear.
        for (const QString &name : {QStringLiteral("dl_sign=s"), QStringLiteral("dl_token=t")})
            EXPECT_EQ(cookie.contains(name), row.cookies.contains(name)) << cookie.toStdString();
        EXPECT_TRUE(operation->requestHeaders(url).value(QStringLiteral("User-Agent")).contains(QStringLiteral("Halvern/")));
    }
}

TEST_F(DownloadOperationTest, APauseWhileTheFileIsCheckedKeepsItAndTheNextOperationOnlyChecksIt)
{
    const auto task = makeTask(kSize, 79);
    auto operation = makeOperation(task, 2);
    // The block is stored in the operation, so a shared pointer captured there would keep the
    // operation alive through itself.
    std::weak_ptr<AFMultiThreadDownloadOperation> weak = operation;
    // Much of the file may have been hashed while it arrived: the first report of the check is
    // the moment to pause (it reaches the main queue before the check's result).
    operation->setProgressBlock([weak, task](qint64, qint64, double) {
        // Reports made while bytes still arrive are ignored, so the pause lands in the check and
        // not in the transfer.
        if (task->status() == AFTransferTask::Verifying) {
            if (auto self = weak.lock())
                self->pauseOperation();
        }
    });
    ASSERT_TRUE(runToEnd(operation));
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    // A pause ends the operation without an error, unlike the cancellation tested below.
    EXPECT_FALSE(operation->error());
    // The final name appears only after a passed check. Until then the bytes stay under the
    // .downloading name, where the next operation finds them.
    EXPECT_FALSE(QFileInfo::exists(task->localPath()));
    EXPECT_TRUE(QFileInfo::exists(task->localPath() + QStringLiteral(".downloading")));

    // Forgets the first operation's requests, so the list read below belongs to the second one
    // alone.
    service.clearRequests();
    const auto next = download(task, 2);
    ASSERT_FALSE(next->error()) << next->error()->localizedDescription.toStdString();
    EXPECT_TRUE(fileRequests().isEmpty()); // every range was already whole
    EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
}

} // namespace
} // namespace tests

namespace tests {
namespace {

TEST_F(DownloadOperationTest, AQueueCancellingEverythingEndsARunningDownload)
{
    const auto task = makeTask(kSize, 89);
    // The download is held after 256 KiB of its 3 MiB, so the cancellation meets unfinished work.
    const auto [operation, finished] = startStalledMidway(task, 256 * 1024, 3000);
    cancelEveryOperation();
    ASSERT_TRUE(spinUntil([&] { return finished->load(); }));
    ASSERT_TRUE(operation->error());
    // The operation reports a cancellation, yet the task counts as paused and keeps its resume
    // data, so it can be continued later.
    EXPECT_EQ(operation->error()->code, platform::URLErrorCancelled);
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    EXPECT_TRUE(QFileInfo::exists(task->resumeDataPath()));
}

} // namespace
} // namespace tests
