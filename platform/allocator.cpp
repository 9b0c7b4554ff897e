#include "platform/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void keepStreamingBuffersInHeap()
{
#if defined(__GLIBC__)
    // Both are set: setting either one turns off the allocator's own adjustment of the other.
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
    mallopt(M_ARENA_MAX, kAllocatorArenas);
#endif
}

} // namespace platform
