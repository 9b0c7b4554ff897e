// libsigvexo: signing latency with a full 64 KiB installation, and seeded MD4 throughput.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "libsigvexo/hash.h"
#include "libsigvexo/sig.h"

namespace {

// Benchmarks the signing library: loading a full installation, signing one fixed message with it,
// and hashing buffers of 64 bytes, 4 KiB and 1 MiB. fullBlob builds the installation with put32,
// which writes words little-endian whatever the host's byte order. The signing benchmark must load
// it with sig_init before sig_calc and reports an error if that fails.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// One share holding all 65536 bytes, with a record chain at the start (link: offset, byte).
std::vector<uint8_t> fullBlob()
{
    constexpr uint32_t len = 65536;
    std::vector<uint8_t> blob(12 + len + 4);
    put32(&blob[0], 1);
    put32(&blob[4], 1);
    put32(&blob[8], len);
    uint8_t *data = &blob[12];
    for (uint32_t i = 0; i < len; ++i)
        data[i] = uint8_t(i * 131u + 7u);
    // Written over the fill above, so it must come after it. Each 5-byte record is a link to its
    // own data byte followed by that byte: record 1 sits at offset 5, links to 9 and stores 2
    // there. The 40 records take 200 bytes.
    for (uint32_t i = 0, pos = 0; i < 40; ++i, pos += 5) {
        put32(data + pos, pos + 4);
        data[pos + 4] = uint8_t(i + 1);
    }
    put32(&blob[12 + len], 0);
    return blob;
}

void BM_SigCalc64KiB(benchmark::State &state)
{
    const std::vector<uint8_t> blob = fullBlob();
    if (sig_init(blob.data(), uint32_t(blob.size())) != 0) {
        state.SkipWithError("sig_init failed");
        return;
    }
    const char msg[] = "account=13800000000&passwd=0123456789abcdef&time=1700000000";
    char out[2048];
    for (auto _ : state) {
        // The length leaves out the string's terminating zero.
        benchmark::DoNotOptimize(sig_calc(msg, sizeof msg - 1, out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SigCalc64KiB);

void BM_SigInit64KiB(benchmark::State &state)
{
    const std::vector<uint8_t> blob = fullBlob();
    for (auto _ : state)
        benchmark::DoNotOptimize(sig_init(blob.data(), uint32_t(blob.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_SigInit64KiB);

void BM_Md4(benchmark::State &state)
{
    std::vector<uint8_t> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    uint8_t digest[16];
    for (auto _ : state) {
        h_ctx ctx;
        h_i(&ctx, 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476);
        h_u(&ctx, data.data(), uint32_t(data.size()));
        h_f(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md4)->Arg(64)->Arg(4096)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
