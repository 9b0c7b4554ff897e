#include "tests/files/files_test_support.h"

#include "files/AFFileStateManager.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "tests/support/main_loop.h"

#include <QFileInfo>
#include <QJsonDocument>

using filestest::FilesServiceTest;

namespace {

// The stand-in libecvexo from the build tree; the stand-in service is handed the M key.
class DownloadAddressTest : public FilesServiceTest {
protected:
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
        AFCryptoUtility::resetForTesting();
        ASSERT_TRUE(AFCryptoUtility::mVexoEncode("key"));
        tree().setMKey(AFCryptoUtility::currentMKey());
    }
    void TearDown() override
    {
        qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
        AFCryptoUtility::resetForTesting();
        FilesServiceTest::TearDown();
    }
    struct Address {
        bool done = false;
        QString fileID, url;
        QList<platform::HTTPCookie> cookies;
        QVariant name;
        platform::OptionalError error;
    };
    Address ask(const AFFileNodePtr &file)
    {
        auto a = std::make_shared<Address>();
        manager()->getFileDownloadURL(file, [a](const QString &id, const QString &url, const QList<platform::HTTPCookie> &cookies,
                                                const QVariant &name, const platform::OptionalError &e) {
            a->fileID = id;
            a->url = url;
            a->cookies = cookies;
            a->name = name;
            a->error = e;
            a->done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return a->done; }));
        return *a;
    }
    QByteArray encodedReply(const char *inner)
    {
        const auto data = AFCryptoUtility::mVexoEncode(QByteArray(inner));
        return QJsonDocument(QJsonObject{{"state", true}, {"data", QString::fromUtf8(*data)}}).toJson(QJsonDocument::Compact);
    }
};

TEST_F(DownloadAddressTest, EncodedRoadWithCookiesAndRefusals)
{
    const QString id = tree().addFile("0", "movie.mkv", 4096);
    const AFFileNodePtr file = AFFileNode::create(id, "0", "movie.mkv");
    file->setPickCode(tree().entry(id)->pickCode);
    Address a = ask(file);
    ASSERT_FALSE(a.error) << a.error->localizedDescription.toStdString();
    EXPECT_EQ(a.fileID, id);
    EXPECT_TRUE(a.url.contains("/file/" + id));
    EXPECT_EQ(a.name, QVariant("movie.mkv"));
    ASSERT_EQ(a.cookies.size(), 1);
    EXPECT_EQ(a.cookies[0].name, "dl_token");
    const auto sent = requests("proapi", "/os_mac/ufile/downurl").last();
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");

    const struct {
        QByteArray body;
        const char *domain;
        int code;
        const char *text;
    } cases[] = {
        {R"({"state":false,"errno":911,"error":"e"})", "AFVexoAPIError", 911, "e"},
        {R"({"state":false})", "AFVexoAPIError", 0, "获取下载地址失败"},
        {R"({"state":true,"data":{"x":1}})", "AFFileOperationError", -3, "服务器返回的data字段无效"},
        {R"({"state":true,"data":"not m text"})", "AFFileOperationError", -5, "MVexo解密失败"},
        {encodedReply("{}"), "AFFileOperationError", -6, "无法获取有效的下载地址"},
        {encodedReply(R"({"9":{"url":{"url":"","is_violation":true,"can_appeal":true}}})"), "AFVexoAPIError", -403,
         "文件含违规内容！@@@&source_key=9"},
        {encodedReply(R"({"9":{"url":{"is_violation":true}}})"), "AFVexoAPIError", -403, "文件含违规内容！"},
        {encodedReply(R"({"9":{"url":{"is_inreview":true}}})"), "AFVexoAPIError", -403, "文件正在审核中，暂时无法下载"},
        {encodedReply(R"({"9":{"url":{"url":""}}})"), "AFFileOperationError", -6, "无法获取有效的下载地址"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        tree().script("/os_mac/ufile/downurl", standin::ScriptedReply{200, c.body, {}, 1});
        a = ask(file);
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->domain, QString::fromUtf8(c.domain));
        EXPECT_EQ(a.error->code, c.code);
        EXPECT_EQ(a.error->localizedDescription, QString::fromUtf8(c.text));
        EXPECT_TRUE(a.url.isEmpty());
    }
    // An address under review still wins; no Set-Cookie gives an empty list.
    tree().script("/os_mac/ufile/downurl",
                  standin::ScriptedReply{200, encodedReply(R"({"9":{"file_name":"n","url":{"url":"https://d/x","is_inreview":true}}})"), {}, 1});
    a = ask(file);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.url, "https://d/x");
    EXPECT_TRUE(a.cookies.isEmpty());

    a = ask(AFFileNode::create("1", "0", "no pick code"));
    EXPECT_EQ(a.error->code, -1);
    signOut();
    a = ask(file);
    EXPECT_EQ(a.error->code, -401);
}


class FolderStructureTest : public FilesServiceTest {};

TEST_F(FolderStructureTest, TwoStagesPagingAndFileStageFailure)
{
    const QString root = tree().addFolder("0", "Root");
    const QString sub = tree().addFolder(root, "Sub");
    tree().addFile(root, "a.txt", 10);
    tree().addFile(sub, "b.txt", 32);
    struct Result {
        bool done = false;
        AFFileNodeList files, directories;
        qint64 size = -1;
        QString root;
        platform::OptionalError error;
    };
    auto run = [&] {
        auto r = std::make_shared<Result>();
        manager()->getFolderCompleteStructure(tree().entry(root)->pickCode, [r](const AFFileNodeList &f, const AFFileNodeList &d, qint64 s,
                                                                               const QString &id, const platform::OptionalError &e) {
            *r = Result{true, f, d, s, id, e};
        });
        EXPECT_TRUE(tests::spinUntil([&] { return r->done; }));
        return *r;
    };
    Result r = run();
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.files.size(), 2);
    EXPECT_EQ(r.directories.size(), 1);
    EXPECT_TRUE(r.directories[0]->isDirectory());
    EXPECT_EQ(r.size, 42);
    EXPECT_EQ(r.root, root);
    EXPECT_EQ(requests("proapi", "/os_mac/ufile/downfolders").size(), 1);
    EXPECT_EQ(requests("proapi", "/os_mac/ufile/downfiles").size(), 1);
    EXPECT_EQ(requests("proapi", "/os_mac/ufile/downfiles").last().queryValue("per_page"), "5000");

    // Three file pages, the third failing: the directories stay.
    tree().script("/os_mac/ufile/downfiles",
                  standin::ScriptedReply{200, R"({"data":{"list":[{"fid":"1","n":"x","s":1}],"has_next_page":true}})", {}, 2});
    tree().script("/os_mac/ufile/downfiles", standin::ScriptedReply{200, R"({"errno":5})", {}, 1});
    r = run();
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->is(AFErrorDomain, 1002));
    EXPECT_EQ(r.error->localizedDescription, "获取files第3页失败");
    EXPECT_TRUE(r.files.isEmpty());
    EXPECT_EQ(r.directories.size(), 1);
    EXPECT_EQ(r.size, 0);
    EXPECT_EQ(r.root, root);
    EXPECT_EQ(requests("proapi", "/os_mac/ufile/downfiles").last().queryValue("page"), "3");
}

class VideoPlayTest : public DownloadAddressTest {};

TEST_F(VideoPlayTest, OwnRoadMultipartAndSharedRoad)
{
    const QString id = tree().addFile("0", "v.mp4");
    const QString pick = tree().entry(id)->pickCode;
    auto play = [&](const QString &share) {
        auto r = std::make_shared<std::pair<QVariantMap, platform::OptionalError>>();
        bool done = false;
        manager()->getVideoPlayURL(pick, share, [&, r](const QVariantMap &m, const platform::OptionalError &e) {
            *r = {m, e};
            done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return *r;
    };
    // The multipart body, byte for byte.
    const QByteArray body = AFFileOperationManager::videoMultipartBody("Boundary-X", "m1:abc");
    EXPECT_EQ(body, QByteArray("--Boundary-X\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nm1:abc\r\n--Boundary-X--\r\n"));

    auto [shared, sharedError] = play("S1");
    ASSERT_FALSE(sharedError);
    EXPECT_EQ(shared.value("shareID"), "S1");
    EXPECT_TRUE(shared.value("playData").toString().contains("tk-S1"));
    tree().script("/files/video", standin::ScriptedReply{200, R"({"errNo":0,"errno":12,"error":"no"})", {}, 1});
    auto [refused, refusedError] = play("S1");
    ASSERT_TRUE(refusedError);
    EXPECT_TRUE(refusedError->is("AFFileOperation", 12));
    tree().script("/files/video", standin::ScriptedReply{200, R"({"error":"x"})", {}, 1});
    EXPECT_EQ(std::get<1>(play("S1"))->localizedDescription, "x"); // no "state": a refusal
}

class VideoPlayWithoutCodecTest : public FilesServiceTest {};
TEST_F(VideoPlayWithoutCodecTest, FailsBeforeSending)
{
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    AFCryptoUtility::resetForTesting();
    const QString pick = tree().entry(tree().addFile("0", "v.mp4"))->pickCode;
    platform::OptionalError error;
    bool done = false;
    // An empty share identifier takes the own road.
    manager()->getVideoPlayURL(pick, QStringLiteral(""), [&](const QVariantMap &, const platform::OptionalError &e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(done);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is("AFFileOperation", -3));
    EXPECT_EQ(error->localizedDescription, "参数编码失败");
    platform::OptionalError addressError;
    manager()->getFileDownloadURL(AFFileNode::fileNodeWithDictionary(QJsonObject{{"fid", "1"}, {"pc", pick}}),
                                  [&](const QString &, const QString &, const QList<platform::HTTPCookie> &, const QVariant &,
                                      const platform::OptionalError &e) { addressError = e; });
    ASSERT_TRUE(addressError);
    EXPECT_TRUE(addressError->is("AFFileOperationError", -5));
    EXPECT_TRUE(requests("proapi", "/os_mac/video/play").isEmpty());
    EXPECT_TRUE(requests("proapi", "/os_mac/ufile/downurl").isEmpty());
}

class FileStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AFFileStateManager::resetForTesting();
        manager = AFFileStateManager::sharedManager();
        manager->setClockForTesting([this] { return clock; });
        manager->setStarSenderForTesting([this](const QStringList &ids, bool value, AFFileStateManager::BoolCompletion done) {
            starRequests << QPair<QStringList, bool>(ids, value);
            done(starAccepted, starAccepted ? platform::OptionalError() : platform::Error("AFVexoAPIError", 1, "refused"));
        });
        manager->setLabelSenderForTesting([this](const QString &id, const QString &labels, AFFileStateManager::BoolCompletion done) {
            labelRequests << QPair<QString, QString>(id, labels);
            done(labelAccepted, labelAccepted ? platform::OptionalError() : platform::Error("AFNetworkManager", -1, "设置文件标签失败"));
        });
    }
    void TearDown() override { AFFileStateManager::resetForTesting(); }
    AFFileNodePtr file(const QString &id, bool starred)
    {
        auto n = AFFileNode::create(id, "p", id);
        n->setIsStarred(starred);
        return n;
    }
    bool change(const QStringList &ids, bool value)
    {
        bool done = false, ok = false;
        manager->applyStarStateChange(ids, value, [&](bool success, const platform::OptionalError &) {
            ok = success;
            done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return ok;
    }
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    std::shared_ptr<AFFileStateManager> manager;
    bool starAccepted = true;
    bool labelAccepted = true;
    QList<QPair<QStringList, bool>> starRequests;
    QList<QPair<QString, QString>> labelRequests;
};

TEST_F(FileStateTest, CopiesExpireAfterThreeHundredSeconds)
{
    const auto original = file("a", true);
    original->setParentID("dir");
    manager->cacheFileState(original);
    const auto cached = manager->getCachedFileState("a");
    ASSERT_TRUE(cached);
    EXPECT_NE(cached, original);
    EXPECT_TRUE(cached->parentID().isNull()); // only the state fields are carried
    cached->setIsStarred(false);
    EXPECT_TRUE(manager->getCachedFileState("a")->isStarred());
    EXPECT_EQ(manager->getStarMenuTitle({"a"}), "取消星标");

    clock = clock.addSecs(300);
    EXPECT_TRUE(manager->getCachedFileState("a"));
    clock = clock.addSecs(1);
    EXPECT_FALSE(manager->getCachedFileState("a"));
    EXPECT_EQ(manager->getStarMenuTitle({"a"}), "星标");
}

TEST_F(FileStateTest, RefusedStarChangeRestoresEachEntry)
{
    manager->cacheFileStates({file("s", true), file("u", false)});
    EXPECT_EQ(manager->getStarMenuTitle({"s", "u"}), "星标");
    EXPECT_EQ(manager->getStarMenuTitle({}), "星标");
    EXPECT_FALSE(manager->canPerformStarOperation({}));

    starAccepted = false;
    EXPECT_FALSE(change({"s", "u", "uncached"}, true));
    EXPECT_TRUE(manager->getCachedFileState("s")->isStarred());  // kept its star
    EXPECT_FALSE(manager->getCachedFileState("u")->isStarred()); // back to unstarred
    EXPECT_FALSE(manager->getCachedFileState("uncached"));
    EXPECT_TRUE(manager->canPerformStarOperation({"s", "u", "uncached"}));

    starAccepted = true;
    EXPECT_TRUE(change({"s", "u"}, true));
    EXPECT_EQ(manager->getStarMenuTitle({"s", "u"}), "取消星标");
    EXPECT_EQ(starRequests.last(), (QPair<QStringList, bool>({"s", "u"}, true)));
}

TEST_F(FileStateTest, LabelChangesBatchesAndNotification)
{
    manager->cacheFileState(file("l", false));
    const QVariantList labels{QVariantMap{{"id", "3"}, {"name", "red"}, {"color", "#f00"}}};
    bool done = false;
    manager->applyLabelStateChange("l", labels, [&](bool ok, const platform::OptionalError &) {
        EXPECT_TRUE(ok);
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(manager->getCachedFileState("l")->labelNames(), labels);

    // An absent list clears the labels and sends an empty text; a refusal restores them.
    labelAccepted = false;
    done = false;
    manager->applyLabelStateChange("l", std::nullopt, [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(e);
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(labelRequests.last(), (QPair<QString, QString>("l", "")));
    EXPECT_EQ(manager->getCachedFileState("l")->labelNames(), labels);
    EXPECT_TRUE(manager->canPerformLabelOperation("l"));

    AFFileStateChange odd;
    odd.fileID = "x";
    odd.changeType = 3;
    AFFileStateChange unstar;
    unstar.fileID = "y";
    unstar.changeType = 1; // absent changedValue: unstar
    done = false;
    QStringList succeeded, failed;
    platform::OptionalError error;
    manager->applyBatchStateChanges({odd, unstar}, [&](const QStringList &s, const QStringList &f, const platform::OptionalError &e) {
        succeeded = s;
        failed = f;
        error = e;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(succeeded, QStringList{"y"});
    EXPECT_EQ(failed, QStringList{"x"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -2);
    EXPECT_EQ(error->localizedDescription, "1个文件状态变更失败");
    EXPECT_FALSE(starRequests.last().second);

    const QVariantMap labelUpdate{{"fileIDs", QStringList{"l"}}, {"changeType", 2}, {"sourceContextID", "labelManager"}};
    EXPECT_TRUE(AFFileStateManager::shouldApplyUpdate(labelUpdate, "mainWindow"));
    EXPECT_FALSE(AFFileStateManager::shouldApplyUpdate(labelUpdate, "labelManager"));
    EXPECT_FALSE(AFFileStateManager::shouldApplyUpdate({{"fileIDs", QStringList{"l"}}, {"contextID", "other"}}, "mainWindow"));
    EXPECT_FALSE(AFFileStateManager::shouldApplyUpdate({{"fileIDs", QStringList{}}}, "mainWindow"));
}

} // namespace
