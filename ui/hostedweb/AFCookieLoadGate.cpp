/*
 * Ticks cookie names off a pending set and runs the load callback when the set empties.
 */
#include "ui/hostedweb/AFCookieLoadGate.h"

AFCookieLoadGate::AFCookieLoadGate(QMap<QString, QString> cookies, std::function<void()> load)
    : m_cookies(std::move(cookies)), m_load(std::move(load))
{
}

void AFCookieLoadGate::start(const SetCookie &setCookie)
{
    if (m_started)
        return;
    m_started = true;
    // Every name is pending before the first cookie is set. If setCookie reported back at once, a
    // set filled one by one would run empty after the first cookie and load too early.
    for (auto it = m_cookies.cbegin(); it != m_cookies.cend(); ++it)
        m_pending.insert(it.key());
    for (auto it = m_cookies.cbegin(); it != m_cookies.cend() && !m_loaded; ++it) {
        if (!setCookie || !setCookie(it.key(), it.value()))
            cookieStored(it.key());
    }
    if (m_pending.isEmpty())
        loadOnce();
}

void AFCookieLoadGate::cookieStored(const QString &name)
{
    if (!m_started || m_loaded || !m_pending.remove(name))
        return;
    if (m_pending.isEmpty())
        loadOnce();
}

void AFCookieLoadGate::loadOnce()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_load)
        m_load();
}
