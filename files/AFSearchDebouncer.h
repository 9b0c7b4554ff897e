#pragma once

#include <QVariantMap>

#include <chrono>
#include <optional>

// The pending delayed start of a typed search. Each keystroke replaces what is pending, so only
// the last keyword of a burst is searched, one delay after its keystroke. Time is whatever clock
// the owner reads (the search controller: the steady clock; tests: a virtual one).
class AFSearchDebouncer {
public:
    using Time = std::chrono::milliseconds; // since any fixed origin

    // The search's "keyword", "directoryID" (empty for none) and "options" (unsigned number).
    void schedule(const QVariantMap &userInfo, Time now, std::chrono::milliseconds delay)
    {
        m_pending = userInfo;
        m_due = now + delay;
    }
    void cancel() { m_pending.reset(); }
    bool isPending() const { return m_pending.has_value(); }
    std::optional<Time> dueTime() const { return m_pending ? std::optional<Time>(m_due) : std::nullopt; }

    // The pending start once its time has come; nothing is pending afterwards.
    std::optional<QVariantMap> takeDue(Time now)
    {
        if (!m_pending || now < m_due)
            return std::nullopt;
        auto due = std::move(m_pending);
        m_pending.reset();
        return due;
    }

private:
    std::optional<QVariantMap> m_pending;
    Time m_due{0};
};
