// Packing a large folder's resume entries: the threshold, the merged map, compression that is
// kept only when it is shorter, unpacking of both forms and of records that compress very well,
// hostile input, and the sweep of the expired-record folder (a link is removed as a link).
#include "upload/AFLargeFolderOptimizer.h"
#include "upload/AFResumeDataPacking.h"

#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <sys/time.h>

#include <zlib.h>

namespace {

// All four keys are set here, so a record that has been merged and split can be compared whole,
// with no default filled in on either side.
QVariantMap entry(const QString &fileID, qint64 uploaded, const QString &uploadID, qint64 lastChunk)
{
    return {{QStringLiteral("fileID"), fileID},
            {QStringLiteral("uploadedSize"), uploaded},
            {QStringLiteral("uploadID"), uploadID},
            {QStringLiteral("lastChunk"), lastChunk}};
}

// Identifiers are distinct, so merging by identifier loses none of them: entry 8, for example, is
// f8 with 8000 bytes uploaded, upload u8 and last chunk 1 (8 % 7).
QVariantList entries(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(entry(QStringLiteral("f%1").arg(i), i * 1000, QStringLiteral("u%1").arg(i), i % 7));
    return list;
}

// Keying both sides by identifier makes a comparison independent of list order, which a map sorted
// by key does not keep ("f10" sorts before "f2"). Of two entries with the same identifier the
// later one stays.
QVariantMap byFileID(const QVariantList &list)
{
    QVariantMap map;
    for (const QVariant &value : list)
        map.insert(value.toMap().value(QStringLiteral("fileID")).toString(), value);
    return map;
}

// The names list the classes the archive may contain. The date is among them for the "timestamp"
// of a packed record; the other four cover the maps, lists, strings and numbers around it.
QVariant unarchive(const QByteArray &data)
{
    return platform::unarchivedValue(data, {QStringLiteral("NSDictionary"), QStringLiteral("NSArray"),
                                            QStringLiteral("NSString"), QStringLiteral("NSNumber"),
                                            QStringLiteral("NSDate")});
}

// Only the taskID of this task is compared, against the "folderID" of a packed record. No test
// here creates /tmp/folder.
AFTransferTaskPtr folderTask()
{
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("folder"), QStringLiteral("/tmp/folder"), QString(),
                                                   AFTransferTask::Folder);
    return task;
}

class ResumeDataPackingTest : public ::testing::Test {
protected:
    // The exact event counts in the tests below rely on each test getting a new optimizer.
    void SetUp() override
    {
        AFLargeFolderConfig config = AFLargeFolderConfig::defaultConfig();
        config.enableResourceMonitoring = false;
        m_optimizer = std::make_shared<AFLargeFolderOptimizer>(config);
    }
    QByteArray merge(const QVariantList &list, const AFTransferTaskPtr &folder)
    {
        // An optional tells a callback that never ran from one that delivered empty data, which a
        // bare QByteArray could not.
        std::optional<QByteArray> result;
        m_optimizer->mergeResumeData(list, folder, [&](const QByteArray &data) { result = data; });
        // The empty block makes the caller wait for the work queued before it. The callback writes
        // to a local through a reference, so it has to have run before this function returns.
        m_optimizer->optimizerQueue()->sync([] {});
        EXPECT_TRUE(result.has_value());
        return result.value_or(QByteArray());
    }
    QVariantList split(const QByteArray &data)
    {
        std::optional<QVariantList> result;
        // Splitting gets no folder task: whatever it needs has to come from the data itself. The
        // wait on the queue works as in merge().
        m_optimizer->splitResumeData(data, nullptr, [&](const QVariantList &list) { result = list; });
        m_optimizer->optimizerQueue()->sync([] {});
        EXPECT_TRUE(result.has_value());
        return result.value_or(QVariantList());
    }
    int events(const QString &name) const
    {
        int count = 0;
        // The comparison binds tighter than +=, so each event adds 1 when its name matches and 0
        // otherwise.
        for (const QVariant &event : m_optimizer->optimizationEvents())
            count += event.toMap().value(QStringLiteral("event")).toString() == name;
        return count;
    }
    std::shared_ptr<AFLargeFolderOptimizer> m_optimizer;
};

// The counts sit on both sides of the threshold of 100: 0, 1 and 99 stay a plain list, 100 and 101
// become a map with a header of its own. The empty list is archived like the others and is no
// special case for the caller.
TEST_F(ResumeDataPackingTest, BelowTheThresholdAPlainArchiveOfTheListFromItAPackedRecord)
{
    const AFTransferTaskPtr folder = folderTask();
    for (int count : {0, 1, 99, 100, 101}) {
        SCOPED_TRACE(count);
        const QVariantList list = entries(count);
        const QByteArray data = merge(list, folder);
        const bool packed = count >= 100;
        if (!packed) {
            EXPECT_EQ(unarchive(data).toList(), list) << "the plain archive of the list";
        } else {
            // Merging keeps the compressed form only when it is shorter. These entries repeat
            // their keys and much of their values, so a stream is expected, and the archive is
            // inside it.
            const std::optional<QByteArray> archive = AFResumeDataPacking::decompress(data);
            ASSERT_TRUE(archive) << "compressed";
            const QVariantMap root = unarchive(*archive).toMap();
            EXPECT_EQ(root.value(QStringLiteral("folderID")).toString(), folder->taskID());
            EXPECT_EQ(root.value(QStringLiteral("fileCount")).toLongLong(), count);
            EXPECT_TRUE(root.value(QStringLiteral("timestamp")).toDateTime().isValid());
            EXPECT_EQ(root.value(QStringLiteral("files")).toMap().size(), count);
        }
        // Both forms come back whole.
        EXPECT_EQ(byFileID(split(data)), byFileID(list));
    }
    // One optimizer serves the whole loop, and just the counts 100 and 101 are packed, hence two
    // events. Reading the last event as that of 101 also requires that the split which follows the
    // merge records none.
    EXPECT_EQ(events(QStringLiteral("ResumeDataMerged")), 2);
    const QVariantMap details = m_optimizer->optimizationEvents().last().toMap().value(QStringLiteral("details")).toMap();
    EXPECT_EQ(details.value(QStringLiteral("originalCount")).toLongLong(), 101);
    EXPECT_GT(details.value(QStringLiteral("originalSize")).toLongLong(), details.value(QStringLiteral("compressedSize")).toLongLong());
    // The ratio is the share that remains, in percent, not the share saved: 2000 bytes packed into
    // 500 give 25.
    EXPECT_NEAR(details.value(QStringLiteral("compressionRatio")).toDouble(),
                details.value(QStringLiteral("compressedSize")).toDouble() * 100.0 / details.value(QStringLiteral("originalSize")).toDouble(),
                1e-9);
}

TEST_F(ResumeDataPackingTest, MissingAndDuplicateIdentifiersAndDefaults)
{
    // Entries are replaced in place and not removed, so the list keeps its 100 elements and still
    // reaches the threshold for packing.
    QVariantList list = entries(100);
    list[3] = QVariantMap{{QStringLiteral("uploadedSize"), 5}}; // no fileID: left out, still counted
    // Two positions now claim f20, and this one comes first, so the one at index 20 has to win.
    list[10] = QVariantMap{{QStringLiteral("fileID"), QStringLiteral("f20")}, {QStringLiteral("uploadedSize"), 1}};
    list[20] = QVariantMap{{QStringLiteral("fileID"), QStringLiteral("f20")}, {QStringLiteral("lastChunk"), 9}};
    const QByteArray data = merge(list, folderTask());
    const QVariantMap root = unarchive(*AFResumeDataPacking::decompress(data)).toMap();
    // fileCount is the length of the list handed in, while "files" is keyed by identifier. Of 100
    // entries one has no key and two share one, which leaves 98.
    EXPECT_EQ(root.value(QStringLiteral("fileCount")).toLongLong(), 100);
    const QVariantMap files = root.value(QStringLiteral("files")).toMap();
    EXPECT_EQ(files.size(), 98) << "f3 (no fileID) and f10 (renamed f20) gone, f20 once";
    EXPECT_FALSE(files.contains(QStringLiteral("f3")));
    const QVariantMap f20 = files.value(QStringLiteral("f20")).toMap();
    // The later entry replaces the earlier one as a whole. Were the two combined field by field,
    // the uploadedSize of 1 from index 10 would show up here in place of the default 0.
    EXPECT_EQ(f20.value(QStringLiteral("uploadedSize")).toLongLong(), 0) << "the later entry wins, with defaults";
    EXPECT_EQ(f20.value(QStringLiteral("lastChunk")).toLongLong(), 9);
    EXPECT_EQ(f20.value(QStringLiteral("uploadID")).toString(), QStringLiteral(""));
    const QVariantMap back = byFileID(split(data));
    ASSERT_TRUE(back.contains(QStringLiteral("f20")));
    EXPECT_EQ(back.value(QStringLiteral("f20")).toMap().value(QStringLiteral("uploadID")).toString(), QStringLiteral(""));
    // A missing key also reads as an empty string, so the check above cannot tell the two apart;
    // the presence of the key is tested by itself.
    EXPECT_TRUE(back.value(QStringLiteral("f20")).toMap().contains(QStringLiteral("uploadID")));
}

TEST_F(ResumeDataPackingTest, AnIncompressibleRecordIsStoredBareAndStillSplits)
{
    QVariantList list;
    // The fixed seed yields the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 100; ++i) {
        QByteArray noise(48, Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        // Each identifier is 96 hex digits and each upload ID 64 base64 characters, both made from
        // the same 48 bytes. The shift by two keeps the size below 2^62, so it fits a signed
        // 64-bit number.
        list.append(entry(QString::fromLatin1(noise.toHex()), random.generate64() >> 2, QString::fromLatin1(noise.toBase64()),
                          random.bounded(1000)));
    }
    // Hex and base64 text uses only part of each byte, so deflate may still shorten it. The test
    // does not assume which form merging chose: the fallback below takes the data as it is when
    // there is no stream to unpack.
    const QByteArray data = merge(list, folderTask());
    EXPECT_EQ(byFileID(split(data)), byFileID(list));
    // The same record without its compression layer (as merging stores it when the stream would
    // not be shorter) is not a zlib stream, and splits just the same.
    const QByteArray bare = AFResumeDataPacking::decompress(data).value_or(data);
    EXPECT_FALSE(AFResumeDataPacking::decompress(bare));
    EXPECT_FALSE(unarchive(bare).toMap().isEmpty());
    EXPECT_EQ(byFileID(split(bare)), byFileID(list));
    // The rule itself: output not shorter than the input leaves the input.
    QByteArray random64(64, Qt::Uninitialized);
    // Deflate can hardly gain on random bytes. Stored unchanged, 64 of them would need 2 bytes of
    // zlib header, 5 of block header and 4 of checksum on top, 75 in all, so the input is kept.
    for (char &c : random64)
        c = char(random.bounded(256));
    EXPECT_EQ(AFResumeDataPacking::compress(random64), random64);
}

TEST_F(ResumeDataPackingTest, ARecordThatCompressesBetterThanEightTimesSplitsBack)
{
    // The hundred upload IDs hold 400,000 equal letters in total, and the number at the end keeps
    // each distinct. An output buffer limited to a fixed multiple of the packed size would be too
    // small for this record.
    QVariantList list;
    // Long, distinct and very repetitive upload identifiers.
    for (int i = 0; i < 100; ++i)
        list.append(entry(QStringLiteral("file-%1").arg(i), 0, QString(4000, QLatin1Char('A')) + QString::number(i), 0));
    const QByteArray data = merge(list, folderTask());
    const std::optional<QByteArray> archive = AFResumeDataPacking::decompress(data);
    ASSERT_TRUE(archive);
    EXPECT_GT(archive->size(), 8 * data.size()) << "the case this test is about";
    EXPECT_EQ(byFileID(split(data)), byFileID(list));
    // Plain bytes too: a megabyte of zeros inflates back exactly.
    const QByteArray zeros(1 << 20, '\0');
    const QByteArray packed = AFResumeDataPacking::compress(zeros);
    // The limit is 131,072 bytes, an eighth of the megabyte. Deflate reaches roughly a thousand to
    // one on zeros, so the stream is far below it and the input has not been kept as it was.
    ASSERT_LT(packed.size(), zeros.size() / 8);
    EXPECT_EQ(AFResumeDataPacking::decompress(packed), zeros);
}

TEST_F(ResumeDataPackingTest, CompressionAndDecompressionEdges)
{
    // Empty input is a success with empty output in both directions, unlike the refused inputs
    // further down.
    EXPECT_EQ(AFLargeFolderOptimizer::compressResumeData(QByteArray()), QByteArray());
    EXPECT_EQ(AFLargeFolderOptimizer::decompressResumeData(QByteArray()), QByteArray());
    const QByteArray text = QByteArray("resume ").repeated(100);
    const QByteArray packed = AFLargeFolderOptimizer::compressResumeData(text);
    // Compression hands back its input when it gains nothing, so this has to hold before the
    // header byte and the damaged variants mean anything.
    ASSERT_NE(packed, text);
    EXPECT_EQ(packed.at(0), char(0x78)) << "a zlib header";
    EXPECT_EQ(AFLargeFolderOptimizer::decompressResumeData(packed), text);
    struct Case {
        const char *name;
        QByteArray data;
    };
    QByteArray damaged = packed;
    // A zlib stream ends with a four-byte checksum of the unpacked data. Changing its last byte
    // leaves the deflate data intact, so only a comparison of the checksum can notice. XOR with a
    // non-zero value is certain to change the byte.
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x55); // the checksum
    // Each row fails for a different reason: no zlib header at all, an end that is never reached,
    // a wrong checksum, and valid deflate data whose two header bytes were cut off.
    const Case refused[] = {
        {"not zlib", QByteArray("plain text, not a stream")},
        {"truncated", packed.left(packed.size() / 2)},
        {"damaged checksum", damaged},
        {"raw deflate without header", packed.mid(2)},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(AFLargeFolderOptimizer::decompressResumeData(c.data));
    }
}

TEST_F(ResumeDataPackingTest, BeyondTheCeilingNothingIsInflated)
{
    // 65 MiB of zeros deflates to a few dozen kilobytes.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 9), Z_OK);
    const QByteArray chunk(1 << 20, '\0');
    QByteArray out(1 << 20, Qt::Uninitialized);
    QByteArray bomb;
    // Zlib is driven directly, one megabyte at a time, so the 65 MiB never exist in memory at
    // once. Only the last round, i == 64, finishes the stream.
    for (int i = 0; i < 65; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        stream.avail_in = uInt(chunk.size());
        // A full output buffer means that more output may be waiting, so deflate is called again
        // with the same input state. The number of bytes written is the buffer size less
        // avail_out.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, i == 64 ? Z_FINISH : Z_NO_FLUSH);
            bomb.append(out.constData(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (i == 64 && stream.avail_in > 0));
    }
    deflateEnd(&stream);
    EXPECT_FALSE(AFResumeDataPacking::decompress(bomb));
    // Splitting still calls back, with an empty list, when the data is refused; split() would
    // report a callback that never came.
    EXPECT_TRUE(split(bomb).isEmpty());
}

TEST_F(ResumeDataPackingTest, WhatIsNeitherFormSplitsIntoNothing)
{
    struct Case {
        const char *name;
        QByteArray data;
    };
    // The rows stop at different depths: nothing to read, neither stream nor archive, a stream
    // without an archive in it, an archive that is neither map nor list, and a map that lacks
    // "files".
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a record")},
        {"zlib of text", AFResumeDataPacking::compress(QByteArray("no archive inside ").repeated(20))},
        {"archive of a string", platform::archivedData(QVariant(QStringLiteral("a string")))},
        {"map without files", AFResumeDataPacking::compress(platform::archivedData(QVariant(QVariantMap{{QStringLiteral("folderID"), QStringLiteral("x")}})))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(split(c.data).isEmpty());
    }
}

// ---- the sweep ----------------------------------------------------------------------------------

void setModified(const QString &path, qint64 secondsAgo)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    // The first element is the access time and the second the modification time. lutimes changes a
    // link itself, where utimes would follow it and change the target.
    const struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    // A failed ASSERT leaves this helper only; the calling test records the failure and goes on.
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

bool writeFile(const QString &path)
{
    // The file closes when the function returns, which writes out the buffered byte. A
    // setModified() after the call is therefore not undone by a late write.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

TEST_F(ResumeDataPackingTest, TheSweepRemovesEntriesOlderThanThirtyDaysAndALinkAsALink)
{
    constexpr qint64 day = 86400;
    const QString folder = AFLargeFolderOptimizer::expiredRecordFolder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    // Nothing to sweep: no event.
    m_optimizer->cleanupExpiredResumeData();
    m_optimizer->optimizerQueue()->sync([] {});
    EXPECT_EQ(events(QStringLiteral("CleanedExpiredResumeData")), 0);

    // Outside the folder: a folder whose files must survive whatever happens to a link to it.
    const QString outside = platform::homeDirectory() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/keep.bin")));
    setModified(outside + QStringLiteral("/keep.bin"), 40 * day);
    // The folder is aged after its file, because creating keep.bin sets the modification time of
    // the folder around it.
    setModified(outside, 40 * day);

    ASSERT_TRUE(writeFile(folder + QStringLiteral("/recent.packed")));
    // 29 and 31 days leave a full day on either side of the limit, so the running time of the test
    // cannot tip an entry over.
    setModified(folder + QStringLiteral("/recent.packed"), 29 * day);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/old.packed")));
    setModified(folder + QStringLiteral("/old.packed"), 31 * day);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/old-folder/inner")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/old-folder/inner/a")));
    // Only the top folder is aged; "inner" and the file in it are new. The age of the entry
    // directly in the swept folder decides, and its contents go with it.
    setModified(folder + QStringLiteral("/old-folder"), 31 * day);
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/old-link")));
    setModified(folder + QStringLiteral("/old-link"), 31 * day);
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/recent-link")));
    setModified(folder + QStringLiteral("/recent-link"), 1 * day); // its target is old; the link is not

    m_optimizer->cleanupExpiredResumeData();
    m_optimizer->optimizerQueue()->sync([] {});

    // QDir::System also lists links whose target is gone, so a leftover of that kind would not be
    // missed. Sorting by name fixes the order: '-' comes before '.'.
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("recent-link"), QStringLiteral("recent.packed")}));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.bin"))) << "a link's target is never swept";
    ASSERT_EQ(events(QStringLiteral("CleanedExpiredResumeData")), 1);
    // The three are old.packed, old-folder and old-link. The folder counts once, whatever it
    // holds.
    EXPECT_EQ(m_optimizer->optimizationEvents().last().toMap().value(QStringLiteral("details")).toMap()
                  .value(QStringLiteral("cleanedCount")).toLongLong(), 3);
}

} // namespace
