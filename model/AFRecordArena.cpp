#include "model/AFRecordArena.h"

#include <atomic>
#include <cstdint>

#include <sys/mman.h>

// A chunk starts with its header; the records follow. A chunk is aligned to its size, so that a
// record finds its chunk from its own address.
struct AFRecordArena::Chunk {
    // The records living in the chunk, and one more while the arena still hands out from it.
    std::atomic<std::size_t> living{1};
};

namespace {

constexpr std::size_t kHeaderSize = 64;
static_assert(sizeof(std::atomic<std::size_t>) <= kHeaderSize);

// A chunk-sized, chunk-aligned mapping, or nullptr.
void *mapChunk()
{
    const std::size_t size = AFRecordArena::kChunkSize;
    // Twice the size, then the unaligned ends are given back.
    void *mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + size - 1) & ~std::uintptr_t(size - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t tail = start + 2 * size - (aligned + size))
        munmap(reinterpret_cast<void *>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE); // a hint: without it, small pages
#endif
    return reinterpret_cast<void *>(aligned);
}

} // namespace

AFRecordArena::~AFRecordArena()
{
    seal();
}

void AFRecordArena::seal()
{
    if (m_chunk) {
        release(m_chunk); // the arena's own count: the chunk goes with its last record
        m_chunk = nullptr;
        m_next = m_end = nullptr;
    }
}

void *AFRecordArena::allocate(std::size_t size, std::size_t alignment)
{
    Q_ASSERT(alignment <= kHeaderSize && size <= kChunkSize - kHeaderSize);
    auto aligned = [alignment](char *at) {
        return reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(at) + alignment - 1) & ~std::uintptr_t(alignment - 1));
    };
    if (!m_chunk || aligned(m_next) + size > m_end) {
        seal();
        void *memory = mapChunk();
        if (!memory)
            throw std::bad_alloc();
        m_chunk = new (memory) Chunk;
        m_next = static_cast<char *>(memory) + kHeaderSize;
        m_end = static_cast<char *>(memory) + kChunkSize;
    }
    char *at = aligned(m_next);
    m_next = at + size;
    m_chunk->living.fetch_add(1, std::memory_order_relaxed);
    return at;
}

void AFRecordArena::release(void *pointer) noexcept
{
    auto *chunk = reinterpret_cast<Chunk *>(reinterpret_cast<std::uintptr_t>(pointer) & ~std::uintptr_t(kChunkSize - 1));
    if (chunk->living.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        munmap(chunk, kChunkSize);
    }
}
