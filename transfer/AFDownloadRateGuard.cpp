#include "transfer/AFDownloadRateGuard.h"

AFDownloadRateGuard::AFDownloadRateGuard(qint64 minimumRate, double windowSeconds)
    : m_minimumRate(minimumRate), m_window(windowSeconds)
{
}

bool AFDownloadRateGuard::isTooSlow(qint64 bytesSoFar, double now)
{
    if (m_minimumRate <= 0 || m_window <= 0)
        return false;
    if (m_samples.empty() || now - m_samples.back().time >= 1.0)
        m_samples.push_back({now, bytesSoFar});
    // Keep one sample at or before the window's start: it is what the window is measured from.
    while (m_samples.size() >= 2 && m_samples[1].time <= now - m_window)
        m_samples.pop_front();
    const Sample &start = m_samples.front();
    if (now - start.time < m_window)
        return false; // not a whole window seen yet
    return double(bytesSoFar - start.bytes) < double(m_minimumRate) * (now - start.time);
}
