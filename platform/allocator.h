#pragma once

namespace platform {

// Settles how the C library's allocator gives memory back to the system, for a process that
// streams large downloads; call it at the start of main(), before other threads run.
//
// Qt's network thread reads each piece of a reply (up to a few MiB on a fast link) into a new
// buffer that another thread frees once the piece is written. With the allocator's defaults such
// buffers are mapped afresh or the heap is trimmed under them, and every 4 KiB of the next piece
// costs a page fault: about half the CPU time of a fast download. After this call, blocks up to
// kHeapBlockLimit come from the heap, and up to kKeptFreeHeap of free heap stays with the process.
//
// That much stays with each of the allocator's arenas, and by default every thread that allocates
// gets an arena of its own (the URL sessions' network threads, the pool's workers, the main
// thread): a long folder upload then held several times kKeptFreeHeap of free memory, more the
// longer it ran. The threads share kAllocatorArenas arenas instead.
void keepStreamingBuffersInHeap();

inline constexpr int kHeapBlockLimit = 8 * 1024 * 1024;
inline constexpr int kKeptFreeHeap = 32 * 1024 * 1024;
inline constexpr int kAllocatorArenas = 2;

} // namespace platform
