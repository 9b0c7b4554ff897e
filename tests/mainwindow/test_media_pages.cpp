// The watch and listen pages of the main window against the stand-in service, the audio engine on
// a fake back end: the pages kept, the detail pages opened and closed by their own back, the
// listen road to the engine or to the detail page, the player window made once, the shelf alert
// and the collection road.
#include "tests/mainwindow/recycle_bin_fixture.h"

#include "mainwindow/AFMediaPage.h"
#include "media/AFAudioInfo.h"
#include "media/AFAudioPlaybackBackend.h"
#include "media/AFAudioPlayerModel.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFListenDetailViewController.h"
#include "media/windows/AFMyListenViewRevised.h"
#include "media/windows/AFMyWatchViewRevised.h"
#include "media/windows/AFVideoShelfWebViewController.h"
#include "media/windows/AFWatchDetailViewController.h"
#include "tests/support/screenshot.h"
#include "tools/standin/endpoints_listen.h"
#include "tools/standin/endpoints_watch.h"
#include "viewers/AFSimpleFileOpenManager.h"

namespace mainwindowtest {
namespace {

// A player back end that plays nothing: the engine's calls are counted.
class SilentBackend final : public AFAudioPlaybackBackend {
public:
    // The address list is shared, so each back end the factory makes adds to the same one, and
    // hasSource() answers for that list: a second back end already reports a source once an
    // earlier one was given an address.
    explicit SilentBackend(std::shared_ptr<QList<QUrl>> sources) : m_sources(std::move(sources)) { }
    void setEvents(Events) override { }
    void setSource(const QUrl &address) override { *m_sources << address; }
    void play() override { }
    void pause() override { }
    void setPlaybackRate(float) override { }
    float rate() const override { return 0; }
    void setVolume(float) override { }
    float volume() const override { return 1; }
    // Reports success before seek() returns, so the caller's completion runs inside its own call
    // and needs no turn of the event loop.
    void seek(double, std::function<void(bool)> completion) override { completion(true); }
    std::optional<double> currentTime() const override { return 0.0; }
    // An empty optional, not zero: the length is unknown, in keeping with the Unknown status and
    // the empty loaded ranges.
    std::optional<double> duration() const override { return std::nullopt; }
    QList<QPair<double, double>> loadedTimeRanges() const override { return {}; }
    Status status() const override { return Status::Unknown; }
    bool hasSource() const override { return !m_sources->isEmpty(); }
    platform::OptionalError error() const override { return std::nullopt; }

private:
    std::shared_ptr<QList<QUrl>> m_sources;
};

class MediaPagesTest : public RecycleBinTest {
protected:
    void SetUp() override
    {
        RecycleBinTest::SetUp();
        // The factory belongs to the manager class, so it is set before the window is made and
        // before a card can play. The capture copies the shared pointer, which keeps the address
        // list alive for as long as the factory or a back end holds it.
        AFAudioPlayerManager::setBackendFactory(
            [sources = sources] { return std::make_unique<SilentBackend>(sources); });
        signIn();
        controller = make();
        show(controller);
    }

    void TearDown() override
    {
        // The factory is static and would outlive this test with its copy of the list, so it is
        // emptied here, while the base fixture is still up.
        AFAudioPlayerManager::setBackendFactory({});
        RecycleBinTest::TearDown();
    }

    AFMediaPage &media() { return controller->page<AFMediaPage>(); }
    // Takes the path of a click in the functions view, with no sender. The function is chosen by
    // its Chinese title, so the literal has to match that title exactly and is read as UTF-8.
    void route(const char *function)
    {
        controller->commonFunctionsViewDidClickFunction(nullptr, QString::fromUtf8(function));
    }

    // Returned by value: a list kept by a test is a snapshot, so a wait has to call this again on
    // each turn.
    QList<AFAudioInfoPtr> playlist() const { return AFAudioPlayerManager::sharedManager()->playerModel()->playlist(); }
    // Counts over the whole test, not since the last action. The detail page asks the same address
    // too, so an exact count only fits tests in which no detail page opens.
    int listenRequests() const { return int(requests(QStringLiteral("/multimedia/listen")).size()); }

    // A listen list of the signed-in user over new drive files of these names.
    QString addList(const QString &title, const QStringList &names)
    {
        standin::ListenCollection list;
        list.title = title;
        // The files keep the order of the names, which matters to the tests that expect the list's
        // first audio file to be chosen.
        for (const QString &name : names)
            list.fileIDs << tree->addFile(QStringLiteral("0"), name, 4096);
        list.addedTime = 1700000000;
        // The list must belong to the user that signIn() signs in, whose id is 1001. The id comes
        // back as text; the tests turn it into a number for the card and compare the request with
        // the text.
        return standin::listenStandin(service).addList(QStringLiteral("1001"), list);
    }

    void scriptListen(const QByteArray &body, std::chrono::milliseconds delay = 0ms)
    {
        standin::ScriptedReply reply;
        reply.body = body;
        reply.delay = delay;
        tree->script(QStringLiteral("/multimedia/listen"), reply);
    }

    // Both halves are needed: the controller is null while no detail page is open, and one that
    // exists counts only when its view is really on screen.
    bool detailShown()
    {
        return media().currentListenDetailController() && media().currentListenDetailController()->view()->isVisible();
    }

    std::shared_ptr<QList<QUrl>> sources = std::make_shared<QList<QUrl>>();
    AFMainWindowController *controller = nullptr;
};

TEST_F(MediaPagesTest, ACardWithAPickCodePlaysOneTrackWithoutARequest)
{
    // The card carries its id as a number while the track holds it as text, so 90071 has to come
    // out as "90071". The pick code is what lets the track play without asking for the list.
    media().myListenViewRevisedDidSelectAudio(nullptr,
                                              {{QStringLiteral("id"), 90071},
                                               {QStringLiteral("title"), QStringLiteral("夜曲")},
                                               {QStringLiteral("pick_code"), QStringLiteral("pc-night")},
                                               {QStringLiteral("n"), QStringLiteral("夜曲")}});
    ASSERT_EQ(playlist().size(), 1);
    const AFAudioInfoPtr track = playlist().constFirst();
    EXPECT_EQ(track->fileID(), QStringLiteral("90071"));
    EXPECT_EQ(track->pickCode(), QStringLiteral("pc-night"));
    EXPECT_EQ(track->title(), QStringLiteral("夜曲"));
    EXPECT_EQ(track->fileName(), QStringLiteral("夜曲"));
    EXPECT_EQ(AFAudioPlayerManager::sharedManager()->playerModel()->currentAudio(), track);
    tests::spinFor(200ms);
    EXPECT_EQ(listenRequests(), 0);
    ASSERT_NE(media().audioPlayerController(), nullptr);
    EXPECT_TRUE(media().audioPlayerController()->window()->isVisible());
    EXPECT_EQ(media().state().currentPlayingAudioInfo.value(QStringLiteral("title")).toString(),
              QStringLiteral("夜曲"));

    // A second play brings the same window forward with the engine's new track.
    AFAudioPlayerController *first = media().audioPlayerController();
    // The new track replaces the playlist instead of joining it, so the size stays 1 and only the
    // pick code changes.
    media().myListenViewRevisedDidSelectAudio(nullptr,
                                              {{QStringLiteral("id"), 7},
                                               {QStringLiteral("title"), QStringLiteral("晨曲")},
                                               {QStringLiteral("pick_code"), QStringLiteral("pc-morning")}});
    EXPECT_EQ(media().audioPlayerController(), first);
    ASSERT_EQ(playlist().size(), 1);
    EXPECT_EQ(playlist().constFirst()->pickCode(), QStringLiteral("pc-morning"));
}

TEST_F(MediaPagesTest, ACardWithoutATitleDoesNothing)
{
    // The title is checked before the pick code: it is missing in the first card and empty in the
    // others, and even the two cards with a pick code must not play. All three run on one window
    // without a reset, because none may leave a track, a request or a page behind.
    for (const QVariantMap &item :
         {QVariantMap{{QStringLiteral("id"), 1}, {QStringLiteral("pick_code"), QStringLiteral("pc")}},
          QVariantMap{{QStringLiteral("id"), 1},
                      {QStringLiteral("title"), QString()},
                      {QStringLiteral("pick_code"), QStringLiteral("pc")}},
          QVariantMap{{QStringLiteral("id"), 1}, {QStringLiteral("title"), QString()}}}) {
        media().myListenViewRevisedDidSelectAudio(nullptr, item);
    }
    tests::spinFor(300ms);
    EXPECT_TRUE(playlist().isEmpty());
    EXPECT_EQ(listenRequests(), 0);
    EXPECT_EQ(media().audioPlayerController(), nullptr);
    EXPECT_EQ(media().currentListenDetailController(), nullptr);
}

TEST_F(MediaPagesTest, WithoutAPickCodeTheListsFirstAudioFilePlays)
{
    // The picture is passed over, and the upper-case ending shows that the extension is compared
    // without regard to case. b.mp3 is audio too but comes later, so it must not end up in the
    // playlist.
    const QString id = addList(QStringLiteral("周末"),
                               {QStringLiteral("cover.jpg"), QStringLiteral("SONG.MP3"), QStringLiteral("b.mp3")});
    media().myListenViewRevisedDidSelectAudio(
        nullptr, {{QStringLiteral("id"), id.toLongLong()}, {QStringLiteral("title"), QStringLiteral("周末")}});
    ASSERT_TRUE(tests::spinUntil([&] { return !playlist().isEmpty(); }));
    const QList<standin::RecordedRequest> asked = requests(QStringLiteral("/multimedia/listen"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.constFirst().queryValue(QStringLiteral("multimedia_id")), id);
    ASSERT_EQ(playlist().size(), 1);
    EXPECT_EQ(playlist().constFirst()->fileName(), QStringLiteral("SONG.MP3"));
    EXPECT_FALSE(playlist().constFirst()->pickCode().isEmpty());
    EXPECT_EQ(media().currentListenDetailController(), nullptr);
}

TEST_F(MediaPagesTest, EveryFailureOfTheListEndsOnTheDetailPageWithoutAnAlert)
{
    struct Case {
        const char *name;
        QByteArray body; // empty: the stand-in's own answer for an unknown list
    };
    // Each body fails at a different step: reading the JSON, the state flag, the data list, then
    // the search for a playable file. In the last one b.mp3 has a pick code, yet the detail page
    // still opens: the first audio file decides, and a later one is not tried in its place.
    const Case cases[] = {
        {"unknown list", {}},
        {"not json", "<html>oops</html>"},
        {"state false", R"({"state":false,"error":"无权限"})"},
        {"empty list", R"({"state":true,"data":{"files_data":[]}})"},
        {"folders only", R"({"state":true,"data":[{"file_name":"a.mp3","fc":1},{"n":"b","file_type":0}]})"},
        {"no audio", R"({"state":true,"data":[{"file_name":"a.pdf","pick_code":"p"}]})"},
        {"audio without pick code",
         R"({"state":true,"data":[{"file_name":"a.mp3"},{"file_name":"b.mp3","pick_code":"pb"}]})"},
    };
    // Lives through the whole loop and records each alert, so the check after it covers all the
    // cases at once.
    AlertAnswerer answerer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.body.isEmpty())
            scriptListen(c.body);
        // The ampersand tests the escaping of the query. Sent raw, "a&b" would be split by the
        // service into multimedia_id=a and a second parameter b; the check after the loop expects
        // the whole text back.
        media().myListenViewRevisedDidSelectAudio(
            nullptr,
            {{QStringLiteral("id"), QStringLiteral("a&b")}, {QStringLiteral("title"), QString::fromUtf8(c.name)}});
        ASSERT_TRUE(tests::spinUntil([&] { return detailShown(); }));
        EXPECT_EQ(media().currentListenDetailController()->view()->objectName().isEmpty(), false);
        // Back from the page the window opened closes it.
        platform::NotificationCenter::defaultCenter().post(ListenDetailBackNotification,
                                                           media().currentListenDetailController());
        // Checked with no wait in between: the notification is handled inside post(), so the page
        // must be gone when it returns. The next case also relies on this, since detailShown()
        // would otherwise be true from the page before.
        EXPECT_EQ(media().currentListenDetailController(), nullptr);
    }
    tests::spinFor(200ms);
    EXPECT_TRUE(playlist().isEmpty());
    EXPECT_TRUE(answerer.shown.isEmpty()) << answerer.shown.join(QLatin1Char('\n')).toStdString();
    // The identifier reached the service whole.
    for (const standin::RecordedRequest &r : requests(QStringLiteral("/multimedia/listen")))
        EXPECT_EQ(r.queryValue(QStringLiteral("multimedia_id")), QStringLiteral("a&b"));
    // Each card asked once; the detail page then asks for its list itself.
    EXPECT_GE(listenRequests(), int(std::size(cases)));
}

TEST_F(MediaPagesTest, OnlyTheBackOfTheOpenedDetailPageClosesIt)
{
    // The listen page is opened first so that there is something to hide behind the detail page
    // and to bring back when it closes.
    route("我听");
    AFMyListenViewRevised *page = media().myListenViewRevised();
    ASSERT_NE(page, nullptr);
    media().showListenDetailPage({{QStringLiteral("id"), 5}, {QStringLiteral("title"), QStringLiteral("听单")}});
    AFListenDetailViewController *detail = media().currentListenDetailController();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->view()->isVisible());
    EXPECT_FALSE(page->isVisible());

    // The same notification from a detail page opened elsewhere (the family share's) is not ours.
    AFListenDetailViewController foreign({{QStringLiteral("title"), QStringLiteral("别处")}});
    // The sender alone separates this post from the one below, so the handler has to compare it
    // with the detail controller the window opened. Reacting to the name alone would close the
    // page here.
    platform::NotificationCenter::defaultCenter().post(ListenDetailBackNotification, &foreign);
    EXPECT_EQ(media().currentListenDetailController(), detail);
    EXPECT_TRUE(detail->view()->isVisible());

    platform::NotificationCenter::defaultCenter().post(ListenDetailBackNotification, detail);
    EXPECT_EQ(media().currentListenDetailController(), nullptr);
    EXPECT_TRUE(page->isVisible());
    // The same object as before, not a new page built on the way back.
    EXPECT_EQ(media().myListenViewRevised(), page);
}

TEST_F(MediaPagesTest, ALateReplyOfAnEarlierCardIsDropped)
{
    const QString id = addList(QStringLiteral("慢"), {QStringLiteral("slow.mp3")});
    // The 400 ms delay sets the order: the first card waits for this reply while the second one,
    // which has a pick code, plays at once. When the reply arrives it names a playable file, so
    // only the check for a newer choice keeps pc-slow out of the playlist.
    scriptListen(R"({"state":true,"data":[{"file_name":"slow.mp3","pick_code":"pc-slow","file_id":"1"}]})", 400ms);
    media().myListenViewRevisedDidSelectAudio(
        nullptr, {{QStringLiteral("id"), id.toLongLong()}, {QStringLiteral("title"), QStringLiteral("慢")}});
    media().myListenViewRevisedDidSelectAudio(nullptr,
                                              {{QStringLiteral("id"), 2},
                                               {QStringLiteral("title"), QStringLiteral("快")},
                                               {QStringLiteral("pick_code"), QStringLiteral("pc-fast")}});
    ASSERT_TRUE(tests::spinUntil([&] { return listenRequests() == 1; }));
    // Longer than the reply's 400 ms, so the late answer has come in before the playlist is read.
    tests::spinFor(900ms);
    ASSERT_EQ(playlist().size(), 1);
    EXPECT_EQ(playlist().constFirst()->pickCode(), QStringLiteral("pc-fast"));
    EXPECT_EQ(media().currentListenDetailController(), nullptr);
}

TEST_F(MediaPagesTest, TheListenPageIsKeptAcrossOtherPages)
{
    route("我听");
    // A QPointer turns null when its widget is deleted, so testing it again after the change of
    // page shows that the page was hidden and not destroyed. A plain pointer would dangle.
    QPointer<AFMyListenViewRevised> page = media().myListenViewRevised();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    ASSERT_NE(page->parentWidget(), nullptr);
    EXPECT_EQ(page->parentWidget()->objectName(), QStringLiteral("fileMainArea"));
    route("回收站");
    tests::spinFor(50ms);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isVisible());
    route("我听");
    tests::spinFor(50ms);
    EXPECT_EQ(media().myListenViewRevised(), page.data());
    EXPECT_TRUE(page->isVisible());
    tests::screenshot(controller->window(), QStringLiteral("main_window_listen_page"));
}

TEST_F(MediaPagesTest, ACollectionCardOpensTheWatchDetailAndBackShowsThePageAgain)
{
    route("我看");
    QPointer<AFMyWatchViewRevised> page = media().myWatchViewRevised();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    // Lets the watch page's own loading get under way and settle first, so that its requests do
    // not fall into the count taken further down.
    ASSERT_TRUE(tests::spinUntil([&] { return !requests(QStringLiteral("/multimedia/recent_watch")).isEmpty(); }));
    tests::spinFor(300ms);

    media().myWatchViewRevisedDidSelectCollection(page,
                                                  {{QStringLiteral("id"), 3},
                                                   {QStringLiteral("title"), QStringLiteral("合集")},
                                                   {QStringLiteral("is_collection"), 1}});
    AFWatchDetailViewController *detail = media().currentWatchDetailController();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->view()->isVisible());
    EXPECT_FALSE(page->isVisible());
    tests::spinFor(300ms);
    tests::screenshot(controller->window(), QStringLiteral("main_window_watch_detail"));

    // Another sender's back notification leaves it; its own closes it, without asking the lists again.
    platform::NotificationCenter::defaultCenter().post(WatchDetailBackNotification, page.data());
    EXPECT_EQ(media().currentWatchDetailController(), detail);
    // Taken after the detail page has had time to send its requests, and over all addresses. An
    // equal count after going back therefore means that the watch page was shown again from what
    // it already held.
    const qsizetype beforeBack = service.requests().size();
    platform::NotificationCenter::defaultCenter().post(WatchDetailBackNotification, detail);
    EXPECT_EQ(media().currentWatchDetailController(), nullptr);
    EXPECT_TRUE(page->isVisible());
    tests::spinFor(300ms);
    EXPECT_EQ(service.requests().size(), beforeBack);
    tests::screenshot(controller->window(), QStringLiteral("main_window_watch_page"));
}

TEST_F(MediaPagesTest, TheShelfAlertRetriesOrGoesBackToTheWatchPage)
{
    // The shelf host is a plain-http stand-in here: every https load of the page fails.
    AlertAnswerer retry(QStringLiteral("重试"));
    media().openVideoShelf();
    QPointer<AFVideoShelfWebViewController> shelf = media().videoShelfWebViewController();
    ASSERT_TRUE(shelf);
    EXPECT_TRUE(shelf->view()->isVisible());
    // The second alert is the proof of the retry: it can only appear when the answer to the first
    // one loaded the page again. Each round waits for a real load to fail, hence the long limit.
    ASSERT_TRUE(tests::spinUntil([&] { return retry.shown.size() >= 2; }, 30s));
    EXPECT_TRUE(retry.shown.constFirst().startsWith(QStringLiteral("视频书架加载失败|无法加载视频书架页面:\n")))
        << retry.shown.constFirst().toStdString();
    EXPECT_EQ(media().videoShelfWebViewController(), shelf.data());

    AlertAnswerer back(QStringLiteral("返回"));
    // From here on the first answerer leaves alerts alone, so the next one is answered by the
    // second with "返回". Without this both would react to the same alert and another retry could
    // win.
    retry.handler = [](QMessageBox *) { return AlertAnswerer::Handling::Later; };
    ASSERT_TRUE(tests::spinUntil([&] { return !back.shown.isEmpty() && !media().videoShelfWebViewController(); }, 30s));
    ASSERT_NE(media().myWatchViewRevised(), nullptr);
    // This test did not open the watch page before, so going back has to make it as well as show
    // it.
    EXPECT_TRUE(media().myWatchViewRevised()->isVisible());
}

TEST_F(MediaPagesTest, TheCollectionRoadChoosesByExtensionOrAsksForTheFirstFile)
{
    // An audio name plays at once.
    media().checkAndPlayOrShowDetail({{QStringLiteral("id"), 11},
                                      {QStringLiteral("title"), QStringLiteral("a.mp3")},
                                      {QStringLiteral("pick_code"), QStringLiteral("pc-a")}});
    ASSERT_EQ(playlist().size(), 1);
    EXPECT_EQ(playlist().constFirst()->pickCode(), QStringLiteral("pc-a"));

    // Another extension opens the detail page.
    media().checkAndPlayOrShowDetail({{QStringLiteral("id"), 12}, {QStringLiteral("title"), QStringLiteral("a.pdf")}});
    // The card has no pick code and its name ends in .pdf, so neither the engine nor a request for
    // the first file is involved in choosing the page. It is closed again before the next step.
    ASSERT_NE(media().currentListenDetailController(), nullptr);
    platform::NotificationCenter::defaultCenter().post(ListenDetailBackNotification,
                                                       media().currentListenDetailController());

    // No extension: the list's first file is asked for.
    const QString id = addList(QStringLiteral("无扩展名"), {QStringLiteral("x.flac")});
    media().checkAndPlayOrShowDetail(
        {{QStringLiteral("id"), id.toLongLong()}, {QStringLiteral("title"), QStringLiteral("无扩展名")}});
    // Looks for this list's id among all the file requests, so one sent for another collection is
    // not mistaken for it. It returns a copy, since requests() hands out a fresh list on each
    // call.
    const auto firstFileAsked = [&] {
        for (const standin::RecordedRequest &r : requests(QStringLiteral("/multimedia/files")))
            if (r.queryValue(QStringLiteral("collection_id")) == id)
                return std::optional<standin::RecordedRequest>(r);
        return std::optional<standin::RecordedRequest>();
    };
    ASSERT_TRUE(tests::spinUntil([&] { return firstFileAsked().has_value(); }));
    EXPECT_EQ(firstFileAsked()->queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(firstFileAsked()->queryValue(QStringLiteral("limit")), QStringLiteral("1"));
    // The playlist still holds pc-a from the first step, so waiting for it to be non-empty would
    // pass at once. Only a different pick code shows that the new track has arrived.
    ASSERT_TRUE(tests::spinUntil(
        [&] { return !playlist().isEmpty() && playlist().constFirst()->pickCode() != QStringLiteral("pc-a"); }));
}

TEST_F(MediaPagesTest, ACollectionViewsPlayedFileIsNotOpenedAgain)
{
    auto file = std::make_shared<AFFileNode>();
    file->setFileName(QStringLiteral("clip.mp4"));
    file->setPickCode(QStringLiteral("pc-clip"));
    // The callback reports a file that the collection view has already played. The window must
    // take it as news only; the wait below leaves time for a viewer opened by mistake to show up.
    media().collectionDetailViewDidPlayFile(nullptr, file);
    tests::spinFor(200ms);
    EXPECT_TRUE(AFSimpleFileOpenManager::sharedManager()->openedWindows().isEmpty());
}

TEST_F(MediaPagesTest, TheOlderListenSelectionTakesTheSameRoad)
{
    // The card travels as the notification's user info, with no sender. It carries a pick code, so
    // the id ends up as text in the track just as it does for a card chosen on the page.
    center.post(QStringLiteral("MyListenAudioSelectedNotification"), nullptr,
                {{QStringLiteral("id"), 31},
                 {QStringLiteral("title"), QStringLiteral("通知")},
                 {QStringLiteral("pick_code"), QStringLiteral("pc-note")}});
    ASSERT_TRUE(tests::spinUntil([&] { return !playlist().isEmpty(); }));
    EXPECT_EQ(playlist().constFirst()->fileID(), QStringLiteral("31"));
}

} // namespace
} // namespace mainwindowtest
