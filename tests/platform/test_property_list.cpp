/*
 * Checks the conversion between QVariant trees and property lists in XML and binary form. Values
 * go through dataFromPropertyList() and back through propertyListFromData(), and the binary writer
 * is also compared with libplist's. The rest feeds the reader damaged, deeply nested, cyclic or
 * hugely shared input, where the expected answer is an empty optional rather than a crash or a
 * runaway parse. chainedBinaryArrays() assembles the binary graphs that no QVariant tree could
 * express, and kPropertyListMaxDepth is tested on both sides of its boundary.
 */
#include "platform/property_list.h"

#include <QDateTime>
#include <QPoint>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <plist/plist.h>

using platform::PropertyListFormat;
using platform::dataFromPropertyList;
using platform::propertyListFromData;

namespace {

// One value to write and the value expected after reading. They differ where the format has fewer
// types than QVariant: int becomes qint64, and QStringList becomes QVariantList.
struct RoundTripCase {
    const char *name;
    QVariant value;
    QVariant expected; // what comes back (integers come back as qint64)
};

// Fixing the zone to UTC keeps the expected dates independent of the machine's local time.
QDateTime utc(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()); }

// The dates here are whole seconds because the XML form stores no fraction of a second;
// milliseconds are tested separately for the binary form.
std::vector<RoundTripCase> roundTripCases()
{
    QVariantMap nested{{"list", QVariantList{1, "two", 3.5}}, {"flag", false}};
    QVariantMap outer{{"nested", nested}, {"emptyMap", QVariantMap{}}, {"emptyList", QVariantList{}},
                      {"日本語キー", QStringLiteral("値")}};
    return {
        {"string", QStringLiteral("hello"), QStringLiteral("hello")},
        {"empty string", QString(""), QString("")},
        {"unicode and markup", QStringLiteral("<a>&amp; \"q\" 下载 🚀"), QStringLiteral("<a>&amp; \"q\" 下载 🚀")},
        {"true", true, true},
        {"false", false, false},
        {"int", 42, qint64(42)},
        {"negative int", -7, qint64(-7)},
        {"int64 max", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"int64 min", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"uint64 in range", QVariant::fromValue(quint64(1) << 40), qint64(1) << 40},
        {"double", 3.25, 3.25},
        {"negative double", -1e-3, -1e-3},
        {"date after 2001", utc(1700000000000), utc(1700000000000)},
        {"date before 2001", utc(946684800000), utc(946684800000)},
        {"data", QByteArray("\x00\x01\xff binary", 10), QByteArray("\x00\x01\xff binary", 10)},
        {"empty data", QByteArray(""), QByteArray("")},
        {"list", QVariantList{1, "a", true}, QVariantList{qint64(1), "a", true}},
        {"string list", QStringList{"x", "y"}, QVariantList{"x", "y"}},
        {"dictionary tree", outer,
         QVariantMap{{"nested", QVariantMap{{"list", QVariantList{qint64(1), "two", 3.5}}, {"flag", false}}},
                     {"emptyMap", QVariantMap{}}, {"emptyList", QVariantList{}},
                     {"日本語キー", QStringLiteral("値")}}},
    };
}

} // namespace

TEST(PropertyList, RoundTripsEveryValueTypeInBothFormats)
{
    for (PropertyListFormat format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        for (const auto &c : roundTripCases()) {
            SCOPED_TRACE(std::string(c.name) + (format == PropertyListFormat::XML ? " (xml)" : " (binary)"));
            auto bytes = dataFromPropertyList(c.value, format);
            ASSERT_TRUE(bytes.has_value());
            PropertyListFormat detected{};
            auto back = propertyListFromData(*bytes, &detected);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(detected, format);
            // The type is checked on its own because QVariant compares numbers across types: an
            // int 42 would equal a qint64 42 in the next check.
            EXPECT_EQ(back->typeId(), c.expected.typeId());
            EXPECT_EQ(*back, c.expected);
        }
    }
}

TEST(PropertyList, KeepsMillisecondsOfDatesInBinaryForm)
{
    // The binary form counts seconds from 2001-01-01: dates before it have negative seconds.
    for (const qint64 msecs : {qint64(1700000000123), qint64(946684800123), qint64(-5), qint64(-86400000 * 365LL - 999)}) {
        SCOPED_TRACE(msecs);
        // 2001-01-01 is 978307200000 ms after the Unix epoch, so 946684800123 is stored as
        // -31622399.877 seconds. The comparison below is exact, so one millisecond lost on the way
        // fails the test.
        const QDateTime date = utc(msecs);
        auto bytes = dataFromPropertyList(date, PropertyListFormat::Binary);
        ASSERT_TRUE(bytes);
        auto back = propertyListFromData(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->toDateTime(), date);
    }
}

TEST(PropertyList, RefusesValuesWithoutAPropertyListForm)
{
    // One bad value anywhere inside a container refuses the whole container. The quint64 maximum
    // is refused because integers come back as qint64, whereas 1 << 40 fits and is accepted in the
    // round-trip cases.
    const std::vector<std::pair<const char *, QVariant>> cases = {
        {"null variant", QVariant()},
        {"invalid date", QDateTime()},
        {"null inside a list", QVariantList{1, QVariant()}},
        {"unsupported type inside a map", QVariantMap{{"k", QVariant::fromValue(QPoint(1, 2))}}},
        {"uint64 above int64", QVariant::fromValue(std::numeric_limits<quint64>::max())},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        // The check and both writers must agree, so that a caller can rely on
        // isPropertyListValue() before writing.
        EXPECT_FALSE(platform::isPropertyListValue(value));
        EXPECT_FALSE(dataFromPropertyList(value, PropertyListFormat::XML).has_value());
        EXPECT_FALSE(dataFromPropertyList(value, PropertyListFormat::Binary).has_value());
    }
}

// The binary form is written straight from the values; libplist's own writer, over the tree that
// nodeFromVariant() builds, is the reference: both must read back as the same value.
TEST(PropertyList, BinaryFormReadsBackAsLibplistsOwn)
{
    // The 3000 record dictionaries alone exceed the 256 objects a one-byte reference can address,
    // so wider references get exercised.
    QVariantMap children, progress;
    QVariantList records;
    for (int i = 0; i < 3000; ++i) {
        const QString id = QString::number(1000 + i);
        children.insert(id, i % 8);
        progress.insert(id, i / 3000.0);
        // Names repeat every 50 records, and i << 33 goes past 32 bits from i = 1 (8589934592).
        // Odd records hold a null QString, which has to be accepted, unlike an invalid QVariant.
        records.append(QVariantMap{{"fileID", id}, {"fileName", QStringLiteral("文件 %1.bin").arg(i % 50)},
                                   {"fileSize", qint64(i) << 33}, {"sha1", i % 2 ? QString() : QStringLiteral("ab")}});
    }
    // The integers sit on either side of the 1-, 2- and 4-byte widths, and 978307199999 lies 1 ms
    // before the reference date. The key "a\0b" cut at its NUL collides with the key "a", so both
    // writers have to settle the collision the same way.
    const std::vector<std::pair<const char *, QVariant>> cases = {
        {"a folder's resume record", QVariantMap{{"childFileStatus", children}, {"childFileProgress", progress},
                                                 {"childFiles", records}, {"createTime", 1.7e9}}},
        {"integers at every width, negative ones too",
         QVariantList{0, 255, 256, 65535, 65536, qint64(1) << 40, -1, std::numeric_limits<qint64>::min(),
                      std::numeric_limits<qint64>::max(), QVariant::fromValue(quint32(4000000000u)), short(-7)}},
        {"dates before and after the reference date, with milliseconds",
         QVariantList{utc(1700000000123), utc(-5), utc(978307199999), utc(0)}},
        {"strings and keys cut at a NUL", QVariantMap{{QStringLiteral("a\0b"), 1}, {QStringLiteral("a"), 2},
                                                      {"s", QStringLiteral("x\0y")}}},
        {"data, booleans, reals, empty containers",
         QVariantList{QByteArray("\0\1\2", 3), QByteArray(), true, false, -0.5, 1e300, QVariantMap{}, QVariantList{},
                      QStringList{"a", "b"}}},
        {"repeated values shared", QVariantList{QStringLiteral("same"), QStringLiteral("same"), 7, 7, 7.0}},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        const auto written = dataFromPropertyList(value, PropertyListFormat::Binary);
        ASSERT_TRUE(written);
        // The caller owns this tree. It is freed right after serialising and before out is
        // checked, so a failing assertion there does not leak it.
        void *tree = platform::plist_detail::nodeFromVariant(value);
        ASSERT_NE(tree, nullptr);
        char *out = nullptr;
        uint32_t length = 0;
        plist_to_bin(static_cast<plist_t>(tree), &out, &length);
        platform::plist_detail::freeNode(tree);
        ASSERT_NE(out, nullptr);
        // The constructor copies the bytes, so libplist's buffer can be released on the next line.
        // The length is passed because binary data contains NUL bytes.
        const QByteArray reference(out, qsizetype(length));
        plist_to_bin_free(out);
        // Starts as the wrong answer, so the check for Binary below shows that the reader set it.
        PropertyListFormat format = PropertyListFormat::XML;
        const auto ours = propertyListFromData(*written, &format);
        const auto theirs = propertyListFromData(reference);
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(format, PropertyListFormat::Binary);
        EXPECT_EQ(*ours, *theirs);
    }
}

TEST(PropertyList, HostileOrMalformedInputGivesNothing)
{
    QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i)
        deepXml += "<array>";
    // The bare magic has no trailer at all. The 40 bytes of 0xff leave room for the 32-byte
    // trailer but fill it with impossible sizes and offsets. The key with a raw NUL passes its
    // length, 49, because a plain C string would end at the NUL.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("not a plist at all")},
        {"binary magic only", QByteArray("bplist00")},
        {"binary header with junk trailer", QByteArray("bplist00") + QByteArray(40, '\xff')},
        {"xml unterminated", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>")},
        {"xml wrong nesting", QByteArray("<plist><array></dict></plist>")},
        {"xml integer garbage", QByteArray("<plist><dict><key>a</key><integer></dict></plist>")},
        {"very deep xml", deepXml},
        // Keys with a NUL character, which made the parser's key accessor abort the process.
        {"binary key with a NUL", QByteArray::fromBase64(
             "YnBsaXN0MDDVAQMFBg4CBAYLD18QGEFGTWF4Q29uY3VycmVudEQJUWEiQCAAAAlWbmVzdGVk0QwNUWugVHdoZW4zQcWCFEAAAAAIEy4w"
             "NTkwQkRJSlFUVHdoZW4zQcWCFEAAAAAIEy4wNTkwQkRJSlFUVldcAAAVAAAAAAcAAQEAAAAAAAAAEAAAAAAAAAAAAAAAAAAAAGU=")},
        {"xml key with a NUL reference", QByteArray("<plist><dict><key>a&#0;b</key><true/></dict></plist>")},
        {"xml key with a hex NUL reference", QByteArray("<plist><dict><key>a&#x000;b</key><true/></dict></plist>")},
        {"xml key with a NUL byte", QByteArray("<plist><dict><key>a\0b</key><true/></dict></plist>", 49)},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(propertyListFromData(data).has_value());
    }
}

// Deep nesting whose closing tags hide where a naive tag count would take them for real ones.
TEST(PropertyList, DeepXmlWithHiddenClosingTagsIsRefused)
{
    // In a naive count the 200000 openings and 200000 hidden closings cancel out, while the real
    // nesting is over 200000 levels.
    constexpr int kLevels = 200000;
    const QByteArray opens = QByteArray("<array>").repeated(kLevels);
    const QByteArray closes = QByteArray("</array>").repeated(kLevels);
    const QByteArray head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // Closings with nothing open must not build up a negative depth for later openings to use up.
    // The <key> case shows that nesting counts for elements other than containers, and a comment
    // without an end is refused as well.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"closings in a comment before", head + "<!--" + closes + "-->" + opens + "</plist>"},
        {"closings in a comment after", head + opens + "<!--" + closes + "--></plist>"},
        {"closings in CDATA", head + "<![CDATA[" + closes + "]]>" + opens + "</plist>"},
        {"closings in a processing instruction", head + "<?x " + closes + "?>" + opens + "</plist>"},
        {"closings in a doctype subset", head + "<!DOCTYPE plist [" + closes + "]>" + opens + "</plist>"},
        {"closings first, nothing open", head + "</plist>" + closes + opens},
        {"other element names", head + QByteArray("<key>").repeated(kLevels) + "</plist>"},
        {"unterminated comment", head + "<!-- " + opens},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        // The scan has to refuse the text by itself; the next check covers the reader as a whole.
        EXPECT_FALSE(platform::plist_detail::xmlNestingWithinLimit(data, platform::kPropertyListMaxDepth));
        EXPECT_FALSE(propertyListFromData(data).has_value());
    }
}

TEST(PropertyList, CommentsCdataAndInstructionsDoNotCountAsNesting)
{
    // Markup inside them is text: a comment full of opening tags does not make a list too deep.
    const QByteArray many = QByteArray("<array>").repeated(2000);
    const QByteArray data = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
                            "<!-- " + many + " --><dict><key>a</key><string><![CDATA[" + many +
                            "]]></string><key>b</key><array><integer>1</integer><true/></array></dict></plist>";
    // Leaf elements count as a level too: plist is 1, dict 2, the array 3 and its integer 4. A
    // limit of 8 therefore passes and 3 does not, while the 2000 openings in the comment and in
    // CDATA add nothing.
    EXPECT_TRUE(platform::plist_detail::xmlNestingWithinLimit(data, 8));
    EXPECT_FALSE(platform::plist_detail::xmlNestingWithinLimit(data, 3)) << "plist, dict, array, integer";
    const auto value = propertyListFromData(data);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toMap().value("a").toString().toLatin1(), many);
    EXPECT_EQ(value->toMap().value("b"), QVariant(QVariantList{qint64(1), true}));

    // A list written at the deepest allowed nesting still reads back.
    QVariant deepest = QVariantList{};
    // Each round wraps one more list around the empty one, so the result has kPropertyListMaxDepth
    // + 1 lists. The limit thus counts the levels below the outermost list.
    for (int i = 0; i < platform::kPropertyListMaxDepth; ++i)
        deepest = QVariantList{deepest};
    const auto xml = dataFromPropertyList(deepest, PropertyListFormat::XML);
    ASSERT_TRUE(xml);
    EXPECT_EQ(propertyListFromData(*xml), deepest);
}

TEST(PropertyList, TruncatedAndCorruptedBinaryNeverCrashes)
{
    const QVariantMap value{{"name", "Halvern"}, {"items", QVariantList{1, 2.5, "three", QByteArray("4")}},
                            {"when", utc(1700000000000)}, {"nested", QVariantMap{{"a", QVariantList{true}}}}};
    for (PropertyListFormat format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        auto bytes = dataFromPropertyList(value, format);
        ASSERT_TRUE(bytes);
        // Every strict prefix of a binary list loses its trailer and must be refused.
        for (qsizetype cut = 0; cut < bytes->size(); ++cut) {
            // An XML prefix may still be a whole document, for instance when it lacks just
            // trailing white space, so its result is left open.
            auto parsed = propertyListFromData(bytes->left(cut));
            if (format == PropertyListFormat::Binary) {
                EXPECT_FALSE(parsed.has_value()) << "prefix " << cut;
            }
        }
        // Random byte flips: any answer is fine, as long as there is one.
        QRandomGenerator rng(1234);
        for (int round = 0; round < 2000; ++round) {
            QByteArray mutated = *bytes;
            // Up to three bytes change: two draws may hit the same position, or a draw may equal
            // the byte already there.
            for (int flips = 0; flips < 3; ++flips)
                mutated[rng.bounded(int(mutated.size()))] = char(rng.bounded(256));
            (void)propertyListFromData(mutated);
        }
    }
}

TEST(PropertyList, DetectsFormatFromContent)
{
    auto xml = dataFromPropertyList(QVariantMap{{"k", 1}}, PropertyListFormat::XML);
    auto bin = dataFromPropertyList(QVariantMap{{"k", 1}}, PropertyListFormat::Binary);
    ASSERT_TRUE(xml && bin);
    EXPECT_TRUE(xml->contains("<plist"));
    EXPECT_TRUE(bin->startsWith("bplist00"));
    PropertyListFormat f{};
    ASSERT_TRUE(propertyListFromData(*xml, &f));
    EXPECT_EQ(f, PropertyListFormat::XML);
    // f still holds XML from the previous call, so the check after this one passes only if the
    // reader sets it again.
    ASSERT_TRUE(propertyListFromData(*bin, &f));
    EXPECT_EQ(f, PropertyListFormat::Binary);
}

namespace {

// A hand-built binary property list: objects 0..count-1 are arrays of `width` references to
// object next(i); object `count` is an empty array (the leaf). Object 0 is the top. Lets tests
// build cycles, deep chains and exponentially shared graphs.
QByteArray chainedBinaryArrays(quint32 count, const std::function<quint32(quint32)> &next, int width = 1)
{
    // The layout is an 8-byte header, the objects, the offset table and a 32-byte trailer. With
    // count 1 and width 1, the array takes bytes 8 to 12, the leaf byte 13, the table bytes 14 to
    // 21 and the trailer bytes 22 to 53.
    QByteArray out("bplist00");
    // Entry n is where object n starts. References are indexes into this table, so offsets must be
    // appended in object order.
    QList<quint64> offsets;
    // Appends the low bytes of v with the most significant first, as the format requires: be(258,
    // 4) gives 00 00 01 02.
    auto be = [&](quint64 v, int bytes) {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    for (quint32 i = 0; i < count; ++i) {
        offsets.append(quint64(out.size()));
        // The high four bits A mark an array and the low four hold its count, so width must stay
        // below 15; a low half of F would mean that the count follows separately.
        out.append(char(0xA0 | width));
        for (int w = 0; w < width; ++w)
            be(next(i), 4);
    }
    // The leaf gets index count, which is where next(i) = i + 1 leads from the last array.
    offsets.append(quint64(out.size()));
    out.append(char(0xA0));
    const quint64 tableOffset = quint64(out.size());
    for (quint64 offset : offsets)
        be(offset, 4);
    // The trailer begins with six filler bytes. After the two size bytes come the number of
    // objects (count + 1), the index of the top object (0) and the position of the offset table.
    out.append(QByteArray(6, '\0'));
    out.append(char(4)); // offset size
    out.append(char(4)); // reference size
    be(quint64(offsets.size()), 8);
    be(0, 8);
    be(tableOffset, 8);
    return out;
}

} // namespace

TEST(PropertyList, CyclicDeepAndExplosiveBinaryGraphsAreRefused)
{
    struct Case {
        const char *name;
        QByteArray data;
    };
    // 1 - i makes objects 0 and 1 point at each other. Reference 7 is out of range because count 1
    // yields just objects 0 and 1. The shared graph stores no more than 65 objects, so neither its
    // file size nor its object count reveals how large the copied tree would be.
    const std::vector<Case> cases = {
        {"array containing itself", chainedBinaryArrays(1, [](quint32) { return 0u; })},
        {"two arrays referring to each other", chainedBinaryArrays(2, [](quint32 i) { return 1u - i; })},
        {"reference out of range", chainedBinaryArrays(1, [](quint32) { return 7u; })},
        {"chain far deeper than the limit", chainedBinaryArrays(200000, [](quint32 i) { return i + 1; })},
        {"chain just past the limit", chainedBinaryArrays(platform::kPropertyListMaxDepth + 1, [](quint32 i) { return i + 1; })},
        // 64 levels of arrays holding the next level twice: 2^64 objects once copied out.
        {"exponentially shared graph", chainedBinaryArrays(64, [](quint32 i) { return i + 1; }, 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(propertyListFromData(c.data).has_value());
    }
}

TEST(PropertyList, HandBuiltChainWithinTheLimitIsRead)
{
    // This many arrays plus the empty leaf is the deepest chain accepted; one more array gives the
    // "just past the limit" case above.
    const quint32 depth = platform::kPropertyListMaxDepth;
    auto back = propertyListFromData(chainedBinaryArrays(depth, [](quint32 i) { return i + 1; }));
    ASSERT_TRUE(back.has_value());
    QVariant level = *back;
    // Peels off one array per round. ASSERT is needed here because first() on an empty list is
    // undefined.
    for (quint32 i = 0; i < depth; ++i) {
        ASSERT_EQ(level.typeId(), QMetaType::QVariantList) << "level " << i;
        ASSERT_EQ(level.toList().size(), 1);
        level = level.toList().first();
    }
    EXPECT_EQ(level, QVariant(QVariantList{}));
}
