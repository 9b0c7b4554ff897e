// Stands in for malloc and its family in the process it is linked into, forwarding each call to
// the C library's own entry points and, when HALVERN_BENCH_COUNT_HEAP=1 is set, keeping a running
// count of the blocks' usable sizes. Counting costs every allocation a few atomic operations and
// a look at the block's size: a run that measures CPU leaves it off.
#include "bench/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
void *__libc_malloc(size_t size);
void __libc_free(void *block);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

// Decided once, at the first allocation, so that every block is counted both ways or neither.
enum class Counting { Unknown, Off, On };
std::atomic<Counting> g_counting{Counting::Unknown};

bool counting()
{
    Counting now = g_counting.load(std::memory_order_relaxed);
    if (now == Counting::Unknown) {
        const char *value = std::getenv("HALVERN_BENCH_COUNT_HEAP"); // allocates nothing
        const Counting decided = value && std::strcmp(value, "1") == 0 ? Counting::On : Counting::Off;
        g_counting.compare_exchange_strong(now, decided, std::memory_order_relaxed);
        now = g_counting.load(std::memory_order_relaxed);
    }
    return now == Counting::On;
}

void counted(void *block)
{
    if (!block || !counting())
        return;
    const auto size = static_cast<long long>(malloc_usable_size(block));
    const long long now = g_inUse.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void released(void *block)
{
    if (block && counting())
        g_inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

} // namespace

namespace bench {

bool heapCounted() { return counting(); }
long long heapInUse() { return g_inUse.load(std::memory_order_relaxed); }
long long heapPeak() { return g_peak.load(std::memory_order_relaxed); }

} // namespace bench

extern "C" {

void *malloc(size_t size)
{
    void *block = __libc_malloc(size);
    counted(block);
    return block;
}

void free(void *block)
{
    released(block);
    __libc_free(block);
}

void *calloc(size_t count, size_t size)
{
    void *block = __libc_calloc(count, size);
    counted(block);
    return block;
}

void *realloc(void *block, size_t size)
{
    const long long before = block && counting() ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void *moved = __libc_realloc(block, size);
    if (moved || size == 0) { // the old block is gone (moved, or freed by a zero size)
        g_inUse.fetch_sub(before, std::memory_order_relaxed);
        counted(moved);
    }
    return moved;
}

void *memalign(size_t alignment, size_t size)
{
    void *block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size)
{
    return memalign(4096, size);
}

void *pvalloc(size_t size)
{
    return memalign(4096, (size + 4095) & ~size_t(4095));
}

} // extern "C"
