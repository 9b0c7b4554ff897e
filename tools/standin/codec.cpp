/*
 * Turns byte strings into two reversible encodings and back, and derives hash tokens from plain
 * bytes or upload details. Encoding and decoding apply the same XOR, so each decoder undoes its
 * encoder by repeating it at the same positions. The decoders check the form of their input first
 * and return nothing when it does not fit. Both token functions share one hash, and no state is
 * kept between calls.
 */
#include "tools/standin/codec.h"

#include <cstdio>

namespace standin::codec {

namespace {

constexpr char kEcMagic[] = "ECV1";
constexpr std::size_t kEcHeader = 8;

// Depends on the position alone, so both directions compute the same byte. Position 0 gives 0xA5
// and position 1 gives 0xC4; the shifted term makes position 256 give 0xA6, so the stream does not
// simply restart there.
std::uint8_t keystream(std::size_t i) { return std::uint8_t(0xA5u + 31u * i + (i >> 8)); }

// Passing an earlier result as `hash` continues it: hashing pieces in turn equals hashing them
// joined.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ull)
{
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string hex64(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string ecEncode(std::string_view plain)
{
    std::string out(kEcMagic, 4);
    const auto n = static_cast<std::uint32_t>(plain.size());
    out.push_back(char(n >> 24));
    out.push_back(char(n >> 16));
    out.push_back(char(n >> 8));
    out.push_back(char(n));
    for (std::size_t i = 0; i < plain.size(); ++i)
        out.push_back(char(std::uint8_t(plain[i]) ^ keystream(i)));
    return out;
}

std::int64_t ecDecodedLength(std::string_view encoded)
{
    // The size check comes first: it guarantees that the four length bytes read below exist.
    if (encoded.size() < kEcHeader || encoded.substr(0, 4) != std::string_view(kEcMagic, 4))
        return -1;
    const auto *p = reinterpret_cast<const std::uint8_t *>(encoded.data()) + 4;
    const std::uint32_t n = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    if (encoded.size() - kEcHeader != n)
        return -1;
    return n;
}

std::optional<std::string> ecDecode(std::string_view encoded)
{
    const std::int64_t n = ecDecodedLength(encoded);
    if (n < 0)
        return std::nullopt;
    std::string plain;
    plain.reserve(std::size_t(n));
    for (std::size_t i = 0; i < std::size_t(n); ++i)
        plain.push_back(char(std::uint8_t(encoded[kEcHeader + i]) ^ keystream(i)));
    return plain;
}

std::string ecToken(std::string_view plain) { return "ec1" + hex64(fnv1a(plain)); }

std::optional<std::string> mEncode(std::string_view plain, std::string_view key)
{
    if (key.empty())
        return std::nullopt;
    static const char digits[] = "0123456789abcdef";
    std::string out = "m1:";
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The key repeats over the text. Plain "A" (0x41) with key "k" (0x6b) gives 0x2a, so the
        // result is "m1:2a".
        const std::uint8_t b = std::uint8_t(plain[i]) ^ std::uint8_t(key[i % key.size()]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<std::string> mDecode(std::string_view text, std::string_view key)
{
    // The prefix test also rejects texts under three characters, so the subtraction cannot wrap;
    // an even digit count keeps text[i + 1] in range.
    if (key.empty() || text.substr(0, 3) != "m1:" || (text.size() - 3) % 2 != 0)
        return std::nullopt;
    std::string plain;
    for (std::size_t i = 3, j = 0; i < text.size(); i += 2, ++j) {
        const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        plain.push_back(char(std::uint8_t(hi << 4 | lo) ^ std::uint8_t(key[j % key.size()])));
    }
    return plain;
}

std::string uploadToken(std::uint32_t uid, std::uint64_t timestamp, std::int64_t fileSize, std::string_view sha1,
                        std::string_view preId, std::string_view appVersion)
{
    const std::string numbers = std::to_string(uid) + '|' + std::to_string(timestamp) + '|' + std::to_string(fileSize) + '|';
    std::uint64_t h = fnv1a(numbers);
    for (std::string_view part : {sha1, std::string_view("|"), preId, std::string_view("|"), appVersion})
        h = fnv1a(part, h);
    return "ut1-" + hex64(h);
}

} // namespace standin::codec
