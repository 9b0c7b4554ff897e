// The stand-in's share links as a sharer and a receiver meet them: the size a link reports, the
// address it hands out, and the receive store following the link's life (a cancelled link, or the
// old code of a link renewed under a new one, is no longer received).
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_share.h"
#include "tools/standin/endpoints_sharelinks.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// Follows share links from creation to receipt: what size and address a link reports, what lands
// in the drive, and when a link stops being received. Tests build entries in the tree, share them
// by request, and feed the codes from the reply into later requests. The helpers that talk to a
// service are static and take it as an argument, with shorter overloads for the fixture's own,
// because the address test starts a service per set of options.
const QString kUser = QStringLiteral("1001");

class StandinShares : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start(service)); }

    static bool start(standin::VexoService &s) { return s.start(); }

    // One webapi request of the signed-in user; the reply's JSON object (empty when none came).
    static QJsonObject call(standin::VexoService &s, const std::string &method, const std::string &path, const QString &form)
    {
        const QUrl base = s.baseUrl(QStringLiteral("webapi"));
        httplib::Client client(QStringLiteral("http://%1:%2").arg(base.host()).arg(base.port()).toStdString());
        const httplib::Headers headers{{"Cookie", standin::authStandin(s).openSession(kUser).toStdString()}};
        const std::string target = base.path().toStdString() + path;
        // The whole form is encoded at once, with "=", "&" and "," left alone so that fields and
        // id lists keep their separators. A value that itself holds one of these characters would
        // be split.
        const std::string body = QUrl::toPercentEncoding(form, "=&,").toStdString();
        auto result = method == "POST" ? client.Post(target, headers, body, "application/x-www-form-urlencoded")
                                       : client.Get(target + "?" + body, headers);
        if (!result)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    }
    QJsonObject call(const std::string &method, const std::string &path, const QString &form)
    {
        return call(service, method, path, form);
    }

    // Shares the entries; the new link's data (empty when the service refused).
    static QJsonObject share(standin::VexoService &s, const QStringList &ids)
    {
        return call(s, "POST", "/share/send", QStringLiteral("user_id=%1&file_ids=%2&ignore_warn=1").arg(kUser, ids.join(QLatin1Char(','))))
            .value(QLatin1String("data"))
            .toObject();
    }
    QJsonObject share(const QStringList &ids) { return share(service, ids); }

    // Receives a share into the drive's root: the refusal text, or "" when it was received.
    QString receive(const QString &shareCode, const QString &code)
    {
        const QJsonObject reply =
            call("POST", "/share/receive", QStringLiteral("share_code=%1&receive_code=%2&cid=0").arg(shareCode, code));
        // An empty reply would also end in an empty error text, which stands for "received" here,
        // so it has to be reported on its own.
        EXPECT_FALSE(reply.isEmpty()) << "no reply";
        return reply.value(QLatin1String("state")).toBool() ? QString() : reply.value(QLatin1String("error")).toString();
    }

    // Counts only what lies directly in the root, so a received folder adds 1 however much it
    // contains.
    qsizetype rootCount() const { return tree->children(QStringLiteral("0")).size(); }

    standin::VexoService service;
    // The initializer uses the service, so this member must stay declared after it. The tree is
    // taken before SetUp starts the service.
    std::shared_ptr<standin::RemoteTree> tree = standin::RemoteTree::of(service);
};

TEST_F(StandinShares, LinkSizeCountsTheFilesBelowAFolder)
{
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("图片"));
    tree->addFile(folder, QStringLiteral("a.png"), 1000);
    const QString inner = tree->addFolder(folder, QStringLiteral("旧"));
    tree->addFile(inner, QStringLiteral("b.png"), 234);
    const QString empty = tree->addFolder(QStringLiteral("0"), QStringLiteral("空"));
    const QString file = tree->addFile(QStringLiteral("0"), QStringLiteral("报告.pdf"), 50);

    struct Case {
        const char *name;
        QStringList ids;
        qint64 size;
    };
    // The folder has 1000 bytes directly and 234 one level down, hence 1234; with the 50 bytes of
    // the file it is 1284. The empty folder shows that a size of 0 is still a valid link.
    const QList<Case> cases = {
        {"a file", {file}, 50},
        {"a folder: its files at any depth", {folder}, 1234},
        {"a folder and a file", {folder, file}, 1284},
        {"an empty folder", {empty}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject link = share(c.ids);
        ASSERT_FALSE(link.value(QLatin1String("share_code")).toString().isEmpty());
        // The share reply gives the size as a string, the links page below as a number, so the two
        // are read differently.
        EXPECT_EQ(link.value(QLatin1String("total_size")).toString(), QString::number(c.size));

        // The links page shows the same size.
        const QJsonArray rows = call("GET", "/share/slist", QStringLiteral("offset=0&limit=100")).value(QLatin1String("list")).toArray();
        // Links of earlier cases stay in the list, as the service is shared by the loop, so the
        // row is looked up by its share code.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const QJsonValue &r) {
            return r.toObject().value(QLatin1String("share_code")) == link.value(QLatin1String("share_code"));
        });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->toObject().value(QLatin1String("file_size")).toInteger(), c.size);
    }
}

// What is received is what was shared: a folder arrives with everything below it.
TEST_F(StandinShares, AReceivedFolderArrivesWithWhatIsBelowIt)
{
    // A separate folder to receive into, so its children are exactly what the receipt created and
    // the originals in the root do not interfere.
    const QString target = tree->addFolder(QStringLiteral("0"), QStringLiteral("收到"));
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("相册"));
    tree->addFile(folder, QStringLiteral("a.png"), 1000);
    const QString inner = tree->addFolder(folder, QStringLiteral("旧"));
    tree->addFile(inner, QStringLiteral("b.png"), 234);
    const QJsonObject link = share({folder});
    const QString shareCode = link.value(QLatin1String("share_code")).toString();
    ASSERT_FALSE(shareCode.isEmpty());
    const QJsonObject reply = call("POST", "/share/receive",
                                   QStringLiteral("share_code=%1&receive_code=%2&cid=%3")
                                       .arg(shareCode, link.value(QLatin1String("receive_code")).toString(), target));
    // The whole reply is printed on failure, since the state alone does not say why it was
    // refused.
    ASSERT_TRUE(reply.value(QLatin1String("state")).toBool()) << QJsonDocument(reply).toJson().toStdString();
    const QList<standin::RemoteEntry> received = tree->children(target);
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received.first().isDirectory);
    EXPECT_EQ(received.first().name, QStringLiteral("相册"));
    QStringList below;
    // Flattens all levels into text, folders ending in "/" and files followed by their size, so
    // one comparison covers names, kinds and sizes.
    for (const standin::RemoteEntry &e : tree->descendants(received.first().id))
        below << e.name + (e.isDirectory ? QStringLiteral("/") : QStringLiteral(":%1").arg(e.size));
    // Sorting makes the comparison independent of the order in which the tree returns its entries.
    below.sort();
    EXPECT_EQ(below, (QStringList{QStringLiteral("a.png:1000"), QStringLiteral("b.png:234"), QStringLiteral("旧/")}));
}

TEST_F(StandinShares, ShareUrlHasTheCodeRightAfterTheSiteHost)
{
    // What a receive page takes a link's share code from (the real site's link form).
    static const QRegularExpression sharePattern(QStringLiteral("^https?://[^/]+/s/([a-zA-Z0-9]+)"));
    struct Case {
        const char *name;
        // A function that builds the options, called once per case; they have to be complete
        // before the service is constructed from them.
        std::function<standin::VexoService::Options()> options;
    };
    const QList<Case> cases = {
        {"every role on one server", [] { return standin::VexoService::Options{}; }},
        {"one port per role",
         [] {
             standin::VexoService::Options o;
             // Each role then has its own port, so the address must use that of the site role, not
             // of the webapi role that answered the share request.
             o.separatePorts = true;
             return o;
         }},
        {"the site on the https server of its own",
         [] {
             standin::VexoService::Options o;
             o.httpsRoles = {QStringLiteral("site")};
             return o;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This service is used instead of the fixture's, and it ends with the case, before the
        // next one starts.
        standin::VexoService s(c.options());
        ASSERT_TRUE(start(s));
        const QString file = standin::RemoteTree::of(s)->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 5);
        const QJsonObject link = share(s, {file});
        const QString code = link.value(QLatin1String("share_code")).toString();
        ASSERT_FALSE(code.isEmpty());

        const QString url = link.value(QLatin1String("share_url")).toString();
        // The pattern accepts "/s/" only directly after the host, so an address with a further
        // path segment in between does not match.
        const QRegularExpressionMatch match = sharePattern.match(url);
        ASSERT_TRUE(match.hasMatch()) << url.toStdString();
        EXPECT_EQ(match.captured(1), code);
        const QUrl site = s.baseUrl(QStringLiteral("site"));
        // With path and query taken off, scheme, host and port are left, and these must be those
        // of the site role.
        EXPECT_EQ(QUrl(url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery), site.adjusted(QUrl::RemovePath));
        EXPECT_EQ(QUrl(url).path(), QStringLiteral("/s/") + code);
        EXPECT_EQ(standin::shareStandin(s).link(code)->shareURL, url) << "the list hands out the same address";
    }
}

TEST_F(StandinShares, ALinkNoLongerLiveIsNotReceived)
{
    const QString file = tree->addFile(QStringLiteral("0"), QStringLiteral("欢迎使用.txt"), 20);
    // Set before any link is renewed; the second case depends on a renewal that gives a different
    // code.
    standin::shareLinksStandin(service).setRenewUnderNewCode(true);
    // Seven days in seconds, 604800, taken off the current time.
    const qint64 lastWeek = QDateTime::currentSecsSinceEpoch() - 7 * 24 * 3600;

    struct Case {
        const char *name;
        // Ends the link's life; the code that is live afterwards, if any.
        std::function<QString(const QString &shareCode)> end;
    };
    const QList<Case> cases = {
        {"cancelled",
         [this](const QString &shareCode) {
             EXPECT_TRUE(call("POST", "/share/updateshare", QStringLiteral("share_code=%1&action=cancel").arg(shareCode))
                             .value(QLatin1String("state"))
                             .toBool());
             return QString();
         }},
        {"renewed under a new code",
         [this, lastWeek](const QString &shareCode) {
             // Moves the expiry a week into the past directly in the service, so the link is
             // expired when the renewal is requested, without waiting.
             standin::shareStandin(service).changeLink(shareCode, [lastWeek](standin::ShareLink &l) { l.expireTime = lastWeek; });
             const QJsonObject renewed = call("POST", "/share/reshare", QStringLiteral("share_code=%1&ignore_warn=1").arg(shareCode));
             const QString newCode = renewed.value(QLatin1String("data")).toObject().value(QLatin1String("share_code")).toString();
             EXPECT_FALSE(newCode.isEmpty());
             EXPECT_NE(newCode, shareCode);
             return newCode;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject link = share({file});
        const QString shareCode = link.value(QLatin1String("share_code")).toString();
        const QString code = link.value(QLatin1String("receive_code")).toString();
        ASSERT_FALSE(shareCode.isEmpty());
        // Live, the link is received with its code.
        qsizetype before = rootCount();
        EXPECT_EQ(receive(shareCode, code), QString());
        EXPECT_EQ(rootCount(), before + 1);

        const QString liveCode = c.end(shareCode);
        // Read again because the first receipt added an entry to the root.
        before = rootCount();
        EXPECT_EQ(receive(shareCode, code), QStringLiteral("分享已取消或不存在"));
        EXPECT_EQ(rootCount(), before) << "nothing lands in the drive";
        // Empty for the cancelled link, where no code is left to receive with; the renewed link
        // must deliver one more entry under its new code.
        if (!liveCode.isEmpty()) {
            EXPECT_EQ(receive(liveCode, code), QString()) << "the new code takes over";
            EXPECT_EQ(rootCount(), before + 1);
        }
    }
}

} // namespace
