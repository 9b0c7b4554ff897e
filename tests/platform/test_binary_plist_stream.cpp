// The binary property-list builder streamed to a sink: what it writes must read back, by this
// system's reader and by libplist's, as the values it was given, and as what the in-memory writer
// makes of the same values, wherever the builder switched to writing pieces.
#include "platform/binary_plist_writer.h"
#include "platform/property_list.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <plist/plist.h>

#include <cstring>
#include <limits>

namespace {

using platform::plist_detail::BinaryPlistBuilder;

// Gives `value` to the builder object by object, as the keyed archiver does.
quint32 put(BinaryPlistBuilder &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return out.string(value.toString().toUtf8());
    case QMetaType::Bool:
        return out.boolean(value.toBool());
    case QMetaType::Double:
        return out.real(value.toDouble());
    case QMetaType::QByteArray:
        return out.data(value.toByteArray());
    case QMetaType::QDateTime: {
        // As the property-list writers store a date: whole microseconds.
        const auto parts = platform::plist_detail::referenceDateParts(value.toDateTime());
        return out.date(double(parts->seconds) + double(parts->microseconds) / 1e6);
    }
    case QMetaType::QVariantList: {
        const quint32 array = out.openArray();
        std::vector<quint32> items;
        for (const QVariant &item : value.toList())
            items.push_back(put(out, item));
        out.closeArray(array, items);
        return array;
    }
    case QMetaType::QVariantMap: {
        const quint32 dictionary = out.openDictionary();
        std::vector<quint32> keys, values;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            keys.push_back(out.string(it.key().toUtf8()));
            values.push_back(put(out, it.value()));
        }
        out.closeDictionary(dictionary, keys, values);
        return dictionary;
    }
    default:
        return out.integer(quint64(value.toLongLong()));
    }
}

struct Streamed {
    QByteArray file;
    int pieces = 0;
    bool streamed = false;
    bool finished = false;
    int reads = 0; // of the file, to compare scalars
};

// `readBack`: the builder may read what the sink took, as from a file.
Streamed streamed(const QVariant &value, BinaryPlistBuilder::StreamLimits limits = {}, bool readBack = false)
{
    Streamed result;
    int reads = 0;
    platform::plist_detail::PlistReadBack reader;
    if (readBack)
        reader = [&result, &reads](quint64 offset, char *into, qsizetype size) {
            if (offset + quint64(size) > quint64(result.file.size()))
                return false;
            std::memcpy(into, result.file.constData() + offset, size_t(size));
            ++reads;
            return true;
        };
    BinaryPlistBuilder out(
        [&result](QByteArrayView bytes) {
            result.file.append(bytes.data(), bytes.size());
            ++result.pieces;
            return true;
        },
        limits, reader);
    const quint32 top = put(out, value);
    result.streamed = out.streaming();
    result.finished = out.finishStream(top);
    result.reads = reads;
    return result;
}

// libplist's own reading of the bytes, without this system's checks in front.
std::optional<QVariant> readByLibplist(const QByteArray &file)
{
    plist_t node = nullptr;
    plist_from_bin(file.constData(), uint32_t(file.size()), &node);
    if (!node)
        return std::nullopt;
    auto value = platform::plist_detail::variantFromNode(node);
    plist_free(node);
    return value;
}

// The trailer's offset and reference widths.
std::pair<int, int> widths(const QByteArray &file)
{
    return {int(file.at(file.size() - 26)), int(file.at(file.size() - 25))};
}

QDateTime utc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QVariantList integers(int count, qint64 from)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(from + i);
    return list;
}

// `count` distinct strings, in lists of a thousand: libplist reads an array in the square of its
// length.
QVariantList manyStrings(int count)
{
    QVariantList lists;
    for (int from = 0; from < count; from += 1000) {
        QVariantList list;
        for (int i = from; i < std::min(from + 1000, count); ++i)
            list.append(QStringLiteral("s%1").arg(i));
        lists.append(QVariant(list));
    }
    return lists;
}

const BinaryPlistBuilder::StreamLimits kStreamAtOnce{0, 0, 1 << 20};
const BinaryPlistBuilder::StreamLimits kStreamRememberingNothing{0, 0, 0};

} // namespace

TEST(BinaryPlistStream, ReadsBackAsWrittenByBothReaders)
{
    QVariantMap records;
    for (int i = 0; i < 400; ++i)
        records.insert(QStringLiteral("file-%1").arg(i), QVariantMap{{"name", QStringLiteral("名前 %1.bin").arg(i % 7)},
                                                                     {"size", qint64(i) << 20}});
    const QByteArray blob(70000, '\x5a');
    const std::vector<std::pair<const char *, QVariant>> cases = {
        {"empty list", QVariantList{}},
        {"empty dictionary", QVariantMap{}},
        {"nested containers", QVariantMap{{"a", QVariantList{QVariantMap{{"b", QVariantList{QVariantList{}, 1}}}}},
                                          {"c", QVariantMap{{"d", QVariantMap{}}}}}},
        {"ASCII and other strings", QVariantList{QStringLiteral("plain"), QStringLiteral("Grüße"), QStringLiteral("文件夹"),
                                                 QStringLiteral("emoji \U0001F600"), QString(), QStringLiteral("x").repeated(300)}},
        {"dates", QVariantList{utc(1700000000123), utc(-5000), utc(978307200000), utc(0)}},
        {"data", QVariantList{QByteArray("\0\1\2", 3), QByteArray(), QByteArray(300, '\x7f')}},
        {"numbers and booleans", QVariantList{0, 255, 256, 65535, 65536, qint64(1) << 40, -1,
                                              std::numeric_limits<qint64>::min(), true, false, -0.5, 1e300}},
        {"uniqued strings", QVariantList{QStringLiteral("same"), QStringLiteral("same"), QVariantMap{{"same", "same"}}}},
        {"past 255 objects: two-byte references", integers(300, 1000)},
        {"past 65,535 objects: four-byte references", manyStrings(70000)},
        {"past 65,535 bytes: four-byte offsets", QVariantList{blob, 1, QStringLiteral("after")}},
        {"many records of shared keys", records},
    };
    const std::vector<std::tuple<const char *, BinaryPlistBuilder::StreamLimits, bool>> limits = {
        {"in memory until large", {}, false},
        {"streamed from the first object", kStreamAtOnce, false},
        {"streamed, remembering no scalar", kStreamRememberingNothing, false},
        {"streamed, finding scalars in the file", kStreamRememberingNothing, true},
    };
    for (const auto &[name, value] : cases) {
        for (const auto &[limitName, limit, readBack] : limits) {
            SCOPED_TRACE(std::string(name) + ", " + limitName);
            const Streamed out = streamed(value, limit, readBack);
            ASSERT_TRUE(out.finished);
            const auto ours = platform::propertyListFromData(out.file);
            ASSERT_TRUE(ours);
            EXPECT_EQ(*ours, value);
            const auto theirs = readByLibplist(out.file);
            ASSERT_TRUE(theirs);
            EXPECT_EQ(*theirs, value);
            // The in-memory writer's file of the same values reads the same.
            const auto whole = platform::dataFromPropertyList(value, platform::PropertyListFormat::Binary);
            ASSERT_TRUE(whole);
            EXPECT_EQ(platform::propertyListFromData(*whole), ours);
        }
    }
}

TEST(BinaryPlistStream, SmallFilesAreTheInMemoryBytesAndLargeOnesGoInPieces)
{
    const QVariant small = QVariantMap{{"name", QStringLiteral("a.bin")}, {"sizes", integers(300, 0)}};
    const Streamed kept = streamed(small);
    EXPECT_FALSE(kept.streamed);
    EXPECT_EQ(kept.pieces, 1);
    BinaryPlistBuilder memory;
    EXPECT_EQ(kept.file, memory.finish(put(memory, small)));
    EXPECT_EQ(widths(kept.file), std::make_pair(2, 2));

    const QVariant many = manyStrings(200000);
    const Streamed large = streamed(many);
    EXPECT_TRUE(large.streamed);
    EXPECT_GT(large.pieces, 2);
    EXPECT_EQ(widths(large.file), std::make_pair(4, 4));
    EXPECT_EQ(platform::propertyListFromData(large.file), many);
}

TEST(BinaryPlistStream, EqualScalarsAreStoredOnceRememberedOrFoundInTheFile)
{
    // 12,000 distinct strings (about 400 KB, past the first pieces given to the sink), then each
    // of them again.
    QVariantList first, again;
    for (int i = 0; i < 12000; ++i) {
        first.append(QStringLiteral("a string of some length, number %1").arg(i));
        again.append(first.last());
    }
    const QVariant value = QVariantList{first, again};
    const Streamed remembered = streamed(value, kStreamAtOnce);
    const Streamed found = streamed(value, kStreamRememberingNothing, true);
    const Streamed forgotten = streamed(value, kStreamRememberingNothing);
    ASSERT_TRUE(remembered.finished && found.finished && forgotten.finished);
    // Remembered whole or found by their hash in the file, the same objects are shared.
    EXPECT_EQ(found.file, remembered.file);
    EXPECT_GT(found.reads, 0); // the earlier pieces are only in the file
    EXPECT_EQ(remembered.reads, 0);
    // Without either, the second list's strings are written again.
    EXPECT_GT(forgotten.file.size(), remembered.file.size() + 12000 * 35);
    for (const Streamed *out : {&found, &forgotten}) {
        EXPECT_EQ(platform::propertyListFromData(out->file), value);
        EXPECT_EQ(readByLibplist(out->file), value);
    }
}

TEST(BinaryPlistStream, ARefusingSinkOrAnOpenContainerFailsTheFile)
{
    {
        SCOPED_TRACE("the sink refuses its second piece");
        int calls = 0;
        BinaryPlistBuilder out([&calls](QByteArrayView) { return ++calls < 2; }, kStreamAtOnce);
        const quint32 top = put(out, manyStrings(100000));
        EXPECT_FALSE(out.finishStream(top));
        EXPECT_EQ(calls, 2); // nothing more is offered after a refusal
    }
    {
        SCOPED_TRACE("a container left open");
        BinaryPlistBuilder out([](QByteArrayView) { return true; }, kStreamAtOnce);
        const quint32 array = out.openArray();
        const quint32 inner = out.openArray();
        out.closeArray(array, {inner});
        EXPECT_FALSE(out.finishStream(array));
    }
}
