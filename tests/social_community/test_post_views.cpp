// The older feed's post views, offscreen: the simple cell, the rich cell, the table cell view and
// the collection item; their texts, rows of pictures and topics, clicks and late avatars.
#include "social/AFZadididCollectionItem.h"
#include "social/AFZadididImageView.h"
#include "social/AFZadididLegendCardCell.h"
#include "social/AFZadididLegendCell.h"
#include "social/AFZadididSimpleCell.h"
#include "social/AFZadididTableCellView.h"

#include "model/AFServiceHosts.h"
#include "platform/ui/colors.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/image_server.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Malformed JSON raises no error here: fromJson returns a null document, whose object() is empty,
// so a typo in a literal builds the post from an empty object.
AFZadididLegendPtr postFromJson(const QByteArray &json)
{
    return std::make_shared<AFZadididLegend>(QJsonDocument::fromJson(json).object());
}

// The search is recursive and goes by object name and type, and it gives null when either differs.
// The helpers below use the result unchecked, so the names used in these tests must stay equal to
// those the views set.
template <class T>
T *child(const QWidget &view, const char *name)
{
    return view.findChild<T *>(QLatin1String(name));
}

QString text(const QWidget &view, const char *name) { return child<QLabel>(view, name)->text(); }
QString title(const QWidget &view, const char *name) { return child<QPushButton>(view, name)->text(); }

// Each test gets a started service and its own image server. Both starts are asserted in SetUp, so
// a test body does not run when either of them fails.
class PostViewTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        ASSERT_TRUE(images.start());
    }
    // Addresses on the thumb host serve for the avatars that must come late; the ones that must
    // load promptly use images.url() instead.
    QString thumbHost(const QString &path) const { return AFServiceHosts::address(AFServiceHosts::Role::Thumb, path); }
    // Waits until a load of `address` has ended (a probe view asks the same cache).
    bool waitForLoadOf(const QString &address)
    {
        bool arrived = false;
        AFZadididImageView probe;
        probe.loadImage(address, [&](AFZadididImageView *, const QImage &) { arrived = true; });
        const bool ok = tests::spinUntil([&] { return arrived; });
        // The probe's callback may run before that of the view under test. The extra 30 ms lets
        // the other callbacks for the same load run, so a caller can then check that a late
        // picture was ignored.
        tests::spinFor(std::chrono::milliseconds(30));
        return ok;
    }

    standin::ImageServer images;
};

TEST_F(PostViewTest, SimpleCellShowsTitleTextAndAuthorLine)
{
    AFZadididSimpleCell cell(QRect(0, 0, 600, 125));
    EXPECT_EQ(AFZadididSimpleCell::identifier(), QStringLiteral("AFZadididSimpleCell"));
    EXPECT_EQ(cell.objectName(), AFZadididSimpleCell::identifier());
    // The text comes from list_content although content is present too. Tags are dropped, &nbsp;
    // becomes a space, and entities are decoded only once: &amp;lt; ends as &lt; and not as a bare
    // <.
    cell.configureWithLegend(*postFromJson(R"({"subjects": "旅行", "list_content": "<b>a&nbsp;b</b> &amp;lt;", "content": "x",
                                       "user": {"uname": "林"}, "gender": "0", "time": "1小时前", "is_violation": 1})"));
    EXPECT_EQ(cell.titleLabel()->text(), QStringLiteral("#旅行#"));
    EXPECT_EQ(cell.contentLabel()->text(), QStringLiteral("a b &lt;"));
    EXPECT_EQ(cell.userLabel()->text(), QStringLiteral("林 ♀ · 1小时前 ⚠️违规"));
    EXPECT_EQ(cell.titleLabel()->font(), platform::ui::systemFont(16, QFont::Bold));
    EXPECT_EQ(cell.contentLabel()->font(), platform::ui::systemFont(14));
    EXPECT_EQ(cell.userLabel()->font(), platform::ui::systemFont(12));
    // Card 10/5 in; labels 15 inside it; the author line 15 above the card's bottom.
    const QWidget *container = child<QWidget>(cell, "containerView");
    // The margins are taken from both sides: 600 − 2·10 = 580 and 125 − 2·5 = 115.
    EXPECT_EQ(container->geometry(), QRect(10, 5, 580, 115));
    EXPECT_EQ(cell.titleLabel()->geometry().topLeft(), QPoint(15, 15));
    // QRect::bottom() is the last row inside the rectangle, one less than y + height, so the 1 is
    // added back to compare edges: 115 − 15 = 100.
    EXPECT_EQ(cell.userLabel()->geometry().bottom() + 1, 115 - 15);
    // One short line is measured in the 14-point font at width − 50; a long text grows the row.
    const double line = AFZadididLegendCardCell::textMeasurer()(QStringLiteral("短"), 550);
    // The text counts for at least 20, and 105 is added for the rest of the row. A line no taller
    // than 20 therefore gives 125, the bound that the long text must exceed below.
    EXPECT_EQ(AFZadididSimpleCell::heightForLegend(*postFromJson(R"({"content": "短"})"), 600), std::max(20.0, std::ceil(line)) + 105);
    // A run of 200 letters at row width 300 has only 250 to fit in. The upper bound of 265 leaves
    // at most 160 for the text once the fixed 105 is taken off, so growth is limited.
    const double tall = AFZadididSimpleCell::heightForLegend(*postFromJson(QByteArray("{\"content\": \"") + QByteArray(200, 'w') + "\"}"), 300);
    EXPECT_GT(tall, 125);
    EXPECT_LE(tall, 265);
}

TEST_F(PostViewTest, RichCellTitlesCountsAndRows)
{
    const struct {
        const char *name;
        // This field shares its name with the helper function but hides it only inside the struct,
        // so the call in the loop still reaches the function.
        const char *postFromJson;
        const char *like;
        const char *comment;
        const char *star;
        const char *share;
        // The icon follows is_vip inside user alone: a mark3 of 500 with is_vip 0 shows none, and
        // is_vip 1 with a mark3 of 0 shows it.
        bool vip;
    } cases[] = {
        {"liked 3", R"({"is_like": 1, "like_count": 3, "reply_count": 0})", "已赞 3", "评论 0", "星标", "分享 0", false},
        {"not liked 0, starred", R"({"is_like": 0, "like_count": 0, "is_star": 1})", "点赞 0", "评论 0", "已星标", "分享 0", false},
        {"negative counts", R"({"like_count": -2, "reply_count": -1})", "点赞 -2", "评论 -1", "星标", "分享 0", false},
        {"vip", R"({"user": {"uname": "A", "is_vip": 1}, "mark3": 0})", "点赞 0", "评论 0", "星标", "分享 0", true},
        {"mark3 without vip", R"({"user": {"uname": "A", "is_vip": 0}, "mark3": 500})", "点赞 0", "评论 0", "星标", "分享 0", false},
    };
    // One cell takes all the cases in turn, so state left by an earlier post would be noticed: the
    // star set by the second case must be gone in the third.
    AFZadididLegendCell cell;
    // isVisible() is false for a child whose window is hidden, so the icon and row checks need the
    // cell shown first.
    cell.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cell.configureWithLegend(postFromJson(c.postFromJson));
        EXPECT_EQ(title(cell, "likeButton"), QString::fromUtf8(c.like));
        EXPECT_EQ(title(cell, "commentButton"), QString::fromUtf8(c.comment));
        EXPECT_EQ(title(cell, "starButton"), QString::fromUtf8(c.star));
        EXPECT_EQ(title(cell, "shareButton"), QString::fromUtf8(c.share));
        EXPECT_EQ(child<QLabel>(cell, "vipIconView")->isVisible(), c.vip);
        // No post in the table has pictures or topics, so both rows must be hidden and not merely
        // empty.
        EXPECT_FALSE(child<QWidget>(cell, "imageRow")->isVisible());
        EXPECT_FALSE(child<QWidget>(cell, "tagRow")->isVisible());
    }

    // Four pictures give three 100 × 100 views; two topics give two chips; the text is whole.
    const QString longText = QString(400, QLatin1Char('z')) + QStringLiteral(" #山# #水#");
    // The picture left without a view is the fourth, which has a file: address. The three that are
    // kept all point to the image server, so the wait on the last view can end.
    cell.configureWithLegend(postFromJson(QStringLiteral(R"({"content": "%1", "pic": [{"url": "%2"}, {"url": "%3"}, {"url": "%4"}, {"url": "%5"}]})")
                                      .arg(longText, images.url(QStringLiteral("/images/a.png")).toString(),
                                           images.url(QStringLiteral("/images/b.png")).toString(),
                                           images.url(QStringLiteral("/images/c.png")).toString(), QStringLiteral("file:///etc/hostname"))
                                      .toUtf8()));
    EXPECT_EQ(text(cell, "contentLabel"), longText);
    ASSERT_EQ(cell.imageViews().size(), 3);
    for (AFZadididImageView *view : cell.imageViews())
        EXPECT_EQ(view->size(), QSize(100, 100));
    EXPECT_TRUE(child<QWidget>(cell, "imageRow")->isVisible());
    QStringList chips;
    for (QLabel *chip : cell.findChildren<QLabel *>(QStringLiteral("tagChip")))
        chips << chip->text();
    EXPECT_EQ(chips, (QStringList{QStringLiteral("#山#"), QStringLiteral("#水#")}));
    // Waiting on the third view shows that its own address was loaded, not just that a view was
    // made for it.
    ASSERT_TRUE(tests::spinUntil([&] { return !cell.imageViews().at(2)->image().isNull(); }));
    // Reconfiguring rebuilds the rows.
    cell.configureWithLegend(postFromJson(R"({"content": "x"})"));
    EXPECT_TRUE(cell.imageViews().isEmpty());
    // findChildren still returns widgets that merely wait for deleteLater(). With no event loop
    // turn in between, the old chips must have left the cell by the time configureWithLegend
    // returns.
    EXPECT_TRUE(cell.findChildren<QLabel *>(QStringLiteral("tagChip")).isEmpty());
    EXPECT_EQ(text(cell, "nameLabel"), QStringLiteral("匿名用户"));
}

// Overrides three of the requests and leaves the others at their defaults. The clicks go into one
// list, so their order is checked along with the post's id.
struct RecordingDelegate : AFZadididLegendCellDelegate {
    QStringList clicks;
    void legendCellDidClickLike(AFZadididLegendCell *, const AFZadididLegendPtr &l) override { clicks << "like " + l->legendId(); }
    void legendCellDidClickStar(AFZadididLegendCell *, const AFZadididLegendPtr &l) override { clicks << "star " + l->legendId(); }
    void legendCellDidClickComment(AFZadididLegendCell *, const AFZadididLegendPtr &l) override { clicks << "comment " + l->legendId(); }
};

TEST_F(PostViewTest, RichCellClicksGoToTheDelegateAndAvatarFallsBack)
{
    AFZadididLegendCell cell;
    RecordingDelegate delegate;
    cell.setDelegate(&delegate);
    cell.resize(600, 200);
    cell.show();
    // The numeric tid 7 becomes the text id "7", which the recorded clicks end with.
    cell.configureWithLegend(postFromJson(R"({"tid": 7, "content": "x"})"));
    for (const char *name : {"likeButton", "starButton", "commentButton", "shareButton"})
        QTest::mouseClick(child<QPushButton>(cell, name), Qt::LeftButton);
    // Share is not implemented by this delegate: nothing is sent for it.
    EXPECT_EQ(delegate.clicks, (QStringList{QStringLiteral("like 7"), QStringLiteral("star 7"), QStringLiteral("comment 7")}));
    EXPECT_EQ(child<QPushButton>(cell, "likeButton")->height(), 40);
    // Equal widths at the two ends of the row show that the buttons share it evenly.
    EXPECT_EQ(child<QPushButton>(cell, "likeButton")->width(), child<QPushButton>(cell, "shareButton")->width());

    auto *avatar = child<AFZadididImageView>(cell, "avatarImageView");
    EXPECT_EQ(avatar->image(), AFZadididViewImages::defaultAvatar()); // no address: at once
    // The default avatar is already in place from the post without an address. Clearing it keeps
    // the wait below from succeeding on that old picture.
    avatar->setImage(QImage());
    cell.configureWithLegend(postFromJson(R"({"user": {"uid": 1, "face": "file:///etc/hostname"}})"));
    ASSERT_TRUE(tests::spinUntil([&] { return avatar->image() == AFZadididViewImages::defaultAvatar(); }));
    // After this the cell holds no delegate, so the click below must be ignored and the count
    // stays at three. It also matters for lifetime: the delegate is declared after the cell and is
    // destroyed first.
    cell.setDelegate(nullptr);
    QTest::mouseClick(child<QPushButton>(cell, "likeButton"), Qt::LeftButton);
    EXPECT_EQ(delegate.clicks.size(), 3);
}

TEST_F(PostViewTest, TableCellShowsOnlyTheRowItWasReadFor)
{
    AFZadididTableCellView *cell = AFZadididTableCellView::cellView();
    // The caller owns the cell that cellView() returns. The unique_ptr deletes it even when an
    // ASSERT leaves the test early.
    std::unique_ptr<AFZadididTableCellView> owner(cell);
    cell->resize(600, 200);
    cell->show();
    EXPECT_EQ(cell->currentRow(), 0);
    EXPECT_EQ(title(*cell, "likeButton"), QStringLiteral("👍 0"));

    // The case needs this avatar to finish after the one for row 8, so it asks for a stalled
    // answer while the other comes straight from the image server.
    const QString late = thumbHost(QStringLiteral("/face/stall/row3.png?seconds=1"));
    const QString quick = images.url(QStringLiteral("/images/row8.png")).toString();
    cell->configureWithLegend(*postFromJson(QStringLiteral(R"({"user": {"uname": "三", "face": "%1"}, "content": ""})").arg(late).toUtf8()), 3);
    EXPECT_EQ(text(*cell, "contentLabel"), QStringLiteral("[此传说暂无内容]"));
    // The cell moves to row 8 while the avatar of row 3 is still loading, as happens when a table
    // recycles its cells during scrolling.
    cell->configureWithLegend(*postFromJson(QStringLiteral(R"({"user": {"uname": "八", "face": "%1"}, "like_count": 4, "reply_count": 2})").arg(quick).toUtf8()), 8);
    EXPECT_EQ(cell->currentRow(), 8);
    EXPECT_EQ(text(*cell, "userNameLabel"), QStringLiteral("八"));
    EXPECT_EQ(title(*cell, "likeButton"), QStringLiteral("👍 4"));
    EXPECT_EQ(title(*cell, "commentButton"), QStringLiteral("💬 2"));
    ASSERT_TRUE(tests::spinUntil([&] { return !cell->avatarImageView()->image().isNull(); }));
    const QImage row8 = cell->avatarImageView()->image();
    // Without this wait the comparison could run before the picture for row 3 had arrived, and
    // would pass without testing anything.
    ASSERT_TRUE(waitForLoadOf(late));
    EXPECT_EQ(cell->avatarImageView()->image(), row8);

    // Reused before the avatar arrives: none is shown, and everything is reset.
    const QString late2 = thumbHost(QStringLiteral("/face/stall/row9.png?seconds=1"));
    cell->configureWithLegend(*postFromJson(QStringLiteral(R"({"user": {"uname": "九", "face": "%1"}, "like_count": 9})").arg(late2).toUtf8()), 9);
    // The picture of row 8 must go as soon as row 9 is configured, not when the new one arrives,
    // or the wrong face would show meanwhile.
    EXPECT_TRUE(cell->avatarImageView()->image().isNull());
    cell->prepareForReuse();
    // A new cell reports row 0, which can be a real row; −1 cannot, so a cell waiting for reuse is
    // not mistaken for the first row.
    EXPECT_EQ(cell->currentRow(), -1);
    EXPECT_EQ(text(*cell, "userNameLabel"), QString());
    EXPECT_EQ(text(*cell, "timeLabel"), QString());
    EXPECT_EQ(text(*cell, "contentLabel"), QString());
    EXPECT_EQ(title(*cell, "likeButton"), QStringLiteral("👍 0"));
    EXPECT_EQ(title(*cell, "commentButton"), QStringLiteral("💬 0"));
    ASSERT_TRUE(waitForLoadOf(late2));
    EXPECT_TRUE(cell->avatarImageView()->image().isNull());

    // A "file:" avatar leaves the grey circle.
    cell->configureWithLegend(*postFromJson(R"({"user": {"uname": "f", "face": "file:///etc/hostname"}})"), 2);
    // Success here means that nothing changes, so there is no condition to wait for, and a fixed
    // time is given to the load instead.
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(cell->avatarImageView()->image().isNull());
    tests::screenshot(cell, QStringLiteral("zadidid_table_cell_view"));
}

TEST_F(PostViewTest, CollectionItemTextsAndANullRecord)
{
    AFZadididCollectionItem item;
    item.show();
    EXPECT_EQ(item.size(), QSize(1100, 180));
    // The character is a single UTF-16 unit, so the string is exactly 150 units long. One more
    // unit is cut back to 150 and "..." is added, giving 153.
    const QString of150(150, QChar(0x4E00));
    const struct {
        const char *name;
        QString id;
        QString content;
        QString title;
        QString text;
    } cases[] = {
        {"150 units", QStringLiteral("12"), of150, QStringLiteral("传说 #12"), of150},
        {"151 units", QStringLiteral("13"), of150 + QStringLiteral("x"), QStringLiteral("传说 #13"), of150 + QStringLiteral("...")},
        {"empty", QString(), QString(), QStringLiteral("传说 #"), QStringLiteral("此传说暂无内容")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto legend = std::make_shared<AFZadididLegend>();
        legend->setLegendId(c.id);
        legend->setContent(c.content);
        legend->setUserName(QStringLiteral("小林"));
        legend->setFormattedTime(QStringLiteral("昨天"));
        item.configureWithLegend(legend);
        EXPECT_EQ(item.titleLabel()->text(), c.title);
        EXPECT_EQ(item.contentLabel()->text(), c.text);
        EXPECT_EQ(item.userLabel()->text(), QStringLiteral("小林 · 昨天"));
        // Comparing shared pointers compares identity: the item must keep the very record it was
        // given, not an equal copy.
        EXPECT_EQ(item.legend(), legend);
    }
    const AFZadididLegendPtr kept = item.legend();
    // A null record leaves the stored legend alone, while the title reads as for a post without an
    // id. The last case had an empty id, so its title was the same.
    item.configureWithLegend(nullptr);
    EXPECT_EQ(item.legend(), kept);
    EXPECT_EQ(item.titleLabel()->text(), QStringLiteral("传说 #"));
    // The author line 12 above the card's bottom; a text of many lines keeps to four.
    item.configureWithLegend(postFromJson(QByteArray("{\"content\": \"") + QByteArray(140, 'w').replace("wwwww", "www w") + "\"}"));
    EXPECT_EQ(item.userLabel()->geometry().bottom() + 1, 170 - 12);
    tests::screenshot(&item, QStringLiteral("zadidid_collection_item"));
    const int fourLines = QFontMetrics(item.contentLabel()->font()).lineSpacing() * 4;
    // At the full width of 1100 the text needs fewer than four lines. At 300 it would need more,
    // and the height stops at exactly four line spacings.
    EXPECT_LT(item.contentLabel()->height(), fourLines);
    item.resize(300, 180);
    EXPECT_EQ(item.contentLabel()->height(), fourLines);
}

TEST_F(PostViewTest, ViewsScreenshot)
{
    QWidget host;
    host.resize(700, 560);
    QPalette grey = host.palette();
    grey.setColor(QPalette::Window, QColor(242, 242, 247));
    host.setPalette(grey);
    host.setAutoFillBackground(true);
    // Both cells are children of the host on the stack and are deleted with it.
    auto *simple = new AFZadididSimpleCell(QRect(0, 0, 700, 140), &host);
    simple->configureWithLegend(*postFromJson(R"({"subjects": "旅行", "content": "周末去西湖走走，天气很好。", "user": {"uname": "小林"},
                                           "gender": "1", "mark3": 5, "is_manager": 1, "like_count": 3, "is_star": 1, "reply_count": 1})"));
    auto *rich = new AFZadididLegendCell(&host);
    rich->setGeometry(10, 150, 680, 400);
    rich->configureWithLegend(postFromJson(QStringLiteral(R"({"content": "山里的早晨 #山# #早晨#", "user": {"uname": "阿山", "is_vip": 1},
                                      "like_count": 5, "is_like": 1, "pic": [{"url": "%1"}, {"url": "%2"}]})")
                                      .arg(images.url(QStringLiteral("/images/one.png")).toString(),
                                           images.url(QStringLiteral("/images/two.png")).toString())
                                      .toUtf8()));
    // The host is shown after its children are added, because a child added to a window that is
    // already visible stays hidden until shown itself.
    host.show();
    ASSERT_TRUE(tests::spinUntil([&] { return !rich->imageViews().at(1)->image().isNull(); }));
    // The loaded pictures must not make the cell resize itself; the height given by setGeometry
    // stays.
    EXPECT_EQ(rich->height(), 400);
    tests::screenshot(&host, QStringLiteral("zadidid_post_views"));
    EXPECT_TRUE(child<QLabel>(*rich, "vipIconView")->isVisible());
}

} // namespace
