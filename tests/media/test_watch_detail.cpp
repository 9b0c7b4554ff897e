// The watch detail page on the stand-in: its three roads, header, cover, the related files, the
// tabs and the sheet, playing rows through the file opener, "播放全部" and "< 返回".
#include "watch_fixture.h"

#include "media/windows/AFWatchDetailViewController.h"
#include "platform/notification_center.h"
#include "platform/ui/image.h"
#include "platform/ui/table_view.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using tests::child;

const QString kWatch = QStringLiteral("/multimedia/watch");
const QString kRelated = QStringLiteral("/multimedia/relate_file");
const QString kSearch = QStringLiteral("/files/search");

// Keeps one open page at a time. The helpers below read through `page`, so open() has to come
// first. Resetting `window` destroys the page's view, its child widget, but leaves the old address
// in `page`, which must not be used again until the next open().
class WatchDetailTest : public tests::WatchServiceTest {
protected:
    // The page for `record`, its view in a plain 1100 × 800 window.
    AFWatchDetailViewController *open(const QVariantMap &record)
    {
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        page = new AFWatchDetailViewController(record, window.get());
        page->view()->setParent(window.get());
        // The window has no layout, so the view keeps the geometry it is given here; a test that
        // resizes the window has to set it again.
        page->view()->setGeometry(window->rect());
        window->show();
        return page;
    }

    QString text(const char *name) const { return child<QLabel>(page->view(), name)->text(); }
    platform::ui::TableView *table() const { return child<platform::ui::TableView>(page->view(), "watchDetailFilesTable"); }
    QString cell(qint64 row, const char *column) const
    {
        auto *label = qobject_cast<QLabel *>(table()->cellView(row, QString::fromLatin1(column)));
        return label ? label->text() : QStringLiteral("<none>");
    }
    bool coverIsDefault() const
    {
        return child<platform::ui::ImageView>(page->view(), "watchDetailCover")->image().toImage()
               == platform::ui::imageNamed(QStringLiteral("default_video_cover")).toImage();
    }
    // Waits until every request the page sent has been answered and handled.
    void settle(qsizetype requests)
    {
        // The count includes requests that were recorded before this call. On a timeout
        // ASSERT_TRUE leaves just this helper: the failure is recorded and the calling test runs
        // on.
        ASSERT_TRUE(tests::spinUntil([&] { return watchRequests().size() >= requests; }));
        // The wait above ends once enough requests have arrived, which can be before their replies
        // are handled. This pause covers the handling and gives a surplus request time to show up
        // in the exact comparisons that follow.
        tests::spinFor(150ms);
    }

    std::unique_ptr<QWidget> window;
    AFWatchDetailViewController *page = nullptr;
};

TEST_F(WatchDetailTest, ACollectionOpensWithItsDetailThenItsVideos)
{
    const QString a = addVideo(QStringLiteral("第一集.mp4"), 3600);
    const QString b = addVideo(QStringLiteral("第二集.mkv"), 125);
    const QString notes = tree->addFile(QStringLiteral("0"), QStringLiteral("说明.txt"), 10);
    const QString cover = images.url(QStringLiteral("/images/poster.png")).toString();
    // The files go in with the second episode first and a text file between them, while the table
    // is expected to start with the first episode, so row order is not the order of this list.
    const QString id = addCollection(QStringLiteral("周末片单"), {b, notes, a}, 1700000000, cover, QStringLiteral("两集"));
    open({{"id", id.toLongLong()}, {"title", QStringLiteral("周末片单")}, {"files_count", 3}, {"created_time", 1700000000}});

    // Before the replies: the record's own texts.
    EXPECT_EQ(text("watchDetailTitle"), QStringLiteral("周末片单"));
    // Just the tail is compared, because the text before it holds the day of created_time, which
    // depends on the local time zone.
    EXPECT_TRUE(text("watchDetailMeta").endsWith(QStringLiteral("  |  文件数: 3")));
    EXPECT_EQ(text("watchDetailDescription"), QStringLiteral("点击封面即可播放"));

    settle(2);
    EXPECT_EQ(watchRequests(), (QStringList{kWatch, kRelated}));
    EXPECT_EQ(requests(kWatch).first().queryValue("multimedia_id"), id);
    EXPECT_EQ(requests(kRelated).first().queryValue("multimedia_id"), id);
    EXPECT_EQ(text("watchDetailDescription"), QStringLiteral("两集"));
    // The related files' total replaces the detail's count: minutes are not carried into hours.
    EXPECT_EQ(text("watchDetailMeta"), QStringLiteral("🎬 2个视频  |  ⭐ 总时长: 62:05"));
    ASSERT_EQ(table()->numberOfRows(), 2);
    EXPECT_EQ(cell(0, "name"), QStringLiteral("第一集.mp4"));
    EXPECT_EQ(cell(0, "index"), QStringLiteral("1"));
    EXPECT_EQ(cell(0, "size"), QStringLiteral("1.0 MB"));
    // A cell splits off hours, so 3600 seconds is 1:00:00, while the header line shows the sum
    // 3600 + 125 = 3725 seconds as 62 minutes and 5 seconds.
    EXPECT_EQ(cell(0, "duration"), QStringLiteral("1:00:00"));
    EXPECT_EQ(cell(1, "duration"), QStringLiteral("2:05"));
    // The cover is fetched apart from the two service requests, so settle(2) does not wait for it;
    // the test has to watch the picture itself.
    ASSERT_TRUE(tests::spinUntil([&] { return !coverIsDefault(); }));
    EXPECT_FALSE(child<QWidget>(page->view(), "watchDetailSpinner")->isVisible());
    tests::screenshot(window.get(), QStringLiteral("watch_detail_files"));
}

TEST_F(WatchDetailTest, EveryFailureOfTheDetailStillAsksForTheRelatedFiles)
{
    const QString a = addVideo(QStringLiteral("a.mp4"), 30);
    const QString id = addCollection(QStringLiteral("合集"), {a});
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        QString meta; // after both replies
    };
    // None of these replies gives a usable detail, so the header line has to come from the related
    // files: one video of 30 seconds gives 0:30.
    const QList<Case> cases{
        {"state false", R"({"state":false,"error":"不存在","errno":70004})", 200, QStringLiteral("🎬 1个视频  |  ⭐ 总时长: 0:30")},
        {"not JSON", "<html>oops</html>", 200, QStringLiteral("🎬 1个视频  |  ⭐ 总时长: 0:30")},
        {"server error", "x", 500, QStringLiteral("🎬 1个视频  |  ⭐ 总时长: 0:30")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // settle(2) counts recorded requests, so those of the previous round have to go first;
        // otherwise it would stop waiting at once.
        service.clearRequests();
        opened.clear();
        // Just the detail's answer is replaced. The related files still come from the collection
        // added above, which is why the table gets its one row.
        script(kWatch, c.body, c.status);
        open({{"id", id}, {"title", QStringLiteral("合集")}});
        settle(2);
        EXPECT_EQ(watchRequests(), (QStringList{kWatch, kRelated}));
        EXPECT_EQ(requests(kRelated).first().queryValue("multimedia_id"), id);
        EXPECT_FALSE(page->detailData().has_value());
        EXPECT_EQ(text("watchDetailTitle"), QStringLiteral("合集"));
        EXPECT_EQ(text("watchDetailMeta"), c.meta);
        EXPECT_EQ(table()->numberOfRows(), 1);
        window.reset();
    }
}

TEST_F(WatchDetailTest, RelatedFileRepliesKeepOnlyVideosAndFailuresChangeNothing)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        qsizetype rows;
    };
    // An entry is kept when iv is 1; 0 and a missing iv both drop it, so the first case turns
    // three entries into one row. The other four end with an empty table, whether the reply was
    // refused, unreadable, failed or simply empty.
    const QList<Case> cases{
        {"iv 1, 0 and absent", R"({"state":true,"data":{"list":[{"file_name":"a.mp4","pick_code":"pa","iv":1},
            {"file_name":"b.mp4","pick_code":"pb","iv":0},{"file_name":"c.mp4","pick_code":"pc"}]}})", 200, 1},
        {"state false", R"({"state":false,"error":"x"})", 200, 0},
        {"not JSON", "nope", 200, 0},
        {"error", "x", 502, 0},
        {"empty list", R"({"state":true,"data":{"list":[]}})", 200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        script(kWatch, R"({"state":true,"data":{"is_collection":1,"files_count":3}})");
        script(kRelated, c.body, c.status);
        open({{"id", QStringLiteral("99")}});
        settle(2);
        EXPECT_EQ(table()->numberOfRows(), c.rows);
        // No total (nothing kept has a length): the detail's line stays.
        EXPECT_EQ(text("watchDetailMeta"), QStringLiteral("📁 3 个文件"));
        // "关联文件" asks again only while the list is empty.
        page->tabSegmentChanged(1);
        page->tabSegmentChanged(0);
        // Tab 1 is the sheet and tab 0 the file list. With a row in the table the return to tab 0
        // sends nothing and the count stays at 2; with an empty table a third request goes out.
        // Where 2 is expected it has been reached already, so the pause inside settle() is what
        // would let an unwanted third one appear.
        settle(c.rows ? 2 : 3);
        EXPECT_EQ(requests(kRelated).size(), c.rows ? 1 : 2);
        window.reset();
    }
}

TEST_F(WatchDetailTest, WithoutIdentifierTheTitleIsSearchedAndItsVideosListed)
{
    // The capital extension here and the webm below both count as video, while the text file
    // matches the title but is not listed.
    addVideo(QStringLiteral("旅行 Trip.MKV"), 0);
    tree->addFile(QStringLiteral("0"), QStringLiteral("旅行 notes.txt"), 10);
    addVideo(QStringLiteral("旅行 clip.webm"), 0);
    // With neither an identifier nor a `title`, the record's `n` becomes the search text. The
    // cover address is there so that a fetch, if one were made, would be recorded in `images`.
    open({{"n", QStringLiteral("旅行")}, {"cover_url", images.url("/images/x.png").toString()}});
    settle(1);
    EXPECT_EQ(watchRequests(), QStringList{kSearch});
    EXPECT_EQ(requests(kSearch).first().queryValue("search_value"), QStringLiteral("旅行"));
    EXPECT_EQ(text("watchDetailTitle"), QStringLiteral("旅行"));
    EXPECT_EQ(text("watchDetailMeta"), QStringLiteral("共找到 2 个视频文件"));
    ASSERT_EQ(table()->numberOfRows(), 2);
    EXPECT_EQ(cell(0, "name"), QStringLiteral("旅行 Trip.MKV"));
    EXPECT_EQ(cell(1, "name"), QStringLiteral("旅行 clip.webm"));
    // The search road loads no cover.
    tests::spinFor(100ms);
    // Both checks are needed: a fetch that failed would also leave the default cover in place.
    EXPECT_TRUE(images.requests().isEmpty());
    EXPECT_TRUE(coverIsDefault());

    // A row plays through the opener; clip.webm is handed over like any other.
    page->playVideoAtIndex(1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0]->fileName(), QStringLiteral("旅行 clip.webm"));
    EXPECT_FALSE(opened[0]->pickCode().isEmpty());
}

TEST_F(WatchDetailTest, IdentifierAndTitleReachTheServiceWhole)
{
    // Put into the address unescaped, this identifier would split at the & into multimedia_id=1
    // and a second item x=2.
    open({{"id", QStringLiteral("1&x=2")}});
    settle(2);
    ASSERT_FALSE(requests(kWatch).isEmpty());
    EXPECT_EQ(requests(kWatch).first().queryValue("multimedia_id"), QStringLiteral("1&x=2"));
    EXPECT_FALSE(requests(kWatch).first().query.hasQueryItem(QStringLiteral("x")));
    EXPECT_EQ(requests(kRelated).first().queryValue("multimedia_id"), QStringLiteral("1&x=2"));
    window.reset();

    service.clearRequests();
    // Besides the &, the + matters: form decoding reads a bare + as a space, so it has to be
    // escaped to arrive as typed.
    open({{"title", QStringLiteral("a&b+c")}});
    settle(1);
    EXPECT_EQ(requests(kSearch).first().queryValue("search_value"), QStringLiteral("a&b+c"));
    EXPECT_EQ(requests(kSearch).first().queryValue("limit"), QStringLiteral("100"));
}

TEST_F(WatchDetailTest, ARecordWithNeitherIdentifierNorTitleIsShownAlone)
{
    const QVariantList files{QVariantMap{{"file_name", QStringLiteral("家庭.mp4")}, {"pick_code", QStringLiteral("p1")}, {"play_long", 59}},
                             QVariantMap{{"n", QStringLiteral("无码.mp4")}}};
    // The created_time of 0 gives way to `time`, and `fc` stands in for the missing files_count.
    // With nothing to ask the service for, the table is filled from the record's own `files`,
    // including the entry that has just a name.
    open({{"created_time", 0}, {"time", 1700000000}, {"fc", 2}, {"desc", QStringLiteral("家里的")}, {"files", files}});
    // There is no request for settle() to wait for, so a fixed time passes in which an unwanted
    // one could appear.
    tests::spinFor(150ms);
    EXPECT_TRUE(watchRequests().isEmpty());
    EXPECT_EQ(text("watchDetailTitle"), QStringLiteral("未知标题"));
    EXPECT_EQ(text("watchDetailMeta"),
              QStringLiteral("添加时间: %1  |  文件数: 2").arg(QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd")));
    EXPECT_EQ(text("watchDetailDescription"), QStringLiteral("家里的"));
    ASSERT_EQ(table()->numberOfRows(), 2);
    EXPECT_EQ(cell(0, "duration"), QStringLiteral("0:59"));

    // A family-share record names nothing the page reads: it shows alone and sends nothing.
    window.reset();
    open({{"fileName", QStringLiteral("a.mp4")}, {"fileID", QStringLiteral("12")}, {"pickCode", QString()}});
    tests::spinFor(150ms);
    EXPECT_TRUE(watchRequests().isEmpty());
    EXPECT_EQ(text("watchDetailTitle"), QStringLiteral("未知标题"));
    EXPECT_EQ(text("watchDetailMeta"), QString());
    EXPECT_EQ(table()->numberOfRows(), 0);
}

TEST_F(WatchDetailTest, RowsAndPlayAllPlayThroughTheOpener)
{
    script(kWatch, R"({"state":true,"data":{"is_collection":1,"all_files_count":3}})");
    // The rows come as a bare array under `data` instead of data.list, and mix the long field
    // names with the short n, fid and pc. An entry without a pick code still gets its row.
    script(kRelated, R"({"state":true,"data":[
        {"file_name":"c.mp4","iv":1},
        {"file_name":"a.mp4","file_id":"1","pick_code":"pa","s":2048,"iv":1},
        {"n":"b.mkv","fid":"2","pc":"pb","iv":1}]})");
    open({{"id", 5}});
    settle(2);
    ASSERT_EQ(table()->numberOfRows(), 3);

    // "播放全部" starts the first video that can be played (the first row has no pick code).
    QTest::mouseClick(child<QPushButton>(page->view(), "watchDetailPlayAllButton"), Qt::LeftButton);
    EXPECT_EQ(openedNames(), QStringList{"a.mp4"});
    opened.clear();

    auto *play = child<QPushButton>(table()->cellView(1, "action"), "watchDetailPlayButton");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), QStringLiteral("播放"));
    QTest::mouseClick(play, Qt::LeftButton);
    // Exactly one: the click on the button must not also count as choosing the row, which plays it
    // too, as the selection further down shows.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0]->fileName(), QStringLiteral("a.mp4"));
    EXPECT_EQ(opened[0]->fileID(), QStringLiteral("1"));
    EXPECT_EQ(opened[0]->pickCode(), QStringLiteral("pa"));
    EXPECT_EQ(opened[0]->fileSize(), 2048);
    EXPECT_EQ(opened[0]->fileType(), 0);

    table()->selectRows({2}, false);
    tests::spinFor(20ms);
    EXPECT_EQ(openedNames(), (QStringList{"a.mp4", "b.mkv"}));
    // The row without a pick code and rows past the end open nothing.
    for (qint64 row : {0, 3, -1}) {
        SCOPED_TRACE(row);
        page->playVideoAtIndex(row);
        // The count stays at the 2 from the button and the selection. Row 0 has no pick code, 3
        // equals the number of rows and so is one past the last, and -1 lies before the first.
        EXPECT_EQ(opened.size(), 2);
    }
}

TEST_F(WatchDetailTest, EveryRowsPlayButtonIsInSightWithoutScrollingSideways)
{
    script(kWatch, R"({"state":true,"data":{"is_collection":1,"all_files_count":2}})");
    script(kRelated, R"({"state":true,"data":[
        {"file_name":"演示 视频.avi","file_id":"1","pick_code":"pa","s":2048,"iv":1,"play_long":4},
        {"file_name":"b.mkv","file_id":"2","pick_code":"pb","iv":1}]})");
    open({{"id", 5}});
    settle(2);
    ASSERT_EQ(table()->numberOfRows(), 2);

    // One page goes through these widths in turn, so the name column has to shrink for the first
    // two and then come back to its full 400.
    const struct {
        const char *name;
        int width; // of the page
        bool nameNarrowed;
    } cases[] = {
        // 1200 wide, less the navigation bar (80) and the file sidebar (380).
        {"the main window at its usual size", 740, true},
        {"a narrower page", 640, true},
        {"a wide page", 1400, false},
    };
    const QStringList titles{QStringLiteral("#"), QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("时长"),
                             QStringLiteral("操作")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.width, 750);
        page->view()->setGeometry(window->rect());
        tests::spinFor(50ms);
        platform::ui::TableView *list = table();
        QStringList shown;
        for (int column = 0; column < list->model()->columnCount(); ++column)
            shown << list->model()->headerData(column, Qt::Horizontal).toString();
        EXPECT_EQ(shown, titles) << "titles and order kept";

        const int action = list->columnIndex(QStringLiteral("action"));
        EXPECT_GE(list->columnWidth(action), 100);
        // Left edge plus width is the column's right edge in viewport coordinates, so this holds
        // when the action column ends inside the visible part.
        EXPECT_LE(list->columnViewportPosition(action) + list->columnWidth(action), list->viewport()->width());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "nothing lies past the right edge";
        const int name = list->columnWidth(list->columnIndex(QStringLiteral("name")));
        // The name column gives up the missing width: it may fall below 400 but not under 150,
        // while the action column keeps at least 100.
        if (c.nameNarrowed) {
            EXPECT_LT(name, 400);
            EXPECT_GE(name, 150);
        } else {
            EXPECT_EQ(name, 400);
        }
        for (qint64 row = 0; row < list->numberOfRows(); ++row) {
            SCOPED_TRACE(row);
            auto *play = child<QPushButton>(list->cellView(row, QStringLiteral("action")), "watchDetailPlayButton");
            ASSERT_NE(play, nullptr);
            // The button's position is relative to its parent, so its top left corner is mapped to
            // the viewport before the two rectangles can be compared.
            const QRect onViewport(play->mapTo(list->viewport(), QPoint(0, 0)), play->size());
            EXPECT_TRUE(list->viewport()->rect().contains(onViewport)) << "the whole button shows";
            EXPECT_TRUE(play->isVisible());
        }
    }
    tests::screenshot(window.get(), QStringLiteral("watch_detail_usual_size"));
}

TEST_F(WatchDetailTest, TheDetailsTabBuildsItsSheetOnce)
{
    // 1048576 bytes is 1024 × 1024 and shows as 1.0 MB. The file_name differs from the record's
    // title on purpose of the check below: the sheet has to show this one.
    script(kWatch, R"({"state":true,"data":{"file_name":"f.mp4","file_size":1048576,"play_long":59,"update_time":1700000000}})");
    script(kRelated, R"({"state":true,"data":[{"file_name":"f.mp4","pick_code":"pf","iv":1,"play_long":59}]})");
    open({{"id", 6}, {"title", QStringLiteral("单片")}});
    settle(2);
    QTest::mouseClick(child<QPushButton>(page->view(), "watchDetailTab1"), Qt::LeftButton);
    EXPECT_EQ(page->selectedTab(), 1);
    EXPECT_FALSE(table()->isVisible());
    auto *sheetScroll = child<QScrollArea>(page->view(), "watchDetailSheetScrollView");
    ASSERT_NE(sheetScroll, nullptr);
    EXPECT_TRUE(sheetScroll->isVisible());
    QWidget *sheet = sheetScroll->widget();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(400, 300));
    QStringList rows;
    for (QLabel *row : sheet->findChildren<QLabel *>(QStringLiteral("watchDetailSheetRow")))
        rows << row->text();
    // The count in the last row comes from the related files, of which one was kept, and not from
    // the detail reply.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("标题: f.mp4"), QStringLiteral("文件大小: 1.0 MB"), QStringLiteral("时长: 0:59"),
                                 QStringLiteral("更新时间: ") + QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss"),
                                 QStringLiteral("包含视频: 1个文件")}));
    tests::screenshot(window.get(), QStringLiteral("watch_detail_sheet"));

    QTest::mouseClick(child<QPushButton>(page->view(), "watchDetailTab0"), Qt::LeftButton);
    EXPECT_TRUE(table()->isVisible());
    EXPECT_FALSE(sheetScroll->isVisible());
    QTest::mouseClick(child<QPushButton>(page->view(), "watchDetailTab1"), Qt::LeftButton);
    EXPECT_EQ(sheetScroll->widget(), sheet) << "built once";
    EXPECT_EQ(watchRequests().size(), 2) << "a filled list is not asked for again";
}

TEST_F(WatchDetailTest, BackPostsWithThePageAsObject)
{
    QList<const void *> posted;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The callback writes to `posted` by reference. The list is declared before the guard and is
    // therefore destroyed after it.
    platform::ObserverGuard guard(center, center.addObserver(WatchDetailBackNotification, nullptr, nullptr,
                                                             [&posted](const platform::Notification &n) { posted << n.object; }));
    open({{"title", QStringLiteral("x")}});
    auto *back = child<QPushButton>(page->view(), "watchDetailBackButton");
    EXPECT_EQ(back->text(), QStringLiteral("< 返回"));
    QTest::mouseClick(back, Qt::LeftButton);
    tests::spinFor(20ms);
    ASSERT_EQ(posted.size(), 1);
    // Plain addresses are compared, so the page has to post the controller itself and not its
    // view.
    EXPECT_EQ(posted.first(), static_cast<const void *>(page));
    EXPECT_TRUE(page->view()->isVisible()) << "taking the page away is its opener's job";
}

} // namespace
