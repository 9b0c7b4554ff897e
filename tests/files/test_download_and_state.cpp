/*
 * Drives a file manager against a scripted in-process file tree and checks what its callbacks
 * report for download addresses, whole-folder listings and video play addresses. Tests build
 * entries in the tree, make a call, spin the main loop until the callback has set a flag, and then
 * compare the result with the requests the tree recorded. Replies queued for a path are handed out
 * in order before the tree answers by itself, so a test queues exactly the pages or refusals it
 * wants to see handled. The download and video tests also need the codec library, which their
 * fixture loads through an environment variable and shares with the tree by key. A few tests call
 * static helpers directly and need neither the service nor the loop.
 */
#include "tests/files/files_test_support.h"

#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "tests/support/main_loop.h"
#include "tools/standin/codec.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

using filestest::FilesServiceTest;

namespace {

// The stand-in libecvexo from the build tree; the stand-in service is handed the M key.
class DownloadAddressTest : public FilesServiceTest {
protected:
    // The order matters. The variable must name the library's directory before the first encode,
    // and cleanup() drops codec state left by an earlier test so that the directory is looked at
    // afresh. The trial encode proves the codec works before its key is read and given to the
    // tree; if it fails, the fatal assertion makes GoogleTest skip the test body.
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
        AFCryptoUtility::cleanup();
        ASSERT_TRUE(AFCryptoUtility::mVexoEncode("key"));
        tree().setMKey(AFCryptoUtility::currentMKey());
    }
    // Undoes SetUp for the whole process, since the environment variable and the codec state
    // outlive the fixture object. VideoPlayWithoutCodecTest depends on encoding failing once both
    // are gone.
    void TearDown() override
    {
        qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
        AFCryptoUtility::cleanup();
        FilesServiceTest::TearDown();
    }
    // Holds one callback's arguments. The flag `done` tells an answer with empty values from no
    // answer at all.
    struct Address {
        bool done = false;
        QString fileID, url;
        QList<platform::HTTPCookie> cookies;
        QVariant name;
        platform::OptionalError error;
    };
    // Turns the asynchronous call into a blocking one. If the wait runs out, the expectation fails
    // but the test goes on with a default Address, which has neither an error nor a url.
    Address ask(const AFFileNodePtr &file)
    {
        // The callback holds its own reference to the result, so an answer that arrives after the
        // wait has ended still writes to live memory.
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
    // Builds a successful reply whose "data" is the M-encoded form of `inner`, as the manager
    // expects to decode it. It uses the codec that SetUp loaded, so the tree and the manager work
    // with the same key.
    QByteArray encodedReply(const char *inner)
    {
        const auto data = AFCryptoUtility::mVexoEncode(QByteArray(inner));
        return QJsonDocument(QJsonObject{{"state", true}, {"data", QString::fromUtf8(*data)}}).toJson(QJsonDocument::Compact);
    }
};

// Asks first with the tree's own answer, then runs the same file through scripted replies, and
// last checks the two refusals that depend on the node and the session and not on a reply.
TEST_F(DownloadAddressTest, EncodedRoadWithCookiesAndRefusals)
{
    const QString id = tree().addFile("0", "movie.mkv", 4096);
    const AFFileNodePtr file = AFFileNode::create(id, "0", "movie.mkv");
    // The pick code is set by hand because create() is given just the identifier, the parent and
    // the name. Without it the request is refused with -1, as the end of this test shows.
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

    // The rows follow the reply from the outside in: "state" false gives the service's own errno
    // and text, or 0 and a default text; then "data" that is no string (-3), then a string that
    // does not decode (-5), then decoded content without a usable address (-6 or -403). The
    // violation text gets a source_key suffix only in the row with can_appeal true, and the 9 in
    // it is the key of the entry in the decoded object.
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
        // One reply is queued for the one request that follows, so no row can leak into the next.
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

    // This node differs from `file` in having no pick code. The later call uses `file` again,
    // which has one, so -401 there comes from signing out and not from the node.
    a = ask(AFFileNode::create("1", "0", "no pick code"));
    EXPECT_EQ(a.error->code, -1);
    signOut();
    a = ask(file);
    EXPECT_EQ(a.error->code, -401);
}


// These replies are plain JSON, so the base fixture is enough and no codec has to be loaded.
class FolderStructureTest : public FilesServiceTest {};

// Directories are read first and files second. The first run takes the tree's own answers; the
// second lets the file stage break on its third page to show what survives from each stage.
TEST_F(FolderStructureTest, TwoStagesPagingAndFileStageFailure)
{
    // The tree is Root with a.txt (10) and Sub, and Sub with b.txt (32). The listing is expected
    // to be flat: both files, one directory because Root itself is not counted, and a size of 10 +
    // 32 = 42.
    const QString root = tree().addFolder("0", "Root");
    const QString sub = tree().addFolder(root, "Sub");
    tree().addFile(root, "a.txt", 10);
    tree().addFile(sub, "b.txt", 32);
    // The size starts at -1, a value no listing gives, so the 0 expected after a failure must have
    // come from the callback.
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
    // The tree answers both stages in one page each, hence exactly one request per path below.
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
                  standin::ScriptedReply{200, R"({"data":{"list":[{"fid":"1","n":"x","s":1}],"has_next_page":true}})", {}, 1});
    tree().script("/os_mac/ufile/downfiles",
                  standin::ScriptedReply{200, R"({"data":{"list":[{"fid":"2","n":"y","s":1}],"has_next_page":true}})", {}, 1});
    // This reply has an errno and no data. It is met on page 3, after two good pages, and the page
    // number appears in the message.
    tree().script("/os_mac/ufile/downfiles", standin::ScriptedReply{200, R"({"errno":5})", {}, 1});
    r = run();
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->is(AFErrorDomain, 1002));
    EXPECT_EQ(r.error->localizedDescription, "获取files第3页失败");
    // The two files already read, x and y, are dropped and not handed out as a partial list, and
    // the size goes back to 0 with them. The directories and the root identifier were complete
    // before the file stage began, so they stay.
    EXPECT_TRUE(r.files.isEmpty());
    EXPECT_EQ(r.directories.size(), 1);
    EXPECT_EQ(r.size, 0);
    EXPECT_EQ(r.root, root);
    EXPECT_EQ(requests("proapi", "/os_mac/ufile/downfiles").last().queryValue("page"), "3");
}

// Scripted pages: the root identifier comes from the last directory page only, and a page whose
// reply is an array ends its stage quietly with what the earlier pages gave.
TEST_F(FolderStructureTest, RootFromTheLastDirectoryPageAndArrayPages)
{
    const QString folder = tree().addFolder("0", "Root");
    const QString pick = tree().entry(folder)->pickCode;
    // Builds a directory page with one entry. A null `root` leaves the "root" object out of the
    // data altogether, which is the case the second row needs.
    auto dirPage = [](const char *id, bool more, const char *root) {
        QJsonObject data{{"list", QJsonArray{QJsonObject{{"cid", id}, {"pid", "r"}, {"n", id}}}}, {"has_next_page", more}};
        if (root)
            data.insert("root", QJsonObject{{"fid", root}});
        return QJsonDocument(QJsonObject{{"errno", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
    };
    auto filePage = [](const char *id, qint64 size, bool more) {
        const QJsonObject data{{"list", QJsonArray{QJsonObject{{"fid", id}, {"cid", "r"}, {"n", id}, {"s", size}}}}, {"has_next_page", more}};
        return QJsonDocument(QJsonObject{{"errno", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
    };
    // The array holds an entry that could be taken for a file. If its "ignored" identifier turned
    // up in a result, the reader would have accepted a page without the usual object around it.
    const QByteArray array = "[{\"fid\":\"ignored\"}]";
    // Each row gives the pages of both stages and the result they add up to. In the second row the
    // sizes are 5 + 7 = 12, and the root "first" from page one is given up because the last page
    // has none. In the third the array is the last directory page, so the root is null again, yet
    // the file stage still runs.
    const struct {
        const char *name;
        QList<QByteArray> directoryPages, filePages;
        QStringList directories, files;
        QString root;
        qint64 size;
    } cases[] = {
        {"root of the last of three pages",
         {dirPage("d1", true, "first"), dirPage("d2", true, "second"), dirPage("d3", false, "last")},
         {filePage("f1", 5, false)},
         {"d1", "d2", "d3"}, {"f1"}, "last", 5},
        {"last page without a root",
         {dirPage("d1", true, "first"), dirPage("d2", false, nullptr)},
         {filePage("f1", 5, true), filePage("f2", 7, false)},
         {"d1", "d2"}, {"f1", "f2"}, QString(), 12},
        {"array as the second directory page",
         {dirPage("d1", true, "first"), array},
         {filePage("f1", 5, false)},
         {"d1"}, {"f1"}, QString(), 5},
        {"array as the second file page",
         {dirPage("d1", false, "only")},
         {filePage("f1", 5, true), array},
         {"d1"}, {"f1"}, "only", 5},
    };
    auto ids = [](const AFFileNodeList &nodes) {
        QStringList out;
        for (const auto &n : nodes)
            out << n->fileID();
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The request counts below are per row, so what the previous row sent must go first.
        service.clearRequests();
        for (const QByteArray &page : c.directoryPages)
            tree().script("/os_mac/ufile/downfolders", standin::ScriptedReply{200, page, {}, 1});
        for (const QByteArray &page : c.filePages)
            tree().script("/os_mac/ufile/downfiles", standin::ScriptedReply{200, page, {}, 1});
        bool done = false;
        AFFileNodeList files, directories;
        qint64 size = -1;
        // Starts with a text no row expects, so a root the callback left alone cannot pass for a
        // null one.
        QString root = QStringLiteral("unset");
        platform::OptionalError error;
        manager()->getFolderCompleteStructure(pick, [&](const AFFileNodeList &f, const AFFileNodeList &d, qint64 s,
                                                        const QString &id, const platform::OptionalError &e) {
            files = f;
            directories = d;
            size = s;
            root = id;
            error = e;
            done = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        ASSERT_FALSE(error) << error->localizedDescription.toStdString();
        EXPECT_EQ(ids(directories), c.directories);
        EXPECT_EQ(ids(files), c.files);
        EXPECT_EQ(root.toStdString(), c.root.toStdString());
        // A null and an empty QString compare equal and give the same std::string, so this line is
        // what pins a root that was not given to null.
        EXPECT_EQ(root.isNull(), c.root.isNull());
        EXPECT_EQ(size, c.size);
        for (const auto &d : directories)
            EXPECT_TRUE(d->isDirectory());
        // Strictly one page after the other, numbered from 1.
        const auto dirRequests = requests("proapi", "/os_mac/ufile/downfolders");
        ASSERT_EQ(dirRequests.size(), c.directoryPages.size());
        for (int i = 0; i < dirRequests.size(); ++i)
            EXPECT_EQ(dirRequests[i].queryValue("page"), QString::number(i + 1));
        // The page that ends a stage as an array was asked for too, so it counts: the last row
        // expects two file requests though it yields one file.
        EXPECT_EQ(requests("proapi", "/os_mac/ufile/downfiles").size(), c.filePages.size());
    }
}

// Pages that promise more without moving on end with a clear error instead of asking for ever.
TEST_F(FolderStructureTest, PagingThatNeverEndsStopsWithAnError)
{
    const QString folder = tree().addFolder("0", "Root");
    const QString pick = tree().entry(folder)->pickCode;
    // Makes a page with one folder, or with an empty list when `id` is 0. Two calls with the same
    // arguments give identical pages, which the repeat row relies on.
    auto page = [](int id, bool more) {
        QJsonArray list;
        if (id > 0)
            list.append(QJsonObject{{"cid", QString::number(id)}, {"pid", "r"}, {"n", QStringLiteral("d%1").arg(id)}});
        const QJsonObject data{{"list", list}, {"has_next_page", more}};
        return QJsonDocument(QJsonObject{{"errno", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
    };
    // Five pages more than the limit are prepared, each with a different folder, so that the stop
    // can only come from the limit: not from a repeated page and not from running out of scripted
    // replies.
    QList<QByteArray> endless;
    for (int i = 1; i <= AFFileOperationManager::kMaxFolderPages + 5; ++i)
        endless << page(i, true);
    // Pages of `count` folders from `first` on.
    auto bigPage = [](qsizetype first, qsizetype count, bool more) {
        // The list is joined as text, because a page here can hold more than 200000 entries and a
        // tree of JSON values would be costly to build.
        QByteArray list;
        list.reserve(count * 24);
        for (qsizetype id = first; id < first + count; ++id)
            list += (list.isEmpty() ? "" : ",") + QByteArray(R"({"cid":")") + QByteArray::number(id) + R"(","n":"d"})";
        return R"({"errno":0,"data":{"has_next_page":)" + QByteArray(more ? "true" : "false") + R"(,"list":[)" + list + "]}}";
    };
    constexpr qsizetype ceiling = AFFileOperationManager::kMaxListingEntries;
    // The repeat row sends folders 1, 2, 2, so page 3 equals page 2 and is the last one asked for.
    // The final row adds 100001 entries (1 to 100001) and 100000 entries (from 200000 on) to
    // 200001, one above the ceiling. Its ranges do not overlap, so the ceiling stops it and not
    // the check for repeats.
    const struct {
        const char *name;
        QList<QByteArray> pages;
        qsizetype requestsExpected;
        const char *text;
    } cases[] = {
        {"empty page that promises more", {page(1, true), page(0, true)}, 2, "directories第2页为空，但服务器表示还有下一页"},
        {"the same page again", {page(1, true), page(2, true), page(2, true)}, 3, "directories第3页与上一页重复"},
        {"more pages than any folder has", endless, AFFileOperationManager::kMaxFolderPages, "directories超过200页，已停止读取"},
        {"one page past the entry ceiling", {bigPage(1, ceiling + 1, false)}, 1, "文件列表超过200000项，已停止读取"},
        {"pages that add up past it", {bigPage(1, ceiling / 2 + 1, true), bigPage(ceiling, ceiling / 2, false)}, 2,
         "文件列表超过200000项，已停止读取"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        for (const QByteArray &body : c.pages)
            tree().script("/os_mac/ufile/downfolders", standin::ScriptedReply{200, body, {}, 1});
        bool done = false;
        platform::OptionalError error;
        // Starts with one node in it, so the empty list expected below proves that the callback
        // replaced it.
        AFFileNodeList directories{AFFileNode::create("x", "0", "unset")};
        manager()->getFolderCompleteStructure(pick, [&](const AFFileNodeList &, const AFFileNodeList &d, qint64,
                                                        const QString &, const platform::OptionalError &e) {
            directories = d;
            error = e;
            done = true;
        });
        // The wait is longer than elsewhere because rows with up to 200 requests or six-figure
        // lists take their time.
        ASSERT_TRUE(tests::spinUntil([&] { return done; }, std::chrono::seconds(60)));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFErrorDomain, 1002));
        EXPECT_EQ(error->localizedDescription.toStdString(), std::string(c.text));
        // A failure in the directory stage gives back no directories, unlike a failure in the file
        // stage, which keeps them. The file stage is not started at all.
        EXPECT_TRUE(directories.isEmpty());
        EXPECT_EQ(requests("proapi", "/os_mac/ufile/downfolders").size(), c.requestsExpected);
        EXPECT_TRUE(requests("proapi", "/os_mac/ufile/downfiles").isEmpty());
        // Takes out replies that were not asked for, five of them in the row that hits the page
        // limit. Left in the queue, they would answer the next row's first request.
        while (tree().takeScripted("/os_mac/ufile/downfolders")) {
        }
    }
}

// A page's records, read from the reply's bytes, are those of the parsed list, field for field
// (each entry names its times: a record without them takes the time it is made);
// a page the byte reader leaves to the document ("list" named twice) reads the list the document
// keeps.
TEST(FolderStructurePage, RecordsFromTheBytesAreThoseOfTheParsedList)
{
    // The entries cover the forms a value may take: numbers as text and as plain numbers, an
    // escaped letter, an empty sha, a nested list, an element that is no object, and a folder with
    // a cid but no fid.
    const QByteArray page = R"({"state":true,"errno":0,"data":{"root":{"fid":"9"},"list":[)"
                            R"({"fid":"11","cid":"5","pid":"5","n":"a \u00e9.txt","s":"4096","sha":"DA39A3EE","pc":"p1","t":"1700000000","te":"1700000001","ico":"txt"},)"
                            R"({"fid":12,"cid":5,"n":"b","s":0,"sha":"","pc":"p2","t":1700000002,"te":1700000003,"fl":[{"id":"3","name":"x"}]},)"
                            R"("not an entry",)"
                            R"({"cid":"7","pid":"5","n":"folder","t":"1700000004","te":"1700000005"}],"has_next_page":0,"count":3}})";
    // QJsonDocument keeps the last value of a repeated name, so the list with "kept" is the one
    // that counts.
    const QByteArray twice = R"({"data":{"list":[{"fid":"1","n":"first","t":"1","te":"1"}],"list":[{"fid":"2","n":"kept","t":"2","te":"2"}]}})";
    for (const QByteArray &bytes : {page, twice}) {
        for (const char *type : {"files", "directories"}) {
            SCOPED_TRACE(type);
            platform::OptionalError error;
            // Page 1 is parsed without a manager or a request. The two null arguments are outputs
            // this test does not ask for.
            const auto nodes = AFFileOperationManager::parseFolderPageResponseData(bytes, QString::fromLatin1(type), 1, nullptr,
                                                                                   nullptr, &error);
            ASSERT_TRUE(nodes) << error->localizedDescription.toStdString();
            const AFFileNodeList expected = AFFileNode::fileNodesWithArray(
                QJsonDocument::fromJson(bytes).object().value("data").toObject().value("list").toArray());
            ASSERT_EQ(nodes->size(), expected.size());
            // Without this check two empty lists would agree and the loop below would compare
            // nothing.
            ASSERT_FALSE(expected.isEmpty());
            const bool directories = QLatin1String(type) == QLatin1String("directories");
            for (qsizetype i = 0; i < expected.size(); ++i) {
                // The directory flag follows the stage and not the record: fileNodesWithArray
                // knows nothing of the stage, so the flag is set here before the dictionaries are
                // compared. In the "files" pass even the entry named "folder" must come out as a
                // file.
                if (directories)
                    expected.at(i)->setIsDirectory(true);
                EXPECT_EQ(nodes->at(i)->isDirectory(), directories);
                EXPECT_EQ(nodes->at(i)->toDictionary(), expected.at(i)->toDictionary());
            }
            if (bytes == twice) {
                EXPECT_EQ(nodes->first()->fileName(), "kept");
            }
        }
    }
}

// The total stops at the largest qint64 and does not wrap, since signed overflow is undefined in
// C++. In the fourth row max - 5 + 10 already reaches the top, and the 3 after it must leave the
// total there.
TEST(FolderStructureTotal, SizesAddUpWithoutOverflowing)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    auto file = [](qint64 size, bool directory = false) {
        auto node = AFFileNode::create("f", "0", "n");
        node->setFileSize(size);
        node->setIsDirectory(directory);
        return node;
    };
    const struct {
        const char *name;
        AFFileNodeList files;
        qint64 total;
    } cases[] = {
        {"ordinary", {file(10), file(32)}, 42},
        {"directories are left out", {file(10), file(1000, true)}, 10},
        {"two of the largest size", {file(max), file(max)}, max},
        {"past the largest size", {file(max - 5), file(10), file(3)}, max},
        {"nothing", {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFFileOperationManager::totalFileSize(c.files), c.total);
    }
}

// Takes over the codec set-up, because the own road encodes its parameters and decodes the answer.
// The shared road is tested here as well.
class VideoPlayTest : public DownloadAddressTest {};

// A share identifier that is not empty selects the shared road, which is answered on /files/video
// and returns the shareID next to the play data.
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
    // The reply carries both spellings with different values. The expected code 12 shows that
    // "errno" is the one reported, not the 0 in "errNo".
    tree().script("/files/video", standin::ScriptedReply{200, R"({"errNo":0,"errno":12,"error":"no"})", {}, 1});
    auto [refused, refusedError] = play("S1");
    ASSERT_TRUE(refusedError);
    EXPECT_TRUE(refusedError->is("AFFileOperation", 12));
    tree().script("/files/video", standin::ScriptedReply{200, R"({"error":"x"})", {}, 1});
    EXPECT_EQ(std::get<1>(play("S1"))->localizedDescription, "x"); // no "state": a refusal
}

// The own road end to end: the multipart body goes out EC-encoded under its multipart content
// type, the stand-in reads it raw, decodes it and answers M-encoded play data.
TEST_F(VideoPlayTest, OwnRoadThroughTheStandIn)
{
    const QString id = tree().addFile("0", "v.mp4");
    const QString pick = tree().entry(id)->pickCode;
    // The null share identifier selects the own road.
    auto play = [&](const QString &pickCode) {
        auto r = std::make_shared<std::pair<QVariantMap, platform::OptionalError>>();
        bool done = false;
        manager()->getVideoPlayURL(pickCode, QString(), [&, r](const QVariantMap &m, const platform::OptionalError &e) {
            *r = {m, e};
            done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return *r;
    };

    auto [result, error] = play(pick);
    ASSERT_FALSE(error) << error->localizedDescription.toStdString();
    // QVariantMap lists its keys in ascending order, so "pickcode" comes before "playData". The
    // exact match also shows that no shareID is added on this road.
    EXPECT_EQ(result.keys(), (QStringList{"pickcode", "playData"}));
    EXPECT_EQ(result.value("pickcode"), pick);
    // The play data is handed on as JSON text and not as a map, so the test has to parse it.
    const QJsonObject playData = QJsonDocument::fromJson(result.value("playData").toString().toUtf8()).object();
    EXPECT_EQ(playData.value("file_id").toString(), id);
    EXPECT_TRUE(playData.value("video_url").toArray().first().toObject().value("url").toString().contains(id));

    // What went over the wire: EC-encoded, the multipart body inside, the M-encoded parameters in it.
    play(pick);
    const auto sent = requests("proapi", "/os_mac/video/play");
    // One request is from the first call and one from the call just above. Two are needed to see
    // that the boundary changes.
    ASSERT_EQ(sent.size(), 2);
    QStringList boundaries;
    for (const auto &request : sent) {
        const QString type = request.header("content-type");
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=Boundary-")) << type.toStdString();
        const QString boundary = type.mid(type.indexOf('=') + 1);
        // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens, without braces.
        EXPECT_EQ(boundary.size(), QString("Boundary-").size() + 36);
        const QString uuid = boundary.mid(QString("Boundary-").size());
        EXPECT_EQ(uuid.toStdString(), uuid.toUpper().toStdString());
        boundaries << boundary;
        EXPECT_TRUE(request.query.hasQueryItem("k_ec"));
        // The layers come off in the reverse of the order they went on: EC decoding gives the
        // multipart body, cutting head and tail gives the M-encoded text, and M decoding gives the
        // JSON parameters.
        const auto plain = standin::codec::ecDecode(request.body.toStdString());
        ASSERT_TRUE(plain);
        const QByteArray body = QByteArray::fromStdString(*plain);
        const QByteArray head = "--" + boundary.toUtf8() + "\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\n";
        const QByteArray tail = "\r\n--" + boundary.toUtf8() + "--\r\n";
        ASSERT_TRUE(body.startsWith(head) && body.endsWith(tail)) << body.toStdString();
        // The header names the boundary that was used to build head and tail, so what lies between
        // them is exactly the one form field, without its line breaks.
        const QByteArray encoded = body.mid(head.size(), body.size() - head.size() - tail.size());
        const auto parameters = AFCryptoUtility::mVexoDecode(encoded);
        ASSERT_TRUE(parameters);
        const QJsonObject asked = QJsonDocument::fromJson(*parameters).object();
        EXPECT_EQ(asked.value("pickcode").toString(), pick);
        EXPECT_EQ(asked.value("user_id").toString(), "42");
        EXPECT_EQ(asked.value("format").toString(), "app");
        EXPECT_EQ(asked.value("definition_filter").toString(), "1");
    }
    EXPECT_NE(boundaries[0], boundaries[1]);

    // The service's refusals and unusable replies.
    const struct {
        QString pickCode;
        QByteArray scripted; // empty: the tree answers
        int code;
        const char *text;
    } cases[] = {
        {"unknown", {}, 50028, "视频不存在"},
        {pick, R"({"state":false})", 0, "获取视频播放地址失败"},
        {pick, R"({"state":true})", -4, "响应数据为空"},
        {pick, R"({"state":true,"data":"not m text"})", -6, "解码播放数据失败"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scripted.isEmpty() ? c.pickCode.toStdString() : c.scripted.toStdString());
        if (!c.scripted.isEmpty())
            tree().script("/os_mac/video/play", standin::ScriptedReply{200, c.scripted, {}, 1});
        auto [refused, refusal] = play(c.pickCode);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refused.isEmpty());
        EXPECT_TRUE(refusal->is("AFFileOperation", c.code)) << refusal->code;
        EXPECT_EQ(refusal->localizedDescription, QString::fromUtf8(c.text));
    }
    // A number as "data" has its own code, -5, between absent (-4) and undecodable (-6). It stands
    // outside the table because its wording is not fixed here, only that there is one.
    tree().script("/os_mac/video/play", standin::ScriptedReply{200, R"({"state":true,"data":7})", {}, 1});
    auto [numeric, numericError] = play(pick);
    ASSERT_TRUE(numericError);
    EXPECT_TRUE(numericError->is("AFFileOperation", -5));
    EXPECT_FALSE(numericError->localizedDescription.isEmpty());
}

class VideoPlayWithoutCodecTest : public FilesServiceTest {};
// Without the codec both calls must fail before anything goes out. The fixture is the plain one,
// and the variable and the codec state are cleared again here, so the result does not hang on
// which tests ran before.
TEST_F(VideoPlayWithoutCodecTest, FailsBeforeSending)
{
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    AFCryptoUtility::cleanup();
    const QString pick = tree().entry(tree().addFile("0", "v.mp4"))->pickCode;
    platform::OptionalError error;
    bool done = false;
    // An empty share identifier takes the own road.
    manager()->getVideoPlayURL(pick, QStringLiteral(""), [&](const QVariantMap &, const platform::OptionalError &e) {
        error = e;
        done = true;
    });
    // There is no spinning here on purpose: the failure must reach the callback before the call
    // returns. The download call below is held to the same rule.
    ASSERT_TRUE(done);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is("AFFileOperation", -3));
    EXPECT_EQ(error->localizedDescription, "参数编码失败");
    platform::OptionalError addressError;
    // The node carries a pick code, so the call gets past the -1 refusal and fails at the encoding
    // step with -5.
    manager()->getFileDownloadURL(AFFileNode::fileNodeWithDictionary(QJsonObject{{"fid", "1"}, {"pc", pick}}),
                                  [&](const QString &, const QString &, const QList<platform::HTTPCookie> &, const QVariant &,
                                      const platform::OptionalError &e) { addressError = e; });
    ASSERT_TRUE(addressError);
    EXPECT_TRUE(addressError->is("AFFileOperationError", -5));
    // The empty request lists are the proof that neither call fell back to sending its parameters
    // unencoded.
    EXPECT_TRUE(requests("proapi", "/os_mac/video/play").isEmpty());
    EXPECT_TRUE(requests("proapi", "/os_mac/ufile/downurl").isEmpty());
}

} // namespace
