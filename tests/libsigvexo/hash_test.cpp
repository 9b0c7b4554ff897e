/*
 * Checks the library's MD4, whose four starting words are chosen by the caller. Most tests go
 * through md4Pieces, which runs h_i, then h_u for each piece, then h_f, and returns the digest as
 * hex. The others use h_ctx directly to look at its byte count and chaining words. The order
 * matters: h_i sets the words that h_u advances, and h_f adds the padding, so the chaining words
 * of an already padded message are read without calling it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libsigvexo/hash.h"
#include "tests/libsigvexo/blob_builder.h"

namespace {

using sigtest::Bytes;
using sigtest::hex;

// The standard MD4 starting state; with other words the digests no longer match published MD4
// values.
constexpr uint32_t kRfcWords[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Feeds msg in steps of `piece` bytes, the last one shorter if need be: 100 bytes in steps of 64
// become 64 and 36. The step must not be 0, or the loop would not advance.
std::string md4Pieces(const Bytes &msg, size_t piece, const uint32_t (&w)[4] = kRfcWords)
{
    h_ctx ctx;
    h_i(&ctx, w[0], w[1], w[2], w[3]);
    for (size_t off = 0; off < msg.size(); off += piece)
        h_u(&ctx, msg.data() + off, uint32_t(std::min(piece, msg.size() - off)));
    uint8_t d[16];
    h_f(d, &ctx);
    return hex(d, 16);
}

std::string md4(const std::string &s)
{
    // An empty string gets a step of 1 to keep the step above zero; the loop then runs no times
    // and the digest is that of no input.
    return md4Pieces(Bytes(s.begin(), s.end()), s.empty() ? 1 : s.size());
}

TEST(SeededMd4, RfcStartingWordsGiveStandardDigests)
{
    const struct {
        std::string input;
        const char *digest;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "043f8582f241db351ce627e153e7f0e4"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
        // Lengths around the padding and block boundaries.
        {std::string(55, 'a'), "c889c81dd86c4d2e025778944ea02881"},
        {std::string(56, 'a'), "d5f9a9e9257077a5f08b0b92f348b0ad"},
        {std::string(63, 'a'), "7ea3da77432d44c323671097d1348fc8"},
        {std::string(64, 'a'), "52f5076fabd22680234a3fa9f9dc5732"},
        {std::string(65, 'a'), "330e377bf231f3cacfecc2c182fe7e5b"},
        {std::string(119, 'a'), "e65dd227ccef97fa1d34d70189120f76"},
        {std::string(120, 'a'), "b03ddbd470b47c013e0c7ab2ddd763db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.input.size()));
        EXPECT_EQ(md4(c.input), c.digest);
    }
}

TEST(SeededMd4, PiecesOfAnySizeGiveTheWholeDigest)
{
    const uint32_t seeded[4] = {0x01020304, 0xdeadbeef, 0, 0xffffffff};
    // 55 is the longest message that fits one block with its pad byte and 8-byte length. Steps
    // such as 7 or 65 leave a partly filled block between calls, which the next call has to
    // complete.
    for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u}) {
        const Bytes msg = sigtest::patterned(len, uint32_t(len));
        const std::string whole = md4Pieces(msg, std::max<size_t>(len, 1));
        const std::string wholeSeeded = md4Pieces(msg, std::max<size_t>(len, 1), seeded);
        for (size_t piece : {1u, 7u, 63u, 64u, 65u, 200u}) {
            SCOPED_TRACE("length " + std::to_string(len) + " piece " + std::to_string(piece));
            EXPECT_EQ(md4Pieces(msg, piece), whole);
            EXPECT_EQ(md4Pieces(msg, piece, seeded), wholeSeeded);
        }
    }
}

TEST(SeededMd4, StartingWordsChangeTheDigest)
{
    const Bytes msg = sigtest::patterned(100, 3);
    // A single flipped bit in the second word is enough to require a different digest.
    const uint32_t other[4] = {kRfcWords[0], kRfcWords[1] ^ 1, kRfcWords[2], kRfcWords[3]};
    EXPECT_NE(md4Pieces(msg, 100), md4Pieces(msg, 100, other));
}

TEST(SeededMd4, NullPointerOrEmptyFeedChangesNothing)
{
    h_ctx a, b;
    // Both contexts are cleared first because memcmp below compares the whole structs, including
    // bytes that three bytes of input may never set.
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    h_i(&a, 1, 2, 3, 4);
    h_i(&b, 1, 2, 3, 4);
    h_u(&a, "xyz", 3);
    h_u(&b, "xyz", 3);
    // Neither call may move the byte count, although the first one gives a length of 500.
    h_u(&b, nullptr, 500);
    h_u(&b, "ignored", 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    uint8_t da[16], db[16];
    h_f(da, &a);
    h_f(db, &b);
    EXPECT_EQ(hex(da, 16), hex(db, 16));
}

// The padding brings the total to a multiple of 64: a fill level of 55 takes one pad byte and
// the length (one block), 56 takes 64 pad bytes and the length (two blocks). The digest equals
// the chaining words after the hand-padded message.
TEST(SeededMd4, PaddingAtFillLevels55And56)
{
    for (uint32_t len : {55u, 56u}) {
        SCOPED_TRACE(len);
        const Bytes msg = sigtest::patterned(len, 9);
        h_ctx ctx;
        h_i(&ctx, 5, 6, 7, 8);
        h_u(&ctx, msg.data(), len);
        uint8_t digest[16];
        h_f(digest, &ctx);
        // The count includes the padding: 55 + 1 + 8 = 64, while 56 bytes need 64 + 8 more to
        // reach 128.
        EXPECT_EQ(ctx.count[0], len == 55 ? 64u : 128u);

        Bytes padded(msg);
        padded.push_back(0x80);
        while (padded.size() % 64 != 56)
            padded.push_back(0);
        // MD4 stores the message length in bits, low byte first; 55 bytes give 440.
        const uint64_t bits = uint64_t(len) * 8;
        for (int i = 0; i < 8; ++i)
            padded.push_back(uint8_t(bits >> (8 * i)));
        h_ctx manual;
        h_i(&manual, 5, 6, 7, 8);
        h_u(&manual, padded.data(), uint32_t(padded.size()));
        uint8_t words[16];
        // The digest is the four chaining words, each written low byte first.
        for (int i = 0; i < 4; ++i)
            sigtest::put32(words + 4 * i, manual.state[i]);
        EXPECT_EQ(hex(digest, 16), hex(words, 16));
    }
}

TEST(SeededMd4, ByteCountCarriesIntoTheHighWord)
{
    h_ctx ctx;
    h_i(&ctx, 1, 2, 3, 4);
    // Adding 100 to 2^32 - 64 passes 2^32 by 36, so the high word becomes 1 and the low word 36.
    ctx.count[0] = 0xFFFFFFC0u; // a multiple of 64: no pending bytes
    const Bytes msg = sigtest::patterned(100, 1);
    h_u(&ctx, msg.data(), 100);
    EXPECT_EQ(ctx.count[1], 1u);
    EXPECT_EQ(ctx.count[0], 100u - 64u);
}

} // namespace
