// The label requests of the request client against the stand-in's label endpoints.
#include "tests/files/files_test_support.h"

#include "net/AFNetworkManager.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_labels.h"
#include "tools/standin/remote_tree.h"

#include <gtest/gtest.h>

namespace {

// The tests drive the shared network manager against the service and check the query it recorded,
// the result handed to the callback, or both. A user is signed in before each test, and the
// asynchronous calls are waited for by spinning the main loop.
class LabelRequestTest : public filestest::FilesServiceTest {
protected:
    void SetUp() override
    {
        // An override replaces the base set-up, so it has to be called here, and before signing
        // in.
        FilesServiceTest::SetUp();
        signIn(QStringLiteral("1001"), standin::authStandin(service).openSession(QStringLiteral("1001")));
    }
    struct ListResult {
        // Kept apart from labels and error, so that the wait ends on any reply, whichever of the
        // two it fills.
        bool done = false;
        std::optional<QVariantList> labels;
        platform::OptionalError error;
    };
    // Makes the asynchronous request look synchronous: the callback fills a local through a
    // reference while the main loop spins. If the wait fails, the test is marked failed but goes
    // on with an empty result, so callers still have to check labels before using them.
    ListResult list(const QString &keyword, qint64 limit)
    {
        ListResult result;
        AFNetworkManager::sharedManager()->getLabelListWithKeyword(
            keyword, limit, [&](const std::optional<QVariantList> &labels, const platform::OptionalError &error) {
                result = {true, labels, error};
            });
        EXPECT_TRUE(tests::spinUntil([&] { return result.done; }));
        return result;
    }
    // Needs at least one recorded request for the path, since last() may not be called on an empty
    // list.
    QString lastQuery(const QString &path) { return rawQuery(requests(QStringLiteral("webapi"), path).last()); }
};

TEST_F(LabelRequestTest, ListSendsTheKeywordEscapedAndReadsTheRecords)
{
    auto &labels = standin::labelStandin(service);
    labels.addLabel(QStringLiteral("a&b=c+"), QStringLiteral("#112233"));
    // This name does not contain the keyword, so the search must return one record, while the
    // later list without a keyword returns both.
    labels.addLabel(QStringLiteral("其他"), QString());
    const ListResult found = list(QStringLiteral("a&b=c+"), 0);
    // Unescaped, the & would end the keyword early and the + could be read as a space. The limit
    // of 0 passed above goes out as 11150.
    EXPECT_EQ(lastQuery(QStringLiteral("/label/list")), QStringLiteral("keyword=a%26b%3Dc%2B&limit=11150"));
    // The optional is dereferenced below, so the test stops here if there are no labels, showing
    // the error text if there is one.
    ASSERT_TRUE(found.labels) << (found.error ? found.error->localizedDescription.toStdString() : std::string());
    ASSERT_EQ(found.labels->size(), 1);
    EXPECT_EQ(found.labels->first().toMap().value(QStringLiteral("color")).toString(), QStringLiteral("#112233"));
    // No keyword: none sent; the limit as given.
    const ListResult all = list(QString(), 7);
    EXPECT_EQ(lastQuery(QStringLiteral("/label/list")), QStringLiteral("limit=7"));
    EXPECT_EQ(all.labels->size(), 2);
}

TEST_F(LabelRequestTest, ListFailuresCarryTheServiceMessageAndCode)
{
    // Both replies have status 200, so it is the false state in the body that makes them failures.
    // The first supplies its own message and code; the second has neither and must give the
    // fallback text and code 0.
    const struct {
        QByteArray body;
        int status;
        QString description;
        int code;
    } cases[] = {
        {R"({"state": false, "message": "标签服务维护中", "code": 7})", 200, QStringLiteral("标签服务维护中"), 7},
        {R"({"state": false})", 200, QStringLiteral("获取标签列表失败"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        tree().script(QStringLiteral("/label/list"), {c.status, c.body, {}, 1});
        const ListResult result = list(QString(), 50);
        EXPECT_FALSE(result.labels);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->localizedDescription, c.description);
        EXPECT_EQ(result.error->code, c.code);
    }
    // A body that cannot be parsed must still reach the callback as an error; its wording and code
    // are left open.
    tree().script(QStringLiteral("/label/list"), {200, QByteArray("not json"), {}, 1});
    EXPECT_TRUE(list(QString(), 50).error);
}

TEST_F(LabelRequestTest, FilesOfALabelWithTheirQueryAndRows)
{
    auto &labels = standin::labelStandin(service);
    const QString id = labels.addLabel(QStringLiteral("项目"), QString());
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("方案"));
    const QString file = tree().addFile(folder, QStringLiteral("预算.xlsx"), 1234);
    // The folder and the file inside it both carry the label, so two rows are expected: the file
    // is listed in its own right although its folder is listed too.
    tree().update(folder, [&](standin::RemoteEntry &e) { e.labels << id; });
    tree().update(file, [&](standin::RemoteEntry &e) { e.labels << id; });
    QVariant reply;
    bool done = false;
    AFNetworkManager::sharedManager()->getFilesWithLabelID(id, 0, 0, [&](const QVariant &result, const platform::OptionalError &) {
        reply = result;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    // The limit of 0 goes out as 50 here, while the offset of 0 is sent unchanged.
    EXPECT_EQ(lastQuery(QStringLiteral("/label/files")),
              QStringLiteral("label_id=%1&offset=0&limit=50&o=user_ptime&asc=0&fc_mix=0&format=json").arg(id));
    const QVariantList rows = reply.toMap().value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 2);
    // Keyed by name so that the checks do not depend on the order of the rows.
    QHash<QString, QVariantMap> byName;
    for (const QVariant &row : rows)
        byName.insert(row.toMap().value(QStringLiteral("n")).toString(), row.toMap());
    // The two kinds of row differ in fc and in where the identifier sits: a folder has fc 1 and
    // its identifier in cid, a file has fc 0 and its identifier in fid.
    EXPECT_EQ(byName.value(QStringLiteral("方案")).value(QStringLiteral("fc")).toInt(), 1);
    EXPECT_EQ(byName.value(QStringLiteral("方案")).value(QStringLiteral("cid")).toString(), folder);
    EXPECT_EQ(byName.value(QStringLiteral("预算.xlsx")).value(QStringLiteral("fc")).toInt(), 0);
    EXPECT_EQ(byName.value(QStringLiteral("预算.xlsx")).value(QStringLiteral("fid")).toString(), file);
    EXPECT_EQ(byName.value(QStringLiteral("预算.xlsx")).value(QStringLiteral("s")).toLongLong(), 1234);
    EXPECT_EQ(byName.value(QStringLiteral("预算.xlsx")).value(QStringLiteral("fl")).toList().first().toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("项目"));
    // An identifier with reserved characters arrives as typed; an unknown label is refused.
    done = false;
    AFNetworkManager::sharedManager()->getFilesWithLabelID(QStringLiteral("1&o=x"), 50, 10,
                                                           [&](const QVariant &result, const platform::OptionalError &error) {
                                                               reply = result;
                                                               // Only a reply without an error ends the wait, so
                                                               // the refusal has to come as a result whose state is
                                                               // false. The flag was cleared beforehand, or the
                                                               // first reply would satisfy this wait.
                                                               done = !error;
                                                           });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    // Unescaped, the identifier would add a second o parameter. The non-zero offset and limit go
    // out as given.
    EXPECT_TRUE(lastQuery(QStringLiteral("/label/files")).startsWith(QStringLiteral("label_id=1%26o%3Dx&offset=50&limit=10&o=user_ptime")));
    EXPECT_FALSE(reply.toMap().value(QStringLiteral("state")).toBool());
}

} // namespace
