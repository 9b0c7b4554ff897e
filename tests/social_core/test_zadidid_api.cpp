// The community API client against the stand-in's community host: what each request sends, what
// each reply becomes, and the answers that come at once.
#include "social/core/AFZadididAPI.h"

#include "model/AFErrors.h"

#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_community.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kListPath = QStringLiteral("/api/1.0/web/1.0/topic/index");
const QString kCreatePath = QStringLiteral("/api/1.0/ios/1.0/topic/create");
const QString kLikePath = QStringLiteral("/api/1.0/ios/1.0/topic/like");
const QString kStarPath = QStringLiteral("/api/1.0/ios/1.0/my_star/star");
const QString kReplyPath = QStringLiteral("/api/1.0/ios/1.0/topic/reply");
const QString kCommentsPath = QStringLiteral("/api/1.0/ios/1.0/topic/get_reply_list");
const QString kTopicsPath = QStringLiteral("/api/1.0/ios/1.0/subject/sub_list");

// What a list completion delivered. The legends are optional so that "no list" stays distinct from
// an empty list.
struct ListOutcome {
    bool done = false;
    // Set when the completion ran on the application object's thread.
    bool onMain = false;
    std::optional<AFZadididAPI::LegendList> legends;
    platform::OptionalError error;
};

// What a yes/no completion delivered.
struct BoolOutcome {
    bool done = false;
    // Starts as true so that a refusal is only seen when the completion really passed false.
    bool success = true;
    platform::OptionalError error;
};

class ZadididAPITest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test uses community
        // while it is still null.
        ASSERT_TRUE(start(QStringLiteral("1001")));
        community = &standin::communityStandin(service);
    }

    // Points to the community part belonging to service; the fixture does not own it.
    standin::CommunityStandin *community = nullptr;
    AFZadididAPI api;

    QString addPost(const QString &text, const QString &author = QStringLiteral("1003"))
    {
        return community->addPost(QJsonObject{
            {QStringLiteral("elements"), QJsonArray{QJsonObject{{QStringLiteral("type"), 0}, {QStringLiteral("data"), text}}}},
            {QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), author.toLongLong()}, {QStringLiteral("uname"), author}}}});
    }

    // Turns an asynchronous list call into a plain return value: the caller's lambda receives the
    // completion to pass on, and the event loop runs until it has fired. On a timeout the test is
    // marked as failed, yet an outcome is still returned, with done left false.
    ListOutcome fetch(const std::function<void(AFZadididAPI::ListCompletion)> &call)
    {
        // Shared ownership lets a completion that fires after the wait has given up write to a
        // live object and not to a finished stack frame.
        auto outcome = std::make_shared<ListOutcome>();
        call([outcome](const std::optional<AFZadididAPI::LegendList> &legends, const platform::OptionalError &error) {
            outcome->done = true;
            outcome->onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            outcome->legends = legends;
            outcome->error = error;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return outcome->done; }));
        return *outcome;
    }

    // The same bridge as fetch, for calls that complete with a success flag: likes, stars and
    // posted comments.
    BoolOutcome toggle(const std::function<void(AFZadididAPI::BoolCompletion)> &call)
    {
        auto outcome = std::make_shared<BoolOutcome>();
        call([outcome](bool success, const platform::OptionalError &error) {
            outcome->done = true;
            outcome->success = success;
            outcome->error = error;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return outcome->done; }));
        return *outcome;
    }

    void scriptList(const QByteArray &body, int status = 200)
    {
        tree->script(kListPath, standin::ScriptedReply{status, body, {}, 1});
    }

    // The JSON body of the latest request to a path. It is an empty object when nothing was sent
    // or the body is no JSON object, so a missing request shows up as a failed comparison and not
    // as a crash.
    QJsonObject lastBody(const QString &path) const
    {
        const auto sent = requests(path);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }
};

// Checks the address twice: as built by the static helper, and as the service received it after
// decoding. Null and empty ids both leave "tid" out. Without escaping, the id "1&option=9" would
// end at the "&" and add a second option parameter; as 1%26option%3D9 it stays one value.
TEST_F(ZadididAPITest, ListAddressCarriesTheIdOnlyWhenGivenAndEscapesIt)
{
    const struct {
        QString tid;
        qint64 option;
        QString query; // as sent, fully encoded
    } cases[] = {
        {QString(), 1, QStringLiteral("option=1")},
        {QString(""), 1, QStringLiteral("option=1")},
        {QStringLiteral("880001"), 0, QStringLiteral("option=0&tid=880001")},
        {QStringLiteral("1&option=9"), 0, QStringLiteral("option=0&tid=1%26option%3D9")},
        {QStringLiteral("a+b c"), 0, QStringLiteral("option=0&tid=a%2Bb%20c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tid.toStdString());
        EXPECT_TRUE(AFZadididAPI::legendListAddress(c.tid, c.option).endsWith(kListPath + QLatin1Char('?') + c.query));
        // Forgets the previous case's request, so that the count of one below belongs to this case
        // alone.
        service.clearRequests();
        // The outcome is ignored, as only the request matters here; the made-up ids need not
        // exist.
        fetch([&](auto done) { api.fetchLegendsWithTid(c.tid, c.option, done); });
        const auto sent = requests(kListPath);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().queryValue(QStringLiteral("option")), QString::number(c.option));
        EXPECT_EQ(sent.first().query.hasQueryItem(QStringLiteral("tid")), !c.tid.isEmpty());
        if (!c.tid.isEmpty()) {
            EXPECT_EQ(sent.first().queryValue(QStringLiteral("tid")), c.tid);
        }
    }
}

// The first page holds 20 posts, and each older page at most 10, starting just after the id that
// is passed. With 45 posts, index 0 to 19 come first, then 20 to 29; asking after index 39 leaves
// index 40 to 44, which is 5.
TEST_F(ZadididAPITest, NewestPageThenOlderPagesAsRecords)
{
    QStringList ids;
    // Prepending keeps ids newest first, the order in which the list returns them, so ids.at(n) is
    // the n-th row. The last post made is number 44, and 44 % 3 = 2 gives it the tag t2.
    for (int i = 0; i < 45; ++i)
        ids.prepend(addPost(QStringLiteral("post %1 #t%2#").arg(i).arg(i % 3)));

    const ListOutcome newest = fetch([&](auto done) { api.fetchLegendsWithTid(QString(), 1, done); });
    ASSERT_TRUE(newest.legends);
    EXPECT_FALSE(newest.error);
    EXPECT_TRUE(newest.onMain);
    ASSERT_EQ(newest.legends->size(), 20);
    EXPECT_EQ(newest.legends->first()->legendId(), ids.first());
    EXPECT_EQ(newest.legends->first()->content(), QStringLiteral("post 44 #t2#"));
    EXPECT_EQ(newest.legends->first()->tags(), QStringList{QStringLiteral("t2")});
    EXPECT_EQ(newest.legends->first()->userName(), QStringLiteral("1003"));

    // The cursor is the id of the last row already held. That row is not repeated: the next page
    // begins at index 20, not 19.
    const ListOutcome older = fetch([&](auto done) { api.fetchLegendsWithTid(newest.legends->last()->legendId(), 0, done); });
    ASSERT_TRUE(older.legends);
    ASSERT_EQ(older.legends->size(), 10);
    EXPECT_EQ(older.legends->first()->legendId(), ids.at(20));
    EXPECT_EQ(older.legends->last()->legendId(), ids.at(29));

    const ListOutcome last = fetch([&](auto done) { api.fetchLegendsWithTid(ids.at(39), 0, done); });
    ASSERT_TRUE(last.legends);
    EXPECT_EQ(last.legends->size(), 5);

    // A refusal by the service reaches the caller as an error in the API's own domain, carrying
    // the service's message, and with no list.
    const ListOutcome unknown = fetch([&](auto done) { api.fetchLegendsWithTid(QStringLiteral("1&option=9"), 0, done); });
    EXPECT_FALSE(unknown.legends);
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->domain, AFZadididAPIErrorDomain);
    EXPECT_EQ(unknown.error->localizedDescription, QStringLiteral("传说不存在"));
}

// The types "recent", "star" and "my" complete inside the call itself, with an empty list, no
// error and no request. Any other type, even an unknown one, goes to the service as the
// newest-page request: option=1 and no tid, whatever page number was given.
TEST_F(ZadididAPITest, TabbedFeedAnswersLocalTypesAtOnce)
{
    addPost(QStringLiteral("hello"));
    for (const QString &type : {QStringLiteral("recent"), QStringLiteral("star"), QStringLiteral("my")}) {
        SCOPED_TRACE(type.toStdString());
        service.clearRequests();
        bool called = false;
        std::optional<AFZadididAPI::LegendList> legends;
        // Called directly and not through fetch, because fetch runs the event loop and would hide
        // whether the completion came at once or later.
        api.fetchLegendsWithPage(3, type, [&](const std::optional<AFZadididAPI::LegendList> &l, const platform::OptionalError &e) {
            called = true;
            legends = l;
            EXPECT_FALSE(e);
        });
        EXPECT_TRUE(called); // before any turn of the event loop
        ASSERT_TRUE(legends);
        EXPECT_TRUE(legends->isEmpty());
        // Gives a request that was wrongly started time to reach the service before checking that
        // none did.
        tests::spinFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(service.requests().isEmpty());
    }
    for (const QString &type : {QStringLiteral("homepage"), QStringLiteral("whatever")}) {
        SCOPED_TRACE(type.toStdString());
        service.clearRequests();
        const ListOutcome o = fetch([&](auto done) { api.fetchLegendsWithPage(7, type, done); });
        ASSERT_TRUE(o.legends);
        EXPECT_EQ(o.legends->size(), 1);
        ASSERT_EQ(requests(kListPath).size(), 1);
        EXPECT_EQ(requests(kListPath).first().queryValue(QStringLiteral("option")), QStringLiteral("1"));
        EXPECT_FALSE(requests(kListPath).first().query.hasQueryItem(QStringLiteral("tid")));
    }
}

// Walks one scripted reply per case through the list parser. A missing "state" counts as success,
// and text such as " 1" is read as true. On a false state "error" wins over "msg", with a fixed
// text when both are missing. Entries that are no objects are dropped, so [{..}, 5, {..}] gives 2
// records. The error domain tells the layers apart: the API's own for refusals and missing data,
// Cocoa's for a body that is no JSON object, AFErrorDomain for a failing HTTP status.
TEST_F(ZadididAPITest, ListReplyRules)
{
    const struct {
        const char *name;
        int status;
        QByteArray body;
        int records;         // -1: no list
        // Also decides whether an error is expected at all, so a case with an empty domain fails
        // if any error arrives.
        QString errorDomain; // empty: no error
        // Empty where the text is not checked, as for errors that come from other layers.
        QString errorText;
    } cases[] = {
        {"no state", 200, R"({"data": {"list": [{"tid": 1}, 5, {"tid": 2}]}})", 2, {}, {}},
        {"state text true", 200, R"({"state": " 1", "data": {"list": [{"tid": 1}]}})", 1, {}, {}},
        {"false with msg", 200, R"({"state": false, "msg": "频率过快", "data": {"list": []}})", -1, AFZadididAPIErrorDomain, QStringLiteral("频率过快")},
        {"false with error and msg", 200, R"({"state": 0, "error": "E", "msg": "M"})", -1, AFZadididAPIErrorDomain, QStringLiteral("E")},
        {"false with neither", 200, R"({"state": "0"})", -1, AFZadididAPIErrorDomain, QStringLiteral("请求失败")},
        {"no data", 200, R"({"state": true})", -1, AFZadididAPIErrorDomain, QStringLiteral("数据解析失败")},
        {"no list", 200, R"({"state": true, "data": {}})", 0, {}, {}},
        {"list not a list", 200, R"({"state": true, "data": {"list": {"tid": 1}}})", 0, {}, {}},
        {"not JSON", 200, "<html>busy</html>", -1, platform::kCocoaErrorDomain, {}},
        {"top level array", 200, R"([{"tid": 1}])", -1, platform::kCocoaErrorDomain, {}},
        {"server error", 500, "oops", -1, AFErrorDomain, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scriptList(c.body, c.status);
        const ListOutcome o = fetch([&](auto done) { api.fetchLegendsWithTid(QString(), 1, done); });
        EXPECT_TRUE(o.onMain);
        if (c.records < 0) {
            EXPECT_FALSE(o.legends);
        } else {
            ASSERT_TRUE(o.legends);
            EXPECT_EQ(o.legends->size(), c.records);
        }
        EXPECT_EQ(o.error.has_value(), !c.errorDomain.isEmpty());
        if (o.error) {
            EXPECT_EQ(o.error->domain, c.errorDomain);
            if (c.errorDomain == AFZadididAPIErrorDomain) {
                EXPECT_EQ(o.error->code, AFZadididAPIErrorCode);
            }
            // An empty text skips only this check; the domain above has been compared already.
            if (!c.errorText.isEmpty()) {
                EXPECT_EQ(o.error->localizedDescription, c.errorText);
            }
        }
    }
}

// Each tag is added as " #tag#" unless the text already holds it: with the tags 户外 and 周末, "去爬山
// #户外#" gains only " #周末#". The content travels in a JSON body, so "a&b=c+d" must arrive without
// any query escaping.
TEST_F(ZadididAPITest, PublishSendsTagsNotAlreadyWritten)
{
    const struct {
        QString text;
        QStringList tags;
        QString sent;
    } cases[] = {
        {QStringLiteral("hi"), {"a", "b"}, QStringLiteral("hi #a# #b#")},
        {QStringLiteral("plain"), {}, QStringLiteral("plain")},
        {QStringLiteral("去爬山 #户外#"), {"户外"}, QStringLiteral("去爬山 #户外#")},
        {QStringLiteral("去爬山 #户外#"), {"户外", "周末"}, QStringLiteral("去爬山 #户外# #周末#")},
        {QStringLiteral("a&b=c+d"), {}, QStringLiteral("a&b=c+d")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The static helper is checked first, then the body that was really sent, so the two
        // cannot drift apart.
        EXPECT_EQ(AFZadididAPI::publishedContent(c.text, c.tags), c.sent);
        bool done = false;
        AFZadididLegendPtr posted;
        api.publishLegendWithContent(c.text, c.tags, [&](const AFZadididLegendPtr &legend, const platform::OptionalError &error) {
            done = true;
            posted = legend;
            EXPECT_FALSE(error);
        });
        // The checks below read the recorded request and the posted legend, both of which exist
        // only once the completion has run.
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        const QJsonObject body = lastBody(kCreatePath);
        EXPECT_EQ(body.value(QLatin1String("content")).toString(), c.sent);
        // Compared as a JSON number; the text "1" would not be equal.
        EXPECT_EQ(body.value(QLatin1String("visible")), QJsonValue(1));
        EXPECT_EQ(requests(kCreatePath).last().header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->content(), c.sent);
        // The author is the signed-in user, which the client does not put in as a value checked
        // here but gets back with the created post.
        EXPECT_EQ(posted->userId(), QStringLiteral("1001"));
        EXPECT_EQ(community->postIDs().first(), posted->legendId());
    }
}

// A reply without a usable "data" object gives the fixed text "发布失败" in the API's domain, even
// when "state" is true. Unparseable bodies and failing statuses keep the domains of the layers
// that noticed them, as with lists.
TEST_F(ZadididAPITest, PublishFailures)
{
    const struct {
        const char *name;
        int status;
        QByteArray body;
        QString domain;
    } cases[] = {
        {"no data", 200, R"({"state": true})", AFZadididAPIErrorDomain},
        {"data not an object", 200, R"({"data": 5})", AFZadididAPIErrorDomain},
        {"not JSON", 200, "nope", platform::kCocoaErrorDomain},
        {"server error", 502, "", AFErrorDomain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tree->script(kCreatePath, standin::ScriptedReply{c.status, c.body, {}, 1});
        bool done = false;
        api.publishLegendWithContent(QStringLiteral("x"), {}, [&](const AFZadididLegendPtr &legend, const platform::OptionalError &error) {
            // Set before the assertions: a failed ASSERT leaves only this lambda, and the wait
            // below would otherwise run into its timeout as well.
            done = true;
            EXPECT_FALSE(legend);
            // Keeps the lines below from reading an error that is not there.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, c.domain);
            if (c.domain == AFZadididAPIErrorDomain) {
                EXPECT_EQ(error->localizedDescription, QStringLiteral("发布失败"));
            }
        });
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    }
}

TEST_F(ZadididAPITest, LikeAndStarChangeWhatTheNextListShows)
{
    const QString tid = addPost(QStringLiteral("like me"));
    const BoolOutcome liked = toggle([&](auto done) { api.toggleLikeLegend(tid, true, done); });
    EXPECT_TRUE(liked.success);
    EXPECT_FALSE(liked.error);
    // Comparing whole objects also rejects additional keys, which a check of single values would
    // let through.
    EXPECT_EQ(lastBody(kLikePath), (QJsonObject{{QStringLiteral("tid"), tid}, {QStringLiteral("is_like"), 1}}));
    EXPECT_EQ(community->likers(tid), QStringList{QStringLiteral("1001")});

    const BoolOutcome starred = toggle([&](auto done) { api.toggleStarLegend(tid, true, done); });
    EXPECT_TRUE(starred.success);
    EXPECT_EQ(lastBody(kStarPath), (QJsonObject{{QStringLiteral("tid"), tid}, {QStringLiteral("is_star"), 1}}));

    // Fetched anew, since the flags and counts must come from the service's reply and not from
    // anything kept by the caller. The single post made here is the first row.
    ListOutcome list = fetch([&](auto done) { api.fetchLegendsWithTid(QString(), 1, done); });
    ASSERT_TRUE(list.legends && !list.legends->isEmpty());
    EXPECT_EQ(list.legends->first()->likeCount(), 1);
    EXPECT_TRUE(list.legends->first()->isLiked());
    EXPECT_TRUE(list.legends->first()->isStarred());

    EXPECT_TRUE(toggle([&](auto done) { api.toggleLikeLegend(tid, false, done); }).success);
    EXPECT_EQ(lastBody(kLikePath).value(QLatin1String("is_like")), QJsonValue(0));
    list = fetch([&](auto done) { api.fetchLegendsWithTid(QString(), 1, done); });
    ASSERT_TRUE(list.legends && !list.legends->isEmpty());
    EXPECT_EQ(list.legends->first()->likeCount(), 0);
    EXPECT_FALSE(list.legends->first()->isLiked());
}

// A refusal is success=false with no error; an error is kept for a reply that cannot be read.
// Unlike the list reply, a missing "state" is not success here, while the text "1" still counts as
// true.
TEST_F(ZadididAPITest, RefusalsCompleteFalseWithoutAnError)
{
    const QString tid = addPost(QStringLiteral("x"));
    const struct {
        const char *name;
        QString path;
        QByteArray scripted; // empty: the stand-in answers
        bool success;
        bool error;
    } cases[] = {
        {"unknown post", kLikePath, {}, false, false},
        {"no state", kLikePath, R"({"data": {}})", false, false},
        {"state text 1", kStarPath, R"({"state": "1"})", true, false},
        {"state false", kStarPath, R"({"state": false, "error": "no"})", false, false},
        {"not JSON", kReplyPath, "<html>", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.scripted.isEmpty())
            tree->script(c.path, standin::ScriptedReply{200, c.scripted, {}, 1});
        const QString id = c.scripted.isEmpty() ? QStringLiteral("404404") : tid;
        const BoolOutcome o = toggle([&](auto done) {
            if (c.path == kLikePath)
                api.toggleLikeLegend(id, true, done);
            else if (c.path == kStarPath)
                api.toggleStarLegend(id, true, done);
            else
                api.postCommentToLegend(id, QStringLiteral("hi"), done);
        });
        EXPECT_EQ(o.success, c.success);
        EXPECT_EQ(o.error.has_value(), c.error);
    }
    EXPECT_TRUE(community->likers(tid).isEmpty());
}

TEST_F(ZadididAPITest, CommentsByPageAndCommentPosting)
{
    const QString tid = addPost(QStringLiteral("talk"));
    for (int i = 0; i < 45; ++i) {
        const QString text = QStringLiteral("评论 %1 & more").arg(i);
        const BoolOutcome o = toggle([&](auto done) { api.postCommentToLegend(tid, text, done); });
        // Every comment has to be stored, or the counts and first texts per page below would no
        // longer fit.
        ASSERT_TRUE(o.success);
    }
    EXPECT_EQ(lastBody(kReplyPath), (QJsonObject{{QStringLiteral("tid"), tid}, {QStringLiteral("content"), QStringLiteral("评论 44 & more")}}));

    const struct {
        qint64 page;
        QString offset;
        int count;
        QString first;
    } cases[] = {
        {1, QStringLiteral("0"), 20, QStringLiteral("评论 0 & more")},
        {3, QStringLiteral("40"), 5, QStringLiteral("评论 40 & more")},
        {0, QStringLiteral("-20"), 20, QStringLiteral("评论 0 & more")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        bool done = false;
        std::optional<QJsonArray> comments;
        api.fetchCommentsForLegend(tid, c.page, [&](const std::optional<QJsonArray> &list, const platform::OptionalError &error) {
            done = true;
            comments = list;
            EXPECT_FALSE(error);
        });
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        const auto sent = requests(kCommentsPath).last();
        EXPECT_EQ(sent.queryValue(QStringLiteral("offset")), c.offset);
        EXPECT_EQ(sent.queryValue(QStringLiteral("limit")), QStringLiteral("20"));
        EXPECT_EQ(sent.queryValue(QStringLiteral("tid")), tid);
        ASSERT_TRUE(comments);
        ASSERT_EQ(comments->size(), c.count);
        EXPECT_EQ(comments->first().toObject().value(QLatin1String("content")).toString(), c.first);
    }

    // An id with a space, Chinese text and "&" arrives whole.
    bool done = false;
    // The id matches no post, so both arguments are ignored and only the request is looked at.
    api.fetchCommentsForLegend(QStringLiteral("话题 1&x=2"), 1, [&](const auto &, const auto &) { done = true; });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(requests(kCommentsPath).last().queryValue(QStringLiteral("tid")), QStringLiteral("话题 1&x=2"));
    // An unescaped "&x=2" would have shown up as a parameter of its own.
    EXPECT_FALSE(requests(kCommentsPath).last().query.hasQueryItem(QStringLiteral("x")));
}

// Comments and hot topics share a reply shape but differ on missing data: comments report
// "获取评论失败", while topics complete with neither a list nor an error, so a caller must check the
// list itself. Both pass array entries on untouched, so the 3 in [{"name": "a"}, 3] counts, where
// the post list would drop it.
TEST_F(ZadididAPITest, CommentAndTopicReplyRules)
{
    const struct {
        const char *name;
        bool topics;
        QByteArray body;
        int count; // -1: no list
        QString errorDomain;
    } cases[] = {
        {"comments without data", false, R"({"state": true})", -1, AFZadididAPIErrorDomain},
        {"comments without list", false, R"({"data": {}})", 0, {}},
        {"comments not JSON", false, "x", -1, platform::kCocoaErrorDomain},
        {"topics without data", true, R"({"state": true})", -1, {}},
        {"topics without list", true, R"({"data": {"count": 1}})", 0, {}},
        {"topics as sent", true, R"({"data": {"list": [{"name": "a"}, 3]}})", 2, {}},
        {"topics not JSON", true, "x", -1, platform::kCocoaErrorDomain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tree->script(c.topics ? kTopicsPath : kCommentsPath, standin::ScriptedReply{200, c.body, {}, 1});
        bool done = false;
        std::optional<QJsonArray> list;
        platform::OptionalError error;
        // One completion serves both calls, as they deliver the same optional array and error.
        const auto completion = [&](const std::optional<QJsonArray> &l, const platform::OptionalError &e) {
            done = true;
            list = l;
            error = e;
        };
        if (c.topics)
            api.fetchHotTopicsWithCompletion(completion);
        else
            api.fetchCommentsForLegend(QStringLiteral("1"), 1, completion);
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        // A count of 0 expects a list that is present but empty; only -1 expects none.
        EXPECT_EQ(list.has_value(), c.count >= 0);
        if (list) {
            EXPECT_EQ(list->size(), c.count);
        }
        EXPECT_EQ(error.has_value(), !c.errorDomain.isEmpty());
        if (error) {
            EXPECT_EQ(error->domain, c.errorDomain);
            if (c.errorDomain == AFZadididAPIErrorDomain) {
                EXPECT_EQ(error->localizedDescription, QStringLiteral("获取评论失败"));
            }
        }
    }
}

TEST_F(ZadididAPITest, HotTopicsFromThePostsTags)
{
    addPost(QStringLiteral("#户外# one"));
    addPost(QStringLiteral("#户外# #读书# two"));
    bool done = false;
    std::optional<QJsonArray> topics;
    api.fetchHotTopicsWithCompletion([&](const std::optional<QJsonArray> &list, const platform::OptionalError &error) {
        done = true;
        topics = list;
        EXPECT_FALSE(error);
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    ASSERT_TRUE(topics);
    ASSERT_EQ(topics->size(), 2);
    EXPECT_EQ(topics->at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral("户外"));
    EXPECT_EQ(topics->at(0).toObject().value(QLatin1String("count")).toInteger(), 2);
}

// A session ended on the service side comes back as the shared not-logged-in error in
// AFErrorDomain, and not in the API's own domain, so callers can treat it like any other lost
// login.
TEST_F(ZadididAPITest, WithoutLoginTheServiceRefusesWithUnauthorized)
{
    addPost(QStringLiteral("x"));
    // Ends the sessions on the service only; nothing here tells the client, which learns of it
    // from the reply.
    standin::authStandin(service).endAllSessions();
    const ListOutcome o = fetch([&](auto done) { api.fetchLegendsWithTid(QString(), 1, done); });
    EXPECT_FALSE(o.legends);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain, AFErrorDomain);
    EXPECT_EQ(o.error->code, AFErrorNotLoggedIn);
}

// Parameters keep the order given: tid stays ahead of offset, though sorting by name would swap
// them. Values may be text or integers. A space becomes %20 and not "+", a real plus becomes %2B,
// and other characters are escaped byte by byte as UTF-8, so 话 turns into %E8%AF%9D. No parameters
// give an empty string.
TEST(ZadididAPIQuery, StrictlyEscapedInOrder)
{
    const struct {
        AFZadididAPI::Parameters parameters;
        QString query;
    } cases[] = {
        {{}, QString()},
        {{{QStringLiteral("tid"), QStringLiteral("1&option=9")}, {QStringLiteral("offset"), qint64(-20)}},
         QStringLiteral("tid=1%26option%3D9&offset=-20")},
        {{{QStringLiteral("q"), QStringLiteral("a b+话")}}, QStringLiteral("q=a%20b%2B%E8%AF%9D")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(AFZadididAPI::queryStringFromParameters(c.parameters), c.query);
    }
}

} // namespace
