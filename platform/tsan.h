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

#include <utility>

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

// A functor connected to a signal of an object that one of Qt's own threads also emits (a network
// reply, whose worker thread signals it). When the owner disconnects while that thread is inside
// an emission, Qt leaves the freeing of the functor's slot object to that thread, behind a lock
// the sanitizer cannot see. The owner publishes its disconnects (publishSlotsBeforeDisconnect,
// just before disconnecting) and a slot freed on a thread that makes no such slots acquires them
// first, before any of its memory is touched. Outside the sanitizer build this is the functor
// itself.
#ifdef HALVERN_TSAN
namespace tsan_detail {
inline char publishedSlotsToken;
inline thread_local bool makesPublishedSlots = false;
} // namespace tsan_detail

inline void publishSlotsBeforeDisconnect() { tsanRelease(&tsan_detail::publishedSlotsToken); }

template <typename F>
class PublishedSlot {
public:
    explicit PublishedSlot(F f) : m_f(std::move(f)) { tsan_detail::makesPublishedSlots = true; }
    PublishedSlot(const PublishedSlot &) = default;
    PublishedSlot(PublishedSlot &&) noexcept = default;
    ~PublishedSlot() {
        if (!tsan_detail::makesPublishedSlots)
            tsanAcquire(&tsan_detail::publishedSlotsToken);
    }
    template <typename... Args>
    void operator()(Args &&...args) {
        m_f(std::forward<Args>(args)...);
    }

private:
    F m_f;
};
template <typename F>
PublishedSlot<F> publishedSlot(F f) {
    return PublishedSlot<F>(std::move(f));
}
#else
inline void publishSlotsBeforeDisconnect() {}
template <typename F>
F publishedSlot(F f) {
    return f;
}
#endif

} // namespace platform
