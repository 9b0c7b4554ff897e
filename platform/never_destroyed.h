#pragma once

#include <new>
#include <utility>

namespace platform {

// An object made on first use that is never destroyed. Caches and registries that the engines'
// threads reach live in one: a queue's last task may still run while the process exits, after
// the static objects are gone, and must not find its cache freed under it.
template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args &&...args)
    {
        ::new (static_cast<void *>(m_storage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed &) = delete;
    NeverDestroyed &operator=(const NeverDestroyed &) = delete;

    T &get() { return *std::launder(reinterpret_cast<T *>(m_storage)); }
    T *operator->() { return &get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

} // namespace platform
