// The range plan, the Content-Range rules a ranged reply must meet, and the segment resume file.
#include "transfer/AFDownloadResumeFile.h"
#include "transfer/AFDownloadSegment.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <limits>

namespace {

// Each range gets size / threads bytes and the last one runs on to the end of the file. With 10
// bytes and 3 threads the share is 3, which gives 0-2, 3-5 and 6-9, the last being 4 bytes long.
TEST(DownloadSegmentPlan, RangesCoverTheFileInOrderAndTheLastTakesTheRemainder)
{
    struct Row {
        qint64 size;
        qint64 threads;
        std::vector<std::pair<qint64, qint64>> ranges;
    };
    // Range ends are inclusive, so an end one below its start means an empty range. For 2 bytes on
    // 3 threads the share is 2 / 3 = 0: the first two ranges become 0 to -1 and the last takes
    // bytes 0 and 1.
    const std::vector<Row> rows = {
        {209715200, 2, {{0, 104857599}, {104857600, 209715199}}},
        {209715201, 2, {{0, 104857599}, {104857600, 209715200}}},
        {10, 3, {{0, 2}, {3, 5}, {6, 9}}},
        {2, 3, {{0, -1}, {0, -1}, {0, 1}}}, // below the count: empty ranges, the last has it all
        {1, 1, {{0, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " bytes, " << row.threads << " threads");
        const auto plan = AFMakeSegmentPlan(row.size, row.threads);
        ASSERT_EQ(plan.size(), qsizetype(row.ranges.size()));
        qint64 covered = 0;
        for (qsizetype i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i]->segmentIndex, i);
            EXPECT_EQ(plan[i]->startByte, row.ranges[size_t(i)].first);
            EXPECT_EQ(plan[i]->endByte, row.ranges[size_t(i)].second);
            // Nothing has been downloaded in a fresh plan, so only an empty range may count as
            // complete. Such a range has no bytes to ask for.
            EXPECT_EQ(plan[i]->isComplete(), plan[i]->length() == 0);
            covered += plan[i]->length();
        }
        // The lengths must add up to the file size, which catches overlaps and gaps even if the
        // expected rows were mistyped.
        EXPECT_EQ(covered, row.size);
    }
    // A size or a thread count of zero gives an empty plan; with no threads there is nothing to
    // divide the size by.
    EXPECT_TRUE(AFMakeSegmentPlan(0, 2).isEmpty());
    EXPECT_TRUE(AFMakeSegmentPlan(100, 0).isEmpty());
}

// A reply passes only if its status is 206 and its range starts exactly at the requested offset,
// ends no later than requested, names the known total and agrees with the length given. Any weaker
// check could put bytes at the wrong place in the file.
TEST(DownloadContentRange, OnlyARangeThatAnswersTheRequestPasses)
{
    // The request asked for bytes 100..199 of a 1000-byte file.
    constexpr qint64 offset = 100, end = 199, total = 1000;
    // A contentLength of -1 means that the reply gave no length, in which case the range alone
    // decides.
    struct Row {
        const char *name;
        int status;
        QString contentRange;
        qint64 contentLength;
        AFRangeReplyVerdict verdict;
    };
    // The length is compared with the range in the reply, not with the one requested: 100-149 with
    // 50 bytes is accepted although 100 were asked for. A 200 is refused because its body starts
    // at byte 0 and not at 100. The overflowing end has 20 digits, while the largest qint64,
    // 9223372036854775807, has 19.
    const std::vector<Row> rows = {
        {"exact", 206, "bytes 100-199/1000", 100, AFRangeReplyVerdict::Accepted},
        {"no length given", 206, "bytes 100-199/1000", -1, AFRangeReplyVerdict::Accepted},
        {"ends early inside the range", 206, "bytes 100-149/1000", 50, AFRangeReplyVerdict::Accepted},
        {"unknown total", 206, "bytes 100-199/*", 100, AFRangeReplyVerdict::BadContentRange},
        {"200 with the whole body", 200, "", 1000, AFRangeReplyVerdict::RefusedStatus},
        {"206 without Content-Range", 206, "", 100, AFRangeReplyVerdict::BadContentRange},
        {"wrong unit", 206, "items 100-199/1000", 100, AFRangeReplyVerdict::BadContentRange},
        {"later start", 206, "bytes 101-199/1000", 99, AFRangeReplyVerdict::BadContentRange},
        {"start before the offset", 206, "bytes 0-199/1000", 200, AFRangeReplyVerdict::BadContentRange},
        {"end past the range", 206, "bytes 100-200/1000", 101, AFRangeReplyVerdict::BadContentRange},
        {"length other than the range", 206, "bytes 100-199/1000", 150, AFRangeReplyVerdict::BadContentRange},
        {"total changed", 206, "bytes 100-199/2000", 100, AFRangeReplyVerdict::BadContentRange},
        {"non-numeric", 206, "bytes 1x0-199/1000", 100, AFRangeReplyVerdict::BadContentRange},
        {"overflowing", 206, "bytes 100-99999999999999999999/1000", 100, AFRangeReplyVerdict::BadContentRange},
        {"416", 416, "bytes */1000", 0, AFRangeReplyVerdict::RefusedStatus},
        {"503", 503, "", 10, AFRangeReplyVerdict::RefusedStatus},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto check = AFCheckRangeReply(row.status, row.contentRange, row.contentLength, offset, end, total);
        EXPECT_EQ(check.verdict, row.verdict);
    }
    // A total the caller does not know is never matched by an unknown one.
    EXPECT_EQ(AFCheckRangeReply(206, "bytes 100-199/*", 100, 100, 199, -1).verdict, AFRangeReplyVerdict::BadContentRange);
    // An open-ended request ("bytes=100-") ends at the last byte.
    EXPECT_EQ(AFCheckRangeReply(206, "bytes 100-999/1000", 900, 100, 999, 1000).verdict, AFRangeReplyVerdict::Accepted);
}

// The parser judges the text by itself, without knowing what was requested. An unknown total,
// written as an asterisk, is valid here and comes back as -1; it is the reply check above that
// turns it down.
TEST(DownloadContentRange, ParserRefusesMalformedValues)
{
    struct Row {
        QString text;
        bool valid;
        qint64 first, last, total;
    };
    // The last byte is inclusive, so it must stay below the total: 5-9/10 is valid and 5-10/10 is
    // not. Outer spaces are tolerated, but signs, a missing total and trailing parts are not. The
    // largest qint64 still parses, and one more is refused instead of wrapping round to a negative
    // number.
    const std::vector<Row> rows = {
        {"bytes 0-0/1", true, 0, 0, 1},
        {"  bytes 5-9/10 ", true, 5, 9, 10},
        {"bytes 5-9/*", true, 5, 9, -1},
        {"bytes 9-5/10", false, 0, 0, 0},
        {"bytes 5-10/10", false, 0, 0, 0},
        {"bytes -5-9/10", false, 0, 0, 0},
        {"bytes +5-9/10", false, 0, 0, 0},
        {"bytes 5-9", false, 0, 0, 0},
        {"bytes5-9/10", false, 0, 0, 0},
        {"bytes 5-9/10/11", false, 0, 0, 0},
        {"bytes 9223372036854775807-9223372036854775807/*", true, std::numeric_limits<qint64>::max(),
         std::numeric_limits<qint64>::max(), -1},
        {"bytes 9223372036854775808-9223372036854775809/*", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const auto parsed = AFParseContentRange(row.text);
        // Stops at a wrong verdict. For refused rows the zeros in the table are fillers that are
        // not compared.
        ASSERT_EQ(parsed.has_value(), row.valid);
        if (parsed) {
            EXPECT_EQ(parsed->first, row.first);
            EXPECT_EQ(parsed->last, row.last);
            EXPECT_EQ(parsed->total, row.total);
        }
    }
}

// Random and mutated values: whatever the parser accepts is a sound range.
TEST(DownloadContentRange, FuzzedValuesGiveSoundRangesOrNothing)
{
    // The fixed seed repeats the same sequence in every run, so a failing text can be reproduced.
    QRandomGenerator random(12345);
    const QString alphabet = QStringLiteral("bytes 0123456789-/*+ xX\t");
    const QStringList seeds = {"bytes 0-99/100", "bytes 100-199/1000", "bytes 5-9/*"};
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text = seeds[i % seeds.size()];
        // bounded(4) gives 0 to 3, so each seed text gets one to four edits. That keeps many texts
        // close to valid, where parser mistakes are likeliest.
        const int edits = 1 + int(random.bounded(4));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length so that an insertion can also append. The other
            // two edits have no character there and skip it.
            const int position = int(random.bounded(text.size() + 1));
            const QChar c = alphabet[int(random.bounded(alphabet.size()))];
            switch (random.bounded(3)) {
            case 0: text.insert(position, c); break;
            case 1: if (position < text.size()) text.remove(position, 1); break;
            default: if (position < text.size()) text[position] = c; break;
            }
        }
        const auto parsed = AFParseContentRange(text);
        if (!parsed)
            continue;
        ++accepted;
        ASSERT_GE(parsed->first, 0) << text.toStdString();
        ASSERT_LE(parsed->first, parsed->last) << text.toStdString();
        // An unknown total is -1 and sets no upper bound for the last byte.
        if (parsed->total >= 0) {
            ASSERT_LT(parsed->last, parsed->total) << text.toStdString();
        }
    }
    // Without an accepted value the checks in the loop would never have run, and the test would
    // pass without testing anything.
    EXPECT_GT(accepted, 0);
}

// A task identifier holding "_child_" is split there: the part before it names the folder's
// directory, the part after it the child's file. Other identifiers get a directory of their own
// and one fixed file name.
TEST(DownloadResumeFile, DirectoriesAndNamesFollowTheTaskIdentifier)
{
    const AFDownloadResumeFolders folders{"/data/TransferResumeData", "/data/FolderDownloadResumeData"};
    struct Row {
        QString taskID;
        std::optional<QString> directory;
        std::optional<QString> segmentFile;
    };
    // Directory and file name are judged separately, so one can be missing while the other is
    // given: "../x_child_1" has no usable directory and "ok_child_../../x" no usable file name.
    // Underscores alone do not make a child, as file_a_b shows.
    const std::vector<Row> rows = {
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", QString("/data/TransferResumeData/6F9619FF-8B86-D011-B42D-00C04FC964FF"),
         QString("multithread.resumedata")},
        {"folder1_child_77", QString("/data/FolderDownloadResumeData/folder1"), QString("child_77.resumedata")},
        {"file_a_b", QString("/data/TransferResumeData/file_a_b"), QString("multithread.resumedata")},
        {"..", std::nullopt, QString("multithread.resumedata")},
        {"../x_child_1", std::nullopt, QString("child_1.resumedata")},
        {"ok_child_../../x", QString("/data/FolderDownloadResumeData/ok"), std::nullopt},
        {"", std::nullopt, QString("multithread.resumedata")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.taskID.toStdString());
        EXPECT_EQ(AFDownloadResumeFile::directoryForTask(folders, row.taskID), row.directory);
        EXPECT_EQ(AFDownloadResumeFile::segmentFileName(row.taskID), row.segmentFile);
    }
    // Two children of one folder never share a segment resume file.
    EXPECT_NE(AFDownloadResumeFile::segmentFileName("f_child_1"), AFDownloadResumeFile::segmentFileName("f_child_2"));
}

// Gives a plan that keeps every rule, for the rows below to break: ranges 0-499 and 500-999 cover
// 1000 bytes, and 200 + 500 downloaded bytes make the saved total of 700. The second range is
// already whole.
AFDownloadResumeFile::Plan samplePlan()
{
    AFDownloadResumeFile::Plan plan;
    plan.totalSize = 1000;
    plan.threadCount = 2;
    plan.temporaryFilePath = "/tmp/x.downloading";
    AFDownloadSegment a;
    a.segmentIndex = 0, a.startByte = 0, a.endByte = 499, a.downloadedBytes = 200;
    AFDownloadSegment b;
    b.segmentIndex = 1, b.startByte = 500, b.endByte = 999, b.downloadedBytes = 500;
    plan.segments = {a, b};
    plan.totalDownloadedBytes = 700;
    return plan;
}

TEST(DownloadResumeFile, OnlySoundPlansAreRead)
{
    // The sound plan must survive the round trip first, otherwise the refusals below would prove
    // nothing.
    const auto good = AFDownloadResumeFile::decode(AFDownloadResumeFile::encode(samplePlan()));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->totalDownloadedBytes, 700);
    EXPECT_EQ(good->temporaryFilePath, "/tmp/x.downloading");
    ASSERT_EQ(good->segments.size(), 2);
    EXPECT_EQ(good->segments[1].downloadedBytes, 500);

    struct Row {
        const char *name;
        std::function<void(AFDownloadResumeFile::Plan &)> spoil;
    };
    // Where a row changes a range's progress, it moves the saved total along, so that the sum
    // still agrees and cannot be the reason for the refusal: 501 + 500 = 1001 and -1 + 500 = 499.
    const std::vector<Row> rows = {
        {"sum differs from the saved total", [](auto &p) { p.totalDownloadedBytes = 650; }},
        {"progress past a range", [](auto &p) { p.segments[0].downloadedBytes = 501, p.totalDownloadedBytes = 1001; }},
        {"negative progress", [](auto &p) { p.segments[0].downloadedBytes = -1, p.totalDownloadedBytes = 499; }},
        {"gap between ranges", [](auto &p) { p.segments[1].startByte = 501; }},
        {"ranges short of the size", [](auto &p) { p.segments[1].endByte = 998; }},
        {"more ranges than threads", [](auto &p) { p.threadCount = 3; }},
        {"size below 1", [](auto &p) { p.totalSize = 0; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from a fresh plan, so damage does not pile up from row to row.
        auto plan = samplePlan();
        row.spoil(plan);
        EXPECT_FALSE(AFDownloadResumeFile::decode(AFDownloadResumeFile::encode(plan)));
    }
    // Unreadable or empty data gives no plan, just as an unsound one does, so a caller has a
    // single case to handle.
    EXPECT_FALSE(AFDownloadResumeFile::decode("not a property list"));
    EXPECT_FALSE(AFDownloadResumeFile::decode(QByteArray()));
}

} // namespace
