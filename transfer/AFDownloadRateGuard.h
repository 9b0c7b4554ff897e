#pragma once

#include <QtGlobal>

#include <deque>

// Notices a download whose bytes keep coming, but too slowly to ever finish: a host that sends a
// few bytes every half second defeats the idle time-out, which only sees silence. Fed with the
// bytes received so far; trips once a whole window has passed with less than `minimumRate` bytes
// per second over it. Plain, one thread at a time (the caller's lock).
class AFDownloadRateGuard {
public:
    AFDownloadRateGuard(qint64 minimumRate, double windowSeconds);

    // `bytesSoFar` received by `now` (seconds on a steady clock); true when the last window was
    // too slow. A guard with a minimum or window of 0 never trips.
    bool isTooSlow(qint64 bytesSoFar, double now);

private:
    struct Sample {
        double time;
        qint64 bytes;
    };
    qint64 m_minimumRate;
    double m_window;
    std::deque<Sample> m_samples; // one a second at most, the oldest at most a window old
};
