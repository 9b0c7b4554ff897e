/*
 * Feeds small JSON texts to the backup page's parsers and compares the rows they return, as
 * variant maps, with the expected fields. The parsers share a pattern: entries in the reply become
 * rows with defaults for missing fields, some short lists are padded with sample rows, and an
 * unusable reply gives the full sample list. The fill loaders that append samples are also called
 * directly, to pin the length at which each stops. The last tests cover the size texts and the
 * contacts CSV, which is read back by a small parser written here.
 */
#include "backup/windows/AFBackupPageRows.h"

#include <QDateTime>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace AFBackupPageRows;

namespace {

// When replyObject yields nothing, the result is an empty map rather than a failure. A mistyped
// literal can therefore show up in a test as the fallback rows, so check the JSON text first when
// a size is unexpected.
QVariantMap json(const char *text) { return replyObject(QByteArray(text)).value_or(QVariantMap()); }

// An index past the end gives an empty map, whose fields all read as empty strings. The tests
// assert the number of rows first, so that a missing row is not mistaken for a row with empty
// fields.
QVariantMap row(const QVariantList &rows, int index) { return rows.value(index).toMap(); }

// A row without a name still adds an empty string, so position i in the result belongs to row i
// and mid() can skip the real rows.
QStringList names(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value(QStringLiteral("name")).toString();
    return out;
}

// A contact book "data" object with one contact of the given "tel" and "group" (JSON texts).
QVariant oneContact(const char *tel, const char *group)
{
    // Both arguments are pasted in as raw JSON, so a string must bring its own quotes: "x" in
    // quotes is a string, while a bare 13600000000 is a number. The two-argument arg() replaces
    // both marks in one pass, so a percent sign inside tel is not taken for a mark.
    return json(QStringLiteral(R"({"contact": [{"id": "c1", "name": "甲", "tel": %1, "group": %2}]})")
                    .arg(QString::fromUtf8(tel), QString::fromUtf8(group))
                    .toUtf8()
                    .constData());
}

} // namespace

TEST(BackupPageRows, ContactTelAndGroupRules)
{
    // For tel, the first list entry decides: an object gives its key as the phone and its value as
    // the location, the location staying empty if the value is not a string, as with 5. A string
    // entry, or a plain string in place of the list, is the phone itself. Bare numbers, empty
    // lists and nested lists give no phone. For group, the codes work, d1 and dd are translated,
    // another string such as x passes unchanged, and anything that is not text ends up empty.
    const struct {
        const char *tel, *group;
        const char *phone, *location, *groupName;
    } cases[] = {
        {R"([{"13800000000": "广东深圳"}])", R"(["work"])", "13800000000", "广东深圳", "工作"},
        {R"([{"13800000000": 5}])", R"("d1")", "13800000000", "", "朋友"},
        {R"(["13900000000", "x"])", R"("dd")", "13900000000", "", "家庭"},
        {R"("13700000000")", R"("x")", "13700000000", "", "x"},
        {"13600000000", "[3]", "", "", ""},
        {"[]", "7", "", "", ""},
        {"[[1]]", "null", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tel << " / " << c.group);
        const QVariantList rows = parseContactsData(oneContact(c.tel, c.group));
        ASSERT_EQ(rows.size(), 4); // one contact padded with the three sample ones
        const QVariantMap first = row(rows, 0);
        EXPECT_EQ(first.value(QStringLiteral("id")).toString(), QStringLiteral("c1"));
        EXPECT_EQ(first.value(QStringLiteral("phone")).toString(), QString::fromUtf8(c.phone));
        EXPECT_EQ(first.value(QStringLiteral("location")).toString(), QString::fromUtf8(c.location));
        EXPECT_EQ(first.value(QStringLiteral("group")).toString(), QString::fromUtf8(c.groupName));
        EXPECT_EQ(names(rows).mid(1), (QStringList{QStringLiteral("测试联系人1"), QStringLiteral("测试联系人2"),
                                                   QStringLiteral("测试联系人3")}));
        // Sample rows carry no id key at all, which tells them apart from a real contact whose id
        // is merely empty.
        EXPECT_FALSE(row(rows, 1).contains(QStringLiteral("id")));
    }
}

TEST(BackupPageRows, ContactDefaultsPaddingAndFallbacks)
{
    // Six entries go in and the string "x" is dropped, which leaves five. Row 1 is then the first
    // empty object, so it shows the default of each field.
    const QVariantList bare = parseContactsData(json(R"({"contact": [{"name": 5}, {}, "x", {}, {}, {}]})"));
    // Entries that are not objects are left out; five real rows are not padded.
    ASSERT_EQ(bare.size(), 5);
    EXPECT_EQ(row(bare, 1).value(QStringLiteral("name")).toString(), QStringLiteral("未知"));
    EXPECT_EQ(row(bare, 1).value(QStringLiteral("id")).toString(), QString());
    EXPECT_EQ(row(bare, 1).value(QStringLiteral("organization")).toString(), QString());

    // Each of these has no usable contact, for a different reason, and must give the whole sample
    // list rather than an empty page or a padded one.
    const struct {
        const char *name;
        QVariant data;
    } fallbacks[] = {
        {"no contact key", json("{}")},
        {"empty list", json(R"({"contact": []})")},
        {"contact not a list", json(R"({"contact": {"a": 1}})")},
        {"data not an object", QVariant(QStringLiteral("x"))},
    };
    for (const auto &c : fallbacks) {
        SCOPED_TRACE(c.name);
        const QVariantList rows = parseContactsData(c.data);
        EXPECT_EQ(rows, mockContacts());
    }
    const QVariantList samples = mockContacts();
    ASSERT_EQ(samples.size(), 10);
    // The index operator creates a missing count as 0, so the first hit makes it 1. As 5 + 3 + 2
    // equals the 10 rows, no sample can belong to another group.
    QMap<QString, int> groups;
    for (const QVariant &s : samples)
        ++groups[s.toMap().value(QStringLiteral("group")).toString()];
    EXPECT_EQ(groups.value(QStringLiteral("家庭")), 5);
    EXPECT_EQ(groups.value(QStringLiteral("朋友")), 3);
    EXPECT_EQ(groups.value(QStringLiteral("工作")), 2);
}

TEST(BackupPageRows, PhotosPaddedUpToFiveAndFieldDefaults)
{
    // The second entry tests the conversions: its fid is a number, its size is text and it has no
    // name or time. Two real rows plus two samples make four.
    const QVariantList two = parsePhotosData(json(R"({"state": true, "data": {"list": [
        {"fid": "p1", "n": "a.jpg", "s": 10, "u": "http://t/a", "te": 1700000000}, {"fid": 7, "s": "big"}]}})"));
    ASSERT_EQ(two.size(), 4);
    // The expected text goes through the same local-time conversion, so the check does not depend
    // on the time zone of the machine.
    EXPECT_EQ(row(two, 0).value(QStringLiteral("date")).toString(),
              QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    EXPECT_EQ(row(two, 0).value(QStringLiteral("thumb")).toString(), QStringLiteral("http://t/a"));
    EXPECT_EQ(row(two, 1).value(QStringLiteral("name")).toString(), QStringLiteral("未命名照片"));
    EXPECT_EQ(row(two, 1).value(QStringLiteral("date")).toString(), QString());
    EXPECT_EQ(row(two, 1).value(QStringLiteral("size")).toLongLong(), 0);
    EXPECT_EQ(row(two, 1).value(QStringLiteral("id")).toString(), QStringLiteral("7"));
    EXPECT_EQ(names(two).mid(2), (QStringList{QStringLiteral("测试图片1.jpg"), QStringLiteral("测试图片2.png")}));

    // Three real photos are left as they are, although the fill loader called on its own still
    // adds a row to a list of four.
    const QVariantList three = parsePhotosData(json(R"({"state": true, "data": {"list": [{"n": "1"}, {"n": "2"}, {"n": "3"}]}})"));
    EXPECT_EQ(names(three), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    QString error;
    // A false state discards the photo that came with it: the caller gets the samples, and the
    // reason is handed out through the error pointer.
    EXPECT_EQ(parsePhotosData(json(R"({"state": false, "error": "denied", "data": {"list": [{"n": "1"}]}})"), &error), mockPhotos());
    EXPECT_EQ(error, QStringLiteral("denied"));
    EXPECT_EQ(parsePhotosData(json(R"({"state": true, "data": []})")), mockPhotos());
}

TEST(BackupPageRows, AlbumsCategoriesAndSharedAlbums)
{
    // Unlike the photos, albums are read even when state is false, and three of them get no
    // padding.
    const QVariantList albums = parsePhotoAlbumsData(json(R"({"state": false, "data": {"list": [
        {"id": "a1", "name": "旅行", "count": 3, "size": 1073741824, "ct": 1700000000, "thumb": "t"},
        {"id": "a2", "cover": "c", "thumb": "t"}, {"id": "a3"}]}})"));
    ASSERT_EQ(albums.size(), 3);
    EXPECT_EQ(row(albums, 0).value(QStringLiteral("createDate")).toString(),
              QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd")));
    // The cover field wins over thumb, and thumb is used only when cover is missing: the first
    // album has just a thumb and gives t, the second has both and gives c.
    EXPECT_EQ(row(albums, 0).value(QStringLiteral("cover")).toString(), QStringLiteral("t"));
    EXPECT_EQ(row(albums, 1).value(QStringLiteral("cover")).toString(), QStringLiteral("c"));
    EXPECT_EQ(row(albums, 2).value(QStringLiteral("name")).toString(), QStringLiteral("未命名相册"));
    EXPECT_EQ(row(albums, 2).value(QStringLiteral("type")).toString(), QStringLiteral("album"));

    // The state is ignored here too. A missing icon becomes folder, and a count that is not a
    // number becomes 0.
    const QVariantList categories = parseCategoriesData(json(R"({"state": false, "data": {"list": [
        {"id": "1", "name": "猫", "count": 4}, {"icon": "pawprint"}, {"count": "many"}]}})"));
    ASSERT_EQ(categories.size(), 3);
    EXPECT_EQ(row(categories, 0).value(QStringLiteral("icon")).toString(), QStringLiteral("folder"));
    EXPECT_EQ(row(categories, 1).value(QStringLiteral("name")).toString(), QStringLiteral("未命名分类"));
    EXPECT_EQ(row(categories, 2).value(QStringLiteral("count")).toLongLong(), 0);

    // One real shared album is padded with one sample, and the reply needs no state key to be
    // read.
    const QVariantList shared = parseSharedData(json(R"({"data": {"list": [{"name": "家"}]}})"));
    ASSERT_EQ(shared.size(), 2);
    EXPECT_EQ(row(shared, 0).value(QStringLiteral("owner")).toString(), QStringLiteral("未知用户"));
    EXPECT_EQ(row(shared, 1).value(QStringLiteral("name")).toString(), QStringLiteral("测试共享"));
    EXPECT_EQ(parseSharedData(json(R"({"data": "x"})")), mockShared());
    EXPECT_EQ(parseCategoriesData(json("{}")), mockCategories());
    EXPECT_EQ(mockPhotoAlbums().size(), 9);
}

TEST(BackupPageRows, FillLoadersStopAtTheirLength)
{
    // A loader adds a limited number of samples and also stops at a total length. Contacts add
    // three, so 4 becomes 7, but they stop at 8, so 6 gains only two and 8 gains none.
    const struct {
        const char *name;
        void (*fill)(QVariantList &);
        int start, expected;
    } cases[] = {
        {"contacts from 4", &addMockContactsToFillList, 4, 7}, {"contacts from 6", &addMockContactsToFillList, 6, 8},
        {"contacts from 8", &addMockContactsToFillList, 8, 8}, {"photos from 4", &addMockPhotosToFillList, 4, 5},
        {"albums from 0", &addMockPhotoAlbumsToFillList, 0, 2}, {"categories from 5", &addMockCategoriesToFillList, 5, 5},
        {"shared from 1", &addMockSharedToFillList, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList rows;
        for (int i = 0; i < c.start; ++i)
            rows << QVariantMap{{QStringLiteral("name"), QString::number(i)}};
        c.fill(rows);
        EXPECT_EQ(rows.size(), c.expected);
    }
}

TEST(BackupPageRows, SizeTexts)
{
    // Both texts step up at 1024, and values below that stay whole bytes without a decimal. They
    // differ at the top: photo sizes stop at MB, so 1073741824 bytes read 1024.0 MB, while album
    // sizes go on to 1.0 GB.
    const struct {
        double bytes;
        const char *photo, *album;
    } cases[] = {
        {0, "0 B", "0 B"},
        {1023, "1023 B", "1023 B"},
        {1024, "1.0 KB", "1.0 KB"},
        {1048576, "1.0 MB", "1.0 MB"},
        {1073741824, "1024.0 MB", "1.0 GB"},
        {2147483648.0, "2048.0 MB", "2.0 GB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(photoSizeText(c.bytes), QString::fromLatin1(c.photo));
        EXPECT_EQ(albumSizeText(c.bytes), QString::fromLatin1(c.album));
    }
}

TEST(BackupPageRows, CsvQuotesWhatWouldBreakAField)
{
    // The first name holds a comma, quotes and a line break, the three things that would split or
    // garble a field. The second row has only a name, to show what missing keys become.
    const QVariantList rows{
        QVariantMap{{QStringLiteral("name"), QStringLiteral("Smith, \"Jr\"\nII")}, {QStringLiteral("phone"), QStringLiteral("1")},
                    {QStringLiteral("location"), QStringLiteral("北京")}, {QStringLiteral("group"), QStringLiteral("工作")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("李四")}},
    };
    const QString csv = QString::fromUtf8(contactsCsv(rows));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("姓名,电话,归属地,分组\n")));
    // The name is wrapped in quotes and its inner quotes are doubled, while the line break stays
    // as it is. Missing values still keep their commas, so the columns stay aligned.
    EXPECT_EQ(csv, QStringLiteral("姓名,电话,归属地,分组\n\"Smith, \"\"Jr\"\"\nII\",1,北京,工作\n李四,,,\n"));

    // Read back by the RFC's rules: the name is one field.
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    // Walks the text one character at a time. While quoted is true, commas and line breaks belong
    // to the field; outside quotes they end it.
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const QChar ch = csv.at(i);
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one, so the index skips the
            // second. This test must come before the single-quote case, or the first of the pair
            // would close the field.
            if (ch == QLatin1Char('"') && i + 1 < csv.size() && csv.at(i + 1) == QLatin1Char('"'))
                field += ch, ++i;
            else if (ch == QLatin1Char('"'))
                quoted = false;
            else
                field += ch;
        } else if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == QLatin1Char(',')) {
            fields << field, field.clear();
        } else if (ch == QLatin1Char('\n')) {
            // The comma operator works left to right, so the field is stored before it is cleared.
            // The CSV ends with a line break, so the last record is stored here and nothing is
            // left over after the loop.
            fields << field, field.clear();
            records << fields, fields.clear();
        } else {
            field += ch;
        }
    }
    // The header and two rows. A line break that escaped its quotes would make a fourth record.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[1], (QStringList{QStringLiteral("Smith, \"Jr\"\nII"), QStringLiteral("1"), QStringLiteral("北京"),
                                       QStringLiteral("工作")}));
    // Three commas after the name make four fields, the last three empty.
    EXPECT_EQ(records[2].size(), 4);
}
