#include "tests/files/files_test_support.h"

#include "app/AFDataCenter.h"
#include "net/AFNetworkManager.h"
#include "tests/support/main_loop.h"

#include <QJsonDocument>

using filestest::BoolResult;
using filestest::FileListNotifications;
using filestest::FilesServiceTest;

namespace {

class FileOperationTest : public FilesServiceTest {
protected:
    template <class Start>
    BoolResult run(Start start)
    {
        auto r = std::make_shared<BoolResult>();
        start([r](bool success, const platform::OptionalError &e) {
            r->success = success;
            r->error = e;
            r->done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return r->done; }));
        tests::spinFor(std::chrono::milliseconds(5)); // let queued notifications arrive
        return *r;
    }
    AFFileNodePtr node(const QString &id)
    {
        const auto e = tree().entry(id);
        return AFFileNode::fileNodeWithDictionary(standin::RemoteTree::entryJson(*e));
    }
};

TEST_F(FileOperationTest, RenameSendsTheNameAsTypedAndUpdatesTheCache)
{
    const QString folder = tree().addFolder("0", "F");
    const QString id = tree().addFile(folder, "old.txt");
    const AFFileNodePtr file = node(id);
    ASSERT_EQ(file->parentID(), folder);
    FileListNotifications notes;
    const QString name = QStringLiteral("a b&c=d+e.txt");
    BoolResult r = run([&](auto done) { manager()->renameFile(file, name, done); });
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(file->fileName(), name);
    EXPECT_EQ(tree().entry(id)->name, name);
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->fileWithID(id), file);
    EXPECT_EQ(notes.directories(), QStringList{folder});
    const auto sent = requests("proapi", "/os_mac/ufile/update").last();
    EXPECT_EQ(sent.body, QStringLiteral("file_id=%1&file_name=a%20b%26c%3Dd%2Be.txt").arg(id).toUtf8());
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded;charset=UTF-8");

    // Refused: nothing changes and no error is given.
    tree().script("/os_mac/ufile/update", standin::ScriptedReply{200, R"({"state":false,"error":"x"})", {}, 1});
    r = run([&](auto done) { manager()->renameFile(file, "new.txt", done); });
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(file->fileName(), name);
    // The name of another file of the folder is refused by the service; its own name is not.
    tree().addFile(folder, "taken.txt");
    r = run([&](auto done) { manager()->renameFile(file, "taken.txt", done); });
    EXPECT_FALSE(r.success);
    EXPECT_EQ(file->fileName(), name);
    EXPECT_EQ(tree().entry(id)->name, name);
    r = run([&](auto done) { manager()->renameFile(file, name, done); });
    EXPECT_TRUE(r.success);

    const int sentBefore = requests("proapi", "/os_mac/ufile/update").size();
    for (const auto &[target, newName] : {std::pair<AFFileNodePtr, QString>{file, QString()}, {file, QStringLiteral("")},
                                          {nullptr, QStringLiteral("n")}}) {
        platform::OptionalError error;
        manager()->renameFile(target, newName, [&](bool ok, const platform::OptionalError &e) {
            EXPECT_FALSE(ok);
            error = e;
        });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFErrorDomain, 1004));
        EXPECT_EQ(error->localizedDescription, "参数无效");
    }
    EXPECT_EQ(requests("proapi", "/os_mac/ufile/update").size(), sentBefore);
}

TEST_F(FileOperationTest, CreateFolderInTheRootAndRefusals)
{
    FileListNotifications notes;
    BoolResult r = run([&](auto done) { manager()->createFolderWithName("新 & 文件夹", QString(), done); });
    EXPECT_TRUE(r.success);
    EXPECT_EQ(tree().children("0").size(), 1);
    EXPECT_EQ(tree().children("0").first().name, "新 & 文件夹");
    EXPECT_EQ(notes.directories(), QStringList{"0"});
    EXPECT_EQ(requests("proapi", "/os_mac/folder/update").last().body,
              "user_id=42&aid=1&pid=0&name=%E6%96%B0%20%26%20%E6%96%87%E4%BB%B6%E5%A4%B9");

    // The stand-in refuses a name already taken, with its text.
    r = run([&](auto done) { manager()->createFolderWithName("新 & 文件夹", "0", done); });
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->is(AFErrorDomain, 1011));
    EXPECT_EQ(r.error->localizedDescription, "该目录名称已存在。");

    const struct {
        const char *body;
        const char *text;
    } refusals[] = {{R"({"state":true,"error":"名称含非法字符"})", "名称含非法字符"},
                    {R"({"state":false})", "创建文件夹失败"},
                    {R"({"state":false,"error":""})", "创建文件夹失败"}};
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.body);
        tree().script("/os_mac/folder/update", standin::ScriptedReply{200, QByteArray(c.body), {}, 1});
        r = run([&](auto done) { manager()->createFolderWithName("x", "0", done); });
        EXPECT_FALSE(r.success);
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(r.error->is(AFErrorDomain, 1011));
        EXPECT_EQ(r.error->localizedDescription, QString::fromUtf8(c.text));
    }

    platform::OptionalError error;
    manager()->createFolderWithName(QString(), "0", [&](bool, const platform::OptionalError &e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "文件夹名称不能为空");
    signOut();
    error.reset();
    manager()->createFolderWithName("y", "0", [&](bool, const platform::OptionalError &e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFErrorDomain, 1010));
    EXPECT_EQ(error->localizedDescription, "用户未登录");
}

TEST_F(FileOperationTest, CopyMoveDeleteKeepTheCacheAndAnnounceFolders)
{
    const QString a = tree().addFolder("0", "A");
    const QString b = tree().addFolder("0", "B");
    const QString f1 = tree().addFile(a, "1.txt");
    const QString f2 = tree().addFile(a, "2.txt");
    const AFFileNodePtr n1 = node(f1);
    const AFFileNodePtr n2 = node(f2);
    auto store = AFDataCenter::sharedDataCenter();
    store->updateFiles({n1, n2}, a);
    tests::spinFor(std::chrono::milliseconds(5));

    {
        FileListNotifications notes;
        const BoolResult r = run([&](auto done) { manager()->copyFile(n1, b, done); });
        EXPECT_TRUE(r.success);
        EXPECT_EQ(tree().children(b).size(), 1);
        EXPECT_EQ(notes.directories(), QStringList{b});
        const auto body = QJsonDocument::fromJson(requests("proapi", "/os_mac/files/copy").last().body).object();
        EXPECT_EQ(body.value("fid").toString(), f1);
        EXPECT_EQ(body.value("pid").toString(), b);
    }
    {
        FileListNotifications notes;
        const BoolResult r = run([&](auto done) { manager()->moveFile(n1, b, done); });
        EXPECT_TRUE(r.success);
        EXPECT_EQ(tree().entry(f1)->parentID, b);
        EXPECT_EQ(store->fileWithID(f1), nullptr);
        EXPECT_EQ(store->filesInDirectory(a), AFFileNodeList{n2});
        EXPECT_EQ(notes.directories(), (QStringList{a, b})); // the old parent first
    }
    {
        // Without a parent only the target is announced.
        FileListNotifications notes;
        AFFileNodePtr orphan = node(f2);
        orphan->setParentID(QString());
        const BoolResult r = run([&](auto done) { manager()->moveFile(orphan, b, done); });
        EXPECT_TRUE(r.success);
        EXPECT_EQ(notes.directories(), QStringList{b});
    }
    {
        // A refused delete removes nothing.
        FileListNotifications notes;
        store->addFile(n2);
        tree().script("/rb/delete", standin::ScriptedReply{200, R"({"state":false})", {}, 1});
        BoolResult r = run([&](auto done) { manager()->deleteFile(n2, done); });
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.error);
        EXPECT_EQ(store->fileWithID(f2), n2);
        EXPECT_TRUE(notes.directories().isEmpty());

        r = run([&](auto done) { manager()->deleteFile(n2, done); });
        EXPECT_TRUE(r.success);
        EXPECT_TRUE(tree().entry(f2)->recycled);
        EXPECT_EQ(store->fileWithID(f2), nullptr);
        EXPECT_EQ(notes.directories(), QStringList{n2->parentID()});
    }
    {
        FileListNotifications notes;
        BoolResult r = run([&](auto done) { manager()->deleteFilePermanently(n2, done); });
        EXPECT_TRUE(r.success);
        EXPECT_FALSE(tree().entry(f2).has_value());
        const auto body = QJsonDocument::fromJson(requests("proapi", "/rb/clean").last().body).object();
        EXPECT_EQ(body.value("password").toString(), "");
        EXPECT_TRUE(body.contains("password"));
        EXPECT_TRUE(notes.directories().isEmpty());
        tree().script("/rb/clean", standin::ScriptedReply{503, "{}", {}, 1});
        r = run([&](auto done) { manager()->deleteFilePermanently(n2, done); });
        EXPECT_FALSE(r.success);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 1002);
    }
    // Missing arguments are refused before anything is sent.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        platform::OptionalError error;
        auto done = [&](bool, const platform::OptionalError &e) { error = e; };
        switch (i) {
        case 0: manager()->copyFile(nullptr, b, done); break;
        case 1: manager()->copyFile(n1, QString(), done); break;
        case 2: manager()->moveFile(n1, QString(), done); break;
        case 3: manager()->deleteFile(nullptr, done); break;
        case 4: manager()->deleteFilePermanently(AFFileNode::create(QString(), "0", "no id"), done); break;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFErrorDomain, 1004));
        EXPECT_EQ(error->localizedDescription, "参数无效");
    }
}

} // namespace
