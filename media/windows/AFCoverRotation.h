#pragma once

#include <QtGlobal>

#include <functional>

// The cover's slow turn as a value on a clock: one full turn every 20 seconds from the moment it
// starts, frozen where it is while paused, continued from that angle when resumed, and back to
// upright when stopped. The view paints the angle; tests give it a clock of their own.
class AFCoverRotation {
public:
    using Clock = std::function<qint64()>; // milliseconds, never decreasing

    static constexpr qint64 kTurnMs = 20000;

    // Without a clock, a monotonic clock of the process.
    explicit AFCoverRotation(Clock clock = {});

    // Whether a turn exists (started and not stopped), and whether it is frozen.
    bool hasAnimation() const { return m_running; }
    bool isPaused() const { return m_running && m_paused; }

    // A new turn from upright; an existing one is kept (and resumed when frozen).
    void start();
    // Freezes the turn at its angle; nothing without one.
    void pause();
    // Continues a frozen turn from its angle; starts one when there is none.
    void resume();
    // No turn; upright.
    void stop();

    // The angle in radians, in [0, 2π).
    double angle() const;

private:
    qint64 elapsed() const;

    Clock m_clock;
    bool m_running = false;
    bool m_paused = false;
    qint64 m_beginMs = 0;   // clock time of angle 0 while running
    qint64 m_frozenMs = 0;  // elapsed turn time while paused
};
