// The stand-in service's drive on its own, over HTTP: what its file endpoints answer and how
// changes show in later listings. The engine tests rely on this behaviour.
#include "tools/standin/codec.h"
#include "tools/standin/http_server.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

class StandinFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test goes on to use a null
        // tree.
        ASSERT_TRUE(service.start());
        tree = standin::RemoteTree::of(service);
    }

    struct Reply {
        // Stays -1 when no HTTP answer arrived, which no real status can equal.
        int status = -1;
        QByteArray body;
        QJsonObject json;
    };
    // The role selects the base URL, whose path is put before the given one. The body is sent on
    // POST; any other method goes out as GET and ignores it.
    Reply send(const QString &role, const QString &path, const QString &method, const QUrlQuery &query = {},
               const QByteArray &body = {}, const std::string &contentType = "application/x-www-form-urlencoded")
    {
        const QUrl base = service.baseUrl(role);
        httplib::Client client(QStringLiteral("http://127.0.0.1:%1").arg(base.port()).toStdString());
        std::string target = (base.path() + path).toStdString();
        if (!query.isEmpty())
            target += "?" + query.query(QUrl::FullyEncoded).toStdString();
        const httplib::Result result = method == QLatin1String("POST") ? client.Post(target, body.toStdString(), contentType)
                                                                       : client.Get(target);
        Reply reply;
        // A failed connection gives an empty result, which must not be dereferenced below.
        if (!result)
            return reply;
        reply.status = result->status;
        reply.body = QByteArray::fromStdString(result->body);
        // A body that is not a JSON object, such as an encoded answer, gives an empty object here.
        // Lookups then return their defaults, and the bytes stay available in body.
        reply.json = QJsonDocument::fromJson(reply.body).object();
        return reply;
    }
    // The names of one listing page, with the total count.
    std::pair<QStringList, qint64> list(const QUrlQuery &query)
    {
        // EXPECT is used in this helper because ASSERT returns without a value and does not
        // compile in a function that returns one.
        const Reply reply = send("webapi", "/files", "GET", query);
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.json.value("state").toBool()) << reply.body.toStdString();
        QStringList names;
        for (const QJsonValue &entry : reply.json.value("data").toArray())
            names << entry.toObject().value("n").toString();
        // A missing count reads as -1, so it cannot pass for an empty folder's 0.
        return {names, qint64(reply.json.value("count").toDouble(-1))};
    }
    QStringList namesIn(const QString &folder, bool hidden = false)
    {
        QUrlQuery query{{"cid", folder}};
        if (hidden)
            query.addQueryItem("hidden", "1");
        return list(query).first;
    }
    // The form travels in the body, not in the URL. QUrlQuery encodes a space as %20 and an
    // ampersand within a value as %26 but leaves a plus sign bare, so the rename step below also
    // checks that a plus is not read as a space.
    Reply post(const QString &path, const QUrlQuery &form) { return send("proapi", path, "POST", {}, form.query(QUrl::FullyEncoded).toUtf8()); }

    standin::VexoService service;
    std::shared_ptr<standin::RemoteTree> tree;
};

TEST_F(StandinFiles, ListingPagesSortsAndFilters)
{
    tree->addFolder("0", "Zeta");
    tree->addFolder("0", "Alpha");
    // The files are added in the order b, a, c, which matches none of the orders expected below,
    // so a listing that skipped sorting would fail.
    const QString b = tree->addFile("0", "b.txt", 30);
    const QString a = tree->addFile("0", "a.mp4", 10);
    const QString c = tree->addFile("0", "c.pdf", 20);
    // The last argument hides the file. It appears in the "hidden mode" row alone, which is why
    // that row counts 6 and not 5.
    tree->addFile("0", "h.txt", 5, QString(), true);
    tree->update(a, [](standin::RemoteEntry &e) { e.modifyTime = 100; });
    tree->update(c, [](standin::RemoteEntry &e) {
        e.modifyTime = 200;
        e.starred = true;
    });
    tree->update(b, [](standin::RemoteEntry &e) { e.modifyTime = 300; });

    // The count is the total after filtering but before paging: offset 2 with limit 2 skips Alpha
    // and Zeta and returns two names, yet still counts 5. Offsets count entries, not pages, and a
    // negative one starts at the first entry. Folders stay ahead of files even in descending
    // order; show_dir=0 drops both, leaving a count of 3.
    const struct {
        const char *name;
        QUrlQuery query;
        QStringList names;
        qint64 count;
    } cases[] = {
        {"by name", {}, {"Alpha", "Zeta", "a.mp4", "b.txt", "c.pdf"}, 5},
        {"by name descending", {{"asc", "0"}}, {"Zeta", "Alpha", "c.pdf", "b.txt", "a.mp4"}, 5},
        {"by size", {{"o", "file_size"}}, {"Alpha", "Zeta", "a.mp4", "c.pdf", "b.txt"}, 5},
        {"by change time descending", {{"o", "user_utime"}, {"asc", "0"}, {"show_dir", "0"}}, {"b.txt", "c.pdf", "a.mp4"}, 3},
        {"second page", {{"offset", "2"}, {"limit", "2"}}, {"a.mp4", "b.txt"}, 5},
        {"short last page", {{"offset", "4"}, {"limit", "2"}}, {"c.pdf"}, 5},
        {"past the end", {{"offset", "9"}, {"limit", "2"}}, {}, 5},
        {"negative offset", {{"offset", "-3"}, {"limit", "1"}}, {"Alpha"}, 5},
        {"starred", {{"star", "1"}}, {"c.pdf"}, 1},
        // "type" takes the filter codes: 4 videos, 1 documents.
        {"videos", {{"type", "4"}}, {"a.mp4"}, 1},
        {"documents", {{"type", "1"}}, {"b.txt", "c.pdf"}, 2},
        {"hidden mode", {{"hidden", "1"}}, {"Alpha", "Zeta", "a.mp4", "b.txt", "c.pdf", "h.txt"}, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [names, count] = list(c.query);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(count, c.count);
    }

    // An unknown folder is refused; an EC token gets an encoded answer.
    const Reply missing = send("webapi", "/files", "GET", {{"cid", "404"}});
    // The default of true makes a reply without "state" fail the check instead of passing as a
    // refusal.
    EXPECT_FALSE(missing.json.value("state").toBool(true));
    EXPECT_EQ(missing.json.value("errno").toInt(), 20001);
    const Reply encoded = send("webapi", "/files", "GET", {{"cid", "0"}, {"k_ec", "token"}});
    const auto plain = standin::codec::ecDecode(encoded.body.toStdString());
    // Must be fatal, since the next line dereferences the decoded value.
    ASSERT_TRUE(plain);
    // Two folders and three visible files, the same total as the plain listing.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(*plain)).object().value("count").toInt(), 5);
}

TEST_F(StandinFiles, RenameMoveCopyAndDeleteShowInLaterListings)
{
    const QString docs = tree->addFolder("0", "Docs");
    const QString inner = tree->addFolder(docs, "Inner");
    const QString file = tree->addFile("0", "draft.txt", 3);
    const QString other = tree->addFile("0", "other.txt", 4);

    // The steps share one drive and run in order, so each expected listing includes the effect of
    // the earlier rows. Refused steps repeat the listing before them, which shows that nothing
    // changed. The copy of other.txt survives the deletion of the original because it is an entry
    // of its own.
    const struct {
        const char *name;
        QString path;
        QUrlQuery form;
        bool accepted;
        QStringList root, docsNames;
    } steps[] = {
        {"rename keeps the name as typed", "/os_mac/ufile/update", {{"file_id", file}, {"file_name", "final a+b&c.txt"}}, true,
         {"Docs", "final a+b&c.txt", "other.txt"}, {"Inner"}},
        {"rename of an unknown file", "/os_mac/ufile/update", {{"file_id", "404"}, {"file_name", "x"}}, false,
         {"Docs", "final a+b&c.txt", "other.txt"}, {"Inner"}},
        {"move into a folder", "/files/move", {{"fid", file}, {"pid", docs}}, true, {"Docs", "other.txt"},
         {"Inner", "final a+b&c.txt"}},
        {"move a folder below itself", "/files/move", {{"fid", docs}, {"pid", inner}}, false, {"Docs", "other.txt"},
         {"Inner", "final a+b&c.txt"}},
        {"copy next to the original", "/os_mac/files/copy", {{"fid", other}, {"pid", docs}}, true, {"Docs", "other.txt"},
         {"Inner", "final a+b&c.txt", "other.txt"}},
        {"copy a folder into itself", "/os_mac/files/copy", {{"fid", docs}, {"pid", docs}}, false, {"Docs", "other.txt"},
         {"Inner", "final a+b&c.txt", "other.txt"}},
        {"copy a folder below itself", "/os_mac/files/copy", {{"fid", docs}, {"pid", inner}}, false, {"Docs", "other.txt"},
         {"Inner", "final a+b&c.txt", "other.txt"}},
        {"delete two at once", "/rb/delete", {{"fid", other + "," + inner}}, true, {"Docs"}, {"final a+b&c.txt", "other.txt"}},
        {"delete what is gone", "/rb/delete", {{"fid", other}}, false, {"Docs"}, {"final a+b&c.txt", "other.txt"}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        const Reply reply = post(s.path, s.form);
        // A refusal is also answered with 200; "state" in the body tells the two apart.
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json.value("state").toBool(), s.accepted) << reply.body.toStdString();
        EXPECT_EQ(namesIn("0"), s.root);
        EXPECT_EQ(namesIn(docs), s.docsNames);
    }
    // A deleted folder takes its contents out of listings and searches; it cannot be listed.
    EXPECT_EQ(post("/rb/delete", {{"fid", docs}}).json.value("state").toBool(), true);
    // The same error number as for a folder that never existed.
    EXPECT_EQ(send("webapi", "/files", "GET", {{"cid", docs}}).json.value("errno").toInt(), 20001);
    // The renamed file was moved into Docs and not deleted itself, so a search that looked at the
    // file alone would still find it.
    const Reply found = send("proapi", "/files/search", "GET", {{"search_value", "final"}});
    EXPECT_EQ(found.json.value("count").toInt(), 0);
}

TEST_F(StandinFiles, HiddenModeShowsHiddenEntriesInListingsOnly)
{
    // The folder is hidden but the file inside is not, which lets the search below check that
    // hiding extends to the contents.
    const QString secret = tree->addFolder("0", "Secret", true);
    tree->addFile(secret, "plan.txt", 1);
    tree->addFile("0", "plain.txt", 1);
    tree->addFile("0", "note.txt", 1, QString(), true);

    EXPECT_EQ(namesIn("0"), (QStringList{"plain.txt"}));
    EXPECT_EQ(namesIn("0", true), (QStringList{"Secret", "note.txt", "plain.txt"}));
    EXPECT_EQ(namesIn(secret, true), QStringList{"plan.txt"});
    const QJsonArray entries = send("webapi", "/files", "GET", {{"cid", "0"}, {"hidden", "1"}}).json.value("data").toArray();
    // Fatal, because the entries are indexed next.
    ASSERT_EQ(entries.size(), 3);
    // Names sort as Secret, note.txt, plain.txt, so index 0 is a hidden entry and index 2 the
    // visible one, which carries no "hdf" key at all.
    EXPECT_EQ(entries[0].toObject().value("hdf").toInt(), 1);
    EXPECT_FALSE(entries[2].toObject().contains("hdf"));
    // The search never shows hidden entries, nor what lies below a hidden folder.
    EXPECT_EQ(send("proapi", "/files/search", "GET", {{"search_value", "pl"}}).json.value("count").toInt(), 1);
}

// A raw POST route gets a body sent under a multipart content type exactly as sent, whether or
// not it is multipart on the wire; an ordinary route refuses a body that is not.
TEST(StandinRawPost, BodiesUnderAMultipartTypeArriveUnparsed)
{
    standin::HttpServer server;
    std::mutex mutex;
    std::string seenBody, seenType;
    server.routeRawPost("/raw$", [&](const httplib::Request &request, httplib::Response &response) {
        // Handlers run on the server's threads while the test reads the same strings, so both
        // sides take the lock.
        std::lock_guard lock(mutex);
        seenBody = request.body;
        seenType = request.get_header_value("Content-Type");
        response.set_content("ok", "text/plain");
    });
    server.route("POST", "/parsed$", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    const std::string type = "multipart/form-data; boundary=Boundary-X";
    // One body that is not multipart on the wire despite its type, one that really is, and an
    // empty one.
    const std::string bodies[] = {
        standin::codec::ecEncode("--Boundary-X\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nm1:00\r\n--Boundary-X--\r\n"),
        "--Boundary-X\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nabc\r\n--Boundary-X--\r\n",
        "",
    };
    for (const std::string &body : bodies) {
        SCOPED_TRACE(body);
        // Keeps the record to this round's request, so that exactly one is expected below.
        server.clearRequests();
        const httplib::Result result = client.Post("/raw", body, type);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        {
            // The inner block releases the lock before the next post. Held any longer, it would
            // block the handler, and the client would wait for an answer that cannot come.
            std::lock_guard lock(mutex);
            EXPECT_EQ(seenBody, body);
            EXPECT_EQ(seenType, type);
        }
        const auto recorded = server.requests();
        ASSERT_EQ(recorded.size(), 1);
        EXPECT_EQ(recorded[0].body, QByteArray::fromStdString(body));
        EXPECT_EQ(recorded[0].header("content-type").toStdString(), type);
        // The record must show the headers as the client sent them, without this extra one.
        EXPECT_FALSE(recorded[0].headers.contains("x-standin-raw-content-type"));
    }
    // The encoded body again, this time on the ordinary route, which answers 400 where the raw
    // route gave 200.
    const httplib::Result refused = client.Post("/parsed", bodies[0], type);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    // Other content types pass through a raw route untouched.
    ASSERT_TRUE(client.Post("/raw", "a=1", "application/x-www-form-urlencoded"));
    // Can be held to the end of the test, as no further request needs the handler.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seenBody, "a=1");
    EXPECT_EQ(seenType, "application/x-www-form-urlencoded");
}

} // namespace
