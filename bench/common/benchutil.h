#pragma once

// Small helpers shared by the benchmarks: order statistics and the resident
// set size.

#include <QFile>
#include <QString>

#include <algorithm>
#include <malloc.h>
#include <vector>

namespace Bench
{
// The value below which the fraction p of the samples lie (nearest rank).
inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<size_t>(p * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline double median(std::vector<double> samples)
{
    return percentile(std::move(samples), 0.5);
}

// A line of /proc/self/status in kB, e.g. "VmRSS"; after returning freed heap
// to the system, so that the figure is what the process really holds.
inline long statusKb(const char* field, bool trim = true)
{
    if (trim)
        malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
} // namespace Bench
