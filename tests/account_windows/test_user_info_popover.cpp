// The user popover: what it shows for a user record, the avatar read from the stand-in's picture
// host, and signing out from it.
#include "account/AFAuthenticationManager.h"
#include "account/windows/AFUserInfoPopoverContent.h"
#include "account/windows/AFUserInfoPopoverController.h"
#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/ui/image.h"
#include "platform/ui/popover.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"
#include "tools/standin/png_image.h"
#include "ui/AFAvatarReader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace logintest;
using platform::ui::ImageView;

namespace {

// Fields are set only for arguments that carry something, so a null name, an invalid QVariant or
// an empty level leaves the record's own starting value in place. Passing QString() as the
// identifier is a different case from passing QVariant(): the variant holds an empty string and is
// valid, so the setter does run. The avatar address is set in either case, empty by default.
std::shared_ptr<AFUserInfo> makeUser(const QString &name, const QVariant &userID, const QString &levelName,
                                     const QString &avatarURL = {})
{
    auto user = std::make_shared<AFUserInfo>();
    if (!name.isNull())
        user->setUserName(name);
    if (userID.isValid())
        user->setUserID(userID);
    if (!levelName.isEmpty())
        user->setVipLevelName(levelName);
    user->setAvatarURL(avatarURL);
    return user;
}

} // namespace

TEST(UserInfoPopoverContent, TextsFollowTheUserRecord)
{
    struct Row {
        const char *what;
        std::shared_ptr<AFUserInfo> user;
        QString nickname, userID, level, avatar;
    };
    // Built ahead of the table because its own row needs it twice: as the input and for
    // memberLevelDescription(), from which the expected level text is put together.
    const auto noNameNoID = makeUser(QString(), QVariant(), QStringLiteral("普通会员"));
    const Row rows[] = {
        {"no user", nullptr, QStringLiteral("加载中..."), QStringLiteral("ID: -"), QStringLiteral("等级: -"), QString()},
        {"no name, no identifier", noNameNoID, QStringLiteral("未知用户"), QStringLiteral("ID: -"),
         QStringLiteral("等级: ") + noNameNoID->memberLevelDescription(), QString()},
        {"empty identifier", makeUser(QStringLiteral("小明"), QString(), QStringLiteral("超级会员")), QStringLiteral("小明"),
         QStringLiteral("ID: -"), QStringLiteral("等级: 超级会员"), QString()},
        {"full user", makeUser(QStringLiteral("演示用户"), qint64(1001), QStringLiteral("超级会员"), QStringLiteral("http://a/b.png")),
         QStringLiteral("演示用户"), QStringLiteral("ID: 1001"), QStringLiteral("等级: 超级会员"), QStringLiteral("http://a/b.png")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The raw pointer is null in the first row, which is how the texts for a missing user are
        // reached.
        const AFUserInfoPopoverContent content = AFUserInfoPopoverContent::forUser(row.user.get());
        EXPECT_EQ(content.nickname, row.nickname);
        EXPECT_EQ(content.userIDText, row.userID);
        EXPECT_EQ(content.levelText, row.level);
        EXPECT_EQ(content.avatarURL, row.avatar);
    }
}

class UserInfoPopover : public LoginWindowFixture {
protected:
    // The base SetUp comes first because it provides the bundle whose path is used here.
    void SetUp() override
    {
        LoginWindowFixture::SetUp();
        // The placeholder's drawing, in the test bundle as in the application's.
        const QString symbols = bundle->path() + QStringLiteral("/Resources/symbols");
        // QFile::copy does not create missing folders, and it fails when the target already
        // exists, so the folder is made first and the bundle must not hold the drawing yet.
        QDir().mkpath(symbols);
        ASSERT_TRUE(QFile::copy(QStringLiteral(HALVERN_SOURCE_DIR "/Resources/symbols/person.circle.fill.svg"),
                                symbols + QStringLiteral("/person.circle.fill.svg")));
    }
    QString faceURL(const QString &path) const { return service.baseUrl(QStringLiteral("thumb")).toString() + path; }
    QList<standin::RecordedRequest> faceRequests() const
    {
        QList<standin::RecordedRequest> found;
        for (const auto &request : service.requests())
            if (request.path.contains(QLatin1String("/face/")))
                found << request;
        return found;
    }
    // Finds a widget by object name and type. findChild answers null when either does not match,
    // and most callers use the result straight away, so renaming a widget in the popover crashes
    // these tests instead of failing an expectation.
    template <typename T> static T *child(AFUserInfoPopoverController &popover, const char *name)
    {
        return popover.view()->findChild<T *>(QString::fromLatin1(name));
    }
};

TEST_F(UserInfoPopover, ShowsTheCurrentUserAndItsAvatarAtSixtyPoints)
{
    // The user has to be in place before the controller is constructed, because the labels are
    // filled at that moment and not when the popover is shown.
    AFDataCenter::sharedDataCenter()->setCurrentUser(
        makeUser(QStringLiteral("演示用户"), qint64(1001), QStringLiteral("超级会员"), faceURL(QStringLiteral("/face/1001.png"))));
    AFUserInfoPopoverController popover;
    ASSERT_NE(popover.view(), nullptr);
    EXPECT_EQ(popover.view()->size(), QSize(280, 200));
    EXPECT_EQ(child<QLabel>(popover, "nicknameLabel")->text(), QStringLiteral("演示用户"));
    EXPECT_EQ(child<QLabel>(popover, "userIDLabel")->text(), QStringLiteral("ID: 1001"));
    EXPECT_EQ(child<QLabel>(popover, "levelLabel")->text(), QStringLiteral("等级: 超级会员"));
    auto *logout = child<QPushButton>(popover, "logoutButton");
    EXPECT_EQ(logout->text(), QStringLiteral("退出登录"));
    EXPECT_EQ(logout->width(), 100);
    // QRect::bottom() is top + height - 1, hence the extra 1: in a view 200 high, a bottom of 179
    // leaves a margin of 20.
    EXPECT_EQ(popover.view()->height() - logout->geometry().bottom() - 1, 20);
    // Compared without dividing, so no rounding can hide an offset: a left edge of 90 gives 90 * 2
    // + 100 = 280.
    EXPECT_EQ(logout->geometry().left() * 2 + logout->width(), popover.view()->width()) << "centred";
    // Top to bottom without overlaps: avatar, name, identifier, level, button.
    QWidget *column[] = {child<QWidget>(popover, "avatarImageView"), child<QLabel>(popover, "nicknameLabel"),
                         child<QLabel>(popover, "userIDLabel"), child<QLabel>(popover, "levelLabel"), logout};
    // The left edge follows from centring 60 points in 280: (280 - 60) / 2 = 110.
    EXPECT_EQ(column[0]->geometry(), QRect(110, 20, 60, 60));
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(column[i]->objectName().toStdString());
        EXPECT_LT(column[i - 1]->geometry().bottom(), column[i]->geometry().top());
        // The three labels start at the 20 point margin. The button, at index 4, is centred and so
        // left out.
        if (i < 4) {
            EXPECT_EQ(column[i]->geometry().left(), 20);
        }
    }

    auto *avatar = child<ImageView>(popover, "avatarImageView");
    // Copied before the main loop turns again, so the loaded avatar can be recognised later as a
    // change from this picture.
    const QImage placeholder = avatar->image().toImage();
    ASSERT_FALSE(placeholder.isNull()) << "the grey person symbol shows first";
    EXPECT_EQ(avatar->size(), QSize(60, 60));
    ASSERT_TRUE(tests::spinUntil([&] { return avatar->image().toImage() != placeholder; }));
    const QImage shown = avatar->image().toImage();
    EXPECT_EQ(shown.size(), QSize(60, 60));
    // The stand-in's 90 × 60 picture, drawn over the whole square.
    QImage source;
    ASSERT_TRUE(source.loadFromData(standin::makePngImage("face-1001", 90, 60)));
    const QImage expected = AFUserInfoPopoverController::resizeImage(source, QSize(60, 60));
    // Both pictures are brought to one pixel format before the centre pixel is compared, so a
    // difference in storage format does not count as a difference in colour.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32).pixelColor(30, 30),
              expected.convertToFormat(QImage::Format_ARGB32).pixelColor(30, 30));

    // One request for one popover, and it must not carry the session cookie to the picture host.
    const auto requests = faceRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().header(QStringLiteral("Cookie")).isEmpty());
}

TEST_F(UserInfoPopover, IsFilledOnceAndReusedForLaterShowings)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(makeUser(QStringLiteral("甲"), qint64(7), QStringLiteral("普通会员")));
    QWidget anchor;
    anchor.resize(40, 40);
    anchor.show();
    AFUserInfoPopoverController popover;
    // The current user changes between construction and the first showing. The label still reads
    // the first name at the end, which shows that neither showing refills the popover.
    AFDataCenter::sharedDataCenter()->setCurrentUser(makeUser(QStringLiteral("乙"), qint64(8), QStringLiteral("普通会员")));
    popover.showRelativeToView(&anchor);
    ASSERT_TRUE(popover.isShown());
    platform::ui::Popover *first = popover.popover();
    EXPECT_TRUE(first->animates());
    // The fade runs on the main loop, so full opacity is waited for before the popover is
    // dismissed.
    EXPECT_TRUE(tests::spinUntil([&] { return first->window()->windowOpacity() == 1.0; })) << "faded in";
    popover.dismiss();
    EXPECT_FALSE(popover.isShown());
    popover.showRelativeToView(&anchor);
    EXPECT_TRUE(popover.isShown());
    // The second showing must use the same popover object and not build another.
    EXPECT_EQ(popover.popover(), first);
    EXPECT_EQ(child<QLabel>(popover, "nicknameLabel")->text(), QStringLiteral("甲"));
    // Beside the anchor's right edge.
    EXPECT_GE(popover.popover()->window()->geometry().left(), anchor.mapToGlobal(QPoint(anchor.width(), 0)).x());
    // A click outside closes it (a popup window receives the clicks of the whole screen).
    QTest::mouseClick(popover.popover()->window(), Qt::LeftButton, {}, QPoint(-30, -30));
    EXPECT_TRUE(tests::spinUntil([&] { return !popover.isShown(); }, std::chrono::seconds(2)));
}

TEST_F(UserInfoPopover, WithoutAUserTheStartingTextsStay)
{
    // No current user is set here, so the case depends on the fixture starting without one.
    AFUserInfoPopoverController popover;
    EXPECT_EQ(child<QLabel>(popover, "nicknameLabel")->text(), QStringLiteral("加载中..."));
    EXPECT_EQ(child<QLabel>(popover, "userIDLabel")->text(), QStringLiteral("ID: -"));
    EXPECT_EQ(child<QLabel>(popover, "levelLabel")->text(), QStringLiteral("等级: -"));
}

TEST_F(UserInfoPopover, UnreadableAvatarsGiveNoImageWhileTheMainLoopKeepsTurning)
{
    AFAvatarReader::Options options;
    // Shorter than the 2 seconds the stalled reply takes, so that row ends by the time-out and not
    // by the reply.
    options.timeoutSeconds = 0.5;
    AFAvatarReader reader(options);
    struct Row {
        const char *what;
        QString address;
        bool reachesServer;
    };
    const Row rows[] = {
        {"HTML reply", faceURL(QStringLiteral("/face/html/1001.png")), true},
        {"404", faceURL(QStringLiteral("/face/none/1001.png")), true},
        {"stalled past the time-out", faceURL(QStringLiteral("/face/stall/1001.png?seconds=2")), true},
        {"file address", QStringLiteral("file:///etc/hostname"), false},
        {"no address", QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Requests are counted per row, so those of the previous row have to go first.
        service.clearRequests();
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        bool done = false;
        bool onMainThread = false;
        // Starts as a real 1 x 1 image. A null result can then only come from the callback.
        QImage result(1, 1, QImage::Format_ARGB32);
        reader.read(row.address, [&](const QImage &image) {
            done = true;
            onMainThread = QThread::currentThread() == qApp->thread();
            result = image;
        });
        // The callback writes to locals of this loop pass by reference, so the row waits for it
        // before going on.
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        EXPECT_TRUE(result.isNull());
        EXPECT_TRUE(onMainThread);
        // Only the stalled row is certain to outlast the 10 ms ticker; the others may finish
        // before its first tick.
        if (row.address.contains(QLatin1String("/stall/"))) {
            EXPECT_GT(ticks, 0) << "the main loop turned while the read was under way";
        }
        if (row.reachesServer) {
            ASSERT_EQ(faceRequests().size(), 1);
            EXPECT_TRUE(faceRequests().first().header(QStringLiteral("Cookie")).isEmpty());
        } else {
            EXPECT_TRUE(faceRequests().isEmpty());
        }
    }
}

TEST_F(UserInfoPopover, AnUnreadableAvatarKeepsThePlaceholder)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(
        makeUser(QStringLiteral("演示用户"), qint64(1001), QString(), faceURL(QStringLiteral("/face/html/1001.png"))));
    AFUserInfoPopoverController popover;
    auto *avatar = child<ImageView>(popover, "avatarImageView");
    const QImage placeholder = avatar->image().toImage();
    ASSERT_TRUE(tests::spinUntil([&] { return faceRequests().size() == 1; }));
    // A second read through a reader of the test's own, after the popover's reply went out.
    bool done = false;
    AFAvatarReader reader;
    reader.read(faceURL(QStringLiteral("/face/html/1002.png")), [&](const QImage &) { done = true; });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    // Gives the popover's own callback a little more time on the main loop, so a wrong replacement
    // would show in the comparison below.
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(avatar->image().toImage(), placeholder);
}

TEST_F(UserInfoPopover, LogoutClosesThePopoverFirstThenSignsOutOnce)
{
    const QString cookie = auth().openSession(QStringLiteral("1001"));
    ASSERT_FALSE(cookie.isEmpty());
    // The starting count of one gives the drop to zero at the end its meaning.
    ASSERT_EQ(auth().activeSessionCount(), 1);
    auto user = makeUser(QStringLiteral("演示用户"), QStringLiteral("1001"), QString());
    user->setCookie(cookie);
    // The user is held in two places, the manager and the data center, and signing out has to
    // clear both.
    AFAuthenticationManager::sharedManager()->setCurrentUser(user);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    QWidget anchor;
    anchor.resize(40, 40);
    anchor.show();
    AFUserInfoPopoverController popover;
    popover.showRelativeToView(&anchor);
    ASSERT_TRUE(popover.isShown());

    int posted = 0;
    // Starts as true, so the check below fails as well when no notification arrives.
    bool shownWhenPosted = true;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        AFUserDidLogoutNotification, nullptr, nullptr, [&](const platform::Notification &) {
            ++posted;
            shownWhenPosted = popover.isShown();
        });
    child<QPushButton>(popover, "logoutButton")->click();
    // The observer refers to locals of this test and is removed while they still exist. The count
    // is read without turning the main loop, so the notification has to be posted during click().
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(shownWhenPosted) << "the popover closes before the sign-out";
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(AFAuthenticationManager::sharedManager()->isLoggedIn());
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser(), nullptr);
    EXPECT_TRUE(tests::spinUntil([&] { return auth().activeSessionCount() == 0; }));
}
