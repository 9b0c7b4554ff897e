#pragma once

#include "app/AFSystemMetrics.h"

#include <QVariantMap>

#include <memory>
#include <mutex>

namespace platform {
class DispatchQueue;
class DispatchTimer;
}

// Samples once a second how much memory this process occupies, how busy the machine's processors
// are and how loaded the system is, and offers the latest figures. Not a shared instance: each
// client makes its own and stops it before letting it go (a timer that outlives its monitor does
// nothing). Create it with std::make_shared: the timer holds it weakly.
//
// Samples run on the monitor's own serial queue, driven by a timer that does not depend on the
// starting thread's event loop; the figures are guarded by a lock, so any thread may read them.
// The previous processor reading is shared by every monitor of the process unless the metrics
// source brings its own tracker.
class AFResourceMonitor : public std::enable_shared_from_this<AFResourceMonitor> {
public:
    // Memory above this many MiB is pressure (exactly this much is not).
    static constexpr double kMemoryPressureThreshold = 500.0;

    explicit AFResourceMonitor(AFSystemMetricsSource source = {});
    ~AFResourceMonitor();
    AFResourceMonitor(const AFResourceMonitor &) = delete;
    AFResourceMonitor &operator=(const AFResourceMonitor &) = delete;

    // The first sample comes one second after the start; a second start keeps the running timer.
    void startMonitoring();
    // Figures keep their last values.
    void stopMonitoring();
    bool isMonitoring() const;

    // One sample: memory, processor, load, pressure flag, disk pressure.
    void updateMetrics();
    void updateCPUUsage();
    void updateSystemLoad();

    // "currentMemoryUsage", "peakMemoryUsage", "cpuUsage", "activeConnections", "diskIOPressure",
    // "systemLoad", "isUnderMemoryPressure".
    QVariantMap resourceUsageReport() const;

    double currentMemoryUsage() const;  // MiB
    void setCurrentMemoryUsage(double value);
    double peakMemoryUsage() const;     // MiB
    void setPeakMemoryUsage(double value);
    double cpuUsage() const;            // percent
    void setCpuUsage(double value);
    // Transfer connections the client reports; the monitor never changes it.
    qint64 activeConnections() const;
    void setActiveConnections(qint64 value);
    double diskIOPressure() const;      // 0.1 per connection, at most 1
    void setDiskIOPressure(double value);
    double systemLoad() const;          // 1-minute load average
    void setSystemLoad(double value);
    bool isUnderMemoryPressure() const;
    void setIsUnderMemoryPressure(bool value);

private:
    AFSystemMetricsSource m_source;
    std::shared_ptr<platform::DispatchQueue> m_queue;
    mutable std::mutex m_mutex;
    std::shared_ptr<platform::DispatchTimer> m_monitoringTimer;
    double m_currentMemoryUsage = 0;
    double m_peakMemoryUsage = 0;
    double m_cpuUsage = 0;
    qint64 m_activeConnections = 0;
    double m_diskIOPressure = 0;
    double m_systemLoad = 0;
    bool m_isUnderMemoryPressure = false;
};
