// The listen-list detail page on the stand-in: its header, the three-request chain, the table and
// playing through the audio engine, and "返回".
#include "listen_fixture.h"

#include "media/AFAudioPlayerManager.h"
#include "media/windows/AFListenDetailViewController.h"
#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using tests::child;

// The three paths are listed in the order the page tries them, and the chain test pairs its
// scripted replies with them in that order.
const QString kListen = QStringLiteral("/multimedia/listen");
const QString kDetail = QStringLiteral("/multimedia/listen_detail");
const QString kFiles = QStringLiteral("/multimedia/files");

// Opens the page in a real window and swaps the audio backend for a fake, so playing changes the
// engine's playlist and index without any sound output. The tests read the result from the
// engine's model, not from the page.
class ListenDetailTest : public tests::ListenServiceTest {
protected:
    void SetUp() override
    {
        ListenServiceTest::SetUp();
        fake = std::make_shared<tests::FakeAudioBackend::State>();
        // The factory is set through a static call and may outlive this fixture. It therefore
        // captures the state by value, as a shared pointer, and not through `this`.
        AFAudioPlayerManager::setBackendFactory([state = fake] { return std::make_unique<tests::FakeAudioBackend>(state); });
    }

    // The page for `item`, its view in a plain 900 × 600 window.
    AFListenDetailViewController *open(const QVariantMap &item)
    {
        // A second open() replaces the window. The page is created with the window as its parent
        // and is not deleted here, so `page` must not be used once the window has been reset or
        // replaced.
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        page = new AFListenDetailViewController(item, window.get());
        page->view()->setParent(window.get());
        page->view()->setGeometry(window->rect());
        window->show();
        return page;
    }

    QString text(const char *name) const { return child<QLabel>(page->view(), name)->text(); }
    platform::ui::TableView *table() const { return child<platform::ui::TableView>(page->view(), "listenDetailTable"); }
    QStringList requestedPaths() const
    {
        // Other traffic is left out, so the list holds just the page's own calls in order and can
        // be compared with the expected chain directly.
        QStringList out;
        for (const auto &r : service.requests())
            if (r.path.startsWith(QStringLiteral("/multimedia/")))
                out << r.path;
        return out;
    }
    QStringList playlistNames() const
    {
        // The names come from the engine's playlist, in playing order. That list can be shorter
        // than the table, because rows that are not audio are left out.
        QStringList out;
        for (const AFAudioInfoPtr &track : engine->playerModel()->playlist())
            out << track->fileName();
        return out;
    }

    std::shared_ptr<tests::FakeAudioBackend::State> fake;
    std::unique_ptr<QWidget> window;
    AFListenDetailViewController *page = nullptr;
};

TEST_F(ListenDetailTest, ShowsTheListAndItsFilesLeavingFoldersOut)
{
    // The folder stands between the two tracks, so leaving it out also moves b.flac from the third
    // place to the second.
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("专辑"));
    standin::ListenCollection list;
    list.title = QStringLiteral("晨读");
    list.fileIDs << addTrack(QStringLiteral("a.mp3"))->fileID() << folder << addTrack(QStringLiteral("b.flac"))->fileID();
    const QString id = listen->addList(QStringLiteral("1001"), list);
    open({{"id", id.toLongLong()}, {"title", QStringLiteral("晨读")}, {"files_count", 3}});
    EXPECT_EQ(text("listenDetailTitle"), QStringLiteral("晨读"));
    // Before the reply the header repeats the given files_count, here 3. Once the files are in, it
    // shows the number really kept, which is 2 without the folder.
    EXPECT_EQ(text("listenDetailCount"), QStringLiteral("共3个文件"));
    ASSERT_TRUE(tests::spinUntil([&] { return page->audioFiles().size() == 2; }));
    EXPECT_EQ(requestedPaths(), QStringList{kListen});
    EXPECT_EQ(requests(kListen).first().queryValue("multimedia_id"), id);
    EXPECT_EQ(text("listenDetailCount"), QStringLiteral("共2个文件"));
    EXPECT_EQ(table()->numberOfRows(), 2);
    EXPECT_EQ(table()->columns().size(), 4);
    EXPECT_EQ(qobject_cast<QLabel *>(table()->cellView(1, "title"))->text(), QStringLiteral("b.flac"));
    // The number shown is the row plus one, counted after the folder is gone.
    EXPECT_EQ(qobject_cast<QLabel *>(table()->cellView(1, "index"))->text(), QStringLiteral("2"));
    // The reply's file has no known length here, which shows as dashes and not as 0:00.
    EXPECT_EQ(qobject_cast<QLabel *>(table()->cellView(0, "duration"))->text(), QStringLiteral("--:--"));
    tests::screenshot(window.get(), QStringLiteral("listen_detail_page"));
}

TEST_F(ListenDetailTest, WithoutTitleCountOrIdTheHeaderWaitsAndNothingIsSent)
{
    open({{"fileName", QStringLiteral("a.mp3")}, {"pickCode", QStringLiteral("abc")}});
    // A request that must not be sent cannot be waited for, so the test gives it time to appear
    // and then looks.
    tests::spinFor(150ms);
    EXPECT_EQ(text("listenDetailTitle"), QStringLiteral("音频合集"));
    EXPECT_EQ(text("listenDetailCount"), QStringLiteral("共0个文件"));
    EXPECT_TRUE(requestedPaths().isEmpty());
    EXPECT_EQ(table()->numberOfRows(), 0);
}

TEST_F(ListenDetailTest, TheChainTriesTheNextRequestOnlyOnItsFailures)
{
    // Each step's reply holds its files in another place: "files_data", "files", or "data" being
    // the array itself. In the last one the entry "d" is dropped and only w.mp3 is kept, so the
    // expected number is 1 and not 2.
    const QByteArray filesListen = R"({"state":true,"data":{"files_data":[{"file_name":"x.mp3","file_id":"1"}]}})";
    const QByteArray filesDetail = R"({"state":true,"data":{"files":[{"file_name":"y.mp3"},{"file_name":"z.mp3"}]}})";
    const QByteArray filesData = R"({"state":true,"data":[{"n":"d","fc":0},{"n":"w.mp3","fid":"9"}]})";
    const QByteArray refused = R"({"state":false,"error":"听单不存在"})";
    const QByteArray noFiles = R"({"state":true,"data":{"files_data":[]}})";
    struct Step {
        QByteArray body;
        int status = 200;
    };
    struct Case {
        const char *name;
        // A case scripts only as many replies as it expects requests.
        QList<Step> replies; // for listen, listen_detail, files in turn
        QStringList asked;
        qsizetype files;
    };
    // The first step passes on only when the service refuses with state false. A transport error,
    // a body that is not JSON or an accepted reply without files ends the chain there. The second
    // step passes on for a refusal, an error or unreadable JSON. After the third there is nothing
    // left to try.
    const QList<Case> cases{
        {"1 answers", {{filesListen}}, {kListen}, 1},
        {"1 transport error", {{"x", 500}}, {kListen}, 0},
        {"1 not JSON", {{"<html>"}}, {kListen}, 0},
        {"1 without files", {{noFiles}}, {kListen}, 0},
        {"1 refused, 2 answers", {{refused}, {filesDetail}}, {kListen, kDetail}, 2},
        {"1 refused, 2 error, 3 answers", {{refused}, {"x", 502}, {filesData}}, {kListen, kDetail, kFiles}, 1},
        {"1 refused, 2 not JSON, 3 answers", {{refused}, {"nope"}, {filesData}}, {kListen, kDetail, kFiles}, 1},
        {"all refused", {{refused}, {refused}, {refused}}, {kListen, kDetail, kFiles}, 0},
        {"3 error", {{refused}, {refused}, {"x", 500}}, {kListen, kDetail, kFiles}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        const QStringList paths{kListen, kDetail, kFiles};
        for (int i = 0; i < c.replies.size(); ++i)
            scriptStatus(paths[i], c.replies[i].body, c.replies[i].status);
        // The 5 is a number none of the replies yields, so a header still reading 5 shows that a
        // chain without files left the given count alone.
        open({{"id", 4242}, {"files_count", 5}});
        // The wait ends once enough requests are seen; the pause after it gives a wrong extra
        // request the time to show up in the comparison.
        ASSERT_TRUE(tests::spinUntil([&] { return requestedPaths().size() == c.asked.size(); }));
        tests::spinFor(150ms);
        EXPECT_EQ(requestedPaths(), c.asked);
        EXPECT_EQ(page->audioFiles().size(), c.files);
        EXPECT_EQ(text("listenDetailCount"), c.files ? QStringLiteral("共%1个文件").arg(c.files) : QStringLiteral("共5个文件"));
        // The page has to go before the leftovers are drained, so that it cannot send anything
        // into the next case.
        window.reset();
        // What a case left unused does not reach the next one.
        for (const QString &path : paths)
            while (tree->takeScripted(path)) {
            }
    }
}

TEST_F(ListenDetailTest, ARowPlaysAmongTheTablesAudioFiles)
{
    // All four files get a row, but only a.mp3 and c.flac are audio. The mixed order matters,
    // because table rows and playlist positions then differ.
    scriptStatus(kListen,
                 R"({"state":true,"data":{"files_data":[{"file_name":"a.mp3","file_id":"1","pick_code":"pa"},
                     {"file_name":"b.mp4","file_id":"2","pick_code":"pb"},{"file_name":"c.flac","file_id":"3","pick_code":"pc"},
                     {"file_name":"d.txt","file_id":"4","pick_code":"pd"}]}})",
                 200);
    open({{"id", 1}});
    ASSERT_TRUE(tests::spinUntil([&] { return table()->numberOfRows() == 4; }));

    // The row's "播放" of c.flac.
    auto *play = child<QPushButton>(table()->cellView(2, "action"), "listenDetailPlayButton");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), QStringLiteral("播放"));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(playlistNames(), (QStringList{"a.mp3", "c.flac"}));
    // Table row 2 becomes playlist position 1, since b.mp4 before it is not in the playlist. Using
    // the row as the index would point past the end.
    EXPECT_EQ(engine->playerModel()->currentIndex(), 1);
    EXPECT_EQ(engine->playerModel()->currentAudio()->fileName(), QStringLiteral("c.flac"));

    // A video row and a text row leave the engine as it was.
    for (qint64 row : {1, 3}) {
        SCOPED_TRACE(row);
        // Neither file can be played as audio. The playlist and the position must both stay, so
        // the row has to be checked before the engine is touched.
        page->playAudioAtIndex(row);
        EXPECT_EQ(playlistNames(), (QStringList{"a.mp3", "c.flac"}));
        EXPECT_EQ(engine->playerModel()->currentIndex(), 1);
    }

    // Selecting a row plays as its button does.
    table()->selectRows({0}, false);
    tests::spinFor(20ms);
    EXPECT_EQ(engine->playerModel()->currentIndex(), 0);
    EXPECT_EQ(engine->playerModel()->currentAudio()->fileName(), QStringLiteral("a.mp3"));

    // "播放全部" starts at the first audio file.
    page->playAudioAtIndex(2);
    // The call just before moved the position to 1. Without it the engine would already stand at 0
    // and the check below would prove nothing.
    QTest::mouseClick(child<QPushButton>(page->view(), "listenDetailPlayAllButton"), Qt::LeftButton);
    EXPECT_EQ(engine->playerModel()->currentIndex(), 0);
    EXPECT_EQ(playlistNames(), (QStringList{"a.mp3", "c.flac"}));
}

TEST_F(ListenDetailTest, PlayAllWithOnlyVideosLeavesTheEngineAlone)
{
    // Something is already playing, so replacing the playlist with an empty one would be noticed.
    // The last check compares the track by pointer, not by name.
    auto playing = addTrack(QStringLiteral("now.mp3"));
    engine->setPlaylist({playing});
    engine->playAudioAtIndex(0);
    scriptStatus(kListen, R"({"state":true,"data":{"files_data":[{"file_name":"a.mp4"},{"file_name":"b.mkv"}]}})", 200);
    open({{"id", 1}});
    ASSERT_TRUE(tests::spinUntil([&] { return table()->numberOfRows() == 2; }));
    QTest::mouseClick(child<QPushButton>(page->view(), "listenDetailPlayAllButton"), Qt::LeftButton);
    EXPECT_EQ(playlistNames(), QStringList{"now.mp3"});
    EXPECT_EQ(engine->playerModel()->currentAudio(), playing);
}

TEST_F(ListenDetailTest, BackPostsOnlyFromAPageInAWindow)
{
    QList<const void *> posted;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Declared after `posted`, so the guard is gone before the list its callback writes into.
    platform::ObserverGuard guard(center, center.addObserver(ListenDetailBackNotification, nullptr, nullptr,
                                                             [&posted](const platform::Notification &n) { posted << n.object; }));

    // A page whose view is no window's.
    auto loose = std::make_unique<AFListenDetailViewController>(QVariantMap{});
    loose->view();
    loose->backButtonClicked();
    // Gives a wrongly posted notification time to arrive before the list is checked for being
    // empty.
    tests::spinFor(20ms);
    EXPECT_TRUE(posted.isEmpty());

    open({});
    QTest::mouseClick(child<QPushButton>(page->view(), "listenDetailBackButton"), Qt::LeftButton);
    tests::spinFor(20ms);
    ASSERT_EQ(posted.size(), 1);
    // The notification carries the page itself, which lets an opener tell which page wants to be
    // left.
    EXPECT_EQ(posted.first(), static_cast<const void *>(page));
    // The page stays where it is: taking it away is its opener's job.
    EXPECT_TRUE(page->view()->isVisible());
}

} // namespace
