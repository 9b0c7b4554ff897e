// The post card, its grid item and the recommended follows panel, offscreen: what a card shows for
// a post, what its clicks report, where its pictures come from, and the panel's rows and follows.
#include "social/AFRecommendFollowView.h"
#include "social/AFZadididImageView.h"
#include "social/AFZadididLegendCardCell.h"

#include "model/AFServiceHosts.h"
#include "platform/ui/colors.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/image_server.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds posts from JSON, gives them to cards that are never put in a real page, and reads the
// outcome from named child widgets. CardTest runs a signed-in service and a separate image server,
// so one card can load pictures from a service host and from a foreign one. Clicks come back
// through recording delegates, whose lists keep their order. The later tests stand apart from that
// fixture: one compares two ways of drawing a card pixel by pixel, the other runs the
// recommendation panel on fixed draws in place of random ones. Pictures and panel refreshes arrive
// through the event loop, so tests spin until they are there.
AFZadididLegendPtr post(const QByteArray &json)
{
    return std::make_shared<AFZadididLegend>(QJsonDocument::fromJson(json).object());
}

// One reported click. For clicks other than on a picture the image stays null and the index -1,
// which cannot be confused with picture 0.
struct Click {
    QString what;
    QImage image;
    qint64 index = -1;
};

// Puts the five callbacks into one list, so that their order relative to each other can be checked
// and not just their number.
class RecordingCardDelegate : public AFZadididLegendCardCellDelegate {
public:
    QList<Click> clicks;
    void legendCardCellDidClickLike(AFZadididLegendCardCell *, const AFZadididLegendPtr &) override { clicks << Click{"like", {}, -1}; }
    void legendCardCellDidClickComment(AFZadididLegendCardCell *, const AFZadididLegendPtr &) override { clicks << Click{"comment", {}, -1}; }
    void legendCardCellDidClickShare(AFZadididLegendCardCell *, const AFZadididLegendPtr &) override { clicks << Click{"share", {}, -1}; }
    void legendCardCellDidClickAvatar(AFZadididLegendCardCell *, const AFZadididLegendPtr &) override { clicks << Click{"avatar", {}, -1}; }
    void legendCardCellDidClickImage(AFZadididLegendCardCell *, const QImage &image, qint64 index) override
    {
        clicks << Click{"image", image, index};
    }
};

class CardTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        // Both servers must run before a test configures the card, because that starts picture
        // loads. A failed ASSERT in SetUp() makes gtest skip the test body.
        ASSERT_TRUE(start());
        ASSERT_TRUE(images.start());
        card.resize(680, 400);
        card.setDelegate(&delegate);
        // Needed for the badge check: isVisible() is true only when the parents are shown as well.
        card.show();
    }

    template <class T>
    T *child(const char *name) const
    {
        // Null if no child of that type has that name, so a renamed widget ends in a crash at the
        // call and not in a failed comparison.
        return card.findChild<T *>(QLatin1String(name));
    }
    QList<AFZadididImageView *> thumbnails() const { return card.imageViews(); }
    // An address on the service's own picture host. images.url() gives one on a foreign host, and
    // the cookie test rests on this difference.
    QString thumbHost(const QString &path) const { return AFServiceHosts::address(AFServiceHosts::Role::Thumb, path); }

    // Declared before the card, so it outlives the card and whatever the card is still loading.
    standin::ImageServer images;
    AFZadididLegendCardCell card;
    RecordingCardDelegate delegate;
};

TEST_F(CardTest, ShowsTheCutText)
{
    // The cut itself is the layout's (social_core_tests); the card shows what it gives.
    const QString emoji = QString::fromUtf8("😀");
    // Lengths count UTF-16 units. The emoji takes two, so the third text has 299 + 2 = 301 units,
    // and a plain cut after 300 would split the emoji in half.
    for (const QString &content : {QString(300, QLatin1Char('a')), QString(301, QLatin1Char('b')), QString(299, QLatin1Char('c')) + emoji}) {
        SCOPED_TRACE(content.size());
        auto legend = std::make_shared<AFZadididLegend>();
        legend->setContent(content);
        card.configureWithLegend(legend);
        const QString shown = child<QLabel>("contentLabel")->text();
        EXPECT_EQ(shown, AFZadididCardLayout::displayText(*legend));
        // At most 300 units of the post and 3 more. The 301 unit texts are the ones that pass the
        // limit.
        EXPECT_LE(shown.size(), 303);
        // A text that ends in a high surrogate has lost the second half of its last character.
        EXPECT_FALSE(shown.at(shown.size() - 1).isHighSurrogate());
    }
}

TEST_F(CardTest, ThumbnailsFromPictureElements)
{
    // The first row spreads five addresses over two elements and still gets three thumbnails,
    // which is the limit. In the second the number 7 is skipped and the two texts remain. An
    // object where type 1 needs a text gives none.
    const struct {
        const char *name;
        QByteArray post;
        int thumbnails;
    } cases[] = {
        {"five addresses", R"({"elements": [{"type": 2, "data": ["http://127.0.0.1:9/1.png", "http://127.0.0.1:9/2.png", "http://127.0.0.1:9/3.png", "http://127.0.0.1:9/4.png"]}, {"type": 1, "data": "http://127.0.0.1:9/5.png"}]})", 3},
        {"a number and two texts", R"({"elements": [{"type": 2, "data": [7, "http://127.0.0.1:9/a.png", "http://127.0.0.1:9/b.png"]}]})", 2},
        {"type 1 without text", R"({"elements": [{"type": 1, "data": {"url": "x"}}]})", 0},
        {"none", R"({"content": "x"})", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        card.configureWithLegend(post(c.post));
        // Fatal, because the loop below reads the list by position.
        ASSERT_EQ(thumbnails().size(), c.thumbnails);
        // Counts the real child widgets too. One card is used for all the rows, so thumbnails of
        // the row before that were not removed would be found here, for example 3 in place of 2.
        EXPECT_EQ(card.findChildren<AFZadididImageView *>(QStringLiteral("thumbnail")).size(), c.thumbnails);
        for (int i = 0; i < c.thumbnails; ++i) {
            // The tag is the position counted from 0, in line with the index that a click on the
            // picture reports.
            EXPECT_EQ(thumbnails().at(i)->tag(), i);
            EXPECT_EQ(thumbnails().at(i)->size(), QSize(120, 120));
        }
    }
}

TEST_F(CardTest, TitlesBadgeAndTint)
{
    // Counts of 0, below 0 or missing give the word in place of a number. The badge needs just one
    // of mark3 and is_vip, as the third row shows with is_vip 0.
    const struct {
        const char *name;
        QByteArray post;
        QString like;
        QString comment;
        bool badge;
        bool liked;
    } cases[] = {
        {"nothing yet", R"({"like_count": 0, "reply_count": -1})", QStringLiteral("👍 赞"), QStringLiteral("💬 评论"), false, false},
        {"counts, liked", R"({"like_count": 5, "reply_count": 2, "is_like": 1})", QStringLiteral("👍 5"), QStringLiteral("💬 2"), false, true},
        {"mark3 without vip", R"({"mark3": 1, "user": {"uid": 1, "uname": "A", "is_vip": 0}})", QStringLiteral("👍 赞"), QStringLiteral("💬 评论"), true, false},
        {"vip", R"({"user": {"uid": 1, "uname": "A", "is_vip": 1}})", QStringLiteral("👍 赞"), QStringLiteral("💬 评论"), true, false},
    };
    // The same card goes through all the rows, so the red of the liked post must be taken back by
    // the row after it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        card.configureWithLegend(post(c.post));
        EXPECT_EQ(child<QPushButton>("likeButton")->text(), c.like);
        EXPECT_EQ(child<QPushButton>("commentButton")->text(), c.comment);
        EXPECT_EQ(child<QPushButton>("shareButton")->text(), QStringLiteral("↗️"));
        EXPECT_EQ(child<AFZadididImageView>("vipBadgeView")->isVisible(), c.badge);
        // The name takes its colour from the same condition as the badge.
        EXPECT_EQ(child<QLabel>("nameLabel")->palette().color(QPalette::WindowText),
                  c.badge ? platform::ui::systemOrangeColor() : platform::ui::labelColor());
        EXPECT_EQ(child<QPushButton>("likeButton")->palette().color(QPalette::ButtonText),
                  c.liked ? platform::ui::systemRedColor() : platform::ui::secondaryLabelColor());
    }
    // Without a user the card falls back to a fixed name, while the time text is shown as it was
    // sent.
    card.configureWithLegend(post(R"({"time": "昨天"})"));
    EXPECT_EQ(child<QLabel>("nameLabel")->text(), QStringLiteral("匿名用户"));
    EXPECT_EQ(child<QLabel>("timeLabel")->text(), QStringLiteral("昨天"));
}

TEST_F(CardTest, ClicksGoToTheDelegate)
{
    // A picture that takes a second: the click before it arrived sends no image.
    const QString slow = thumbHost(QStringLiteral("/face/stall/slow.png?seconds=1"));
    card.configureWithLegend(post(QStringLiteral(R"({"elements": [{"type": 2, "data": ["%1", "%2"]}]})")
                                      .arg(slow, images.url(QStringLiteral("/images/fast.png")).toString()).toUtf8()));
    ASSERT_EQ(thumbnails().size(), 2);
    // Clicked before the event loop has had a chance to deliver the picture, so the report must
    // still come, with index 0 and a null image.
    QTest::mouseClick(thumbnails().at(0), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("likeButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("commentButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("shareButton"), Qt::LeftButton);
    QTest::mouseClick(child<AFZadididImageView>("avatarImageView"), Qt::LeftButton);
    // The second picture comes from the quick server. Once it is there, the same kind of click has
    // to carry it.
    ASSERT_TRUE(tests::spinUntil([&] { return !thumbnails().at(1)->image().isNull(); }));
    QTest::mouseClick(thumbnails().at(1), Qt::LeftButton);

    QStringList order;
    for (const Click &c : delegate.clicks)
        order << c.what;
    // The callbacks arrive in the order of the clicks, and the picture that is still loading holds
    // none of them back.
    EXPECT_EQ(order, (QStringList{"image", "like", "comment", "share", "avatar", "image"}));
    EXPECT_TRUE(delegate.clicks.at(0).image.isNull());
    EXPECT_EQ(delegate.clicks.at(0).index, 0);
    EXPECT_FALSE(delegate.clicks.at(5).image.isNull());
    EXPECT_EQ(delegate.clicks.at(5).index, 1);

    // Without a delegate nothing is sent and nothing breaks.
    card.setDelegate(nullptr);
    QTest::mouseClick(child<QPushButton>("likeButton"), Qt::LeftButton);
    // Still the six from before: the recorder hears nothing after it was taken off the card.
    EXPECT_EQ(delegate.clicks.size(), 6);
}

TEST_F(CardTest, PicturesCarryTheLoginCookieOnlyToServiceHosts)
{
    // The avatar lies on the service's picture host and the thumbnail on the foreign server, so
    // one card makes both kinds of request.
    card.configureWithLegend(post(QStringLiteral(R"({"user": {"uid": 1, "face": "%1"}, "elements": [{"type": 1, "data": "%2"}]})")
                                      .arg(thumbHost(QStringLiteral("/face/mine.png")), images.url(QStringLiteral("/images/theirs.png")).toString())
                                      .toUtf8()));
    // Waits for both requests and for the thumbnail, since first() on an empty list would assert.
    // The foreign picture must arrive even without a cookie.
    ASSERT_TRUE(tests::spinUntil([&] {
        return !requests(QStringLiteral("/face/mine.png")).isEmpty() && !images.requests().isEmpty() && !thumbnails().first()->image().isNull();
    }));
    EXPECT_TRUE(requests(QStringLiteral("/face/mine.png")).first().header(QStringLiteral("Cookie")).contains(QStringLiteral("UID=")));
    EXPECT_TRUE(images.requests().first().header(QStringLiteral("Cookie")).isEmpty());
    // Proves that the avatar's answer was used and replaced the guest picture.
    ASSERT_TRUE(tests::spinUntil([&] { return child<AFZadididImageView>("avatarImageView")->image() != AFZadididImageView::guestImage(); }));
}

TEST_F(CardTest, AvatarFallbacksAndLateLoads)
{
    auto *avatar = child<AFZadididImageView>("avatarImageView");
    // No address: the guest picture at once. A "file:" address is refused by the loader and ends
    // with the guest picture too.
    card.configureWithLegend(post(R"({"user": {"uid": 1}})"));
    EXPECT_EQ(avatar->image(), AFZadididImageView::guestImage());
    // Clears the guest picture left by the step before. Otherwise the next wait would be met at
    // once and prove nothing.
    avatar->setImage(QImage());
    card.configureWithLegend(post(R"({"user": {"uid": 1, "face": "file:///etc/hostname"}})"));
    ASSERT_TRUE(tests::spinUntil([&] { return avatar->image() == AFZadididImageView::guestImage(); }));

    // A card reused for another post before its avatar arrived: the late picture is not shown.
    service.clearRequests();
    card.configureWithLegend(post(QStringLiteral(R"({"user": {"uid": 1, "face": "%1"}})")
                                      .arg(thumbHost(QStringLiteral("/face/stall/late.png?seconds=1"))).toUtf8()));
    // Configured again while the first avatar is still held back for a second. This post has no
    // address, so the guest picture is due at once.
    card.configureWithLegend(post(R"({"user": {"uid": 2}})"));
    EXPECT_EQ(avatar->image(), AFZadididImageView::guestImage());
    bool lateArrived = false;
    AFZadididImageView probe;
    // Loads the same slow address after the card did. With the same delay its answer shows that
    // the card's own has had its time too.
    probe.loadImage(thumbHost(QStringLiteral("/face/stall/late.png?seconds=1")), [&](AFZadididImageView *, const QImage &) { lateArrived = true; });
    ASSERT_TRUE(tests::spinUntil([&] { return lateArrived; }));
    // A little more time, so that a late picture wrongly passed to the card would be seen by the
    // last check.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(avatar->image(), AFZadididImageView::guestImage());
}

TEST_F(CardTest, ItemSizesItsViewAndKeepsTheLastPostOnReuse)
{
    AFZadididCollectionViewItem item;
    const auto first = post(R"({"tid": 1, "content": "first"})");
    item.setLegendModel(first);
    EXPECT_EQ(item.legendModel(), first);
    EXPECT_EQ(item.cardCell()->legend(), first);
    // The computed height may be fractional and is rounded up, so the view is never too short for
    // its content. 680 is the card width used for the measure.
    EXPECT_EQ(item.view()->height(), int(std::ceil(AFZadididLegendCardCell::heightForLegend(*first, 680))));
    item.prepareForReuse();
    // Reuse clears the item's model but not the card, which goes on showing the last post until
    // another one comes.
    EXPECT_EQ(item.legendModel(), nullptr);
    EXPECT_EQ(item.cardCell()->legend(), first);
    // A null model is ignored: the text of the first post is still there afterwards.
    item.configureWithModel(nullptr);
    EXPECT_EQ(item.cardCell()->findChild<QLabel *>(QStringLiteral("contentLabel"))->text(), QStringLiteral("first"));
}

// ---- the recommended follows panel -----------------------------------------------------------

class RecordingPanelDelegate : public AFRecommendFollowViewDelegate {
public:
    QStringList followed;
    // The follow button's text at the moment of the call. Read after the click it could not show
    // whether the row was redrawn before or after the delegate was told.
    QStringList buttonWhenTold;
    AFRecommendFollowView *panel = nullptr;
    // The callback gets a user and no row, so the row is found by comparing the name label with
    // the user's name.
    void recommendFollowViewDidFollowUser(AFRecommendFollowView *view, const AFRecommendUserPtr &user) override
    {
        followed << user->userId();
        const auto rows = view->findChildren<QWidget *>(QStringLiteral("recommendRow"));
        for (QWidget *row : rows) {
            if (row->findChild<QLabel *>(QStringLiteral("nameLabel"))->text() == user->userName())
                buttonWhenTold << row->findChild<QPushButton *>(QStringLiteral("followButton"))->text();
        }
    }
};

// Likes 12000 down to 1000 by position; users 1006, 1008 and 1010 have 500 followers.
AFRecommendSelection::RandomSource fixedCounts()
{
    // Shared through a pointer because the returned function object may be copied: each copy then
    // goes on with the same count in place of its own.
    auto draws = std::make_shared<qint64>(0);
    return [draws](qint64, qint64 high) -> qint64 {
        // Each user takes two draws in a row: draws 0 and 1 belong to user 0, draws 12 and 13 to
        // user 6. If the panel drew more or fewer numbers per user, this mapping would shift.
        const qint64 user = (*draws)++ / 2;
        // The upper bound tells the two draws apart, 9999 being the followers. The count is not
        // reset, so on a later refresh user 6 is met as 18 and gets 5000.
        if (high == 9999)
            return (user == 6 || user == 8 || user == 10) ? 500 : 5000;
        // User 0 gets 12000 and user 11 gets 1000. The remainder starts the row again at 12000 for
        // user 12, so the likes stay the same on a refresh of twelve users.
        return (12 - user % 12) * 1000;
    };
}

// A grid item's white box and shadows are put together from a picture of their corners when the
// colour behind the card is one opaque colour, and drawn shape by shape otherwise. A gradient of
// one colour looks the same as that colour but takes the second way: both must give the same
// pixels, at the smallest size the corners allow and at larger ones, with a post shown and without.
TEST(CardChrome, PutTogetherAsDrawnShapeByShape)
{
    struct Case {
        QSize size;
        QColor behind;
        bool withPost;
    };
    // 47 x 39 and 48 x 40 try an odd and an even size where the corners nearly meet. The dark and
    // the coloured background make shadow errors visible that white could hide.
    const Case cases[] = {
        {{680, 200}, QColor(Qt::white), false},
        {{680, 200}, QColor(236, 240, 245), true},
        {{47, 39}, QColor(236, 240, 245), false},
        {{48, 40}, QColor(30, 30, 30), false},
        {{333, 517}, QColor(200, 120, 60), true},
    };
    const AFZadididLegendPtr shown = post(R"({"tid": 1, "elements": [{"type": 0, "data": "山顶的风景很好"}],
                                              "user": {"uid": 7, "uname": "用户7"}, "like_count": 3, "reply_count": 1})");
    const auto picture = [&](const Case &c, const QBrush &brush) {
        QWidget parent;
        // Leaves 20 pixels on each side of the card, so shadows that reach beyond it are part of
        // the comparison.
        parent.resize(c.size + QSize(40, 40));
        // Without this the parent would not paint its palette brush, and the card would not stand
        // on the colour under test.
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setBrush(parent.backgroundRole(), brush);
        parent.setPalette(palette);
        AFZadididLegendCardCell card(&parent);
        card.setItemStyle(true);
        if (c.withPost)
            card.configureWithLegend(shown);
        card.setGeometry(QRect(QPoint(20, 20), c.size));
        parent.show();
        return parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2 on %3").arg(c.size.width()).arg(c.size.height()).arg(c.behind.name()).toStdString());
        // Both stops have the same colour, so the result looks plain although the brush is a
        // gradient.
        QLinearGradient sameColour(0, 0, 1, 1);
        sameColour.setColorAt(0, c.behind);
        sameColour.setColorAt(1, c.behind);
        const QImage sliced = picture(c, QBrush(c.behind));
        const QImage drawn = picture(c, QBrush(sameColour));
        // Fatal, because the loops read both pictures at the same coordinates.
        ASSERT_EQ(sliced.size(), drawn.size());
        // Differences are counted and checked once, which gives one message with the extent and
        // not one for each pixel.
        qsizetype differing = 0;
        for (int y = 0; y < sliced.height(); ++y) {
            for (int x = 0; x < sliced.width(); ++x)
                differing += sliced.pixel(x, y) != drawn.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
        // The card was drawn at all: its white box and the colour behind it both show.
        EXPECT_EQ(sliced.pixelColor(20 + c.size.width() / 2, 20 + c.size.height() / 2), QColor(Qt::white));
        // The point (5, 5) lies in the 20 pixel margin, outside the card.
        EXPECT_EQ(sliced.pixelColor(5, 5), c.behind);
    }
}

TEST(RecommendFollowView, RowsFollowsAndRefresh)
{
    // The fixed draws make the order of the rows and their texts predictable.
    AFRecommendFollowView panel(nullptr, fixedCounts());
    RecordingPanelDelegate delegate;
    panel.setDelegate(&delegate);
    panel.resize(280, 900);
    panel.show();
    // The first refresh arrives through the event loop after the panel was made, so the rows are
    // looked up only when it is done.
    ASSERT_TRUE(tests::spinUntil([&] { return panel.refreshCount() == 1; }));
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("推荐关注"));
    const auto rows = panel.findChildren<QWidget *>(QStringLiteral("recommendRow"));
    ASSERT_EQ(rows.size(), 10);
    QStringList infos;
    for (QWidget *row : rows)
        infos << row->findChild<QLabel *>(QStringLiteral("infoLabel"))->text();
    EXPECT_EQ(infos.at(0), QStringLiteral("5000粉丝"));
    // The seventh row is user 1006, whose 500 followers earn the newcomer mark. The 5000 of the
    // first row do not.
    EXPECT_EQ(infos.at(6), QStringLiteral("[新人] 500粉丝"));
    EXPECT_EQ(rows.at(0)->height(), 70);

    // With likes falling by position, the third row is user 1002.
    QPushButton *follow = rows.at(2)->findChild<QPushButton *>(QStringLiteral("followButton"));
    EXPECT_EQ(follow->text(), QStringLiteral("关注"));
    QTest::mouseClick(follow, Qt::LeftButton);
    EXPECT_EQ(delegate.followed, QStringList{QStringLiteral("1002")});
    EXPECT_EQ(delegate.buttonWhenTold, QStringList{QStringLiteral("已关注")}); // redrawn before the delegate heard
    // A followed user cannot be followed a second time, at least until the next refresh.
    EXPECT_FALSE(follow->isEnabled());

    // User 1011 has the fewest likes, 1000, and would come last of twelve, outside the ten rows.
    // As the author of the current content the user is placed first.
    panel.setCurrentContentAuthorId(QStringLiteral("1011"));
    ASSERT_TRUE(tests::spinUntil([&] { return panel.refreshCount() == 2; }));
    // Looked up again, because the row pointers from before the refresh may no longer be valid.
    const auto again = panel.findChildren<QWidget *>(QStringLiteral("recommendRow"));
    EXPECT_TRUE(again.at(0)->findChild<QLabel *>(QStringLiteral("infoLabel"))->text().startsWith(QStringLiteral("[作者] ")));
    // The refresh also resets the buttons: none of the rows shows a follow any longer, not even
    // for the user followed above.
    for (QWidget *row : again) {
        EXPECT_EQ(row->findChild<QPushButton *>(QStringLiteral("followButton"))->text(), QStringLiteral("关注"));
        EXPECT_TRUE(row->findChild<QPushButton *>(QStringLiteral("followButton"))->isEnabled());
    }
}

} // namespace
