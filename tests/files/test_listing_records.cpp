// Records of a whole listing: the same records as entry by entry and whether read from the parsed
// array or straight from the reply's bytes, texts shared where they repeat and held in one block
// per record, the companion record made on first use with the parsed values.
#include "model/AFFileNode.h"
#include "files/AFFileOperationManager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds the parsed array from a literal. A literal that doesn't parse is reported with its text,
// as it would otherwise just look like an empty listing.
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
    // QString treats a null and an empty text as equal, so the comparison above can't tell a
    // missing field from an empty one. The isNull() checks here and below make that difference
    // count.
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
    // Stops this helper, not the calling test, when either companion record is missing, since the
    // next lines read through both.
    ASSERT_TRUE(a.fileInfo() && b.fileInfo());
    EXPECT_EQ(a.fileInfo()->name(), b.fileInfo()->name());
    EXPECT_EQ(a.fileInfo()->isTop(), b.fileInfo()->isTop());
    EXPECT_EQ(a.fileInfo()->type(), b.fileInfo()->type());
}

// The tests address these entries by position. Seven elements give six records: 0 is the picture,
// 1 the folder, 2 the song and 3 the entry with a number as its name. The text after them gives no
// record, so the positions behind it move up by one.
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
    // Counts records while the loop counts array elements. It moves on only for an object, which
    // keeps the two in step across the skipped text.
    qsizetype r = 0;
    for (const QJsonValue &entry : listing) {
        if (!entry.isObject())
            continue;
        SCOPED_TRACE(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact).constData());
        const AFFileNodePtr alone = AFFileNode::fileNodeWithDictionary(entry.toObject());
        const AFFileNodePtr &inListing = records.at(r++);
        // An entry with neither "t" nor "uppt" takes the time of parsing. Both times are copied
        // over before the comparison, and for entries that do give a time they are compared as
        // parsed.
        if (!entry.toObject().contains(QLatin1String("t")) && !entry.toObject().contains(QLatin1String("uppt"))) {
            // "now" differs between two parses; the rest must not.
            alone->setCreateTime(inListing->createTime());
            alone->setModifyTime(inListing->modifyTime());
        }
        expectSameRecord(*inListing, *alone);
    }
    EXPECT_EQ(records.at(0)->fileName(), QStringLiteral("IMG_1.jpg"));
    // The picture gives just "u", which serves as both thumbnail and download address. The song
    // has "thumb" and "durl", and each goes to its own field.
    EXPECT_EQ(records.at(0)->downloadURL(), QStringLiteral("https://thumb.example/1_100"));
    EXPECT_EQ(records.at(2)->downloadURL(), QStringLiteral("D"));
    EXPECT_EQ(records.at(2)->thumbnailURL(), QStringLiteral("T"));
    // A name sent as the number 2024 is turned into text and not dropped.
    EXPECT_EQ(records.at(3)->fileName(), QStringLiteral("2024"));
    EXPECT_TRUE(records.at(3)->fileExtension().isNull()); // "ico" that is no text
}

// Entries whose every field takes each kind of value the service may send.
constexpr const char *kVariedEntries = R"([
    {"fid":"1","pid":"","n":"","s":"abc","sha":"","pc":"","ico":"","t":"1700000000.5","te":" 12"},
    {"fid":12.5,"pid":7,"n":-3.25e2,"s":-5,"fc":1.0,"t":1.7e9,"te":[],"ism":"1","isp":true,"hdf":"2"},
    {"fid":true,"cid":"c","category_id":"k","n":"a\"b\\c\u00e9\ud83d\ude00\u0000","fc":true,"labels":[1,"2",{"x":null}]},
    {"file_id":9223372036854775807,"pid":"1234","n":"big","s":9223372036854775808,"fc":"1","labels":{"a":[1]},"fl":{"no":"array"}},
    {"fid":"5","cid":"5","fc":null,"dir":"yes","labels":null,"fl":[ ],"score":true,"fdes":1.0,"top":0},
    {"fid":"6","fc":[],"dir":0,"labels":3.5,"fl":[{"id":"1","name":"\u7ea2"},{"id":2}],"score":"  7x","fdes":"1","is_top":"t"},
    {"fid":"7","fc":"0","labels":"1,2","score":[],"fdes":"01","isTop":"no","fvs":null,"vdi":"3","def2":9},
    {"fid":"8","fc":2,"labels":true,"fdes":true,"fvs":"x","play_long":null,"w":"40","h":null,"star":"1"},
    {"fid":"9","n":"twice","n":"again","s":1,"s":2,"ico":["jpg"],"starred":"Yes","is_star":1.0,"uet":"-1"},
    {"fid":"10","n":"x.PNG","thumb_url":"T","thumb":"t","durl":"D","download_url":"d","u":"u","uppt":null,"t":5},
    {"fid":"11","n":"y.mp4","u":"only","ico":null,"sha1":"S1","sha":"S","pick_code":"pk","pc":null},
    {"fid":"12","n":"文件.txt","fn":"fn wins","file_name":"x","category_name":"y","fs":"10","file_size":20,"s":30},
    {"fid":"13","n":"\t\n","pid":"1234","m":"1","m":0,"fdes":"1"}
])";

// A reply around `entries` with members before and after "data".
QByteArray replyAround(const char *entries)
{
    // The member after the array holds another "data" one level down. A reader that looked for the
    // name without minding the nesting could pick up that text instead of the listing.
    return QByteArray(R"({"state":true,"errno":0,"path":[{"cid":"0","name":"x"}],"data":)") + entries
           + R"(,"count":99,"extra":{"data":"not this"}})";
}

// Uses the records made from the parsed array as the measure for those read from the bytes. It
// changes the times of its own reference records on the way, never those of `fromBytes`.
void expectSameRecordsAsTheArray(const QByteArray &reply, const AFFileNodeList &fromBytes)
{
    const QJsonArray array = QJsonDocument::fromJson(reply).object().value(QLatin1String("data")).toArray();
    const AFFileNodeList fromArray = AFFileNode::fileNodesWithArray(array);
    // Must stop on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(fromBytes.size(), fromArray.size());
    qsizetype r = 0;
    for (const QJsonValue &entry : array) {
        if (!entry.isObject())
            continue;
        SCOPED_TRACE(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact).constData());
        const AFFileNodePtr &mine = fromBytes.at(r);
        // The index moves on here, after both records of the pair have been fetched.
        const AFFileNodePtr &theirs = fromArray.at(r++);
        // A time the entry does not give is "now", which differs between two parses; the rest must not.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Tells a time of parsing from a time given in the entry. An hour leaves room for a slow
        // run, while given times such as 1700000000 seconds lie long in the past.
        const bool createdNow = qAbs(theirs->createTime().secsTo(now)) < 3600;
        // These fields of the companion record are not covered by expectSameRecord, which compares
        // its name, type and top flag.
        EXPECT_EQ(mine->fileInfo()->fileID(), theirs->fileInfo()->fileID());
        EXPECT_EQ(mine->fileInfo()->parentID(), theirs->fileInfo()->parentID());
        EXPECT_EQ(mine->fileInfo()->size(), theirs->fileInfo()->size());
        EXPECT_EQ(mine->fileInfo()->isDirectory(), theirs->fileInfo()->isDirectory());
        if (!createdNow) {
            EXPECT_EQ(mine->fileInfo()->createdTime(), theirs->fileInfo()->createdTime());
        } else {
            // The two parsing times can't be equal, but the one from the bytes must be close to
            // now as well. A zero or garbled time would fail here.
            EXPECT_LT(qAbs(mine->createTime().secsTo(now)), 3600);
            // Has to be worked out before the next line overwrites the creation time. Equal times
            // mean that the modification time was filled in from the same moment, while a
            // modification time given in the entry differs and is still compared.
            const bool modifiedNow = theirs->modifyTime() == theirs->createTime();
            theirs->setCreateTime(mine->createTime());
            if (modifiedNow)
                theirs->setModifyTime(mine->modifyTime());
        }
        expectSameRecord(*mine, *theirs);
        // expectSameRecord compares these four by value alone, so null against empty is checked
        // here.
        EXPECT_EQ(mine->fileName().isNull(), theirs->fileName().isNull());
        EXPECT_EQ(mine->parentID().isNull(), theirs->parentID().isNull());
        EXPECT_EQ(mine->thumbnailURL().isNull(), theirs->thumbnailURL().isNull());
        EXPECT_EQ(mine->downloadURL().isNull(), theirs->downloadURL().isNull());
    }
}

TEST(ListingRecordsTest, RecordsReadFromTheRepliesBytesAreThoseOfTheParsedArray)
{
    // The last two inputs hold no object at all. They must give an empty list and not a missing
    // one, since a missing one means that the bytes were not read.
    for (const char *entries : {kListing, kVariedEntries, "[]", R"([1,"x",null])"}) {
        SCOPED_TRACE(entries);
        const QByteArray reply = replyAround(entries);
        // Guards the test's own input: a reply that is not valid JSON would leave an empty array
        // to compare against.
        ASSERT_FALSE(QJsonDocument::fromJson(reply).isNull());
        // The second argument doesn't limit the result. With 0 the records of the whole listing
        // are still expected, just as with the 7 passed further down.
        const std::optional<AFFileNodeList> fromBytes = AFFileNode::fileNodesWithReply(reply, 0);
        ASSERT_TRUE(fromBytes.has_value());
        expectSameRecordsAsTheArray(reply, *fromBytes);
    }
    // Repeated texts are shared as from the array.
    const std::optional<AFFileNodeList> records = AFFileNode::fileNodesWithReply(replyAround(kListing), 7);
    ASSERT_TRUE(records.has_value());
    // isSharedWith asks whether two texts use the same storage, which is more than being equal.
    // The folder and the picture both have the parent "1234".
    EXPECT_TRUE(records->at(0)->parentID().isSharedWith(records->at(1)->parentID()));
    EXPECT_TRUE(records->at(0)->thumbnailURL().isSharedWith(records->at(0)->downloadURL()));
    EXPECT_EQ(records->at(0)->labelNames()->first().toMap().value(QStringLiteral("name")), QStringLiteral("red"));
}

// For these replies the reader of the bytes gives no list at all, and fileNodesFromReply makes the
// records from the parsed array instead. A caller therefore gets the same records whichever way
// was taken.
TEST(ListingRecordsTest, RepliesTheBytesReaderLeavesToTheDocumentStillGiveTheirRecords)
{
    const QByteArray replies[] = {
        "\xef\xbb\xbf" + replyAround(kListing),                                      // byte-order mark
        R"({"data":[{"fid":"1","n":"first"}],"data":[{"fid":"2","n":"last"}]})", // the last "data" counts
        R"({"data":[{"fid":"1","s":1.,"n":"a"}]})",                               // "1." is a number to the document
    };
    for (const QByteArray &reply : replies) {
        SCOPED_TRACE(reply.constData());
        const QJsonArray array = QJsonDocument::fromJson(reply).object().value(QLatin1String("data")).toArray();
        // The records have to come from somewhere: with an empty array the comparison below would
        // hold without showing anything.
        ASSERT_FALSE(array.isEmpty());
        EXPECT_FALSE(AFFileNode::fileNodesWithReply(reply, array.size()).has_value());
        // Takes the reply and the array parsed from it together. The two must belong to each
        // other, as either may be the source of the records.
        const AFFileNodeList records = AFFileOperationManager::fileNodesFromReply(reply, array);
        expectSameRecordsAsTheArray(reply, records);
    }
    // The reply with two "data" members. QJsonDocument keeps the later one, so the single record
    // must be called "last" and not "first".
    const QByteArray twice = replies[1];
    const AFFileNodeList records = AFFileOperationManager::fileNodesFromReply(
        twice, QJsonDocument::fromJson(twice).object().value(QLatin1String("data")).toArray());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0)->fileName(), QStringLiteral("last"));
}

TEST(ListingRecordsTest, RepeatedTextsAreSharedAndEachRecordsTextsStandAlone)
{
    const AFFileNodeList records = AFFileNode::fileNodesWithArray(entries(kListing));
    // One parent folder text and one extension text for the whole listing.
    EXPECT_TRUE(records.at(0)->parentID().isSharedWith(records.at(1)->parentID()));
    // The song stands after the folder, so sharing reaches across the listing and not just between
    // neighbours.
    EXPECT_TRUE(records.at(0)->parentID().isSharedWith(records.at(2)->parentID()));
    EXPECT_FALSE(records.at(2)->parentID().isSharedWith(records.at(3)->parentID())); // "1234" and "99"
    // Needs a listing of its own, because in the one above just a single entry has the extension
    // "jpg".
    const AFFileNodeList again = AFFileNode::fileNodesWithArray(entries(R"([{"fid":"1","ico":"jpg"},{"fid":"2","ico":"jpg"}])"));
    EXPECT_TRUE(again.at(0)->fileExtension().isSharedWith(again.at(1)->fileExtension()));
    // One address text for both addresses when both come from "u".
    EXPECT_TRUE(records.at(0)->thumbnailURL().isSharedWith(records.at(0)->downloadURL()));

    // Each text ends where it should and a change of one leaves the others as they were.
    const AFFileNodePtr first = records.at(0);
    for (const QString &text : {first->fileID(), first->fileName(), first->sha1(), first->pickCode(), first->thumbnailURL()}) {
        SCOPED_TRACE(qPrintable(text));
        // Each text must have its own end mark, even where another text follows it in the same
        // block. Code that reads up to the zero would otherwise run on into the next field.
        EXPECT_EQ(text.utf16()[text.size()], 0);
    }
    // Works on a copy that still shares its storage with the record. Growing it past its place and
    // writing its first character must move the copy elsewhere, or the name, hash and pick code
    // checked below would be damaged.
    QString name = first->fileName();
    name.append(QStringLiteral("-and-more-text-than-the-block-holds"));
    name[0] = u'X';
    EXPECT_EQ(first->fileName(), QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(first->sha1(), QStringLiteral("AB12CD34EF"));
    EXPECT_EQ(first->pickCode(), QStringLiteral("pc1"));
    // Replacing one text of the record must leave the storage of the others in place, since they
    // may still lie in the block that held the old name.
    first->setFileName(QStringLiteral("renamed.jpg"));
    EXPECT_EQ(first->fileID(), QStringLiteral("3000000001"));
    EXPECT_EQ(first->sha1(), QStringLiteral("AB12CD34EF"));

    // Texts outlive their record, and a text kept alone can grow in place.
    QString sha;
    QString address;
    {
        // The list lives in this inner scope only, so the records are gone when the two texts are
        // read below. The texts have to keep their storage alive themselves.
        const AFFileNodeList own = AFFileNode::fileNodesWithArray(entries(kListing));
        sha = own.at(0)->sha1();
        address = own.at(0)->thumbnailURL();
    }
    EXPECT_EQ(sha, QStringLiteral("AB12CD34EF"));
    sha.append(QStringLiteral("FF"));
    EXPECT_EQ(sha, QStringLiteral("AB12CD34EFFF"));
    EXPECT_EQ(address, QStringLiteral("https://thumb.example/1_100"));
}

// Three states are told apart: a list with entries, an empty list from "fl":[], and no value at
// all when the entry has no "fl", as with the song.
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
    // A list set by a caller takes the place of the one from the reply. Setting no value
    // afterwards clears it for good and doesn't bring the reply's list back.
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
    // These changes reach the record only. The size checked on the companion below is the parsed
    // 1024 and not the 1 set here.
    file->setFileID(QStringLiteral("other"));
    file->setSha1(QStringLiteral("FFFF"));
    file->setFileSize(1);
    // First request for the companion record, made after the changes on purpose. If it were built
    // from the record's current fields, it would carry "renamed.jpg" and "other".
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
    // A copy doesn't take over the companion record, although `file` has one at this point.
    EXPECT_FALSE(file->copy()->fileInfo());
    // Setting null is remembered as a choice: the next call returns null and doesn't build the
    // companion from the parsed values again.
    file->setFileInfo(nullptr);
    EXPECT_FALSE(file->fileInfo());
}

TEST(ListingRecordsTest, ThreadsAskingForTheCompanionRecordAtOnceGetTheSameOne)
{
    const AFFileNodeList records = AFFileNode::fileNodesWithArray(entries(kListing));
    // Holds the threads back until the last one has been started, so that their first requests for
    // a companion record are likely to overlap.
    std::atomic<bool> go{false};
    // Sized before the threads start and not changed afterwards, because each thread keeps a
    // reference to its own element. No two threads write to the same vector, so no lock is needed.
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
    // Joining comes before reading `seen`, as it makes what the threads wrote visible here.
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &mine : seen) {
        ASSERT_EQ(mine.size(), std::size_t(records.size()));
        for (qsizetype i = 0; i < records.size(); ++i) {
            EXPECT_NE(mine[std::size_t(i)], nullptr);
            // Each pointer is compared with the one the record returns now. If two threads had
            // each made a companion record, at least one of them would hold a different pointer.
            EXPECT_EQ(mine[std::size_t(i)], records.at(i)->fileInfo().get());
        }
    }
}

} // namespace
