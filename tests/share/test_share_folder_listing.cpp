// The folder listing against the stand-in: a member's shared folder listed page by page, and the
// ends of paging that the service's own paging cannot show (repeated and failing pages).
#include "share/AFFamilyShareRules.h"
#include "share/AFShareFolderListing.h"
#include "model/AFServiceHosts.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_usershare.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kPath = QStringLiteral("/usershare/filelist");

// Googletest builds a new fixture for each test, so service, folders and scripted replies start
// afresh. The loops inside a test share one service and clear its request log where they count
// requests.
class ShareFolderListingTest : public testing::Test {
public:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
    // started service.
    void SetUp() override { ASSERT_TRUE(signedIn.start()); }

    // A member's shared folder of `count` files; its share identifier.
    QString memberFolder(int count)
    {
        auto &family = standin::familyShareStandin(signedIn.service);
        const auto drive = family.addMember(QStringLiteral("2002"), QStringLiteral("小明"));
        const QString folder = drive->addFolder(QStringLiteral("0"), QStringLiteral("假期照片"));
        // The padded number gives names such as p0000.jpg and p0001.jpg. No two are equal, which
        // the check for repeated entries depends on.
        for (int i = 0; i < count; ++i)
            drive->addFile(folder, QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0')), 100 + i);
        return family.shareItem(QStringLiteral("2002"), folder, 1700000000);
    }

    // Runs one listing to its end and returns its result. If none arrives in time the failure is
    // recorded and a default Result is returned, so the caller goes on to its own checks.
    AFShareFolderListing::Result list(const QString &shareID, qint64 pageSize = 30)
    {
        AFShareFolderListing::Options options;
        options.pageSize = pageSize;
        // The listing calls this once per page with the next offset, and the folder "0" stands for
        // the top of the share.
        options.address = [shareID](qint64 offset, qint64 limit) {
            return AFFamilyShareRules::folderListAddress(shareID, QStringLiteral("0"), offset, limit);
        };
        std::optional<AFShareFolderListing::Result> result;
        // The callback writes to a local by reference, so result is declared before the listing
        // and thus outlives it. The listing itself is held in a variable until the wait is over.
        const auto listing = AFShareFolderListing::start(options, [&result](const AFShareFolderListing::Result &r) { result = r; });
        EXPECT_TRUE(tests::spinUntil([&result] { return result.has_value(); }));
        return result.value_or(AFShareFolderListing::Result{});
    }

    tests::SignedInService signedIn;
};

TEST_F(ShareFolderListingTest, ListsEveryPageOfAMembersFolder)
{
    struct Case {
        int files;
        qint64 pageSize;
        qsizetype requests;
    };
    // 45 files in pages of 30 need offsets 0 and 30. A folder of exactly 30 must stop after one
    // request, although its page is full, and an empty folder still takes one request to find that
    // out.
    for (const Case &c : QList<Case>{{45, 30, 2}, {30, 30, 1}, {0, 30, 1}, {150, 100, 2}}) {
        SCOPED_TRACE(c.files);
        // The cases share one service, so without this the earlier cases' requests would be
        // counted again.
        signedIn.service.clearRequests();
        const QString shareID = memberFolder(c.files);
        const AFShareFolderListing::Result result = list(shareID, c.pageSize);
        EXPECT_EQ(result.kind, AFShareFolderListing::Result::Kind::Listed);
        ASSERT_EQ(result.entries.size(), c.files);
        const auto requests = signedIn.requests(kPath);
        ASSERT_EQ(requests.size(), c.requests);
        // Offsets must advance by the page size: for 150 files in pages of 100 they are 0 and 100.
        for (qsizetype i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests.at(i).query.queryItemValue(QStringLiteral("offset")), QString::number(i * c.pageSize));
            EXPECT_EQ(requests.at(i).query.queryItemValue(QStringLiteral("share_id")), shareID);
        }
        QStringList names;
        for (const QJsonValue &entry : result.entries)
            names << entry.toObject().value(QLatin1String("n")).toString();
        // A set drops duplicates, so equal sizes mean that no name came twice across the page
        // borders.
        EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()); // no entry twice
    }
}

TEST_F(ShareFolderListingTest, StopsAtARepeatedPage)
{
    QJsonArray page;
    for (int i = 0; i < 30; ++i)
        page.append(QJsonObject{{QStringLiteral("n"), QStringLiteral("x%1").arg(i)}});
    standin::ScriptedReply same;
    // The count of 1000 promises more than the 30 entries sent, so neither the count nor a short
    // page can end the paging. Only noticing that the second page equals the first can.
    same.body = QJsonDocument(QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("count"), 1000}, {QStringLiteral("data"), page}}).toJson();
    // The scripted reply must not be used up by the first request, since the second one has to
    // receive the same page.
    same.remaining = -1;
    signedIn.tree->script(kPath, same);
    AFShareFolderListing::Result result = list(QStringLiteral("fs1"));
    EXPECT_EQ(result.kind, AFShareFolderListing::Result::Kind::Listed);
    // The repeated page is fetched, hence two requests, but its entries are not added: 30, not 60.
    EXPECT_EQ(result.entries.size(), 30);
    EXPECT_EQ(signedIn.requests(kPath).size(), 2);
}

TEST_F(ShareFolderListingTest, FailsWhenALaterPageFails)
{
    const QString shareID = memberFolder(45);
    standin::ScriptedReply refusal;
    refusal.body = R"({"state": false, "error": "共享已取消"})";
    // The first request passes through to the real folder and yields 30 of the 45 files; the
    // refusal then meets the request for the remaining 15.
    refusal.passFirst = 1;
    signedIn.tree->script(kPath, refusal);
    const AFShareFolderListing::Result result = list(shareID);
    // A failure on a later page makes the whole listing fail, so a caller never takes the first
    // page for the complete folder. The refused reply is handed on, with the service's own message
    // in it.
    EXPECT_EQ(result.kind, AFShareFolderListing::Result::Kind::Refused);
    EXPECT_EQ(result.refusal.value(QLatin1String("error")).toString(), QStringLiteral("共享已取消"));
    EXPECT_EQ(signedIn.requests(kPath).size(), 2);
}

TEST_F(ShareFolderListingTest, OnlyTheSharedFolderAndWhatLiesInsideMayBeListed)
{
    auto &family = standin::familyShareStandin(signedIn.service);
    const auto drive = family.addMember(QStringLiteral("2002"), QStringLiteral("小明"));
    const QString shared = drive->addFolder(QStringLiteral("0"), QStringLiteral("共享"));
    const QString inner = drive->addFolder(shared, QStringLiteral("里面"));
    drive->addFile(inner, QStringLiteral("a.txt"), 3);
    const QString outside = drive->addFolder(QStringLiteral("0"), QStringLiteral("私人"));
    drive->addFile(outside, QStringLiteral("secret.txt"), 3);
    const QString shareID = family.shareItem(QStringLiteral("2002"), shared, 1);
    struct Case {
        QString cid;
        bool listed;
        qsizetype entries;
    };
    // "0" and the shared folder's own identifier both give its top level, whose one entry is the
    // inner folder. The outside folder belongs to the same member but lies beside the shared one,
    // so it is refused just like an unknown identifier.
    for (const Case &c : QList<Case>{{"0", true, 1}, {shared, true, 1}, {inner, true, 1}, {outside, false, 0}, {"999999", false, 0}}) {
        SCOPED_TRACE(c.cid.toStdString());
        AFShareFolderListing::Options options;
        // Capturing by reference is fine here because the wait below finishes the listing before c
        // leaves scope.
        options.address = [&](qint64 offset, qint64 limit) { return AFFamilyShareRules::folderListAddress(shareID, c.cid, offset, limit); };
        std::optional<AFShareFolderListing::Result> result;
        const auto listing = AFShareFolderListing::start(options, [&result](const AFShareFolderListing::Result &r) { result = r; });
        ASSERT_TRUE(tests::spinUntil([&result] { return result.has_value(); }));
        EXPECT_EQ(result->kind == AFShareFolderListing::Result::Kind::Listed, c.listed);
        EXPECT_EQ(result->entries.size(), c.entries);
    }
}

} // namespace

namespace {

// The signed-in user is member "1001", so the share code made for that member is the one this path
// accepts.
TEST_F(ShareFolderListingTest, OwnFamilyShareIsListedByItsIdentifierOnShareInfo)
{
    const QString folder = signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("我的相册"));
    for (int i = 0; i < 150; ++i)
        signedIn.tree->addFile(folder, QStringLiteral("a%1.jpg").arg(i, 3, 10, QLatin1Char('0')), 10);
    auto &family = standin::familyShareStandin(signedIn.service);
    const QString shareID = family.shareItem(QStringLiteral("1001"), folder, 1);
    // Another member's share is not the user's own: refused like an unknown code.
    const auto drive = family.addMember(QStringLiteral("2002"), QStringLiteral("小明"));
    const QString othersShare = family.shareItem(QStringLiteral("2002"), drive->addFolder(QStringLiteral("0"), QStringLiteral("x")), 1);
    struct Case {
        QString code;
        bool listed;
        qsizetype entries, requests;
    };
    // 150 files in pages of 100 take two requests. A refusal takes exactly one: it ends the
    // listing without another try.
    for (const Case &c : QList<Case>{{shareID, true, 150, 2}, {othersShare, false, 0, 1}, {"nosuch", false, 0, 1}}) {
        SCOPED_TRACE(c.code.toStdString());
        signedIn.service.clearRequests();
        AFShareFolderListing::Options options;
        options.pageSize = 100;
        options.address = [&c](qint64 offset, qint64 limit) {
            // arg() fills the lowest-numbered marker left, so code, offset and limit have to be
            // given in this order.
            return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/share/shareinfo?share_code=%1&offset=%2&limit=%3")
                                                                             .arg(c.code)
                                                                             .arg(offset)
                                                                             .arg(limit));
        };
        std::optional<AFShareFolderListing::Result> result;
        const auto listing = AFShareFolderListing::start(options, [&result](const AFShareFolderListing::Result &r) { result = r; });
        ASSERT_TRUE(tests::spinUntil([&result] { return result.has_value(); }));
        EXPECT_EQ(result->kind == AFShareFolderListing::Result::Kind::Listed, c.listed);
        EXPECT_EQ(result->entries.size(), c.entries);
        EXPECT_EQ(signedIn.requests(QStringLiteral("/share/shareinfo")).size(), c.requests);
    }
}

} // namespace
