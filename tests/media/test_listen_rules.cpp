// The listen pages' plain parts: tabs, reply reading, the load guard on a virtual clock, the card's
// texts, the grid geometry and the detail page's request chain and file reader.
#include "media/windows/AFListenCardRules.h"
#include "media/windows/AFListenDetailRules.h"
#include "media/windows/AFListenPageRules.h"
#include "tests/support/qstring_printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Outcome = AFListenReply::Outcome;

// Anything that is not a JSON object gives an empty map, so a typing mistake in a case would look
// like an item without keys.
QVariantMap itemOf(const char *json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// Returns the query as a sorted map, so tests do not depend on the order of parameters. Of a
// repeated key only the last value is kept.
QMap<QString, QString> queryOf(const QString &address)
{
    QMap<QString, QString> out;
    // Decoding happens after the split into pairs, so an escaped & inside a value does not start a
    // new pair.
    for (const auto &[key, value] : QUrlQuery(QUrl(address)).queryItems(QUrl::FullyDecoded))
        out.insert(key, value);
    return out;
}

TEST(ListenTabs, EachTabAsksItsListWithItsQuery)
{
    struct Case {
        qint64 index;
        QString title;
        QString path;
        QMap<QString, QString> query;
    };
    // The queries are listed in full and compared as a whole: an extra parameter fails the test
    // just as a missing one does.
    const QList<Case> cases{
        {0, "还未听过", "/multimedia/listen", {{"channel_id", "1"}, {"sort", "2"}, {"visit_type", "2"}, {"limit", "15"}}},
        {1, "自建听单", "/multimedia/collection_listen", {{"offset", "0"}, {"limit", "15"}}},
        {2, "最近在听", "/multimedia/recent_listen", {{"channel_id", "1"}, {"limit", "15"}, {"offset", "0"}}},
        {3, "最近添加", "/multimedia/listen", {{"channel_id", "1"}, {"sort", "1"}, {"limit", "15"}}},
        // Outside 0 to 3: tab 0.
        {9, "还未听过", "/multimedia/listen", {{"channel_id", "1"}, {"sort", "2"}, {"visit_type", "2"}, {"limit", "15"}}},
        {-1, "还未听过", "/multimedia/listen", {{"channel_id", "1"}, {"sort", "2"}, {"visit_type", "2"}, {"limit", "15"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(AFListenTabs::tab(c.index).title, c.title);
        const QString address = AFListenTabs::addressForTab(c.index);
        // Only the end of the path is compared, which leaves the host and anything before the path
        // open.
        EXPECT_TRUE(QUrl(address).path().endsWith(c.path)) << address.toStdString();
        EXPECT_EQ(queryOf(address), c.query);
    }
}

// Covers which states count as success, where the list may sit and what is reported when there is
// none.
TEST(ListenReplies, ListIsTakenFromDataListOrDataItself)
{
    // More than the 15 the tabs ask for, to show that the reader does not cut the list.
    QJsonArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QJsonObject{{"n", QStringLiteral("a%1").arg(i)}});
    struct Case {
        const char *name;
        QByteArray body;
        Outcome outcome;
        qsizetype count;
    };
    // true, 1 and the text "1" are success; 0, 2, false and a missing state are not. The state
    // decides first: those cases hold a usable list and still give no entries. An empty list
    // counts as NoList, so Outcome::List means at least one entry in these cases.
    const QList<Case> cases{
        {"data.list", R"({"state":true,"data":{"list":[{"n":"a"},{"n":"b"}]}})", Outcome::List, 2},
        {"data as array", R"({"state":1,"data":[{"n":"a"}]})", Outcome::List, 1},
        {"state as text 1", R"({"state":"1","data":[{"n":"a"}]})", Outcome::List, 1},
        {"no list", R"({"state":true,"data":{"count":3}})", Outcome::NoList, 0},
        {"list not an array", R"({"state":true,"data":{"list":{"n":"a"}}})", Outcome::NoList, 0},
        {"empty list", R"({"state":true,"data":{"list":[]}})", Outcome::NoList, 0},
        {"no data", R"({"state":true})", Outcome::NoList, 0},
        {"state 0", R"({"state":0,"data":[{"n":"a"}]})", Outcome::BadState, 0},
        {"state false", R"({"state":false,"data":[{"n":"a"}]})", Outcome::BadState, 0},
        {"state 2", R"({"state":2,"data":[{"n":"a"}]})", Outcome::BadState, 0},
        {"no state", R"({"data":[{"n":"a"}]})", Outcome::BadState, 0},
        {"array at the top", R"([{"n":"a"}])", Outcome::NotObject, 0},
        {"twenty entries", QJsonDocument(QJsonObject{{"state", true}, {"data", QJsonObject{{"list", twenty}}}}).toJson(),
         Outcome::List, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFListenReply reply = AFListenReplies::read(QJsonDocument::fromJson(c.body));
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(reply.entries.size(), c.count);
    }
    // Entries must come through with their keys unchanged, since the card texts and the delegate
    // read them later.
    const AFListenReply kept = AFListenReplies::read(QJsonDocument::fromJson(R"({"state":true,"data":[{"n":"x","id":7}]})"));
    EXPECT_EQ(kept.entries.first().toMap().value("n").toString(), QStringLiteral("x"));
    EXPECT_EQ(kept.entries.first().toMap().value("id").toInt(), 7);
}

// Times are passed in as seconds, so the test needs no real waiting. The caller asks decide, then
// reports requestSent and replyHandled itself.
TEST(ListenLoadGuard, OneRequestInFlightAndNoneWithinHalfASecond)
{
    AFListenLoadGuard guard;
    using D = AFListenLoadGuard::Decision;
    // With nothing sent before, the first load is allowed at once.
    EXPECT_EQ(guard.decide(1000.0), D::Send);
    guard.requestSent(1000.0);
    EXPECT_TRUE(guard.isLoading());
    EXPECT_EQ(guard.decide(1000.1), D::InFlight);
    EXPECT_EQ(guard.decide(1005.0), D::InFlight); // however long the reply takes
    guard.replyHandled();
    // The half second runs from the sending at 1000.0, not from the reply: only 0.2 s have passed.
    // Going back from 1005.0 is fine because decide does not store the time it is given.
    EXPECT_EQ(guard.decide(1000.2), D::TooSoon);
    // 0.5 - 0.2 leaves 0.3, compared with a tolerance because these times are not exact in binary.
    EXPECT_NEAR(guard.waitBeforeNext(1000.2), 0.3, 1e-9);
    // Exactly half a second is enough; the limit itself belongs to Send.
    EXPECT_EQ(guard.decide(1000.5), D::Send);
    // 0.7 s have passed since the sending, and the result stops at 0 instead of going to -0.2. The
    // Send answer at 1000.5 did not restart the half second; only requestSent does.
    EXPECT_DOUBLE_EQ(guard.waitBeforeNext(1000.7), 0.0);

    // A refused load is owed until the next request is sent.
    guard.setOwed(true);
    // Sending clears the debt, so a load put off earlier is not made a second time.
    guard.requestSent(1001.0);
    EXPECT_FALSE(guard.isOwed());
}

// Checks the order of the fallback keys for title and artist and the form of the duration, all on
// the same item.
TEST(ListenCardRules, TitleArtistAndDuration)
{
    struct Case {
        const char *item;
        QString title;
        QString artist;
        QString duration;
    };
    // song_title wins over title and name, artist over singer, singer over album. The extension
    // goes only when the text equals the file name in n: "a.mp3" alone stays, with the same n it
    // becomes "a". Only the last extension is cut, so v1.2.flac gives v1.2. Seconds may be a
    // number or text; 59.9 is cut to 59, and 0 or less shows dashes.
    const QList<Case> cases{
        {R"({"n":"a.mp3"})", "a", "未知艺术家", "--:--"},
        {R"({"title":"a.mp3"})", "a.mp3", "未知艺术家", "--:--"},
        {R"({"title":"a.mp3","n":"a.mp3"})", "a", "未知艺术家", "--:--"},
        {R"({"title":"Live","n":"a.mp3"})", "Live", "未知艺术家", "--:--"},
        {R"({"song_title":"S","title":"T","name":"N","n":"x.mp3"})", "S", "未知艺术家", "--:--"},
        {R"({"name":"v1.2.flac","n":"v1.2.flac"})", "v1.2", "未知艺术家", "--:--"},
        {R"({})", "未知音频", "未知艺术家", "--:--"},
        {R"({"artist":"A","singer":"S"})", "未知音频", "A", "--:--"},
        {R"({"singer":"S","album":"B"})", "未知音频", "S", "--:--"},
        {R"({"album":"B"})", "未知音频", "B", "--:--"},
        {R"({"d":0})", "未知音频", "未知艺术家", "--:--"},
        {R"({"d":-5})", "未知音频", "未知艺术家", "--:--"},
        {R"({"d":3725})", "未知音频", "未知艺术家", "62:05"},
        {R"({"d":"75"})", "未知音频", "未知艺术家", "01:15"},
        {R"({"d":59.9})", "未知音频", "未知艺术家", "00:59"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const QVariantMap item = itemOf(c.item);
        EXPECT_EQ(AFListenCardRules::titleText(item), c.title);
        EXPECT_EQ(AFListenCardRules::artistText(item), c.artist);
        EXPECT_EQ(AFListenCardRules::durationText(item), c.duration);
    }
}

// An address counts as a cover only with http or https. Empty, relative, file and ftp values and a
// bare word give no address, so nothing is fetched for them.
TEST(ListenCardRules, OnlyWebAddressesAreCovers)
{
    const QList<std::pair<const char *, bool>> cases{
        {R"({"ico":"http://127.0.0.1:8080/images/a.png"})", true},
        {R"({"ico":"https://img.example.org/a.png?x=1"})", true},
        {R"({"ico":""})", false},
        {R"({})", false},
        {R"({"ico":"mp3"})", false},
        {R"({"ico":"file:///etc/passwd"})", false},
        {R"({"ico":"/images/a.png"})", false},
        {R"({"ico":"ftp://host/a.png"})", false},
    };
    for (const auto &[json, isCover] : cases) {
        SCOPED_TRACE(json);
        // Only the presence of an address is compared, not its text.
        EXPECT_EQ(AFListenCardRules::coverAddress(itemOf(json)).has_value(), isCover);
    }
}

TEST(ListenGridGeometry, RowsOfCardsWithSpareWidthBetweenThem)
{
    // 16 is the least gap between columns; the two 20s are the gap between rows and the margin
    // around the cards.
    const AFListenGridGeometry grid(QSize(180, 240), 16, 20, 20);
    // 20 + 180 + 16 + 180 + 20 = 416: two columns; one pixel less: one.
    EXPECT_EQ(grid.columnsForWidth(416), 2);
    EXPECT_EQ(grid.columnsForWidth(415), 1);
    // Narrower than a single card, yet still one column. The count never reaches 0 here, so it can
    // be used as a divisor.
    EXPECT_EQ(grid.columnsForWidth(100), 1);
    EXPECT_EQ(grid.itemRect(0, 416), QRect(20, 20, 180, 240));
    // 20 + 180 + 16 = 216. At this width nothing is spare, so the gap is exactly the least one.
    EXPECT_EQ(grid.itemRect(1, 416), QRect(216, 20, 180, 240));
    // The third card starts the second row: 20 + 240 + 20 = 280.
    EXPECT_EQ(grid.itemRect(2, 416), QRect(20, 280, 180, 240));
    // 500 wide: two columns and the spare width between them.
    EXPECT_EQ(grid.itemRect(1, 500), QRect(300, 20, 180, 240));
    // Three cards in two columns need two rows, 540 in all. The half-filled row counts in full.
    EXPECT_EQ(grid.contentHeight(3, 416), 20 + 240 + 20 + 240 + 20);
    // With no cards only the upper and lower margins remain.
    EXPECT_EQ(grid.contentHeight(0, 416), 40);
    // Rows from 0 to 300 meet the first two rows: items 0 to 3.
    EXPECT_EQ(grid.visibleRange(10, 416, 0, 300), qMakePair(qint64(0), qint64(3)));
    // The second row has room for item 3, but with three items the range ends at the last one, 2.
    EXPECT_EQ(grid.visibleRange(3, 416, 0, 300), qMakePair(qint64(0), qint64(2)));
    // The end is inclusive, so an empty grid gives 0 to -1, and a loop from first to last does
    // nothing.
    EXPECT_EQ(grid.visibleRange(0, 416, 0, 300), qMakePair(qint64(0), qint64(-1)));
    // The second row ends at 520 and the third covers 540 to 780, so a view from 600 to 700 meets
    // only items 4 and 5.
    EXPECT_EQ(grid.visibleRange(10, 416, 600, 700), qMakePair(qint64(4), qint64(5)));
}

// Checks the decision after each reply of the detail page's requests, then how a reply body is
// sorted into those kinds.
TEST(ListenDetailRules, ChainGoesOnOnlyOnItsFailures)
{
    using Step = AFListenDetailRules::Step;
    using Kind = AFListenDetailRules::ReplyKind;
    using Action = AFListenDetailRules::Action;
    struct Case {
        Step step;
        Kind kind;
        Action action;
    };
    // Every step is paired with all four kinds. Listen goes on only when the state is not true,
    // ListenDetail goes on after any failure, and MultimediaFiles never does. A true state is read
    // at each step.
    const QList<Case> cases{
        {Step::Listen, Kind::TransportError, Action::Stop},      {Step::Listen, Kind::NotJSON, Action::Stop},
        {Step::Listen, Kind::StateNotTrue, Action::Next},        {Step::Listen, Kind::StateTrue, Action::Read},
        {Step::ListenDetail, Kind::TransportError, Action::Next}, {Step::ListenDetail, Kind::NotJSON, Action::Next},
        {Step::ListenDetail, Kind::StateNotTrue, Action::Next},  {Step::ListenDetail, Kind::StateTrue, Action::Read},
        {Step::MultimediaFiles, Kind::TransportError, Action::Stop}, {Step::MultimediaFiles, Kind::NotJSON, Action::Stop},
        {Step::MultimediaFiles, Kind::StateNotTrue, Action::Stop}, {Step::MultimediaFiles, Kind::StateTrue, Action::Read},
    };
    for (const Case &c : cases) {
        // The enum values are written as numbers so that a failing row can be found in the table.
        SCOPED_TRACE(QStringLiteral("step %1 kind %2").arg(int(c.step)).arg(int(c.kind)).toStdString());
        EXPECT_EQ(AFListenDetailRules::actionAfter(c.step, c.kind), c.action);
    }
    QJsonObject parsed;
    EXPECT_EQ(AFListenDetailRules::classify("not json", &parsed), Kind::NotJSON);
    // Valid JSON, but not an object, so it is treated like unreadable text.
    EXPECT_EQ(AFListenDetailRules::classify("[1]", &parsed), Kind::NotJSON);
    EXPECT_EQ(AFListenDetailRules::classify(R"({"state":false,"error":"x"})", &parsed), Kind::StateNotTrue);
    // The object is filled in even when the state is false, so the caller can still read the error
    // text.
    EXPECT_EQ(parsed.value("error").toString(), QStringLiteral("x"));
    EXPECT_EQ(AFListenDetailRules::classify(R"({"state":true})", &parsed), Kind::StateTrue);
}

// The identifier goes under a different key at each step, so the three addresses are not
// interchangeable.
TEST(ListenDetailRules, AddressesCarryTheEscapedIdentifier)
{
    using Step = AFListenDetailRules::Step;
    // The identifier contains & and = on purpose. Unescaped it would split into the value 12 and a
    // parameter a of its own, and the whole-query comparison would fail.
    const QList<std::tuple<Step, QString, QMap<QString, QString>>> cases{
        {Step::Listen, "/multimedia/listen", {{"multimedia_id", "12&a=1"}}},
        {Step::ListenDetail, "/multimedia/listen_detail", {{"id", "12&a=1"}, {"offset", "0"}, {"limit", "100"}}},
        {Step::MultimediaFiles, "/multimedia/files", {{"collection_id", "12&a=1"}, {"offset", "0"}, {"limit", "100"}}},
    };
    for (const auto &[step, path, query] : cases) {
        SCOPED_TRACE(path.toStdString());
        const QString address = AFListenDetailRules::address(step, QStringLiteral("12&a=1"));
        EXPECT_TRUE(QUrl(address).path().endsWith(path)) << address.toStdString();
        EXPECT_EQ(queryOf(address), query);
        // Looks at the raw address, where the escapes must still stand; the line before only saw
        // the decoded form.
        EXPECT_TRUE(address.contains(QStringLiteral("12%26a%3D1")));
    }
    // JSON numbers can arrive as floating point, and the text must still be 4021 with no decimals.
    EXPECT_EQ(AFListenDetailRules::listIdentifier(itemOf(R"({"id":4021})")), QStringLiteral("4021"));
    EXPECT_EQ(AFListenDetailRules::listIdentifier(itemOf(R"({"id":"77"})")), QStringLiteral("77"));
    // An empty text is the sign for an item without an identifier.
    EXPECT_TRUE(AFListenDetailRules::listIdentifier(itemOf(R"({"title":"x"})")).isEmpty());
}

// Three steps: find the list for the source, tell folders from files, and read a file's fields
// under any of their known spellings.
TEST(ListenDetailRules, FileListsBySourceFoldersAndKeyFallbacks)
{
    // The first three entries use one spelling of the keys each. Then come two folders, a file
    // with file_type 1, and an empty entry.
    const QJsonObject listen = QJsonDocument::fromJson(
        R"({"state":true,"data":{"files_data":[{"file_id":"1","file_name":"a.mp3","pick_code":"pa","file_size":"300"},
            {"fileId":"2","fileName":"b.flac","pickCode":"pb","fileSize":12},
            {"fid":"3","n":"c.ogg","pc":"pc","s":7},
            {"n":"Folder","fc":0},
            {"file_name":"Dir","file_type":0},
            {"file_name":"x.wav","file_type":1},
            {}]}})").object();
    const auto entries = AFListenDetailRules::fileEntries(listen, QStringLiteral("multimedia_listen"));
    // Without a list the result is empty, so this must hold before the entries are read below.
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 7);
    // An fc or a file_type of 0 marks a folder. file_type 1 does not, and neither does the lack of
    // both keys, as the last entry shows.
    const QList<bool> folders{false, false, false, true, true, false, false};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AFListenDetailRules::isFolder(entries->at(i)), folders[i]);
    }
    struct Expected {
        QString id, pick, name;
        qint64 size;
    };
    // The size may come as text, so "300" must be read as 300. The last row is for the empty
    // entry: empty texts and size 0, but still an audio object.
    const QList<Expected> expected{{"1", "pa", "a.mp3", 300}, {"2", "pb", "b.flac", 12}, {"3", "pc", "c.ogg", 7}, {"", "", "", 0}};
    for (int i : {0, 1, 2, 6}) {
        SCOPED_TRACE(i);
        const AFAudioInfoPtr audio = AFListenDetailRules::audioFromEntry(entries->at(i));
        // Entry 6 uses the fourth row; entries 3 to 5 serve only the folder check above.
        const Expected &e = expected[i == 6 ? 3 : i];
        EXPECT_EQ(audio->fileID(), e.id);
        EXPECT_EQ(audio->pickCode(), e.pick);
        EXPECT_EQ(audio->fileName(), e.name);
        // None of these entries has a title of its own, so the file name stands in for it.
        EXPECT_EQ(audio->title(), e.name);
        EXPECT_EQ(audio->fileSize(), e.size);
    }

    // The other keys inside data, and data itself for the files endpoint only.
    const QList<std::tuple<const char *, QString, bool>> sources{
        {R"({"data":{"filesData":[{"n":"a.mp3"}]}})", "listen_detail", true},
        {R"({"data":{"files":[{"n":"a.mp3"}]}})", "listen_detail", true},
        {R"({"data":{"files":[]}})", "listen_detail", false},
        {R"({"data":{"files":{"n":"a.mp3"}}})", "listen_detail", false},
        {R"({"data":[{"n":"a.mp3"}]})", "multimedia_files", true},
        {R"({"data":[{"n":"a.mp3"}]})", "multimedia_listen", false},
        {R"({"data":{"files_data":[{"n":"a.mp3"}]}})", "multimedia_files", false},
        {R"({"data":[]})", "multimedia_files", false},
    };
    // An empty list counts as not found, as does an object where an array belongs. A bare data
    // array is accepted for multimedia_files but not for multimedia_listen, and multimedia_files
    // in turn ignores data.files_data.
    for (const auto &[json, source, found] : sources) {
        SCOPED_TRACE(json);
        EXPECT_EQ(AFListenDetailRules::fileEntries(QJsonDocument::fromJson(json).object(), source).has_value(), found);
    }
}

TEST(ListenDetailRules, AudioAndVideoByLowerExtension)
{
    // Only the last extension counts, in any letter case: g.mp3.zip is neither audio nor video,
    // and a name without a dot is neither as well.
    const QList<std::tuple<QString, bool, bool>> cases{
        {"a.MP3", true, false}, {"b.flac", true, false}, {"c.Ape", true, false}, {"d.mp4", false, true},
        {"e.RMVB", false, true}, {"f.txt", false, false}, {"noext", false, false}, {"g.mp3.zip", false, false},
    };
    for (const auto &[name, audio, video] : cases) {
        SCOPED_TRACE(name.toStdString());
        // Both questions are asked of each name, so an extension listed under both kinds by
        // mistake would fail.
        EXPECT_EQ(AFListenDetailRules::isAudioFile(name), audio);
        EXPECT_EQ(AFListenDetailRules::isVideoFile(name), video);
    }
}

} // namespace
