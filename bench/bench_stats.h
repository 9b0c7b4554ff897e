#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>

// The figures the benchmarks report over their runs.
namespace bench {

// The value below which a share `p` (0..1) of the runs lie; 0 without runs.
inline double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

inline double msSince(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; }

} // namespace bench
