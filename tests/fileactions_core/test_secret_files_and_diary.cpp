// The secret-space client's hidden mode, hidden files, diary and credential vault against the
// stand-in, and its query strings.
#include "tests/fileactions_core/secret_fixture.h"

#include "platform/dispatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace secrettest {
namespace {

const QString kSwitchPath = QStringLiteral("/os_mac/ufile/hiddenswitch");
const QString kHiddenFilesPath = QStringLiteral("/os_mac/ufile/hiddenfiles");

// The manager here has passed no key check, so each of the three changing calls must answer before
// it returns and leave the service untouched. The count is taken after the manager exists, so that
// only these calls could raise it.
TEST_F(SecretClientTest, ChangesWhileUnverifiedAreRefusedWithoutARequest)
{
    auto m = manager();
    const int before = totalRequests();
    QList<platform::OptionalError> errors;
    // One recorder serves all three calls, since their completions share the same parameters; it
    // fails the test on any success and keeps the errors in call order.
    const auto record = [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        errors << e;
    };
    m->toggleHiddenMode(true, record);
    m->hideFiles({QStringLiteral("1")}, record);
    m->showFiles({QStringLiteral("1")}, record);
    // No event loop has run since the calls, so a completion that was merely queued would leave
    // this list short.
    ASSERT_EQ(errors.size(), 3); // at once
    for (const auto &e : errors) {
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->is(AFSecretFileManagerErrorDomain, AFSecretFileManagerErrorRefused));
        EXPECT_EQ(e->localizedDescription, QStringLiteral("请先进行安全验证"));
    }
    // A request sent by mistake would need the loop to reach the service; this gives it time to be
    // counted before the comparison.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(totalRequests(), before);
    EXPECT_FALSE(m->isHiddenModeEnabled());
}

// Checks a switch in three places: the order of the callbacks, the setting at the service and the
// value kept in the preferences. It then checks that a refusal leaves the client's own state
// alone.
TEST_F(SecretClientTest, HiddenModeSwitchesAtTheServiceAndIsReadBack)
{
    auto m = verifiedManager();
    bool done = false;
    m->toggleHiddenMode(true, [&](bool ok, const platform::OptionalError &) {
        // The delegate's entries land in this same list, which is what makes the order of
        // completion and delegate comparable below.
        events << QStringLiteral("completion:%1").arg(ok ? 1 : 0);
        done = true;
    });
    waitFor(done);
    EXPECT_EQ(events, (QStringList{QStringLiteral("completion:1"), QStringLiteral("delegate:mode:1")}));
    EXPECT_TRUE(standin::hiddenModeStandin(service).hiddenMode(kUserID));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("AFSecretFileHiddenMode")));

    // A refused switch changes nothing here.
    standin::hiddenModeStandin(service).refuseSwitches(QStringLiteral("暂不可用"));
    // The flag is still true from the previous call; without the reset the next wait would end
    // before the new reply arrives.
    done = false;
    platform::OptionalError error;
    m->toggleHiddenMode(false, [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        error = e;
        done = true;
    });
    waitFor(done);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription, QStringLiteral("暂不可用"));
    EXPECT_TRUE(m->isHiddenModeEnabled());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("AFSecretFileHiddenMode")));
    standin::hiddenModeStandin(service).refuseSwitches(QString());

    // The setting as the service holds it.
    standin::hiddenModeStandin(service).setShown(kUserID, false);
    done = false;
    // Shown is the opposite of the client's flag: shown = false at the service must be read back
    // as enabled = true.
    m->checkHiddenModeStatusWithCompletion([&](bool enabled, const platform::OptionalError &e) {
        EXPECT_TRUE(enabled);
        EXPECT_FALSE(e.has_value());
        done = true;
    });
    waitFor(done);
    for (const auto &r : service.requests())
        if (r.path == kSwitchPath && r.method == QLatin1String("POST")) {
            // isDouble holds only for a JSON number, so a body with a literal true or false under
            // "hidden" fails here.
            EXPECT_TRUE(QJsonDocument::fromJson(r.body).object().value(QLatin1String("hidden")).isDouble());
        }
}

// The rows run in order against the same three files, so each row starts from the state the one
// before it left. The last file, c, is already hidden at the start, which is why the first row
// expects it hidden without naming it.
TEST_F(SecretClientTest, BatchesSendOnlyWhatTheyHoldAndReportOnceOnTheMainQueue)
{
    const QString a = tree->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    const QString b = tree->addFile(QStringLiteral("0"), QStringLiteral("b.txt"), 10);
    const QString c = tree->addFile(QStringLiteral("0"), QStringLiteral("c.txt"), 10, {}, true);
    auto m = verifiedManager();
    const struct {
        const char *name;
        QList<QPair<QString, bool>> changes;
        // One request for each direction that occurs in the batch, not one per file: the mixed row
        // shows a and c and hides b, which makes 2, while the first row only hides and makes 1.
        int requests;
        // The identifier 404 belongs to none of the added files. Its failure makes the whole batch
        // report failure, although a second request goes out for the other direction.
        bool succeeds;
        QList<bool> hiddenAfter; // a, b, c
    } cases[] = {
        {"all hidden", {{a, true}, {b, true}}, 1, true, {true, true, true}},
        {"mixed", {{a, false}, {c, false}, {b, true}}, 2, true, {false, true, false}},
        {"a missing file", {{QStringLiteral("404"), true}, {a, false}}, 2, false, {false, true, false}},
        {"empty", {}, 0, true, {false, true, false}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const int before = requestCount(kHiddenFilesPath);
        int reports = 0;
        bool success = false;
        m->batchUpdateFileHiddenStatus(t.changes, [&](bool ok, const platform::OptionalError &e) {
            EXPECT_TRUE(platform::isMainThread());
            // An error value is present exactly when the batch failed, so callers may test either
            // one.
            EXPECT_EQ(ok, !e.has_value());
            success = ok;
            ++reports;
        });
        EXPECT_EQ(reports, 0); // never before the call returns, not even for an empty batch
        ASSERT_TRUE(tests::spinUntil([&] { return reports > 0; }));
        // A batch split into two requests could report once for each; the extra time lets a second
        // report show up before the count is checked.
        tests::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(success, t.succeeds);
        EXPECT_EQ(requestCount(kHiddenFilesPath) - before, t.requests);
        EXPECT_EQ((QList<bool>{tree->entry(a)->hidden, tree->entry(b)->hidden, tree->entry(c)->hidden}), t.hiddenAfter);
    }
}

TEST_F(SecretClientTest, HidingFetchesTheHiddenListWithTheToken)
{
    const QString a = tree->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    tree->addFile(QStringLiteral("0"), QStringLiteral("b.txt"), 10);
    auto m = verifiedManager();
    bool done = false;
    m->hideFiles({a}, [&](bool ok, const platform::OptionalError &) {
        EXPECT_TRUE(ok);
        done = true;
    });
    waitFor(done);
    // The completion of hideFiles does not promise that the refreshed list has arrived, so the
    // test waits for the delegate's entry before it reads hiddenFiles.
    ASSERT_TRUE(tests::spinUntil([&] { return events.contains(QStringLiteral("delegate:files:1")); }));
    ASSERT_EQ(m->hiddenFiles().size(), 1);
    EXPECT_EQ(m->hiddenFiles().first().toMap().value(QStringLiteral("fid")).toString(), a);
    // This comparison uses the manager's current token and therefore has to run before the token
    // is replaced below.
    for (const auto &r : service.requests())
        if (r.path == QLatin1String("/api/files/hidden")) {
            EXPECT_EQ(r.header(QStringLiteral("X-Secret-Token")), m->secretToken());
        }

    // Without the token the secret host refuses, and the held list stays.
    m->setSecretToken(QStringLiteral("forged"));
    done = false;
    m->fetchHiddenFilesWithCompletion([&](const QVariantList &list, const platform::OptionalError &e) {
        EXPECT_TRUE(list.isEmpty());
        // ASSERT_TRUE leaves only this lambda, not the test: without an error, done stays false
        // and the wait below never sees its condition met.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, 40102);
        done = true;
    });
    waitFor(done);
    EXPECT_EQ(m->hiddenFiles().size(), 1);
}

// Follows two entries through their whole life. The first title is made of characters that have a
// meaning in a query string, so it also tests the search further down.
TEST_F(SecretClientTest, DiariesAreAddedListedUpdatedSearchedAndDeleted)
{
    auto m = verifiedManager();
    QString firstID;
    for (const QString &title : {QStringLiteral("Tom&Jerry=1+1 50%"), QStringLiteral("周末")}) {
        bool done = false;
        m->addDiary({{QStringLiteral("title"), title}, {QStringLiteral("content"), QStringLiteral("正文")}},
                    [&](bool ok, const QString &id, const platform::OptionalError &) {
                        EXPECT_TRUE(ok);
                        EXPECT_FALSE(id.isEmpty());
                        // Only the first title's identifier is kept; the later steps search,
                        // update and delete that entry.
                        if (firstID.isEmpty())
                            firstID = id;
                        done = true;
                    });
        waitFor(done);
    }
    bool done = false;
    // With offset 0 and limit 1 the page holds one entry, while count is the total of 2. The one
    // returned is the title added last, so the newest entry comes first.
    m->fetchDiaryListWithOffset(0, 1, [&](const QVariantList &list, qint64 count, const platform::OptionalError &e) {
        EXPECT_FALSE(e.has_value());
        EXPECT_EQ(count, 2);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("周末"));
        done = true;
    });
    waitFor(done);

    // The keyword reaches the note host whole.
    done = false;
    // Unescaped, the & would end the keyword after "Tom" and the + could be read as a space.
    // Finding exactly the first entry shows that the text arrived unchanged.
    m->searchDiariesWithKeyword(QStringLiteral("Tom&Jerry=1+1 50%"), [&](const QVariantList &list, const platform::OptionalError &) {
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.first().toMap().value(QStringLiteral("diary_id")).toString(), firstID);
        done = true;
    });
    waitFor(done);

    done = false;
    // Only the content is sent. The detail fetched next must show the new content together with
    // the old title, so an update merges fields and does not replace the entry.
    m->updateDiary(firstID, {{QStringLiteral("content"), QStringLiteral("改过")}}, [&](bool ok, const platform::OptionalError &) {
        EXPECT_TRUE(ok);
        done = true;
    });
    waitFor(done);
    done = false;
    m->fetchDiaryDetail(firstID, [&](const QVariantMap &data, const platform::OptionalError &) {
        EXPECT_EQ(data.value(QStringLiteral("content")).toString(), QStringLiteral("改过"));
        EXPECT_EQ(data.value(QStringLiteral("title")).toString(), QStringLiteral("Tom&Jerry=1+1 50%"));
        done = true;
    });
    waitFor(done);

    done = false;
    m->deleteDiary(firstID, [&](bool ok, const platform::OptionalError &) {
        EXPECT_TRUE(ok);
        done = true;
    });
    waitFor(done);
    done = false;
    // Deleting the same entry again proves that the first deletion took effect, and that the
    // service's own text becomes the error's description.
    m->deleteDiary(firstID, [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->localizedDescription, QStringLiteral("日记不存在"));
        done = true;
    });
    waitFor(done);
}

// The six credential calls must each complete with the unsupported error before returning, even
// when they are given plausible arguments.
TEST_F(SecretClientTest, CredentialOperationsFailAtOnceWithoutAnIdentifierOrARequest)
{
    auto m = manager();
    // Lets anything the new manager sends on its own arrive first, so that it is not counted
    // against the calls below.
    tests::spinFor(std::chrono::milliseconds(20));
    const int before = totalRequests();
    QStringList seen;
    // Brings the different completions to one shape. A call without an identifier passes an empty
    // one, and a name is added to seen only after the error was found present.
    const auto failed = [&](const char *name, bool ok, const QString &id, const platform::OptionalError &e) {
        EXPECT_FALSE(ok) << name;
        EXPECT_TRUE(id.isEmpty()) << name;
        ASSERT_TRUE(e.has_value()) << name;
        EXPECT_TRUE(e->is(AFSecretFileManagerErrorDomain, AFSecretFileManagerErrorUnsupported)) << name;
        seen << QString::fromLatin1(name);
    };
    // The list completion has no success flag, so a non-empty list is treated as success and would
    // fail the check.
    m->fetchCredentialListWithCompletion([&](const QVariantList &l, const auto &e) { failed("list", !l.isEmpty(), {}, e); });
    m->addCredential({{QStringLiteral("name"), QStringLiteral("护照")}}, [&](bool ok, const QString &id, const auto &e) { failed("add", ok, id, e); });
    m->updateCredential(QStringLiteral("1"), {}, [&](bool ok, const auto &e) { failed("update", ok, {}, e); });
    m->deleteCredential(QStringLiteral("1"), [&](bool ok, const auto &e) { failed("delete", ok, {}, e); });
    m->uploadCredentialImage("png", [&](bool ok, const QString &id, const auto &e) { failed("upload", ok, id, e); });
    // The URL takes the identifier's place, so the check for an empty identifier also proves that
    // no URL was handed out.
    m->fetchCredentialImageURL(QStringLiteral("1"), [&](const QString &url, const auto &e) { failed("image", false, url, e); });
    EXPECT_EQ(seen.size(), 6);
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(totalRequests(), before);
}

TEST_F(SecretClientTest, QueryStringsEscapeValuesStrictlyInOrder)
{
    const struct {
        // The pairs keep the order in which they are given: offset stays before limit, where a
        // container sorted by key would swap them.
        AFSecretFileManager::Query query;
        // Reserved characters are escaped as UTF-8 bytes: a space becomes %20 and not +, a real +
        // becomes %2B, and each of the two Chinese characters becomes three escapes.
        QString expected;
    } cases[] = {
        {{}, QString()},
        {{{QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("20")}}, QStringLiteral("offset=0&limit=20")},
        {{{QStringLiteral("keyword"), QStringLiteral("a&b=c+d %")}}, QStringLiteral("keyword=a%26b%3Dc%2Bd%20%25")},
        {{{QStringLiteral("keyword"), QStringLiteral("日记")}}, QStringLiteral("keyword=%E6%97%A5%E8%AE%B0")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AFSecretFileManager::buildQueryString(c.query), c.expected);
    auto m = manager();
    // Without a token the header is left out altogether, not sent empty. Setting a token is enough
    // to add it; no verification is needed.
    EXPECT_TRUE(m->buildRequestHeaders().isEmpty());
    m->setSecretToken(QStringLiteral("t"));
    EXPECT_EQ(m->buildRequestHeaders(), (QMap<QString, QString>{{QStringLiteral("X-Secret-Token"), QStringLiteral("t")}}));
}

} // namespace
} // namespace secrettest
