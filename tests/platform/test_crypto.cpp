/*
 * Checks the digest, HMAC, AES-128, hex, Base64, random-byte and percent-encoding helpers by
 * calling them directly and comparing the results with fixed vectors or with the inverse function.
 * Fixed vectors pin the exact output, while round trips cover lengths and contents that have no
 * vector. Parsers and ciphers refuse input by returning an empty optional, so the expectations
 * keep "no value" apart from a valid but empty result. The tests share only the hex helper and can
 * run in any order.
 */
#include "platform/crypto.h"
#include "platform/percent_encoding.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::crypto;

namespace {

// Dereferences the optional without a check, so pass only literals with an even number of hex
// digits; for text that fromHex refuses there is no value to read.
QByteArray hex(const char *text) { return *fromHex(QByteArray(text)); }

// Lengths are chosen around the 64-byte block. The 448-bit message is 56 bytes, and with the 0x80
// byte and the 8-byte length it needs 65, so padding spills into a second block. HMAC uses a key
// of up to 64 bytes as it is and hashes a longer one first, hence the keys of 64, 65 and 80 bytes.
TEST(CryptoTest, DigestKnownVectors) {
    struct Case {
        const char *name;
        // Computed while the table is being built, so the loop below only compares.
        QByteArray digest;
        const char *expected;
    } cases[] = {
        {"md5 empty", md5(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 abc", md5("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1 empty", sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1 abc", sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1 448 bits", sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha256 abc", sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"hmac rfc2202 case 1", hmacSha1(QByteArray(20, '\x0b'), "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"hmac rfc2202 case 2", hmacSha1("Jefe", "what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"hmac long key", hmacSha1(QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"hmac empty key and message", hmacSha1("", ""), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
        {"hmac empty message", hmacSha1("key", ""), "f42bb0eeb018ebbd4597ae7213711ec60760843f"},
        {"hmac key of one block", hmacSha1(QByteArray(64, 'a'), "block-sized key"), "ae047251a46925c437171517639877aa185149ed"},
        {"hmac key one past a block", hmacSha1(QByteArray(65, 'a'), "one past the block"),
         "248eb1d23eea95c286e5be58e09cf73cc05b8a7b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(c.digest), QString::fromLatin1(c.expected));
    }
}

TEST(CryptoTest, StreamingDigestMatchesOneShotAndRestartsAfterFinal) {
    QByteArray data;
    // The cast keeps the low byte of i * 7; as 7 is odd, the pattern runs through all 256 byte
    // values before it repeats.
    for (int i = 0; i < 100000; ++i)
        data.append(char(i * 7));
    Sha1 digest;
    // 997 is 15 * 64 + 37, so the pieces end at shifting places inside a hash block and exercise
    // the carry-over between updates. The last piece, at offset 99700, has just 300 bytes because
    // mid() stops at the end of the data.
    for (qsizetype off = 0; off < data.size(); off += 997)
        digest.update(data.mid(off, 997));
    EXPECT_EQ(digest.final(), sha1(data));
    // After final the object hashes a fresh message.
    digest.update("abc");
    EXPECT_EQ(toHex(digest.final()), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));

    Md5 m;
    m.update("a");
    m.update("bc");
    EXPECT_EQ(m.final(), md5("abc"));
}

TEST(CryptoTest, Sha1OfFileMatchesAndMissingFileFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray content = randomBytes(300000);
    f.write(content);
    // Closing flushes QFile's write buffer; without it the digest below could be taken over an
    // incomplete file.
    f.close();
    // 300000 is 73 * 4096 + 992, so the size passed here does not divide the file evenly.
    auto digest = sha1OfFile(path, 4096);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, sha1(content));
    // A file that cannot be opened must give no value, not the digest of empty input.
    EXPECT_FALSE(sha1OfFile(dir.filePath(QStringLiteral("missing"))).has_value());
}

TEST(CryptoTest, Aes128Fips197AndRoundTrips) {
    // FIPS-197 appendix C.1: one block, no padding wanted, so compare the first block.
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    auto ecb = aes128EcbEncrypt(key, plain);
    ASSERT_TRUE(ecb.has_value());
    ASSERT_EQ(ecb->size(), 32); // one data block plus a full PKCS#7 padding block
    EXPECT_EQ(toHex(ecb->left(16)), QStringLiteral("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // An optional without a value never equals a byte array, so this also fails if decryption is
    // refused.
    EXPECT_EQ(aes128EcbDecrypt(key, *ecb), plain);

    // NIST SP 800-38A F.2.1 CBC-AES128, first block.
    const QByteArray key2 = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    auto cbc = aes128CbcEncrypt(key2, iv, hex("6bc1bee22e409f96e93d7e117393172a"));
    ASSERT_TRUE(cbc.has_value());
    EXPECT_EQ(toHex(cbc->left(16)), QStringLiteral("7649abac8119b246cee98e9b12e9197d"));

    // These lengths surround the padding boundary: 15 bytes pad to 16, but 0 and 16 each gain a
    // whole block and give 16 and 32, and 1000 gives 1008.
    for (int length : {0, 1, 15, 16, 17, 1000}) {
        SCOPED_TRACE(length);
        const QByteArray data = randomBytes(length);
        auto enc = aes128CbcEncrypt(key2, iv, data);
        ASSERT_TRUE(enc.has_value());
        EXPECT_EQ(enc->size() % 16, 0);
        EXPECT_EQ(aes128CbcDecrypt(key2, iv, *enc), data);
    }
}

TEST(CryptoTest, Aes128RejectsBadInput) {
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
    EXPECT_FALSE(aes128EcbEncrypt("short", "x").has_value());
    EXPECT_FALSE(aes128CbcEncrypt(key, "short iv", "x").has_value());
    EXPECT_FALSE(aes128EcbDecrypt(key, QByteArray(15, 'a')).has_value()); // not a whole block
    // Decrypting with the wrong key gives bad padding (almost always); a tampered last byte too.
    auto enc = *aes128EcbEncrypt(key, "hello world");
    // "hello world" is 11 bytes plus 5 of padding, so the ciphertext is a single block and
    // changing one byte of it garbles all 16 decrypted bytes.
    enc[enc.size() - 1] = char(enc.at(enc.size() - 1) ^ 0x55);
    auto dec = aes128EcbDecrypt(key, enc);
    // The garbled block may end in valid padding by chance, for example a final 0x01, so either a
    // refusal or different text passes.
    EXPECT_TRUE(!dec.has_value() || *dec != QByteArray("hello world"));
}

TEST(CryptoTest, HexBothCasesAndStrictParsing) {
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string at once.
    const QByteArray bytes("\x00\x7f\xab\xff", 4);
    EXPECT_EQ(toHex(bytes), QStringLiteral("007fabff"));
    EXPECT_EQ(toHex(bytes, HexCase::Upper), QStringLiteral("007FABFF"));
    EXPECT_EQ(fromHex("007FabFF"), bytes);
    // In order: an odd digit count, no hex digits, a bad second digit, and a space in text of even
    // length. QByteArray::fromHex skips invalid characters, so a plain call to it would accept
    // these.
    for (const char *bad : {"0", "zz", "0g", "00 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fromHex(bad).has_value());
    }
}

TEST(CryptoTest, Base64StrictDecoding) {
    struct Case {
        const char *text;
        // An empty array means success with no bytes, nullopt means refused. In "Zg==" the letters
        // carry 011001 100000: eight bits make "f" and the four left over are zero. "Zh==" ends in
        // 100001, leaving 0001, so it is refused although the byte would be the same.
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", QByteArray()},
        {"Zg==", QByteArray("f")},
        {"Zm8=", QByteArray("fo")},
        {"Zm9v", QByteArray("foo")},
        {"Zm9vYmFy", QByteArray("foobar")},
        {"+/+/", QByteArray("\xfb\xff\xbf", 3)},
        {"Zg", std::nullopt},       // missing padding
        {"Zg=", std::nullopt},      // wrong length
        {"Zg===", std::nullopt},    // too much padding
        {"Z===", std::nullopt},
        {"Zm9v\n", std::nullopt},   // whitespace not allowed in the strict form
        {"Zm 9v", std::nullopt},
        {"Zm9-", std::nullopt},     // URL-safe alphabet is not this one
        {"Zm9_", std::nullopt},
        {"Z=g=", std::nullopt},     // padding in the middle
        {"Zh==", std::nullopt},     // non-canonical trailing bits
        {"Zm9vYmFy!!!!", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decode(QByteArray(c.text)), c.expected);
    }
    EXPECT_EQ(base64DecodeIgnoringWhitespace("Zm9v\r\nYmFy \n"), QByteArray("foobar"));
    EXPECT_FALSE(base64DecodeIgnoringWhitespace("Zm9v*YmFy").has_value());
    const QByteArray random = randomBytes(1000);
    EXPECT_EQ(base64Decode(base64Encode(random)), random);
    // HMAC-SHA1 as Base64 is 28 characters ending in one "=".
    const QByteArray mac = base64Encode(hmacSha1("key", "text"));
    // The 20-byte MAC is six groups of three plus two bytes: seven groups of four characters, the
    // last with one pad.
    EXPECT_EQ(mac.size(), 28);
    EXPECT_TRUE(mac.endsWith('=') && !mac.endsWith("=="));
}

TEST(CryptoTest, RandomBytesDiffer) {
    EXPECT_EQ(randomBytes(32).size(), 32);
    EXPECT_NE(randomBytes(32), randomBytes(32));
}

// Characters outside ASCII are escaped per UTF-8 byte, so each of the two Chinese characters gives
// three escapes. A space becomes %20, not "+".
TEST(PercentEncodingTest, EscapesEverythingOutsideUnreserved) {
    struct Case {
        QString text;
        const char *expected;
    } cases[] = {
        {QStringLiteral("a b"), "a%20b"},
        {QStringLiteral("1+1=2"), "1%2B1%3D2"},
        {QStringLiteral("a&b"), "a%26b"},
        {QStringLiteral("100%"), "100%25"},
        {QStringLiteral("~-._AZaz09"), "~-._AZaz09"},
        {QStringLiteral("/?#[]@!$'()*,;:"), "%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A"},
        {QStringLiteral("中文"), "%E4%B8%AD%E6%96%87"},
        {QStringLiteral("é\n"), "%C3%A9%0A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(percentEncode(c.text), QByteArray(c.expected));
        EXPECT_EQ(percentDecode(percentEncode(c.text)), c.text);
    }
}

TEST(PercentEncodingTest, FormEncodingKeepsOrderAndEscapesKeysAndValues) {
    // The list keeps the caller's order, and a null value still writes its "=".
    EXPECT_EQ(formEncode(QueryItems{{QStringLiteral("b"), QStringLiteral("1 2")},
                                    {QStringLiteral("a&"), QStringLiteral("x=y+z")},
                                    {QStringLiteral("empty"), QString()}}),
              QByteArray("b=1%202&a%26=x%3Dy%2Bz&empty="));
    // QMap iterates by key, so "a" comes out first although "z" is listed first.
    QMap<QString, QString> map{{QStringLiteral("z"), QStringLiteral("%")}, {QStringLiteral("a"), QStringLiteral("~")}};
    EXPECT_EQ(formEncode(map), QByteArray("a=~&z=%25"));
}

TEST(PercentEncodingTest, QueryBuilderKeepsExistingQueryAndEscapesSurviveQt) {
    // The existing %2B must neither turn into a bare "+" nor be escaped again to %252B, and "flag"
    // must not gain a "=".
    const QUrl base(QStringLiteral("https://example.com/path/x?keep=1%2B1&flag"));
    const QUrl url = urlByAppendingQueryItems(
        base, {{QStringLiteral("q"), QStringLiteral("a+b&c=d %")}, {QStringLiteral("名"), QStringLiteral("值")}});
    EXPECT_EQ(url.toEncoded(),
              QByteArray("https://example.com/path/x?keep=1%2B1&flag&q=a%2Bb%26c%3Dd%20%25&%E5%90%8D=%E5%80%BC"));
    // What a server decodes is what was typed.
    QUrlQuery parsed(url);
    EXPECT_EQ(parsed.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a+b&c=d %"));
    EXPECT_EQ(parsed.queryItemValue(QStringLiteral("keep"), QUrl::FullyDecoded), QStringLiteral("1+1"));

    const QUrl plain = urlByAppendingQueryItems(QUrl(QStringLiteral("http://h/p")), {{QStringLiteral("a"), QStringLiteral("1")}});
    EXPECT_EQ(plain.toEncoded(), QByteArray("http://h/p?a=1"));
    const QUrl replaced = urlBySettingQueryItems(base, {{QStringLiteral("only"), QStringLiteral("x y")}});
    EXPECT_EQ(replaced.toEncoded(), QByteArray("https://example.com/path/x?only=x%20y"));
    // An empty list removes the query altogether; hasQuery() would still be true for a URL ending
    // in a bare "?".
    EXPECT_FALSE(urlBySettingQueryItems(base, {}).hasQuery());
}

} // namespace
