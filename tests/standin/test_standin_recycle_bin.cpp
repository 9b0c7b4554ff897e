// The stand-in's recycle bin: its list in pages, restoring into the former folder, purging the
// ticked items or the whole bin, and refusing requests without the user's session.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Drives the recycle bin's list, revert and purge requests over HTTP and checks their effect in
// the service's tree. Tests fill the bin through the tree with the recycle helper, send requests
// through call, then look at the entries directly, so a reply that claims success without acting
// is noticed. Requests come in two shapes, form fields and JSON bodies, and both go through the
// same helper. Each test starts with its own service and one open session.
class StandinRecycleBin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        tree = standin::RemoteTree::of(service);
        cookie = standin::authStandin(service).openSession(QStringLiteral("1001")).toStdString();
    }

    // The form is the body of a POST and the query string of a GET. It is sent as given, so values
    // must already be fit for a URL, and a JSON body goes out under the form content type too. An
    // empty object means that no reply came.
    QJsonObject call(const std::string &method, const std::string &path, const std::string &form, bool withSession = true)
    {
        const QUrl base = service.baseUrl(QStringLiteral("proapi"));
        httplib::Client client(QStringLiteral("http://%1:%2").arg(base.host()).arg(base.port()).toStdString());
        httplib::Headers headers;
        if (withSession)
            headers.emplace("Cookie", cookie);
        const std::string target = base.path().toStdString() + path;
        auto result = method == "POST" ? client.Post(target, headers, form, "application/x-www-form-urlencoded")
                                       : client.Get(target + "?" + form, headers);
        if (!result)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    }

    // Files deleted one after the other: the last one is listed first.
    QStringList recycle(const QString &folder, int count)
    {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const QString id = tree->addFile(folder, QStringLiteral("f%1.txt").arg(i), 10 + i);
            tree->recycle(id);
            // The time is set after recycling, so whatever recycling stored there is replaced.
            // Times one second apart give the list a definite order within a test run that takes
            // far less than a second per file.
            tree->update(id, [i](standin::RemoteEntry &e) { e.recycleTime = 1700000000 + i; });
            ids.prepend(id);
        }
        return ids;
    }

    // Keeps the order of the reply, which lets a page be compared with a slice of the recycled
    // ids. A reply without data gives an empty list.
    static QStringList ids(const QJsonObject &reply)
    {
        QStringList out;
        for (const QJsonValue &item : reply.value(QLatin1String("data")).toArray())
            out << item.toObject().value(QLatin1String("id")).toString();
        return out;
    }

    standin::VexoService service;
    std::shared_ptr<standin::RemoteTree> tree;
    std::string cookie;
};

TEST_F(StandinRecycleBin, ListsTheBinInPagesWithTheFormerFolder)
{
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("文档"));
    const QStringList recycled = recycle(folder, 5);
    // A file that is not in the bin, so a count of 6 would mean that live entries are listed as
    // well.
    tree->addFile(folder, QStringLiteral("live.txt"), 1);
    const QJsonObject first = call("GET", "/os_mac/rb", "user_id=1001&offset=0&limit=3");
    EXPECT_TRUE(first.value(QLatin1String("state")).toBool());
    // The count covers the whole bin, not the page: 5 here although the page holds 3.
    EXPECT_EQ(first.value(QLatin1String("count")).toInt(), 5);
    EXPECT_EQ(ids(first), recycled.mid(0, 3));
    const QJsonObject item = first.value(QLatin1String("data")).toArray().at(0).toObject();
    // Of f0 to f4 the last was recycled latest, at 1700000000 + 4, and so leads the first page.
    EXPECT_EQ(item.value(QLatin1String("file_name")).toString(), QStringLiteral("f4.txt"));
    EXPECT_EQ(item.value(QLatin1String("cid")).toString(), folder);
    EXPECT_EQ(item.value(QLatin1String("parent_name")).toString(), QStringLiteral("文档"));
    EXPECT_EQ(item.value(QLatin1String("dtime")).toString(), QStringLiteral("1700000004"));
    EXPECT_EQ(item.value(QLatin1String("type")).toString(), QStringLiteral("1"));
    // The second page asks for 3 but only 2 remain; it holds those and does not fail.
    EXPECT_EQ(ids(call("GET", "/os_mac/rb", "user_id=1001&offset=3&limit=3")), recycled.mid(3));

    // Without the user's session, or for another user: errno.
    for (const auto &[form, session] : {std::pair{"user_id=1001&offset=0&limit=3", false}, std::pair{"user_id=7&offset=0&limit=3", true}}) {
        SCOPED_TRACE(form);
        const QJsonObject refused = call("GET", "/os_mac/rb", form, session);
        // The errno field also tells a refusal from a request that got no reply, which would give
        // an empty object.
        EXPECT_TRUE(refused.contains(QLatin1String("errno")));
        EXPECT_TRUE(ids(refused).isEmpty());
    }
}

TEST_F(StandinRecycleBin, RestoresIntoTheFormerFolderAndPurges)
{
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("A"));
    const QString gone = tree->addFolder(QStringLiteral("0"), QStringLiteral("B"));
    const QStringList inA = recycle(folder, 2);
    const QStringList inB = recycle(gone, 1);
    // Purging the folder leaves its file in the bin, since that was recycled on its own before;
    // its former folder no longer exists from here on.
    ASSERT_TRUE(tree->purge(gone));

    // One request restores both files, and the ids may end in a comma.
    EXPECT_TRUE(call("POST", "/os_mac/rb/revert", QStringLiteral("user_id=1001&tid=%1,%2,").arg(inA[0], inB[0]).toStdString())
                    .value(QLatin1String("state")).toBool());
    EXPECT_FALSE(tree->entry(inA[0])->recycled);
    EXPECT_EQ(tree->entry(inA[0])->parentID, folder);
    EXPECT_EQ(tree->entry(inB[0])->parentID, QStringLiteral("0")) << "its folder is gone: the root";
    EXPECT_TRUE(tree->entry(inA[1])->recycled);
    // An empty tid is refused here, while for secret_del further down it means the whole bin.
    EXPECT_FALSE(call("POST", "/os_mac/rb/revert", "user_id=1001&tid=", true).value(QLatin1String("state")).toBool())
        << "nothing to restore";
    // This file must stay in the bin: it is one of the entries counted after the next purge.
    EXPECT_FALSE(call("POST", "/os_mac/rb/revert", QStringLiteral("user_id=1001&tid=%1,").arg(inA[1]).toStdString(), false)
                     .value(QLatin1String("state")).toBool())
        << "no session";

    // Purging takes only items of the bin; an empty tid takes the whole bin.
    const QStringList more = recycle(folder, 3);
    EXPECT_FALSE(call("POST", "/os_mac/rb/secret_del", QStringLiteral("user_id=1001&tid=%1,").arg(inA[0]).toStdString())
                     .value(QLatin1String("state")).toBool())
        << "a live file is not purged";
    EXPECT_TRUE(tree->entry(inA[0]));
    EXPECT_TRUE(call("POST", "/os_mac/rb/secret_del", QStringLiteral("user_id=1001&tid=%1,").arg(more[0]).toStdString())
                    .value(QLatin1String("state")).toBool());
    EXPECT_FALSE(tree->entry(more[0]));
    // The bin held inA[1] and the three new files; one was purged, which leaves 3.
    EXPECT_EQ(tree->recycledEntries().size(), 3);
    EXPECT_TRUE(call("POST", "/os_mac/rb/secret_del", "user_id=1001&tid=").value(QLatin1String("state")).toBool());
    EXPECT_TRUE(tree->recycledEntries().isEmpty());
    EXPECT_TRUE(tree->entry(inA[0])) << "live files stay";
}

} // namespace

namespace {

TEST_F(StandinRecycleBin, JSONBodiesActOnlyWithTheListsRbPass)
{
    const QStringList items = recycle(QStringLiteral("0"), 3);
    const QJsonObject list = call("GET", "/os_mac/rb", "user_id=1001&offset=0&limit=40");
    // A reply without the field would turn into "0", so the check below stops the test before a
    // useless pass is tried.
    const std::string pass = QString::number(list.value(QLatin1String("rb_pass")).toInteger()).toStdString();
    ASSERT_NE(pass, "0");
    const std::string remove = QStringLiteral(R"({"action":"remove","rid":["%1"]})").arg(items[0]).toStdString();
    // The steps share one bin and run in this order, each count building on the one before: 3
    // while requests are refused, then 2 after the remove, 1 after the revert and 0 after the
    // clean. The revert carries no rb_pass and is still accepted.
    const struct {
        const char *name;
        std::string path;
        std::string body;
        bool accepted;
        int leftInBin;
    } steps[] = {
        {"another rb_pass", "/os_mac/rb/secret_del?rb_pass=1", remove, false, 3},
        {"no rb_pass", "/os_mac/rb/secret_del", remove, false, 3},
        {"remove with nothing named", "/os_mac/rb/secret_del?rb_pass=" + pass, R"({"action":"remove","rid":[]})", false, 3},
        {"remove", "/os_mac/rb/secret_del?rb_pass=" + pass, remove, true, 2},
        {"revert", "/os_mac/rb/revert", QStringLiteral(R"({"rid":["%1"]})").arg(items[1]).toStdString(), true, 1},
        {"clean", "/os_mac/rb/secret_del?rb_pass=" + pass, R"({"action":"clean"})", true, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(call("POST", s.path, s.body).value(QLatin1String("state")).toBool(), s.accepted);
        EXPECT_EQ(tree->recycledEntries().size(), s.leftInBin);
    }
    // The two items left the bin in different ways: the removed one is gone from the tree, the
    // reverted one is live and outlasted the clean.
    EXPECT_FALSE(tree->entry(items[0]).has_value());
    EXPECT_FALSE(tree->entry(items[1])->recycled);
    // Without a session nothing happens.
    recycle(QStringLiteral("0"), 1);
    // The same pass was accepted with a session above, so the missing session is what makes the
    // difference.
    EXPECT_FALSE(call("POST", "/os_mac/rb/secret_del?rb_pass=" + pass, R"({"action":"clean"})", false).value(QLatin1String("state")).toBool());
    EXPECT_EQ(tree->recycledEntries().size(), 1);
}

} // namespace
