#pragma once

#include <QtGlobal>

#include <cstddef>
#include <new>

// Memory for the records of one large listing, handed out in order from chunks of 2 MiB that the
// kernel may back with huge pages. A new page costs far more than the record on it, and a
// listing of a hundred thousand entries would otherwise touch some ten thousand pages one by one.
//
// Each chunk counts the records still living in it and is given back when the last one goes and
// the arena has moved past it, whichever thread frees it. A record that outlives the rest of its
// listing keeps its whole chunk: meant for listings large enough to fill chunks, not for the few
// records of a page.
//
//   AFRecordArena arena;
//   auto node = std::allocate_shared<AFFileNode>(AFRecordArena::Allocator<AFFileNode>(&arena));
class AFRecordArena {
public:
    static constexpr std::size_t kChunkSize = std::size_t(2) * 1024 * 1024;

    AFRecordArena() = default;
    ~AFRecordArena();
    AFRecordArena(const AFRecordArena &) = delete;
    AFRecordArena &operator=(const AFRecordArena &) = delete;

    // `size` bytes aligned to `alignment` (at most 64), within one chunk.
    void *allocate(std::size_t size, std::size_t alignment);
    // Gives back what allocate() handed out, from any thread, after the arena is gone too.
    static void release(void *pointer) noexcept;

    // A standard allocator over an arena, for std::allocate_shared. Copies that only free (the one
    // a shared pointer keeps) never touch the arena.
    template <typename T>
    struct Allocator {
        using value_type = T;
        AFRecordArena *arena = nullptr;

        explicit Allocator(AFRecordArena *a) : arena(a) {}
        template <typename U>
        Allocator(const Allocator<U> &other) : arena(other.arena) {}

        T *allocate(std::size_t n) { return static_cast<T *>(arena->allocate(n * sizeof(T), alignof(T))); }
        void deallocate(T *pointer, std::size_t) noexcept { AFRecordArena::release(pointer); }
        template <typename U>
        bool operator==(const Allocator<U> &other) const { return arena == other.arena; }
    };

private:
    struct Chunk;
    void seal();

    Chunk *m_chunk = nullptr;
    char *m_next = nullptr;
    char *m_end = nullptr;
};
