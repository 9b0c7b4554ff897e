#pragma once

#include <functional>
#include <memory>
#include <mutex>

// Holder of a process-wide instance: created on first use (concurrent first callers wait for the
// one creation), kept until exit, and replaceable by a fresh one for tests. Callers hold the
// instance by shared_ptr, so a reset never leaves a dangling reference behind.
template <class T>
class AFSharedInstance {
public:
    std::shared_ptr<T> get(const std::function<std::shared_ptr<T>()> &make)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_instance)
            m_instance = make();
        return m_instance;
    }

    // Drops the current instance; the next get() creates a new one.
    void reset()
    {
        std::shared_ptr<T> old;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            old.swap(m_instance);
        }
    }

private:
    std::recursive_mutex m_mutex;
    std::shared_ptr<T> m_instance;
};

// A process-wide value read and replaced from any thread (a choice a test makes for the process):
// get() returns a copy taken under the lock.
template <class T>
class AFSharedChoice {
public:
    T get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
