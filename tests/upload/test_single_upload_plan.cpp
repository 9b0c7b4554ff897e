// The single-file upload's pure rules: the part plan, the destination addresses, the list of
// stored parts and which failures count as a part conflict.
#include "platform/error.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFSingleThreadUploadOperation.h"

#include <gtest/gtest.h>

namespace {

using Op = AFSingleThreadUploadOperation;

// Calls the upload operation's static planning and parsing functions on literal inputs and
// compares the results with worked values, so no request is sent. The part plan, destination
// split, part listing and conflict check are tested separately and share no state. One operation
// object is also built, to show that its plan follows from the task's size and the request and
// limit in force.
TEST(SingleUploadPlanTest, PartsFollowTheRequestedSizeUpToTheMaximumCount)
{
    constexpr qint64 mib16 = 16 * 1024 * 1024;
    struct Case {
        qint64 total;
        qint64 requested;
        qint64 maxSegments;
        qint64 segmentSize;
        qint64 segments;
        qint64 lastPart;
    };
    // The requested size holds while it needs no more parts than allowed; beyond that the size
    // becomes the total divided by the limit, rounded up. 83'886'080'000 bytes are exactly 5000
    // parts of 16 MiB. One byte more raises the size to 16'777'217, which leaves 16'772'218 for
    // the last part.
    const QList<Case> cases{
        {40'000'000, mib16, 1000, mib16, 3, 6'445'568},
        {20'971'520'000, mib16, 5000, mib16, 1250, mib16},
        {100'000'000'000, mib16, 5000, 20'000'000, 5000, 20'000'000},
        {83'886'080'000, mib16, 5000, mib16, 5000, mib16},
        {83'886'080'001, mib16, 5000, 16'777'217, 5000, 16'772'218},
        {5LL * 1024 * 1024 * 1024 + 7, mib16, 1000, mib16, 321, 7},
        {1, mib16, 1000, mib16, 1, 1},
        {0, mib16, 1000, mib16, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        const Op::PartPlan plan = Op::partPlan(c.total, c.requested, c.maxSegments);
        EXPECT_EQ(plan.segmentSize, c.segmentSize);
        EXPECT_EQ(plan.totalSegments, c.segments);
        // An empty file has no parts, so there is no last part to measure.
        if (c.segments > 0) {
            EXPECT_EQ(c.total - (c.segments - 1) * plan.segmentSize, c.lastPart);
        }
    }
    // The operation derives its plan again from the request in force, not from an enlarged size.
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("big"), QStringLiteral("/tmp/big"), QStringLiteral("1"));
    // 100'000'000'000 bytes over 1000 parts need 100'000'000 each, and over 5000 parts 20'000'000.
    // Had the first enlarged size replaced the request, raising the limit would not bring the size
    // down again.
    task->setTotalSize(100'000'000'000);
    auto operation = Op::initWithTask(task);
    EXPECT_EQ(operation->segmentSize(), 100'000'000); // 1000 parts at most by default
    operation->setMaxSegments(5000);
    EXPECT_EQ(operation->segmentSize(), 20'000'000);
    EXPECT_EQ(operation->totalSegments(), 5000);
    operation->setSegmentSize(mib16);
    EXPECT_EQ(operation->segmentSize(), 20'000'000);
}

TEST(SingleUploadPlanTest, TheDestinationGivesParentAndDirectory)
{
    struct Case {
        QString remote;
        QString parent;
        std::optional<QString> directory;
    };
    // The first component is the parent folder's ID, with "0" standing in when it is empty. The
    // last of several components is the file name and is dropped, so "1234/a/b/doc.txt" leaves
    // "a/b". With nothing in between, the directory is nullopt and not an empty string.
    const QList<Case> cases{
        {QString(), QStringLiteral("0"), std::nullopt},
        {QStringLiteral("1234"), QStringLiteral("1234"), std::nullopt},
        {QStringLiteral("1234/a/b/doc.txt"), QStringLiteral("1234"), QStringLiteral("a/b")},
        {QStringLiteral("1234/doc.txt"), QStringLiteral("1234"), std::nullopt},
        {QStringLiteral("/a/doc.txt"), QStringLiteral("0"), QStringLiteral("a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remote.toStdString());
        EXPECT_EQ(Op::extractParentPathFromRemoteURL(c.remote), c.parent);
        EXPECT_EQ(Op::extractDirectoryPathFromRemoteURL(c.remote), c.directory);
    }
}

TEST(SingleUploadPlanTest, TheStoredPartsAreReadFromTheListingInOrder)
{
    // The listing comes as 4, 1, 2, x, 3. Part 2 lacks a size and x is no number, so both are left
    // out; the rest come back sorted as 1, 3, 4, with the quotes around their ETags removed.
    const QString xml = QStringLiteral(
        "<ListPartsResult><Part>\n<PartNumber>4</PartNumber><ETag>\"DDD\"</ETag><Size>5</Size></Part>"
        "<Part><PartNumber>1</PartNumber><ETag>AAA</ETag><Size>16</Size></Part>"
        "<Part><PartNumber>2</PartNumber><ETag>\"BBB\"</ETag></Part>"
        "<Part><PartNumber>x</PartNumber><ETag>CCC</ETag><Size>16</Size></Part>"
        "<Part><PartNumber>3</PartNumber><ETag>\"CCC\"</ETag><Size>16</Size></Part></ListPartsResult>");
    const QList<Op::ListedPart> parts = Op::parseUploadedPartsFromXML(xml);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].partNumber, 1);
    EXPECT_EQ(parts[0].etag, QStringLiteral("AAA"));
    EXPECT_EQ(parts[1].partNumber, 3);
    EXPECT_EQ(parts[1].etag, QStringLiteral("CCC"));
    EXPECT_EQ(parts[2].partNumber, 4);
    EXPECT_EQ(parts[2].size, 5);
    EXPECT_TRUE(Op::parseUploadedPartsFromXML(QStringLiteral("<ListPartsResult></ListPartsResult>")).isEmpty());
}

TEST(SingleUploadPlanTest, ConflictsAreToldFromOrdinaryFailures)
{
    const QString reply7 = QStringLiteral("<Error><Code>PartAlreadyExist</Code><PartNumber>7</PartNumber></Error>");
    const QString reply5 = QStringLiteral("<Error><Code>PartAlreadyExist</Code><PartNumber>5</PartNumber></Error>");
    struct Case {
        const char *what;
        platform::Error error;
        std::optional<QString> reason;
        qint64 actual;
    };
    // Four parts are done, so part 5 is expected. A reply naming part 7 is a mismatch that reports
    // both numbers, while one naming part 5 only asks for the ETag to be verified.
    // PartNotSequential is no conflict here.
    const QList<Case> cases{
        {"code 409", platform::Error(QStringLiteral("X"), 409, QStringLiteral("conflict")), QStringLiteral("NeedETagVerification"), 0},
        {"409 in the text", platform::Error(QStringLiteral("X"), -409, QStringLiteral("HTTP 409")), QStringLiteral("NeedETagVerification"), 0},
        {"PartAlreadyExist", platform::Error(QStringLiteral("X"), -1, QStringLiteral("PartAlreadyExist")), QStringLiteral("NeedETagVerification"), 0},
        {"part 7 while 4 are done",
         platform::Error(QStringLiteral("X"), 409, QString(), {{QStringLiteral("OSSErrorResponse"), reply7}}),
         QStringLiteral("PartNumberMismatch"), 7},
        {"the expected part 5",
         platform::Error(QStringLiteral("X"), 409, QString(), {{QStringLiteral("OSSErrorResponse"), reply5}}),
         QStringLiteral("NeedETagVerification"), 0},
        {"code 400", platform::Error(QStringLiteral("X"), 400, QStringLiteral("bad request")), std::nullopt, 0},
        {"PartNotSequential", platform::Error(QStringLiteral("X"), -1, QStringLiteral("PartNotSequential")), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QVariantMap> info = Op::partConflictUserInfo(c.error, 4);
        // Must stop the test on a difference, because the reason is dereferenced below.
        ASSERT_EQ(info.has_value(), c.reason.has_value());
        if (!info)
            continue;
        EXPECT_EQ(info->value(QStringLiteral("needsRevalidation")), true);
        EXPECT_EQ(info->value(QStringLiteral("reason")).toString(), *c.reason);
        // A zero in the row means that no pair of part numbers may be reported.
        if (c.actual) {
            EXPECT_EQ(info->value(QStringLiteral("expectedPart")).toLongLong(), 5);
            EXPECT_EQ(info->value(QStringLiteral("actualPart")).toLongLong(), c.actual);
        } else {
            EXPECT_FALSE(info->contains(QStringLiteral("expectedPart")));
        }
    }
}

} // namespace
