#pragma once

// Small helpers shared by the benchmarks: order statistics and the resident
// set size.

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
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

// Median wall time in milliseconds of several runs.
inline double medianMs(int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// Rows of the document list as the main window shows them: "LS  00000001",
// a date and a truck, counting up.
inline QStringList documentRows(int count)
{
    QStringList rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(QStringLiteral("LS  %1\n%2.03.2009\nLKW %3")
                        .arg(i + 1, 8, 10, QLatin1Char('0'))
                        .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                        .arg(i % 40));
    return rows;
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
