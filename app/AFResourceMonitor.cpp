/*
 * Keeps the latest memory, processor and load figures and hands them out under one lock. A start
 * creates a timer that runs updateMetrics on the monitor's queue; this calls the source's
 * functions without holding the lock and then stores what they return. A source function that is
 * null or yields nothing leaves the previous figure in place. The source is not changed after
 * construction, which is why it is read without the lock.
 */
#include "app/AFResourceMonitor.h"

#include "platform/dispatch.h"

#include <algorithm>
#include <chrono>

namespace {

// Shared by every monitor of the process (the profiler keeps its own).
std::shared_ptr<AFCpuUsageTracker> monitorCpuTracker()
{
    // Built on first use. Since monitors share it, a processor figure covers the time since the
    // last reading by any of them, not necessarily by the same monitor.
    static auto tracker = std::make_shared<AFCpuUsageTracker>();
    return tracker;
}

} // namespace

AFResourceMonitor::AFResourceMonitor(AFSystemMetricsSource source)
    : m_source(std::move(source)),
      m_queue(platform::DispatchQueue::create(QStringLiteral("com.halvern.resourcemonitor")))
{
    // From here on the tracker is set, and updateCPUUsage relies on that when it uses the pointer
    // unchecked.
    if (!m_source.cpuTracker)
        m_source.cpuTracker = monitorCpuTracker();
}

AFResourceMonitor::~AFResourceMonitor()
{
    stopMonitoring();
}

void AFResourceMonitor::startMonitoring()
{
    // The lock spans both the check and the creation, so two simultaneous starts cannot make two
    // timers.
    std::lock_guard lock(m_mutex);
    if (m_monitoringTimer)
        return;
    // The monitor owns the timer, so a strong pointer in the handler would form a cycle and keep
    // both alive for good.
    std::weak_ptr<AFResourceMonitor> weakSelf = weak_from_this();
    m_monitoringTimer = platform::DispatchTimer::create(m_queue, std::chrono::seconds(1), [weakSelf] {
        // The locked pointer keeps the monitor alive until the sample is finished.
        if (auto self = weakSelf.lock())
            self->updateMetrics();
    });
    m_monitoringTimer->resume();
}

void AFResourceMonitor::stopMonitoring()
{
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        std::lock_guard lock(m_mutex);
        // Moving the timer out makes isMonitoring false at once and a second stop a no-op. The
        // cancel then runs without the mutex, which a sample in progress may need.
        timer = std::move(m_monitoringTimer);
    }
    if (timer)
        timer->cancel();
}

bool AFResourceMonitor::isMonitoring() const
{
    std::lock_guard lock(m_mutex);
    return m_monitoringTimer != nullptr;
}

void AFResourceMonitor::updateMetrics()
{
    // Read before locking, so that readers of the figures do not wait for the system.
    const std::optional<quint64> resident = m_source.residentSizeBytes ? m_source.residentSizeBytes() : std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        if (resident) {
            m_currentMemoryUsage = double(*resident) / 1024.0 / 1024.0;
            m_peakMemoryUsage = std::max(m_peakMemoryUsage, m_currentMemoryUsage);
        }
    }
    // Both calls take the mutex themselves and it is not recursive, so it must be free here.
    updateCPUUsage();
    updateSystemLoad();
    std::lock_guard lock(m_mutex);
    m_isUnderMemoryPressure = m_currentMemoryUsage > kMemoryPressureThreshold;
    // Derived from the client's connection count: 3 give 0.3, 10 or more give 1.0. Each sample
    // overwrites a value set by hand.
    m_diskIOPressure = std::min(1.0, double(m_activeConnections) * 0.1);
}

void AFResourceMonitor::updateCPUUsage()
{
    const std::optional<AFCpuTicks> ticks = m_source.cpuTicks ? m_source.cpuTicks() : std::nullopt;
    if (!ticks)
        return;
    const std::optional<double> usage = m_source.cpuTracker->update(*ticks);
    if (!usage)
        return;
    std::lock_guard lock(m_mutex);
    m_cpuUsage = *usage;
}

void AFResourceMonitor::updateSystemLoad()
{
    const std::optional<double> load = m_source.loadAverage ? m_source.loadAverage() : std::nullopt;
    if (!load)
        return;
    std::lock_guard lock(m_mutex);
    m_systemLoad = *load;
}

QVariantMap AFResourceMonitor::resourceUsageReport() const
{
    // A sample stores its figures in several locked steps, so a report taken in between can pair
    // new memory with an older processor figure.
    std::lock_guard lock(m_mutex);
    return {{QStringLiteral("currentMemoryUsage"), m_currentMemoryUsage},
            {QStringLiteral("peakMemoryUsage"), m_peakMemoryUsage},
            {QStringLiteral("cpuUsage"), m_cpuUsage},
            {QStringLiteral("activeConnections"), m_activeConnections},
            {QStringLiteral("diskIOPressure"), m_diskIOPressure},
            {QStringLiteral("systemLoad"), m_systemLoad},
            {QStringLiteral("isUnderMemoryPressure"), m_isUnderMemoryPressure}};
}

// Generates one getter and one setter, each locking for a single field; reading two fields this
// way is not one consistent snapshot.
#define AF_GUARDED_ACCESSORS(Type, getter, setter, member)                                                            \
    Type AFResourceMonitor::getter() const                                                                           \
    {                                                                                                                \
        std::lock_guard lock(m_mutex);                                                                               \
        return member;                                                                                               \
    }                                                                                                                \
    void AFResourceMonitor::setter(Type value)                                                                       \
    {                                                                                                                \
        std::lock_guard lock(m_mutex);                                                                               \
        member = value;                                                                                              \
    }

AF_GUARDED_ACCESSORS(double, currentMemoryUsage, setCurrentMemoryUsage, m_currentMemoryUsage)
AF_GUARDED_ACCESSORS(double, peakMemoryUsage, setPeakMemoryUsage, m_peakMemoryUsage)
AF_GUARDED_ACCESSORS(double, cpuUsage, setCpuUsage, m_cpuUsage)
AF_GUARDED_ACCESSORS(qint64, activeConnections, setActiveConnections, m_activeConnections)
AF_GUARDED_ACCESSORS(double, diskIOPressure, setDiskIOPressure, m_diskIOPressure)
AF_GUARDED_ACCESSORS(double, systemLoad, setSystemLoad, m_systemLoad)
AF_GUARDED_ACCESSORS(bool, isUnderMemoryPressure, setIsUnderMemoryPressure, m_isUnderMemoryPressure)

#undef AF_GUARDED_ACCESSORS
