// The main window against the stand-in service: the drive list's first page after login, the
// space figures in the storage header, and replies overtaken by newer requests.
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "tests/mainwindow/main_window_service_fixture.h"

#include "browser/AFAllFilesHeaderView.h"
#include "files/AFFileOperationManager.h"
#include "model/AFFileNode.h"
#include "model/AFServiceHosts.h"
#include "ui/AFAvatarReader.h"
#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "tools/standin/certificates.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/png_image.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "net/AFNetTestSeams.h"
#include "files/AFFilesTestSeams.h"

#include <QLabel>
#include <QTemporaryDir>

#include <httplib.h>

namespace {

using namespace std::chrono_literals;

// Runs the main window against a local service and looks at both ends: what the page and the
// storage header show, and what the service's request log holds. The fixture tests fill the remote
// tree and then let a controller ask for it; signing in before the controller is made gives it a
// login refresh of its own, signing in afterwards leaves the requests to the test. Replies arrive
// through the event loop, so the tests spin until a condition holds, or for a fixed time where
// nothing should change. The avatar test stands apart, with its own https server and one
// controller per address.
class MainWindowServiceTest : public mainwindowtest::ServiceWindowTest {
protected:
    // Goes through the whole request log, so the figure adds up over a test. A test that fetches
    // several times has to compare it with a count taken earlier.
    int spaceRequests() const
    {
        int count = 0;
        for (const auto &r : service.requests())
            count += r.path == QLatin1String("/ios/2.0/user/count_space_nums") ? 1 : 0;
        return count;
    }

    // Expects a node under "fileNode" in every row, since the pointer is used at once. Row order
    // is kept, so comparing the result also tests the sorting.
    static QStringList names(const QVariantList &rows)
    {
        QStringList out;
        for (const QVariant &row : rows)
            out << row.toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>()->fileName();
        return out;
    }
};

TEST_F(MainWindowServiceTest, TheLoginRefreshLoadsTheFirstPageOfTheRoot)
{
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("照片"));
    tree->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    tree->addFile(QStringLiteral("0"), QStringLiteral("b.jpg"), 20);
    tree->addFile(folder, QStringLiteral("inside.png"), 30);
    // Has to come before make(): the controller finds a user when it is made and queues its first
    // refresh itself.
    signIn();
    AFMainWindowController *controller = make();
    int loads = 0;
    QObject::connect(&controller->page<AFDrivePage>(), &AFDrivePage::fileListLoaded, [&] { ++loads; });
    show(controller);
    ASSERT_TRUE(tests::spinUntil([&] { return loads > 0 && !controller->page<AFDrivePage>().fileDataArray().isEmpty(); }, 10s));
    // The folder stands before the files although it was given no special place in the tree.
    // "inside.png" belongs to the folder, so the root counts 1 folder + 2 files = 3.
    EXPECT_EQ(names(controller->page<AFDrivePage>().fileDataArray()), (QStringList{QStringLiteral("照片"), QStringLiteral("a.txt"), QStringLiteral("b.jpg")}));
    EXPECT_EQ(controller->page<AFDrivePage>().totalFileCount(), 3);
    EXPECT_EQ(controller->page<AFDrivePage>().currentCloudDirectoryID(), QStringLiteral("0"));
    bool askedForTheRoot = false;
    // The login refresh sends other requests too, so the log is searched for one that asks for cid
    // 0 from offset 0, wherever it stands.
    for (const auto &r : service.requests())
        askedForTheRoot |= r.path.endsWith(QLatin1String("files")) && r.query.queryItemValue(QStringLiteral("cid")) == QLatin1String("0")
                           && r.query.queryItemValue(QStringLiteral("offset")) == QLatin1String("0");
    EXPECT_TRUE(askedForTheRoot);
}

TEST_F(MainWindowServiceTest, AListingOvertakenByANewerRequestIsDropped)
{
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("文档"));
    tree->addFile(QStringLiteral("0"), QStringLiteral("root.txt"), 10);
    tree->addFile(folder, QStringLiteral("inner.txt"), 10);
    AFMainWindowController *controller = make(); // nobody signed in: no refresh of its own
    signIn();
    int loads = 0;
    QObject::connect(&controller->page<AFDrivePage>(), &AFDrivePage::fileListLoaded, [&] { ++loads; });
    // No event loop turn lies between these two calls, so the root's reply cannot be taken in
    // before the folder's request is out.
    controller->page<AFDrivePage>().loadDirectoryPage(QStringLiteral("0"), 1);
    controller->page<AFDrivePage>().loadDirectoryPage(folder, 1);
    ASSERT_TRUE(tests::spinUntil([&] { return loads > 0; }, 10s));
    tests::spinFor(300ms); // the older reply has come and gone by now
    // A root reply that was applied as well would make this 2, and if it came last the rows would
    // be the root's.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(names(controller->page<AFDrivePage>().fileDataArray()), QStringList{QStringLiteral("inner.txt")});
    EXPECT_EQ(controller->page<AFDrivePage>().currentCloudDirectoryID(), folder);
}

TEST_F(MainWindowServiceTest, TheSpaceFiguresReachTheStorageHeader)
{
    tree->addFile(QStringLiteral("0"), QStringLiteral("a.jpg"), 300);
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("影片"));
    // Lies inside the folder, yet counts: 300 + 100 gives the 400 B expected below, so the figure
    // covers the tree and not just the root.
    tree->addFile(folder, QStringLiteral("b.mp4"), 100);
    signIn();
    AFMainWindowController *controller = make();
    show(controller);
    auto *header = controller->window()->findChild<AFAllFilesHeaderView *>();
    ASSERT_TRUE(header);
    ASSERT_TRUE(tests::spinUntil([&] { return !header->usedSpace().isEmpty(); }, 10s));
    EXPECT_EQ(header->usedSpace(), QStringLiteral("400 B"));
    EXPECT_EQ(header->totalSpace(), QStringLiteral("1.00 TB")); // the demo account's quota
    EXPECT_EQ(header->findChild<QLabel *>(QStringLiteral("spaceLabel"))->text(), QStringLiteral("已用400 B/1.00 TB"));
    // The divisor is 1024 to the fourth power, the same quota the header writes as 1.00 TB.
    EXPECT_DOUBLE_EQ(header->spaceUsageRatio(), 400.0 / 1099511627776.0);
    // Two kinds by extension (pictures 300, videos 100): two parts of the bar.
    EXPECT_EQ(header->findChildren<QWidget *>(QStringLiteral("segment")).size(), 2);
    // Showing the window and the login refresh together may ask for the space just once.
    EXPECT_EQ(spaceRequests(), 1);
}

TEST_F(MainWindowServiceTest, RefusedOrOvertakenSpaceRepliesLeaveTheHeader)
{
    AFMainWindowController *controller = make();
    show(controller);
    auto *header = controller->window()->findChild<AFAllFilesHeaderView *>();
    ASSERT_TRUE(header);

    // Nobody signed in: nothing is asked.
    controller->page<AFDrivePage>().fetchAndUpdateSpaceInfo();
    // There is no event to wait for when nothing should happen; the pause gives a wrongly sent
    // request time to reach the log.
    tests::spinFor(50ms);
    EXPECT_EQ(spaceRequests(), 0);

    signIn();
    struct Case {
        const char *name;
        QByteArray body;
    };
    // All three come with status 200, so the refusal has to be seen in the body. The first even
    // carries usable figures, which would fill the header if "state" were not looked at.
    const Case refusals[] = {
        {"state false", R"({"state":false,"data":{"rt_space_info":{"all_use":1,"all_total":2}}})"},
        {"no data", R"({"state":true})"},
        {"not JSON", "<html>"},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.name);
        const int before = spaceRequests();
        tree->script(QStringLiteral("/ios/2.0/user/count_space_nums"), standin::ScriptedReply{200, c.body, {}, 1});
        controller->page<AFDrivePage>().fetchAndUpdateSpaceInfo();
        // The log shows that the request arrived, not that its reply was handled. The pause after
        // it leaves time for that, as a refused reply changes nothing one could wait for.
        ASSERT_TRUE(tests::spinUntil([&] { return spaceRequests() > before; }, 10s));
        tests::spinFor(100ms);
        EXPECT_TRUE(header->usedSpace().isEmpty());
    }

    // Two requests in a row: only the newer one's reply reaches the header.
    static int applied = 0;
    // Static because a message handler is a plain function pointer and its lambda can capture
    // nothing; set to zero here so that a repeated run starts afresh.
    applied = 0;
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.contains(QStringLiteral("💾 [空间] 已用")))
            ++applied;
    });
    const int before = spaceRequests();
    controller->page<AFDrivePage>().fetchAndUpdateSpaceInfo();
    controller->page<AFDrivePage>().fetchAndUpdateSpaceInfo();
    ASSERT_TRUE(tests::spinUntil([&] { return !header->usedSpace().isEmpty(); }, 10s));
    tests::spinFor(300ms);
    qInstallMessageHandler(previous);
    // Both requests do reach the service, so the older one is dropped when its reply comes in and
    // not held back before sending.
    EXPECT_EQ(spaceRequests(), before + 2);
    EXPECT_EQ(applied, 1);
}

// The avatar is read over https whatever the record says, by the avatar reader (no cookies), and
// shown at 40 × 40; an unreadable one leaves the grey placeholder.
TEST(MainWindowAvatar, ReadOverHttpsWithoutCookiesAndShownAt40)
{
    tests::startFromFreshInstall();
    QTemporaryDir folder;
    auto authority = standin::CertificateAuthority::create(folder.path());
    ASSERT_TRUE(authority);
    standin::HttpServer::Options serverOptions;
    serverOptions.https = true;
    serverOptions.keepAliveSeconds = 1;
    serverOptions.certificate = authority->issue({QStringLiteral("avatars.test")}, QStringLiteral("avatars"));
    standin::HttpServer server(serverOptions);
    server.route(QStringLiteral("GET"), QStringLiteral("/face/.*"), [](const httplib::Request &, httplib::Response &r) {
        const QByteArray png = standin::makePngImage("face", 90, 60);
        r.status = 200;
        r.set_content(png.constData(), size_t(png.size()), "image/png");
    });
    ASSERT_TRUE(server.start());
    // Sends the made-up host name to the local server's port. It is set before the first
    // controller exists and cleared at the end, because the environment belongs to the whole
    // process.
    qputenv("HALVERN_HOST_MAP", QStringLiteral("avatars.test=127.0.0.1:%1").arg(server.port()).toUtf8());

    struct Case {
        const char *name;
        QString address;
        bool arrives;
    };
    const Case cases[] = {
        {"plain http upgraded", QStringLiteral("http://avatars.test/face/a.png?from=http://avatars.test/"), true},
        {"https", QStringLiteral("https://avatars.test/face/b.png"), true},
        {"not a picture host scheme", QStringLiteral("ftp://avatars.test/face/c.png"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the controller so that it is destroyed after it; the controller can
        // still take its observers out of a living center.
        platform::NotificationCenter center;
        AFMainWindowController::Options options;
        options.notificationCenter = &center;
        options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
        options.avatarReader = std::make_shared<AFAvatarReader>(
            AFAvatarReader::Options{.trustedCertificates = {authority->certificatePem()}});
        AFMainWindowController controller(std::move(options));
        controller.showWindow();
        auto *avatar = controller.window()->findChild<QLabel *>(QStringLiteral("sidebarUserAvatarView"));
        ASSERT_TRUE(avatar);
        auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 9}, {QStringLiteral("user_name"), QStringLiteral("bob")}});
        // Gives the user a cookie that could leak; without one the empty Cookie header below would
        // prove nothing.
        user->setCookie(QStringLiteral("UID=9_secret"));
        user->setAvatarURL(c.address);
        const int before = int(server.requests().size());
        controller.updateUserInterface(user);
        // The picture is fetched asynchronously, so the flag cannot be set yet when the call
        // returns.
        EXPECT_FALSE(avatar->property("avatarLoaded").toBool());
        if (c.arrives) {
            ASSERT_TRUE(tests::spinUntil([&] { return avatar->property("avatarLoaded").toBool(); }, 10s));
            // The served picture is 90 × 60, so this size cannot come from showing it unchanged.
            EXPECT_EQ(avatar->pixmap().size(), QSize(40, 40));
            const auto requests = server.requests();
            ASSERT_EQ(int(requests.size()), before + 1);
            EXPECT_TRUE(requests.last().header(QStringLiteral("Cookie")).isEmpty());
            // Just the first address has this parameter. The upgrade to https reaches the address
            // inside the query as well as the scheme in front.
            if (requests.last().query.hasQueryItem(QStringLiteral("from"))) {
                EXPECT_EQ(requests.last().queryValue(QStringLiteral("from")), QStringLiteral("https://avatars.test/"));
            }
        } else {
            tests::spinFor(200ms);
            EXPECT_FALSE(avatar->property("avatarLoaded").toBool());
            EXPECT_EQ(int(server.requests().size()), before);
        }
    }
    qunsetenv("HALVERN_HOST_MAP");
    server.stop();
}

} // namespace
