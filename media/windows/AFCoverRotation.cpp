/*
 * Stores a turn as times, not as an angle: elapsed() counts from m_beginMs while running and
 * returns m_frozenMs while paused, and angle() converts the result on demand.
 */
#include "media/windows/AFCoverRotation.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <numbers>

Q_LOGGING_CATEGORY(lcCoverRotation, "halvern.media.player.cover")

AFCoverRotation::AFCoverRotation(Clock clock) : m_clock(std::move(clock))
{
    // The timer is shared because std::function may be copied, and copies must read the same
    // start.
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

void AFCoverRotation::start()
{
    qCDebug(lcCoverRotation).noquote() << QStringLiteral("[旋转动画] startCoverRotation 被调用");
    if (m_running) {
        qCDebug(lcCoverRotation).noquote() << QStringLiteral("[旋转动画] 动画已在运行，不需要重新启动");
        if (m_paused)
            resume();
        return;
    }
    qCDebug(lcCoverRotation).noquote() << QStringLiteral("[旋转动画] 创建新的旋转动画");
    m_running = true;
    m_paused = false;
    m_beginMs = m_clock();
    qCDebug(lcCoverRotation).noquote() << QStringLiteral("[旋转动画] 动画已添加到图层");
}

void AFCoverRotation::pause()
{
    if (!m_running || m_paused)
        return;
    m_frozenMs = m_clock() - m_beginMs;
    m_paused = true;
}

void AFCoverRotation::resume()
{
    if (!m_running)
        return start();
    if (!m_paused)
        return;
    // Shifts the start so the pause does not count: frozen at 5000 and resumed at clock 60000, the
    // turn begins at 55000 and elapsed() is 5000 again.
    m_beginMs = m_clock() - m_frozenMs;
    m_paused = false;
}

void AFCoverRotation::stop()
{
    qCDebug(lcCoverRotation).noquote() << QStringLiteral("[旋转动画] stopCoverRotation 被调用");
    m_running = false;
    m_paused = false;
    m_beginMs = 0;
    m_frozenMs = 0;
    qCDebug(lcCoverRotation).noquote() << QStringLiteral("[旋转动画] 动画已停止并重置");
}

qint64 AFCoverRotation::elapsed() const
{
    if (!m_running)
        return 0;
    return m_paused ? m_frozenMs : m_clock() - m_beginMs;
}

double AFCoverRotation::angle() const
{
    // 25000 ms gives 5000, a quarter turn. The second step lifts a negative remainder into range.
    const qint64 within = ((elapsed() % kTurnMs) + kTurnMs) % kTurnMs;
    return 2 * std::numbers::pi * double(within) / double(kTurnMs);
}
