// The recent-uploads, local-downloads and recent-receives pages go with their window: made on
// first use and never shown, or shown with their replies still on the way.
#include "tests/transferpages/transfer_pages_fixture.h"

#include "transferpages/AFReceivePage.h"

namespace transferpagestest {
namespace {

class ListPagesLifetimeTest : public TransferPagesTest {};

TEST_F(ListPagesLifetimeTest, PagesGoWithTheWindowWhileTheirRepliesAreOnTheirWay)
{
    history().addRecord(kUserID, {{QStringLiteral("file_name"), QStringLiteral("kept.txt")}});
    const struct {
        const char *name;
        bool showFirst; // each page shown, the list replies held back by the stand-in
    } cases[] = {{"pages shown, their replies late", true}, {"pages made and never shown", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        QPointer<AFUploadListPage> uploads = &uploadList();
        QPointer<AFLocalDownloadsPage> downloads = &localDownloads();
        QPointer<AFReceivePage> receives = &window->page<AFReceivePage>();
        EXPECT_EQ(uploads->parent(), window.get());
        if (c.showFirst) {
            history().delayListReply(0, 300ms);
            tree().script(QStringLiteral("/os_mac/history/receive_list"),
                          {200, QByteArray(R"({"state":true,"data":{"count":1,"list":[]}})"), {}, 1, 300ms});
            const int before = int(historyRequests(QStringLiteral("/history/list")).size());
            window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近上传"));
            ASSERT_TRUE(tests::spinUntil([&] { return historyRequests(QStringLiteral("/history/list")).size() > before; }));
            window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("已下本地"));
            window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近接收"));
            ASSERT_TRUE(tests::spinUntil(
                [&] { return !requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/history/receive_list")).isEmpty(); }));
        }
        // Sign-out drops the window.
        window.reset();
        EXPECT_FALSE(uploads) << "the pages go with their window";
        EXPECT_FALSE(downloads);
        EXPECT_FALSE(receives);
        // The late replies find nobody and change nothing.
        tests::spinFor(c.showFirst ? 500ms : 20ms);
        EXPECT_EQ(history().records(kUserID).size(), 1);
    }
}

} // namespace
} // namespace transferpagestest
