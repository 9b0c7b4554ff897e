// The older listen pages: the listen item record, the sectioned page and the paged page.
#include "listen_fixture.h"

#include "media/windows/AFAudioListenItem.h"
#include "media/windows/AFListenGridView.h"
#include "media/windows/AFListenPaging.h"
#include "media/windows/AFMyListenView.h"
#include "media/windows/AFMyListenViewController.h"
#include "model/AFServiceHosts.h"
#include "platform/notification_center.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QEnterEvent>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using tests::child;

// Text that cannot be parsed becomes an empty object, and the record then holds its defaults. A
// broken literal would look the same as the "{}" cases.
AFAudioListenItem recordOf(const char *json)
{
    return AFAudioListenItem(QJsonDocument::fromJson(json).object());
}

TEST(AudioListenItem, TitleCountSizeDateAndIdentifiers)
{
    // The first key present decides, even when its value is null: a null "song_title" hides
    // "title" and gives an empty text. Only one ending is cut, so "a.b.mp3" becomes "a.b", while
    // "Vol.2" keeps its dot and number and the "title" value "x.ogg" stays whole.
    const QList<std::pair<const char *, QString>> titles{
        {R"({"n":"Song.FLAC"})", "Song"},          {R"({"title":"Vol.2"})", "Vol.2"},
        {R"({"song_title":null,"title":"T"})", ""}, {R"({"name":"a.b.mp3"})", "a.b"},
        {R"({"title":"x.ogg"})", "x.ogg"},         {R"({})", ""},
    };
    for (const auto &[json, title] : titles) {
        SCOPED_TRACE(json);
        EXPECT_EQ(recordOf(json).title, title);
    }
    // A missing count and a count of 0 read the same. A count sent as a string is converted like a
    // number.
    const QList<std::pair<const char *, QString>> counts{
        {R"({})", "空"}, {R"({"files_count":0})", "空"}, {R"({"files_count":1})", "1个"}, {R"({"files_count":"12"})", "12个"}};
    for (const auto &[json, text] : counts) {
        SCOPED_TRACE(json);
        EXPECT_EQ(recordOf(json).formattedFileCount(), text);
    }
    // 1536 bytes divided by 1024 is 1.5, hence "1.5 KB", and 1023 is the last size written in
    // plain bytes. Strings are converted, and a negative size is printed as it is.
    const QList<std::pair<const char *, QString>> sizes{
        {R"({})", "0 B"},          {R"({"file_size":0})", "0 B"},         {R"({"file_size":512})", "512 B"},
        {R"({"file_size":1023})", "1023 B"}, {R"({"file_size":1024})", "1.0 KB"}, {R"({"file_size":1536})", "1.5 KB"},
        {R"({"file_size":"1048576"})", "1.0 MB"}, {R"({"file_size":-5})", "-5 B"},
    };
    for (const auto &[json, text] : sizes) {
        SCOPED_TRACE(json);
        EXPECT_EQ(recordOf(json).formattedFileSize(), text);
    }
    // Only the leading digits of a string id are used, so "12abc" gives 12. A null id gives 0,
    // which cannot be told from a real 0.
    EXPECT_EQ(recordOf(R"({"id":"12abc"})").itemId, 12);
    EXPECT_EQ(recordOf(R"({"id":null})").itemId, 0);
    // The expected text is worked out in local time as well, so the test holds in any time zone. A
    // record without a creation time shows the same text as one created at second 0.
    const QString epoch = QDateTime::fromSecsSinceEpoch(0).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(recordOf(R"({"created_time":0})").formattedCreateTime(), epoch);
    EXPECT_EQ(recordOf(R"({})").formattedCreateTime(), epoch);
    EXPECT_EQ(recordOf(R"({"created_time":1700000000})").formattedCreateTime(),
              QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

TEST(AudioListenItem, CoverAddressByItsFiveRules)
{
    // Taken from the configured host and not written out, so the cases hold whichever thumbnail
    // host is set.
    const QString root = AFServiceHosts::baseAddress(AFServiceHosts::Role::Thumb) + QStringLiteral("/?ct=cover&ac=base&");
    // The sources are tried in turn: a cover_url, the cover, the pick code, the SHA-1, and last
    // the name of a built-in image. An address or cover that is a placeholder is passed over, as
    // are empty and null values. The cover is sent as a pick_code, and its special characters are
    // escaped, so "a&b=c" stays one value.
    const QList<std::pair<const char *, QString>> cases{
        {R"({"cover_url":"https://img/x.png","cover":"c1"})", "https://img/x.png"},
        {R"({"cover_url":"https://img/placeholder.png","cover":"c1"})", root + "pick_code=c1&size=1440"},
        {R"({"cover":"c1","pick_code":"p1"})", root + "pick_code=c1&size=1440"},
        {R"({"cover":"placeholder","pick_code":"p1"})", root + "pick_code=p1&size=1440"},
        {R"({"cover":"","pick_code":"p1"})", root + "pick_code=p1&size=1440"},
        {R"({"cover_sha1":"ABC"})", root + "sha1=ABC&size=1440"},
        {R"({"cover":"a&b=c"})", root + "pick_code=a%26b%3Dc&size=1440"},
        {R"({"cover_url":null,"cover":null})", "audioshelf_default_thumbnail_vertical"},
        {R"({})", "audioshelf_default_thumbnail_vertical"},
    };
    for (const auto &[json, address] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(recordOf(json).thumbnailURL(), address);
    }
}

TEST(ListenSectionStrip, CardsSideBySide)
{
    // Cards are 280 wide with gaps of 15 between them and none after the last: three cards take 3
    // × 280 + 2 × 15 = 870. No cards must give 0, not minus one gap.
    EXPECT_EQ(AFMyListenSectionView::contentWidth(0), 0);
    EXPECT_EQ(AFMyListenSectionView::contentWidth(1), 280);
    EXPECT_EQ(AFMyListenSectionView::contentWidth(3), 870);
    AFMyListenSectionView strip;
    strip.resize(900, 240);
    QList<AFAudioListenItemPtr> items;
    for (int i = 0; i < 3; ++i)
        items << std::make_shared<const AFAudioListenItem>(QJsonObject{{"id", i}, {"title", QStringLiteral("t%1").arg(i)}});
    strip.updateWithItems(items);
    ASSERT_EQ(strip.cardViews().size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The step of 295 is the card's 280 plus the gap of 15, so the third card starts at 590
        // and ends at 870, the full content width.
        EXPECT_EQ(strip.cardViews().at(i)->geometry(), QRect(295 * i, 10, 280, 180));
    }
    EXPECT_EQ(strip.contentView()->width(), 870);
    strip.updateWithItems({});
    EXPECT_EQ(strip.contentView()->width(), 0);
}

TEST(ListenPaging, PagesOfFifteenAndTheThirdLastCard)
{
    // A single object keeps the items, the offset and the end mark of each category apart. The
    // steps below build on one another, so their order matters.
    AFListenPaging paging;
    QJsonArray full, seven;
    for (int i = 0; i < 15; ++i)
        full.append(QJsonObject{{"id", i}});
    for (int i = 0; i < 7; ++i)
        seven.append(QJsonObject{{"id", 100 + i}});
    // An empty first page is reported as an outcome of its own and does not end paging, so the
    // category can be asked again.
    EXPECT_EQ(paging.accept(0, QJsonArray()), AFListenPaging::Outcome::EmptyFirstPage);
    EXPECT_TRUE(paging.hasMore(0));
    EXPECT_EQ(paging.accept(0, full), AFListenPaging::Outcome::Appended);
    EXPECT_EQ(paging.offset(0), 15);
    EXPECT_TRUE(paging.hasMore(0));
    EXPECT_TRUE(QUrlQuery(QUrl(paging.nextPageAddress(0))).queryItemValue("offset") == QStringLiteral("15"));
    // With 15 cards the third-last has index 12. Index 11 is too early, and at 12 the next page is
    // due.
    EXPECT_FALSE(paging.shouldLoadMore(0, 11, 15));
    EXPECT_TRUE(paging.shouldLoadMore(0, 12, 15));
    EXPECT_FALSE(paging.shouldLoadMore(0, 2, 2)); // fewer than three cards
    // While a page is on its way the same card must not ask again, or that page would be requested
    // and appended twice.
    paging.setLoadingMore(true);
    EXPECT_FALSE(paging.shouldLoadMore(0, 12, 15));
    paging.setLoadingMore(false);
    EXPECT_EQ(paging.accept(0, seven), AFListenPaging::Outcome::Appended);
    EXPECT_EQ(paging.items(0).size(), 22);
    // Seven entries are fewer than a page of 15, which marks the end. Index 19 is the third-last
    // of 22, yet it asks for nothing any more.
    EXPECT_FALSE(paging.hasMore(0));
    EXPECT_FALSE(paging.shouldLoadMore(0, 19, 22));
    // Other categories are untouched.
    EXPECT_EQ(paging.offset(1), 0);
    EXPECT_EQ(QUrl(paging.nextPageAddress(1)).query(), QStringLiteral("offset=0&limit=15"));
}

// Stores every selection whole, so the tests can look at its keys and value types as well as the
// values.
class RecordingSectionDelegate : public AFMyListenViewDelegate {
public:
    void myListenViewDidSelectAudio(AFMyListenView *, const QVariantMap &selection) override { selections << selection; }
    QList<QVariantMap> selections;
};

class OlderListenPagesTest : public tests::ListenServiceTest {
protected:
    // Builds a list reply with ids from 1 and titles counted from 0 behind the prefix. Every reply
    // starts its ids at 1 again, so two of them share ids, and the prefix alone tells which reply
    // a card came from.
    QByteArray listReply(int count, const QString &prefix) const
    {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(QJsonObject{{"id", i + 1}, {"title", QStringLiteral("%1%2").arg(prefix).arg(i)}, {"files_count", i}});
        return QJsonDocument(QJsonObject{{"state", true}, {"data", QJsonObject{{"list", list}}}}).toJson();
    }
    // Reads the labels on the cards and not the stored records, because the two can differ after a
    // failed refresh.
    QStringList titlesOf(AFMyListenSectionView *strip) const
    {
        QStringList out;
        for (const auto &card : strip->cardViews())
            out << child<QLabel>(card, "listenSectionCardTitle")->text();
        return out;
    }
};

TEST_F(OlderListenPagesTest, SectionedPageLoadsItsFourStripsWhenTold)
{
    // The second list is created one second after the first, so it leads the recently added strip.
    // Its listening time is 0, and it is missing from the recently heard strip.
    addList(QStringLiteral("在听"), {QStringLiteral("a.mp3")}, 1700000000, 1700000100);
    addList(QStringLiteral("自建"), {QStringLiteral("b.mp3")}, 1700000001, 0, true);
    auto delegate = std::make_shared<RecordingSectionDelegate>();
    QWidget window;
    window.resize(1000, 1100);
    auto *page = new AFMyListenView(&window);
    page->setGeometry(window.rect());
    page->setDelegate(delegate);
    window.show();
    // Gives a page that loads by itself the time to show it, since the test expects no request
    // before loadInitialData().
    tests::spinFor(100ms);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(child<QLabel>(page->section(AFMyListenView::RecentListen), "listenSectionTitle")->text(), QStringLiteral("最近在听"));

    page->loadInitialData();
    // Waits for two of the four strips only; the pause that follows lets the remaining replies
    // arrive.
    ASSERT_TRUE(tests::spinUntil([&] { return !page->section(AFMyListenView::CustomList)->cardViews().isEmpty()
                                              && !page->section(AFMyListenView::RecentListen)->cardViews().isEmpty(); }));
    tests::spinFor(100ms);
    EXPECT_EQ(countRequests("/multimedia/recent_listen", "limit", "10"), 1);
    EXPECT_EQ(countRequests("/multimedia/collection_listen", "offset", "0"), 1);
    // Two strips share this path and differ only in their parameters: one is recognised by sort,
    // the other by visit_type. Counting the path alone would not show that each was sent once.
    EXPECT_EQ(countRequests("/multimedia/listen", "sort", "1"), 1);
    EXPECT_EQ(countRequests("/multimedia/listen", "visit_type", "2"), 1);
    EXPECT_EQ(titlesOf(page->section(AFMyListenView::RecentListen)), QStringList{"在听"});
    EXPECT_EQ(titlesOf(page->section(AFMyListenView::RecentAdd)), (QStringList{"自建", "在听"}));
    // Sections are 240 high and 270 apart, below a margin of 20, so the third starts at 20 + 2 ×
    // 270 = 560. The width is the window's 1000 less 20 on both sides.
    EXPECT_EQ(page->section(AFMyListenView::RecentAdd)->geometry(), QRect(20, 20 + 2 * 270, 960, 240));
    // Covers come from the thumbnail host by the list's pick code.
    auto *cover = child<platform::ui::ImageView>(page->section(AFMyListenView::RecentListen)->cardViews().first(), "listenSectionCardCover");
    // Scaled with the view's own size and the same options, so it equals what the cover shows
    // before loading. With other options the images would differ from the start, and the wait
    // below would end too early.
    const QImage placeholder = platform::ui::imageNamed(AFAudioListenItem::kPlaceholderImageName)
                                   .scaled(cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   .toImage();
    ASSERT_TRUE(tests::spinUntil([&] { return cover->image().toImage() != placeholder; }));
    const auto coverRequests = [&] {
        qsizetype n = 0;
        for (const auto &r : service.requests())
            if (r.role == QStringLiteral("thumb") && r.queryValue("ct") == QStringLiteral("cover") && !r.queryValue("pick_code").isEmpty())
                ++n;
        return n;
    };
    // A lower bound only, because the number of covers fetched by now depends on timing and on how
    // many cards show one.
    EXPECT_GE(coverRequests(), 1);
    tests::screenshot(&window, QStringLiteral("listen_sectioned_page"));

    // A click hands the four keys on.
    QWidget *card = page->section(AFMyListenView::RecentListen)->cardViews().first();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(delegate->selections.size(), 1);
    const QVariantMap selection = delegate->selections.first();
    // QVariantMap keeps its keys sorted, so the expected names must be written in alphabetical
    // order.
    EXPECT_EQ(selection.keys(), (QStringList{"files_count", "id", "pick_code", "title"}));
    EXPECT_EQ(selection.value("title").toString(), QStringLiteral("在听"));
    EXPECT_FALSE(selection.value("pick_code").toString().isEmpty());
    EXPECT_EQ(selection.value("files_count").typeId(), QMetaType::LongLong);

    // Hover deepens the shadow and leaving restores it.
    auto *layer = platform::ui::Layer::of(card);
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &enter);
    // The shadow is waited for, with a small tolerance, because it need not reach its final radius
    // at once. The bounds are 6 while hovered and 4 at rest.
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowRadius() >= 6 - 1e-6; }, 2s));
    EXPECT_NEAR(layer->shadowOpacity(), 0.2, 1e-6);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowRadius() <= 4 + 1e-6; }, 2s));

    // Without a delegate the click only logs.
    page->setDelegate({});
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(delegate->selections.size(), 1);
}

TEST_F(OlderListenPagesTest, SectionedStripsTakeOnlyTheirLatestGoodReply)
{
    QWidget window;
    window.resize(1000, 1100);
    auto *page = new AFMyListenView(&window);
    page->setGeometry(window.rect());
    window.show();
    const QString recent = QStringLiteral("/multimedia/recent_listen");
    // The delay keeps the first answer back until the second load has been sent and answered, so
    // the replies arrive in reverse order.
    scriptStatus(recent, listReply(2, "old"), 200, 600ms); // the first request answers late
    page->loadRecentListenData();
    // The second request goes once the first has taken the late reply (on a busy machine the
    // second could otherwise reach the server first and take it).
    ASSERT_TRUE(tests::spinUntil([&] { return countRequests(recent) == 1; }));
    scriptStatus(recent, listReply(3, "new"), 200);
    page->loadRecentListenData();
    ASSERT_TRUE(tests::spinUntil([&] { return page->section(AFMyListenView::RecentListen)->cardViews().size() == 3; }));
    // Longer than the 600 ms delay, so the late reply has arrived by the time the titles are read.
    // Were it accepted, two "old" cards would replace the three new ones.
    tests::spinFor(800ms);
    EXPECT_EQ(titlesOf(page->section(AFMyListenView::RecentListen)), (QStringList{"new0", "new1", "new2"}));

    // A failing refresh keeps the cards though the records are gone; an empty list clears them.
    scriptStatus(recent, "x", 500);
    page->refreshAllData();
    // The third request on this path, after the two loads above. The other strips refresh as well,
    // but they use other paths and are not counted.
    ASSERT_TRUE(tests::spinUntil([&] { return countRequests(recent) == 3; }));
    tests::spinFor(150ms);
    // Refreshing empties the records, while the cards wait for a good reply. After a failure the
    // two disagree, so the number of cards must not be used as an index range for the items.
    EXPECT_TRUE(page->items(AFMyListenView::RecentListen).isEmpty());
    EXPECT_EQ(page->section(AFMyListenView::RecentListen)->cardViews().size(), 3);
    scriptStatus(recent, "not json", 200);
    page->loadRecentListenData();
    tests::spinFor(200ms);
    EXPECT_EQ(page->section(AFMyListenView::RecentListen)->cardViews().size(), 3);
    // An accepted reply without a list counts as an empty one. It clears the strip, unlike the
    // error and the unreadable body before it.
    scriptStatus(recent, R"({"state":true,"data":{}})", 200);
    page->loadRecentListenData();
    ASSERT_TRUE(tests::spinUntil([&] { return page->section(AFMyListenView::RecentListen)->cardViews().isEmpty(); }));
    EXPECT_EQ(page->section(AFMyListenView::RecentListen)->contentView()->width(), 0);
}

TEST_F(OlderListenPagesTest, SelectionOfARecordWithoutTexts)
{
    const QVariantMap selection = AFMyListenView::selectionForItem(AFAudioListenItem(QJsonObject{{"id", 5}}));
    // The missing texts must be present as empty strings. An absent key would yield an invalid
    // QVariant, which does not equal a QVariant holding an empty string.
    EXPECT_EQ(selection.value("title"), QVariant(QStringLiteral("")));
    EXPECT_EQ(selection.value("pick_code"), QVariant(QStringLiteral("")));
    EXPECT_EQ(selection.value("id").toLongLong(), 5);
    // The paged page hands on six keys, the four of the sectioned page plus the two cover fields.
    // An id that came as the string "7" leaves as a 64-bit number, so receivers need not convert
    // it.
    const QVariantMap info = AFMyListenViewController::selectionUserInfo(AFAudioListenItem(QJsonObject{{"id", "7"}}));
    EXPECT_EQ(info.keys(), (QStringList{"cover_sha1", "cover_url", "files_count", "id", "pick_code", "title"}));
    EXPECT_EQ(info.value("id").typeId(), QMetaType::LongLong);
    EXPECT_EQ(info.value("files_count").typeId(), QMetaType::LongLong);
    EXPECT_EQ(info.value("cover_url"), QVariant(QStringLiteral("")));
}

// Adds the paged page to the reply helpers of the base class. Here opening is enough to send the
// first request, so a scripted first reply has to be in place before open().
class PagedListenTest : public OlderListenPagesTest {
protected:
    AFMyListenViewController *open()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        // The window is the page's parent and nothing here deletes the page, so `page` is valid
        // only as long as this window.
        page = new AFMyListenViewController(QVariant(), window.get());
        page->view()->setParent(window.get());
        page->view()->setGeometry(window->rect());
        window->show();
        return page;
    }
    AFListenGridView *grid() const { return child<AFListenGridView>(page->view(), "listenPagedGrid"); }
    QLabel *emptyLabel() const { return child<QLabel>(page->view(), "listenPagedEmptyLabel"); }
    QPushButton *button(const char *key) const
    {
        // The key is the same text that currentCategory() reports. The Latin-1 bytes are a
        // temporary that lives until the end of this statement, so the name must not be kept
        // beyond the lookup.
        return child<QPushButton>(page->view(), QStringLiteral("listenCategory_%1").arg(QLatin1String(key)).toLatin1().constData());
    }

    std::unique_ptr<QWidget> window;
    AFMyListenViewController *page = nullptr;
};

TEST_F(PagedListenTest, PagesAccumulateAndTheThirdLastCardAsksTheNext)
{
    // 22 lists make one full page of 15 and a last one of 7. Two requests are then exactly enough.
    for (int i = 0; i < 22; ++i)
        addList(QStringLiteral("听单%1").arg(i), {QStringLiteral("f%1.mp3").arg(i)}, 1700000000 + i, 1700001000 + i);
    QList<QVariantMap> posted;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(MyListenAudioSelectedNotification, nullptr, nullptr,
                                                             [&posted](const platform::Notification &n) { posted << n.userInfo; }));
    open();
    const QString path = QStringLiteral("/multimedia/recent_listen");
    ASSERT_TRUE(tests::spinUntil([&] { return grid()->numberOfItems() == 15; }));
    EXPECT_EQ(countRequests(path, "offset", "0"), 1);
    EXPECT_TRUE(page->paging().hasMore(0));
    tests::screenshot(window.get(), QStringLiteral("listen_paged_page"));

    // The card at 12 comes into view: the page at offset 15 (7 entries) ends paging.
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
    ASSERT_TRUE(tests::spinUntil([&] { return grid()->numberOfItems() == 22; }));
    EXPECT_EQ(countRequests(path, "offset", "15"), 1);
    EXPECT_FALSE(page->paging().hasMore(0));
    // Scrolls to the end once more now that paging has ended. The pause leaves room for a third
    // request, which the count of 2 below rules out.
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
    tests::spinFor(200ms);
    EXPECT_EQ(countRequests(path), 2);

    // A card choice posts the six keys.
    QWidget *card = grid()->cardForItem(21);
    // The last card was scrolled into view above. Stopping here keeps the click from going to a
    // null widget.
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(posted.size(), 1);
    // The expected title is read from the page's own items, so the check ties card 21 to item 21
    // without assuming how the service sorts the lists.
    EXPECT_EQ(posted.first().value("title").toString(), page->currentDisplayItems().at(21)->title);
    EXPECT_EQ(posted.first().value("id").typeId(), QMetaType::LongLong);
    EXPECT_EQ(posted.first().size(), 6);
}

TEST_F(PagedListenTest, CategoriesKeepTheirRepliesToThemselves)
{
    addList(QStringLiteral("在听"), {QStringLiteral("a.mp3")}, 1700000000, 1700000100);
    open();
    ASSERT_TRUE(tests::spinUntil([&] { return grid()->numberOfItems() == 1; }));

    // A category never loaded keeps the old cards until its reply; a first page of 0 shows its text.
    scriptStatus(QStringLiteral("/multimedia/collection_listen"), R"({"state":true,"data":{"list":[]}})", 200, 300ms);
    QTest::mouseClick(button("customList"), Qt::LeftButton);
    // Well inside the 300 ms delay of the reply, so the check sees the page while it is still
    // waiting and the old card is in place.
    tests::spinFor(50ms);
    EXPECT_EQ(grid()->numberOfItems(), 1);
    ASSERT_TRUE(tests::spinUntil([&] { return emptyLabel()->isVisible(); }));
    EXPECT_EQ(emptyLabel()->text(), QStringLiteral("暂无自建听单"));
    // The empty first page shows its text but does not remove the previous category's card from
    // the grid.
    EXPECT_EQ(grid()->numberOfItems(), 1);

    // A reply for a category left goes into that category only.
    scriptStatus(QStringLiteral("/multimedia/listen"), listReply(4, "add"), 200, 300ms);
    QTest::mouseClick(button("recentAdd"), Qt::LeftButton);
    // Lets the request for this category go out before the page is switched away again; its answer
    // comes only after 300 ms, when another category is current.
    tests::spinFor(30ms);
    QTest::mouseClick(button("recentListen"), Qt::LeftButton);
    // Index 2 is the category of the "recentAdd" button. The wait looks at the stored records
    // because the grid must not show this reply.
    ASSERT_TRUE(tests::spinUntil([&] { return page->paging().items(2).size() == 4; }));
    tests::spinFor(50ms);
    EXPECT_EQ(page->currentCategory(), QStringLiteral("recentListen"));
    EXPECT_EQ(grid()->numberOfItems(), 1);
    EXPECT_EQ(page->currentDisplayItems().first()->title, QStringLiteral("在听"));
    // Going back shows it at once, without a request.
    const qsizetype sent = service.requests().size();
    QTest::mouseClick(button("recentAdd"), Qt::LeftButton);
    // There is no wait between the click and this check, so the four cards must come straight from
    // the stored records.
    EXPECT_EQ(grid()->numberOfItems(), 4);
    EXPECT_EQ(service.requests().size(), sent);
}

TEST_F(PagedListenTest, AFailedNextPageIsAskedAgainAtTheSameOffset)
{
    const QString path = QStringLiteral("/multimedia/recent_listen");
    // The two replies are queued for the same path and answer in turn: a full first page, then an
    // error for the page at offset 15.
    scriptStatus(path, listReply(15, "p"), 200);
    scriptStatus(path, "x", 500);
    open();
    ASSERT_TRUE(tests::spinUntil([&] { return grid()->numberOfItems() == 15; }));
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
    // In this case the label tells of the failure above a grid that keeps its 15 cards, so its
    // being visible does not mean the list is empty.
    ASSERT_TRUE(tests::spinUntil([&] { return emptyLabel()->isVisible(); }));
    EXPECT_EQ(emptyLabel()->text(), QStringLiteral("加载失败，请检查网络连接"));
    EXPECT_EQ(grid()->numberOfItems(), 15);
    // Only accepted entries move the offset. Had the failure moved it to 30, the entries from 15
    // to 29 would never be asked for.
    EXPECT_EQ(page->paging().offset(0), 15);
    // The third-last card made again asks the same page.
    scriptStatus(path, listReply(3, "q"), 200);
    // Scrolls up so that the card at index 12 leaves the view, and pauses before scrolling back.
    // Staying at the bottom would not make that card again, and nothing would trigger the retry.
    grid()->verticalScrollBar()->setValue(0);
    tests::spinFor(30ms);
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
    // 15 + 3 = 18, though the new entries repeat the ids 1 to 3 of the first page: entries are
    // appended without a comparison of ids.
    ASSERT_TRUE(tests::spinUntil([&] { return grid()->numberOfItems() == 18; }));
    EXPECT_EQ(countRequests(path, "offset", "15"), 2);
}

} // namespace
