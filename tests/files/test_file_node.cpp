/*
 * Covers the life of AFFileNode records outside the list screen: archiving them, and keeping them
 * in the file service. The archive test sends a nested list through an encode and a decode limited
 * to named classes, then repeats the decode without the record class. The service tests fill the
 * cache by folder and read it back by folder, by identifier and through the asynchronous call for
 * the user's files. They use the shared service, so their fixture returns to fresh state before
 * and after each test.
 */
#include "model/AFConstants.h"
#include "app/AFFeatureFlagManager.h"
#include "model/AFFileNode.h"
#include "files/AFFileServiceImpl.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

namespace {

using NodeList = AFFileService::NodeList;

TEST(FileNodeArchiveTest, ListsOfRecordsRoundTripWithSecureDecoding)
{
    // The decoder has to find the class by its archived name, so it is registered before anything
    // is decoded.
    AFFileNode::registerCodableClass();
    const QVariantList list = {
        QVariant::fromValue(platform::CodablePtr(AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("文件夹"), true))),
        QVariant::fromValue(platform::CodablePtr(AFFileNode::create(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral(".hidden")))),
    };
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(QVariant(QVariantMap{{QStringLiteral("0"), list}}), &error);
    ASSERT_FALSE(error.has_value());

    // The allowed list names the containers and strings as well as the record class, since the
    // value is a dictionary holding an array of records.
    const QVariant back = platform::unarchivedValue(
        data, {QStringLiteral("NSDictionary"), QStringLiteral("NSArray"), QStringLiteral("NSString"), QStringLiteral("AFFileNode")},
        &error);
    ASSERT_FALSE(error.has_value());
    const QVariantList items = back.toMap().value(QStringLiteral("0")).toList();
    ASSERT_EQ(items.size(), 2);
    // Decoded objects come back as the general CodablePtr. The cast gives null for another class,
    // which the ASSERT_TRUE below catches before the fields are read.
    const auto first = std::dynamic_pointer_cast<AFFileNode>(items[0].value<platform::CodablePtr>());
    const auto second = std::dynamic_pointer_cast<AFFileNode>(items[1].value<platform::CodablePtr>());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fileID(), QStringLiteral("1"));
    EXPECT_EQ(first->parentID(), QStringLiteral("0"));
    EXPECT_EQ(first->fileName(), QStringLiteral("文件夹"));
    EXPECT_TRUE(first->isDirectory());
    EXPECT_EQ(second->fileName(), QStringLiteral(".hidden"));
    EXPECT_FALSE(second->isDirectory());

    // A decode that does not allow the record class fails as a whole.
    error.reset();
    // The same bytes are used again without AFFileNode in the list. The result must be null as a
    // whole, not a list with its records left out.
    const QVariant refused =
        platform::unarchivedValue(data, {QStringLiteral("NSDictionary"), QStringLiteral("NSArray"), QStringLiteral("NSString")}, &error);
    EXPECT_TRUE(refused.isNull());
    EXPECT_TRUE(error.has_value());
}

class FileNodeFileServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        service = AFFileServiceImpl::sharedService();
    }
    void TearDown() override { tests::startFromFreshInstall(); }
    std::shared_ptr<AFFileServiceImpl> service;

    struct Result {
        bool done = false;
        bool onMain = false;
        NodeList files;
        std::optional<platform::Error> error;
    };
    // Turns the asynchronous call into a blocking one by spinning the main loop. The result is
    // shared with the completion block, so a completion that comes after a timeout still writes to
    // live memory and not to a finished stack frame.
    Result userFiles()
    {
        auto result = std::make_shared<Result>();
        service->getUserFilesWithCompletion([result](const NodeList &files, std::optional<platform::Error> error) {
            result->done = true;
            result->onMain = platform::isMainThread();
            result->files = files;
            result->error = error;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return result->done; }));
        return *result;
    }
};

TEST_F(FileNodeFileServiceTest, UserFilesAreTheCloudDownloadFolderOrTheRoot)
{
    const auto rootFile = AFFileNode::create(QStringLiteral("r"), QStringLiteral("0"), QStringLiteral("root"));
    const auto cloudFile = AFFileNode::create(QStringLiteral("c"), QStringLiteral("cloud"), QStringLiteral("cloud"));
    // Fills the cache for two folders; the calls below are answered from these lists.
    service->updateFiles({rootFile}, QStringLiteral("0"));
    service->updateFiles({cloudFile}, QStringLiteral("cloud"));

    tests::LogCapture log;
    Result result = userFiles();
    EXPECT_TRUE(result.onMain);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.files, NodeList{rootFile});
    EXPECT_TRUE(log.contains(QStringLiteral("📁 AFFileService: 获取用户文件完成，共 1 个文件")));

    // Once a cloud folder is set it replaces the root, even if nothing is cached for it: the
    // result is then empty and does not fall back to the root file.
    service->setCloudDownloadDirectoryID(QStringLiteral("cloud"));
    EXPECT_EQ(userFiles().files, NodeList{cloudFile});
    service->setCloudDownloadDirectoryID(QStringLiteral("nothing-cached"));
    EXPECT_TRUE(userFiles().files.isEmpty());
    service->getUserFilesWithCompletion(nullptr); // no completion is fine
    // The log line is the one sign that the call without a completion has finished. Three calls
    // through userFiles() and this one make 4.
    ASSERT_TRUE(tests::spinUntil([&] { return log.count(QStringLiteral("📁 AFFileService: 获取用户文件完成")) == 4; }));
}

TEST_F(FileNodeFileServiceTest, IndexFollowsTheFolderLists)
{
    const auto a = AFFileNode::create(QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("a"));
    const auto b = AFFileNode::create(QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("b"));
    // The same two updates run with the flag on and off. The second list leaves out a: the folder
    // list shrinks to b either way, and only the lookup by identifier differs.
    for (const bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced);
        // Without this, the record a indexed in the pass before could still be found in the next
        // one.
        service->clearAllFiles();
        AFFeatureFlagManager::sharedManager()->setFlag(AFFeatureEnhancedFileIndexing, enhanced ? 1 : 0);
        service->updateFiles({a, b}, QStringLiteral("d"));
        service->updateFiles({b}, QStringLiteral("d"));
        EXPECT_EQ(service->filesInDirectory(QStringLiteral("d")), NodeList{b});
        EXPECT_EQ(service->fileWithID(QStringLiteral("b")), b);
        // Enhanced indexing drops records that left the folder; basic indexing only adds.
        EXPECT_EQ(service->fileWithID(QStringLiteral("a")), enhanced ? nullptr : a);
    }

    service->clearAllFiles();
    const auto replacement = AFFileNode::create(QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("b2"));
    service->addFile(b);
    // Same identifier, new record: the folder must hold the replacement alone, not both.
    service->addFile(replacement);
    EXPECT_EQ(service->filesInDirectory(QStringLiteral("d")), NodeList{replacement});
    // Removal has to clear both the folder list and the identifier index, or one of them would
    // still return the record.
    service->removeFileWithID(QStringLiteral("b"));
    EXPECT_TRUE(service->filesInDirectory(QStringLiteral("d")).isEmpty());
    EXPECT_EQ(service->fileWithID(QStringLiteral("b")), nullptr);
}

} // namespace
