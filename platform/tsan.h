#pragma once

// ThreadSanitizer does not see the ordering that Qt's event queue gives (Qt itself is not built
// with it). Work handed to another thread through that queue is published with a release before
// the hand-off and an acquire where it runs, so that the tool sees what Qt guarantees.
#if defined(__SANITIZE_THREAD__)
#define HALVERN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVERN_TSAN 1
#endif
#endif
#ifdef HALVERN_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace platform {

inline void tsanRelease([[maybe_unused]] const void *token) {
#ifdef HALVERN_TSAN
    __tsan_release(const_cast<void *>(token));
#endif
}
inline void tsanAcquire([[maybe_unused]] const void *token) {
#ifdef HALVERN_TSAN
    __tsan_acquire(const_cast<void *>(token));
#endif
}

} // namespace platform
