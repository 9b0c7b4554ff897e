// The recent-operations record: its readings of a reply item and its derived values.
#include "viewers/core/AFOperationRecord.h"

#include "tests/support/qstring_printer.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Checks how a recent-operations record is read from a reply item and what it derives from its
// fields. The reading tests turn JSON text into an object here and hand it to
// recordWithDictionary, while most tests of derived values set fields directly on a default record
// and so leave the reading out. QJsonDocument gives an empty object for text it can't parse, so a
// typing mistake in a test's JSON shows up as default values and not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(OperationRecord, ReadsEveryKeyWithItsReadingAndDefault)
{
    // Numbers arrive both as JSON numbers and as text: file_type is 2 but file_category is "3" and
    // play_long is "120". Both forms must read alike.
    const AFOperationRecord full = AFOperationRecord::recordWithDictionary(json(R"({
        "id": "r1", "file_id": "f1", "parent_id": "p1", "file_name": "a.jpg", "parent_name": "照片",
        "file_category": "3", "file_type": 2, "file_size": "5368709120", "sha1": "AB", "pick_code": "pc",
        "ico": "jpg", "type": "8", "behavior_type": "browse", "user_id": 1001, "create_time": "1700000000.5",
        "thumb": "t", "thumb_l": "tl", "d_img": "d", "muc": "m", "current_time": 30, "played_end": true,
        "last_time": 12.25, "play_long": "120", "vdi": 4})"));
    EXPECT_EQ(full.recordId, QStringLiteral("r1"));
    EXPECT_EQ(full.fileId, QStringLiteral("f1"));
    EXPECT_EQ(full.parentId, QStringLiteral("p1"));
    EXPECT_EQ(full.fileName, QStringLiteral("a.jpg"));
    EXPECT_EQ(full.parentName, QStringLiteral("照片"));
    EXPECT_EQ(full.fileCategory, 3);
    EXPECT_EQ(full.fileType, 2);
    EXPECT_EQ(full.fileSize, Q_INT64_C(5368709120)) << "a size past 32 bits, sent as text";
    EXPECT_EQ(full.sha1, QStringLiteral("AB"));
    EXPECT_EQ(full.pickCode, QStringLiteral("pc"));
    EXPECT_EQ(full.ico, QStringLiteral("jpg"));
    EXPECT_EQ(full.operationType, 8) << "a type sent as text";
    EXPECT_EQ(full.behaviorType, QStringLiteral("browse"));
    EXPECT_EQ(full.userId, 1001);
    EXPECT_DOUBLE_EQ(full.createTime, 1700000000.5);
    // Seconds become milliseconds with the fraction kept: 1700000000.5 x 1000 = 1700000000500.
    // Cutting to whole seconds first would lose the last 500.
    EXPECT_EQ(full.createDate.toMSecsSinceEpoch(), Q_INT64_C(1700000000500));
    EXPECT_EQ(full.thumb, QStringLiteral("t"));
    EXPECT_EQ(full.thumbL, QStringLiteral("tl"));
    EXPECT_EQ(full.dImg, QStringLiteral("d"));
    EXPECT_EQ(full.muc, QStringLiteral("m"));
    EXPECT_EQ(full.currentTime, 30);
    EXPECT_TRUE(full.playedEnd);
    EXPECT_DOUBLE_EQ(full.lastTime, 12.25);
    EXPECT_EQ(full.playLong, 120);
    EXPECT_EQ(full.vdi, 4);

    const AFOperationRecord empty = AFOperationRecord::recordWithDictionary({});
    // isEmpty is true for a null QString as well, so the second check is what tells the two apart.
    for (const QString &text : {empty.recordId, empty.fileId, empty.parentId, empty.fileName, empty.parentName,
                                empty.sha1, empty.pickCode, empty.ico, empty.behaviorType}) {
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(text.isNull()) << "an empty text, not a missing one";
    }
    EXPECT_EQ(empty.fileSize, 0);
    EXPECT_EQ(empty.operationType, 0);
    EXPECT_EQ(empty.createTime, 0);
    // A missing time gives a real date at zero, not an invalid QDateTime.
    EXPECT_EQ(empty.createDate.toMSecsSinceEpoch(), 0) << "the epoch";
    // The thumbnail fields are optional, unlike the texts above, so a caller can tell a missing
    // key from an empty value and must check before reading.
    EXPECT_FALSE(empty.thumb.has_value()) << "no thumbnail at all";
    EXPECT_FALSE(empty.muc.has_value());
    EXPECT_FALSE(empty.playedEnd);
    EXPECT_EQ(empty.devicePlatform(), QStringLiteral("Windows"));
}

TEST(OperationRecord, ValuesOfOtherTypesReadAsTextOrTheirDefault)
{
    // A number read as text keeps all its digits, here 12345678901, which is past 32 bits; null,
    // arrays and objects read as empty text. Read as a number, true is 1, 9.9 is cut to 9, "12kb"
    // gives its leading 12 and "abc" gives 0. For the flag, any of 1, 2 and "1" is true, while 0
    // and "false" are false. A negative size passes through unchanged.
    const struct {
        const char *item;
        QString fileId;
        QString parentId;
        qint64 type;
        bool playedEnd;
        qint64 size;
    } cases[] = {
        {R"({"file_id": 12345678901, "parent_id": 0, "type": 7, "played_end": 1, "file_size": 1023})",
         QStringLiteral("12345678901"), QStringLiteral("0"), 7, true, 1023},
        {R"({"file_id": null, "parent_id": [1], "type": "8", "played_end": 0, "file_size": "2048"})",
         QStringLiteral(""), QStringLiteral(""), 8, false, 2048},
        {R"({"file_id": "x", "parent_id": {"a": 1}, "type": true, "played_end": "1", "file_size": null})",
         QStringLiteral("x"), QStringLiteral(""), 1, true, 0},
        {R"({"type": "abc", "played_end": "false", "file_size": "12kb"})", QStringLiteral(""), QStringLiteral(""), 0,
         false, 12},
        {R"({"type": 9.9, "played_end": 2, "file_size": -5})", QStringLiteral(""), QStringLiteral(""), 9, true, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const AFOperationRecord r = AFOperationRecord::recordWithDictionary(json(c.item));
        EXPECT_EQ(r.fileId, c.fileId);
        EXPECT_EQ(r.parentId, c.parentId);
        EXPECT_EQ(r.operationType, c.type);
        EXPECT_EQ(r.playedEnd, c.playedEnd);
        EXPECT_EQ(r.fileSize, c.size);
    }
}

TEST(OperationRecord, SizeTexts)
{
    // The unit is chosen before rounding. 1048575 is one byte short of a megabyte, so it stays in
    // KB, and 1023.999 rounds to 1024.0. Gigabytes get two decimals: 5905580032 / 1073741824 =
    // 5.50. Negative sizes fall in the plain byte case.
    const struct {
        qint64 size;
        const char *text;
    } cases[] = {
        {-3, "-3 B"},           {0, "0 B"},
        {1023, "1023 B"},       {1024, "1.0 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"},
        {Q_INT64_C(5905580032), "5.50 GB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        AFOperationRecord r;
        r.fileSize = c.size;
        EXPECT_EQ(r.formattedFileSize(), QString::fromLatin1(c.text));
    }
}

TEST(OperationRecord, IconsDescriptionsKindsAndProgress)
{
    // The match is exact: capitals, a trailing space and the longer spelling "jpeg" all end at the
    // unknown icon, so nothing is trimmed or folded to lower case.
    const struct {
        const char *ico;
        const char *image;
    } icons[] = {
        {"jpg", "file_image"},   {"JPG", "file_unknown"}, {"", "file_unknown"},   {"bmp", "file_image"},
        {"mkv", "file_video"},   {"flac", "file_audio"},  {"docx", "file_document"}, {"txt", "file_document"},
        {"jpeg", "file_unknown"}, {"pdf ", "file_unknown"},
    };
    for (const auto &c : icons) {
        SCOPED_TRACE(c.ico);
        AFOperationRecord r;
        r.ico = QString::fromLatin1(c.ico);
        EXPECT_EQ(r.fileIconName(), QString::fromLatin1(c.image));
    }

    // Types 6 and 11 stand just outside the known range of 7 to 10 and pin both of its edges.
    // Media covers video and audio, so pictures and documents answer false there.
    const struct {
        qint64 type;
        const char *text;
        bool image;
        bool media;
    } kinds[] = {
        {6, "未知操作", false, false}, {7, "浏览图片", true, false}, {8, "浏览视频", false, true},
        {9, "浏览音频", false, true},  {10, "浏览文档", false, false}, {11, "未知操作", false, false},
    };
    for (const auto &c : kinds) {
        SCOPED_TRACE(c.type);
        AFOperationRecord r;
        r.operationType = c.type;
        EXPECT_EQ(r.operationDescription(), QString::fromUtf8(c.text));
        EXPECT_EQ(r.isImageFile(), c.image);
        EXPECT_EQ(r.isMediaFile(), c.media);
    }

    // A length of zero or less gives 0.0, which keeps the division from producing infinity or a
    // reversed sign. The result is capped above, 150 / 100 becoming 1.0, but not below: -10 / 100
    // stays -0.1.
    const struct {
        qint64 position;
        qint64 length;
        double progress;
    } progress[] = {{10, 0, 0.0}, {10, -5, 0.0}, {150, 100, 1.0}, {25, 100, 0.25}, {-10, 100, -0.1}, {100, 100, 1.0}};
    for (const auto &c : progress) {
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.position).arg(c.length).toStdString());
        AFOperationRecord r;
        r.currentTime = c.position;
        r.playLong = c.length;
        EXPECT_DOUBLE_EQ(r.playProgress(), c.progress);
    }
}

TEST(OperationRecord, TimeOfDayInTheGivenZone)
{
    // The zone is passed in, so the results do not depend on the machine's own setting. 1700000000
    // is 22:13 UTC in November, which is 23:13 in Berlin on winter time and 06:13 the next morning
    // in Shanghai.
    const struct {
        double time;
        const char *zone;
        const char *text;
    } cases[] = {
        {0, "Asia/Shanghai", "08:00"},
        {0, "UTC", "00:00"},
        {1700000000, "Europe/Berlin", "23:13"},
        {1700000000, "Asia/Shanghai", "06:13"},
        {1e300, "UTC", ""}, // held to a date the calendar still knows; it must not crash
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        // The record is made through the reader because the time is held to its limit there.
        // Converting 1e300 to a 64-bit integer without that limit would be undefined in C++.
        AFOperationRecord r = AFOperationRecord::recordWithDictionary({{QStringLiteral("create_time"), c.time}});
        const QString text = r.formattedCreateTime(QTimeZone(QByteArray(c.zone)));
        // An empty expected text marks the row whose date is checked instead of its time of day.
        if (*c.text) {
            EXPECT_EQ(text, QString::fromLatin1(c.text));
        } else {
            EXPECT_TRUE(r.createDate.isValid());
            // 1e13 seconds x 1000 = 1e16 milliseconds, which still fits in 64 bits.
            EXPECT_EQ(r.createDate.toMSecsSinceEpoch(), Q_INT64_C(10000000000000000)) << "held to 1e13 seconds";
        }
    }
}

} // namespace
