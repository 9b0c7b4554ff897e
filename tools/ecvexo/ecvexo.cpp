// The stand-in libecvexo: the call contract of the closed encoding library (the caller owns every
// buffer; lengths are 32-bit unless stated; 0 means success) over the stand-in codec. Like the
// real library it writes chatter to the standard output, which the client silences.
#include "tools/standin/codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

// C linkage keeps the exported names unmangled, so a client can look them up by their plain names,
// and default visibility exports them even from a build that hides symbols.
#define ECVEXO_API extern "C" __attribute__((visibility("default")))

namespace {

// The product code this stand-in accepts as the first argument of ecvexo_encode.
constexpr int kProductCode = 0x5EC0;

// outLength works both ways: the caller passes the capacity of out and gets back the number of
// bytes written. With a capacity of 16 and a result of 20 bytes, the call returns -2 and
// *outLength still reads 16, so the size needed is not reported. No terminator is added.
int copyOut(const std::string &bytes, unsigned char *out, std::uint32_t *outLength)
{
    if (!out || !outLength || bytes.size() > *outLength)
        return -2;
    std::memcpy(out, bytes.data(), bytes.size());
    *outLength = static_cast<std::uint32_t>(bytes.size());
    return 0;
}

std::string_view view(const void *data, std::uint64_t length)
{
    // A null pointer gives an empty view whatever the length says. The view only borrows the
    // caller's buffer and must not outlive the call.
    return data ? std::string_view(static_cast<const char *>(data), std::size_t(length)) : std::string_view();
}

// A local run tells the stand-in service the client's M key through the file that
// HALVERN_STANDIN_MKEY_FILE names (the service reads it with --m-key-file): written whole under a
// temporary name and renamed, whenever the key changes.
void shareMKey(const char *key)
{
    static std::mutex mutex;
    static std::string shared;
    const char *path = std::getenv("HALVERN_STANDIN_MKEY_FILE");
    // Without a file name in the environment, nothing is shared and encoding goes on as usual.
    if (!path || !*path)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (shared == key)
        return;
    // The temporary file lies beside the target, so the rename stays on one file system and a
    // reader finds either the old key or the whole new one.
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return;
    const bool written = std::fputs(key, file) >= 0;
    // The file is closed first, even after a failed write, since buffered text may fail only at
    // that point. The key is remembered only after the rename, so a failed attempt is repeated at
    // the next encode.
    if (std::fclose(file) == 0 && written && std::rename(temporary.c_str(), path) == 0)
        shared = key;
}

void chatter(const char *what, std::uint32_t length)
{
    std::printf("[ecvexo stand-in] %s %u bytes\n", what, length);
    // Flushed at once, so the text leaves during the call and not from the buffer at some later
    // time.
    std::fflush(stdout);
}

} // namespace

ECVEXO_API int mvexo_edinit() { return 0; }

ECVEXO_API int mvexo_encode(const unsigned char *input, std::uint32_t inputLength, unsigned char *output,
                            std::uint32_t *outputLength, const char *key, void *reserved)
{
    if (!input || !key || reserved)
        return -1;
    // The key is shared before encoding, so it is in place before the caller has any text to send.
    shareMKey(key);
    const auto text = standin::codec::mEncode(view(input, inputLength), key);
    return text ? copyOut(*text, output, outputLength) : -3;
}

ECVEXO_API int mvexo_decode(const unsigned char *input, std::uint32_t inputLength, unsigned char *output,
                            std::uint32_t *outputLength, const char *key, unsigned char *extra16)
{
    if (!input || !key)
        return -1;
    const auto plain = standin::codec::mDecode(view(input, inputLength), key);
    if (!plain)
        return -3;
    // Exactly 16 characters are copied, without a terminator. This happens before the output is
    // checked, so extra16 is filled even when copyOut returns -2.
    if (extra16)
        std::memcpy(extra16, "stand-in m codec", 16);
    return copyOut(*plain, output, outputLength);
}

ECVEXO_API int ecvexo_init()
{
    chatter("init", 0);
    return 0;
}

ECVEXO_API int ecvexo_encode(int productCode, const unsigned char *input, std::uint32_t inputLength,
                             unsigned char *output, std::uint32_t *outputLength, unsigned char *token,
                             std::uint32_t *tokenLength)
{
    chatter("encode", inputLength);
    // token may be null, but tokenLength may not, because it is written on every successful call.
    if (productCode != kProductCode || !input || !tokenLength)
        return -1;
    const std::string_view plain = view(input, inputLength);
    const int rc = copyOut(standin::codec::ecEncode(plain), output, outputLength);
    if (rc != 0)
        return rc;
    const std::string t = standin::codec::ecToken(plain);
    // A missing or too small token buffer is no error: the call still returns 0, with *tokenLength
    // set to 0. The caller must check that length before using the token.
    if (token && t.size() <= *tokenLength) {
        std::memcpy(token, t.data(), t.size());
        *tokenLength = static_cast<std::uint32_t>(t.size());
    } else {
        *tokenLength = 0;
    }
    return 0;
}

ECVEXO_API std::int32_t ecvexo_decode_len(const unsigned char *input, std::uint32_t inputLength)
{
    chatter("decode_len", inputLength);
    const std::int64_t n = standin::codec::ecDecodedLength(view(input, inputLength));
    // A negative length, the codec's sign of failure, is reported as 0.
    return n < 0 ? 0 : std::int32_t(n);
}

ECVEXO_API int ecvexo_decode(const unsigned char *input, std::uint32_t inputLength, unsigned char *output,
                             std::uint32_t *outputLength)
{
    chatter("decode", inputLength);
    const auto plain = standin::codec::ecDecode(view(input, inputLength));
    return plain ? copyOut(*plain, output, outputLength) : -3;
}

ECVEXO_API int ecvexo_get_token(std::uint32_t uid, std::uint64_t timestamp, std::int64_t fileSize,
                                const unsigned char *sha1, std::int64_t sha1Length, const unsigned char *preId,
                                std::int64_t preIdLength, const unsigned char *appVersion,
                                std::int64_t appVersionLength, unsigned char *output, std::uint32_t *outputLength)
{
    // Negative lengths must stop here, because the casts below would turn them into huge unsigned
    // ones. preId and appVersion may be null and then count as empty.
    if (!sha1 || sha1Length <= 0 || fileSize < 0 || sha1Length > 4096 || preIdLength < 0 || appVersionLength < 0)
        return -1;
    // Only the low 32 bits of the timestamp enter the token.
    const std::string token = standin::codec::uploadToken(
        uid, std::uint32_t(timestamp), fileSize, view(sha1, std::uint64_t(sha1Length)),
        view(preId, std::uint64_t(preIdLength)), view(appVersion, std::uint64_t(appVersionLength)));
    return copyOut(token, output, outputLength);
}
