/*
 * Checks a 32-bit and a 64-bit xxHash interface against fixed values and against itself. One-shot
 * results are pinned to constants, and the streaming tests then use the one-shot functions as
 * their reference. A streaming state is created, reset with a seed, updated, digested and freed,
 * in that order.
 */
#include <gtest/gtest.h>

#include <memory>

#include "libsigvexo/hash1.h"
#include "tests/libsigvexo/blob_builder.h"

namespace {

TEST(H1, ReportsRelease602)
{
    // xxHash packs its version as major * 10000 + minor * 100 + release, so 0.6.2 reads 602.
    EXPECT_EQ(H1_versionNumber(), 602u);
}

TEST(H1, OneShotKnownValues)
{
    EXPECT_EQ(H132("", 0, 0), 0x02CC5D05u);
    EXPECT_EQ(H132("abc", 3, 0), 0x32D153FFu);
    EXPECT_EQ(H164("", 0, 0), 0xEF46DB3751D8E999ull);
    EXPECT_EQ(H164("abc", 3, 0), 0x44BC2CF5AD770999ull);
    EXPECT_NE(H164("abc", 3, 1), H164("abc", 3, 0));
}

TEST(H1, StreamingMatchesOneShotAtEverySplit)
{
    const sigtest::Bytes msg = sigtest::patterned(300, 4);
    std::unique_ptr<XXH32_state_t, decltype(&H132_freeState)> s32(H132_createState(), H132_freeState);
    std::unique_ptr<XXH64_state_t, decltype(&H164_freeState)> s64(H164_createState(), H164_freeState);
    ASSERT_TRUE(s32 && s64);
    // The splits sit around 16 and 32 bytes, the block sizes of the 32-bit and 64-bit hash, where
    // buffered input turns into processed input. Splits 0 and 300 make one of the two updates
    // empty.
    for (size_t split : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 299u, 300u}) {
        SCOPED_TRACE(split);
        ASSERT_EQ(H132_reset(s32.get(), 77), XXH_OK);
        ASSERT_EQ(H164_reset(s64.get(), 77), XXH_OK);
        EXPECT_EQ(H132_update(s32.get(), msg.data(), split), XXH_OK);
        EXPECT_EQ(H164_update(s64.get(), msg.data(), split), XXH_OK);
        EXPECT_EQ(H132_update(s32.get(), msg.data() + split, msg.size() - split), XXH_OK);
        EXPECT_EQ(H164_update(s64.get(), msg.data() + split, msg.size() - split), XXH_OK);
        EXPECT_EQ(H132_digest(s32.get()), H132(msg.data(), msg.size(), 77));
        EXPECT_EQ(H164_digest(s64.get()), H164(msg.data(), msg.size(), 77));
    }
}

TEST(H1, CopiedStateContinuesIndependently)
{
    const sigtest::Bytes msg = sigtest::patterned(100, 5);
    XXH64_state_t *a = H164_createState();
    XXH64_state_t *b = H164_createState();
    H164_reset(a, 3);
    H164_update(a, msg.data(), 40);
    // After 40 bytes the 64-bit state has processed one block of 32 and buffers 8, so the copy has
    // to carry both parts.
    H164_copyState(b, a);
    H164_update(a, msg.data() + 40, 60);
    H164_update(b, msg.data() + 40, 60);
    EXPECT_EQ(H164_digest(a), H164_digest(b));
    EXPECT_EQ(H164_digest(b), H164(msg.data(), 100, 3));
    H164_freeState(a);
    H164_freeState(b);

    XXH32_state_t *c = H132_createState();
    XXH32_state_t *d = H132_createState();
    H132_reset(c, 3);
    H132_update(c, msg.data(), 40);
    H132_copyState(d, c);
    H132_update(d, msg.data() + 40, 60);
    EXPECT_EQ(H132_digest(d), H132(msg.data(), 100, 3));
    H132_freeState(c);
    H132_freeState(d);
}

TEST(H1, CanonicalFormIsBigEndianAndRoundTrips)
{
    XXH32_canonical_t c32;
    H132_cFromHash(&c32, 0x01020304u);
    EXPECT_EQ(sigtest::hex(c32.digest, 4), "01020304");
    EXPECT_EQ(H132_hashFromC(&c32), 0x01020304u);

    XXH64_canonical_t c64;
    H164_cFromHash(&c64, 0x0102030405060708ull);
    EXPECT_EQ(sigtest::hex(c64.digest, 8), "0102030405060708");
    EXPECT_EQ(H164_hashFromC(&c64), 0x0102030405060708ull);
}

// As in release 0.6.2, a streaming update refuses a null input.
TEST(H1, StreamingUpdateRejectsNullInput)
{
    XXH32_state_t *s32 = H132_createState();
    XXH64_state_t *s64 = H164_createState();
    H132_reset(s32, 0);
    H164_reset(s64, 0);
    // Null is refused even with length 0.
    EXPECT_EQ(H132_update(s32, nullptr, 0), XXH_ERROR);
    EXPECT_EQ(H164_update(s64, nullptr, 8), XXH_ERROR);
    // The refused update left no trace: the digest is still that of empty input.
    EXPECT_EQ(H164_digest(s64), H164("", 0, 0));
    H132_freeState(s32);
    H164_freeState(s64);
}

} // namespace
