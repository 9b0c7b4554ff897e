#pragma once

#include <QObject>
#include <QPointer>

// A delegate reference that does not keep its delegate alive: a delegate that is a QObject is
// forgotten when it is destroyed; any other delegate must outlive the reference or be cleared.
template <class Delegate>
class AFWeakDelegate {
public:
    void set(Delegate *delegate)
    {
        m_delegate = delegate;
        m_object = dynamic_cast<QObject *>(delegate);
        m_isObject = m_object != nullptr;
    }

    Delegate *get() const
    {
        if (m_isObject && !m_object)
            return nullptr;
        return m_delegate;
    }

private:
    Delegate *m_delegate = nullptr;
    QPointer<QObject> m_object;
    bool m_isObject = false;
};
