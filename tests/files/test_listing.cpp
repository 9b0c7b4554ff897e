#include "tests/files/files_test_support.h"

#include "app/AFDataCenter.h"
#include "model/AFFileConstants.h"
#include "files/AFFileOperationManager_p.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"

#include <QUrlQuery>

using filestest::FilesServiceTest;
using filestest::ListResult;
using filestest::names;

namespace {

// Turns the manager's callback calls into plain calls that return a ListResult. The helpers wait
// by running the main loop rather than by blocking, because the replies are delivered on the main
// thread and a blocked main thread would never see them.
class ListingTest : public FilesServiceTest {
protected:
    // `patience`: how long the reply may take (a listing of 200,000 entries takes seconds to read
    // under the thread sanitizer on a busy machine).
    ListResult list(const QString &folder, qint64 page, qint64 limit, const QString &sort, bool ascending, qint64 filter,
                    std::chrono::milliseconds patience = std::chrono::seconds(10))
    {
        // The callback holds its own share of the result, so a reply that comes after the wait has
        // given up still writes into a live object and not into a finished stack frame.
        auto r = std::make_shared<ListResult>();
        manager()->getFileListInDirectory(folder, page, limit, sort, ascending, filter,
                                          [r](const AFFileNodeList &files, qint64 count, const platform::OptionalError &e) {
                                              r->onMain = platform::isMainThread();
                                              r->files = files;
                                              r->count = count;
                                              r->error = e;
                                              r->done = true;
                                          });
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. After a timeout the test goes on with a result whose fields the callback has not
        // filled.
        EXPECT_TRUE(tests::spinUntil([&] { return r->done; }, patience));
        return *r;
    }
    // Takes no filter, unlike list(), and also returns the breadcrumb in `path`. The defaults ask
    // for the first 50 entries by ascending name, so a test names just the arguments it is about.
    ListResult listWithPath(const QString &folder, qint64 page = 0, qint64 limit = 50,
                            const QString &sort = QStringLiteral("file_name"), bool ascending = true)
    {
        auto r = std::make_shared<ListResult>();
        manager()->getFileListWithPathInDirectory(
            folder, page, limit, sort, ascending,
            [r](const AFFileNodeList &files, const AFFileNodeList &path, qint64 count, const platform::OptionalError &e) {
                r->onMain = platform::isMainThread();
                r->files = files;
                r->path = path;
                r->count = count;
                r->error = e;
                r->done = true;
            });
        // Large listings are parsed on a worker: under the sanitizer on a busy machine that takes
        // longer than the usual wait.
        EXPECT_TRUE(tests::spinUntil([&] { return r->done; }, std::chrono::seconds(60)));
        return *r;
    }
    // Leaves `onMain` and `path` of the result untouched, so a test must not draw conclusions from
    // them after a search.
    ListResult search(const QString &keyword, const QString &folder, qint64 page, qint64 limit)
    {
        auto r = std::make_shared<ListResult>();
        manager()->searchFilesWithKeyword(keyword, folder, page, limit,
                                          [r](const AFFileNodeList &files, qint64 count, const platform::OptionalError &e) {
                                              r->files = files;
                                              r->count = count;
                                              r->error = e;
                                              r->done = true;
                                          });
        // Large listings are parsed on a worker: under the sanitizer on a busy machine that takes
        // longer than the usual wait.
        EXPECT_TRUE(tests::spinUntil([&] { return r->done; }, std::chrono::seconds(60)));
        return *r;
    }
    // Gives a null string when no such request was recorded. The comparison in the test then fails
    // with a readable message, where last() on an empty list would stop the whole run.
    QString lastQuery(const QString &role, const QString &path)
    {
        const auto list = requests(role, path);
        return list.isEmpty() ? QString() : rawQuery(list.last());
    }
    // Replaces the reply's body but not the request: the manager still sends its usual query,
    // which is recorded as for a reply made from the tree.
    void scriptListing(const QByteArray &body, const QString &path = QStringLiteral("/files"))
    {
        tree().script(path, standin::ScriptedReply{200, body, {}, 1});
    }
};

TEST_F(ListingTest, PageQueryOrderOffsetsSortAndFilters)
{
    // The offset is page times limit: page 2 with limit 50 gives offset=100. A limit of 0 or -5 is
    // sent as 100, and page -1 gives offset 0. Filter 100 becomes star=1 and filter 3 becomes
    // type=3, while 0 and -4 add no filter parameter.
    const struct {
        qint64 page, limit;
        const char *sort;
        bool ascending;
        qint64 filter;
        const char *query;
    } cases[] = {
        {2, 50, "file_name", true, 0,
         "user_id=42&show_dir=1&limit=50&offset=100&aid=1&cid=0&asc=1&o=file_name&record_open_time=1&custom_order=1"},
        {0, 0, "file_size", false, 0,
         "user_id=42&show_dir=1&limit=100&offset=0&aid=1&cid=0&asc=0&o=file_size&record_open_time=1&custom_order=1"},
        {-1, -5, nullptr, true, 100,
         "user_id=42&show_dir=1&limit=100&offset=0&aid=1&cid=0&asc=1&o=file_name&record_open_time=1&star=1&custom_order=1"},
        {1, 20, "", true, 3,
         "user_id=42&show_dir=1&limit=20&offset=20&aid=1&cid=0&asc=1&o=&record_open_time=1&type=3&custom_order=0"},
        {1, 20, "user_ptime", true, -4,
         "user_id=42&show_dir=1&limit=20&offset=20&aid=1&cid=0&asc=1&o=user_ptime&record_open_time=1&custom_order=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        // A null sort and an empty sort are different inputs. The null one is sent as o=file_name,
        // the empty one as a bare "o=", so the table's nullptr must become a null QString and not
        // an empty one.
        const ListResult r = list(QString(), c.page, c.limit, c.sort ? QString::fromUtf8(c.sort) : QString(), c.ascending, c.filter);
        EXPECT_FALSE(r.error);
        EXPECT_TRUE(r.onMain);
        // Compares the raw query text, so the order of the parameters is fixed by this test along
        // with their values. The null folder passed above appears as cid=0.
        EXPECT_EQ(lastQuery("webapi", "/files"), QString::fromUtf8(c.query));
    }
    // The signed-in user has to appear in the cookie as well as in user_id=42 of the query.
    const auto sent = requests("webapi", "/files").last();
    EXPECT_TRUE(sent.header("cookie").contains("UID=42_a1")) << sent.header("cookie").toStdString();
}

// Checks sorting, the starred filter and paging on a small tree with one folder, three visible
// files and one hidden file.
TEST_F(ListingTest, ListsTheTreeWithSortingFiltersAndCounts)
{
    const QString docs = tree().addFolder("0", "Docs");
    tree().addFile("0", "b.txt", 20);
    const QString star = tree().addFile("0", "a.jpg", 10);
    tree().update(star, [](standin::RemoteEntry &e) { e.starred = true; });
    tree().addFile("0", "c.mp4", 30);
    tree().addFile("0", "secret.txt", 5, QString(), true);

    ListResult r = list("0", 0, 50, "file_size", false, 0);
    ASSERT_FALSE(r.error);
    // By descending size the files come as 30, 20 and 10 bytes, with the folder ahead of them. The
    // count of 4 takes in the folder and leaves out secret.txt, which was added as hidden.
    EXPECT_EQ(names(r.files), (QStringList{"Docs", "c.mp4", "b.txt", "a.jpg"}));
    EXPECT_EQ(r.count, 4);
    EXPECT_TRUE(r.files[0]->isDirectory());
    EXPECT_EQ(r.files[0]->fileID(), docs);
    EXPECT_EQ(r.files[1]->fileType(), 3);
    EXPECT_EQ(r.files[3]->sha1().size(), 40);
    EXPECT_TRUE(r.files[3]->isStarred());

    r = list("0", 0, 50, "file_name", true, AFFilterTypeStarred);
    EXPECT_EQ(names(r.files), QStringList{"a.jpg"});
    // By ascending name the order is Docs, a.jpg, b.txt, c.mp4. Page 1 with two entries per page
    // therefore starts at offset 2 and holds the last two, while the count stays the total of 4
    // and not the size of the page.
    r = list("0", 1, 2, "file_name", true, 0);
    EXPECT_EQ(names(r.files), (QStringList{"b.txt", "c.mp4"}));
    EXPECT_EQ(r.count, 4);
}

TEST_F(ListingTest, ReplyErrorsMapToTheirCodes)
{
    // The service's own error text wins when there is one, otherwise a general text is used. An
    // errno sent as the text "5" counts as an error too. A top-level array gives an empty list
    // without an error, and in the last row the bare 5 is skipped, which leaves two records.
    const struct {
        const char *body;
        int code;          // 0: no error
        const char *text;
        int nodes;
    } cases[] = {
        {"", 1002, "响应数据为空", 0},
        {R"({"errno":20001,"error":"目录不存在"})", 1002, "目录不存在", 0},
        {R"({"errno":"5"})", 1002, "获取文件列表失败", 0},
        {R"({"errno":0,"data":{"a":1}})", 1002, "文件列表数据格式错误", 0},
        {R"([1,2,3])", 0, "", 0},
        {R"({"errno":0,"data":[{"fid":"1","n":"x"},5,{"fid":"2","n":"y"}],"count":"7"})", 0, "", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        scriptListing(QByteArray(c.body));
        const ListResult r = list("0", 0, 50, "file_name", true, 0);
        if (c.code) {
            // Must stop here when there is no error, because the next lines read through the
            // optional.
            ASSERT_TRUE(r.error);
            EXPECT_TRUE(r.error->is(AFErrorDomain, c.code));
            EXPECT_EQ(r.error->localizedDescription, QString::fromUtf8(c.text));
        } else {
            EXPECT_FALSE(r.error);
        }
        EXPECT_EQ(r.files.size(), c.nodes);
    }
    // A listing past the entry ceiling is refused whole, not turned into records.
    for (const qsizetype entries : {AFFileOperationManager::kMaxListingEntries, AFFileOperationManager::kMaxListingEntries + 1}) {
        SCOPED_TRACE(entries);
        // The first entry is written here and the loop starts at 1, so the array ends up with
        // exactly `entries` objects. An empty object is enough, since it still becomes a record.
        QByteArray data = "{}";
        for (qsizetype i = 1; i < entries; ++i)
            data += ",{}";
        scriptListing(R"({"errno":0,"data":[)" + data + "]}");
        const ListResult r = list("0", 0, 50, "file_name", true, 0, std::chrono::minutes(2));
        if (entries > AFFileOperationManager::kMaxListingEntries) {
            ASSERT_TRUE(r.error);
            EXPECT_TRUE(r.error->is(AFErrorDomain, 1002));
            EXPECT_EQ(r.error->localizedDescription, "文件列表超过200000项，已停止读取");
        } else {
            EXPECT_FALSE(r.error);
            EXPECT_EQ(r.files.size(), entries);
        }
    }
    // A body that isn't JSON is reported under another domain than the AFErrorDomain of the cases
    // above, so a caller that tests for the domain has to expect both.
    scriptListing("not json");
    ListResult r = list("0", 0, 50, "file_name", true, 0);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, "NSCocoaErrorDomain");

    // (another page: the request client's URL cache answers an identical address's server error
    // with the earlier reply it stored)
    tree().script("/files", standin::ScriptedReply{500, "{}", {}, 1});
    // Page 3 makes this request carry offset=150 where the earlier ones had offset=0, which is
    // what gives it an address of its own.
    r = list("0", 3, 50, "file_name", true, 0);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->is(AFErrorDomain, 1002));
    EXPECT_EQ(r.error->localizedDescription, "服务器错误: 500");

    // Counted before signing out, so that the comparison at the end shows that neither listing
    // call sent a request: the missing user is noticed before anything goes to the service.
    const int before = requests("webapi", "/files").size();
    signOut();
    r = list("0", 0, 50, "file_name", true, 0);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->is(AFErrorDomain, 1003));
    EXPECT_EQ(r.error->localizedDescription, "用户未登录");
    EXPECT_FALSE(listWithPath("0").error->localizedDescription.isEmpty());
    EXPECT_EQ(search("a", "0", 0, 10).error->code, 1003);
    EXPECT_EQ(requests("webapi", "/files").size(), before);
}

// Follows one folder two levels down, first with hidden mode off and then with it on, and checks
// the query, the entries and the breadcrumb.
TEST_F(ListingTest, BreadcrumbListingQueryHiddenModeAndPath)
{
    const QString a = tree().addFolder("0", "A");
    const QString b = tree().addFolder(a, "B");
    tree().addFile(b, "shown.txt");
    tree().addFile(b, "hidden.txt", 1, QString(), true);

    ListResult r = listWithPath(b, 2, 50, "user_utime", false);
    ASSERT_FALSE(r.error);
    // This query differs from the one of list(): it has no user_id, starts with aid and adds
    // format=json. Page 2 of 50 again gives offset=100.
    EXPECT_EQ(lastQuery("webapi", "/files"), QStringLiteral("aid=1&cid=%1&show_dir=1&limit=50&offset=100&asc=0&o=user_utime"
                                                            "&record_open_time=1&format=json&custom_order=1")
                                                 .arg(b));
    // The page asked for lies past the end of the folder, yet the count is still the total of
    // visible files, here 1.
    EXPECT_EQ(r.count, 1);
    r = listWithPath(b);
    EXPECT_EQ(names(r.files), QStringList{"shown.txt"});
    // The root of the breadcrumb (cid 0 as a number, named 文件) is called 根目录.
    EXPECT_EQ(names(r.path), (QStringList{"根目录", "A", "B"}));
    EXPECT_EQ(r.path[0]->fileID(), "0");
    EXPECT_EQ(r.path[2]->fileID(), b);
    for (const auto &crumb : r.path)
        EXPECT_TRUE(crumb->isDirectory());

    // The mode is held by the shared data center and not passed as an argument, so it affects the
    // breadcrumb listings made from here on. It adds hidden=1 to the query, and hidden.txt then
    // shows up beside shown.txt.
    AFDataCenter::sharedDataCenter()->setIsHiddenModeEnabled(true);
    r = listWithPath(b, 0, 0, QString(), true);
    EXPECT_EQ(lastQuery("webapi", "/files"),
              QStringLiteral("aid=1&cid=%1&show_dir=1&limit=100&offset=0&asc=1&o=file_name&record_open_time=1"
                             "&format=json&hidden=1&custom_order=1")
                  .arg(b));
    EXPECT_EQ(names(r.files), (QStringList{"hidden.txt", "shown.txt"}));
    // The page listing never sends hidden=1.
    list(b, 0, 10, "file_name", true, 0);
    EXPECT_FALSE(lastQuery("webapi", "/files").contains("hidden"));
}

TEST_F(ListingTest, BreadcrumbEntriesAndCloudDownloadFolder)
{
    // Of the six path entries three survive: 0, "5" and 7. The one with an array as cid, the one
    // without a name and the bare text are dropped. In the data both entries have the same name,
    // but the first is a folder and the second a file, so the remembered ID is 77.
    scriptListing(R"({"errno":0,"count":2,"data":[{"cid":"77","n":"云下载","fc":"0"},{"fid":"78","n":"云下载"}],
        "path":[{"cid":0,"name":"文件"},{"cid":"5","name":"x"},{"cid":[1],"name":"skip"},{"cid":"6"},{"cid":7,"name":"n7"},"junk"]})");
    ListResult r = listWithPath("0");
    ASSERT_FALSE(r.error);
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->cloudDownloadDirectoryID(), "77");
    EXPECT_EQ(names(r.path), (QStringList{"根目录", "x", "n7"}));
    EXPECT_EQ(r.path[2]->fileID(), "7");

    // Clears the ID found above. Otherwise the checks for an empty ID below would meet the old 77
    // and say nothing about the listings they follow.
    AFDataCenter::sharedDataCenter()->setCloudDownloadDirectoryID(QString());
    // The entry would qualify as a folder, but the listing is of folder 5 and not of the root, so
    // no ID is stored. A path that is an object instead of an array gives an empty breadcrumb.
    scriptListing(R"({"errno":0,"data":[{"cid":"88","n":"云下载","fc":"0"}],"path":{"not":"array"}})");
    r = listWithPath("5");
    EXPECT_TRUE(AFDataCenter::sharedDataCenter()->cloudDownloadDirectoryID().isEmpty());
    EXPECT_TRUE(r.path.isEmpty());

    // Only a folder counts, and only while listing the root.
    scriptListing(R"({"errno":0,"data":[{"fid":"99","n":"云下载"}]})");
    listWithPath("0");
    EXPECT_TRUE(AFDataCenter::sharedDataCenter()->cloudDownloadDirectoryID().isEmpty());
}

// When the first listing request is answered with number 20130827, the manager repeats the listing
// at another address. The test counts the requests to that address throughout, so its steps depend
// on their order.
TEST_F(ListingTest, NaturalSortFallbackOnErrnoAndErrNo)
{
    const QString big = tree().addFolder("0", "Big");
    tree().addFile(big, "file10.txt");
    tree().addFile(big, "file2.txt");

    // The service asks for the natural-sort listing by errno ...
    tree().setNatSortOnly(big, true);
    ListResult r = listWithPath(big, 1, 1, "file_name", true);
    ASSERT_FALSE(r.error);
    // The repeated request keeps folder, page, limit and sort of the first one but carries neither
    // record_open_time nor custom_order. Page 1 with limit 1 gives offset=1, so one of the two
    // files comes back while the count is 2.
    EXPECT_EQ(lastQuery("listing", "/natsort/files.php"),
              QStringLiteral("aid=1&cid=%1&show_dir=1&limit=1&offset=1&asc=1&o=file_name&format=json").arg(big));
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.files.size(), 1);
    EXPECT_EQ(names(r.path).last(), "Big");
    const auto fallback = requests("listing", "/natsort/files.php").last();
    EXPECT_TRUE(fallback.header("cookie").contains("UID=42_a1"));

    // ... or by errNo beside an errno of 0.
    scriptListing(R"({"errno":0,"errNo":20130827})");
    r = listWithPath(big);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(requests("listing", "/natsort/files.php").size(), 2);
    EXPECT_EQ(r.files.size(), 2);

    // The fallback's own error number is not examined, and there is no second fallback.
    tree().script("/natsort/files.php", standin::ScriptedReply{200, R"({"errno":20130827,"data":[{"fid":"1","n":"q"}]})", {}, 1});
    r = listWithPath(big);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(names(r.files), QStringList{"q"});
    EXPECT_EQ(requests("listing", "/natsort/files.php").size(), 3);

    // The shape of the fallback's data is still checked: a text in place of the array is a format
    // error, while a top-level array gives an empty list without an error, as with list().
    tree().script("/natsort/files.php", standin::ScriptedReply{200, R"({"data":"x"})", {}, 1});
    r = listWithPath(big);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->localizedDescription, "文件列表数据格式错误");
    tree().script("/natsort/files.php", standin::ScriptedReply{200, R"([])", {}, 1});
    r = listWithPath(big);
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(r.files.isEmpty());

    // Another error number fails without a fallback.
    scriptListing(R"({"errno":0,"errNo":"990"})");
    r = listWithPath(big);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->localizedDescription, "获取文件列表失败");
    // Three requests were counted before, and the two scripted replies after that make five. The
    // reply with errNo "990" added none, which shows that it didn't start a fallback.
    EXPECT_EQ(requests("listing", "/natsort/files.php").size(), 5);
}

// Needs no fixture, since both functions are static and work on their arguments alone.
TEST(ListingPagingTest, PageSizeOfZeroOrLessIsTheDefault)
{
    EXPECT_EQ(AFFileOperationManager::effectivePageSize(0), 50);
    EXPECT_EQ(AFFileOperationManager::effectivePageSize(-3), 50);
    EXPECT_EQ(AFFileOperationManager::effectivePageSize(20), 20);
    // The division rounds up: 101 entries at 50 per page need 3 pages. An empty listing still has
    // one page, and a page size of 0 or -1 is taken as 50 first, so 120 entries also give 3.
    EXPECT_EQ(AFFileOperationManager::totalPages(101, 50), 3);
    EXPECT_EQ(AFFileOperationManager::totalPages(0, 50), 1);
    EXPECT_EQ(AFFileOperationManager::totalPages(120, 0), 3);
    EXPECT_EQ(AFFileOperationManager::totalPages(120, -1), 3);
}

// Gives the search tests a suite name of their own while they keep the helpers of ListingTest.
class SearchTest : public ListingTest {};

TEST_F(SearchTest, KeywordsReachTheServiceAsTyped)
{
    const QString folder = tree().addFolder("0", "Work");
    tree().addFile(folder, "a b&c+d=e%f.txt");
    tree().addFile(folder, "other.txt");
    // Matches the keyword as well but lies outside the folder searched, so the single hit below
    // shows that the search is limited to that folder.
    tree().addFile("0", "a b&c+d=e%f outside.txt");
    const QString keyword = QStringLiteral("a b&c+d=e%f");
    const ListResult r = search(keyword, folder, 0, 0);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(names(r.files), QStringList{"a b&c+d=e%f.txt"});
    EXPECT_EQ(r.count, 1);
    const auto sent = requests("proapi", "/os_mac/ufile/search").last();
    EXPECT_EQ(sent.queryValue("search_value"), keyword);
    // The characters with a meaning in a query must be escaped: & would end the value and a plain
    // + may be read as a space. Space, &, +, = and % are sent as %20, %26, %2B, %3D and %25. The
    // limit of 0 goes out as 100.
    EXPECT_EQ(rawQuery(sent), QStringLiteral("user_id=42&offset=0&limit=100&cid=%1&search_value=a%20b%26c%2Bd%3De%25f").arg(folder));

    search("中文 x", QString(), 3, 10);
    EXPECT_EQ(rawQuery(requests("proapi", "/os_mac/ufile/search").last()),
              "user_id=42&offset=30&limit=10&cid=0&search_value=%E4%B8%AD%E6%96%87%20x");

    // An empty keyword is answered with an argument error, 1004, unlike the 1002 used for bad
    // replies.
    ListResult empty = search(QString(), "0", 0, 10);
    ASSERT_TRUE(empty.error);
    EXPECT_TRUE(empty.error->is(AFErrorDomain, 1004));
    EXPECT_EQ(empty.error->localizedDescription, "搜索关键词不能为空");
}

TEST_F(SearchTest, ReplyShapes)
{
    // Differs from a listing in one point: data that is an object gives no records but no error
    // either, and the count of 3 is still passed on. A reply without errno counts as a success,
    // and a count sent as the text "9" is read as 9.
    const struct {
        const char *body;
        int code;
        const char *text;
        int nodes;
        qint64 count;
    } cases[] = {
        {"", 1002, "搜索响应数据为空", 0, 0},
        {R"({"errno":1,"error":"太频繁"})", 1002, "太频繁", 0, 0},
        {R"({"errno":1})", 1002, "搜索失败", 0, 0},
        {R"({"errno":0,"data":{"a":1},"count":3})", 0, "", 0, 3},
        {R"({"data":[{"fid":"1","n":"x"}],"count":"9"})", 0, "", 1, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        tree().script("/os_mac/ufile/search", standin::ScriptedReply{200, QByteArray(c.body), {}, 1});
        const ListResult r = search("x", "0", 0, 10);
        // The table uses 0 for "no error", so a missing error is turned into 0 before comparing.
        EXPECT_EQ(r.error ? r.error->code : 0, c.code);
        if (r.error) {
            EXPECT_EQ(r.error->localizedDescription, QString::fromUtf8(c.text));
        }
        EXPECT_EQ(r.files.size(), c.nodes);
        EXPECT_EQ(r.count, c.count);
    }
}

TEST_F(SearchTest, OlderSearchFileInfoAndFolderSize)
{
    const QString folder = tree().addFolder("0", "Sub");
    const QString file = tree().addFile(folder, "report+1.pdf", 300);
    tree().addFile(folder, "more.pdf", 200);

    // One flag serves the three calls below. It has to be set back to false before each of them,
    // or the wait would end at once on the previous call's result.
    bool done = false;
    AFFileNodeList found;
    manager()->searchFilesWithKeyword("report+1", QString(), [&](const AFFileNodeList &files, const platform::OptionalError &e) {
        EXPECT_FALSE(e);
        found = files;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(names(found), QStringList{"report+1.pdf"});
    // This overload, whose callback has no count, asks a different address than search() does. It
    // sends a fixed limit of 100 and, with a null second argument, no cid.
    auto sent = requests("proapi", "/files/search").last();
    EXPECT_EQ(sent.queryValue("search_value"), "report+1");
    EXPECT_EQ(sent.queryValue("limit"), "100");
    EXPECT_FALSE(sent.query.hasQueryItem("cid"));

    QVariant info;
    done = false;
    // The node is given the name "x" on purpose: the name checked below can then only have come
    // from the reply.
    manager()->getFileInfo(AFFileNode::create(file, folder, "x"), [&](const QVariant &data, const platform::OptionalError &e) {
        EXPECT_FALSE(e);
        info = data;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(info.toMap().value("n"), "report+1.pdf");

    // Starts from values that no folder can have, so a callback that left them alone would be
    // noticed. The expected 500 is 300 plus 200 bytes over two files.
    qint64 size = -1, count = -1;
    done = false;
    manager()->getFolderSize(AFFileNode::create(folder, "0", "Sub", true), [&](qint64 s, qint64 c, const platform::OptionalError &e) {
        EXPECT_FALSE(e);
        size = s;
        count = c;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_EQ(size, 500);
    EXPECT_EQ(count, 2);

    // Refused arguments report at once, on the calling thread.
    platform::OptionalError refused;
    // The node is a file, so the call is refused. No wait is needed, as the callback has run by
    // the time the call returns.
    manager()->getFolderSize(AFFileNode::create(file, folder, "x"), [&](qint64, qint64, const platform::OptionalError &e) { refused = e; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->localizedDescription, "参数无效或不是文件夹");
    // Cleared so that the error of the folder size call can't pass for the one expected from the
    // next call.
    refused.reset();
    manager()->getFileInfo(nullptr, [&](const QVariant &, const platform::OptionalError &e) { refused = e; });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(AFErrorDomain, 1004));
}

} // namespace

// A long listing is read off the main thread and still delivered there, whole and in order.
TEST_F(ListingTest, LargeListingsAreParsedOffTheMainThreadAndDeliveredOnIt)
{
    const QString folder = tree().addFolder("0", "Many");
    constexpr int kEntries = 5000;
    // The numbers are padded to five digits so that order by name equals order of creation: f00002
    // comes before f00010, while f2 would come after f10. The first and last names checked below
    // rely on this.
    for (int i = 0; i < kEntries; ++i)
        tree().addFile(folder, QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0')), i);
    const ListResult r = list(folder, 0, kEntries, "file_name", true, 0);
    ASSERT_FALSE(r.error);
    EXPECT_TRUE(r.onMain);
    ASSERT_EQ(r.files.size(), kEntries);
    EXPECT_EQ(r.files.first()->fileName(), "f00000.txt");
    EXPECT_EQ(r.files.last()->fileName(), "f04999.txt");
    const ListResult withPath = listWithPath(folder, 0, kEntries);
    ASSERT_FALSE(withPath.error);
    EXPECT_TRUE(withPath.onMain);
    EXPECT_EQ(withPath.files.size(), kEntries);
}

TEST(ReplyParsing, LargeRepliesAreParsedOffTheMainThread)
{
    // One size is below the threshold and one just above it. The size is merely a number handed to
    // parseOffMain, so no large text has to be built.
    for (const qsizetype size : {qsizetype(100), affiles::kOffMainParseThreshold + 1}) {
        SCOPED_TRACE(size);
        // The flags start at the values that would be wrong for a large reply, so that case passes
        // only if both functions really ran and on the right threads.
        bool parsedOnMain = true;
        bool deliveredOnMain = false;
        bool delivered = false;
        affiles::parseOffMain<int>(
            size,
            [&] {
                parsedOnMain = platform::isMainThread();
                return 7;
            },
            [&](int value) {
                deliveredOnMain = platform::isMainThread();
                // The 7 returned by the first function must arrive in the second one. With any
                // other value the flag stays false and the wait fails.
                delivered = value == 7;
            });
        ASSERT_TRUE(tests::spinUntil([&] { return delivered; }));
        // At or below the threshold the parsing stays on the main thread, above it it moves away.
        // The result is delivered on the main thread in both cases.
        EXPECT_EQ(parsedOnMain, size <= affiles::kOffMainParseThreshold);
        EXPECT_TRUE(deliveredOnMain);
    }
}

