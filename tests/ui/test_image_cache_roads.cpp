// Which road a picture address takes: the service's own hosts through the request client with the
// login cookie, every other host through the cache's own session without cookies.
#include "tests/ui/image_cache_fixture.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "platform/notification_center.h"
#include "tests/support/main_loop.h"

#include <QFileInfo>

using uitest::ImageCacheTest;
using uitest::Load;

TEST_F(ImageCacheTest, TheLoginCookieGoesOnlyToTheServicesOwnHosts)
{
    // A cookie the shared store holds for 127.0.0.1 must not reach the outside server either.
    platform::HTTPCookie stored;
    stored.name = QStringLiteral("tracker");
    stored.value = QStringLiteral("t1");
    stored.domain = QStringLiteral("127.0.0.1");
    stored.path = QStringLiteral("/");
    // The path "/" matches any path on that host, so by the usual cookie rules this one would be
    // sent to 127.0.0.1. Only a session that sends no cookies keeps it back.
    platform::sharedCookieStore()->setCookie(stored);

    struct Case {
        const char *name;
        // Functions and not values: the list of received requests has to be read after each load,
        // when it has grown.
        std::function<QString()> address;
        std::function<QList<standin::RecordedRequest>()> received;
        bool getsLoginCookie;
    };
    const QString sha1 = addPicture(QStringLiteral("cookie.png"));
    const Case cases[] = {
        {"thumbnail host (a service role)", [&] { return thumbnailURL(sha1); }, [&] { return thumbnailRequests(); }, true},
        {"picture server outside the service", [&] { return images.url(QStringLiteral("/images/avatar.png")).toString(); },
         [&] { return images.requests(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both types are tried because the host alone may decide the road; the kind of picture
        // must make no difference.
        for (int type : {0, 1}) {
            SCOPED_TRACE(type);
            Load load;
            manager()->loadImageFromURL(c.address(), QString(), type, recorder(load));
            ASSERT_TRUE(waitFor(load));
            // The text after << is evaluated only when the assertion fails, which is when an error
            // exists, so the dereference is sound.
            ASSERT_FALSE(load.error) << load.error->localizedDescription.toStdString();
            EXPECT_EQ(load.image.size(), QSize(16, 16));
            const QList<standin::RecordedRequest> received = c.received();
            // Guards last() on an empty list. The last entry is the one wanted, because requests
            // of earlier loads stay in the list.
            ASSERT_FALSE(received.isEmpty());
            const QString cookie = received.last().header(QStringLiteral("Cookie"));
            if (c.getsLoginCookie) {
                EXPECT_TRUE(cookie.contains(QStringLiteral("UID=42_a1"))) << cookie.toStdString();
                EXPECT_TRUE(cookie.contains(QStringLiteral("SEID=s1"))) << cookie.toStdString();
            } else {
                // The whole header must be empty, which rules out the login cookie and the stored
                // tracker cookie together.
                EXPECT_TRUE(cookie.isEmpty()) << cookie.toStdString();
            }
            bool cleared = false;
            manager()->clearAllCacheWithCompletion([&](bool, const platform::OptionalError &) { cleared = true; });
            ASSERT_TRUE(tests::spinUntil([&] { return cleared; }));
        }
    }
}

TEST_F(ImageCacheTest, OnlyTheServicesOwn401SignsOut)
{
    // The account engine's sign-out and the main window's reaction to the logout, as the request
    // client and the notification reach them: the user goes and the download list is emptied.
    int signOuts = 0;
    QStringList logoutReasons;
    QStringList downloadList;
    // The counter shows how often the request client asked for a sign-out, and clearing the user
    // makes the effect visible to the currentUser check below.
    AFNetworkManager::setSessionSignOutHandler([&] {
        ++signOuts;
        AFDataCenter::sharedDataCenter()->clearUserInfo();
    });
    // Declared after the two lists its closure writes to, so it is destroyed before them.
    platform::ObserverGuard logouts(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            AFUserDidLogoutNotification, nullptr, nullptr, [&](const platform::Notification &notification) {
                logoutReasons << notification.userInfo.value(QStringLiteral("reason")).toString();
                downloadList.clear();
            }));

    struct Case {
        const char *name;
        std::function<QString()> address;
        int expectedCode;
        bool signsOut;
    };
    // The order matters. The outside server comes first, while a user is still signed in; the
    // thumbnail host's case clears the user and nothing in the loop signs one in again, so swapped
    // cases would fail the currentUser check.
    const Case cases[] = {
        {"picture server outside the service", [&] { return images.url(QStringLiteral("/private/me.png")).toString(); },
         1002, false},
        {"thumbnail host",
         [&] {
             // The 401 is scripted when the address is asked for, so it is in place just before
             // its own load and does not touch the case before.
             tree->script(QStringLiteral("/thumb"),
                          standin::ScriptedReply{401, R"({"state":false,"error":"login_expired"})", {}, 1});
             return thumbnailURL(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
         },
         1003, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, since an empty list is the sign of a logout and must not be left
        // over from an earlier one.
        downloadList = {QStringLiteral("movie.mkv"), QStringLiteral("photos.zip")};
        signOuts = 0;
        logoutReasons.clear();
        Load load;
        // Asked for once and kept: a second call would script another 401, and the same text is
        // needed below to find the cache path.
        const QString address = c.address();
        manager()->loadImageFromURL(address, QString(), 1, recorder(load));
        ASSERT_TRUE(waitFor(load));
        tests::spinFor(std::chrono::milliseconds(20)); // lets queued notifications arrive
        ASSERT_TRUE(load.error);
        EXPECT_EQ(load.error->domain, QStringLiteral("com.halvern.error"));
        // Both replies carry status 401, but only the service's own means that the login has
        // expired (1003). From an outside server it is an ordinary failed request, with the same
        // 1002 that a missing thumbnail gets.
        EXPECT_EQ(load.error->code, c.expectedCode);
        EXPECT_EQ(load.error->userInfo.value(QStringLiteral("statusCode")).toInt(), 401);
        EXPECT_TRUE(load.image.isNull());
        EXPECT_FALSE(QFileInfo::exists(manager()->cacheFilePathForURL(address, 1)));
        // Exactly one sign-out for the service's reply, not merely at least one, and none at all
        // for the outside server's.
        EXPECT_EQ(signOuts, c.signsOut ? 1 : 0);
        EXPECT_EQ(logoutReasons.contains(QStringLiteral("cookie_expired")), c.signsOut);
        // With no sign-out the user must still be there, so this checks both directions: cleared
        // in one case, kept in the other.
        EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser() == nullptr, c.signsOut);
        EXPECT_EQ(downloadList.isEmpty(), c.signsOut);
    }
}
