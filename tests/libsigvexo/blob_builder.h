// Builds real parameter blobs for the libsigvexo tests: data with a record chain, encoded into
// data and parity shares by the library's own encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sigtest {

using Bytes = std::vector<uint8_t>;
using Record = std::array<uint8_t, 40>;

void put32(uint8_t *p, uint32_t v);
uint32_t get32(const uint8_t *p);

// A record with the given key byte, starting words and key id; the other bytes are patterned.
Record makeRecord(uint8_t keyByte, const std::array<uint32_t, 4> &startWords, uint32_t keyId);

// len bytes of filler whose first 200 bytes lay out the chain of offsets that the record walk
// follows to gather `record` (link i: a 4-byte offset to the byte right after it, then record[i]).
Bytes chainData(const Record &record, size_t len, uint8_t seed = 0x5A);
constexpr size_t kChainBytes = 40 * 5;

// n blocks of data.size() / k bytes: the k data blocks, then the n - k parity blocks.
Bytes encodeBlocks(const Bytes &data, uint32_t k, uint32_t n);

// A blob of the given shares (block numbers below n, in this order) of data split into k blocks.
Bytes makeBlob(const Bytes &data, uint32_t k, uint32_t n, const std::vector<uint32_t> &shares);

// A blob with the given header fields and shareCount shares of zero bytes numbered 0, 1, 2, ...
Bytes rawBlob(uint32_t k, uint32_t shareCount, uint32_t blockLen);

Bytes patterned(size_t len, uint32_t seed);
std::string hex(const uint8_t *p, size_t len);

// Snapshot of the library's process-wide installation.
struct Installation {
    uint32_t dataLen = 0;
    Bytes data;
    Bytes record;
    std::array<uint32_t, 4> startWords{};
    Bytes dhash;
    bool installed = false;
    bool operator==(const Installation &) const = default;
};
Installation currentInstallation();

// Back to the state at load: nothing installed, 65536 zero bytes of data.
void resetLibraryState();

} // namespace sigtest
