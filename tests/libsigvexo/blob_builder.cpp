/*
 * Builds the binary inputs of the libsigvexo tests, and copies or clears the library's global
 * state. Data from chainData passes through encodeBlocks into makeBlob, which writes a 12-byte
 * little-endian header (k, share count, block length) and then the shares, each a block followed
 * by its 4-byte block number. rawBlob writes the same layout without the encoder, so its header
 * can hold values that the encoder would refuse.
 */
#include "tests/libsigvexo/blob_builder.h"

#include <cstring>
#include <stdexcept>

#include "libsigvexo/r15.h"
#include "libsigvexo/sig_state.h"

namespace sigtest {

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

Record makeRecord(uint8_t keyByte, const std::array<uint32_t, 4> &startWords, uint32_t keyId)
{
    Record r{};
    // Bytes 1 to 3 and 20 to 35 keep this pattern, because the fields written below don't cover
    // them.
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(0xA0 + i);
    r[0] = keyByte;
    for (int i = 0; i < 4; ++i)
        put32(&r[4 + 4 * i], startWords[i]);
    put32(&r[36], keyId);
    return r;
}

Bytes patterned(size_t len, uint32_t seed)
{
    Bytes b(len);
    // Adding 1 makes seed 0 start from 1; from a state of 0 the shifts and xors would yield
    // nothing but zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (auto &c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = uint8_t(x);
    }
    return b;
}

Bytes chainData(const Record &record, size_t len, uint8_t seed)
{
    if (len < kChainBytes)
        throw std::invalid_argument("chain data needs 200 bytes");
    Bytes data = patterned(len, seed);
    // Link 1, for example, starts at 5: its offset field holds 9, record[1] is stored at 9, and
    // link 2 starts at 10.
    uint32_t pos = 0;
    for (uint8_t b : record) {
        put32(&data[pos], pos + 4);
        data[pos + 4] = b;
        pos += 5;
    }
    return data;
}

Bytes encodeBlocks(const Bytes &data, uint32_t k, uint32_t n)
{
    if (k == 0 || data.size() % k != 0)
        throw std::invalid_argument("data must split into k blocks");
    const size_t blockLen = data.size() / k;
    // encode can write into its input buffer, so it gets a copy and the caller's data stays as it
    // was.
    Bytes work(data);
    work.resize(data.size() + k + 2);
    // The spare byte keeps out.data() a real buffer when the blocks are empty; it is cut off again
    // below.
    Bytes out(n * blockLen + 1);
    const int32_t written = encode(work.data(), int32_t(data.size()), nullptr, 0, out.data(),
                                   uint16_t(k), uint16_t(n));
    if (written != int32_t(n * blockLen))
        throw std::runtime_error("encode failed");
    out.resize(n * blockLen);
    return out;
}

Bytes makeBlob(const Bytes &data, uint32_t k, uint32_t n, const std::vector<uint32_t> &shares)
{
    // This has to come before the division by k, because it throws when k is 0.
    const Bytes blocks = encodeBlocks(data, k, n);
    const size_t blockLen = data.size() / k;
    Bytes blob(12 + shares.size() * (blockLen + 4));
    put32(&blob[0], k);
    put32(&blob[4], uint32_t(shares.size()));
    put32(&blob[8], uint32_t(blockLen));
    for (size_t i = 0; i < shares.size(); ++i) {
        uint8_t *share = &blob[12 + i * (blockLen + 4)];
        // Empty blocks leave no element whose address could be taken.
        if (blockLen)
            std::memcpy(share, &blocks[shares[i] * blockLen], blockLen);
        put32(share + blockLen, shares[i]);
    }
    return blob;
}

Bytes rawBlob(uint32_t k, uint32_t shareCount, uint32_t blockLen)
{
    // Widening to size_t keeps a large block length plus 4 from wrapping in 32 bits.
    Bytes blob(12 + size_t(shareCount) * (size_t(blockLen) + 4));
    put32(&blob[0], k);
    put32(&blob[4], shareCount);
    put32(&blob[8], blockLen);
    for (uint32_t i = 0; i < shareCount; ++i)
        put32(&blob[12 + i * (size_t(blockLen) + 4) + blockLen], i);
    return blob;
}

std::string hex(const uint8_t *p, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

Installation currentInstallation()
{
    Installation s;
    s.dataLen = g_data_len;
    // The whole buffer is copied, not just dataLen bytes, so comparing two snapshots also covers
    // what lies past the current length.
    s.data.assign(DATA_BUF, DATA_BUF + SIG_DATA_MAX);
    s.record.assign(G_SIG_PARAM_T, G_SIG_PARAM_T + SIG_RECORD_SIZE);
    for (int i = 0; i < 4; ++i)
        s.startWords[i] = h_int[i];
    s.dhash.assign(DHASH, DHASH + 16);
    s.installed = pSig != nullptr;
    return s;
}

void resetLibraryState()
{
    std::memset(DATA_BUF, 0, sizeof DATA_BUF);
    g_data_len = SIG_DATA_MAX;
    std::memset(G_SIG_PARAM_T, 0, sizeof G_SIG_PARAM_T);
    pSig = nullptr;
    std::memset(h_int, 0, sizeof h_int);
    std::memset(DHASH, 0, sizeof DHASH);
}

} // namespace sigtest
