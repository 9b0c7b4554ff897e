#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The machine's figures that the logger, the profiler and the resource monitor sample, read from
// Linux: the processor tick counters of /proc/stat, the own process's resident size from
// /proc/self/statm and the 1-minute load average (getloadavg).

// Processor ticks summed over all processors.
struct AFCpuTicks {
    quint64 user = 0;
    quint64 nice = 0;
    quint64 system = 0;
    quint64 idle = 0;
};

namespace AFSystemMetrics {
// The "cpu" line of /proc/stat (or of `statText`, for tests); nullopt when it cannot be read.
std::optional<AFCpuTicks> readCpuTicks();
std::optional<AFCpuTicks> parseCpuTicks(const QByteArray &statText);
// Resident size of the own process in bytes.
std::optional<quint64> residentSizeBytes();
// The system's load average over the last minute.
std::optional<double> loadAverageOneMinute();
} // namespace AFSystemMetrics

// Machine-wide processor use between two readings. Total (user + system + idle + nice) and idle
// are kept as unsigned 32-bit counters that wrap around; the first reading, and a reading whose
// total has not moved, give no figure. Thread-safe.
class AFCpuUsageTracker {
public:
    // The share of non-idle time since the previous reading, in percent; nullopt when there is no
    // previous reading or the counters have not moved. The reading becomes the previous one.
    std::optional<double> update(const AFCpuTicks &ticks);

private:
    std::mutex m_mutex;
    quint32 m_previousTotal = 0;
    quint32 m_previousIdle = 0;
};

// Where a sampler gets its figures. Every member may be replaced (a test feeds fixed figures);
// the default reads the machine.
struct AFSystemMetricsSource {
    std::function<std::optional<AFCpuTicks>()> cpuTicks = &AFSystemMetrics::readCpuTicks;
    std::function<std::optional<quint64>()> residentSizeBytes = &AFSystemMetrics::residentSizeBytes;
    std::function<std::optional<double>()> loadAverage = &AFSystemMetrics::loadAverageOneMinute;
    // The previous processor reading. Null: the sampler's own process-wide tracker.
    std::shared_ptr<AFCpuUsageTracker> cpuTracker;
};
