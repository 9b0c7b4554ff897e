// The login window's QR-code pane: pictures, request outcomes, clicks and the login by QR code.
#include "account/AFAuthenticationManager.h"
#include "account/AFAutoLoginManager.h"
#include "account/windows/AFQRCodePictures.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/ui/image.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"
#include "account/AFAccountTestSeams.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QTest>
#include <QThreadPool>

using namespace logintest;
using Picture = AFLoginWindowController::QRPicture;

using QRCodePane = LoginWindowFixture;
using QRCodePaneOffline = OfflineLoginWindowFixture;

TEST(QRCodePanePictures, CompletionErrorsMapToTheNetworkOrTheExpiredPicture)
{
    // One error, given by domain and code, and whether it counts as a network error.
    struct Row {
        QString domain;
        int code;
        bool network;
    };
    const QString url = platform::kURLErrorDomain;
    // Neither domain nor code sign decides alone: QRCodeError is a network error with -1001 but
    // not with 1003 or -1, and AFAuthenticationError with the negative code -1002 is not one
    // either.
    const Row rows[] = {
        {url, -1009, true},  {url, -1003, true},  {url, -1004, true},  {url, -1005, true},   {url, -1001, true},
        {QStringLiteral("QRCodeError"), -1001, true}, {QStringLiteral("AFAuthError"), -1009, true},
        {url, -1011, true},  {url, -999, true},
        {QStringLiteral("QRCodeError"), 1003, false}, {QStringLiteral("QRCodeError"), -1, false},
        {QStringLiteral("AFAuthenticationError"), -1002, false},
    };
    for (const Row &row : rows) {
        // Names the failing row by its domain and code, as several rows share one of the two.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(row.domain).arg(row.code).toStdString());
        EXPECT_EQ(AFQRCodePictures::isNetworkError(platform::Error(row.domain, row.code)), row.network);
    }
}

TEST(QRCodePanePictures, PicturesAreDrawnWhereThePaneSaysAndTheTintOnlyCoversThePicture)
{
    // The loading picture is drawn on a worker at launch; what the pane gets is that drawing.
    AFQRCodePictures::prepareLoadingPicture();
    // The pool is drained so that the worker's drawing is finished before the picture is taken;
    // the result then does not depend on timing.
    QThreadPool::globalInstance()->waitForDone();
    const QImage loading = AFQRCodePictures::loadingPicture().toImage();
    // QImage compares size and pixels, so this holds for equal drawings and does not require the
    // same object.
    EXPECT_EQ(AFQRCodePictures::loadingPicture().toImage(), loading) << "the same picture every time";
    const QImage network = AFQRCodePictures::networkPicture().toImage();
    const QImage expiredOverNothing = AFQRCodePictures::expiredPicture({}).toImage();
    for (const QImage *image : {&loading, &network, &expiredOverNothing})
        EXPECT_EQ(image->deviceIndependentSize(), QSizeF(200, 200));
    // Positions below are in points and are multiplied by the device pixel ratio. At a ratio of 2
    // the point (30, 170) is read at pixel (60, 340).
    const qreal s = loading.devicePixelRatio();
    // The network picture: a pale square from 25 to 175, transparent around it.
    EXPECT_EQ(network.pixelColor(int(30 * s), int(170 * s)).name(), QStringLiteral("#f5f5f5"));
    // The point (10, 10) lies outside the square, which starts at 25.
    EXPECT_EQ(network.pixelColor(int(10 * s), int(10 * s)).alpha(), 0);
    // The loading ring's left edge at x 75, half-way down.
    EXPECT_GT(loading.pixelColor(int(75 * s), int(100 * s)).alpha(), 0);
    // The centre is empty, which tells a ring from a filled disc.
    EXPECT_EQ(loading.pixelColor(int(100 * s), int(100 * s)).alpha(), 0);
    // Its text lies in the band from 130 to 150 points down.
    int textPixels = 0;
    // Counts every pixel in the band that is not fully transparent, across the whole width.
    for (int y = int(130 * s); y < int(150 * s); ++y)
        for (int x = 0; x < loading.width(); ++x)
            textPixels += loading.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    // The band holds 200 x 20 = 4000 pixels at a ratio of 1. A floor of 100 proves that text is
    // there without tying the test to one font.
    EXPECT_GT(textPixels, 100);
    // Over nothing the tint stays off, only the white text is drawn.
    EXPECT_EQ(expiredOverNothing.pixelColor(int(5 * s), int(5 * s)).alpha(), 0);

    // A code with a white left half and a transparent right half, so that one picture shows both
    // what the tint must colour and what it must leave alone.
    QImage code(QSize(100, 100), QImage::Format_ARGB32);
    code.fill(Qt::transparent);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            code.setPixelColor(x, y, Qt::white);
    const QImage expired = AFQRCodePictures::expiredPicture(QPixmap::fromImage(code)).toImage();
    // The picture takes the size of the code it covers, not the 200 x 200 used when there is none.
    EXPECT_EQ(expired.deviceIndependentSize(), QSizeF(100, 100));
    // The point (5, 5) is in the white half, near the corner.
    const QColor tinted = expired.pixelColor(int(5 * expired.devicePixelRatio()), int(5 * expired.devicePixelRatio()));
    // Plain white has equal green and red, so the margin of 0.2 fails if the tint is missing.
    EXPECT_GT(tinted.greenF(), tinted.redF() + 0.2) << "white under a green tint";
    // The point (95, 5) is in the transparent half, at the same height as the tinted sample.
    EXPECT_EQ(expired.pixelColor(int(95 * expired.devicePixelRatio()), int(5 * expired.devicePixelRatio())).alpha(), 0)
        << "where the code drew nothing, nothing is tinted";
}

TEST_F(QRCodePane, RequestOutcomesChangeThePictureButNeverTheErrorLine)
{
    // Set before the window exists. The long interval keeps polling of the current code from
    // changing the picture while the rows run.
    AFAccountTestSeams::setQRCodePollInterval(std::chrono::seconds(5));
    auto login = makeWindow();
    // Waits for the first code, so that a late opening answer does not replace a picture set by a
    // row.
    ASSERT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Code; }));
    // The first five rows alternate between the network and the expired picture, so each of their
    // waits proves a change and cannot be met by the picture before it.
    const struct {
        platform::Error error;
        Picture picture;
    } rows[] = {
        {platform::Error(platform::kURLErrorDomain, -1009), Picture::Network},
        {platform::Error(QStringLiteral("QRCodeError"), 1003, QStringLiteral("二维码已过期")), Picture::Expired},
        {platform::Error(QStringLiteral("QRCodeError"), -1001), Picture::Network},
        {platform::Error(QStringLiteral("AFAuthError"), 7), Picture::Expired},
        {platform::Error(platform::kURLErrorDomain, -1003), Picture::Network},
        {platform::Error(platform::kURLErrorDomain, -1004), Picture::Network},
        {platform::Error(platform::kURLErrorDomain, -1005), Picture::Network},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.error.code);
        // The outcome is handed in directly, so each error is tested without making the service
        // produce it.
        login->handleQRCodeCompletion(row.error);
        EXPECT_TRUE(tests::spinUntil([&] { return login->qrPicture() == row.picture; }));
        // The picture alone tells the user about the failure; the window also stays open and in
        // its mode.
        EXPECT_TRUE(login->errorMessage().isEmpty());
        EXPECT_EQ(login->currentMode(), AFLoginWindowController::QRCodeMode);
        EXPECT_TRUE(login->window()->isVisible());
    }
    EXPECT_EQ(login->qrCodeImageView()->imageScaling(), platform::ui::ImageScaling::None);
}

TEST_F(QRCodePane, AnAnnouncedCodeReplacesThePictureAndAClickAsksAgain)
{
    // Keeps polling from replacing the pictures this test puts up by hand.
    AFAccountTestSeams::setQRCodePollInterval(std::chrono::seconds(5));
    auto login = makeWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Code; }));
    // A plain red square cannot be mistaken for a code from the service. PNG keeps the colour
    // exactly, so it can be compared for equality later.
    QImage image(QSize(64, 64), QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Moves the pane away from the code picture first; otherwise neither the ignored notification
    // nor the accepted one would leave a visible trace.
    login->showQRCodeNetworkError();
    ASSERT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Network; }));
    // A notification without an image changes nothing.
    platform::NotificationCenter::defaultCenter().post(AFQRCodeURLGeneratedNotification);
    // Time for a wrong reaction to appear before the picture is checked.
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(login->qrPicture(), Picture::Network);
    // The picture travels as encoded PNG bytes under the key "image", not as an image object.
    platform::NotificationCenter::defaultCenter().post(AFQRCodeURLGeneratedNotification, nullptr,
                                                      {{QStringLiteral("image"), png}});
    ASSERT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Code; }));
    // Proves the pane shows the announced picture itself and has not just changed its state to
    // Code.
    EXPECT_EQ(login->qrCodeImageView()->image().toImage().pixelColor(10, 10), QColor(Qt::red));

    // Taken just before the click, so that exactly one further token belongs to it.
    const qsizetype issued = auth().issuedQRTokens().size();
    QTest::mouseClick(login->qrCodeImageView(), Qt::LeftButton);
    // The loading picture must be up as soon as the click has been handled, before the answer
    // comes.
    EXPECT_EQ(login->qrPicture(), Picture::Loading);
    EXPECT_TRUE(tests::spinUntil([&] { return auth().issuedQRTokens().size() == issued + 1; }));
    EXPECT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Code; }));
}

TEST_F(QRCodePane, AnExpiredCodeShowsTheExpiredPictureOverTheLastCode)
{
    // Scripted before the window opens, so that the first status polled is already -1, which the
    // pane shows as expired.
    auth().scriptQRStatuses({-1});
    auto login = makeWindow();
    // No poll interval is set here, so the wait allows up to 20 seconds for the status to come
    // round.
    EXPECT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Expired; }, std::chrono::seconds(20)));
    EXPECT_TRUE(login->errorMessage().isEmpty());
}

TEST_F(QRCodePane, ConfirmingOnThePhoneSignsInAndClosesTheWindow)
{
    // Polled every 200 ms, a code lives five seconds.
    AFAccountTestSeams::setQRCodePollInterval(std::chrono::milliseconds(200));
    int logins = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The observer refers to the local counter, so it is removed by its token at the end of the
    // test.
    const auto token = center.addObserver(AFUserDidLoginNotification, nullptr, nullptr,
                                          [&](const platform::Notification &) { ++logins; });
    // The code on show. Its request is the last one the window made, but the stand-in may have
    // answered the two concurrent requests in either order: its last-issued code can be the other.
    // The phone confirms the code on show as soon as the user has ticked "自动登录", and again
    // whenever another code replaces it.
    QString shownUid;
    bool ticked = false;
    bool confirmed = false;
    // Called both when a code is announced and when the box is ticked, because either can come
    // last. It does nothing until both have happened, and a refused confirmation leaves the flag
    // false, so the next code is tried.
    const auto confirmShown = [&] {
        if (ticked && !shownUid.isEmpty() && !confirmed)
            confirmed = auth().confirmQRCode(shownUid);
    };
    // Registered before the window is made so that its first code is not missed. The guard ties
    // the observer to this scope, as it refers to locals.
    platform::ObserverGuard shown(center, center.addObserver(AFQRCodeURLGeneratedNotification, nullptr, nullptr,
                                                             [&](const platform::Notification &n) {
                                                                 shownUid = n.userInfo.value(QStringLiteral("uid")).toString();
                                                                 // A new code has its own uid, so a confirmation
                                                                 // given to the previous one no longer counts.
                                                                 confirmed = false;
                                                                 confirmShown();
                                                             }));
    auto login = makeWindow();
    // Ticked before the first confirmation can go out, since the login has to find the box set for
    // the stored login info expected at the end.
    login->autoLoginCheckbox()->setChecked(true);
    ticked = true;
    // Covers a code that was announced before the box was ticked; if there is none yet, the
    // observer confirms it later.
    confirmShown();
    ASSERT_TRUE(tests::spinUntil([&] { return auth().issuedQRTokens().size() >= 2; }));
    // The confirmation may come from the observer while the loop spins, so the flag is waited for.
    ASSERT_TRUE(tests::spinUntil([&] { return confirmed; }));
    EXPECT_TRUE(auth().issuedQRTokens().contains(shownUid));
    // The window closes by itself after a later poll has seen the confirmation, hence the generous
    // limit.
    EXPECT_TRUE(tests::spinUntil([&] { return !login->window()->isVisible(); }, std::chrono::seconds(20)));
    EXPECT_GE(logins, 1);
    EXPECT_TRUE(AFAutoLoginManager::sharedManager()->hasValidAutoLoginInfo());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(QRCodePaneOffline, WithoutTheServiceThePaneShowsTheNetworkPictureAndAClickRetries)
{
    auto login = makeWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Network; }));
    EXPECT_TRUE(login->errorMessage().isEmpty());
    // Calls the click handler directly. Since the retry fails again, the loading picture in
    // between is the evidence that a retry was made.
    login->qrCodeImageClicked();
    EXPECT_EQ(login->qrPicture(), Picture::Loading);
    EXPECT_TRUE(tests::spinUntil([&] { return login->qrPicture() == Picture::Network; }));
}
