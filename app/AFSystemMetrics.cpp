/*
 * Reads Linux's counters and turns them into numbers. The readers give nullopt for missing or
 * malformed input, so a sampler can tell a failed reading from a zero. Tick counts only grow, so
 * processor use needs two readings, and the tracker keeps the previous one between calls.
 */
#include "app/AFSystemMetrics.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdlib>
#include <unistd.h>

namespace {

QByteArray readProcFile(const char *path)
{
    // /proc files report a size of 0, so read until the end instead of by size.
    QFile file(QString::fromLatin1(path));
    // The empty result has too few fields for either parser, which then gives nullopt.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

namespace AFSystemMetrics {

std::optional<AFCpuTicks> parseCpuTicks(const QByteArray &statText)
{
    for (const QByteArray &line : statText.split('\n')) {
        // Collapsing the spaces puts the user ticks at index 1. The exact match skips
        // per-processor lines such as "cpu0".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields.first() != "cpu")
            continue;
        if (fields.size() < 5)
            return std::nullopt;
        AFCpuTicks ticks;
        bool ok[4] = {};
        ticks.user = fields.at(1).toULongLong(&ok[0]);
        ticks.nice = fields.at(2).toULongLong(&ok[1]);
        ticks.system = fields.at(3).toULongLong(&ok[2]);
        ticks.idle = fields.at(4).toULongLong(&ok[3]);
        if (!(ok[0] && ok[1] && ok[2] && ok[3]))
            return std::nullopt;
        return ticks;
    }
    return std::nullopt;
}

std::optional<AFCpuTicks> readCpuTicks()
{
    return parseCpuTicks(readProcFile("/proc/stat"));
}

std::optional<quint64> residentSizeBytes()
{
    // "size resident shared text lib data dt", in pages.
    const QList<QByteArray> fields = readProcFile("/proc/self/statm").simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const quint64 pages = fields.at(1).toULongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return std::nullopt;
    return pages * quint64(pageSize);
}

std::optional<double> loadAverageOneMinute()
{
    double loads[3] = {};
    if (getloadavg(loads, 3) < 1)
        return std::nullopt;
    return loads[0];
}

} // namespace AFSystemMetrics

std::optional<double> AFCpuUsageTracker::update(const AFCpuTicks &ticks)
{
    const quint32 total = quint32(ticks.user) + quint32(ticks.system) + quint32(ticks.idle) + quint32(ticks.nice);
    const quint32 idle = quint32(ticks.idle);
    std::lock_guard lock(m_mutex);
    std::optional<double> usage;
    // A stored total of 0 stands for no previous reading.
    if (m_previousTotal != 0 && total != m_previousTotal) {
        // Unsigned subtraction survives a wrap: from 4294967290 to 10 is 16 ticks; with 4 of them
        // idle, usage is 75 percent.
        const quint32 totalDelta = total - m_previousTotal;
        const quint32 idleDelta = idle - m_previousIdle;
        usage = double(quint32(totalDelta - idleDelta)) / double(totalDelta) * 100.0;
    }
    m_previousTotal = total;
    m_previousIdle = idle;
    return usage;
}
