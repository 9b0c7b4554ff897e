// Records of a whole listing: the same records as entry by entry, texts shared where they repeat
// and held in one block per record, the companion record made on first use with the parsed values.
#include "model/AFFileNode.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QJsonArray entries(const char *text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array();
}

// Every field a parsed record has, compared one by one.
void expectSameRecord(const AFFileNode &a, const AFFileNode &b)
{
    EXPECT_EQ(a.fileID(), b.fileID());
    EXPECT_EQ(a.fileID().isNull(), b.fileID().isNull());
    EXPECT_EQ(a.parentID(), b.parentID());
    EXPECT_EQ(a.fileName(), b.fileName());
    EXPECT_EQ(a.fileSize(), b.fileSize());
    EXPECT_EQ(a.fileType(), b.fileType());
    EXPECT_EQ(a.isDirectory(), b.isDirectory());
    EXPECT_EQ(a.fileExtension(), b.fileExtension());
    EXPECT_EQ(a.fileExtension().isNull(), b.fileExtension().isNull());
    EXPECT_EQ(a.sha1(), b.sha1());
    EXPECT_EQ(a.sha1().isNull(), b.sha1().isNull());
    EXPECT_EQ(a.pickCode(), b.pickCode());
    EXPECT_EQ(a.pickCode().isNull(), b.pickCode().isNull());
    EXPECT_EQ(a.createTime(), b.createTime());
    EXPECT_EQ(a.modifyTime(), b.modifyTime());
    EXPECT_EQ(a.thumbnailURL(), b.thumbnailURL());
    EXPECT_EQ(a.downloadURL(), b.downloadURL());
    EXPECT_EQ(a.isStarred(), b.isStarred());
    EXPECT_EQ(a.isHidden(), b.isHidden());
    EXPECT_EQ(a.fvs(), b.fvs());
    EXPECT_EQ(a.labelIDs(), b.labelIDs());
    EXPECT_EQ(a.labelNames(), b.labelNames());
    EXPECT_EQ(a.hasRemarks(), b.hasRemarks());
    EXPECT_EQ(a.childCount(), b.childCount());
    EXPECT_EQ(a.canPlay(), b.canPlay());
    EXPECT_EQ(a.duration(), b.duration());
    EXPECT_EQ(a.videoType(), b.videoType());
    EXPECT_EQ(a.imageWidth(), b.imageWidth());
    EXPECT_EQ(a.imageHeight(), b.imageHeight());
    EXPECT_EQ(a.rating(), b.rating());
    ASSERT_TRUE(a.fileInfo() && b.fileInfo());
    EXPECT_EQ(a.fileInfo()->name(), b.fileInfo()->name());
    EXPECT_EQ(a.fileInfo()->isTop(), b.fileInfo()->isTop());
    EXPECT_EQ(a.fileInfo()->type(), b.fileInfo()->type());
}

constexpr const char *kListing = R"([
    {"fid":"3000000001","cid":"1234","pid":"1234","n":"IMG_1.jpg","s":1024,"sha":"AB12CD34EF","pc":"pc1",
     "ico":"jpg","t":"1700000000","te":"1700000100","m":1,"fc":"1","fl":[{"id":"7","name":"red"}],
     "u":"https://thumb.example/1_100","w":4000,"h":3000,"top":"1"},
    {"cid":"2000000","pid":"1234","n":"文件夹","pc":"pcf","t":1700000000,"fc":"0","fl":[]},
    {"fid":7,"pid":"1234","n":"song.MP3","play_long":"95","score":"4","fdes":"1","labels":"1,2","durl":"D",
     "thumb":"T","hdf":1,"fvs":"1","vdi":2},
    {"fid":"8","pid":"99","fn":2024,"sha1":"","pc":"","ico":7,"uppt":"30.5"},
    "not an entry",
    {"file_id":"9","pid":"1234","n":"noext","isTop":true,"starred":"yes","te":null},
    {}
])";

TEST(ListingRecordsTest, AListingGivesTheRecordsOfItsEntriesOneByOne)
{
    const QJsonArray listing = entries(kListing);
    const AFFileNodeList records = AFFileNode::fileNodesWithArray(listing);
    ASSERT_EQ(records.size(), listing.size() - 1); // the text is skipped
    qsizetype r = 0;
    for (const QJsonValue &entry : listing) {
        if (!entry.isObject())
            continue;
        SCOPED_TRACE(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact).constData());
        const AFFileNodePtr alone = AFFileNode::fileNodeWithDictionary(entry.toObject());
        const AFFileNodePtr &inListing = records.at(r++);
        if (!entry.toObject().contains(QLatin1String("t")) && !entry.toObject().contains(QLatin1String("uppt"))) {
            // "now" differs between two parses; the rest must not.
            alone->setCreateTime(inListing->createTime());
            alone->setModifyTime(inListing->modifyTime());
        }
        expectSameRecord(*inListing, *alone);
    }
    EXPECT_EQ(records.at(0)->fileName(), QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(records.at(0)->downloadURL(), QStringLiteral("https://thumb.example/1_100"));
    EXPECT_EQ(records.at(2)->downloadURL(), QStringLiteral("D"));
    EXPECT_EQ(records.at(2)->thumbnailURL(), QStringLiteral("T"));
    EXPECT_EQ(records.at(3)->fileName(), QStringLiteral("2024"));
    EXPECT_TRUE(records.at(3)->fileExtension().isNull()); // "ico" that is no text
}

TEST(ListingRecordsTest, RepeatedTextsAreSharedAndEachRecordsTextsStandAlone)
{
    const AFFileNodeList records = AFFileNode::fileNodesWithArray(entries(kListing));
    // One parent folder text and one extension text for the whole listing.
    EXPECT_TRUE(records.at(0)->parentID().isSharedWith(records.at(1)->parentID()));
    EXPECT_TRUE(records.at(0)->parentID().isSharedWith(records.at(2)->parentID()));
    EXPECT_FALSE(records.at(2)->parentID().isSharedWith(records.at(3)->parentID())); // "1234" and "99"
    const AFFileNodeList again = AFFileNode::fileNodesWithArray(entries(R"([{"fid":"1","ico":"jpg"},{"fid":"2","ico":"jpg"}])"));
    EXPECT_TRUE(again.at(0)->fileExtension().isSharedWith(again.at(1)->fileExtension()));
    // One address text for both addresses when both come from "u".
    EXPECT_TRUE(records.at(0)->thumbnailURL().isSharedWith(records.at(0)->downloadURL()));

    // Each text ends where it should and a change of one leaves the others as they were.
    const AFFileNodePtr first = records.at(0);
    for (const QString &text : {first->fileID(), first->fileName(), first->sha1(), first->pickCode(), first->thumbnailURL()}) {
        SCOPED_TRACE(qPrintable(text));
        EXPECT_EQ(text.utf16()[text.size()], 0);
    }
    QString name = first->fileName();
    name.append(QStringLiteral("-and-more-text-than-the-block-holds"));
    name[0] = u'X';
    EXPECT_EQ(first->fileName(), QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(first->sha1(), QStringLiteral("AB12CD34EF"));
    EXPECT_EQ(first->pickCode(), QStringLiteral("pc1"));
    first->setFileName(QStringLiteral("renamed.jpg"));
    EXPECT_EQ(first->fileID(), QStringLiteral("3000000001"));
    EXPECT_EQ(first->sha1(), QStringLiteral("AB12CD34EF"));

    // Texts outlive their record, and a text kept alone can grow in place.
    QString sha;
    QString address;
    {
        const AFFileNodeList own = AFFileNode::fileNodesWithArray(entries(kListing));
        sha = own.at(0)->sha1();
        address = own.at(0)->thumbnailURL();
    }
    EXPECT_EQ(sha, QStringLiteral("AB12CD34EF"));
    sha.append(QStringLiteral("FF"));
    EXPECT_EQ(sha, QStringLiteral("AB12CD34EFFF"));
    EXPECT_EQ(address, QStringLiteral("https://thumb.example/1_100"));
}

TEST(ListingRecordsTest, TheLabelEntriesStayTheRepliesUntilACallerSetsOthers)
{
    const AFFileNodeList records = AFFileNode::fileNodesWithArray(entries(kListing));
    const AFFileNodePtr file = records.at(0);
    ASSERT_TRUE(file->labelNames().has_value());
    EXPECT_EQ(file->labelNames()->size(), 1);
    EXPECT_EQ(file->labelNames()->first().toMap().value(QStringLiteral("name")), QStringLiteral("red"));
    ASSERT_TRUE(records.at(1)->labelNames().has_value()); // an empty list is a list
    EXPECT_TRUE(records.at(1)->labelNames()->isEmpty());
    EXPECT_FALSE(records.at(2)->labelNames().has_value());

    const QVariantList mine{QVariantMap{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("blue")}}};
    file->setLabelNames(mine);
    EXPECT_EQ(file->labelNames(), std::optional<QVariantList>(mine));
    file->setLabelNames(std::nullopt);
    EXPECT_FALSE(file->labelNames().has_value());
}

TEST(ListingRecordsTest, TheCompanionRecordKeepsTheParsedValues)
{
    const AFFileNodeList records = AFFileNode::fileNodesWithArray(entries(kListing));
    const AFFileNodePtr file = records.at(0);
    // Changed before the companion record is first asked for: it still has the parsed values.
    file->setFileName(QStringLiteral("renamed.jpg"));
    file->setFileID(QStringLiteral("other"));
    file->setSha1(QStringLiteral("FFFF"));
    file->setFileSize(1);
    const AFFileInfoPtr info = file->fileInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name(), QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(info->fileID(), QStringLiteral("3000000001"));
    EXPECT_EQ(info->sha(), QStringLiteral("AB12CD34EF"));
    EXPECT_EQ(info->size(), 1024);
    EXPECT_EQ(info->type(), QStringLiteral("jpg"));
    EXPECT_EQ(info->parentID(), QStringLiteral("1234"));
    EXPECT_TRUE(info->isTop());
    EXPECT_EQ(file->fileInfo(), info); // one companion record

    // A record not made by the parser has none until one is set.
    EXPECT_FALSE(AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("a"))->fileInfo());
    EXPECT_FALSE(file->copy()->fileInfo());
    file->setFileInfo(nullptr);
    EXPECT_FALSE(file->fileInfo());
}

TEST(ListingRecordsTest, ThreadsAskingForTheCompanionRecordAtOnceGetTheSameOne)
{
    const AFFileNodeList records = AFFileNode::fileNodesWithArray(entries(kListing));
    std::atomic<bool> go{false};
    std::vector<std::vector<AFFileInfo *>> seen(4);
    std::vector<std::thread> threads;
    for (auto &mine : seen) {
        threads.emplace_back([&records, &go, &mine] {
            while (!go.load())
                std::this_thread::yield();
            for (const AFFileNodePtr &record : records)
                mine.push_back(record->fileInfo().get());
        });
    }
    go.store(true);
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &mine : seen) {
        ASSERT_EQ(mine.size(), std::size_t(records.size()));
        for (qsizetype i = 0; i < records.size(); ++i) {
            EXPECT_NE(mine[std::size_t(i)], nullptr);
            EXPECT_EQ(mine[std::size_t(i)], records.at(i)->fileInfo().get());
        }
    }
}

} // namespace
