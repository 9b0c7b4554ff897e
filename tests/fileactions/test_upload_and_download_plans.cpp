// The upload choice (which chosen items are uploaded, the folder trees and their remote paths), the
// download planner, and the pin, star, hide and label decisions, as plain components.
#include "fileactions/core/AFDownloadPlanner.h"
#include "fileactions/core/AFSelectedFileDecisions.h"
#include "fileactions/core/AFUploadChoice.h"
#include "files/AFFileStateManager.h"
#include "files/AFFilesTestSeams.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Drives the planning and decision functions with real files in temporary folders and with nodes
// and row maps built by small helpers, then compares the returned plans with tables. The upload
// tests need the disk, since existence, folder kind, size and symbolic links decide the result.
// The download test hands over one long selection, because a name taken by an earlier element
// changes the path of a later one. The star test goes through the process-wide state manager with
// a replaced sender, so it resets the shared state at both ends and waits on the main loop. The
// remaining tests pass their rows or nodes straight to the functions.
void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// name → remote path for every node of a tree, "/"-joined local path relative to `base` as key.
QMap<QString, QString> remotePaths(const AFFileNodePtr &root, const QString &base)
{
    // Keyed by relative path, so the comparison depends neither on the temporary folder's name nor
    // on the order in which the tree is walked.
    QMap<QString, QString> out;
    root->enumerateAllNodesWithBlock([&](const AFFileNodePtr &planNode, bool *) {
        out.insert(QDir(base).relativeFilePath(planNode->localPath()), planNode->remotePath());
    });
    return out;
}

// ---- upload choice --------------------------------------------------------------------------------

TEST(UploadChoice, OwnTaskListsAreLeftOutOnlyInsideDocumentsByWholeComponents)
{
    QTemporaryDir home;
    const QString docs = home.filePath(QStringLiteral("Documents"));
    struct Case {
        const char *relative;
        bool create;
        bool uploadable;
    };
    // "Documents2" starts with the same letters as "Documents" but is another folder, so a plain
    // string-prefix test would wrongly leave its file out. The "sub" case shows that the exclusion
    // reaches below the top level, and the Desktop case that the file name alone is not enough.
    // The last file is never created and drops out for that reason.
    const Case cases[] = {
        {"Documents/upload_tasks.plist", true, false},
        {"Documents/upload_tasks.plist.archive", true, false},
        {"Documents/download_tasks.plist", true, false},
        {"Documents/sub/download_tasks.plist.archive", true, false},
        {"Documents2/upload_tasks.plist", true, true},
        {"Desktop/upload_tasks.plist", true, true},
        {"Documents/notes.txt", true, true},
        {"Documents/missing.txt", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relative);
        const QString path = home.filePath(QString::fromUtf8(c.relative));
        if (c.create)
            writeFile(path);
        const QList<AFUploadChoice::Item> items = AFUploadChoice::uploadableItems({QUrl::fromLocalFile(path)}, docs);
        // Asserted so that first() below is not called on an empty list.
        ASSERT_EQ(items.size(), c.uploadable ? 1 : 0);
        if (c.uploadable) {
            EXPECT_EQ(items.first().path, path);
            EXPECT_EQ(items.first().name, QFileInfo(path).fileName());
            EXPECT_FALSE(items.first().isDirectory);
        }
    }
    // A web address and an empty folder: the one is not a local item, the other is one item.
    QDir().mkpath(home.filePath(QStringLiteral("empty")));
    const QList<AFUploadChoice::Item> mixed = AFUploadChoice::uploadableItems(
        {QUrl(QStringLiteral("https://example.com/a")), QUrl::fromLocalFile(home.filePath(QStringLiteral("empty/")))}, docs);
    ASSERT_EQ(mixed.size(), 1);
    EXPECT_TRUE(mixed.first().isDirectory);
    EXPECT_EQ(mixed.first().name, QStringLiteral("empty")) << "a folder given with a closing slash keeps its name";
    const AFFileNodePtr tree = AFUploadChoice::buildFolderTree(QStringLiteral("empty"), mixed.first().path, QStringLiteral("0"));
    ASSERT_TRUE(tree);
    // children() returns an optional: it must hold a value, and that value must be an empty list.
    // The next line dereferences it.
    EXPECT_TRUE(tree->children().has_value());
    EXPECT_TRUE(tree->children()->isEmpty()) << "an empty folder's tree is the root alone";
}

// Builds one tree with nested folders and four kinds of link, then checks the remote path of each
// node for two upload targets.
TEST(UploadChoice, RemotePathsFollowTheNodeKindsAndALinkBackToAnAncestorIsNotEntered)
{
    QTemporaryDir base;
    const QString a = base.filePath(QStringLiteral("A"));
    // Five bytes, so the size check below can tell this file from the one-byte and two-byte ones.
    writeFile(a + QStringLiteral("/f"), "12345");
    writeFile(a + QStringLiteral("/B/g"), "1");
    // Links: one back to A from inside B (a loop), one to a folder outside (followed), one
    // dangling (left out), one to a file (followed).
    writeFile(base.filePath(QStringLiteral("outside/h")), "22");
    // symlink() takes the target first and the new link second, and returns 0 on success. The link
    // needs its parent folder B, which writing B/g has already created.
    ASSERT_EQ(::symlink(QFile::encodeName(a).constData(), QFile::encodeName(a + QStringLiteral("/B/up")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(base.filePath(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(a + QStringLiteral("/out")).constData()), 0);
    ASSERT_EQ(::symlink("/nonexistent/nowhere", QFile::encodeName(a + QStringLiteral("/dangling")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(a + QStringLiteral("/f")).constData(),
                        QFile::encodeName(a + QStringLiteral("/B/flink")).constData()), 0);

    struct Target {
        const char *id;
    };
    // Two targets show that the path prefix is the given identifier and not a fixed root.
    for (const Target &t : {Target{"0"}, Target{"12345"}}) {
        const QString id = QString::fromLatin1(t.id);
        SCOPED_TRACE(t.id);
        const AFFileNodePtr root = AFUploadChoice::buildFolderTree(QStringLiteral("A"), a, id);
        ASSERT_TRUE(root);
        // A file's remote path ends in its own name, a folder's stops at its parent, and the
        // root's is the bare target identifier. With target 12345, file A/B/g gets "12345/A/B/g"
        // while folder A/B gets "12345/A". The map must match exactly, so a node for B/up or for
        // the dangling link would fail the comparison.
        const QMap<QString, QString> expected = {
            {"A", id},
            {"A/f", id + "/A/f"},
            {"A/B", id + "/A"},
            {"A/B/g", id + "/A/B/g"},
            {"A/B/flink", id + "/A/B/flink"},
            {"A/out", id + "/A"},
            {"A/out/h", id + "/A/out/h"},
        };
        EXPECT_EQ(remotePaths(root, base.path()), expected);
        // Node kinds and sizes: folders type 1 without size, files type 0 with their size.
        root->enumerateAllNodesWithBlock([](const AFFileNodePtr &planNode, bool *) {
            SCOPED_TRACE(planNode->fileName().toStdString());
            EXPECT_EQ(planNode->nodeType(), planNode->isDirectory() ? 1 : 0);
            EXPECT_FALSE(planNode->fileID().isEmpty());
            // The link must report the five bytes of the file it points to, not a size of its own.
            if (planNode->fileName() == QLatin1String("f") || planNode->fileName() == QLatin1String("flink")) {
                EXPECT_EQ(planNode->fileSize(), 5);
            }
        });
        // Counts f, B/g, B/flink and out/h; folders and the two links left out do not add to it.
        EXPECT_EQ(root->totalFileCount(), 4);
    }
    // An empty root name or an empty target identifier yields no tree, so callers must check the
    // pointer.
    EXPECT_FALSE(AFUploadChoice::buildFolderTree(QString(), a, QStringLiteral("0")));
    EXPECT_FALSE(AFUploadChoice::buildFolderTree(QStringLiteral("A"), a, QString()));
}

// ---- download planner -----------------------------------------------------------------------------

AFFileNodePtr planNode(const QString &name, bool folder, const QString &pickCode, qint64 size = 10)
{
    // The identifier is derived from the name, so tests can predict it: the node named "n1" is
    // "id-n1".
    auto n = AFFileNode::create(QStringLiteral("id-") + name, QStringLiteral("0"), name, folder);
    n->setPickCode(pickCode);
    n->setFileSize(size);
    return n;
}

// Carries the node and no name of its own, so whatever reads the row has to take the name from the
// node.
QVariant row(const AFFileNodePtr &n)
{
    return QVariantMap{{QStringLiteral("fileNode"), QVariant::fromValue(n)}};
}

// Plans a single selection that mixes the element shapes and checks the road, the shown name and
// the local path of each.
TEST(DownloadPlanner, EachElementTakesItsRoadWithAFreeSafeLocalPath)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("exists.txt")));
    // The temporary folder may be reached through a symbolic link. The planner gets the unresolved
    // path but is expected to return resolved ones, so both the busy path and the expectations are
    // built on this form.
    const QString resolved = QFileInfo(folder.path()).canonicalFilePath();
    const QString busy = resolved + QStringLiteral("/busy.bin"); // an unfinished download's target
    using AFDownloadPlanner::Road;
    struct Case {
        const char *label;
        QVariant element;
        Road road;
        const char *name;
        const char *file; // the local file name; "" for no path
    };
    // The order matters, since the cases form one selection. "a.mp4" appears three times and
    // becomes "a.mp4", "a (1).mp4" and "a (2).mp4"; moving a case would shift the numbers, and the
    // size check further down relies on index 4. A name can be taken in three ways: by an earlier
    // item, by a file on disk, or by an unfinished download. The shown name stays unchanged when
    // the local one is numbered.
    const QList<Case> cases = {
        {"folder with pick code", row(planNode("Photos", true, "pcF")), Road::FolderByPickCode, "Photos", "Photos"},
        {"folder without pick code", row(planNode("Docs", true, "")), Road::FolderMissingInfo, "Docs", "Docs"},
        {"bare node with pick code", QVariant::fromValue(planNode("a.mp4", false, "pc1")), Road::FileByAddress, "a.mp4", "a.mp4"},
        {"file without pick code", row(planNode("b.txt", false, "")), Road::FileMissingPickCode, "b.txt", "b.txt"},
        {"row without node", QVariantMap{{"name", "c.pdf"}, {"isDirectory", false}, {"fileSize", 7}},
         Road::FileMissingPickCode, "c.pdf", "c.pdf"},
        {"row with fileName only", QVariantMap{{"fileName", "d.txt"}}, Road::FileMissingPickCode, "d.txt", "d.txt"},
        {"nameless node", row(planNode("", false, "pc2")), Road::FileByAddress, "未知文件", "未知文件"},
        {"foreign element", QVariant(42), Road::Skip, "", ""},
        {"same name as an earlier item", row(planNode("a.mp4", false, "pc3")), Road::FileByAddress, "a.mp4", "a (1).mp4"},
        {"and a third time", row(planNode("a.mp4", false, "pc4")), Road::FileByAddress, "a.mp4", "a (2).mp4"},
        {"file on disk", row(planNode("exists.txt", false, "pc5")), Road::FileByAddress, "exists.txt", "exists (1).txt"},
        {"unfinished download's name", row(planNode("busy.bin", false, "pc6")), Road::FileByAddress, "busy.bin", "busy (1).bin"},
        {"dot dot", row(planNode("..", false, "pc7")), Road::UnsafeName, "..", ""},
        {"a separator", row(planNode("a/b", false, "pc8")), Road::UnsafeName, "a/b", ""},
        {"a control character", row(planNode("x\ny", true, "pc9")), Road::UnsafeName, "x\ny", ""},
    };
    QVariantList selection;
    for (const Case &c : cases)
        selection << c.element;
    // busy.bin does not exist on disk, so the callback is the sole reason for its "(1)".
    const AFDownloadPlanner::Plan plan = AFDownloadPlanner::plan(
        selection, folder.path(), [&busy](const QString &path) { return path == busy; });
    // The toast counts what was selected, including the foreign element and the unsafe names, so
    // it is 15 here even though some items will not be downloaded.
    EXPECT_EQ(plan.toastCount, cases.size());
    // Plan and selection run in parallel: a skipped element keeps its place as an item, which lets
    // the loop pair them by index.
    ASSERT_EQ(plan.items.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const AFDownloadPlanner::Item &item = plan.items.at(i);
        SCOPED_TRACE(c.label);
        EXPECT_EQ(item.road, c.road);
        EXPECT_EQ(item.name, QString::fromUtf8(c.name));
        const QString file = QString::fromUtf8(c.file);
        // Skipped elements and unsafe names must have an empty path, so there is no target to
        // write to.
        EXPECT_EQ(item.localPath, file.isEmpty() ? QString() : resolved + QLatin1Char('/') + file);
    }
    // Index 4 is the row without a node; its size comes from the row's "fileSize" value.
    EXPECT_EQ(plan.items.at(4).size, 7);
    EXPECT_FALSE(QFile::exists(resolved + QStringLiteral("/a (1).mp4"))) << "planning writes nothing";
}

TEST(DownloadPlanner, CategoriesAndFailureTexts)
{
    // The suffix is matched without regard to case, as "a.JPG" and "e.PPTX" show. A name with no
    // suffix, an empty name and a name ending in a dot fall into "other".
    const QMap<QString, QString> categories = {
        {"a.JPG", "image"}, {"b.webp", "image"}, {"c.mkv", "video"}, {"d.m4a", "audio"}, {"e.PPTX", "document"},
        {"f.txt", "document"}, {"g.zip", "other"}, {"noextension", "other"}, {"", "other"}, {"trailing.", "other"},
    };
    for (auto it = categories.cbegin(); it != categories.cend(); ++it)
        EXPECT_EQ(AFDownloadPlanner::fileCategory(it.key()), it.value()) << it.key().toStdString();

    struct Case {
        platform::Error error;
        const char *message;
    };
    // Text in the user info, under either key, wins over the error's own description, which is
    // used when the user info offers neither.
    const Case cases[] = {
        {platform::Error("AFFileOperationError", 990, "描述", {{"message", "文件违规"}}), "文件违规"},
        {platform::Error("AFFileOperationError", 991, "自身描述", {{"NSLocalizedDescription", "用户信息描述"}}), "用户信息描述"},
        {platform::Error("AFFileOperationError", -401, "用户未登录，无法获取下载地址"), "用户未登录，无法获取下载地址"},
    };
    for (const Case &c : cases) {
        const QString message = AFDownloadPlanner::failureMessage(c.error);
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        // The error is rewrapped in the download domain, but its code survives: 990 stays 990.
        const platform::Error failed = AFDownloadPlanner::downloadError(c.error.code, message);
        EXPECT_EQ(failed.domain, QStringLiteral("AFDownloadError"));
        EXPECT_EQ(failed.code, c.error.code);
        EXPECT_EQ(failed.localizedDescription, message);
    }
    // The name goes into the message, so a line break in it must not reach the text the user sees.
    EXPECT_FALSE(AFDownloadPlanner::unsafeNameError(QStringLiteral("x\ny")).localizedDescription.contains(QLatin1Char('\n')));
}

// ---- decisions of the selected-file actions -------------------------------------------------------

// A node whose file info (none when `pinned` is empty) has the identifier "info-<id>", or `infoID`.
AFFileNodePtr pinNode(const QString &id, std::optional<bool> pinned, const char *infoID = nullptr)
{
    auto n = AFFileNode::create(id, QStringLiteral("0"), id + QStringLiteral(".txt"));
    if (pinned) {
        auto info = std::make_shared<AFFileInfo>();
        // Differs from the node's identifier on purpose: node "a" carries "info-a", so a plan that
        // sent the node's own identifier would fail the comparison.
        info->setFileID(infoID ? QString::fromLatin1(infoID) : QStringLiteral("info-") + id);
        info->setIsTop(*pinned);
        n->setFileInfo(info);
    } else {
        // Set explicitly, so this case does not depend on what create() leaves in a new node.
        n->setFileInfo(nullptr);
    }
    return n;
}

TEST(SelectedFileDecisions, PinDecidesOnceAndSendsTheFileInfoIdentifiers)
{
    struct Case {
        const char *label;
        AFFileNodeList nodes;
        bool isTop;
        QStringList sent;
        int skipped;
    };
    // One direction is chosen for the whole selection: a single unpinned item makes it pin, and it
    // unpins when all are pinned. In the mixed case the already pinned "a" is sent again along
    // with "b". An item without file info still takes part in the choice although it cannot be
    // sent: "a" is pinned, "c" counts as unpinned, so the plan pins, sends "info-a" and skips one.
    const Case cases[] = {
        {"mixed pins both", {pinNode("a", true), pinNode("b", false)}, true, {"info-a", "info-b"}, 0},
        {"all pinned unpins all", {pinNode("a", true), pinNode("b", true)}, false, {"info-a", "info-b"}, 0},
        {"no file info counts as unpinned and is skipped", {pinNode("a", true), pinNode("c", std::nullopt)}, true, {"info-a"}, 1},
        {"file info without identifier is skipped", {pinNode("d", false, ""), pinNode("e", false)}, true, {"info-e"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const AFSelectedFileDecisions::PinPlan plan = AFSelectedFileDecisions::pinPlan(c.nodes);
        EXPECT_EQ(plan.isTop, c.isTop);
        EXPECT_EQ(plan.operationName, c.isTop ? QStringLiteral("置顶") : QStringLiteral("取消置顶"));
        // The sends must keep the order of the selection.
        QStringList sent;
        for (const auto &send : plan.sends)
            sent << send.fileID;
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(plan.skipped.size(), c.skipped);
    }
}

TEST(SelectedFileDecisions, StarUnstarsOnlyWhenTheCacheHasEveryItemStarred)
{
    // The manager is shared by the whole process, so states left by an earlier test could change
    // the titles read below.
    AFFilesTestSeams::resetSharedState();
    const auto states = AFFileStateManager::sharedManager();
    // The service's answers are held here: a change in flight keeps its items busy.
    QList<AFFileStateManager::BoolCompletion> held;
    // Nothing is sent. The completion is stored until the test calls it, which keeps the change in
    // flight for as long as the checks need. `held` is captured by reference, so the sender must
    // not run after this test has ended.
    states->setStarSender([&held](const QStringList &, bool, AFFileStateManager::BoolCompletion completion) {
        held << std::move(completion);
    });
    // Puts "s1" and "s2" into the cache; "n1" is deliberately left out to stand for an item with
    // unknown state.
    for (const char *id : {"s1", "s2"})
        states->cacheFileState(AFFileNode::create(QString::fromLatin1(id), QStringLiteral("0"), QStringLiteral("n")));
    bool done = false;
    states->applyStarStateChange({QStringLiteral("s1"), QStringLiteral("s2")}, true,
                                 [&](bool, const platform::OptionalError &) { done = true; });
    // Runs the main loop until the sender has been called, as the request need not arrive before
    // applyStarStateChange returns.
    ASSERT_TRUE(tests::spinUntil([&] { return held.size() == 1; }));
    // "n1" is idle, but one busy item is enough to block the whole selection.
    EXPECT_FALSE(states->canPerformStarOperation({QStringLiteral("s1"), QStringLiteral("n1")})) << "busy while sent";
    // Answers the stored request with success, which is what lets the change finish.
    held.takeFirst()(true, std::nullopt);
    // The cached states are read after the completion has run; reading earlier could still see the
    // change in flight.
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    using AFSelectedFileDecisions::StarOperation;
    struct Case {
        const char *label;
        QStringList ids;
        StarOperation operation;
    };
    // An unknown item counts as not starred, so "s1" together with "n1" gives Star even though
    // "s1" is starred already.
    const Case cases[] = {
        {"all starred", {"s1", "s2"}, StarOperation::Unstar},
        {"mixed", {"s1", "n1"}, StarOperation::Star},
        {"none known", {"n1"}, StarOperation::Star},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The menu title is the link between the two classes: the manager words it and the
        // decision reads the operation back from it, so a change of wording on one side must be
        // followed on the other.
        EXPECT_EQ(AFSelectedFileDecisions::starOperationForTitle(states->getStarMenuTitle(c.ids)), c.operation);
        EXPECT_TRUE(states->canPerformStarOperation(c.ids)) << "nothing is being changed";
    }
    EXPECT_FALSE(states->canPerformStarOperation({})) << "an empty selection cannot be starred";
    AFFilesTestSeams::resetSharedState();
}

TEST(SelectedFileDecisions, StarHideAndLabelChoices)
{
    using AFSelectedFileDecisions::StarOperation;
    // The first title is contained in the second, so a search for the shorter text alone could not
    // tell the two operations apart.
    EXPECT_EQ(AFSelectedFileDecisions::starOperationForTitle(QStringLiteral("星标")), StarOperation::Star);
    EXPECT_EQ(AFSelectedFileDecisions::starOperationForTitle(QStringLiteral("取消星标")), StarOperation::Unstar);
    EXPECT_EQ(AFSelectedFileDecisions::starOperationName(StarOperation::Star), QStringLiteral("加星标"));
    EXPECT_EQ(AFSelectedFileDecisions::starOperationName(StarOperation::Unstar), QStringLiteral("取消星标"));

    // Four shapes of row: a node alone, an identifier alone, an empty identifier beside a node,
    // and neither.
    const QVariantList rows = {
        row(planNode("n1", false, "")),
        QVariantMap{{"fileID", "r2"}, {"name", "two"}},
        QVariantMap{{"fileID", ""}, {"fileNode", QVariant::fromValue(planNode("n3", false, ""))}},
        QVariantMap{{"name", "nothing"}},
    };
    // Starring takes identifiers from nodes, so "r2" is missing from its list. Hidden mode reads
    // the row's "fileID" and does not fall back to the node when that is empty, so "r2" is its
    // sole result.
    EXPECT_EQ(AFSelectedFileDecisions::starFileIDs(rows), (QStringList{"id-n1", "id-n3"}));
    EXPECT_EQ(AFSelectedFileDecisions::hiddenModeFileIDs(rows), (QStringList{"r2"}));
    // A copy, because applyStarState changes the list it is given.
    QVariantList shown = rows;
    // Returns how many rows changed. "id-n3" matches through its node; "r2" names a row without a
    // node and is not counted, and "elsewhere" matches nothing.
    EXPECT_EQ(AFSelectedFileDecisions::applyStarState(shown, {"id-n3", "r2", "elsewhere"}, true), 1);
    EXPECT_TRUE(shown.at(2).toMap().value("starred").toBool());
    // The row's flag and the node's own state must both change, or two readers of the same item
    // would disagree.
    EXPECT_TRUE(AFSelectedFileDecisions::nodeOfRow(shown.at(2))->isStarred());
    EXPECT_FALSE(shown.at(0).toMap().contains("starred")) << "other rows keep what they had";
    EXPECT_TRUE(AFSelectedFileDecisions::hiddenModeFileIDs({QVariantMap{{"fileID", ""}}}).isEmpty());

    struct LabelCase {
        QVariantList rows;
        const char *refusal;
    };
    // An empty refusal means the label manager may open, which takes exactly one row with a node.
    // A row with just an identifier is refused for lack of file info, and two rows are refused
    // even though both have nodes.
    const LabelCase labels[] = {
        {{}, "请先选择要管理标签的文件"},
        {{row(planNode("one", false, ""))}, ""},
        {{QVariantMap{{"fileID", "x"}}}, "无法获取文件信息"},
        {{row(planNode("one", false, "")), row(planNode("two", false, ""))}, "暂不支持批量设置标签，请选择单个文件"},
    };
    for (const LabelCase &c : labels)
        EXPECT_EQ(AFSelectedFileDecisions::labelManagerRefusal(c.rows), QString::fromUtf8(c.refusal));
}

// Turns rows into records the way a delete would and checks which rows count, which are reported
// as invalid, and how the question is worded.
TEST(SelectedFileDecisions, DeleteTakesValidRecordsAndAsksWithTheirCount)
{
    auto nameless = planNode("", false, "");
    const QVariantList rows = {
        row(planNode("keep.txt", false, "")),
        row(nameless),                                                       // node without a name: skipped
        QVariantMap{{"fileID", "r9"}, {"name", "row.doc"}, {"isDirectory", true}}, // rebuilt in the folder shown
        QVariantMap{{"name", "no id"}},                                      // invalid
    };
    AFFileNodeList records;
    QList<bool> invalid;
    for (const QVariant &r : rows) {
        // Reset for each row, so an invalid row cannot mark the ones after it.
        bool bad = false;
        if (const AFFileNodePtr record = AFSelectedFileDecisions::fileRecordOfRow(r, QStringLiteral("F7"), &bad))
            records << record;
        invalid << bad;
    }
    // A missing record has two meanings, and the flag separates them: the nameless node is passed
    // over with the flag false, while the row without an identifier sets it. Four rows thus give
    // two records and one invalid mark.
    EXPECT_EQ(invalid, (QList<bool>{false, false, false, true}));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(1)->fileID(), QStringLiteral("r9"));
    // The row names no parent, so the record takes the folder passed in, "F7".
    EXPECT_EQ(records.at(1)->parentID(), QStringLiteral("F7"));
    EXPECT_TRUE(records.at(1)->isDirectory());
    // Several records are asked about by number, a single one by its quoted name.
    EXPECT_EQ(AFSelectedFileDecisions::deleteQuestion(records), QStringLiteral("确定要删除 2 个项目吗？"));
    EXPECT_EQ(AFSelectedFileDecisions::deleteQuestion({records.first()}), QStringLiteral("确定要删除 \"keep.txt\" 吗？"));
}

} // namespace

TEST(SelectedFileDecisions, AFolderCannotGoIntoItselfOrBelowItself)
{
    const AFFileNodePtr folder = AFFileNode::create(QStringLiteral("f1"), QStringLiteral("0"), QStringLiteral("相册"), true);
    // Named "f1" like the folder's identifier and also lying in that folder, so a comparison by
    // name or by parent would give a false refusal.
    const AFFileNodePtr file = AFFileNode::create(QStringLiteral("x1"), QStringLiteral("f1"), QStringLiteral("f1"), false);
    const AFFileNodePtr other = AFFileNode::create(QStringLiteral("f2"), QStringLiteral("0"), QStringLiteral("文档"), true);
    const QString copyText = QStringLiteral("不能将文件夹“相册”复制到它自身或它的子文件夹中");
    const QString moveText = QStringLiteral("不能将文件夹“相册”移动到它自身或它的子文件夹中");
    // `target` is the destination's identifier and `parents` lists the identifiers of the folders
    // above it.
    const struct {
        const char *what;
        AFFileNodeList records;
        QString target;
        QStringList parents;
        bool move;
        QString refusal;
    } cases[] = {
        {"copy into itself", {other, folder}, QStringLiteral("f1"), {QStringLiteral("0")}, false, copyText},
        {"copy below itself", {folder}, QStringLiteral("s9"), {QStringLiteral("0"), QStringLiteral("f1"), QStringLiteral("s8")}, false, copyText},
        {"move below itself", {folder}, QStringLiteral("s9"), {QStringLiteral("f1")}, true, moveText},
        {"copy beside itself", {folder}, QStringLiteral("f2"), {QStringLiteral("0")}, false, QString()},
        {"a file named like the target", {file}, QStringLiteral("f1"), {QStringLiteral("0")}, false, QString()},
        {"a file into its own folder", {file}, QStringLiteral("x1"), {QStringLiteral("f1")}, true, QString()},
        {"no records", {}, QStringLiteral("f1"), {}, false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty refusal means the copy or move may go on. For a target "s9" with parents "0",
        // "f1" and "s8", the target differs from folder "f1" but the parents contain it, so the
        // action is refused. In the first case the offending folder is second in the list, so
        // checking just the first record would miss it. A file is not refused even when the target
        // equals its own identifier.
        EXPECT_EQ(AFSelectedFileDecisions::insideItselfRefusal(c.records, c.target, c.parents, c.move), c.refusal);
    }
}
