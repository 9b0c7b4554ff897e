/*
 * Tests sig_calc from installed data to finished text: a blob goes in through sig_init, a message
 * is signed, and the result is checked for length, alphabet, content and dependence on its inputs.
 * Length tells two forms apart: 32 hex characters when no key id is installed, 42 when one is (32
 * of digest, 2 of key byte, 8 of key id). The installation lives in library globals, so the
 * fixture resets them around a test and installing has to come before signing. One test rebuilds a
 * signature from the library's own hash and spread functions; the last compares against vectors
 * read from a file.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <xxhash.h>

#include "libsigvexo/hash.h"
#include "libsigvexo/r15.h"
#include "libsigvexo/sig.h"
#include "libsigvexo/sig_state.h"
#include "tests/libsigvexo/blob_builder.h"

namespace {

using namespace sigtest;

// Starting words of the seeded MD4 state; the second is also the seed of the xxHash step, as
// ComposesHashesAndSpread shows.
const std::array<uint32_t, 4> kWords{0x0BADF00D, 0x12345678, 0x9ABCDEF0, 0x0F1E2D3C};
const Record kCalcRecord = makeRecord(0xA5, kWords, 0x04030201);

std::string sign(const std::string &msg)
{
    char out[2048] = {};
    const int32_t n = sig_calc(msg.data(), uint32_t(msg.size()), out);
    // The returned count leaves out the terminator. A negative count would turn into a huge size_t
    // and fail here as well.
    EXPECT_EQ(size_t(n), std::strlen(out));
    return out;
}

// An empty string passes too, so callers check the length separately.
bool isLowerHex(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

// The ASSERT leaves only this helper: after a failed install the calling test runs on, and the
// text in what tells which case it was.
void install(const Bytes &data, const char *what = "install")
{
    const uint32_t k = 4;
    Bytes padded(data);
    // Rounds up to a multiple of k with zero bytes: 4997 bytes become (4997 + 3) / 4 * 4 = 5000,
    // while 5000 stay 5000.
    padded.resize((data.size() + k - 1) / k * k, 0);
    const Bytes blob = makeBlob(padded, k, 6, {5, 0, 3, 1, 4});
    ASSERT_EQ(sig_init(blob.data(), uint32_t(blob.size())), 0) << what;
}

class SigCalc : public ::testing::Test {
protected:
    void SetUp() override { resetLibraryState(); }
    void TearDown() override { resetLibraryState(); }
};

// Two calls inside one second reseed the generator alike; retried when a second boundary falls
// between them.
void expectSameRandomFormWithinASecond(const std::string &msg)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        // The messages differ on purpose: equal results show that the random form ignores the
        // message.
        const std::string a = sign(msg), b = sign(msg + "x");
        if (time(nullptr) != before)
            continue;
        EXPECT_EQ(a.size(), 32u);
        EXPECT_TRUE(isLowerHex(a)) << a;
        EXPECT_EQ(a, b);
        return;
    }
    FAIL() << "clock kept moving";
}

TEST_F(SigCalc, WithoutInstallationGivesRandomForm)
{
    char out[2048];
    // The filler proves that the terminator at index 32 was written by sig_calc and was not there
    // before.
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(sig_calc("hello", 5, out), 32);
    EXPECT_EQ(out[32], '\0');
    expectSameRandomFormWithinASecond("hello");
}

TEST_F(SigCalc, RecordWithoutKeyIdGivesRandomForm)
{
    // The record has a key byte and starting words but key id 0, and that alone selects the
    // 32-character form.
    install(chainData(makeRecord(0x10, kWords, 0), 1000, 1));
    EXPECT_EQ(sign("m").size(), 32u);

    // A walk that broke before byte 36 leaves key_id zero too.
    Bytes data = chainData(kCalcRecord, 1000, 2);
    // Puts 5000 into a word of data only 1000 bytes long, so the walk breaks. The blob is then
    // built by hand, because install() expects sig_init to succeed.
    put32(&data[20 * 5], 5000);
    const Bytes blob = makeBlob(data, 4, 4, {0, 1, 2, 3});
    ASSERT_EQ(sig_init(blob.data(), uint32_t(blob.size())), -1);
    expectSameRandomFormWithinASecond("m");
}

TEST_F(SigCalc, SignatureCarriesKeyByteAndKeyId)
{
    install(chainData(kCalcRecord, 1000, 3));
    char out[2048] = {};
    ASSERT_EQ(sig_calc("payload", 7, out), 42);
    const std::string s(out);
    ASSERT_EQ(s.size(), 42u);
    EXPECT_TRUE(isLowerHex(s)) << s;
    EXPECT_EQ(s.substr(32, 2), "a5");
    EXPECT_EQ(s.substr(34, 8), "01020304"); // key_id bytes in stored order
}

TEST_F(SigCalc, SameInputsGiveTheSameSignatureAndLeaveTheDataAlone)
{
    install(chainData(kCalcRecord, 5000, 4));
    // Snapshot of the globals: if signing changed the installed data, later signatures would
    // drift.
    const Installation before = currentInstallation();
    const std::string a = sign("user=alice&ts=1");
    const std::string b = sign("user=alice&ts=1");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(currentInstallation() == before);
    EXPECT_EQ(sign("").size(), 42u);
}

TEST_F(SigCalc, AnyChangeOfMessageOrInstallationChangesTheDigest)
{
    const Bytes base = chainData(kCalcRecord, 5000, 5);
    install(base);
    const std::string reference = sign("user=alice&ts=1");

    // Only the 32 digest characters are compared. In the key id case the tail changes by itself
    // and would hide a digest that stayed the same.
    std::set<std::string> seen{reference.substr(0, 32)};
    auto expectNew = [&](const std::string &what, const std::string &sig) {
        SCOPED_TRACE(what);
        EXPECT_EQ(sig.size(), 42u);
        EXPECT_TRUE(seen.insert(sig.substr(0, 32)).second) << "digest repeated";
    };
    expectNew("message byte", sign("user=alicf&ts=1"));
    expectNew("message longer", sign("user=alice&ts=1 "));
    expectNew("message empty", sign(""));

    // Each entry changes one thing against base. The shorter data loses four bytes, not one,
    // because install() would pad a single missing byte back to 5000. The key id case turns
    // 0x04030201 into 0x44030201, which is not zero, so the long form is kept.
    const struct {
        const char *name;
        std::function<Bytes()> data;
    } installs[] = {
        {"data byte beyond the spread", [&] { Bytes d(base); d[4999] ^= 1; return d; }},
        {"data byte inside the spread", [&] { Bytes d(base); d[900] ^= 0x80; return d; }},
        {"data shorter", [&] { return Bytes(base.begin(), base.end() - 4); }},
        {"record byte hashed only", [&] { Record r = kCalcRecord; r[25] ^= 1; return chainData(r, 5000, 5); }},
        {"starting word 0", [&] { return chainData(makeRecord(0xA5, {1, kWords[1], kWords[2], kWords[3]}, 0x04030201), 5000, 5); }},
        {"starting word 1", [&] { return chainData(makeRecord(0xA5, {kWords[0], 7, kWords[2], kWords[3]}, 0x04030201), 5000, 5); }},
        {"key id", [&] { Record r = kCalcRecord; r[39] ^= 0x40; return chainData(r, 5000, 5); }},
    };
    for (const auto &change : installs) {
        install(change.data(), change.name);
        expectNew(change.name, sign("user=alice&ts=1"));
    }
    // Going back to the first data must give the first signature again, so nothing of the installs
    // in between may linger.
    install(base);
    EXPECT_EQ(sign("user=alice&ts=1"), reference);
}

// The signature chains xxHash, the seeded MD4 and the spread in this order.
TEST_F(SigCalc, ComposesHashesAndSpread)
{
    const Bytes data = chainData(kCalcRecord, 6000, 6);
    install(data);
    const std::string msg = "account=13800000000&time=1700000000";

    const uint64_t x = XXH64(msg.data(), msg.size(), kWords[1]);
    // Low byte first, whatever the byte order of the host.
    uint8_t xle[8];
    for (int i = 0; i < 8; ++i)
        xle[i] = uint8_t(x >> (8 * i));
    h_ctx ctx;
    h_i(&ctx, kWords[0], kWords[1], kWords[2], kWords[3]);
    h_u(&ctx, DHASH, 16);
    h_u(&ctx, msg.data(), uint32_t(msg.size()));
    h_u(&ctx, xle, 8);
    h_u(&ctx, kCalcRecord.data(), 40);
    uint8_t first[16];
    h_f(first, &ctx);

    // The spread runs on a copy, so DATA_BUF is still as installed when sign() reads it below.
    Bytes work(DATA_BUF, DATA_BUF + SIG_WORK_SIZE);
    Bytes spread(SIG_SPREAD_SIZE);
    const int32_t len = encode(work.data(), int32_t(data.size() >> SIG_SPREAD_SHIFT), first, 16,
                               spread.data(), SIG_SPREAD_K, SIG_SPREAD_N);
    ASSERT_GT(len, 0);
    // The second hash starts again from the same four words and covers only the spread output; the
    // first digest enters it through encode alone.
    h_i(&ctx, kWords[0], kWords[1], kWords[2], kWords[3]);
    h_u(&ctx, spread.data(), uint32_t(len));
    uint8_t second[16];
    h_f(second, &ctx);

    EXPECT_EQ(sign(msg), hex(second, 16) + "a5" + "01020304");
}

// Data shorter than 2^s bytes leaves nothing to spread; the signature is still made.
TEST_F(SigCalc, TinyInstalledDataStillSigns)
{
    // Writes the globals directly instead of calling sig_init, so that g_data_len can be varied
    // alone. Shifted right by SIG_SPREAD_SHIFT, the lengths below give 0, 1, 9 and 17.
    std::memcpy(G_SIG_PARAM_T, kCalcRecord.data(), 40);
    pSig = G_SIG_PARAM_T;
    for (int i = 0; i < 4; ++i)
        h_int[i] = kWords[i];
    std::set<std::string> digests;
    for (uint32_t len : {0u, 1u << SIG_SPREAD_SHIFT, 9u << SIG_SPREAD_SHIFT, 17u << SIG_SPREAD_SHIFT}) {
        SCOPED_TRACE(len);
        g_data_len = len;
        const std::string s = sign("m");
        EXPECT_EQ(s.size(), 42u);
        EXPECT_EQ(s, sign("m"));
        digests.insert(s);
    }
    EXPECT_EQ(digests.size(), 4u);
}

TEST(SignatureHelpers, MoveKeyFieldsAndPairCount)
{
    uint8_t sig[28];
    for (int i = 0; i < 28; ++i)
        sig[i] = uint8_t(i);
    // Each byte holds its own index, so the values name their origin: byte 21 lands at 16, and
    // bytes 24 to 27 (0x18 to 0x1b) land at 17 to 20 and are also returned as one word.
    const uint32_t moved = s_v(sig);
    EXPECT_EQ(sig[16], 21);
    EXPECT_EQ(hex(sig + 17, 4), "18191a1b");
    EXPECT_EQ(moved, get32(sig + 17));
    EXPECT_EQ(sig[15], 15);

    EXPECT_EQ(_m(0), 0u);
    EXPECT_EQ(_m(1), 0u);
    EXPECT_EQ(_m(5), 10u);
    EXPECT_EQ(_m(65536), 2147450880u);
    // The product wraps at 32 bits before it is halved: here it wraps to 0x10000000 and gives
    // 0x08000000.
    EXPECT_EQ(_m(0x10000001u), uint32_t(uint32_t(0x10000001u * 0x10000000u) / 2u));
}

} // namespace

// ---- known answers ---------------------------------------------------------------------------------

namespace {

struct KnownAnswer {
    int line = 0;
    std::string blobHex;
    std::string message;
    std::string signature;
};

Bytes fromHex(const std::string &hex)
{
    Bytes bytes;
    // An odd last digit is dropped, and a pair such as zz makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Reads lines of blob hex, message and signature parted by tabs. A file that can't be opened gives
// an empty list, which the count check in KnownAnswers turns into a failure.
std::vector<KnownAnswer> readKnownAnswers()
{
    std::vector<KnownAnswer> answers;
    std::FILE *file = std::fopen(SIGVEXO_KNOWN_ANSWERS, "r");
    if (!file)
        return answers;
    char buffer[8192];
    int line = 0;
    while (std::fgets(buffer, sizeof buffer, file)) {
        ++line;
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.empty() || text[0] == '#')
            continue;
        const size_t first = text.find('\t');
        // Without a first tab, first + 1 wraps to 0 and this search fails too, so both results can
        // be tested together.
        const size_t second = text.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        answers.push_back({line, text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)});
    }
    std::fclose(file);
    return answers;
}

} // namespace

// The signature is pinned by vectors computed outside this library (see known_answers.tsv): any
// change of the spread parameters, the chaining or the blob decoding changes them.
TEST_F(SigCalc, KnownAnswers)
{
    const std::vector<KnownAnswer> answers = readKnownAnswers();
    // Without a minimum, a missing or empty file would pass with nothing checked.
    ASSERT_GE(answers.size(), 8u) << SIGVEXO_KNOWN_ANSWERS;
    for (const KnownAnswer &answer : answers) {
        SCOPED_TRACE("known_answers.tsv line " + std::to_string(answer.line));
        const Bytes blob = fromHex(answer.blobHex);
        ASSERT_EQ(sig_init(blob.data(), uint32_t(blob.size())), 0);
        EXPECT_EQ(sign(answer.message), answer.signature);
    }
}
