// The stand-in's folder detail: counts, size and times read from the drive's entries, a remark as
// plain text, and refusals of unknown folders and of requests without a session.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Checks what the folder detail request answers, asked over real HTTP while the folders and files
// behind it are built directly in the service's tree. Each test gets a freshly started service,
// the tree that belongs to it and the cookie of one open session. A test shapes the tree first,
// then calls the detail helper and compares the JSON fields, so an expected number can be worked
// out from the entries added just before.
class StandinFolderDetail : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        tree = standin::RemoteTree::of(service);
        cookie = standin::authStandin(service).openSession(QStringLiteral("1001")).toStdString();
    }

    QJsonObject detail(const QString &cid, bool withSession = true)
    {
        // The client takes only host and port; the path of the base URL has to be put in front of
        // the request path by hand.
        const QUrl base = service.baseUrl(QStringLiteral("proapi"));
        httplib::Client client(QStringLiteral("http://%1:%2").arg(base.host()).arg(base.port()).toStdString());
        httplib::Headers headers;
        if (withSession)
            headers.emplace("Cookie", cookie);
        auto result = client.Get(base.path().toStdString() + "/os_mac/category/get?cid=" + cid.toStdString(), headers);
        // A missing reply becomes an empty object, whose fields read as 0, false or an empty
        // string instead of crashing the test.
        return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject();
    }

    standin::VexoService service;
    std::shared_ptr<standin::RemoteTree> tree;
    std::string cookie;
};

TEST_F(StandinFolderDetail, CountsSizeTimesAndRemarkComeFromTheTree)
{
    const QString work = tree->addFolder(QStringLiteral("0"), QStringLiteral("Work"));
    tree->addFolder(work, QStringLiteral("A"));
    const QString b = tree->addFolder(work, QStringLiteral("B"));
    tree->addFile(work, QStringLiteral("one.txt"), 100);
    tree->addFile(work, QStringLiteral("two.txt"), 20);
    tree->addFile(b, QStringLiteral("deep.bin"), 3); // counted in the size, not in the counts
    const QString gone = tree->addFile(work, QStringLiteral("gone.txt"), 1000);
    // The 1000 bytes of this file would show up at once in the size if recycled entries were still
    // counted.
    tree->recycle(gone);
    tree->update(work, [](standin::RemoteEntry &e) {
        e.createTime = 1700000000;
        e.modifyTime = 1700000500;
        e.openTime = 1700000900;
        e.description = QStringLiteral("<p>季度资料</p>");
    });
    const QJsonObject o = detail(work);
    EXPECT_EQ(o.value(QLatin1String("file_id")).toString(), work);
    EXPECT_EQ(o.value(QLatin1String("folder_count")).toInteger(), 2);
    // Files and folders directly inside count together: A, B, one.txt and two.txt make 4. The size
    // goes deeper: 100 + 20 + 3 = 123.
    EXPECT_EQ(o.value(QLatin1String("count")).toInteger(), 4);
    EXPECT_EQ(o.value(QLatin1String("og_size")).toInteger(), 123);
    EXPECT_EQ(o.value(QLatin1String("ptime")).toInteger(), 1700000000);
    EXPECT_EQ(o.value(QLatin1String("utime")).toInteger(), 1700000500);
    EXPECT_EQ(o.value(QLatin1String("open_time")).toInteger(), 1700000900);
    EXPECT_EQ(o.value(QLatin1String("remark")).toString(), QStringLiteral("季度资料"));

    // Moving a file out changes what the next answer counts.
    tree->addFile(QStringLiteral("0"), QStringLiteral("root.txt"), 5);
    // The root holds Work and root.txt, so 2 entries with 1 folder, and 123 + 5 = 128 bytes over
    // all levels.
    const QJsonObject root = detail(QStringLiteral("0"));
    EXPECT_EQ(root.value(QLatin1String("file_id")).toString(), QStringLiteral("0"));
    EXPECT_EQ(root.value(QLatin1String("folder_count")).toInteger(), 1);
    EXPECT_EQ(root.value(QLatin1String("count")).toInteger(), 2);
    EXPECT_EQ(root.value(QLatin1String("og_size")).toInteger(), 128);
}

TEST_F(StandinFolderDetail, UnknownFoldersFilesAndMissingSessionsAreRefusedWithoutAFileID)
{
    const QString file = tree->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 1);
    const QString recycled = tree->addFolder(QStringLiteral("0"), QStringLiteral("old"));
    tree->recycle(recycled);
    // An id that was not handed out, a file's id and a recycled folder share one error text; only
    // the missing session has its own.
    const struct {
        QString cid;
        bool session;
        QString error;
    } cases[] = {
        {QStringLiteral("999999"), true, QStringLiteral("目录不存在")},
        {file, true, QStringLiteral("目录不存在")},
        {recycled, true, QStringLiteral("目录不存在")},
        {QStringLiteral("0"), false, QStringLiteral("未登录")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cid.toStdString());
        const QJsonObject o = detail(c.cid, c.session);
        EXPECT_FALSE(o.value(QLatin1String("state")).toBool());
        EXPECT_FALSE(o.contains(QLatin1String("file_id")));
        // An empty object from a failed request would pass the two checks above; the error text
        // proves that the service did answer.
        EXPECT_EQ(o.value(QLatin1String("error")).toString(), c.error);
    }
}

} // namespace
