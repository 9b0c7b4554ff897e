/*
 * Checks the path from a parameter blob to the installed signing state in three stages. The
 * CalcOut tests decode blobs straight into a local buffer, the SigInit tests run the full
 * installation and compare snapshots of the library's globals, and the GetKey tests walk the chain
 * of offsets on its own. malformedBlobs feeds both calc_out and sig_init, so a case added there is
 * checked for its return value and for leaving an earlier installation alone. The globals are
 * shared by the whole process, which is why the installation tests use a fixture that resets them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libsigvexo/hash.h"
#include "libsigvexo/r15.h"
#include "libsigvexo/sig.h"
#include "libsigvexo/sig_state.h"
#include "tests/libsigvexo/blob_builder.h"

namespace {

using namespace sigtest;

// The four words fill record bytes 4 to 19. The digest checks below seed the hash with the same
// literals, so both must change together.
const Record kRecord = makeRecord(0x7C, {0x11111111, 0x22222222, 0x33333333, 0x44444444}, 0xC0FFEE01);

int64_t decode(const Bytes &blob, Bytes &out)
{
    // The 0xEE fill makes the zero byte that calc_out writes after the data distinguishable from
    // untouched memory. A blob with at least k shares is longer than its data, so this size leaves
    // room for that byte.
    out.assign(blob.size() + 1, 0xEE);
    return calc_out(blob.data(), uint32_t(blob.size()), out.data());
}

// Resets the process-wide state before and after each test, so that no installation leaks into
// another test, whatever order they run in.
class SigInit : public ::testing::Test {
protected:
    void SetUp() override { resetLibraryState(); }
    void TearDown() override { resetLibraryState(); }

    // Installs a valid blob and returns the installation it made.
    Installation installFirst()
    {
        const Bytes data = chainData(kRecord, 3 * 400, 1);
        // Data block 2 is left out, so decoding has to rebuild it from parity block 3 or 4.
        const Bytes blob = makeBlob(data, 3, 5, {4, 1, 0, 3});
        EXPECT_EQ(sig_init(blob.data(), uint32_t(blob.size())), 0);
        return currentInstallation();
    }
};

TEST(CalcOut, DataSharesDecodeByCopying)
{
    // With k equal to n there are no parity blocks; the shares are the four data blocks out of
    // order, and decoding has to put each back in its place.
    const Bytes data = patterned(4 * 33, 1);
    Bytes out;
    ASSERT_EQ(decode(makeBlob(data, 4, 4, {2, 0, 3, 1}), out), int64_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[data.size()], 0) << "the decoded data is followed by a zero byte";
}

// Whatever shares the shuffle picks, a consistent blob decodes to the same data; with exactly k
// shares every k-subset is decoded in turn.
TEST(CalcOut, EveryChoiceOfSharesDecodesTheSameData)
{
    constexpr uint32_t k = 3, n = 6;
    const Bytes data = patterned(k * 9000, 2); // blocks span two strides
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = a + 1; b < n; ++b)
            for (uint32_t c = b + 1; c < n; ++c) {
                SCOPED_TRACE(std::to_string(a) + std::to_string(b) + std::to_string(c));
                Bytes out;
                // The order c, a, b puts the highest block number first, so the shares don't
                // arrive sorted.
                ASSERT_EQ(decode(makeBlob(data, k, n, {c, a, b}), out), int64_t(data.size()));
                ASSERT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
            }
    Bytes out;
    // Six shares are more than the three needed, so the result must not depend on which of them
    // the decoder uses.
    ASSERT_EQ(decode(makeBlob(data, k, n, {5, 3, 1, 4, 0, 2}), out), int64_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST(CalcOut, WidestBlobDecodes)
{
    // Uses 31 shares and block number 31, both accepted here, while the malformed cases below show
    // 32 refused for each. Block 0 is missing from the shares and must be rebuilt.
    const Bytes data = patterned(30 * 8, 3);
    std::vector<uint32_t> shares;
    for (uint32_t i = 31; i >= 1; --i)
        shares.push_back(i);
    Bytes out;
    ASSERT_EQ(decode(makeBlob(data, 30, 32, shares), out), int64_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

// Renumbers the share at position `share` without touching its block bytes. The blob is taken by
// value, so the caller's copy stays intact.
Bytes withShareNumber(Bytes blob, uint32_t share, uint32_t number)
{
    const uint32_t blockLen = get32(&blob[8]);
    put32(&blob[12 + share * (size_t(blockLen) + 4) + blockLen], number);
    return blob;
}

struct MalformedCase {
    const char *name;
    Bytes blob;
};

std::vector<MalformedCase> malformedBlobs()
{
    // Two data blocks of 16 bytes and three shares give 12 + 3 x 20 = 72 bytes. The variants below
    // each spoil one property of this blob.
    const Bytes good = makeBlob(patterned(2 * 16, 4), 2, 4, {0, 3, 2});
    Bytes longer(good), shorter(good), hugeBlock(good);
    longer.push_back(0);
    shorter.pop_back();
    // The header now claims far more bytes than the 72 present, so the stated and actual lengths
    // disagree.
    put32(&hugeBlock[8], 0xFFFFFFFFu);
    Bytes headerOnly = rawBlob(1, 1, 0); // needs 12 + 1 x 4 bytes
    headerOnly.resize(12);
    // The raw blobs, apart from headerOnly, have exactly the length their header implies, so it is
    // the field values that get them refused. In the repeated-number case the shares become 0, 3,
    // 3: two distinct blocks would be enough for k = 2, yet the blob must still fail.
    return {
        {"shorter than 12 bytes", Bytes(11, 0)},
        {"12 bytes, one share of nothing", headerOnly},
        {"k 0", rawBlob(0, 2, 8)},
        {"k 32", rawBlob(32, 32, 1)},
        {"share count 0", rawBlob(1, 0, 8)},
        {"share count 32", rawBlob(1, 32, 1)},
        {"one byte too long", longer},
        {"one byte too short", shorter},
        {"block length 0xFFFFFFFF", hugeBlock},
        {"repeated block number", withShareNumber(good, 2, 3)},
        {"block number 32", withShareNumber(good, 1, 32)},
        {"block number 0xFFFFFFFF", withShareNumber(good, 1, 0xFFFFFFFFu)},
        {"fewer shares than k", makeBlob(patterned(5 * 16, 5), 5, 7, {6, 1, 0})},
        {"one share for two blocks", rawBlob(2, 1, 4)},
    };
}

TEST(CalcOut, MalformedBlobsAreRejected)
{
    for (const auto &c : malformedBlobs()) {
        SCOPED_TRACE(c.name);
        Bytes out(c.blob.size() + 1, 0xEE);
        EXPECT_EQ(calc_out(c.blob.data(), uint32_t(c.blob.size()), out.data()), -1);
    }
}

TEST_F(SigInit, MalformedBlobsReturnMinusOneAndKeepTheInstallation)
{
    // A valid installation comes first, so that a failed call which changed any captured global
    // would show up in the comparison.
    const Installation before = installFirst();
    for (const auto &c : malformedBlobs()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sig_init(c.blob.data(), uint32_t(c.blob.size())), -1);
        EXPECT_TRUE(currentInstallation() == before);
    }
    // A null blob fails even with a plausible length, and it too leaves the state alone.
    EXPECT_EQ(sig_init(nullptr, 100), -1);
    EXPECT_TRUE(currentInstallation() == before);
}

TEST_F(SigInit, InstallsDataRecordAndDigest)
{
    const Bytes data = chainData(kRecord, 3 * 400, 1);
    const Bytes blob = makeBlob(data, 3, 5, {4, 1, 0, 3});
    ASSERT_EQ(sig_init(blob.data(), uint32_t(blob.size())), 0);

    const Installation s = currentInstallation();
    EXPECT_TRUE(s.installed);
    EXPECT_EQ(s.dataLen, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), s.data.begin()));
    EXPECT_EQ(s.record, Bytes(kRecord.begin(), kRecord.end()));
    EXPECT_EQ(s.startWords, (std::array<uint32_t, 4>{0x11111111, 0x22222222, 0x33333333, 0x44444444}));

    // The installed digest must equal a hash of the decoded data that starts from the record's own
    // four words.
    h_ctx ctx;
    h_i(&ctx, 0x11111111, 0x22222222, 0x33333333, 0x44444444);
    h_u(&ctx, data.data(), uint32_t(data.size()));
    uint8_t digest[16];
    h_f(digest, &ctx);
    EXPECT_EQ(hex(s.dhash.data(), 16), hex(digest, 16));
}

TEST_F(SigInit, ExactlyTheDataLimitIsInstalled)
{
    // Two blocks of 32768 bytes fill the data buffer exactly.
    const Bytes data = chainData(kRecord, 65536, 2);
    const Bytes blob = makeBlob(data, 2, 3, {2, 0, 1});
    ASSERT_EQ(sig_init(blob.data(), uint32_t(blob.size())), 0);
    EXPECT_EQ(g_data_len, 65536u);
    EXPECT_EQ(std::memcmp(DATA_BUF, data.data(), data.size()), 0);
}

TEST_F(SigInit, OneByteOverTheLimitGivesMinus99AndKeepsTheInstallation)
{
    const Installation before = installFirst();
    const Bytes data = chainData(kRecord, 65537, 3);
    // A single block is used because 65537 is odd and encodeBlocks refuses data that doesn't
    // divide evenly. The blob itself is well formed, so the result is -99 and not the -1 of a
    // malformed one.
    const Bytes blob = makeBlob(data, 1, 1, {0});
    EXPECT_EQ(sig_init(blob.data(), uint32_t(blob.size())), -99);
    EXPECT_TRUE(currentInstallation() == before);
}

TEST_F(SigInit, ShorterSecondInstallationKeepsTheTail)
{
    const Bytes first = chainData(kRecord, 4 * 500, 4);
    const Bytes second = chainData(makeRecord(1, {5, 6, 7, 8}, 9), 2 * 150, 5);
    const Bytes b1 = makeBlob(first, 4, 6, {5, 4, 2, 1}), b2 = makeBlob(second, 2, 2, {1, 0});
    ASSERT_EQ(sig_init(b1.data(), uint32_t(b1.size())), 0);
    ASSERT_EQ(sig_init(b2.data(), uint32_t(b2.size())), 0);
    EXPECT_EQ(g_data_len, 300u);
    EXPECT_EQ(std::memcmp(DATA_BUF, second.data(), 300), 0);
    // The second installation overwrites 300 bytes, so bytes 300 to 1999 of the first remain in
    // the buffer. Code that reads the buffer must go by g_data_len to find the end of the current
    // data.
    EXPECT_EQ(std::memcmp(DATA_BUF + 300, first.data() + 300, first.size() - 300), 0);
    EXPECT_EQ(G_SIG_PARAM_T[0], 1);
}

TEST_F(SigInit, FailedWalkStillInstallsThePartialRecord)
{
    // The earlier installation holds the same full record, so bytes 30 to 39 can be zero
    // afterwards only if the failed call replaced them.
    installFirst();
    // The chain breaks at record byte 30: its offset points one past the data.
    Bytes data = chainData(kRecord, 2 * 256, 6);
    // The offset is changed before encoding, so the parity shares match the altered data and
    // decoding succeeds; only the walk fails. The furthest offset allowed is the length itself,
    // 512, and this one is 513.
    put32(&data[30 * 5], uint32_t(data.size() + 1));
    const Bytes blob = makeBlob(data, 2, 4, {3, 2});
    EXPECT_EQ(sig_init(blob.data(), uint32_t(blob.size())), -1);

    const Installation s = currentInstallation();
    EXPECT_EQ(s.dataLen, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), s.data.begin()));
    Bytes expected(kRecord.begin(), kRecord.begin() + 30);
    expected.resize(40, 0);
    EXPECT_EQ(s.record, expected);

    h_ctx ctx;
    // The starting words lie in record bytes 4 to 19, gathered before the break at byte 30, so the
    // digest is still seeded with them.
    h_i(&ctx, 0x11111111, 0x22222222, 0x33333333, 0x44444444);
    h_u(&ctx, data.data(), uint32_t(data.size()));
    uint8_t digest[16];
    h_f(digest, &ctx);
    EXPECT_EQ(hex(s.dhash.data(), 16), hex(digest, 16));
}

TEST_F(SigInit, EmptyDataIsInstalled)
{
    // Blocks of zero length leave a 20-byte blob: the header and two block numbers.
    const Bytes blob = makeBlob(Bytes{}, 2, 3, {2, 1});
    EXPECT_EQ(sig_init(blob.data(), uint32_t(blob.size())), 0); // every offset reads 0, the zero byte
    EXPECT_EQ(g_data_len, 0u);
    EXPECT_EQ(currentInstallation().record, Bytes(40, 0));
    EXPECT_TRUE(currentInstallation().installed);
}

// The record walk over a buffer exactly as long as the data: nothing past it is read.
TEST(GetKey, OffsetEqualToTheLengthReadsTheZeroByte)
{
    Record record{};
    Bytes data = chainData(kRecord, 220, 7);
    put32(&data[2 * 5], 220); // byte 2 comes from offset 220: the zero byte after the data
    // The allocation ends exactly at the last data byte, so a memory checker can catch a read
    // beyond it; a vector might have spare capacity there.
    auto exact = std::make_unique<uint8_t[]>(data.size());
    std::memcpy(exact.get(), data.data(), data.size());
    // Walk: byte 2 reads offset 220, the next offset is read at 221..224, past the data: zero.
    ASSERT_EQ(get_key(exact.get(), 220, record.data(), 4), 0);
    EXPECT_EQ(record[0], kRecord[0]);
    EXPECT_EQ(record[1], kRecord[1]);
    EXPECT_EQ(record[2], 0);
    // A zero offset leads back to the start of the data, whose first byte is 4, the low byte of
    // link 0's offset.
    EXPECT_EQ(record[3], data[0]);
}

TEST(GetKey, OffsetPastTheLengthFailsAndKeepsLaterBytes)
{
    Bytes data = chainData(kRecord, 220, 8);
    // 221 is one past the furthest offset allowed. Link 5 breaks, so bytes 0 to 4 have been stored
    // by then and the 0xEE fill must survive from byte 5 on.
    put32(&data[5 * 5], 221);
    Record record;
    record.fill(0xEE);
    EXPECT_EQ(get_key(data.data(), 220, record.data(), 40), -1);
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 5, kRecord.begin()));
    EXPECT_TRUE(std::all_of(record.begin() + 5, record.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(GetKey, NothingToGather)
{
    Record record;
    record.fill(0xEE);
    const Bytes data = chainData(kRecord, 220, 9);
    EXPECT_EQ(get_key(data.data(), 220, record.data(), 0), 0);
    // A negative count behaves like zero: success, with nothing stored.
    EXPECT_EQ(get_key(data.data(), 220, record.data(), -5), 0);
    EXPECT_EQ(get_key(nullptr, 0, record.data(), 3), 0); // every offset reads 0 = the length
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[3], 0xEE);
}

} // namespace
