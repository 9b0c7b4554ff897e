/*
 * Runs copy, move, delete, star and label operations against the in-memory drive and compares what
 * the caller hears with what the service received. For the batch operations, run passes in
 * recording callbacks, waits for the completion and returns result, progress and notified folders
 * together; form then reads one field of the latest request. Records are built from drive entries,
 * so both sides use the same identifiers. Calls that must be refused before sending are made
 * directly, because their completion has to come before they return.
 */
#include "tests/files/files_test_support.h"

#include "app/AFDataCenter.h"
#include "net/AFNetworkManager.h"
#include "tests/support/main_loop.h"

#include <QJsonDocument>
#include <QUrlQuery>

using filestest::BoolResult;
using filestest::FileListNotifications;
using filestest::FilesServiceTest;

namespace {

class BatchOperationTest : public FilesServiceTest {
protected:
    // What one operation told its caller. Progress holds pairs of done and total; notified holds
    // folder identifiers in the order they were announced.
    struct Outcome {
        BoolResult result;
        QList<QPair<qint64, qint64>> progress;
        QStringList notified;
    };
    // Start receives the progress and completion callbacks and begins the operation with them,
    // which lets one helper serve copy, move and delete.
    template <class Start>
    Outcome run(Start start)
    {
        // Observing begins before the operation does, so an announcement made during the call
        // itself is not missed.
        FileListNotifications notes;
        // The callbacks share ownership of the outcome, so one that fires after the wait has timed
        // out still writes to living memory.
        auto r = std::make_shared<Outcome>();
        start([r](qint64 done, qint64 total) { r->progress.append({done, total}); },
              [r](bool success, const platform::OptionalError &e) {
                  r->result.success = success;
                  r->result.error = e;
                  r->result.done = true;
              });
        // ASSERT_TRUE would not compile here, because it returns without a value and this function
        // returns an Outcome.
        EXPECT_TRUE(tests::spinUntil([&] { return r->result.done; }));
        // Collects announcements that are delivered shortly after the completion.
        tests::spinFor(std::chrono::milliseconds(5));
        r->notified = notes.directories();
        return *r;
    }
    // The identifier must exist in the drive, since the entry is dereferenced unchecked.
    AFFileNodePtr node(const QString &id)
    {
        return AFFileNode::fileNodeWithDictionary(standin::RemoteTree::entryJson(*tree().entry(id)));
    }
    QString form(const QString &path, const QString &name)
    {
        // Reads the most recent request on the path, so at least one must have been recorded. The
        // value comes back decoded.
        return QUrlQuery(QString::fromUtf8(requests("proapi", path).last().body)).queryItemValue(name, QUrl::FullyDecoded);
    }
};

TEST_F(BatchOperationTest, CopySendsOneRequestAndAnnouncesTheTarget)
{
    const QString a = tree().addFolder("0", "A");
    const QString b = tree().addFolder("0", "B");
    const AFFileNodeList files{node(tree().addFile(a, "1")), node(tree().addFile(a, "2")), node(tree().addFile(a, "3"))};
    const Outcome o = run([&](auto progress, auto done) { manager()->copyFiles(files, b, progress, done); });
    EXPECT_TRUE(o.result.success);
    EXPECT_FALSE(o.result.error);
    // Progress is reported once for the whole batch, as 3 of 3, and not file by file.
    EXPECT_EQ(o.progress, (QList<QPair<qint64, qint64>>{{3, 3}}));
    EXPECT_EQ(o.notified, QStringList{b});
    EXPECT_EQ(tree().children(b).size(), 3);
    const auto sent = requests("proapi", "/os_mac/ufile/copy");
    ASSERT_EQ(sent.size(), 1);
    // The body is compared byte for byte, which fixes the field order and shows that the commas
    // between identifiers are not escaped.
    EXPECT_EQ(sent.last().body, QStringLiteral("user_id=42&fid=%1,%2,%3&pid=%4")
                                    .arg(files[0]->fileID(), files[1]->fileID(), files[2]->fileID(), b)
                                    .toUtf8());
    EXPECT_EQ(sent.last().header("content-type"), "application/x-www-form-urlencoded");
}

// Success needs no positive sign in the reply: {} passes because nothing in it refuses. A non-zero
// errno outweighs state = true, and its number is not passed on: 20010 still becomes 1002.
TEST_F(BatchOperationTest, CopyReplyShapes)
{
    const AFFileNodeList files{node(tree().addFile("0", "x"))};
    const struct {
        const char *body;
        bool success;
        int code; // 0: no error value
        const char *text;
    } cases[] = {
        {R"({"errno":0})", true, 0, ""},
        {R"({})", true, 0, ""},                                               // absent state and errno
        {R"({"state":false,"error":"空间不足"})", false, 1002, "空间不足"},     // an explicit refusal
        {R"({"state":false})", false, 1002, "复制失败"},
        {R"({"errno":20010,"state":true})", false, 1002, "复制失败"},
        {R"([1,2])", false, 0, ""},                                           // an array: NO, no error
        {"", false, 1002, "复制响应数据为空"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        tree().script("/os_mac/ufile/copy", standin::ScriptedReply{200, QByteArray(c.body), {}, 1});
        const Outcome o = run([&](auto progress, auto done) { manager()->copyFiles(files, "0", progress, done); });
        EXPECT_EQ(o.result.success, c.success);
        // A missing error value is mapped to 0, so that the table can express it as a number.
        EXPECT_EQ(o.result.error ? o.result.error->code : 0, c.code);
        if (o.result.error) {
            EXPECT_EQ(o.result.error->localizedDescription, QString::fromUtf8(c.text));
        }
        // Progress and the announcement belong to success only; a refused copy produces neither.
        EXPECT_EQ(o.progress.size(), c.success ? 1 : 0);
        EXPECT_EQ(o.notified.size(), c.success ? 1 : 0);
    }
    // An empty list and a list whose only record has no identifier are refused alike. No loop runs
    // before the error is read, so the completion must come within the call.
    for (const AFFileNodeList &bad : {AFFileNodeList(), AFFileNodeList{AFFileNode::create(QString(), "0", "no id")}}) {
        platform::OptionalError error;
        manager()->copyFiles(bad, "0", nullptr, [&](bool, const platform::OptionalError &e) { error = e; });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFErrorDomain, 1004));
    }
    signOut();
    platform::OptionalError error;
    manager()->copyFiles(files, "0", nullptr, [&](bool, const platform::OptionalError &e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFErrorDomain, 1003));
}

// The three files have the parents A, B and A. The request carries only the first one as cid,
// while the announcements name A once, then B, then the target.
TEST_F(BatchOperationTest, MoveUsesTheFirstParentAndAnnouncesEachParentThenTheTarget)
{
    const QString a = tree().addFolder("0", "A");
    const QString b = tree().addFolder("0", "B");
    const QString t = tree().addFolder("0", "T");
    const AFFileNodeList files{node(tree().addFile(a, "1")), node(tree().addFile(b, "2")), node(tree().addFile(a, "3"))};
    auto store = AFDataCenter::sharedDataCenter();
    // The records are put into the data center first, so that their removal after the move can be
    // observed.
    for (const auto &f : files)
        store->addFile(f);
    Outcome o = run([&](auto progress, auto done) { manager()->moveFiles(files, t, progress, done); });
    EXPECT_TRUE(o.result.success);
    EXPECT_EQ(o.notified, (QStringList{a, b, t}));
    EXPECT_EQ(o.progress, (QList<QPair<qint64, qint64>>{{3, 3}}));
    EXPECT_EQ(form("/os_mac/ufile/move", "cid"), a);
    EXPECT_EQ(form("/os_mac/ufile/move", "to_cid"), t);
    EXPECT_EQ(requests("proapi", "/os_mac/ufile/move").last().body,
              QStringLiteral("user_id=42&aid=1&cid=%1&ids=%2,%3,%4&to_aid=1&to_cid=%5&cp=0")
                  .arg(a, files[0]->fileID(), files[1]->fileID(), files[2]->fileID(), t)
                  .toUtf8());
    for (const auto &f : files) {
        // A moved record is dropped from the data center and not updated with its new parent; the
        // drive holds the new place.
        EXPECT_EQ(store->fileWithID(f->fileID()), nullptr);
        EXPECT_EQ(tree().entry(f->fileID())->parentID, t);
    }

    // A first record without a parent sends "0".
    AFFileNodePtr orphan = node(tree().addFile(t, "o"));
    // The drive still has this file in T; only the client's record loses its parent. That leaves
    // no source folder to announce, so the target is the only one notified.
    orphan->setParentID(QString());
    o = run([&](auto progress, auto done) { manager()->moveFiles({orphan}, b, progress, done); });
    EXPECT_TRUE(o.result.success);
    EXPECT_EQ(form("/os_mac/ufile/move", "cid"), "0");
    EXPECT_EQ(o.notified, QStringList{b});

    // Unlike copying, moving passes the service's errno on as the error code: 20004 stays 20004,
    // the string "7" becomes 7 and an absent one gives 0. The text comes from error or msg. Only a
    // reply that is not an object gets the client's own 1002.
    const struct {
        const char *body;
        int code;
        const char *text;
    } refusals[] = {{R"({"state":false})", 0, ""},
                    {R"({"state":true,"errno":20004,"error":"同名"})", 20004, "同名"},
                    {R"({"state":false,"errno":"7","msg":"忙"})", 7, "忙"},
                    {R"([true])", 1002, "处理响应失败"}};
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.body);
        tree().script("/os_mac/ufile/move", standin::ScriptedReply{200, QByteArray(c.body), {}, 1});
        o = run([&](auto progress, auto done) { manager()->moveFiles({orphan}, a, progress, done); });
        EXPECT_FALSE(o.result.success);
        ASSERT_TRUE(o.result.error);
        EXPECT_TRUE(o.result.error->is(AFErrorDomain, c.code));
        EXPECT_EQ(o.result.error->localizedDescription, QString::fromUtf8(c.text));
        EXPECT_TRUE(o.notified.isEmpty());
        EXPECT_TRUE(o.progress.isEmpty());
    }
}

// The batch mixes two real files with a record that has a parent but no identifier, to show where
// that record counts and where it is left out.
TEST_F(BatchOperationTest, DeleteSkipsRecordsWithoutIdentifier)
{
    const QString a = tree().addFolder("0", "A");
    const AFFileNodePtr one = node(tree().addFile(a, "1"));
    const AFFileNodePtr two = node(tree().addFile("0", "2"));
    const AFFileNodePtr anonymous = AFFileNode::create(QString(), a, "no id");
    auto store = AFDataCenter::sharedDataCenter();
    store->addFile(one);
    store->addFile(two);

    // A refusal changes nothing and carries no error.
    tree().script("/os_mac/rb/delete", standin::ScriptedReply{200, R"({"state":false})", {}, 1});
    Outcome o = run([&](auto progress, auto done) { manager()->deleteFiles({one, anonymous, two}, progress, done); });
    EXPECT_FALSE(o.result.success);
    EXPECT_FALSE(o.result.error);
    EXPECT_EQ(store->fileWithID(one->fileID()), one);
    EXPECT_TRUE(o.progress.isEmpty());

    // The scripted refusal was used up by the first call, so the same batch now reaches the drive.
    o = run([&](auto progress, auto done) { manager()->deleteFiles({one, anonymous, two}, progress, done); });
    EXPECT_TRUE(o.result.success);
    EXPECT_EQ(requests("proapi", "/os_mac/rb/delete").last().body,
              QStringLiteral("user_id=42&file_ids=%1,%2").arg(one->fileID(), two->fileID()).toUtf8());
    EXPECT_EQ(o.progress, (QList<QPair<qint64, qint64>>{{3, 3}})); // the record without an ID counts
    // Each parent is announced once, in the order of the files; there is no target folder to add.
    EXPECT_EQ(o.notified, (QStringList{a, "0"}));
    EXPECT_EQ(store->fileWithID(one->fileID()), nullptr);
    EXPECT_EQ(store->fileWithID(two->fileID()), nullptr);
    // Deleting marks the entry as recycled; it remains in the drive and can still be looked up.
    EXPECT_TRUE(tree().entry(one->fileID())->recycled);

    // Remembered to prove that neither of the two refused calls below sends a request.
    const int sent = requests("proapi", "/os_mac/rb/delete").size();
    platform::OptionalError error;
    manager()->deleteFiles({anonymous}, nullptr, [&](bool, const platform::OptionalError &e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "没有有效的文件ID");
    signOut();
    manager()->deleteFiles({one}, nullptr, [&](bool, const platform::OptionalError &e) { error = e; });
    // A missing user gives 1004 here, where copying gives 1003, so callers cannot rely on one code
    // for it.
    EXPECT_TRUE(error->is(AFErrorDomain, 1004));
    EXPECT_EQ(error->localizedDescription, "用户未登录");
    EXPECT_EQ(requests("proapi", "/os_mac/rb/delete").size(), sent);
}

TEST_F(BatchOperationTest, StarAndLabelsOfOneFile)
{
    const QString id = tree().addFile("0", "s.txt");
    const AFFileNodePtr file = node(id);
    // Starts out starred, so that removing the star is a visible change in the record.
    file->setIsStarred(true);
    BoolResult r;
    manager()->setStarred(false, file, [&](bool ok, const platform::OptionalError &e) {
        r.success = ok;
        r.error = e;
        r.done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return r.done; }));
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(file->isStarred());
    EXPECT_EQ(form("/os_mac/ufile/star", "star"), "0");
    // The list of identifiers ends in a comma even when it holds a single one.
    EXPECT_EQ(form("/os_mac/ufile/star", "ids"), id + ",");
    // The test never added this record itself; the successful change put the very same object into
    // the data center.
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->fileWithID(id), file);

    // Clears done along with the result, or the second wait would end at once.
    r = {};
    manager()->setLabels({3, 12}, file, [&](bool ok, const platform::OptionalError &e) {
        r.success = ok;
        r.error = e;
        r.done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return r.done; }));
    EXPECT_TRUE(r.success);
    // The same labels take three forms: numbers in the record, the joined text "3,12" in the
    // request and separate strings in the drive.
    EXPECT_EQ(file->labelIDs(), QVariant(QVariantList{3, 12}));
    const auto body = QJsonDocument::fromJson(requests("proapi", "/files/label").last().body).object();
    EXPECT_EQ(body.value("label").toString(), "3,12");
    EXPECT_EQ(tree().entry(id)->labels, (QStringList{"3", "12"}));

    platform::OptionalError error;
    // A null record is refused with 1004 and a missing user with 1010; both errors are read
    // without running the loop.
    manager()->setStarred(true, nullptr, [&](bool, const platform::OptionalError &e) { error = e; });
    EXPECT_TRUE(error->is(AFErrorDomain, 1004));
    signOut();
    manager()->setStarred(true, file, [&](bool, const platform::OptionalError &e) { error = e; });
    EXPECT_TRUE(error->is(AFErrorDomain, 1010));
}

} // namespace
