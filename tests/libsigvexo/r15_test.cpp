/*
 * Checks the erasure code from the bottom up: the GF(256) tables and the multiply-and-add routine,
 * the encoding matrix, the encode entry point, and decoding from k blocks. Field results are
 * compared with slowMul, which uses none of the library's tables, so an error in a table can't
 * hide itself. The decode tests follow the caller's side of the contract: data blocks go to their
 * own positions and are copied by the caller, and r15_decode fills in the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

#include "libsigvexo/r15.h"
#include "tests/libsigvexo/blob_builder.h"

namespace {

using sigtest::Bytes;

// Lets CodePtr release a code through r15_free, also when a failed ASSERT leaves the test early.
// unique_ptr skips the deleter for a null pointer, so a refused shape needs no special handling.
struct CodeDeleter {
    void operator()(r15_code *c) const { r15_free(c); }
};
using CodePtr = std::unique_ptr<r15_code, CodeDeleter>;

// Carry-less multiplication reduced by x^8 + x^4 + x^3 + x^2 + 1, independent of the tables.
uint8_t slowMul(uint8_t a, uint8_t b)
{
    // x holds a times 2^i and is added for each set bit of b. For 2 times 0x80, x reaches 0x100
    // after seven shifts, is reduced to 0x1D, and is then added for bit 7.
    unsigned r = 0, x = a;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i))
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    return uint8_t(r);
}

TEST(GaloisField, TablesMatchTheField)
{
    // Creating a code comes first, so the tables are filled by the time they are read; r15_i must
    // be set afterwards.
    CodePtr code(r15_n(1, 1));
    ASSERT_TRUE(code);
    ASSERT_TRUE(r15_i);
    EXPECT_EQ(uc_exp[8], 0x1D);
    EXPECT_EQ(uc_exp[255], 1);
    EXPECT_EQ(uc_mul_table[2][0x80], 0x1D);
    // Logarithms of nonzero values run from 0 to 254, so 255 can stand for the missing logarithm
    // of 0.
    EXPECT_EQ(uc_log[0], 255);
    for (int a = 0; a < 256; ++a) {
        // Zero has neither a logarithm nor an inverse, so these two checks skip it.
        if (a) {
            EXPECT_EQ(uc_exp[uc_log[a]], a);
            EXPECT_EQ(uc_mul_table[a][inverse[a]], 1) << a;
        }
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(uc_mul_table[a][b], slowMul(uint8_t(a), uint8_t(b))) << a << " * " << b;
    }
    // The second copy of the powers lets a sum of two logarithms, at most 508, index the table
    // without reduction modulo 255.
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(uc_exp[i + 255], uc_exp[i]);
}

TEST(GaloisField, AddMultipliedBlockInSteps)
{
    CodePtr code(r15_n(1, 1));
    // The lengths lie just below, at and above 16, where a mistake in handling leftover bytes
    // would show. Factor 0 must leave dst unchanged and factor 1 must be a plain xor.
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 33u, 100u}) {
        for (uint8_t f : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(0x53), uint8_t(0xFF)}) {
            SCOPED_TRACE(std::to_string(len) + " x " + std::to_string(f));
            const Bytes src = sigtest::patterned(len, 1), start = sigtest::patterned(len, 2);
            Bytes dst(start);
            _amu1(dst.data(), src.data(), f, len);
            for (size_t i = 0; i < len; ++i)
                ASSERT_EQ(dst[i], start[i] ^ slowMul(f, src[i])) << i;
        }
    }
}

TEST(ErasureCode, RejectsImpossibleShapes)
{
    // The shapes are k = 0, more data blocks than blocks in total, and more than 256 blocks. In
    // the last pair k is 0x10000, whose low 16 bits are 0.
    for (auto [k, n] : {std::pair{0u, 4u}, {5u, 4u}, {4u, 257u}, {0x10000u, 0x10001u}}) {
        SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(n));
        EXPECT_EQ(r15_n(k, n), nullptr);
    }
    // Only the low 16 bits count.
    CodePtr code(r15_n(0x10002u, 0x20003u));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->k, 2);
    EXPECT_EQ(code->n, 3);
}

TEST(ErasureCode, EncodingMatrixIsSystematic)
{
    CodePtr code(r15_n(5, 9));
    ASSERT_TRUE(code);
    // The matrix is stored by rows of k entries. Its first k rows are the identity, so the first k
    // blocks are the data itself and need no arithmetic to read back.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(code->enc_matrix[r * 5 + c], r == c ? 1 : 0);
}

TEST(ErasureCode, SingleDataBlockMakesParityCopies)
{
    const Bytes data = sigtest::patterned(1000, 7);
    const Bytes blocks = sigtest::encodeBlocks(data, 1, 5);
    for (int j = 0; j < 5; ++j)
        EXPECT_TRUE(std::equal(data.begin(), data.end(), blocks.begin() + j * 1000)) << j;
}

TEST(Encode, StampsTheSourceIntoEachDataBlock)
{
    Bytes work = sigtest::patterned(100, 1);
    const Bytes before(work);
    uint8_t src[16];
    std::iota(src, src + 16, 0x10);
    Bytes out(6 * 25);
    // encode changes the work buffer before it computes the parity. Block j starts with src[j] and
    // src[15 - j], so block 3 starts with 0x13 and 0x1C.
    ASSERT_EQ(encode(work.data(), 100, src, 16, out.data(), 4, 6), 6 * 25);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(work[j * 25], src[j]);
        EXPECT_EQ(work[j * 25 + 1], src[15 - j]);
        EXPECT_TRUE(std::equal(work.begin() + j * 25 + 2, work.begin() + j * 25 + 25,
                               before.begin() + j * 25 + 2));
    }
    EXPECT_TRUE(std::equal(work.begin(), work.end(), out.begin()));
    // Encoding the stamped data blocks again must give the same parity, which ties encode to
    // r15_encode_blocks with a block length of 25.
    CodePtr code(r15_n(4, 6));
    Bytes all(out);
    r15_encode_blocks(code.get(), all.data(), 25);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin()));
}

TEST(Encode, BlockLengthRoundsUpAndExtendsPastTheData)
{
    // 10 bytes in 4 blocks: L = 3, and the bytes past 10 come from the work buffer as they are.
    Bytes work = sigtest::patterned(20, 2);
    uint8_t src[4] = {1, 2, 3, 4};
    Bytes out(5 * 3);
    // Four blocks of 3 bytes cover 12 bytes, two more than the stated length, so the caller's
    // buffer has to reach that far. The result counts all five blocks: 15 bytes.
    EXPECT_EQ(encode(work.data(), 10, src, 4, out.data(), 4, 5), 15);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 12, work.begin()));
}

TEST(Encode, WithoutParityWritesDataBlocksOnly)
{
    Bytes work = sigtest::patterned(64, 3);
    uint8_t src[16] = {};
    // The 16 bytes after the eight data blocks are a guard area; a parity block written by mistake
    // would change out[64].
    Bytes out(64 + 16, 0xEE);
    EXPECT_EQ(encode(work.data(), 64, src, 16, out.data(), 8, 8), 64);
    EXPECT_TRUE(std::equal(work.begin(), work.end(), out.begin()));
    EXPECT_EQ(out[64], 0xEE);
}

TEST(Encode, EmptyDataStampsOnlyTheFirstTwoBytes)
{
    Bytes work(20, 0xEE);
    uint8_t src[16];
    std::iota(src, src + 16, 0x30);
    Bytes out(4, 0xEE);
    EXPECT_EQ(encode(work.data(), 0, src, 16, out.data(), 8, 12), 0);
    // With a block length of 0 all eight blocks start at offset 0, so each pair overwrites the one
    // before. The last, for j = 7, leaves src[7] and src[8].
    EXPECT_EQ(work[0], src[7]); // the last pair wins
    EXPECT_EQ(work[1], src[8]);
    EXPECT_TRUE(std::all_of(work.begin() + 2, work.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(Encode, RejectsUnusableArguments)
{
    Bytes work(64), out(256);
    uint8_t src[16] = {};
    EXPECT_EQ(encode(work.data(), 64, src, 16, out.data(), 0, 4), -1);
    EXPECT_EQ(encode(work.data(), 64, src, 16, out.data(), 4, 3), -1);
    EXPECT_EQ(encode(work.data(), 64, src, 3, out.data(), 4, 4), -1); // source shorter than k
}

// Every k-subset of the blocks of a small code, in every order, placed by the rule that data
// blocks sit at their own position, gives the data back. Blocks span several 8 KiB strides.
TEST(Decode, AnyKBlocksGiveTheDataBack)
{
    constexpr uint32_t k = 3, n = 7;
    constexpr size_t blockLen = 20000;
    const Bytes data = sigtest::patterned(k * blockLen, 11);
    const Bytes blocks = sigtest::encodeBlocks(data, k, n);
    CodePtr code(r15_n(k, n));
    int subsets = 0;
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = a + 1; b < n; ++b)
            for (uint32_t c = b + 1; c < n; ++c) {
                std::array<uint32_t, k> chosen{a, b, c};
                do {
                    SCOPED_TRACE(std::to_string(chosen[0]) + "," + std::to_string(chosen[1]) + "," +
                                 std::to_string(chosen[2]));
                    std::array<uint32_t, k> idx = chosen;
                    // Swaps each data block to the position of its own number: 2, 0, 5 becomes 5,
                    // 0, 2 and then 0, 5, 2. Parity numbers stay where they end up. The numbers
                    // are distinct, so each swap settles one data block and the loop ends.
                    for (uint32_t j = 0; j < k; ++j)
                        while (idx[j] < k && idx[j] != j)
                            std::swap(idx[j], idx[idx[j]]);
                    Bytes out(k * blockLen, 0);
                    const uint8_t *in[k];
                    uint8_t *dst[k];
                    for (uint32_t j = 0; j < k; ++j) {
                        in[j] = &blocks[idx[j] * blockLen];
                        dst[j] = &out[j * blockLen];
                        // r15_decode does not write the outputs of data blocks that are present,
                        // so the caller copies them.
                        if (idx[j] == j)
                            std::memcpy(dst[j], in[j], blockLen);
                    }
                    ASSERT_EQ(r15_decode(code.get(), in, idx.data(), dst, blockLen), 0);
                    // The loop starts from ascending numbers, so next_permutation passes through
                    // all six orders.
                    ASSERT_EQ(out, data);
                } while (std::next_permutation(chosen.begin(), chosen.end()));
                ++subsets;
            }
    // 7 x 6 x 5 / 6 = 35 ways to choose three of seven blocks.
    EXPECT_EQ(subsets, 35);
}

TEST(Decode, OnlyDataBlocksNeedNoArithmetic)
{
    CodePtr code(r15_n(3, 5));
    const Bytes a(10, 1), b(10, 2), c(10, 3);
    const uint8_t *in[3] = {a.data(), b.data(), c.data()};
    Bytes untouched(30, 0xEE);
    uint8_t *dst[3] = {&untouched[0], &untouched[10], &untouched[20]};
    const uint32_t idx[3] = {0, 1, 2};
    // All three data blocks are present, so the call succeeds without writing to the outputs;
    // filling them is left to the caller.
    EXPECT_EQ(r15_decode(code.get(), in, idx, dst, 10), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t x) { return x == 0xEE; }));
}

TEST(Decode, DecodingMatrixInvertsTheChosenRows)
{
    CodePtr code(r15_n(4, 10));
    // Data blocks 1 and 3 sit at their own positions, and parity blocks 9 and 6 fill the places of
    // the missing blocks 0 and 2.
    const uint32_t idx[4] = {9, 1, 6, 3};
    uint8_t dec[16];
    bu_m(code.get(), idx, 4, dec);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            uint8_t acc = 0;
            for (int u = 0; u < 4; ++u) {
                // A data block's row is written out as a unit row, a parity block's row comes from
                // the encoding matrix. The decoding matrix times these rows must be the identity.
                const uint8_t e = idx[u] < 4 ? (idx[u] == uint32_t(c)) : code->enc_matrix[idx[u] * 4 + c];
                acc ^= slowMul(dec[r * 4 + u], e);
            }
            EXPECT_EQ(acc, r == c ? 1 : 0) << r << "," << c;
        }
}

TEST(SmallHelpers, Results)
{
    EXPECT_EQ(div_ceil(7, 2), 4);
    EXPECT_EQ(div_ceil(6, 2), 3);
    EXPECT_EQ(div_ceil(-7, 2), -2);
    EXPECT_EQ(div_ceil(0, 5), 0);

    const int32_t arr[] = {4, -1, 9};
    EXPECT_EQ(in_arr(arr, 9, 3), 1);
    // The last argument limits the search: 9 is the third entry, so a count of 2 misses it, and a
    // zero or negative count finds nothing.
    EXPECT_EQ(in_arr(arr, 9, 2), 0);
    EXPECT_EQ(in_arr(arr, 4, 0), 0);
    EXPECT_EQ(in_arr(arr, 4, -3), 0);

    const uint32_t perm[] = {0, 2, 1, 3, 7};
    // Positions 1, 2 and 4 hold something other than their own index, which gives the 3.
    EXPECT_EQ(cal_m(perm, 5), 3);
    EXPECT_EQ(cal_m(perm, 1), 0);
    EXPECT_EQ(cal_m(perm, -1), 0);

    srand(42);
    const int first = rand();
    // Seeding again restarts the sequence, so t_random must return the same value as the first
    // rand call.
    srand(42);
    EXPECT_EQ(t_random(), first);
}

} // namespace
